using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // The stored kind numbers of trigger entries; not the dispatch order.
    public enum TriggerEventKind
    {
        PointerEnter = 0,
        PointerExit = 1,
        PointerDown = 2,
        PointerUp = 3,
        PointerClick = 4,
        Drag = 5,
        Drop = 6,
        Scroll = 7,
        UpdateSelected = 8,
        Select = 9,
        Deselect = 10,
        Move = 11,
        InitializePotentialDrag = 12,
        BeginDrag = 13,
        EndDrag = 14,
        Submit = 15,
        Cancel = 16,
    }

    // Receives every UI event kind and runs the callbacks of the entries set
    // up for it, in list order.
    [ComponentMenu("Event/Event Trigger")]
    public class EventTrigger : ScriptBehaviour,
        IPointerEnterReceiver, IPointerExitReceiver, IPointerDownReceiver, IPointerUpReceiver,
        IPointerClickReceiver, IDragCandidateReceiver, IDragStartReceiver, IDragReceiver,
        IDragEndReceiver, IDropReceiver, IScrollReceiver, ISelectedTickReceiver, ISelectReceiver,
        IDeselectReceiver, IMoveReceiver, ISubmitReceiver, ICancelReceiver
    {
        [Serializable]
        public class TriggerCallbacks : PersistentEvent<EventRecordBase> {}

        [Serializable]
        public class Entry
        {
            public TriggerEventKind eventKind = TriggerEventKind.PointerClick;
            public TriggerCallbacks callback = new TriggerCallbacks();
        }

        [FormerlySerializedAs("delegates")]
        [SerializeField] List<Entry> m_Delegates;

        protected EventTrigger() {}

        public List<Entry> triggers
        {
            get
            {
                if (m_Delegates == null)
                    m_Delegates = new List<Entry>();
                return m_Delegates;
            }
            set { m_Delegates = value; }
        }

        [Obsolete("Please use triggers instead (VelmoEngine.UI.EventTrigger.triggers).")]
        public List<Entry> delegates
        {
            get { return triggers; }
            set { triggers = value; }
        }

        // Runs the entries counted at the start; a callback that removes
        // entries shortens the run to what is left. Entries added meanwhile
        // run only where they land inside the counted range.
        void Execute(TriggerEventKind id, EventRecordBase eventData)
        {
            List<Entry> entries = triggers;
            int count = entries.Count;
            for (int i = 0; i < count && i < entries.Count; i++)
            {
                Entry entry = entries[i];
                if (entry != null && entry.eventKind == id && entry.callback != null)
                    entry.callback.Invoke(eventData);
            }
        }

        public virtual void ReceivePointerEnter(PointerEventRecord eventData) { Execute(TriggerEventKind.PointerEnter, eventData); }
        public virtual void ReceivePointerExit(PointerEventRecord eventData) { Execute(TriggerEventKind.PointerExit, eventData); }
        public virtual void ReceiveDrag(PointerEventRecord eventData) { Execute(TriggerEventKind.Drag, eventData); }
        public virtual void ReceiveDrop(PointerEventRecord eventData) { Execute(TriggerEventKind.Drop, eventData); }
        public virtual void ReceivePointerDown(PointerEventRecord eventData) { Execute(TriggerEventKind.PointerDown, eventData); }
        public virtual void ReceivePointerUp(PointerEventRecord eventData) { Execute(TriggerEventKind.PointerUp, eventData); }
        public virtual void ReceivePointerClick(PointerEventRecord eventData) { Execute(TriggerEventKind.PointerClick, eventData); }
        public virtual void ReceiveSelect(EventRecordBase eventData) { Execute(TriggerEventKind.Select, eventData); }
        public virtual void ReceiveDeselect(EventRecordBase eventData) { Execute(TriggerEventKind.Deselect, eventData); }
        public virtual void ReceiveScroll(PointerEventRecord eventData) { Execute(TriggerEventKind.Scroll, eventData); }
        public virtual void ReceiveMove(AxisEventRecord eventData) { Execute(TriggerEventKind.Move, eventData); }
        public virtual void ReceiveSelectedTick(EventRecordBase eventData) { Execute(TriggerEventKind.UpdateSelected, eventData); }
        public virtual void ReceiveDragCandidate(PointerEventRecord eventData) { Execute(TriggerEventKind.InitializePotentialDrag, eventData); }
        public virtual void ReceiveDragStart(PointerEventRecord eventData) { Execute(TriggerEventKind.BeginDrag, eventData); }
        public virtual void ReceiveDragEnd(PointerEventRecord eventData) { Execute(TriggerEventKind.EndDrag, eventData); }
        public virtual void ReceiveSubmit(EventRecordBase eventData) { Execute(TriggerEventKind.Submit, eventData); }
        public virtual void ReceiveCancel(EventRecordBase eventData) { Execute(TriggerEventKind.Cancel, eventData); }
    }
}
