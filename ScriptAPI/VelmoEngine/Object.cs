using System;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The script side of an engine object. The engine reads and writes the two
    // fields at fixed offsets (instance ID at 16, native pointer at 24), so the
    // layout is sequential and the fields come first; it checks them at start-up.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
        int m_InstanceID;
        IntPtr m_CachedPtr;

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        // A wrapper whose engine object is gone compares equal to null.
        internal bool IsNativeObjectAlive()
        {
            return m_CachedPtr != IntPtr.Zero;
        }

        public override bool Equals(object other)
        {
            return CompareBaseObjects(this, other as Object);
        }

        public override int GetHashCode()
        {
            return m_InstanceID;
        }

        public static implicit operator bool(Object exists)
        {
            return !CompareBaseObjects(exists, null);
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareBaseObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareBaseObjects(x, y);
        }

        static bool CompareBaseObjects(Object lhs, Object rhs)
        {
            bool lhsNull = ((object)lhs) == null || !lhs.IsNativeObjectAlive();
            bool rhsNull = ((object)rhs) == null || !rhs.IsNativeObjectAlive();
            if (lhsNull || rhsNull)
                return lhsNull && rhsNull;
            return lhs.m_InstanceID == rhs.m_InstanceID;
        }
    }

    public class Component : Object
    {
    }

    public class Behaviour : Component
    {
    }

    // The base of the game's behaviours.
    public class ScriptBehaviour : Behaviour
    {
    }

    public class ScriptableObject : Object
    {
    }

    public class VelmoException : SystemException
    {
        public VelmoException() : base("A Velmo error has occurred.") {}
        public VelmoException(string message) : base(message) {}
        public VelmoException(string message, Exception inner) : base(message, inner) {}
    }

    // Fields serialized with their object though not public.
    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
    public sealed class SerializeField : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
    public sealed class HideInInspector : Attribute
    {
    }

    public interface ISerializationCallbackReceiver
    {
        void OnBeforeSerialize();
        void OnAfterDeserialize();
    }
}
