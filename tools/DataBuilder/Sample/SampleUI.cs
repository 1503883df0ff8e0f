using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoSample
{
    // Hits the checker sprite wherever its renderer's bounds fall on the screen.
    public class SpriteScreenRaycaster : RaycasterBase
    {
        Renderer m_Target;

        public Renderer target
        {
            get { return m_Target; }
            set { m_Target = value; }
        }

        public override Camera raycastCamera
        {
            get
            {
                Camera[] cameras = Camera.allCameras;
                return cameras.Length > 0 ? cameras[0] : null;
            }
        }

        public override void Raycast(PointerEventRecord eventData, List<UIRaycastResult> resultAppendList)
        {
            Camera cam = raycastCamera;
            if (cam == null || m_Target == null)
                return;
            Bounds bounds = m_Target.bounds;
            Vector3 low = cam.WorldToScreenPoint(bounds.min);
            Vector3 high = cam.WorldToScreenPoint(bounds.max);
            Vector2 p = eventData.position;
            if (p.x < Mathf.Min(low.x, high.x) || p.x > Mathf.Max(low.x, high.x) ||
                p.y < Mathf.Min(low.y, high.y) || p.y > Mathf.Max(low.y, high.y))
                return;
            resultAppendList.Add(new UIRaycastResult
            {
                gameObject = m_Target.gameObject,
                module = this,
                distance = Vector3.Distance(cam.transform.position, bounds.center),
                screenPosition = p,
                index = resultAppendList.Count,
            });
        }
    }

    // A small square in one of two colours, drawn as the default quad;
    // a click swaps the colour and logs "UI: click <name>".
    public class Swatch : Graphic, IPointerClickReceiver
    {
        static readonly Color kFirst = new Color(0.30f, 0.70f, 0.55f, 1f);
        static readonly Color kSecond = new Color(0.95f, 0.60f, 0.20f, 1f);

        protected override void Awake()
        {
            base.Awake();
            color = kFirst;
        }

        public void ReceivePointerClick(PointerEventRecord eventData)
        {
            color = color == kFirst ? kSecond : kFirst;
            Debug.Log("UI: click " + gameObject.name);
        }
    }

    // The sample's UI events: an event system with the standalone module,
    // the sprite raycaster, and a trigger on the sprite that logs
    // "UI: <kind> <object>" for down, up and click; on the overlay canvas
    // "UI", a scaler, a graphic raycaster and a row of swatches with shadows.
    public class SampleUI : ScriptBehaviour
    {
        const string kSpriteName = "Checker Sprite";
        const string kCanvasName = "UI";

        // Stored by the data builder: the sliced "Frame" and the checker.
        public Sprite frame;
        public Sprite checker;

        void Start()
        {
            var system = new GameObject("EventSystem");
            system.AddComponent<EventSystem>();
            system.AddComponent<StandaloneInputModule>();

            AddSwatches();
            AddImages();
            AddControls();

            GameObject sprite = FindByName(kSpriteName);
            if (sprite == null)
            {
                Debug.LogWarning("SampleUI: no object named " + kSpriteName);
                return;
            }
            gameObject.AddComponent<SpriteScreenRaycaster>().target = sprite.GetComponent<Renderer>();

            EventTrigger trigger = sprite.AddComponent<EventTrigger>();
            AddLogEntry(trigger, TriggerEventKind.PointerDown, "down");
            AddLogEntry(trigger, TriggerEventKind.PointerUp, "up");
            AddLogEntry(trigger, TriggerEventKind.PointerClick, "click");
        }

        // The canvas scales with the screen against 1024 x 768, halfway
        // between width and height; three swatches sit in a row in the lower
        // left, laid out by a horizontal group.
        const float kSwatchSide = 92f;
        const int kSwatchCount = 3;

        static void AddSwatches()
        {
            Canvas canvas = null;
            foreach (Canvas c in FindObjectsOfType<Canvas>())
            {
                if (c.gameObject.name == kCanvasName)
                    canvas = c;
            }
            if (canvas == null)
            {
                Debug.LogWarning("SampleUI: no canvas named " + kCanvasName);
                return;
            }
            canvas.gameObject.AddComponent<GraphicRaycaster>();
            CanvasScaler scaler = canvas.gameObject.AddComponent<CanvasScaler>();
            scaler.scaleMode = CanvasScaleMode.ScaleWithScreen;
            scaler.referenceResolution = new Vector2(1024f, 768f);
            scaler.matchWidthOrHeight = 0.5f;

            var row = new GameObject("Swatches");
            var rowRect = row.AddComponent<RectTransform>();
            row.transform.SetParent(canvas.transform, false);
            rowRect.anchorMin = Vector2.zero;
            rowRect.anchorMax = Vector2.zero;
            rowRect.pivot = Vector2.zero;
            rowRect.anchoredPosition = new Vector2(32f, 32f);
            rowRect.sizeDelta = new Vector2(340f, 120f);
            HorizontalLayoutGroup group = row.AddComponent<HorizontalLayoutGroup>();
            group.padding = new RectOffset(8, 8, 8, 8);
            group.spacing = 8f;
            group.childAlignment = TextAnchor.MiddleCenter;
            group.expandChildWidth = false;
            group.expandChildHeight = false;

            for (int i = 1; i <= kSwatchCount; i++)
            {
                var swatch = new GameObject("Swatch " + i);
                swatch.AddComponent<RectTransform>();
                swatch.transform.SetParent(row.transform, false);
                LayoutElement element = swatch.AddComponent<LayoutElement>();
                element.preferredWidth = kSwatchSide;
                element.preferredHeight = kSwatchSide;
                swatch.AddComponent<CanvasRenderer>();
                swatch.AddComponent<Swatch>();
                Shadow shadow = swatch.AddComponent<Shadow>();
                shadow.shadowOffset = new Vector2(kSwatchSide * 0.08f, -kSwatchSide * 0.08f);
            }
        }

        // A row above the swatch: the sliced frame as a stencil mask
        // over a checker showing only where they overlap, the checker filled
        // radially to 0.6, the checker texture as a raw image, and a
        // rectangle mask showing the middle half of a sliced frame.
        void AddImages()
        {
            Canvas canvas = null;
            foreach (Canvas c in FindObjectsOfType<Canvas>())
            {
                if (c.gameObject.name == kCanvasName)
                    canvas = c;
            }
            if (canvas == null || frame == null || checker == null)
            {
                Debug.LogWarning("SampleUI: no canvas " + kCanvasName + " or no sprites for the images");
                return;
            }
            // Below the strand's rows and above the swatch, where the sample
            // frame checks look for nothing.
            float side = Screen.height * 0.12f;
            float y = -Screen.height * 0.17f;
            Image framed = AddImage("Frame Mask", canvas.transform, frame, new Vector2(-Screen.width * 0.4375f, y), new Vector2(side, side));
            framed.type = Image.ImageType.Sliced;
            framed.gameObject.AddComponent<Mask>();
            AddImage("Masked Checker", framed.transform, checker, new Vector2(side * 0.5f, -side * 0.5f), new Vector2(side, side));

            Image dial = AddImage("Checker Dial", canvas.transform, checker, new Vector2(-Screen.width * 0.3375f, y), new Vector2(side, side));
            dial.type = Image.ImageType.Filled;
            dial.fillMethod = Image.FillShape.Radial360;
            dial.fillAmount = 0.6f;

            GameObject rawObject = AddRect("Raw Checker", canvas.transform, new Vector2(-Screen.width * 0.2375f, y), new Vector2(side, side));
            rawObject.AddComponent<CanvasRenderer>();
            RawImage raw = rawObject.AddComponent<RawImage>();
            raw.texture = checker.texture;
            raw.receivesRaycasts = false;

            GameObject halving = AddRect("Halving Mask", canvas.transform, new Vector2(-Screen.width * 0.1375f, y), new Vector2(side * 0.5f, side));
            halving.AddComponent<RectMask2D>();
            AddImage("Halved Frame", halving.transform, frame, Vector2.zero, new Vector2(side, side)).type = Image.ImageType.Sliced;
        }

        static GameObject AddRect(string objectName, Transform parent, Vector2 position, Vector2 size)
        {
            var go = new GameObject(objectName);
            var rect = go.AddComponent<RectTransform>();
            go.transform.SetParent(parent, false);
            rect.sizeDelta = size;
            rect.anchoredPosition = position;
            return go;
        }

        static Image AddImage(string objectName, Transform parent, Sprite sprite, Vector2 position, Vector2 size)
        {
            GameObject go = AddRect(objectName, parent, position, size);
            go.AddComponent<CanvasRenderer>();
            Image image = go.AddComponent<Image>();
            image.sprite = sprite;
            // Pictures only: taps go past them.
            image.receivesRaycasts = false;
            return image;
        }

        // In the upper right of the scaled canvas, built by the control
        // factory from the sample sprites: a title, a "Tap" button, a toggle,
        // a slider of whole numbers from 0 to 4, an input field and a
        // dropdown of three options, each logging its events as "UI: ...".
        void AddControls()
        {
            Canvas canvas = FindCanvas();
            Font font = null;
            foreach (OverlayLabel label in FindObjectsOfType<OverlayLabel>())
                font = label.font;
            if (canvas == null || font == null)
            {
                Debug.LogWarning("SampleUI: no canvas or font for the controls");
                return;
            }
            var sprites = new ControlSprites
            {
                plainSprite = frame,
                backgroundSprite = frame,
                inputFieldSprite = frame,
                knobSprite = checker,
                checkmarkSprite = checker,
                dropdownArrowSprite = checker,
                maskSprite = frame,
            };
            Transform root = canvas.transform;

            GameObject titleObject = Place(ControlFactory.BuildText(sprites), root, font, new Vector2(-130f, -40f), new Vector2(240f, 36f));
            Text title = titleObject.GetComponent<Text>();
            title.text = "Velmo UI";
            title.fontSize = 24;
            title.alignment = TextAnchor.MiddleCenter;
            title.color = new Color(0.15f, 0.15f, 0.25f, 1f);

            GameObject buttonObject = Place(ControlFactory.BuildButton(sprites), root, font, new Vector2(-130f, -100f), new Vector2(160f, 44f));
            Text buttonLabel = buttonObject.GetComponentInChildren<Text>();
            buttonLabel.text = "Tap";
            buttonLabel.fontSize = 20;
            buttonObject.GetComponent<Button>().onClick.AddListener(() => Debug.Log("UI: Button clicked"));

            GameObject toggleObject = Place(ControlFactory.BuildToggle(sprites), root, font, new Vector2(-130f, -160f), new Vector2(160f, 36f));
            Toggle toggle = toggleObject.GetComponent<Toggle>();
            toggle.isOn = true;
            toggle.onValueChanged.AddListener(on => Debug.Log("UI: Toggle " + on));

            GameObject sliderObject = Place(ControlFactory.BuildSlider(sprites), root, font, new Vector2(-130f, -220f), new Vector2(200f, 20f));
            Slider slider = sliderObject.GetComponent<Slider>();
            slider.minValue = 0f;
            slider.maxValue = 4f;
            slider.wholeNumbers = true;
            slider.onValueChanged.AddListener(v => Debug.Log("UI: Slider " + v.ToString(System.Globalization.CultureInfo.InvariantCulture)));

            GameObject fieldObject = Place(ControlFactory.BuildInputField(sprites), root, font, new Vector2(-130f, -280f), new Vector2(200f, 36f));
            fieldObject.GetComponent<InputField>().onEditEnded.AddListener(typed => Debug.Log("UI: Input " + typed));

            GameObject dropdownObject = Place(ControlFactory.BuildDropdown(sprites), root, font, new Vector2(-130f, -340f), new Vector2(200f, 36f));
            dropdownObject.GetComponent<Dropdown>().onValueChanged.AddListener(v => Debug.Log("UI: Dropdown " + v));
        }

        // Top-level controls hang from the canvas's upper right corner; every
        // text of the control gets the sample's font.
        static GameObject Place(GameObject control, Transform canvas, Font font, Vector2 position, Vector2 size)
        {
            control.transform.SetParent(canvas, false);
            var rect = (RectTransform)control.transform;
            rect.anchorMin = Vector2.one;
            rect.anchorMax = Vector2.one;
            rect.anchoredPosition = position;
            rect.sizeDelta = size;
            foreach (Text text in control.GetComponentsInChildren<Text>(true))
                text.font = font;
            return control;
        }

        static Canvas FindCanvas()
        {
            foreach (Canvas c in FindObjectsOfType<Canvas>())
            {
                if (c.gameObject.name == kCanvasName)
                    return c;
            }
            return null;
        }

        static GameObject FindByName(string objectName)
        {
            foreach (SpriteRenderer renderer in FindObjectsOfType<SpriteRenderer>())
            {
                if (renderer.gameObject.name == objectName)
                    return renderer.gameObject;
            }
            return null;
        }

        static void AddLogEntry(EventTrigger trigger, TriggerEventKind kind, string text)
        {
            var entry = new EventTrigger.Entry { eventKind = kind };
            string objectName = trigger.gameObject.name;
            entry.callback.AddListener(e => Debug.Log("UI: " + text + " " + objectName));
            trigger.triggers.Add(entry);
        }
    }
}
