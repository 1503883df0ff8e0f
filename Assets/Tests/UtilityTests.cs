using System;
using System.Collections;
using System.Collections.Generic;
using System.Threading;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public class PoolProbe : PooledObject<PoolProbe>
    {
    }

    public static class UtilityTests
    {
        static ObjectPool<PoolProbe> MakePool(GameTestContext context, int count, bool reuseOldest, out Transform parent)
        {
            var template = Spine.Add<PoolProbe>(context, "Pool Template");
            parent = context.Make("Pool Parent").transform;
            var pool = new ObjectPool<PoolProbe>(template, count, parent, reuseOldest);
            foreach (PoolEntry<PoolProbe> entry in pool.entries)
                context.Keep(entry.instance);
            return pool;
        }

        [GameTest]
        static IEnumerator APoolHandsOutItsEntriesThenReusesTheOldest(GameTestContext context)
        {
            Transform parent;
            ObjectPool<PoolProbe> pool = MakePool(context, 3, true, out parent);
            foreach (PoolEntry<PoolProbe> entry in pool.entries)
            {
                Check.IsTrue(!entry.instance.gameObject.activeSelf, "a pooled instance is switched off");
                Check.IsTrue(entry.instance.transform.parent == parent, "a pooled instance is under the pool's parent");
                Check.IsTrue(entry.instance.pool == pool && entry.instance.entry == entry, "an instance knows its pool and entry");
            }
            var handed = new List<PoolProbe>();
            for (int i = 0; i < 3; ++i)
            {
                handed.Add(pool.Get());
                yield return null; // each Get at a later time
            }
            for (int i = 0; i < 3; ++i)
                Check.IsTrue(handed[i] == pool.entries[i].instance, "Get " + (i + 1) + " hands out entry " + (i + 1));
            Check.IsTrue(pool.Get() == handed[0], "the fourth Get reuses the first");
            handed[1].ReturnToPool();
            Check.IsTrue(pool.Get() == handed[1], "a returned instance is handed out first");

            ObjectPool<PoolProbe> strict = MakePool(context, 2, false, out parent);
            Check.IsTrue(strict.Get() != null && strict.Get() != null, "a pool without reuse hands out its entries");
            Check.IsTrue(strict.Get() == null, "and none once every entry is taken");
        }

        [GameTest]
        static IEnumerator APoolRemakesADestroyedInstance(GameTestContext context)
        {
            Transform parent;
            ObjectPool<PoolProbe> pool = MakePool(context, 1, false, out parent);
            Object.DestroyImmediate(pool.entries[0].instance.gameObject);
            PoolProbe made = context.Keep(pool.Get());
            Check.IsTrue(made != null, "Get after the instance was destroyed");
            Check.IsTrue(made.transform.parent == parent && made.pool == pool, "the new instance is pooled as the first");
            yield break;
        }

        [GameTest]
        static IEnumerator ShufflesPermuteInPlace(GameTestContext context)
        {
            GameUtils.Shuffle(new int[0]);
            var single = new[] { "only" };
            GameUtils.Shuffle(single);
            Check.AreEqual("only", single[0], "a one-element shuffle");
            int[] numbers = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
            GameUtils.Shuffle(numbers);
            var sorted = (int[])numbers.Clone();
            Array.Sort(sorted);
            for (int i = 0; i < sorted.Length; ++i)
                Check.AreEqual(i, sorted[i], "a shuffle keeps every element");
            bool moved = false;
            for (int attempt = 0; attempt < 5 && !moved; ++attempt)
            {
                GameUtils.Shuffle(numbers);
                for (int i = 0; i < numbers.Length; ++i)
                    moved |= numbers[i] != i;
            }
            Check.IsTrue(moved, "shuffles reorder");
            yield break;
        }

        // A worker pool whose handler blocks until released.
        sealed class Gate
        {
            public readonly ManualResetEvent release = new ManualResetEvent(false);
            public int started, finished;
            public void Handle(string item)
            {
                Interlocked.Increment(ref started);
                release.WaitOne();
                Thread.Sleep(20);
                Interlocked.Increment(ref finished);
            }
        }

        [GameTest]
        static IEnumerator StopWaitsForBusyWorkersAndEnsureThreadsHonoursTheCount(GameTestContext context)
        {
            var gate = new Gate();
            var pool = new WorkerPool<string>(2, gate.Handle);
            pool.Enqueue("a");
            pool.Enqueue("b");
            for (int i = 0; i < 200 && gate.started < 2; ++i)
                Thread.Sleep(5);
            Check.AreEqual(2, gate.started, "both workers took an item");
            var stopper = new Thread(pool.Stop);
            stopper.Start();
            Thread.Sleep(30);
            Check.IsTrue(stopper.IsAlive, "Stop waits while the workers are busy");
            gate.release.Set();
            Check.IsTrue(stopper.Join(5000), "Stop returns once the workers finished");
            Check.AreEqual(2, gate.finished, "items finished before Stop returned");
            Check.IsTrue(!pool.IsRunning, "a stopped pool has no threads");

            foreach (int[] step in new[] { new[] { 3, 3 }, new[] { 5, 5 }, new[] { 1, 1 }, new[] { 0, 1 }, new[] { 4, 4 } })
            {
                pool.EnsureThreads(step[0]);
                Check.AreEqual(step[1], pool.ThreadCount, "threads after EnsureThreads(" + step[0] + ")");
            }
            var done = new ManualResetEvent(false);
            int handled = 0;
            var counting = new WorkerPool<string>(3, item => { if (Interlocked.Increment(ref handled) == 30) done.Set(); });
            for (int i = 0; i < 30; ++i)
                counting.Enqueue("item");
            Check.IsTrue(done.WaitOne(5000), "every queued item is handled");
            counting.Stop();
            pool.Stop();
            yield break;
        }

        [GameTest]
        static IEnumerator ParseEnumAndCopyCollectionRefuseWhatTheyCannotRead(GameTestContext context)
        {
            Check.AreEqual(SalonDevice.iPhone4S, GameUtils.ParseEnum<SalonDevice>("iphone4s"), "a name in another case");
            Check.AreEqual(SalonDevice.iPadAir2, GameUtils.ParseEnum<SalonDevice>("iPadAir2"), "a name as declared");
            ExpectArgumentError(() => GameUtils.ParseEnum<SalonDevice>("Toaster"), "a name that is no member");

            var copied = new List<string>();
            GameUtils.CopyCollection(new List<object> { "a", "b" }, copied);
            Check.AreEqual("a,b", string.Join(",", copied.ToArray()), "a list's elements, in order");
            GameUtils.CopyCollection(null, copied);
            Check.AreEqual(2, copied.Count, "a null source copies nothing");
            ExpectArgumentError(() => GameUtils.CopyCollection(new[] { "c" }, copied), "a source of another type");
            ExpectArgumentError(() => GameUtils.CopyCollection(new Queue<string>(), copied), "a collection of another kind");
            yield break;
        }

        static void ExpectArgumentError(Action action, string what)
        {
            try
            {
                action();
            }
            catch (ArgumentException)
            {
                return;
            }
            throw new GameTestFailure(what + ": no ArgumentException");
        }

        static Gradient Flat(Color colour)
        {
            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(colour, 0f), new GradientColorKey(colour, 1f) },
                             new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
            return gradient;
        }

        [GameTest]
        static IEnumerator ComponentLookupsFindAddAndPlace(GameTestContext context)
        {
            var owner = Spine.Add<PoolProbe>(context, "Owner");
            PoolProbe found = null;
            Check.IsTrue(GameUtils.GetComponentInto(owner, ref found) == owner && found == owner, "GetComponentInto fills the field");
            ViewportAnchor anchor = null;
            Check.IsTrue(GameUtils.GetComponentInto(owner, ref anchor) == null, "GetComponentInto of a missing component");
            ViewportAnchor added = GameUtils.GetOrAddComponent(owner, ref anchor);
            Check.IsTrue(added != null && anchor == added && owner.GetComponent<ViewportAnchor>() == added, "GetOrAddComponent adds one");
            ViewportAnchor again = null;
            Check.IsTrue(GameUtils.GetOrAddComponent(owner, ref again) == added, "and finds it the next time");

            Transform parent = context.Make("Placed Parent").transform;
            parent.position = new Vector3(4f, 5f, 6f);
            parent.localEulerAngles = new Vector3(0f, 90f, 0f);
            owner.transform.position = new Vector3(-3f, 0f, 0f);
            PoolProbe copy = context.Keep(GameUtils.InstantiateUnder(owner, parent));
            Check.IsTrue(copy != owner && copy.transform.parent == parent, "InstantiateUnder parents the copy");
            Check.IsTrue(copy.transform.localPosition == Vector3.zero && copy.transform.position == parent.position,
                         "at the parent's origin: " + copy.transform.position);
            Check.Near(90f, copy.transform.eulerAngles.y, 1e-3f, "with the parent's rotation");
            yield break;
        }

        [GameTest]
        static IEnumerator CloneGradientCopiesTheKeys(GameTestContext context)
        {
            Gradient source = Flat(new Color(0.2f, 0.4f, 0.6f, 1f));
            Gradient copy = GameMath.CloneGradient(source);
            Check.IsTrue(!ReferenceEquals(source, copy), "a new gradient");
            Check.AreEqual(source.colorKeys.Length, copy.colorKeys.Length, "colour keys");
            Check.Near(0.4f, copy.Evaluate(0.5f).g, 1e-3f, "the copy's colour");
            source.SetKeys(new[] { new GradientColorKey(Color.black, 0f), new GradientColorKey(Color.black, 1f) }, source.alphaKeys);
            Check.Near(0.4f, copy.Evaluate(0.5f).g, 1e-3f, "the copy keeps its keys when the source changes");
            yield break;
        }

        [GameTest]
        static IEnumerator GradientListColourBlendsNeighboursAndEndsOnTheLast(GameTestContext context)
        {
            var list = new GradientListColour();
            list.gradients.Add(Flat(new Color(0f, 0f, 0f, 1f)));
            list.gradients.Add(Flat(new Color(1f, 0f, 0f, 1f)));
            list.gradients.Add(Flat(new Color(1f, 1f, 0f, 1f)));
            float[][] cases = { new[] { 0f, 0f, 0f }, new[] { 0.25f, 0.5f, 0f }, new[] { 0.75f, 1f, 0.5f }, new[] { 1f, 1f, 1f } };
            foreach (float[] c in cases)
            {
                Color colour = list.Sample(c[0], 0.5f);
                Check.Near(c[1], colour.r, 0.01f, "red at " + c[0]);
                Check.Near(c[2], colour.g, 0.01f, "green at " + c[0]);
            }
            var pair = new GradientPairColour { first = Flat(new Color(0f, 0f, 1f, 1f)), second = Flat(new Color(1f, 0f, 0f, 1f)) };
            Color mixed = pair.Sample(0.25f, 0.3f);
            Check.Near(0.25f, mixed.r, 0.01f, "a pair's red at 0.25");
            Check.Near(0.75f, mixed.b, 0.01f, "a pair's blue at 0.25");
            yield break;
        }
    }
}
