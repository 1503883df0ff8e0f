using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The current root and the components it drives (the listeners), in
    // registration order.
    public class RootRegistry
    {
        public static object root;
        public static List<ManagedBehaviour> listeners;

        // Positions of the walks in progress over the listeners (a walk may
        // start inside another's hook); a removal at or before a position
        // steps it back, so the entry that moves into its place is reached.
        static int[] s_WalkPositions = new int[8];
        static int s_WalkDepth;

        // The components that woke in this frame so far. A scene stores the
        // components its root refers to before the root (a reference to an
        // object not read yet would come back empty), so they wake before it
        // in the same frame.
        static readonly List<ManagedBehaviour> s_WokeThisFrame = new List<ManagedBehaviour>();
        static int s_WakeFrame = -1;

        // Replaces the root and drops every earlier registration but those of
        // the components that woke in this frame before it (its scene's).
        public static void Register(object newRoot)
        {
            root = newRoot;
            listeners = new List<ManagedBehaviour>();
            if (s_WakeFrame == Time.frameCount)
                foreach (ManagedBehaviour component in s_WokeThisFrame)
                    if (component != null && !ReferenceEquals(component, newRoot))
                        listeners.Add(component);
            s_WokeThisFrame.Clear();
        }

        public static void AddListener(ManagedBehaviour component)
        {
            if (s_WakeFrame != Time.frameCount)
            {
                s_WokeThisFrame.Clear();
                s_WakeFrame = Time.frameCount;
            }
            s_WokeThisFrame.Add(component);
            if (root == null)
                return;
            if (listeners == null)
                listeners = new List<ManagedBehaviour>();
            listeners.Add(component);
        }

        public static void RemoveListener(ManagedBehaviour component)
        {
            if (root == null)
                return;
            if (listeners == null)
                listeners = new List<ManagedBehaviour>();
            int index = listeners.IndexOf(component);
            if (index < 0)
                return;
            listeners.RemoveAt(index);
            for (int walk = 0; walk < s_WalkDepth; ++walk)
                if (index <= s_WalkPositions[walk])
                    --s_WalkPositions[walk];
        }

        internal const int kFirstFrame = 0, kUpdate = 1, kLateUpdate = 2, kTick = 3;

        // Runs the phase's dispatcher of every listener by position, re-reading
        // the list and its length at every step: additions are reached in the
        // same walk.
        internal static void Walk(int phase)
        {
            if (s_WalkDepth == s_WalkPositions.Length)
                System.Array.Resize(ref s_WalkPositions, s_WalkPositions.Length * 2);
            int slot = s_WalkDepth++;
            try
            {
                for (s_WalkPositions[slot] = 0; listeners != null && s_WalkPositions[slot] < listeners.Count; ++s_WalkPositions[slot])
                {
                    ManagedBehaviour listener = listeners[s_WalkPositions[slot]];
                    switch (phase)
                    {
                        case kFirstFrame: listener.ManagedFirstFrame(); break;
                        case kUpdate: listener.ManagedUpdate(); break;
                        case kLateUpdate: listener.ManagedLateUpdate(); break;
                        default: listener.ManagedTick(); break;
                    }
                }
            }
            finally
            {
                --s_WalkDepth;
            }
        }
    }
}
