using System;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // The stages of one rebuild pass, in the order they run: three layout
    // stages, then two graphic stages.
    public enum RebuildStage
    {
        BeforeLayout = 0,
        Layout = 1,
        AfterLayout = 2,
        BeforeRender = 3,
        LateBeforeRender = 4,
    }

    // An element queued for the frame's rebuild pass.
    public interface IRebuildTarget
    {
        void Rebuild(RebuildStage stage);
        // The context object of a logged exception.
        Transform transform { get; }
        // Through the layout stages of this frame, or out of the layout queue.
        void OnLayoutRebuildDone();
        // Through the graphic stages of this frame, or out of the graphic queue.
        void OnGraphicRebuildDone();
        bool IsDestroyed();
    }

    // Deferred UI work, done once a frame just before the canvases are
    // batched: the layout queue through the three layout stages, the clip
    // regions, then the graphic queue through the two graphic stages. Both
    // queues are empty after every pass. Main thread only.
    public class CanvasRebuildRegistry
    {
        static CanvasRebuildRegistry s_Instance;

        // Shallower transforms first; made once, so sorting allocates nothing.
        static readonly Comparison<IRebuildTarget> s_SortLayoutFunction = CompareByParentCount;

        readonly IndexedUniqueList<IRebuildTarget> m_LayoutQueue = new IndexedUniqueList<IRebuildTarget>();
        readonly IndexedUniqueList<IRebuildTarget> m_GraphicQueue = new IndexedUniqueList<IRebuildTarget>();
        bool m_InLayoutPhase;
        bool m_InGraphicPhase;

        // The pass is subscribed for the rest of the process.
        protected CanvasRebuildRegistry()
        {
            Canvas.willRenderCanvases += RunRebuildPass;
        }

        public static CanvasRebuildRegistry instance
        {
            get
            {
                if (s_Instance == null)
                    s_Instance = new CanvasRebuildRegistry();
                return s_Instance;
            }
        }

        public static void RegisterForLayoutRebuild(IRebuildTarget element)
        {
            instance.InternalRegisterForLayoutRebuild(element);
        }

        // Adding during the layout stages is allowed: each stage loop reads
        // the live count, so the element is reached in the same stage.
        public static bool TryRegisterForLayoutRebuild(IRebuildTarget element)
        {
            return instance.InternalRegisterForLayoutRebuild(element);
        }

        public static void RegisterForGraphicRebuild(IRebuildTarget element)
        {
            instance.InternalRegisterForGraphicRebuild(element);
        }

        // False, with an error, during the graphic stages: the element has to
        // register again later.
        public static bool TryRegisterForGraphicRebuild(IRebuildTarget element)
        {
            return instance.InternalRegisterForGraphicRebuild(element);
        }

        public static void UnregisterForRebuild(IRebuildTarget element)
        {
            instance.InternalUnregisterForLayoutRebuild(element);
            instance.InternalUnregisterForGraphicRebuild(element);
        }

        public static bool IsInLayoutPhase()
        {
            return instance.m_InLayoutPhase;
        }

        public static bool IsInGraphicPhase()
        {
            return instance.m_InGraphicPhase;
        }

        bool InternalRegisterForLayoutRebuild(IRebuildTarget element)
        {
            return m_LayoutQueue.AddUnique(element);
        }

        bool InternalRegisterForGraphicRebuild(IRebuildTarget element)
        {
            if (m_InGraphicPhase)
            {
                Debug.LogError(string.Format("Trying to add {0} for graphic rebuild while we are already inside a graphic rebuild loop. This is not supported.", element));
                return false;
            }
            return m_GraphicQueue.AddUnique(element);
        }

        void InternalUnregisterForLayoutRebuild(IRebuildTarget element)
        {
            if (m_InLayoutPhase)
            {
                Debug.LogError(string.Format("Trying to remove {0} from rebuild list while we are already inside a rebuild loop. This is not supported.", element));
                return;
            }
            element.OnLayoutRebuildDone();
            m_LayoutQueue.Remove(element);
        }

        void InternalUnregisterForGraphicRebuild(IRebuildTarget element)
        {
            if (m_InGraphicPhase)
            {
                Debug.LogError(string.Format("Trying to remove {0} from rebuild list while we are already inside a rebuild loop. This is not supported.", element));
                return;
            }
            element.OnGraphicRebuildDone();
            m_GraphicQueue.Remove(element);
        }

        // Null entries leave silently; destroyed ones leave and get their done call.
        static void CleanInvalidItems(IndexedUniqueList<IRebuildTarget> queue, bool layout)
        {
            for (int i = queue.Count - 1; i >= 0; --i)
            {
                IRebuildTarget item = queue[i];
                if (item == null)
                {
                    queue.RemoveAt(i);
                    continue;
                }
                if (item.IsDestroyed())
                {
                    queue.RemoveAt(i);
                    if (layout)
                        item.OnLayoutRebuildDone();
                    else
                        item.OnGraphicRebuildDone();
                }
            }
        }

        static bool ObjectValidForUpdate(IRebuildTarget element)
        {
            if (element == null)
                return false;
            // An engine object counts only while it is alive.
            var engineObject = element as Object;
            return ReferenceEquals(engineObject, null) || engineObject != null;
        }

        // One stage over the live queue; a throwing element is logged and the
        // next one runs.
        static void RunStage(IndexedUniqueList<IRebuildTarget> queue, RebuildStage stage)
        {
            for (int k = 0; k < queue.Count; k++)
            {
                IRebuildTarget element = queue[k];
                if (!ObjectValidForUpdate(element))
                    continue;
                try
                {
                    element.Rebuild(stage);
                }
                catch (Exception e)
                {
                    Debug.LogException(e, element.transform);
                }
            }
        }

        void RunRebuildPass()
        {
            CleanInvalidItems(m_LayoutQueue, true);
            CleanInvalidItems(m_GraphicQueue, false);

            m_InLayoutPhase = true;
            m_LayoutQueue.Sort(s_SortLayoutFunction);
            for (int stage = (int)RebuildStage.BeforeLayout; stage <= (int)RebuildStage.AfterLayout; stage++)
                RunStage(m_LayoutQueue, (RebuildStage)stage);
            for (int i = 0; i < m_LayoutQueue.Count; ++i)
                m_LayoutQueue[i].OnLayoutRebuildDone();
            m_LayoutQueue.Clear();
            m_InLayoutPhase = false;

            ClipRegistry.Cull();

            m_InGraphicPhase = true;
            for (int stage = (int)RebuildStage.BeforeRender; stage <= (int)RebuildStage.LateBeforeRender; stage++)
                RunStage(m_GraphicQueue, (RebuildStage)stage);
            for (int i = 0; i < m_GraphicQueue.Count; ++i)
                m_GraphicQueue[i].OnGraphicRebuildDone();
            m_GraphicQueue.Clear();
            m_InGraphicPhase = false;
        }

        static int ParentCount(Transform child)
        {
            if (child == null)
                return 0;
            int count = 0;
            for (Transform parent = child.parent; parent != null; parent = parent.parent)
                count++;
            return count;
        }

        static int CompareByParentCount(IRebuildTarget x, IRebuildTarget y)
        {
            return ParentCount(x.transform) - ParentCount(y.transform);
        }
    }
}
