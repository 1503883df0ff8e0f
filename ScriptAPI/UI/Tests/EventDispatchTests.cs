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

    // One receiver of each kind, each naming its kind in the journal.
    public class OnlyPointerEnterReceiver : UIComponentBase, IPointerEnterReceiver { public void ReceivePointerEnter(PointerEventRecord eventData) { ClickReceiver.journal.Add("PointerEnter"); } }
    public class OnlyPointerExitReceiver : UIComponentBase, IPointerExitReceiver { public void ReceivePointerExit(PointerEventRecord eventData) { ClickReceiver.journal.Add("PointerExit"); } }
    public class OnlyPointerDownReceiver : UIComponentBase, IPointerDownReceiver { public void ReceivePointerDown(PointerEventRecord eventData) { ClickReceiver.journal.Add("PointerDown"); } }
    public class OnlyPointerUpReceiver : UIComponentBase, IPointerUpReceiver { public void ReceivePointerUp(PointerEventRecord eventData) { ClickReceiver.journal.Add("PointerUp"); } }
    public class OnlyPointerClickReceiver : UIComponentBase, IPointerClickReceiver { public void ReceivePointerClick(PointerEventRecord eventData) { ClickReceiver.journal.Add("PointerClick"); } }
    public class OnlyDragCandidateReceiver : UIComponentBase, IDragCandidateReceiver { public void ReceiveDragCandidate(PointerEventRecord eventData) { ClickReceiver.journal.Add("DragCandidate"); } }
    public class OnlyDragStartReceiver : UIComponentBase, IDragStartReceiver { public void ReceiveDragStart(PointerEventRecord eventData) { ClickReceiver.journal.Add("DragStart"); } }
    public class OnlyDragReceiver : UIComponentBase, IDragReceiver { public void ReceiveDrag(PointerEventRecord eventData) { ClickReceiver.journal.Add("Drag"); } }
    public class OnlyDragEndReceiver : UIComponentBase, IDragEndReceiver { public void ReceiveDragEnd(PointerEventRecord eventData) { ClickReceiver.journal.Add("DragEnd"); } }
    public class OnlyDropReceiver : UIComponentBase, IDropReceiver { public void ReceiveDrop(PointerEventRecord eventData) { ClickReceiver.journal.Add("Drop"); } }
    public class OnlyScrollReceiver : UIComponentBase, IScrollReceiver { public void ReceiveScroll(PointerEventRecord eventData) { ClickReceiver.journal.Add("Scroll"); } }
    public class OnlySelectedTickReceiver : UIComponentBase, ISelectedTickReceiver { public void ReceiveSelectedTick(EventRecordBase eventData) { ClickReceiver.journal.Add("SelectedTick"); } }
    public class OnlySelectReceiver : UIComponentBase, ISelectReceiver { public void ReceiveSelect(EventRecordBase eventData) { ClickReceiver.journal.Add("Select"); } }
    public class OnlyDeselectReceiver : UIComponentBase, IDeselectReceiver { public void ReceiveDeselect(EventRecordBase eventData) { ClickReceiver.journal.Add("Deselect"); } }
    public class OnlyMoveReceiver : UIComponentBase, IMoveReceiver { public void ReceiveMove(AxisEventRecord eventData) { ClickReceiver.journal.Add("Move"); } }
    public class OnlySubmitReceiver : UIComponentBase, ISubmitReceiver { public void ReceiveSubmit(EventRecordBase eventData) { ClickReceiver.journal.Add("Submit"); } }
    public class OnlyCancelReceiver : UIComponentBase, ICancelReceiver { public void ReceiveCancel(EventRecordBase eventData) { ClickReceiver.journal.Add("Cancel"); } }

    // A kind of the game's own, outside the dispatch table.
    public interface IPingReceiver : IUIEventReceiver { void ReceivePing(EventRecordBase eventData); }

    public class PingReceiver : UIComponentBase, IPingReceiver
    {
        public void ReceivePing(EventRecordBase eventData) { ClickReceiver.journal.Add("ping"); }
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

        // Per kind: its name, a receiver component of that kind alone, the
        // send with a record of the kind's type, and the find without sending.
        struct KindCase
        {
            public string name;
            public Type receiver;
            public Func<GameObject, bool> send;
            public Func<GameObject, bool> handles;
        }

        static KindCase Kind<T>(string name, Type receiver, EventRecordBase record, DeliveryFunction<T> entry) where T : IUIEventReceiver
        {
            return new KindCase {name = name, receiver = receiver, send = go => EventDispatch.Execute(go, record, entry),
                                 handles = go => EventDispatch.HandlesEventKind<T>(go)};
        }

        static KindCase[] AllKinds()
        {
            var pointer = new PointerEventRecord(null);
            var axis = new AxisEventRecord(null);
            var plain = new EventRecordBase(null);
            return new[] {
                Kind("PointerEnter", typeof(OnlyPointerEnterReceiver), pointer, EventDispatch.pointerEnterEntry),
                Kind("PointerExit", typeof(OnlyPointerExitReceiver), pointer, EventDispatch.pointerExitEntry),
                Kind("PointerDown", typeof(OnlyPointerDownReceiver), pointer, EventDispatch.pointerDownEntry),
                Kind("PointerUp", typeof(OnlyPointerUpReceiver), pointer, EventDispatch.pointerUpEntry),
                Kind("PointerClick", typeof(OnlyPointerClickReceiver), pointer, EventDispatch.pointerClickEntry),
                Kind("DragCandidate", typeof(OnlyDragCandidateReceiver), pointer, EventDispatch.dragCandidateEntry),
                Kind("DragStart", typeof(OnlyDragStartReceiver), pointer, EventDispatch.dragStartEntry),
                Kind("Drag", typeof(OnlyDragReceiver), pointer, EventDispatch.dragEntry),
                Kind("DragEnd", typeof(OnlyDragEndReceiver), pointer, EventDispatch.dragEndEntry),
                Kind("Drop", typeof(OnlyDropReceiver), pointer, EventDispatch.dropEntry),
                Kind("Scroll", typeof(OnlyScrollReceiver), pointer, EventDispatch.scrollEntry),
                Kind("SelectedTick", typeof(OnlySelectedTickReceiver), plain, EventDispatch.selectedTickEntry),
                Kind("Select", typeof(OnlySelectReceiver), plain, EventDispatch.selectEntry),
                Kind("Deselect", typeof(OnlyDeselectReceiver), plain, EventDispatch.deselectEntry),
                Kind("Move", typeof(OnlyMoveReceiver), axis, EventDispatch.moveEntry),
                Kind("Submit", typeof(OnlySubmitReceiver), plain, EventDispatch.submitEntry),
                Kind("Cancel", typeof(OnlyCancelReceiver), plain, EventDispatch.cancelEntry)
            };
        }

        // A receiver of one kind gets that kind alone and is found for it alone.
        [Test]
        static void EachKindReachesItsOwnReceiversOnly()
        {
            using (var scene = new Scene())
            {
                KindCase[] kinds = AllKinds();
                Assert.AreEqual(17, kinds.Length, "every kind of the table");
                Journal();
                using (var log = new LogLines())
                {
                    for (int o = 0; o < kinds.Length; o++)
                    {
                        KindCase owner = kinds[o];
                        GameObject go = scene.Make(owner.name);
                        go.AddComponent(owner.receiver);
                        for (int k = 0; k < kinds.Length; k++)
                        {
                            KindCase sent = kinds[k];
                            bool same = o == k;
                            Assert.AreEqual(same, sent.send(go), sent.name + " sent to the " + owner.name + " receiver");
                            Assert.AreEqual(same, sent.handles(go), sent.name + " handled by the " + owner.name + " receiver");
                            Assert.AreEqual(same ? owner.name : "", Journal(), sent.name + " delivered to the " + owner.name + " receiver");
                        }
                    }
                    Assert.AreEqual(0, log.lines.Count, "nothing logged: " + log.All());
                }
            }
        }

        // Kinds of the game's own take the same path as the table's.
        [Test]
        static void KindOutsideTheTableIsDeliveredToo()
        {
            using (var scene = new Scene())
            {
                var record = new EventRecordBase(null);
                DeliveryFunction<IPingReceiver> ping = (handler, eventData) => handler.ReceivePing(eventData);
                GameObject parent = scene.Make("parent");
                GameObject child = scene.Make("child", parent);
                child.AddComponent<OnlyPointerClickReceiver>();
                parent.AddComponent<PingReceiver>();
                PingReceiver disabled = parent.AddComponent<PingReceiver>();
                disabled.enabled = false;
                parent.AddComponent<PingReceiver>();
                Journal();

                Assert.AreEqual(false, EventDispatch.Execute(child, record, ping), "the click receiver does not ping");
                Assert.AreEqual(parent, EventDispatch.ExecuteUpChain(child, record, ping), "up to the parent");
                Assert.AreEqual("ping, ping", Journal(), "the two enabled receivers");
                Assert.AreEqual(false, EventDispatch.ComponentReceives<IPingReceiver>(disabled), "disabled");
                Assert.AreEqual(false, EventDispatch.ComponentReceives<IPingReceiver>(child.GetComponent<OnlyPointerClickReceiver>()), "another kind");
                Assert.AreEqual(false, EventDispatch.ComponentReceives<IPingReceiver>(child.transform), "not a receiver");
                Assert.AreEqual(parent, EventDispatch.FindHandlerUp<IPingReceiver>(child), "found without sending");
                var found = new List<IUIEventReceiver>();
                EventDispatch.CollectReceivers<IPingReceiver>(parent, found);
                Assert.AreEqual(2, found.Count, "collected");
                Assert.IsTrue(!object.ReferenceEquals(found[0], disabled) && !object.ReferenceEquals(found[1], disabled), "not the disabled one");
            }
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
                var plain = new EventRecordBase(null);
                var wrongRecords = new[] {
                    new { given = "EventRecordBase", expected = "AxisEventRecord",
                          send = (Func<bool>)(() => EventDispatch.Execute(target, plain, EventDispatch.moveEntry)) },
                    new { given = "EventRecordBase", expected = "PointerEventRecord",
                          send = (Func<bool>)(() => EventDispatch.Execute(target, plain, EventDispatch.pointerClickEntry)) },
                    new { given = "AxisEventRecord", expected = "PointerEventRecord",
                          send = (Func<bool>)(() => EventDispatch.Execute(target, new AxisEventRecord(null), EventDispatch.pointerClickEntry)) },
                };
                Journal();
                foreach (var wrong in wrongRecords)
                {
                    using (var log = new LogLines())
                    {
                        Assert.AreEqual(true, wrong.send(), "the receiver existed, " + wrong.expected);
                        Assert.AreEqual(1, log.lines.Count, "one line: " + log.All());
                        string line = log.lines[0];
                        Assert.IsTrue(line.Contains("ArgumentException") && line.Contains(wrong.given) && line.Contains(wrong.expected),
                                      "names both types: " + line);
                    }
                    Assert.AreEqual("", Journal(), "no handler called, " + wrong.expected);
                }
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
