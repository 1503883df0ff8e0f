using System;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    public delegate void DisplaysUpdatedHandler();

    // One screen the player can draw to; the engine replaces the list when the
    // screens change.
    [StructLayout(LayoutKind.Sequential)]
    public class Display
    {
        internal IntPtr m_NativeDisplay;

        internal static Display[] Displays = new Display[] { new Display() };
        internal static Display MainDisplay = Displays[0];
        internal static DisplaysUpdatedHandler DisplaysUpdated;

        public static Display[] displays { get { return Displays; } }
        public static Display main { get { return MainDisplay; } }

        public static event DisplaysUpdatedHandler onDisplaysUpdated
        {
            add { DisplaysUpdated = (DisplaysUpdatedHandler)Delegate.Combine(DisplaysUpdated, value); }
            remove { DisplaysUpdated = (DisplaysUpdatedHandler)Delegate.Remove(DisplaysUpdated, value); }
        }

        internal Display()
        {
            m_NativeDisplay = IntPtr.Zero;
        }

        internal Display(IntPtr nativeDisplay)
        {
            m_NativeDisplay = nativeDisplay;
        }

        // Called by the engine by name with the screens in use. An empty list
        // keeps the one default display, so there is always a main display.
        static void RecreateDisplayList(IntPtr[] nativeDisplays)
        {
            if (nativeDisplays.Length == 0)
            {
                Displays = new Display[] { new Display() };
                MainDisplay = Displays[0];
                return;
            }
            Display[] list = new Display[nativeDisplays.Length];
            for (int i = 0; i < nativeDisplays.Length; ++i)
                list[i] = new Display(nativeDisplays[i]);
            Displays = list;
            MainDisplay = list[0];
        }

        // Called by the engine by name once it noticed that the screens changed.
        static void FireDisplaysUpdated()
        {
            DisplaysUpdatedHandler handler = DisplaysUpdated;
            if (handler != null)
                handler();
        }
    }
}
