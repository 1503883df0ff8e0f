using System;
using System.Collections;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoEngine.UI
{
    // A value in [0, 1] shown by a handle that is a fraction of its track,
    // optionally in steps; holding the pointer on the track pages towards it.
    [ComponentMenu("UI/Scrollbar", 34)]
    [RequiredComponents(typeof(RectTransform))]
    public class Scrollbar : Selectable, IDragStartReceiver, IDragReceiver, IDragCandidateReceiver, IRebuildTarget
    {
        [Serializable]
        public class ScrollbarChangedEvent : PersistentEvent<float> {}

        [SerializeField] RectTransform m_HandleRect;
        [SerializeField] Direction m_Direction = Direction.LeftToRight;
        [SerializeField] float m_Value;
        [SerializeField] float m_Size = 0.2f;
        [SerializeField] int m_NumberOfSteps = 0;
        [SerializeField] ScrollbarChangedEvent m_OnValueChanged = new ScrollbarChangedEvent();

        RectTransform m_ContainerRect;
        Vector2 m_Offset = Vector2.zero;
        Coroutine m_PointerDownRepeat;
        bool pressedWithoutDrag;

        protected Scrollbar() {}

        public RectTransform handleRect
        {
            get { return m_HandleRect; }
            set { if (PropertySetters.SetClass(ref m_HandleRect, value)) { UpdateCachedReferences(); UpdateFillAndHandle(); } }
        }

        public Direction direction
        {
            get { return m_Direction; }
            set { if (PropertySetters.SetStruct(ref m_Direction, value)) UpdateFillAndHandle(); }
        }

        public float value
        {
            get
            {
                float v = m_Value;
                if (m_NumberOfSteps > 1)
                    v = Mathf.Round(v * (m_NumberOfSteps - 1)) / (m_NumberOfSteps - 1);
                return v;
            }
            set { Set(value, true); }
        }

        public float size
        {
            get { return m_Size; }
            set { if (PropertySetters.SetStruct(ref m_Size, Mathf.Clamp01(value))) UpdateFillAndHandle(); }
        }

        public int numberOfSteps
        {
            get { return m_NumberOfSteps; }
            set { if (PropertySetters.SetStruct(ref m_NumberOfSteps, value)) { Set(m_Value, true); UpdateFillAndHandle(); } }
        }

        public ScrollbarChangedEvent onValueChanged
        {
            get { return m_OnValueChanged; }
            set { m_OnValueChanged = value; }
        }

        public float stepSize
        {
            get { return m_NumberOfSteps > 1 ? 1f / (m_NumberOfSteps - 1) : 0.1f; }
        }

        Axis axis { get { return ValueControlRules.AxisOf(m_Direction); } }
        bool reverseValue { get { return ValueControlRules.Reversed(m_Direction); } }

        public virtual void Rebuild(RebuildStage stage) {}
        public virtual void OnLayoutRebuildDone() {}
        public virtual void OnGraphicRebuildDone() {}

        protected override void OnEnable()
        {
            base.OnEnable();
            UpdateCachedReferences();
            Set(m_Value, false);
            UpdateFillAndHandle();
        }

        protected override void OnRectTransformDimensionsChange()
        {
            base.OnRectTransformDimensionsChange();
            if (IsActive())
                UpdateFillAndHandle();
        }

        void UpdateCachedReferences()
        {
            if (m_HandleRect != null && m_HandleRect.parent != null)
                m_ContainerRect = m_HandleRect.parent.GetComponent<RectTransform>();
            else
                m_ContainerRect = null;
        }

        // The stored value is compared with the stepped one: a change within
        // one step raises nothing.
        void Set(float input, bool sendCallback)
        {
            float old = m_Value;
            m_Value = Mathf.Clamp01(input);
            if (old == value)
                return;
            UpdateFillAndHandle();
            if (sendCallback)
                m_OnValueChanged.Invoke(value);
        }

        void UpdateFillAndHandle()
        {
            if (m_ContainerRect == null)
                return;
            int a = (int)axis;
            float movement = value * (1f - size);
            Vector2 anchorMin = Vector2.zero;
            Vector2 anchorMax = Vector2.one;
            if (reverseValue)
            {
                anchorMin[a] = 1f - movement - size;
                anchorMax[a] = 1f - movement;
            }
            else
            {
                anchorMin[a] = movement;
                anchorMax[a] = movement + size;
            }
            m_HandleRect.anchorMin = anchorMin;
            m_HandleRect.anchorMax = anchorMax;
        }

        void DragTo(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left || m_ContainerRect == null)
                return;
            Vector2 local;
            if (!RectTransformUtility.ScreenPointToLocalPointOnRect(m_ContainerRect, eventData.position, eventData.pressCamera, out local))
                return;
            Vector2 corner = local - m_Offset - m_ContainerRect.rect.position - (m_HandleRect.rect.size - m_HandleRect.sizeDelta) * 0.5f;
            float parentSize = axis == Axis.Horizontal ? m_ContainerRect.rect.width : m_ContainerRect.rect.height;
            float remaining = parentSize * (1f - size);
            if (remaining <= 0f)
                return;
            switch (m_Direction)
            {
                case Direction.LeftToRight: Set(corner.x / remaining, true); break;
                case Direction.RightToLeft: Set(1f - corner.x / remaining, true); break;
                case Direction.BottomToTop: Set(corner.y / remaining, true); break;
                case Direction.TopToBottom: Set(1f - corner.y / remaining, true); break;
            }
        }

        bool CanDrag(PointerEventRecord eventData)
        {
            return IsActive() && CanInteract() && eventData.button == PointerButton.Left;
        }

        public virtual void ReceiveDragStart(PointerEventRecord eventData)
        {
            pressedWithoutDrag = false;
            if (!CanDrag(eventData) || m_ContainerRect == null)
                return;
            m_Offset = Vector2.zero;
            Vector2 local;
            if (RectTransformUtility.RectangleContainsScreenPoint(m_HandleRect, eventData.position, eventData.enterCamera) &&
                RectTransformUtility.ScreenPointToLocalPointOnRect(m_HandleRect, eventData.position, eventData.pressCamera, out local))
                m_Offset = local - m_HandleRect.rect.center;
        }

        public virtual void ReceiveDrag(PointerEventRecord eventData)
        {
            if (!CanDrag(eventData) || m_ContainerRect == null)
                return;
            DragTo(eventData);
        }

        public virtual void ReceiveDragCandidate(PointerEventRecord eventData)
        {
            eventData.applyDragThreshold = false;
        }

        public override void ReceivePointerDown(PointerEventRecord eventData)
        {
            if (!CanDrag(eventData))
                return;
            base.ReceivePointerDown(eventData);
            pressedWithoutDrag = true;
            // One repeat at a time: a press while the last one still runs would page twice a frame.
            if (m_PointerDownRepeat != null)
                StopCoroutine(m_PointerDownRepeat);
            m_PointerDownRepeat = StartCoroutine(PageRepeat(eventData));
        }

        public override void ReceivePointerUp(PointerEventRecord eventData)
        {
            base.ReceivePointerUp(eventData);
            pressedWithoutDrag = false;
        }

        // Pages by the handle size now and after each frame while the press
        // lasts outside the handle; the side alone decides the sense.
        IEnumerator PageRepeat(PointerEventRecord eventData)
        {
            while (pressedWithoutDrag)
            {
                Vector2 local;
                if (!RectTransformUtility.RectangleContainsScreenPoint(m_HandleRect, eventData.position, eventData.enterCamera) &&
                    RectTransformUtility.ScreenPointToLocalPointOnRect(m_HandleRect, eventData.position, eventData.pressCamera, out local))
                {
                    float along = axis == Axis.Horizontal ? local.x : local.y;
                    if (along < 0f)
                        value -= size;
                    else
                        value += size;
                }
                yield return new WaitForEndOfFrame();
            }
            m_PointerDownRepeat = null;
        }

        public override void ReceiveMove(AxisEventRecord eventData)
        {
            float moved;
            if (ValueControlRules.StepsAlongAxis(this, eventData, axis, reverseValue, value, stepSize, out moved))
                Set(moved, true);
            else if (eventData.moveDir != NavDirection.None)
                base.ReceiveMove(eventData);
        }

        // With automatic navigation a move along the axis changes the value.
        public override Selectable NeighbourLeft() { return ValueControlRules.Searches(this, axis, Axis.Horizontal) ? base.NeighbourLeft() : null; }
        public override Selectable NeighbourRight() { return ValueControlRules.Searches(this, axis, Axis.Horizontal) ? base.NeighbourRight() : null; }
        public override Selectable NeighbourUp() { return ValueControlRules.Searches(this, axis, Axis.Vertical) ? base.NeighbourUp() : null; }
        public override Selectable NeighbourDown() { return ValueControlRules.Searches(this, axis, Axis.Vertical) ? base.NeighbourDown() : null; }

        public void SetDirection(Direction direction, bool includeRectLayouts)
        {
            Axis oldAxis = axis;
            bool oldReverse = reverseValue;
            this.direction = direction;
            if (includeRectLayouts)
                ValueControlRules.ChangeDirection(transform as RectTransform, oldAxis, oldReverse, axis, reverseValue);
        }
    }
}
