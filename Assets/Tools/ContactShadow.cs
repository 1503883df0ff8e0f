using VelmoEngine;

namespace KavoSalon
{
    // A blob shadow on the floor under a group of renderers (a tool or an
    // item taken from the shelf): it follows the group halfway, keeps its
    // footprint and fades and shrinks as the group rises.
    public class ContactShadow : ScriptBehaviour
    {
        public const string kFadeProperty = "_Fade";
        // Lift at which the shadow is fully faded and shrunk.
        const float kFullLift = 0.1f;
        const float kLiftedScale = 0.8f;
        const float kLiftedFade = 0.6f;
        const float kSmallestScale = 0.7f;

        public Component m_Target;
        [System.NonSerialized] public Renderer[] renderers;
        [System.NonSerialized] public Material material;
        [System.NonSerialized] public int fadeProperty;
        [System.NonSerialized] public float baseHeight;
        [System.NonSerialized] public Vector3 startPosition;
        [System.NonSerialized] public Vector3 scaleRatio;
        [System.NonSerialized] public Vector3 startScale;

        public struct Pose
        {
            public Vector3 position;
            public Vector3 scale;
            public float fade;
        }

        // The first renderer's bounds grown by every further one's.
        public static Bounds CombinedBounds(Renderer[] group)
        {
            Bounds b = group[0].bounds;
            for (int i = 1; i < group.Length; ++i)
                b.Encapsulate(group[i].bounds);
            return b;
        }

        void Start()
        {
            fadeProperty = Shader.PropertyToID(kFadeProperty);
            Renderer own = GetComponent<Renderer>();
            material = own != null ? own.material : null;
            renderers = m_Target != null ? GroupOf(m_Target, transform) : new Renderer[0];
            startPosition = transform.position;
            startScale = transform.localScale;
            if (renderers.Length == 0)
            {
                Debug.LogError("Contact shadow \"" + name + "\" has no renderers to follow");
                return;
            }
            Bounds b = CombinedBounds(renderers);
            baseHeight = b.center.y;
            scaleRatio = Divide(startScale, b.size);
        }

        // The target's renderers and its children's, less the shadow's own:
        // a shadow kept under its target would otherwise grow the group it
        // measures, stay low with it and shrink itself past the lift's 80 %.
        public static Renderer[] GroupOf(Component target, Transform shadow)
        {
            var group = new System.Collections.Generic.List<Renderer>();
            foreach (Renderer renderer in target.gameObject.GetComponentsInChildren<Renderer>())
                if (!renderer.transform.IsChildOf(shadow))
                    group.Add(renderer);
            return group.ToArray();
        }

        void Update()
        {
            if (renderers == null || renderers.Length == 0)
                return;
            Pose pose = PoseFor(CombinedBounds(renderers), baseHeight, startPosition, startScale, scaleRatio);
            transform.position = pose.position;
            transform.localScale = pose.scale;
            if (material != null)
                material.SetFloat(fadeProperty, pose.fade);
        }

        void OnDestroy()
        {
            if (material != null)
                Destroy(material);
        }

        public static Pose PoseFor(Bounds b, float baseHeight, Vector3 startPosition, Vector3 startScale, Vector3 scaleRatio)
        {
            float g = Mathf.Clamp01(b.center.y - baseHeight) / kFullLift;
            Vector3 s = b.size * Mathf.Lerp(1f, kLiftedScale, g);
            Vector3 l = Vector3.Scale(scaleRatio, s);
            return new Pose
            {
                position = Vector3.Lerp(startPosition, new Vector3(b.center.x, startPosition.y, b.center.z), 0.5f),
                scale = new Vector3(Mathf.Max(l.x, kSmallestScale * startScale.x), startScale.y,
                                    Mathf.Max(l.z, kSmallestScale * startScale.z)),
                fade = Mathf.Lerp(1f, kLiftedFade, g),
            };
        }

        // A flat group (a zero size) keeps the start scale rather than an infinite ratio.
        static Vector3 Divide(Vector3 a, Vector3 b)
        {
            return new Vector3(b.x != 0f ? a.x / b.x : 0f, b.y != 0f ? a.y / b.y : 0f, b.z != 0f ? a.z / b.z : 0f);
        }
    }

    // Writes each vertex's height within a group of meshes into their second
    // UV set once, for shaders that shade the group by height, then goes.
    public class HeightToUv2 : ScriptBehaviour
    {
        public Renderer[] m_Renderers;

        void Start()
        {
            if (m_Renderers != null && m_Renderers.Length > 0)
                Bake(m_Renderers);
            Destroy(this);
        }

        public static void Bake(Renderer[] group)
        {
            Bounds b = ContactShadow.CombinedBounds(group);
            foreach (Renderer renderer in group)
            {
                MeshFilter filter = renderer.GetComponent<MeshFilter>();
                Mesh mesh = filter != null ? filter.sharedMesh : null;
                if (mesh == null)
                    continue;
                Transform t = renderer.transform;
                float lo = t.InverseTransformPoint(b.min).y;
                float hi = t.InverseTransformPoint(b.max).y;
                // The shared mesh changes for every user of it.
                mesh.uv2 = Heights(mesh.vertices, lo, hi);
            }
        }

        // (0, the height between lo and hi as 0 to 1, clamped); 0 for a flat group.
        public static Vector2[] Heights(Vector3[] vertices, float lo, float hi)
        {
            var heights = new Vector2[vertices.Length];
            float span = hi - lo;
            for (int j = 0; j < vertices.Length; ++j)
                heights[j] = new Vector2(0f, span != 0f ? Mathf.Clamp01((vertices[j].y - lo) / span) : 0f);
            return heights;
        }
    }
}
