using System;
using System.Reflection;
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
        public int layoutSpaces;


        void OnGUI()
        {
            Event e = Event.current;
            for (int i = 0; i < layoutSpaces; ++i)
                GUILayout.AddSpace(10f);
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
        public static void Spaces(ScriptBehaviour behaviour, int count) { ((Recorder)behaviour).layoutSpaces = count; }

        // The mouse messages' note that the GUI used the mouse; taking it clears it.
        public static bool TakeMouseConsumed()
        {
            FieldInfo field = typeof(GUI).Assembly.GetType("VelmoEngine.SendMouseEvents")
                                  .GetField("MouseConsumed", BindingFlags.Static | BindingFlags.NonPublic);
            bool consumed = (bool)field.GetValue(null);
            field.SetValue(null, false);
            return consumed;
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

    // The style benchmark's repaint: 200 draws of one style with a
    // background and a one-word title, in a 10 x 20 grid.
    public static class StyleDraws
    {
        const int kCount = 200;
        static GUIStyle s_Style;
        static GUIContent s_Content;
        static Rect[] s_Rects;

        public static void Setup(Texture2D background, Font font)
        {
            s_Style = new GUIStyle();
            s_Style.normal.background = background;
            s_Style.normal.textColor = new Color(1f, 1f, 1f, 1f);
            s_Style.border = new RectOffset(4, 4, 4, 4);
            s_Style.padding = new RectOffset(2, 2, 2, 2);
            s_Style.alignment = TextAnchor.MiddleCenter;
            s_Style.font = font;
            s_Content = new GUIContent("Salon");
            s_Rects = new Rect[kCount];
            for (int i = 0; i < kCount; ++i)
                s_Rects[i] = new Rect(10f + (i % 10) * 90f, 10f + (i / 10) * 30f, 80f, 24f);
        }

        public static void Repaint()
        {
            for (int i = 0; i < kCount; ++i)
                s_Style.Draw(s_Rects[i], s_Content, false, false, false, false);
        }
    }

    // Stored GUI style fields: one the constructor makes, one left null, an array.
    public class StyleFields
    {
        public GUIStyle style = new GUIStyle();
        public GUIStyle absent;
        public GUIStyle[] styles = new GUIStyle[0];
        public int after = 7;
    }

    // GUI styles read from JSON: a style the constructor gave a name, a size
    // and a clip offset, two styles, a field left null.
    public class StyleJson
    {
        public GUIStyle style;
        public GUIStyle[] styles;
        public GUIStyle untouched;

        public StyleJson()
        {
            style = new GUIStyle();
            style.name = "before";
            style.fontSize = 30;
            typeof(GUIStyle).GetProperty("clipOffset", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(style, new Vector2(5f, 6f), null);
            styles = new GUIStyle[] { new GUIStyle(), new GUIStyle() };
        }

        public static StyleJson Parse(string json) { return JsonUtility.FromJson<StyleJson>(json); }
    }
}

namespace VelmoGUIProbe.Old
{
    // A skin as stored before its custom styles had their prefix.
    public class GUISkin
    {
        public GUIStyle[] customStyles;
    }
}
