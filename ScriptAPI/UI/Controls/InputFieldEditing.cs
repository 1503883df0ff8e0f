using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // Focus, the on-screen keyboard, key handling, editing operations, caret
    // movement and pointer selection of the input field.
    public partial class InputField
    {
        // The engine's name of its select-all editing command.
        const string kSelectAllCommand = "SelectAll";

        [NonSerialized] bool m_Focused;
        [NonSerialized] bool m_ActivatePending;
        [NonSerialized] bool m_Dragging;
        [NonSerialized] bool m_DragOutside;
        [NonSerialized] Coroutine m_DragScrollRoutine;
        [NonSerialized] string m_TextBeforeEdit = string.Empty;
        [NonSerialized] bool m_Cancelled;
        [NonSerialized] bool m_FocusTransitionDone;
        // Made on the first key tick: a field that never edits from keys does
        // not need the immediate-mode GUI's event records.
        [NonSerialized] Event m_EventBuffer;

        // The platform's keyboard brings the text; key events only navigate.
        static bool HasOnScreenKeyboard()
        {
            return !s_ForceKeyEvents && TouchScreenKeyboard.isSupported;
        }

        // Text arrives as key events (no on-screen keyboard).
        static bool UsesKeyEvents()
        {
            return !HasOnScreenKeyboard();
        }

        static int CompositionLength()
        {
            string composition = Input.compositionString;
            return composition != null ? composition.Length : 0;
        }

        // ---- Selection ends (stored without the composition string)

        protected int anchorIndex
        {
            get { return m_SelectionAnchor + CompositionLength(); }
            set { m_SelectionAnchor = value; ClampIndex(ref m_SelectionAnchor); }
        }

        protected int focusIndex
        {
            get { return m_SelectionFocus + CompositionLength(); }
            set { m_SelectionFocus = value; ClampIndex(ref m_SelectionFocus); }
        }

        protected void ClampIndex(ref int index)
        {
            if (index < 0)
                index = 0;
            else if (index > text.Length)
                index = text.Length;
        }

        // A stretch of text is selected (the name the base class gives its
        // selection state is taken).
        protected bool holdsTextSelection
        {
            get { return anchorIndex != focusIndex; }
        }

        public int caretIndex
        {
            get { return focusIndex; }
            set
            {
                selectionAnchorIndex = value;
                selectionFocusIndex = value;
            }
        }

        public int selectionAnchorIndex
        {
            get { return anchorIndex; }
            set
            {
                if (CompositionLength() != 0)
                    return;
                anchorIndex = value;
            }
        }

        public int selectionFocusIndex
        {
            get { return focusIndex; }
            set
            {
                if (CompositionLength() != 0)
                    return;
                focusIndex = value;
            }
        }

        // ---- Starting and ending the edit

        protected void BeginEditing()
        {
            if (m_TextComponent == null || m_TextComponent.font == null || !IsActive() || !CanInteract())
                return;
            if (m_Focused && m_OpenKeyboard != null && !m_OpenKeyboard.active)
            {
                m_OpenKeyboard.active = true;
                m_OpenKeyboard.text = m_Text;
                return;
            }
            m_ActivatePending = true;
        }

        public override void ReceiveSelect(EventRecordBase eventData)
        {
            base.ReceiveSelect(eventData);
            if ((int)Application.platform != 31)
                BeginEditing();
        }

        public virtual void ReceivePointerClick(PointerEventRecord eventData)
        {
            if (eventData.button != PointerButton.Left)
                return;
            BeginEditing();
        }

        public virtual void ReceiveSubmit(EventRecordBase eventData)
        {
            if (!IsActive() || !CanInteract())
                return;
            if (!m_Focused)
                m_ActivatePending = true;
        }

        void BeginEditingNow()
        {
            EventSystem system = EventSystem.current;
            if (system == null)
                return;
            if (system.currentSelection != gameObject)
                system.SelectObject(gameObject, system.sharedBaseRecord);
            if (HasOnScreenKeyboard())
            {
                if (Input.touchSupported)
                    TouchScreenKeyboard.hideInput = effectiveHideMobileInput;
                if (m_InputType == InputTextType.Password)
                    m_OpenKeyboard = TouchScreenKeyboard.Open(m_Text, m_KeyboardType, false, isMultiLine, true);
                else
                    m_OpenKeyboard = TouchScreenKeyboard.Open(m_Text, m_KeyboardType, m_InputType == InputTextType.AutoCorrect, isMultiLine);
                JumpToEnd(false);
            }
            else
            {
                Input.imeCompositionMode = IMECompositionMode.On;
                OnFocusGained();
            }
            m_Focused = true;
            m_TextBeforeEdit = text;
            m_Cancelled = false;
            ShowCaret();
            RefreshLabel();
        }

        protected virtual void OnFocusGained()
        {
            SelectWholeText();
        }

        public void EndEditing()
        {
            if (!m_Focused)
                return;
            m_FocusTransitionDone = false;
            m_Focused = false;
            if (m_Placeholder != null)
                m_Placeholder.enabled = string.IsNullOrEmpty(m_Text);
            if (m_TextComponent != null && CanInteract())
            {
                if (m_Cancelled)
                    text = m_TextBeforeEdit;
                if (m_OpenKeyboard != null)
                {
                    m_OpenKeyboard.active = false;
                    m_OpenKeyboard = null;
                }
                m_SelectionAnchor = 0;
                m_SelectionFocus = 0;
                RaiseEndEdit();
                Input.imeCompositionMode = IMECompositionMode.Auto;
            }
            RequestCaretRedraw();
        }

        public override void ReceiveDeselect(EventRecordBase eventData)
        {
            EndEditing();
            base.ReceiveDeselect(eventData);
        }

        // Once the press that focused the field has shown, the field shows
        // highlighted whatever happens until the edit ends.
        protected override void ApplyStateVisual(InteractionState state, bool instant)
        {
            if (m_FocusTransitionDone)
                state = InteractionState.Highlighted;
            else if (state == InteractionState.Pressed)
                m_FocusTransitionDone = true;
            base.ApplyStateVisual(state, instant);
        }

        // ---- The on-screen keyboard, polled once a frame

        protected virtual void LateUpdate()
        {
            if (m_ActivatePending)
            {
                if (!m_Focused)
                {
                    BeginEditingNow();
                    m_ActivatePending = false;
                    return;
                }
                m_ActivatePending = false;
            }
            if (UsesKeyEvents() || !m_Focused)
                return;
            SyncCaretRect();
            if (m_OpenKeyboard == null || !m_OpenKeyboard.active)
            {
                if (m_OpenKeyboard != null)
                {
                    if (!m_ReadOnly)
                        text = m_OpenKeyboard.text;
                    if (m_OpenKeyboard.wasCanceled)
                        m_Cancelled = true;
                }
                ReceiveDeselect(null);
                return;
            }
            string typed = m_OpenKeyboard.text;
            if (!string.Equals(m_Text, typed, StringComparison.Ordinal))
            {
                if (m_ReadOnly)
                {
                    m_OpenKeyboard.text = m_Text;
                }
                else if (!TakeKeyboardText(typed))
                {
                    return;
                }
            }
            if (m_OpenKeyboard != null && m_OpenKeyboard.done)
            {
                if (m_OpenKeyboard.wasCanceled)
                    m_Cancelled = true;
                ReceiveDeselect(null);
            }
        }

        // Rebuilds the text from the keyboard's, character by character;
        // false when a submitting newline ended the edit.
        bool TakeKeyboardText(string typed)
        {
            var built = new System.Text.StringBuilder(typed.Length);
            for (int i = 0; i < typed.Length; i++)
            {
                char c = typed[i];
                if (c == '\r' || c == (char)3)
                    c = '\n';
                if (m_OnValidateInput != null)
                {
                    string sofar = built.ToString();
                    c = m_OnValidateInput(sofar, sofar.Length, c);
                }
                else if (m_CharacterValidation != InputValidation.None)
                {
                    string sofar = built.ToString();
                    c = ValidateChar(sofar, sofar.Length, c);
                }
                if (m_LineType == InputLineType.MultiLineSubmit && c == '\n')
                {
                    m_Text = built.ToString();
                    m_OpenKeyboard.text = m_Text;
                    ReceiveDeselect(null);
                    return false;
                }
                if (c != '\0')
                    built.Append(c);
            }
            m_Text = built.ToString();
            if (m_CharacterLimit > 0 && m_Text.Length > m_CharacterLimit)
                m_Text = m_Text.Substring(0, m_CharacterLimit);
            focusIndex = m_Text.Length;
            anchorIndex = m_Text.Length;
            if (!string.Equals(m_Text, typed, StringComparison.Ordinal))
                m_OpenKeyboard.text = m_Text;
            RaiseValueChanged();
            RefreshLabel();
            return true;
        }

        // ---- Key events

        public virtual void ReceiveSelectedTick(EventRecordBase eventData)
        {
            if (!m_Focused)
                return;
            bool consumed = false;
            if (m_EventBuffer == null)
                m_EventBuffer = new Event();
            while (Event.PopEvent(m_EventBuffer))
            {
                if (m_EventBuffer.rawType == EventType.KeyDown)
                {
                    consumed = true;
                    if (HandleKey(m_EventBuffer) == EditResult.StopEditing)
                    {
                        EndEditing();
                        break;
                    }
                }
                EventType type = m_EventBuffer.type;
                if ((type == EventType.ValidateCommand || type == EventType.ExecuteCommand) && m_EventBuffer.commandName == kSelectAllCommand)
                {
                    SelectWholeText();
                    consumed = true;
                }
            }
            if (consumed)
                RefreshLabel();
            if (eventData != null)
                eventData.Use();
        }

        protected EditResult HandleKey(Event evt)
        {
            int modifiers = (int)evt.modifiers;
            int platform = (int)Application.platform;
            bool commandKeyPlatform = platform == 0 || platform == 1 || platform == 3;
            bool ctrl = commandKeyPlatform ? (modifiers & 8) != 0 : (modifiers & 2) != 0;
            bool shift = (modifiers & 1) != 0;
            bool alt = (modifiers & 4) != 0;
            bool ctrlOnly = ctrl && !alt && !shift;

            switch ((int)evt.keyCode)
            {
                case 8: // backspace
                    DeleteBackward();
                    return EditResult.KeepEditing;
                case 127: // delete
                    DeleteForward();
                    return EditResult.KeepEditing;
                case 278: // home
                    JumpToStart(shift);
                    return EditResult.KeepEditing;
                case 279: // end
                    JumpToEnd(shift);
                    return EditResult.KeepEditing;
                case 97: // a
                    if (ctrlOnly)
                    {
                        SelectWholeText();
                        return EditResult.KeepEditing;
                    }
                    break;
                case 99: // c
                    if (ctrlOnly)
                    {
                        GUIUtility.systemCopyBuffer = ClipboardText();
                        return EditResult.KeepEditing;
                    }
                    break;
                case 118: // v
                    if (ctrlOnly)
                    {
                        AppendText(GUIUtility.systemCopyBuffer);
                        return EditResult.KeepEditing;
                    }
                    break;
                case 120: // x
                    if (ctrlOnly)
                    {
                        GUIUtility.systemCopyBuffer = ClipboardText();
                        DeleteSelection();
                        RaiseValueChanged();
                        RefreshLabel();
                        return EditResult.KeepEditing;
                    }
                    break;
                case 276: // left arrow
                    StepLeft(shift, ctrl);
                    return EditResult.KeepEditing;
                case 275: // right arrow
                    StepRight(shift, ctrl);
                    return EditResult.KeepEditing;
                case 273: // up arrow
                    StepUp(shift, true);
                    return EditResult.KeepEditing;
                case 274: // down arrow
                    StepDown(shift, true);
                    return EditResult.KeepEditing;
                case 13: // return
                case 271: // keypad enter
                    if (m_LineType != InputLineType.MultiLineNewline)
                        return EditResult.StopEditing;
                    break;
                case 27: // escape
                    m_Cancelled = true;
                    return EditResult.StopEditing;
            }

            char c = evt.character;
            if (!isMultiLine && (c == '\t' || c == '\n' || c == '\r'))
                return EditResult.KeepEditing;
            if (c == '\r' || c == (char)3)
                c = '\n';
            if (CanTypeChar(c))
                AppendChar(c);
            if (c == '\0' && CompositionLength() > 0)
                RefreshLabel();
            return EditResult.KeepEditing;
        }

        // A password never reaches the clipboard.
        string ClipboardText()
        {
            return m_InputType == InputTextType.Password ? string.Empty : SelectedText();
        }

        protected bool CanTypeChar(char c)
        {
            if (c == '\t' || c == '\n')
                return true;
            if (c == (char)127)
                return false;
            return m_TextComponent != null && m_TextComponent.font != null && m_TextComponent.font.HasCharacter(c);
        }

        // ---- Editing

        // Typed and pasted text; the keyboard platform types through its keyboard only.
        protected virtual void AppendText(string input)
        {
            if (m_ReadOnly || HasOnScreenKeyboard() || input == null)
                return;
            for (int i = 0; i < input.Length; i++)
            {
                char c = input[i];
                if (c >= ' ' || c == '\t' || c == '\n' || c == '\r')
                    AppendChar(c);
            }
        }

        protected virtual void AppendChar(char input)
        {
            if (m_ReadOnly || HasOnScreenKeyboard())
                return;
            if (m_OnValidateInput != null)
                input = m_OnValidateInput(text, anchorIndex, input);
            else if (m_CharacterValidation != InputValidation.None)
                input = ValidateChar(text, anchorIndex, input);
            if (input == '\0')
                return;
            InsertChar(input);
        }

        protected void InsertChar(char c)
        {
            if (m_ReadOnly)
                return;
            DeleteSelection();
            if (m_CharacterLimit > 0 && text.Length >= m_CharacterLimit)
                return;
            int at = Mathf.Clamp(m_SelectionAnchor, 0, m_Text.Length);
            m_Text = m_Text.Insert(at, c.ToString());
            anchorIndex = anchorIndex + 1;
            focusIndex = anchorIndex;
            RaiseValueChanged();
        }

        protected void DeleteSelection()
        {
            if (m_ReadOnly || !holdsTextSelection)
                return;
            int anchor = anchorIndex;
            int focus = focusIndex;
            string current = text;
            if (anchor < focus)
            {
                m_Text = current.Substring(0, anchor) + current.Substring(focus);
                focusIndex = anchor;
            }
            else
            {
                m_Text = current.Substring(0, focus) + current.Substring(anchor);
                anchorIndex = focus;
            }
        }

        protected void DeleteBackward()
        {
            if (m_ReadOnly)
                return;
            if (holdsTextSelection)
            {
                DeleteSelection();
            }
            else
            {
                int anchor = anchorIndex;
                if (anchor <= 0)
                    return;
                m_Text = text.Remove(anchor - 1, 1);
                anchorIndex = anchor - 1;
                focusIndex = anchor - 1;
            }
            RaiseValueChanged();
            RefreshLabel();
        }

        protected void DeleteForward()
        {
            if (m_ReadOnly)
                return;
            if (holdsTextSelection)
            {
                DeleteSelection();
            }
            else
            {
                int anchor = anchorIndex;
                if (anchor >= text.Length)
                    return;
                m_Text = text.Remove(anchor, 1);
            }
            RaiseValueChanged();
            RefreshLabel();
        }

        protected string SelectedText()
        {
            if (!holdsTextSelection)
                return string.Empty;
            int start = Math.Min(anchorIndex, focusIndex);
            int end = Math.Max(anchorIndex, focusIndex);
            string current = text;
            start = Mathf.Clamp(start, 0, current.Length);
            end = Mathf.Clamp(end, start, current.Length);
            return current.Substring(start, end - start);
        }

        // ---- Caret movement

        protected void SelectWholeText()
        {
            anchorIndex = text.Length;
            focusIndex = 0;
        }

        protected void JumpToEnd(bool shift)
        {
            if (shift)
            {
                focusIndex = text.Length;
            }
            else
            {
                anchorIndex = text.Length;
                focusIndex = anchorIndex;
            }
            RefreshLabel();
        }

        protected void JumpToStart(bool shift)
        {
            if (shift)
            {
                focusIndex = 0;
            }
            else
            {
                anchorIndex = 0;
                focusIndex = anchorIndex;
            }
            RefreshLabel();
        }

        protected void StepRight(bool shift, bool word)
        {
            if (holdsTextSelection && !shift)
            {
                int larger = Math.Max(anchorIndex, focusIndex);
                focusIndex = larger;
                anchorIndex = larger;
                return;
            }
            int p = word ? NextWordStart() : focusIndex + 1;
            if (!shift)
                anchorIndex = p;
            focusIndex = p;
        }

        protected void StepLeft(bool shift, bool word)
        {
            if (holdsTextSelection && !shift)
            {
                int smaller = Math.Min(anchorIndex, focusIndex);
                focusIndex = smaller;
                anchorIndex = smaller;
                return;
            }
            int p = word ? PreviousWordStart() : focusIndex - 1;
            if (!shift)
                anchorIndex = p;
            focusIndex = p;
        }

        protected int NextWordStart()
        {
            string current = text;
            if (focusIndex + 1 >= current.Length)
                return current.Length;
            int at = current.IndexOfAny(s_WordSeparators, focusIndex + 1);
            return at < 0 ? current.Length : at + 1;
        }

        protected int PreviousWordStart()
        {
            if (focusIndex - 2 < 0)
                return 0;
            int at = text.LastIndexOfAny(s_WordSeparators, focusIndex - 2);
            return at < 0 ? 0 : at + 1;
        }

        protected void StepUp(bool shift, bool toFirst)
        {
            if (holdsTextSelection && !shift)
            {
                int smaller = Math.Min(anchorIndex, focusIndex);
                focusIndex = smaller;
                anchorIndex = smaller;
            }
            int p = isMultiLine ? IndexOnLineAbove(focusIndex, toFirst) : 0;
            if (!shift)
                anchorIndex = p;
            focusIndex = p;
        }

        protected void StepDown(bool shift, bool toLast)
        {
            if (holdsTextSelection && !shift)
            {
                int larger = Math.Max(anchorIndex, focusIndex);
                focusIndex = larger;
                anchorIndex = larger;
            }
            int p = isMultiLine ? IndexOnLineBelow(focusIndex, toLast) : text.Length;
            focusIndex = p;
            if (!shift)
                anchorIndex = p;
        }

        // On the field's own layout of the whole text.
        int IndexOnLineAbove(int pos, bool toFirst)
        {
            TextGenerator gen = layoutGenerator;
            int visible = gen.CountVisibleCharacters();
            if (pos > visible)
                return 0;
            IList<UICharInfo> chars = gen.characters;
            IList<UILineInfo> lines = gen.lines;
            if (lines.Count == 0 || pos >= chars.Count)
                return toFirst ? 0 : pos;
            float x = chars[pos].cursorPos.x;
            int line = LineOfIndex(pos, lines);
            if (line <= 0)
                return toFirst ? 0 : pos;
            int end = lines[line].startCharIdx - 1;
            for (int i = lines[line - 1].startCharIdx; i < end; i++)
            {
                if (chars[i].cursorPos.x >= x)
                    return i;
            }
            return end;
        }

        int IndexOnLineBelow(int pos, bool toLast)
        {
            TextGenerator gen = layoutGenerator;
            int visible = gen.CountVisibleCharacters();
            if (pos >= visible)
                return text.Length;
            IList<UICharInfo> chars = gen.characters;
            IList<UILineInfo> lines = gen.lines;
            if (lines.Count == 0 || pos >= chars.Count)
                return text.Length;
            float x = chars[pos].cursorPos.x;
            int line = LineOfIndex(pos, lines);
            if (line + 1 >= lines.Count)
                return toLast ? text.Length : pos;
            int end = LineEndIndex(lines, visible, line + 1);
            for (int i = lines[line + 1].startCharIdx; i < end && i < chars.Count; i++)
            {
                if (chars[i].cursorPos.x >= x)
                    return i;
            }
            return end;
        }

        // ---- Pointer selection

        bool CanDragSelect(PointerEventRecord eventData)
        {
            return IsActive() && CanInteract() && eventData.button == PointerButton.Left && m_TextComponent != null && m_OpenKeyboard == null;
        }

        // The pointer's position in the text rectangle's plane.
        Vector2 TextLocalPoint(PointerEventRecord eventData, Camera camera)
        {
            Vector2 local;
            RectTransformUtility.ScreenPointToLocalPointOnRect(m_TextComponent.rectTransform, eventData.position, camera, out local);
            return local;
        }

        public override void ReceivePointerDown(PointerEventRecord eventData)
        {
            if (!CanDragSelect(eventData))
                return;
            if (EventSystem.current != null)
                EventSystem.current.SelectObject(gameObject, eventData);
            bool wasEditing = m_Focused;
            base.ReceivePointerDown(eventData);
            if (HasOnScreenKeyboard() && (m_OpenKeyboard == null || !m_OpenKeyboard.active))
            {
                ReceiveSelect(eventData);
                return;
            }
            if (wasEditing)
            {
                int index = IndexAtPoint(TextLocalPoint(eventData, eventData.pressCamera)) + m_VisibleStart;
                selectionFocusIndex = index;
                selectionAnchorIndex = index;
            }
            RefreshLabel();
            eventData.Use();
        }

        public virtual void ReceiveDragStart(PointerEventRecord eventData)
        {
            if (CanDragSelect(eventData))
                m_Dragging = true;
        }

        public virtual void ReceiveDragEnd(PointerEventRecord eventData)
        {
            if (CanDragSelect(eventData))
                m_Dragging = false;
        }

        public virtual void ReceiveDrag(PointerEventRecord eventData)
        {
            if (!CanDragSelect(eventData))
                return;
            selectionFocusIndex = IndexAtPoint(TextLocalPoint(eventData, eventData.pressCamera)) + m_VisibleStart;
            RequestCaretRedraw();
            m_DragOutside = !RectTransformUtility.RectangleContainsScreenPoint(m_TextComponent.rectTransform, eventData.position,
                                                                               eventData.pressCamera);
            if (m_DragOutside && m_DragScrollRoutine == null)
                m_DragScrollRoutine = StartCoroutine(DragScrollRoutine(eventData));
            eventData.Use();
        }

        // Steps the caret towards a pointer dragged outside the text: a line
        // every 0.1 s in a multi-line field, a character every 0.05 s otherwise.
        IEnumerator DragScrollRoutine(PointerEventRecord eventData)
        {
            while (m_Dragging && m_DragOutside)
            {
                Vector2 local = TextLocalPoint(eventData, eventData.pressCamera);
                Rect rect = m_TextComponent.rectTransform.rect;
                if (isMultiLine)
                {
                    if (local.y > rect.yMax)
                        StepUp(true, true);
                    else if (local.y < rect.yMin)
                        StepDown(true, true);
                }
                else
                {
                    if (local.x < rect.xMin)
                        StepLeft(true, false);
                    else if (local.x > rect.xMax)
                        StepRight(true, false);
                }
                RefreshLabel();
                yield return new WaitForSeconds(isMultiLine ? 0.1f : 0.05f);
            }
            m_DragScrollRoutine = null;
        }

        [Obsolete("This function is no longer used. Please use RectTransformUtility.ScreenPointToLocalPointInRectangle() instead.")]
        public Vector2 ScreenPointToTextLocal(Vector2 screen)
        {
            Canvas canvas = m_TextComponent != null ? m_TextComponent.canvas : null;
            if (canvas == null)
                return screen;
            Vector3 world = Vector3.zero;
            if (canvas.renderMode == RenderMode.ScreenSpaceOverlay)
            {
                world = m_TextComponent.transform.InverseTransformPoint(screen);
            }
            else
            {
                Camera camera = canvas.worldCamera;
                if (camera == null)
                    return Vector2.zero;
                Ray ray = camera.ScreenPointToRay(screen);
                Transform t = m_TextComponent.transform;
                var plane = new Plane(t.forward, t.position);
                float distance;
                plane.Raycast(ray, out distance);
                world = t.InverseTransformPoint(ray.GetPoint(distance));
            }
            return new Vector2(world.x, world.y);
        }
    }
}
