using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // The platform the player runs as.
    public enum RuntimePlatform
    {
        IPhonePlayer = 8,
    }

    public sealed class Application
    {
        public static extern RuntimePlatform platform
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    public sealed class SystemInfo
    {
        public static extern bool supportsAccelerometer
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern bool supportsLocationService
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }
}
