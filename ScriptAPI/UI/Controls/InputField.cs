using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // What a field holds; each but Custom is a preset of the four below.
    public enum InputContentType
    {
        Standard = 0,
        AutoCorrected = 1,
        IntegerNumber = 2,
        DecimalNumber = 3,
        Alphanumeric = 4,
        Name = 5,
        EmailAddress = 6,
        Password = 7,
        Pin = 8,
        Custom = 9,
    }

    public enum InputTextType
    {
        Standard = 0,
        AutoCorrect = 1,
        Password = 2,
    }

    // Which characters typing may add.
    public enum InputValidation
    {
        None = 0,
        Integer = 1,
        Decimal = 2,
        Alphanumeric = 3,
        Name = 4,
        EmailAddress = 5,
    }

    public enum InputLineType
    {
        SingleLine = 0,
        MultiLineSubmit = 1,
        MultiLineNewline = 2,
    }

    // What one key press does to the edit.
    public enum EditResult
    {
        KeepEditing = 0,
        StopEditing = 1,
    }

    // A single- or multi-line text entry: its text shows through a text
    // graphic; it is edited through the on-screen keyboard (polled each late
    // update) or, where there is none, through key events; a caret and a
    // selection highlight are drawn on a hidden object of its own. This file
    // holds the model: settings, presets and per-character validation.
    [ComponentMenu("UI/Input Field", 31)]
    public partial class InputField : Selectable, ISelectedTickReceiver, IDragStartReceiver, IDragReceiver, IDragEndReceiver,
                                      IPointerClickReceiver, ISubmitReceiver, IRebuildTarget
    {
        // The character to insert, or 0 to refuse; chained handlers run in
        // order and the last result counts.
        public delegate char ValidateInputHandler(string text, int charIndex, char addedChar);

        [Serializable]
        public class EndEditEvent : PersistentEvent<string> {}

        [Serializable]
        public class ValueChangedEvent : PersistentEvent<string> {}

        // Word jumps stop after white space and the punctuation between words.
        static readonly char[] s_WordSeparators = { ' ', '\t', '\n', '\r', '.', ',' };

        // The symbols an address's local part may hold besides letters, digits and '.'.
        const string kEmailSpecialCharacters = "!#$%&'*+-/=?^_`{|}~";

        [NonSerialized] protected TouchScreenKeyboard m_OpenKeyboard;

        [FormerlySerializedAs("text")] [SerializeField] protected Text m_TextComponent;
        [SerializeField] protected Graphic m_Placeholder;
        [SerializeField] InputContentType m_ContentType = InputContentType.Standard;
        [FormerlySerializedAs("inputType")] [SerializeField] InputTextType m_InputType = InputTextType.Standard;
        [FormerlySerializedAs("asteriskChar")] [SerializeField] char m_AsteriskChar = '*';
        [FormerlySerializedAs("keyboardType")] [SerializeField] TouchScreenKeyboardType m_KeyboardType = TouchScreenKeyboardType.Default;
        [SerializeField] InputLineType m_LineType = InputLineType.SingleLine;
        [FormerlySerializedAs("hideMobileInput")] [SerializeField] bool m_HideMobileInput;
        [FormerlySerializedAs("validation")] [SerializeField] InputValidation m_CharacterValidation = InputValidation.None;
        [FormerlySerializedAs("characterLimit")] [SerializeField] int m_CharacterLimit;
        [FormerlySerializedAs("m_OnSubmit")] [FormerlySerializedAs("onSubmit")] [FormerlySerializedAs("m_EndEdit")] [SerializeField]
        EndEditEvent m_OnEndEdit = new EndEditEvent();
        [FormerlySerializedAs("onValueChange")] [FormerlySerializedAs("m_OnValueChange")] [SerializeField]
        ValueChangedEvent m_OnValueChanged = new ValueChangedEvent();
        [FormerlySerializedAs("onValidateInput")] [SerializeField] ValidateInputHandler m_OnValidateInput;
        [SerializeField] Color m_CaretColor = new Color(50f / 255f, 50f / 255f, 50f / 255f, 1f);
        [SerializeField] bool m_CustomCaretColor;
        [FormerlySerializedAs("selectionColor")] [SerializeField] Color m_SelectionColor = new Color(168f / 255f, 206f / 255f, 255f / 255f, 192f / 255f);
        [FormerlySerializedAs("mValue")] [SerializeField] protected string m_Text = string.Empty;
        [ValueRange(0f, 4f)] [SerializeField] float m_CaretBlinkRate = 0.85f;
        [ValueRange(1f, 5f)] [SerializeField] int m_CaretWidth = 1;
        [SerializeField] bool m_ReadOnly;

        [NonSerialized] protected int m_SelectionAnchor;
        [NonSerialized] protected int m_SelectionFocus;

        // Tests take the key-event path of platforms without an on-screen
        // keyboard; the player always has one.
        internal static bool s_ForceKeyEvents;

        protected InputField() {}

        // ---- Properties

        public string text
        {
            get
            {
                if (m_OpenKeyboard != null && m_OpenKeyboard.active && HasOnScreenKeyboard() && EventSystem.current != null &&
                    EventSystem.current.currentSelection == gameObject)
                    return m_OpenKeyboard.text;
                return m_Text;
            }
            set
            {
                if (value == null)
                    value = string.Empty;
                if (string.Equals(text, value, StringComparison.Ordinal))
                    return;
                m_Text = value;
                if (m_OpenKeyboard != null)
                    m_OpenKeyboard.text = m_Text;
                // Neither end may point past the new text.
                if (m_Text.Length < m_SelectionAnchor)
                    m_SelectionAnchor = m_SelectionFocus = m_Text.Length;
                else if (m_Text.Length < m_SelectionFocus)
                    m_SelectionFocus = m_Text.Length;
                RaiseValueChanged();
                RefreshLabel();
            }
        }

        public bool isEditing { get { return m_Focused; } }

        public Text textGraphic
        {
            get { return m_TextComponent; }
            set { PropertySetters.SetClass(ref m_TextComponent, value); }
        }

        public Graphic placeholderGraphic
        {
            get { return m_Placeholder; }
            set { PropertySetters.SetClass(ref m_Placeholder, value); }
        }

        public EndEditEvent onEditEnded
        {
            get { return m_OnEndEdit; }
            set { PropertySetters.SetClass(ref m_OnEndEdit, value); }
        }

        public ValueChangedEvent onValueChanged
        {
            get { return m_OnValueChanged; }
            set { PropertySetters.SetClass(ref m_OnValueChanged, value); }
        }

        [Obsolete("onValueChange has been renamed to onValueChanged")]
        public ValueChangedEvent onValueChange
        {
            get { return onValueChanged; }
            set { onValueChanged = value; }
        }

        public ValidateInputHandler onValidateInput
        {
            get { return m_OnValidateInput; }
            set { PropertySetters.SetClass(ref m_OnValidateInput, value); }
        }

        // Blinks per second; 0 keeps the caret shown.
        public float blinkRate
        {
            get { return m_CaretBlinkRate; }
            set
            {
                if (PropertySetters.SetStruct(ref m_CaretBlinkRate, value) && m_Focused)
                    StartCaretBlink();
            }
        }

        public int caretThickness
        {
            get { return m_CaretWidth; }
            set { if (PropertySetters.SetStruct(ref m_CaretWidth, value)) RequestCaretRedraw(); }
        }

        public Color caretTint
        {
            get
            {
                if (m_CustomCaretColor)
                    return m_CaretColor;
                return m_TextComponent != null ? m_TextComponent.color : m_CaretColor;
            }
            set { if (PropertySetters.SetColor(ref m_CaretColor, value)) RequestCaretRedraw(); }
        }

        public bool useCaretTint
        {
            get { return m_CustomCaretColor; }
            set
            {
                if (m_CustomCaretColor == value)
                    return;
                m_CustomCaretColor = value;
                RequestCaretRedraw();
            }
        }

        public Color selectionColor
        {
            get { return m_SelectionColor; }
            set { if (PropertySetters.SetColor(ref m_SelectionColor, value)) RequestCaretRedraw(); }
        }

        // 0 is no limit; a negative limit is stored as 0.
        public int characterLimit
        {
            get { return m_CharacterLimit; }
            set { if (PropertySetters.SetStruct(ref m_CharacterLimit, Math.Max(0, value))) RefreshLabel(); }
        }

        public InputContentType contentType
        {
            get { return m_ContentType; }
            set { if (PropertySetters.SetStruct(ref m_ContentType, value)) ApplyContentType(); }
        }

        public InputLineType lineType
        {
            get { return m_LineType; }
            set
            {
                if (PropertySetters.SetStruct(ref m_LineType, value))
                    MakeCustomUnless(InputContentType.Standard, InputContentType.AutoCorrected);
            }
        }

        public InputTextType inputType
        {
            get { return m_InputType; }
            set { if (PropertySetters.SetStruct(ref m_InputType, value)) MakeCustom(); }
        }

        public TouchScreenKeyboardType keyboardType
        {
            get { return m_KeyboardType; }
            set { if (PropertySetters.SetStruct(ref m_KeyboardType, value)) MakeCustom(); }
        }

        public InputValidation validation
        {
            get { return m_CharacterValidation; }
            set { if (PropertySetters.SetStruct(ref m_CharacterValidation, value)) MakeCustom(); }
        }

        public char asteriskChar
        {
            get { return m_AsteriskChar; }
            set { if (PropertySetters.SetStruct(ref m_AsteriskChar, value)) RefreshLabel(); }
        }

        public bool readOnly
        {
            get { return m_ReadOnly; }
            set { m_ReadOnly = value; }
        }

        public bool isMultiLine
        {
            get { return m_LineType == InputLineType.MultiLineSubmit || m_LineType == InputLineType.MultiLineNewline; }
        }

        public bool wasCancelled { get { return m_Cancelled; } }

        // Platforms that can show their keyboard without its own entry line
        // honour the flag; elsewhere the entry line is always hidden.
        public bool effectiveHideMobileInput
        {
            get
            {
                switch ((int)Application.platform)
                {
                    case 8:
                    case 11:
                    case 22:
                    case 23:
                    case 31:
                        return m_HideMobileInput;
                    default:
                        return true;
                }
            }
            set { PropertySetters.SetStruct(ref m_HideMobileInput, value); }
        }

        // ---- Presets

        protected void ApplyContentType()
        {
            switch (m_ContentType)
            {
                case InputContentType.Standard:
                    SetPreset(m_LineType, InputTextType.Standard, TouchScreenKeyboardType.Default, InputValidation.None);
                    break;
                case InputContentType.AutoCorrected:
                    SetPreset(m_LineType, InputTextType.AutoCorrect, TouchScreenKeyboardType.Default, InputValidation.None);
                    break;
                case InputContentType.IntegerNumber:
                    SetPreset(InputLineType.SingleLine, InputTextType.Standard, TouchScreenKeyboardType.NumberPad, InputValidation.Integer);
                    break;
                case InputContentType.DecimalNumber:
                    SetPreset(InputLineType.SingleLine, InputTextType.Standard, TouchScreenKeyboardType.NumbersAndPunctuation,
                              InputValidation.Decimal);
                    break;
                case InputContentType.Alphanumeric:
                    SetPreset(InputLineType.SingleLine, InputTextType.Standard, TouchScreenKeyboardType.ASCIICapable,
                              InputValidation.Alphanumeric);
                    break;
                case InputContentType.Name:
                    SetPreset(InputLineType.SingleLine, InputTextType.Standard, TouchScreenKeyboardType.Default, InputValidation.Name);
                    break;
                case InputContentType.EmailAddress:
                    SetPreset(InputLineType.SingleLine, InputTextType.Standard, TouchScreenKeyboardType.EmailAddress,
                              InputValidation.EmailAddress);
                    break;
                case InputContentType.Password:
                    SetPreset(InputLineType.SingleLine, InputTextType.Password, TouchScreenKeyboardType.Default, InputValidation.None);
                    break;
                case InputContentType.Pin:
                    SetPreset(InputLineType.SingleLine, InputTextType.Password, TouchScreenKeyboardType.NumberPad, InputValidation.Integer);
                    break;
            }
        }

        // The preset writes the fields themselves: no events, no label update.
        void SetPreset(InputLineType line, InputTextType input, TouchScreenKeyboardType keyboard, InputValidation check)
        {
            m_LineType = line;
            m_InputType = input;
            m_KeyboardType = keyboard;
            m_CharacterValidation = check;
        }

        protected void MakeCustom()
        {
            MakeCustomUnless();
        }

        protected void MakeCustomUnless(params InputContentType[] allowed)
        {
            if (m_ContentType == InputContentType.Custom)
                return;
            if (Array.IndexOf(allowed, m_ContentType) >= 0)
                return;
            contentType = InputContentType.Custom;
        }

        // ---- Events

        protected void RaiseValueChanged()
        {
            if (m_OnValueChanged != null)
                m_OnValueChanged.Invoke(text);
        }

        protected void RaiseEndEdit()
        {
            if (m_OnEndEdit != null)
                m_OnEndEdit.Invoke(m_Text);
        }

        protected void RaiseValueChangedAndRefresh()
        {
            RaiseValueChanged();
            RefreshLabel();
        }

        // ---- Validation

        // The character to insert at pos of text, or 0 when the field's
        // validation refuses it.
        protected internal char ValidateChar(string text, int pos, char ch)
        {
            if (m_CharacterValidation == InputValidation.None || !enabled)
                return ch;
            switch (m_CharacterValidation)
            {
                case InputValidation.Integer:
                case InputValidation.Decimal:
                    return ValidateNumber(text, pos, ch, m_CharacterValidation == InputValidation.Decimal);
                case InputValidation.Alphanumeric:
                    return IsAsciiLetterOrDigit(ch) ? ch : '\0';
                case InputValidation.Name:
                    return ValidateName(text, pos, ch);
                case InputValidation.EmailAddress:
                    return ValidateEmail(text, pos, ch);
                default:
                    return '\0';
            }
        }

        char ValidateNumber(string text, int pos, char ch, bool allowPoint)
        {
            // Nothing goes before a leading minus.
            if (pos == 0 && text.Length > 0 && text[0] == '-')
                return '\0';
            if (ch >= '0' && ch <= '9')
                return ch;
            if (ch == '-' && (pos == 0 || anchorIndex == 0 || focusIndex == 0))
                return ch;
            if (ch == '.' && allowPoint && text.IndexOf('.') < 0)
                return ch;
            return '\0';
        }

        static bool IsAsciiLetterOrDigit(char ch)
        {
            return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        }

        // The character at index clamped into the text, or the given one for an empty text.
        static char ClampedCharAt(string text, int index, char whenEmpty)
        {
            if (text.Length == 0)
                return whenEmpty;
            return text[Mathf.Clamp(index, 0, text.Length - 1)];
        }

        static char ValidateName(string text, int pos, char ch)
        {
            char last = ClampedCharAt(text, pos, ' ');
            char next = ClampedCharAt(text, pos + 1, '\n');
            if (char.IsLetter(ch))
            {
                if (char.IsLower(ch) && last == ' ')
                    return char.ToUpper(ch);
                if (char.IsUpper(ch) && last != ' ' && last != '\'')
                    return char.ToLower(ch);
                return ch;
            }
            if (ch == ' ')
            {
                if (last == ' ' || last == '\'' || next == ' ' || next == '\'')
                    return '\0';
                return ch;
            }
            if (ch == '\'')
            {
                if (last == ' ' || last == '\'' || next == '\'' || text.IndexOf('\'') >= 0)
                    return '\0';
                return ch;
            }
            return '\0';
        }

        static char ValidateEmail(string text, int pos, char ch)
        {
            if (IsAsciiLetterOrDigit(ch))
                return ch;
            if (ch == '@' && text.IndexOf('@') < 0)
                return ch;
            if (kEmailSpecialCharacters.IndexOf(ch) >= 0)
                return ch;
            if (ch == '.')
            {
                char last = ClampedCharAt(text, pos, ' ');
                char next = ClampedCharAt(text, pos + 1, '\n');
                if (last != '.' && next != '.')
                    return ch;
            }
            return '\0';
        }
    }
}
