using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;
using VelmoEngine;

namespace VelmoProbe
{
    public delegate void FieldHook();
    public enum ByteKind : byte { Small = 3, Large = 200 }
    public enum IntKind { First = 7, Second = 1000 }
    public enum ShortKind : short { One = 1 }

    [Serializable]
    public class Node
    {
        public int value;
        public Node next;
    }

    // Which fields serialize.
    public class FieldRules : ScriptBehaviour
    {
        public int visible;
        int hidden = 0; // private and unserialized: nothing sets it
        [SerializeField] int kept;
        public static int shared;
        public const int Fixed = 3;
        public readonly int frozen;
        [NonSerialized] public int skipped;
        public FieldHook hook;
        public Node node;
        public ShortKind unsupported;
        public int last;
        public int Sum() { return hidden + kept + frozen; }
    }

    [SerializePrivateVariables]
    public class AllPrivate : ScriptBehaviour
    {
        // Only the serializer sets them.
        int first = 0;
        int second = 0;
        public int Sum() { return first + second; }
    }

    public class BaseFields : ScriptBehaviour
    {
        public int baseValue;
    }

    public class DerivedFields : BaseFields
    {
        public int ownValue;
    }

    public class Callbacks : ScriptBehaviour, ISerializationCallbackReceiver
    {
        public int value;
        public static string calls = "";
        public void OnBeforeSerialize() { calls += "before;"; }
        public void OnAfterDeserialize() { calls += "after;"; }
        public static string Take() { string taken = calls; calls = ""; return taken; }
    }

    [Serializable]
    public class Ping
    {
        public int depthValue;
        public Pong next;
    }

    [Serializable]
    public class Pong
    {
        public int depthValue;
        public Ping next;
    }

    public class DepthRoot : ScriptBehaviour
    {
        public Ping start;
    }

    public class BoolInt : ScriptBehaviour
    {
        public bool a = true;
        public int b = 0x01020304;
    }

    public class Text : ScriptBehaviour
    {
        public string s = "abc";
    }

    public class ShortArray : ScriptBehaviour
    {
        public short[] values = { 1, 2, 3 };
    }

    public class IntList : ScriptBehaviour
    {
        public List<int> items = new List<int>(8) { 5, 6 };
        public int Capacity() { return items.Capacity; }
    }

    public class Packed : ScriptBehaviour
    {
        public Color32 c = new Color32(1, 2, 3, 4);
    }

    public class SwappedShort : ScriptBehaviour
    {
        public short value;
    }

    public class TypedReference : ScriptBehaviour
    {
        public BoolInt other;
        public VelmoEngine.Object any;
    }

    [Serializable]
    public struct Point
    {
        public int x;
        public float y;
    }

    [Serializable]
    public class Item
    {
        public string name;
        public int count;
        public VelmoEngine.Object target;
    }

    // Safe reads: stored by SafeOld, read into SafeNew (same field names).
    [Serializable]
    public struct OldOffset
    {
        public int m_Left;
        public int m_Right;
        public int m_Bottom;
    }

    public class SafeOld : ScriptBehaviour
    {
        public int toFloat = 7;
        public float toInt = 2.5f;
        public int toText = 4;
        public Vector2 toVector3 = new Vector2(1, 2);
        public OldOffset offset = new OldOffset { m_Left = 1, m_Right = 2, m_Bottom = 4 };
    }

    public class SafeNew : ScriptBehaviour
    {
        public float toFloat;
        public int toInt = 11;
        public string toText = "kept";
        public Vector3 toVector3 = new Vector3(0, 0, 9);
        public RectOffset offset = new RectOffset(9, 9, 9, 9);
        public int added = 42;
        public string Describe()
        {
            return string.Format(CultureInfo.InvariantCulture, "{0}|{1}|{2}|{3},{4},{5}|{6},{7},{8},{9}|{10}", toFloat, toInt, toText,
                                 toVector3.x, toVector3.y, toVector3.z, offset.left, offset.right, offset.top, offset.bottom, added);
        }
    }

