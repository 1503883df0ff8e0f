using VelmoEngine;

namespace VelmoSample
{
    // The sample's overlay canvas: three coloured quads in the screen's top
    // right corner, the later ones over the earlier, the last one see-through.
    // The canvas's origin is the screen's centre, one unit a pixel.
    public class OverlayQuads : ScriptBehaviour
    {
        void Start()
        {
            Material material = Canvas.GetDefaultCanvasMaterial();
            // Sized by the screen's height: a tenth of it is one step.
            float step = Screen.height * 0.1f;
            float right = Screen.width * 0.5f - 0.3f * step;
            float top = Screen.height * 0.5f - 0.3f * step;
            AddQuad("Overlay Card", right - 3f * step, top - 1.8f * step, 3f * step, 1.8f * step,
                    new Color(0.98f, 0.86f, 0.90f, 1f), material);
            AddQuad("Overlay Stripe", right - 2.8f * step, top - 0.7f * step, 2.4f * step, 0.45f * step,
                    new Color(0.55f, 0.25f, 0.45f, 1f), material);
            AddQuad("Overlay Glass", right - 1.2f * step, top - 1.6f * step, step, step,
                    new Color(0.2f, 0.6f, 0.9f, 0.6f), material);
        }

        void AddQuad(string name, float x, float y, float width, float height, Color color, Material material)
        {
            var element = new GameObject(name);
            element.transform.SetParent(transform, false);
            var mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(x, y, 0f), new Vector3(x, y + height, 0f),
                                            new Vector3(x + width, y + height, 0f), new Vector3(x + width, y, 0f) };
            mesh.uv = new Vector2[] { new Vector2(0f, 0f), new Vector2(0f, 1f), new Vector2(1f, 1f), new Vector2(1f, 0f) };
            mesh.triangles = new int[] { 0, 1, 2, 0, 2, 3 };
            mesh.RecalculateBounds();
            var renderer = element.AddComponent<CanvasRenderer>();
            renderer.SetMesh(mesh);
            renderer.materialCount = 1;
            renderer.SetMaterial(material, 0);
            renderer.SetTexture(Texture2D.whiteTexture);
            renderer.SetColor(color);
        }
    }
}
