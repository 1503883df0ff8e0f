using System;
using System.Text;
using VelmoEngine;

namespace VelmoGUIProbe
{
    // What the probe behaviours saw, taken by the native tests.
    public static class Calls
    {
        static StringBuilder s_Calls = new StringBuilder();
        public static void Add(string text) { s_Calls.Append(text).Append(';'); }
        public static string Take()
        {
            string text = s_Calls.ToString();
            s_Calls.Length = 0;
            return text;
        }
    }

    // Records each event its OnGUI sees; uses the kinds it is told to.
    public class Recorder : ScriptBehaviour
    {
        public static int s_UseType = -1;
        public string label = "";
        public int idCount;
        public bool throwExit;
        public bool throwOther;
        public bool useInOnGUI; // every event but layout

        void OnGUI()
        {
            Event e = Event.current;
            int first = 0;
            for (int i = 0; i < idCount; ++i)
            {
                int id = GUIUtility.GetControlID(100 + i, FocusType.Keyboard);
                if (i == 0)
                    first = id;
            }
            Calls.Add(label + ":" + (int)e.rawType + (idCount > 0 ? "#" + first : ""));
            if ((useInOnGUI && e.rawType != EventType.Layout) || (int)e.rawType == s_UseType)
                e.Use();
            if (throwExit)
                throw new ExitGUIException();
            if (throwOther)
                throw new InvalidOperationException("probe failure");
        }
    }

    public class NoLayout : Recorder
    {
        void Awake() { useGUILayout = false; }
    }

    public class OnSecondDisplay : ScriptBehaviour
    {
        [GUITarget(1)]
        void OnGUI() { Calls.Add("second:" + (int)Event.current.rawType); }
    }

    public static class Probes
    {
        public static void Label(ScriptBehaviour behaviour, string label) { ((Recorder)behaviour).label = label; }
        public static void Configure(ScriptBehaviour behaviour, int idCount, bool throwExit, bool throwOther, bool use)
        {
            Recorder recorder = (Recorder)behaviour;
            recorder.idCount = idCount;
            recorder.throwExit = throwExit;
            recorder.throwOther = throwOther;
            recorder.useInOnGUI = use;
        }
        public static void UseType(int type) { Recorder.s_UseType = type; }
    }
}

namespace VelmoGUIProbe
{
    using System.Reflection;
    using System.Runtime.Serialization;

    // The script side's event and utility, checked over the native queue
    // and state the tests fill.
    public static class ScriptChecks
    {
        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;

        static Event Pop()
        {
            Event e = new Event();
            return Event.PopEvent(e) ? e : null;
        }

        public static bool PoppedPairEqual()
        {
            Event a = Pop();
            Event b = Pop();
            return a.Equals(b);
        }

        public static int PoppedHash() { return Pop().GetHashCode(); }

        public static bool PopFromEmptyQueue() { return Event.PopEvent(new Event()); }

        // The master event made current for display 3, then 0.
        public static bool MasterEventKeepsOneObject()
        {
            MethodInfo make = typeof(Event).GetMethod("Internal_MakeMasterEventCurrent", kHidden);
            make.Invoke(null, new object[] { 3 });
            Event first = Event.current;
            make.Invoke(null, new object[] { 0 });
            return first != null && ReferenceEquals(first, Event.current);
        }

        // Cleanup of an event whose record was never allocated, then a read.
        public static string UnallocatedEvent()
        {
            Event e = (Event)FormatterServices.GetUninitializedObject(typeof(Event));
            typeof(Event).GetMethod("Cleanup", kHidden).Invoke(e, null);
            try
            {
                EventType type = e.rawType;
                return "read " + type;
            }
            catch (NullReferenceException exception)
            {
                return exception.Message;
            }
        }

        public static string DisplayIndexOutOfRange(int index)
        {
            try
            {
                new Event().displayIndex = index;
                return "set";
            }
            catch (ArgumentOutOfRangeException)
            {
                return "raised";
            }
        }

        // T when handled, F when not: null, the exception itself, wrapped
        // once, wrapped twice, another exception.
        public static string EndGUIFromException()
        {
            MethodInfo end = typeof(GUIUtility).GetMethod("EndGUIFromException", kHidden);
            Exception[] cases = {
                null, new ExitGUIException(), new Exception("once", new ExitGUIException()),
                new Exception("twice", new Exception("once", new ExitGUIException())), new InvalidOperationException()
            };
            string result = "";
            foreach (Exception c in cases)
                result += (bool)end.Invoke(null, new object[] { c }) ? "T" : "F";
            return result;
        }

        public class StateA {}
        public class StateB {}

        // A, B, A for one control ID: how many distinct objects came back.
        public static int StateObjectsForAThenBThenA()
        {
            object a = GUIUtility.GetStateObject(typeof(StateA), 4242);
            object again = GUIUtility.GetStateObject(typeof(StateA), 4242);
            object b = GUIUtility.GetStateObject(typeof(StateB), 4242);
            object a2 = GUIUtility.GetStateObject(typeof(StateA), 4242);
            if (!ReferenceEquals(a, again))
                return -1;
            int distinct = 1;
            if (!ReferenceEquals(b, a)) ++distinct;
            if (!ReferenceEquals(a2, a) && !ReferenceEquals(a2, b)) ++distinct;
            return distinct;
        }

        public static string ClipboardRoundTrip(string text)
        {
            string before = GUIUtility.systemCopyBuffer;
            GUIUtility.systemCopyBuffer = text;
            return before + "|" + GUIUtility.systemCopyBuffer;
        }
    }
}

namespace VelmoGUIProbe
{
    using System.Runtime.CompilerServices;

    // The benchmark's behaviour: no layout, 50 control IDs per event.
    public class FiftyControls : ScriptBehaviour
    {
        void Awake() { useGUILayout = false; }

        void OnGUI()
        {
            for (int i = 0; i < 50; ++i)
                GUIUtility.GetControlID(i, FocusType.Passive);
        }
    }

    // The benchmark's floor: empty methods and an empty internal call.
    public static class Floor
    {
        public static void Empty() {}

        public static void Calls(int count)
        {
            for (int i = 0; i < count; ++i)
                EmptyCall();
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void EmptyCall();
    }
}
