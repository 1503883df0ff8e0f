using System;
using System.Reflection;
using System.Runtime.InteropServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class EngineObjectTests
    {
        static void SetFields(VelmoEngine.Object target, int instanceID, IntPtr cachedPtr)
        {
            Type type = typeof(VelmoEngine.Object);
            type.GetField("m_InstanceID", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(target, instanceID);
            type.GetField("m_NativeObject", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(target, cachedPtr);
        }

        [Test]
        static void UnboundWrapperComparesEqualToNull()
        {
            var component = new Component();
            Assert.IsTrue(component == null, "a wrapper without a native object equals null");
            Assert.IsTrue(!component, "and converts to false");
            Assert.AreEqual(0, component.GetInstanceID(), "its instance ID");
        }

        [Test]
        static void BoundWrappersCompareByInstanceID()
        {
            var a = new Behaviour();
            var b = new Behaviour();
            SetFields(a, -2, new IntPtr(0x1000));
            SetFields(b, -2, new IntPtr(0x1000));
            Assert.IsTrue(a == b, "same instance ID");
            SetFields(b, -4, new IntPtr(0x2000));
            Assert.IsTrue(a != b, "different instance IDs");
            // Destroyed: the engine clears both fields.
            SetFields(a, 0, IntPtr.Zero);
            Assert.IsTrue(a == null, "destroyed wrapper equals null");
        }

        [Test]
        static void ScriptClassesDeriveLikeTheEngine()
        {
            Assert.IsTrue(typeof(Component).IsSubclassOf(typeof(VelmoEngine.Object)), "Component");
            Assert.IsTrue(typeof(ScriptBehaviour).IsSubclassOf(typeof(Behaviour)), "ScriptBehaviour");
            Assert.IsTrue(typeof(ScriptableObject).IsSubclassOf(typeof(VelmoEngine.Object)), "ScriptableObject");
            Assert.IsTrue(typeof(WaitForSeconds).IsSubclassOf(typeof(YieldInstruction)), "WaitForSeconds");
        }

        [Test]
        static void ValueTypesHaveTheEngineSizes()
        {
            Assert.AreEqual(8, Marshal.SizeOf(typeof(Vector2)), "Vector2");
            Assert.AreEqual(12, Marshal.SizeOf(typeof(Vector3)), "Vector3");
            Assert.AreEqual(16, Marshal.SizeOf(typeof(Quaternion)), "Quaternion");
            Assert.AreEqual(16, Marshal.SizeOf(typeof(Color)), "Color");
            Assert.AreEqual(4, Marshal.SizeOf(typeof(Color32)), "Color32");
            Assert.AreEqual(16, Marshal.SizeOf(typeof(Rect)), "Rect");
            Assert.AreEqual(24, Marshal.SizeOf(typeof(Bounds)), "Bounds");
            Assert.AreEqual(64, Marshal.SizeOf(typeof(Matrix4x4)), "Matrix4x4");
            Assert.AreEqual(4, Marshal.SizeOf(typeof(LayerMask)), "LayerMask");
        }
    }

    class Greeter
    {
        public string received;
        void Greet(string who) { received = who; }
        System.Collections.IEnumerator Count() { yield return 1; }
    }

    static class CoroutineTests
    {
        [Test]
        static void InvokeMemberCallsPrivateMethodWithItsArgument()
        {
            var greeter = new Greeter();
            var setup = typeof(Coroutine).Assembly.GetType("VelmoEngine.SetupCoroutine");
            setup.GetMethod("InvokeMember").Invoke(null, new object[] { greeter, "Greet", "salon" });
            Assert.AreEqual("salon", greeter.received, "argument");
            object routine = setup.GetMethod("InvokeMember").Invoke(null, new object[] { greeter, "Count", null });
            Assert.IsTrue(routine is System.Collections.IEnumerator, "an enumerator comes back");
        }
    }

    static class StackTraceTests
    {
        static Exception Thrown(Func<Exception> make)
        {
            try
            {
                throw make();
            }
            catch (Exception e)
            {
                return e;
            }
        }

        [Test]
        static void ExceptionMessageCarriesTheTypeName()
        {
            string message, trace;
            StackTraceUtility.ExtractStringFromExceptionInternal(Thrown(() => new InvalidOperationException("bad tool")), out message, out trace);
            Assert.AreEqual("InvalidOperationException: bad tool", message, "message");
            Assert.IsTrue(trace.Contains("Thrown"), "the throwing frame is in the trace: " + trace);
        }

        [Test]
        static void InnerExceptionsAreRethrowLines()
        {
            string message, trace;
            var outer = Thrown(() => new VelmoException("outer", Thrown(() => new ArgumentException("inner"))));
            StackTraceUtility.ExtractStringFromExceptionInternal(outer, out message, out trace);
            Assert.AreEqual("ArgumentException: inner", message, "innermost message");
            Assert.IsTrue(trace.Contains("Rethrow as VelmoException: outer"), "rethrow line: " + trace);
        }

        [Test]
        static void NullExceptionIsRefused()
        {
            string message, trace;
            try
            {
                StackTraceUtility.ExtractStringFromExceptionInternal(null, out message, out trace);
                Assert.IsTrue(false, "no exception");
            }
            catch (ArgumentException)
            {
            }
        }

        [Test]
        static void PostprocessDropsUtilityFramesAndEmptyLines()
        {
            string raw = "VelmoEngine.StackTraceUtility:ExtractStackTrace()\n\nGame.Tool:Cut()\nGame.Hair:Update()\n";
            Assert.AreEqual("Game.Tool:Cut()\nGame.Hair:Update()\n", StackTraceUtility.PostprocessStacktrace(raw, true), "stripped");
            Assert.AreEqual("", StackTraceUtility.PostprocessStacktrace(null, true), "null");
        }

        [Test]
        static void ExtractStackTraceNamesTheCaller()
        {
            string trace = StackTraceUtility.ExtractStackTrace();
            Assert.IsTrue(trace.StartsWith("VelmoEngineTests.StackTraceTests:ExtractStackTraceNamesTheCaller()"), trace);
        }
    }
}
