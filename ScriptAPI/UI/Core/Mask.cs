using System;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // A stencil mask: its graphic writes one stencil bit per nesting level,
    // the maskable graphics below draw only where every bit above them is
    // set, and the pop material clears the bit after the children.
    [ComponentMenu("UI/Mask")]
    [SingleComponent]
    [EditModeExecution]
    [RequiredComponents(typeof(RectTransform))]
    public class Mask : UIComponentBase, IRaycastLocationFilter, IRenderMaterialModifier
    {
        // Stencil operations and comparisons the masks use.
        internal const int kKeep = 0;
        internal const int kZero = 1;
        internal const int kReplace = 2;
        internal const int kEqual = 3;
        internal const int kAlways = 8;
        // Eight bits of stencil: depths 0 to 7.
        internal const int kMaxDepth = 8;

        [FormerlySerializedAs("m_ShowGraphic")]
        [SerializeField] bool m_ShowMaskGraphic = true;

        [NonSerialized] RectTransform m_CachedRectTransform;
        [NonSerialized] Graphic m_CachedGraphic;
        [NonSerialized] Material m_MaskMaterial;
        [NonSerialized] Material m_UnmaskMaterial;

        protected Mask() {}

        public RectTransform rectTransform
        {
            get
            {
                if (ReferenceEquals(m_CachedRectTransform, null))
                    m_CachedRectTransform = GetComponent<RectTransform>();
                return m_CachedRectTransform;
            }
        }

        public Graphic graphic
        {
            get
            {
                if (ReferenceEquals(m_CachedGraphic, null))
                    m_CachedGraphic = GetComponent<Graphic>();
                return m_CachedGraphic;
            }
        }

        public bool drawMaskGraphic
        {
            get { return m_ShowMaskGraphic; }
            set
            {
                if (m_ShowMaskGraphic == value)
                    return;
                m_ShowMaskGraphic = value;
                if (graphic != null)
                    graphic.MarkMaterialDirty();
            }
        }

        [Obsolete("use Mask.enabled instead", true)]
        public virtual bool MaskEnabled()
        {
            throw new NotSupportedException();
        }

        [Obsolete("Not used anymore.")]
        public virtual void OnSiblingGraphicEnabledDisabled() {}

        protected override void OnEnable()
        {
            base.OnEnable();
            if (graphic != null)
            {
                graphic.canvasRenderer.hasPopInstruction = true;
                graphic.MarkMaterialDirty();
            }
            MaskHelpers.BroadcastStencilChange(this);
        }

        protected override void OnDisable()
        {
            base.OnDisable();
            if (graphic != null)
            {
                graphic.MarkMaterialDirty();
                graphic.canvasRenderer.hasPopInstruction = false;
                graphic.canvasRenderer.popMaterialCount = 0;
            }
            StencilMaterialCache.Remove(m_MaskMaterial);
            m_MaskMaterial = null;
            StencilMaterialCache.Remove(m_UnmaskMaterial);
            m_UnmaskMaterial = null;
            MaskHelpers.BroadcastStencilChange(this);
        }

        public virtual bool AcceptsRaycast(Vector2 sp, Camera eventCamera)
        {
            if (!isActiveAndEnabled)
                return true;
            return RectTransformUtility.RectangleContainsScreenPoint(rectTransform, sp, eventCamera);
        }

        public virtual Material ModifyMaterial(Material baseMaterial)
        {
            if (graphic == null || !isActiveAndEnabled)
                return baseMaterial;

            Transform root = MaskHelpers.FindSortingRootCanvas(transform);
            int depth = MaskHelpers.StencilDepthOf(transform, root);
            if (depth >= kMaxDepth)
            {
                Debug.LogError("Stencil masks nest at most " + kMaxDepth + " deep; this mask lies " + depth + " masks down and has no effect.", gameObject);
                return baseMaterial;
            }

            int bit = 1 << depth;
            int colorMask = m_ShowMaskGraphic ? 15 : 0;
            Material mask;
            Material unmask;
            if (bit == 1)
            {
                mask = StencilMaterialCache.Add(baseMaterial, 1, kReplace, kAlways, colorMask);
                unmask = StencilMaterialCache.Add(baseMaterial, 1, kZero, kAlways, 0);
            }
            else
            {
                mask = StencilMaterialCache.Add(baseMaterial, bit | (bit - 1), kReplace, kEqual, colorMask, bit - 1, bit | (bit - 1));
                graphic.canvasRenderer.hasPopInstruction = true;
                unmask = StencilMaterialCache.Add(baseMaterial, bit - 1, kReplace, kEqual, 0, bit - 1, bit | (bit - 1));
            }
            StencilMaterialCache.Remove(m_MaskMaterial);
            m_MaskMaterial = mask;
            StencilMaterialCache.Remove(m_UnmaskMaterial);
            m_UnmaskMaterial = unmask;

            graphic.canvasRenderer.popMaterialCount = 1;
            graphic.canvasRenderer.SetPopMaterial(m_UnmaskMaterial, 0);
            return m_MaskMaterial;
        }
    }
}
