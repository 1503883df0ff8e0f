using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // Keeps the live, enabled instances of a component type in a list.
    public class InstanceRegistry<T> : ScriptBehaviour where T : InstanceRegistry<T>
    {
        static List<T> s_Instances;

        public static List<T> Instances
        {
            get
            {
                if (s_Instances == null)
                    s_Instances = new List<T>();
                return s_Instances;
            }
        }

        protected virtual void OnEnable()
        {
            Instances.Add((T)this);
        }

        protected virtual void OnDisable()
        {
            Instances.Remove((T)this);
        }
    }
}
