using VelmoEngine;

namespace VelmoBench
{
    // Eight cameras over the whole screen, four with GUI layers, nothing to
    // hit: the mouse-message pass, and its floor, a plain loop making the
    // same internal calls the pass makes (each counted).
    public static class MouseEventsLoop
    {
        static Camera[] s_Cameras;

        public static int Setup()
        {
            for (int i = 0; i < 8; ++i)
            {
                GameObject eye = new GameObject("Eye " + i);
                eye.AddComponent<Camera>();
                if (i % 2 == 0)
                    eye.AddComponent<GUILayer>();
            }
            s_Cameras = new Camera[Camera.allCamerasCount];
            Camera.GetAllCameras(s_Cameras);
            // The pass's own camera array is made here, not in a measured pass.
            SendMouseEvents.DoSendMouseEvents(1);
            return s_Cameras.Length;
        }

        // Answers the passes made.
        public static int Pass(int passes)
        {
            for (int p = 0; p < passes; ++p)
                SendMouseEvents.DoSendMouseEvents(1);
            return passes;
        }

        public static int Floor(int passes)
        {
            int calls = 0;
            for (int p = 0; p < passes; ++p)
            {
                Vector3 position = Input.mousePosition;
                int count = Camera.allCamerasCount;
                Camera.GetAllCameras(s_Cameras);
                calls += 3;
                for (int c = 0; c < s_Cameras.Length; ++c)
                {
                    Camera camera = s_Cameras[c];
                    RenderTexture target = camera.targetTexture;
                    Rect rect = camera.pixelRect;
                    GUILayer layer = camera.GetComponent<GUILayer>();
                    calls += 3;
                    if (((object)layer) != null)
                    {
                        layer.HitTest(position);
                        ++calls;
                    }
                    int eventMask = camera.eventMask;
                    Ray ray = camera.ScreenPointToRay(position);
                    float range = camera.farClipPlane - camera.nearClipPlane;
                    int mask = camera.cullingMask & eventMask;
                    CameraClearFlags flags = camera.clearFlags;
                    camera.RaycastTry(ray, range, mask);
                    camera.RaycastTry2D(ray, range, mask);
                    calls += 8;
                    if (target != null || rect.width < 0f || flags == 0 || count < 0)
                        return -1;
                }
                for (int slot = 0; slot < 3; ++slot)
                {
                    Input.GetMouseButtonDown(0);
                    Input.GetMouseButton(0);
                    calls += 2;
                }
            }
            return calls;
        }
    }
}
