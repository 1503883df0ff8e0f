using System;
using System.Diagnostics;
using System.Runtime.CompilerServices;
using System.Text;

namespace VelmoEngine
{
    // Stack-trace text for the engine's log entries. Called by the engine by name.
    public static class StackTraceUtility
    {
        static string projectFolder = "";

        internal static void SetProjectFolder(string folder)
        {
            projectFolder = folder ?? "";
            if (projectFolder.Length > 0 && !projectFolder.EndsWith("/"))
                projectFolder += "/";
        }

        public static string ExtractStackTrace()
        {
            // Skips this frame; the engine's call into it has none of its own.
            StackTrace trace = new StackTrace(1, true);
            return ExtractFormattedStackTrace(trace);
        }

        static bool IsSystemStacktraceType(string name)
        {
            return name.StartsWith("VelmoEngine.StackTraceUtility") || name.StartsWith("System.Diagnostics.StackTrace");
        }

        internal static string ExtractFormattedStackTrace(StackTrace trace)
        {
            StringBuilder text = new StringBuilder(255);
            for (int i = 0; i < trace.FrameCount; i++)
            {
                StackFrame frame = trace.GetFrame(i);
                var method = frame.GetMethod();
                if (method == null)
                    continue;
                Type type = method.DeclaringType;
                if (type == null)
                    continue;
                string typeName = type.FullName;
                if (IsSystemStacktraceType(typeName))
                    continue;
                text.Append(typeName).Append(':').Append(method.Name).Append('(');
                var parameters = method.GetParameters();
                for (int p = 0; p < parameters.Length; p++)
                {
                    if (p > 0)
                        text.Append(", ");
                    text.Append(parameters[p].ParameterType.Name);
                }
                text.Append(')');
                string file = frame.GetFileName();
                if (file != null)
                {
                    file = file.Replace('\\', '/');
                    if (projectFolder.Length > 0 && file.StartsWith(projectFolder))
                        file = file.Substring(projectFolder.Length);
                    text.Append(" (at ").Append(file).Append(':').Append(frame.GetFileLineNumber()).Append(')');
                }
                text.Append('\n');
            }
            return text.ToString();
        }

        // Drops the frames of the logging machinery itself and the project
        // folder from paths; with stripEngineInternalInformation also the
        // engine's own frames at the top.
        internal static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
        {
            if (oldString == null)
                return String.Empty;
            string[] lines = oldString.Split('\n');
            StringBuilder text = new StringBuilder(oldString.Length);
            bool top = true;
            foreach (string raw in lines)
            {
                string line = raw.Trim();
                if (line.Length == 0)
                    continue;
                if (line.StartsWith("VelmoEngine.StackTraceUtility:") || line.StartsWith("VelmoEngine.Debug:Internal"))
                    continue;
                if (top && stripEngineInternalInformation && line.StartsWith("VelmoEngine.DebugLogHandler:"))
                    continue;
                top = false;
                if (projectFolder.Length > 0)
                    line = line.Replace(projectFolder, "");
                text.Append(line).Append('\n');
            }
            return text.ToString();
        }

        // Message and stack trace of an exception and its inner exceptions, as
        // the engine logs them.
        internal static void ExtractStringFromExceptionInternal(object exceptionObject, out string message, out string stackTrace)
        {
            if (exceptionObject == null)
                throw new ArgumentException("ExtractStringFromExceptionInternal called with null exception");
            Exception exception = exceptionObject as Exception;
            if (exception == null)
                throw new ArgumentException("ExtractStringFromExceptionInternal called with an exception that was not of type System.Exception");

            StringBuilder trace = new StringBuilder(exception.StackTrace == null ? 512 : exception.StackTrace.Length * 2);
            message = "";
            string traceText = "";
            while (exception != null)
            {
                string own = exception.StackTrace ?? "";
                string newTrace = traceText.Length == 0 ? own : own + "\n" + traceText;
                string typeName = exception.GetType().Name;
                string text = exception.Message == null ? "" : exception.Message.Trim();
                string description = text.Length != 0 ? typeName + ": " + text : typeName;
                message = description;
                traceText = exception.InnerException != null ? "Rethrow as " + description + "\n" + newTrace : newTrace;
                exception = exception.InnerException;
            }
            // Then where the exception is being reported from.
            trace.Append(traceText).Append('\n');
            trace.Append(ExtractFormattedStackTrace(new StackTrace(1, true)));
            stackTrace = trace.ToString();
        }
    }

    // Logs script exceptions nobody caught; the engine then stops when the
    // exception escaped on the main thread.
    static class UnhandledExceptionHandler
    {
        static void RegisterUECatcher()
        {
            AppDomain.CurrentDomain.UnhandledException -= OnUnhandledException;
            AppDomain.CurrentDomain.UnhandledException += OnUnhandledException;
        }

        static void OnUnhandledException(object sender, UnhandledExceptionEventArgs args)
        {
            Exception exception = args.ExceptionObject as Exception;
            if (exception != null)
                LogExceptionChain("Unhandled Exception: ", exception);
            NativeUnhandledExceptionHandler();
        }

        static void LogExceptionChain(string title, Exception exception)
        {
            Debug.LogError(title + exception.ToString());
            for (Exception inner = exception.InnerException; inner != null; inner = inner.InnerException)
                Debug.LogError("Inner Exception: " + inner.ToString());
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeUnhandledExceptionHandler();
    }
}
