using VelmoEngine;

namespace KavoSalon
{
    // One sprite on a strand point: it follows the point, can pulse, and once
    // released flies off and fades through its fall curves.
    public class HairDot
    {
        public static float dotRadius = 0.0225f;
        public static readonly Color32 dotWhite = new Color32(255, 255, 255, 255);
        public static readonly Vector3 hiddenPosition = new Vector3(float.PositiveInfinity, float.PositiveInfinity, float.PositiveInfinity);

        public HairSpriteQuad quad;
        public HairDotManager manager;
        public Vector3[] cornerSteps;
        public int kind;
        public Vector3 position;
        public Vector3 scale;
        public int firstVertex;
        public DotDepthGroup depthGroup;
        public float size;
        public HairStrand strand;
        public int pointIndex = 1;
        public int pointOnStrand = 1;
        public TransformSnapshot strandTransform;
        public HairDotSettings settings;
        public float spawnTime;
        public float pulseStart = float.PositiveInfinity;
        public float fallStart = -42f;
        public Vector3 velocity;
        public Vector3 lastMove;
        public bool dropping;
        public float depth;
        public float depthJitter;
        public bool finished;
        public bool detached;

        public HairDot(HairSpriteQuad quad, HairDotManager manager)
        {
            this.quad = quad;
            this.manager = manager;
            cornerSteps = quad.cornerSteps;
        }

        public void Setup(HairDotRequest request)
        {
            settings = request.settings;
            kind = settings.kind;
            pointIndex = request.pointIndex;
            strand = request.strand;
            pointOnStrand = pointIndex / strand.shapeVectorCount;
            strandTransform = strand.cachedTransform;
            size = (Random.value * 0.7f + 0.4f) * settings.size;
            scale = new Vector3(size, size, 1f);
            DotDepthProvider provider = manager.depthProvider;
            depthJitter = provider.GetDotDepth() * Random.value * 0.0001f;
            if (strand.isBackLayer)
                depthJitter -= provider.GetBackLayerOffset();
            Vector2[] uv = quad.uv;
            uv[firstVertex] = new Vector2(request.left, request.bottom);
            uv[firstVertex + 1] = new Vector2(request.right, request.top);
            uv[firstVertex + 2] = new Vector2(request.right, request.bottom);
            uv[firstVertex + 3] = new Vector2(request.left, request.top);
            for (int c = 0; c < 4; ++c)
                quad.colours[firstVertex + c] = dotWhite;
            spawnTime = FrameClock.time;
            pulseStart = float.PositiveInfinity;
            fallStart = -42f;
            finished = false;
            detached = false;
            dropping = false;
            velocity = Vector3.zero;
            quad.coloursChanged = true;
            quad.uvChanged = true;
        }

        public void Tint(Color32 colour)
        {
            Color32 light = Color32.Lerp(colour, dotWhite, 0.7f);
            for (int c = 0; c < 4; ++c)
                quad.colours[firstVertex + c] = Color32.Lerp(quad.colours[firstVertex + c], light, 0.1f);
            quad.coloursChanged = true;
        }

        public void Pulse()
        {
            if (pulseStart >= 0f)
                pulseStart = FrameClock.time;
        }

        public void Detach()
        {
            if (detached)
                return;
            dropping = true;
            detached = true;
        }

        public void RemoveFromStrand()
        {
            if (detached)
                return;
            strand.dots.Remove(this);
            detached = true;
            dropping = false;
        }

        // Pushed away from a point; a dot exactly at it has no direction and
        // drops as a dot pushed by nothing does.
        public void Drop(Vector3 point)
        {
            if (detached)
                return;
            dropping = true;
            detached = true;
            if (point == Vector3.zero)
                return;
            Vector3 d = position - point;
            d.z = 0f;
            d.x *= 4f;
            float length = d.magnitude;
            if (length <= HairMesh.kTinyLength)
                return;
            lastMove = d / length * Mathf.Lerp(6f, 2.8f, (2f * length) * (2f * length));
            dropping = false;
        }

        public void Hide()
        {
            for (int c = 0; c < 4; ++c)
                quad.vertices[firstVertex + c] = hiddenPosition;
            quad.verticesChanged = true;
            manager.ReturnDot(this);
        }

        public void UpdateDot()
        {
            if (finished || depthGroup == null)
                return;
            float time = FrameClock.time, delta = FrameClock.deltaTime;
            depth = depthGroup.depth + depthJitter;
            if (detached)
            {
                if (fallStart < 0f)
                {
                    fallStart = time + Random.Range(0f, 0.5f);
                    if (lastMove.magnitude < 0.4f)
                        velocity = new Vector3(Random.Range(-0.5f, 0.5f), 0.2f, 0f) * Random.Range(0.5f, 2f);
                    else
                    {
                        velocity = lastMove * Random.Range(1f, 3f);
                        velocity.y += Random.Range(0.2f, 0.5f);
                    }
                    // Drawn and not used, so a seeded run keeps its sequence.
                    Random.Range(0f, 1f);
                }
                float e = time - fallStart;
                if (e > 0f)
                {
                    if (e > settings.fallDuration)
                    {
                        finished = true;
                        Hide();
                        return;
                    }
                    CurveScale(settings.fallCurves, e);
                }
                position += velocity * delta;
                if (dropping)
                    velocity.y -= 2f * delta;
                else
                    velocity -= velocity * (delta * 7f);
            }
            else
            {
                float e = time - spawnTime;
                if (e > 0f)
                {
                    CurveScale(settings.appearCurves, e);
                    if (e > settings.appearDuration)
                        spawnTime = float.PositiveInfinity;
                }
                else
                {
                    e = time - pulseStart;
                    if (e > 0f)
                    {
                        CurveScale(settings.pulseCurves, e);
                        if (e > settings.pulseDuration)
                            pulseStart = float.PositiveInfinity;
                    }
                }
                Vector3 point = strand.points.points[pointIndex].position;
                point.z = 0f;
                Vector3 moved = strandTransform.TransformPoint(point);
                lastMove.x = moved.x - position.x;
                lastMove.y = moved.y - position.y;
                lastMove.z = depth - position.z;
                position.x = moved.x;
                position.y = moved.y;
                position.z = depth;
            }
            // Corner 0 from the centre, then each next corner a step on, in
            // units of the scale (written field by field: this runs for every dot).
            Vector3[] vertices = quad.vertices;
            float sx = scale.x, sy = scale.y;
            float x = position.x + cornerSteps[0].x * sx, y = position.y + cornerSteps[0].y * sy;
            int v = firstVertex;
            for (int c = 0; c < 4; ++c, ++v)
            {
                if (c > 0)
                {
                    x += cornerSteps[c].x * sx;
                    y += cornerSteps[c].y * sy;
                }
                vertices[v].x = x;
                vertices[v].y = y;
                vertices[v].z = depth;
            }
            quad.verticesChanged = true;
        }

        void CurveScale(CurveTriple curves, float e)
        {
            Vector2 s = curves.Evaluate2(e);
            scale = new Vector3(size * s.x, size * s.y, 0f);
        }
    }
}
