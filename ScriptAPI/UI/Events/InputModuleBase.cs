using System.Collections.Generic;
using System.Text;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // What the input modules read of the engine's input and clock. Tests
    // hand a module a scripted source in its place.
    public class ModuleInput
    {
        public virtual float GetAxisRaw(string axisName) { return Input.GetAxisRaw(axisName); }
        public virtual bool GetButtonDown(string buttonName) { return Input.GetButtonDown(buttonName); }
        public virtual bool GetMouseButton(int button) { return Input.GetMouseButton(button); }
        public virtual bool GetMouseButtonDown(int button) { return Input.GetMouseButtonDown(button); }
        public virtual bool GetMouseButtonUp(int button) { return Input.GetMouseButtonUp(button); }

        // Screen pixels, z dropped.
        public virtual Vector2 mousePosition
        {
            get
            {
                Vector3 p = Input.mousePosition;
                return new Vector2(p.x, p.y);
            }
        }

        public virtual Vector2 mouseScrollDelta { get { return Input.mouseScrollDelta; } }
        public virtual bool mousePresent { get { return Input.mousePresent; } }
        public virtual bool touchSupported { get { return Input.touchSupported; } }
        public virtual int touchCount { get { return Input.touchCount; } }
        public virtual Touch GetTouch(int index) { return Input.GetTouch(index); }
        public virtual float unscaledTime { get { return Time.unscaledTime; } }
    }

    // The base of the input modules: the link to the event system, the
    // reused records, navigation directions and the hover walk.
    [RequiredComponents(typeof(EventSystem))]
    public abstract class InputModuleBase : UIComponentBase
    {
        static readonly ModuleInput s_EngineInput = new ModuleInput();

        protected readonly List<UIRaycastResult> m_HitCache = new List<UIRaycastResult>();
        AxisEventRecord m_AxisRecord;
        EventSystem m_EventSystem;
        EventRecordBase m_BaseRecord;
        ModuleInput m_Input;

        protected InputModuleBase() {}

        public EventSystem eventSystem
        {
            get { return m_EventSystem; }
        }

        // The engine's input unless a source was set.
        public ModuleInput input
        {
            get { return m_Input ?? s_EngineInput; }
            set { m_Input = value; }
        }

        public abstract void Process();

        public virtual AxisEventRecord PrepareAxisRecord(float x, float y, float moveDeadZone)
        {
            if (m_AxisRecord == null)
                m_AxisRecord = new AxisEventRecord(m_EventSystem);
            m_AxisRecord.Reset();
            m_AxisRecord.moveVector = new Vector2(x, y);
            m_AxisRecord.moveDir = AxisToDirection(x, y, moveDeadZone);
            return m_AxisRecord;
        }

        public virtual EventRecordBase PrepareBaseRecord()
        {
            if (m_BaseRecord == null)
                m_BaseRecord = new EventRecordBase(m_EventSystem);
            m_BaseRecord.Reset();
            return m_BaseRecord;
        }

        public virtual bool IsPointerOverUI(int pointerId)
        {
            return false;
        }

        public virtual bool ModuleWantsActivation()
        {
            return enabled && gameObject.activeInHierarchy;
        }

        public virtual void ModuleDeactivate() {}
        public virtual void ModuleActivate() {}
        public virtual void ModuleTick() {}

        public virtual bool ModuleSupported()
        {
            return true;
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            m_EventSystem = GetComponent<EventSystem>();
            if (m_EventSystem != null)
                m_EventSystem.RefreshModules();
        }

        protected override void OnDisable()
        {
            if (m_EventSystem != null)
                m_EventSystem.RefreshModules();
            base.OnDisable();
        }

        // The first hit on a live object, or the empty hit.
        public static UIRaycastResult FirstValidHit(List<UIRaycastResult> candidates)
        {
            for (int i = 0; i < candidates.Count; i++)
            {
                if (candidates[i].gameObject != null)
                    return candidates[i];
            }
            return new UIRaycastResult();
        }

        public static NavDirection AxisToDirection(float x, float y)
        {
            return AxisToDirection(x, y, 0.6f);
        }

        // A tie between the axes goes to the vertical one.
        public static NavDirection AxisToDirection(float x, float y, float deadZone)
        {
            if (x * x + y * y < deadZone * deadZone)
                return NavDirection.None;
            if (Mathf.Abs(x) > Mathf.Abs(y))
                return x > 0 ? NavDirection.Right : NavDirection.Left;
            return y > 0 ? NavDirection.Up : NavDirection.Down;
        }

        // The nearest object both are under (either one itself included), or null.
        public static GameObject FindSharedAncestor(GameObject a, GameObject b)
        {
            if (a == null || b == null)
                return null;
            for (Transform t1 = a.transform; t1 != null; t1 = t1.parent)
            {
                for (Transform t2 = b.transform; t2 != null; t2 = t2.parent)
                {
                    if (t1 == t2)
                        return t1.gameObject;
                }
            }
            return null;
        }

        // Moves the pointer's hover from its enter target to the new one:
        // exits from the old target up to the shared ancestor, enters from
        // the new target up to it; the shared part hears nothing.
        public static void UpdateHoverChain(PointerEventRecord record, GameObject newTarget)
        {
            if (newTarget == null || record.enterTarget == null)
            {
                for (int i = 0; i < record.hovered.Count; i++)
                    EventDispatch.Execute(record.hovered[i], record, EventDispatch.pointerExitEntry);
                record.hovered.Clear();
                if (newTarget == null)
                {
                    record.enterTarget = null;
                    return;
                }
            }

            if (record.enterTarget == newTarget && newTarget)
                return;

            GameObject commonRoot = FindSharedAncestor(record.enterTarget, newTarget);

            if (record.enterTarget != null)
            {
                for (Transform t = record.enterTarget.transform; t != null; t = t.parent)
                {
                    if (commonRoot != null && commonRoot.transform == t)
                        break;
                    EventDispatch.Execute(t.gameObject, record, EventDispatch.pointerExitEntry);
                    record.hovered.Remove(t.gameObject);
                }
            }

            record.enterTarget = newTarget;
            if (newTarget != null)
            {
                for (Transform t = newTarget.transform; t != null && t.gameObject != commonRoot; t = t.parent)
                {
                    EventDispatch.Execute(t.gameObject, record, EventDispatch.pointerEnterEntry);
                    record.hovered.Add(t.gameObject);
                }
            }
        }
    }
}
