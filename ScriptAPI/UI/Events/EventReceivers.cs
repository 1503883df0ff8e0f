namespace VelmoEngine.UI
{
    // A component receives a kind of UI event by implementing that kind's
    // interface; the dispatcher collects components through the marker.
    public interface IUIEventReceiver {}

    // The seventeen kinds, in the order of the dispatch table.
    public interface IPointerEnterReceiver : IUIEventReceiver { void ReceivePointerEnter(PointerEventRecord eventData); }
    public interface IPointerExitReceiver : IUIEventReceiver { void ReceivePointerExit(PointerEventRecord eventData); }
    public interface IPointerDownReceiver : IUIEventReceiver { void ReceivePointerDown(PointerEventRecord eventData); }
    public interface IPointerUpReceiver : IUIEventReceiver { void ReceivePointerUp(PointerEventRecord eventData); }
    public interface IPointerClickReceiver : IUIEventReceiver { void ReceivePointerClick(PointerEventRecord eventData); }
    public interface IDragCandidateReceiver : IUIEventReceiver { void ReceiveDragCandidate(PointerEventRecord eventData); }
    public interface IDragStartReceiver : IUIEventReceiver { void ReceiveDragStart(PointerEventRecord eventData); }
    public interface IDragReceiver : IUIEventReceiver { void ReceiveDrag(PointerEventRecord eventData); }
    public interface IDragEndReceiver : IUIEventReceiver { void ReceiveDragEnd(PointerEventRecord eventData); }
    public interface IDropReceiver : IUIEventReceiver { void ReceiveDrop(PointerEventRecord eventData); }
    public interface IScrollReceiver : IUIEventReceiver { void ReceiveScroll(PointerEventRecord eventData); }
    public interface ISelectedTickReceiver : IUIEventReceiver { void ReceiveSelectedTick(EventRecordBase eventData); }
    public interface ISelectReceiver : IUIEventReceiver { void ReceiveSelect(EventRecordBase eventData); }
    public interface IDeselectReceiver : IUIEventReceiver { void ReceiveDeselect(EventRecordBase eventData); }
    public interface IMoveReceiver : IUIEventReceiver { void ReceiveMove(AxisEventRecord eventData); }
    public interface ISubmitReceiver : IUIEventReceiver { void ReceiveSubmit(EventRecordBase eventData); }
    public interface ICancelReceiver : IUIEventReceiver { void ReceiveCancel(EventRecordBase eventData); }
}
