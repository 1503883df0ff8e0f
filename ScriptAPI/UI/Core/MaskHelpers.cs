using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // A graphic whose stencil depth follows the masks above it.
    public interface IStencilMaskable
    {
        void RefreshMasking();
    }

    // A graphic that a rectangle clip region clips and culls.
    public interface IRectClippable
    {
        GameObject gameObject { get; }
        RectTransform rectTransform { get; }
        void RefreshClipParent();
        void CullByClipRect(Rect clipRect, bool validRect);
        void ApplyClipRect(Rect clipRect, bool validRect);
    }

    // The tree searches that stencil masks and rectangle clipping share.
    public static class MaskHelpers
    {

        // Every stencil maskable below the mask's object, inactive ones and
        // the mask's own object left out, recomputes its depth.
        public static void BroadcastStencilChange(Component mask)
        {
            NotifyBelow(mask, true);
        }

        // The same walk, for the clip parents of the clippables below.
        public static void NotifyClipStateChanged(Component clip)
        {
            NotifyBelow(clip, false);
        }

        static void NotifyBelow(Component origin, bool stencil)
        {
            List<Component> components = ReusableListPool<Component>.Get();
            GameObject own = origin.gameObject;
            own.GetComponentsInChildren<Component>(false, components);
            for (int i = 0; i < components.Count; i++)
            {
                Component c = components[i];
                if (c == null || c.gameObject == own)
                    continue;
                if (stencil)
                {
                    IStencilMaskable maskable = c as IStencilMaskable;
                    if (maskable != null)
                        maskable.RefreshMasking();
                }
                else
                {
                    IRectClippable clippable = c as IRectClippable;
                    if (clippable != null)
                        clippable.RefreshClipParent();
                }
            }
            ReusableListPool<Component>.Release(components);
        }

        // The nearest canvas that overrides sorting, else the outermost one.
        public static Transform FindSortingRootCanvas(Transform start)
        {
            List<Canvas> canvases = ReusableListPool<Canvas>.Get();
            start.gameObject.GetComponentsInParent(false, canvases);
            Canvas found = null;
            for (int i = 0; i < canvases.Count; ++i)
            {
                found = canvases[i];
                if (found.overrideSorting)
                    break;
            }
            ReusableListPool<Canvas>.Release(canvases);
            return found != null ? found.transform : null;
        }

        // The active masks with active graphics strictly above the transform,
        // up to and including the stop transform.
        public static int StencilDepthOf(Transform transform, Transform stopAfter)
        {
            int depth = 0;
            if (transform == stopAfter)
                return depth;
            Transform t = transform.parent;
            List<Mask> masks = ReusableListPool<Mask>.Get();
            while (t != null)
            {
                t.GetComponents(masks);
                for (int i = 0; i < masks.Count; ++i)
                {
                    Mask m = masks[i];
                    if (m != null && m.IsActive() && m.graphic != null && m.graphic.IsActive())
                    {
                        ++depth;
                        break;
                    }
                }
                if (t == stopAfter)
                    break;
                t = t.parent;
            }
            ReusableListPool<Mask>.Release(masks);
            return depth;
        }

        // The nearest rectangle mask at or above the clippable's object.
        public static RectMask2D FindClipMaskFor(IRectClippable clippable)
        {
            List<RectMask2D> masks = ReusableListPool<RectMask2D>.Get();
            clippable.rectTransform.gameObject.GetComponentsInParent(false, masks);
            RectMask2D found = masks.Count > 0 ? masks[0] : null;
            ReusableListPool<RectMask2D>.Release(masks);
            return found;
        }

        // Every rectangle mask at or above the region, nearest first.
        public static void CollectClipMasks(RectMask2D clipper, List<RectMask2D> masks)
        {
            masks.Clear();
            List<RectMask2D> found = ReusableListPool<RectMask2D>.Get();
            clipper.transform.gameObject.GetComponentsInParent(false, found);
            masks.AddRange(found);
            ReusableListPool<RectMask2D>.Release(found);
        }
    }
}
