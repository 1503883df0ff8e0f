using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // The hair's shape evaluation and upload against plain loops doing the
    // work they cannot avoid. Every loop answers the operations it made.
    public static class HairLoop
    {
        const int kStrands = 300;
        const int kPoints = 18;

        static HairDriver s_Hair;
        static HairMesh s_Mesh;
        static Mesh s_PlainMesh;
        static SkinnedMeshRenderer s_PlainRenderer;
        // The plain loop's flat arrays: four control vectors (x, y) a strand,
        // the weight table, the points and the strands' tints.
        static float[] s_Target, s_Current, s_Table, s_Points;
        static Vector3[] s_Vertices;
        static Color32[] s_Colours, s_Tints;
        static HairDotManager s_Dots;
        static Vector3[] s_DotCentres;
        const int kDots = HairDotManager.kCapacity;

        public static int Setup()
        {
            s_Hair = BenchHair.Build(kStrands);
            if (s_Hair == null)
                return 0;
            s_Mesh = s_Hair.hairMesh;
            GameController root = GameController.GetRoot();
            s_Target = new float[8 * kStrands];
            s_Current = new float[8 * kStrands];
            for (int s = 0; s < kStrands; ++s)
            {
                HairStrand strand = s_Hair.strands[s];
                // A gentle curve, so every segment has its own normal.
                for (int m = 1; m < 4; ++m)
                {
                    strand.targetShape[m] = new Vector2(0.05f * m * m, 0.25f * m);
                    s_Target[8 * s + 2 * m] = strand.targetShape[m].x;
                    s_Target[8 * s + 2 * m + 1] = strand.targetShape[m].y;
                }
            }
            s_Table = (float[])s_Mesh.basisTableA.Clone();
            s_Points = new float[3 * kPoints * kStrands];
            s_Vertices = new Vector3[2 * kPoints * kStrands];
            s_Colours = (Color32[])s_Mesh.colours.Clone();
            s_Tints = new Color32[kStrands];
            s_PlainMesh = Object.Instantiate(s_Mesh.GetMeshHolder().mesh) as Mesh;
            s_PlainRenderer = new GameObject("Plain").AddComponent<SkinnedMeshRenderer>();

            // 500 attached dots, past their appearing, on points of the strands.
            s_Dots = new HairDotManager(s_Hair.transform, null, new DotDepthProvider { dotDepth = 1f }, new DotLayerSource());
            root.dotManager = s_Dots;
            HairDotSettings kind = new GameObject("Dot Kind").AddComponent<HairDotSettings>();
            kind.ComputeDurations();
            s_Hair.RefreshTransforms();
            s_DotCentres = new Vector3[kDots];
            for (int d = 0; d < kDots; ++d)
            {
                var request = new HairDotRequest { settings = kind, pointIndex = 1 + d % 17, strand = s_Hair.strands[d % kStrands] };
                HairDot dot = s_Dots.CreateDot(request);
                if (dot == null)
                    return 0;
                dot.spawnTime = float.PositiveInfinity;
            }
            return kStrands;
        }

        public static int Shapes(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                for (int s = 0; s < kStrands; ++s)
                    s_Hair.strands[s].MarkStrandDirty();
                s_Mesh.UpdateStrandShapes(0.5f);
            }
            return passes * kStrands;
        }

        // The evaluation's unavoidable arithmetic on flat arrays: four lerps,
        // the table sums of three vectors a point, the tint, the 36 vertices
        // with a root per segment.
        public static int ShapesFloor(int passes)
        {
            float[] target = s_Target, current = s_Current, table = s_Table, points = s_Points;
            Vector3[] vertices = s_Vertices;
            for (int pass = 0; pass < passes; ++pass)
                for (int s = 0; s < kStrands; ++s)
                {
                    int c = 8 * s;
                    for (int k = 0; k < 8; ++k)
                        current[c + k] += (target[c + k] - current[c + k]) * 0.5f;
                    float ux = current[c + 2], uy = current[c + 3];
                    float ul = Mathf.Sqrt(ux * ux + uy * uy);
                    ux /= ul;
                    uy /= ul;
                    s_Tints[s] = Color32.LerpUnclamped(s_Colours[s * 2 * kPoints], s_Colours[s * 2 * kPoints + 2], (1f - uy) * 0.5f);
                    float ox = ux * 0.04f, oy = uy * 0.04f;
                    int p = 3 * kPoints * s;
                    for (int j = 0; j < kPoints; ++j)
                    {
                        int row = 4 * j;
                        points[p + 3 * j] = table[row + 1] * current[c + 2] + table[row + 2] * current[c + 4] + table[row + 3] * current[c + 6] - ox;
                        points[p + 3 * j + 1] = table[row + 1] * current[c + 3] + table[row + 2] * current[c + 5] + table[row + 3] * current[c + 7] - oy;
                        points[p + 3 * j + 2] = j * 0.0011f;
                    }
                    int first = 2 * kPoints * s;
                    float w = 0.03f, px = 0f, py = 0f, ex = 0f, ey = 0f;
                    for (int j = 0; j < kPoints - 1; ++j)
                    {
                        int a = p + 3 * j;
                        ex = points[a + 3] - points[a];
                        ey = points[a + 4] - points[a + 1];
                        float nx = py + ey, ny = -px - ex;
                        float l = w / Mathf.Sqrt(nx * nx + ny * ny);
                        vertices[first + 2 * j] = new Vector3(points[a] - nx * l, points[a + 1] - ny * l, points[a + 2]);
                        vertices[first + 2 * j + 1] = new Vector3(points[a] + nx * l, points[a + 1] + ny * l, points[a + 2]);
                        px = ex;
                        py = ey;
                    }
                    int last = p + 3 * (kPoints - 1);
                    float k2 = w / Mathf.Sqrt(ex * ex + ey * ey);
                    vertices[first + 2 * kPoints - 2] = new Vector3(points[last] - ey * k2, points[last + 1] + ex * k2, points[last + 2]);
                    vertices[first + 2 * kPoints - 1] = new Vector3(points[last] + ey * k2, points[last + 1] - ex * k2, points[last + 2]);
                }
            return passes * kStrands;
        }

        // Every group changed, as in a new frame.
        public static int Upload(int passes)
        {
            HairMeshHolder holder = s_Mesh.GetMeshHolder();
            for (int pass = 0; pass < passes; ++pass)
            {
                holder.verticesUploadFrame = holder.coloursUploadFrame = holder.uvUploadFrame = -1;
                s_Mesh.lastUploadFrame = -1;
                s_Mesh.MarkVerticesChanged();
                s_Mesh.MarkColoursChanged();
                s_Mesh.MarkUvsChanged();
                s_Mesh.UploadChangedArrays();
            }
            return passes;
        }

        // The same four array sets and three renderer assignments, called directly.
        public static int UploadFloor(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                s_PlainMesh.vertices = s_Mesh.vertices;
                s_PlainRenderer.sharedMesh = s_PlainMesh;
                s_PlainMesh.colors32 = s_Mesh.colours;
                s_PlainRenderer.sharedMesh = s_PlainMesh;
                s_PlainMesh.uv2 = s_Mesh.uv2;
                s_PlainMesh.uv = s_Mesh.uv;
                s_PlainRenderer.sharedMesh = s_PlainMesh;
            }
            return passes;
        }

        public static int Dots(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                s_Dots.UpdateDots();
            return passes * kDots;
        }

        // The dots' unavoidable work: each dot's point through its strand's
        // matrix, four corners into the same array, and the same upload.
        public static int DotsFloor(int passes)
        {
            HairSpriteQuad quad = s_Dots.quad;
            Vector3[] vertices = quad.vertices;
            for (int pass = 0; pass < passes; ++pass)
            {
                for (int d = 0; d < kDots; ++d)
                {
                    HairDot dot = s_Dots.activeDots[d];
                    Vector3 p = dot.strand.points.points[dot.pointIndex].position;
                    Vector3 c = dot.strandTransform.TransformPoint(new Vector3(p.x, p.y, 0f));
                    float h = 0.5f * dot.size, z = dot.depth;
                    int v = dot.firstVertex;
                    vertices[v] = new Vector3(c.x - h, c.y - h, z);
                    vertices[v + 1] = new Vector3(c.x + h, c.y + h, z);
                    vertices[v + 2] = new Vector3(c.x + h, c.y - h, z);
                    vertices[v + 3] = new Vector3(c.x - h, c.y + h, z);
                    s_DotCentres[d] = c;
                }
                quad.verticesChanged = true;
                quad.Upload();
            }
            return passes * kDots;
        }

        public static int QuadUpload(int passes)
        {
            HairSpriteQuad quad = s_Dots.quad;
            for (int pass = 0; pass < passes; ++pass)
            {
                quad.coloursChanged = quad.uvChanged = quad.verticesChanged = true;
                quad.Upload();
            }
            return passes;
        }

        // The same array sets and bounds, called directly.
        public static int QuadUploadFloor(int passes)
        {
            HairSpriteQuad quad = s_Dots.quad;
            Mesh mesh = quad.mesh;
            for (int pass = 0; pass < passes; ++pass)
            {
                mesh.colors32 = quad.colours;
                mesh.uv = quad.uv;
                mesh.vertices = quad.vertices;
                mesh.RecalculateBounds();
            }
            return passes;
        }

        // One frame of the hair while a tool works: every strand dirtied, a
        // tick, the frame's update and the late upload.
        public static int Frame(int passes)
        {
            HairMeshHolder holder = s_Mesh.GetMeshHolder();
            for (int pass = 0; pass < passes; ++pass)
            {
                for (int s = 0; s < kStrands; ++s)
                    s_Hair.strands[s].MarkStrandDirty();
                s_Hair.HairTick();
                s_Hair.toolWorking = true;
                s_Hair.UpdateHair();
                s_Hair.toolWorking = false;
                holder.verticesUploadFrame = holder.coloursUploadFrame = holder.uvUploadFrame = -1;
                s_Mesh.lastUploadFrame = -1;
                s_Mesh.UploadChangedArrays();
            }
            return passes;
        }
    }
}
