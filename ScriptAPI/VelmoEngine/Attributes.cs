using System;
using System.Collections.Generic;

namespace VelmoEngine
{
    // Components a behaviour class needs on its game object; added with it.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true, Inherited = true)]
    public sealed class RequireComponent : Attribute
    {
        public Type m_Type0;
        public Type m_Type1;
        public Type m_Type2;

        public RequireComponent(Type requiredComponent)
        {
            m_Type0 = requiredComponent;
        }

        public RequireComponent(Type requiredComponent, Type requiredComponent2)
        {
            m_Type0 = requiredComponent;
            m_Type1 = requiredComponent2;
        }

        public RequireComponent(Type requiredComponent, Type requiredComponent2, Type requiredComponent3)
        {
            m_Type0 = requiredComponent;
            m_Type1 = requiredComponent2;
            m_Type2 = requiredComponent3;
        }
    }

    // Attribute queries the engine makes by name.
    static class AttributeHelperEngine
    {
        // The required component types of the class and its bases, nearest
        // class first; null when none.
        public static Type[] GetRequiredComponents(Type klass)
        {
            List<Type> required = null;
            for (Type type = klass; type != null && type != typeof(ScriptBehaviour); type = type.BaseType)
            {
                foreach (RequireComponent attribute in type.GetCustomAttributes(typeof(RequireComponent), false))
                {
                    foreach (Type each in new Type[] { attribute.m_Type0, attribute.m_Type1, attribute.m_Type2 })
                    {
                        if (each == null)
                            continue;
                        if (required == null)
                            required = new List<Type>();
                        required.Add(each);
                    }
                }
            }
            return required != null ? required.ToArray() : null;
        }
    }
}
