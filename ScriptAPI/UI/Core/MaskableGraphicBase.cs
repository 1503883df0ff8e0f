using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // A graphic that the stencil masks and rectangle clip regions above it
    // affect: image, raw image and text derive from it.
    public abstract class MaskableGraphicBase : Graphic, IRenderMaterialModifier, IRectClippable, IStencilMaskable
    {
        [Serializable]
        public class CullStateChangedEvent : PersistentEvent<bool> {}

        [NonSerialized] protected bool m_StencilDirty = true;
        [NonSerialized] protected Material m_StencilMaterial;
        [NonSerialized] RectMask2D m_ClipParent;
        [NonSerialized] CullStateChangedEvent m_CullChanged;
        [NonSerialized] protected int m_StencilDepth;
        [NonSerialized] readonly Vector3[] m_CornersScratch;

        [SerializeField] bool m_Maskable = true;

        protected MaskableGraphicBase()
        {
            m_CullChanged = new CullStateChangedEvent();
            m_CornersScratch = new Vector3[4];
        }

        public CullStateChangedEvent cullChanged
        {
            get { return m_CullChanged; }
            set { m_CullChanged = value; }
        }

        public bool maskable
        {
            get { return m_Maskable; }
            set
            {
                if (value == m_Maskable)
                    return;
                m_Maskable = value;
                m_StencilDirty = true;
                MarkMaterialDirty();
            }
        }

        // The clip region this graphic is registered with, or null.
        public RectMask2D clipParent
        {
            get { return m_ClipParent; }
        }

        public virtual Material ModifyMaterial(Material baseMaterial)
        {
            if (m_StencilDirty)
            {
                Transform root = MaskHelpers.FindSortingRootCanvas(transform);
                m_StencilDepth = maskable ? MaskHelpers.StencilDepthOf(transform, root) : 0;
                m_StencilDirty = false;
            }

            // A graphic carrying a mask leaves the stencil to the mask's own modifier.
            if (m_StencilDepth > 0 && GetComponent<Mask>() == null)
            {
                int bits = (1 << m_StencilDepth) - 1;
                Material stencil = StencilMaterialCache.Add(baseMaterial, bits, 0, 3, 15, bits, 0);
                StencilMaterialCache.Remove(m_StencilMaterial);
                m_StencilMaterial = stencil;
                return m_StencilMaterial;
            }
            return baseMaterial;
        }

        public virtual void CullByClipRect(Rect clipRect, bool validRect)
        {
            CanvasRenderer renderer = canvasRenderer;
            if (!renderer.hasMoved)
                return;
            bool cull = !validRect || !clipRect.Overlaps(rectInCanvasSpace, true);
            bool changed = renderer.cull != cull;
            renderer.cull = cull;
            if (changed)
            {
                m_CullChanged.Invoke(cull);
                MarkGeometryDirty();
            }
        }

        public virtual void ApplyClipRect(Rect clipRect, bool validRect)
        {
            if (validRect)
                canvasRenderer.EnableRectClipping(clipRect);
            else
                canvasRenderer.DisableRectClipping();
        }

        [Obsolete("Not used anymore.", true)]
        public virtual void ParentMaskStateChanged() {}

        public virtual void RefreshClipParent()
        {
            FindClipParent();
        }

        public virtual void RefreshMasking()
        {
            m_StencilDirty = true;
            MarkMaterialDirty();
        }

        // The rectangle in the local space of the graphic's canvas.
        Rect rectInCanvasSpace
        {
            get
            {
                rectTransform.GetCornersInWorldSpace(m_CornersScratch);
                Canvas c = canvas;
                if (c != null)
                {
                    Transform canvasTransform = c.transform;
                    for (int i = 0; i < 4; ++i)
                        m_CornersScratch[i] = canvasTransform.InverseTransformPoint(m_CornersScratch[i]);
                }
                return new Rect(m_CornersScratch[0].x, m_CornersScratch[0].y,
                                m_CornersScratch[2].x - m_CornersScratch[0].x, m_CornersScratch[2].y - m_CornersScratch[0].y);
            }
        }

        void FindClipParent()
        {
            RectMask2D newParent = maskable && IsActive() ? MaskHelpers.FindClipMaskFor(this) : null;
            if (newParent != m_ClipParent && m_ClipParent != null)
                m_ClipParent.RemoveClipTarget(this);
            if (newParent != null)
                newParent.AddClipTarget(this);
            m_ClipParent = newParent;
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            m_StencilDirty = true;
            FindClipParent();
            MarkMaterialDirty();
            if (GetComponent<Mask>() != null)
                MaskHelpers.BroadcastStencilChange(this);
        }

        protected override void OnDisable()
        {
            base.OnDisable();
            m_StencilDirty = true;
            MarkMaterialDirty();
            FindClipParent();
            StencilMaterialCache.Remove(m_StencilMaterial);
            m_StencilMaterial = null;
            if (GetComponent<Mask>() != null)
                MaskHelpers.BroadcastStencilChange(this);
        }

        protected override void OnTransformParentChanged()
        {
            base.OnTransformParentChanged();
            if (!isActiveAndEnabled)
                return;
            m_StencilDirty = true;
            FindClipParent();
            MarkMaterialDirty();
        }

        protected override void OnCanvasHierarchyChanged()
        {
            base.OnCanvasHierarchyChanged();
            if (!isActiveAndEnabled)
                return;
            m_StencilDirty = true;
            FindClipParent();
            MarkMaterialDirty();
        }
    }
}
