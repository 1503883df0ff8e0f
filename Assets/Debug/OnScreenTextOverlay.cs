using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;
using VelmoEngine;

namespace KavoSalon
{
    // The developer overlay: game code registers text lines and small
    // controls by name every frame it wants them and reads their values back
    // from the same call; an entry not asked for within 0.1 s goes. Hidden
    // until a developer opens it (the D key, or five fingers while the
    // salon's debug flag is set).
    public class OnScreenTextOverlay : Singleton<OnScreenTextOverlay>
    {
        public const float kEntryLifetime = 0.1f;
        public const int kOpenFingers = 5;
        const string kExpandCaption = "+ Debug";
        const string kCollapseCaption = "- Debug";

        // The skin the overlay draws with (the scene's own).
        public GUISkin skin;
        // Names starting with it are plain text lines.
        public string labelPrefix = "#line ";

        [NonSerialized] public bool visible;
        [NonSerialized] public bool collapsed;
        [NonSerialized] public bool toggleLatch;
        [NonSerialized] public Vector2 scrollPosition;
        [NonSerialized] public List<OverlayEntry> entries = new List<OverlayEntry>();
        [NonSerialized] public bool hideRequested;
        [NonSerialized] public StringBuilder sharedText = new StringBuilder(100);
        [NonSerialized] public float panelWidth;
        [NonSerialized] readonly List<OverlayEntry> expired = new List<OverlayEntry>();
        // A collapse asked for in one GUI event counts from the next layout
        // pass, so a pass's layout and its drawing see the same rows.
        [NonSerialized] bool collapseAsked;

        // ---- registration: each returns the entry's current value

        public void Text(string text)
        {
            Slider(labelPrefix + text, 0f, 0f, 0f);
        }

        // A new entry starts at value; an existing one keeps its own value and range.
        public float Slider(string name, float value, float min, float max)
        {
            var slider = (OverlaySlider)FindEntry(name);
            if (slider == null)
                slider = Add(new OverlaySlider(this, name, value, min, max));
            return slider.value;
        }

        public bool Toggle(string name, bool value)
        {
            var toggle = (OverlayToggle)FindEntry(name);
            if (toggle == null)
                toggle = Add(new OverlayToggle(this, name, value));
            return toggle.value;
        }

        public int Choice(string name, string[] options, int index)
        {
            var grid = (OverlayChoiceGrid)FindEntry(name);
            if (grid == null)
                grid = Add(new OverlayChoiceGrid(this, name, options, index));
            return grid.selected;
        }

        // An existing entry takes the new label and modulus; a new one starts at start.
        public int CounterButton(string name, string label, int start, int modulus)
        {
            var button = (OverlayCounterButton)FindEntry(name);
            if (button == null)
                return Add(new OverlayCounterButton(this, name, label, start, modulus)).count;
            button.label = label;
            button.modulus = modulus;
            return button.count;
        }

        // The first entry of that name, its use time refreshed; none when absent.
        public OverlayEntry FindEntry(string name)
        {
            int id = Shader.PropertyToID(name);
            for (int i = 0; i < entries.Count; ++i)
                if (entries[i].nameId == id)
                {
                    entries[i].lastUseTime = Time.time;
                    return entries[i];
                }
            return null;
        }

        T Add<T>(T entry) where T : OverlayEntry
        {
            entries.Add(entry);
            return entry;
        }

        // ---- control

        public bool IsVisible() { return visible; }
        public void Show() { visible = true; }
        public void RequestHide() { hideRequested = true; }
        public void ClearEntries() { entries.Clear(); }

        // ---- per frame

        // Five fingers count only while the salon's debug flag is set.
        public static bool OpenInput(int touchCount, bool debugFlag, bool keyDown, bool hideRequested)
        {
            return (touchCount >= kOpenFingers && debugFlag) || keyDown || hideRequested;
        }

        void Update()
        {
            bool input = OpenInput(Input.touchCount, GameController.debugHair, Input.GetKeyDown(KeyCode.D), hideRequested);
            Step(input, Time.time);
        }

        internal void Step(bool inputActive, float now)
        {
            if (inputActive && !toggleLatch)
            {
                visible = !visible;
                if (hideRequested)
                {
                    visible = false;
                    hideRequested = false;
                }
                toggleLatch = true;
            }
            else if (inputActive)
            {
                if (hideRequested)
                {
                    visible = false;
                    hideRequested = false;
                }
            }
            else
            {
                toggleLatch = false;
            }
            for (int i = 0; i < entries.Count; ++i)
                if (now - entries[i].lastUseTime > kEntryLifetime)
                    expired.Add(entries[i]);
            for (int i = 0; i < expired.Count; ++i)
                entries.Remove(expired[i]);
            expired.Clear();
        }

