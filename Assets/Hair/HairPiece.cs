using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The part of a strand beyond a cut, copied out of the hair mesh: what a
    // falling piece shows. Pooled by the style library.
    public class HairPiece
    {
        public HairStrandPoints chain;
        public Vector3 velocity;
        public Vector3 position;
        public float pieceLength;
        public bool isBackLayer;
        public bool isFacial;
        public bool isRigid;
        public float colorAmount;
        public int mode;
        public int linkedValue;
        public bool isFree = true;
        public Vector3[] vertices;
        public Color32[] colours;
        public Vector2[] uv;
        public Vector2[] uv2;
        public List<int> triangles;
        public int copiedVertexCount;
        // Guards the test-and-clear of isFree.
        public readonly object freeLock = new object();

        // Takes the record when it is free, under its own lock.
        public bool TryTake()
        {
            lock (freeLock)
            {
                if (!isFree)
                    return false;
                isFree = false;
                return true;
            }
        }

        public bool Setup(HairStrand strand, int point, float vx, float vy, float vz)
        {
            velocity = new Vector3(vx, vy, vz);
            mode = strand.mode;
            linkedValue = strand.linkedValue;
            chain = strand.points;
            isBackLayer = strand.isBackLayer;
            isFacial = strand.isKind1 || strand.isKind2;
            colorAmount = strand.colorAmount;
            isRigid = strand.isRigid;
            if (chain == null || strand.cachedTransform == null || chain.points == null || chain.hairMesh == null)
                return false;
            int n = chain.pointCount;
            // A cut before the root reads no vertex of another strand.
            if (point < 0)
                point = 0;
            int e = point < n - 1 ? point : n - 2;
            position = strand.cachedTransform.TransformPoint(chain.points[e].position);
            int u = 2 * n;
            int v = u - 2 * e;
            copiedVertexCount = v;
            if (v < 3)
                v = 3;
            if (e == 0)
                v = u - 1;
            pieceLength = strand.length * v / u;
            if (vertices == null || vertices.Length != u)
            {
                vertices = new Vector3[u];
                colours = new Color32[u];
                uv = new Vector2[u];
                uv2 = new Vector2[u];
                triangles = new List<int>(6 * n - 6);
            }
            triangles.Clear();
            HairMesh mesh = chain.hairMesh;
            for (int j = 0; j < v; ++j)
            {
                int k = chain.firstVertex + 2 * e + j;
                vertices[j] = mesh.vertices[k];
                colours[j] = mesh.colours[k];
                uv[j] = mesh.uv[k];
                uv2[j] = mesh.uv2[k];
                if (j < v - 2)
                {
                    if (j % 2 == 0)
                    {
                        triangles.Add(j);
                        triangles.Add(j + 1);
                        triangles.Add(j + 2);
                    }
                    else
                    {
                        triangles.Add(j + 2);
                        triangles.Add(j + 1);
                        triangles.Add(j);
                    }
                }
            }
            if (v > 2)
                colours[0] = colours[1] = colours[2];
            return true;
        }

        public Color32 RandomColour()
        {
            return colours[Random.Range(0, copiedVertexCount)];
        }

        public void ApplyToMesh(Mesh mesh)
        {
            if (triangles.Count % 3 != 0)
                return;
            mesh.vertices = vertices;
            mesh.colors32 = colours;
            mesh.uv = uv;
            mesh.uv2 = uv2;
            mesh.SetTriangles(triangles, 0);
        }

        public void Reset()
        {
            chain = null;
            vertices = null;
            colours = null;
            uv = uv2 = null;
            triangles = null;
            isFree = true;
        }

        // Handed to a falling piece of the root's library; with none to show
        // it the record is free again at once instead of staying taken.
        public void Release()
        {
            HairStyleLibrary library = HairStyleLibrary.GetStyleTable();
            FallingHairPiece falling = library != null ? library.GetFallingPiece() : null;
            if (falling != null)
                falling.Launch(this);
            else
                Reset();
        }
    }
}
