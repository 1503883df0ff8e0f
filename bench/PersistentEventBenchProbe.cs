using System;
using VelmoEngine.Events;

namespace VelmoBench
{
    public class FloatSink
    {
        public static int calls;
        public float sum;
        public void Take(float value) { sum += value; calls++; }
    }

    // The least one pass over ten one-float listeners can do: one virtual
    // call per call object, the length and type checks, the unbox and the
    // delegate call (and, once a pass, the boxed value in the shared array).
    abstract class FloorCall
    {
        public abstract void Invoke(object[] args);
    }

    sealed class FloorFloatCall : FloorCall
    {
        readonly ListenerAction<float> m_Callback;

        public FloorFloatCall(ListenerAction<float> callback) { m_Callback = callback; }

        public override void Invoke(object[] args)
        {
            if (args.Length != 1)
                throw new ArgumentException("length");
            object argument = args[0];
            if (argument != null && !(argument is float))
                throw new ArgumentException("type");
            m_Callback((float)argument);
        }
    }

    // Each pass returns the listener calls it made.
    public static class PersistentEventLoop
    {
        const int kListeners = 10;
        static readonly PersistentEvent<float> s_Event = new PersistentEvent<float>();
        static readonly FloorCall[] s_FloorCalls = new FloorCall[kListeners];
        static readonly object[] s_FloorArgs = new object[1];
        static Action<float> s_Multicast;

        public static void Setup()
        {
            for (int i = 0; i < kListeners; ++i)
            {
                var sink = new FloatSink();
                s_Event.AddListener(sink.Take);
                s_FloorCalls[i] = new FloorFloatCall(sink.Take);
                s_Multicast += sink.Take;
            }
            Invoke(1);
            Floor(1);
            Multicast(1);
        }

        public static int Invoke(int count)
        {
            FloatSink.calls = 0;
            for (int i = 0; i < count; i++)
                s_Event.Invoke(0.5f);
            return FloatSink.calls;
        }

        public static int Floor(int count)
        {
            FloatSink.calls = 0;
            for (int i = 0; i < count; i++)
            {
                s_FloorArgs[0] = 0.5f;
                for (int c = 0; c < s_FloorCalls.Length; c++)
                    s_FloorCalls[c].Invoke(s_FloorArgs);
            }
            return FloatSink.calls;
        }

        public static int Multicast(int count)
        {
            FloatSink.calls = 0;
            for (int i = 0; i < count; i++)
                s_Multicast(0.5f);
            return FloatSink.calls;
        }
    }
}
