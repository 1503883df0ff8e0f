using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using System.Runtime.CompilerServices;
using VelmoEngine;

namespace VelmoProbe
{
    // Native helpers the message tests register.
    public static class MessageEngine
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyOwnGameObject(Component self);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DetachAndDestroyParent(Component self);

        public static void CollectGarbage()
        {
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }
    }

    public class NumberReceiver : ScriptBehaviour
    {
        static string Via()
        {
            return new System.Diagnostics.StackTrace().ToString().Contains("InvokeMember") ? "/reflection" : "";
        }
        static string Text(object value)
        {
            return Convert.ToString(value, CultureInfo.InvariantCulture);
        }
        void TakeDouble(double value) { Calls.Add("double " + Text(value) + Via()); }
        void TakeFloat(float value) { Calls.Add("float " + Text(value) + Via()); }
        void TakeInt(int value) { Calls.Add("int " + Text(value) + Via()); }
        void TakeString(string value) { Calls.Add("string " + value + Via()); }
        void TakeObject(object value) { Calls.Add("object " + Text(value) + Via()); }
        void NoParameters() { Calls.Add("none"); }
        void TwoParameters(int a, int b) { Calls.Add("two"); }
        IEnumerator Counting() { Calls.Add("c0"); yield return null; Calls.Add("c1"); }
    }

    public class SecondReceiver : ScriptBehaviour
    {
        void NoParameters() { Calls.Add("second"); }
        void Ping() { Calls.Add("second ping"); }
    }

    public class SelfDestroyer : ScriptBehaviour
    {
        void Ping() { Calls.Add("destroyer"); MessageEngine.DestroyOwnGameObject(this); }
    }

    public class ParentRemover : ScriptBehaviour
    {
        void Ping() { Calls.Add("remover"); MessageEngine.DetachAndDestroyParent(this); }
    }

    public class PingReceiver : ScriptBehaviour
    {
        void Ping() { Calls.Add("ping"); }
    }

    public class MessageTarget : ScriptBehaviour
    {
        void OnControllerColliderHit(Component hit) { Calls.Add("hit " + (((object)hit) == null ? "null" : hit.GetType().Name)); }
        void OnWillRenderObject() { Calls.Add("willRender"); }
        IEnumerator OnBecameVisible() { Calls.Add("visible"); yield return null; Calls.Add("visible again"); }
        void OnCollisionStay(object collision) {}
        void OnAnimatorIK(int layer) {}
    }

    // Reading its value stops every coroutine of its behaviour.
    public class StoppingEnumerator : IEnumerator
    {
        readonly ScriptBehaviour owner;
        int step;
        public StoppingEnumerator(ScriptBehaviour owner) { this.owner = owner; }
        public bool MoveNext() { Calls.Add("move" + step); return step++ < 2; }
        public object Current { get { owner.StopAllCoroutines(); return null; } }
        public void Reset() {}
    }

    // Starts the coroutine named by the test during its next Update.
    public class Timing : ScriptBehaviour
    {
        string pending;

        public void StartNext(string name) { pending = name; }
        void FixedUpdate() { Calls.Add("F"); }
        void Update()
        {
            Calls.Add("U");
            if (pending != null)
            {
                string name = pending;
                pending = null;
                StartCoroutine(name);
            }
        }
        void LateUpdate() { Calls.Add("L"); }

        IEnumerator YieldNull() { Calls.Add("n0"); yield return null; Calls.Add("n1"); }
        IEnumerator EndOfFrame() { Calls.Add("e0"); yield return new WaitForEndOfFrame(); Calls.Add("e1"); }
        IEnumerator FixedStep() { Calls.Add("f0"); yield return new WaitForFixedUpdate(); Calls.Add("f1"); }
        IEnumerator NestedQuick() { Calls.Add("q0"); yield return Quick(); Calls.Add("q1"); }
        IEnumerator Quick() { Calls.Add("inner"); yield break; }
        IEnumerator NestedYielding() { Calls.Add("y0"); yield return Inner(); Calls.Add("y1"); }
        IEnumerator Inner() { Calls.Add("i0"); yield return null; Calls.Add("i1"); }
        IEnumerator OneStep() { Calls.Add("a0"); yield return null; Calls.Add("a1"); }
        IEnumerator WaitForFinished()
        {
            Coroutine done = StartCoroutine(OneStep());
            Calls.Add("w0");
            yield return null;
            Calls.Add("w1");
            yield return done;
            Calls.Add("w2");
        }
        IEnumerator Slow() { yield return null; yield return null; Calls.Add("slow"); }
        IEnumerator Waiter(Coroutine awaited, string tag) { Calls.Add(tag + "0"); yield return awaited; Calls.Add(tag + "1"); }
        IEnumerator TwoWaiters()
        {
            Coroutine slow = StartCoroutine(Slow());
            StartCoroutine(Waiter(slow, "x"));
            StartCoroutine(Waiter(slow, "y"));
            yield break;
        }
        IEnumerator Throws() { Calls.Add("th0"); yield return null; throw new InvalidOperationException("step failed"); }
        IEnumerator WaitOnThrowing()
        {
            Coroutine failing = StartCoroutine(Throws());
            Calls.Add("wt0");
            yield return failing;
            Calls.Add("wt1");
        }
        IEnumerator StoppedByCurrent() { return new StoppingEnumerator(this); }
        IEnumerator Seconds() { Calls.Add("s0"); yield return new WaitForSeconds(0.05F); Calls.Add("s1"); }
        IEnumerator StopsAll() { Calls.Add("t0"); StopAllCoroutines(); Calls.Add("t1"); yield return null; Calls.Add("t2"); }

        IEnumerator Steps(int count)
        {
            for (int i = 0; i < count; ++i)
                yield return null;
        }
        public void StartMany(int coroutines, int frames)
        {
            for (int i = 0; i < coroutines; ++i)
                StartCoroutine(Steps(i % frames));
        }
    }

    public interface IMark {}
    public interface IUnused {}
    public class Marker : ScriptBehaviour, IMark
    {
        public string RefillList()
        {
            var list = new List<Component>(16);
            for (int i = 0; i < 16; ++i)
                list.Add(this);
            FieldInfo items = typeof(List<Component>).GetField("_items", BindingFlags.Instance | BindingFlags.NonPublic);
            FieldInfo version = typeof(List<Component>).GetField("_version", BindingFlags.Instance | BindingFlags.NonPublic);
            object before = items.GetValue(list);
            int versionBefore = (int)version.GetValue(list);
            GetComponents(typeof(Component), list);
            Component[] after = (Component[])items.GetValue(list);
            int cleared = 0;
            for (int i = 3; i < after.Length; ++i)
                if (((object)after[i]) == null)
                    ++cleared;
            return (ReferenceEquals(before, after) ? "same" : "new") + " length " + after.Length + " count " + list.Count + " cleared " + cleared +
                   " version +" + ((int)version.GetValue(list) - versionBefore) + " first " + list[0].GetType().Name;
        }
    }
    public class OtherMarker : ScriptBehaviour {}
    public class DeepMarker : Marker {}
    public class RootOnly : ScriptBehaviour {}
    [RequiredComponentsAttribute(typeof(OtherMarker))]
    [RequiredComponentsAttribute(typeof(Transform))]
    public class NeedsOther : ScriptBehaviour {}
    [RequiredComponentsAttribute(typeof(RootOnly))]
    public class NeedsMore : NeedsOther {}

    public class OpenBase<T> : ScriptBehaviour
    {
        void Tick() {}
    }
    public class ClosedChild : OpenBase<int>
    {
        void Tick(int step) {}
        static void Shared() {}
    }

    public class GUIUser : ScriptBehaviour
    {
        void Start() { Calls.Add("Start"); }
        void OnGUI() { Calls.Add("OnGUI"); }
        void OnRenderObject() { Calls.Add("OnRenderObject"); }
        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            Calls.Add("OnRenderImage " + (((object)source) == null ? "null" : "set"));
        }
        void OnAudioFilterRead(float[] data, int channels) {}
    }
}

namespace VelmoProbe
{
    // Benchmark receivers.
    public class EmptyPing : ScriptBehaviour
    {
        void Ping() {}
    }

    public class Looper : ScriptBehaviour
    {
        IEnumerator Loop()
        {
            while (true)
                yield return null;
        }
        public void StartLoops(int count)
        {
            for (int i = 0; i < count; ++i)
                StartCoroutine(Loop());
        }
    }
}
