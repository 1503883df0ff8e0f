using VelmoEngine;

namespace KavoSalon
{
    public class HairStrandPoint
    {
        public Vector3 position;
        public Color32 colour;
        public float weight = 0.01f;
    }

    // One strand's chain of points with its colours and atlas coordinates in
    // the shared hair mesh; the shape evaluation writes its ribbon vertices.
    public class HairStrandPoints : ScriptBehaviour
    {
        public HairStrandPoint[] points;
        public int pointCount;
        public int firstVertex;
        public int strandIndex;
        public float width;
        public float widthModifier = 1f;
        public float wobble;
        public float wobblePhase;
        public float phaseJitter;
        public int atlasCell;
        public float atlasStep;
        public bool flipUv;
        public bool plainUv;
        public float uvColumnOffset;
        public float bandU;
        public int uvVariant;
        public float tintAmount;
        public HairMesh hairMesh;
        public Vector3 ribbonAxis = new Vector3(0f, 0f, 1f);
        public int growSteps = 4;
        public int growLimit = 8;
        // A hidden strand is left out of the shape updates; its vertices are pushed out of view once.
        public bool hidden;
        // A frozen strand keeps its root where it is and counts for nothing.
        public bool frozen;
        public float patternWeight;
        public float rowOffset;

        public static readonly Color32 opaqueBlack = new Color32(0, 0, 0, 255);

        const int kAtlasColumns = 32;
        const int kAtlasRows = 8;
        const float kColumnWidth = 0.03125f;
        const float kRowHeight = 0.125f;

        // The hair driver starts the chains it builds itself.
        void Start()
        {
            if (points == null)
                StartUp();
        }

        internal void StartUp()
        {
            uvVariant = Random.Range(0, 3);
            phaseJitter = Random.Range(0.5f, 1f);
            pointCount = GameSettings.hairPointsPerStrand;
            points = new HairStrandPoint[pointCount];
            for (int i = 0; i < pointCount; ++i)
                points[i] = new HairStrandPoint();
            atlasCell = 0;
            atlasStep = kRowHeight / (pointCount - 1);
        }

        // A zero-length segment keeps the previous normal, and a fold whose
        // normals cancel takes the segment's own, so no vertex is ever NaN.
        public void WriteRibbonVertices()
        {
            float w = width * widthModifier;
            Vector3[] vertices = hairMesh.vertices;
            HairStrandPoint[] chain = points;
            float previousX = 0f, previousY = 0f;
            float sx = 0f, sy = 1f, sz = 0f;
            int vertex = firstVertex;
            for (int i = 0; i < pointCount - 1; ++i, vertex += 2)
            {
                Vector3 p = chain[i].position;
                Vector3 q = chain[i + 1].position;
                sx = q.x - p.x;
                sy = q.y - p.y;
                sz = q.z - p.z;
                float length = Mathf.Sqrt(sx * sx + sy * sy);
                float normalX = previousX, normalY = previousY;
                if (length > 1e-12f)
                {
                    normalX = sy / length;
                    normalY = -sx / length;
                }
                if (normalX == 0f && normalY == 0f)
                    normalX = 1f;
                float nx = previousX + normalX, ny = previousY + normalY;
                float nLength = Mathf.Sqrt(nx * nx + ny * ny);
                if (nLength < 1e-6f)
                {
                    nx = normalX;
                    ny = normalY;
                    nLength = 1f;
                }
                float v = w / nLength;
                if (wobble > 0f)
                {
                    float t = FrameClock.time;
                    v *= wobble * (Mathf.Sin(12f * t + wobblePhase * (phaseJitter + 1f) - i) + 1f) * 0.5f + 0.8f;
                    wobble = Mathf.MoveTowards(wobble, 0f, FrameClock.deltaTime);
                }
                float ox = nx * v, oy = ny * v;
                vertices[vertex] = new Vector3(p.x - ox, p.y - oy, p.z);
                vertices[vertex + 1] = new Vector3(p.x + ox, p.y + oy, p.z);
                previousX = normalX;
                previousY = normalY;
            }
            // The last point takes the last segment's side, crossed with the ribbon axis.
            Vector3 d = Vector3.Cross(new Vector3(sx, sy, sz), ribbonAxis);
            d = d.sqrMagnitude > 1e-24f ? d.normalized * w : new Vector3(previousX, previousY, 0f) * w;
            Vector3 last = chain[pointCount - 1].position;
            vertices[firstVertex + 2 * pointCount - 2] = last - d;
            vertices[firstVertex + 2 * pointCount - 1] = last + d;
            hairMesh.MarkVerticesChanged(firstVertex, 2 * pointCount);
            hairMesh.MarkUvsChanged();
        }

        public void SetDepth(float z)
        {
            Vector3[] vertices = hairMesh.vertices;
            for (int k = firstVertex; k < firstVertex + 2 * pointCount; ++k)
                vertices[k].z = z;
            hairMesh.MarkVerticesChanged(firstVertex, 2 * pointCount);
            hairMesh.MarkUvsChanged();
        }

        public void SetStrandColour(Color32 colour)
        {
            hairMesh.strandColours[strandIndex] = colour;
            hairMesh.MarkColoursChanged();
        }

