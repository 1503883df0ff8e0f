using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // A size provider whose answers and priority a test sets.
    public class SizeSource : UIComponentBase, ILayoutSizeProvider
    {
        public float min = -1f;
        public float preferred = -1f;
        public float flexible = -1f;
        public int priority;

        public void ComputeHorizontalInput() {}
        public void ComputeVerticalInput() {}
        public float minWidth { get { return min; } }
        public float preferredWidth { get { return preferred; } }
        public float flexibleWidth { get { return flexible; } }
        public float minHeight { get { return min; } }
        public float preferredHeight { get { return preferred; } }
        public float flexibleHeight { get { return flexible; } }
        public int layoutPriority { get { return priority; } }
    }

    // An exclusion that answers what the test set.
    public class ExclusionSource : UIComponentBase, ILayoutExclusion
    {
        public bool ignore;
        public bool ignoreLayout { get { return ignore; } }
    }

    static class LayoutFixture
    {
        public static RectTransform Rect(Scene scene, string name, GameObject parent = null, float width = 100f, float height = 100f)
        {
            GameObject go = scene.Make(name, parent);
            RectTransform rect = go.AddComponent<RectTransform>();
            rect.sizeDelta = new Vector2(width, height);
            return rect;
        }

        // A child rectangle with a layout element of these sizes on both axes.
        public static RectTransform Child(Scene scene, RectTransform parent, float min, float preferred, float flexible = -1f)
        {
            RectTransform rect = Rect(scene, "child" + parent.childCount, parent.gameObject);
            LayoutElement element = rect.gameObject.AddComponent<LayoutElement>();
            element.minWidth = element.minHeight = min;
            element.preferredWidth = element.preferredHeight = preferred;
            element.flexibleWidth = element.flexibleHeight = flexible;
            return rect;
        }

        // Where a child's rectangle lies inside its parent's: from the
        // parent's left edge (axis 0) or top edge (axis 1), and its size.
        public static float Inset(RectTransform child, int axis)
        {
            RectTransform parent = (RectTransform)child.parent;
            Rect r = child.rect;
            Vector3 p = child.localPosition;
            if (axis == 0)
                return p.x + r.xMin - parent.rect.xMin;
            return parent.rect.yMax - (p.y + r.yMax);
        }

        public static float Size(RectTransform rect, int axis)
        {
            return rect.rect.size[axis];
        }

        // Whether a layout job for this root is already waiting in the
        // registry (an equal job is refused); a probe that was taken is run
        // by the flush.
        public static bool IsQueued(RectTransform root)
        {
            var probe = new LayoutRebuildJob();
            probe.Initialize(root);
            bool queued = !CanvasRebuildRegistry.TryRegisterForLayoutRebuild(probe);
            return queued;
        }

        // Runs the rebuild pass so the queue starts empty.
        public static void Flush()
        {
            Canvas.ForceUpdateCanvases();
        }
    }
}
