using System;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // The lidded colour chart of the shelf: a finger dragged over it picks a
    // colour family (twelve columns counted from the right edge, two rows
    // from the top, a shade inside the row), the marker follows it, each new
    // cell sounds a semitone higher per column, and the chart's gradient
    // becomes the one the colour tool paints with. Its swatches ripple from
    // the finger's colour towards the gradient.
    public class ColorChart : TouchPart
    {
        public const int kColorToolId = 11;
        public const string kLidOpenState = "Lid Open";
        public const string kLidCloseState = "Lid Close";
        public const string kSwatchPropertyFormat = "_Swatch{0}";
        public const int kSwatches = 10;
        const float kLidFade = 0.3f;
        const float kColumnWidth = 0.083333336f;
        const float kSemitone = 1.05946f;
        const float kQuietest = 0.2f, kLoudest = 0.55f;
        const float kRowAVolume = 0.9f;
        const float kFirstFrameVolumeA = 0.36f, kFirstFrameVolumeB = 0.4f;
        const int kLastColumn = 11, kLastRow = 1;

        public ColorPaletteSet m_Palettes;
        public Renderer[] m_SwatchRenderers = new Renderer[0];
        public Animation m_LidAnimation;
        public ChartMarker m_Marker;
        public Object m_LidSound;
        public Object m_TouchSound;
        public Object m_RowSoundA, m_RowSoundB;
        public Object m_ScratchLoop;
        [NonSerialized] public SoundSource scratchSource;
        public Gradient m_Gradient = new Gradient();
        [NonSerialized] public GradientColorKey[] colorKeys = new GradientColorKey[0];
        [NonSerialized] public ToolShelf shelf;
        [NonSerialized] public GradientSelector colourPart;
        [NonSerialized] public QXTouch dragTouch;
        [NonSerialized] public Bounds chartBounds;
        [NonSerialized] public Vector3 startMarkerPosition;
        [NonSerialized] public PalettePick pick;
        [NonSerialized] public bool waitingForLid = true;
        [NonSerialized] public bool lidOpen;
        [NonSerialized] public Vector2 lastDragPoint;
        [NonSerialized] public Material swatchMaterial;
        [NonSerialized] public int[] swatchPropertyIds = new int[kSwatches];
        [NonSerialized] public Color[] swatchColors = new Color[kSwatches];
        [NonSerialized] public float swatchTime;
        [NonSerialized] public AnimationCurve swatchFollowCurve, blendCurve;
        [NonSerialized] public float swatchBlend, blendTimer;

        // The lid's clips (a test may set its own player).
        [NonSerialized] public IPartClipPlayer lidClips;
        // The touch's world point at a depth (the input camera's by default).
        [NonSerialized] public Func<QXTouch, float, Vector3> touchPoint = (touch, z) => touch.WorldPoint(z);
        [NonSerialized] public Func<bool> modeFlag = DefaultModeFlag;
        [NonSerialized] public Func<float> clock = () => Time.time;
        [NonSerialized] public Func<float> frameDelta = () => Time.deltaTime;

        static bool DefaultModeFlag()
        {
            GameController root = GameController.GetRoot();
            return root != null && root.ModeFlag;
        }

        IPartClipPlayer Lid
        {
            get
            {
                if (lidClips == null && m_LidAnimation != null)
                    lidClips = new EnginePartClipPlayer(m_LidAnimation);
                return lidClips;
            }
        }

        protected override void OnManagedInit()
        {
            if (IsPlaying)
                InitChart();
        }

        public void InitChart()
        {
            chartBounds = m_Collider != null ? m_Collider.bounds : new Bounds(transform.position, Vector3.zero);
            GameController root = GameController.GetRoot();
            Material source = null;
            if (root != null)
            {
                shelf = root.toolShelf;
                colourPart = root.salonModuleE;
                swatchFollowCurve = root.stylingSettings.swatchFollowCurve;
                blendCurve = root.stylingSettings.blendCurve;
                source = root.stylingSettings.swatchMaterial;
            }
            colorKeys = m_Gradient != null ? m_Gradient.colorKeys : new GradientColorKey[0];
            if (m_Palettes == null)
                // Not thrown: the chart stays, showing and picking nothing.
                Debug.LogError("Colour chart \"" + name + "\" has no palette set");
            else
                m_Palettes.PreparePalettes();
            if (source == null && m_SwatchRenderers.Length > 0 && m_SwatchRenderers[0] != null)
                source = m_SwatchRenderers[0].sharedMaterial;
            swatchMaterial = source != null ? new Material(source) : null;
            foreach (Renderer swatch in m_SwatchRenderers)
                if (swatch != null && swatchMaterial != null)
                    swatch.sharedMaterial = swatchMaterial;
            if (m_Palettes != null)
                StartColours();
        }

        void StartColours()
        {
            pick = m_Palettes.RandomPick();
            for (int i = 0; i < colorKeys.Length; ++i)
                colorKeys[i].color = m_Palettes.Evaluate(pick.column, pick.row, pick.position, colorKeys[i].time);
            WriteGradient();
            GameSettings.GetGameSettings().currentGradient = m_Gradient;
            float r = Random.Range(0f, 1f);
            for (int k = 0; k < kSwatches; ++k)
            {
                swatchColors[k] = m_Palettes.Evaluate(r > 0.5f ? 0 : kLastColumn, 0, 0f, k / 9f);
                swatchPropertyIds[k] = Shader.PropertyToID(string.Format(kSwatchPropertyFormat, k));
                if (swatchMaterial != null)
                    swatchMaterial.SetColor(swatchPropertyIds[k], swatchColors[k]);
            }
            Vector3 max = chartBounds.max, min = chartBounds.min;
            startMarkerPosition = max + Vector3.Scale(min - max, new Vector3((pick.column + Random.Range(0.25f, 0.5f)) / 12f,
                                                                              (pick.row + pick.position) * 0.5f, 0f));
        }

        void WriteGradient()
        {
            if (m_Gradient != null)
                m_Gradient.SetKeys(colorKeys, m_Gradient.alphaKeys);
        }

        public override void OnPartTouchBegan(QXTouch touch)
        {
            base.OnPartTouchBegan(touch);
            dragTouch = touch;
            if (touch != null)
                touch.claimed = true;
            else if (rack != null)
                rack.SelectTool(kColorToolId);
        }

        public override void OnOwnerTouchBegan()
        {
            if (lidOpen)
                return;
            lidOpen = true;
            if (Lid != null)
                Lid.CrossFade(kLidOpenState, kLidFade);
            ToolSoundPlayer.Instance.PlaySound(m_LidSound, 0f, -1f, -1f);
        }

        public override void OnOwnerTouchMoved()
        {
            base.OnOwnerTouchMoved();
            if (!modeFlag() || !lidOpen)
                return;
            lidOpen = false;
            if (Lid != null)
                Lid.CrossFade(kLidCloseState, kLidFade);
        }

        protected override void OnManagedUpdate()
        {
            base.OnManagedUpdate();
            Step(frameDelta());
        }

        // The cell under a point of the chart: the column counted from the
        // right edge, the row from the top and the position inside the row.
        public static void CellAt(Bounds b, float x, float y, out int column, out int row, out float position)
        {
            Vector3 size = b.size;
            float across = size.x > 0f ? (x - b.min.x) / size.x : 0f;
            float down = size.y > 0f ? 1f - (y - b.min.y) / size.y : 0f;
            column = Mathf.Min((int)((1f - across) / kColumnWidth), kLastColumn);
            row = Mathf.Min((int)(down * 2f), 1);
            position = Mathf.Clamp01((down - row * 0.5f) * 2f);
        }

        public void Step(float deltaTime)
        {
            IPartClipPlayer lid = Lid;
            if (waitingForLid && lidOpen && (lid == null || !lid.IsPlaying))
            {
                waitingForLid = false;
                if (dragTouch == null)
                {
                    if (m_Marker != null)
                        m_Marker.MoveTo(startMarkerPosition.x, startMarkerPosition.y, startMarkerPosition.z);
                    swatchTime = deltaTime + 1f;
                    blendTimer = -deltaTime;
                    swatchColors[0] = m_Gradient.Evaluate(0f);
                }
            }
            if (dragTouch != null)
            {
                if (dragTouch.phase == QXTouch.kEnded)
                {
                    if (rack != null)
                        rack.SelectTool(kColorToolId);
                    dragTouch = null;
                    swatchTime = deltaTime + 1f;
                }
                else
                {
                    if (shelf != null)
                        shelf.DisableDrag();
                    if (!waitingForLid && m_Palettes != null)
                        Drag(deltaTime);
                }
            }
            blendTimer += deltaTime;
            if (blendTimer >= 0f && blendCurve != null)
                swatchBlend = Mathf.MoveTowards(1f, 0f, blendCurve.Evaluate(blendTimer));
            if (swatchTime > 0f)
                RippleSwatches(deltaTime);
        }

        void Drag(float deltaTime)
        {
            QXTouch touch = dragTouch;
            float depth = chartBounds.center.z;
            Vector3 p = touchPoint(touch, depth);
            float x = Mathf.Clamp(p.x, chartBounds.min.x, chartBounds.max.x);
            float y = Mathf.Clamp(p.y, chartBounds.min.y, chartBounds.max.y);
            if (m_Marker != null)
                m_Marker.MoveTo(x, y, depth);
            int c, r;
            float h;
            CellAt(chartBounds, x, y, out c, out r, out h);
            bool cellChanged = c != pick.column || r != pick.row;
            pick.row = r;
            pick.column = c;

            swatchColors[0] = m_Palettes.Evaluate(c, r, h, Mathf.Lerp(0f, 0.5f, clock() % 1f));
            for (int i = 0; i < colorKeys.Length; ++i)
                colorKeys[i].color = m_Palettes.Evaluate(c, r, h, colorKeys[i].time);
            WriteGradient();
            if (colourPart != null)
                colourPart.SetCurrentHairGradient(m_Gradient);

            float m = (new Vector2(x, y) - lastDragPoint).sqrMagnitude;
            lastDragPoint = new Vector2(x, y);
            float v = m * 1500000f;
            bool firstFrame = touch.phase == QXTouch.kBegan;
            swatchTime = Mathf.MoveTowards(swatchTime, deltaTime + 1f, v);
            if (v > 10f || firstFrame)
            {
                swatchBlend = 1f;
                if (cellChanged)
                    blendTimer = -0.1f - deltaTime;
            }
            PlayDragSounds(touch, c, r, m, v, cellChanged, firstFrame);
        }

        void PlayDragSounds(QXTouch touch, int c, int r, float m, float v, bool cellChanged, bool firstFrame)
        {
            ISoundPlayer sounds = ToolSoundPlayer.Instance;
            float pan = ToolSoundPlayer.ScreenXToPan(touch.position.x);
            if (firstFrame)
                sounds.PlaySound(m_TouchSound, pan, -1f, -1f);
            bool lastCell = c == kLastColumn && r == kLastRow;
            if (cellChanged)
            {
                float volume;
                if (firstFrame)
                    volume = r == 0 ? kFirstFrameVolumeA : kFirstFrameVolumeB;
                else
                    volume = Mathf.Clamp(m * 150f, kQuietest, kLoudest) * (r == 0 ? kRowAVolume : 1f);
                sounds.PlaySound(r == 0 ? m_RowSoundA : m_RowSoundB, pan, volume, Mathf.Pow(kSemitone, c));
                if (lastCell)
                    sounds.PlaySound(m_RowSoundB, pan, volume, Mathf.Pow(kSemitone, 10f));
            }
            if (lastCell && v > 1f && touch.phase == QXTouch.kMoved)
                scratchSource = sounds.KeepPlaying(m_ScratchLoop, scratchSource, 0f);
        }

        void RippleSwatches(float deltaTime)
        {
            swatchTime -= deltaTime;
            for (int i = 1; i < kSwatches; ++i)
            {
                float t = i / 9f;
                Color target = Color.Lerp(m_Gradient.Evaluate(1f - t), swatchColors[i - 1], swatchBlend);
                float follow = swatchFollowCurve != null ? swatchFollowCurve.Evaluate(t) : 1f;
                swatchColors[i] = Color.Lerp(swatchColors[i], target, deltaTime * follow);
            }
            if (swatchMaterial == null)
                return;
            for (int i = 0; i < kSwatches; ++i)
                swatchMaterial.SetColor(swatchPropertyIds[i], swatchColors[i]);
        }

        protected override void OnManagedDestroy()
        {
            if (swatchMaterial != null)
                Destroy(swatchMaterial);
        }
    }
}
