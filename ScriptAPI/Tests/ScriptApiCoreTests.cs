using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Text;
using VelmoEngine;

// Namespace-less on purpose: its frames start the stack-trace line with the class name.
static class GlobalFrame
{
    [MethodImpl(MethodImplOptions.NoInlining)]
    public static string Capture(int unused)
    {
        return StackTraceUtility.ExtractStackTrace();
    }
}

namespace VelmoEngineTests
{
    static class Native
    {
        // The body a member with this signature text binds to exists.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsInternalCallResolvable(string signature);
        // The time manager's fixed step (the script API only sets it).
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float FixedDeltaTime();
        // A finished bundle request over the "salon/chair" game object and its
        // transform, or over nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AssetBundleRequest MakeBundleRequest(bool withAssets);
        // The last rate the host's frame driver was told.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int DriverFrameRate();
        // An input manager installed for one test; End answers its quit request and removes it.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BeginQuitWatch();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool EndQuitWatch();
        // The current quality level's anti-aliasing.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int AntiAliasing();
    }

    [RequiredComponentsAttribute(typeof(Transform))]
    class NeedsTransform : ScriptBehaviour {}
    [RequiredComponentsAttribute(typeof(Behaviour))]
    class NeedsMoreBelow : NeedsTransform {}
    [RequiredComponentsAttribute(typeof(Transform))]
    [RequiredComponentsAttribute(typeof(Behaviour))]
    class NeedsTwo : ScriptBehaviour {}
    [SingleComponentAttribute]
    class SingleBase : ScriptBehaviour {}
    [SingleComponentAttribute]
    [EditModeExecutionAttribute]
    class SingleDerived : SingleBase {}
    class Plain : ScriptBehaviour {}

    class RecordingTarget : ILogTarget
    {
        public readonly List<string> lines = new List<string>();
        public void LogFormat(LogType logType, VelmoEngine.Object context, string format, params object[] args)
        {
            lines.Add((int)logType + ":" + String.Format(format, args));
        }
        public void LogException(Exception exception, VelmoEngine.Object context)
        {
            lines.Add("exception:" + exception.Message);
        }
    }

    static class ScriptApiCoreTests
    {
        static string Thrown(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ": " + e.Message;
            }
        }

        static string TypeText(Type type)
        {
            return type.FullName.Replace('+', '.');
        }

        // The signature text a forwarding member resolves with.
        static string Signature(MethodBase method)
        {
            var text = new StringBuilder();
            text.Append(TypeText(method.DeclaringType)).Append("::").Append(method.Name).Append('(');
            ParameterInfo[] parameters = method.GetParameters();
            for (int i = 0; i < parameters.Length; ++i)
            {
                if (i > 0)
                    text.Append(',');
                text.Append(TypeText(parameters[i].ParameterType));
            }
            return text.Append(')').ToString();
        }

