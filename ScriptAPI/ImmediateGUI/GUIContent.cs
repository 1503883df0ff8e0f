using System;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // What one control shows: text, image and tooltip. The native GUI reads
    // the three fields directly, in this order.
    [StructLayout(LayoutKind.Sequential)]
    public class GUIContent
    {
        [SerializeField] string m_Text = string.Empty;
        [SerializeField] Texture m_Image;
        [SerializeField] string m_Tooltip = string.Empty;

        // Shared scratch contents: a caller is done with one before the next
        // call that reuses it.
        static readonly GUIContent s_Text;
        static readonly GUIContent s_Image;
        static readonly GUIContent s_TextImage;
        public static GUIContent none;

        static GUIContent()
        {
            s_Text = new GUIContent();
            s_Image = new GUIContent();
            s_TextImage = new GUIContent();
            none = new GUIContent("");
        }

        public GUIContent() {}
        public GUIContent(string text) { m_Text = text; }
        public GUIContent(GUIContent src)
        {
            m_Text = src.m_Text;
            m_Image = src.m_Image;
            m_Tooltip = src.m_Tooltip;
        }

        public string text { get { return m_Text; } set { m_Text = value; } }
        public Texture image { get { return m_Image; } set { m_Image = value; } }
        public string tooltip { get { return m_Tooltip; } set { m_Tooltip = value; } }

        internal static GUIContent TempText(string text)
        {
            s_Text.m_Text = text;
            s_Text.m_Tooltip = string.Empty;
            return s_Text;
        }

        internal static GUIContent TempImage(Texture image)
        {
            s_Image.m_Image = image;
            s_Image.m_Tooltip = string.Empty;
            return s_Image;
        }

        internal static void ClearTemps()
        {
            s_Text.m_Text = string.Empty;
            s_Image.m_Image = null;
            s_TextImage.m_Text = string.Empty;
            s_TextImage.m_Image = null;
            s_Text.m_Tooltip = string.Empty;
            s_Image.m_Tooltip = string.Empty;
        }
    }
}
