using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The controller asset an animator runs.
    public class RuntimeAnimatorController : Object
    {
    }

    // The state-machine animator. State, tag and trigger names cross as their
    // StringToHash; layer -1 and a normalized time of negative infinity leave
    // the choice to the animator.
    public sealed class Animator : Behaviour
    {
        public void SetTrigger(string name) { SetTriggerString(name); }
        public void ResetTrigger(string name) { ResetTriggerString(name); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTriggerString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ResetTriggerString(string name);

        public void CrossFade(string stateName, float transitionDuration, int layer, float normalizedTime)
        {
            CrossFade(StringToHash(stateName), transitionDuration, layer, normalizedTime);
        }
        public void CrossFade(string stateName, float transitionDuration)
        {
            CrossFade(stateName, transitionDuration, -1, float.NegativeInfinity);
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CrossFade(int stateNameHash, float transitionDuration, int layer, float normalizedTime);

        public void Play(string stateName, int layer, float normalizedTime)
        {
            Play(StringToHash(stateName), layer, normalizedTime);
        }
        public void Play(string stateName) { Play(stateName, -1, float.NegativeInfinity); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Play(int stateNameHash, int layer, float normalizedTime);

        public extern RuntimeAnimatorController runtimeAnimatorController
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // The CRC-32 of the name's UTF-8 bytes; 0 for null and "".
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int StringToHash(string name);
    }

    public partial struct AnimatorStateInfo
    {
        // Matches the full path, the short name or the name hash, in that order.
        public bool IsName(string name)
        {
            int hash = Animator.StringToHash(name);
            return hash == m_FullPathHash || hash == m_ShortNameHash || hash == m_NameHash;
        }
        public bool IsTag(string tag) { return Animator.StringToHash(tag) == m_TagHash; }

        public int shortNameHash { get { return m_ShortNameHash; } }
        public int nameHash { get { return m_NameHash; } }
        public int fullPathHash { get { return m_FullPathHash; } }
        public float normalizedTime { get { return m_NormalizedTime; } }
        public float length { get { return m_Length; } }
        public float speed { get { return m_Speed; } }
        public float speedMultiplier { get { return m_SpeedMultiplier; } }
        public int tagHash { get { return m_TagHash; } }
        public bool loop { get { return m_Loop != 0; } }
    }

    // The animator's record of a transition in progress.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorTransitionInfo
    {
        internal int m_FullPathHash;
        internal int m_UserNameHash;
        internal int m_NameHash;
        internal float m_NormalizedTime;
        internal bool m_AnyState;

        public bool IsName(string name)
        {
            return Animator.StringToHash(name) == m_NameHash || Animator.StringToHash(name) == m_FullPathHash;
        }
        public bool IsUserName(string name) { return Animator.StringToHash(name) == m_UserNameHash; }

        public int fullPathHash { get { return m_FullPathHash; } }
        public int nameHash { get { return m_NameHash; } }
        public int userNameHash { get { return m_UserNameHash; } }
        public float normalizedTime { get { return m_NormalizedTime; } }
        public bool anyState { get { return m_AnyState; } }
    }
}
