// Handlers of animation events for the event tests: each logs what it got;
// some change the firing state through the test's internal calls.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Text;
using VelmoEngine;

namespace VelmoAnimationProbe
{
    public enum Mood
    {
        Calm = 0,
        Bold = 3
    }

    public static class Log
    {
        static readonly List<string> s_Lines = new List<string>();

        public static void Add(string line)
        {
            s_Lines.Add(line);
        }

        // Everything logged since the last call, joined by "|".
        public static string Take()
        {
            string all = string.Join("|", s_Lines.ToArray());
            s_Lines.Clear();
            return all;
        }
    }

    // The state firing the current event, through the test's bodies.
    public static class Native
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSpeed(float speed);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTime(float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool DestructionRefused();
        // Empties the event list of the clip being fired.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearEvents();
    }

    public class Receiver : ScriptBehaviour
    {
        public string label = "a";

        void At(float time) { Log.Add(label + " at " + time.ToString("0.###")); }
        void Reverse(float time) { Log.Add(label + " reverse " + time.ToString("0.###")); Native.SetSpeed(-Native.GetSpeed()); }
        void Halt(float time) { Log.Add(label + " halt " + time.ToString("0.###")); Native.SetSpeed(0.0f); }
        void Jump(float time) { Log.Add(label + " jump " + time.ToString("0.###")); Native.SetTime(0.1f); }

        void Clear(float time) { Log.Add(label + " clear " + time.ToString("0.###")); Native.ClearEvents(); }
        void NoArgument() { Log.Add(label + " none " + Native.DestructionRefused()); }
        void Number(float value) { Log.Add(label + " float " + value.ToString("0.###")); }
        void Count(int value) { Log.Add(label + " int " + value); }
        void Text(string value) { Log.Add(label + " string " + value); }
        void Feeling(Mood value) { Log.Add(label + " enum " + value); }
        void Thing(VelmoEngine.Object value) { Log.Add(label + " object " + (value == null ? "null" : value.GetType().Name)); }
        void Place(Transform value) { Log.Add(label + " transform " + (value == null ? "null" : "set")); }
        void Whole(VelmoEngine.AnimationEvent e)
        {
            Log.Add(label + " event " + e.m_Time.ToString("0.###") + " " + e.m_FunctionName + " " + e.m_StringParameter + " "
                    + e.m_FloatParameter.ToString("0.###") + " " + e.m_IntParameter + " " + e.m_MessageOptions + " source "
                    + e.m_Source + " sender " + (e.m_StateSender == null ? "none" : (e.m_StateSender.m_Ptr != IntPtr.Zero ? "state" : "gone"))
                    + " info " + e.m_AnimatorStateInfo.m_NameHash + " clip " + e.m_AnimatorClipInfo.m_ClipInstanceID);
        }
        void Pair(int a, int b) { Log.Add(label + " pair"); }
        void Builder(StringBuilder b) { Log.Add(label + " builder"); }
        void Fails() { Log.Add(label + " fails"); throw new InvalidOperationException("handler failed"); }
        IEnumerator Routine()
        {
            Log.Add(label + " routine begins");
            yield return null;
            Log.Add(label + " routine resumes");
        }
    }

    // Has none of the handlers: the event passes it by without a message.
    public class Bystander : ScriptBehaviour
    {
    }
}
