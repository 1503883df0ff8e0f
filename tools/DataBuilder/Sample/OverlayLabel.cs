using System.Collections.Generic;
using System.Globalization;
using VelmoEngine;

namespace VelmoSample
{
    // "Velmo" in the built-in font on the overlay canvas, laid out by a text
    // generator each time the canvases are about to render (unchanged text
    // and settings hit the generator's cache) and handed to a canvas renderer
    // of its own. The font comes from a stored field.
    public class OverlayLabel : ScriptBehaviour
    {
        public Font font;

        TextGenerator m_Generator;
        CanvasRenderer m_Renderer;
        Mesh m_Mesh;
        readonly List<UIVertex> m_Vertices = new List<UIVertex>();
        readonly List<Vector3> m_Positions = new List<Vector3>();
        readonly List<Color32> m_Colors = new List<Color32>();
        readonly List<Vector2> m_UVs = new List<Vector2>();
        readonly List<int> m_Indices = new List<int>();
        bool m_Laid;

        void Start()
        {
            if (font == null)
            {
                Debug.LogWarning("OverlayLabel: no font");
                return;
            }
            var element = new GameObject("Overlay Label");
            element.transform.SetParent(transform, false);
            m_Renderer = element.AddComponent<CanvasRenderer>();
            m_Generator = new TextGenerator();
            m_Mesh = new Mesh();
            Canvas.willRenderCanvases += Layout;
            Font.textureRebuilt += OnFontTextureRebuilt;
        }

        void OnDestroy()
        {
            Canvas.willRenderCanvases -= Layout;
            Font.textureRebuilt -= OnFontTextureRebuilt;
        }

        // Glyphs moved in the font texture: lay the text out again.
        void OnFontTextureRebuilt(Font rebuilt)
        {
            if (rebuilt == font && m_Generator != null)
            {
                m_Generator.Invalidate();
                m_Laid = false;
            }
        }

        void Layout()
        {
            if (m_Renderer == null)
                return;
            float step = Screen.height * 0.1f;
            var settings = new TextGeneratorSettings
            {
                font = font,
                color = new Color(0.36f, 0.15f, 0.27f, 1f),
                fontSize = 32,
                scaleFactor = 1f,
                lineSpacing = 1f,
                anchor = TextAnchor.MiddleCenter,
                horizontalOverflowMode = 1,
                verticalOverflowMode = 1,
                extents = new Vector2(4f * step, step),
                pivot = new Vector2(0.5f, 0.5f),
            };
            if (!m_Generator.Populate("Velmo", settings) || m_Laid)
                return;
            m_Laid = true;
            m_Generator.GetVertices(m_Vertices);
            m_Positions.Clear();
            m_Colors.Clear();
            m_UVs.Clear();
            m_Indices.Clear();
            // Low on the screen, right of the middle, clear of the menu's
            // controls (the canvas's origin is its centre).
            float x = Screen.width * 0.3f;
            float y = -Screen.height * 0.5f + 0.55f * step;
            for (int i = 0; i + 3 < m_Vertices.Count; i += 4)
            {
                for (int k = 0; k < 4; ++k)
                {
                    UIVertex v = m_Vertices[i + k];
                    m_Positions.Add(new Vector3(v.position.x + x, v.position.y + y, 0f));
                    m_Colors.Add(v.color);
                    m_UVs.Add(v.uv0);
                }
                m_Indices.Add(i);
                m_Indices.Add(i + 1);
                m_Indices.Add(i + 2);
                m_Indices.Add(i + 2);
                m_Indices.Add(i + 3);
                m_Indices.Add(i);
            }
            m_Mesh.Clear();
            m_Mesh.SetVertices(m_Positions);
            m_Mesh.SetColors(m_Colors);
            m_Mesh.SetUVs(0, m_UVs);
            m_Mesh.SetTriangles(m_Indices, 0);
            m_Mesh.RecalculateBounds();
            m_Renderer.SetMesh(m_Mesh);
            m_Renderer.SetMaterial(Canvas.GetDefaultCanvasMaterial(), font.material.mainTexture);
            Vector3 min = m_Positions.Count > 0 ? m_Positions[0] : Vector3.zero, max = min;
            foreach (Vector3 p in m_Positions)
            {
                min = Vector3.Min(min, p);
                max = Vector3.Max(max, p);
            }
            // The vertex bounds in canvas units (origin at the screen's centre, y up).
            Debug.Log(string.Format(CultureInfo.InvariantCulture, "Overlay label: {0} glyphs in ({1:F1}, {2:F1}) - ({3:F1}, {4:F1})",
                                    m_Vertices.Count / 4, min.x, min.y, max.x, max.y));
        }
    }
}
