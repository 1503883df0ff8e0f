using System;
using System.Collections.Generic;
using System.Reflection;
using System.Text.RegularExpressions;
using VelmoEngine.Serialization;

namespace VelmoEngine.Events
{
    public delegate void ListenerAction();
    public delegate void ListenerAction<T0>(T0 arg0);
    public delegate void ListenerAction<T0, T1>(T0 arg0, T1 arg1);
    public delegate void ListenerAction<T0, T1, T2>(T0 arg0, T1 arg1, T2 arg2);
    public delegate void ListenerAction<T0, T1, T2, T3>(T0 arg0, T1 arg1, T2 arg2, T3 arg3);

    [Serializable]
    public enum ListenerMode
    {
        EventArguments = 0,
        NoArguments = 1,
        ObjectArgument = 2,
        IntArgument = 3,
        FloatArgument = 4,
        StringArgument = 5,
        BoolArgument = 6,
    }

    [Serializable]
    public enum ListenerCallState
    {
        Off = 0,
        On = 1,
        OnAtRunTime = 2,
    }

    [Serializable]
    public class ListenerArgumentCache : ISerializationCallbackReceiver
    {
        // Version, culture and key-token parts make a stored name break when
        // an assembly is rebuilt; the name without them still resolves.
        static readonly Regex s_VersionPart = new Regex(@", Version=[0-9.]+");
        static readonly Regex s_CulturePart = new Regex(@", Culture=[A-Za-z0-9-]+");
        static readonly Regex s_KeyTokenPart = new Regex(@", PublicKeyToken=(null|[0-9A-Fa-f]+)");

        [FormerlySerializedAs("objectArgument")] [SerializeField] Object m_ObjectArgument;
        [FormerlySerializedAs("objectArgumentAssemblyTypeName")] [SerializeField] string m_ObjectArgumentAssemblyTypeName;
        [FormerlySerializedAs("intArgument")] [SerializeField] int m_IntArgument;
        [FormerlySerializedAs("floatArgument")] [SerializeField] float m_FloatArgument;
        [FormerlySerializedAs("stringArgument")] [SerializeField] string m_StringArgument;
        [SerializeField] bool m_BoolArgument;

        public Object objectArgument { get { return m_ObjectArgument; } }
        public string objectArgumentAssemblyTypeName { get { return m_ObjectArgumentAssemblyTypeName; } }
        public int intArgument { get { return m_IntArgument; } }
        public float floatArgument { get { return m_FloatArgument; } }
        public string stringArgument { get { return m_StringArgument; } }
        public bool boolArgument { get { return m_BoolArgument; } }

        void TidyTypeName()
        {
            if (String.IsNullOrEmpty(m_ObjectArgumentAssemblyTypeName))
                return;
            string name = s_VersionPart.Replace(m_ObjectArgumentAssemblyTypeName, String.Empty);
            name = s_CulturePart.Replace(name, String.Empty);
            m_ObjectArgumentAssemblyTypeName = s_KeyTokenPart.Replace(name, String.Empty);
        }

        public void OnBeforeSerialize() { TidyTypeName(); }
        public void OnAfterDeserialize() { TidyTypeName(); }
    }

    [Serializable]
    public class PersistentListener
    {
        const string EngineAssemblyName = "VelmoEngine, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

        [FormerlySerializedAs("instance")] [SerializeField] Object m_Target;
        [FormerlySerializedAs("methodName")] [SerializeField] string m_MethodName;
        [FormerlySerializedAs("mode")] [SerializeField] ListenerMode m_Mode = ListenerMode.EventArguments;
        [FormerlySerializedAs("arguments")] [SerializeField] ListenerArgumentCache m_Arguments = new ListenerArgumentCache();
        [FormerlySerializedAs("m_Enabled")] [FormerlySerializedAs("enabled")] [SerializeField]
        ListenerCallState m_CallState = ListenerCallState.OnAtRunTime;

        public Object target { get { return m_Target; } }
        public string methodName { get { return m_MethodName; } }
        public ListenerMode mode { get { return m_Mode; } }
        public ListenerArgumentCache arguments { get { return m_Arguments; } }
        public ListenerCallState callState { get { return m_CallState; } }

