using VelmoEngine;

namespace VelmoEngine.UI
{
    // The hub of UI input. This first form holds what the event records
    // reach through it: the module in charge and the selection, changed only
    // through SelectObject. Module ticking, raycasting and the per-frame
    // update join it with the input modules.
    public class EventSystem : UIComponentBase
    {
        // Switched by the module update, which comes with the input modules.
#pragma warning disable 649
        InputModuleBase m_ActiveModule;
#pragma warning restore 649
        GameObject m_Selection;
        bool m_ChangingSelection;
        EventRecordBase m_SelectionRecord;

        public static EventSystem current { get; set; }

        protected EventSystem() {}

        public InputModuleBase activeModule
        {
            get { return m_ActiveModule; }
        }

        public GameObject currentSelection
        {
            get { return m_Selection; }
        }

        public bool selectionChanging
        {
            get { return m_ChangingSelection; }
        }

        // Created on first use and kept; not reset when handed out.
        public EventRecordBase sharedBaseRecord
        {
            get
            {
                if (m_SelectionRecord == null)
                    m_SelectionRecord = new EventRecordBase(this);
                return m_SelectionRecord;
            }
        }

        // Deselects the old object and selects the new one, each on that
        // object alone. A handler that changes the selection meanwhile is refused.
        public void SelectObject(GameObject selected, EventRecordBase eventData)
        {
            if (m_ChangingSelection)
            {
                Debug.LogError("Cannot select " + selected + ": the selection is already changing.");
                return;
            }
            m_ChangingSelection = true;
            if (selected == m_Selection)
            {
                m_ChangingSelection = false;
                return;
            }
            EventDispatch.Execute(m_Selection, eventData, EventDispatch.deselectEntry);
            m_Selection = selected;
            EventDispatch.Execute(m_Selection, eventData, EventDispatch.selectEntry);
            m_ChangingSelection = false;
        }

        public void SelectObject(GameObject selected)
        {
            SelectObject(selected, sharedBaseRecord);
        }
    }

    // The base of the input modules; their operations come with them.
    public abstract class InputModuleBase : UIComponentBase
    {
    }

    // The base of the raycasters: what a hit's text form and the pointer
    // record's cameras read of the raycaster that made it.
    public abstract class RaycasterBase : UIComponentBase
    {
        public abstract Camera eventCamera { get; }

        public virtual int sortOrderPriority
        {
            get { return int.MinValue; }
        }

        public virtual int renderOrderPriority
        {
            get { return int.MinValue; }
        }
    }
}
