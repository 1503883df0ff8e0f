using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.Serialization;
using VelmoEngine;

namespace VelmoEngineTests
{
    // The GUI test host's native side: events queued as the input code
    // queues them, and what the native GUI states read.
    static class GUINative
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void PushEvent(int type, int keyCode, int character, int modifiers);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueuedCount();
        // The display index of the record display d's state reads, and
        // whether displays a and b read the same record.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CurrentRecordDisplay(int display);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SameRecord(int a, int b);
        // The engine's copy buffer, read and written outside the GUI.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string EngineCopyBuffer();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetEngineCopyBuffer(string text);
    }

    public static class GUIEventTests
    {
        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;

        static Event Popped()
        {
            Event e = new Event();
            Assert.IsTrue(Event.PopEvent(e), "an event was queued");
            return e;
        }

        [Test]
        static void EventsCompareByKindKeyCodeAndModifiersButBit32()
        {
            // type, key code, character, modifiers of two events; equal?
            int[,] cases = {
                {4, 65, 'a', 0, 4, 65, 'b', 0, 1},  // equal key codes, other characters
                {4, 65, 'a', 32, 4, 65, 'a', 0, 1}, // modifiers differing in bit 32 only
                {4, 65, 'a', 2, 4, 65, 'a', 0, 0},  // another modifier bit
                {4, 65, 'a', 0, 4, 66, 'a', 0, 0},  // other key codes
                {4, 65, 'a', 0, 5, 65, 'a', 0, 0},  // key down against key up
                {7, 0, 0, 0, 7, 0, 0, 0, 0},        // two repaints
            };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                GUINative.PushEvent(cases[i, 0], cases[i, 1], cases[i, 2], cases[i, 3]);
                GUINative.PushEvent(cases[i, 4], cases[i, 5], cases[i, 6], cases[i, 7]);
                Event a = Popped();
                Event b = Popped();
                Assert.AreEqual(cases[i, 8] == 1, a.Equals(b), "case " + i);
            }
            Event same = new Event();
            Assert.IsTrue(same.Equals(same), "an event equals itself");
            Assert.IsTrue(!same.Equals(null), "nothing equals null");
        }

        [Test]
        static void HashesUseTheKeyCodeOrNothingOrTheirModifiers()
        {
            GUINative.PushEvent(4, 0xFFFF, 'a', 2);
            Assert.AreEqual((0xFFFF * 37) | 2, Popped().GetHashCode(), "the key code's 16 bits");
            GUINative.PushEvent(7, 0, 0, 4);
            Assert.AreEqual(37 | 4, Popped().GetHashCode(), "neither key nor mouse");
        }

        [Test]
        static void PopEventOnAnEmptyQueueIsFalse()
        {
            Assert.AreEqual(0, GUINative.QueuedCount(), "the queue is empty");
            Event target = new Event();
            Assert.IsTrue(!Event.PopEvent(target), "nothing popped");
            Assert.AreEqual(EventType.Ignore, target.rawType, "the target is unchanged");
        }

        [Test]
        static void TheMasterEventForDisplay3Then0IsOneObjectWithIndex0()
        {
            MethodInfo make = typeof(Event).GetMethod("Internal_MakeMasterEventCurrent", kHidden);
            make.Invoke(null, new object[] { 3 });
            Event first = Event.current;
            Assert.AreEqual(3, GUINative.CurrentRecordDisplay(3), "display 3 reads the master event");
            make.Invoke(null, new object[] { 0 });
            Assert.IsTrue(first != null && ReferenceEquals(first, Event.current), "one object");
            Assert.AreEqual(0, GUINative.CurrentRecordDisplay(0), "its display index is 0");
            Assert.IsTrue(GUINative.SameRecord(0, 3), "both displays read its record");
        }

        [Test]
        static void AnUnallocatedEventCleansUpQuietlyAndRaisesGetRefOtherwise()
        {
            Event e = (Event)FormatterServices.GetUninitializedObject(typeof(Event));
            typeof(Event).GetMethod("Cleanup", kHidden).Invoke(e, null);
            string[] members = { "rawType", "type", "modifiers", "commandName", "mousePosition" };
            foreach (string member in members)
            {
                string message = "no exception";
                try
                {
                    typeof(Event).GetProperty(member).GetValue(e, null);
                }
                catch (TargetInvocationException exception)
                {
                    message = exception.InnerException is NullReferenceException ? exception.InnerException.Message : exception.InnerException.GetType().Name;
                }
                Assert.AreEqual("GetRef", message, member);
            }
        }

        [Test]
        static void DisplayIndicesOutsideZeroToSevenRaise()
        {
            foreach (int index in new int[] { -1, 8, 1000 })
            {
                bool raised = false;
                try { new Event().displayIndex = index; }
                catch (ArgumentOutOfRangeException) { raised = true; }
                Assert.IsTrue(raised, "setter, index " + index);
                raised = false;
                try { new Event(index); }
                catch (ArgumentOutOfRangeException) { raised = true; }
                Assert.IsTrue(raised, "constructor, index " + index);
            }
            new Event().displayIndex = 7;
        }

        [Test]
        static void ToStringNamesTheKindAndItsFields()
        {
            GUINative.PushEvent(4, (int)KeyCode.A, 'a', 1);
            string key = Popped().ToString();
            Assert.IsTrue(key.Contains("KeyDown") && key.Contains("97") && key.Contains("Shift") && key.EndsWith(KeyCode.A.ToString()), key);
            GUINative.PushEvent(7, 0, 0, 0);
            Assert.AreEqual("Repaint", Popped().ToString(), "another kind prints its type");
        }
    }

    public static class GUIUtilityTests
    {
        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Static;

        [Test]
        static void EndGUIFromExceptionLooksOneLevelDeep()
        {
            MethodInfo end = typeof(GUIUtility).GetMethod("EndGUIFromException", kHidden);
            object[,] cases = {
                {null, false},
                {new ExitGUIException(), true},
                {new Exception("once", new ExitGUIException()), true},
                {new Exception("twice", new Exception("once", new ExitGUIException())), false},
                {new InvalidOperationException(), false},
            };
            for (int i = 0; i < cases.GetLength(0); ++i)
                Assert.AreEqual(cases[i, 1], end.Invoke(null, new object[] { cases[i, 0] }), "case " + i);
        }

        class StateA {}
        class StateB {}

        [Test]
        static void StateObjectsOfAnotherTypeReplaceTheOldOne()
        {
            object a = GUIUtility.GetStateObject(typeof(StateA), 4242);
            Assert.IsTrue(ReferenceEquals(a, GUIUtility.GetStateObject(typeof(StateA), 4242)), "kept while the type matches");
            object b = GUIUtility.GetStateObject(typeof(StateB), 4242);
            object again = GUIUtility.GetStateObject(typeof(StateA), 4242);
            Assert.IsTrue(b is StateB && again is StateA, "the asked types");
            Assert.IsTrue(!ReferenceEquals(a, again), "A, B, A makes three objects");
        }

        [Test]
        static void GUICallsOutsideOnGUIAreRefusedAndIDsComeFromTheCounter()
        {
            Assert.AreEqual(0, GUIUtility.Internal_GetGUIDepth(), "no pass runs");
            bool raised = false;
            try { GUIUtility.CheckOnGUI(); }
            catch (ArgumentException) { raised = true; }
            Assert.IsTrue(raised, "CheckOnGUI outside OnGUI");
            int first = GUIUtility.GetControlID(1, FocusType.Keyboard);
            Assert.AreEqual(first + 1, GUIUtility.GetControlID(1, FocusType.Keyboard), "unique IDs outside a pass");
        }

        [Test]
        static void TheClipboardIsTheEnginesOwnText()
        {
            GUIUtility.systemCopyBuffer = "Velmo";
            Assert.AreEqual("Velmo", GUIUtility.systemCopyBuffer, "round trip");
            Assert.AreEqual("Velmo", GUINative.EngineCopyBuffer(), "the engine's copy buffer holds what the GUI copied");
            GUINative.SetEngineCopyBuffer("Shampoo");
            Assert.AreEqual("Shampoo", GUIUtility.systemCopyBuffer, "the GUI pastes the engine's copy buffer");
            GUIUtility.systemCopyBuffer = null;
            Assert.AreEqual("", GUIUtility.systemCopyBuffer, "null clears it");
            Assert.AreEqual("", GUINative.EngineCopyBuffer(), "cleared in the engine too");
        }

        [Test]
        static void TargetAttributeValuesAreMasksOrMinusOne()
        {
            MethodInfo value = typeof(GUITargetAttribute).GetMethod("GetGUITargetAttrValue", kHidden);
            Assert.AreEqual(10, value.Invoke(null, new object[] { typeof(GUIUtilityTestsHolder), "TwoDisplays" }), "displays 1 and 3");
            Assert.AreEqual(-1, value.Invoke(null, new object[] { typeof(GUIUtilityTestsHolder), "NoTarget" }), "no attribute");
            Assert.AreEqual(-1, value.Invoke(null, new object[] { typeof(GUIUtilityTestsHolder), "Missing" }), "no method");
        }
    }

    // Instance methods for the attribute look-up (static classes have none).
    class GUIUtilityTestsHolder
    {
        [GUITarget(1, 3)]
        void TwoDisplays() {}
        void NoTarget() {}
    }
}
