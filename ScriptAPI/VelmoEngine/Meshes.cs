using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Geometry: vertices and submeshes of indices, drawn by mesh renderers.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Mesh : Object
    {
        public Mesh() { Internal_Create(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(Mesh self);

        public void Clear() { Clear(true); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear(bool keepVertexLayout);

        public extern int vertexCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int subMeshCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // Reads need a readable mesh: a closed one logs and gives an empty array.
        public extern Vector3[] vertices
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern Vector2[] uv
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern Vector2[] uv2
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public void SetUVs(int channel, Vector2[] uvs) { SetUVsInternal(uvs, channel, 2, uvs == null ? 0 : uvs.Length); }
        public void SetUVs(int channel, Vector3[] uvs) { SetUVsInternal(uvs, channel, 3, uvs == null ? 0 : uvs.Length); }
        public void SetUVs(int channel, Vector4[] uvs) { SetUVsInternal(uvs, channel, 4, uvs == null ? 0 : uvs.Length); }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetUVsInternal(System.Array uvs, int channel, int dimension, int count);

        public extern int[] triangles
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public void SetTriangles(int[] triangles, int submesh) { SetTrianglesArray(triangles, submesh); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTrianglesArray(int[] triangles, int submesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int[] GetIndices(int submesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateBounds();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateNormals();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MarkDynamic();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Optimize();

        public void SetVertices(List<Vector3> inVertices) { SetVerticesInternal(inVertices); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVerticesInternal(object vertices);

        public extern Vector3[] normals { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public void SetNormals(List<Vector3> inNormals) { SetNormalsInternal(inNormals); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetNormalsInternal(object normals);

        public extern Vector4[] tangents { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public void SetTangents(List<Vector4> inTangents) { SetTangentsInternal(inTangents); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTangentsInternal(object tangents);

        public extern Color32[] colors32
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public void SetColors(List<Color32> inColors) { SetColors32Internal(inColors); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColors32Internal(object colors);

        // A null list is a script error (counting it throws before the engine
        // is called); the array forms and uv/uv2 take null as removing the channel.
        public void SetUVs(int channel, List<Vector2> uvs) { SetUVsInternal(ExtractListData(uvs), channel, 2, uvs.Count); }
        public void SetUVs(int channel, List<Vector3> uvs) { SetUVsInternal(ExtractListData(uvs), channel, 3, uvs.Count); }
        public void SetUVs(int channel, List<Vector4> uvs) { SetUVsInternal(ExtractListData(uvs), channel, 4, uvs.Count); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern System.Array ExtractListData(object list);

        public void SetTriangles(List<int> triangles, int submesh) { SetTrianglesInternal(triangles, submesh); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTrianglesInternal(object triangles, int submesh);

        public extern BoneWeight[] boneWeights { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Matrix4x4[] bindposes { [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }

    // Names the mesh its game object's MeshRenderer draws.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class MeshFilter : Component
    {
        public extern Mesh mesh
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern Mesh sharedMesh
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // Draws a mesh deformed by its bones and blend shapes.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class SkinnedMeshRenderer : Renderer
    {
        public extern Transform[] bones { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int quality { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Mesh sharedMesh
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern bool updateWhenOffscreen { [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }
}