    // One field of every kind, single and in arrays and Lists.
    public class AllKinds : ScriptBehaviour
    {
        public bool flag;
        public char letter;
        public sbyte tiny;
        public byte small;
        public short shortValue;
        public ushort ushortValue;
        public int intValue;
        public uint uintValue;
        public long longValue;
        public ulong ulongValue;
        public float floatValue;
        public double doubleValue;
        public string text;
        public ByteKind byteKind;
        public IntKind intKind;
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Rect rect;
        public Quaternion q;
        public Matrix4x4 m;
        public Bounds bounds;
        public Color color;
        public Color32 color32;
        public LayerMask mask;
        public RectOffset offset;
        public VelmoEngine.Object target;
        public Point point;
        public Item item;
        public int[] ints;
        public bool[] flags;
        public string[] texts;
        public Vector3[] points;
        public Matrix4x4[] matrices;
        public List<float> floats;
        public VelmoEngine.Object[] targets;
        public Item[] items;
        public Point[] pointArray;
        public List<Item> itemList;
        public RectOffset[] offsets;
        public AnimationCurve curve;
        public Gradient gradient;
        public Gradient[] gradients;

        public void Fill(VelmoEngine.Object reference)
        {
            flag = true;
            letter = 'Z';
            tiny = -5;
            small = 250;
            shortValue = -1234;
            ushortValue = 65000;
            intValue = -123456789;
            uintValue = 4000000000;
            longValue = -1234567890123L;
            ulongValue = 18000000000000000000UL;
            floatValue = 1.5f;
            doubleValue = -2.25e100;
            text = "salon \U0001F487 chair";
            byteKind = ByteKind.Large;
            intKind = IntKind.Second;
            v2 = new Vector2(1, 2);
            v3 = new Vector3(3, 4, 5);
            v4 = new Vector4(6, 7, 8, 9);
            rect = new Rect(10, 11, 12, 13);
            q = new Quaternion(0.1f, 0.2f, 0.3f, 0.4f);
            m.m00 = 1; m.m01 = 2; m.m02 = 3; m.m03 = 4; m.m10 = 5; m.m11 = 6; m.m12 = 7; m.m13 = 8;
            m.m20 = 9; m.m21 = 10; m.m22 = 11; m.m23 = 12; m.m30 = 13; m.m31 = 14; m.m32 = 15; m.m33 = 16;
            bounds = new Bounds(new Vector3(1, 1, 1), new Vector3(4, 6, 8));
            color = new Color(0.25f, 0.5f, 0.75f, 1);
            color32 = new Color32(1, 2, 3, 4);
            mask = 0x55;
            offset = new RectOffset(1, 2, 3, 4);
            target = reference;
            point = new Point { x = 3, y = 4.5f };
            item = new Item { name = "comb", count = 2, target = reference };
            ints = new int[] { 1, -2, 3 };
            flags = new bool[] { true, false, true };
            texts = new string[] { "a", "", "bc" };
            points = new Vector3[] { new Vector3(1, 2, 3), new Vector3(4, 5, 6) };
            matrices = new Matrix4x4[] { m };
            floats = new List<float>(8) { 0.5f, 0.25f };
            targets = new VelmoEngine.Object[] { reference, null };
            items = new Item[] { new Item { name = "brush", count = 1 }, new Item { name = "dryer", count = 3, target = reference } };
            pointArray = new Point[] { new Point { x = 1, y = 2 } };
            itemList = new List<Item> { new Item { name = "gel", count = 9 } };
            offsets = new RectOffset[] { new RectOffset(5, 6, 7, 8) };
            curve = new AnimationCurve(new Keyframe(0, 1, 0.5f, -0.5f), new Keyframe(2, 3));
            gradient = new Gradient();
            gradient.SetKeys(new GradientColorKey[] { new GradientColorKey(new Color(1, 0, 0, 1), 0), new GradientColorKey(new Color(0, 0, 1, 1), 0.5f),
                                                      new GradientColorKey(new Color(0, 1, 0, 1), 1) },
                             new GradientAlphaKey[] { new GradientAlphaKey(0.2f, 0), new GradientAlphaKey(1, 1) });
            gradients = new Gradient[] { new Gradient(), gradient };
        }

        static string F(float value) { return value.ToString("R", CultureInfo.InvariantCulture); }

        static string DescribeItem(Item value)
        {
            return value == null ? "null" : value.name + ":" + value.count + ":" + (value.target == null ? 0 : value.target.GetInstanceID());
        }

