using System;
using KavoGrowTool;
using VelmoEngine;

namespace KavoSalon
{
    // Keeps its object at a corner, edge or the centre of the camera's view
    // (0 left/bottom, 1 centre, 2 right/top) at a set depth; with
    // avoidTopInset it moves down clear of the screen's top cut-out.
    public class SafeAreaAnchor : ScriptBehaviour
    {
        public float offsetX;
        public float offsetY;
        public float baseDepth;
        public Camera camera;
        public int anchorX;
        public int anchorY;
        public float depth = 10f;
        public bool avoidTopInset = true;
        // Top, left, bottom, right in pixels; tests replace it.
        [NonSerialized] public Func<Vector4> insets = DeviceInsets;

        static Vector4 DeviceInsets()
        {
            object value;
            return ServicesFacade.GetDeviceFacts().TryGetValue(DeviceFacts.SafeAreaInsetsKey, out value) ? (Vector4)value : Vector4.zero;
        }

        void Start()
        {
            if (camera == null)
            {
                GameController salon = GameController.GetRoot();
                MenuController menu = MenuController.GetRoot();
                CameraSetup holder = salon != null ? salon.cameraModule : menu != null ? menu.cameraHolder : null;
                if (holder != null)
                    camera = holder.secondCamera;
            }
            Place();
        }

        public void Place()
        {
            Vector4 inset = insets();
            float c = 0f;
            bool anyInset = inset.x > 0f || inset.y > 0f || inset.z > 0f || inset.w > 0f;
            if (avoidTopInset && anyInset && Application.isPlaying)
                c = 1f - camera.ScreenToViewportPoint(new Vector3(inset.y, Screen.height - inset.x, depth)).y;
            Vector3 anchor = camera.ViewportToWorldPoint(new Vector3(anchorX * 0.5f, anchorY * 0.5f - c, depth));
            Vector3 current = transform.position;
            transform.position = new Vector3(anchor.x + offsetX, anchor.y + offsetY, current.z);
        }

        public void CaptureOffsets()
        {
            depth = baseDepth + (transform.position.z - camera.transform.position.z);
            Vector3 anchor = camera.ViewportToWorldPoint(new Vector3(anchorX * 0.5f, anchorY * 0.5f, depth));
            offsetX = transform.position.x - anchor.x;
            offsetY = transform.position.y - anchor.y;
        }
    }
}
