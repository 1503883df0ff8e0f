using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The default quad, counting its builds; through the obsolete mesh forms.
    public class QuadGraphic : Graphic
    {
        public int populates;

        protected override void OnPopulateMesh(VertexHelper vh)
        {
            populates++;
            base.OnPopulateMesh(vh);
        }
    }

    // The same through the vertex helper alone.
    public class HelperQuadGraphic : QuadGraphic
    {
        protected HelperQuadGraphic()
        {
            usesLegacyMeshPath = false;
        }
    }

    // Records, in a shared log, the vertices it was handed.
    public class MeshRecorder : BaseMeshEffect
    {
        public static readonly List<string> log = new List<string>();
        public string label = "";

        public override void ModifyMesh(VertexHelper vh)
        {
            log.Add(label + ":" + vh.vertexTotal);
        }
    }

    public class MaterialCounter : UIComponentBase, IRenderMaterialModifier
    {
        public int calls;

        public Material ModifyMaterial(Material baseMaterial)
        {
            calls++;
            return baseMaterial;
        }
    }

    // Answers raycasts with a fixed verdict and notes that it was asked.
    public class FixedFilter : UIComponentBase, IRaycastLocationFilter
    {
        public bool accepts = true;
        public int asked;

        public bool AcceptsRaycast(Vector2 screenPoint, Camera eventCamera)
        {
            asked++;
            return accepts;
        }
    }

    static class UIScene
    {
        // Parented once it is a canvas, so it finds the canvas above it.
        public static GameObject Canvas(Scene scene, string name, GameObject parent = null)
        {
            GameObject go = scene.Make(name);
            go.AddComponent<RectTransform>();
            go.AddComponent<Canvas>();
            if (parent != null)
                go.transform.SetParent(parent.transform, false);
            return go;
        }

        public static T Graphic<T>(Scene scene, string name, GameObject parent) where T : Graphic
        {
            GameObject go = scene.Make(name, parent);
            go.AddComponent<RectTransform>();
            go.AddComponent<CanvasRenderer>();
            return go.AddComponent<T>();
        }
    }

    // Dirty marking, the once-a-frame rebuild and the mesh a graphic hands
    // its renderer, on both mesh paths.
    public class GraphicTests
    {
        static readonly Func<Scene, GameObject, QuadGraphic>[] s_Paths =
        {
            (scene, canvas) => UIScene.Graphic<QuadGraphic>(scene, "legacy", canvas),
            (scene, canvas) => UIScene.Graphic<HelperQuadGraphic>(scene, "helper", canvas),
        };

        [Test]
        static void MarksRebuildOnceAFrameAndOnlyWhenSomethingChanged()
        {
            foreach (var make in s_Paths)
            {
                using (var scene = new Scene())
                {
                    GameObject canvas = UIScene.Canvas(scene, "Canvas");
                    QuadGraphic graphic = make(scene, canvas);
                    string path = graphic.name;
                    HostNative.FrameStep();
                    Assert.AreEqual(1, graphic.populates, path + ": enabling builds once");
                    Assert.IsTrue(graphic.canvas == canvas.GetComponent<Canvas>(), path + ": its canvas");

                    graphic.color = graphic.color;
                    graphic.receivesRaycasts = false;
                    HostNative.FrameStep();
                    Assert.AreEqual(1, graphic.populates, path + ": the same colour and the raycast flag mark nothing");

                    graphic.color = Color.red;
                    graphic.MarkGeometryDirty();
                    HostNative.FrameStep();
                    Assert.AreEqual(2, graphic.populates, path + ": two marks, one rebuild");

                    // Culled: nothing runs and the flags stay until it is drawn again.
                    var counter = graphic.gameObject.AddComponent<MaterialCounter>();
                    graphic.canvasRenderer.cull = true;
                    graphic.MarkGeometryDirty();
                    graphic.MarkMaterialDirty();
                    HostNative.FrameStep();
                    Assert.AreEqual(2, graphic.populates, path + ": culled, no geometry");
                    Assert.AreEqual(0, counter.calls, path + ": culled, no material");
                    graphic.canvasRenderer.cull = false;
                    CanvasRebuildRegistry.RegisterForGraphicRebuild(graphic);
                    HostNative.FrameStep();
                    Assert.AreEqual(3, graphic.populates, path + ": the pending geometry after unculling");
                    Assert.AreEqual(1, counter.calls, path + ": the pending material after unculling");
                    Assert.AreEqual(1, graphic.canvasRenderer.materialCount, path + ": one material slot");
                }
            }
        }

        [Test]
        static void ModifiersRunInComponentOrderOnTheQuadOrOnNothing()
        {
            var cases = new[]
            {
                new { width = 30f, expected = "first:4,second:4" },
                new { width = 0f, expected = "first:4,second:4" },
                new { width = -5f, expected = "first:0,second:0" },
            };
            foreach (var make in s_Paths)
            {
                foreach (var c in cases)
                {
                    using (var scene = new Scene())
                    {
                        GameObject canvas = UIScene.Canvas(scene, "Canvas");
                        QuadGraphic graphic = make(scene, canvas);
                        graphic.gameObject.AddComponent<MeshRecorder>().label = "first";
                        graphic.gameObject.AddComponent<MeshRecorder>().label = "second";
                        graphic.rectTransform.sizeDelta = new Vector2(c.width, 20f);
                        HostNative.FrameStep();
                        MeshRecorder.log.Clear();
                        graphic.MarkGeometryDirty();
                        HostNative.FrameStep();
                        Assert.AreEqual(c.expected, string.Join(",", MeshRecorder.log.ToArray()), graphic.name + ", width " + c.width);
                    }
                }
            }
        }

        [Test]
        static void CrossFadesMoveOnlyTheRenderersColour()
        {
            HostNative.SetFrameClock(10, 1f);
            using (var scene = new Scene())
            {
                GameObject canvas = UIScene.Canvas(scene, "Canvas");
                QuadGraphic graphic = UIScene.Graphic<QuadGraphic>(scene, "Fading", canvas);
                graphic.color = new Color(0.2f, 0.4f, 0.6f, 1f);
                HostNative.FrameStep();
                CanvasRenderer renderer = graphic.canvasRenderer;
                renderer.SetColor(Color.white);

                // A second fade would stop the first: these start none.
                graphic.FadeColour(Color.black, 1f, true, true);
                HostNative.FrameStep();
                Color moving = renderer.GetColor();
                Assert.IsTrue(moving.r < 1f && moving.r > 0f, "the fade runs: " + Check.Text(moving));
                graphic.FadeColour(moving, 1f, true, true);
                graphic.FadeColour(Color.red, 1f, true, false, false);
                HostNative.FrameStep();
                Assert.IsTrue(renderer.GetColor().r < moving.r, "the first fade goes on: " + Check.Text(renderer.GetColor()));

                renderer.SetColor(new Color(1f, 0.5f, 0.25f, 1f));
                graphic.FadeAlpha(0.2f, 0f, true);
                HostNative.FrameStep();
                Check.Near(new Color(1f, 0.5f, 0.25f, 0.2f), renderer.GetColor(), "only the alpha moves");
                Check.Near(new Color(0.2f, 0.4f, 0.6f, 1f), graphic.color, "the graphic's own colour stays");
            }
        }

        [Test]
        static void ACanvasGroupIgnoringParentsShieldsTheGroupsAboveButNoOtherFilter()
        {
            using (var scene = new Scene())
            {
                GameObject root = UIScene.Canvas(scene, "Root");
                GameObject outer = scene.Make("Outer", root);
                outer.AddComponent<RectTransform>();
                CanvasGroup refusingGroup = outer.AddComponent<CanvasGroup>();
                HostNative.SetCanvasGroupFlags(refusingGroup, false, false);
                FixedFilter aboveFilter = outer.AddComponent<FixedFilter>();
                GameObject inner = scene.Make("Inner", outer);
                inner.AddComponent<RectTransform>();
                CanvasGroup shield = inner.AddComponent<CanvasGroup>();
                HostNative.SetCanvasGroupFlags(shield, true, true);
                QuadGraphic graphic = UIScene.Graphic<QuadGraphic>(scene, "Graphic", inner);

                Assert.IsTrue(graphic.Raycast(Vector2.zero, null), "the refusing group above is not asked");
                Assert.AreEqual(1, aboveFilter.asked, "the other filter above is");
                aboveFilter.accepts = false;
                Assert.IsTrue(!graphic.Raycast(Vector2.zero, null), "and its no counts");

                HostNative.SetCanvasGroupFlags(shield, true, false);
                aboveFilter.accepts = true;
                Assert.IsTrue(!graphic.Raycast(Vector2.zero, null), "without the shield the group above refuses");

                graphic.enabled = false;
                Assert.IsTrue(!graphic.Raycast(Vector2.zero, null), "a disabled graphic is never hit");
            }
        }
    }
}
