using System;
using System.Collections;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The script side of a particle system. Every internal call first lets
    // the frame's particle jobs finish, so scripts see settled particles.
    public sealed class ParticleSystem : Component
    {
        // True stops a walk over the systems.
        internal delegate bool SystemVisitor(ParticleSystem system);

        // One visitor each, made on first use and kept.
        static SystemVisitor s_PlayVisitor;
        static SystemVisitor s_StopVisitor;

        // One particle to emit: the engine's per-particle record, then which
        // of its values the caller set; the system's own settings fill the
        // rest. Read in place by the engine.
        [StructLayout(LayoutKind.Sequential, Pack = 1)]
        public struct EmitParams
        {
            internal Vector3 m_Position;
            internal Vector3 m_Velocity;
            internal Vector3 m_AnimatedVelocity;
            internal Vector3 m_InitialVelocity;
            internal Vector3 m_AxisOfRotation;
            internal Vector3 m_Rotation;
            internal Vector3 m_AngularVelocity;
            internal float m_StartSize;
            internal Color32 m_StartColor;
            internal uint m_RandomSeed;
            internal float m_Lifetime;
            internal float m_StartLifetime;
            internal float m_EmitAccumulator0;
            internal float m_EmitAccumulator1;
            internal bool m_PositionSet;
            internal bool m_VelocitySet;
            internal bool m_AxisOfRotationSet;
            internal bool m_RotationSet;
            internal bool m_AngularVelocitySet;
            internal bool m_StartSizeSet;
            internal bool m_StartColorSet;
            internal bool m_RandomSeedSet;
            internal bool m_StartLifetimeSet;

            public Vector3 position { get { return m_Position; } set { m_Position = value; m_PositionSet = true; } }
            public Vector3 velocity { get { return m_Velocity; } set { m_Velocity = value; m_VelocitySet = true; } }
            public Vector3 axisOfRotation { get { return m_AxisOfRotation; } set { m_AxisOfRotation = value; m_AxisOfRotationSet = true; } }
            // Radians about x, y and z.
            public Vector3 rotation3D { get { return m_Rotation; } set { m_Rotation = value; m_RotationSet = true; } }
            // Radians per second about x, y and z.
            public Vector3 angularVelocity3D
            {
                get { return m_AngularVelocity; }
                set { m_AngularVelocity = value; m_AngularVelocitySet = true; }
            }
            public float startSize { get { return m_StartSize; } set { m_StartSize = value; m_StartSizeSet = true; } }
            public Color32 startColor { get { return m_StartColor; } set { m_StartColor = value; m_StartColorSet = true; } }
            public uint randomSeed { get { return m_RandomSeed; } set { m_RandomSeed = value; m_RandomSeedSet = true; } }
            // The particle starts with its whole lifetime left.
            public float startLifetime
            {
                get { return m_StartLifetime; }
                set { m_StartLifetime = value; m_Lifetime = value; m_StartLifetimeSet = true; }
            }
        }

        public extern bool isPlaying { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public extern float emissionRate
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float startSize
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public Color startColor
        {
            get
            {
                Color color;
                INTERNAL_get_startColor(out color);
                return color;
            }
            set { INTERNAL_set_startColor(ref value); }
        }

        public void Play() { Play(true); }

        public void Play(bool withChildren)
        {
            if (s_PlayVisitor == null)
                s_PlayVisitor = Internal_Play;
            ForEachSystem(withChildren, s_PlayVisitor);
        }

        public void Stop() { Stop(true); }

        public void Stop(bool withChildren)
        {
            if (s_StopVisitor == null)
                s_StopVisitor = Internal_Stop;
            ForEachSystem(withChildren, s_StopVisitor);
        }

        // count particles with the system's own settings.
        public void Emit(int count) { INTERNAL_CALL_Emit(this, count); }

        // count copies of the given particle.
        public void Emit(EmitParams emitParams, int count) { Internal_Emit(ref emitParams, count); }

        internal bool ForEachSystem(bool recursive, SystemVisitor visitor)
        {
            bool stopped = visitor(this);
            if (recursive)
                stopped = ForEachChildSystem(transform, visitor) || stopped;
            return stopped;
        }

        // Depth first in child order, through children that have systems only.
        static bool ForEachChildSystem(Transform parent, SystemVisitor visitor)
        {
            IEnumerator children = parent.GetEnumerator();
            try
            {
                while (children.MoveNext())
                {
                    Transform child = (Transform)children.Current;
                    ParticleSystem system = child.gameObject.GetComponent<ParticleSystem>();
                    if (system == null)
                        continue;
                    if (visitor(system))
                        return true;
                    ForEachChildSystem(child, visitor);
                }
                return false;
            }
            finally
            {
                IDisposable disposable = children as IDisposable;
                if (disposable != null)
                    disposable.Dispose();
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Internal_Play(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Internal_Stop(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_startColor(out Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_startColor(ref Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Emit(ParticleSystem self, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_Emit(ref EmitParams emitParams, int count);
    }
}
