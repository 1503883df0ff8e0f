using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // The game's services against plain loops and engine calls doing the
    // work they cannot avoid. Every loop answers the operations it made.
    public static class ServicesLoop
    {
        const int kStrands = 200;
        const int kPoints = 18;

        static HairStrandPoints[] s_Strands;
        static HairMesh s_Mesh;
        static BezierPath s_Path;
        static Vector3 s_Probe;
        static Texture2D s_Large, s_Half, s_Block;
        static Color32[] s_BlockPixels;
        static float s_Sink;

        public static int Setup()
        {
            s_Mesh = new GameObject("Hair").AddComponent<HairMesh>();
            s_Mesh.Allocate(kStrands * kPoints * 2, kStrands);
            s_Strands = new HairStrandPoints[kStrands];
            for (int s = 0; s < kStrands; ++s)
            {
                var strand = new GameObject("Strand").AddComponent<HairStrandPoints>();
                strand.enabled = false;
                strand.pointCount = kPoints;
                strand.points = new HairStrandPoint[kPoints];
                for (int i = 0; i < kPoints; ++i)
                {
                    strand.points[i] = new HairStrandPoint();
                    // A gentle curl, so every segment has its own normal.
                    strand.points[i].position = new Vector3(s * 0.01f + Mathf.Sin(i * 0.3f) * 0.05f, i * 0.1f, 0f);
                }
                strand.hairMesh = s_Mesh;
                strand.firstVertex = s * kPoints * 2;
                strand.strandIndex = s;
                strand.width = 0.02f;
                s_Strands[s] = strand;
            }

            s_Path = new GameObject("Path").AddComponent<BezierPath>();
            s_Path.ResetPath();
            s_Path.AddCurve();
            s_Path.AddCurve();
            s_Path.SetControlPoint(4, new Vector3(5f, 2f, 0f));
            s_Path.UpdatePath(false);
            s_Probe = s_Path.GetPoint(0.61f) + new Vector3(0f, 0.2f, 0f);

            s_Large = new Texture2D(1024, 1024);
            s_Half = new Texture2D(512, 512);
            s_Block = new Texture2D(256, 256);
            s_BlockPixels = s_Block.GetPixels32();
            for (int i = 0; i < s_BlockPixels.Length; ++i)
                s_BlockPixels[i] = new Color32((byte)i, (byte)(i >> 8), 90, (byte)(i * 7));
            return kStrands;
        }

        public static int Ribbons(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                for (int s = 0; s < s_Strands.Length; ++s)
                    s_Strands[s].WriteRibbonVertices();
            return passes * kStrands;
        }

        // The ribbon's unavoidable work: per point the segment's and the summed
        // normal's lengths (two roots) and the two vertex stores.
        public static int RibbonFloor(int passes)
        {
            Vector3[] vertices = s_Mesh.vertices;
            for (int pass = 0; pass < passes; ++pass)
                for (int s = 0; s < s_Strands.Length; ++s)
                {
                    HairStrandPoints strand = s_Strands[s];
                    HairStrandPoint[] points = strand.points;
                    int first = strand.firstVertex;
                    float w = strand.width * strand.widthModifier;
                    float px = 0f, py = 0f;
                    for (int i = 0; i < kPoints - 1; ++i)
                    {
                        Vector3 p = points[i].position;
                        Vector3 q = points[i + 1].position;
                        float sx = q.x - p.x, sy = q.y - p.y;
                        float length = Mathf.Sqrt(sx * sx + sy * sy);
                        float nx = sy / length, ny = -sx / length;
                        float mx = px + nx, my = py + ny;
                        float v = w / Mathf.Sqrt(mx * mx + my * my);
                        vertices[first + 2 * i] = new Vector3(p.x - mx * v, p.y - my * v, p.z);
                        vertices[first + 2 * i + 1] = new Vector3(p.x + mx * v, p.y + my * v, p.z);
                        px = nx;
                        py = ny;
                    }
                    Vector3 last = points[kPoints - 1].position;
                    vertices[first + 2 * kPoints - 2] = new Vector3(last.x - px * w, last.y - py * w, last.z);
                    vertices[first + 2 * kPoints - 1] = new Vector3(last.x + px * w, last.y + py * w, last.z);
                }
            return passes * kStrands;
        }

        public static int Closest(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                s_Sink += s_Path.FindClosestParameter(s_Probe);
            return passes;
        }

        public static int FiftyPoints(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                for (int i = 0; i < 50; ++i)
                    s_Sink += s_Path.GetPoint(i * 0.02f).x;
            return passes;
        }

        public static int Scale(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                PixelBlocks.ScaleInto(s_Half, s_Large);
            return passes;
        }

        public static int ScaleFloor(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                Color32[] source = s_Large.GetPixels32();
                Color32[] pixels = s_Half.GetPixels32();
                s_Sink += source.Length;
                s_Half.SetPixels32(pixels);
                s_Half.Apply();
            }
            return passes;
        }

        public static int Paste(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                PixelBlocks.PastePixels(s_Half, s_BlockPixels, 256, 256, 100, 100, true);
            return passes;
        }

        public static int PasteFloor(int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                Color32[] under = s_Half.GetPixels32();
                s_Sink += under.Length;
                s_Half.SetPixels32(100, 100, 256, 256, new Color32[256 * 256]);
                s_Half.Apply();
            }
            return passes;
        }
    }
}
