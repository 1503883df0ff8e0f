using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The font asset's script proxy (engine class 128).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Font : Object
    {
    }
}
