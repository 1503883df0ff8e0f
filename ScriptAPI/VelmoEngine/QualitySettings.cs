using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // The current quality level's settings.
    public sealed class QualitySettings
    {
        // Samples per pixel of the back buffer (0, 2, 4 or 8).
        public static extern int antiAliasing { [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }
}
