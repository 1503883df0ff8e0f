using System;
using System.Text;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // The older touch-only module, kept for scenes that still hold it; the
    // mouse stands in for a finger where the engine reports no touch support.
    [Obsolete("TouchInputModule is no longer required as Touch input is now handled in StandaloneInputModule.")]
    [ComponentMenu("Event/Touch Input Module")]
    public class TouchInputModule : PointerInputModuleBase
    {
        [FormerlySerializedAs("m_AllowActivationOnStandalone")]
        [SerializeField] bool m_ForceModuleActive;

        Vector2 m_PrevMousePos;
        Vector2 m_MousePos;

        protected TouchInputModule() {}

        public bool forceModuleActive { get { return m_ForceModuleActive; } set { m_ForceModuleActive = value; } }

        [Obsolete("allowActivationOnStandalone has been deprecated. Use forceModuleActive instead (VelmoEngine.UI.TouchInputModule.forceModuleActive).")]
        public bool allowActivationOnStandalone { get { return m_ForceModuleActive; } set { m_ForceModuleActive = value; } }

        public override void ModuleTick()
        {
            m_PrevMousePos = m_MousePos;
            m_MousePos = input.mousePosition;
        }

        public override bool ModuleSupported()
        {
            return m_ForceModuleActive || input.touchSupported;
        }

        public override bool ModuleWantsActivation()
        {
            if (!base.ModuleWantsActivation())
                return false;
            if (m_ForceModuleActive)
                return true;
            if (UseFakeInput())
                return input.GetMouseButtonDown(0) || (m_MousePos - m_PrevMousePos).sqrMagnitude > 0.0f;
            return StandaloneInputModule.AnyLiveTouch(input);
        }

        bool UseFakeInput()
        {
            return !input.touchSupported;
        }

        public override void Process()
        {
            if (UseFakeInput())
                FakeTouches();
            else
                HandleTouchPointers();
        }

        // The left mouse button as one finger.
        void FakeTouches()
        {
            MouseButtonEventRecord left = BuildMousePointerRecords(0).FindButtonFrame(PointerButton.Left).eventData;
            if (left.WentDown())
                left.buttonRecord.delta = Vector2.zero;
            HandleTouchPress(left.buttonRecord, left.WentDown(), left.WentUp());
            if (input.GetMouseButton(0))
            {
                TrackPointerMove(left.buttonRecord);
                TrackPointerDrag(left.buttonRecord);
            }
        }

        public override void ModuleDeactivate()
        {
            ResetPointersAndSelection();
        }

        public override string ToString()
        {
            var text = new StringBuilder();
            text.AppendLine(UseFakeInput() ? "input: faked touches from the mouse" : "input: touches");
            if (UseFakeInput())
            {
                PointerEventRecord pointerData = LastPointerRecord(kMouseLeftId);
                if (pointerData != null)
                    text.AppendLine(pointerData.ToString());
            }
            else
            {
                foreach (var pointerEventData in m_PointerRecords)
                    text.AppendLine(pointerEventData.ToString());
            }
            return text.ToString();
        }
    }
}
