using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Assets of the resources folders, by path ('\\' reads as '/').
    public sealed class Resources
    {
        // Null when no resource of the path fits the type; a game object
        // answers its component for a component type.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object Load(string path, Type systemTypeInstance);

        public static T Load<T>(string path) where T : Object
        {
            return (T)Load(path, typeof(T));
        }
    }

    // A resource load: the asset is looked up by the request's path and type.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ResourceRequest : AsyncOperation
    {
        internal string m_Path;
        internal Type m_Type;

        public ResourceRequest() {}

        public Object asset { get { return Resources.Load(m_Path, m_Type); } }
    }
}
