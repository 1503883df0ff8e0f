using VelmoEngine;

namespace VelmoSample
{
    // What the salon's touch code and effects ask of cameras and renderers:
    // screen, viewport and world conversions, a renderer's settings and
    // bounds and a trail wiped clean.
    public static class SalonScreenPoints
    {
        static string Text(Vector3 v) { return v.x.ToString("F3") + "," + v.y.ToString("F3") + "," + v.z.ToString("F3"); }

        // One line per conversion: world to screen and back, a screen point
        // to the viewport, the viewport centre at depth 5 to the world, and
        // the ray through a screen point (origin then direction).
        public static string Convert(Camera camera, Vector3 world, Vector3 screenPoint)
        {
            Vector3 screen = camera.WorldToScreenPoint(world);
            Ray ray = camera.ScreenPointToRay(screenPoint);
            return Text(screen) + "|" + Text(camera.ScreenToWorldPoint(screen)) + "|" + Text(camera.ScreenToViewportPoint(screenPoint)) + "|" +
                   Text(camera.ViewportToWorldPoint(new Vector3(0.5f, 0.5f, 5f))) + "|" + Text(ray.origin) + "|" + Text(ray.direction);
        }

        public static void Configure(Renderer renderer)
        {
            renderer.shadowCastingMode = VelmoEngine.Rendering.ShadowCastingMode.TwoSided;
            renderer.receiveShadows = false;
            renderer.useLightProbes = true;
            renderer.reflectionProbeUsage = VelmoEngine.Rendering.ReflectionProbeUsage.Simple;
        }

        public static string Bounds(Renderer renderer)
        {
            Bounds bounds = renderer.bounds;
            return Text(bounds.center) + "|" + Text(bounds.extents);
        }

        public static void ClearTrail(TrailRenderer trail) { trail.Clear(); }

        // "count:main display's native pointer" of the script's display list.
        public static string Displays()
        {
            var field = typeof(Display).GetField("m_NativeDisplay", System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.NonPublic);
            return Display.displays.Length + ":" + ((System.IntPtr)field.GetValue(Display.main)).ToInt64();
        }
    }
}
