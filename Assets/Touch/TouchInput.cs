using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace KavoSalon
{
    public delegate void TouchHandler(List<QXTouch> touches);

    // A source of the frame's touches.
    public interface ITouchProvider
    {
        // Refreshes the touches and adds each current one to the hub; true
        // when a touch was processed this frame.
        bool PollTouches();
        void ResetTouches();
    }

    public struct TouchHandlerEntry
    {
        public TouchHandler handler;
        public int priority;
    }

    // Collects the frame's touches from its provider and hands the same list
    // to every registered handler, highest priority first; a handler marks
    // the touches it takes, so the ones after it can skip them.
    public class TouchInput : Singleton<TouchInput>
    {
        public Camera inputCamera;
        public bool forceTouchProvider;

        public ITouchProvider touchProvider;
        public List<QXTouch> touches = new List<QXTouch>();
        public List<TouchHandlerEntry> handlers = new List<TouchHandlerEntry>();
        public bool started;
        public bool inputEnabled;
        // The UI's event system when the hub started, none in a scene without UI.
        public EventSystem eventSystem;

        // Set while the on-screen debug console is open.
        public static bool consoleOpen;

        static readonly Comparison<TouchHandlerEntry> s_ByPriority = (a, b) =>
            a.priority == b.priority ? 0 : (a.priority > b.priority ? -1 : 1);

        public static Camera InputCamera { get { return Instance.inputCamera; } }

        void Start()
        {
            touches = new List<QXTouch>();
            // Handlers registered before this start stay registered.
            handlers = handlers ?? new List<TouchHandlerEntry>();
            eventSystem = EventSystem.current;
            StartCoroutine(StartUp());
        }

        IEnumerator StartUp()
        {
            yield return new WaitForEndOfFrame();
            yield return new WaitForEndOfFrame();
            started = true;
            inputEnabled = true;
            if (touchProvider == null)
                touchProvider = ProviderFor(forceTouchProvider, SystemInfo.deviceType);
        }

        public ITouchProvider ProviderFor(bool forced, DeviceType deviceType)
        {
            if (forced || deviceType == DeviceType.Handheld)
                return new QXTouchManager(this);
            if (deviceType == DeviceType.Desktop)
                return new QXMouseTouchManager(this);
            return null;
        }

        public void AddTouchHandler(TouchHandler handler, int priority)
        {
            if (IndexOfTouchHandler(handler) >= 0)
                return;
            handlers.Add(new TouchHandlerEntry { handler = handler, priority = priority });
            handlers.Sort(s_ByPriority);
        }

        public bool RemoveTouchHandler(TouchHandler handler)
        {
            int index = IndexOfTouchHandler(handler);
            if (index < 0)
                return false;
            handlers.RemoveAt(index);
            return true;
        }

        public int IndexOfTouchHandler(TouchHandler handler)
        {
            for (int i = 0; i < handlers.Count; ++i)
                if (handlers[i].handler == handler)
                    return i;
            return -1;
        }

        public void AddTouch(QXTouch touch)
        {
            touches.Add(touch);
        }

        public void ResetInput()
        {
            if (touchProvider == null)
                return;
            touchProvider.ResetTouches();
            touches = new List<QXTouch>();
            CallHandlers();
        }

        public void DisableInput()
        {
            ResetInput();
            inputEnabled = false;
        }

        public void EnableInput() { inputEnabled = true; }
        public void ResetInputIf(bool flag) { if (flag) ResetInput(); }
        public bool IsInputEnabled() { return inputEnabled; }

        void CallHandlers()
        {
            // A handler may register or remove others while it runs.
            TouchHandlerEntry[] current = handlers.ToArray();
            for (int i = 0; i < current.Length; ++i)
                current[i].handler(touches);
        }

        bool IsUISelected()
        {
            return eventSystem != null && eventSystem.currentSelection != null;
        }

        void Update()
        {
            Dispatch();
        }

        internal void Dispatch()
        {
            if (!started || !inputEnabled)
                return;
            touches.Clear();
            if (touchProvider == null || !touchProvider.PollTouches())
                return;
            if (IsUISelected() || consoleOpen)
            {
                ResetInput();
                return;
            }
            CallHandlers();
        }

        public static QXTouch FindTouch(int phase, bool includeClaimed)
        {
            return FindTouchIn(Instance.touches, phase, includeClaimed);
        }

        public static QXTouch FindTouch(int phase, Func<QXTouch, bool> predicate, bool includeClaimed)
        {
            return FindTouchIn(Instance.touches, phase, predicate, includeClaimed);
        }

        public static QXTouch FindTouchIn(List<QXTouch> list, int phase, bool includeClaimed)
        {
            return FindTouchIn(list, phase, null, includeClaimed);
        }

        public static QXTouch FindTouchIn(List<QXTouch> list, int phase, Func<QXTouch, bool> predicate, bool includeClaimed)
        {
            for (int i = 0; i < list.Count; ++i)
            {
                QXTouch touch = list[i];
                if (touch.phase == phase && (includeClaimed || !touch.claimed) && (predicate == null || predicate(touch)))
                    return touch;
            }
            return null;
        }

        public static QXTouch FindTouchIn(List<QXTouch> list, Func<QXTouch, bool> predicate, bool includeClaimed)
        {
            for (int i = 0; i < list.Count; ++i)
            {
                QXTouch touch = list[i];
                if ((includeClaimed || !touch.claimed) && predicate(touch))
                    return touch;
            }
            return null;
        }

        // The world point at the given world z under the screen position, for a
        // camera looking along -z.
        public static Vector3 ScreenToWorldAtDepth(Vector3 screen, float worldZ)
        {
            Camera camera = InputCamera;
            return camera.ScreenToWorldPoint(new Vector3(screen.x, screen.y, camera.transform.position.z - worldZ));
        }

        // Where the camera ray meets the plane z = planeZ; a plane behind the
        // camera gives the point at the negative distance, a parallel ray its origin.
        public static Vector3 ScreenToWorldOnPlane(Vector3 screen, float planeZ)
        {
            return RayOnPlane(InputCamera.ScreenPointToRay(screen), planeZ);
        }

        internal static Vector3 RayOnPlane(Ray ray, float planeZ)
        {
            var plane = new Plane(Vector3.forward, Vector3.forward * planeZ);
            float distance;
            plane.Raycast(ray, out distance);
            return ray.GetPoint(distance);
        }
    }
}