        static string DescribeGradient(Gradient g)
        {
            if (g == null)
                return "null";
            StringBuilder b = new StringBuilder();
            foreach (GradientColorKey k in g.colorKeys)
                b.Append(F(k.color.r)).Append(',').Append(F(k.color.b)).Append('@').Append(F(k.time)).Append(' ');
            foreach (GradientAlphaKey k in g.alphaKeys)
                b.Append(F(k.alpha)).Append('@').Append(F(k.time)).Append(' ');
            return b.ToString();
        }

        // Every value, references by instance ID.
        public string Describe()
        {
            StringBuilder b = new StringBuilder();
            b.Append(flag).Append('|').Append((int)letter).Append('|').Append(tiny).Append('|').Append(small).Append('|');
            b.Append(shortValue).Append('|').Append(ushortValue).Append('|').Append(intValue).Append('|').Append(uintValue).Append('|');
            b.Append(longValue).Append('|').Append(ulongValue).Append('|').Append(F(floatValue)).Append('|');
            b.Append(doubleValue.ToString("R", CultureInfo.InvariantCulture)).Append('|').Append(text).Append('|');
            b.Append(byteKind).Append('|').Append(intKind).Append('|');
            b.Append(F(v2.x)).Append(',').Append(F(v2.y)).Append('|');
            b.Append(F(v3.x)).Append(',').Append(F(v3.y)).Append(',').Append(F(v3.z)).Append('|');
            b.Append(F(v4.x)).Append(',').Append(F(v4.w)).Append('|');
            b.Append(F(rect.x)).Append(',').Append(F(rect.height)).Append('|');
            b.Append(F(q.x)).Append(',').Append(F(q.w)).Append('|');
            b.Append(F(m.m01)).Append(',').Append(F(m.m10)).Append(',').Append(F(m.m33)).Append('|');
            b.Append(F(bounds.center.x)).Append(',').Append(F(bounds.extents.z)).Append('|');
            b.Append(F(color.g)).Append('|').Append(color32.r).Append(color32.g).Append(color32.b).Append(color32.a).Append('|');
            b.Append(mask.value).Append('|');
            b.Append(offset == null ? "null" : offset.left + "," + offset.right + "," + offset.top + "," + offset.bottom).Append('|');
            b.Append(target == null ? 0 : target.GetInstanceID()).Append('|');
            b.Append(point.x).Append(',').Append(F(point.y)).Append('|').Append(DescribeItem(item)).Append('|');
            b.Append(ints == null ? "null" : string.Join(",", ints)).Append('|');
            b.Append(flags == null ? "null" : string.Join(",", flags)).Append('|');
            b.Append(texts == null ? "null" : string.Join(",", texts)).Append('|');
            if (points != null)
                foreach (Vector3 p in points)
                    b.Append(F(p.x)).Append(',').Append(F(p.z)).Append(';');
            b.Append('|');
            b.Append(matrices == null ? "null" : matrices.Length + ":" + F(matrices[0].m01)).Append('|');
            if (floats != null)
                foreach (float f in floats)
                    b.Append(F(f)).Append(';');
            b.Append('|');
            if (targets != null)
                foreach (VelmoEngine.Object t in targets)
                    b.Append(t == null ? 0 : t.GetInstanceID()).Append(';');
            b.Append('|');
            if (items != null)
                foreach (Item i in items)
                    b.Append(DescribeItem(i)).Append(';');
            b.Append('|');
            if (pointArray != null)
                foreach (Point p in pointArray)
                    b.Append(p.x).Append(',').Append(F(p.y)).Append(';');
            b.Append('|');
            if (itemList != null)
                foreach (Item i in itemList)
                    b.Append(DescribeItem(i)).Append(';');
            b.Append('|');
            if (offsets != null)
                foreach (RectOffset o in offsets)
                    b.Append(o == null ? "null" : o.left + "," + o.bottom).Append(';');
            b.Append('|');
            if (curve != null)
                foreach (Keyframe k in curve.keys)
                    b.Append(F(k.time)).Append(',').Append(F(k.value)).Append(',').Append(F(k.inTangent)).Append(',').Append(F(k.outTangent)).Append(';');
            b.Append('|').Append(DescribeGradient(gradient)).Append('|');
            if (gradients != null)
                foreach (Gradient g in gradients)
                    b.Append(DescribeGradient(g)).Append(';');
            return b.ToString();
        }
    }
}

