using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // Keeps what its last populate handed the vertex helper.
    public class ProbeText : Text
    {
        public readonly List<UIVertex> built = new List<UIVertex>();
        public int populates;
        public int geometryMarks;
        public int layoutMarks;

        protected ProbeText()
        {
            AddGeometryDirtyListener(() => geometryMarks++);
            AddLayoutDirtyListener(() => layoutMarks++);
        }

        protected override void OnPopulateMesh(VertexHelper vh)
        {
            populates++;
            base.OnPopulateMesh(vh);
            built.Clear();
            var v = new UIVertex();
            for (int i = 0; i < vh.vertexTotal; i++)
            {
                vh.ReadVertex(ref v, i);
                built.Add(v);
            }
        }
    }

    // Laying a string out with a font, what its setters mark, and the
    // tracker of fonts whose glyph texture was rebuilt.
    public class TextTests
    {
        static ProbeText MakeText(Scene scene, GameObject canvas, Font font, string text)
        {
            ProbeText t = UIScene.Graphic<ProbeText>(scene, "text", canvas);
            t.rectTransform.sizeDelta = new Vector2(200f, 40f);
            t.font = font;
            t.text = text;
            return t;
        }

        [Test]
        static void LaysOutQuadsAndMarksOnlyWhatChanged()
        {
            Font font = HostNative.MakeTestFont(true);
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                ProbeText t = MakeText(scene, canvas, font, "");
                HostNative.FrameStep();
                Assert.AreEqual(1, t.populates, "built once");
                Assert.AreEqual(0, t.built.Count, "an empty string gives no quads");

                int geometry = t.geometryMarks, layout = t.layoutMarks;
                t.text = null;
                Assert.AreEqual(geometry, t.geometryMarks, "null over an empty string marks nothing");
                Assert.AreEqual(layout, t.layoutMarks, "nor the layout");

                t.text = "a";
                Assert.AreEqual(geometry + 1, t.geometryMarks, "a new string marks the geometry");
                Assert.AreEqual(layout + 1, t.layoutMarks, "and the layout");
                HostNative.FrameStep();
                Assert.AreEqual(4, t.built.Count, "one glyph, one quad: the generator's closing quad is not drawn");

                geometry = t.geometryMarks;
                layout = t.layoutMarks;
                t.text = null;
                Assert.AreEqual("", t.text, "null empties the text");
                Assert.AreEqual(geometry + 1, t.geometryMarks, "emptying marks the geometry");
                Assert.AreEqual(layout, t.layoutMarks, "but not the layout");

                t.text = "Tap";
                geometry = t.geometryMarks;
                t.lineSpacing = 1f;
                t.fontSize = t.fontSize;
                t.geometryAlignment = true;
                Assert.AreEqual(geometry + 1, t.geometryMarks, "equal values mark nothing; geometry alignment marks once");
                Assert.AreEqual(t.layoutMarks, layout + 1, "geometry alignment leaves the layout alone");
            }
        }

        [Test]
        static void DynamicGlyphsFollowTheCanvasScale()
        {
            Font font = HostNative.MakeTestFont(true);
            using (var scene = new Scene())
            {
                GameObject canvasObject = UIScene.Canvas(scene, "Canvas");
                Canvas canvas = canvasObject.GetComponent<Canvas>();
                canvas.scaleFactor = 2f;
                ProbeText t = MakeText(scene, canvasObject, font, "Hello");
                HostNative.FrameStep();
                Check.Near(2f, t.pixelsPerUnit, "a dynamic font renders one texel per screen pixel");
                IList<UIVertex> generated = t.textGenerator.vertices;
                Assert.AreEqual(generated.Count - 4, t.built.Count, "every generated quad but the last");
                Assert.IsTrue(t.built.Count >= 16, "quads were drawn: " + t.built.Count);
                bool moved = false;
                for (int i = 0; i < t.built.Count; i++)
                {
                    Check.Near(generated[i].position.x * 0.5f, t.built[i].position.x, "x halved at " + i);
                    Check.Near(generated[i].position.y * 0.5f, t.built[i].position.y, "y halved at " + i);
                    moved |= generated[i].position.x != 0f;
                }
                Assert.IsTrue(moved, "the glyphs are not all at the origin");
            }
        }

        [Test]
        static void BitmapFontsScaleFromTheirOwnSize()
        {
            Font bitmap = HostNative.MakeTestFont(false);
            Font dynamic = HostNative.MakeTestFont(true);
            Assert.AreEqual(16, bitmap.fontSize, "the test font's own size");
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                canvas.GetComponent<Canvas>().scaleFactor = 3f;
                ProbeText t = MakeText(scene, canvas, bitmap, "x");
                var table = new[]
                {
                    new { font = bitmap, size = 8, expected = 2f },
                    new { font = bitmap, size = 32, expected = 0.5f },
                    new { font = bitmap, size = 0, expected = 1f },
                    new { font = dynamic, size = 8, expected = 3f },
                };
                foreach (var row in table)
                {
                    t.font = row.font;
                    t.fontSize = row.size;
                    Check.Near(row.expected, t.pixelsPerUnit, "size " + row.size + (row.font.dynamic ? " dynamic" : " bitmap"));
                    TextGeneratorSettings s = t.MakeGeneratorSettings(Vector2.zero);
                    Assert.AreEqual(row.font.dynamic ? row.size : 0, s.fontSize, "only a dynamic font is asked for a size");
                }
            }
        }

        // On a pixel-perfect screen canvas the quads move by what snaps the
        // anchor point to a whole pixel; a canvas in world space (what a new
        // canvas stores) or one not pixel-perfect leaves them where the
        // generator put them.
        [Test]
        static void APixelPerfectCanvasSnapsTheAnchorPoint()
        {
            var cases = new[]
            {
                new { what = "centre at (10.3, 4.2)", at = new Vector2(10.3f, 4.2f), size = new Vector2(200f, 40f),
                      anchor = TextAnchor.MiddleCenter, mode = 0, perfect = true, shift = new Vector2(-0.3f, -0.2f) },
                new { what = "centre at (10.7, 4.6)", at = new Vector2(10.7f, 4.6f), size = new Vector2(200f, 40f),
                      anchor = TextAnchor.MiddleCenter, mode = 0, perfect = true, shift = new Vector2(0.3f, 0.4f) },
                // The upper-left corner of a 201 x 41 rectangle at (10.3, 4.2) is at (-90.2, 24.7).
                new { what = "upper left, odd size", at = new Vector2(10.3f, 4.2f), size = new Vector2(201f, 41f),
                      anchor = TextAnchor.UpperLeft, mode = 0, perfect = true, shift = new Vector2(0.2f, 0.3f) },
                new { what = "not pixel-perfect", at = new Vector2(10.3f, 4.2f), size = new Vector2(200f, 40f),
                      anchor = TextAnchor.MiddleCenter, mode = 0, perfect = false, shift = Vector2.zero },
                new { what = "world space", at = new Vector2(10.3f, 4.2f), size = new Vector2(200f, 40f),
                      anchor = TextAnchor.MiddleCenter, mode = 2, perfect = true, shift = Vector2.zero },
            };
            Font font = HostNative.MakeTestFont(true);
            int hostWidth = Screen.width, hostHeight = Screen.height;
            try
            {
                Assert.IsTrue(HostNative.SetTestScreen(320, 240, "iPhone7,2"), "the host has a screen");
                foreach (var c in cases)
                {
                    using (var scene = new Scene())
                    {
                        GameObject canvasObject = UIScene.Canvas(scene, "Canvas");
                        Canvas canvas = canvasObject.GetComponent<Canvas>();
                        HostNative.SetCanvasRenderMode(canvas, c.mode, null);
                        HostNative.SetCanvasPixelPerfect(canvas, c.perfect);
                        ProbeText t = MakeText(scene, canvasObject, font, "Salon");
                        t.rectTransform.sizeDelta = c.size;
                        t.rectTransform.anchoredPosition = c.at;
                        t.alignment = c.anchor;
                        HostNative.FrameStep();
                        Assert.AreEqual(c.perfect && c.mode == 0, canvas.pixelPerfect && canvas.renderMode == RenderMode.ScreenSpaceOverlay,
                                        c.what + ": the canvas as set");
                        IList<UIVertex> generated = t.textGenerator.vertices;
                        Assert.IsTrue(t.built.Count >= 16, c.what + ": quads were drawn: " + t.built.Count);
                        for (int i = 0; i < t.built.Count; i++)
                        {
                            Check.Near(generated[i].position.x + c.shift.x, t.built[i].position.x, c.what + ": x at " + i);
                            Check.Near(generated[i].position.y + c.shift.y, t.built[i].position.y, c.what + ": y at " + i);
                        }
                    }
                }
            }
            finally
            {
                HostNative.SetTestScreen(hostWidth, hostHeight, "iPhone7,2");
            }
        }

        // Masks and clip regions above a text reach it as any maskable graphic.
        [Test]
        static void MasksAndClipRegionsReachText()
        {
            StencilMaterialCache.ClearAll();
            Material baseMaterial = StencilScene.StencilMaterial();
            Font font = HostNative.MakeTestFont(true);
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                Mask mask = StencilScene.MaskOn(scene, "Mask", canvas, baseMaterial);
                ProbeText masked = MakeText(scene, mask.gameObject, font, "masked");
                masked.material = baseMaterial;
                GameObject region = scene.Make("Region", canvas);
                region.AddComponent<RectTransform>().sizeDelta = new Vector2(100f, 100f);
                RectMask2D clip = region.AddComponent<RectMask2D>();
                ProbeText clipped = MakeText(scene, region, font, "clipped");
                HostNative.FrameStep();

                Assert.AreEqual("ref 1 op 0 comp 3 read 1 write 0 colour 15", StencilScene.Settings(masked.renderMaterial),
                                "a text below a mask tests the mask's bit");
                Assert.IsTrue(clipped.clipParent == clip, "a text in a clip region is its target");
                Assert.IsTrue(masked.clipParent == null, "no region above the masked text");

                masked.maskable = false;
                clipped.maskable = false;
                clipped.RefreshClipParent();
                Assert.IsTrue(ReferenceEquals(baseMaterial, masked.renderMaterial), "not maskable: the base material");
                Assert.IsTrue(clipped.clipParent == null, "not maskable: the next refresh leaves the region");
            }
        }

        [Test]
        static void StoredSizesAreClampedAfterLoading()
        {
            var table = new[]
            {
                new { size = 500, min = 600, max = 20, size2 = 300, min2 = 300, max2 = 300 },
                new { size = 14, min = -3, max = 10, size2 = 14, min2 = 0, max2 = 14 },
                new { size = -1, min = 5, max = 400, size2 = 0, min2 = 0, max2 = 300 },
            };
            foreach (var row in table)
            {
                var settings = new FontSettings { fontSize = row.size, minSize = row.min, maxSize = row.max };
                settings.OnAfterDeserialize();
                string what = row.size + "/" + row.min + "/" + row.max;
                Assert.AreEqual(row.size2, settings.fontSize, what + " size");
                Assert.AreEqual(row.min2, settings.minSize, what + " min");
                Assert.AreEqual(row.max2, settings.maxSize, what + " max");
            }
            FontSettings defaults = FontSettings.defaultFontSettings;
            Assert.AreEqual(14, defaults.fontSize, "default size");
            Assert.IsTrue(defaults.richText && defaults.lineSpacing == 1f, "default rich text and spacing");
        }

        [Test]
        static void TheSubscriptionLastsWhileATextIsTracked()
        {
            Font font = HostNative.MakeTestFont(true);
            Assert.IsTrue(!FontRebuildTracker.subscribed, "no text tracked before the test");
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                ProbeText a = MakeText(scene, canvas, font, "a");
                ProbeText b = MakeText(scene, canvas, font, "b");
                Assert.AreEqual(2, FontRebuildTracker.TrackedCount(font), "both texts tracked");
                a.enabled = false;
                Assert.IsTrue(FontRebuildTracker.subscribed, "one text left");
                b.enabled = false;
                Assert.IsTrue(!FontRebuildTracker.subscribed, "the last text disabled drops the subscription");
                b.enabled = true;
                Assert.IsTrue(FontRebuildTracker.subscribed, "enabling one restores it");
                b.font = null;
                Assert.IsTrue(!FontRebuildTracker.subscribed, "a text without a font is not tracked");
            }
        }

        [Test]
        static void AFontSetWhileDisabledIsTrackedOnlyOnceEnabled()
        {
            Font font = HostNative.MakeTestFont(true);
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                ProbeText shown = MakeText(scene, canvas, font, "shown");
                ProbeText t = UIScene.Graphic<ProbeText>(scene, "later", canvas);
                t.gameObject.SetActive(false);
                t.font = font;
                Assert.AreEqual(1, FontRebuildTracker.TrackedCount(font), "an inactive text is not tracked yet");
                t.gameObject.SetActive(true);
                Assert.AreEqual(2, FontRebuildTracker.TrackedCount(font), "it is once enabled");
                t.gameObject.SetActive(false);
                VelmoEngine.Object.DestroyImmediate(t.gameObject);
                Assert.AreEqual(1, FontRebuildTracker.TrackedCount(font), "destroyed while inactive, it is not left behind");
                Assert.IsTrue(shown.font == font, "the other text keeps its font");
            }
        }

        [Test]
        static void ARebuiltTextureReachesEveryTextPastADestroyedOne()
        {
            Font font = HostNative.MakeTestFont(true);
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                ProbeText gone = MakeText(scene, canvas, font, "gone");
                ProbeText b = MakeText(scene, canvas, font, "b");
                ProbeText c = MakeText(scene, canvas, font, "c");
                HostNative.FrameStep();
                // Tracked while disabled, first in the list, then destroyed
                // without a disable: still listed.
                gone.enabled = false;
                b.enabled = false;
                c.enabled = false;
                FontRebuildTracker.RegisterTextForFont(gone);
                b.enabled = true;
                c.enabled = true;
                HostNative.FrameStep();
                VelmoEngine.Object.DestroyImmediate(gone.gameObject);
                Assert.AreEqual(3, FontRebuildTracker.TrackedCount(font), "the destroyed text is still listed first");

                int bMarks = b.geometryMarks, cMarks = c.geometryMarks;
                FontRebuildTracker.FontTextureRebuilt(font);
                Assert.AreEqual(2, FontRebuildTracker.TrackedCount(font), "the destroyed text left the list");
                Assert.AreEqual(bMarks + 1, b.geometryMarks, "the text after it is re-marked");
                Assert.AreEqual(cMarks + 1, c.geometryMarks, "and the last one");
                int populates = b.populates;
                HostNative.FrameStep();
                Assert.AreEqual(populates + 1, b.populates, "laid out again in the next pass");
            }
        }
    }
}
