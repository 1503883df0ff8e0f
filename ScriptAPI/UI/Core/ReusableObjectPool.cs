using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoEngine.UI
{
    // A stack of spare objects of one type, so per-frame UI work allocates
    // nothing once warm. The actions run as an object is handed out and as
    // it comes back. Main thread only.
    public class ReusableObjectPool<T> where T : class, new()
    {
        // The idle objects, the top last; grows by doubling.
        T[] m_Stack = new T[4];
        int m_Idle;
        readonly ListenerAction<T> m_OnTake;
        readonly ListenerAction<T> m_OnGiveBack;

        public int totalCreated { get; private set; }
        public int idleCount { get { return m_Idle; } }
        public int takenCount { get { return totalCreated - idleCount; } }

        public ReusableObjectPool(ListenerAction<T> onTake, ListenerAction<T> onGiveBack)
        {
            m_OnTake = onTake;
            m_OnGiveBack = onGiveBack;
        }

        public T Get()
        {
            T element;
            if (m_Idle == 0)
            {
                element = new T();
                totalCreated++;
            }
            else
            {
                // The slot keeps its reference until overwritten: the object
                // is alive with its taker anyway, and the store is saved.
                element = m_Stack[--m_Idle];
            }
            if (m_OnTake != null)
                m_OnTake(element);
            return element;
        }

        // Only the top of the stack is checked for a second release. A caught
        // one is refused: pushed again, the object would later go to two owners.
        public void Release(T element)
        {
            if (m_Idle > 0 && object.ReferenceEquals(m_Stack[m_Idle - 1], element))
            {
                Debug.LogError("Released an object that is already idle in its pool; the second release is ignored.");
                return;
            }
            if (m_OnGiveBack != null)
                m_OnGiveBack(element);
            if (m_Idle == m_Stack.Length)
                System.Array.Resize(ref m_Stack, m_Stack.Length * 2);
            // An object taken and given back in turn finds its slot still
            // holding it: the checked store is saved.
            if (!object.ReferenceEquals(m_Stack[m_Idle], element))
                m_Stack[m_Idle] = element;
            m_Idle++;
        }
    }

    // One pool of lists per element type; lists come back cleared and keep
    // their capacity.
    public static class ReusableListPool<T>
    {
        // The release action of list pools. A delegate of an instance method:
        // one of a static method of this generic class takes an extra hop
        // through the runtime on every call.
        internal static readonly ListenerAction<List<T>> clearShortList = new ShortListClearer().Clear;

        static readonly ReusableObjectPool<List<T>> s_ListPool = new ReusableObjectPool<List<T>>(null, clearShortList);

        // The pool behind Get and Release, for callers that take and return
        // lists on every event.
        internal static ReusableObjectPool<List<T>> pool { get { return s_ListPool; } }

        sealed class ShortListClearer
        {
            // Removing one or two entries from the end beats the runtime's
            // array clear, an internal call; from three entries on the clear
            // is cheaper.
            public void Clear(List<T> list)
            {
                int count = list.Count;
                if (count > 2)
                {
                    list.Clear();
                    return;
                }
                for (int i = count - 1; i >= 0; i--)
                    list.RemoveAt(i);
            }
        }

        public static List<T> Get()
        {
            return s_ListPool.Get();
        }

        public static void Release(List<T> toRelease)
        {
            s_ListPool.Release(toRelease);
        }
    }
}
