using System;
using System.Diagnostics;
using System.Globalization;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Text;

namespace VelmoEngine
{
    // Stack-trace text for the engine's log entries. Called by the engine by name.
    public static class StackTraceUtility
    {
        // Pieces of a trace line: "Name.Space.Class:Method(Int32, String) (at path:line)".
        const string kNamespaceSeparator = ".";
        const string kMemberSeparator = ":";
        const string kListOpening = "(";
        const string kListSeparator = ", ";
        const string kClosing = ")";
        const string kLocationPrefix = " (at ";
        const string kLineBreak = "\n";
        const string kMessageSeparator = ": ";
        const string kRethrowPrefix = "Rethrow as ";

        // The logging machinery: where in its sources a message passed is noise.
        static readonly string[,] kLoggingClasses =
        {
            { "Debug", "VelmoEngine" },
            { "Logger", "VelmoEngine" },
            { "DebugLogHandler", "VelmoEngine" },
            { "Debug", "System.Diagnostics" },
        };

        // Texts that clean-up looks for. Lines arrive in two forms: this
        // class's own and the runtime's exception form,
        // "at Name.Space.Class.Method (System.Int32 n) [0x0000c] in /path/File.cs:12".
        const string kSkipPrefix = "VelmoEngine.StackTraceUtility:";
        // The engine's coroutine start: everything from here outward is the
        // reflection call that runs the script.
        const string kStopPrefix = "VelmoEngine.SetupCoroutine:";
        static readonly string[] kRuntimeFramePrefixes =
        {
            "at System.", "at Mono.", "at Microsoft.", "at (wrapper ", "System.", "Mono.",
        };
        const string kCutMarker = " [0x";
        static readonly string[] kDropMarkers =
        {
            "(wrapper runtime-invoke)", "(wrapper delegate-invoke)", "--- End of stack trace from previous location",
        };
        // The engine's "[file line N]" of the native call that logged, when
        // that call named no file: a bare line of engine code.
        const string kHiddenFramePrefix = "[ line ";
        const string kShortPrefix = "at ";
        const string kBracketStart = "[0x";
        const string kBracketClose = "]";
        const string kRemovalText = "(wrapper managed-to-native) ";
        // What is left between the parameters and the path once the code
        // offset is gone; five characters long.
        const string kFileMarker = "  in ";

        static string ProjectFolder = "";

        internal static void SetProjectFolder(string folder)
        {
            ProjectFolder = folder;
        }

        public static string ExtractStackTrace()
        {
            // Skips this frame; the engine's call into it has none of its own.
            StackTrace trace = new StackTrace(1, true);
            return FormatStackTrace(trace);
        }

        static bool IsLoggingClass(Type type)
        {
            for (int i = 0; i < kLoggingClasses.GetLength(0); i++)
                if (type.Name == kLoggingClasses[i, 0] && type.Namespace == kLoggingClasses[i, 1])
                    return true;
            return false;
        }

        internal static string FormatStackTrace(StackTrace trace)
        {
            StringBuilder text = new StringBuilder(255);
            for (int i = 0; i < trace.FrameCount; i++)
            {
                StackFrame frame = trace.GetFrame(i);
                MethodBase method = frame.GetMethod();
                if (method == null)
                    continue;
                Type type = method.DeclaringType;
                if (type == null)
                    continue;
                string ns = type.Namespace;
                if (!String.IsNullOrEmpty(ns))
                    text.Append(ns).Append(kNamespaceSeparator);
                text.Append(type.Name).Append(kMemberSeparator).Append(method.Name).Append(kListOpening);
                ParameterInfo[] parameters = method.GetParameters();
                for (int p = 0; p < parameters.Length; p++)
                {
                    if (p > 0)
                        text.Append(kListSeparator);
                    text.Append(parameters[p].ParameterType.Name);
                }
                text.Append(kClosing);
                string file = frame.GetFileName();
                if (file != null && !IsLoggingClass(type))
                {
                    // An empty folder (never set) cuts nothing.
                    if (!String.IsNullOrEmpty(ProjectFolder) && file.StartsWith(ProjectFolder, StringComparison.Ordinal))
                        file = file.Substring(ProjectFolder.Length);
                    text.Append(kLocationPrefix).Append(file).Append(kMemberSeparator)
                        .Append(frame.GetFileLineNumber().ToString(CultureInfo.InvariantCulture)).Append(kClosing);
                }
                text.Append(kLineBreak);
            }
            return text.ToString();
        }

