using System;
using System.Runtime.CompilerServices;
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

        // Destroyed once the delay has passed; with no delay its behaviours
        // (and those of a game object's direct children) stop at once.
        public static void Destroy(Object obj, float t = 0.0F)
        {
            Internal_Destroy(((object)obj) != null ? obj.m_InstanceID : 0, t);
        }

        public static void DestroyObject(Object obj, float t = 0.0F)
        {
            Destroy(obj, t);
        }

        public static void DestroyImmediate(Object obj, bool allowDestroyingAssets = false)
        {
            Internal_DestroyImmediate(obj, allowDestroyingAssets);
        }

        public static Object[] FindObjectsOfType(Type type)
        {
            return Internal_FindObjectsOfType(type, 1);
        }

        public static T[] FindObjectsOfType<T>() where T : Object
        {
            Object[] found = Internal_FindObjectsOfType(typeof(T), 1);
            if (found == null)
                return null;
            T[] typed = new T[found.Length];
            for (int i = 0; i < found.Length; ++i)
                typed[i] = (T)found[i];
            return typed;
        }

        public static Object[] FindSceneObjectsOfType(Type type)
        {
            return Internal_FindObjectsOfType(type, 1);
        }

        public static Object[] FindObjectsOfTypeIncludingAssets(Type type)
        {
            return Internal_FindObjectsOfType(type, 0);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Destroy(int instanceID, float t);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_DestroyImmediate(Object obj, bool allowDestroyingAssets);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object[] Internal_FindObjectsOfType(Type type, int mode);

        static bool CompareBaseObjects(Object lhs, Object rhs)
        {
            bool lhsNull = ((object)lhs) == null || !lhs.IsNativeObjectAlive();
            bool rhsNull = ((object)rhs) == null || !rhs.IsNativeObjectAlive();
            if (lhsNull || rhsNull)
                return lhsNull && rhsNull;
            return lhs.m_InstanceID == rhs.m_InstanceID;
        }
    }

    public partial class Component : Object
    {
    }

    public class Behaviour : Component
    {
    }

    // The base of the game's behaviours.
    public partial class ScriptBehaviour : Behaviour
    {
        // Calls the method of that name after time seconds.
        public void Invoke(string methodName, float time)
        {
            Internal_Invoke(this, methodName, time, 0.0F);
        }

        // Then every repeatRate seconds (larger than 0.00001).
        public void InvokeRepeating(string methodName, float time, float repeatRate)
        {
            Internal_Invoke(this, methodName, time, repeatRate);
        }

        public void CancelInvoke()
        {
            Internal_CancelInvoke(this, null);
        }

        public void CancelInvoke(string methodName)
        {
            Internal_CancelInvoke(this, methodName ?? "");
        }

        public bool IsInvoking()
        {
            return Internal_IsInvoking(this, null);
        }

        public bool IsInvoking(string methodName)
        {
            return Internal_IsInvoking(this, methodName ?? "");
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Invoke(ScriptBehaviour self, string methodName, float time, float repeatRate);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CancelInvoke(ScriptBehaviour self, string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Internal_IsInvoking(ScriptBehaviour self, string methodName);
    }

    // Script data living as an asset, without a game object.
    public class ScriptableObject : Object
    {
        public ScriptableObject()
        {
            Internal_CreateScriptableObject(this);
        }

        public static ScriptableObject CreateInstance(string className)
        {
            return Internal_CreateInstance(className);
        }

        public static ScriptableObject CreateInstance(Type type)
        {
            return Internal_CreateInstanceFromType(type);
        }

        public static T CreateInstance<T>() where T : ScriptableObject
        {
            return (T)Internal_CreateInstanceFromType(typeof(T));
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateScriptableObject(ScriptableObject self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ScriptableObject Internal_CreateInstance(string className);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ScriptableObject Internal_CreateInstanceFromType(Type type);
    }

    // Behaviours of animator states.
    public abstract class StateMachineBehaviour : ScriptableObject
    {
    }

    // One instance of the state-machine behaviour serves every animator.
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class SharedBetweenAnimatorsAttribute : Attribute
    {
    }

    public class Texture : Object
    {
    }

    public class RenderTexture : Texture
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
