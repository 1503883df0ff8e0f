using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The physics test host's boxes.
    static class PhysicsNative
    {
        // A box collider (edge size) at the position on the layer.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern BoxCollider MakeBox(float x, float y, float z, float size, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Clear();
        // The canvases' frame step: the UI rebuild pass, then batching.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UpdateCanvases();
        // The canvas's camera, which the script API only reads.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCanvasCamera(Canvas canvas, Camera camera);
    }

    public class UIPhysicsRaycasterTests
    {
        [Test]
        static void HitsComeNearestFirstIndexedAfterWhatTheListHeld()
        {
            var eye = new GameObject("eye");
            try
            {
                Camera camera = eye.AddComponent<Camera>();
                camera.nearClipPlane = 0.3f;
                camera.farClipPlane = 100f;
                PhysicsRaycaster raycaster = eye.AddComponent<PhysicsRaycaster>();
                BoxCollider at5 = PhysicsNative.MakeBox(0, 0, 5, 1, 0);
                BoxCollider at2 = PhysicsNative.MakeBox(0, 0, 2, 1, 0);
                BoxCollider at9 = PhysicsNative.MakeBox(0, 0, 9, 1, 0);
                Vector3 centre = camera.WorldToScreenPoint(new Vector3(0, 0, 5));
                var pointer = new PointerEventRecord(null) { position = new Vector2(centre.x, centre.y) };
                var results = new List<UIRaycastResult> { new UIRaycastResult(), new UIRaycastResult() };

                raycaster.Raycast(pointer, results);
                Assert.AreEqual(5, results.Count, "three hits appended: " + centre);
                Assert.AreEqual(at2.gameObject, results[2].gameObject, "nearest first");
                Assert.AreEqual(at5.gameObject, results[3].gameObject, "then 5");
                Assert.AreEqual(at9.gameObject, results[4].gameObject, "then 9");
                for (int i = 2; i < 5; i++)
                {
                    Assert.AreEqual((float)i, results[i].index, "index counts the earlier entries");
                    Assert.AreEqual(raycaster, results[i].module, "module");
                    Assert.AreEqual(pointer.position, results[i].screenPosition, "screen position");
                    Assert.AreEqual(0, results[i].sortingLayer + results[i].sortingOrder + results[i].depth, "no sorting");
                }
                Assert.IsTrue(results[2].distance < results[3].distance && results[3].distance < results[4].distance, "distances rise");

                camera.cullingMask = 1 << 4;
                results.Clear();
                raycaster.Raycast(pointer, results);
                Assert.AreEqual(0, results.Count, "the camera's culling mask leaves layer 0 out");
            }
            finally
            {
                PhysicsNative.Clear();
                VelmoEngine.Object.DestroyImmediate(eye);
            }
        }

        [Test]
        static void WithoutACameraNothingIsHit()
        {
            var eye = new GameObject("eye");
            try
            {
                PhysicsRaycaster raycaster = eye.AddComponent<PhysicsRaycaster>();
                VelmoEngine.Object.DestroyImmediate(eye.GetComponent<Camera>());
                Assert.IsTrue(Camera.main == null, "no main camera in this host");
                Assert.IsTrue(raycaster.raycastCamera == null, "no camera");
                Assert.AreEqual(16777215, raycaster.depth, "depth");
                Assert.AreEqual(-1, raycaster.effectiveMask, "mask");
                PhysicsNative.MakeBox(0, 0, 5, 1, 0);
                var results = new List<UIRaycastResult>();
                raycaster.Raycast(new PointerEventRecord(null), results);
                Assert.AreEqual(0, results.Count, "no hits");
            }
            finally
            {
                PhysicsNative.Clear();
                VelmoEngine.Object.DestroyImmediate(eye);
            }
        }
    }
}
