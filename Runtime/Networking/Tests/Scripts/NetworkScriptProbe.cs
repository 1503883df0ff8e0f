// Script classes the networking's script tests call into: remote calls of
// several parameter kinds, two scripts sharing a call name, a state
// serializer and a network-instantiated script. Each records what it saw.
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoNetworkProbe
{
    public static class Seen
    {
        static readonly List<string> entries = new List<string>();

        public static void Add(string entry) { entries.Add(entry); }
        public static void Reset() { entries.Clear(); }
        public static string All() { return string.Join("|", entries.ToArray()); }
        public static int Count() { return entries.Count; }
    }

    public class Caller : ScriptBehaviour
    {
        [RPC]
        void Move(int steps, float speed, string label, Vector3 target)
        {
            Seen.Add("Move " + steps + " " + speed + " " + label + " " + target.x);
        }

        [RPC]
        void Take(int[] values, NetworkMessageInfo info)
        {
            Seen.Add("Take " + values.Length + " from " + info.sender + " at " + info.timestamp.ToString("R"));
        }

        [RPC]
        void Flags(bool[] flags, Quaternion turn, NetworkPlayer who)
        {
            Seen.Add("Flags " + flags.Length + " " + turn.w + " " + who);
        }

        // Looked up only by the test of look-ups across an assembly load.
        [RPC]
        void Later(NetworkPlayer who, NetworkMessageInfo info)
        {
            Seen.Add("Later " + who);
        }

        void Unmarked(int value)
        {
            Seen.Add("Unmarked " + value);
        }

        // The benchmark's call: four parameters, next to nothing done.
        static int stepped;

        public static int Stepped() { return stepped; }

        [RPC]
        void Step(int steps, float speed, string label, Vector3 target)
        {
            stepped += steps;
        }
    }

    // Both define Both: the first cannot read a single int.
    public class First : ScriptBehaviour
    {
        [RPC]
        void Both(Vector3 where)
        {
            Seen.Add("First " + where.x);
        }
    }

    public class Second : ScriptBehaviour
    {
        [RPC]
        void Both(int value)
        {
            Seen.Add("Second " + value);
        }
    }

    public class Synced : ScriptBehaviour
    {
        public int value;

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            stream.Serialize(ref value);
            if (stream.isReading)
                Seen.Add("state " + value + " at " + info.timestamp.ToString("R") + " from " + info.sender);
        }
    }

    // Destroys its first child's game object while its own state is written.
    public class ChildDestroyer : ScriptBehaviour
    {
        public int value = 7;

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            if (stream.isWriting && transform.childCount > 0)
                Object.DestroyImmediate(transform.GetChild(0).gameObject);
            stream.Serialize(ref value);
        }
    }

    // From its second written state on, destroys its own game object between
    // two values of its state.
    public class SelfDestroyer : ScriptBehaviour
    {
        public int first = 1, second = 2;
        int written;

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            stream.Serialize(ref first);
            if (stream.isWriting && ++written == 2)
                Object.DestroyImmediate(gameObject);
            stream.Serialize(ref second);
        }
    }

    public class Spawned : ScriptBehaviour
    {
        void OnNetworkInstantiate(NetworkMessageInfo info)
        {
            Seen.Add("spawned from " + info.sender + " at " + info.timestamp.ToString("R"));
        }
    }
}