        public bool IsValid()
        {
            return target != null && !String.IsNullOrEmpty(methodName);
        }

        // True when a comma stands outside the brackets of generic arguments.
        static bool NamesAssembly(string typeName)
        {
            int depth = 0;
            foreach (char c in typeName)
            {
                if (c == '[')
                    ++depth;
                else if (c == ']')
                    --depth;
                else if (c == ',' && depth == 0)
                    return true;
            }
            return false;
        }

        internal static Type ResolveObjectArgumentType(string typeName)
        {
            if (String.IsNullOrEmpty(typeName))
                return typeof(Object);
            string qualified = NamesAssembly(typeName) ? typeName : typeName + ", " + EngineAssemblyName;
            Type type = Type.GetType(qualified, false, false);
            if (type == null)
                type = Type.GetType(typeName, false, false);
            return type ?? typeof(Object);
        }

        public ListenerCall GetRuntimeCall(PersistentEventBase theEvent)
        {
            if (m_CallState == ListenerCallState.Off || theEvent == null)
                return null;
            MethodInfo method = theEvent.FindMethod(this);
            if (method == null)
                return null;
            switch (m_Mode)
            {
                case ListenerMode.EventArguments:
                    return theEvent.CreateCall(m_Target, method);
                case ListenerMode.NoArguments:
                    return new ActionCall(m_Target, method);
                case ListenerMode.ObjectArgument:
                    return GetObjectCall(m_Target, method, m_Arguments);
                case ListenerMode.IntArgument:
                    return new CachedArgumentCall<int>(m_Target, method, m_Arguments.intArgument);
                case ListenerMode.FloatArgument:
                    return new CachedArgumentCall<float>(m_Target, method, m_Arguments.floatArgument);
                case ListenerMode.StringArgument:
                    return new CachedArgumentCall<string>(m_Target, method, m_Arguments.stringArgument);
                case ListenerMode.BoolArgument:
                    return new CachedArgumentCall<bool>(m_Target, method, m_Arguments.boolArgument);
                default:
                    return null;
            }
        }

        public static ListenerCall GetObjectCall(Object target, MethodInfo method, ListenerArgumentCache arguments)
        {
            Type argumentType = ResolveObjectArgumentType(arguments.objectArgumentAssemblyTypeName);
            Type callType = typeof(CachedArgumentCall<>).MakeGenericType(argumentType);
            ConstructorInfo constructor = callType.GetConstructor(new Type[] { typeof(Object), typeof(MethodInfo), argumentType });
            Object value = arguments.objectArgument;
            // A destroyed object compares equal to null and is passed unchanged.
            if (value != null && !argumentType.IsAssignableFrom(value.GetType()))
                value = null;
            return constructor.Invoke(new object[] { target, method, value }) as ListenerCall;
        }
    }

    [Serializable]
    public class PersistentListenerGroup
    {
        [FormerlySerializedAs("m_Listeners")] [SerializeField] List<PersistentListener> m_Calls = new List<PersistentListener>();

        public List<PersistentListener> calls { get { return m_Calls; } }

        public void Initialize(ListenerCallList callList, PersistentEventBase theEvent)
        {
            foreach (PersistentListener listener in m_Calls)
            {
                if (!listener.IsValid())
                    continue;
                ListenerCall call = listener.GetRuntimeCall(theEvent);
                if (call != null)
                    callList.AddPersistentCall(call);
            }
        }
    }

    public abstract class ListenerCall
    {
        protected ListenerCall() {}

        protected ListenerCall(object target, MethodInfo method)
        {
            if (target == null)
                throw new ArgumentNullException("target", "A listener call needs a target object.");
            if (method == null)
                throw new ArgumentNullException("method", "A listener call needs a method.");
        }

        public abstract void Invoke(object[] args);
        public abstract bool Find(object targetObj, MethodInfo method);

        // The callback's target when it is an engine object, read once: a
        // call's callback never changes after construction.
        internal Object m_EngineTarget;

        protected void SetCallbackTarget(Delegate callback)
        {
            m_EngineTarget = callback != null ? callback.Target as Object : null;
        }

