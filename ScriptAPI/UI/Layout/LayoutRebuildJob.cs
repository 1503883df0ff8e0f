using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // One pending layout rebuild of the subtree under a root rectangle,
    // queued in the rebuild registry's layout queue and run in its Layout
    // stage: sizes bottom-up and rectangles top-down, horizontal before
    // vertical. Jobs are pooled; two jobs of one root are equal, so the
    // registry keeps one per root.
    public class LayoutRebuildJob : IRebuildTarget
    {
        RectTransform m_Target;
        int m_TargetHash;

        static readonly ReusableObjectPool<LayoutRebuildJob> s_JobPool = new ReusableObjectPool<LayoutRebuildJob>(null, x => x.Clear());

        // Made on first use and kept, so a rebuild allocates nothing.
        static Action<Component> s_ComputeHorizontal;
        static Action<Component> s_ApplyHorizontal;
        static Action<Component> s_ComputeVertical;
        static Action<Component> s_ApplyVertical;
        static Predicate<Component> s_IsInactiveBehaviour;

        // A rectangle whose drivers must reapply their values is laid out again.
        static LayoutRebuildJob()
        {
            RectTransform.reapplyDrivenProperties += ReapplyDrivenProperties;
        }

        public Transform transform
        {
            get { return m_Target; }
        }

        public void Initialize(RectTransform controller)
        {
            m_Target = controller;
            m_TargetHash = controller.GetHashCode();
        }

        public void Clear()
        {
            m_Target = null;
            m_TargetHash = 0;
        }

        static void ReapplyDrivenProperties(RectTransform driven)
        {
            QueueLayoutRebuild(driven);
        }

        // Lays the subtree out now, outside the registry.
        public static void RebuildImmediately(RectTransform layoutRoot)
        {
            LayoutRebuildJob job = s_JobPool.Get();
            job.Initialize(layoutRoot);
            job.Rebuild(RebuildStage.Layout);
            s_JobPool.Release(job);
        }

        public void Rebuild(RebuildStage stage)
        {
            if (stage != RebuildStage.Layout)
                return;
            if (s_ComputeHorizontal == null)
            {
                s_ComputeHorizontal = e => ((ILayoutSizeProvider)e).ComputeHorizontalInput();
                s_ApplyHorizontal = e => ((ILayoutDriver)e).ApplyHorizontalLayout();
                s_ComputeVertical = e => ((ILayoutSizeProvider)e).ComputeVerticalInput();
                s_ApplyVertical = e => ((ILayoutDriver)e).ApplyVerticalLayout();
            }
            // All horizontal work of the subtree ends before vertical sizes
            // are computed, so they may depend on final widths.
            RunSizeCalculation(m_Target, s_ComputeHorizontal);
            RunSizeApplication(m_Target, s_ApplyHorizontal);
            RunSizeCalculation(m_Target, s_ComputeVertical);
            RunSizeApplication(m_Target, s_ApplyVertical);
        }

        static void DropInactiveBehaviours(List<Component> components)
        {
            if (s_IsInactiveBehaviour == null)
                s_IsInactiveBehaviour = e => e is Behaviour && !((Behaviour)e).isActiveAndEnabled;
            components.RemoveAll(s_IsInactiveBehaviour);
        }

        // Top-down: self drivers first, then the other drivers, then the
        // children. A rectangle without drivers ends the walk: a driver
        // further down is its own root.
        static void RunSizeApplication(RectTransform rect, Action<Component> action)
        {
            if (rect == null)
                return;
            List<Component> components = ReusableListPool<Component>.Get();
            rect.GetComponents(typeof(ILayoutDriver), components);
            DropInactiveBehaviours(components);
            if (components.Count > 0)
            {
                for (int i = 0; i < components.Count; i++)
                    if (components[i] is ILayoutSelfDriver)
                        action(components[i]);
                for (int i = 0; i < components.Count; i++)
                    if (!(components[i] is ILayoutSelfDriver))
                        action(components[i]);
                for (int i = 0; i < rect.childCount; i++)
                    RunSizeApplication(rect.GetChild(i) as RectTransform, action);
            }
            ReusableListPool<Component>.Release(components);
        }

        // Bottom-up: the children first, then this rectangle's providers. A
        // rectangle without providers skips its whole subtree.
        static void RunSizeCalculation(RectTransform rect, Action<Component> action)
        {
            if (rect == null)
                return;
            List<Component> components = ReusableListPool<Component>.Get();
            rect.GetComponents(typeof(ILayoutSizeProvider), components);
            DropInactiveBehaviours(components);
            if (components.Count > 0)
            {
                for (int i = 0; i < rect.childCount; i++)
                    RunSizeCalculation(rect.GetChild(i) as RectTransform, action);
                for (int i = 0; i < components.Count; i++)
                    action(components[i]);
            }
            ReusableListPool<Component>.Release(components);
        }

        // The one entry by which a component asks for a layout rebuild: the
        // root is the topmost rectangle of the unbroken chain of active
        // child drivers above the given one.
        public static void QueueLayoutRebuild(RectTransform rect)
        {
            if (rect == null)
                return;
            List<Component> components = ReusableListPool<Component>.Get();
            RectTransform layoutRoot = rect;
            while (true)
            {
                RectTransform parent = layoutRoot.parent as RectTransform;
                if (!HasActiveChildDriver(parent, components))
                    break;
                layoutRoot = parent;
            }
            // No drivers of its own and no group above: nothing to lay out.
            if (layoutRoot == rect && !HasActiveDriver(rect, components))
            {
                ReusableListPool<Component>.Release(components);
                return;
            }
            MarkRootForRebuild(layoutRoot);
            ReusableListPool<Component>.Release(components);
        }

        static bool HasActiveChildDriver(RectTransform parent, List<Component> components)
        {
            if (parent == null)
                return false;
            parent.GetComponents(typeof(ILayoutChildDriver), components);
            DropInactiveBehaviours(components);
            return components.Count > 0;
        }

        static bool HasActiveDriver(RectTransform layoutRoot, List<Component> components)
        {
            if (layoutRoot == null)
                return false;
            layoutRoot.GetComponents(typeof(ILayoutDriver), components);
            DropInactiveBehaviours(components);
            return components.Count > 0;
        }

        // A root already queued refuses the new job, which goes straight back.
        static void MarkRootForRebuild(RectTransform controller)
        {
            if (controller == null)
                return;
            LayoutRebuildJob job = s_JobPool.Get();
            job.Initialize(controller);
            if (!CanvasRebuildRegistry.TryRegisterForLayoutRebuild(job))
                s_JobPool.Release(job);
        }

        public void OnLayoutRebuildDone()
        {
            s_JobPool.Release(this);
        }

        public void OnGraphicRebuildDone() {}

        public bool IsDestroyed()
        {
            return m_Target == null;
        }

        public override int GetHashCode()
        {
            return m_TargetHash;
        }

        public override bool Equals(object obj)
        {
            return obj != null && obj.GetHashCode() == GetHashCode();
        }

        public override string ToString()
        {
            return "(Layout Rebuilder for) " + m_Target;
        }
    }
}
