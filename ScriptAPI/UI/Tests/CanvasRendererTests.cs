using System;
using VelmoEngine;

namespace VelmoEngineTests
{
    // The canvas renderer's calls from script reach the native renderer:
    // values come back, bad counts and indices are refused with the engine's
    // error and change nothing, and a destroyed renderer raises.
    public class CanvasRendererScriptTests
    {
        [Test]
        static void CallsReachTheRendererAndBadInputIsRefused()
        {
            using (var scene = new Scene())
            using (var log = new LogLines())
            {
                var canvas = scene.Make("Canvas");
                canvas.AddComponent<Canvas>();
                var element = scene.Make("Element", canvas);
                var renderer = element.AddComponent<CanvasRenderer>();
                Assert.IsTrue(renderer != null, "the component is made");

                renderer.SetColor(new Color(0.25f, 0.5f, 0.75f, 1f));
                Check.Near(new Color(0.25f, 0.5f, 0.75f, 1f), renderer.GetColor(), "colour");

                renderer.materialCount = 2;
                Assert.AreEqual(2, renderer.materialCount, "material count");
                renderer.materialCount = -1;
                Assert.AreEqual(2, renderer.materialCount, "a negative count changes nothing");
                renderer.SetMaterial(null, 2);
                renderer.SetMaterial(null, -1);
                Assert.AreEqual(3, log.Count(LogType.Error), log.All());
                Assert.IsTrue(log.All().Contains("Failed setting material. Index is out of bounds."), log.All());

                var mesh = new Mesh();
                mesh.vertices = new Vector3[] { new Vector3(0f, 0f, 0f), new Vector3(0f, 1f, 0f), new Vector3(1f, 1f, 0f) };
                mesh.triangles = new int[] { 0, 1, 2 };
                renderer.SetMesh(mesh);
                renderer.SetTexture(Texture2D.whiteTexture);
                renderer.Clear();
                Assert.AreEqual(0, renderer.materialCount, "Clear leaves no materials");
                Check.Near(Color.white, renderer.GetColor(), "Clear leaves white");

                Material first = Canvas.GetDefaultCanvasMaterial();
                Assert.IsTrue(first != null, "a default material");
                Assert.IsTrue(ReferenceEquals(first, Canvas.GetDefaultCanvasMaterial()), "one default material");
                Assert.AreEqual("Default UI Material", first.name, "its name");

                VelmoEngine.Object.DestroyImmediate(renderer);
                Assert.AreEqual("NullReferenceException", Check.Thrown(() => renderer.SetColor(Color.red)), "destroyed");
                VelmoEngine.Object.DestroyImmediate(mesh);
            }
        }
    }
}
