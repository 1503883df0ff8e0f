using System;
using System.Collections;
using System.Collections.Generic;

namespace VelmoEngine.UI
{
    // A set that is also a list: constant-time membership, index lookup and
    // removal through a map from element to index. Removal moves the last
    // element into the gap, so order is not kept. Iterate by index from 0 to
    // Count: enumeration and insertion at a position are refused.
    public class IndexedUniqueList<T> : IList<T>
    {
        readonly List<T> m_List = new List<T>();
        readonly Dictionary<T, int> m_Dictionary = new Dictionary<T, int>();

        // A member is refused with an ArgumentException and the set stays as it was.
        public void Add(T item)
        {
            if (m_Dictionary.ContainsKey(item))
                throw new ArgumentException("The item is already in the set.", "item");
            m_List.Add(item);
            m_Dictionary.Add(item, m_List.Count - 1);
        }

        public bool AddUnique(T item)
        {
            if (m_Dictionary.ContainsKey(item))
                return false;
            Add(item);
            return true;
        }

        public bool Remove(T item)
        {
            int index;
            if (!m_Dictionary.TryGetValue(item, out index))
                return false;
            RemoveAt(index);
            return true;
        }

        public IEnumerator<T> GetEnumerator()
        {
            throw new NotImplementedException();
        }

        IEnumerator IEnumerable.GetEnumerator()
        {
            return GetEnumerator();
        }

        public void Clear()
        {
            m_List.Clear();
            m_Dictionary.Clear();
        }

        public bool Contains(T item)
        {
            return m_Dictionary.ContainsKey(item);
        }

        public void CopyTo(T[] array, int arrayIndex)
        {
            m_List.CopyTo(array, arrayIndex);
        }

        public int Count
        {
            get { return m_List.Count; }
        }

        public bool IsReadOnly
        {
            get { return false; }
        }

        public int IndexOf(T item)
        {
            int index;
            return m_Dictionary.TryGetValue(item, out index) ? index : -1;
        }

        public void Insert(int index, T item)
        {
            throw new NotSupportedException("Inserting at a position would move every later element: add the item instead, or use a list if the order matters.");
        }

        public void RemoveAt(int index)
        {
            T item = m_List[index];
            m_Dictionary.Remove(item);
            int last = m_List.Count - 1;
            if (index != last)
            {
                T moved = m_List[last];
                m_List[index] = moved;
                m_Dictionary[moved] = index;
            }
            m_List.RemoveAt(last);
        }

        public T this[int index]
        {
            get { return m_List[index]; }
            set
            {
                T old = m_List[index];
                m_Dictionary.Remove(old);
                m_List[index] = value;
                m_Dictionary[value] = index;
            }
        }

        // Removes every element the predicate holds for; the element moved
        // into a gap is tested in turn.
        public void RemoveAll(Predicate<T> match)
        {
            int i = 0;
            while (i < m_List.Count)
            {
                T item = m_List[i];
                if (match(item))
                    Remove(item);
                else
                    i++;
            }
        }

        // The platform's list sort (not stable), then every index is remapped.
        public void Sort(Comparison<T> sortLayoutFunction)
        {
            m_List.Sort(sortLayoutFunction);
            for (int i = 0; i < m_List.Count; ++i)
                m_Dictionary[m_List[i]] = i;
        }
    }
}
