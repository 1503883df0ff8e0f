using System;
using System.Collections.Generic;
using System.Text;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // The hub of UI input: each frame the current system ticks its modules,
    // lets the chosen one process, owns the selection and raycasts through
    // every registered raycaster.
    [ComponentMenu("Event/Event System")]
    public class EventSystem : UIComponentBase
    {
        // Made once: sorting with a stored comparison allocates nothing,
        // while the comparer form wraps it anew on every sort.
        static readonly Comparison<UIRaycastResult> s_RaycastComparer = CompareRaycastResults;

        [FormerlySerializedAs("m_Selected")]
        [SerializeField] GameObject m_FirstSelected;
        [SerializeField] bool m_SendNavigationEvents = true;
        [SerializeField] int m_DragThreshold = 5;

        readonly List<InputModuleBase> m_Modules = new List<InputModuleBase>();
        InputModuleBase m_ActiveModule;
        GameObject m_Selection;
        bool m_ChangingSelection;
        EventRecordBase m_SelectionRecord;

        public static EventSystem current { get; set; }

        protected EventSystem() {}

        public bool sendNavigationEvents
        {
            get { return m_SendNavigationEvents; }
            set { m_SendNavigationEvents = value; }
        }

        public int dragThresholdPixels
        {
            get { return m_DragThreshold; }
            set { m_DragThreshold = value; }
        }

        public InputModuleBase activeModule
        {
            get { return m_ActiveModule; }
        }

        public GameObject initialSelection
        {
            get { return m_FirstSelected; }
            set { m_FirstSelected = value; }
        }

        public GameObject currentSelection
        {
            get { return m_Selection; }
        }

        [Obsolete("lastSelectedGameObject is no longer supported")]
        public GameObject lastSelectedGameObject
        {
            get { return null; }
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

        // The enabled modules on this object, in component order.
        public void RefreshModules()
        {
            gameObject.GetComponents(m_Modules);
            for (int i = m_Modules.Count - 1; i >= 0; i--)
            {
                if (m_Modules[i] == null || !m_Modules[i].IsActive())
                    m_Modules.RemoveAt(i);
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

        // The order of precedence of two hits; negative puts lhs first.
        // Different sorting-layer ids of one layer value compare equal, so the
        // order is not transitive across such hits: they come in any order.
        public static int CompareRaycastResults(UIRaycastResult lhs, UIRaycastResult rhs)
        {
            if (lhs.module != rhs.module)
            {
                Camera lhsCamera = lhs.module.eventCamera;
                Camera rhsCamera = rhs.module.eventCamera;
                if (lhsCamera != null && rhsCamera != null && lhsCamera.depth != rhsCamera.depth)
                    return lhsCamera.depth < rhsCamera.depth ? 1 : -1;
                if (lhs.module.sortOrderPriority != rhs.module.sortOrderPriority)
                    return rhs.module.sortOrderPriority.CompareTo(lhs.module.sortOrderPriority);
                if (lhs.module.renderOrderPriority != rhs.module.renderOrderPriority)
                    return rhs.module.renderOrderPriority.CompareTo(lhs.module.renderOrderPriority);
            }
            if (lhs.sortingLayer != rhs.sortingLayer)
            {
                int rhsValue = SortingLayer.GetLayerValueFromID(rhs.sortingLayer);
                int lhsValue = SortingLayer.GetLayerValueFromID(lhs.sortingLayer);
                return rhsValue.CompareTo(lhsValue);
            }
            if (lhs.sortingOrder != rhs.sortingOrder)
                return rhs.sortingOrder.CompareTo(lhs.sortingOrder);
            if (lhs.depth != rhs.depth)
                return rhs.depth.CompareTo(lhs.depth);
            if (lhs.distance != rhs.distance)
                return lhs.distance.CompareTo(rhs.distance);
            return lhs.index.CompareTo(rhs.index);
        }

        // Every active registered raycaster's hits, in order of precedence.
        public void RaycastAll(PointerEventRecord eventData, List<UIRaycastResult> results)
        {
            results.Clear();
            List<RaycasterBase> raycasters = RaycasterList.GetRaycasters();
            for (int i = 0; i < raycasters.Count; i++)
            {
                RaycasterBase raycaster = raycasters[i];
                if (raycaster == null || !raycaster.IsActive())
                    continue;
                raycaster.Raycast(eventData, results);
            }
            results.Sort(s_RaycastComparer);
        }

        // The left mouse button's pointer.
        public bool IsPointerOverUI()
        {
            return IsPointerOverUI(-1);
        }

        public bool IsPointerOverUI(int pointerId)
        {
            if (m_ActiveModule == null)
                return false;
            return m_ActiveModule.IsPointerOverUI(pointerId);
        }

        public void TickModules()
        {
            for (int i = 0; i < m_Modules.Count; i++)
            {
                if (m_Modules[i] != null)
                    m_Modules[i].ModuleTick();
            }
        }

        public void SwitchCurrentModule(InputModuleBase module)
        {
            if (m_ActiveModule == module)
                return;
            if (m_ActiveModule != null)
                m_ActiveModule.ModuleDeactivate();
            if (module != null)
                module.ModuleActivate();
            m_ActiveModule = module;
        }

        // A frame that switches modules processes no input.
        protected virtual void Update()
        {
            if (current != this)
                return;
            TickModules();

            bool changed = false;
            for (int i = 0; i < m_Modules.Count; i++)
            {
                InputModuleBase module = m_Modules[i];
                if (module == null || !module.ModuleSupported() || !module.ModuleWantsActivation())
                    continue;
                if (m_ActiveModule != module)
                {
                    SwitchCurrentModule(module);
                    changed = true;
                }
                break;
            }

            if (m_ActiveModule == null)
            {
                for (int i = 0; i < m_Modules.Count; i++)
                {
                    InputModuleBase module = m_Modules[i];
                    if (module != null && module.ModuleSupported())
                    {
                        SwitchCurrentModule(module);
                        return;
                    }
                }
            }

            if (!changed && m_ActiveModule != null)
                m_ActiveModule.Process();
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            if (current == null)
                current = this;
        }

        protected override void OnDisable()
        {
            if (m_ActiveModule != null)
            {
                m_ActiveModule.ModuleDeactivate();
                m_ActiveModule = null;
            }
            if (current == this)
                current = null;
            base.OnDisable();
        }

        public override string ToString()
        {
            var text = new StringBuilder();
            text.AppendLine("selection: " + m_Selection);
            text.AppendLine();
            text.AppendLine();
            text.AppendLine(m_ActiveModule != null ? m_ActiveModule.ToString() : "no input module");
            return text.ToString();
        }
    }
}
