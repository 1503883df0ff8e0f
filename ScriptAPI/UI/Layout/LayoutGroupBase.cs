using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // What every layout group shares: padding and child alignment, the
    // children taking part, the totals it reports to its own parent, placing
    // one child along one axis, and when to ask for a rebuild.
    [RequiredComponents(typeof(RectTransform))]
    public abstract class LayoutGroupBase : UIComponentBase, ILayoutSizeProvider, ILayoutChildDriver
    {
        // Anchors, anchored position and size delta.
        const int kDrivenPlacement = 0x3F06;

        [SerializeField] protected RectOffset m_Padding = new RectOffset();
        [FormerlySerializedAs("m_Alignment")]
        [SerializeField] protected TextAnchor m_ChildAlignment = TextAnchor.UpperLeft;

        [System.NonSerialized] RectTransform m_Rect;
        [System.NonSerialized] protected DrivenPropertyTracker m_DrivenTracker;
        Vector2 m_TotalMinSize = Vector2.zero;
        Vector2 m_TotalPreferredSize = Vector2.zero;
        Vector2 m_TotalFlexibleSize = Vector2.zero;
        [System.NonSerialized] readonly List<RectTransform> m_RectChildren = new List<RectTransform>();

        protected LayoutGroupBase()
        {
            if (m_Padding == null)
                m_Padding = new RectOffset();
        }

        public RectOffset padding
        {
            get { return m_Padding; }
            set { SetPropertyAndDirty(ref m_Padding, value); }
        }

        public TextAnchor childAlignment
        {
            get { return m_ChildAlignment; }
            set { SetPropertyAndDirty(ref m_ChildAlignment, value); }
        }

        // Fetched again when the cached one is gone.
        protected RectTransform rectTransform
        {
            get
            {
                if (m_Rect == null)
                    m_Rect = GetComponent<RectTransform>();
                return m_Rect;
            }
        }

        protected List<RectTransform> layoutChildren
        {
            get { return m_RectChildren; }
        }

        // Collects the children taking part; subclasses call it first.
        public virtual void ComputeHorizontalInput()
        {
            m_RectChildren.Clear();
            List<Component> exclusions = ReusableListPool<Component>.Get();
            RectTransform rect = rectTransform;
            for (int i = 0; i < rect.childCount; i++)
            {
                RectTransform child = rect.GetChild(i) as RectTransform;
                if (child == null || !child.gameObject.activeInHierarchy)
                    continue;
                // Enabled or not, every exclusion counts; one that keeps the
                // child in is enough.
                child.GetComponents(typeof(ILayoutExclusion), exclusions);
                bool takesPart = exclusions.Count == 0;
                for (int j = 0; j < exclusions.Count && !takesPart; j++)
                    takesPart = !((ILayoutExclusion)exclusions[j]).ignoreLayout;
                if (takesPart)
                    m_RectChildren.Add(child);
            }
            ReusableListPool<Component>.Release(exclusions);
            m_DrivenTracker.Clear();
        }

        public abstract void ComputeVerticalInput();
        public abstract void ApplyHorizontalLayout();
        public abstract void ApplyVerticalLayout();

        public virtual float minWidth { get { return GetTotalMin(0); } }
        public virtual float preferredWidth { get { return GetTotalPreferred(0); } }
        public virtual float flexibleWidth { get { return GetTotalFlexible(0); } }
        public virtual float minHeight { get { return GetTotalMin(1); } }
        public virtual float preferredHeight { get { return GetTotalPreferred(1); } }
        public virtual float flexibleHeight { get { return GetTotalFlexible(1); } }
        public virtual int layoutPriority { get { return 0; } }

        protected float GetTotalMin(int axis)
        {
            return m_TotalMinSize[axis];
        }

        protected float GetTotalPreferred(int axis)
        {
            return m_TotalPreferredSize[axis];
        }

        protected float GetTotalFlexible(int axis)
        {
            return m_TotalFlexibleSize[axis];
        }

        protected void SetAxisTotals(float totalMin, float totalPreferred, float totalFlexible, int axis)
        {
            m_TotalMinSize[axis] = totalMin;
            m_TotalPreferredSize[axis] = totalPreferred;
            m_TotalFlexibleSize[axis] = totalFlexible;
        }

        // Where a block of the given size (padding not included) starts inside
        // the padded rectangle, from the left edge on axis 0 and the top edge
        // on axis 1. A negative surplus moves it before the padding.
        protected float AlignedStart(int axis, float requiredSpaceWithoutPadding)
        {
            float required = requiredSpaceWithoutPadding + (axis == 0 ? padding.horizontal : padding.vertical);
            float surplus = rectTransform.rect.size[axis] - required;
            float fraction = axis == 0 ? ((int)childAlignment % 3) * 0.5f : ((int)childAlignment / 3) * 0.5f;
            return (axis == 0 ? padding.left : padding.top) + surplus * fraction;
        }

        protected void PlaceChild(RectTransform rect, int axis, float pos, float size)
        {
            if (rect == null)
                return;
            m_DrivenTracker.Track(this, rect, kDrivenPlacement);
            rect.SetEdgeInsetAndSize(axis == 0 ? RectTransform.RectEdge.Left : RectTransform.RectEdge.Top, pos, size);
        }

        // Without a parent that lays out its children, this group is the root.
        protected bool isRootGroup
        {
            get
            {
                Transform parent = transform.parent;
                return parent == null || parent.GetComponent(typeof(ILayoutChildDriver)) == null;
            }
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            SetDirty();
        }

        protected override void OnDisable()
        {
            m_DrivenTracker.Clear();
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
            base.OnDisable();
        }

        protected override void OnDidApplyAnimationProperties()
        {
            SetDirty();
        }

        // A group under another group is resized by that group's rebuild.
        protected override void OnRectTransformDimensionsChange()
        {
            base.OnRectTransformDimensionsChange();
            if (isRootGroup)
                SetDirty();
        }

        protected virtual void OnTransformChildrenChanged()
        {
            SetDirty();
        }

        // Stores the value and marks the layout only when it changed; a
        // padding object is the same only when it is the same object.
        protected void SetPropertyAndDirty<T>(ref T currentValue, T newValue)
        {
            if ((currentValue == null && newValue == null) || (currentValue != null && currentValue.Equals(newValue)))
                return;
            currentValue = newValue;
            SetDirty();
        }

        protected void SetDirty()
        {
            if (!IsActive())
                return;
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
        }
    }
}
