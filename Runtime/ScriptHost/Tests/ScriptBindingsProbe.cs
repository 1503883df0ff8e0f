using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;

namespace VelmoProbe
{
    public class BindingsBehaviour : ScriptBehaviour
    {
        public static int ticks;
        void Tick() { ++ticks; }
        IEnumerator Routine() { yield return null; }
        public IEnumerator Enumerator() { return Routine(); }
    }

    // Script calls into the core bodies on live engine objects; each answers
    // a text the native test compares.
    public static class Bindings
    {
        static string Thrown(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ": " + e.Message;
            }
        }

        public static string CloneName(VelmoEngine.GameObject source)
        {
            VelmoEngine.GameObject clone = (VelmoEngine.GameObject)VelmoEngine.Object.Instantiate(source);
            string text = clone.name + "|" + (clone != source) + "|" + (clone.transform != source.transform);
            VelmoEngine.Object.DestroyImmediate(clone);
            return text + "|" + (clone == null);
        }

        public static string TransformOf(Component component)
        {
            return Thrown(() => { var unused = component.transform; });
        }

        public static string GetTag(VelmoEngine.GameObject gameObject)
        {
            string tag = null;
            string thrown = Thrown(() => tag = gameObject.tag);
            return thrown == "none" ? tag : thrown;
        }

        public static string SetTag(VelmoEngine.GameObject gameObject, string tag)
        {
            return Thrown(() => gameObject.tag = tag) + "|" + Thrown(() => gameObject.transform.CompareTag(tag));
        }

        public static int SetLayer(VelmoEngine.GameObject gameObject, int layer)
        {
            gameObject.layer = layer;
            return gameObject.layer;
        }

        // The generic fast path on a game object and on a component.
        public static string FastPath(VelmoEngine.GameObject gameObject)
        {
            VelmoEngine.Transform transform = gameObject.GetComponent<VelmoEngine.Transform>();
            BindingsBehaviour absent = null;
            string thrown = Thrown(() => absent = gameObject.GetComponent<BindingsBehaviour>());
            IMark viaComponent = transform.GetComponent<IMark>();
            return (transform == gameObject.transform) + "|" + (absent == null) + "|" + thrown + "|" + (viaComponent == null ? "no mark" : "mark");
        }

        public static string DeadFastPath(Component component)
        {
            return Thrown(() => component.GetComponent<VelmoEngine.Transform>());
        }

        public static string Activity(VelmoEngine.GameObject gameObject)
        {
            return gameObject.activeSelf + "|" + gameObject.activeInHierarchy + "|" + gameObject.active;
        }

        public static string NewGameObject(string name)
        {
            var created = new VelmoEngine.GameObject(name, typeof(BindingsBehaviour));
            string text = created.name + "|" + (created.GetComponent<BindingsBehaviour>() != null) + "|" + (created.transform != null);
            VelmoEngine.Object.DestroyImmediate(created);
            return text;
        }

        public static string NullComponentTypes()
        {
            return Thrown(() => new VelmoEngine.GameObject("Typeless", null));
        }

        public static string StartOnInactive(BindingsBehaviour behaviour)
        {
            Coroutine started = null;
            string thrown = Thrown(() => started = behaviour.StartCoroutine(behaviour.Enumerator()));
            return thrown + "|" + (started == null ? "null" : "handle");
        }

        public static string CoroutineMisuse(BindingsBehaviour behaviour)
        {
            return Thrown(() => behaviour.StopCoroutine((Coroutine)null)) + "|" +
                   Thrown(() => behaviour.StartCoroutine((IEnumerator)null)) + "|" +
                   Thrown(() => behaviour.StartCoroutine((string)null, null));
        }

        public static string InvokeRepeating(BindingsBehaviour behaviour, float rate)
        {
            return Thrown(() => behaviour.InvokeRepeating("Tick", 0.0F, rate)) + "|" + behaviour.IsInvoking("Tick");
        }

        // Booleans cross as one byte: any non-zero value is true.
        public static unsafe bool EnableWithByte(Behaviour behaviour, int raw)
        {
            byte value = (byte)raw;
            bool flag = *(bool*)&value;
            behaviour.enabled = false;
            behaviour.enabled = flag;
            return behaviour.enabled;
        }

        public static void LogWithType(int type, VelmoEngine.Object context)
        {
            MethodInfo log = typeof(DebugLogHandler).GetMethod("Internal_Log", BindingFlags.Static | BindingFlags.NonPublic);
            log.Invoke(null, new object[] { (LogType)type, "typed " + type, context });
        }

        static readonly List<string> s_Heard = new List<string>();

        // Handlers that log again: the engine must not forward those messages.
        public static void Listen()
        {
            Application.AddAnyThreadLogHandler((text, trace, type) =>
            {
                lock (s_Heard)
                    s_Heard.Add("any:" + text + ":" + (int)type);
                Debug.Log("echo of " + text);
            });
            Application.AddMainThreadLogHandler((text, trace, type) =>
            {
                lock (s_Heard)
                    s_Heard.Add("main:" + text);
            });
        }

        public static string Heard()
        {
            lock (s_Heard)
            {
                string text = String.Join("|", s_Heard.ToArray());
                s_Heard.Clear();
                return text;
            }
        }

