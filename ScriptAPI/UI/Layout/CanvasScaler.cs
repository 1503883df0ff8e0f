using VelmoEngine;

namespace VelmoEngine.UI
{
    public enum CanvasScaleMode { FixedPixelSize = 0, ScaleWithScreen = 1, FixedPhysicalSize = 2 }
    public enum ScreenMatchRule { BlendWidthHeight = 0, ExpandToFit = 1, ShrinkToFit = 2 }
    public enum PhysicalUnit { Centimeters = 0, Millimeters = 1, Inches = 2, Points = 3, Picas = 4 }

    // Sets the scale factor and reference pixels per unit of the root canvas
    // on its game object every frame: a fixed factor, one from the screen
    // size against a reference resolution, or one from the screen's dots per
    // inch so that sizes are physical lengths. World-space canvases get the
    // fixed factor for dynamically made bitmaps such as text.
    [ComponentMenu("Layout/Canvas Scaler")]
    [EditModeExecution]
    [RequiredComponents(typeof(Canvas))]
    public class CanvasScaler : UIComponentBase
    {
        const float kLogBase = 2f;

        [TooltipText("Determines how UI elements in the Canvas are scaled.")]
        [SerializeField] CanvasScaleMode m_ScaleMode = CanvasScaleMode.FixedPixelSize;
        [TooltipText("If a sprite has this 'Pixels Per Unit' setting, then one pixel in the sprite will cover one unit in the UI.")]
        [SerializeField] protected float m_ReferencePixelsPerUnit = 100f;
        [TooltipText("Scales all UI elements in the Canvas by this factor.")]
        [SerializeField] protected float m_ScaleFactor = 1f;
        [TooltipText("The resolution the UI layout is designed for. If the screen resolution is larger, the UI will be scaled up, and if it's smaller, the UI will be scaled down. This is done in accordance with the Screen Match Mode.")]
        [SerializeField] protected Vector2 m_ReferenceResolution = new Vector2(800f, 600f);
        [TooltipText("A mode used to scale the canvas area if the aspect ratio of the current resolution doesn't fit the reference resolution.")]
        [SerializeField] protected ScreenMatchRule m_ScreenMatchMode = ScreenMatchRule.BlendWidthHeight;
        [TooltipText("Determines if the scaling is using the width or height as reference, or a mix in between.")]
        [ValueRange(0f, 1f)]
        [SerializeField] protected float m_MatchWidthOrHeight = 0f;
        [TooltipText("The physical unit to specify positions and sizes in.")]
        [SerializeField] protected PhysicalUnit m_PhysicalUnit = PhysicalUnit.Points;
        [TooltipText("The DPI to assume if the screen DPI is not known.")]
        [SerializeField] protected float m_FallbackScreenDPI = 96f;
        [TooltipText("The pixels per inch to use for sprites that have a 'Pixels Per Unit' setting that matches the 'Reference Pixels Per Unit' setting.")]
        [SerializeField] protected float m_DefaultSpriteDPI = 96f;
        [TooltipText("The amount of pixels per unit to use for dynamically created bitmaps in the UI, such as Text.")]
        [SerializeField] protected float m_DynamicPixelsPerUnit = 1f;

        // The last values written to the canvas; a rule that gives these on
        // the first frame writes nothing.
        [System.NonSerialized] Canvas m_Canvas;
        [System.NonSerialized] float m_PrevScaleFactor = 1f;
        [System.NonSerialized] float m_PrevReferencePixelsPerUnit = 100f;

        protected CanvasScaler() {}

        public CanvasScaleMode scaleMode
        {
            get { return m_ScaleMode; }
            set { m_ScaleMode = value; }
        }

        public float referencePixelsPerUnit
        {
            get { return m_ReferencePixelsPerUnit; }
            set { m_ReferencePixelsPerUnit = value; }
        }

        // At least 0.01.
        public float scaleFactor
        {
            get { return m_ScaleFactor; }
            set { m_ScaleFactor = Mathf.Max(0.01f, value); }
        }

        // Components within 0.00001 of 0 are pushed out to it, keeping their
        // sign (0 becomes +0.00001), so the screen ratios stay finite.
        public Vector2 referenceResolution
        {
            get { return m_ReferenceResolution; }
            set
            {
                m_ReferenceResolution = value;
                const float kMinimum = 0.00001f;
                for (int axis = 0; axis < 2; axis++)
                {
                    float component = m_ReferenceResolution[axis];
                    if (component > -kMinimum && component < kMinimum)
                        m_ReferenceResolution[axis] = component < 0f ? -kMinimum : kMinimum;
                }
            }
        }

        public ScreenMatchRule screenMatchMode
        {
            get { return m_ScreenMatchMode; }
            set { m_ScreenMatchMode = value; }
        }

