using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // An image that hands out the mesh it builds.
    public class ProbeImage : Image
    {
        public void Populate(VertexHelper vh)
        {
            OnPopulateMesh(vh);
        }
    }

    public class ProbeRawImage : RawImage
    {
        public void Populate(VertexHelper vh)
        {
            OnPopulateMesh(vh);
        }
    }

    // A clip region that always throws.
    public class ThrowingClipRegion : IClipRegion
    {
        public void ApplyClipping()
        {
            throw new InvalidOperationException("no canvas above");
        }
    }

    // Counts the clip calls a clippable receives.
    public class ClipCounter : ProbeImage
    {
        public int applied;
        public Rect lastRect;
        public bool lastValid;
        public int cullTests;
        public bool lastCullValid;

        // This host never reports a renderer as moved, so the cull decision
        // itself is checked where the rectangles are known.
        public override void CullByClipRect(Rect clipRect, bool validRect)
        {
            cullTests++;
            lastCullValid = validRect;
            base.CullByClipRect(clipRect, validRect);
        }

        public override void ApplyClipRect(Rect clipRect, bool validRect)
        {
            applied++;
            lastRect = clipRect;
            lastValid = validRect;
            base.ApplyClipRect(clipRect, validRect);
        }
    }

    static class StencilScene
    {
        const string kProperties =
            "_MainTex (\"Texture\", 2D) = \"white\" {} _StencilRef (\"Ref\", Float) = 0 _StencilPass (\"Op\", Float) = 0 " +
            "_StencilCompare (\"Comp\", Float) = 8 _StencilReadBits (\"Read\", Float) = 255 ";
        const string kTail = "_ColourWriteMask (\"Colour\", Float) = 15 _AlphaClipOn (\"Clip\", Float) = 0";
        // A pass with stand-in programs, so the shader parses as supported.
        const string kSubShader =
            " } SubShader { Pass { Program \"vp\" { SubProgram { \"v\" } } Program \"fp\" { SubProgram { \"f\" } } } } }";

        public static Material StencilMaterial()
        {
            return HostNative.MakeTestMaterial("Shader \"Test/Stencil\" { Properties { " + kProperties +
                                               "_StencilWriteBits (\"Write\", Float) = 255 " + kTail + kSubShader);
        }

        public static Material MaterialWithoutWriteMask()
        {
            return HostNative.MakeTestMaterial("Shader \"Test/NoWrite\" { Properties { " + kProperties + kTail + kSubShader);
        }

        public static string Settings(Material m)
        {
            return string.Format("ref {0} op {1} comp {2} read {3} write {4} colour {5}",
                                 m.GetInt(StencilMaterialCache.kStencilReference), m.GetInt(StencilMaterialCache.kStencilOperation),
                                 m.GetInt(StencilMaterialCache.kStencilComparison), m.GetInt(StencilMaterialCache.kStencilReadMask),
                                 m.GetInt(StencilMaterialCache.kStencilWriteMask), m.GetInt(StencilMaterialCache.kColorWriteMask));
        }

        public static T Graphic<T>(Scene scene, string name, GameObject parent, Material material) where T : Graphic
        {
            T graphic = UIScene.Graphic<T>(scene, name, parent);
            graphic.material = material;
            return graphic;
        }

        public static Mask MaskOn(Scene scene, string name, GameObject parent, Material material)
        {
            Image image = Graphic<Image>(scene, name, parent, material);
            return image.gameObject.AddComponent<Mask>();
        }
    }

    // The shared stencil copies, the stencil settings of masks and masked
    // graphics, and the rectangle clipping pass.
    public class MaskTests
    {
        [Test]
        static void TheCacheSharesCopiesAndCountsTheirHolders()
        {
            StencilMaterialCache.ClearAll();
            Material baseMaterial = StencilScene.StencilMaterial();
            Material first = StencilMaterialCache.Add(baseMaterial, 1, 2, 8, 15, 255, 255);
            Material second = StencilMaterialCache.Add(baseMaterial, 1, 2, 8, 15, 255, 255);
            Assert.IsTrue(first != null && first != baseMaterial, "a copy");
            Assert.IsTrue(ReferenceEquals(first, second), "the same request shares the copy");
            Assert.AreEqual(1, StencilMaterialCache.entryCount, "one entry");
            Assert.AreEqual("ref 1 op 2 comp 8 read 255 write 255 colour 15", StencilScene.Settings(first), "the copy's settings");

            StencilMaterialCache.Remove(StencilScene.StencilMaterial());
            StencilMaterialCache.Remove(baseMaterial);
            Assert.AreEqual(1, StencilMaterialCache.entryCount, "a foreign material changes nothing");
            StencilMaterialCache.Remove(first);
            Assert.IsTrue(first != null, "one remove keeps the copy");
            StencilMaterialCache.Remove(second);
            HostNative.FrameStep();
            Assert.IsTrue(first == null, "the last remove destroys it");
            Assert.AreEqual(0, StencilMaterialCache.entryCount, "no entry left");

            Assert.IsTrue(ReferenceEquals(baseMaterial, StencilMaterialCache.Add(baseMaterial, 0, 0, 8, 15, 255, 255)), "reference 0, all colours: the base");
            Assert.IsTrue(StencilMaterialCache.Add(null, 1, 2, 8, 15, 255, 255) == null, "no base: none");
            Assert.AreEqual(0, StencilMaterialCache.entryCount, "neither made an entry");
        }

        [Test]
        static void AlphaClipFollowsTheOperationAndWriteMask()
        {
            StencilMaterialCache.ClearAll();
            Material baseMaterial = StencilScene.StencilMaterial();
            var cases = new[]
            {
                new { op = 2, write = 3, clip = 1 },
                new { op = 0, write = 3, clip = 0 },
                new { op = 2, write = 0, clip = 0 },
            };
            foreach (var c in cases)
            {
                Material copy = StencilMaterialCache.Add(baseMaterial, 1, c.op, 3, 15, 1, c.write);
                Assert.AreEqual(c.clip, copy.GetInt(StencilMaterialCache.kAlphaClipToggle), "op " + c.op + " write " + c.write);
                StencilMaterialCache.Remove(copy);
            }
            Assert.AreEqual(0, StencilMaterialCache.entryCount, "all given back");
        }

        [Test]
        static void ABaseWithoutTheStencilPropertiesComesBackWithOneWarning()
        {
            StencilMaterialCache.ClearAll();
            Material baseMaterial = StencilScene.MaterialWithoutWriteMask();
            using (var log = new LogLines())
            {
                Material result = StencilMaterialCache.Add(baseMaterial, 1, 2, 8, 15, 255, 255);
                Assert.IsTrue(ReferenceEquals(baseMaterial, result), "the base");
                Assert.AreEqual(1, log.Count(LogType.Warning), "one warning: " + log.All());
                Assert.IsTrue(log.All().Contains(StencilMaterialCache.kStencilWriteMask), "naming the property: " + log.All());
            }
            Assert.AreEqual(0, StencilMaterialCache.entryCount, "no entry");
        }

        [Test]
        static void MasksAndMaskedGraphicsTakeTheirStencilSettings()
        {
            StencilMaterialCache.ClearAll();
            Material baseMaterial = StencilScene.StencilMaterial();
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                Mask outer = StencilScene.MaskOn(scene, "Outer", canvas, baseMaterial);
                Image image = StencilScene.Graphic<Image>(scene, "Image", outer.gameObject, baseMaterial);
                Mask inner = StencilScene.MaskOn(scene, "Inner", outer.gameObject, baseMaterial);
                Image deep = StencilScene.Graphic<Image>(scene, "Deep", inner.gameObject, baseMaterial);
                HostNative.FrameStep();

                var cases = new[]
                {
                    new { what = "outer mask", material = outer.graphic.renderMaterial, expected = "ref 1 op 2 comp 8 read 255 write 255 colour 15" },
                    new { what = "image below it", material = image.renderMaterial, expected = "ref 1 op 0 comp 3 read 1 write 0 colour 15" },
                    new { what = "inner mask", material = inner.graphic.renderMaterial, expected = "ref 3 op 2 comp 3 read 1 write 3 colour 15" },
                    new { what = "graphic below both", material = deep.renderMaterial, expected = "ref 3 op 0 comp 3 read 3 write 0 colour 15" },
                };
                foreach (var c in cases)
                    Assert.AreEqual(c.expected, StencilScene.Settings(c.material), c.what);

                // The unmask materials, handed to the renderers as pop materials, come from the cache too.
                inner.drawMaskGraphic = false;
                Assert.AreEqual("ref 3 op 2 comp 3 read 1 write 3 colour 0", StencilScene.Settings(inner.graphic.renderMaterial),
                                "a hidden mask graphic writes no colour");

                // A disabled mask graphic does not count.
                outer.graphic.enabled = false;
                image.RefreshMasking();
                Assert.IsTrue(ReferenceEquals(baseMaterial, image.renderMaterial), "no active mask above: the base");
                outer.graphic.enabled = true;

                image.maskable = false;
                Assert.IsTrue(ReferenceEquals(baseMaterial, image.renderMaterial), "not maskable: the base");
            }
        }

        [Test]
        static void TheUnmaskMaterialsClearTheMasksBits()
        {
            StencilMaterialCache.ClearAll();
            Material baseMaterial = StencilScene.StencilMaterial();
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                Mask outer = StencilScene.MaskOn(scene, "Outer", canvas, baseMaterial);
                Mask inner = StencilScene.MaskOn(scene, "Inner", outer.gameObject, baseMaterial);
                HostNative.FrameStep();
                // Each mask holds its mask and unmask copy: the outer ones
                // (replace, always) and (zero, always), the inner ones.
                Material outerMask = outer.graphic.renderMaterial;
                Material innerMask = inner.graphic.renderMaterial;
                Material outerUnmask = StencilMaterialCache.Add(baseMaterial, 1, 1, 8, 0, 255, 255);
                Material innerUnmask = StencilMaterialCache.Add(baseMaterial, 1, 2, 3, 0, 1, 3);
                Assert.AreEqual(4, StencilMaterialCache.entryCount, "two mask and two unmask copies, shared with the requests above");
                Assert.AreEqual("ref 1 op 1 comp 8 read 255 write 255 colour 0", StencilScene.Settings(outerUnmask), "outer pop material");
                Assert.AreEqual("ref 1 op 2 comp 3 read 1 write 3 colour 0", StencilScene.Settings(innerUnmask), "inner pop material");
                StencilMaterialCache.Remove(outerUnmask);
                StencilMaterialCache.Remove(innerUnmask);

                inner.enabled = false;
                outer.enabled = false;
                HostNative.FrameStep();
                Assert.IsTrue(outerMask == null && innerMask == null, "disabled masks give their copies back");
            }
            Assert.AreEqual(0, StencilMaterialCache.entryCount, "nothing held");
        }

        [Test]
        static void EightMasksDeepIsRefusedWithOneError()
        {
            StencilMaterialCache.ClearAll();
            Material baseMaterial = StencilScene.StencilMaterial();
            using (var scene = new Scene())
            {
                GameObject parent = UIScene.Canvas(scene, "Canvas");
                Mask last = null;
                for (int depth = 0; depth <= 8; ++depth)
                {
                    last = StencilScene.MaskOn(scene, "Mask" + depth, parent, baseMaterial);
                    parent = last.gameObject;
                }
                HostNative.FrameStep();
                using (var log = new LogLines())
                {
                    Material result = last.graphic.renderMaterial;
                    Assert.IsTrue(ReferenceEquals(baseMaterial, result), "the ninth mask gets the base");
                    Assert.AreEqual(1, log.Count(LogType.Error), "one error: " + log.All());
                }
            }
        }

        [Test]
        static void RectMasksClipToTheOverlapOrCullEverything()
        {
            var cases = new[]
            {
                new { what = "overlapping by half", innerX = 50f, innerWidth = 100f, valid = true, clip = new Rect(0f, -50f, 50f, 100f) },
                new { what = "disjoint", innerX = 200f, innerWidth = 100f, valid = false, clip = new Rect(0f, 0f, 0f, 0f) },
                new { what = "zero width", innerX = 0f, innerWidth = 0f, valid = false, clip = new Rect(0f, 0f, 0f, 0f) },
            };
            foreach (var c in cases)
            {
                using (var scene = new Scene())
                {
                    GameObject canvas = UIScene.Canvas(scene, "Canvas");
                    GameObject outer = scene.Make("Outer", canvas);
                    outer.AddComponent<RectTransform>().sizeDelta = new Vector2(100f, 100f);
                    outer.AddComponent<RectMask2D>();
                    GameObject inner = scene.Make("Inner", outer);
                    var innerRect = inner.AddComponent<RectTransform>();
                    innerRect.sizeDelta = new Vector2(c.innerWidth, 100f);
                    innerRect.anchoredPosition = new Vector2(c.innerX, 0f);
                    inner.AddComponent<RectMask2D>();
                    ClipCounter target = UIScene.Graphic<ClipCounter>(scene, "Target", inner);
                    target.rectTransform.sizeDelta = new Vector2(20f, 20f);
                    HostNative.FrameStep();
                    Assert.IsTrue(target.clipParent == inner.GetComponent<RectMask2D>(), c.what + ": the nearest region holds it");
                    Assert.AreEqual(c.valid, target.lastValid, c.what + ": valid");
                    Assert.AreEqual(c.clip.ToString(), target.lastRect.ToString(), c.what + ": clip rectangle");
                    Assert.AreEqual(1, target.cullTests, c.what + ": one cull test a pass");
                    Assert.AreEqual(c.valid, target.lastCullValid, c.what + ": culled for an invalid rectangle");
                }
            }
        }

        [Test]
        static void ClipTargetsGetTheRectangleOnceUntilItChanges()
        {
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                GameObject region = scene.Make("Region", canvas);
                region.AddComponent<RectTransform>().sizeDelta = new Vector2(100f, 100f);
                RectMask2D mask = region.AddComponent<RectMask2D>();
                ClipCounter first = UIScene.Graphic<ClipCounter>(scene, "First", region);
                HostNative.FrameStep();
                Assert.AreEqual(1, first.applied, "the first pass sends the rectangle");
                HostNative.FrameStep();
                Assert.AreEqual(1, first.applied, "an unchanged pass sends nothing");

                ClipCounter second = UIScene.Graphic<ClipCounter>(scene, "Second", region);
                HostNative.FrameStep();
                Assert.AreEqual(1, second.applied, "an added target gets the rectangle on the next pass");
                Assert.AreEqual(new Rect(-50f, -50f, 100f, 100f).ToString(), second.lastRect.ToString(), "the region's rectangle");
                HostNative.FrameStep();
                Assert.AreEqual(1, second.applied, "and then nothing");

                mask.RemoveClipTarget(second);
                Assert.AreEqual(2, second.applied, "removing turns its clipping off at once");
                Assert.IsTrue(!second.lastValid, "with an invalid rectangle");

                ClipRegistry.Register(mask);
                region.GetComponent<RectTransform>().sizeDelta = new Vector2(60f, 100f);
                int before = first.applied;
                HostNative.FrameStep();
                Assert.AreEqual(before + 1, first.applied, "a region registered twice clips once per pass");
            }
        }

        [Test]
        static void ARegionThatThrowsIsLoggedAndTheOthersStillClip()
        {
            var thrower = new ThrowingClipRegion();
            using (var scene = new Scene())
            {
                ClipRegistry.Register(thrower);
                try
                {
                    GameObject canvas = UIScene.Canvas(scene, "Canvas");
                    GameObject region = scene.Make("Region", canvas);
                    region.AddComponent<RectTransform>().sizeDelta = new Vector2(100f, 100f);
                    region.AddComponent<RectMask2D>();
                    ClipCounter target = UIScene.Graphic<ClipCounter>(scene, "Target", region);
                    QuadGraphic drawn = UIScene.Graphic<QuadGraphic>(scene, "Drawn", canvas);
                    using (var log = new LogLines())
                    {
                        HostNative.FrameStep();
                        Assert.IsTrue(log.All().Contains("no canvas above"), "the exception is logged: " + log.All());
                    }
                    Assert.AreEqual(1, target.applied, "the region after it clips");
                    Assert.AreEqual(1, drawn.populates, "the graphic stages run");
                }
                finally
                {
                    ClipRegistry.Unregister(thrower);
                }
            }
        }

        [Test]
        static void ARectMaskWithoutACanvasCullsItsTargets()
        {
            using (var scene = new Scene())
            {
                GameObject region = scene.Make("Region");
                region.AddComponent<RectTransform>().sizeDelta = new Vector2(100f, 100f);
                RectMask2D mask = region.AddComponent<RectMask2D>();
                ClipCounter target = UIScene.Graphic<ClipCounter>(scene, "Target", region);
                Assert.AreEqual(new Rect(0f, 0f, 0f, 0f).ToString(), mask.canvasClipRect.ToString(), "no canvas: the zero rectangle");
                HostNative.FrameStep();
                Assert.AreEqual(1, target.applied, "the target is told");
                Assert.IsTrue(!target.lastValid, "the clip is invalid");
            }
        }
    }
}
