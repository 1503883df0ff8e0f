using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine.Experimental.Director
{
    public enum PlayState
    {
        Paused = 0,
        Playing = 1,
    }

    // What the director hands a playable each frame: four 8-byte words.
    [StructLayout(LayoutKind.Sequential)]
    public struct FrameData
    {
        internal int m_UpdateId;
        internal double m_Time;
        internal double m_LastTime;
        internal float m_TimeScale;

        public int updateId { get { return m_UpdateId; } }
        public float time { get { return (float)m_Time; } }
        public float lastTime { get { return (float)m_LastTime; } }
        public float deltaTime { get { return (float)(m_Time - m_LastTime); } }
        public float timeScale { get { return m_TimeScale; } }
    }

    // A node of the engine's playable graph. Subclasses may override the
    // four frame callbacks; the director calls only those a class declares.
    [StructLayout(LayoutKind.Sequential)]
    public class Playable : IDisposable
    {
        internal IntPtr m_Ptr;
        internal int m_UniqueId;

        public Playable()
        {
            m_Ptr = IntPtr.Zero;
            m_UniqueId = GenerateUniqueId();
            InstantiateEnginePlayable();
        }

        internal Playable(bool create)
        {
            m_Ptr = IntPtr.Zero;
            m_UniqueId = GenerateUniqueId();
            if (create)
                InstantiateEnginePlayable();
        }

        ~Playable()
        {
            Dispose(false);
        }

        private void Dispose(bool disposing)
        {
            ReleaseEnginePlayable();
            m_Ptr = IntPtr.Zero;
        }

        public void Dispose()
        {
            Dispose(true);
            GC.SuppressFinalize(this);
        }

        public virtual void PrepareFrame(FrameData info) {}
        public virtual void ProcessFrame(FrameData info, object playerData) {}
        public virtual void OnSetTime(float localTime) {}
        public virtual void OnSetPlayState(PlayState newState) {}

        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GenerateUniqueId();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InstantiateEnginePlayable();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ReleaseEnginePlayable();
        [MethodImpl(MethodImplOptions.InternalCall)] extern IntPtr GetUniqueIDInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ConnectInternal(Playable source, Playable target, int sourceOutputPort, int targetInputPort);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DisconnectInternal(Playable target, int inputPort);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool SetInputWeightInternal(int inputIndex, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetInputWeightInternal(int inputIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetInputsInternal(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetOutputsInternal(object list);

        public extern double time
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern PlayState state
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern int inputCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        public extern int outputCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearInputs();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Playable GetInput(int inputPort);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Playable GetOutput(int outputPort);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Playable[] GetInputs();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Playable[] GetOutputs();

        public void GetInputs(List<Playable> inputList)
        {
            if (inputList == null)
                throw new NullReferenceException("Playable.GetInputs: the list inputList is null");
            inputList.Clear();
            GetInputsInternal(inputList);
        }

        public void GetOutputs(List<Playable> outputList)
        {
            if (outputList == null)
                throw new NullReferenceException("Playable.GetOutputs: the list outputList is null");
            outputList.Clear();
            GetOutputsInternal(outputList);
        }

        public static bool Connect(Playable source, Playable target)
        {
            return Connect(source, target, -1, -1);
        }

        public static bool Connect(Playable source, Playable target, int sourceOutputPort, int targetInputPort)
        {
            if (!CheckPlayableValidity(source, "source"))
                return false;
            if (!source.CheckInputBounds(sourceOutputPort, true))
                return false;
            if (target == null)
                throw new NullReferenceException("Playable.Connect: the target is null");
            if (!target.CheckInputBounds(targetInputPort, true))
                return false;
            return ConnectInternal(source, target, sourceOutputPort, targetInputPort);
        }

        public static void Disconnect(Playable target, int inputPort)
        {
            if (!CheckPlayableValidity(target, "target"))
                return;
            if (!target.CheckInputBounds(inputPort))
                return;
            DisconnectInternal(target, inputPort);
        }

        public float GetInputWeight(int inputIndex)
        {
            if (CheckInputBounds(inputIndex))
                return GetInputWeightInternal(inputIndex);
            return -1f;
        }

        public bool SetInputWeight(int inputIndex, float weight)
        {
            if (CheckInputBounds(inputIndex))
                return SetInputWeightInternal(inputIndex, weight);
            return false;
        }

        static bool CheckPlayableValidity(Playable playable, string name)
        {
            if (playable == null)
                throw new NullReferenceException("Playable " + name + " is null or has been released");
            return true;
        }

        bool CheckInputBounds(int inputIndex)
        {
            return CheckInputBounds(inputIndex, false);
        }

        bool CheckInputBounds(int inputIndex, bool acceptAny)
        {
            if (inputIndex == -1 && acceptAny)
                return true;
            if (inputIndex < 0)
                throw new IndexOutOfRangeException("Index must be greater than 0");
            Playable[] inputs = GetInputs();
            if (inputs.Length <= inputIndex)
                throw new IndexOutOfRangeException("inputIndex " + inputIndex + " is greater than the number of available inputs (" + inputs.Length + ").");
            return true;
        }

        static bool IsAbsent(Playable playable)
        {
            return ReferenceEquals(playable, null) || playable.m_Ptr == IntPtr.Zero;
        }

        static bool CompareIntPtr(Playable lhs, Playable rhs)
        {
            bool lhsAbsent = IsAbsent(lhs);
            bool rhsAbsent = IsAbsent(rhs);
            if (lhsAbsent && rhsAbsent)
                return true;
            if (lhsAbsent || rhsAbsent)
                return false;
            return lhs.GetUniqueIDInternal() == rhs.GetUniqueIDInternal();
        }

        public static bool operator ==(Playable x, Playable y) { return CompareIntPtr(x, y); }
        public static bool operator !=(Playable x, Playable y) { return !CompareIntPtr(x, y); }
        public static implicit operator bool(Playable exists) { return !CompareIntPtr(exists, null); }

        public override bool Equals(object p)
        {
            return CompareIntPtr(this, p as Playable);
        }

        public override int GetHashCode()
        {
            return m_UniqueId;
        }
    }
}
