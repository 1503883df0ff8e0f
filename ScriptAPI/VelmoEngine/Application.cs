using System;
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
        // Replaced, never changed in place: a running call keeps the list it started with.
        static volatile LogMessageHandler s_LogCallbackHandler;
        static volatile LogMessageHandler s_LogCallbackHandlerThreaded;

        public static void AddMainThreadLogHandler(LogMessageHandler handler)
        {
            s_LogCallbackHandler = (LogMessageHandler)Delegate.Combine(s_LogCallbackHandler, handler);
            SetLogCallbackDefined(true);
        }

        public static void RemoveMainThreadLogHandler(LogMessageHandler handler)
        {
            s_LogCallbackHandler = (LogMessageHandler)Delegate.Remove(s_LogCallbackHandler, handler);
        }

        public static void AddAnyThreadLogHandler(LogMessageHandler handler)
        {
            s_LogCallbackHandlerThreaded = (LogMessageHandler)Delegate.Combine(s_LogCallbackHandlerThreaded, handler);
            SetLogCallbackDefined(true);
        }

        public static void RemoveAnyThreadLogHandler(LogMessageHandler handler)
        {
            s_LogCallbackHandlerThreaded = (LogMessageHandler)Delegate.Remove(s_LogCallbackHandlerThreaded, handler);
        }

        // Called by the engine for every logged message, on the thread that logged it.
        static void CallLogCallback(string logString, string stackTrace, LogType type, bool invokedOnMainThread)
        {
            LogMessageHandler mainThread = s_LogCallbackHandler;
            if (invokedOnMainThread && mainThread != null)
                mainThread(logString, stackTrace, type);
            LogMessageHandler anyThread = s_LogCallbackHandlerThreaded;
            if (anyThread != null)
                anyThread(logString, stackTrace, type);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLogCallbackDefined(bool defined);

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
