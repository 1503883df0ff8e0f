using System;
using System.Diagnostics;
using System.Reflection;
using VelmoEngine;

namespace VelmoEngineTests
{
    // A frame whose method and place the test chooses (frames of the test
    // host's assemblies carry no file information).
    sealed class ChosenFrame : StackFrame
    {
        readonly MethodBase m_Method;
        readonly string m_File;
        readonly int m_Line;

        public ChosenFrame(MethodBase method, string file, int line)
        {
            m_Method = method;
            m_File = file;
            m_Line = line;
        }

        public override MethodBase GetMethod() { return m_Method; }
        public override string GetFileName() { return m_File; }
        public override int GetFileLineNumber() { return m_Line; }
    }

    sealed class ChosenTrace : StackTrace
    {
        readonly StackFrame[] m_Frames;

        public ChosenTrace(params StackFrame[] frames) { m_Frames = frames; }

        public override int FrameCount { get { return m_Frames.Length; } }
        public override StackFrame GetFrame(int index) { return m_Frames[index]; }
    }

    static class StackTraceTextTests
    {
        // What the engine sets before it first cleans a trace.
        const string kFolder = "/velmo/project/folder";

        static MethodBase Method(Type type, string name, params Type[] parameters)
        {
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;
            MethodBase method = type.GetMethod(name, all, null, parameters, null);
            if (method == null)
                throw new InvalidOperationException("no method " + type + "." + name);
            return method;
        }

        [Test]
        static void FramesAreWrittenOneALineWithTheirPlace()
        {
            StackTraceUtility.SetProjectFolder(kFolder);
            Type systemDebug = typeof(System.Diagnostics.Debug);
            var cases = new[]
            {
                new { frame = new ChosenFrame(Method(typeof(StackTraceTextTests), "Method", typeof(Type), typeof(string), typeof(Type[])), kFolder + "/Assets/Hair.cs", 12),
                      text = "VelmoEngineTests.StackTraceTextTests:Method(Type, String, Type[]) (at /Assets/Hair.cs:12)\n" },
                new { frame = new ChosenFrame(Method(typeof(GlobalFrame), "Capture", typeof(int)), "/usr/src/salon/Frame.cs", 7),
                      text = "GlobalFrame:Capture(Int32) (at /usr/src/salon/Frame.cs:7)\n" },
                new { frame = new ChosenFrame(Method(typeof(GlobalFrame), "Capture", typeof(int)), null, 0),
                      text = "GlobalFrame:Capture(Int32)\n" },
                new { frame = new ChosenFrame(Method(typeof(VelmoEngine.Debug), "Log", typeof(object)), kFolder + "/Logging.cs", 3),
                      text = "VelmoEngine.Debug:Log(Object)\n" },
                new { frame = new ChosenFrame(Method(typeof(Logger), "Log", typeof(LogType), typeof(object)), "Logging.cs", 4),
                      text = "VelmoEngine.Logger:Log(LogType, Object)\n" },
                new { frame = new ChosenFrame(Method(typeof(DebugLogHandler), "LogException", typeof(Exception), typeof(VelmoEngine.Object)), "Logging.cs", 5),
                      text = "VelmoEngine.DebugLogHandler:LogException(Exception, Object)\n" },
                new { frame = new ChosenFrame(Method(systemDebug, "WriteLine", typeof(string)), "/build/corlib/Debug.cs", 6),
                      text = "System.Diagnostics.Debug:WriteLine(String)\n" },
                // The utility's own frames are written too; clean-up drops them.
                new { frame = new ChosenFrame(Method(typeof(StackTraceUtility), "ExtractStackTrace"), kFolder + "/StackTraceUtility.cs", 8),
                      text = "VelmoEngine.StackTraceUtility:ExtractStackTrace() (at /StackTraceUtility.cs:8)\n" },
                new { frame = new ChosenFrame(null, kFolder + "/Lost.cs", 9), text = "" },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.text, StackTraceUtility.FormatStackTrace(new ChosenTrace(c.frame)), "frame " + c.text);

            // Innermost first, one line each.
            Assert.AreEqual(cases[2].text + cases[3].text,
                            StackTraceUtility.FormatStackTrace(new ChosenTrace(cases[2].frame, cases[8].frame, cases[3].frame)), "joined");
        }

        // The runtime's exception form: innermost frame first, each line
        // indented and ending in a blank.
        const string kThrown =
            "  at System.Collections.Generic.List`1[T].get_Item (System.Int32 index) [0x00009] in <12b418a7818c4ca0893feeaaf67f1e7f>:0 \n" +
            "  at System.Linq.Enumerable.First[TSource] (System.Collections.Generic.IEnumerable`1[T] source) [0x00010] in <a1b2>:0 \n" +
            "  at Game.Hair.Comb (System.Int32 strokes) [0x00003] in /velmo/project/folder/Assets/Hair.cs:12 \n" +
            "  at Game.Salon.Update () [0x0001c] in <b1086c6495304e07a838f8418f377c20>:0 \n" +
            "  at (wrapper runtime-invoke) object.runtime_invoke_void__this__(object,intptr,intptr,intptr)\n";

        // What the engine's log hook gets for an engine message raised under
        // a coroutine's start.
        const string kLogged =
            "VelmoEngine.StackTraceUtility:ExtractStackTrace()\n" +
            "VelmoEngine.Debug:LogError(Object)\n" +
            "Game.Salon:Open() (at /velmo/project/folder/Assets/Salon.cs:40)\n" +
            "System.Reflection.MonoMethod:InternalInvoke(Object, Object[], Exception&)\n" +
            "System.RuntimeType:InvokeMember(String, BindingFlags, Binder, Object, Object[])\n" +
            "VelmoEngine.SetupCoroutine:InvokeMember(Object, String, Object)\n" +
            "Game.Salon:Later()\n" +
            "\n[hair.cpp line 12]";

