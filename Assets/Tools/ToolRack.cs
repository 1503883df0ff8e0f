using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The salon's styling tools and the one in the player's hand: it hands
    // the selected tool the frame's touches and tells whether it works the hair.
    [Serializable]
    public class ToolRack
    {
        public HairTool[] m_Tools = new HairTool[0];
        [NonSerialized] public List<HairTool> activeTools;
        public HairTool m_SelectedTool;
        [NonSerialized] TouchListHandler registered;

        public void Init(SalonCharacter character)
        {
            foreach (HairTool tool in m_Tools)
                if (tool != null)
                    tool.InitTool(character);
            activeTools = new List<HairTool>(m_Tools.Length);
            if (m_SelectedTool == null)
                m_SelectedTool = FindTool(0);
            TouchInput input = TouchInput.Instance;
            if (input != null)
            {
                registered = OnTouches;
                input.AddTouchHandler(registered, QXTouchPriority.ToolRack);
            }
        }

        // Leaves the input hub (the scene ends).
        public void Unregister()
        {
            TouchInput input = TouchInput.Instance;
            if (input != null && registered != null)
                input.RemoveTouchHandler(registered);
            registered = null;
        }

        public void OnTouches(List<QXTouch> touches)
        {
            if (m_SelectedTool != null)
                m_SelectedTool.UpdateTouches(touches, Time.smoothDeltaTime);
        }

        public void TouchBegan(QXTouch touch)
        {
            if (m_SelectedTool != null)
                m_SelectedTool.BeginTouch(touch, Time.smoothDeltaTime);
        }

        public HairTool FindTool(int id)
        {
            foreach (HairTool tool in m_Tools)
                if (tool != null && tool.toolId == id)
                    return tool;
            return null;
        }

        public void SelectTool(int id)
        {
            HairTool t = FindTool(id);
            if (m_SelectedTool != null && t != null && m_SelectedTool.toolId != t.toolId)
                m_SelectedTool.OnDeselected();
            m_SelectedTool = t;
            if (t != null)
                t.OnSelected();
        }

        public void DeselectTool(HairTool tool)
        {
            if (tool != null)
                tool.OnDeselected();
        }

        public int CurrentToolId() { return m_SelectedTool.toolId; }

        public HairTool SelectedTool
        {
            get { return m_SelectedTool; }
            set { m_SelectedTool = value; }
        }

        public bool HasSelectedTool() { return m_SelectedTool != null; }

        public bool IsSelectedToolWorking() { return m_SelectedTool != null && m_SelectedTool.IsInUse(); }

        public QXTouch GetSelectedToolTouch()
        {
            return IsSelectedToolWorking() ? m_SelectedTool.GetTouch(0) : null;
        }

        public void NotifySelectedTool()
        {
            if (m_SelectedTool != null)
                m_SelectedTool.OnRackHook();
        }

        public void ReleaseAll()
        {
            foreach (HairTool tool in m_Tools)
                if (tool != null)
                    tool.Cleanup();
        }

        public void TickTools()
        {
            if (m_SelectedTool != null)
            {
                m_SelectedTool.AwaitHairStep();
                m_SelectedTool.OnToolTick();
            }
            if (activeTools == null)
                return;
            foreach (HairTool tool in activeTools.ToArray())
                if (tool != m_SelectedTool)
                {
                    tool.AwaitHairStep();
                    tool.OnToolTick();
                }
        }

        public void AddActiveTool(HairTool tool)
        {
            if (!activeTools.Contains(tool))
                activeTools.Add(tool);
        }

        public void RemoveActiveTool(HairTool tool) { activeTools.Remove(tool); }

        // The ids of the item tools, in rack order.
        public List<int> GetToolIdsOfKind()
        {
            var ids = new List<int>();
            foreach (HairTool tool in m_Tools)
                if (tool != null && tool is ItemTool)
                    ids.Add(tool.toolId);
            return ids;
        }
    }
}
