using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class UIPoolTests
    {
        class Element
        {
            public int takes;
            public int givesBack;
        }

        [Test]
        static void PoolCreatesOnceAndHandsTheSameObjectBack()
        {
            var pool = new ReusableObjectPool<Element>(e => e.takes++, e => e.givesBack++);
            Element first = pool.Get();
            Assert.AreEqual(1, pool.totalCreated, "created");
            Assert.AreEqual(1, pool.takenCount, "taken");
            Assert.AreEqual(0, pool.idleCount, "idle");
            pool.Release(first);
            Assert.AreEqual(1, pool.idleCount, "idle after release");
            Element again = pool.Get();
            Assert.IsTrue(object.ReferenceEquals(first, again), "the released object comes back");
            Assert.AreEqual(1, pool.totalCreated, "nothing new created");
            Assert.AreEqual(2, again.takes, "get action per Get");
            Assert.AreEqual(1, again.givesBack, "release action per Release");
        }

        // Short lists are emptied one way and longer ones another: sizes on
        // both sides, of values and of references.
        [Test]
        static void ListPoolHandsOutEmptyLists()
        {
            foreach (int size in new[] {1, 2, 3, 6, 40})
            {
                List<int> list = ReusableListPool<int>.Get();
                for (int i = 0; i < size; i++)
                    list.Add(i);
                ReusableListPool<int>.Release(list);
                List<int> again = ReusableListPool<int>.Get();
                Assert.IsTrue(object.ReferenceEquals(list, again), "the same list, size " + size);
                Assert.AreEqual(0, again.Count, "emptied on release, size " + size);
                again.Add(7);
                Assert.AreEqual(7, again[0], "usable again, size " + size);
                ReusableListPool<int>.Release(again);

                List<Element> references = ReusableListPool<Element>.Get();
                for (int i = 0; i < size; i++)
                    references.Add(new Element());
                ReusableListPool<Element>.Release(references);
                List<Element> emptied = ReusableListPool<Element>.Get();
                Assert.AreEqual(0, emptied.Count, "references emptied, size " + size);
                ReusableListPool<Element>.Release(emptied);
            }
        }

        // Objects given back out of the order they were taken in still come
        // out last in, first out.
        [Test]
        static void ReleasesOutOfTurnKeepTheStackInOrder()
        {
            var pool = new ReusableObjectPool<Element>(null, null);
            Element a = pool.Get();
            Element b = pool.Get();
            pool.Release(a);
            pool.Release(b);
            Assert.IsTrue(object.ReferenceEquals(b, pool.Get()), "b on top");
            Assert.IsTrue(object.ReferenceEquals(a, pool.Get()), "then a");
            pool.Release(b);
            pool.Release(a);
            Assert.IsTrue(object.ReferenceEquals(a, pool.Get()), "a on top after the swapped releases");
            Assert.IsTrue(object.ReferenceEquals(b, pool.Get()), "then b");
            Assert.AreEqual(2, pool.totalCreated, "nothing new created");
            for (int i = 0; i < 9; i++)
                pool.Get();
            Assert.AreEqual(11, pool.totalCreated, "an empty pool creates");
        }

        // Released twice, the object would sit in the pool twice and go to two owners.
        [Test]
        static void SecondReleaseOfTheTopIsLoggedAndRefused()
        {
            var pool = new ReusableObjectPool<Element>(null, e => e.givesBack++);
            Element element = pool.Get();
            using (var log = new LogLines())
            {
                pool.Release(element);
                pool.Release(element);
                Assert.AreEqual(1, log.Count(LogType.Error), "one error: " + log.All());
            }
            Assert.AreEqual(1, element.givesBack, "the release action ran once");
            Assert.AreEqual(1, pool.idleCount, "pushed once");
            Element a = pool.Get();
            Element b = pool.Get();
            Assert.IsTrue(!object.ReferenceEquals(a, b), "the next two Gets differ");
        }
    }

    public class UIIndexedUniqueListTests
    {
        static string Contents(IndexedUniqueList<string> set)
        {
            var parts = new List<string>();
            for (int i = 0; i < set.Count; i++)
            {
                parts.Add(set[i]);
                Assert.AreEqual(i, set.IndexOf(set[i]), "index of " + set[i]);
            }
            return string.Join(",", parts.ToArray());
        }

        static IndexedUniqueList<string> Abcd()
        {
            var set = new IndexedUniqueList<string>();
            foreach (string item in new[] { "a", "b", "c", "d" })
                set.Add(item);
            return set;
        }

        [Test]
        static void EditsKeepListAndMapInStep()
        {
            var cases = new[]
            {
                new { what = "remove b", edit = (Action<IndexedUniqueList<string>>)(s => s.Remove("b")), expected = "a,d,c" },
                new { what = "remove b then d", edit = (Action<IndexedUniqueList<string>>)(s => { s.Remove("b"); s.Remove("d"); }), expected = "a,c" },
                new { what = "remove the last", edit = (Action<IndexedUniqueList<string>>)(s => s.RemoveAt(3)), expected = "a,b,c" },
                new { what = "remove all", edit = (Action<IndexedUniqueList<string>>)(s => s.RemoveAll(x => true)), expected = "" },
                new { what = "remove every other", edit = (Action<IndexedUniqueList<string>>)(s => s.RemoveAll(x => x == "a" || x == "d")), expected = "c,b" },
                new { what = "add a member", edit = (Action<IndexedUniqueList<string>>)(s => Assert.AreEqual(false, s.AddUnique("c"), "AddUnique of a member")), expected = "a,b,c,d" },
                new { what = "add a new one", edit = (Action<IndexedUniqueList<string>>)(s => Assert.AreEqual(true, s.AddUnique("e"), "AddUnique of a new item")), expected = "a,b,c,d,e" },
                new { what = "write by index", edit = (Action<IndexedUniqueList<string>>)(s => s[1] = "x"), expected = "a,x,c,d" },
                new { what = "sort", edit = (Action<IndexedUniqueList<string>>)(s => s.Sort((x, y) => string.CompareOrdinal(y, x))), expected = "d,c,b,a" },
                new { what = "refused Add", edit = (Action<IndexedUniqueList<string>>)(s => Assert.AreEqual("ArgumentException", Check.Thrown(() => s.Add("b")), "Add of a member")), expected = "a,b,c,d" },
            };
            foreach (var c in cases)
            {
                IndexedUniqueList<string> set = Abcd();
                c.edit(set);
                Assert.AreEqual(c.expected, Contents(set), c.what);
            }
        }

        [Test]
        static void WrittenSlotIsRemappedAndTheOldItemForgotten()
        {
            IndexedUniqueList<string> set = Abcd();
            set[1] = "x";
            Assert.AreEqual(false, set.Contains("b"), "the overwritten item is gone");
            Assert.AreEqual(-1, set.IndexOf("b"), "its index");
            Assert.AreEqual(true, set.Remove("x"), "the new item can be removed");
            Assert.AreEqual("a,d,c", Contents(set), "after removing it");
        }

        [Test]
        static void EnumerationAndInsertionAreRefused()
        {
            IndexedUniqueList<string> set = Abcd();
            Assert.AreEqual("NotImplementedException", Check.Thrown(() => { foreach (string s in set) {} }), "enumeration");
            Assert.AreEqual("NotSupportedException", Check.Thrown(() => set.Insert(0, "z")), "insertion");
            Assert.AreEqual("a,b,c,d", Contents(set), "unchanged");
        }
    }

    public class UIPropertySetterTests
    {
        [Test]
        static void SettersReportOnlyRealChanges()
        {
            var someObject = new object();
            var cases = new[]
            {
                new { what = "equal float", set = (Func<bool>)(() => { float v = 0.5f; return PropertySetters.SetStruct(ref v, 0.5f); }), changed = false },
                new { what = "other float", set = (Func<bool>)(() => { float v = 0.5f; return PropertySetters.SetStruct(ref v, 0.25f) && v == 0.25f; }), changed = true },
                new { what = "equal enum", set = (Func<bool>)(() => { var v = TintTweenChannels.RGB; return PropertySetters.SetStruct(ref v, TintTweenChannels.RGB); }), changed = false },
                new { what = "null to null", set = (Func<bool>)(() => { object v = null; return PropertySetters.SetClass(ref v, null); }), changed = false },
                new { what = "null to an object", set = (Func<bool>)(() => { object v = null; return PropertySetters.SetClass(ref v, someObject) && v == someObject; }), changed = true },
                new { what = "object to itself", set = (Func<bool>)(() => { object v = someObject; return PropertySetters.SetClass(ref v, someObject); }), changed = false },
                new { what = "object to null", set = (Func<bool>)(() => { object v = someObject; return PropertySetters.SetClass(ref v, null) && v == null; }), changed = true },
                new { what = "equal colour", set = (Func<bool>)(() => { var v = new Color(1, 0, 0, 1); return PropertySetters.SetColor(ref v, new Color(1, 0, 0, 1)); }), changed = false },
                new { what = "colour differing in alpha", set = (Func<bool>)(() => { var v = new Color(1, 0, 0, 1); return PropertySetters.SetColor(ref v, new Color(1, 0, 0, 0.5f)) && v.a == 0.5f; }), changed = true },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.changed, c.set(), c.what);
        }
    }
}
