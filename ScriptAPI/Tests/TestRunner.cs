using System;
using System.Reflection;

namespace VelmoEngineTests
{
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class TestAttribute : Attribute
    {
    }

    public class AssertionException : Exception
    {
        public AssertionException(string message) : base(message) {}
    }

    public static class Assert
    {
        public static void IsTrue(bool condition, string what)
        {
            if (!condition)
                throw new AssertionException(what);
        }

        public static void AreEqual(object expected, object actual, string what)
        {
            if (!object.Equals(expected, actual))
                throw new AssertionException(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    // Runs every [Test] method of this assembly (static, no parameters), in
    // name order, and ends with the line "N passed, N failed". Called by the
    // engine's test host inside the embedded runtime; returns the failures.
    public static class TestRunner
    {
        public static int Run()
        {
            int passed = 0;
            int failed = 0;
            var tests = new System.Collections.Generic.List<MethodInfo>();
            foreach (Type type in typeof(TestRunner).Assembly.GetTypes())
                foreach (MethodInfo method in type.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic))
                    if (method.GetCustomAttributes(typeof(TestAttribute), false).Length > 0)
                        tests.Add(method);
            tests.Sort((a, b) => string.CompareOrdinal(a.DeclaringType.Name + "." + a.Name, b.DeclaringType.Name + "." + b.Name));
            foreach (MethodInfo test in tests)
            {
                string name = test.DeclaringType.Name + "." + test.Name;
                try
                {
                    test.Invoke(null, null);
                    ++passed;
                    Console.WriteLine("[ OK ] " + name);
                }
                catch (TargetInvocationException e)
                {
                    ++failed;
                    Console.WriteLine("[FAIL] " + name + ": " + e.InnerException);
                }
            }
            Console.WriteLine(passed + " passed, " + failed + " failed");
            return failed;
        }
    }
}
