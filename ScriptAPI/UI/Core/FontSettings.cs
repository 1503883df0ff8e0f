using System;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // The font options of a text element. A record made by new has every
    // field zero; defaultFontSettings holds the editor's starting values.
    [Serializable]
    public class FontSettings : ISerializationCallbackReceiver
    {
        internal const int kLargestSize = 300;

        [FormerlySerializedAs("font")] [SerializeField] Font m_Font;
        [FormerlySerializedAs("fontSize")] [SerializeField] int m_FontSize;
        [FormerlySerializedAs("fontStyle")] [SerializeField] FontStyle m_FontStyle;
        [SerializeField] bool m_BestFit;
        [SerializeField] int m_MinSize;
        [SerializeField] int m_MaxSize;
        [FormerlySerializedAs("alignment")] [SerializeField] TextAnchor m_Alignment;
        [SerializeField] bool m_GeometryAlignment;
        [FormerlySerializedAs("richText")] [SerializeField] bool m_RichText;
        [SerializeField] int m_HorizontalOverflow;
        [SerializeField] int m_VerticalOverflow;
        [SerializeField] float m_LineSpacing;

        public static FontSettings defaultFontSettings
        {
            get
            {
                return new FontSettings
                {
                    m_FontSize = 14,
                    m_LineSpacing = 1f,
                    m_FontStyle = FontStyle.Normal,
                    m_BestFit = false,
                    m_MinSize = 10,
                    m_MaxSize = 40,
                    m_Alignment = TextAnchor.UpperLeft,
                    m_HorizontalOverflow = 0,
                    m_VerticalOverflow = 0,
                    m_RichText = true,
                    m_GeometryAlignment = false,
                };
            }
        }

        public Font font { get { return m_Font; } set { m_Font = value; } }
        public int fontSize { get { return m_FontSize; } set { m_FontSize = value; } }
        public FontStyle fontStyle { get { return m_FontStyle; } set { m_FontStyle = value; } }
        public bool bestFit { get { return m_BestFit; } set { m_BestFit = value; } }
        public int minSize { get { return m_MinSize; } set { m_MinSize = value; } }
        public int maxSize { get { return m_MaxSize; } set { m_MaxSize = value; } }
        public TextAnchor alignment { get { return m_Alignment; } set { m_Alignment = value; } }
        public bool geometryAlignment { get { return m_GeometryAlignment; } set { m_GeometryAlignment = value; } }
        public bool richText { get { return m_RichText; } set { m_RichText = value; } }
        public int horizontalOverflow { get { return m_HorizontalOverflow; } set { m_HorizontalOverflow = value; } }
        public int verticalOverflow { get { return m_VerticalOverflow; } set { m_VerticalOverflow = value; } }
        public float lineSpacing { get { return m_LineSpacing; } set { m_LineSpacing = value; } }

        public void OnBeforeSerialize() {}

        // Stored sizes from older or hand-edited data: the size first, then
        // the best-fit range around it.
        public void OnAfterDeserialize()
        {
            m_FontSize = Mathf.Clamp(m_FontSize, 0, kLargestSize);
            m_MinSize = Mathf.Clamp(m_MinSize, 0, m_FontSize);
            m_MaxSize = Mathf.Clamp(m_MaxSize, m_FontSize, kLargestSize);
        }
    }
}
