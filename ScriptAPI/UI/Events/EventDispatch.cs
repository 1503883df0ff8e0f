using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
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
            new ReusableObjectPool<List<IUIEventReceiver>>(null, ReusableListPool<IUIEventReceiver>.clearShortList);
        // The shared pool of component lists, held here to save the static
        // calls around it on every dispatch.
        static readonly ReusableObjectPool<List<Component>> s_ComponentListPool = ReusableListPool<Component>.pool;

        // The runtime tests "is T" and converts to T slowly in code shared
        // across interface types, once per component of every dispatch: the
        // table's kinds get tests written for their own interface.
        static EventDispatch()
        {
            ReceiverKind<IPointerEnterReceiver>.current = new PointerEnterKind();
            ReceiverKind<IPointerExitReceiver>.current = new PointerExitKind();
            ReceiverKind<IPointerDownReceiver>.current = new PointerDownKind();
            ReceiverKind<IPointerUpReceiver>.current = new PointerUpKind();
            ReceiverKind<IPointerClickReceiver>.current = new PointerClickKind();
            ReceiverKind<IDragCandidateReceiver>.current = new DragCandidateKind();
            ReceiverKind<IDragStartReceiver>.current = new DragStartKind();
            ReceiverKind<IDragReceiver>.current = new DragKind();
            ReceiverKind<IDragEndReceiver>.current = new DragEndKind();
            ReceiverKind<IDropReceiver>.current = new DropKind();
            ReceiverKind<IScrollReceiver>.current = new ScrollKind();
            ReceiverKind<ISelectedTickReceiver>.current = new SelectedTickKind();
            ReceiverKind<ISelectReceiver>.current = new SelectKind();
            ReceiverKind<IDeselectReceiver>.current = new DeselectKind();
            ReceiverKind<IMoveReceiver>.current = new MoveKind();
            ReceiverKind<ISubmitReceiver>.current = new SubmitKind();
            ReceiverKind<ICancelReceiver>.current = new CancelKind();
        }

        // Whether a component implements one kind; collection needs no more.
        abstract class ReceiverTest
        {
            public abstract bool Implements(Component component);
        }

        // The test and the conversion of kind T; kinds outside the table use
        // the generic ones.
        abstract class ReceiverKind<T> : ReceiverTest where T : IUIEventReceiver
        {
            public static ReceiverKind<T> current = new AnyReceiverKind<T>();
            public abstract T Convert(IUIEventReceiver receiver);

            // One handler's conversion and entry call, each failure logged.
            // Apart from the dispatch loop, which then keeps its locals in
            // registers: a method with failure guards keeps all of them in
            // memory.
            public void Deliver(IUIEventReceiver receiver, EventRecordBase eventData, DeliveryFunction<T> entry)
            {
                T handler;
                try
                {
                    handler = Convert(receiver);
                }
                catch (Exception e)
                {
                    Debug.LogException(new Exception(String.Format("Cannot deliver a {0} event to {1}: it does not implement the receiver.", typeof(T).Name, receiver.GetType().Name), e));
                    return;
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
        }

        sealed class AnyReceiverKind<T> : ReceiverKind<T> where T : IUIEventReceiver
        {
            public override bool Implements(Component component) { return component is T; }
            public override T Convert(IUIEventReceiver receiver) { return (T)receiver; }
        }

        sealed class PointerEnterKind : ReceiverKind<IPointerEnterReceiver>
        {
            public override bool Implements(Component component) { return component is IPointerEnterReceiver; }
            public override IPointerEnterReceiver Convert(IUIEventReceiver receiver) { return (IPointerEnterReceiver)receiver; }
        }
        sealed class PointerExitKind : ReceiverKind<IPointerExitReceiver>
        {
            public override bool Implements(Component component) { return component is IPointerExitReceiver; }
            public override IPointerExitReceiver Convert(IUIEventReceiver receiver) { return (IPointerExitReceiver)receiver; }
        }
        sealed class PointerDownKind : ReceiverKind<IPointerDownReceiver>
        {
            public override bool Implements(Component component) { return component is IPointerDownReceiver; }
            public override IPointerDownReceiver Convert(IUIEventReceiver receiver) { return (IPointerDownReceiver)receiver; }
        }
        sealed class PointerUpKind : ReceiverKind<IPointerUpReceiver>
        {
            public override bool Implements(Component component) { return component is IPointerUpReceiver; }
            public override IPointerUpReceiver Convert(IUIEventReceiver receiver) { return (IPointerUpReceiver)receiver; }
        }
        sealed class PointerClickKind : ReceiverKind<IPointerClickReceiver>
        {
            public override bool Implements(Component component) { return component is IPointerClickReceiver; }
            public override IPointerClickReceiver Convert(IUIEventReceiver receiver) { return (IPointerClickReceiver)receiver; }
        }
        sealed class DragCandidateKind : ReceiverKind<IDragCandidateReceiver>
        {
            public override bool Implements(Component component) { return component is IDragCandidateReceiver; }
            public override IDragCandidateReceiver Convert(IUIEventReceiver receiver) { return (IDragCandidateReceiver)receiver; }
        }
        sealed class DragStartKind : ReceiverKind<IDragStartReceiver>
        {
            public override bool Implements(Component component) { return component is IDragStartReceiver; }
            public override IDragStartReceiver Convert(IUIEventReceiver receiver) { return (IDragStartReceiver)receiver; }
        }
        sealed class DragKind : ReceiverKind<IDragReceiver>
        {
            public override bool Implements(Component component) { return component is IDragReceiver; }
            public override IDragReceiver Convert(IUIEventReceiver receiver) { return (IDragReceiver)receiver; }
        }
        sealed class DragEndKind : ReceiverKind<IDragEndReceiver>
        {
            public override bool Implements(Component component) { return component is IDragEndReceiver; }
            public override IDragEndReceiver Convert(IUIEventReceiver receiver) { return (IDragEndReceiver)receiver; }
        }
        sealed class DropKind : ReceiverKind<IDropReceiver>
        {
            public override bool Implements(Component component) { return component is IDropReceiver; }
            public override IDropReceiver Convert(IUIEventReceiver receiver) { return (IDropReceiver)receiver; }
        }
        sealed class ScrollKind : ReceiverKind<IScrollReceiver>
        {
            public override bool Implements(Component component) { return component is IScrollReceiver; }
            public override IScrollReceiver Convert(IUIEventReceiver receiver) { return (IScrollReceiver)receiver; }
        }
        sealed class SelectedTickKind : ReceiverKind<ISelectedTickReceiver>
        {
            public override bool Implements(Component component) { return component is ISelectedTickReceiver; }
            public override ISelectedTickReceiver Convert(IUIEventReceiver receiver) { return (ISelectedTickReceiver)receiver; }
        }
        sealed class SelectKind : ReceiverKind<ISelectReceiver>
        {
            public override bool Implements(Component component) { return component is ISelectReceiver; }
            public override ISelectReceiver Convert(IUIEventReceiver receiver) { return (ISelectReceiver)receiver; }
        }
        sealed class DeselectKind : ReceiverKind<IDeselectReceiver>
        {
            public override bool Implements(Component component) { return component is IDeselectReceiver; }
            public override IDeselectReceiver Convert(IUIEventReceiver receiver) { return (IDeselectReceiver)receiver; }
        }
        sealed class MoveKind : ReceiverKind<IMoveReceiver>
        {
            public override bool Implements(Component component) { return component is IMoveReceiver; }
            public override IMoveReceiver Convert(IUIEventReceiver receiver) { return (IMoveReceiver)receiver; }
        }
        sealed class SubmitKind : ReceiverKind<ISubmitReceiver>
        {
            public override bool Implements(Component component) { return component is ISubmitReceiver; }
            public override ISubmitReceiver Convert(IUIEventReceiver receiver) { return (ISubmitReceiver)receiver; }
        }
        sealed class CancelKind : ReceiverKind<ICancelReceiver>
        {
            public override bool Implements(Component component) { return component is ICancelReceiver; }
            public override ICancelReceiver Convert(IUIEventReceiver receiver) { return (ICancelReceiver)receiver; }
        }

        // The record as the kind needs it. The generic check, which raises
        // the error, runs only for a record of another type: a call of shared
        // generic code would keep these from being inlined.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        static PointerEventRecord AsPointer(EventRecordBase eventData)
        {
            PointerEventRecord record = eventData as PointerEventRecord;
            return record ?? RefusePointerRecord(eventData);
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        static AxisEventRecord AsAxis(EventRecordBase eventData)
        {
            AxisEventRecord record = eventData as AxisEventRecord;
            return record ?? RefuseAxisRecord(eventData);
        }

        static PointerEventRecord RefusePointerRecord(EventRecordBase eventData)
        {
            return ArgumentChecks.ValidateEventData<PointerEventRecord>(eventData);
        }

        static AxisEventRecord RefuseAxisRecord(EventRecordBase eventData)
        {
            return ArgumentChecks.ValidateEventData<AxisEventRecord>(eventData);
        }

        static void DeliverPointerEnter(IPointerEnterReceiver handler, EventRecordBase eventData) { handler.ReceivePointerEnter(AsPointer(eventData)); }
        static void DeliverPointerExit(IPointerExitReceiver handler, EventRecordBase eventData) { handler.ReceivePointerExit(AsPointer(eventData)); }
        static void DeliverPointerDown(IPointerDownReceiver handler, EventRecordBase eventData) { handler.ReceivePointerDown(AsPointer(eventData)); }
        static void DeliverPointerUp(IPointerUpReceiver handler, EventRecordBase eventData) { handler.ReceivePointerUp(AsPointer(eventData)); }
        static void DeliverPointerClick(IPointerClickReceiver handler, EventRecordBase eventData) { handler.ReceivePointerClick(AsPointer(eventData)); }
        static void DeliverDragCandidate(IDragCandidateReceiver handler, EventRecordBase eventData) { handler.ReceiveDragCandidate(AsPointer(eventData)); }
        static void DeliverDragStart(IDragStartReceiver handler, EventRecordBase eventData) { handler.ReceiveDragStart(AsPointer(eventData)); }
        static void DeliverDrag(IDragReceiver handler, EventRecordBase eventData) { handler.ReceiveDrag(AsPointer(eventData)); }
        static void DeliverDragEnd(IDragEndReceiver handler, EventRecordBase eventData) { handler.ReceiveDragEnd(AsPointer(eventData)); }
        static void DeliverDrop(IDropReceiver handler, EventRecordBase eventData) { handler.ReceiveDrop(AsPointer(eventData)); }
        static void DeliverScroll(IScrollReceiver handler, EventRecordBase eventData) { handler.ReceiveScroll(AsPointer(eventData)); }
        static void DeliverSelectedTick(ISelectedTickReceiver handler, EventRecordBase eventData) { handler.ReceiveSelectedTick(eventData); }
        static void DeliverSelect(ISelectReceiver handler, EventRecordBase eventData) { handler.ReceiveSelect(eventData); }
        static void DeliverDeselect(IDeselectReceiver handler, EventRecordBase eventData) { handler.ReceiveDeselect(eventData); }
        static void DeliverMove(IMoveReceiver handler, EventRecordBase eventData) { handler.ReceiveMove(AsAxis(eventData)); }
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
            ReceiverKind<T> kind = ReceiverKind<T>.current;
            List<IUIEventReceiver> handlers = s_HandlerListPool.Get();
            AppendReceivers(target, handlers, kind);
            // The list is this call's own: a handler dispatching again takes
            // another from the pool.
            int count = handlers.Count;
            for (int i = 0; i < count; i++)
                kind.Deliver(handlers[i], eventData, entry);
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
            return component is IUIEventReceiver && Receives(component, ReceiverKind<T>.current);
        }

        // For a component known to be an IUIEventReceiver.
        static bool Receives(Component component, ReceiverTest kind)
        {
            if (!kind.Implements(component))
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
            AppendReceivers(go, results, ReceiverKind<T>.current);
        }

        // Not generic, so nothing in the loop looks a type up at run time, and
        // without failure guards, which make the runtime keep every local in
        // memory.
        static void AppendReceivers(GameObject go, List<IUIEventReceiver> results, ReceiverTest kind)
        {
            if (!go || !go.activeInHierarchy)
                return;
            List<Component> components = s_ComponentListPool.Get();
            go.GetComponents(components);
            int count = components.Count;
            for (int i = 0; i < count; i++)
            {
                Component component = components[i];
                IUIEventReceiver receiver = component as IUIEventReceiver;
                if (receiver == null || !kind.Implements(component))
                    continue;
                Behaviour behaviour = component as Behaviour;
                if (object.ReferenceEquals(behaviour, null) || behaviour.isActiveAndEnabled)
                    results.Add(receiver);
            }
            s_ComponentListPool.Release(components);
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