        // ---- the GUI pass

        // Half the width on a landscape screen, all of it on a portrait one.
        static float WidthShare(int width, int height)
        {
            return height < width ? 0.5f : 1f;
        }

        public static int FontSizeFor(int width, int height)
        {
            return (int)(WidthShare(width, height) * width * 0.05f);
        }

        public static Rect AreaFor(int width, int height)
        {
            float g = WidthShare(width, height);
            return new Rect((1f - g) * width, 0f, g * width, height);
        }

        void OnGUI()
        {
            if (!visible)
                return;
            if (Event.current.type == EventType.Layout && collapseAsked)
            {
                collapsed = true;
                collapseAsked = false;
            }
            GUISkin previous = GUI.skin;
            // A scene without a skin for the overlay gets one of its own, so
            // the sizes set here never reach the skin others draw with.
            if (skin == null)
                skin = OwnSkin(previous);
            GUI.skin = skin;
            int fontSize = FontSizeFor(Screen.width, Screen.height);
            skin.label.fontSize = fontSize;
            skin.button.fontSize = fontSize;
            skin.toggle.fontSize = fontSize;
            Rect area = AreaFor(Screen.width, Screen.height);
            panelWidth = area.width;
            GUILayout.BeginFixedArea(area);
            scrollPosition = GUILayout.BeginScrollArea(scrollPosition);
            if (collapsed)
            {
                if (GUILayout.Button(kExpandCaption))
                    collapsed = false;
            }
            else
            {
                if (GUILayout.Button(kCollapseCaption))
                    collapseAsked = true;
                for (int i = 0; i < entries.Count; ++i)
                    DrawRow(entries[i]);
            }
            GUILayout.EndScrollArea();
            GUILayout.EndFixedArea();
            GUI.skin = previous;
        }

        // Copies of the given skin's styles, with dark text on the rows.
        static GUISkin OwnSkin(GUISkin from)
        {
            var own = (GUISkin)ScriptableObject.CreateInstance(typeof(GUISkin));
            own.font = from.font;
            own.box = new GUIStyle(from.box);
            own.button = new GUIStyle(from.button);
            own.toggle = new GUIStyle(from.toggle);
            own.label = new GUIStyle(from.label);
            own.textField = new GUIStyle(from.textField);
            own.textArea = new GUIStyle(from.textArea);
            own.window = new GUIStyle(from.window);
            own.horizontalSlider = new GUIStyle(from.horizontalSlider);
            own.horizontalSliderThumb = new GUIStyle(from.horizontalSliderThumb);
            own.verticalSlider = new GUIStyle(from.verticalSlider);
            own.verticalSliderThumb = new GUIStyle(from.verticalSliderThumb);
            own.horizontalScrollbar = new GUIStyle(from.horizontalScrollbar);
            own.horizontalScrollbarThumb = new GUIStyle(from.horizontalScrollbarThumb);
            own.horizontalScrollbarLeftButton = new GUIStyle(from.horizontalScrollbarLeftButton);
            own.horizontalScrollbarRightButton = new GUIStyle(from.horizontalScrollbarRightButton);
            own.verticalScrollbar = new GUIStyle(from.verticalScrollbar);
            own.verticalScrollbarThumb = new GUIStyle(from.verticalScrollbarThumb);
            own.verticalScrollbarUpButton = new GUIStyle(from.verticalScrollbarUpButton);
            own.verticalScrollbarDownButton = new GUIStyle(from.verticalScrollbarDownButton);
            own.scrollView = new GUIStyle(from.scrollView);
            own.customStyles = from.customStyles;
            own.label.normal.textColor = new Color(0.25f, 0.05f, 0.15f, 1f);
            return own;
        }

        void DrawRow(OverlayEntry entry)
        {
            GUILayout.AddSpace(Screen.height / 50);
            GUILayout.BeginRow();
            if (entry.name.StartsWith(labelPrefix, StringComparison.Ordinal))
                GUILayout.Label(entry.name.Replace(labelPrefix, ""));
            else
                entry.Draw();
            GUILayout.EndRow();
        }
    }

    // One named row of the overlay; each kind draws its own controls.
    public class OverlayEntry
    {
        public string name;
        public int nameId;
        public float lastUseTime;
        public OnScreenTextOverlay panel;
        public StringBuilder sharedText;

