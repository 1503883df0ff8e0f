using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class UIEventTriggerTests
    {
        static EventTrigger.Entry Entry(TriggerEventKind kind, EventTrigger.TriggerCallbacks callback)
        {
            return new EventTrigger.Entry { eventKind = kind, callback = callback };
        }

        static EventTrigger.TriggerCallbacks Writes(List<string> lines, string text)
        {
            var callback = new EventTrigger.TriggerCallbacks();
            callback.AddListener(e => lines.Add(text));
            return callback;
        }

        [Test]
        static void EntriesOfTheKindRunInOrderAndNullCallbacksAreSkipped()
        {
            using (var scene = new Scene())
            {
                var lines = new List<string>();
                EventTrigger trigger = scene.Make("trigger").AddComponent<EventTrigger>();
                var fresh = new EventTrigger.Entry();
                fresh.callback.AddListener(e => lines.Add("fresh"));
                trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, Writes(lines, "first")));
                trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, null));
                trigger.triggers.Add(Entry(TriggerEventKind.PointerDown, Writes(lines, "down")));
                trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, Writes(lines, "second")));
                trigger.triggers.Add(fresh);

                var click = new PointerEventRecord(null);
                click.Use();
                Assert.AreEqual(true, EventDispatch.Execute(trigger.gameObject, click, EventDispatch.pointerClickEntry), "the trigger receives");
                Assert.AreEqual("first, second, fresh", string.Join(", ", lines.ToArray()), "every click entry, in order, used flag or not");
                Assert.AreEqual(TriggerEventKind.PointerClick, fresh.eventKind, "a new entry reacts to clicks");
                Assert.AreEqual(4, (int)fresh.eventKind, "stored as 4");
            }
        }

        [Test]
        static void KindsMapToTheirOwnNumbers()
        {
            using (var scene = new Scene())
            {
                var lines = new List<string>();
                EventTrigger trigger = scene.Make("trigger").AddComponent<EventTrigger>();
                foreach (TriggerEventKind kind in Enum.GetValues(typeof(TriggerEventKind)))
                    trigger.triggers.Add(Entry(kind, Writes(lines, ((int)kind).ToString())));
                var pointer = new PointerEventRecord(null);
                var axis = new AxisEventRecord(null);
                var plain = new EventRecordBase(null);
                GameObject go = trigger.gameObject;
                EventDispatch.Execute(go, pointer, EventDispatch.pointerEnterEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.pointerExitEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.pointerDownEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.pointerUpEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.pointerClickEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.dragEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.dropEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.scrollEntry);
                EventDispatch.Execute(go, plain, EventDispatch.selectedTickEntry);
                EventDispatch.Execute(go, plain, EventDispatch.selectEntry);
                EventDispatch.Execute(go, plain, EventDispatch.deselectEntry);
                EventDispatch.Execute(go, axis, EventDispatch.moveEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.dragCandidateEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.dragStartEntry);
                EventDispatch.Execute(go, pointer, EventDispatch.dragEndEntry);
                EventDispatch.Execute(go, plain, EventDispatch.submitEntry);
                EventDispatch.Execute(go, plain, EventDispatch.cancelEntry);
                Assert.AreEqual("0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16", string.Join(", ", lines.ToArray()), "each kind runs its entry");
            }
        }

        [Test]
        static void ACallbackThatRemovesEntriesEndsTheRunWithoutFailing()
        {
            using (var scene = new Scene())
            {
                var lines = new List<string>();
                EventTrigger trigger = scene.Make("trigger").AddComponent<EventTrigger>();
                var clearing = new EventTrigger.TriggerCallbacks();
                clearing.AddListener(e =>
                {
                    lines.Add("clearing");
                    trigger.triggers.RemoveRange(1, trigger.triggers.Count - 1);
                });
                trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, clearing));
                trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, Writes(lines, "removed 1")));
                trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, Writes(lines, "removed 2")));

                using (var log = new LogLines())
                {
                    EventDispatch.Execute(trigger.gameObject, new PointerEventRecord(null), EventDispatch.pointerClickEntry);
                    Assert.AreEqual(0, log.Count(LogType.Exception), "no index fault: " + log.All());
                }
                Assert.AreEqual("clearing", string.Join(", ", lines.ToArray()), "the run stops at the entries left");
            }
        }

        [Test]
        static void AnEntryAddedDuringARunWaitsForTheNextEvent()
        {
            using (var scene = new Scene())
            {
                var lines = new List<string>();
                EventTrigger trigger = scene.Make("trigger").AddComponent<EventTrigger>();
                var adding = new EventTrigger.TriggerCallbacks();
                adding.AddListener(e =>
                {
                    lines.Add("adding");
                    if (trigger.triggers.Count == 1)
                        trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, Writes(lines, "added")));
                });
                trigger.triggers.Add(Entry(TriggerEventKind.PointerClick, adding));
                EventDispatch.Execute(trigger.gameObject, new PointerEventRecord(null), EventDispatch.pointerClickEntry);
                Assert.AreEqual("adding", string.Join(", ", lines.ToArray()), "the counted entries only");
                EventDispatch.Execute(trigger.gameObject, new PointerEventRecord(null), EventDispatch.pointerClickEntry);
                Assert.AreEqual("adding, adding, added", string.Join(", ", lines.ToArray()), "then it runs");
            }
        }
    }
}
