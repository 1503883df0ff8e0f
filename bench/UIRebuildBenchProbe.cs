using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoBench
{
    // A plain graphic: the default quad.
    public class BenchQuad : Graphic {}

    // The canvas rebuild pass over 1,000 dirty quads, its floor and a
    // raycast over the same quads.
    public static class UIRebuildLoop
    {
        const int kGraphics = 1000;

        static readonly List<BenchQuad> s_Quads = new List<BenchQuad>();
        static readonly List<CanvasRenderer> s_Renderers = new List<CanvasRenderer>();
        static readonly List<RectTransform> s_Rects = new List<RectTransform>();
        static readonly List<UIRaycastResult> s_Hits = new List<UIRaycastResult>();
        static Canvas s_Canvas;
        static GraphicRaycaster s_Raycaster;
        static PointerEventRecord s_Pointer;
        static Mesh s_FloorMesh;
        static Material s_Material;
        static Texture2D s_White;

        // The floor's streams, as the vertex helper keeps them.
        static readonly List<Vector3> s_Positions = new List<Vector3>();
        static readonly List<Color32> s_Colors = new List<Color32>();
        static readonly List<Vector2> s_Uv0 = new List<Vector2>();
        static readonly List<Vector2> s_Uv1 = new List<Vector2>();
        static readonly List<Vector3> s_Normals = new List<Vector3>();
        static readonly List<Vector4> s_Tangents = new List<Vector4>();
        static readonly List<int> s_Indices = new List<int>();
        static readonly List<Component> s_Components = new List<Component>();

        public static void Setup()
        {
            var canvasObject = new GameObject("Bench Canvas");
            canvasObject.AddComponent<RectTransform>();
            s_Canvas = canvasObject.AddComponent<Canvas>();
            s_Raycaster = canvasObject.AddComponent<GraphicRaycaster>();
            for (int i = 0; i < kGraphics; i++)
            {
                var go = new GameObject("quad " + i);
                RectTransform rect = go.AddComponent<RectTransform>();
                go.transform.SetParent(canvasObject.transform, false);
                rect.sizeDelta = new Vector2(20f + i % 7, 20f);
                rect.anchoredPosition = new Vector2((i % 40) * 25f, (i / 40) * 25f);
                s_Renderers.Add(go.AddComponent<CanvasRenderer>());
                BenchQuad quad = go.AddComponent<BenchQuad>();
                quad.color = new Color(i % 3 * 0.5f, 0.5f, 1f, 1f);
                s_Quads.Add(quad);
                s_Rects.Add(rect);
            }
            s_Pointer = new PointerEventRecord(null) { position = new Vector2(0f, 0f) };
            s_FloorMesh = new Mesh();
            s_Material = Canvas.GetDefaultCanvasMaterial();
            s_White = Texture2D.whiteTexture;
            RebuildPass(2);
            Floor(2);
            Raycast(2);
        }

        // Marks every quad's geometry and material and runs the pass; returns
        // the quads marked.
        public static int RebuildPass(int count)
        {
            int total = 0;
            for (int pass = 0; pass < count; pass++)
            {
                for (int i = 0; i < s_Quads.Count; i++)
                {
                    s_Quads[i].MarkGeometryDirty();
                    s_Quads[i].MarkMaterialDirty();
                }
                Canvas.ForceUpdateCanvases();
                total += s_Quads.Count;
            }
            return total;
        }

        // What each quad's rebuild cannot avoid, in a plain loop: the two
        // activity reads of the marks, the cull read, the rectangle read of
        // the size test and of the quad, the pixel-perfect read, the two
        // component queries (mesh and material modifiers), the same four
        // vertices into the same seven lists, the mesh clear, its six
        // attribute and one index setters and bounds, SetMesh, then the
        // material's activity read, material count, material and texture.
        public static int Floor(int count)
        {
            int total = 0;
            for (int pass = 0; pass < count; pass++)
            {
                for (int i = 0; i < s_Quads.Count; i++)
                {
                    BenchQuad quad = s_Quads[i];
                    CanvasRenderer renderer = s_Renderers[i];
                    RectTransform rect = s_Rects[i];
                    if (!quad.isActiveAndEnabled || !quad.isActiveAndEnabled || renderer.cull)
                        continue;
                    Rect r = rect.rect;
                    if (r.width < 0f || s_Canvas.pixelPerfect)
                        continue;
                    r = rect.rect;
                    Color32 c = quad.color;
                    s_Positions.Clear(); s_Colors.Clear(); s_Uv0.Clear(); s_Uv1.Clear();
                    s_Normals.Clear(); s_Tangents.Clear(); s_Indices.Clear();
                    AddVertex(new Vector3(r.x, r.y), c, new Vector2(0f, 0f));
                    AddVertex(new Vector3(r.x, r.y + r.height), c, new Vector2(0f, 1f));
                    AddVertex(new Vector3(r.x + r.width, r.y + r.height), c, new Vector2(1f, 1f));
                    AddVertex(new Vector3(r.x + r.width, r.y), c, new Vector2(1f, 0f));
                    s_Indices.Add(0); s_Indices.Add(1); s_Indices.Add(2);
                    s_Indices.Add(2); s_Indices.Add(3); s_Indices.Add(0);
                    s_FloorMesh.Clear();
                    s_FloorMesh.SetVertices(s_Positions);
                    s_FloorMesh.SetColors(s_Colors);
                    s_FloorMesh.SetUVs(0, s_Uv0);
                    s_FloorMesh.SetUVs(1, s_Uv1);
                    s_FloorMesh.SetNormals(s_Normals);
                    s_FloorMesh.SetTangents(s_Tangents);
                    s_FloorMesh.SetTriangles(s_Indices, 0);
                    s_FloorMesh.RecalculateBounds();
                    quad.GetComponents(typeof(IMeshModifier), s_Components);
                    renderer.SetMesh(s_FloorMesh);
                    if (!quad.isActiveAndEnabled)
                        continue;
                    renderer.materialCount = 1;
                    quad.GetComponents(typeof(IRenderMaterialModifier), s_Components);
                    renderer.SetMaterial(s_Material, 0);
                    renderer.SetTexture(s_White);
                    total++;
                }
            }
            return total;
        }

        static void AddVertex(Vector3 position, Color32 color, Vector2 uv0)
        {
            s_Positions.Add(position);
            s_Colors.Add(color);
            s_Uv0.Add(uv0);
            s_Uv1.Add(Vector2.zero);
            s_Normals.Add(Vector3.back);
            s_Tangents.Add(new Vector4(1f, 0f, 0f, -1f));
        }

        // The graphic raycaster over the same quads (none drawn by a canvas
        // here, so each is tested and skipped at its depth); returns the
        // graphics tested.
        public static int Raycast(int count)
        {
            for (int pass = 0; pass < count; pass++)
            {
                s_Hits.Clear();
                s_Raycaster.Raycast(s_Pointer, s_Hits);
            }
            return CanvasGraphicsRegistry.GraphicsOfCanvas(s_Canvas).Count * count;
        }
    }
}
