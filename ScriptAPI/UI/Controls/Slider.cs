using System;
using System.Collections;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoEngine.UI
{
    public enum Direction
    {
        LeftToRight = 0,
        RightToLeft = 1,
        BottomToTop = 2,
        TopToBottom = 3,
    }

    public enum Axis
    {
        Horizontal = 0,
        Vertical = 1,
    }

    // What the slider and the scrollbar share: the axis and sense of a
    // direction, and value steps by arrow moves along the axis.
    static class ValueControlRules
    {
        public static Axis AxisOf(Direction d)
        {
            return d == Direction.LeftToRight || d == Direction.RightToLeft ? Axis.Horizontal : Axis.Vertical;
        }

        public static bool Reversed(Direction d)
        {
            return d == Direction.RightToLeft || d == Direction.TopToBottom;
        }

        // The value a move along the axis steps to; false when the control
        // cannot be used (the move navigates), the move goes across the axis
        // or the control has a neighbour that way.
        public static bool StepsAlongAxis(Selectable control, AxisEventRecord eventData, Axis axis, bool reverse, float value, float step,
                                          out float moved)
        {
            moved = value;
            if (!control.IsActive() || !control.CanInteract())
                return false;
            switch (eventData.moveDir)
            {
                case NavDirection.Left:
                    if (axis != Axis.Horizontal || control.NeighbourLeft() != null)
                        return false;
                    moved = reverse ? value + step : value - step;
                    return true;
                case NavDirection.Right:
                    if (axis != Axis.Horizontal || control.NeighbourRight() != null)
                        return false;
                    moved = reverse ? value - step : value + step;
                    return true;
                case NavDirection.Up:
                    if (axis != Axis.Vertical || control.NeighbourUp() != null)
                        return false;
                    moved = reverse ? value - step : value + step;
                    return true;
                case NavDirection.Down:
                    if (axis != Axis.Vertical || control.NeighbourDown() != null)
                        return false;
                    moved = reverse ? value + step : value - step;
                    return true;
            }
            return false;
        }

        // False for the neighbours along the control's own axis under automatic navigation.
        public static bool Searches(Selectable control, Axis axis, Axis along)
        {
            return !(control.navigation.mode == NavigationMode.Automatic && axis == along);
        }

        public static void ChangeDirection(RectTransform rect, Axis oldAxis, bool oldReverse, Axis newAxis, bool newReverse)
        {
            if (newAxis != oldAxis)
                RectTransformUtility.SwapRectAxes(rect, true, true);
            if (newReverse != oldReverse)
                RectTransformUtility.FlipRectOnAxis(rect, (int)newAxis, true, true);
        }
    }

    // A value between a minimum and a maximum, shown by a handle moved along
    // its parent and a fill rectangle stretched to it.
    [ComponentMenu("UI/Slider", 33)]
    [RequiredComponents(typeof(RectTransform))]
    public class Slider : Selectable, IDragReceiver, IDragCandidateReceiver, IRebuildTarget
    {
        [Serializable]
        public class SliderChangedEvent : PersistentEvent<float> {}

        [SerializeField] RectTransform m_FillRect;
        [SerializeField] RectTransform m_HandleRect;
        [SerializeField] Direction m_Direction = Direction.LeftToRight;
        [SerializeField] float m_MinValue = 0f;
        [SerializeField] float m_MaxValue = 1f;
        [SerializeField] bool m_WholeNumbers = false;
        [SerializeField] protected float m_Value;
        [SerializeField] SliderChangedEvent m_OnValueChanged = new SliderChangedEvent();

        Transform m_FillTransform;
        RectTransform m_FillContainerRect;
        Transform m_HandleTransform;
        RectTransform m_HandleContainerRect;
        Vector2 m_Offset = Vector2.zero;

        protected Slider() {}

        public RectTransform fillRect
        {
            get { return m_FillRect; }
            set { if (PropertySetters.SetClass(ref m_FillRect, value)) { UpdateCachedReferences(); UpdateFillAndHandle(); } }
        }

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

        public float minValue
        {
            get { return m_MinValue; }
            set { if (PropertySetters.SetStruct(ref m_MinValue, value)) { Set(m_Value, true); UpdateFillAndHandle(); } }
        }

        public float maxValue
        {
            get { return m_MaxValue; }
            set { if (PropertySetters.SetStruct(ref m_MaxValue, value)) { Set(m_Value, true); UpdateFillAndHandle(); } }
        }

        public bool wholeNumbers
        {
            get { return m_WholeNumbers; }
            set { if (PropertySetters.SetStruct(ref m_WholeNumbers, value)) { Set(m_Value, true); UpdateFillAndHandle(); } }
        }

        public virtual float value
        {
            get { return m_WholeNumbers ? Mathf.Round(m_Value) : m_Value; }
            set { Set(value, true); }
        }

        public float normalizedValue
        {
            get
            {
                if (Mathf.Approximately(minValue, maxValue))
                    return 0f;
                return Mathf.InverseLerp(minValue, maxValue, value);
            }
            set { this.value = Mathf.Lerp(minValue, maxValue, value); }
        }

        public SliderChangedEvent onValueChanged
        {
            get { return m_OnValueChanged; }
            set { m_OnValueChanged = value; }
        }

        public float stepSize
        {
            get { return m_WholeNumbers ? 1f : (maxValue - minValue) * 0.1f; }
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

        protected override void OnDidApplyAnimationProperties()
        {
            m_Value = ClampValue(m_Value);
            float old = normalizedValue;
            if (m_FillContainerRect != null)
                old = reverseValue ? 1f - m_FillRect.anchorMin[(int)axis] : m_FillRect.anchorMax[(int)axis];
            else if (m_HandleContainerRect != null)
                old = reverseValue ? 1f - m_HandleRect.anchorMin[(int)axis] : m_HandleRect.anchorMin[(int)axis];
            UpdateFillAndHandle();
            if (old != normalizedValue)
                onValueChanged.Invoke(m_Value);
        }

        void UpdateCachedReferences()
        {
            if (m_FillRect != null)
            {
                m_FillTransform = m_FillRect.transform;
                if (m_FillTransform.parent != null)
                    m_FillContainerRect = m_FillTransform.parent.GetComponent<RectTransform>();
            }
            else
            {
                m_FillContainerRect = null;
            }
            if (m_HandleRect != null)
            {
                m_HandleTransform = m_HandleRect.transform;
                if (m_HandleTransform.parent != null)
                    m_HandleContainerRect = m_HandleTransform.parent.GetComponent<RectTransform>();
            }
            else
            {
                m_HandleContainerRect = null;
            }
        }

        float ClampValue(float input)
        {
            float clamped = Mathf.Clamp(input, minValue, maxValue);
            if (m_WholeNumbers)
                clamped = Mathf.Round(clamped);
            return clamped;
        }

        protected virtual void Set(float input, bool sendCallback)
        {
            float newValue = ClampValue(input);
            if (m_Value == newValue)
                return;
            m_Value = newValue;
            UpdateFillAndHandle();
            if (sendCallback)
                m_OnValueChanged.Invoke(newValue);
        }

        // The handle's anchors sit at the value; the fill's stretch to it
        // (a filled image's fill amount is not used here).
        void UpdateFillAndHandle()
        {
            float n = normalizedValue;
            int a = (int)axis;
            if (m_FillContainerRect != null)
            {
                Vector2 anchorMin = Vector2.zero;
                Vector2 anchorMax = Vector2.one;
                if (reverseValue)
                    anchorMin[a] = 1f - n;
                else
                    anchorMax[a] = n;
                m_FillRect.anchorMin = anchorMin;
                m_FillRect.anchorMax = anchorMax;
            }
            if (m_HandleContainerRect != null)
            {
                Vector2 anchorMin = Vector2.zero;
                Vector2 anchorMax = Vector2.one;
                anchorMin[a] = anchorMax[a] = reverseValue ? 1f - n : n;
                m_HandleRect.anchorMin = anchorMin;
                m_HandleRect.anchorMax = anchorMax;
            }
        }

        void DragTo(PointerEventRecord eventData, Camera cam)
        {
            RectTransform clickRect = m_HandleContainerRect ?? m_FillContainerRect;
            if (clickRect == null || clickRect.rect.size[(int)axis] <= 0f)
                return;
            Vector2 local;
            if (!RectTransformUtility.ScreenPointToLocalPointOnRect(clickRect, eventData.position, cam, out local))
                return;
            local -= clickRect.rect.position;
            local -= m_Offset;
            float val = Mathf.Clamp01(local[(int)axis] / clickRect.rect.size[(int)axis]);
            normalizedValue = reverseValue ? 1f - val : val;
        }

        bool CanDrag(PointerEventRecord eventData)
        {
            return IsActive() && CanInteract() && eventData.button == PointerButton.Left;
        }

        // A press on the handle grabs it where it was pressed; one on the
        // track jumps the value there.
        public override void ReceivePointerDown(PointerEventRecord eventData)
        {
            if (!CanDrag(eventData))
                return;
            base.ReceivePointerDown(eventData);
            m_Offset = Vector2.zero;
            if (m_HandleContainerRect != null &&
                RectTransformUtility.RectangleContainsScreenPoint(m_HandleRect, eventData.position, eventData.enterCamera))
            {
                Vector2 local;
                if (RectTransformUtility.ScreenPointToLocalPointOnRect(m_HandleRect, eventData.position, eventData.pressCamera, out local))
                    m_Offset = local;
            }
            else
            {
                DragTo(eventData, eventData.pressCamera);
            }
        }

        public virtual void ReceiveDrag(PointerEventRecord eventData)
        {
            if (!CanDrag(eventData))
                return;
            DragTo(eventData, eventData.pressCamera);
        }

        public virtual void ReceiveDragCandidate(PointerEventRecord eventData)
        {
            eventData.applyDragThreshold = false;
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
