using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace KavoSalon
{
    public delegate void TouchListHandler(List<QXTouch> touches);
    public delegate bool TouchFilter(QXTouch touch);

    // A source of the frame's touch records.
    public interface ITouchSource
    {
        // Hands every record updated this frame to the hub; true when there was one.
        bool Poll();
        void Reset();
    }

    public struct TouchHandlerEntry
    {
        public TouchListHandler handler;
        public int priority;
    }

    // Collects the frame's touches from its source and hands the same list
    // to every registered handler, highest priority first; a handler marks
    // the touches it takes, so the ones after it can skip them.
    public class TouchInput : Singleton<TouchInput>
    {
        public Camera inputCamera;
        public bool alwaysUseTouches;

        public ITouchSource touchSource;
        public List<QXTouch> touches = new List<QXTouch>();
        public List<TouchHandlerEntry> handlers = new List<TouchHandlerEntry>();
        // The two enabling flags: started two frames in, and not switched off.
        public bool started;
        public bool inputEnabled;
        // The UI's event system when the hub started, none in a scene without UI.
        public EventSystem eventSystem;

        // Blocks every touch while set (a modal sequence of the game).
        public static bool blockTouches;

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
            if (touchSource == null)
                touchSource = SourceFor(alwaysUseTouches, SystemInfo.deviceType);
        }

        public ITouchSource SourceFor(bool always, DeviceType deviceType)
        {
            if (always || deviceType == DeviceType.Handheld)
                return new QXTouchManager(this);
            if (deviceType == DeviceType.Desktop)
                return new QXMouseInput(this);
            return null;
        }

        // Equal priorities keep their registration order, so replays repeat.
        public int AddTouchHandler(TouchListHandler handler, int priority)
        {
            int index = IndexOfTouchHandler(handler);
            if (index >= 0)
                return index;
            int at = handlers.Count;
            while (at > 0 && handlers[at - 1].priority < priority)
                --at;
            handlers.Insert(at, new TouchHandlerEntry { handler = handler, priority = priority });
            return at;
        }

        public bool RemoveTouchHandler(TouchListHandler handler)
        {
            int index = IndexOfTouchHandler(handler);
            if (index < 0)
                return false;
            handlers.RemoveAt(index);
            return true;
        }

        public int IndexOfTouchHandler(TouchListHandler handler)
        {
            for (int i = 0; i < handlers.Count; ++i)
                if (handlers[i].handler == handler)
                    return i;
            return -1;
        }

        public void AddFrameTouch(QXTouch touch)
        {
            touches.Add(touch);
        }

        public void ResetInput()
        {
            if (touchSource == null)
                return;
            touchSource.Reset();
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
            // A handler may register or remove others while it runs (photo
            // mode adds one from a routine): the walk keeps the list it
            // started with, and the change counts from the next frame.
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
            if (touchSource == null || !touchSource.Poll())
                return;
            if (IsUISelected() || DebugConsole.isOpen || blockTouches)
            {
                ResetInput();
                return;
            }
            CallHandlers();
        }

        // The first touch of this frame's list in that phase that the filter
        // accepts (any without one), skipping claimed ones unless asked.
        public QXTouch FindFrameTouch(int phase, TouchFilter filter, bool includeClaimed)
        {
            return FindTouchIn(touches, phase, filter, includeClaimed);
        }

        public static QXTouch FindTouch(int phase, bool includeClaimed)
        {
            return Instance.FindFrameTouch(phase, null, includeClaimed);
        }

        public static QXTouch FindTouch(int phase, TouchFilter filter, bool includeClaimed)
        {
            return Instance.FindFrameTouch(phase, filter, includeClaimed);
        }

        public static QXTouch FindTouchIn(List<QXTouch> list, int phase, bool includeClaimed)
        {
            return FindTouchIn(list, phase, null, includeClaimed);
        }

        public static QXTouch FindTouchIn(List<QXTouch> list, int phase, TouchFilter predicate, bool includeClaimed)
        {
            for (int i = 0; i < list.Count; ++i)
            {
                QXTouch touch = list[i];
                if (touch.phase == phase && (includeClaimed || !touch.claimed) && (predicate == null || predicate(touch)))
                    return touch;
            }
            return null;
        }

        public static QXTouch FindTouchIn(List<QXTouch> list, TouchFilter predicate, bool includeClaimed)
        {
            for (int i = 0; i < list.Count; ++i)
            {
                QXTouch touch = list[i];
                if ((includeClaimed || !touch.claimed) && predicate(touch))
                    return touch;
            }
            return null;
        }

        // The world point at the given world z under the screen position (the
        // screen position's own z is ignored).
        public static Vector3 ScreenToWorldAtDepth(Vector3 screen, float worldZ)
        {
            return QXTouch.PointOnPlaneZ(InputCamera, screen, worldZ);
        }

        // Where the camera ray meets the plane z = planeZ; a plane behind the
        // camera gives the point at the negative distance, a parallel ray its origin.
        public static Vector3 ScreenToWorldOnPlane(Vector3 screen, float planeZ)
        {
            return RayOnPlane(InputCamera.ScreenPointToRay(screen), planeZ);
        }

        internal static Vector3 RayOnPlane(Ray ray, float planeZ)
        {
            return QXTouch.RayOnPlane(ray, new Plane(Vector3.forward, Vector3.forward * planeZ));
        }
    }
}
