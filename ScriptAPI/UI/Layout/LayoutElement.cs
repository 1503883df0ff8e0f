using VelmoEngine;

namespace VelmoEngine.UI
{
    // The author's sizes for one rectangle, over what the other providers on
    // it report (its priority is above theirs); -1 leaves a size to them.
    [ComponentMenu("Layout/Layout Element", 140)]
    [RequiredComponents(typeof(RectTransform))]
    public class LayoutElement : UIComponentBase, ILayoutSizeProvider, ILayoutExclusion
    {
        [SerializeField] bool m_IgnoreLayout;
        [SerializeField] float m_MinWidth = -1f;
        [SerializeField] float m_MinHeight = -1f;
        [SerializeField] float m_PreferredWidth = -1f;
        [SerializeField] float m_PreferredHeight = -1f;
        [SerializeField] float m_FlexibleWidth = -1f;
        [SerializeField] float m_FlexibleHeight = -1f;

        protected LayoutElement() {}

        public virtual bool ignoreLayout
        {
            get { return m_IgnoreLayout; }
            set { if (PropertySetters.SetStruct(ref m_IgnoreLayout, value)) SetDirty(); }
        }

        public virtual float minWidth
        {
            get { return m_MinWidth; }
            set { if (PropertySetters.SetStruct(ref m_MinWidth, value)) SetDirty(); }
        }

        public virtual float minHeight
        {
            get { return m_MinHeight; }
            set { if (PropertySetters.SetStruct(ref m_MinHeight, value)) SetDirty(); }
        }

        public virtual float preferredWidth
        {
            get { return m_PreferredWidth; }
            set { if (PropertySetters.SetStruct(ref m_PreferredWidth, value)) SetDirty(); }
        }

        public virtual float preferredHeight
        {
            get { return m_PreferredHeight; }
            set { if (PropertySetters.SetStruct(ref m_PreferredHeight, value)) SetDirty(); }
        }

        public virtual float flexibleWidth
        {
            get { return m_FlexibleWidth; }
            set { if (PropertySetters.SetStruct(ref m_FlexibleWidth, value)) SetDirty(); }
        }

        public virtual float flexibleHeight
        {
            get { return m_FlexibleHeight; }
            set { if (PropertySetters.SetStruct(ref m_FlexibleHeight, value)) SetDirty(); }
        }

        public virtual int layoutPriority
        {
            get { return 1; }
        }

        // The values are the fields.
        public virtual void ComputeHorizontalInput() {}
        public virtual void ComputeVerticalInput() {}

        protected override void OnEnable()
        {
            base.OnEnable();
            SetDirty();
        }

        protected override void OnTransformParentChanged()
        {
            SetDirty();
        }

        // The element is inactive here, so the active test of SetDirty would
        // skip the marking; queue the root directly, as a group's disable does,
        // so its sizes stop counting at the next pass.
        protected override void OnDisable()
        {
            LayoutRebuildJob.QueueLayoutRebuild(transform as RectTransform);
            base.OnDisable();
        }

        protected override void OnDidApplyAnimationProperties()
        {
            SetDirty();
        }

        protected override void OnBeforeTransformParentChanged()
        {
            SetDirty();
        }

        protected void SetDirty()
        {
            if (!IsActive())
                return;
            LayoutRebuildJob.QueueLayoutRebuild(transform as RectTransform);
        }
    }
}
