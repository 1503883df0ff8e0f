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

        [Obsolete("Use stringParameter instead")]
        public string data { get { return m_StringParameter; } set { m_StringParameter = value; } }
        public string stringParameter { get { return m_StringParameter; } set { m_StringParameter = value; } }
        public float floatParameter { get { return m_FloatParameter; } set { m_FloatParameter = value; } }
        public int intParameter { get { return m_IntParameter; } set { m_IntParameter = value; } }
        public Object objectReferenceParameter { get { return m_ObjectReferenceParameter; } set { m_ObjectReferenceParameter = value; } }
        public string functionName { get { return m_FunctionName; } set { m_FunctionName = value; } }
        public float time { get { return m_Time; } set { m_Time = value; } }
        public SendMessageOptions messageOptions
        {
            get { return (SendMessageOptions)m_MessageOptions; }
            set { m_MessageOptions = (int)value; }
        }

        public bool isFiredByLegacy { get { return m_Source == 1; } }
        public bool isFiredByAnimator { get { return m_Source == 2; } }

        // The state sender of a legacy event; asked of another event it logs
        // an error and answers what is stored all the same.
        public AnimationState animationState
        {
            get
            {
                if (!isFiredByLegacy)
                    Debug.LogError("AnimationEvent.animationState: the event was not fired by a legacy Animation");
                return m_StateSender;
            }
        }

        // Copies of the animator's records; asked of an event the animator
        // did not fire they log an error and answer what is stored.
        public AnimatorStateInfo animatorStateInfo
        {
            get
            {
                if (!isFiredByAnimator)
                    Debug.LogError("AnimationEvent.animatorStateInfo: the event was not fired by an Animator");
                return m_AnimatorStateInfo;
            }
        }
        public AnimatorClipInfo animatorClipInfo
        {
            get
            {
                if (!isFiredByAnimator)
                    Debug.LogError("AnimationEvent.animatorClipInfo: the event was not fired by an Animator");
                return m_AnimatorClipInfo;
            }
        }

        // The name's text hash times 33 plus the time's bit pattern, wrapping.
        public override unsafe int GetHashCode()
        {
            float time = m_Time;
            return unchecked(m_FunctionName.GetHashCode() * 33 + *(int*)&time);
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
