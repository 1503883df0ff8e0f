using System;
using VelmoEngine;

namespace KavoSalon
{
    // The per-update evaluation of a hair object's strands: control vectors to
    // points through precomputed cubic weights, points to ribbon vertices.
    public partial class HairMesh
    {
        // Rows of points-per-strand by 4 columns: the cubic Lagrange weights of
        // the four control vectors along the whole curve (A) and its first half (B).
        [NonSerialized] public float[] basisTableA;
        [NonSerialized] public float[] basisTableB;

        static readonly float[] kKnots = { 0f, 0.33f, 0.66f, 1f };

        // Below this a length counts as zero: no direction, no ribbon side.
        public const float kTinyLength = 1e-5f;

        public static float LagrangeWeight(int j, float t)
        {
            float w = 1f;
            for (int k = 0; k < 4; ++k)
                if (k != j)
                    w *= (t - kKnots[k]) / (kKnots[j] - kKnots[k]);
            return w;
        }

        public void BuildBasisTables()
        {
            int n = GameSettings.hairPointsPerStrand;
            basisTableA = new float[4 * n];
            basisTableB = new float[4 * n];
            float a = 0f, b = 0f;
            for (int i = 0; i < n; ++i)
            {
                for (int j = 0; j < 4; ++j)
                {
                    basisTableA[4 * i + j] = LagrangeWeight(j, a);
                    basisTableB[4 * i + j] = LagrangeWeight(j, b);
                }
                a += 1f / n;
                b += 0.5f / n;
            }
        }

        public void UpdateStrandShapes(float factor)
        {
            for (int s = 0; s < strands.Length; ++s)
                UpdateStrandShape(s, factor);
        }

        // Strand s alone: reads and writes its own data and vertex block only.
        public void UpdateStrandShape(int s, float factor)
        {
            HairStrand strand = strands[s];
            if (strand.forceUpdate || (strand.isActive && !strand.points.hidden))
                EvaluateStrand(strand, Mathf.Clamp01(factor));
        }

        void EvaluateStrand(HairStrand strand, float factor)
        {
            float f = strand.forceUpdate || strand.isRigid ? 1f : factor;
            strand.forceUpdate = false;
            Vector2[] current = strand.currentShape;
            Vector2[] target = strand.targetShape;
            int count = strand.shapeVectorCount;
            for (int m = 0; m < count; ++m)
            {
                current[m].x += (target[m].x - current[m].x) * f;
                current[m].y += (target[m].y - current[m].y) * f;
            }

            Vector2 u = Direction(current[1]);
            strand.ApplyStrandColour(strand.isBackLayer ? 1f : (1f - u.y) * 0.5f);
            Vector2 o = RootOffset(strand, u);
            if (strand.mode == 3)
                o *= 1.1f;

            float zStep = strand.isRigid ? 0f : 0.0011f;
            float[] table = strand.isKind2 ? basisTableB : basisTableA;
            HairStrandPoints chain = strand.points;
            HairStrandPoint[] points = chain.points;
            int n = strand.pointCount;
            Vector2 first = Vector2.zero, shift = Vector2.zero;
            for (int j = 0; j < n; ++j)
            {
                float sx = 0f, sy = 0f;
                if (j >= 1 && count >= 2)
                {
                    int row = 4 * j;
                    for (int m = 1; m < count; ++m)
                    {
                        float w = table[row + m];
                        sx += w * current[m].x;
                        sy += w * current[m].y;
                    }
                }
                var p = new Vector2(sx - o.x, sy - o.y);
                float z = j * zStep * strand.length;
                if (strand.mode == 4)
                    z *= PopDepthFactor(j, n);
                if (j == 0)
                    first = p;
                else if (j == 1 && !strand.isRigid)
                    shift = Direction(p - first) * 0.01f - p;
                points[j].position = new Vector3(p.x + shift.x, p.y + shift.y, z);
            }
            WriteVertices(strand, chain);
            int before = strand.updateCountdown;
            strand.updateCountdown = before - 1;
            if (f == 1f || before <= 1)
            {
                strand.updateCountdown = 0;
                strand.isActive = false;
            }
        }

        // Mode 4 spreads the strand in depth from a fifth of its length on.
        public static float PopDepthFactor(int j, int n)
        {
            return Mathf.Lerp(1f, 1.5f, (j - 0.2f * n) / (0.8f * n));
        }

        public static Vector2 Direction(Vector2 v)
        {
            float length = v.magnitude;
            return length > kTinyLength ? v / length : Vector2.zero;
        }

        // The root is pulled back against the strand's first direction.
        public static Vector2 RootOffset(HairStrand strand, Vector2 u)
        {
            Vector2 o = u * 0.04f;
            if (strand.isKind1)
                o *= 0.5f;
            else if (strand.isKind2)
                o *= 0f;
            return o;
        }

        // Two vertices per point on either side of the summed segment normals. A
        // fold straight back or a zero last segment has no side: the pair closes
        // on the point instead of dividing by zero.
        internal void WriteVertices(HairStrand strand, HairStrandPoints chain)
        {
            HairStrandPoint[] p = chain.points;
            int c = chain.pointCount;
            int first = chain.firstVertex;
            float width = chain.width * chain.widthModifier;
            float time = FrameClock.time, delta = FrameClock.deltaTime;
            float phase = strand.length * (chain.wobblePhase + 1f);
            float prevX = 0f, prevY = 0f, ex = 0f, ey = 0f;
            Vector3 a = p[0].position;
            for (int j = 0; j < c - 1; ++j)
            {
                Vector3 b = p[j + 1].position;
                ex = b.x - a.x;
                ey = b.y - a.y;
                float nx = prevY + ey, ny = -prevX - ex;
                float nLength = Mathf.Sqrt(nx * nx + ny * ny);
                float l = nLength > kTinyLength ? width / nLength : 0f;
                float amplitude = chain.wobble;
                if (amplitude > 0f)
                {
                    l *= amplitude * ((Mathf.Sin(12f * time + phase - j) + 1f) * 0.5f) + 0.8f;
                    chain.wobble = Mathf.MoveTowards(amplitude, 0f, delta);
                }
                float ox = nx * l, oy = ny * l;
                int v = first + 2 * j;
                vertices[v].x = a.x - ox;
                vertices[v].y = a.y - oy;
                vertices[v].z = a.z;
                vertices[v + 1].x = a.x + ox;
                vertices[v + 1].y = a.y + oy;
                vertices[v + 1].z = a.z;
                prevX = ex;
                prevY = ey;
                a = b;
            }
            Vector3 last = p[c - 1].position;
            float eLength = Mathf.Sqrt(ex * ex + ey * ey);
            float k = eLength > kTinyLength ? width / eLength : 0f;
            vertices[first + 2 * c - 2] = new Vector3(last.x - ey * k, last.y + ex * k, last.z);
            vertices[first + 2 * c - 1] = new Vector3(last.x + ey * k, last.y - ex * k, last.z);
            MarkVerticesChanged(first, 2 * c);
            MarkUvsChanged();
        }
    }
}
