using VelmoEngine;
using VelmoEngine.UI;

namespace KavoSalon
{
    // Lays out the debug console's panel on its object's canvas when the
    // scene wakes (stored scenes hold no UI-library components): a dark
    // panel over the lower half of the screen with the list of lines, the
    // detail text and a close toggle, and the inactive line prefab. It hands
    // them to the console on the same object, and makes the scene an event
    // system when it has none, so the toggle can be tapped.
    public class DebugConsolePanel : ScriptBehaviour
    {
        public Font font;
        public int fontSize = 14;
        public float lineHeight = 20f;
        public Color panelColour = new Color(0f, 0f, 0f, 0.75f);

        RectTransform viewRect;
        RectTransform linesRect;
        bool followEnd;

        void Awake()
        {
            DebugConsole console = GetComponent<DebugConsole>();
            if (console != null)
                Build(console);
        }

        internal void Build(DebugConsole console)
        {
            Transform root = transform;
            // The close toggle takes taps through the UI's events.
            gameObject.AddComponent<GraphicRaycaster>();
            if (EventSystem.current == null)
            {
                var events = new GameObject("Console Event System");
                events.AddComponent<EventSystem>();
                events.AddComponent<StandaloneInputModule>();
            }
            GameObject panel = Rect("Console Panel", root, new Vector2(0f, 0f), new Vector2(1f, 0.5f));
            panel.AddComponent<CanvasRenderer>();
            panel.AddComponent<Image>().color = panelColour;

            // The lines scroll in a masked view; the list grows with its lines
            // from the view's top, and its scroll is kept within the view.
            GameObject view = Rect("Console View", panel.transform, new Vector2(0f, 0.3f), new Vector2(1f, 1f));
            view.AddComponent<RectMask2D>();
            GameObject content = Rect("Console Lines", view.transform, new Vector2(0f, 1f), new Vector2(1f, 1f));
            content.GetComponent<RectTransform>().pivot = new Vector2(0.5f, 1f);
            content.AddComponent<VerticalLayoutGroup>().expandChildHeight = false;
            content.AddComponent<ContentSizeFitter>().verticalFit = SizeFitMode.PreferredSize;
            viewRect = view.GetComponent<RectTransform>();
            linesRect = content.GetComponent<RectTransform>();
            GameObject detail = Rect("Console Detail", panel.transform, new Vector2(0f, 0f), new Vector2(1f, 0.3f));
            Text detailText = AddText(detail);

            GameObject close = Rect("Console Close", panel.transform, new Vector2(0.92f, 0.88f), new Vector2(1f, 1f));
            close.AddComponent<CanvasRenderer>();
            Image closeImage = close.AddComponent<Image>();
            closeImage.color = new Color(0.9f, 0.3f, 0.3f, 1f);
            Toggle toggle = close.AddComponent<Toggle>();
            toggle.targetGraphic = closeImage;
            toggle.isOn = false;
            toggle.onValueChanged.AddListener(on => Opened(panel, on));

            console.content = content.GetComponent<RectTransform>();
            console.layout = content.GetComponent<VerticalLayoutGroup>();
            console.panel = panel;
            console.detailText = detailText;
            console.openToggle = toggle;
            console.linePrefab = LinePrefab();
            panel.SetActive(false);
        }

        // The console scrolls past the end to show the newest line: from then
        // on the list keeps its last line at the view's bottom (its height is
        // known only once the canvas has laid it out), or its top at the
        // view's top while the lines fit.
        void LateUpdate()
        {
            if (linesRect == null)
                return;
            float end = Mathf.Max(0f, linesRect.rect.height - viewRect.rect.height);
            Vector2 at = linesRect.anchoredPosition;
            if (at.y > end)
                followEnd = true;
            float wanted = followEnd ? end : Mathf.Clamp(at.y, 0f, end);
            if (wanted != at.y)
                linesRect.anchoredPosition = new Vector2(at.x, wanted);
        }

        // The close toggle: off closes the panel; a tap leaves no UI object
        // selected, which would hold back the game's touches.
        static void Opened(GameObject panel, bool on)
        {
            panel.SetActive(on);
            if (EventSystem.current != null)
                EventSystem.current.SelectObject(null);
        }

        GameObject LinePrefab()
        {
            GameObject line = Rect("Console Line", transform, Vector2.zero, Vector2.one);
            line.SetActive(false);
            line.AddComponent<CanvasRenderer>();
            Image back = line.AddComponent<Image>();
            back.color = new Color(1f, 1f, 1f, 0.08f);
            Outline outline = line.AddComponent<Outline>();
            outline.shadowColour = new Color(1f, 1f, 0.4f, 0f);
            LayoutElement size = line.AddComponent<LayoutElement>();
            size.minHeight = lineHeight;
            size.preferredHeight = lineHeight;
            LogLine part = line.AddComponent<LogLine>();
            GameObject icon = Rect("Icon", line.transform, new Vector2(0f, 0f), new Vector2(0.03f, 1f));
            icon.AddComponent<CanvasRenderer>();
            GameObject message = Rect("Message", line.transform, new Vector2(0.04f, 0f), new Vector2(1f, 1f));
            part.tintedGraphic = back;
            part.icon = icon.AddComponent<Image>();
            part.messageText = AddText(message);
            line.GetComponent<RectTransform>().sizeDelta = new Vector2(0f, lineHeight);
            return line;
        }

        Text AddText(GameObject at)
        {
            at.AddComponent<CanvasRenderer>();
            Text text = at.AddComponent<Text>();
            text.font = font;
            text.fontSize = fontSize;
            text.color = Color.white;
            return text;
        }

        static GameObject Rect(string name, Transform parent, Vector2 anchorMin, Vector2 anchorMax)
        {
            var made = new GameObject(name);
            RectTransform rect = made.AddComponent<RectTransform>();
            made.transform.SetParent(parent, false);
            rect.anchorMin = anchorMin;
            rect.anchorMax = anchorMax;
            rect.sizeDelta = Vector2.zero;
            rect.anchoredPosition = Vector2.zero;
            return made;
        }
    }
}
