using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Where text sits in its rectangle, row by row from the upper left.
    public enum TextAnchor
    {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8
    }

    public enum FontStyle
    {
        Normal = 0,
        Bold = 1,
        Italic = 2,
        BoldAndItalic = 3
    }

    // A font asset; dynamic fonts rasterise glyphs on demand into a texture
    // that the engine rebuilds when it runs out of room.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Font : Object
    {
        public delegate void FontTextureRebuildCallback();

        static Action<Font> s_TextureRebuilt;

        // Main thread only: a plain read-modify-write of the list.
        public static event Action<Font> textureRebuilt
        {
            add { s_TextureRebuilt = (Action<Font>)Delegate.Combine(s_TextureRebuilt, value); }
            remove { s_TextureRebuilt = (Action<Font>)Delegate.Remove(s_TextureRebuilt, value); }
        }

        public FontTextureRebuildCallback textureRebuildCallback;

        public extern Material material { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool dynamic { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int fontSize { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasCharacter(char c);

        // Called by the engine by name after it rebuilt the font's glyph texture.
        static void InvokeTextureRebuilt_Internal(Font font)
        {
            Action<Font> handlers = s_TextureRebuilt;
            if (handlers != null)
                handlers(font);
            if ((object)font == null)
                throw new NullReferenceException();
            if (font.textureRebuildCallback != null)
                font.textureRebuildCallback();
        }
    }

    // One laid-out character: its cursor position and advance.
    [StructLayout(LayoutKind.Sequential)]
    public struct UICharInfo
    {
        public Vector2 cursorPos;
        public float charWidth;
    }

    // One laid-out line: its first character, height and top.
    [StructLayout(LayoutKind.Sequential)]
    public struct UILineInfo
    {
        public int startCharIdx;
        public int height;
        public float topY;
    }

    // What a text generator lays a text out with.
    [StructLayout(LayoutKind.Sequential)]
    public struct TextGeneratorSettings
    {
        public Font font;
        public Color color;
        public int fontSize;
        public float lineSpacing;
        public bool richText;
        public float scaleFactor;
        public FontStyle fontStyle;
        public TextAnchor anchor;
        public bool alignToGlyphBounds;
        public bool bestFit;
        public int bestFitMinSize;
        public int bestFitMaxSize;
        public bool measureExtents;
        public int verticalOverflowMode;   // 1: unbounded height
        public int horizontalOverflowMode; // 1: no wrapping
        public Vector2 extents;
        public Vector2 pivot;
        public bool keepOutOfBounds;

        // Equal values first: the usual cache hit skips the tolerance arithmetic.
        static bool Near(float a, float b)
        {
            return a == b || Mathf.Approximately(a, b);
        }

        static bool Near(Color a, Color b)
        {
            return Near(a.r, b.r) && Near(a.g, b.g) && Near(a.b, b.b) && Near(a.a, b.a);
        }

        static bool Near(Vector2 a, Vector2 b)
        {
            return Near(a.x, b.x) && Near(a.y, b.y);
        }

        // The cache's comparison: exact for the whole-number and flag
        // settings, approximate for the real-valued ones.
        public bool Equals(TextGeneratorSettings other)
        {
            return Same(ref this, ref other);
        }

        // By reference: the cache compares without copying either record.
        internal static bool Same(ref TextGeneratorSettings a, ref TextGeneratorSettings other)
        {
            if (!(a.fontSize == other.fontSize && a.fontStyle == other.fontStyle && a.anchor == other.anchor &&
                  a.bestFitMinSize == other.bestFitMinSize && a.bestFitMaxSize == other.bestFitMaxSize &&
                  a.horizontalOverflowMode == other.horizontalOverflowMode && a.verticalOverflowMode == other.verticalOverflowMode &&
                  a.richText == other.richText && a.alignToGlyphBounds == other.alignToGlyphBounds && a.bestFit == other.bestFit &&
                  a.measureExtents == other.measureExtents && a.keepOutOfBounds == other.keepOutOfBounds &&
                  ((object)a.font == (object)other.font || a.font == other.font)))
                return false;
            // The usual hit has every real value unchanged: compared inline,
            // the tolerance only when one differs.
            if (a.color.r == other.color.r && a.color.g == other.color.g && a.color.b == other.color.b && a.color.a == other.color.a &&
                a.scaleFactor == other.scaleFactor && a.lineSpacing == other.lineSpacing && a.extents.x == other.extents.x &&
                a.extents.y == other.extents.y && a.pivot.x == other.pivot.x && a.pivot.y == other.pivot.y)
                return true;
            return Near(a.color, other.color) && Near(a.scaleFactor, other.scaleFactor) && Near(a.lineSpacing, other.lineSpacing) &&
                   Near(a.extents, other.extents) && Near(a.pivot, other.pivot);
        }
    }

    // Lays texts out natively and hands back their vertices, characters and
    // lines. Unchanged input reuses the last result; results are copied into
    // script lists once per layout, when asked for.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TextGenerator : IDisposable
    {
        internal IntPtr m_Ptr;
        string m_LastString;
        TextGeneratorSettings m_LastSettings;
        bool m_HasGenerated;
        bool m_LastValid;
        readonly List<UIVertex> m_Verts;
        readonly List<UICharInfo> m_Characters;
        readonly List<UILineInfo> m_Lines;
        bool m_CachedVerts;
        bool m_CachedCharacters;
        bool m_CachedLines;

        public TextGenerator() : this(50) {}

        public TextGenerator(int initialCapacity)
        {
            m_Verts = new List<UIVertex>((initialCapacity + 1) * 4);
            m_Characters = new List<UICharInfo>(initialCapacity + 1);
            m_Lines = new List<UILineInfo>(20);
            Init();
        }

        ~TextGenerator()
        {
            ((IDisposable)this).Dispose();
        }


        public void Dispose() { Dispose_cpp(); }

        public bool Populate(string str, TextGeneratorSettings settings)
        {
            if (m_HasGenerated && str == m_LastString && TextGeneratorSettings.Same(ref settings, ref m_LastSettings))
                return m_LastValid;
            return Regenerate(str, settings);
        }

        bool Regenerate(string str, TextGeneratorSettings settings)
        {
            m_LastString = str;
            m_HasGenerated = true;
            m_CachedVerts = false;
            m_CachedCharacters = false;
            m_CachedLines = false;
            m_LastSettings = settings;
            TextGeneratorSettings s = ValidatedSettings(settings);
            m_LastValid = Populate_Internal(str, s.font, s.color, s.fontSize, s.scaleFactor, s.lineSpacing, s.fontStyle, s.richText, s.bestFit,
                                            s.bestFitMinSize, s.bestFitMaxSize, s.verticalOverflowMode, s.horizontalOverflowMode, s.measureExtents,
                                            s.anchor, s.extents.x, s.extents.y, s.pivot.x, s.pivot.y, s.keepOutOfBounds, s.alignToGlyphBounds);
            return m_LastValid;
        }

        // Non-dynamic fonts come in one size and style, without best fit.
        static TextGeneratorSettings ValidatedSettings(TextGeneratorSettings settings)
        {
            if (settings.font != null && settings.font.dynamic)
                return settings;
            if (settings.fontSize != 0 || settings.fontStyle != FontStyle.Normal)
            {
                Debug.LogWarning("A font that is not dynamic has one size and style: the requested size and style are ignored.");
                settings.fontSize = 0;
                settings.fontStyle = FontStyle.Normal;
            }
            if (settings.bestFit)
            {
                Debug.LogWarning("A font that is not dynamic cannot best-fit a text: best fit is ignored.");
                settings.bestFit = false;
            }
            return settings;
        }

        bool Populate_Internal(string str, Font font, Color color, int fontSize, float scaleFactor, float lineSpacing, FontStyle style,
                               bool richText, bool resizeTextForBestFit, int resizeTextMinSize, int resizeTextMaxSize, int verticalOverFlow,
                               int horizontalOverflow, bool updateBounds, TextAnchor anchor, float extentsX, float extentsY, float pivotX,
                               float pivotY, bool generateOutOfBounds, bool alignByGeometry)
        {
            return INTERNAL_CALL_Populate_Internal_cpp(this, str, font, ref color, fontSize, scaleFactor, lineSpacing, style, richText,
                                                       resizeTextForBestFit, resizeTextMinSize, resizeTextMaxSize, verticalOverFlow,
                                                       horizontalOverflow, updateBounds, anchor, extentsX, extentsY, pivotX, pivotY,
                                                       generateOutOfBounds, alignByGeometry);
        }

        public void Invalidate() { m_HasGenerated = false; }

        public float MeasureTextWidth(string str, TextGeneratorSettings settings)
        {
            settings.horizontalOverflowMode = 1;
            settings.verticalOverflowMode = 1;
            settings.measureExtents = true;
            Populate(str, settings);
            return rectExtents.width;
        }

        public float MeasureTextHeight(string str, TextGeneratorSettings settings)
        {
            settings.verticalOverflowMode = 1;
            settings.measureExtents = true;
            Populate(str, settings);
            return rectExtents.height;
        }

        public Rect rectExtents
        {
            get
            {
                Rect value;
                INTERNAL_get_rectExtents(out value);
                return value;
            }
        }

        public IList<UIVertex> vertices
        {
            get
            {
                if (!m_CachedVerts)
                {
                    GetVertices(m_Verts);
                    m_CachedVerts = true;
                }
                return m_Verts;
            }
        }

        public IList<UICharInfo> characters
        {
            get
            {
                if (!m_CachedCharacters)
                {
                    GetCharacters(m_Characters);
                    m_CachedCharacters = true;
                }
                return m_Characters;
            }
        }

        public IList<UILineInfo> lines
        {
            get
            {
                if (!m_CachedLines)
                {
                    GetLines(m_Lines);
                    m_CachedLines = true;
                }
                return m_Lines;
            }
        }

        public void GetVertices(List<UIVertex> vertices) { GetVerticesInternal(vertices); }
        public void GetCharacters(List<UICharInfo> characters) { GetCharactersInternal(characters); }
        public void GetLines(List<UILineInfo> lines) { GetLinesInternal(lines); }

        // Four vertices per visible character.
        public int CountVisibleCharacters()
        {
            return string.IsNullOrEmpty(m_LastString) ? 0 : Math.Min(m_LastString.Length, Math.Max(0, (vertexCount - 4) / 4));
        }

        public extern int vertexCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int characterCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int lineCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Dispose_cpp();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rectExtents(out Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVerticesInternal(object vertices);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetCharactersInternal(object characters);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLinesInternal(object lines);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_Populate_Internal_cpp(
            TextGenerator self, string str, Font font, ref Color color, int fontSize, float scaleFactor, float lineSpacing, FontStyle style,
            bool richText, bool resizeTextForBestFit, int resizeTextMinSize, int resizeTextMaxSize, int verticalOverFlow, int horizontalOverflow,
            bool updateBounds, TextAnchor anchor, float extentsX, float extentsY, float pivotX, float pivotY, bool generateOutOfBounds,
            bool alignByGeometry);
    }
}
