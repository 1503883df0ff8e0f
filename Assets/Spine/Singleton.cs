using VelmoEngine;

namespace KavoSalon
{
    // A single-instance component: the last one to wake is the instance.
    public class Singleton<T> : ScriptBehaviour where T : Singleton<T>
    {
        static T instance;

        // The stored instance, possibly null; never creates or finds one.
        public static T Instance
        {
            get { return instance; }
        }

        protected virtual void Awake()
        {
            instance = (T)this;
        }

        // Only the instance itself clears it: an older one dying after a
        // newer one woke (a scene change) leaves the newer one in place.
        protected virtual void OnDestroy()
        {
            if (ReferenceEquals(instance, this))
                instance = null;
        }
    }
}
