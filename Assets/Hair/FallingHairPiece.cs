using VelmoEngine;

namespace KavoSalon
{
    // Shows a cut-off piece of hair tumbling down until it is below the
    // screen, then gives it and itself back to their pools.
    public class FallingHairPiece : PooledObject<FallingHairPiece>
    {
        public MeshRenderer meshRenderer;
        public MeshFilter meshFilter;
        public Mesh mesh;
        public HairPiece piece;
        public AnimationCurve spinCurve;
        public float startTime;
        public Vector3 velocity;
        public float gravity = 20f;
        public Quaternion startRotation;
        public float spin;
        public bool initialised;

        const float kBottom = -2f;

        public void Init()
        {
            HairSettings settings = HairSettings.Current;
            spinCurve = settings != null ? settings.toolFollowCurve : null;
            if (meshFilter == null)
                meshFilter = GetComponent<MeshFilter>();
            if (meshRenderer == null)
                meshRenderer = GetComponent<MeshRenderer>();
            if (meshFilter.sharedMesh == null)
                meshFilter.sharedMesh = new Mesh();
            mesh = meshFilter.sharedMesh;
            initialised = true;
        }

        static float Sign(float x) { return x >= 0f ? 1f : -1f; }

        public void Launch(HairPiece launched)
        {
            if (!initialised)
                Init();
            // Taken again while still falling (the pool reuses its oldest): the
            // record it showed is given back first.
            if (piece != null && piece != launched)
                piece.Reset();
            GameController root = GameController.GetRoot();
            if (!launched.isRigid)
            {
                int count = Random.Range(1, Mathf.FloorToInt(Mathf.Lerp(1f, 5f, launched.pieceLength)));
                Color colour = (Color)launched.RandomColour() * (1f - launched.colorAmount);
                Vector3 at = launched.position + new Vector3(Random.Range(-0.1f, 0.1f), Random.Range(-0.1f, 0.1f), 0f);
                float r = Random.Range(0f, 0.5f);
                if (!launched.isFacial)
                    r += 0.5f;
                root.hairEffects.EmitHairParticles(launched.linkedValue, count, at, colour, r);
            }
            gameObject.SetActive(true);
            piece = launched;
            startTime = FrameClock.time;
            float s = Random.value;
            if (launched.velocity != Vector3.zero)
                s = -s * Sign(launched.velocity.x);
            else
                s -= 0.5f;
            spin = s * (launched.velocity.magnitude * 30f + 60f);
            Vector3 v = Vector3.ClampMagnitude(launched.velocity, Random.value + 1f);
            v.y += Random.value + 3f;
            v.x += Random.value * Sign(v.x);
            velocity = Vector3.ClampMagnitude(v, 4f);
            Transform chainTransform = launched.chain.transform;
            transform.position = chainTransform.position + new Vector3(0f, 0f, launched.isBackLayer ? -0.1f : 0.1f);
            startRotation = chainTransform.rotation;
            transform.rotation = startRotation;
            launched.ApplyToMesh(mesh);
            if (meshRenderer != null && launched.chain.hairMesh.skinnedRenderer != null)
                meshRenderer.sharedMaterial = launched.chain.hairMesh.skinnedRenderer.sharedMaterial;
        }

        void Update()
        {
            Step(FrameClock.deltaTime);
        }

        public void Step(float deltaTime)
        {
            if (piece == null)
                return;
            float t = FrameClock.time - startTime;
            velocity += new Vector3(0f, -1f, 0f) * (gravity * deltaTime);
            Vector3 position = transform.position + velocity * deltaTime;
            transform.position = position;
            transform.rotation = startRotation * Quaternion.AngleAxis(Mathf.LerpAngle(0f, spin, t), Vector3.forward);
            if (position.y < kBottom)
                Deactivate();
        }

        public void Deactivate()
        {
            gameObject.SetActive(false);
            if (piece != null)
                piece.Reset();
            piece = null;
            if (pool != null)
                ReturnToPool();
        }
    }
}
