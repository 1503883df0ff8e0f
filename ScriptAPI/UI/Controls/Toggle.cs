using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    public enum ToggleFade
    {
        None = 0,
        Fade = 1,
    }

    // An on/off control that fades a graphic in and out; in a group, at
    // most one is on and, unless the group allows otherwise, at least one.
    [ComponentMenu("UI/Toggle", 31)]
    [RequiredComponents(typeof(RectTransform))]
    public class Toggle : Selectable, IPointerClickReceiver, ISubmitReceiver, IRebuildTarget
    {
        [Serializable]
        public class ToggleChangedEvent : PersistentEvent<bool> {}

        public ToggleFade fadeMode = ToggleFade.Fade;
        public Graphic graphic;
        [SerializeField] ToggleGroup m_Group;
        public ToggleChangedEvent onValueChanged = new ToggleChangedEvent();
        [TooltipText("Is the toggle currently on or off?")] [FormerlySerializedAs("m_IsActive")] [SerializeField] bool m_IsOn;

        protected Toggle() {}

        public ToggleGroup group
        {
            get { return m_Group; }
            set
            {
                SetToggleGroup(value, true);
                ShowCheckmark(true);
            }
        }

        public bool isOn
        {
            get { return m_IsOn; }
            set { Set(value, true); }
        }

        public void Set(bool value)
        {
            Set(value, true);
        }

        public virtual void Rebuild(RebuildStage stage) {}
        public virtual void OnLayoutRebuildDone() {}
        public virtual void OnGraphicRebuildDone() {}

        protected override void OnEnable()
        {
            base.OnEnable();
            SetToggleGroup(m_Group, false);
            ShowCheckmark(true);
        }

        protected override void OnDisable()
        {
            SetToggleGroup(null, false);
            base.OnDisable();
        }

        protected override void Start()
        {
            ShowCheckmark(true);
        }

        protected override void OnDidApplyAnimationProperties()
        {
            if (graphic != null)
            {
                bool visible = !Mathf.Approximately(graphic.canvasRenderer.GetColor().a, 0f);
                if (m_IsOn != visible)
                {
                    // Back through the full path: group, effect and callback.
                    m_IsOn = visible;
                    Set(!visible, true);
                }
            }
            base.OnDidApplyAnimationProperties();
        }

        void SetToggleGroup(ToggleGroup newGroup, bool setMemberValue)
        {
            ToggleGroup oldGroup = m_Group;
            if (oldGroup != null)
                oldGroup.RemoveToggle(this);
            if (setMemberValue)
                m_Group = newGroup;
            if (m_Group != null && IsActive())
                m_Group.AddToggle(this);
            if (newGroup != null && newGroup != oldGroup && m_IsOn && IsActive())
                m_Group.TurnOthersOff(this);
        }

        public void Set(bool value, bool sendCallback)
        {
            if (m_IsOn == value)
                return;
            m_IsOn = value;
            if (m_Group != null && IsActive())
            {
                if (m_IsOn || (!m_Group.AnyOn() && !m_Group.allowAllOff))
                {
                    m_IsOn = true;
                    m_Group.TurnOthersOff(this);
                }
            }
            ShowCheckmark(fadeMode == ToggleFade.None);
            if (sendCallback)
                onValueChanged.Invoke(m_IsOn);
        }

        void ShowCheckmark(bool instant)
        {
            if (graphic == null)
                return;
            graphic.FadeAlpha(m_IsOn ? 1f : 0f, instant ? 0f : 0.1f, true);
        }

        void InternalToggle()
        {
            if (!IsActive() || !CanInteract())
                return;
            Set(!m_IsOn, true);
        }

        public virtual void ReceivePointerClick(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left)
                return;
            InternalToggle();
        }

        public virtual void ReceiveSubmit(EventRecordBase eventData)
        {
            InternalToggle();
        }
    }

    // Keeps at most one of its toggles on and, unless switch-off is allowed,
    // at least one.
    [ComponentMenu("UI/Toggle Group", 32)]
    [SingleComponent]
    public class ToggleGroup : UIComponentBase
    {
        [SerializeField] bool m_AllowSwitchOff;
        readonly List<Toggle> m_Toggles = new List<Toggle>();

        protected ToggleGroup() {}

        public bool allowAllOff
        {
            get { return m_AllowSwitchOff; }
            set { m_AllowSwitchOff = value; }
        }

        void CheckMembership(Toggle toggle)
        {
            if (toggle == null || !m_Toggles.Contains(toggle))
                throw new ArgumentException(string.Format("Toggle {0} is not part of ToggleGroup {1}", new object[] { toggle, this }));
        }

        public void TurnOthersOff(Toggle toggle)
        {
            CheckMembership(toggle);
            for (int i = 0; i < m_Toggles.Count; i++)
            {
                if (m_Toggles[i] == toggle)
                    continue;
                m_Toggles[i].Set(false, true);
            }
        }

        public void RemoveToggle(Toggle toggle)
        {
            m_Toggles.Remove(toggle);
        }

        public void AddToggle(Toggle toggle)
        {
            if (!m_Toggles.Contains(toggle))
                m_Toggles.Add(toggle);
        }

        public bool AnyOn()
        {
            Toggle on = m_Toggles.Find(t => t.isOn);
            return on != null;
        }

        public IEnumerable<Toggle> TogglesOn()
        {
            for (int i = 0; i < m_Toggles.Count; i++)
                if (m_Toggles[i].isOn)
                    yield return m_Toggles[i];
        }

        public void TurnAllOff()
        {
            bool oldAllow = m_AllowSwitchOff;
            m_AllowSwitchOff = true;
            for (int i = 0; i < m_Toggles.Count; i++)
                m_Toggles[i].Set(false, true);
            m_AllowSwitchOff = oldAllow;
        }
    }
}
