using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Which script components a message is for; a missing receiver is never an error.
    public enum SendMessageOptions
    {
        RequireReceiver = 0,
        DontRequireReceiver = 1,
    }

    // Six bits kept in the engine object's header.
    [Flags]
    public enum HideFlags
    {
        None = 0,
        HideInHierarchy = 1,
        HideInInspector = 2,
        DontSaveInEditor = 4,
        NotEditable = 8,
        DontSaveInBuild = 16,
        DontUnloadUnusedAsset = 32,
        DontSave = 52,
        HideAndDontSave = 61,
    }

    // The script side (proxy) of an engine object. The engine reads and writes
    // the two fields at fixed offsets (instance ID at 16, native pointer at 24),
    // so the layout is sequential and the fields come first; it checks them at
    // start-up. Both are zero before binding and after the engine object died.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
        int m_InstanceID;
        IntPtr m_NativeObject;

        const string kInstantiateNullMessage = "The Object you want to instantiate is null.";

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        internal IntPtr GetNativeObjectPointer()
        {
            return m_NativeObject;
        }

        static bool HasNativeObject(Object o)
        {
            return o.m_NativeObject != IntPtr.Zero;
        }

        // Equal to any non-engine argument exactly when this proxy is dead.
        public override bool Equals(object other)
        {
            return CompareObjects(this, other as Object);
        }

        public override int GetHashCode()
        {
            return m_InstanceID;
        }

        public static implicit operator bool(Object exists)
        {
            return ((object)exists) != null && HasNativeObject(exists);
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareObjects(x, y);
        }

        static bool CompareObjects(Object lhs, Object rhs)
        {
            bool lhsNull = ((object)lhs) == null;
            bool rhsNull = ((object)rhs) == null;
            if (lhsNull && rhsNull)
                return true;
            if (lhsNull)
                return !HasNativeObject(rhs);
            if (rhsNull)
                return !HasNativeObject(lhs);
            return lhs.m_InstanceID == rhs.m_InstanceID;
        }

        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern HideFlags hideFlags
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public override extern string ToString();

        // A null reference is refused here; a dead proxy reaches the engine.
        static void RequireNonNullArgument(Object o, string message)
        {
            if (((object)o) == null)
                throw new ArgumentException(message);
        }

        public static Object Instantiate(Object original)
        {
            RequireNonNullArgument(original, kInstantiateNullMessage);
            return Internal_CloneSingle(original);
        }

        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
        {
            RequireNonNullArgument(original, kInstantiateNullMessage);
            return INTERNAL_CALL_Internal_InstantiateSingle(original, ref position, ref rotation);
        }

        public static T Instantiate<T>(T original) where T : Object
        {
            RequireNonNullArgument(original, kInstantiateNullMessage);
            return (T)Internal_CloneSingle(original);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_CloneSingle(Object data);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object INTERNAL_CALL_Internal_InstantiateSingle(Object data, ref Vector3 pos, ref Quaternion rot);

        // Destroyed once the delay has passed; null and dead objects are ignored.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Destroy(Object obj, float t);

        public static void Destroy(Object obj)
        {
            Destroy(obj, 0.0F);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyObject(Object obj, float t);

        public static void DestroyObject(Object obj)
        {
            DestroyObject(obj, 0.0F);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyImmediate(Object obj, bool allowDestroyingAssets);

        public static void DestroyImmediate(Object obj)
        {
            DestroyImmediate(obj, false);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DontDestroyOnLoad(Object target);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] FindObjectsOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] FindSceneObjectsOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] FindObjectsOfTypeIncludingAssets(Type type);

        public static Object FindFirstObjectOfType(Type type)
        {
            Object[] found = FindObjectsOfType(type);
            return found != null && found.Length > 0 ? found[0] : null;
        }

        public static T[] FindObjectsOfType<T>() where T : Object
        {
            return ConvertObjectArray<T>(FindObjectsOfType(typeof(T)));
        }

        public static T FindFirstObjectOfType<T>() where T : Object
        {
            return (T)FindFirstObjectOfType(typeof(T));
        }

        internal static T[] ConvertObjectArray<T>(Object[] objects) where T : Object
        {
            if (objects == null)
                return null;
            T[] typed = new T[objects.Length];
            for (int i = 0; i < objects.Length; ++i)
                typed[i] = (T)objects[i];
            return typed;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool DoesObjectWithInstanceIDExist(int instanceID);
    }

    public partial class Component : Object
    {
    }

    public class Behaviour : Component
    {
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool isActiveAndEnabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    // The base of the game's behaviours.
    public partial class ScriptBehaviour : Behaviour
    {
        // Calls the method of that name after time seconds.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Invoke(string methodName, float time);
        // Then every repeatRate seconds (0 once; otherwise larger than 0.00001).
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InvokeRepeating(string methodName, float time, float repeatRate);

        public void CancelInvoke()
        {
            Internal_CancelInvokeAll();
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CancelInvoke(string methodName);

        public bool IsInvoking()
        {
            return Internal_IsInvokingAll();
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsInvoking(string methodName);

        public static void PrintMessage(object message)
        {
            Debug.Log(message);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_CancelInvokeAll();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool Internal_IsInvokingAll();
    }

    // Script data living as an asset, without a game object.
    public class ScriptableObject : Object
    {
        public ScriptableObject()
        {
            Internal_CreateScriptableObject(this);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ScriptableObject CreateInstance(string className);

        public static ScriptableObject CreateInstance(Type type)
        {
            return CreateInstanceFromType(type);
        }

        public static T CreateInstance<T>() where T : ScriptableObject
        {
            return (T)CreateInstance(typeof(T));
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateScriptableObject(ScriptableObject self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ScriptableObject CreateInstanceFromType(Type type);
    }

    // Behaviours of animator states.
    // The animator calls the hooks a behaviour declares, by name; these empty
    // bodies are never called.
    public abstract class StateMachineBehaviour : ScriptableObject
    {
        public virtual void OnStateEnter(Animator animator, AnimatorStateInfo stateInfo, int layerIndex) {}
        public virtual void OnStateEnter(Animator animator, AnimatorStateInfo stateInfo, int layerIndex, Experimental.Director.AnimatorControllerPlayable controller) {}
        public virtual void OnStateUpdate(Animator animator, AnimatorStateInfo stateInfo, int layerIndex) {}
        public virtual void OnStateUpdate(Animator animator, AnimatorStateInfo stateInfo, int layerIndex, Experimental.Director.AnimatorControllerPlayable controller) {}
        public virtual void OnStateExit(Animator animator, AnimatorStateInfo stateInfo, int layerIndex) {}
        public virtual void OnStateExit(Animator animator, AnimatorStateInfo stateInfo, int layerIndex, Experimental.Director.AnimatorControllerPlayable controller) {}
        public virtual void OnStateMove(Animator animator, AnimatorStateInfo stateInfo, int layerIndex) {}
        public virtual void OnStateMove(Animator animator, AnimatorStateInfo stateInfo, int layerIndex, Experimental.Director.AnimatorControllerPlayable controller) {}
        public virtual void OnStateIK(Animator animator, AnimatorStateInfo stateInfo, int layerIndex) {}
        public virtual void OnStateIK(Animator animator, AnimatorStateInfo stateInfo, int layerIndex, Experimental.Director.AnimatorControllerPlayable controller) {}
        public virtual void OnStateMachineEnter(Animator animator, int stateMachinePathHash) {}
        public virtual void OnStateMachineEnter(Animator animator, int stateMachinePathHash, Experimental.Director.AnimatorControllerPlayable controller) {}
        public virtual void OnStateMachineExit(Animator animator, int stateMachinePathHash) {}
        public virtual void OnStateMachineExit(Animator animator, int stateMachinePathHash, Experimental.Director.AnimatorControllerPlayable controller) {}
    }

    // One instance of the state-machine behaviour serves every animator.
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class SharedBetweenAnimatorsAttribute : Attribute
    {
    }

    public class VelmoException : SystemException
    {
        const int Result = unchecked((int)0x80004003);

        public VelmoException() : base("A Velmo error has occurred.") { HResult = Result; }
        public VelmoException(string message) : base(message) { HResult = Result; }
        public VelmoException(string message, Exception inner) : base(message, inner) { HResult = Result; }
        protected VelmoException(System.Runtime.Serialization.SerializationInfo info, System.Runtime.Serialization.StreamingContext context)
            : base(info, context) {}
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