        public float matchWidthOrHeight
        {
            get { return m_MatchWidthOrHeight; }
            set { m_MatchWidthOrHeight = value; }
        }

        public PhysicalUnit physicalUnit
        {
            get { return m_PhysicalUnit; }
            set { m_PhysicalUnit = value; }
        }

        public float fallbackScreenDPI
        {
            get { return m_FallbackScreenDPI; }
            set { m_FallbackScreenDPI = value; }
        }

        public float defaultSpriteDPI
        {
            get { return m_DefaultSpriteDPI; }
            set { m_DefaultSpriteDPI = value; }
        }

        public float dynamicPixelsPerUnit
        {
            get { return m_DynamicPixelsPerUnit; }
            set { m_DynamicPixelsPerUnit = value; }
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            m_Canvas = GetComponent<Canvas>();
            Handle();
        }

        protected override void OnDisable()
        {
            SetScaleFactor(1f);
            SetReferencePixelsPerUnit(100f);
            base.OnDisable();
        }

        protected virtual void Update()
        {
            Handle();
        }

        protected virtual void Handle()
        {
            if (m_Canvas == null || !m_Canvas.isRootCanvas)
                return;
            if (m_Canvas.renderMode == RenderMode.WorldSpace)
            {
                HandleWorldCanvas();
                return;
            }
            switch (m_ScaleMode)
            {
                case CanvasScaleMode.FixedPixelSize: HandleFixedPixelSize(); break;
                case CanvasScaleMode.ScaleWithScreen: HandleScaleWithScreen(); break;
                case CanvasScaleMode.FixedPhysicalSize: HandleFixedPhysicalSize(); break;
            }
        }

        protected virtual void HandleWorldCanvas()
        {
            SetScaleFactor(m_DynamicPixelsPerUnit);
            SetReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
        }

        protected virtual void HandleFixedPixelSize()
        {
            SetScaleFactor(m_ScaleFactor);
            SetReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
        }

        protected virtual void HandleScaleWithScreen()
        {
            float width = Screen.width;
            float height = Screen.height;
            float scale = 0f;
            switch (m_ScreenMatchMode)
            {
                case ScreenMatchRule.BlendWidthHeight:
                {
                    // Blended in log space: match 0.5 is the geometric mean.
                    float logWidth = Mathf.Log(width / m_ReferenceResolution.x, kLogBase);
                    float logHeight = Mathf.Log(height / m_ReferenceResolution.y, kLogBase);
                    float blended = Mathf.Lerp(logWidth, logHeight, m_MatchWidthOrHeight);
                    scale = Mathf.Pow(kLogBase, blended);
                    break;
                }
                case ScreenMatchRule.ExpandToFit:
                    scale = Mathf.Min(width / m_ReferenceResolution.x, height / m_ReferenceResolution.y);
                    break;
                case ScreenMatchRule.ShrinkToFit:
                    scale = Mathf.Max(width / m_ReferenceResolution.x, height / m_ReferenceResolution.y);
                    break;
            }
            SetScaleFactor(scale);
            SetReferencePixelsPerUnit(m_ReferencePixelsPerUnit);
        }

        protected virtual void HandleFixedPhysicalSize()
        {
            float dpi = Screen.dpi;
            if (dpi == 0f)
                dpi = m_FallbackScreenDPI;
            float unitsPerInch = 1f;
            switch (m_PhysicalUnit)
            {
                case PhysicalUnit.Centimeters: unitsPerInch = 2.54f; break;
                case PhysicalUnit.Millimeters: unitsPerInch = 25.4f; break;
                case PhysicalUnit.Inches: unitsPerInch = 1f; break;
                case PhysicalUnit.Points: unitsPerInch = 72f; break;
                case PhysicalUnit.Picas: unitsPerInch = 6f; break;
            }
            SetScaleFactor(dpi / unitsPerInch);
            SetReferencePixelsPerUnit(m_ReferencePixelsPerUnit * unitsPerInch / m_DefaultSpriteDPI);
        }

        // A canvas destroyed before its scaler (the object going away) is
        // left alone.
        protected void SetScaleFactor(float scaleFactor)
        {
            if (scaleFactor == m_PrevScaleFactor || m_Canvas == null)
                return;
            m_Canvas.scaleFactor = scaleFactor;
            m_PrevScaleFactor = scaleFactor;
        }

        protected void SetReferencePixelsPerUnit(float referencePixelsPerUnit)
        {
            if (referencePixelsPerUnit == m_PrevReferencePixelsPerUnit || m_Canvas == null)
                return;
            m_Canvas.referencePixelsPerUnit = referencePixelsPerUnit;
            m_PrevReferencePixelsPerUnit = referencePixelsPerUnit;
        }
    }
}
