using System;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // Touches, the mouse and the navigation axes and buttons in one module:
    // selection events first, then every touch, or the mouse without touches.
    [ComponentMenu("Event/Standalone Input Module")]
    public class StandaloneInputModule : PointerInputModuleBase
    {
        [Obsolete("Mode is no longer needed on input module as it handles both mouse and keyboard simultaneously.", false)]
        public enum InputMode
        {
            Mouse = 0,
            Buttons = 1,
        }

        [SerializeField] string m_HorizontalAxis = "Horizontal";
        [SerializeField] string m_VerticalAxis = "Vertical";
        [SerializeField] string m_SubmitButton = "Submit";
        [SerializeField] string m_CancelButton = "Cancel";
        [SerializeField] float m_InputActionsPerSecond = 10;
        [SerializeField] float m_RepeatDelay = 0.5f;
        [FormerlySerializedAs("m_AllowActivationOnMobileDevice")]
        [SerializeField] bool m_ForceModuleActive;

        float m_LastNavTime;
        Vector2 m_LastNavVector;
        int m_NavRepeatCount;
        Vector2 m_PrevMousePos;
        Vector2 m_MousePos;

        protected StandaloneInputModule() {}

        public string horizontalAxis { get { return m_HorizontalAxis; } set { m_HorizontalAxis = value; } }
        public string verticalAxis { get { return m_VerticalAxis; } set { m_VerticalAxis = value; } }
        public string submitButton { get { return m_SubmitButton; } set { m_SubmitButton = value; } }
        public string cancelButton { get { return m_CancelButton; } set { m_CancelButton = value; } }
        public float inputActionsPerSecond { get { return m_InputActionsPerSecond; } set { m_InputActionsPerSecond = value; } }
        public float repeatDelay { get { return m_RepeatDelay; } set { m_RepeatDelay = value; } }
        public bool forceModuleActive { get { return m_ForceModuleActive; } set { m_ForceModuleActive = value; } }

        [Obsolete("allowActivationOnMobileDevice has been deprecated. Use forceModuleActive instead (VelmoEngine.UI.StandaloneInputModule.forceModuleActive).")]
        public bool allowActivationOnMobileDevice { get { return m_ForceModuleActive; } set { m_ForceModuleActive = value; } }

#pragma warning disable 618
        [Obsolete("Mode is no longer needed on input module as it handles both mouse and keyboard simultaneously.", false)]
        public InputMode inputMode { get { return InputMode.Mouse; } }
#pragma warning restore 618

        public override void ModuleTick()
        {
            m_PrevMousePos = m_MousePos;
            m_MousePos = input.mousePosition;
        }

        public override bool ModuleSupported()
        {
            return m_ForceModuleActive || input.mousePresent || input.touchSupported;
        }

        public override bool ModuleWantsActivation()
        {
            if (!base.ModuleWantsActivation())
                return false;
            bool wants = m_ForceModuleActive;
            wants |= input.GetButtonDown(m_SubmitButton);
            wants |= input.GetButtonDown(m_CancelButton);
            wants |= !Mathf.Approximately(input.GetAxisRaw(m_HorizontalAxis), 0.0f);
            wants |= !Mathf.Approximately(input.GetAxisRaw(m_VerticalAxis), 0.0f);
            wants |= (m_MousePos - m_PrevMousePos).sqrMagnitude > 0.0f;
            wants |= input.GetMouseButtonDown(0);
            return wants || AnyLiveTouch(input);
        }

        // Some touch is down: began, moved or stationary.
        internal static bool AnyLiveTouch(ModuleInput source)
        {
            int count = source.touchCount;
            for (int i = 0; i < count; i++)
            {
                TouchPhase phase = source.GetTouch(i).phase;
                if (phase == TouchPhase.Began || phase == TouchPhase.Moved || phase == TouchPhase.Stationary)
                    return true;
            }
            return false;
        }

        public override void ModuleActivate()
        {
            base.ModuleActivate();
            m_MousePos = input.mousePosition;
            m_PrevMousePos = input.mousePosition;
            GameObject toSelect = eventSystem.currentSelection;
            if (toSelect == null)
                toSelect = eventSystem.initialSelection;
            eventSystem.SelectObject(toSelect, PrepareBaseRecord());
        }

        public override void ModuleDeactivate()
        {
            ResetPointersAndSelection();
        }

        public override void Process()
        {
            bool usedEvent = SendTickToSelection();
            if (eventSystem.sendNavigationEvents)
            {
                if (!usedEvent)
                    usedEvent |= SendMoveToSelection();
                if (!usedEvent)
                    SendSubmitToSelection();
            }
            if (!HandleTouchPointers())
                HandleMouse(0);
        }

        // Submit before cancel when both went down this frame.
        protected bool SendSubmitToSelection()
        {
            if (eventSystem.currentSelection == null)
                return false;
            EventRecordBase data = PrepareBaseRecord();
            if (input.GetButtonDown(m_SubmitButton))
                EventDispatch.Execute(eventSystem.currentSelection, data, EventDispatch.submitEntry);
            if (input.GetButtonDown(m_CancelButton))
                EventDispatch.Execute(eventSystem.currentSelection, data, EventDispatch.cancelEntry);
            return data.used;
        }

        // A fresh press of an axis button counts as a full step.
        Vector2 GetRawMoveVector()
        {
            Vector2 move = new Vector2(input.GetAxisRaw(m_HorizontalAxis), input.GetAxisRaw(m_VerticalAxis));
            if (input.GetButtonDown(m_HorizontalAxis))
                move.x = Math.Sign(move.x);
            if (input.GetButtonDown(m_VerticalAxis))
                move.y = Math.Sign(move.y);
            return move;
        }

        // Sends at once on a press, once more after the repeat delay, then at
        // the repeat rate; a change of direction follows the repeat rate.
        protected bool SendMoveToSelection()
        {
            float time = input.unscaledTime;
            Vector2 movement = GetRawMoveVector();
            if (Mathf.Approximately(movement.x, 0.0f) && Mathf.Approximately(movement.y, 0.0f))
            {
                m_NavRepeatCount = 0;
                return false;
            }

            bool allow = input.GetButtonDown(m_HorizontalAxis) || input.GetButtonDown(m_VerticalAxis);
            bool similarDir = Vector2.Dot(movement, m_LastNavVector) > 0;
            if (!allow)
            {
                if (similarDir && m_NavRepeatCount == 1)
                    allow = time > m_LastNavTime + m_RepeatDelay;
                else
                    allow = time > m_LastNavTime + 1.0f / m_InputActionsPerSecond;
            }
            if (!allow)
                return false;

            AxisEventRecord axisEventData = PrepareAxisRecord(movement.x, movement.y, 0.6f);
            if (axisEventData.moveDir != NavDirection.None)
            {
                EventDispatch.Execute(eventSystem.currentSelection, axisEventData, EventDispatch.moveEntry);
                if (!similarDir)
                    m_NavRepeatCount = 0;
                ++m_NavRepeatCount;
                m_LastNavTime = time;
                m_LastNavVector = movement;
            }
            else
            {
                m_NavRepeatCount = 0;
            }
            return axisEventData.used;
        }

        protected void HandleMouse()
        {
            HandleMouse(0);
        }

        // Only the left button moves the hover.
        protected void HandleMouse(int id)
        {
            MouseFrame mouseData = BuildMousePointerRecords(id);
            MouseButtonEventRecord left = mouseData.FindButtonFrame(PointerButton.Left).eventData;

            HandleMouseButton(left);
            TrackPointerMove(left.buttonRecord);
            TrackPointerDrag(left.buttonRecord);

            MouseButtonEventRecord right = mouseData.FindButtonFrame(PointerButton.Right).eventData;
            HandleMouseButton(right);
            TrackPointerDrag(right.buttonRecord);

            MouseButtonEventRecord middle = mouseData.FindButtonFrame(PointerButton.Middle).eventData;
            HandleMouseButton(middle);
            TrackPointerDrag(middle.buttonRecord);

            if (Mathf.Approximately(left.buttonRecord.scrollAmount.sqrMagnitude, 0.0f))
                return;
            GameObject scrollHandler = EventDispatch.FindHandlerUp<IScrollReceiver>(left.buttonRecord.pointerCurrentRaycast.gameObject);
            EventDispatch.ExecuteUpChain(scrollHandler, left.buttonRecord, EventDispatch.scrollEntry);
        }

        protected bool SendTickToSelection()
        {
            if (eventSystem.currentSelection == null)
                return false;
            EventRecordBase data = PrepareBaseRecord();
            EventDispatch.Execute(eventSystem.currentSelection, data, EventDispatch.selectedTickEntry);
            return data.used;
        }

        protected void HandleMouseButton(MouseButtonEventRecord data)
        {
            HandlePressAndRelease(data.buttonRecord, data.WentDown(), data.WentUp(), false);
        }
    }
}
