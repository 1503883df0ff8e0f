using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class PlainGraphic : Graphic {}

    // The graphic raycaster through a camera, on a world canvas in front of
    // it: the graphics' distances along the ray, the colliders that block
    // them and the graphics that face away.
    public class GraphicRaycasterCameraTests
    {
        sealed class Rig : System.IDisposable
        {
            public readonly List<GameObject> made = new List<GameObject>();
            public Camera camera;
            public GameObject canvas;
            public GraphicRaycaster raycaster;

            public Rig()
            {
                var eye = new GameObject("eye");
                made.Add(eye);
                camera = eye.AddComponent<Camera>();
                camera.nearClipPlane = 0.3f;
                camera.farClipPlane = 100f;
                canvas = new GameObject("World Canvas");
                made.Add(canvas);
                canvas.AddComponent<RectTransform>();
                PhysicsNative.SetCanvasCamera(canvas.AddComponent<Canvas>(), camera);
                canvas.transform.position = new Vector3(0f, 0f, 3f);
                canvas.transform.localScale = new Vector3(0.01f, 0.01f, 0.01f);
                raycaster = canvas.AddComponent<GraphicRaycaster>();
            }

            // A 1 m square facing away from the camera (its forward along +z), at depth z.
            public PlainGraphic Graphic(string name, float z, GameObject parent = null)
            {
                var go = new GameObject(name);
                go.AddComponent<RectTransform>();
                go.transform.SetParent((parent ?? canvas).transform, false);
                go.AddComponent<CanvasRenderer>();
                go.transform.position = new Vector3(0f, 0f, z);
                return go.AddComponent<PlainGraphic>();
            }

            public List<UIRaycastResult> Cast()
            {
                Vector3 centre = camera.WorldToScreenPoint(new Vector3(0f, 0f, 5f));
                return Cast(new Vector2(centre.x, centre.y));
            }

            public List<UIRaycastResult> Cast(Vector2 position)
            {
                var results = new List<UIRaycastResult>();
                raycaster.Raycast(new PointerEventRecord(null) { position = position }, results);
                return results;
            }

            public void Dispose()
            {
                PhysicsNative.Clear();
                foreach (GameObject go in made)
                    VelmoEngine.Object.DestroyImmediate(go);
                PhysicsNative.UpdateCanvases();
            }
        }

        static string Names(List<UIRaycastResult> hits)
        {
            var names = new List<string>();
            foreach (UIRaycastResult hit in hits)
                names.Add(hit.gameObject.name);
            names.Sort();
            return string.Join(",", names.ToArray());
        }

        [Test]
        static void ACollidersFrontFaceHidesGraphicsFromItsDistanceOn()
        {
            using (var rig = new Rig())
            {
                Assert.IsTrue(rig.raycaster.eventCamera == rig.camera, "the canvas's camera: " + rig.raycaster.eventCamera);
                rig.Graphic("at 3.9", 3.9f);
                rig.Graphic("at 4.0", 4.0f);
                rig.Graphic("at 4.5", 4.5f);
                PhysicsNative.UpdateCanvases();
                // Its face towards the camera lies at z = 4.
                PhysicsNative.MakeBox(0f, 0f, 4.5f, 1f, 0);
                List<UIRaycastResult> open = rig.Cast();
                Assert.AreEqual("at 3.9,at 4.0,at 4.5", Names(open), "no blocking by default");
                RaycastHit hit;
                Ray ray = rig.camera.ScreenPointToRay(rig.camera.WorldToScreenPoint(new Vector3(0f, 0f, 5f)));
                Assert.IsTrue(Physics.Raycast(ray, out hit, 100f), "the box is there");
                foreach (UIRaycastResult r in open)
                {
                    float expected = r.gameObject.transform.position.z - ray.origin.z;
                    Assert.IsTrue(System.Math.Abs(r.distance - expected) < 1e-4f, r.gameObject.name + " distance " + r.distance + ", hit at " + hit.distance);
                }

                rig.raycaster.blockingObjects = GraphicRaycaster.RaycastBlockers.Blockers3D;
                Assert.AreEqual("at 3.9", Names(rig.Cast()), "the face at 4 hides 4.0 and beyond; box hit at " + hit.distance);

                Assert.AreEqual(0, rig.Cast(new Vector2(-10f, 10f)).Count, "outside the camera's view");
            }
        }

        [Test]
        static void AGraphicFacingTheCameraIsReversed()
        {
            using (var rig = new Rig())
            {
                PlainGraphic turned = rig.Graphic("turned", 4f);
                turned.transform.rotation = Quaternion.Euler(0f, 180f, 0f);
                PhysicsNative.UpdateCanvases();
                Assert.AreEqual(0, rig.Cast().Count, "reversed graphics are ignored by default");
                rig.raycaster.ignoreReversedGraphics = false;
                List<UIRaycastResult> hits = rig.Cast();
                Assert.AreEqual("turned", Names(hits), "counted when asked");
                Assert.IsTrue(hits[0].distance > 3f && hits[0].distance < 4.01f, "in front: " + hits[0].distance);
            }
        }
    }
}

