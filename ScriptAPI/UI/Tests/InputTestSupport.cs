using System;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // Input the test sets frame by frame; edges last until the test clears them.
    public class ScriptedInput : ModuleInput
    {
        public readonly Dictionary<string, float> axes = new Dictionary<string, float>();
        public readonly HashSet<string> buttonsDown = new HashSet<string>();
        public readonly bool[] mouseDown = new bool[3];
        public readonly bool[] mouseUp = new bool[3];
        public readonly bool[] mouseHeld = new bool[3];
        public readonly List<Touch> touches = new List<Touch>();
        public Vector2 mouse;
        public Vector2 scroll;
        public bool mouseAttached = true;
        public bool touchScreen = true;
        public float time;

        public override float GetAxisRaw(string axisName)
        {
            float value;
            return axes.TryGetValue(axisName, out value) ? value : 0.0f;
        }

        public override bool GetButtonDown(string buttonName) { return buttonsDown.Contains(buttonName); }
        public override bool GetMouseButton(int button) { return mouseHeld[button]; }
        public override bool GetMouseButtonDown(int button) { return mouseDown[button]; }
        public override bool GetMouseButtonUp(int button) { return mouseUp[button]; }
        public override Vector2 mousePosition { get { return mouse; } }
        public override Vector2 mouseScrollDelta { get { return scroll; } }
        public override bool mousePresent { get { return mouseAttached; } }
        public override bool touchSupported { get { return touchScreen; } }
        public override int touchCount { get { return touches.Count; } }
        public override Touch GetTouch(int index) { return touches[index]; }
        public override float unscaledTime { get { return time; } }

        // Forgets this frame's edges.
        public void ClearEdges()
        {
            buttonsDown.Clear();
            for (int i = 0; i < 3; i++)
            {
                mouseDown[i] = false;
                mouseUp[i] = false;
            }
            scroll = Vector2.zero;
        }

        public void Finger(int id, Vector2 position, TouchPhase phase, TouchType type = TouchType.Direct)
        {
            object boxed = new Touch();
            SetField(boxed, "m_FingerId", id);
            SetField(boxed, "m_Position", position);
            SetField(boxed, "m_Phase", (int)phase);
            SetField(boxed, "m_Type", (int)type);
            touches.Add((Touch)boxed);
        }

        static void SetField(object boxed, string name, object value)
        {
            typeof(Touch).GetField(name, BindingFlags.Instance | BindingFlags.NonPublic).SetValue(boxed, value);
        }
    }

    // Hits the objects whose screen rectangles hold the pointer, in list order.
    public class RectRaycaster : RaycasterBase
    {
        public readonly List<GameObject> targets = new List<GameObject>();
        public readonly List<Rect> rects = new List<Rect>();
        public Camera cameraForTest;
        public int sortPriority = int.MinValue;
        public int renderPriority = int.MinValue;

        public override Camera raycastCamera { get { return cameraForTest; } }
        public override int sortOrderPriority { get { return sortPriority; } }
        public override int renderOrderPriority { get { return renderPriority; } }

        public void Add(GameObject target, Rect rect)
        {
            targets.Add(target);
            rects.Add(rect);
        }

        public override void Raycast(PointerEventRecord eventData, List<UIRaycastResult> resultAppendList)
        {
            for (int i = 0; i < targets.Count; i++)
            {
                if (!rects[i].Contains(eventData.position))
                    continue;
                resultAppendList.Add(new UIRaycastResult { gameObject = targets[i], module = this, index = resultAppendList.Count, screenPosition = eventData.position });
            }
        }

        // A second enable without a disable between.
        public void EnableAgain()
        {
            OnEnable();
        }
    }

    // Writes "label kind" for every event it gets into one journal.
    public class EventLog : UIComponentBase,
        IPointerEnterReceiver, IPointerExitReceiver, IPointerDownReceiver, IPointerUpReceiver, IPointerClickReceiver,
        IDragCandidateReceiver, IDragStartReceiver, IDragEndReceiver, IDropReceiver,
        ISelectReceiver, IDeselectReceiver, IMoveReceiver, ISubmitReceiver, ICancelReceiver
    {
        public static readonly List<string> journal = new List<string>();
        public string label = "";
        public PointerEventRecord lastPointer;

        public static string Take()
        {
            string text = string.Join(", ", journal.ToArray());
            journal.Clear();
            return text;
        }

        void Note(string kind, PointerEventRecord pointer)
        {
            journal.Add(label + " " + kind);
            if (pointer != null)
                lastPointer = pointer;
        }

        public void ReceivePointerEnter(PointerEventRecord e) { Note("enter", e); }
        public void ReceivePointerExit(PointerEventRecord e) { Note("exit", e); }
        public void ReceivePointerDown(PointerEventRecord e) { Note("down", e); }
        public void ReceivePointerUp(PointerEventRecord e) { Note("up", e); }
        public virtual void ReceivePointerClick(PointerEventRecord e) { Note("click", e); }
        public void ReceiveDragCandidate(PointerEventRecord e) { Note("candidate", e); }
        public void ReceiveDragStart(PointerEventRecord e) { Note("begin", e); }
        public void ReceiveDragEnd(PointerEventRecord e) { Note("end", e); }
        public void ReceiveDrop(PointerEventRecord e) { Note("drop", e); }
        public virtual void ReceiveSelect(EventRecordBase e) { Note("select", null); }
        public void ReceiveDeselect(EventRecordBase e) { Note("deselect", null); }
        public void ReceiveMove(AxisEventRecord e) { Note("move " + e.moveDir, null); }
        public void ReceiveSubmit(EventRecordBase e) { Note("submit", null); }
        public void ReceiveCancel(EventRecordBase e) { Note("cancel", null); }
    }

    public class DragLog : UIComponentBase, IDragReceiver
    {
        public void ReceiveDrag(PointerEventRecord e) { EventLog.journal.Add("drag"); }
    }

    public class ScrollLog : UIComponentBase, IScrollReceiver
    {
        public void ReceiveScroll(PointerEventRecord e) { EventLog.journal.Add(name + " scroll"); }
    }

    // Tries to change the selection from inside its own select event.
    public class ReselectingLog : EventLog
    {
        public GameObject other;

        public override void ReceiveSelect(EventRecordBase e)
        {
            base.ReceiveSelect(e);
            EventSystem.current.SelectObject(other);
        }
    }

    // A module whose answers the test sets; writes its calls into the journal.
    public class ProbeModule : InputModuleBase
    {
        public bool supported = true;
        public bool wants = true;
        public string label = "";

        public override void Process() { EventLog.journal.Add(label + " process"); }
        public override bool ModuleSupported() { return supported; }
        public override bool ModuleWantsActivation() { return wants && base.ModuleWantsActivation(); }
        public override void ModuleActivate() { EventLog.journal.Add(label + " activate"); }
        public override void ModuleDeactivate() { EventLog.journal.Add(label + " deactivate"); }
    }

    // An event system with a standalone module on scripted input and one
    // rectangle raycaster; the first frame (the module's activation) has run.
    sealed class InputRig
    {
        public readonly EventSystem system;
        public readonly StandaloneInputModule module;
        public readonly RectRaycaster raycaster;
        public readonly ScriptedInput input = new ScriptedInput();

        public InputRig(Scene scene)
        {
            GameObject host = scene.Make("EventSystem");
            system = host.AddComponent<EventSystem>();
            module = host.AddComponent<StandaloneInputModule>();
            module.input = input;
            raycaster = scene.Make("raycaster").AddComponent<RectRaycaster>();
            HostNative.SetFrameClock(60, 1.0f);
            Frame();
            EventLog.Take();
        }

        // One engine frame at the scripted time; this frame's edges then end.
        public void Frame()
        {
            HostNative.FrameStep();
            input.ClearEdges();
        }

        public void FrameAt(float time)
        {
            input.time = time;
            Frame();
        }

        public EventLog Target(Scene scene, string name, Rect rect, GameObject parent = null)
        {
            GameObject go = scene.Make(name, parent);
            EventLog log = go.AddComponent<EventLog>();
            log.label = name;
            raycaster.Add(go, rect);
            return log;
        }

        // A logging object, selected; the journal starts empty.
        public GameObject SelectNew(Scene scene, string name)
        {
            GameObject selected = scene.Make(name);
            selected.AddComponent<EventLog>().label = name;
            system.SelectObject(selected);
            EventLog.Take();
            return selected;
        }

        // A finger on its own for one frame.
        public void Touch(int id, Vector2 position, TouchPhase phase)
        {
            input.touches.Clear();
            input.Finger(id, position, phase);
            Frame();
            input.touches.Clear();
        }
    }
}
