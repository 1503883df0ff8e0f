using System;
using System.Runtime.CompilerServices;

namespace VelmoProbe
{
    public class BaseBehaviour
    {
        void Update() {}
        public static void StaticOnly() {}
    }

    public class DerivedBehaviour : BaseBehaviour
    {
    }

    public class Overloads
    {
        public void Pick(int a) {}
        public void Pick() {}
        public void Pick(int a, int b) {}
        public void Generic<T>() {}
    }

    public class ThrowingConstructor
    {
        public ThrowingConstructor() { throw new InvalidOperationException("no chair"); }
    }

    public class Chair
    {
        public int height = 3;
    }

    [Obsolete("old salon")]
    public class Fields
    {
        public SmallEnum small;
        [Obsolete] int hidden;
        public System.Collections.Generic.List<int> list;
        public int Hidden() { return hidden; }
        [Obsolete] public void Old() {}
    }

    public enum SmallEnum : short { A, B }
    public enum WideEnum : long { A }
    public struct ThreeFloats { public float a, b, c; }
    public struct Wrapper<T> { public T value; }

    public static class Probe
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int NativeAdd(int a, int b);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeRaiseArgument(int length);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeRaiseNullObject();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeRequireNonNull();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeRaiseEngine();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeRaiseArgumentNull();

        public static int Run() { return NativeAdd(40, 2) * 10 + 1; }

        static string Describe(Exception e)
        {
            return e.GetType().FullName + "|" + e.Message;
        }

        public static string CatchArgument(int length)
        {
            try { NativeRaiseArgument(length); } catch (Exception e) { return Describe(e); }
            return "no exception";
        }

        public static string CatchNullObject()
        {
            try { NativeRaiseNullObject(); } catch (Exception e) { return Describe(e); }
            return "no exception";
        }

        public static string CatchRequireNonNull()
        {
            try { NativeRequireNonNull(); } catch (Exception e) { return Describe(e); }
            return "no exception";
        }

        public static string CatchEngine()
        {
            try { NativeRaiseEngine(); } catch (Exception e) { return Describe(e); }
            return "no exception";
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NativeNeverRegistered();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int NativeRegisteredTwice();

        public static string CatchMissing()
        {
            try { NativeNeverRegistered(); } catch (Exception e) { return Describe(e); }
            return "no exception";
        }

        public static string CatchRegisteredTwice()
        {
            return "answer " + NativeRegisteredTwice();
        }

        public static string CatchArgumentNull()
        {
            try { NativeRaiseArgumentNull(); } catch (ArgumentNullException e) { return e.GetType().FullName + "|" + e.ParamName; }
            return "no exception";
        }

        public static string Echo(string text) { return text; }
        public static string Null() { return null; }
        public static int Throw() { throw new InvalidOperationException("probe failure"); }
        public static string DescribeFlag(bool flag, string text) { return (flag ? "yes" : "no") + ":" + text; }
        public static int TakeOne(int value) { return value + 1; }
        public static bool IsPositive(int value) { return value > 0; }
    }
}

namespace System
{
    // Same namespace and name as a core-library class: lookups must find the core one.
    public class Random
    {
    }
}
