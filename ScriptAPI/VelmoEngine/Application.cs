using System;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // The platform the player runs as.
    public enum RuntimePlatform
    {
        IPhonePlayer = 8,
    }

    // How the device reaches the network.
    public enum NetworkReachability
    {
        NotReachable = 0,
        ReachableViaCarrierDataNetwork = 1,
        ReachableViaLocalAreaNetwork = 2,
    }

    public enum DeviceType
    {
        Unknown = 0,
        Handheld = 1,
        Console = 2,
        Desktop = 3,
    }

    public sealed class Application
    {
        // Only asks the player to stop; the frame loop ends the run.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Quit();

        public static extern bool isPlaying { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isEditor { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string dataPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string streamingAssetsPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string velmoVersion { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern NetworkReachability internetReachability { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // The build index of the active scene.
        public static int loadedLevel { get { return SceneManagement.SceneManager.GetActiveScene().buildIndex; } }

        // Replaces the loaded scenes with the scene of that build index.
        public static void LoadLevel(int index)
        {
            SceneManagement.SceneManager.LoadScene(index, SceneManagement.LoadSceneMode.Single);
        }

        public static AsyncOperation LoadLevelAsync(int index)
        {
            return SceneManagement.SceneManager.LoadSceneAsync(index, SceneManagement.LoadSceneMode.Single);
        }

        // Tells the host's frame driver.
        public static extern int targetFrameRate { [MethodImpl(MethodImplOptions.InternalCall)] set; }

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
        public static extern int processorCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceModel { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsGyroscope { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsVibration { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern DeviceType deviceType { [MethodImpl(MethodImplOptions.InternalCall)] get; }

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
