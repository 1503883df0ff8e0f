using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // Receivers that write what they got into one shared journal.
    public class ClickReceiver : UIComponentBase, IPointerClickReceiver, IMoveReceiver
    {
        public static readonly List<string> journal = new List<string>();
        public string label = "";

        public virtual void ReceivePointerClick(PointerEventRecord eventData) { journal.Add(label + " click"); }
        public void ReceiveMove(AxisEventRecord eventData) { journal.Add(label + " move"); }
    }

    public class ThrowingClickReceiver : ClickReceiver
    {
        public override void ReceivePointerClick(PointerEventRecord eventData)
        {
            journal.Add(label + " throws");
            throw new InvalidOperationException("receiver failed");
        }
    }

    public class DropReceiver : UIComponentBase, IDropReceiver
    {
        public void ReceiveDrop(PointerEventRecord eventData) { ClickReceiver.journal.Add("drop"); }
    }

    // Sends a click up another chain from inside its own click.
    public class NestingReceiver : UIComponentBase, IPointerClickReceiver
    {
        public GameObject other;
        public GameObject nestedResult;

        public void ReceivePointerClick(PointerEventRecord eventData)
        {
            ClickReceiver.journal.Add("nesting click");
            nestedResult = EventDispatch.ExecuteUpChain(other, eventData, EventDispatch.pointerClickEntry);
        }
    }

    // Counts without allocating, for the allocation test.
    public class CountingClickReceiver : UIComponentBase, IPointerClickReceiver
    {
        public static int calls;
        public void ReceivePointerClick(PointerEventRecord eventData) { calls++; }
    }

    public class UIEventDispatchTests
    {
        static T Receiver<T>(GameObject go, string label) where T : ClickReceiver
        {
            T receiver = go.AddComponent<T>();
            receiver.label = label;
            return receiver;
        }

        static string Journal()
        {
            string text = string.Join(", ", ClickReceiver.journal.ToArray());
            ClickReceiver.journal.Clear();
            return text;
        }

        [Test]
        static void DisabledOrInactiveReceiversGetNothing()
        {
            using (var scene = new Scene())
            {
                var click = new PointerEventRecord(null);
                GameObject disabled = scene.Make("disabled");
                Receiver<ClickReceiver>(disabled, "disabled").enabled = false;
                GameObject inactive = scene.Make("inactive");
                Receiver<ClickReceiver>(inactive, "inactive");
                inactive.SetActive(false);
                Journal();

                Assert.AreEqual(false, EventDispatch.Execute(disabled, click, EventDispatch.pointerClickEntry), "disabled receiver");
                Assert.AreEqual(false, EventDispatch.Execute(inactive, click, EventDispatch.pointerClickEntry), "inactive object");
                Assert.AreEqual(false, EventDispatch.Execute(null, click, EventDispatch.pointerClickEntry), "no object");
                Assert.AreEqual("", Journal(), "nobody called");
                Assert.AreEqual(false, EventDispatch.HandlesEventKind<IPointerClickReceiver>(disabled), "disabled does not handle");
            }
        }

        [Test]
        static void EveryReceiverIsCalledInComponentOrderEvenAfterAFailure()
        {
            using (var scene = new Scene())
            {
                var click = new PointerEventRecord(null);
                GameObject two = scene.Make("two");
                Receiver<ClickReceiver>(two, "first");
                Receiver<ClickReceiver>(two, "second");
                GameObject failing = scene.Make("failing");
                Receiver<ThrowingClickReceiver>(failing, "first");
                Receiver<ClickReceiver>(failing, "second");
                Journal();

                click.Use();
                Assert.AreEqual(true, EventDispatch.Execute(two, click, EventDispatch.pointerClickEntry), "two receivers");
                Assert.AreEqual("first click, second click", Journal(), "both, in component order, used flag or not");

                using (var log = new LogLines())
                {
                    Assert.AreEqual(true, EventDispatch.Execute(failing, click, EventDispatch.pointerClickEntry), "receivers existed");
                    Assert.AreEqual(1, log.Count(LogType.Exception), "one exception logged: " + log.All());
                    Assert.IsTrue(log.All().Contains("receiver failed"), "the handler's exception: " + log.All());
                }
                Assert.AreEqual("first throws, second click", Journal(), "the second still called");
            }
        }

        [Test]
        static void UpChainStopsAtTheFirstObjectThatReceives()
        {
            using (var scene = new Scene())
            {
                var click = new PointerEventRecord(null);
                GameObject grandparent = scene.Make("grandparent");
                GameObject parent = scene.Make("parent", grandparent);
                GameObject child = scene.Make("child", parent);
                parent.AddComponent<DropReceiver>();
                Receiver<ClickReceiver>(grandparent, "grandparent");
                Journal();

                GameObject handled = EventDispatch.ExecuteUpChain(child, click, EventDispatch.pointerClickEntry);
                Assert.AreEqual(grandparent, handled, "the receiving grandparent");
                Assert.AreEqual("grandparent click", Journal(), "the parent untouched");
                Assert.AreEqual(grandparent, EventDispatch.FindHandlerUp<IPointerClickReceiver>(child), "found without sending");
                Assert.AreEqual(parent, EventDispatch.FindHandlerUp<IDropReceiver>(child), "the nearest of another kind");
                Assert.IsTrue(EventDispatch.ExecuteUpChain(child, click, EventDispatch.scrollEntry) == null, "nobody scrolls");
                Assert.IsTrue(EventDispatch.FindHandlerUp<IPointerClickReceiver>(null) == null, "null root");

                var chain = new List<Transform>();
                EventDispatch.CollectParentChain(child, chain);
                Assert.AreEqual(3, chain.Count, "chain length");
                Assert.AreEqual(child.transform, chain[0], "root first");
                Assert.AreEqual(grandparent.transform, chain[2], "top last");
            }
        }

        [Test]
        static void WrongRecordTypeIsOneArgumentErrorAndNoCall()
        {
            using (var scene = new Scene())
            {
                GameObject target = scene.Make("target");
                Receiver<ClickReceiver>(target, "target");
                Journal();
                using (var log = new LogLines())
                {
                    EventDispatch.Execute(target, new EventRecordBase(null), EventDispatch.moveEntry);
                    Assert.AreEqual(1, log.lines.Count, "one line: " + log.All());
                    string line = log.lines[0];
                    Assert.IsTrue(line.Contains("ArgumentException") && line.Contains("EventRecordBase") && line.Contains("AxisEventRecord"),
                                  "names both types: " + line);
                }
                Assert.AreEqual("", Journal(), "no handler called");
                Assert.AreEqual("ArgumentException",
                                Check.Thrown(() => EventDispatch.CollectReceivers<IMoveReceiver>(target, null)), "null result list");
            }
        }

        // The inner call must not refill the list the outer walk reads.
        [Test]
        static void NestedUpChainLeavesTheOuterWalkOnItsChain()
        {
            using (var scene = new Scene())
            {
                var click = new PointerEventRecord(null);
                GameObject top = scene.Make("top");
                GameObject middle = scene.Make("middle", top);
                GameObject leaf = scene.Make("leaf", middle);
                GameObject otherParent = scene.Make("otherParent");
                GameObject other = scene.Make("other", otherParent);
                Receiver<ClickReceiver>(other, "other");
                var nesting = middle.AddComponent<NestingReceiver>();
                nesting.other = other;
                Journal();

                GameObject handled = EventDispatch.ExecuteUpChain(leaf, click, EventDispatch.pointerClickEntry);
                Assert.AreEqual(middle, handled, "the outer walk's own object");
                Assert.AreEqual(other, nesting.nestedResult, "the inner walk's object");
                Assert.AreEqual("nesting click, other click", Journal(), "both walks delivered");
            }
        }

        [Test]
        static void WarmExecuteAllocatesNothing()
        {
            using (var scene = new Scene())
            {
                var click = new PointerEventRecord(null);
                GameObject top = scene.Make("top");
                GameObject go = scene.Make("target", top);
                go.AddComponent<CountingClickReceiver>();
                go.AddComponent<DropReceiver>();
                go.AddComponent<CountingClickReceiver>();
                EventDispatch.Execute(go, click, EventDispatch.pointerClickEntry);
                EventDispatch.ExecuteUpChain(go, click, EventDispatch.pointerClickEntry);
                CountingClickReceiver.calls = 0;

                long before = HostNative.AllocatedBytes();
                for (int i = 0; i < 200; i++)
                    EventDispatch.Execute(go, click, EventDispatch.pointerClickEntry);
                long after = HostNative.AllocatedBytes();
                Assert.AreEqual(400, CountingClickReceiver.calls, "both receivers each time");
                Assert.AreEqual(0L, after - before, "bytes for 200 Execute calls");
            }
        }
    }
}
