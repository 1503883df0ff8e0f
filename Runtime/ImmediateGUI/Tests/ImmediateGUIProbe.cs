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
