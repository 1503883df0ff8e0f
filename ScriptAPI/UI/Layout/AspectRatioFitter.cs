using VelmoEngine;

namespace VelmoEngine.UI
{
    public enum AspectFitMode { None = 0, WidthDrivesHeight = 1, HeightDrivesWidth = 2, FitInsideParent = 3, CoverParent = 4 }

    // Keeps its rectangle at one width-to-height ratio, deriving one side from
    // the other or fitting inside or covering the parent. It acts at once (on
    // enable, on a change, when its rectangle is resized), not in the layout
    // rebuild.
    [ComponentMenu("Layout/Aspect Ratio Fitter", 142)]
    [RequiredComponents(typeof(RectTransform))]
    public class AspectRatioFitter : UIComponentBase, ILayoutSelfDriver
    {
        const int kDrivenPlacement = 0x3F06;
        const int kDrivenSizeDeltaX = 0x1000;
        const int kDrivenSizeDeltaY = 0x2000;

        [SerializeField] AspectFitMode m_AspectMode = AspectFitMode.None;
        [SerializeField] float m_AspectRatio = 1f;

        [System.NonSerialized] RectTransform m_Rect;
        [System.NonSerialized] DrivenPropertyTracker m_DrivenTracker;

        protected AspectRatioFitter() {}

        public AspectFitMode aspectMode
        {
            get { return m_AspectMode; }
            set { if (PropertySetters.SetStruct(ref m_AspectMode, value)) SetDirty(); }
        }

        // Width divided by height.
        public float aspectRatio
        {
            get { return m_AspectRatio; }
            set { if (PropertySetters.SetStruct(ref m_AspectRatio, value)) SetDirty(); }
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
            ApplyAspect();
        }

        void ApplyAspect()
        {
            if (!IsActive())
                return;
            m_DrivenTracker.Clear();
            RectTransform rect = rectTransform;
            switch (m_AspectMode)
            {
                case AspectFitMode.WidthDrivesHeight:
                    m_DrivenTracker.Track(this, rect, kDrivenSizeDeltaY);
                    rect.SetSizeKeepingAnchors(RectTransform.RectAxis.Vertical, rect.rect.width / m_AspectRatio);
                    break;
                case AspectFitMode.HeightDrivesWidth:
                    m_DrivenTracker.Track(this, rect, kDrivenSizeDeltaX);
                    rect.SetSizeKeepingAnchors(RectTransform.RectAxis.Horizontal, rect.rect.height * m_AspectRatio);
                    break;
                case AspectFitMode.FitInsideParent:
                case AspectFitMode.CoverParent:
                {
                    m_DrivenTracker.Track(this, rect, kDrivenPlacement);
                    rect.anchorMin = Vector2.zero;
                    rect.anchorMax = Vector2.one;
                    rect.anchoredPosition = Vector2.zero;
                    Vector2 parentSize = ParentSize();
                    // Fit-inside takes the side that keeps the rectangle inside
                    // the parent, cover the side that makes it cover it.
                    Vector2 sizeDelta = Vector2.zero;
                    if ((parentSize.y * m_AspectRatio < parentSize.x) ^ (m_AspectMode == AspectFitMode.FitInsideParent))
                        sizeDelta.y = SizeDeltaForSize(parentSize.x / m_AspectRatio, 1, parentSize);
                    else
                        sizeDelta.x = SizeDeltaForSize(parentSize.y * m_AspectRatio, 0, parentSize);
                    rect.sizeDelta = sizeDelta;
                    break;
                }
            }
        }

        float SizeDeltaForSize(float size, int axis, Vector2 parentSize)
        {
            RectTransform rect = rectTransform;
            return size - parentSize[axis] * (rect.anchorMax[axis] - rect.anchorMin[axis]);
        }

        // (0, 0) when the parent is not a live rectangle.
        Vector2 ParentSize()
        {
            RectTransform parent = rectTransform.parent as RectTransform;
            return parent != null ? parent.rect.size : Vector2.zero;
        }

        // The fitter acts outside the layout passes.
        public virtual void ApplyHorizontalLayout() {}
        public virtual void ApplyVerticalLayout() {}

        protected void SetDirty()
        {
            ApplyAspect();
        }
    }
}
