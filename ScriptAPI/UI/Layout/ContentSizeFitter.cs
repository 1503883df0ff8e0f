using VelmoEngine;

namespace VelmoEngine.UI
{
    public enum SizeFitMode { Unconstrained = 0, MinimumSize = 1, PreferredSize = 2 }

    // Sizes its own rectangle, in the layout rebuild, to the minimum or
    // preferred size the size providers on the same object report.
    [ComponentMenu("Layout/Content Size Fitter", 141)]
    [RequiredComponents(typeof(RectTransform))]
    public class ContentSizeFitter : UIComponentBase, ILayoutSelfDriver
    {
        const int kDrivenSizeDeltaX = 0x1000;
        const int kDrivenSizeDeltaY = 0x2000;

        [SerializeField] protected SizeFitMode m_HorizontalFit = SizeFitMode.Unconstrained;
        [SerializeField] protected SizeFitMode m_VerticalFit = SizeFitMode.Unconstrained;

        [System.NonSerialized] RectTransform m_Rect;
        [System.NonSerialized] DrivenPropertyTracker m_DrivenTracker;

        protected ContentSizeFitter() {}

        public SizeFitMode horizontalFit
        {
            get { return m_HorizontalFit; }
            set { if (PropertySetters.SetStruct(ref m_HorizontalFit, value)) SetDirty(); }
        }

        public SizeFitMode verticalFit
        {
            get { return m_VerticalFit; }
            set { if (PropertySetters.SetStruct(ref m_VerticalFit, value)) SetDirty(); }
        }

        RectTransform rectTransform
        {
            get
            {
                if (m_Rect == null)
                    m_Rect = GetComponent<RectTransform>();
                return m_Rect;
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

        protected override void OnRectTransformDimensionsChange()
        {
            SetDirty();
        }

        void FitAlongAxis(int axis)
        {
            SizeFitMode fit = axis == 0 ? m_HorizontalFit : m_VerticalFit;
            if (fit == SizeFitMode.Unconstrained)
                return;
            RectTransform rect = rectTransform;
            m_DrivenTracker.Track(this, rect, axis == 0 ? kDrivenSizeDeltaX : kDrivenSizeDeltaY);
            float size = fit == SizeFitMode.MinimumSize ? LayoutSizeQuery.MinSizeAlong(rect, axis)
                                                        : LayoutSizeQuery.PreferredSizeAlong(rect, axis);
            rect.SetSizeKeepingAnchors((RectTransform.RectAxis)axis, size);
        }

        public virtual void ApplyHorizontalLayout()
        {
            m_DrivenTracker.Clear();
            FitAlongAxis(0);
        }

        public virtual void ApplyVerticalLayout()
        {
            FitAlongAxis(1);
        }

        protected void SetDirty()
        {
            if (!IsActive())
                return;
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
        }
    }
}
