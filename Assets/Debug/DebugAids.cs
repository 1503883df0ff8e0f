using System;
using System.Collections.Generic;
using System.Globalization;
using VelmoEngine;
using VelmoEngine.UI;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // The menu's hidden button: a tap switches the global debug mode and the
    // two debug displays (the frame-rate label and the frame-rate graph).
    public class DebugToggleButton : ScriptBehaviour
    {
        public const float kRayLength = 1000f;

        public Collider hitCollider;
        // The camera whose rays test the button; the menu's root camera, the
        // touch hub's input camera until the scene names one.
        public Camera rayCamera;
        public FpsLabel fpsDisplay;
        public FrameRateGraph extraDisplay;
        [NonSerialized] public QXTouch activeTouch;
        [NonSerialized] TouchListHandler handler;

        public static bool debugOn;

        void Start()
        {
            if (hitCollider == null)
                hitCollider = GetComponent<Collider>();
            if (fpsDisplay == null)
                fpsDisplay = FindFirstObjectOfType<FpsLabel>();
            if (extraDisplay == null)
                extraDisplay = FindFirstObjectOfType<FrameRateGraph>();
            handler = HandleTouches;
            if (TouchInput.Instance != null)
                TouchInput.Instance.AddTouchHandler(handler, QXTouchPriority.Table[2]);
            if (ArrivedForwards(GameSettings.previousLevel, GameSettings.currentLevel))
                SetDisplays(false, true);
        }

        void OnDestroy()
        {
            if (handler != null && TouchInput.Instance != null)
                TouchInput.Instance.RemoveTouchHandler(handler);
        }

        // A first entry or a move forward, not a return from a later scene.
        public static bool ArrivedForwards(int previousLevel, int currentLevel)
        {
            return previousLevel == -1 || currentLevel >= previousLevel;
        }

        // Switches the displays the scene has with their statics; an arrival
        // clears the statics of displays the scene lacks too.
        internal void SetDisplays(bool show, bool evenWithoutDisplays)
        {
            if (fpsDisplay != null || evenWithoutDisplays)
                FpsLabel.showFps = show;
            if (fpsDisplay != null)
                fpsDisplay.gameObject.SetActive(show);
            if (extraDisplay != null || evenWithoutDisplays)
                FrameRateGraph.showGraph = show;
            if (extraDisplay != null)
            {
                extraDisplay.gameObject.SetActive(show);
                extraDisplay.enabled = show;
            }
        }

        Camera RayCamera()
        {
            return rayCamera != null ? rayCamera : TouchInput.InputCamera;
        }

        internal void HandleTouches(List<QXTouch> touches)
        {
            if (activeTouch == null)
            {
                QXTouch touch = TouchInput.FindTouchIn(touches, QXTouch.kBegan, false);
                if (touch == null)
                    return;
                RaycastHit hit;
                if (!hitCollider.Raycast(touch.GetTouchWorldRayFrom(RayCamera()), out hit, kRayLength))
                    return;
                debugOn = !debugOn;
                // The salon's developer flag: the overlay's five-finger
                // opening and the hair's debug label read it.
                GameController.debugHair = debugOn;
                SetDisplays(debugOn, false);
                activeTouch = touch;
                touch.claimed = true;
            }
            else if (activeTouch.phase == QXTouch.kEnded)
            {
                activeTouch.claimed = false;
                activeTouch = null;
            }
        }
    }

    // The average frame rate over half-second intervals, as text.
    public class FpsLabel : ScriptBehaviour
    {
        const string kFormat = "0.0";

        public Text text;
        public float interval = 0.5f;
        [NonSerialized] public float timeLeft;
        [NonSerialized] public float accumulated;
        [NonSerialized] public int frames;

        public static bool showFps = true;

        void Start()
        {
            if (showFps && text != null)
                timeLeft = interval;
            else
                gameObject.SetActive(false);
        }

        void Update()
        {
            Tick(Time.deltaTime, Time.timeScale);
        }

        internal void Tick(float deltaTime, float timeScale)
        {
            timeLeft -= deltaTime;
            accumulated += timeScale / deltaTime;
            frames += 1;
            if (timeLeft > 0f)
                return;
            text.text = (accumulated / frames).ToString(kFormat, CultureInfo.InvariantCulture);
            timeLeft = interval;
            accumulated = 0f;
            frames = 0;
        }
    }

    // Gives the frame-rate label on its object's canvas its text when the
    // scene wakes (stored scenes hold no UI-library components).
    public class FpsLabelText : ScriptBehaviour
    {
        public Font font;
        public int fontSize = 20;

        void Awake()
        {
            FpsLabel label = GetComponent<FpsLabel>();
            if (label == null || label.text != null)
                return;
            var made = new GameObject("Frame Rate Text");
            RectTransform rect = made.AddComponent<RectTransform>();
            made.transform.SetParent(transform, false);
            rect.anchorMin = new Vector2(0.85f, 0.93f);
            rect.anchorMax = new Vector2(1f, 1f);
            rect.sizeDelta = Vector2.zero;
            rect.anchoredPosition = Vector2.zero;
            made.AddComponent<CanvasRenderer>();
            Text text = made.AddComponent<Text>();
            text.font = font;
            text.fontSize = fontSize;
            text.color = Color.white;
            label.text = text;
        }
    }

    // A single set of debug objects made under this one on the first
    // switch and switched on and off together after.
    public class DebugObjectSet : ScriptBehaviour
    {
        const string kDuplicateError = "DebugObjectSet: a second set in the scene; the newer one is used";

        public List<GameObject> toggled = new List<GameObject>();
        public List<GameObject> persistent = new List<GameObject>();
        [NonSerialized] public GameObject[] instances;
        [NonSerialized] public bool built;
        [NonSerialized] public bool on;
        public bool showInInspector = true;

        public static DebugObjectSet instance;

        void Start()
        {
            if (instance != null && instance != this)
                Debug.LogError(string.Format(kDuplicateError));
            instance = this;
        }

        void OnDestroy()
        {
            if (ReferenceEquals(instance, this))
                instance = null;
        }

        public void Toggle()
        {
            if (!built)
            {
                instances = new GameObject[toggled.Count];
                for (int i = 0; i < toggled.Count; ++i)
                    instances[i] = MakeChild(toggled[i]);
                for (int i = 0; i < persistent.Count; ++i)
                    MakeChild(persistent[i]);
                built = true;
            }
            on = !on;
            for (int i = 0; i < instances.Length; ++i)
                instances[i].SetActive(on);
        }

        GameObject MakeChild(GameObject prefab)
        {
            var made = (GameObject)Object.Instantiate(prefab);
            made.transform.SetParent(transform, false);
            made.SetActive(true);
            return made;
        }

        public static bool IsOn()
        {
            return instance.on;
        }
    }

    // Hides its object on devices its filter is off for.
    public class DeviceFilteredObject : ScriptBehaviour
    {
        public DeviceFilter filter;

        void Start()
        {
            if (!filter.isOn)
                gameObject.SetActive(false);
        }
    }

    // A value range for the inspector, given as two integers or two floats.
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class MinMaxRangeAttribute : FieldAttributeBase
    {
        public readonly Vector2 range;
        public readonly bool givenAsFloats;

        public MinMaxRangeAttribute(int min, int max)
        {
            range = new Vector2(min, max);
        }

        public MinMaxRangeAttribute(float min, float max)
        {
            range = new Vector2(min, max);
            givenAsFloats = true;
        }
    }

    // Marks one field of the styling tools for the inspector.
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class FieldMarkerAttribute : FieldAttributeBase
    {
    }
}