namespace VelmoEngineTests
{
    // Refuses every raycast and counts the questions.
    public class RefusingFilter : UIComponentBase, IRaycastLocationFilter
    {
        public int asked;

        public bool AcceptsRaycast(Vector2 screenPoint, Camera eventCamera)
        {
            asked++;
            return false;
        }
    }

    public class GraphicFilterWalkTests
    {
        static GameObject Child(string name, GameObject parent)
        {
            var go = new GameObject(name);
            go.AddComponent<RectTransform>();
            if (parent != null)
                go.transform.SetParent(parent.transform, false);
            return go;
        }

        // Moving a graphic to another canvas moves its registry entry; the
        // canvas it left answers the shared empty list again.
        [Test]
        static void AGraphicMovingToAnotherCanvasMovesItsEntry()
        {
            GameObject first = Child("First", null);
            GameObject second = Child("Second", null);
            try
            {
                Canvas a = first.AddComponent<Canvas>();
                Canvas b = second.AddComponent<Canvas>();
                GameObject element = Child("Element", first);
                element.AddComponent<CanvasRenderer>();
                PlainGraphic graphic = element.AddComponent<PlainGraphic>();
                IList<Graphic> empty = CanvasGraphicsRegistry.GraphicsOfCanvas(null);
                Assert.AreEqual(1, CanvasGraphicsRegistry.GraphicsOfCanvas(a).Count, "listed under its canvas");

                element.transform.SetParent(second.transform, false);
                Assert.IsTrue(graphic.canvas == b, "its canvas follows: " + graphic.canvas);
                Assert.IsTrue(ReferenceEquals(empty, CanvasGraphicsRegistry.GraphicsOfCanvas(a)), "the first canvas has none left");
                Assert.AreEqual(1, CanvasGraphicsRegistry.GraphicsOfCanvas(b).Count, "listed under the second");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(first);
                VelmoEngine.Object.DestroyImmediate(second);
                PhysicsNative.UpdateCanvases();
            }
        }

        // A nested canvas that overrides sorting is the last object whose
        // filters a graphic below it asks.
        [Test]
        static void AnOverridingCanvasEndsTheFilterWalk()
        {
            GameObject root = Child("Root", null);
            try
            {
                root.AddComponent<Canvas>();
                RefusingFilter above = Child("Above", root).AddComponent<RefusingFilter>();
                GameObject nested = Child("Nested", above.gameObject);
                Canvas nestedCanvas = nested.AddComponent<Canvas>();
                GameObject element = Child("Element", nested);
                element.AddComponent<CanvasRenderer>();
                PlainGraphic graphic = element.AddComponent<PlainGraphic>();
                Assert.IsTrue(!nestedCanvas.isRootCanvas, "nested under the root canvas");

                Assert.IsTrue(!graphic.Raycast(Vector2.zero, null), "the filter above refuses");
                Assert.AreEqual(1, above.asked, "asked once");
                nestedCanvas.overrideSorting = true;
                Assert.IsTrue(graphic.Raycast(Vector2.zero, null), "the overriding canvas ends the walk");
                Assert.AreEqual(1, above.asked, "not asked again");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(root);
                PhysicsNative.UpdateCanvases();
            }
        }
    }
}
