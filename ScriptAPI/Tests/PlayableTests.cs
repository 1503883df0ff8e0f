using System;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine.Experimental.Director;

namespace VelmoEngineTests
{
    static class PlayableTests
    {
        static Exception Raised(Action action)
        {
            try
            {
                action();
            }
            catch (Exception e)
            {
                return e;
            }
            return null;
        }

        static void ExpectRaise<T>(Action action, string message, string what) where T : Exception
        {
            Exception e = Raised(action);
            Assert.IsTrue(e is T, what + ": raises " + typeof(T).Name + ", got " + (e == null ? "nothing" : e.GetType().Name));
            if (message != null)
                Assert.AreEqual(message, e.Message, what + ": message");
        }

        [Test]
        static void ANewPlayableHasNoInputsOneEmptyOutputAndPlays()
        {
            var p = new Playable();
            Assert.AreEqual(0, p.inputCount, "inputs");
            Assert.AreEqual(1, p.outputCount, "outputs");
            Assert.IsTrue(p.GetOutput(0) == null, "the output is empty");
            Assert.AreEqual(PlayState.Playing, p.state, "initial state");
            Assert.AreEqual(0.0, p.time, "a base node keeps no time");
            p.state = PlayState.Paused;
            Assert.AreEqual(PlayState.Paused, p.state, "state set");
            p.Dispose();
        }

        [Test]
        static void ConnectingLinksBothEndsAndChecksTheSourceAgainstItsInputs()
        {
            var parent = new Playable();
            var a = new Playable();
            var b = new Playable();
            // -1 and -1 skip both checks and let the engine pick the ports.
            Assert.IsTrue(Playable.Connect(a, parent, -1, -1), "connect a");
            Assert.IsTrue(Playable.Connect(b, parent), "connect b");
            Assert.AreEqual(2, parent.inputCount, "parent inputs");
            Assert.IsTrue(parent.GetInput(0) == a && parent.GetInput(1) == b, "inputs in order");
            Assert.IsTrue(ReferenceEquals(parent.GetInput(0), a), "the input is the script object itself");
            Assert.IsTrue(a.GetOutput(0) == parent, "a's output");
            // b's output is taken: the engine refuses and the parent keeps its inputs.
            var other = new Playable();
            Assert.IsTrue(!Playable.Connect(b, other), "an occupied output");
            Assert.AreEqual(0, other.inputCount, "the refused target is unchanged");
            // The source index is checked against the source's inputs: a has none.
            ExpectRaise<IndexOutOfRangeException>(() => Playable.Connect(a, other, 0, -1), null, "source index 0 on a node without inputs");
            // parent has two inputs, so index 1 passes the check (and the engine says no: output 1 does not exist).
            Assert.IsTrue(!Playable.Connect(parent, other, 1, -1), "a source index within the source's inputs reaches the engine");
            ExpectRaise<IndexOutOfRangeException>(() => Playable.Connect(a, parent, -1, 2), null, "target index past the inputs");
            ExpectRaise<IndexOutOfRangeException>(() => Playable.Connect(a, parent, -1, -2), null, "negative target index");
            ExpectRaise<NullReferenceException>(() => Playable.Connect(null, parent), null, "null source");
            ExpectRaise<NullReferenceException>(() => Playable.Connect(a, null), null, "null target");
            foreach (var p in new[] { parent, a, b, other })
                p.Dispose();
        }

        [Test]
        static void DisconnectAndWeightsCheckTheirIndex()
        {
            var parent = new Playable();
            var a = new Playable();
            Playable.Connect(a, parent);
            ExpectRaise<IndexOutOfRangeException>(() => Playable.Disconnect(parent, -1), null, "Disconnect (-1)");
            ExpectRaise<IndexOutOfRangeException>(() => Playable.Disconnect(parent, 1), null, "Disconnect past the inputs");
            ExpectRaise<IndexOutOfRangeException>(() => parent.GetInputWeight(1), null, "weight past the inputs");
            Assert.AreEqual(1f, parent.GetInputWeight(0), "appended inputs weigh 1");
            Assert.IsTrue(!parent.SetInputWeight(0, -0.5f), "a negative weight is refused");
            Assert.IsTrue(!parent.SetInputWeight(0, float.NaN), "NaN is refused");
            Assert.AreEqual(1f, parent.GetInputWeight(0), "the weight is unchanged");
            Assert.IsTrue(parent.SetInputWeight(0, 0.25f), "a valid weight");
            Assert.AreEqual(0.25f, parent.GetInputWeight(0), "the weight set");
            Playable.Disconnect(parent, 0);
            Assert.AreEqual(1, parent.inputCount, "the port stays");
            Assert.IsTrue(parent.GetInput(0) == null, "the port is empty");
            Assert.IsTrue(a.GetOutput(0) == null, "a's output is free");
            Assert.AreEqual(0.25f, parent.GetInputWeight(0), "the weight stays with the port");
            parent.Dispose();
            a.Dispose();
        }

        [Test]
        static void ClearInputsKeepsTheOutputs()
        {
            var consumer = new Playable();
            var node = new Playable();
            var a = new Playable();
            Playable.Connect(node, consumer);
            Playable.Connect(a, node);
            node.ClearInputs();
            Assert.AreEqual(0, node.inputCount, "inputs cleared");
            Assert.AreEqual(1, node.outputCount, "the output stays");
            Assert.IsTrue(node.GetOutput(0) == consumer, "still feeds its consumer");
            Assert.IsTrue(a.GetOutput(0) == null, "the old input is free");
            foreach (var p in new[] { consumer, node, a })
                p.Dispose();
        }