        [Test]
        static void EveryInternalCallOfTheEngineAssemblyIsRegistered()
        {
            var missing = new List<string>();
            int count = 0;
            const BindingFlags all = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(VelmoEngine.Object).Assembly.GetTypes())
            {
                var members = new List<MethodBase>();
                members.AddRange(type.GetMethods(all));
                members.AddRange(type.GetConstructors(all));
                foreach (MethodBase method in members)
                {
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) == 0)
                        continue;
                    ++count;
                    if (!Native.IsInternalCallResolvable(Signature(method)))
                        missing.Add(Signature(method));
                }
            }
            Assert.IsTrue(count > 50, "the walk finds the internal calls (" + count + ")");
            Assert.AreEqual("", String.Join(" ", missing.ToArray()), "members without a body");
            Assert.IsTrue(!Native.IsInternalCallResolvable("VelmoEngine.Object::NoSuchMember()"), "an unknown name resolves to nothing");
        }

        [Test]
        static void DeadProxiesCompareAsNull()
        {
            var dead = new Behaviour();
            var otherDead = new Component();
            var live = new Behaviour();
            typeof(VelmoEngine.Object).GetField("m_InstanceID", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(live, -6);
            typeof(VelmoEngine.Object).GetField("m_NativeObject", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(live, new IntPtr(0x40));
            Assert.IsTrue(dead == null && null == dead, "== null");
            Assert.IsTrue(!dead, "false as bool");
            Assert.IsTrue(dead.Equals("x"), "a dead proxy equals any non-engine argument");
            Assert.IsTrue(!live.Equals("x"), "a live one does not");
            Assert.IsTrue(dead == otherDead && dead.Equals(otherDead), "two dead proxies are equal");
            Assert.IsTrue(dead != live && live != null && (bool)live, "dead and live differ");
            Assert.AreEqual("null", dead.ToString(), "text form");
            Assert.AreEqual("none", Thrown(() => VelmoEngine.Object.Destroy(null)), "Destroy(null)");
            Assert.AreEqual("none", Thrown(() => VelmoEngine.Object.DestroyImmediate(dead)), "DestroyImmediate of a dead proxy");
            Assert.AreEqual("ArgumentException: The Object you want to instantiate is null.", Thrown(() => VelmoEngine.Object.Instantiate(null)), "Instantiate(null)");
            Assert.AreEqual("NullReferenceException: ", Thrown(() => { var unused = dead.name; }), "a member of a dead proxy");
            Assert.IsTrue(!VelmoEngine.Object.DoesObjectWithInstanceIDExist(0), "instance ID 0");
        }

        [Test]
        static void LoggerFiltersByType()
        {
            var target = new RecordingTarget();
            var logger = new Logger(target);
            logger.filterLogType = LogType.Warning;
            logger.Log(LogType.Log, "dropped");
            logger.Log(LogType.Warning, "warning");
            logger.Log(LogType.Error, null);
            logger.Log(LogType.Exception, "exception type");
            logger.LogException(new Exception("thrown"), null);
            logger.logEnabled = false;
            logger.Log(LogType.Error, "disabled");
            logger.LogException(new Exception("disabled"), null);
            Assert.AreEqual("2:warning|0:Null|4:exception type|exception:thrown", String.Join("|", target.lines.ToArray()), "what reached the handler");
        }

        [Test]
        static void LogCallbacksHonourTheMainThreadFlag()
        {
            var heard = new List<string>();
            LogMessageHandler main = (text, trace, type) => heard.Add("main:" + text);
            LogMessageHandler any = (text, trace, type) => heard.Add("any:" + text);
            Application.AddMainThreadLogHandler(main);
            Application.AddAnyThreadLogHandler(any);
            MethodInfo call = typeof(Application).GetMethod("CallLogCallback", BindingFlags.Static | BindingFlags.NonPublic);
            try
            {
                call.Invoke(null, new object[] { "worker", "", LogType.Log, false });
                call.Invoke(null, new object[] { "main", "", LogType.Log, true });
            }
            finally
            {
                Application.RemoveMainThreadLogHandler(main);
                Application.RemoveAnyThreadLogHandler(any);
            }
            Assert.AreEqual("any:worker|main:main|any:main", String.Join("|", heard.ToArray()), "handlers called");
        }

        [Test]
        static void StackTraceOfANamespacelessClassStartsWithItsName()
        {
            string trace = GlobalFrame.Capture(1);
            Assert.IsTrue(trace.StartsWith("GlobalFrame:Capture(Int32)"), "first line: " + trace);
        }

        static Exception Nested()
        {
            try
            {
                try
                {
                    try { throw new InvalidOperationException("inner"); }
                    catch (Exception e) { throw new ArgumentException("middle", e); }
                }
                catch (Exception e) { throw new FormatException("outer", e); }
            }
            catch (Exception e) { return e; }
        }

        [Test]
        static void NestedExceptionsListTheInnermostFirst()
        {
            Exception outer = Nested();
            var args = new object[] { outer, null, null };
            typeof(StackTraceUtility).GetMethod("ExtractStringFromExceptionInternal", BindingFlags.Static | BindingFlags.NonPublic).Invoke(null, args);
            string message = (string)args[1];
            string trace = (string)args[2];
            Assert.AreEqual("InvalidOperationException: inner", message, "the innermost description");
            int inner = trace.IndexOf(outer.InnerException.InnerException.StackTrace);
            int middle = trace.IndexOf("Rethrow as ArgumentException: middle");
            int outerLine = trace.IndexOf("Rethrow as FormatException: outer");
            Assert.IsTrue(inner == 0 && middle > inner && outerLine > middle, "order in: " + trace);
        }

        static Type[] Required(Type type)
        {
            Type helper = typeof(VelmoEngine.Object).Assembly.GetType("VelmoEngine.AttributeHelperEngine");
            return (Type[])helper.GetMethod("GetRequiredComponents").Invoke(null, new object[] { type });
        }

        static object Ask(string query, Type type)
        {
            Type helper = typeof(VelmoEngine.Object).Assembly.GetType("VelmoEngine.AttributeHelperEngine");
            return helper.GetMethod(query).Invoke(null, new object[] { type });
        }

        static string Names(Type[] types)
        {
            if (types == null)
                return "null";
            var names = new List<string>();
            foreach (Type type in types)
                names.Add(type == null ? "-" : type.Name);
            return String.Join(",", names.ToArray());
        }

        [Test]
        static void ComponentAttributeQueries()
        {
            Assert.AreEqual("Transform,-,-", Names(Required(typeof(NeedsTransform))), "right below ScriptBehaviour: the three slots");
            Assert.AreEqual("Behaviour,Transform", Names(Required(typeof(NeedsMoreBelow))), "one level down: non-null types, nearest first");
            Assert.AreEqual(2, Required(typeof(NeedsTwo)).Length, "two attributes on one class");
            Assert.AreEqual(typeof(SingleBase), Ask("GetParentTypeDisallowingMultipleInclusion", typeof(SingleDerived)), "the base wins");
            Assert.AreEqual(true, Ask("CheckIsEditorScript", typeof(SingleDerived)), "edit mode");
            Assert.AreEqual("null", Names(Required(typeof(Plain))), "no attributes: required");
            Assert.AreEqual(null, Ask("GetParentTypeDisallowingMultipleInclusion", typeof(Plain)), "no attributes: single");
            Assert.AreEqual(false, Ask("CheckIsEditorScript", typeof(Plain)), "no attributes: edit mode");
        }
    }
}
