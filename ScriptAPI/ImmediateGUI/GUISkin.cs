using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // The text cursor and selection settings of a skin.
    [Serializable]
    public sealed class GUISettings
    {
        // Stored with the settings; nothing reads them.
#pragma warning disable 414
        [SerializeField] bool m_DoubleClickSelectsWord = true;
        [SerializeField] bool m_TripleClickSelectsLine = true;
#pragma warning restore 414
        [SerializeField] Color m_CursorColor = Color.white;
        [SerializeField] float m_CursorFlashSpeed = -1f;
        [SerializeField] Color m_SelectionColor = new Color(0.5f, 0.5f, 1f, 1f);

        public Color cursorColor { get { return m_CursorColor; } }
        public Color selectionColor { get { return m_SelectionColor; } }

        // Seconds a cursor blink takes; a negative value takes the engine's default.
        public float cursorFlashSpeed
        {
            get { return m_CursorFlashSpeed >= 0f ? m_CursorFlashSpeed : Internal_GetCursorFlashSpeed(); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern float Internal_GetCursorFlashSpeed();
    }

    // The styles controls draw with when the script gives none: twenty
    // built-in slots and any number of custom styles, found by name ignoring
    // case; one skin is current at a time.
    public sealed class GUISkin : ScriptableObject, IEnumerable
    {
        [SerializeField] Font m_Font;
        [SerializeField] GUIStyle m_box;
        [SerializeField] GUIStyle m_button;
        [SerializeField] GUIStyle m_toggle;
        [SerializeField] GUIStyle m_label;
        [SerializeField] GUIStyle m_textField;
        [SerializeField] GUIStyle m_textArea;
        [SerializeField] GUIStyle m_window;
        [SerializeField] GUIStyle m_horizontalSlider;
        [SerializeField] GUIStyle m_horizontalSliderThumb;
        [SerializeField] GUIStyle m_verticalSlider;
        [SerializeField] GUIStyle m_verticalSliderThumb;
        [SerializeField] GUIStyle m_horizontalScrollbar;
        [SerializeField] GUIStyle m_horizontalScrollbarThumb;
        [SerializeField] GUIStyle m_horizontalScrollbarLeftButton;
        [SerializeField] GUIStyle m_horizontalScrollbarRightButton;
        [SerializeField] GUIStyle m_verticalScrollbar;
        [SerializeField] GUIStyle m_verticalScrollbarThumb;
        [SerializeField] GUIStyle m_verticalScrollbarUpButton;
        [SerializeField] GUIStyle m_verticalScrollbarDownButton;
        [SerializeField] GUIStyle m_ScrollView;
        [SerializeField] internal GUIStyle[] m_CustomStyles;
        [SerializeField] GUISettings m_Settings = new GUISettings();
        [NonSerialized] Dictionary<string, GUIStyle> m_Styles;

        static GUIStyle ms_Error;
        internal delegate void SkinChangedDelegate();
        internal static SkinChangedDelegate m_SkinChanged;
        internal static GUISkin current;

        public GUISkin()
        {
            m_CustomStyles = new GUIStyle[1];
        }

        internal void OnEnable() { Apply(); }

        public Font font
        {
            get { return m_Font; }
            set
            {
                m_Font = value;
                if (current == this)
                    GUIStyle.SetDefaultFont(m_Font);
                Apply();
            }
        }

        public GUIStyle box { get { return m_box; } set { m_box = value; Apply(); } }
        public GUIStyle button { get { return m_button; } set { m_button = value; Apply(); } }
        public GUIStyle toggle { get { return m_toggle; } set { m_toggle = value; Apply(); } }
        public GUIStyle label { get { return m_label; } set { m_label = value; Apply(); } }
        public GUIStyle textField { get { return m_textField; } set { m_textField = value; Apply(); } }
        public GUIStyle textArea { get { return m_textArea; } set { m_textArea = value; Apply(); } }
        public GUIStyle window { get { return m_window; } set { m_window = value; Apply(); } }
        public GUIStyle horizontalSlider { get { return m_horizontalSlider; } set { m_horizontalSlider = value; Apply(); } }
        public GUIStyle horizontalSliderThumb { get { return m_horizontalSliderThumb; } set { m_horizontalSliderThumb = value; Apply(); } }
        public GUIStyle verticalSlider { get { return m_verticalSlider; } set { m_verticalSlider = value; Apply(); } }
        public GUIStyle verticalSliderThumb { get { return m_verticalSliderThumb; } set { m_verticalSliderThumb = value; Apply(); } }
        public GUIStyle horizontalScrollbar { get { return m_horizontalScrollbar; } set { m_horizontalScrollbar = value; Apply(); } }
        public GUIStyle horizontalScrollbarThumb { get { return m_horizontalScrollbarThumb; } set { m_horizontalScrollbarThumb = value; Apply(); } }
        public GUIStyle horizontalScrollbarLeftButton { get { return m_horizontalScrollbarLeftButton; } set { m_horizontalScrollbarLeftButton = value; Apply(); } }
        public GUIStyle horizontalScrollbarRightButton { get { return m_horizontalScrollbarRightButton; } set { m_horizontalScrollbarRightButton = value; Apply(); } }
        public GUIStyle verticalScrollbar { get { return m_verticalScrollbar; } set { m_verticalScrollbar = value; Apply(); } }
        public GUIStyle verticalScrollbarThumb { get { return m_verticalScrollbarThumb; } set { m_verticalScrollbarThumb = value; Apply(); } }
        public GUIStyle verticalScrollbarUpButton { get { return m_verticalScrollbarUpButton; } set { m_verticalScrollbarUpButton = value; Apply(); } }
        public GUIStyle verticalScrollbarDownButton { get { return m_verticalScrollbarDownButton; } set { m_verticalScrollbarDownButton = value; Apply(); } }
        public GUIStyle scrollView { get { return m_ScrollView; } set { m_ScrollView = value; Apply(); } }

        public GUIStyle[] customStyles { get { return m_CustomStyles; } set { m_CustomStyles = value; Apply(); } }

        public GUISettings settings { get { return m_Settings; } }

        // What a missing style name gives: red text, stretching in height.
        internal static GUIStyle errorStyle
        {
            get
            {
                if (ms_Error == null)
                    ms_Error = new GUIStyle();
                return ms_Error;
            }
        }

        internal void Apply()
        {
            if (m_CustomStyles == null)
                Debug.Log("GUISkin.customStyles is null: the skin keeps only its built-in styles.");
            BuildStyleCache();
        }

        // The slots' built-in names; the scrollbars' parts are found by the
        // scrollbar's name with "thumb", "leftbutton", "rightbutton",
        // "upbutton" or "downbutton" after it (see GUI).
        void BuildStyleCache()
        {
            GUIStyle[] slots = {
                m_box = m_box ?? new GUIStyle(),
                m_button = m_button ?? new GUIStyle(),
                m_toggle = m_toggle ?? new GUIStyle(),
                m_label = m_label ?? new GUIStyle(),
                m_window = m_window ?? new GUIStyle(),
                m_textField = m_textField ?? new GUIStyle(),
                m_textArea = m_textArea ?? new GUIStyle(),
                m_horizontalSlider = m_horizontalSlider ?? new GUIStyle(),
                m_horizontalSliderThumb = m_horizontalSliderThumb ?? new GUIStyle(),
                m_verticalSlider = m_verticalSlider ?? new GUIStyle(),
                m_verticalSliderThumb = m_verticalSliderThumb ?? new GUIStyle(),
                m_horizontalScrollbar = m_horizontalScrollbar ?? new GUIStyle(),
                m_horizontalScrollbarThumb = m_horizontalScrollbarThumb ?? new GUIStyle(),
                m_horizontalScrollbarLeftButton = m_horizontalScrollbarLeftButton ?? new GUIStyle(),
                m_horizontalScrollbarRightButton = m_horizontalScrollbarRightButton ?? new GUIStyle(),
                m_verticalScrollbar = m_verticalScrollbar ?? new GUIStyle(),
                m_verticalScrollbarThumb = m_verticalScrollbarThumb ?? new GUIStyle(),
                m_verticalScrollbarUpButton = m_verticalScrollbarUpButton ?? new GUIStyle(),
                m_verticalScrollbarDownButton = m_verticalScrollbarDownButton ?? new GUIStyle(),
                m_ScrollView = m_ScrollView ?? new GUIStyle(),
            };
            m_Styles = new Dictionary<string, GUIStyle>(StringComparer.OrdinalIgnoreCase);
            for (int i = 0; i < slots.Length; ++i)
            {
                slots[i].name = kSlotNames[i];
                m_Styles[kSlotNames[i]] = slots[i];
            }
            if (m_CustomStyles != null)
            {
                foreach (GUIStyle style in m_CustomStyles)
                {
                    if (style != null)
                        m_Styles[style.name] = style;
                }
            }
            errorStyle.stretchHeight = true;
            errorStyle.normal.textColor = Color.red;
        }

        static readonly string[] kSlotNames = {
            "box", "button", "toggle", "label", "window", "textfield", "textarea",
            "horizontalslider", "horizontalsliderthumb", "verticalslider", "verticalsliderthumb",
            "horizontalscrollbar", "horizontalscrollbarthumb", "horizontalscrollbarleftbutton", "horizontalscrollbarrightbutton",
            "verticalscrollbar", "verticalscrollbarthumb", "verticalscrollbarupbutton", "verticalscrollbardownbutton",
            "scrollview",
        };

        public GUIStyle GetStyle(string styleName)
        {
            GUIStyle style = FindStyle(styleName);
            if (style != null)
                return style;
            // Outside OnGUI there is no event to name.
            Event e = Event.current;
            string where = e != null ? " (event " + e.type + ")" : "";
            Debug.LogWarning("Unable to find style '" + styleName + "' in skin '" + name + "'" + where);
            return errorStyle;
        }

        public GUIStyle FindStyle(string styleName)
        {
            if (this == null)
            {
                Debug.LogError("GUISkin.FindStyle: the skin was destroyed");
                return null;
            }
            if (m_Styles == null)
                BuildStyleCache();
            GUIStyle style;
            if (styleName != null && m_Styles.TryGetValue(styleName, out style))
                return style;
            return null;
        }

        internal void MakeCurrent()
        {
            current = this;
            GUIStyle.SetDefaultFont(font);
            if (m_SkinChanged != null)
                m_SkinChanged();
        }

        public IEnumerator GetEnumerator()
        {
            if (m_Styles == null)
                BuildStyleCache();
            return m_Styles.Values.GetEnumerator();
        }
    }
}
