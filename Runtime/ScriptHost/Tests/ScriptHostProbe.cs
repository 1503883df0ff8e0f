using System;
using System.Runtime.CompilerServices;

namespace VelmoProbe
{
    // Named like an engine class but not an engine object: the class table ignores it.
    public class GameObject
    {
    }

    public class EmptyBehaviour : VelmoEngine.ScriptBehaviour
    {
        public int updates;
        void Update() {}
        public void CountingUpdate() { ++updates; }
    }

    public static class Engine
    {
        public static void Throw(string message)
        {
            throw new InvalidOperationException(message);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern VelmoEngine.Object WrapperOf(int instanceID);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int NativeInstanceIDOf(VelmoEngine.Object target);

        // The native call on a wrapper whose engine object is gone.
        public static string CallOn(VelmoEngine.Object target)
        {
            try
            {
                return "ok|" + NativeInstanceIDOf(target);
            }
            catch (Exception e)
            {
                return e.GetType().FullName + "|" + e.Message + "|" + target.GetInstanceID();
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeLog(string text, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int NativeTagFromName(string name);

        public static string TagOf(string name)
        {
            try
            {
                return "ok|" + NativeTagFromName(name);
            }
            catch (Exception e)
            {
                return e.GetType().FullName + "|" + e.Message;
            }
        }

        public static void LogFromScript(string text, int mode)
        {
            NativeLog(text, mode);
        }
    }
}
