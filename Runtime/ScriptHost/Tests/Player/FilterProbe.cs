using VelmoEngine;

namespace VelmoSample
{
    // An image filter that only notes what the camera handed it.
    public class FilterProbe : ScriptBehaviour
    {
        static int runs;
        static RenderTexture lastSource;
        static RenderTexture lastDestination;

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            runs++;
            lastSource = source;
            lastDestination = destination;
        }

        // Renders the camera once into a width x height target with the probe
        // on it: "runs source-size destination", the destination "target" when
        // it is the camera's own target.
        public static string RenderOnce(Camera camera, int width, int height)
        {
            runs = 0;
            FilterProbe probe = camera.gameObject.AddComponent<FilterProbe>();
            RenderTexture target = RenderTexture.GetTemporary(width, height, 24);
            camera.targetTexture = target;
            camera.Render();
            camera.targetTexture = null;
            string seen = runs + " " + (lastSource != null ? lastSource.width + "x" + lastSource.height : "null") + " " +
                          (lastDestination == target ? "target" : lastDestination == null ? "null" : "other");
            RenderTexture.ReleaseTemporary(target);
            Object.DestroyImmediate(probe);
            // Gone from the camera: another render leaves the count alone.
            camera.Render();
            return seen + " " + runs;
        }
    }
}
