using System;
using System.Collections.Generic;
using System.Text;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // The used flag every UI event record carries; a consuming handler sets it.
    public abstract class AbstractEventRecord
    {
        protected bool m_Used;

        public virtual void Reset()
        {
            m_Used = false;
        }

        public virtual void Use()
        {
            m_Used = true;
        }

        public virtual bool used
        {
            get { return m_Used; }
        }
    }

    // A record raised by one event system; the selection goes through it.
    public class EventRecordBase : AbstractEventRecord
    {
        readonly EventSystem m_EventSystem;

        public EventRecordBase(EventSystem eventSystem)
        {
            m_EventSystem = eventSystem;
        }

        public InputModuleBase activeModule
        {
            get { return m_EventSystem.activeModule; }
        }

        public GameObject selectionTarget
        {
            get { return m_EventSystem.currentSelection; }
            set { m_EventSystem.SelectObject(value, this); }
        }
    }

    public enum NavDirection
    {
        Left = 0,
        Up = 1,
        Right = 2,
        Down = 3,
        None = 4,
    }

    // A navigation move.
    public class AxisEventRecord : EventRecordBase
    {
        public Vector2 moveVector { get; set; }
        public NavDirection moveDir { get; set; }

        public AxisEventRecord(EventSystem eventSystem) : base(eventSystem)
        {
            moveVector = Vector2.zero;
            moveDir = NavDirection.None;
        }
    }

    public enum PointerButton
    {
        Left = 0,
        Right = 1,
        Middle = 2,
    }

    // The state of one mouse button in one frame.
    public enum PressEdge
    {
        Pressed = 0,
        Released = 1,
        PressedAndReleased = 2,
        NotChanged = 3,
    }

    // One pointer (a finger or a mouse button), kept by its input module from
    // frame to frame; Reset clears only the used flag.
    public class PointerEventRecord : EventRecordBase
    {
        GameObject m_PressTarget;

        public List<GameObject> hovered = new List<GameObject>();

        public GameObject enterTarget { get; set; }
        public GameObject previousPressTarget { get; private set; }
        public GameObject rawPressTarget { get; set; }
        public GameObject dragTarget { get; set; }
        public UIRaycastResult pointerCurrentRaycast { get; set; }
        public UIRaycastResult pointerPressRaycast { get; set; }
        public bool clickEligible { get; set; }
        public int pointerKey { get; set; }
        public Vector2 position { get; set; }
        public Vector2 delta { get; set; }
        public Vector2 pressPoint { get; set; }
        [Obsolete("Use either pointerCurrentRaycast.worldPosition or pointerPressRaycast.worldPosition")]
        public Vector3 worldPosition { get; set; }
        [Obsolete("Use either pointerCurrentRaycast.worldNormal or pointerPressRaycast.worldNormal")]
        public Vector3 worldNormal { get; set; }
        // Unscaled seconds.
        public float clickTime { get; set; }
        public int clickTally { get; set; }
        public Vector2 scrollAmount { get; set; }
        public bool applyDragThreshold { get; set; }
        public bool dragging { get; set; }
        public PointerButton button { get; set; }

        public PointerEventRecord(EventSystem eventSystem) : base(eventSystem)
        {
            enterTarget = null;
            previousPressTarget = null;
            rawPressTarget = null;
            dragTarget = null;
            pointerCurrentRaycast = new UIRaycastResult();
            pointerPressRaycast = new UIRaycastResult();
            clickEligible = false;
            pointerKey = -1;
            position = Vector2.zero;
            delta = Vector2.zero;
            pressPoint = Vector2.zero;
#pragma warning disable 618
            worldPosition = Vector3.zero;
            worldNormal = Vector3.zero;
#pragma warning restore 618
            clickTime = 0.0f;
            clickTally = 0;
            scrollAmount = Vector2.zero;
            applyDragThreshold = true;
            dragging = false;
            button = PointerButton.Left;
        }

        // Setting another object moves the old one to previousPressTarget.
        public GameObject pressTarget
        {
            get { return m_PressTarget; }
            set
            {
                if (object.ReferenceEquals(m_PressTarget, value))
                    return;
                previousPressTarget = m_PressTarget;
                m_PressTarget = value;
            }
        }

        public bool IsMoving()
        {
            return delta.sqrMagnitude > 0.0f;
        }

        public bool HasScroll()
        {
            return scrollAmount.sqrMagnitude > 0.0f;
        }

        public Camera enterCamera
        {
            get { return RaycasterCamera(pointerCurrentRaycast.module); }
        }

        public Camera pressCamera
        {
            get { return RaycasterCamera(pointerPressRaycast.module); }
        }

        static Camera RaycasterCamera(RaycasterBase raycaster)
        {
            return raycaster == null ? null : raycaster.eventCamera;
        }

        public override string ToString()
        {
            var text = new StringBuilder();
            text.AppendLine("position: " + position);
            text.AppendLine("delta: " + delta);
            text.AppendLine("click eligible: " + clickEligible);
            text.AppendLine("enter target: " + enterTarget);
            text.AppendLine("press target: " + pressTarget);
            text.AppendLine("previous press target: " + previousPressTarget);
            text.AppendLine("drag target: " + dragTarget);
            text.AppendLine("drag threshold: " + applyDragThreshold);
            text.AppendLine("current raycast:");
            text.AppendLine(pointerCurrentRaycast.ToString());
            text.AppendLine("press raycast:");
            text.AppendLine(pointerPressRaycast.ToString());
            return text.ToString();
        }
    }

    // One hit of a UI raycast, copied by value. A default value is the empty
    // hit: every field zero, the normal included (Clear sets it to up).
    public struct UIRaycastResult
    {
        GameObject m_GameObject;

        public RaycasterBase module;
        public float distance;
        // The result list's count when the hit was appended.
        public float index;
        public int depth;
        public int sortingLayer;
        public int sortingOrder;
        public Vector3 worldPosition;
        public Vector3 worldNormal;
        public Vector2 screenPosition;

        public GameObject gameObject
        {
            get { return m_GameObject; }
            set { m_GameObject = value; }
        }

        public bool isValid
        {
            get { return module != null && gameObject != null; }
        }

        public void Clear()
        {
            gameObject = null;
            module = null;
            distance = 0;
            index = 0;
            depth = 0;
            sortingLayer = 0;
            sortingOrder = 0;
            worldNormal = Vector3.up;
            worldPosition = Vector3.zero;
            screenPosition = Vector2.zero;
        }

        public override string ToString()
        {
            if (!isValid)
                return "";
            return "game object: " + gameObject + "\n" +
                "raycaster: " + module + "\n" +
                "raycaster camera: " + module.GetComponent<Camera>() + "\n" +
                "distance: " + distance + "\n" +
                "index: " + index + "\n" +
                "depth: " + depth + "\n" +
                "world normal: " + worldNormal + "\n" +
                "world position: " + worldPosition + "\n" +
                "screen position: " + screenPosition + "\n" +
                "sort order priority: " + module.sortOrderPriority + "\n" +
                "render order priority: " + module.renderOrderPriority + "\n" +
                "sorting layer: " + sortingLayer + "\n" +
                "sorting order: " + sortingOrder;
        }
    }
}
