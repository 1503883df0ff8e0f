using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // Rectangle arithmetic of the clip regions.
    public static class ClipRectMath
    {
        // The intersection of every region's canvas rectangle; invalid (and
        // zero) when the list is empty or the intersection has no area.
        public static Rect CombineClipRects(List<RectMask2D> rectMaskParents, out bool validRect)
        {
            if (rectMaskParents.Count == 0)
            {
                validRect = false;
                return new Rect();
            }
            Rect current = rectMaskParents[0].canvasClipRect;
            for (int i = 0; i < rectMaskParents.Count; ++i)
                current = IntersectRects(current, rectMaskParents[i].canvasClipRect);
            if (current.width <= 0 || current.height <= 0)
            {
                validRect = false;
                return new Rect();
            }
            validRect = true;
            return Rect.MinMaxRect(current.x, current.y, current.x + current.width, current.y + current.height);
        }

        public static Rect IntersectRects(Rect a, Rect b)
        {
            float xMin = Math.Max(a.x, b.x);
            float xMax = Math.Min(a.x + a.width, b.x + b.width);
            float yMin = Math.Max(a.y, b.y);
            float yMax = Math.Min(a.y + a.height, b.y + b.height);
            if (xMax >= xMin && yMax >= yMin)
                return new Rect(xMin, yMin, xMax - xMin, yMax - yMin);
            return new Rect(0f, 0f, 0f, 0f);
        }
    }

    // Converts a rectangle transform into a canvas's local space.
    public class CanvasRectResolver
    {
        readonly Vector3[] m_WorldCorners = new Vector3[4];
        readonly Vector3[] m_CanvasCorners = new Vector3[4];

        public Rect GetCanvasRect(RectTransform rectTransform, Canvas canvas)
        {
            rectTransform.GetCornersInWorldSpace(m_WorldCorners);
            Transform canvasTransform = canvas.transform;
            for (int i = 0; i < 4; ++i)
                m_CanvasCorners[i] = canvasTransform.InverseTransformPoint(m_WorldCorners[i]);
            return new Rect(m_CanvasCorners[0].x, m_CanvasCorners[0].y,
                            m_CanvasCorners[2].x - m_CanvasCorners[0].x, m_CanvasCorners[2].y - m_CanvasCorners[0].y);
        }
    }

    // Clips the maskable graphics below it to the intersection of its own
    // rectangle and those of the rectangle masks above it, without the
    // stencil buffer, once a frame between the layout and graphic stages.
    [ComponentMenu("UI/2D Rect Mask")]
    [SingleComponent]
    [EditModeExecution]
    [RequiredComponents(typeof(RectTransform))]
    public class RectMask2D : UIComponentBase, IClipRegion, IRaycastLocationFilter
    {
        [NonSerialized] readonly CanvasRectResolver m_RectResolver;
        [NonSerialized] RectTransform m_CachedRectTransform;
        [NonSerialized] readonly List<IRectClippable> m_ClipTargets;
        [NonSerialized] bool m_ClipRegionsDirty;
        [NonSerialized] readonly List<RectMask2D> m_ClipRegions;
        [NonSerialized] Rect m_LastClipRect;
        [NonSerialized] bool m_LastClipRectValid;
        [NonSerialized] bool m_ForceClip;

        protected RectMask2D()
        {
            m_RectResolver = new CanvasRectResolver();
            m_ClipTargets = new List<IRectClippable>();
            m_ClipRegions = new List<RectMask2D>();
        }

        public RectTransform rectTransform
        {
            get
            {
                if (ReferenceEquals(m_CachedRectTransform, null))
                    m_CachedRectTransform = GetComponent<RectTransform>();
                return m_CachedRectTransform;
            }
        }

        // The rectangle in the space of the outermost canvas above; with no
        // canvas above there is nothing to resolve against, and the zero
        // rectangle makes the whole chain invalid, culling its targets.
        public Rect canvasClipRect
        {
            get
            {
                List<Canvas> canvases = ReusableListPool<Canvas>.Get();
                gameObject.GetComponentsInParent(false, canvases);
                Canvas outermost = canvases.Count > 0 ? canvases[canvases.Count - 1] : null;
                ReusableListPool<Canvas>.Release(canvases);
                if (outermost == null)
                    return new Rect(0f, 0f, 0f, 0f);
                return m_RectResolver.GetCanvasRect(rectTransform, outermost);
            }
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            m_ClipRegionsDirty = true;
            ClipRegistry.Register(this);
            MaskHelpers.NotifyClipStateChanged(this);
        }

        protected override void OnDisable()
        {
            base.OnDisable();
            m_ClipTargets.Clear();
            m_ClipRegions.Clear();
            ClipRegistry.Unregister(this);
            MaskHelpers.NotifyClipStateChanged(this);
        }

        public virtual bool AcceptsRaycast(Vector2 sp, Camera eventCamera)
        {
            if (!isActiveAndEnabled)
                return true;
            return RectTransformUtility.RectangleContainsScreenPoint(rectTransform, sp, eventCamera);
        }

        public virtual void ApplyClipping()
        {
            if (m_ClipRegionsDirty)
            {
                MaskHelpers.CollectClipMasks(this, m_ClipRegions);
                m_ClipRegionsDirty = false;
            }

            bool validRect;
            Rect clipRect = ClipRectMath.CombineClipRects(m_ClipRegions, out validRect);
            bool changed = clipRect.x != m_LastClipRect.x || clipRect.y != m_LastClipRect.y ||
                           clipRect.width != m_LastClipRect.width || clipRect.height != m_LastClipRect.height;
            if (changed || m_ForceClip)
            {
                for (int i = 0; i < m_ClipTargets.Count; ++i)
                    m_ClipTargets[i].ApplyClipRect(clipRect, validRect);
                m_LastClipRect = clipRect;
                m_LastClipRectValid = validRect;
                m_ForceClip = false;
            }

            for (int i = 0; i < m_ClipTargets.Count; ++i)
                m_ClipTargets[i].CullByClipRect(m_LastClipRect, m_LastClipRectValid);
        }

        public void AddClipTarget(IRectClippable clippable)
        {
            if (clippable == null)
                return;
            if (!m_ClipTargets.Contains(clippable))
                m_ClipTargets.Add(clippable);
            m_ForceClip = true;
        }

        public void RemoveClipTarget(IRectClippable clippable)
        {
            if (clippable == null)
                return;
            clippable.ApplyClipRect(new Rect(0f, 0f, 0f, 0f), false);
            m_ClipTargets.Remove(clippable);
            m_ForceClip = true;
        }

        protected override void OnTransformParentChanged()
        {
            base.OnTransformParentChanged();
            m_ClipRegionsDirty = true;
        }

        protected override void OnCanvasHierarchyChanged()
        {
            base.OnCanvasHierarchyChanged();
            m_ClipRegionsDirty = true;
        }
    }
}
