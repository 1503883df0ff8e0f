using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // A loaded asset bundle.
    public sealed class AssetBundle : Object
    {
        AssetBundle() {}
    }

    // The load of a bundle.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AssetBundleCreateRequest : AsyncOperation
    {
        // Null until the bundle is loaded.
        public extern AssetBundle assetBundle { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisableCompatibilityChecks();
    }

    // The load of one or all assets of a bundle.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AssetBundleRequest : AsyncOperation
    {
        // The first loaded asset, or null.
        public extern Object asset { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public extern Object[] allAssets { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
