using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoBench
{
    // 200 labels of 40 characters whose strings change every pass: the
    // texts' own rebuild (the canvas pass), and its floor.
    public static class UITextLoop
    {
        const int kLabels = 200;
        const int kLength = 40;

        static Font s_Font;
        static Canvas s_Canvas;
        static readonly Text[] s_Texts = new Text[kLabels];
        static readonly RectTransform[] s_Rects = new RectTransform[kLabels];
        static readonly CanvasRenderer[] s_Renderers = new CanvasRenderer[kLabels];
        // Two strings a label, taken in turn: each pass lays every label out anew.
        static readonly string[,] s_Strings = new string[2, kLabels];
        static int s_Pass;
        static int s_FloorPass;

        // The floor's own generators (the texts' caches stay the texts'), lists and mesh.
        static readonly TextGenerator[] s_Generators = new TextGenerator[kLabels];
        static readonly List<UIVertex> s_Vertices = new List<UIVertex>();
        static readonly List<Component> s_Components = new List<Component>();
        static readonly UIVertex[] s_Quad = new UIVertex[4];
        static VertexHelper s_Helper;
        static Mesh s_Mesh;

        static string Label(int label, int turn)
        {
            string text = (turn == 0 ? "Salon chair " : "Mirror wall ") + label + ": wash, cut and colour, then dry";
            return text.PadRight(kLength, '.').Substring(0, kLength);
        }

        // Builds the labels; throws unless the floor lays a label out as its text does.
        public static void Setup(Font font)
        {
            s_Font = font;
            var canvasObject = new GameObject("Bench Canvas");
            canvasObject.AddComponent<RectTransform>();
            s_Canvas = canvasObject.AddComponent<Canvas>();
            for (int i = 0; i < kLabels; i++)
            {
                s_Strings[0, i] = Label(i, 0);
                s_Strings[1, i] = Label(i, 1);
                var go = new GameObject("label " + i);
                RectTransform rect = go.AddComponent<RectTransform>();
                go.transform.SetParent(canvasObject.transform, false);
                rect.sizeDelta = new Vector2(400f, 24f);
                rect.anchoredPosition = new Vector2(0f, i * 26f);
                s_Renderers[i] = go.AddComponent<CanvasRenderer>();
                Text text = go.AddComponent<Text>();
                text.font = font;
                text.text = s_Strings[1, i];
                s_Texts[i] = text;
                s_Rects[i] = rect;
                s_Generators[i] = new TextGenerator(kLength);
            }
            s_Helper = new VertexHelper();
            s_Mesh = new Mesh();
            Canvas.ForceUpdateCanvases();
            RebuildPass(2);
            Floor(2);

            // Both laid the last label out from the same string last.
            Text last = s_Texts[kLabels - 1];
            IList<UIVertex> drawn = last.textGenerator.vertices;
            if (s_Helper.vertexTotal != drawn.Count - 4 || s_Helper.vertexTotal < 4 * 30)
                throw new InvalidOperationException("the floor built " + s_Helper.vertexTotal + " vertices, the text " + (drawn.Count - 4));
            var v = new UIVertex();
            for (int i = 0; i < s_Helper.vertexTotal; i++)
            {
                s_Helper.ReadVertex(ref v, i);
                if (v.position != drawn[i].position || v.uv0 != drawn[i].uv0)
                    throw new InvalidOperationException("vertex " + i + " differs between the floor and the text");
            }
        }

        // New strings for every label, then the canvas pass; returns the labels rebuilt.
        public static int RebuildPass(int count)
        {
            for (int pass = 0; pass < count; pass++)
            {
                int turn = s_Pass++ & 1;
                for (int i = 0; i < kLabels; i++)
                    s_Texts[i].text = s_Strings[turn, i];
                Canvas.ForceUpdateCanvases();
            }
            return count * kLabels;
        }

        // What each label's rebuild cannot avoid, in a plain loop: the two
        // activity reads of the marks, the layout root search (the parent
        // and two component queries), the cull read, the rectangle reads of
        // the size test and of the layout, the font's four dynamic reads and
        // the canvas's two scale reads, the pivot, Populate, the
        // pixel-perfect read, GetVertices, the quads into a vertex helper,
        // the mesh modifier query, the mesh write and SetMesh.
        public static int Floor(int count)
        {
            for (int pass = 0; pass < count; pass++)
            {
                int turn = s_FloorPass++ & 1;
                for (int i = 0; i < kLabels; i++)
                {
                    Text text = s_Texts[i];
                    RectTransform rect = s_Rects[i];
                    CanvasRenderer renderer = s_Renderers[i];
                    if (!text.isActiveAndEnabled || !text.isActiveAndEnabled)
                        continue;
                    var parent = rect.parent as RectTransform;
                    parent.GetComponents(typeof(ILayoutChildDriver), s_Components);
                    rect.GetComponents(typeof(ILayoutDriver), s_Components);
                    if (renderer.cull)
                        continue;
                    Rect r = rect.rect;
                    if (r.width < 0f || r.height < 0f)
                        continue;
                    r = rect.rect;
                    Layout(i, s_Strings[turn, i], r, text.color, rect);
                    text.GetComponents(typeof(IMeshModifier), s_Components);
                    s_Helper.WriteToMesh(s_Mesh);
                    renderer.SetMesh(s_Mesh);
                }
            }
            return count * kLabels;
        }

        static void Layout(int label, string str, Rect r, Color color, RectTransform rect)
        {
            bool sized = s_Font.dynamic;
            float scale = s_Font.dynamic ? s_Canvas.scaleFactor : 1f;
            var settings = new TextGeneratorSettings();
            settings.font = s_Font;
            settings.color = color;
            settings.fontSize = sized ? 14 : 0;
            settings.lineSpacing = 1f;
            settings.richText = true;
            settings.scaleFactor = scale;
            settings.bestFitMinSize = sized ? 10 : 0;
            settings.bestFitMaxSize = sized ? 40 : 0;
            settings.extents = r.size;
            settings.pivot = rect.pivot;
            // Populate checks the font once more before laying out.
            TextGenerator generator = s_Generators[label];
            generator.Populate(str, settings);
            if (s_Canvas.pixelPerfect)
                throw new InvalidOperationException("the floor's canvas is not pixel-perfect");
            generator.GetVertices(s_Vertices);
            float unitsPerPixel = 1f / (s_Font.dynamic ? s_Canvas.scaleFactor : 1f);
            int quadVertices = s_Vertices.Count - 4;
            s_Helper.Clear();
            for (int i = 0; i < quadVertices; i++)
            {
                int q = i & 3;
                UIVertex v = s_Vertices[i];
                v.position *= unitsPerPixel;
                s_Quad[q] = v;
                if (q == 3)
                    s_Helper.AddQuadVertices(s_Quad);
            }
        }
    }
}
