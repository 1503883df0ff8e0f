using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Collects every message the engine logs, from any thread, and shows
    // them as a scrolling list of lines in a UI panel; an error opens the
    // panel. While it is open the touch hub hands no touches to the game.
    // The lists grow for the life of the scene: lines are never removed.
    public class DebugConsole : ScriptBehaviour
    {
        public RectTransform content;
        public Sprite logIcon;
        public Sprite warningIcon;
        public Sprite errorIcon;
        public GameObject linePrefab;
        public Text detailText;
        public Toggle openToggle;
        public GameObject panel;

        [NonSerialized] public List<string> messages = new List<string>();
        [NonSerialized] public List<string> stackTraces = new List<string>();
        [NonSerialized] public List<LogType> logTypes = new List<LogType>();
        [NonSerialized] public VerticalLayoutGroup layout;
        [NonSerialized] public int shownCount;
        // Batches that ended in a scroll to the end (one per update with news).
        [NonSerialized] internal int scrolls;

        // The panel's active state, followed every frame; the touch hub reads it.
        public static bool isOpen;

        public static readonly object logLock = new object();

        // Scratch copies of the news, taken under the lock.
        readonly List<string> newMessages = new List<string>();
        readonly List<string> newTraces = new List<string>();
        readonly List<LogType> newTypes = new List<LogType>();

        void OnEnable()
        {
            Application.AddAnyThreadLogHandler(HandleLog);
        }

        void OnDisable()
        {
            Application.RemoveAnyThreadLogHandler(HandleLog);
        }

        void Start()
        {
            if (content != null)
                layout = content.GetComponent<VerticalLayoutGroup>();
        }

        // Any thread.
        public void HandleLog(string message, string stackTrace, LogType type)
        {
            lock (logLock)
            {
                messages.Add(message);
                stackTraces.Add(stackTrace);
                logTypes.Add(type);
            }
        }

        // Errors, asserts and exceptions are the error kind.
        public enum LineKind { Log, Warning, Error }

        public static LineKind KindOf(LogType type)
        {
            return type == LogType.Log ? LineKind.Log : type == LogType.Warning ? LineKind.Warning : LineKind.Error;
        }

        public static bool IsError(LogType type)
        {
            return KindOf(type) == LineKind.Error;
        }

        public Sprite IconOf(LineKind kind)
        {
            return kind == LineKind.Log ? logIcon : kind == LineKind.Warning ? warningIcon : errorIcon;
        }

        void Update()
        {
            ShowNewLines();
            isOpen = panel != null && panel.activeSelf;
        }

        internal void ShowNewLines()
        {
            lock (logLock)
            {
                for (int i = shownCount; i < messages.Count; ++i)
                {
                    newMessages.Add(messages[i]);
                    newTraces.Add(stackTraces[i]);
                    newTypes.Add(logTypes[i]);
                }
            }
            if (newMessages.Count == 0)
                return;
            bool anyError = false;
            for (int i = 0; i < newMessages.Count; ++i)
            {
                LogLine line = ((GameObject)Object.Instantiate(linePrefab)).GetComponent<LogLine>();
                line.gameObject.SetActive(true);
                LogType type = newTypes[i];
                LineKind kind = KindOf(type);
                bool error = kind == LineKind.Error;
                anyError |= error;
                line.Setup(newMessages[i], IconOf(kind), error, detailText, newTraces[i]);
                line.transform.SetParent(content, false);
                shownCount += 1;
                if (i == newMessages.Count - 1)
                    FinishBatch(line, anyError);
            }
            newMessages.Clear();
            newTraces.Clear();
            newTypes.Clear();
        }

        void FinishBatch(LogLine last, bool anyError)
        {
            last.MakeCurrent();
            // The list's height must count the new lines before the scroll
            // to its end: the whole of the list is laid out now.
            if (layout != null)
                LayoutRebuildJob.RebuildImmediately(content);
            content.anchoredPosition = new Vector2(content.anchoredPosition.x, content.sizeDelta.y + 100f);
            scrolls += 1;
            if (anyError)
            {
                if (openToggle != null)
                    openToggle.isOn = true;
                panel.SetActive(true);
            }
        }
    }

    // One line of the console: its message, kind icon and, for the current
    // line, its stack trace in the console's shared detail text.
    public class LogLine : ScriptBehaviour
    {
        public Color errorColour = new Color(1f, 0.35f, 0.35f, 1f);
        public Graphic tintedGraphic;
        public Image icon;
        public Text messageText;
        [NonSerialized] public Text detailText;
        [NonSerialized] public string formattedTrace;
        [NonSerialized] public Outline outline;

        public static LogLine current;
        const string kLineBreak = "\n";
        public static readonly string bullet = "\u2022" + " ";

        // The line is made current in the frame it is made, before its
        // start: the outline is looked up when first needed.
        Outline LineOutline()
        {
            if (outline == null)
                outline = GetComponent<Outline>();
            return outline;
        }

        void Start()
        {
            LineOutline();
        }

        public void Setup(string message, Sprite iconSprite, bool isError, Text detail, string stackTrace)
        {
            messageText.text = message;
            icon.sprite = iconSprite;
            if (isError)
                tintedGraphic.color = errorColour;
            detailText = detail;
            formattedTrace = FormatTrace(stackTrace);
        }

        // Every line of the trace after a bullet; trailing line ends dropped.
        public static string FormatTrace(string stackTrace)
        {
            string trimmed = (stackTrace ?? string.Empty).TrimEnd('\r', '\n');
            return bullet + trimmed.Replace(kLineBreak, kLineBreak + bullet);
        }

        public void MakeCurrent()
        {
            // The previous current line may belong to a scene since unloaded.
            if (current != null && current != this)
                current.ClearHighlight();
            current = this;
            if (detailText != null)
                detailText.text = formattedTrace;
            SetOutlineAlpha(0.5f);
        }

        public void ClearHighlight()
        {
            SetOutlineAlpha(0f);
        }

        void SetOutlineAlpha(float alpha)
        {
            Outline edge = LineOutline();
            if (edge == null)
                return;
            Color colour = edge.shadowColour;
            colour.a = alpha;
            edge.shadowColour = colour;
        }
    }

    // Groups a serialised field under a heading with a note, for the inspector.
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class FieldGroupAttribute : FieldAttributeBase
    {
        public readonly string group;
        public readonly string note;

        public FieldGroupAttribute(string group, string note)
        {
            this.group = group;
            this.note = note;
        }
    }

    // Shows an integer field as a choice of labelled values, for the inspector.
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class IntPopupAttribute : FieldAttributeBase
    {
        public readonly string[] labels;
        public readonly int[] values;

        public IntPopupAttribute(string[] labels, int[] values)
        {
            this.labels = labels;
            this.values = values;
        }
    }
}
