using VelmoEngine;

namespace VelmoEngine.UI
{
    // Children in one row or column: along the main axis the space is shared
    // out by the children's minimum, preferred and flexible sizes; across it
    // each child is fitted to the inner size.
    public abstract class LinearLayoutGroup : LayoutGroupBase
    {
        [SerializeField] protected float m_Spacing = 0f;
        [SerializeField] protected bool m_ExpandChildWidth = true;
        [SerializeField] protected bool m_ExpandChildHeight = true;

        public float spacing
        {
            get { return m_Spacing; }
            set { SetPropertyAndDirty(ref m_Spacing, value); }
        }

        public bool expandChildWidth
        {
            get { return m_ExpandChildWidth; }
            set { SetPropertyAndDirty(ref m_ExpandChildWidth, value); }
        }

        public bool expandChildHeight
        {
            get { return m_ExpandChildHeight; }
            set { SetPropertyAndDirty(ref m_ExpandChildHeight, value); }
        }

        float AxisPadding(int axis)
        {
            return axis == 0 ? padding.horizontal : padding.vertical;
        }

        void ChildSizes(RectTransform child, int axis, bool expand, out float min, out float preferred, out float flexible)
        {
            min = LayoutSizeQuery.MinSizeAlong(child, axis);
            preferred = LayoutSizeQuery.PreferredSizeAlong(child, axis);
            flexible = LayoutSizeQuery.FlexibleSizeAlong(child, axis);
            if (expand)
                flexible = Mathf.Max(flexible, 1f);
        }

        protected void ComputeAlongAxis(int axis, bool isVertical)
        {
            float combinedPadding = AxisPadding(axis);
            float totalMin = combinedPadding;
            float totalPreferred = combinedPadding;
            float totalFlexible = 0f;
            bool alongOtherAxis = isVertical ^ (axis == 1);
            bool expand = axis == 0 ? m_ExpandChildWidth : m_ExpandChildHeight;
            for (int i = 0; i < layoutChildren.Count; i++)
            {
                float min, preferred, flexible;
                ChildSizes(layoutChildren[i], axis, expand, out min, out preferred, out flexible);
                if (alongOtherAxis)
                {
                    totalMin = Mathf.Max(min + combinedPadding, totalMin);
                    totalPreferred = Mathf.Max(preferred + combinedPadding, totalPreferred);
                    totalFlexible = Mathf.Max(flexible, totalFlexible);
                }
                else
                {
                    totalMin += min + spacing;
                    totalPreferred += preferred + spacing;
                    totalFlexible += flexible;
                }
            }
            if (!alongOtherAxis && layoutChildren.Count > 0)
            {
                totalMin -= spacing;
                totalPreferred -= spacing;
            }
            totalPreferred = Mathf.Max(totalMin, totalPreferred);
            SetAxisTotals(totalMin, totalPreferred, totalFlexible, axis);
        }

        protected void ArrangeAlongAxis(int axis, bool isVertical)
        {
            float size = rectTransform.rect.size[axis];
            bool alongOtherAxis = isVertical ^ (axis == 1);
            bool expand = axis == 0 ? m_ExpandChildWidth : m_ExpandChildHeight;
            if (alongOtherAxis)
            {
                float innerSize = size - AxisPadding(axis);
                for (int i = 0; i < layoutChildren.Count; i++)
                {
                    RectTransform child = layoutChildren[i];
                    float min, preferred, flexible;
                    ChildSizes(child, axis, expand, out min, out preferred, out flexible);
                    float max = flexible > 0f ? size : preferred;
                    float childSize = innerSize < min ? min : (innerSize > max ? max : innerSize);
                    PlaceChild(child, axis, AlignedStart(axis, childSize), childSize);
                }
                return;
            }

            float pos = axis == 0 ? padding.left : padding.top;
            float totalMin = GetTotalMin(axis);
            float totalPreferred = GetTotalPreferred(axis);
            float totalFlexible = GetTotalFlexible(axis);
            if (totalFlexible == 0f && totalPreferred < size)
                pos = AlignedStart(axis, totalPreferred - AxisPadding(axis));

            float minToPreferred = 0f;
            if (totalMin != totalPreferred)
                minToPreferred = Mathf.Clamp01((size - totalMin) / (totalPreferred - totalMin));
            float perFlexible = 0f;
            if (size > totalPreferred && totalFlexible > 0f)
                perFlexible = (size - totalPreferred) / totalFlexible;

            for (int i = 0; i < layoutChildren.Count; i++)
            {
                RectTransform child = layoutChildren[i];
                float min, preferred, flexible;
                ChildSizes(child, axis, expand, out min, out preferred, out flexible);
                float childSize = min + (preferred - min) * minToPreferred + flexible * perFlexible;
                PlaceChild(child, axis, pos, childSize);
                pos += childSize + spacing;
            }
        }
    }

    [ComponentMenu("Layout/Horizontal Layout Group", 150)]
    public class HorizontalLayoutGroup : LinearLayoutGroup
    {
        protected HorizontalLayoutGroup() {}

        public override void ComputeHorizontalInput()
        {
            base.ComputeHorizontalInput();
            ComputeAlongAxis(0, false);
        }

        public override void ComputeVerticalInput()
        {
            ComputeAlongAxis(1, false);
        }

        public override void ApplyHorizontalLayout()
        {
            ArrangeAlongAxis(0, false);
        }

        public override void ApplyVerticalLayout()
        {
            ArrangeAlongAxis(1, false);
        }
    }

    [ComponentMenu("Layout/Vertical Layout Group", 151)]
    public class VerticalLayoutGroup : LinearLayoutGroup
    {
        protected VerticalLayoutGroup() {}

        public override void ComputeHorizontalInput()
        {
            base.ComputeHorizontalInput();
            ComputeAlongAxis(0, true);
        }

        public override void ComputeVerticalInput()
        {
            ComputeAlongAxis(1, true);
        }

        public override void ApplyHorizontalLayout()
        {
            ArrangeAlongAxis(0, true);
        }

        public override void ApplyVerticalLayout()
        {
            ArrangeAlongAxis(1, true);
        }
    }
}