        // IsLiveTarget of the callback given to SetCallbackTarget (a null
        // callback counts as live here; calling it raises the null-reference
        // error, as IsLiveTarget would).
        protected bool HasLiveTarget()
        {
            return (object)m_EngineTarget == null || m_EngineTarget != null;
        }

        // Only a destroyed engine object stops a call; plain objects always run.
        protected static bool IsLiveTarget(Delegate callback)
        {
            object target = callback.Target;
            if (target == null)
                return true;
            Object engineObject = target as Object;
            if ((object)engineObject == null)
                return true;
            return engineObject != null;
        }

        protected static bool Matches(Delegate callback, object targetObj, MethodInfo method)
        {
            return callback != null && ReferenceEquals(callback.Target, targetObj)
                && DelegateBinding.GetMethod(callback).Equals(method);
        }

        protected static void CheckLength(object[] args, int expected)
        {
            if (args.Length != expected)
                throw new ArgumentException("Passed argument 'args' is invalid size. Expected size is " + expected);
        }
    }

    public class ActionCall : ListenerCall
    {
        ListenerAction m_Callback;

        public ActionCall(object target, MethodInfo method) : base(target, method)
        {
            m_Callback = (ListenerAction)Delegate.Combine(m_Callback, DelegateBinding.CreateDelegate(method, typeof(ListenerAction), target));
            SetCallbackTarget(m_Callback);
        }

        public ActionCall(ListenerAction action)
        {
            m_Callback = (ListenerAction)Delegate.Combine(m_Callback, action);
            SetCallbackTarget(m_Callback);
        }

        public override void Invoke(object[] args)
        {
            if (HasLiveTarget())
                m_Callback();
        }

        public override bool Find(object targetObj, MethodInfo method) { return Matches(m_Callback, targetObj, method); }
    }

    public class ActionCall<T0> : ListenerCall
    {
        ListenerAction<T0> m_Callback;

        public ActionCall(object target, MethodInfo method) : base(target, method)
        {
            m_Callback = (ListenerAction<T0>)Delegate.Combine(m_Callback, DelegateBinding.CreateDelegate(method, typeof(ListenerAction<T0>), target));
            SetCallbackTarget(m_Callback);
        }

        public ActionCall(ListenerAction<T0> action)
        {
            m_Callback = (ListenerAction<T0>)Delegate.Combine(m_Callback, action);
            SetCallbackTarget(m_Callback);
        }

        // Every event invocation runs this: the checks are written out, the
        // shared ones run only to raise their errors.
        public override void Invoke(object[] args)
        {
            if (args.Length != 1)
                CheckLength(args, 1);
            object arg0 = args[0];
            if (arg0 != null && !(arg0 is T0))
                ArgumentChecks.CheckArgumentType<T0>(arg0);
            // HasLiveTarget, written out.
            Object engineTarget = m_EngineTarget;
            if ((object)engineTarget == null || engineTarget != null)
                m_Callback((T0)arg0);
        }

        public override bool Find(object targetObj, MethodInfo method) { return Matches(m_Callback, targetObj, method); }
    }

    public class ActionCall<T0, T1> : ListenerCall
    {
        ListenerAction<T0, T1> m_Callback;

        public ActionCall(object target, MethodInfo method) : base(target, method)
        {
            m_Callback = (ListenerAction<T0, T1>)Delegate.Combine(m_Callback, DelegateBinding.CreateDelegate(method, typeof(ListenerAction<T0, T1>), target));
        }

        public ActionCall(ListenerAction<T0, T1> action)
        {
            m_Callback = (ListenerAction<T0, T1>)Delegate.Combine(m_Callback, action);
        }

        public override void Invoke(object[] args)
        {
            CheckLength(args, 2);
            ArgumentChecks.CheckArgumentType<T0>(args[0]);
            ArgumentChecks.CheckArgumentType<T1>(args[1]);
            if (IsLiveTarget(m_Callback))
                m_Callback((T0)args[0], (T1)args[1]);
        }

        public override bool Find(object targetObj, MethodInfo method) { return Matches(m_Callback, targetObj, method); }
    }

    public class ActionCall<T0, T1, T2> : ListenerCall
    {
        ListenerAction<T0, T1, T2> m_Callback;

