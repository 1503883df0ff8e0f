using System.Runtime.CompilerServices;

namespace VelmoProbe
{
    public static class Probe
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int NativeAdd(int a, int b);

        public static int Run()
        {
            return NativeAdd(40, 2) * 10 + 1;
        }

        public static int Throw()
        {
            throw new System.InvalidOperationException("probe failure");
        }
    }
}
