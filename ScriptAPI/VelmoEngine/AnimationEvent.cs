using System;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The record an animation event hands to a script method. The engine
    // writes these fields in this order and checks their offsets when the
    // assembly loads: keep the layout.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationEvent
    {
        internal float m_Time;
        internal string m_FunctionName;
        internal string m_StringParameter;
        internal Object m_ObjectReferenceParameter;
        internal float m_FloatParameter;
        internal int m_IntParameter;
        internal int m_MessageOptions;
        // 0 none, 1 fired by legacy animation, 2 fired by the animator.
        internal int m_Source;
        internal AnimationState m_StateSender;
        internal AnimatorStateInfo m_AnimatorStateInfo;
        internal AnimatorClipInfo m_AnimatorClipInfo;

        public AnimationEvent()
        {
            m_Time = 0.0f;
            m_FunctionName = "";
            m_StringParameter = "";
            m_ObjectReferenceParameter = null;
            m_FloatParameter = 0.0f;
            m_IntParameter = 0;
            m_MessageOptions = 0;
            m_Source = 0;
            m_StateSender = null;
        }
    }

    // A legacy animation state as scripts see it: the engine state's address.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationState
    {
        internal IntPtr m_Ptr;
    }

    // The animator's state record, as the engine lays it out (36 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public partial struct AnimatorStateInfo
    {
        internal int m_ShortNameHash;
        internal int m_NameHash;
        internal int m_FullPathHash;
        internal float m_NormalizedTime;
        internal float m_Length;
        internal float m_Speed;
        internal float m_SpeedMultiplier;
        internal int m_TagHash;
        internal int m_Loop;
    }

    // The animator's clip record (8 bytes), carried by animation events.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct AnimatorClipInfo
    {
        internal int m_ClipInstanceID;
        internal float m_Weight;
    }
}