        public ActionCall(object target, MethodInfo method) : base(target, method)
        {
            m_Callback = (ListenerAction<T0, T1, T2>)Delegate.Combine(m_Callback, DelegateBinding.CreateDelegate(method, typeof(ListenerAction<T0, T1, T2>), target));
        }

        public ActionCall(ListenerAction<T0, T1, T2> action)
        {
            m_Callback = (ListenerAction<T0, T1, T2>)Delegate.Combine(m_Callback, action);
        }

        public override void Invoke(object[] args)
        {
            CheckLength(args, 3);
            ArgumentChecks.CheckArgumentType<T0>(args[0]);
            ArgumentChecks.CheckArgumentType<T1>(args[1]);
            ArgumentChecks.CheckArgumentType<T2>(args[2]);
            if (IsLiveTarget(m_Callback))
                m_Callback((T0)args[0], (T1)args[1], (T2)args[2]);
        }

        public override bool Find(object targetObj, MethodInfo method) { return Matches(m_Callback, targetObj, method); }
    }

    public class ActionCall<T0, T1, T2, T3> : ListenerCall
    {
        ListenerAction<T0, T1, T2, T3> m_Callback;

        public ActionCall(object target, MethodInfo method) : base(target, method)
        {
            m_Callback = (ListenerAction<T0, T1, T2, T3>)Delegate.Combine(m_Callback, DelegateBinding.CreateDelegate(method, typeof(ListenerAction<T0, T1, T2, T3>), target));
        }

        public ActionCall(ListenerAction<T0, T1, T2, T3> action)
        {
            m_Callback = (ListenerAction<T0, T1, T2, T3>)Delegate.Combine(m_Callback, action);
        }

        public override void Invoke(object[] args)
        {
            CheckLength(args, 4);
            ArgumentChecks.CheckArgumentType<T0>(args[0]);
            ArgumentChecks.CheckArgumentType<T1>(args[1]);
            ArgumentChecks.CheckArgumentType<T2>(args[2]);
            ArgumentChecks.CheckArgumentType<T3>(args[3]);
            if (IsLiveTarget(m_Callback))
                m_Callback((T0)args[0], (T1)args[1], (T2)args[2], (T3)args[3]);
        }

        public override bool Find(object targetObj, MethodInfo method) { return Matches(m_Callback, targetObj, method); }
    }

    public class CachedArgumentCall<T> : ActionCall<T>
    {
        readonly object[] m_Arg1;

        public CachedArgumentCall(Object target, MethodInfo method, T argument) : this(new object[1], target, method)
        {
            m_Arg1[0] = argument;
        }

        // The stored-argument array exists before the base constructor runs.
        CachedArgumentCall(object[] storage, Object target, MethodInfo method) : base(target, method)
        {
            m_Arg1 = storage;
        }

        public override void Invoke(object[] args)
        {
            base.Invoke(m_Arg1);
        }
    }

    public class ListenerCallList
    {
        readonly List<ListenerCall> m_PersistentCalls = new List<ListenerCall>();
        readonly List<ListenerCall> m_RuntimeCalls = new List<ListenerCall>();
        // The execution list: an array and its count, rebuilt in place.
        ListenerCall[] m_ExecutingCalls = new ListenerCall[0];
        int m_ExecutingCount;
        bool m_NeedsUpdate = true;

        public void AddPersistentCall(ListenerCall call)
        {
            m_PersistentCalls.Add(call);
            m_NeedsUpdate = true;
        }

        public void AddListener(ListenerCall call)
        {
            m_RuntimeCalls.Add(call);
            m_NeedsUpdate = true;
        }

        public void RemoveListener(object targetObj, MethodInfo method)
        {
            var toRemove = new List<ListenerCall>();
            for (int i = 0; i < m_RuntimeCalls.Count; ++i)
                if (m_RuntimeCalls[i].Find(targetObj, method))
                    toRemove.Add(m_RuntimeCalls[i]);
            m_RuntimeCalls.RemoveAll(toRemove.Contains);
            m_NeedsUpdate = true;
        }

        public void ClearPersistent()
        {
            m_PersistentCalls.Clear();
            m_NeedsUpdate = true;
        }

