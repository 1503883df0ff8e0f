using System;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    public enum LogType
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4,
    }

    // A log handler: where accepted messages and exceptions go.
    public interface ILogTarget
    {
        void LogFormat(LogType logType, Object context, string format, params object[] args);
        void LogException(Exception exception, Object context);
    }

    // A logger: filters, then hands on to its handler.
    public interface ILogWriter
    {
        void Log(LogType logType, object message);
        void Log(LogType logType, object message, Object context);
        void LogFormat(LogType logType, string format, params object[] args);
    }

    public class Logger : ILogWriter, ILogTarget
    {
        const string kNoFormat = "{0}";
        const string kNullMessage = "Null";

        ILogTarget m_LogHandler;
        bool m_LogEnabled;
        LogType m_FilterLogType;

        public Logger(ILogTarget logHandler)
        {
            this.logHandler = logHandler;
            this.logEnabled = true;
            this.filterLogType = LogType.Log;
        }

        public virtual ILogTarget logHandler { get { return m_LogHandler; } set { m_LogHandler = value; } }
        public virtual bool logEnabled { get { return m_LogEnabled; } set { m_LogEnabled = value; } }
        public virtual LogType filterLogType { get { return m_FilterLogType; } set { m_FilterLogType = value; } }

        // Exceptions pass any filter; a lower type number is more severe.
        public virtual bool IsLogTypeAllowed(LogType logType)
        {
            if (!logEnabled)
                return false;
            return logType == LogType.Exception || filterLogType >= logType;
        }

        static string GetString(object message)
        {
            return message != null ? message.ToString() : kNullMessage;
        }

        public void Log(LogType logType, object message)
        {
            if (IsLogTypeAllowed(logType))
                logHandler.LogFormat(logType, null, kNoFormat, new object[] { GetString(message) });
        }

        public void Log(LogType logType, object message, Object context)
        {
            if (IsLogTypeAllowed(logType))
                logHandler.LogFormat(logType, context, kNoFormat, new object[] { GetString(message) });
        }

        public void LogFormat(LogType logType, string format, params object[] args)
        {
            if (IsLogTypeAllowed(logType))
                logHandler.LogFormat(logType, null, format, args);
        }

        public void LogFormat(LogType logType, Object context, string format, params object[] args)
        {
            if (IsLogTypeAllowed(logType))
                logHandler.LogFormat(logType, context, format, args);
        }

        public void LogException(Exception exception, Object context)
        {
            if (logEnabled)
                logHandler.LogException(exception, context);
        }
    }

    // Writes into the engine log.
    public sealed class DebugLogHandler : ILogTarget
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_Log(LogType level, string msg, Object obj);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_LogException(Exception exception, Object obj);

        public void LogFormat(LogType logType, Object context, string format, params object[] args)
        {
            Internal_Log(logType, String.Format(format, args), context);
        }

        public void LogException(Exception exception, Object context)
        {
            Internal_LogException(exception, context);
        }
    }

    public static class Debug
    {
        internal static Logger DefaultLogger = new Logger(new DebugLogHandler());

        public static ILogWriter defaultLogger { get { return DefaultLogger; } }

        public static void Log(object message) { DefaultLogger.Log(LogType.Log, message); }
        public static void Log(object message, Object context) { DefaultLogger.Log(LogType.Log, message, context); }
        public static void LogWarning(object message) { DefaultLogger.Log(LogType.Warning, message); }
        public static void LogWarning(object message, Object context) { DefaultLogger.Log(LogType.Warning, message, context); }
        public static void LogError(object message) { DefaultLogger.Log(LogType.Error, message); }
        public static void LogError(object message, Object context) { DefaultLogger.Log(LogType.Error, message, context); }
        public static void LogErrorFormatted(string format, params object[] args) { DefaultLogger.LogFormat(LogType.Error, format, args); }
        public static void LogException(Exception exception) { DefaultLogger.LogException(exception, null); }
        public static void LogException(Exception exception, Object context) { DefaultLogger.LogException(exception, context); }

        public static void DrawLine(Vector3 start, Vector3 end, Color color, float duration, bool depthTest)
        {
            INTERNAL_CALL_DrawLine(ref start, ref end, ref color, duration, depthTest);
        }

        public static void DrawLine(Vector3 start, Vector3 end, Color color)
        {
            DrawLine(start, end, color, 0.0F, true);
        }

        public static void DrawRay(Vector3 start, Vector3 dir, Color color, float duration, bool depthTest)
        {
            DrawLine(start, new Vector3(start.x + dir.x, start.y + dir.y, start.z + dir.z), color, duration, depthTest);
        }

        public static void DrawRay(Vector3 start, Vector3 dir, Color color)
        {
            DrawRay(start, dir, color, 0.0F, true);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_DrawLine(ref Vector3 start, ref Vector3 end, ref Color color, float duration, bool depthTest);

        public static extern bool isDebugBuild
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    public delegate void LogMessageHandler(string condition, string stackTrace, LogType type);
}