        // Frames of the runtime's own libraries, in either line form.
        internal static bool IsRuntimeFrameLine(object line)
        {
            string text = (string)line;
            foreach (string prefix in kRuntimeFramePrefixes)
                if (text.StartsWith(prefix, StringComparison.Ordinal))
                    return true;
            return false;
        }

        // One frame per line in this class's form, the project folder cut
        // from paths. Stripping also drops what only concerns the engine: the
        // frames from the engine's coroutine start outward, all but the
        // outermost of a run of runtime frames (its code offset and place
        // cut), and a native line without its file.
        internal static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
        {
            if (oldString == null)
                return String.Empty;
            string[] lines = oldString.Split('\n');
            for (int i = 0; i < lines.Length; i++)
                lines[i] = lines[i].Trim();
            StringBuilder text = new StringBuilder(oldString.Length);
            for (int i = 0; i < lines.Length; i++)
            {
                string line = lines[i];
                if (line.Length == 0 || line.StartsWith(kSkipPrefix, StringComparison.Ordinal))
                    continue;
                if (stripEngineInternalInformation)
                {
                    if (line.StartsWith(kStopPrefix, StringComparison.Ordinal))
                        break;
                    if (i < lines.Length - 1 && IsRuntimeFrameLine(line))
                    {
                        if (IsRuntimeFrameLine(lines[i + 1]))
                            continue;
                        int cut = line.IndexOf(kCutMarker, StringComparison.Ordinal);
                        if (cut >= 0)
                            line = line.Substring(0, cut);
                    }
                }
                bool dropped = false;
                foreach (string marker in kDropMarkers)
                    dropped |= line.IndexOf(marker, StringComparison.Ordinal) >= 0;
                if (dropped)
                    continue;
                if (stripEngineInternalInformation && line.StartsWith(kHiddenFramePrefix, StringComparison.Ordinal) &&
                    line.EndsWith(kBracketClose, StringComparison.Ordinal))
                    continue;
                if (line.StartsWith(kShortPrefix, StringComparison.Ordinal))
                    line = line.Substring(3);
                int start = line.IndexOf(kBracketStart, StringComparison.Ordinal);
                if (start >= 0)
                {
                    int close = line.IndexOf(kBracketClose, start, StringComparison.Ordinal);
                    if (close >= 0)
                        line = line.Remove(start, close + kBracketClose.Length - start);
                }
                line = line.Replace(kRemovalText, "");
                if (!String.IsNullOrEmpty(ProjectFolder))
                    line = line.Replace(ProjectFolder, "");
                line = line.Replace('\\', '/');
                int file = line.LastIndexOf(kFileMarker, StringComparison.Ordinal);
                if (file >= 0)
                    line = line.Remove(file, 5).Insert(file, kLocationPrefix) + kClosing;
                text.Append(line).Append(kLineBreak);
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
                string newTrace = traceText.Length == 0 ? own : own + kLineBreak + traceText;
                string typeName = exception.GetType().Name;
                string text = exception.Message == null ? "" : exception.Message.Trim();
                string description = text.Length != 0 ? typeName + kMessageSeparator + text : typeName;
                message = description;
                traceText = exception.InnerException != null ? kRethrowPrefix + description + kLineBreak + newTrace : newTrace;
                exception = exception.InnerException;
            }
            // Then where the exception is being reported from.
            trace.Append(traceText).Append(kLineBreak);
            trace.Append(FormatStackTrace(new StackTrace(1, true)));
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