        [Test]
        static void NavigationAnswersNullOutsideThePorts()
        {
            var parent = new Playable();
            var a = new Playable();
            Playable.Connect(a, parent);
            Assert.IsTrue(ReferenceEquals(parent.GetInput(-1), null), "GetInput (-1)");
            Assert.IsTrue(ReferenceEquals(parent.GetInput(1), null), "GetInput (inputCount)");
            Assert.IsTrue(ReferenceEquals(parent.GetOutput(1), null), "GetOutput (outputCount)");
            Playable[] inputs = parent.GetInputs();
            Assert.AreEqual(1, inputs.Length, "input array");
            Assert.IsTrue(ReferenceEquals(inputs[0], a), "input array element");
            Assert.AreEqual(1, a.GetOutputs().Length, "output array");

            var filled = new List<Playable> { new Playable(false), new Playable(false), new Playable(false) };
            parent.GetInputs(filled);
            Assert.AreEqual(1, filled.Count, "only the current inputs stay in the list");
            Assert.IsTrue(ReferenceEquals(filled[0], a), "the list's input");
            var outputs = new List<Playable>();
            a.GetOutputs(outputs);
            Assert.AreEqual(1, outputs.Count, "outputs list");
            Assert.IsTrue(ReferenceEquals(outputs[0], parent), "the list's output");
            ExpectRaise<NullReferenceException>(() => parent.GetInputs((List<Playable>)null), null, "a null list");
            parent.Dispose();
            a.Dispose();
        }

        [Test]
        static void IdentityFollowsTheNativeNode()
        {
            var a = new Playable();
            var b = new Playable();
            var c = new Playable();
            int hash = a.GetHashCode();
            var sameA = a;
            Assert.IsTrue(a == sameA && a != b && !a.Equals(b) && a.Equals((object)a), "live playables");
            Assert.IsTrue(!a.Equals("a string"), "not a playable");
            Assert.IsTrue(a != null && (bool)a, "a live playable is not null");
            a.Dispose();
            b.Dispose();
            Assert.IsTrue(a == b && a.Equals(b), "two disposed playables are equal");
            Assert.IsTrue(a != c && c != a, "disposed and live are not");
            Assert.IsTrue(a == null && !(bool)a, "a disposed playable equals null");
            Playable absent = null;
            Assert.IsTrue(absent == null && absent == a, "null equals an absent playable");
            Assert.AreEqual(hash, a.GetHashCode(), "the hash code survives Dispose");
            Assert.IsTrue(b.GetHashCode() != hash, "every playable has its own id");
            c.Dispose();
        }

        [Test]
        static void UniqueIdsAreConsecutive()
        {
            MethodInfo generate = typeof(Playable).GetMethod("GenerateUniqueId", BindingFlags.NonPublic | BindingFlags.Static);
            int first = (int)generate.Invoke(null, null);
            int second = (int)generate.Invoke(null, null);
            Assert.AreEqual(first + 1, second, "consecutive ids");
            var p = new Playable(false);
            Assert.AreEqual(second + 1, p.GetHashCode(), "a new playable draws the next id");
        }

        [Test]
        static void AReleasedPlayableRaisesGetRefAndReleasesOnce()
        {
            var p = new Playable();
            MethodInfo release = typeof(Playable).GetMethod("ReleaseEnginePlayable", BindingFlags.NonPublic | BindingFlags.Instance);
            release.Invoke(p, null);
            release.Invoke(p, null); // nothing left to release
            Assert.IsTrue(p == null, "released");
            ExpectRaise<NullReferenceException>(() => { double t = p.time; }, "GetRef", "time after release");
            ExpectRaise<NullReferenceException>(() => { int n = p.inputCount; }, "GetRef", "inputCount after release");
            ExpectRaise<NullReferenceException>(() => p.ClearInputs(), "GetRef", "ClearInputs after release");
            ExpectRaise<NullReferenceException>(() => Playable.Connect(p, new Playable()), null, "connecting an absent source");
            p.Dispose(); // and once more through Dispose
        }

        [Test]
        static void TheResultsListIsCheckedBeforeTheHandle()
        {
            var unbacked = new Playable(false);
            MethodInfo fill = typeof(Playable).GetMethod("GetInputsInternal", BindingFlags.NonPublic | BindingFlags.Instance);
            Exception e = Raised(() => fill.Invoke(unbacked, new object[] { null }));
            Assert.IsTrue(e is TargetInvocationException && e.InnerException is ArgumentException, "a null list raises ArgumentException");
            Assert.AreEqual("The results list cannot be null", e.InnerException.Message, "message");
            e = Raised(() => fill.Invoke(unbacked, new object[] { new List<Playable>() }));
            Assert.IsTrue(e != null && e.InnerException is NullReferenceException, "then the handle is checked");
            Assert.AreEqual("GetRef", e.InnerException.Message, "handle message");
        }

        [Test]
        static void ManyDroppedPlayablesAreFinalizedWithoutHarm()
        {
            var root = new Playable();
            Playable previous = root;
            for (int i = 0; i < 1000; ++i)
            {
                var node = new Playable();
                Playable.Connect(node, previous);
                previous = node;
            }
            previous = null;
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Assert.AreEqual(1, root.inputCount, "the root still has its port");
            root.Dispose();
        }
    }
}
