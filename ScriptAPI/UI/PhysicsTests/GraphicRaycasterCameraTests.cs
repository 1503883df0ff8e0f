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
                canvas.AddComponent<Canvas>();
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
                rig.raycaster.blockingObjects = GraphicRaycaster.RaycastBlockers.AllBlockers;
                Assert.AreEqual("at 3.9", Names(rig.Cast()), "all blockers (no 2D colliders here)");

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

        // A sheared parent: the rectangle's corners face the camera while the
        // graphic's own forward axis lies across the ray, which starts in the
        // plane of that axis: 0 / 0 along the ray.
        [Test]
        static void AGraphicEdgeOnToTheRayIsDropped()
        {
            using (var rig = new Rig())
            {
                rig.raycaster.ignoreReversedGraphics = false;
                var shear = new GameObject("shear");
                shear.AddComponent<RectTransform>();
                shear.transform.SetParent(rig.canvas.transform, false);
                shear.transform.localRotation = Quaternion.Euler(0f, 45f, 0f);
                shear.transform.localScale = new Vector3(1f, 1f, 0.01f);
                shear.transform.position = new Vector3(0f, 0f, 5f);
                PlainGraphic edgeOn = rig.Graphic("edge-on", 5f, shear);
                edgeOn.transform.localRotation = Quaternion.Euler(0f, 45f, 0f);
                edgeOn.transform.position = new Vector3(0f, 0f, 5f);
                rig.Graphic("plain", 4f);
                PhysicsNative.UpdateCanvases();

                Vector3 forward = edgeOn.transform.forward;
                Vector3 centre = rig.camera.WorldToScreenPoint(new Vector3(0f, 0f, 5f));
                Ray ray = rig.camera.ScreenPointToRay(centre);
                Assert.AreEqual(0f, Vector3.Dot(forward, ray.direction), "across the ray: " + forward + " " + ray.direction);
                Assert.AreEqual(0f, Vector3.Dot(forward, edgeOn.transform.position - ray.origin), "the ray starts in its plane");
                Assert.IsTrue(RectTransformUtility.RectangleContainsScreenPoint(edgeOn.rectTransform, centre, rig.camera), "its corners take the point");

                List<UIRaycastResult> hits = rig.Cast(new Vector2(centre.x, centre.y));
                Assert.AreEqual("plain", Names(hits), "only the plain graphic");
                Assert.IsTrue(!float.IsNaN(hits[0].distance), "a number");
            }
        }
    }
}
