using VelmoEngine;

namespace KavoSalon
{
    // One dynamic mesh of up to a fixed number of four-vertex sprites sharing
    // one material: the geometry behind the hair dots.
    public class HairSpriteQuad
    {
        public MeshFilter meshFilter;
        public MeshRenderer meshRenderer;
        public Mesh mesh;
        public GameObject gameObject;
        public Vector3[] vertices;
        public Vector2[] uv;
        public Color32[] colours;
        public bool coloursChanged;
        public bool uvChanged;
        public bool verticesChanged;
        // Corner 0's offset from the sprite's centre, then the steps from one
        // corner to the next, in units of the sprite's size.
        public readonly Vector3[] cornerSteps = {
            new Vector3(-0.5f, -0.5f, 0f), new Vector3(1f, 1f, 0f), new Vector3(0f, -1f, 0f), new Vector3(-1f, 1f, 0f)
        };

        const string kObjectName = "Hair Dots";

        public HairSpriteQuad(Transform parent, Material material, int capacity)
        {
            gameObject = new GameObject(kObjectName);
            gameObject.transform.parent = parent;
            gameObject.transform.position = Vector3.zero;
            meshFilter = gameObject.AddComponent<MeshFilter>();
            meshRenderer = gameObject.AddComponent<MeshRenderer>();
            meshRenderer.shadowCastingMode = VelmoEngine.Rendering.ShadowCastingMode.Off;
            meshRenderer.useLightProbes = false;
            meshRenderer.reflectionProbeUsage = VelmoEngine.Rendering.ReflectionProbeUsage.Off;
            meshRenderer.receiveShadows = false;
            mesh = new Mesh();
            mesh.MarkDynamic();
            AllocateSprites(capacity);
            meshFilter.sharedMesh = mesh;
            meshRenderer.sharedMaterial = material;
        }

        public void AllocateSprites(int count)
        {
            vertices = new Vector3[4 * count];
            uv = new Vector2[4 * count];
            colours = new Color32[4 * count];
            var triangles = new int[6 * count];
            for (int k = 0; k < count; ++k)
            {
                int a = 4 * k;
                triangles[6 * k] = a + 2;
                triangles[6 * k + 1] = a + 3;
                triangles[6 * k + 2] = a;
                triangles[6 * k + 3] = a + 3;
                triangles[6 * k + 4] = a + 2;
                triangles[6 * k + 5] = a + 1;
            }
            mesh.vertices = vertices;
            mesh.uv = uv;
            mesh.triangles = triangles;
            mesh.colors32 = colours;
        }

        public void Upload()
        {
            if (coloursChanged)
                mesh.colors32 = colours;
            if (uvChanged)
                mesh.uv = uv;
            if (verticesChanged)
            {
                mesh.vertices = vertices;
                mesh.RecalculateBounds();
            }
            coloursChanged = uvChanged = verticesChanged = false;
        }

        public void SetVisible(bool visible)
        {
            if (meshRenderer != null)
                meshRenderer.enabled = visible;
        }

        public bool IsVisible() { return meshRenderer != null && meshRenderer.enabled; }

        public void Destroy()
        {
            if (mesh != null)
                Object.Destroy(mesh);
            mesh = null;
            meshFilter = null;
            meshRenderer = null;
            gameObject = null;
            vertices = null;
            uv = null;
            colours = null;
        }
    }
}