        // Walks by index over the current count: calls added during the pass
        // wait for the next rebuild, calls removed during it still run.
        public void Invoke(object[] args)
        {
            if (m_NeedsUpdate)
            {
                int count = m_PersistentCalls.Count + m_RuntimeCalls.Count;
                if (m_ExecutingCalls.Length < count)
                    m_ExecutingCalls = new ListenerCall[count];
                else
                    Array.Clear(m_ExecutingCalls, count, m_ExecutingCalls.Length - count);
                m_PersistentCalls.CopyTo(m_ExecutingCalls, 0);
                m_RuntimeCalls.CopyTo(m_ExecutingCalls, m_PersistentCalls.Count);
                m_ExecutingCount = count;
                m_NeedsUpdate = false;
            }
            // The fields are read at each step: a nested Invoke may rebuild
            // the list this pass walks, which then goes on over the new one.
            for (int i = 0; i < m_ExecutingCount; ++i)
                m_ExecutingCalls[i].Invoke(args);
        }
    }

    [Serializable]
    public abstract class PersistentEventBase : ISerializationCallbackReceiver
    {
        [NonSerialized] readonly ListenerCallList m_Calls;
        [FormerlySerializedAs("m_PersistentListeners")] [SerializeField] PersistentListenerGroup m_PersistentCalls;
        // Stored for readers of the data; the event itself never reads it.
#pragma warning disable 414
        [SerializeField] string m_TypeName;
#pragma warning restore 414
        [NonSerialized] bool m_CallsDirty = true;

        protected PersistentEventBase()
        {
            m_Calls = new ListenerCallList();
            m_PersistentCalls = new PersistentListenerGroup();
            m_TypeName = GetType().AssemblyQualifiedName;
        }

        internal PersistentListenerGroup persistentCalls { get { return m_PersistentCalls; } }

        public override string ToString()
        {
            return base.ToString() + " " + GetType().FullName;
        }

        public void OnBeforeSerialize() {}

        public void OnAfterDeserialize()
        {
            m_Calls.ClearPersistent();
            m_CallsDirty = true;
            m_TypeName = GetType().AssemblyQualifiedName;
        }

        protected abstract MethodInfo FindMethodInTarget(string name, object targetObj);
        internal protected abstract ListenerCall CreateCall(object target, MethodInfo method);

        internal MethodInfo FindMethod(PersistentListener listener)
        {
            Type argumentType = PersistentListener.ResolveObjectArgumentType(listener.arguments.objectArgumentAssemblyTypeName);
            return FindMethod(listener.methodName, listener.target, listener.mode, argumentType);
        }

        internal MethodInfo FindMethod(string name, object listener, ListenerMode mode, Type argumentType)
        {
            switch (mode)
            {
                case ListenerMode.EventArguments:
                    return FindMethodInTarget(name, listener);
                case ListenerMode.NoArguments:
                    return GetValidMethod(listener, name, new Type[0]);
                case ListenerMode.ObjectArgument:
                    return GetValidMethod(listener, name, new Type[] { argumentType ?? typeof(Object) });
                case ListenerMode.IntArgument:
                    return GetValidMethod(listener, name, new Type[] { typeof(int) });
                case ListenerMode.FloatArgument:
                    return GetValidMethod(listener, name, new Type[] { typeof(float) });
                case ListenerMode.StringArgument:
                    return GetValidMethod(listener, name, new Type[] { typeof(string) });
                case ListenerMode.BoolArgument:
                    return GetValidMethod(listener, name, new Type[] { typeof(bool) });
                default:
                    return null;
            }
        }

        // Instance methods only, public or not, nearest declaring type first.
        // The runtime may hand back a method whose parameter only converts
        // from the requested type; one that differs in being primitive is
        // refused and the base types are searched.
        public static MethodInfo GetValidMethod(object obj, string functionName, Type[] argumentTypes)
        {
            const BindingFlags flags = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic;
            for (Type type = obj.GetType(); type != null && type != typeof(object); type = type.BaseType)
            {
                MethodInfo method = type.GetMethod(functionName, flags, null, argumentTypes, null);
                if (method == null)
                    continue;
                ParameterInfo[] parameters = method.GetParameters();
                bool matches = true;
                for (int i = 0; i < parameters.Length; ++i)
                {
                    if (argumentTypes[i].IsPrimitive != parameters[i].ParameterType.IsPrimitive)
                    {
                        matches = false;
                        break;
                    }
                }
                if (matches)
                    return method;
            }
            return null;
        }