        // From the last point down, so a factor of at most 1 reads only colours
        // not rewritten yet.
        public void StretchColours(float factor)
        {
            Color32[] colours = hairMesh.colours;
            int lastPoint = pointCount - 1;
            for (int n = lastPoint; n >= 0; --n)
            {
                float at = n * factor;
                int k = Mathf.Min(Mathf.FloorToInt(at), lastPoint);
                int k2 = Mathf.Min(k + 1, lastPoint);
                Color32 c = Color32.Lerp(colours[firstVertex + 2 * k], colours[firstVertex + 2 * k2], at - k);
                colours[firstVertex + 2 * n] = c;
                colours[firstVertex + 2 * n + 1] = c;
            }
            hairMesh.MarkColoursChanged();
        }

        public void BlendColours(Color32[] source, float factor, float amount)
        {
            Color32[] colours = hairMesh.colours;
            float f = Mathf.Min(factor, 2f);
            int lastPoint = pointCount - 1;
            for (int i = 0; i < pointCount; ++i)
            {
                float at = f * i;
                int k = Mathf.Min(Mathf.FloorToInt(at), lastPoint);
                int k2 = Mathf.Min(k + 1, lastPoint);
                Color32 c = Color32.Lerp(source[2 * k], source[2 * k2], at - k);
                int a = firstVertex + 2 * i;
                colours[a] = Color32.Lerp(colours[a], c, amount);
                colours[a + 1] = Color32.Lerp(colours[a + 1], c, amount);
            }
            hairMesh.MarkColoursChanged();
        }

        public void SetAtlasCell(int cell)
        {
            atlasCell = cell < 0 ? 0 : cell;
            ApplyAtlasUv();
        }

        // A rigid strand keeps one atlas row.
        public void SetFixedRow(int row)
        {
            SetAtlasCell(row * kAtlasColumns);
        }

        public void ApplyAtlasUv()
        {
            Vector2[] uv = hairMesh.uv;
            Vector2[] uv2 = hairMesh.uv2;
            int row = (atlasCell / kAtlasColumns) % kAtlasRows;
            float vTop = 0.875f - row * kRowHeight;
            bool bandRow = vTop > 0.25f && vTop < 0.5f;
            float u = bandRow ? bandU : (atlasCell % kAtlasColumns) * kColumnWidth;
            // Without the salon's tuning the band runs straight along the strand.
            SalonTuning tuning = bandRow ? SalonTuning.Current : null;
            AnimationCurve band = tuning != null ? tuning.braidPointCurve : null;
            for (int i = 0; i < pointCount; ++i)
            {
                float along = (float)i / (pointCount - 1);
                float v = bandRow ? vTop + (band != null ? band.Evaluate(along) : along) * kRowHeight : vTop + i * atlasStep;
                int a = firstVertex + 2 * i;
                uv[a] = new Vector2(u, v);
                uv[a + 1] = new Vector2(u, v);
                uv[flipUv ? a + 1 : a].x = u + kColumnWidth;
                if (tintAmount > 0f)
                {
                    int column = BandColumn(v);
                    float x = (column + uvVariant) * kColumnWidth + (bandRow ? u : 0f);
                    float y = uv2[firstVertex].y;
                    uv2[a] = new Vector2(x, y);
                    uv2[a + 1] = new Vector2(x + kColumnWidth, y);
                }
            }
            hairMesh.MarkUvsChanged();
        }

        static int BandColumn(float v)
        {
            if (v <= 0.25f)
                return 3;
            if (v <= 0.5f)
                return 15;
            if (v <= 0.75f)
                return 9;
            if (v <= 0.875f)
                return 12;
            if (v <= 1f)
                return 6;
            return 9;
        }

        public void ResetUv(int column)
        {
            Vector2[] uv = hairMesh.uv;
            Vector2[] uv2 = hairMesh.uv2;
            float b = column * kColumnWidth + kColumnWidth + uvColumnOffset;
            float y2 = uv2[firstVertex].y;
            for (int j = 0; j < pointCount; ++j)
            {
                int a = firstVertex + 2 * j;
                if (plainUv)
                {
                    uv[a] = Vector2.zero;
                    uv[a + 1] = Vector2.zero;
                }
                else
                {
                    float v = j * kColumnWidth / pointCount;
                    uv[a] = new Vector2(b, v);
                    uv[a + 1] = new Vector2(b, v);
                    uv[flipUv ? a : a + 1].x = b - kColumnWidth;
                }
                uv2[a] = new Vector2(0f, y2);
                uv2[a + 1] = new Vector2(0f, y2);
            }
            hairMesh.MarkUvsChanged();
        }

        public void SetColourBand(float amount)
        {
            Vector2[] uv2 = hairMesh.uv2;
            int band = Mathf.FloorToInt(Mathf.Lerp(0f, 10f, amount)) + 3;
            for (int j = 0; j < pointCount; ++j)
            {
                float y = band + (float)j / pointCount;
                uv2[firstVertex + 2 * j].y = y;
                uv2[firstVertex + 2 * j + 1].y = y;
            }
            hairMesh.MarkUvsChanged();
        }

        public void SetWidthModifier(float value) { widthModifier = value; }

        public float ClampWidthFactor(float factor, float minWidth, float maxWidth)
        {
            if (width * factor < minWidth)
                return minWidth / width;
            if (width * factor > maxWidth)
                return maxWidth / width;
            return factor;
        }
    }
}