        // What the runtime calls for an exception nobody caught.
        public static void RaiseUnhandled()
        {
            var chain = new InvalidOperationException("outer comb", new ArgumentException("inner comb"));
            Type handler = typeof(VelmoEngine.Object).Assembly.GetType("VelmoEngine.UnhandledExceptionHandler");
            handler.GetMethod("OnUnhandledException", BindingFlags.Static | BindingFlags.NonPublic)
                .Invoke(null, new object[] { null, new UnhandledExceptionEventArgs(chain, true) });
        }
    }
}

namespace VelmoProbe
{
    // Component look-ups in a loop, for the look-up benchmark; each answers
    // the managed bytes the loop left allocated.
    public static class LookupLoops
    {
        public static long Generic(VelmoEngine.GameObject gameObject, int count)
        {
            long before = GC.GetTotalMemory(false);
            for (int i = 0; i < count; ++i)
                if (gameObject.GetComponent<Marker>() == null)
                    throw new InvalidOperationException("no marker");
            return GC.GetTotalMemory(false) - before;
        }

        public static long ByType(VelmoEngine.GameObject gameObject, int count)
        {
            Type type = typeof(Marker);
            long before = GC.GetTotalMemory(false);
            for (int i = 0; i < count; ++i)
                if (gameObject.GetComponent(type) == null)
                    throw new InvalidOperationException("no marker");
            return GC.GetTotalMemory(false) - before;
        }

        public static long ByName(VelmoEngine.Component component, int count)
        {
            long before = GC.GetTotalMemory(false);
            for (int i = 0; i < count; ++i)
                if (component.GetComponent("VelmoProbe.Marker") == null)
                    throw new InvalidOperationException("no marker");
            return GC.GetTotalMemory(false) - before;
        }
    }

    // Sets a transform's world position count times from script code.
    public static class PositionLoop
    {
        public static void Run(VelmoEngine.Transform transform, int count)
        {
            for (int i = 0; i < count; ++i)
                transform.position = new Vector3(i, 1f, 2f);
        }
    }

    // Resources.Load of every path; answers how many were found.
    public static class ResourceLoadLoop
    {
        public static int Run(string[] paths)
        {
            int found = 0;
            foreach (string path in paths)
                if (VelmoEngine.Resources.Load<VelmoEngine.Mesh>(path) != null)
                    ++found;
            return found;
        }
    }

    // Whole vertex arrays through the mesh's internal calls.
    public static class MeshVertexLoop
    {
        public static int Read(VelmoEngine.Mesh mesh, int count)
        {
            int total = 0;
            for (int i = 0; i < count; ++i)
                total += mesh.vertices.Length;
            return total;
        }

        public static void Set(VelmoEngine.Mesh mesh, System.Collections.Generic.List<Vector3> vertices, int count)
        {
            for (int i = 0; i < count; ++i)
                mesh.SetVertices(vertices);
        }

        public static System.Collections.Generic.List<Vector3> MakeList(int count)
        {
            var list = new System.Collections.Generic.List<Vector3>(count);
            for (int i = 0; i < count; ++i)
                list.Add(new Vector3(i, 1f, 2f));
            return list;
        }
    }

    // Text generator calls in a loop for the benchmarks, against an empty
    // internal call of the same shape (the call's own price).
    public static class TextGeneratorLoop
    {
        static TextGenerator s_Generator;
        static TextGeneratorSettings s_Settings;
        static readonly List<UIVertex> s_Vertices = new List<UIVertex>();

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        static extern bool Empty(TextGenerator generator);

        // Lays the text out once; answers its vertex count.
        public static int Prepare(Font font, string text)
        {
            s_Generator = new TextGenerator();
            s_Settings = new TextGeneratorSettings();
            s_Settings.font = font;
            s_Settings.fontSize = 16;
            s_Settings.color = new Color(1f, 1f, 1f, 1f);
            s_Settings.scaleFactor = 1f;
            s_Settings.lineSpacing = 1f;
            s_Settings.anchor = TextAnchor.MiddleCenter;
            s_Settings.extents = new Vector2(4000f, 200f);
            s_Settings.pivot = new Vector2(0.5f, 0.5f);
            s_Generator.Populate(text, s_Settings);
            return s_Generator.vertexCount;
        }

        public static int Populate(string text, int count)
        {
            int valid = 0;
            for (int i = 0; i < count; ++i)
                if (s_Generator.Populate(text, s_Settings))
                    ++valid;
            return valid;
        }

        public static int CallEmpty(int count)
        {
            int valid = 0;
            for (int i = 0; i < count; ++i)
                if (Empty(s_Generator))
                    ++valid;
            return valid;
        }

        public static int GetVertices(int count)
        {
            int total = 0;
            for (int i = 0; i < count; ++i)
            {
                s_Generator.GetVertices(s_Vertices);
                total += s_Vertices.Count;
            }
            return total;
        }
    }

    // One particle emitted per call with explicit values, for the emission
    // benchmark (the system is cleared natively between passes).
    public static class ParticleEmitLoop
    {
        static ParticleSystem s_System;
        static ParticleSystem.EmitParams s_Params;

        public static int Prepare(ParticleSystem system)
        {
            s_System = system;
            s_Params = new ParticleSystem.EmitParams();
            s_Params.position = new Vector3(1f, 2f, 3f);
            s_Params.startColor = new Color32(200, 120, 90, 255);
            s_Params.startLifetime = 5f;
            return 1;
        }

        public static int Emit(int count)
        {
            for (int i = 0; i < count; ++i)
                s_System.Emit(s_Params, 1);
            return count;
        }
    }
}
