using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // Hands one record to one handler of kind T; checks the record's type
    // where the kind needs a pointer or axis record.
    public delegate void DeliveryFunction<T>(T handler, EventRecordBase eventData);

    // Delivers UI events to the receiving components of a game object, or of
    // the first object up its parent chain that has any. A handler's failure
    // is logged and the others still run. Main thread only; allocates nothing
    // once its pools are warm.
    public static class EventDispatch
    {
        static readonly DeliveryFunction<IPointerEnterReceiver> s_PointerEnterEntry = DeliverPointerEnter;
        static readonly DeliveryFunction<IPointerExitReceiver> s_PointerExitEntry = DeliverPointerExit;
        static readonly DeliveryFunction<IPointerDownReceiver> s_PointerDownEntry = DeliverPointerDown;
        static readonly DeliveryFunction<IPointerUpReceiver> s_PointerUpEntry = DeliverPointerUp;
        static readonly DeliveryFunction<IPointerClickReceiver> s_PointerClickEntry = DeliverPointerClick;
        static readonly DeliveryFunction<IDragCandidateReceiver> s_DragCandidateEntry = DeliverDragCandidate;
        static readonly DeliveryFunction<IDragStartReceiver> s_DragStartEntry = DeliverDragStart;
        static readonly DeliveryFunction<IDragReceiver> s_DragEntry = DeliverDrag;
        static readonly DeliveryFunction<IDragEndReceiver> s_DragEndEntry = DeliverDragEnd;
        static readonly DeliveryFunction<IDropReceiver> s_DropEntry = DeliverDrop;
        static readonly DeliveryFunction<IScrollReceiver> s_ScrollEntry = DeliverScroll;
        static readonly DeliveryFunction<ISelectedTickReceiver> s_SelectedTickEntry = DeliverSelectedTick;
        static readonly DeliveryFunction<ISelectReceiver> s_SelectEntry = DeliverSelect;
        static readonly DeliveryFunction<IDeselectReceiver> s_DeselectEntry = DeliverDeselect;
        static readonly DeliveryFunction<IMoveReceiver> s_MoveEntry = DeliverMove;
        static readonly DeliveryFunction<ISubmitReceiver> s_SubmitEntry = DeliverSubmit;
        static readonly DeliveryFunction<ICancelReceiver> s_CancelEntry = DeliverCancel;

        static readonly ReusableObjectPool<List<IUIEventReceiver>> s_HandlerListPool =
            new ReusableObjectPool<List<IUIEventReceiver>>(null, ReusableListPool<IUIEventReceiver>.ClearShortList);

        // The runtime tests "is T" slowly in code shared across interface
        // types, once per component of every dispatch; the table's kinds get
        // tests written for their own interface.
        static EventDispatch()
        {
            ReceiverKind<IPointerEnterReceiver>.implementedBy = c => c is IPointerEnterReceiver;
            ReceiverKind<IPointerExitReceiver>.implementedBy = c => c is IPointerExitReceiver;
            ReceiverKind<IPointerDownReceiver>.implementedBy = c => c is IPointerDownReceiver;
            ReceiverKind<IPointerUpReceiver>.implementedBy = c => c is IPointerUpReceiver;
            ReceiverKind<IPointerClickReceiver>.implementedBy = c => c is IPointerClickReceiver;
            ReceiverKind<IDragCandidateReceiver>.implementedBy = c => c is IDragCandidateReceiver;
            ReceiverKind<IDragStartReceiver>.implementedBy = c => c is IDragStartReceiver;
            ReceiverKind<IDragReceiver>.implementedBy = c => c is IDragReceiver;
            ReceiverKind<IDragEndReceiver>.implementedBy = c => c is IDragEndReceiver;
            ReceiverKind<IDropReceiver>.implementedBy = c => c is IDropReceiver;
            ReceiverKind<IScrollReceiver>.implementedBy = c => c is IScrollReceiver;
            ReceiverKind<ISelectedTickReceiver>.implementedBy = c => c is ISelectedTickReceiver;
            ReceiverKind<ISelectReceiver>.implementedBy = c => c is ISelectReceiver;
            ReceiverKind<IDeselectReceiver>.implementedBy = c => c is IDeselectReceiver;
            ReceiverKind<IMoveReceiver>.implementedBy = c => c is IMoveReceiver;
            ReceiverKind<ISubmitReceiver>.implementedBy = c => c is ISubmitReceiver;
            ReceiverKind<ICancelReceiver>.implementedBy = c => c is ICancelReceiver;
        }

        // Whether a component implements T; kinds outside the table test generically.
        static class ReceiverKind<T> where T : IUIEventReceiver
        {
            public static Predicate<Component> implementedBy = c => c is T;
        }

        static void DeliverPointerEnter(IPointerEnterReceiver handler, EventRecordBase eventData) { handler.ReceivePointerEnter(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverPointerExit(IPointerExitReceiver handler, EventRecordBase eventData) { handler.ReceivePointerExit(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverPointerDown(IPointerDownReceiver handler, EventRecordBase eventData) { handler.ReceivePointerDown(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverPointerUp(IPointerUpReceiver handler, EventRecordBase eventData) { handler.ReceivePointerUp(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverPointerClick(IPointerClickReceiver handler, EventRecordBase eventData) { handler.ReceivePointerClick(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverDragCandidate(IDragCandidateReceiver handler, EventRecordBase eventData) { handler.ReceiveDragCandidate(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverDragStart(IDragStartReceiver handler, EventRecordBase eventData) { handler.ReceiveDragStart(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverDrag(IDragReceiver handler, EventRecordBase eventData) { handler.ReceiveDrag(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverDragEnd(IDragEndReceiver handler, EventRecordBase eventData) { handler.ReceiveDragEnd(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverDrop(IDropReceiver handler, EventRecordBase eventData) { handler.ReceiveDrop(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverScroll(IScrollReceiver handler, EventRecordBase eventData) { handler.ReceiveScroll(ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData)); }
        static void DeliverSelectedTick(ISelectedTickReceiver handler, EventRecordBase eventData) { handler.ReceiveSelectedTick(eventData); }
        static void DeliverSelect(ISelectReceiver handler, EventRecordBase eventData) { handler.ReceiveSelect(eventData); }
        static void DeliverDeselect(IDeselectReceiver handler, EventRecordBase eventData) { handler.ReceiveDeselect(eventData); }
        static void DeliverMove(IMoveReceiver handler, EventRecordBase eventData) { handler.ReceiveMove(ArgumentChecks.ValidateEventData<AxisEventRecord>(eventData)); }
        static void DeliverSubmit(ISubmitReceiver handler, EventRecordBase eventData) { handler.ReceiveSubmit(eventData); }
        static void DeliverCancel(ICancelReceiver handler, EventRecordBase eventData) { handler.ReceiveCancel(eventData); }

        public static DeliveryFunction<IPointerEnterReceiver> pointerEnterEntry { get { return s_PointerEnterEntry; } }
        public static DeliveryFunction<IPointerExitReceiver> pointerExitEntry { get { return s_PointerExitEntry; } }
        public static DeliveryFunction<IPointerDownReceiver> pointerDownEntry { get { return s_PointerDownEntry; } }
        public static DeliveryFunction<IPointerUpReceiver> pointerUpEntry { get { return s_PointerUpEntry; } }
        public static DeliveryFunction<IPointerClickReceiver> pointerClickEntry { get { return s_PointerClickEntry; } }
        public static DeliveryFunction<IDragCandidateReceiver> dragCandidateEntry { get { return s_DragCandidateEntry; } }
        public static DeliveryFunction<IDragStartReceiver> dragStartEntry { get { return s_DragStartEntry; } }
        public static DeliveryFunction<IDragReceiver> dragEntry { get { return s_DragEntry; } }
        public static DeliveryFunction<IDragEndReceiver> dragEndEntry { get { return s_DragEndEntry; } }
        public static DeliveryFunction<IDropReceiver> dropEntry { get { return s_DropEntry; } }
        public static DeliveryFunction<IScrollReceiver> scrollEntry { get { return s_ScrollEntry; } }
        public static DeliveryFunction<ISelectedTickReceiver> selectedTickEntry { get { return s_SelectedTickEntry; } }
        public static DeliveryFunction<ISelectReceiver> selectEntry { get { return s_SelectEntry; } }
        public static DeliveryFunction<IDeselectReceiver> deselectEntry { get { return s_DeselectEntry; } }
        public static DeliveryFunction<IMoveReceiver> moveEntry { get { return s_MoveEntry; } }
        public static DeliveryFunction<ISubmitReceiver> submitEntry { get { return s_SubmitEntry; } }
        public static DeliveryFunction<ICancelReceiver> cancelEntry { get { return s_CancelEntry; } }

        // Every receiving component of the target gets the event, whatever the
        // used flag says. True when there were receivers, even if all failed.
        public static bool Execute<T>(GameObject target, EventRecordBase eventData, DeliveryFunction<T> entry) where T : IUIEventReceiver
        {
            List<IUIEventReceiver> handlers = s_HandlerListPool.Get();
            CollectReceivers<T>(target, handlers);
            for (int i = 0; i < handlers.Count; i++)
            {
                T handler;
                try
                {
                    handler = (T)handlers[i];
                }
                catch (Exception e)
                {
                    Debug.LogException(new Exception(String.Format("Cannot deliver a {0} event to {1}: it does not implement the receiver.", typeof(T).Name, handlers[i].GetType().Name), e));
                    continue;
                }
                try
                {
                    entry(handler, eventData);
                }
                catch (Exception e)
                {
                    Debug.LogException(e);
                }
            }
            int count = handlers.Count;
            s_HandlerListPool.Release(handlers);
            return count > 0;
        }

        // The root and each ancestor in turn until one has receivers; returns
        // that object, or null. Each call walks its own chain list, so a
        // handler may call this again while an outer walk goes on.
        public static GameObject ExecuteUpChain<T>(GameObject root, EventRecordBase eventData, DeliveryFunction<T> entry) where T : IUIEventReceiver
        {
            List<Transform> chain = ReusableListPool<Transform>.Get();
            try
            {
                CollectParentChain(root, chain);
                for (int i = 0; i < chain.Count; i++)
                {
                    GameObject candidate = chain[i].gameObject;
                    if (Execute(candidate, eventData, entry))
                        return candidate;
                }
                return null;
            }
            finally
            {
                ReusableListPool<Transform>.Release(chain);
            }
        }

        // The root's transform and all its ancestors, root first; empty for a null root.
        public static void CollectParentChain(GameObject root, IList<Transform> chain)
        {
            chain.Clear();
            if (root == null)
                return;
            Transform t = root.transform;
            while (t != null)
            {
                chain.Add(t);
                t = t.parent;
            }
        }

        // A behaviour receives only while active and enabled; other
        // components implementing T always do.
        public static bool ComponentReceives<T>(Component component) where T : IUIEventReceiver
        {
            return ComponentReceives(component, ReceiverKind<T>.implementedBy);
        }

        static bool ComponentReceives(Component component, Predicate<Component> implementedBy)
        {
            if (!(component is IUIEventReceiver) || !implementedBy(component))
                return false;
            Behaviour behaviour = component as Behaviour;
            if (!object.ReferenceEquals(behaviour, null))
                return behaviour.isActiveAndEnabled;
            return true;
        }

        // Appends the receiving components in component order; nothing for a
        // null or inactive object.
        public static void CollectReceivers<T>(GameObject go, List<IUIEventReceiver> results) where T : IUIEventReceiver
        {
            if (results == null)
                throw new ArgumentException("The list to collect receivers into is null.", "results");
            if (go == null || !go.activeInHierarchy)
                return;
            Predicate<Component> implementedBy = ReceiverKind<T>.implementedBy;
            List<Component> components = ReusableListPool<Component>.Get();
            go.GetComponents(components);
            for (int i = 0; i < components.Count; i++)
            {
                if (ComponentReceives(components[i], implementedBy))
                    results.Add((IUIEventReceiver)components[i]);
            }
            ReusableListPool<Component>.Release(components);
        }

        public static bool HandlesEventKind<T>(GameObject go) where T : IUIEventReceiver
        {
            List<IUIEventReceiver> handlers = s_HandlerListPool.Get();
            CollectReceivers<T>(go, handlers);
            bool any = handlers.Count != 0;
            s_HandlerListPool.Release(handlers);
            return any;
        }

        // The nearest of the root and its ancestors that would receive kind T, or null.
        public static GameObject FindHandlerUp<T>(GameObject root) where T : IUIEventReceiver
        {
            if (root == null)
                return null;
            Transform t = root.transform;
            while (t != null)
            {
                if (HandlesEventKind<T>(t.gameObject))
                    return t.gameObject;
                t = t.parent;
            }
            return null;
        }
    }
}
