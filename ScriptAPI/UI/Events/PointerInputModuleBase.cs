using System.Collections.Generic;
using System.Text;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // One mouse button's frame: how it changed and its pointer record.
    public class MouseButtonEventRecord
    {
        public PressEdge pressEdge;
        public PointerEventRecord buttonRecord;

        public bool WentDown()
        {
            return pressEdge == PressEdge.Pressed || pressEdge == PressEdge.PressedAndReleased;
        }

        public bool WentUp()
        {
            return pressEdge == PressEdge.Released || pressEdge == PressEdge.PressedAndReleased;
        }
    }

    public class MouseButtonFrame
    {
        public PointerButton button;
        public MouseButtonEventRecord eventData;
    }

    // The mouse buttons' state this frame; entries are made once and reused.
    public class MouseFrame
    {
        readonly List<MouseButtonFrame> m_Buttons = new List<MouseButtonFrame>();

        public bool AnyPressed()
        {
            for (int i = 0; i < m_Buttons.Count; i++)
            {
                if (m_Buttons[i].eventData.WentDown())
                    return true;
            }
            return false;
        }

        public bool AnyReleased()
        {
            for (int i = 0; i < m_Buttons.Count; i++)
            {
                if (m_Buttons[i].eventData.WentUp())
                    return true;
            }
            return false;
        }

        public MouseButtonFrame FindButtonFrame(PointerButton button)
        {
            for (int i = 0; i < m_Buttons.Count; i++)
            {
                if (m_Buttons[i].button == button)
                    return m_Buttons[i];
            }
            var entry = new MouseButtonFrame { button = button, eventData = new MouseButtonEventRecord() };
            m_Buttons.Add(entry);
            return entry;
        }

        public void StoreButtonFrame(PointerButton button, PressEdge stateForMouseButton, PointerEventRecord data)
        {
            MouseButtonFrame entry = FindButtonFrame(button);
            entry.eventData.pressEdge = stateForMouseButton;
            entry.eventData.buttonRecord = data;
        }
    }

    // What every pointer-driven module needs: a record per pointer id,
    // touches and the mouse turned into records, drags and the shared press
    // and release handling. Mouse ids: left -1, right -2, middle -3.
    public abstract class PointerInputModuleBase : InputModuleBase
    {
        public const int kMouseLeftId = -1;
        public const int kMouseRightId = -2;
        public const int kMouseMiddleId = -3;

        // Presses on one object closer than this (unscaled seconds) add up.
        const float kDoublePressInterval = 0.3f;

        protected readonly Dictionary<int, PointerEventRecord> m_PointerRecords = new Dictionary<int, PointerEventRecord>();
        readonly MouseFrame m_MouseFrame = new MouseFrame();

        // True when the record was made now.
        protected bool FetchPointerRecord(int id, out PointerEventRecord data, bool create)
        {
            if (m_PointerRecords.TryGetValue(id, out data))
                return false;
            if (!create)
            {
                data = null;
                return false;
            }
            data = new PointerEventRecord(eventSystem) { pointerKey = id };
            m_PointerRecords.Add(id, data);
            return true;
        }

        protected void RemovePointerData(PointerEventRecord data)
        {
            m_PointerRecords.Remove(data.pointerKey);
        }

        // A finger first seen counts as pressed, whatever its phase, with no delta.
        protected PointerEventRecord BuildTouchPointerRecord(Touch input, out bool pressed, out bool released)
        {
            PointerEventRecord data;
            bool created = FetchPointerRecord(input.fingerId, out data, true);
            data.Reset();
            pressed = created || input.phase == TouchPhase.Began;
            released = input.phase == TouchPhase.Canceled || input.phase == TouchPhase.Ended;
            if (created)
                data.position = input.position;
            data.delta = pressed ? Vector2.zero : input.position - data.position;
            data.position = input.position;
            data.button = PointerButton.Left;
            RaycastInto(data);
            return data;
        }

        void RaycastInto(PointerEventRecord data)
        {
            eventSystem.RaycastAll(data, m_HitCache);
            data.pointerCurrentRaycast = FirstValidHit(m_HitCache);
            m_HitCache.Clear();
        }

        protected static void CopyPointerRecord(PointerEventRecord from, PointerEventRecord to)
        {
            to.position = from.position;
            to.delta = from.delta;
            to.scrollAmount = from.scrollAmount;
            to.pointerCurrentRaycast = from.pointerCurrentRaycast;
            to.enterTarget = from.enterTarget;
        }

        protected PressEdge ButtonFrameFor(int buttonId)
        {
            bool pressed = input.GetMouseButtonDown(buttonId);
            bool released = input.GetMouseButtonUp(buttonId);
            if (pressed && released)
                return PressEdge.PressedAndReleased;
            if (pressed)
                return PressEdge.Pressed;
            if (released)
                return PressEdge.Released;
            return PressEdge.NotChanged;
        }

        protected virtual MouseFrame BuildMousePointerRecords()
        {
            return BuildMousePointerRecords(0);
        }

        // The id does not change the result.
        protected virtual MouseFrame BuildMousePointerRecords(int id)
        {
            PointerEventRecord left;
            bool created = FetchPointerRecord(kMouseLeftId, out left, true);
            left.Reset();
            if (created)
                left.position = input.mousePosition;
            Vector2 position = input.mousePosition;
            left.delta = position - left.position;
            left.position = position;
            left.scrollAmount = input.mouseScrollDelta;
            left.button = PointerButton.Left;
            RaycastInto(left);

            PointerEventRecord right;
            FetchPointerRecord(kMouseRightId, out right, true);
            CopyPointerRecord(left, right);
            right.button = PointerButton.Right;

            PointerEventRecord middle;
            FetchPointerRecord(kMouseMiddleId, out middle, true);
            CopyPointerRecord(left, middle);
            middle.button = PointerButton.Middle;

            m_MouseFrame.StoreButtonFrame(PointerButton.Left, ButtonFrameFor(0), left);
            m_MouseFrame.StoreButtonFrame(PointerButton.Right, ButtonFrameFor(1), right);
            m_MouseFrame.StoreButtonFrame(PointerButton.Middle, ButtonFrameFor(2), middle);
            return m_MouseFrame;
        }

        // Never makes a record.
        protected PointerEventRecord LastPointerRecord(int id)
        {
            PointerEventRecord data;
            FetchPointerRecord(id, out data, false);
            return data;
        }

        // Moving exactly the threshold starts a drag.
        public static bool DragThresholdReached(Vector2 pressPos, Vector2 currentPos, float threshold, bool useDragThreshold)
        {
            if (!useDragThreshold)
                return true;
            return (pressPos - currentPos).sqrMagnitude >= threshold * threshold;
        }

        protected virtual void TrackPointerMove(PointerEventRecord pointerEvent)
        {
            UpdateHoverChain(pointerEvent, pointerEvent.pointerCurrentRaycast.gameObject);
        }

        // Once dragging an object other than the pressed one, the press ends
        // without a click.
        protected virtual void TrackPointerDrag(PointerEventRecord pointerEvent)
        {
            if (!pointerEvent.IsMoving())
                return;
            if (pointerEvent.dragTarget != null && !pointerEvent.dragging &&
                DragThresholdReached(pointerEvent.pressPoint, pointerEvent.position, eventSystem.dragThresholdPixels, pointerEvent.applyDragThreshold))
            {
                EventDispatch.Execute(pointerEvent.dragTarget, pointerEvent, EventDispatch.dragStartEntry);
                pointerEvent.dragging = true;
            }
            if (pointerEvent.dragging && pointerEvent.dragTarget != null)
            {
                if (pointerEvent.pressTarget != pointerEvent.dragTarget)
                {
                    EventDispatch.Execute(pointerEvent.pressTarget, pointerEvent, EventDispatch.pointerUpEntry);
                    pointerEvent.clickEligible = false;
                    pointerEvent.pressTarget = null;
                    pointerEvent.rawPressTarget = null;
                }
                EventDispatch.Execute(pointerEvent.dragTarget, pointerEvent, EventDispatch.dragEntry);
            }
        }

        public override bool IsPointerOverUI(int pointerId)
        {
            PointerEventRecord data = LastPointerRecord(pointerId);
            return data != null && data.enterTarget != null;
        }

        // Every pointer exits what it hovers; the records go and the selection clears.
        protected void ResetPointersAndSelection()
        {
            EventRecordBase baseEventData = PrepareBaseRecord();
            foreach (PointerEventRecord data in m_PointerRecords.Values)
                UpdateHoverChain(data, null);
            m_PointerRecords.Clear();
            eventSystem.SelectObject(null, baseEventData);
        }

        // A press on what cannot take the selection clears it.
        protected void DeselectOnNewPress(GameObject currentOverGo, EventRecordBase pointerEvent)
        {
            GameObject selectHandler = EventDispatch.FindHandlerUp<ISelectReceiver>(currentOverGo);
            if (selectHandler != eventSystem.currentSelection)
                eventSystem.SelectObject(null, pointerEvent);
        }

        // Every direct or stylus touch of the frame; true when there were any.
        protected bool HandleTouchPointers()
        {
            int count = input.touchCount;
            for (int i = 0; i < count; i++)
            {
                Touch touch = input.GetTouch(i);
                if (touch.type == TouchType.Indirect)
                    continue;
                bool pressed, released;
                PointerEventRecord pointer = BuildTouchPointerRecord(touch, out pressed, out released);
                HandleTouchPress(pointer, pressed, released);
                if (!released)
                {
                    TrackPointerMove(pointer);
                    TrackPointerDrag(pointer);
                }
                else
                {
                    RemovePointerData(pointer);
                }
            }
            return count > 0;
        }

        protected void HandleTouchPress(PointerEventRecord pointerEvent, bool pressed, bool released)
        {
            HandlePressAndRelease(pointerEvent, pressed, released, true);
        }

        // A touch moves the hover on press and leaves it on release; a mouse
        // button keeps its hover and re-enters what it was over on release.
        protected void HandlePressAndRelease(PointerEventRecord pointerEvent, bool pressed, bool released, bool touch)
        {
            GameObject currentOverGo = pointerEvent.pointerCurrentRaycast.gameObject;
            if (pressed)
            {
                pointerEvent.clickEligible = true;
                pointerEvent.delta = Vector2.zero;
                pointerEvent.dragging = false;
                pointerEvent.applyDragThreshold = true;
                pointerEvent.pressPoint = pointerEvent.position;
                pointerEvent.pointerPressRaycast = pointerEvent.pointerCurrentRaycast;

                DeselectOnNewPress(currentOverGo, pointerEvent);

                if (touch && pointerEvent.enterTarget != currentOverGo)
                {
                    UpdateHoverChain(pointerEvent, currentOverGo);
                    pointerEvent.enterTarget = currentOverGo;
                }

                GameObject newPressed = EventDispatch.ExecuteUpChain(currentOverGo, pointerEvent, EventDispatch.pointerDownEntry);
                if (newPressed == null)
                    newPressed = EventDispatch.FindHandlerUp<IPointerClickReceiver>(currentOverGo);

                float time = input.unscaledTime;
                if (newPressed == pointerEvent.previousPressTarget)
                {
                    float diffTime = time - pointerEvent.clickTime;
                    pointerEvent.clickTally = diffTime < kDoublePressInterval ? pointerEvent.clickTally + 1 : 1;
                    pointerEvent.clickTime = time;
                }
                else
                {
                    pointerEvent.clickTally = 1;
                }

                pointerEvent.pressTarget = newPressed;
                pointerEvent.rawPressTarget = currentOverGo;
                pointerEvent.clickTime = time;

                pointerEvent.dragTarget = EventDispatch.FindHandlerUp<IDragReceiver>(currentOverGo);
                if (pointerEvent.dragTarget != null)
                    EventDispatch.Execute(pointerEvent.dragTarget, pointerEvent, EventDispatch.dragCandidateEntry);
            }

            if (released)
            {
                EventDispatch.Execute(pointerEvent.pressTarget, pointerEvent, EventDispatch.pointerUpEntry);

                GameObject clickHandler = EventDispatch.FindHandlerUp<IPointerClickReceiver>(currentOverGo);
                if (pointerEvent.pressTarget == clickHandler && pointerEvent.clickEligible)
                    EventDispatch.Execute(pointerEvent.pressTarget, pointerEvent, EventDispatch.pointerClickEntry);
                else if (pointerEvent.dragTarget != null && pointerEvent.dragging)
                    EventDispatch.ExecuteUpChain(currentOverGo, pointerEvent, EventDispatch.dropEntry);

                pointerEvent.clickEligible = false;
                pointerEvent.pressTarget = null;
                pointerEvent.rawPressTarget = null;

                if (pointerEvent.dragTarget != null && pointerEvent.dragging)
                    EventDispatch.Execute(pointerEvent.dragTarget, pointerEvent, EventDispatch.dragEndEntry);

                pointerEvent.dragging = false;
                pointerEvent.dragTarget = null;

                if (touch)
                {
                    EventDispatch.ExecuteUpChain(pointerEvent.enterTarget, pointerEvent, EventDispatch.pointerExitEntry);
                    pointerEvent.enterTarget = null;
                }
                else if (currentOverGo != pointerEvent.enterTarget)
                {
                    UpdateHoverChain(pointerEvent, null);
                    UpdateHoverChain(pointerEvent, currentOverGo);
                }
            }
        }

        public override string ToString()
        {
            var text = new StringBuilder("pointer input module of type: " + GetType());
            text.AppendLine();
            foreach (KeyValuePair<int, PointerEventRecord> pointer in m_PointerRecords)
            {
                if (pointer.Value == null)
                    continue;
                text.AppendLine("pointer: " + pointer.Key);
                text.AppendLine(pointer.Value.ToString());
            }
            return text.ToString();
        }
    }
}
