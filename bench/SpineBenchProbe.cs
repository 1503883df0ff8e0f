using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // The benchmark's root: no hooks of its own.
    public class BenchRoot : RootBehaviour<BenchRoot>
    {
    }

    // A managed component with the default (empty) hooks, and one empty
    // method the floor loop calls in their place.
    public class BenchListener : ManagedBehaviour
    {
        public virtual void FloorHook() {}
    }

    // The same component on the engine's own per-frame messages.
    public class EngineMessageListener : ScriptBehaviour
    {
        void Update() {}
        void LateUpdate() {}
    }

    public static class SpineLoop
    {
        static BenchRoot s_Root;
        static BenchListener[] s_Listeners;

        // The root (switched off for the engine's own update passes: its
        // entries are invoked directly, which still walks its listeners), its
        // listeners and as many components on the engine's messages.
        public static BenchRoot Setup(int count)
        {
            s_Root = new GameObject("Bench Root").AddComponent<BenchRoot>();
            s_Listeners = new BenchListener[count];
            for (int i = 0; i < count; ++i)
                s_Listeners[i] = new GameObject("Listener").AddComponent<BenchListener>();
            for (int i = 0; i < count; ++i)
                new GameObject("Engine Listener").AddComponent<EngineMessageListener>();
            s_Root.enabled = false;
            return s_Root;
        }

        public static int ListenerCount()
        {
            return RootRegistry.listeners == null ? -1 : RootRegistry.listeners.Count;
        }

        // One frame's three walks as plain loops making the calls the guard
        // forces and the empty hook; answers the hooks called.
        public static int Floor(int passes)
        {
            int calls = 0;
            BenchListener[] listeners = s_Listeners;
            for (int pass = 0; pass < passes; ++pass)
                for (int phase = 0; phase < 3; ++phase)
                    for (int i = 0; i < listeners.Length; ++i)
                    {
                        BenchListener listener = listeners[i];
                        if (!listener.enabled || !listener.gameObject.activeSelf)
                            continue;
                        listener.FloorHook();
                        ++calls;
                    }
            return calls;
        }
    }
}
