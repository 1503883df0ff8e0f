using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngineTests
{
    [Serializable]
    public class JsonScalars
    {
        public int i = 5;
        public byte b;
        public bool flag;
        public float f;
        public double d;
        public string s = "unset";
        public sbyte sb;
        public long l;
        public char c;
    }

    [Serializable]
    public class JsonCollections
    {
        public int[] ints = new int[] { 1, 2, 3 };
        public List<int> list = new List<int>(new int[] { 7, 8, 9 });
        public bool[] flags;
        public string[] names;
        public Color32[] colors;
        public LayerMask[] masks;
        public List<string> notes;
    }

    [Serializable]
    public class JsonKeep
    {
        public static int[] constructedInts;
        public static int[] constructedItems;
        public int[] ints;
        public List<int> list;
        public JsonKeep()
        {
            ints = new int[] { 1, 2, 3 };
            list = new List<int>(new int[] { 1, 2, 3 });
            constructedInts = ints;
            constructedItems = Items(list);
        }
        public static int[] Items(List<int> list)
        {
            var items = typeof(List<int>).GetField("_items", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance);
            return (int[])items.GetValue(list);
        }
    }

    [Serializable]
    public class JsonVectors
    {
        public Vector3 a = new Vector3(7, 8, 9);
        public Vector3 b = new Vector3(7, 8, 9);
        public Matrix4x4 m;
        public Bounds bounds;
        public Color32 single;
        public LayerMask mask;
        public RectOffset offset;
    }

    [Serializable]
    public class JsonCurves
    {
        public AnimationCurve curve = new AnimationCurve(new Keyframe(0, 5), new Keyframe(2, 7));
        public AnimationCurve unset;
        public Gradient gradient;
        public Gradient[] gradients;
        public AnimationCurve[] curves;
    }

    [Serializable]
    public class JsonBase
    {
        public string order = "";
        public int a;
    }

    [Serializable]
    public class JsonChild
    {
        public int value;
    }

    [Serializable]
    public class JsonDerived : JsonBase, ISerializationCallbackReceiver
    {
        public int b;
        public JsonChild child;
        public JsonChild[] children;
        public int afterCalls;
        public int beforeCalls;
        public void OnBeforeSerialize() { ++beforeCalls; }
        public void OnAfterDeserialize() { ++afterCalls; order += "after(" + a + "," + b + ")"; }
    }

    public enum JsonShortEnum : short { One = 1 }
    public enum JsonByteEnum : byte { Two = 2 }

    [Serializable]
    public class JsonEnums
    {
        public JsonShortEnum small = JsonShortEnum.One;
        public JsonByteEnum tiny;
    }

    [Serializable]
    public class JsonReferences
    {
        public GameObject target;
        public GameObject[] targets;
        public Transform wrongClass;
    }

    public struct JsonPoint
    {
        public int x;
        public int y;
    }

    public abstract class JsonAbstract
    {
    }

    static class JsonUtilityTests
    {
        [Test]
        static void EntryChecksAndParseErrors()
        {
            Assert.AreEqual(null, JsonUtility.FromJson("", null), "empty text with a null type");
            Assert.AreEqual(null, JsonUtility.FromJson(null, typeof(JsonScalars)), "null text");
            var cases = new[] {
                new { text = "  \n\t", type = typeof(JsonScalars), expected = "ArgumentException:JSON parse error: The document is empty." },
                new { text = "{} x", type = typeof(JsonScalars),
                      expected = "ArgumentException:JSON parse error: The document root must not follow by other values." },
                new { text = "[]", type = typeof(JsonScalars), expected = "ArgumentException:JSON must represent an object type." },
                new { text = "12", type = typeof(JsonScalars), expected = "ArgumentException:JSON must represent an object type." },
                new { text = "{\"i\":", type = typeof(JsonScalars), expected = "ArgumentException:JSON parse error: Invalid value." },
                new { text = "{\"i\" 1}", type = typeof(JsonScalars),
                      expected = "ArgumentException:JSON parse error: Missing a colon after a name of object member." },
                new { text = "{}", type = typeof(GameObject),
                      expected = "ArgumentException:Cannot deserialize JSON to new instances of type 'GameObject.'" },
                new { text = "{}", type = typeof(JsonAbstract),
                      expected = "ArgumentException:Cannot deserialize JSON to new instances of type 'JsonAbstract.'" },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.expected, Check.Thrown(() => JsonUtility.FromJson(c.text, c.type)), "'" + c.text + "'");
            string nullType = Check.Thrown(() => JsonUtility.FromJson("{}", null));
            Assert.IsTrue(nullType.StartsWith("ArgumentNullException:"), "null type: " + nullType);
            Assert.IsTrue(nullType.Contains("type"), "parameter named: " + nullType);

            var kept = JsonUtility.FromJson<JsonScalars>("{}");
            Assert.AreEqual(5, kept.i, "constructor value kept");
            Assert.AreEqual("unset", kept.s, "constructor string kept");
            var cut = JsonUtility.FromJson<JsonScalars>("{\"i\":3}\u0000 trailing garbage");
            Assert.AreEqual(3, cut.i, "U+0000 ends the text");
            var point = JsonUtility.FromJson<JsonPoint>("{\"y\":4}");
            Assert.AreEqual(0, point.x, "struct field not in the text");
            Assert.AreEqual(4, point.y, "struct field read");
        }

        static JsonScalars Scalars(string members)
        {
            return JsonUtility.FromJson<JsonScalars>("{" + members + "}");
        }

        [Test]
        static void ScalarConversions()
        {
            var cases = new[] {
                new { json = "\"i\":-7", expected = (object)(-7), actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"i\":-7.9", expected = (object)(-7), actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"i\":8589934592", expected = (object)int.MaxValue, actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"i\":-8589934592", expected = (object)int.MinValue, actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"i\":\"12abc\"", expected = (object)12, actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"i\":true", expected = (object)0, actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"sb\":-2.5", expected = (object)(sbyte)(-2), actual = (Func<JsonScalars, object>)(o => o.sb) },
                new { json = "\"b\":300", expected = (object)(byte)44, actual = (Func<JsonScalars, object>)(o => o.b) },
                new { json = "\"b\":-1", expected = (object)(byte)0, actual = (Func<JsonScalars, object>)(o => o.b) },
                new { json = "\"b\":255.9", expected = (object)(byte)255, actual = (Func<JsonScalars, object>)(o => o.b) },
                new { json = "\"flag\":\"TRUE\"", expected = (object)true, actual = (Func<JsonScalars, object>)(o => o.flag) },
                new { json = "\"flag\":\"1\"", expected = (object)false, actual = (Func<JsonScalars, object>)(o => o.flag) },
                new { json = "\"flag\":-3", expected = (object)true, actual = (Func<JsonScalars, object>)(o => o.flag) },
                new { json = "\"flag\":0.0", expected = (object)false, actual = (Func<JsonScalars, object>)(o => o.flag) },
                new { json = "\"f\":\"3.25xyz\"", expected = (object)3.25f, actual = (Func<JsonScalars, object>)(o => o.f) },
                new { json = "\"f\":\"1e3\"", expected = (object)1f, actual = (Func<JsonScalars, object>)(o => o.f) },
                new { json = "\"f\":null", expected = (object)0f, actual = (Func<JsonScalars, object>)(o => o.f) },
                new { json = "\"d\":\"0.1\"", expected = (object)0.1, actual = (Func<JsonScalars, object>)(o => o.d) },
                new { json = "\"l\":9007199254740993", expected = (object)9007199254740993L, actual = (Func<JsonScalars, object>)(o => o.l) },
                new { json = "\"c\":65", expected = (object)'A', actual = (Func<JsonScalars, object>)(o => o.c) },
                new { json = "\"s\":12.5", expected = (object)"12.500000", actual = (Func<JsonScalars, object>)(o => o.s) },
                new { json = "\"s\":12", expected = (object)"12", actual = (Func<JsonScalars, object>)(o => o.s) },
                new { json = "\"s\":false", expected = (object)"false", actual = (Func<JsonScalars, object>)(o => o.s) },
                new { json = "\"s\":{}", expected = (object)"", actual = (Func<JsonScalars, object>)(o => o.s) },
                new { json = "\"s\":\"a\\u0000b\"", expected = (object)"a", actual = (Func<JsonScalars, object>)(o => o.s) },
                new { json = "\"i\":1,\"i\":2", expected = (object)1, actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"I\":9", expected = (object)5, actual = (Func<JsonScalars, object>)(o => o.i) },
                new { json = "\"unknown\":[1,{}]", expected = (object)5, actual = (Func<JsonScalars, object>)(o => o.i) },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.expected, c.actual(Scalars(c.json)), c.json);
        }

        // Members in any order, repeated or unknown: each field takes the
        // first member of its name, nested objects their own first members.
        [Test]
        static void WholeObjectsReadWhateverTheMemberOrder()
        {
            var cases = new[] {
                new { json = "{\"i\":1,\"b\":2,\"flag\":true,\"f\":1.5,\"d\":2.5,\"s\":\"x\",\"sb\":-3,\"l\":4,\"c\":66}",
                      expected = "1 2 True 1.5 2.5 x -3 4 B" },
                new { json = "{\"c\":66,\"l\":4,\"sb\":-3,\"s\":\"x\",\"d\":2.5,\"f\":1.5,\"flag\":true,\"b\":2,\"i\":1}",
                      expected = "1 2 True 1.5 2.5 x -3 4 B" },
                new { json = "{\"i\":1,\"b\":2,\"i\":3,\"s\":\"first\",\"b\":4,\"s\":\"second\",\"c\":67,\"c\":68}",
                      expected = "1 2 False 0 0 first 0 0 C" },
                new { json = "{\"s\":\"early\",\"i\":7,\"b\":8,\"flag\":true,\"s\":\"late\",\"i\":9}",
                      expected = "7 8 True 0 0 early 0 0 \0" },
                new { json = "{\"zz\":{\"i\":99,\"s\":\"in\"},\"f\":2,\"i\":4,\"more\":[{\"i\":5}],\"s\":\"\u00e9\ud83d\ude00\",\"I\":6}",
                      expected = "4 0 False 2 0 \u00e9\ud83d\ude00 0 0 \0" },
                new { json = "{\"flag\":true,\"i\":2,\"b\":3}",
                      expected = "2 3 True 0 0 unset 0 0 \0" },
            };
            foreach (var c in cases)
            {
                var o = JsonUtility.FromJson<JsonScalars>(c.json);
                Assert.AreEqual(c.expected, o.i + " " + o.b + " " + o.flag + " " + o.f + " " + o.d + " " + o.s + " " + o.sb + " " + o.l + " " + o.c, c.json);
            }
            var derived = JsonUtility.FromJson<JsonDerived>(
                "{\"children\":[{\"value\":4,\"value\":5},{}],\"child\":{\"other\":1,\"value\":3,\"value\":2},\"b\":2,\"a\":1,\"b\":9,\"child\":{\"value\":8}}");
            Assert.AreEqual(1, derived.a, "base field after the derived ones");
            Assert.AreEqual(2, derived.b, "first b");
            Assert.AreEqual(3, derived.child.value, "first child, its first value");
            Assert.AreEqual(2, derived.children.Length, "children");
            Assert.AreEqual(4, derived.children[0].value, "element's first value");
            Assert.AreEqual(0, derived.children[1].value, "empty element");
        }

        [Test]
        static void ArraysAndLists()
        {
            var o = new JsonCollections();
            int[] before = o.ints;
            using (var log = new LogLines())
            {
                var read = JsonUtility.FromJson<JsonCollections>("{\"ints\":{}}");
                Assert.AreEqual(0, read.ints.Length, "an object empties the array");
                Assert.IsTrue(log.Has("Unexpected node type."), "and is logged");
            }
            Assert.AreEqual(0, JsonUtility.FromJson<JsonCollections>("{\"ints\":null}").ints.Length, "null empties");
            Assert.AreEqual(null, JsonUtility.FromJson<JsonCollections>("{}").flags, "a missing member leaves null");
            List<string> notes = JsonUtility.FromJson<JsonCollections>("{}").notes;
            Assert.IsTrue(notes != null && notes.Count == 0, "a null list with its member missing is still made, empty");

            var flags = JsonUtility.FromJson<JsonCollections>("{\"flags\":[true,false,1]}").flags;
            Assert.AreEqual("True,False,True", string.Join(",", Array.ConvertAll(flags, x => x.ToString())), "bool elements");
            var names = JsonUtility.FromJson<JsonCollections>("{\"names\":[\"x\",3,null]}").names;
            Assert.AreEqual("x|3|", string.Join("|", names), "string elements");
            var colors = JsonUtility.FromJson<JsonCollections>("{\"colors\":[{\"rgba\":4278190335},{\"r\":255}]}").colors;
            Assert.AreEqual("255,0,0,255", colors[0].r + "," + colors[0].g + "," + colors[0].b + "," + colors[0].a, "packed colour");
            Assert.AreEqual(0, (int)colors[1].r, "no rgba member reads transparent black");
            var masks = JsonUtility.FromJson<JsonCollections>(
                "{\"masks\":[{\"m_Bits\":32,\"serializedVersion\":2},{\"m_Bits\":32}]}").masks;
            Assert.AreEqual(32, masks[1].value, "the first element fixes the version");

            var list = JsonUtility.FromJson<JsonCollections>("{\"list\":[4,5,6]}").list;
            Assert.AreEqual("4,5,6", string.Join(",", list), "a list of the same size");
            var longer = JsonUtility.FromJson<JsonCollections>("{\"list\":[1,2,3,4]}").list;
            Assert.AreEqual("1,2,3,4", string.Join(",", longer), "a longer list");
            Assert.IsTrue(before != null, "fixture");
        }

        [Test]
        static void SameLengthKeepsTheBackingArray()
        {
            var keep = JsonUtility.FromJson<JsonKeep>("{\"ints\":[4,5,6],\"list\":[4,5,6]}");
            Assert.IsTrue(object.ReferenceEquals(JsonKeep.constructedInts, keep.ints), "same length keeps the array object");
            Assert.AreEqual("4,5,6", string.Join(",", keep.ints), "and overwrites it");
            Assert.IsTrue(object.ReferenceEquals(JsonKeep.constructedItems, JsonKeep.Items(keep.list)), "a list keeps its backing array");
            var other = JsonUtility.FromJson<JsonKeep>("{\"ints\":[4,5],\"list\":[1,2,3,4,5]}");
            Assert.IsTrue(!object.ReferenceEquals(JsonKeep.constructedInts, other.ints), "another length replaces the array");
            Assert.AreEqual(5, JsonKeep.Items(other.list).Length, "a new backing array of exactly the length");
            Assert.AreEqual(5, other.list.Count, "list size");
        }

        [Test]
        static void VectorsAndValueTypes()
        {
            var v = JsonUtility.FromJson<JsonVectors>("{\"a\":{\"x\":1,\"y\":2},\"b\":{\"X\":1}}");
            Check.Near(new Vector3(1, 2, 9), v.a, "missing z kept");
            Check.Near(new Vector3(7, 8, 9), v.b, "upper-case members ignored");
            var both = JsonUtility.FromJson<JsonVectors>("{\"a\":[1,2,3],\"b\":[4,5,6]}");
            Check.Near(new Vector3(1, 2, 3), both.a, "first array-shaped vector");
            Check.Near(new Vector3(4, 5, 6), both.b, "second array-shaped vector");
            var m = JsonUtility.FromJson<JsonVectors>("{\"m\":{\"e01\":5}}").m;
            Assert.AreEqual(5f, m[4], "e01 lands in element 4");
            Assert.AreEqual(0f, m[1], "element 1 untouched");
            var bounds = JsonUtility.FromJson<JsonVectors>("{\"bounds\":{\"m_Center\":{\"x\":1}}}").bounds;
            Check.Near(new Vector3(1, 0, 0), bounds.center, "bounds centre x");
            var single = JsonUtility.FromJson<JsonVectors>("{\"single\":{\"r\":1,\"g\":2,\"b\":3,\"a\":4}}").single;
            Assert.AreEqual("1,2,3,4", single.r + "," + single.g + "," + single.b + "," + single.a, "single Color32 by bytes");
            Assert.AreEqual(unchecked((int)0xFFFF0020), JsonUtility.FromJson<JsonVectors>("{\"mask\":{\"m_Bits\":32}}").mask.value,
                            "version 1 mask");
            Assert.AreEqual(32, JsonUtility.FromJson<JsonVectors>("{\"mask\":{\"m_Bits\":32,\"serializedVersion\":2}}").mask.value,
                            "version 2 mask");
            Assert.AreEqual(1, JsonUtility.FromJson<JsonVectors>("{\"mask\":{\"m_Bits\":1}}").mask.value, "bit 5 clear");
            var offset = JsonUtility.FromJson<JsonVectors>("{\"offset\":{\"m_Left\":3,\"m_Bottom\":-4}}").offset;
            Assert.IsTrue(offset != null, "a rect offset is made");
            Assert.AreEqual("3,0,0,-4", offset.left + "," + offset.right + "," + offset.top + "," + offset.bottom, "rect offset");
            Assert.AreEqual(null, JsonUtility.FromJson<JsonVectors>("{}").offset, "missing rect offset stays null");
        }

        static string Keys(Gradient gradient)
        {
            var parts = new List<string>();
            foreach (var key in gradient.colorKeys)
                parts.Add(key.color.r + "/" + key.color.g + "/" + key.color.b + "@" + key.time);
            parts.Add("|");
            foreach (var key in gradient.alphaKeys)
                parts.Add(key.alpha + "@" + key.time);
            return string.Join(" ", parts.ToArray());
        }

        [Test]
        static void CurvesAndGradients()
        {
            var c = JsonUtility.FromJson<JsonCurves>("{\"curve\":{\"m_Curve\":[{\"time\":0,\"value\":1}]},\"unset\":{}}");
            Assert.AreEqual(1, c.curve.length, "the keys are replaced");
            Assert.AreEqual("0,1,0,0", c.curve.keys[0].time + "," + c.curve.keys[0].value + "," + c.curve.keys[0].inTangent + "," +
                                           c.curve.keys[0].outTangent, "one key with zero slopes");
            Assert.AreEqual(1f, c.curve.Evaluate(9f), "clamped after the last key by default");
            Assert.IsTrue(c.unset != null && c.unset.length == 0, "a null curve field given a member gets a new empty curve");
            Assert.AreEqual(null, JsonUtility.FromJson<JsonCurves>("{}").unset, "a missing member leaves it null");
            var repeat = JsonUtility.FromJson<JsonCurves>(
                "{\"curve\":{\"m_Curve\":[{\"time\":0,\"value\":0,\"outSlope\":1},{\"time\":1,\"value\":1,\"inSlope\":1}],\"m_PostInfinity\":1}}");
            Assert.IsTrue(Mathf.Abs(repeat.curve.Evaluate(1.5f) - 0.5f) < 1e-4f, "wrap mode read: " + repeat.curve.Evaluate(1.5f));

            var plain = JsonUtility.FromJson<JsonCurves>("{\"gradient\":{}}").gradient;
            Assert.AreEqual("1/1/1@0 1/1/1@1 | 1@0 1@1", Keys(plain), "{} gives the default gradient");
            var red = JsonUtility.FromJson<JsonCurves>("{\"gradient\":{\"m_NumColorKeys\":1,\"key0\":{\"r\":255,\"g\":0,\"b\":0,\"a\":255}}}").gradient;
            Assert.AreEqual("1/0/0@0 1/0/0@1 | 1@0 1@1", Keys(red), "one colour key is repaired to two");
            var halves = JsonUtility.FromJson<JsonCurves>(
                "{\"gradient\":{\"key1\":{\"r\":0,\"g\":0,\"b\":0,\"a\":0},\"ctime1\":32768,\"atime1\":65535}}").gradient;
            Assert.IsTrue(Mathf.Abs(halves.colorKeys[1].time - 32768f / 65535f) < 1e-6f, "colour time read as a 16-bit fraction");
            Assert.AreEqual(0f, halves.alphaKeys[1].alpha, "key1's alpha byte is alpha key 1");

            var arrays = JsonUtility.FromJson<JsonCurves>(
                "{\"gradients\":[{},{\"m_NumColorKeys\":1,\"key0\":{\"r\":0,\"g\":255,\"b\":0,\"a\":255}}],\"curves\":[{\"m_Curve\":[{\"time\":1,\"value\":3}]},{}]}");
            Assert.AreEqual(2, arrays.gradients.Length, "gradient array");
            Assert.AreEqual("1/1/1@0 1/1/1@1 | 1@0 1@1", Keys(arrays.gradients[0]), "an empty element is the default gradient");
            Assert.AreEqual("0/1/0@0 0/1/0@1 | 1@0 1@1", Keys(arrays.gradients[1]), "element read");
            Assert.AreEqual(2, arrays.curves.Length, "curve array");
            Assert.AreEqual(3f, arrays.curves[0].Evaluate(0f), "curve element read");
            Assert.AreEqual(0, arrays.curves[1].length, "an empty element is an empty curve");
        }

        [Test]
        static void ScriptObjectsAndCallbacks()
        {
            var d = JsonUtility.FromJson<JsonDerived>("{\"b\":2,\"a\":1,\"children\":[{\"value\":3},{}]}");
            Assert.AreEqual("after(1,2)", d.order, "base fields first, callback after all fields");
            Assert.AreEqual(1, d.afterCalls, "OnAfterDeserialize once");
            Assert.AreEqual(0, d.beforeCalls, "OnBeforeSerialize never");
            Assert.IsTrue(d.child != null, "a null serializable field gets an instance");
            Assert.AreEqual(2, d.children.Length, "nested array length");
            Assert.AreEqual(3, d.children[0].value, "nested element read");
            Assert.AreEqual(0, d.children[1].value, "nested element default");
            using (var log = new LogLines())
            {
                var e = JsonUtility.FromJson<JsonEnums>("{\"small\":5,\"tiny\":2}");
                Assert.AreEqual(JsonShortEnum.One, e.small, "16-bit enum not read");
                Assert.AreEqual(JsonByteEnum.Two, e.tiny, "byte enum read");
                // The JSON reader names the enum's underlying type.
                Assert.IsTrue(log.lines.Contains("Unsupported enum type 'System.Int16' used for field 'small' in class 'JsonEnums'"),
                              "16-bit enum logged: " + string.Join(" / ", log.lines));
            }
        }

        [Test]
        static void EngineObjectReferences()
        {
            var go = new GameObject("json target");
            int id = go.GetInstanceID();
            var read = JsonUtility.FromJson<JsonReferences>("{\"target\":{\"m_FileID\":" + id + "},\"targets\":[{\"m_FileID\":" + id +
                                                            "},{\"m_PathID\":7}]}");
            Assert.IsTrue(object.ReferenceEquals(go, read.target), "a live object's ID gives its proxy");
            Assert.AreEqual(2, read.targets.Length, "reference array");
            Assert.IsTrue(object.ReferenceEquals(go, read.targets[0]), "reference element");
            Assert.AreEqual(null, read.targets[1], "no m_FileID gives null");
            Assert.AreEqual(null, JsonUtility.FromJson<JsonReferences>("{\"target\":{\"m_FileID\":0}}").target, "ID 0");
            Assert.AreEqual(null, JsonUtility.FromJson<JsonReferences>("{\"target\":{\"m_PathID\":7}}").target, "path ID alone");
            using (var log = new LogLines())
            {
                var wrong = JsonUtility.FromJson<JsonReferences>("{\"wrongClass\":{\"m_FileID\":" + id + "}}");
                Assert.AreEqual(null, wrong.wrongClass, "an object the field cannot hold");
                Assert.IsTrue(log.Has("cannot be stored in a field of class 'Transform'"), "logged: " + string.Join(" / ", log.lines));
            }
            VelmoEngine.Object.DestroyImmediate(go);
        }

        [Test]
        static void HostileTextsNeverCrash()
        {
            string deep = new string('[', 100000);
            string open = Check.Thrown(() => JsonUtility.FromJson("{\"a\":" + deep, typeof(JsonScalars)));
            Assert.IsTrue(open.StartsWith("ArgumentException:JSON parse error: "), "deep open nesting: " + open);
            string deepClosed = "{\"s\":" + new string('[', 100000) + new string(']', 100000) + "}";
            Assert.AreEqual("", JsonUtility.FromJson<JsonScalars>(deepClosed).s, "deep closed nesting reads");
            const string fixture = "{\"b\":2,\"a\":1,\"child\":{\"value\":3},\"children\":[{\"value\":3},{}],\"order\":\"x\"}";
            for (int cut = 0; cut < fixture.Length; ++cut)
                Check.Thrown(() => JsonUtility.FromJson(fixture.Substring(0, cut), typeof(JsonDerived)));
            var chars = fixture.ToCharArray();
            for (int i = 0; i < chars.Length; ++i)
            {
                char saved = chars[i];
                chars[i] = (char)(saved ^ 0x5A);
                Check.Thrown(() => JsonUtility.FromJson(new string(chars), typeof(JsonDerived)));
                chars[i] = saved;
            }
            var lone = JsonUtility.FromJson<JsonScalars>("{\"s\":\"a\uD800b\"}");
            Assert.IsTrue(lone.s != null && lone.s.StartsWith("a") && lone.s.EndsWith("b"), "a lone surrogate reads: " + lone.s);
        }
    }
}
