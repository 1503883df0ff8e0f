using System;
using System.Collections;
using VelmoEngine;

namespace VelmoProbe
{
    // The script calls of every probe behaviour, in order.
    public static class Calls
    {
        static string log = "";
        public static void Add(string entry) { log += entry + ";"; }
        public static string Take() { string taken = log; log = ""; return taken; }
    }

    public class Lifecycle : ScriptBehaviour
    {
        void Awake() { Calls.Add("Awake"); }
        void OnEnable() { Calls.Add("OnEnable"); }
        void Start() { Calls.Add("Start"); }
        void FixedUpdate() { Calls.Add("FixedUpdate"); }
        void Update() { Calls.Add("Update"); }
        void LateUpdate() { Calls.Add("LateUpdate"); }
        void OnDisable() { Calls.Add("OnDisable"); }
        void OnDestroy() { Calls.Add("OnDestroy"); }
    }

    public class OtherLifecycle : ScriptBehaviour
    {
        void Awake() { Calls.Add("Other.Awake"); }
        void OnEnable() { Calls.Add("Other.OnEnable"); }
        void Start() { Calls.Add("Other.Start"); }
        void Update() { Calls.Add("Other.Update"); }
    }

    public class StartOnly : ScriptBehaviour
    {
        void Start() { Calls.Add("Start"); }
    }

    public class MainAndStart : ScriptBehaviour
    {
        void Start() { Calls.Add("Start"); }
        void Main() { Calls.Add("Main"); }
        void Update() { Calls.Add("Update"); }
    }

    public class AwakeThrows : ScriptBehaviour
    {
        void Awake() { Calls.Add("Awake"); throw new InvalidOperationException("awake failed"); }
        void OnEnable() { Calls.Add("OnEnable"); }
        void Start() { Calls.Add("Start"); }
        void Update() { Calls.Add("Update"); }
    }

    // Fields that animation curves bind to.
    public class AnimatedFields : ScriptBehaviour
    {
        public float speed;
        public bool on;
        public int count;
        public VelmoEngine.Transform target;
        public ScriptBehaviour other;
        public float Speed() { return speed; }
        public bool On() { return on; }
        public VelmoEngine.Transform Target() { return target; }
    }

    public class Player : ScriptBehaviour
    {
        void Update(int step) { Calls.Add("Update" + step); }
    }

    public class CoroutineUpdate : ScriptBehaviour
    {
        IEnumerator Update() { Calls.Add("Update"); yield return null; }
        IEnumerator Start() { Calls.Add("Start"); yield return null; Calls.Add("AfterYield"); }
    }

    public class GoodImageFilter : ScriptBehaviour
    {
        void OnRenderImage(RenderTexture source, Texture destination) {}
    }

    public class BadImageFilter : ScriptBehaviour
    {
        void OnRenderImage(RenderTexture source, int destination) {}
    }

    public class TwoParameterTrigger : ScriptBehaviour
    {
        void OnTriggerEnter(Component a, Component b) {}
        void OnCollisionEnter(object any) {}
    }

    public class BaseUpdater : ScriptBehaviour
    {
        void Update() { Calls.Add("Base.Update"); }
    }

    public class DerivedUpdater : BaseUpdater
    {
        void Update() { Calls.Add("Derived.Update"); }
    }

    // Named like an engine class; still a script behaviour.
    public class Transform : ScriptBehaviour
    {
    }

    public class Invoker : ScriptBehaviour
    {
        void Ping() { Calls.Add("Ping"); }
        void Pong() { Calls.Add("Pong"); }

        public string TryRepeat(float rate)
        {
            try
            {
                InvokeRepeating("Ping", 100.0F, rate);
                return "ok";
            }
            catch (Exception e)
            {
                return e.GetType().Name + "|" + e.Message;
            }
        }
    }

    public class Settings : ScriptableObject
    {
        void Awake() { Calls.Add("SO.Awake"); }
        void OnEnable() { Calls.Add("SO.OnEnable"); }
        void OnDisable() { Calls.Add("SO.OnDisable"); }
        void OnDestroy() { Calls.Add("SO.OnDestroy"); }
    }

    public static class Meshes
    {
        // Sets the filter's shared mesh through the property and reads it back.
        public static string SetAndReadSharedMesh(MeshFilter filter, Mesh mesh)
        {
            filter.sharedMesh = mesh;
            Mesh read = filter.sharedMesh;
            if (mesh == null)
                return read == null ? "cleared" : "kept " + read.GetInstanceID();
            return read == null ? "null" : read.GetInstanceID() == mesh.GetInstanceID() ? "same" : "other";
        }

        public static void SetMesh(MeshFilter filter, Mesh mesh) { filter.mesh = mesh; }
    }

    public static class Scripts
    {
        public static void MarkLoaded() { Calls.Add("Loaded"); }

        public static string CreateByName(string name)
        {
            ScriptableObject made = ScriptableObject.CreateInstance(name);
            return made == null ? "null" : made.GetType().Name;
        }

        public static string MadeWithNew()
        {
            Settings made = new Settings();
            return made.GetInstanceID() != 0 ? "bound" : "unbound";
        }
    }
}
