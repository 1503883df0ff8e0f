using System;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    // What the platform test host does for the tests: input state, a touch
    // script, the shell's keyboard, received notifications, ad events and a
    // loopback web server.
    static class PlatformNative
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetKey(int key, bool pressed);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void EndInputFrame();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAxes(string name, float first, float second);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetComposition(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetIMECompositionMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetCompositionCursorPos(out Vector2 position);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool LoadTouchScript(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TouchFrame();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int KeyboardPlatformType();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool KeyboardPlatformActive();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ShellTurn();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool TypeKeyboardText(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueuedPlatformReleases();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ReleaseQueued();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern VelmoEngine.iOS.RemoteNotification ReceiveRemoteNotification(string alert);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FireAdEvents();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string ServerUrl(string path);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReleaseHeldRequest();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int RequestCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string LastRequestHeader(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string LastRequestBody();
    }

    static class Expect
    {
        // The call raises exactly T with that message (null: any message).
        public static T Raises<T>(Action action, string message, string what) where T : Exception
        {
            try
            {
                action();
            }
            catch (Exception e)
            {
                Assert.AreEqual(typeof(T), e.GetType(), what + ": exception type (" + e.Message + ")");
                if (message != null)
                    Assert.AreEqual(message, e.Message, what + ": message");
                return (T)e;
            }
            throw new AssertionException(what + ": nothing raised");
        }
    }
}