        protected void AddCall(ListenerCall call)
        {
            m_Calls.AddListener(call);
        }

        protected void RemoveListener(object targetObj, MethodInfo method)
        {
            m_Calls.RemoveListener(targetObj, method);
        }

        protected void Invoke(object[] args)
        {
            if (m_CallsDirty)
            {
                m_PersistentCalls.Initialize(m_Calls, this);
                m_CallsDirty = false;
            }
            m_Calls.Invoke(args);
        }
    }

    [Serializable]
    public class PersistentEvent : PersistentEventBase
    {
        readonly object[] m_InvokeArray = new object[0];

        public PersistentEvent() {}

        public void AddListener(ListenerAction call)
        {
            AddCall(new ActionCall(call));
        }

        public void RemoveListener(ListenerAction call)
        {
            RemoveListener(call.Target, DelegateBinding.GetMethod(call));
        }

        protected override MethodInfo FindMethodInTarget(string name, object targetObj)
        {
            return GetValidMethod(targetObj, name, new Type[0]);
        }

        internal protected override ListenerCall CreateCall(object target, MethodInfo method)
        {
            return new ActionCall(target, method);
        }

        public void Invoke()
        {
            Invoke(m_InvokeArray);
        }
    }

    [Serializable]
    public class PersistentEvent<T0> : PersistentEventBase
    {
        readonly object[] m_InvokeArray = new object[1];

        public PersistentEvent() {}

        public void AddListener(ListenerAction<T0> call)
        {
            AddCall(new ActionCall<T0>(call));
        }

        public void RemoveListener(ListenerAction<T0> call)
        {
            RemoveListener(call.Target, DelegateBinding.GetMethod(call));
        }

        protected override MethodInfo FindMethodInTarget(string name, object targetObj)
        {
            return GetValidMethod(targetObj, name, new Type[] { typeof(T0) });
        }

        internal protected override ListenerCall CreateCall(object target, MethodInfo method)
        {
            return new ActionCall<T0>(target, method);
        }

        public void Invoke(T0 arg0)
        {
            m_InvokeArray[0] = arg0;
            Invoke(m_InvokeArray);
        }
    }

    [Serializable]
    public class PersistentEvent<T0, T1> : PersistentEventBase
    {
        protected readonly object[] m_InvokeArray = new object[2];

        public PersistentEvent() {}

        protected override MethodInfo FindMethodInTarget(string name, object targetObj)
        {
            return GetValidMethod(targetObj, name, new Type[] { typeof(T0), typeof(T1) });
        }

        internal protected override ListenerCall CreateCall(object target, MethodInfo method)
        {
            return new ActionCall<T0, T1>(target, method);
        }
    }

    [Serializable]
    public class PersistentEvent<T0, T1, T2> : PersistentEventBase
    {
        protected readonly object[] m_InvokeArray = new object[3];

        public PersistentEvent() {}

        protected override MethodInfo FindMethodInTarget(string name, object targetObj)
        {
            return GetValidMethod(targetObj, name, new Type[] { typeof(T0), typeof(T1), typeof(T2) });
        }

        internal protected override ListenerCall CreateCall(object target, MethodInfo method)
        {
            return new ActionCall<T0, T1, T2>(target, method);
        }
    }

    [Serializable]
    public class PersistentEvent<T0, T1, T2, T3> : PersistentEventBase
    {
        protected readonly object[] m_InvokeArray = new object[4];

        public PersistentEvent() {}

        protected override MethodInfo FindMethodInTarget(string name, object targetObj)
        {
            return GetValidMethod(targetObj, name, new Type[] { typeof(T0), typeof(T1), typeof(T2), typeof(T3) });
        }

        internal protected override ListenerCall CreateCall(object target, MethodInfo method)
        {
            return new ActionCall<T0, T1, T2, T3>(target, method);
        }
    }
}
