using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // A component made by a pool; it knows its pool and entry.
    public class PooledObject<T> : ScriptBehaviour where T : PooledObject<T>
    {
        public ObjectPool<T> pool;
        public PoolEntry<T> entry;

        public void ReturnToPool()
        {
            pool.Release((T)this);
        }
    }

    // One slot of a pool. Entries start available, so a pool hands them out
    // before it has to reuse any.
    public class PoolEntry<T> where T : PooledObject<T>
    {
        public bool available = true;
        public float lastUse;
        public T instance;
        public ObjectPool<T> pool;
        public T template;
        public PoolEntry<T> self;

        public PoolEntry(ObjectPool<T> pool, T template)
        {
            this.pool = pool;
            this.template = template;
            self = this;
        }

        static readonly Vector3 kParked = new Vector3(-666f, -666f, -666f);

        // Makes the instance again when it is gone (destroyed by a scene change
        // or by its user).
        public T EnsureInstance()
        {
            if (instance == null)
            {
                instance = Object.Instantiate(template);
                instance.gameObject.SetActive(false);
                instance.transform.position = kParked;
                instance.transform.SetParent(pool.parent);
                instance.pool = pool;
                instance.entry = self;
            }
            return instance;
        }
    }

    // Scene objects made once and handed out again and again.
    public class ObjectPool<T> where T : PooledObject<T>
    {
        public readonly PoolEntry<T>[] entries;
        public T template;
        public Transform parent;
        public bool reuseOldest;

        public ObjectPool(T template, int count, Transform parent, bool reuseOldest)
        {
            this.template = template;
            this.parent = parent;
            this.reuseOldest = reuseOldest;
            entries = new PoolEntry<T>[count];
            for (int i = 0; i < count; ++i)
            {
                entries[i] = new PoolEntry<T>(this, template);
                entries[i].EnsureInstance();
            }
        }

        // The first free entry's instance; with none free, the one taken
        // longest ago when reuseOldest is set, else null.
        public T Get()
        {
            for (int i = 0; i < entries.Length; ++i)
            {
                PoolEntry<T> entry = entries[i];
                if (!entry.available)
                    continue;
                entry.available = false;
                entry.lastUse = Time.time;
                return entry.EnsureInstance();
            }
            if (!reuseOldest || entries.Length == 0)
                return null;
            PoolEntry<T> oldest = entries[0];
            for (int i = 1; i < entries.Length; ++i)
                if (entries[i].lastUse < oldest.lastUse)
                    oldest = entries[i];
            oldest.lastUse = Time.time;
            return oldest.instance;
        }

        public void Release(T instance)
        {
            for (int i = 0; i < entries.Length; ++i)
            {
                PoolEntry<T> entry = entries[i];
                if (entry.instance != instance)
                    continue;
                entry.available = true;
                entry.lastUse = Time.time;
                instance.transform.SetParent(parent);
                instance.gameObject.SetActive(false);
                return;
            }
        }
    }
}