        public OverlayEntry(OnScreenTextOverlay panel, string name)
        {
            this.name = name;
            nameId = Shader.PropertyToID(name);
            lastUseTime = Time.time;
            this.panel = panel;
            sharedText = panel.sharedText;
        }

        public virtual void Draw() {}
    }

    // A captioned slider; its caption shows the value cut to two decimals.
    public class OverlaySlider : OverlayEntry
    {
        const string kSeparator = ": ";
        const string kSuffix = "";

        public float value;
        public float minValue;
        public float maxValue;

        public OverlaySlider(OnScreenTextOverlay panel, string name, float value, float minValue, float maxValue)
            : base(panel, name)
        {
            this.value = value;
            this.minValue = minValue;
            this.maxValue = maxValue;
        }

        public string Caption()
        {
            sharedText.Length = 0;
            sharedText.Append(name).Append(kSeparator)
                      .Append((Mathf.Floor(value * 100f) / 100f).ToString(CultureInfo.InvariantCulture)).Append(kSuffix);
            return sharedText.ToString();
        }

        public override void Draw()
        {
            GUILayout.Button(Caption(), GUILayout.MaxWidth(panel.panelWidth * 0.5f));
            value = GUILayout.HorizontalSlider(value, minValue, maxValue);
        }
    }

    public class OverlayToggle : OverlayEntry
    {
        public bool value;

        public OverlayToggle(OnScreenTextOverlay panel, string name, bool value) : base(panel, name)
        {
            this.value = value;
        }

        public override void Draw()
        {
            value = GUILayout.Toggle(value, name, GUILayout.FixedWidth(Screen.width * 0.2f));
        }
    }

    // A grid of option buttons, three a row; the selected one is marked.
    public class OverlayChoiceGrid : OverlayEntry
    {
        const string kMarkBefore = "[";
        const string kMarkAfter = "]";
        const int kPerRow = 3;

        public string[] options;
        public int selected;

        public OverlayChoiceGrid(OnScreenTextOverlay panel, string name, string[] options, int selected) : base(panel, name)
        {
            this.options = options;
            this.selected = selected;
        }

        public string CaptionOf(int option)
        {
            return option == selected ? kMarkBefore + options[option] + kMarkAfter : options[option];
        }

        public override void Draw()
        {
            GUILayout.BeginColumn();
            for (int i = 0; i < options.Length; ++i)
            {
                if (i % kPerRow == 0)
                {
                    if (i > 0)
                        GUILayout.EndRow();
                    GUILayout.BeginRow();
                }
                if (GUILayout.Button(CaptionOf(i)))
                    selected = i;
            }
            if (options.Length > 0)
                GUILayout.EndRow();
            GUILayout.EndColumn();
        }
    }

    // A button that counts its presses: modulus 0 counts on, -1 resets to 0,
    // any other wraps.
    public class OverlayCounterButton : OverlayEntry
    {
        public string label;
        public int count;
        public int modulus;

        public OverlayCounterButton(OnScreenTextOverlay panel, string name, string label, int count, int modulus)
            : base(panel, name)
        {
            this.label = label;
            this.count = count;
            this.modulus = modulus;
        }

        public void Press()
        {
            if (modulus == 0)
                count = count + 1;
            else if (modulus == -1)
                count = 0;
            else
                count = (count + 1) % modulus;
        }

        public override void Draw()
        {
            GUI.backgroundColor = Color.black;
            // Eight tenths of the panel (the screen's on a portrait one): a
            // landscape screen's half-wide panel would scroll sideways for
            // a button of the screen's width, pushing other rows' buttons out.
            if (GUILayout.Button(label, GUILayout.FixedWidth(panel.panelWidth * 0.8f)))
                Press();
            GUI.backgroundColor = new Color(0f, 0f, 0f, 0f);
        }
    }

    // A button captioned with its selected option; each press steps to the
    // next, wrapping to the first. Made by its users, not by the overlay's
    // registration calls.
    public class OverlayChoiceCycle : OverlayEntry
    {
        public string[] options;
        public int selected = -1;

        public OverlayChoiceCycle(OnScreenTextOverlay panel, string name, string[] options, int selected) : base(panel, name)
        {
            this.options = options;
            this.selected = selected;
        }

        public void Press()
        {
            selected = (selected + 1) % options.Length;
        }

        public override void Draw()
        {
            if (GUILayout.Button(options[selected]))
                Press();
        }
    }
}
