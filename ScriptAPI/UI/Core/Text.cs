using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // A string drawn with a font: the engine's generator lays it out into
    // quads, which are placed at the anchor with the canvas's pixel snapping.
    // It reports its preferred size to the layout; masks and clip regions
    // above it reach it as any maskable graphic.
    [ComponentMenu("UI/Text", 10)]
    public class Text : MaskableGraphicBase, ILayoutSizeProvider
    {
        [SerializeField] FontSettings m_FontSettings = FontSettings.defaultFontSettings;
        [TextAreaLines(3, 10)] [SerializeField] protected string m_Text = String.Empty;

        TextGenerator m_TextGenerator;
        TextGenerator m_LayoutTextGenerator;
        [NonSerialized] protected bool m_IgnoreFontRebuild;
        readonly UIVertex[] m_QuadScratch = new UIVertex[4];

        protected Text()
        {
            usesLegacyMeshPath = false;
        }

        public TextGenerator textGenerator
        {
            get
            {
                if (m_TextGenerator == null)
                    m_TextGenerator = string.IsNullOrEmpty(m_Text) ? new TextGenerator() : new TextGenerator(m_Text.Length);
                return m_TextGenerator;
            }
        }

        public TextGenerator layoutTextGenerator
        {
            get { return m_LayoutTextGenerator ?? (m_LayoutTextGenerator = new TextGenerator()); }
        }

        public virtual string text
        {
            get { return m_Text; }
            set
            {
                if (string.IsNullOrEmpty(value))
                {
                    if (string.IsNullOrEmpty(m_Text))
                        return;
                    m_Text = "";
                    MarkGeometryDirty();
                }
                else if (!string.Equals(m_Text, value, StringComparison.Ordinal))
                {
                    m_Text = value;
                    MarkGeometryDirty();
                    MarkLayoutDirty();
                }
            }
        }

        public Font font
        {
            get { return m_FontSettings.font; }
            set
            {
                if (ReferenceEquals(m_FontSettings.font, value))
                    return;
                FontRebuildTracker.UnregisterTextForFont(this);
                m_FontSettings.font = value;
                // A text that is not enabled registers when it is: one
                // destroyed before that would stay tracked.
                if (IsActive())
                    FontRebuildTracker.RegisterTextForFont(this);
                MarkAllDirty();
            }
        }

        void Changed()
        {
            MarkGeometryDirty();
            MarkLayoutDirty();
        }

        public bool richText
        {
            get { return m_FontSettings.richText; }
            set { if (m_FontSettings.richText != value) { m_FontSettings.richText = value; Changed(); } }
        }

        public bool bestFit
        {
            get { return m_FontSettings.bestFit; }
            set { if (m_FontSettings.bestFit != value) { m_FontSettings.bestFit = value; Changed(); } }
        }

        public int minSize
        {
            get { return m_FontSettings.minSize; }
            set { if (m_FontSettings.minSize != value) { m_FontSettings.minSize = value; Changed(); } }
        }

        public int maxSize
        {
            get { return m_FontSettings.maxSize; }
            set { if (m_FontSettings.maxSize != value) { m_FontSettings.maxSize = value; Changed(); } }
        }

        public TextAnchor alignment
        {
            get { return m_FontSettings.alignment; }
            set { if (m_FontSettings.alignment != value) { m_FontSettings.alignment = value; Changed(); } }
        }

        // Moves glyphs only: the layout size does not depend on it.
        public bool geometryAlignment
        {
            get { return m_FontSettings.geometryAlignment; }
            set { if (m_FontSettings.geometryAlignment != value) { m_FontSettings.geometryAlignment = value; MarkGeometryDirty(); } }
        }

        public int fontSize
        {
            get { return m_FontSettings.fontSize; }
            set { if (m_FontSettings.fontSize != value) { m_FontSettings.fontSize = value; Changed(); } }
        }

        public int horizontalOverflow
        {
            get { return m_FontSettings.horizontalOverflow; }
            set { if (m_FontSettings.horizontalOverflow != value) { m_FontSettings.horizontalOverflow = value; Changed(); } }
        }

        public int verticalOverflow
        {
            get { return m_FontSettings.verticalOverflow; }
            set { if (m_FontSettings.verticalOverflow != value) { m_FontSettings.verticalOverflow = value; Changed(); } }
        }

        public float lineSpacing
        {
            get { return m_FontSettings.lineSpacing; }
            set { if (m_FontSettings.lineSpacing != value) { m_FontSettings.lineSpacing = value; Changed(); } }
        }

        public FontStyle fontStyle
        {
            get { return m_FontSettings.fontStyle; }
            set { if (m_FontSettings.fontStyle != value) { m_FontSettings.fontStyle = value; Changed(); } }
        }

        public override Texture drawTexture
        {
            get
            {
                Font f = font;
                if (f != null && f.material != null && f.material.mainTexture != null)
                    return f.material.mainTexture;
                if (m_Material != null)
                    return m_Material.mainTexture;
                return base.drawTexture;
            }
        }

        // Dynamic glyphs are rendered one texel per screen pixel; a bitmap
        // font is scaled from its own size to the requested one.
        public float pixelsPerUnit
        {
            get
            {
                Canvas c = canvas;
                if (c == null)
                    return 1f;
                Font f = font;
                if (f == null || f.dynamic)
                    return c.scaleFactor;
                if (m_FontSettings.fontSize <= 0 || f.fontSize <= 0)
                    return 1f;
                return f.fontSize / (float)m_FontSettings.fontSize;
            }
        }

        public TextGeneratorSettings MakeGeneratorSettings(Vector2 extents)
        {
            var settings = new TextGeneratorSettings();
            Font f = font;
            bool sized = f != null && f.dynamic;
            settings.font = f;
            settings.color = color;
            settings.fontSize = sized ? m_FontSettings.fontSize : 0;
            settings.lineSpacing = m_FontSettings.lineSpacing;
            settings.richText = m_FontSettings.richText;
            settings.scaleFactor = pixelsPerUnit;
            settings.fontStyle = m_FontSettings.fontStyle;
            settings.anchor = m_FontSettings.alignment;
            settings.alignToGlyphBounds = m_FontSettings.geometryAlignment;
            settings.bestFit = m_FontSettings.bestFit;
            settings.bestFitMinSize = sized ? m_FontSettings.minSize : 0;
            settings.bestFitMaxSize = sized ? m_FontSettings.maxSize : 0;
            settings.measureExtents = false;
            settings.verticalOverflowMode = m_FontSettings.verticalOverflow;
            settings.horizontalOverflowMode = m_FontSettings.horizontalOverflow;
            settings.extents = extents;
            settings.pivot = rectTransform.pivot;
            settings.keepOutOfBounds = false;
            return settings;
        }

        public static Vector2 AnchorPivot(TextAnchor anchor)
        {
            switch (anchor)
            {
                case TextAnchor.UpperLeft: return new Vector2(0f, 1f);
                case TextAnchor.UpperCenter: return new Vector2(0.5f, 1f);
                case TextAnchor.UpperRight: return new Vector2(1f, 1f);
                case TextAnchor.MiddleLeft: return new Vector2(0f, 0.5f);
                case TextAnchor.MiddleCenter: return new Vector2(0.5f, 0.5f);
                case TextAnchor.MiddleRight: return new Vector2(1f, 0.5f);
                case TextAnchor.LowerLeft: return new Vector2(0f, 0f);
                case TextAnchor.LowerCenter: return new Vector2(0.5f, 0f);
                case TextAnchor.LowerRight: return new Vector2(1f, 0f);
                default: return Vector2.zero;
            }
        }

        // The engine rebuilt the font's glyph texture: the laid-out UVs are stale.
        public void OnFontTextureRebuilt()
        {
            if (this == null)
            {
                FontRebuildTracker.UnregisterTextForFont(this);
                return;
            }
            // While populating its own mesh the result is valid for this pass.
            if (m_IgnoreFontRebuild)
                return;
            textGenerator.Invalidate();
            if (!IsActive())
                return;
            // Mid-pass the new glyph coordinates are needed in this very pass.
            if (CanvasRebuildRegistry.IsInGraphicPhase() || CanvasRebuildRegistry.IsInLayoutPhase())
                RebuildGeometry();
            else
                MarkAllDirty();
        }

        protected override void RebuildGeometry()
        {
            if (font != null)
                base.RebuildGeometry();
        }

        protected override void OnPopulateMesh(VertexHelper toFill)
        {
            if (font == null)
                return;
            m_IgnoreFontRebuild = true;
            try
            {
                Rect r = rectTransform.rect;
                textGenerator.Populate(text, MakeGeneratorSettings(r.size));

                Vector2 pivot = AnchorPivot(m_FontSettings.alignment);
                var reference = new Vector2(r.xMin + (r.xMax - r.xMin) * pivot.x, r.yMin + (r.yMax - r.yMin) * pivot.y);
                Vector2 offset = SnapPointToPixels(reference) - reference;
                bool shift = offset.x != 0f || offset.y != 0f;

                IList<UIVertex> verts = textGenerator.vertices;
                float unitsPerPixel = 1f / pixelsPerUnit;
                // The generator ends with one extra quad for the last line, which is not drawn.
                int count = verts.Count - 4;
                toFill.Clear();
                for (int i = 0; i < count; ++i)
                {
                    int q = i & 3;
                    UIVertex v = verts[i];
                    v.position *= unitsPerPixel;
                    if (shift)
                    {
                        v.position.x += offset.x;
                        v.position.y += offset.y;
                    }
                    m_QuadScratch[q] = v;
                    if (q == 3)
                        toFill.AddQuadVertices(m_QuadScratch);
                }
            }
            finally
            {
                m_IgnoreFontRebuild = false;
            }
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            textGenerator.Invalidate();
            FontRebuildTracker.RegisterTextForFont(this);
        }

        protected override void OnDisable()
        {
            FontRebuildTracker.UnregisterTextForFont(this);
            base.OnDisable();
        }

        public virtual void ComputeHorizontalInput() {}
        public virtual void ComputeVerticalInput() {}
        public virtual float minWidth { get { return 0f; } }

        public virtual float preferredWidth
        {
            get
            {
                TextGeneratorSettings settings = MakeGeneratorSettings(Vector2.zero);
                return layoutTextGenerator.MeasureTextWidth(m_Text, settings) / pixelsPerUnit;
            }
        }

        public virtual float flexibleWidth { get { return -1f; } }
        public virtual float minHeight { get { return 0f; } }

        public virtual float preferredHeight
        {
            get
            {
                TextGeneratorSettings settings = MakeGeneratorSettings(new Vector2(rectTransform.rect.size.x, 0f));
                return layoutTextGenerator.MeasureTextHeight(m_Text, settings) / pixelsPerUnit;
            }
        }

        public virtual float flexibleHeight { get { return -1f; } }
        public virtual int layoutPriority { get { return 0; } }

        public override string ToString()
        {
            return m_Text;
        }
    }

    // Re-dirties every text of a font whose glyph texture the engine rebuilt.
    // One subscription serves every font, held while any text is tracked.
    public static class FontRebuildTracker
    {
        static readonly Dictionary<Font, List<Text>> m_Tracked = new Dictionary<Font, List<Text>>();
        static readonly Action<Font> s_OnRebuilt = FontTextureRebuilt;

        internal static bool subscribed { get; private set; }

        public static void RegisterTextForFont(Text t)
        {
            Font f = t.font;
            if (f == null)
                return;
            List<Text> texts;
            if (!m_Tracked.TryGetValue(f, out texts))
            {
                if (m_Tracked.Count == 0)
                {
                    Font.textureRebuilt += s_OnRebuilt;
                    subscribed = true;
                }
                texts = new List<Text>();
                m_Tracked.Add(f, texts);
            }
            if (!texts.Contains(t))
                texts.Add(t);
        }

        public static void UnregisterTextForFont(Text t)
        {
            Font f = t.font;
            if ((object)f == null)
                return;
            List<Text> texts;
            if (!m_Tracked.TryGetValue(f, out texts))
                return;
            texts.Remove(t);
            if (texts.Count > 0)
                return;
            m_Tracked.Remove(f);
            if (m_Tracked.Count == 0)
            {
                Font.textureRebuilt -= s_OnRebuilt;
                subscribed = false;
            }
        }

        // A destroyed text unregisters itself during the walk, so the walk
        // goes over a copy: every text of the font is reached.
        public static void FontTextureRebuilt(Font f)
        {
            List<Text> texts;
            if (!m_Tracked.TryGetValue(f, out texts))
                return;
            List<Text> walk = ReusableListPool<Text>.Get();
            walk.AddRange(texts);
            for (int i = 0; i < walk.Count; i++)
                walk[i].OnFontTextureRebuilt();
            ReusableListPool<Text>.Release(walk);
        }

        internal static int TrackedCount(Font f)
        {
            List<Text> texts;
            return m_Tracked.TryGetValue(f, out texts) ? texts.Count : 0;
        }
    }
}
