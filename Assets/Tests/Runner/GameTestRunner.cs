using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    // Marks a game test: a static method taking a GameTestContext and
    // returning IEnumerator. Each "yield return null" is one player frame; a
    // yielded IEnumerator (a wait helper) runs to its end first.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class GameTestAttribute : Attribute
    {
    }

    public class GameTestFailure : Exception
    {
        public GameTestFailure(string message) : base(message) {}
    }

    public static class Check
    {
        public static void IsTrue(bool condition, string what)
        {
            if (!condition)
                throw new GameTestFailure(what);
        }

        public static void AreEqual(object expected, object actual, string what)
        {
            if (!object.Equals(expected, actual))
                throw new GameTestFailure(what + ": expected <" + expected + "> but was <" + actual + ">");
        }

        public static void Near(float expected, float actual, float tolerance, string what)
        {
            if (!(Math.Abs(expected - actual) <= tolerance))
                throw new GameTestFailure(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    // What one test may make: objects made here are destroyed when it ends,
    // and clean-up steps it registers run then, also when it fails.
    public sealed class GameTestContext
    {
        readonly List<GameObject> m_Made = new List<GameObject>();
        readonly List<Action> m_CleanUps = new List<Action>();

        // Runs the step once the test has ended, passed or failed (the last
        // registered first), so a failing test does not leave its changes to
        // the tests after it.
        public void Finally(Action cleanUp)
        {
            m_CleanUps.Add(cleanUp);
        }

        public GameObject Make(string name)
        {
            var made = new GameObject(name);
            m_Made.Add(made);
            return made;
        }

        // An object the test made another way (Instantiate) goes with the rest.
        public T Keep<T>(T made) where T : Object
        {
            var component = made as Component;
            var gameObject = component != null ? component.gameObject : made as GameObject;
            if (gameObject != null)
                m_Made.Add(gameObject);
            return made;
        }

        // Waits frame by frame until the condition holds; after frameLimit
        // frames without it the test fails, naming the condition.
        public static IEnumerator WaitUntil(Func<bool> condition, string what, int frameLimit)
        {
            for (int frame = 0; !condition(); ++frame)
            {
                if (frame >= frameLimit)
                    throw new GameTestFailure("waited " + frameLimit + " frames for " + what);
                yield return null;
            }
        }

        // Runs every registered step, each even when one before it threw;
        // answers the first step's exception, if any.
        internal Exception RunCleanUps()
        {
            Exception first = null;
            for (int i = m_CleanUps.Count - 1; i >= 0; --i)
            {
                try
                {
                    m_CleanUps[i]();
                }
                catch (Exception e)
                {
                    if (first == null)
                        first = e;
                }
            }
            m_CleanUps.Clear();
            return first;
        }

        internal void DestroyMade()
        {
            foreach (GameObject made in m_Made)
                if (made != null)
                    Object.DestroyImmediate(made);
            m_Made.Clear();
        }
    }

    // Runs every [GameTest] of its assembly in name order inside the player
    // loop, one after the other, each with a fresh context; survives scene
    // loads. Prints one line per test and "N passed, N failed", then quits.
    public class GameTestRunner : ScriptBehaviour
    {
        // The loader scene holds the runner; a test that loads it again must
        // not start a second run.
        static bool s_Started;

        void Start()
        {
            if (s_Started)
            {
                Object.Destroy(gameObject);
                return;
            }
            s_Started = true;
            Object.DontDestroyOnLoad(gameObject);
            StartCoroutine(RunAll());
        }

        static List<MethodInfo> FindTests()
        {
            var tests = new List<MethodInfo>();
            foreach (Type type in typeof(GameTestRunner).Assembly.GetTypes())
                foreach (MethodInfo method in type.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic))
                    if (method.GetCustomAttributes(typeof(GameTestAttribute), false).Length > 0)
                        tests.Add(method);
            tests.Sort((a, b) => string.CompareOrdinal(a.DeclaringType.Name + "." + a.Name, b.DeclaringType.Name + "." + b.Name));
            return tests;
        }

        IEnumerator RunAll()
        {
            int passed = 0;
            int failed = 0;
            foreach (MethodInfo test in FindTests())
            {
                string name = test.DeclaringType.Name + "." + test.Name;
                var context = new GameTestContext();
                var steps = new Stack<IEnumerator>();
                string failure = null;
                try
                {
                    steps.Push((IEnumerator)test.Invoke(null, new object[] { context }));
                }
                catch (TargetInvocationException e)
                {
                    failure = Describe(e.InnerException);
                }
                catch (Exception e)
                {
                    failure = Describe(e);
                }
                while (failure == null && steps.Count > 0)
                {
                    bool more;
                    try
                    {
                        more = steps.Peek().MoveNext();
                    }
                    catch (Exception e)
                    {
                        failure = Describe(e);
                        break;
                    }
                    if (!more)
                    {
                        steps.Pop();
                        continue;
                    }
                    var nested = steps.Peek().Current as IEnumerator;
                    if (nested != null)
                        steps.Push(nested);
                    else
                        yield return steps.Peek().Current;
                }
                // A test stopped by a failure is still suspended inside its
                // waits: disposing them runs its finally blocks, innermost first.
                Exception cleanUpFailure = null;
                while (steps.Count > 0)
                {
                    IEnumerator step = steps.Pop();
                    var disposable = step as IDisposable;
                    try
                    {
                        if (disposable != null)
                            disposable.Dispose();
                    }
                    catch (Exception e)
                    {
                        if (cleanUpFailure == null)
                            cleanUpFailure = e;
                    }
                }
                Exception registered = context.RunCleanUps();
                if (cleanUpFailure == null)
                    cleanUpFailure = registered;
                context.DestroyMade();
                if (failure == null && cleanUpFailure != null)
                    failure = "clean-up: " + Describe(cleanUpFailure);
                if (failure == null)
                {
                    ++passed;
                    Console.WriteLine("[ OK ] " + name);
                }
                else
                {
                    ++failed;
                    Console.WriteLine("[FAIL] " + name + ": " + failure);
                }
            }
            Console.WriteLine(passed + " passed, " + failed + " failed");
            Console.Out.Flush();
            Application.Quit();
        }

        static string Describe(Exception e)
        {
            if (e is GameTestFailure)
                return e.Message;
            // An unexpected exception says where it came from, on the lines after.
            return e.GetType().Name + ": " + e.Message + (e.StackTrace != null ? "\n" + e.StackTrace : "");
        }
    }
}
