using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The screen-space element a camera's GUI layer draws and hit-tests; the
    // engine makes the elements, scripts only receive them.
    [StructLayout(LayoutKind.Sequential)]
    public class GUIElement : Behaviour
    {
    }

    // The camera component that draws the GUI elements and finds the one under a point.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUILayer : Behaviour
    {
        // The front-most element under the screen position (x and y), or null.
        public GUIElement HitTest(Vector3 screenPosition)
        {
            return INTERNAL_CALL_HitTest(this, ref screenPosition);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern GUIElement INTERNAL_CALL_HitTest(GUILayer self, ref Vector3 screenPosition);
    }

    public sealed partial class Camera
    {
        // The first game object a 3D collider of the mask gives along the ray,
        // up to the distance; null without physics.
        internal GameObject RaycastTry(Ray ray, float distance, int layerMask)
        {
            return INTERNAL_CALL_RaycastTry(this, ref ray, distance, layerMask, 0);
        }
        internal GameObject RaycastTry2D(Ray ray, float distance, int layerMask)
        {
            return INTERNAL_CALL_RaycastTry2D(this, ref ray, distance, layerMask);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern GameObject INTERNAL_CALL_RaycastTry(Camera self, ref Ray ray, float distance, int layerMask, int triggerInteraction);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern GameObject INTERNAL_CALL_RaycastTry2D(Camera self, ref Ray ray, float distance, int layerMask);
    }

    // What lies under the mouse for one slot: the game object and the camera it was seen through.
    internal struct MouseHitRecord
    {
        public GameObject m_Target;
        public Camera m_Camera;

        public MouseHitRecord(GameObject target, Camera camera)
        {
            m_Target = target;
            m_Camera = camera;
        }

        // A destroyed object or camera makes the record invalid.
        public bool IsValid() { return m_Target != null && m_Camera != null; }

        public static bool Matches(MouseHitRecord a, MouseHitRecord b)
        {
            return a.m_Target == b.m_Target && a.m_Camera == b.m_Camera;
        }

        public void SendMessage(string message)
        {
            m_Target.SendMessage(message, null, SendMessageOptions.DontRequireReceiver);
        }
    }

    // Mouse messages to the game objects under the mouse, one pass a frame.
    // Slot 0 holds GUI-element hits, slot 1 3D physics, slot 2 2D physics.
    internal static class SendMouseEvents
    {
        // The messages, sent by name to the hit game object's script components.
        internal const string PressMessage = "OnMousePress";
        internal const string HoldMessage = "OnMouseHold";
        internal const string ClickMessage = "OnMouseClick";
        internal const string ReleaseMessage = "OnMouseRelease";
        internal const string ExitMessage = "OnMouseLeave";
        internal const string EnterMessage = "OnMouseArrive";
        internal const string OverMessage = "OnMouseHover";

        const int SlotCount = 3;

        static bool MouseConsumed;
        static readonly MouseHitRecord[] LastHits = new MouseHitRecord[SlotCount];
        static readonly MouseHitRecord[] DownHits = new MouseHitRecord[SlotCount];
        static readonly MouseHitRecord[] CurrentHits = new MouseHitRecord[SlotCount];
        static Camera[] CameraBuffer;

        // The immediate-mode GUI used the mouse: the next pass tests nothing.
        internal static void SetMouseMoved()
        {
            MouseConsumed = true;
        }

        internal static void DoSendMouseEvents(int skipRTCameras)
        {
            Vector3 mousePosition = Input.mousePosition;
            int cameraCount = Camera.allCamerasCount;
            if (CameraBuffer == null || CameraBuffer.Length != cameraCount)
                CameraBuffer = new Camera[cameraCount];
            Camera[] cameras = CameraBuffer;
            Camera.GetAllCameras(cameras);

            MouseHitRecord[] currentHits = CurrentHits;
            for (int i = 0; i < SlotCount; ++i)
                currentHits[i] = new MouseHitRecord();

            if (!MouseConsumed)
            {
                for (int c = 0; c < cameras.Length; ++c)
                {
                    Camera camera = cameras[c];
                    if (camera == null)
                        continue;
                    if (skipRTCameras != 0 && camera.targetTexture != null)
                        continue;
                    if (!camera.pixelRect.Contains(mousePosition))
                        continue;

                    GUILayer layer = camera.GetComponent<GUILayer>();
                    if (layer)
                    {
                        GUIElement element = layer.HitTest(mousePosition);
                        if (element)
                            currentHits[0] = new MouseHitRecord(element.gameObject, camera);
                        else
                            currentHits[0] = new MouseHitRecord();
                    }

                    int eventMask = camera.eventMask;
                    if (eventMask == 0)
                        continue;

                    Ray ray = camera.ScreenPointToRay(mousePosition);
                    float z = ray.direction.z;
                    float distance = Mathf.Approximately(0f, z)
                        ? Mathf.Infinity
                        : Mathf.Abs((camera.farClipPlane - camera.nearClipPlane) / z);
                    int mask = camera.cullingMask & eventMask;
                    // Clear flags 1 and 2 paint over what earlier cameras showed.
                    CameraClearFlags clearFlags = camera.clearFlags;
                    bool hidesEarlier = clearFlags == CameraClearFlags.Skybox || clearFlags == CameraClearFlags.SolidColor;

                    GameObject hit3D = camera.RaycastTry(ray, distance, mask);
                    if (hit3D != null)
                        currentHits[1] = new MouseHitRecord(hit3D, camera);
                    else if (hidesEarlier)
                        currentHits[1] = new MouseHitRecord();

                    GameObject hit2D = camera.RaycastTry2D(ray, distance, mask);
                    if (hit2D != null)
                        currentHits[2] = new MouseHitRecord(hit2D, camera);
                    else if (hidesEarlier)
                        currentHits[2] = new MouseHitRecord();
                }
            }

            for (int i = 0; i < SlotCount; ++i)
                SendEvents(i, currentHits[i]);
            MouseConsumed = false;
        }

        static void SendEvents(int i, MouseHitRecord hit)
        {
            bool pressed = Input.GetMouseButtonDown(0);
            bool held = Input.GetMouseButton(0);

            if (pressed)
            {
                if (hit.IsValid())
                {
                    DownHits[i] = hit;
                    DownHits[i].SendMessage(PressMessage);
                }
            }
            else if (!held)
            {
                if (DownHits[i].IsValid())
                {
                    if (MouseHitRecord.Matches(hit, DownHits[i]))
                        DownHits[i].SendMessage(ClickMessage);
                    DownHits[i].SendMessage(ReleaseMessage);
                    DownHits[i] = new MouseHitRecord();
                }
            }
            else if (DownHits[i].IsValid())
            {
                DownHits[i].SendMessage(HoldMessage);
            }

            if (MouseHitRecord.Matches(hit, LastHits[i]))
            {
                if (hit.IsValid())
                    hit.SendMessage(OverMessage);
            }
            else
            {
                if (LastHits[i].IsValid())
                    LastHits[i].SendMessage(ExitMessage);
                if (hit.IsValid())
                {
                    hit.SendMessage(EnterMessage);
                    hit.SendMessage(OverMessage);
                }
            }
            LastHits[i] = hit;
        }
    }
}
