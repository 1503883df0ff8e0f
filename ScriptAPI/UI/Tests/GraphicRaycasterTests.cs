using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The graphics each canvas lists, and the graphic raycaster without a
    // camera (the test host has none): overlay and world canvases.
    public class GraphicRaycasterTests
    {
        [Test]
        static void TheRegistryListsEachGraphicOnceAndForgetsEmptyCanvases()
        {
            using (var scene = new Scene())
            {
                Canvas never = UIScene.Canvas(scene, "Never").GetComponent<Canvas>();
                IList<Graphic> empty = CanvasGraphicsRegistry.GraphicsOfCanvas(never);
                Assert.AreEqual(0, empty.Count, "nothing for a canvas without graphics");
                Assert.IsTrue(ReferenceEquals(empty, CanvasGraphicsRegistry.GraphicsOfCanvas(null)), "one shared empty list");

                GameObject canvasObject = UIScene.Canvas(scene, "Canvas");
                Canvas canvas = canvasObject.GetComponent<Canvas>();
                QuadGraphic graphic = UIScene.Graphic<QuadGraphic>(scene, "Graphic", canvasObject);
                CanvasGraphicsRegistry.RegisterCanvasGraphic(canvas, graphic);
                IList<Graphic> listed = CanvasGraphicsRegistry.GraphicsOfCanvas(canvas);
                Assert.AreEqual(1, listed.Count, "enabled once and registered again: listed once");

                CanvasGraphicsRegistry.UnregisterCanvasGraphic(never, graphic);
                Assert.IsTrue(ReferenceEquals(empty, CanvasGraphicsRegistry.GraphicsOfCanvas(never)), "unregistering elsewhere makes no entry");

                graphic.enabled = false;
                Assert.IsTrue(ReferenceEquals(empty, CanvasGraphicsRegistry.GraphicsOfCanvas(canvas)),
                              "the last graphic leaving takes the canvas's entry with it");
                graphic.enabled = true;
                Assert.AreEqual(1, CanvasGraphicsRegistry.GraphicsOfCanvas(canvas).Count, "back again");
            }
        }

        static List<UIRaycastResult> Cast(GraphicRaycaster raycaster, Vector2 position)
        {
            var results = new List<UIRaycastResult> { new UIRaycastResult() };
            raycaster.Raycast(new PointerEventRecord(null) { position = position }, results);
            results.RemoveAt(0);
            return results;
        }

        [Test]
        static void OverlayHitsComeFrontFirstAtDistanceZero()
        {
            using (var scene = new Scene())
            {
                GameObject canvasObject = UIScene.Canvas(scene, "Overlay");
                Canvas canvas = canvasObject.GetComponent<Canvas>();
                HostNative.SetCanvasRenderMode(canvas, 0, null);
                canvas.sortingOrder = 7;
                canvasObject.transform.position = new Vector3(Screen.width * 0.5f, Screen.height * 0.5f, 0f);
                var raycaster = canvasObject.AddComponent<GraphicRaycaster>();
                // Blockers would reach the physics, which this host lacks: overlay canvases never ask.
                raycaster.blockingObjects = GraphicRaycaster.RaycastBlockers.AllBlockers;
                QuadGraphic back = UIScene.Graphic<QuadGraphic>(scene, "Back", canvasObject);
                QuadGraphic front = UIScene.Graphic<QuadGraphic>(scene, "Front", canvasObject);
                QuadGraphic silent = UIScene.Graphic<QuadGraphic>(scene, "Silent", canvasObject);
                silent.receivesRaycasts = false;
                Vector2 centre = new Vector2(Screen.width * 0.5f, Screen.height * 0.5f);
                QuadGraphic last = UIScene.Graphic<QuadGraphic>(scene, "Last", canvasObject);
                Assert.AreEqual(0, Cast(raycaster, centre).Count, "nothing before the canvas drew its graphics");

                HostNative.FrameStep();
                Assert.AreEqual(7, raycaster.sortOrderPriority, "overlay: the canvas's order");
                Assert.AreEqual(canvas.renderOrder, raycaster.renderOrderPriority, "overlay: its render order");
                Assert.IsTrue(raycaster.eventCamera == null, "no camera for an overlay");

                List<UIRaycastResult> hits = Cast(raycaster, centre);
                Assert.AreEqual(3, hits.Count, "back, front and last; the silent one never");
                for (int i = 0; i < hits.Count; i++)
                {
                    Assert.AreEqual((float)(i + 1), hits[i].index, "index after the entry already there");
                    Assert.AreEqual(0f, hits[i].distance, "distance 0");
                    Assert.AreEqual(7, hits[i].sortingOrder, "the canvas's sorting order");
                    if (i > 0)
                        Assert.IsTrue(hits[i - 1].depth > hits[i].depth, "higher depth first");
                }
                Assert.AreEqual(last.gameObject, hits[0].gameObject, "the last drawn is in front");
                Assert.AreEqual(back.gameObject, hits[2].gameObject, "the first drawn is behind");

                Assert.AreEqual(0, Cast(raycaster, new Vector2(Screen.width + 5f, centre.y)).Count, "outside the screen");
                Assert.AreEqual(0, Cast(raycaster, centre + new Vector2(80f, 0f)).Count, "outside every rectangle");
                front.gameObject.SetActive(false);
                Assert.AreEqual(2, Cast(raycaster, centre).Count, "an inactive graphic leaves the canvas's list");
            }
        }

        // Where a ray from (0, 0, 0) along +z meets a graphic's plane.
        [Test]
        static void OnlyFiniteDistancesInFrontOfTheRayCount()
        {
            var ray = new Ray(Vector3.zero, Vector3.forward);
            var cases = new[]
            {
                new { what = "facing, 4 ahead", normal = Vector3.forward, position = new Vector3(0f, 0f, 4f), kept = true, distance = 4f },
                new { what = "turned, 4 ahead", normal = Vector3.back, position = new Vector3(0f, 0f, 4f), kept = true, distance = 4f },
                new { what = "behind", normal = Vector3.forward, position = new Vector3(0f, 0f, -1f), kept = false, distance = 0f },
                new { what = "edge-on beside the ray", normal = Vector3.right, position = new Vector3(2f, 0f, 4f), kept = false, distance = 0f },
                new { what = "edge-on, the ray in its plane", normal = Vector3.right, position = new Vector3(0f, 0f, 4f), kept = false, distance = 0f },
            };
            foreach (var c in cases)
            {
                float distance;
                bool kept = GraphicRaycaster.DistanceAlongRay(c.normal, c.position, ray, out distance);
                Assert.AreEqual(c.kept, kept, c.what + " (distance " + distance + ")");
                if (c.kept)
                    Check.Near(c.distance, distance, c.what);
            }
        }

        [Test]
        static void CameraAndWorldCanvasesHaveNoPriority()
        {
            using (var scene = new Scene())
            {
                var modes = new[] { 1, 2 };
                foreach (int mode in modes)
                {
                    GameObject canvasObject = UIScene.Canvas(scene, "Canvas " + mode);
                    Canvas canvas = canvasObject.GetComponent<Canvas>();
                    var eye = scene.Make("Eye " + mode).AddComponent<Camera>();
                    HostNative.SetCanvasRenderMode(canvas, mode, eye);
                    canvas.sortingOrder = 3;
                    var raycaster = canvasObject.AddComponent<GraphicRaycaster>();
                    Assert.AreEqual(int.MinValue, raycaster.sortOrderPriority, "sort priority, mode " + mode);
                    Assert.AreEqual(int.MinValue, raycaster.renderOrderPriority, "render priority, mode " + mode);
                    Assert.IsTrue(raycaster.eventCamera == eye, "the canvas's camera, mode " + mode);
                }
            }
        }
    }
}
