using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Background work the engine finishes later. Made by the engine (no
    // constructor runs), holding one reference to the native operation; a
    // coroutine yielding it resumes when it is done.
    [StructLayout(LayoutKind.Sequential)]
    public class AsyncOperation : YieldInstruction
    {
        internal IntPtr m_Ptr;

        // Runs on the finaliser thread: drops the script's reference (a
        // script-made operation has none). Nothing may leave a finaliser: the
        // runtime would end the process.
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalDestroy();

        ~AsyncOperation()
        {
            try
            {
                InternalDestroy();
            }
            catch (Exception)
            {
            }
        }

        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float progress { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // Negative values log and become 0.
        public extern int priority
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // False holds a scene load before its activation.
        public extern bool allowSceneActivation
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
}
