using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // The builder a UI graphic assembles its geometry in: six parallel vertex
    // streams and a triangle index stream, written into a mesh at the end.
    // The six vertex streams always have one length. The lists come from the
    // shared pools and go back on Dispose; the helper is unusable after it.
    public class VertexHelper : IDisposable
    {
        List<Vector3> m_Positions = ReusableListPool<Vector3>.Get();
        List<Color32> m_Colors = ReusableListPool<Color32>.Get();
        List<Vector2> m_Uv0Stream = ReusableListPool<Vector2>.Get();
        List<Vector2> m_Uv1Stream = ReusableListPool<Vector2>.Get();
        List<Vector3> m_Normals = ReusableListPool<Vector3>.Get();
        List<Vector4> m_Tangents = ReusableListPool<Vector4>.Get();
        List<int> m_IndexStream = ReusableListPool<int>.Get();

        static readonly Vector4 s_DefaultTangent = new Vector4(1.0f, 0.0f, 0.0f, -1.0f);
        static readonly Vector3 s_DefaultNormal = Vector3.back;

        // A mesh takes at most this many vertices minus one through the helper.
        const int kMaxVertices = 65000;

        public VertexHelper() {}

        // The mesh's vertices, colours, two UV sets, normals, tangents and the
        // indices of its first sub-mesh.
        public VertexHelper(Mesh m)
        {
            m_Positions.AddRange(m.vertices);
            m_Colors.AddRange(m.colors32);
            m_Uv0Stream.AddRange(m.uv);
            m_Uv1Stream.AddRange(m.uv2);
            m_Normals.AddRange(m.normals);
            m_Tangents.AddRange(m.tangents);
            m_IndexStream.AddRange(m.GetIndices(0));
        }

        public void Clear()
        {
            m_Positions.Clear();
            m_Colors.Clear();
            m_Uv0Stream.Clear();
            m_Uv1Stream.Clear();
            m_Normals.Clear();
            m_Tangents.Clear();
            m_IndexStream.Clear();
        }

        public int vertexTotal
        {
            get { return m_Positions.Count; }
        }

        public int indexTotal
        {
            get { return m_IndexStream.Count; }
        }

        public void ReadVertex(ref UIVertex vertex, int i)
        {
            vertex.position = m_Positions[i];
            vertex.color = m_Colors[i];
            vertex.uv0 = m_Uv0Stream[i];
            vertex.uv1 = m_Uv1Stream[i];
            vertex.normal = m_Normals[i];
            vertex.tangent = m_Tangents[i];
        }

        public void WriteVertex(UIVertex vertex, int i)
        {
            m_Positions[i] = vertex.position;
            m_Colors[i] = vertex.color;
            m_Uv0Stream[i] = vertex.uv0;
            m_Uv1Stream[i] = vertex.uv1;
            m_Normals[i] = vertex.normal;
            m_Tangents[i] = vertex.tangent;
        }

        // Clears the mesh first: past the vertex limit it raises and the
        // mesh stays empty.
        public void WriteToMesh(Mesh mesh)
        {
            mesh.Clear();
            if (m_Positions.Count >= kMaxVertices)
                throw new ArgumentException("Mesh can not have more than 65000 vertices");
            mesh.SetVertices(m_Positions);
            mesh.SetColors(m_Colors);
            mesh.SetUVs(0, m_Uv0Stream);
            mesh.SetUVs(1, m_Uv1Stream);
            mesh.SetNormals(m_Normals);
            mesh.SetTangents(m_Tangents);
            mesh.SetTriangles(m_IndexStream, 0);
            mesh.RecalculateBounds();
        }

        public void Dispose()
        {
            if (m_Positions == null)
                return;
            ReusableListPool<Vector3>.Release(m_Positions);
            ReusableListPool<Color32>.Release(m_Colors);
            ReusableListPool<Vector2>.Release(m_Uv0Stream);
            ReusableListPool<Vector2>.Release(m_Uv1Stream);
            ReusableListPool<Vector3>.Release(m_Normals);
            ReusableListPool<Vector4>.Release(m_Tangents);
            ReusableListPool<int>.Release(m_IndexStream);
            m_Positions = null;
            m_Colors = null;
            m_Uv0Stream = null;
            m_Uv1Stream = null;
            m_Normals = null;
            m_Tangents = null;
            m_IndexStream = null;
        }

        public void AddVertex(Vector3 position, Color32 color, Vector2 uv0, Vector2 uv1, Vector3 normal, Vector4 tangent)
        {
            m_Positions.Add(position);
            m_Colors.Add(color);
            m_Uv0Stream.Add(uv0);
            m_Uv1Stream.Add(uv1);
            m_Normals.Add(normal);
            m_Tangents.Add(tangent);
        }

        public void AddVertex(Vector3 position, Color32 color, Vector2 uv0)
        {
            AddVertex(position, color, uv0, Vector2.zero, s_DefaultNormal, s_DefaultTangent);
        }

        public void AddVertex(UIVertex v)
        {
            AddVertex(v.position, v.color, v.uv0, v.uv1, v.normal, v.tangent);
        }

        public void AddTriangle(int idx0, int idx1, int idx2)
        {
            m_IndexStream.Add(idx0);
            m_IndexStream.Add(idx1);
            m_IndexStream.Add(idx2);
        }

        // Four corners in order and the two triangles over them.
        public void AddQuadVertices(UIVertex[] verts)
        {
            int startIndex = vertexTotal;
            for (int i = 0; i < 4; i++)
                AddVertex(verts[i].position, verts[i].color, verts[i].uv0, verts[i].uv1, verts[i].normal, verts[i].tangent);
            AddTriangle(startIndex, startIndex + 1, startIndex + 2);
            AddTriangle(startIndex + 2, startIndex + 3, startIndex);
        }

        public void AddVertexStream(List<UIVertex> verts, List<int> indices)
        {
            if (verts != null)
                CanvasRenderer.SplitUIVertexStreamsNoIndices(verts, m_Positions, m_Colors, m_Uv0Stream, m_Uv1Stream, m_Normals, m_Tangents);
            if (indices != null)
                m_IndexStream.AddRange(indices);
        }

        // Every three consecutive vertices make one triangle.
        public void AddTriangleStream(List<UIVertex> verts)
        {
            if (verts == null)
                return;
            CanvasRenderer.SplitUIVertexStreams(verts, m_Positions, m_Colors, m_Uv0Stream, m_Uv1Stream, m_Normals, m_Tangents, m_IndexStream);
        }

        // One vertex per index, in index order: a triangle list.
        public void ReadVertexStream(List<UIVertex> stream)
        {
            if (stream == null)
                return;
            CanvasRenderer.CreateUIVertexStream(stream, m_Positions, m_Colors, m_Uv0Stream, m_Uv1Stream, m_Normals, m_Tangents, m_IndexStream);
        }
    }
}