namespace VelmoProbe
{
    // Twenty mixed fields, the benchmark's script object.
    public class BenchFields : ScriptBehaviour
    {
        public int hair = 1, length = 2, colour = 3, style = 4, chair = 5, customer = 6;
        public float speed = 0.5f, height = 1.5f, tilt = 2.5f, scale = 3.5f;
        public bool wet = true, curly;
        public byte tone = 7;
        public short queue = 8;
        public long visits = 9;
        public double price = 10.25;
        public new string name = "Mia";
        public string salon = "Velmo";
        public Vector3 position = new Vector3(1, 2, 3);
        public Color tint = new Color(0.1f, 0.2f, 0.3f, 1);
    }

    // The same twenty fields as a plain class, and a list of them: the
    // benchmark's JSON document of many records.
    [System.Serializable]
    public class BenchRecord
    {
        public int hair = 1, length = 2, colour = 3, style = 4, chair = 5, customer = 6;
        public float speed = 0.5f, height = 1.5f, tilt = 2.5f, scale = 3.5f;
        public bool wet = true, curly;
        public byte tone = 7;
        public short queue = 8;
        public long visits = 9;
        public double price = 10.25;
        public string name = "Mia", salon = "Velmo";
        public Vector3 position = new Vector3(1, 2, 3);
        public Color tint = new Color(0.1f, 0.2f, 0.3f, 1);
    }

    public class BenchRecords
    {
        public BenchRecord[] records;
    }
}

namespace VelmoProbe
{
    // A class name longer than a fixed reference-type-name buffer would hold.
    public class SalonChairWithAVeryLongNameThatKeepsGoingPastTheOldFixedBufferOfOneHundredAndTwentyEightBytesForReferenceTypeNamesOfScriptFields : ScriptBehaviour
    {
    }

    public class LongReference : ScriptBehaviour
    {
        public SalonChairWithAVeryLongNameThatKeepsGoingPastTheOldFixedBufferOfOneHundredAndTwentyEightBytesForReferenceTypeNamesOfScriptFields chair;
    }

    // An event as it was stored before its fields were renamed: the same
    // class names in another namespace, the fields under their former names.
    [Serializable] public class ProbeTapEvent : VelmoEngine.Events.PersistentEvent<float> {}

    public class EventHolder : ScriptBehaviour
    {
        public ProbeTapEvent onTap = new ProbeTapEvent();
        public string Describe()
        {
            var calls = (VelmoEngine.Events.PersistentListenerGroup)typeof(VelmoEngine.Events.PersistentEventBase)
                .GetField("m_PersistentCalls", System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.NonPublic).GetValue(onTap);
            var parts = new List<string>();
            foreach (VelmoEngine.Events.PersistentListener l in calls.calls)
                parts.Add(string.Format(CultureInfo.InvariantCulture, "{0}/{1}/{2}/{3}/{4}/{5}", l.methodName, l.mode, l.callState,
                                        l.arguments.objectArgumentAssemblyTypeName, l.arguments.intArgument, l.arguments.floatArgument));
            return string.Join(";", parts.ToArray());
        }
    }

    public class FormerEventHolder : ScriptBehaviour
    {
        public Former.ProbeTapEvent onTap = new Former.ProbeTapEvent();
    }
}

namespace VelmoProbe.Former
{
    [Serializable]
    public class ListenerArgumentCache
    {
        public string objectArgumentAssemblyTypeName = "VelmoEngine.Behaviour, VelmoEngine, Version=3.0.0.0, Culture=neutral, PublicKeyToken=null";
        public int intArgument = 7;
        public float floatArgument = 2.5f;
    }

    [Serializable]
    public class PersistentListener
    {
        public string methodName = "SetAmplitude";
        public int mode = 4;
        public int m_Enabled = 1;
        public ListenerArgumentCache arguments = new ListenerArgumentCache();
    }

    [Serializable]
    public class PersistentListenerGroup
    {
        public List<PersistentListener> m_Listeners = new List<PersistentListener> { new PersistentListener() };
    }

    [Serializable]
    public class ProbeTapEvent
    {
        public PersistentListenerGroup m_PersistentListeners = new PersistentListenerGroup();
    }
}
