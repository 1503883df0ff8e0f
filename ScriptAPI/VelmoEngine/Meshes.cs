using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Geometry: vertices and submeshes of indices, drawn by mesh renderers.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Mesh : Object
    {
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
}
