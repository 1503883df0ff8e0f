using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoBench
{
    // An image whose mesh the benchmark builds directly.
    public class BenchImage : Image
    {
        public void Build(VertexHelper vh)
        {
            OnPopulateMesh(vh);
        }
    }

    // The meshes of 1,000 sliced and 100 tiled images (25 tiles each), and
    // their floor: the same vertices and triangles added to a vertex helper
    // in a plain loop.
    public static class UIImageMeshLoop
    {
        const int kSliced = 1000;
        const int kTiled = 100;

        static readonly List<BenchImage> s_Images = new List<BenchImage>();
        static readonly VertexHelper s_Helper = new VertexHelper();
        // Every image's mesh, as the floor adds it again.
        static readonly List<UIVertex[]> s_Meshes = new List<UIVertex[]>();

        public static void Setup(Sprite sliced, Sprite tiled)
        {
            var canvasObject = new GameObject("Bench Canvas");
            canvasObject.AddComponent<RectTransform>();
            canvasObject.AddComponent<Canvas>();
            for (int i = 0; i < kSliced + kTiled; i++)
            {
                bool isTiled = i >= kSliced;
                var go = new GameObject("image " + i);
                RectTransform rect = go.AddComponent<RectTransform>();
                go.transform.SetParent(canvasObject.transform, false);
                rect.sizeDelta = isTiled ? new Vector2(50f, 50f) : new Vector2(40f + i % 7, 30f);
                go.AddComponent<CanvasRenderer>();
                BenchImage image = go.AddComponent<BenchImage>();
                image.sprite = isTiled ? tiled : sliced;
                image.type = isTiled ? Image.ImageType.Tiled : Image.ImageType.Sliced;
                s_Images.Add(image);

                image.Build(s_Helper);
                var vertices = new UIVertex[s_Helper.vertexTotal];
                for (int v = 0; v < vertices.Length; v++)
                    s_Helper.ReadVertex(ref vertices[v], v);
                s_Meshes.Add(vertices);
            }
            Build(2);
            Floor(2);
            FloorWithReads(2);
        }

        // Builds every image's mesh; returns the vertices built.
        public static int Build(int count)
        {
            int total = 0;
            for (int pass = 0; pass < count; pass++)
            {
                for (int i = 0; i < s_Images.Count; i++)
                {
                    s_Images[i].Build(s_Helper);
                    total += s_Helper.vertexTotal;
                }
            }
            return total;
        }

        // The same vertices, four a quad with its two triangles.
        public static int Floor(int count)
        {
            return AddVertices(count, false);
        }

        // The floor with the engine reads each image's mesh cannot avoid: its
        // sprite's border, rectangle, outer and inner uvs, padding and pixels
        // per unit, the canvas's reference pixels per unit and pixel-perfect
        // flag, and the rectangle.
        public static int FloorWithReads(int count)
        {
            return AddVertices(count, true);
        }

        static int AddVertices(int count, bool withReads)
        {
            int total = 0;
            for (int pass = 0; pass < count; pass++)
            {
                for (int i = 0; i < s_Meshes.Count; i++)
                {
                    if (withReads)
                        s_Reads += ReadSprite(s_Images[i]);
                    UIVertex[] vertices = s_Meshes[i];
                    s_Helper.Clear();
                    for (int v = 0; v < vertices.Length; v += 4)
                    {
                        s_Helper.AddVertex(vertices[v].position, vertices[v].color, vertices[v].uv0);
                        s_Helper.AddVertex(vertices[v + 1].position, vertices[v + 1].color, vertices[v + 1].uv0);
                        s_Helper.AddVertex(vertices[v + 2].position, vertices[v + 2].color, vertices[v + 2].uv0);
                        s_Helper.AddVertex(vertices[v + 3].position, vertices[v + 3].color, vertices[v + 3].uv0);
                        s_Helper.AddTriangle(v, v + 1, v + 2);
                        s_Helper.AddTriangle(v + 2, v + 3, v);
                    }
                    total += s_Helper.vertexTotal;
                }
            }
            return total;
        }

        static float s_Reads;

        static float ReadSprite(BenchImage image)
        {
            Sprite s = image.sprite;
            Canvas canvas = image.canvas;
            Vector4 border = s.border;
            Rect spriteRect = s.rect;
            Vector4 outer = VelmoEngine.Sprites.DataUtility.GetOuterUV(s);
            Vector4 inner = VelmoEngine.Sprites.DataUtility.GetInnerUV(s);
            Vector4 padding = VelmoEngine.Sprites.DataUtility.GetPadding(s);
            float ppu = s.pixelsPerUnit / canvas.referencePixelsPerUnit;
            Rect r = canvas.pixelPerfect ? new Rect() : image.rectTransform.rect;
            return border.x + spriteRect.width + outer.x + inner.x + padding.x + ppu + r.width;
        }

        // The vertices one pass builds, for the harness's check.
        public static int VerticesPerPass(int unused)
        {
            int total = 0;
            for (int i = 0; i < s_Meshes.Count; i++)
                total += s_Meshes[i].Length;
            return total;
        }
    }
}
