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

namespace VelmoProbe
{
    // The object graph of the heap-walk tests: each Tagged one a walk reaches
    // is reported; the others are only followed.
    public class Tagged
    {
        public string tag;
        public Tagged next;
        public Tagged(string tag) { this.tag = tag; }
    }

    public struct Holder
    {
        public int count;
        public object item;
    }

    public struct Nested
    {
        public Holder inner;
        public double weight;
    }

    public class Node
    {
        public Node next;
        public object[] items;
        public Holder[] holders;
        public Nested nested;
        public int[] numbers;
        public string text;
        public System.Collections.Generic.List<object> list;
    }

    public class Generic<T>
    {
        public static object shared = new Tagged("generic static");
    }

    public static class WalkRoots
    {
        static Node fromStatic;
        static Holder staticHolder;
        public const string Constant = "constant";

        // Two nodes pointing at each other; a Tagged object behind every kind
        // of reference, and one that nothing keeps.
        public static Node Build()
        {
            Node a = new Node();
            Node b = new Node();
            a.next = b;
            b.next = a;
            a.items = new object[] { new Tagged("array element"), null, "text" };
            b.holders = new Holder[2];
            b.holders[1].item = new Tagged("struct in array");
            a.nested.inner.item = new Tagged("nested struct");
            a.numbers = new int[] { 1, 2 };
            a.text = "text";
            b.list = new System.Collections.Generic.List<object>();
            Tagged first = new Tagged("generic list");
            first.next = new Tagged("chained");
            b.list.Add(first);
            new Tagged("unreached");
            return a;
        }

        public static void SetStatics()
        {
            fromStatic = new Node();
            fromStatic.items = new object[] { new Tagged("static") };
            staticHolder.item = new Tagged("static struct");
        }
    }
}

namespace System
{
    // Same namespace and name as a core-library class: lookups must find the core one.
    public class Random
    {
    }
}