        [Test]
        static void PostprocessingGivesOneCleanFrameALine()
        {
            StackTraceUtility.SetProjectFolder(kFolder);
            var cases = new[]
            {
                new { raw = kThrown, strip = true, text =
                    "System.Linq.Enumerable.First[TSource] (System.Collections.Generic.IEnumerable`1[T] source)\n" +
                    "Game.Hair.Comb (System.Int32 strokes) (at /Assets/Hair.cs:12)\n" +
                    "Game.Salon.Update () (at <b1086c6495304e07a838f8418f377c20>:0)\n" },
                new { raw = kThrown, strip = false, text =
                    "System.Collections.Generic.List`1[T].get_Item (System.Int32 index) (at <12b418a7818c4ca0893feeaaf67f1e7f>:0)\n" +
                    "System.Linq.Enumerable.First[TSource] (System.Collections.Generic.IEnumerable`1[T] source) (at <a1b2>:0)\n" +
                    "Game.Hair.Comb (System.Int32 strokes) (at /Assets/Hair.cs:12)\n" +
                    "Game.Salon.Update () (at <b1086c6495304e07a838f8418f377c20>:0)\n" },
                new { raw = kLogged, strip = true, text =
                    "VelmoEngine.Debug:LogError(Object)\n" +
                    "Game.Salon:Open() (at /Assets/Salon.cs:40)\n" +
                    "System.RuntimeType:InvokeMember(String, BindingFlags, Binder, Object, Object[])\n" },
                // An engine message from a native call that named no file.
                new { raw = "Game.Salon:Open()\n\n[ line 88]", strip = true, text = "Game.Salon:Open()\n" },
                new { raw = "Game.Salon:Open()\n\n[ line 88]", strip = false, text = "Game.Salon:Open()\n[ line 88]\n" },
                new { raw = "Game.Salon:Open()\n\n[hair.cpp line 12]", strip = true, text = "Game.Salon:Open()\n[hair.cpp line 12]\n" },
                new { raw = kLogged, strip = false, text =
                    "VelmoEngine.Debug:LogError(Object)\n" +
                    "Game.Salon:Open() (at /Assets/Salon.cs:40)\n" +
                    "System.Reflection.MonoMethod:InternalInvoke(Object, Object[], Exception&)\n" +
                    "System.RuntimeType:InvokeMember(String, BindingFlags, Binder, Object, Object[])\n" +
                    "VelmoEngine.SetupCoroutine:InvokeMember(Object, String, Object)\n" +
                    "Game.Salon:Later()\n" +
                    "[hair.cpp line 12]\n" },
                // A native body's stub is named by the member it calls; the
                // last line keeps its place even when it is the runtime's.
                new { raw = "  at (wrapper managed-to-native) VelmoEngine.Transform.INTERNAL_get_position(VelmoEngine.Transform,VelmoEngine.Vector3&)\n" +
                            "  at VelmoEngine.Transform.get_position () [0x00000] in C:\\build\\Transform.cs:9 \n" +
                            "  at System.Threading.ThreadHelper.ThreadStart () [0x00014] in <a1b2>:0 ",
                      strip = true, text =
                    "VelmoEngine.Transform.INTERNAL_get_position(VelmoEngine.Transform,VelmoEngine.Vector3&)\n" +
                    "VelmoEngine.Transform.get_position () (at C:/build/Transform.cs:9)\n" +
                    "System.Threading.ThreadHelper.ThreadStart () (at <a1b2>:0)\n" },
                // Nested exceptions: the rethrow lines pass as they are; the
                // marker between a resumed trace's parts goes.
                new { raw = "  at Game.Dryer.Heat () [0x00001] in <a1b2>:0 \n" +
                            "--- End of stack trace from previous location where exception was thrown ---\n" +
                            "Rethrow as InvalidOperationException: dryer off\n" +
                            "  at Game.Salon.Update () [0x00002] in <a1b2>:0 \n",
                      strip = true, text =
                    "Game.Dryer.Heat () (at <a1b2>:0)\n" +
                    "Rethrow as InvalidOperationException: dryer off\n" +
                    "Game.Salon.Update () (at <a1b2>:0)\n" },
                new { raw = (string)null, strip = true, text = "" },
                new { raw = "\n \n", strip = false, text = "" },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.text, StackTraceUtility.PostprocessStacktrace(c.raw, c.strip), "stripping " + c.strip + " of " + c.raw);
        }

        [Test]
        static void RuntimeFramesAreTheRuntimeLibrariesInEitherForm()
        {
            var cases = new[]
            {
                new { line = "at System.String.Concat (System.String a) [0x00000] in <a1b2>:0", runtime = true },
                new { line = "at Mono.Runtime.GetDisplayName ()", runtime = true },
                new { line = "at Microsoft.Win32.Registry.GetValue ()", runtime = true },
                new { line = "at (wrapper managed-to-native) System.Object.GetType()", runtime = true },
                new { line = "System.Reflection.MonoMethod:Invoke(Object)", runtime = true },
                new { line = "Mono.Runtime:GetDisplayName()", runtime = true },
                new { line = "at Game.Systematic.Run ()", runtime = false },
                new { line = "VelmoEngine.Debug:Log(Object)", runtime = false },
                new { line = "Systematic:Run()", runtime = false },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.runtime, StackTraceUtility.IsRuntimeFrameLine(c.line), c.line);
            try
            {
                StackTraceUtility.IsRuntimeFrameLine(12);
                Assert.IsTrue(false, "a number was taken for a line");
            }
            catch (InvalidCastException)
            {
            }
        }
    }
}
