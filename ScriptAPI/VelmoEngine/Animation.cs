using System;
using System.Collections;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // How playing a state treats the others: those of its layer, or all.
    public enum PlayMode
    {
        StopSameLayer = 0,
        StopAll = 4,
    }

    // When a queued state starts: after the others have finished, or at once.
    public enum QueueMode
    {
        CompleteOthers = 0,
        PlayNow = 2,
    }

    // What time does past the end of a clip; Default defers to the clip.
    public enum WrapMode
    {
        Default = 0,
        Once = 1,
        Clamp = 1,
        Loop = 2,
        PingPong = 4,
        ClampForever = 8,
    }

    public enum AnimationBlendMode
    {
        Blend = 0,
        Additive = 1,
    }

    // The legacy animation component: plays, blends and queues its clips'
    // states. Enumerating it walks its states.
    public sealed class Animation : Behaviour, IEnumerable
    {
        public void Stop() { INTERNAL_CALL_Stop(this); }
        public void Stop(string name) { Internal_StopByName(name); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Stop(Animation self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_StopByName(string name);

        public extern bool isPlaying
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsPlaying(string name);

        // The state of that name, or null.
        public AnimationState this[string name] { get { return GetState(name); } }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Play(string animation, PlayMode mode);
        public bool Play(string animation) { return Play(animation, PlayMode.StopSameLayer); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CrossFade(string animation, float fadeLength, PlayMode mode);
        public void CrossFade(string animation, float fadeLength) { CrossFade(animation, fadeLength, PlayMode.StopSameLayer); }
        public void CrossFade(string animation) { CrossFade(animation, 0.3f, PlayMode.StopSameLayer); }

        // The queued copy's state, or null when the name is unknown.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue, PlayMode mode);
        public AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue)
        {
            return CrossFadeQueued(animation, fadeLength, queue, PlayMode.StopSameLayer);
        }
        public AnimationState CrossFadeQueued(string animation, float fadeLength)
        {
            return CrossFadeQueued(animation, fadeLength, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationState PlayQueued(string animation, QueueMode queue, PlayMode mode);
        public AnimationState PlayQueued(string animation, QueueMode queue) { return PlayQueued(animation, queue, PlayMode.StopSameLayer); }
        public AnimationState PlayQueued(string animation)
        {
            return PlayQueued(animation, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal extern AnimationState GetState(string name);
        // An index outside 0 to count - 1 raises VelmoException.
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern AnimationState GetStateAtIndex(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern int GetStateCount();

        // The clip of the state of that name; null when there is none.
        public AnimationClip GetClip(string name)
        {
            AnimationState state = GetState(name);
            if (state)
                return state.clip;
            return null;
        }

        public IEnumerator GetEnumerator() { return new Enumerator(this); }

        // Walks the states by index; the count is asked again at every step,
        // so states added or dropped during the walk are followed.
        sealed class Enumerator : IEnumerator
        {
            Animation m_Outer;
            int m_CurrentIndex = -1;

            internal Enumerator(Animation outer) { m_Outer = outer; }

            public object Current { get { return m_Outer.GetStateAtIndex(m_CurrentIndex); } }

            public bool MoveNext()
            {
                m_CurrentIndex++;
                return m_CurrentIndex < m_Outer.GetStateCount();
            }

            public void Reset() { m_CurrentIndex = -1; }
        }
    }

    // A tracked reference: no engine object and no instance ID, only the
    // engine state's address, which reads as zero once the state is gone.
    public sealed partial class AnimationState
    {
        public static implicit operator bool(AnimationState exists)
        {
            return !IsZero(exists);
        }

        public static bool operator ==(AnimationState x, AnimationState y)
        {
            return PointerOf(x) == PointerOf(y);
        }

        public static bool operator !=(AnimationState x, AnimationState y)
        {
            return PointerOf(x) != PointerOf(y);
        }

        // Anything that is not a state counts as null.
        public override bool Equals(object other)
        {
            return PointerOf(this) == PointerOf(other as AnimationState);
        }

        public override int GetHashCode()
        {
            return unchecked((int)m_Ptr.ToInt64());
        }

        static IntPtr PointerOf(AnimationState state)
        {
            return (object)state == null ? IntPtr.Zero : state.m_Ptr;
        }

        static bool IsZero(AnimationState state)
        {
            return PointerOf(state) == IntPtr.Zero;
        }

        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float weight
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern WrapMode wrapMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float time
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float normalizedTime
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float speed
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float length
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        public extern int layer
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern AnimationClip clip
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        public extern AnimationBlendMode blendMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddMixingTransform(Transform mix, bool recursive);
        public void AddMixingTransform(Transform mix) { AddMixingTransform(mix, true); }
    }

    // The playable asset base of clips.
    public class Motion : Object
    {
    }

    // A keyframed clip asset.
    public sealed class AnimationClip : Motion
    {
        public extern float length
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        public extern WrapMode wrapMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }
}
