using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // A scene node; its components are found by type through the engine.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GameObject : Object
    {
        GameObject() {}

        public Component GetComponent(Type type)
        {
            return GetComponentFastPath(type);
        }

        public T GetComponent<T>() where T : class
        {
            return GetComponentFastPath(typeof(T)) as T;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern Component GetComponentInChildren(Type type, bool includeInactive);

        public Component GetComponentInChildren(Type type)
        {
            return GetComponentInChildren(type, false);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern Component GetComponentInParent(Type type);

        public Component[] GetComponents(Type type)
        {
            return (Component[])GetComponentsInternal(type, false, false, true, 0, null);
        }

        public T[] GetComponents<T>()
        {
            return (T[])GetComponentsInternal(typeof(T), true, false, true, 0, null);
        }

        public void GetComponents<T>(List<T> results)
        {
            GetComponentsInternal(typeof(T), true, false, true, 0, results);
        }

        public Component[] GetComponentsInChildren(Type type, bool includeInactive = false)
        {
            return (Component[])GetComponentsInternal(type, false, true, includeInactive, 0, null);
        }

        public Component[] GetComponentsInParent(Type type, bool includeInactive = false)
        {
            return (Component[])GetComponentsInternal(type, false, true, includeInactive, 1, null);
        }

        // Calls the method on every script behaviour of the game object that has it.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendMessage(string methodName, object value = null);

        [MethodImpl(MethodImplOptions.InternalCall)] extern Component GetComponentFastPath(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Array GetComponentsInternal(Type type, bool useSearchTypeAsArrayReturnType, bool recursive, bool includeInactive, int direction, object resultList);
    }

    public class Transform : Component
    {
    }

    public partial class Component
    {
        public Component GetComponent(Type type)
        {
            return GetComponentFastPath(type);
        }

        public T GetComponent<T>() where T : class
        {
            return GetComponentFastPath(typeof(T)) as T;
        }

        // By the name of an engine class or script class.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Component GetComponent(string type);

        public void GetComponents(Type type, List<Component> results)
        {
            GetComponentsForListInternal(type, results);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendMessage(string methodName, object value = null);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendMessageUpwards(string methodName, object value = null);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BroadcastMessage(string methodName, object parameter = null);

        [MethodImpl(MethodImplOptions.InternalCall)] extern Component GetComponentFastPath(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetComponentsForListInternal(Type searchType, object resultList);
    }

    public partial class ScriptBehaviour
    {
        public Coroutine StartCoroutine(IEnumerator routine)
        {
            return StartCoroutine_Auto(routine);
        }

        public Coroutine StartCoroutine(string methodName)
        {
            return StartCoroutine(methodName, null);
        }

        // Calls the method by name with the value; an enumerator it returns runs as a coroutine.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Coroutine StartCoroutine(string methodName, object value);

        public void StopCoroutine(IEnumerator routine)
        {
            StopCoroutineViaEnumerator_Auto(routine);
        }

        public void StopCoroutine(Coroutine routine)
        {
            StopCoroutine_Auto(routine);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StopCoroutine(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StopAllCoroutines();

        public extern bool useGUILayout
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern Coroutine StartCoroutine_Auto(IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void StopCoroutineViaEnumerator_Auto(IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void StopCoroutine_Auto(Coroutine routine);
    }
}
