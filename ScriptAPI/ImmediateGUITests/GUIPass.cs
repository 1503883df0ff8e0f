using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoEngineTests
{
    // One OnGUI pass on display 0 run by a test (the host's native side): the
    // event's type and mouse, the GUI depth and control IDs of a behaviour's
    // pass, and the draws it made.
    static class GUIPass
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Begin(int type, float x, float y, float dx, float dy);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void End();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CurrentType();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int MouseUsed();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int DrawCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int DrawTexture(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DrawRect(int index, out Rect rect);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint DrawColor(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int TopClip(out Rect rect);

        const BindingFlags kHidden = BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;
        static bool s_MasterMade;

        // Seconds the repeat and paging steps read as now.
        public static double clock;

        public static T Run<T>(EventType type, Vector2 mouse, Vector2 delta, Func<T> body)
        {
            if (!s_MasterMade)
            {
                typeof(Event).GetMethod("Internal_MakeMasterEventCurrent", kHidden).Invoke(null, new object[] { 0 });
                typeof(GUI).GetField("realtimeClock", kHidden).SetValue(null, (Func<double>)(() => clock));
                s_MasterMade = true;
            }
            Begin((int)type, mouse.x, mouse.y, delta.x, delta.y);
            try
            {
                return body();
            }
            finally
            {
                End();
            }
        }

        public static T Run<T>(EventType type, Vector2 mouse, Func<T> body) { return Run(type, mouse, Vector2.zero, body); }

        public static void Run(EventType type, Vector2 mouse, Action body)
        {
            Run(type, mouse, Vector2.zero, () => { body(); return 0; });
        }

        public static bool Used { get { return CurrentType() == (int)EventType.Used; } }

        // The textures drawn by the last pass, in order.
        public static List<int> DrawnTextures()
        {
            var textures = new List<int>();
            for (int i = 0; i < DrawCount(); ++i)
                textures.Add(DrawTexture(i));
            return textures;
        }

        // A style whose normal state draws a texture of its own.
        public static GUIStyle Drawn(out Texture2D background)
        {
            background = new Texture2D(4, 4);
            GUIStyle style = new GUIStyle();
            style.normal.background = background;
            style.hover.background = background;
            style.active.background = background;
            return style;
        }
    }

    // Engine log lines heard while it is open, with their log types.
    sealed class HeardGUILog : IDisposable
    {
        public readonly List<string> lines = new List<string>();
        readonly LogMessageHandler m_Handler;

        public HeardGUILog()
        {
            m_Handler = (text, trace, type) => lines.Add(type + ":" + text);
            Application.AddMainThreadLogHandler(m_Handler);
        }

        public void Dispose() { Application.RemoveMainThreadLogHandler(m_Handler); }

        public int Count(string part)
        {
            int count = 0;
            foreach (string line in lines)
                if (line.Contains(part))
                    ++count;
            return count;
        }

        public string Joined { get { return string.Join("|", lines.ToArray()); } }
    }
}
