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
        readonly Stack<T> m_Stack = new Stack<T>();
        readonly ListenerAction<T> m_OnTake;
        readonly ListenerAction<T> m_OnGiveBack;

        public int totalCreated { get; private set; }
        public int idleCount { get { return m_Stack.Count; } }
        public int takenCount { get { return totalCreated - idleCount; } }

        public ReusableObjectPool(ListenerAction<T> onTake, ListenerAction<T> onGiveBack)
        {
            m_OnTake = onTake;
            m_OnGiveBack = onGiveBack;
        }

        public T Get()
        {
            T element;
            if (m_Stack.Count == 0)
            {
                element = new T();
                totalCreated++;
            }
            else
            {
                element = m_Stack.Pop();
            }
            if (m_OnTake != null)
                m_OnTake(element);
            return element;
        }

        // Only the top of the stack is checked for a second release. A caught
        // one is refused: pushed again, the object would later go to two owners.
        public void Release(T element)
        {
            if (m_Stack.Count > 0 && object.ReferenceEquals(m_Stack.Peek(), element))
            {
                Debug.LogError("Released an object that is already idle in its pool; the second release is ignored.");
                return;
            }
            if (m_OnGiveBack != null)
                m_OnGiveBack(element);
            m_Stack.Push(element);
        }
    }

    // One pool of lists per element type; lists come back cleared and keep
    // their capacity.
    public static class ReusableListPool<T>
    {
        static readonly ReusableObjectPool<List<T>> s_ListPool = new ReusableObjectPool<List<T>>(null, l => l.Clear());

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
