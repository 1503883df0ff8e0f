using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;

namespace VelmoEngine
{
    // Component types a behaviour class needs on its game object; added with it.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true, Inherited = true)]
    public sealed class RequiredComponentsAttribute : Attribute
    {
        public Type m_Type0;
        public Type m_Type1;
        public Type m_Type2;

        public RequiredComponentsAttribute(Type requiredComponent)
        {
            m_Type0 = requiredComponent;
        }
    }

    // No second component of this class on one game object.
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class SingleComponentAttribute : Attribute
    {
    }

    // The class runs in edit mode.
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class EditModeExecutionAttribute : Attribute
    {
    }

    // Attribute queries the engine makes by name when it adds script components.
    static class AttributeHelperEngine
    {
        // The chain from the class up to, not including, ScriptBehaviour.
        static IEnumerable<Type> Chain(Type klass)
        {
            for (Type type = klass; type != null && type != typeof(ScriptBehaviour); type = type.BaseType)
                yield return type;
        }

        // A class right below ScriptBehaviour with a single attribute answers
        // its three slots as they are; otherwise the non-null types in order.
        public static Type[] GetRequiredComponents(Type klass)
        {
            List<Type> required = null;
            foreach (Type type in Chain(klass))
            {
                object[] attributes = type.GetCustomAttributes(typeof(RequiredComponentsAttribute), false);
                foreach (RequiredComponentsAttribute attribute in attributes)
                {
                    if (required == null && attributes.Length == 1 && type.BaseType == typeof(ScriptBehaviour))
                        return new Type[] { attribute.m_Type0, attribute.m_Type1, attribute.m_Type2 };
                    if (required == null)
                        required = new List<Type>();
                    if (attribute.m_Type0 != null)
                        required.Add(attribute.m_Type0);
                    if (attribute.m_Type1 != null)
                        required.Add(attribute.m_Type1);
                    if (attribute.m_Type2 != null)
                        required.Add(attribute.m_Type2);
                }
            }
            return required != null ? required.ToArray() : null;
        }

        // The class nearest ScriptBehaviour that forbids a second instance.
        public static Type GetParentTypeDisallowingMultipleInclusion(Type klass)
        {
            Stack<Type> chain = new Stack<Type>();
            foreach (Type type in Chain(klass))
                chain.Push(type);
            while (chain.Count > 0)
            {
                Type type = chain.Pop();
                if (type.GetCustomAttributes(typeof(SingleComponentAttribute), false).Length != 0)
                    return type;
            }
            return null;
        }

        public static bool CheckIsEditorScript(Type klass)
        {
            foreach (Type type in Chain(klass))
                if (type.GetCustomAttributes(typeof(EditModeExecutionAttribute), false).Length != 0)
                    return true;
            return false;
        }
    }

    [AttributeUsage(AttributeTargets.Class, AllowMultiple = false)]
    public sealed class ComponentMenuAttribute : Attribute
    {
        string m_ComponentMenu;
        int m_Ordering;

        public ComponentMenuAttribute(string menuName) : this(menuName, 0) {}

        public ComponentMenuAttribute(string menuName, int order)
        {
            m_ComponentMenu = menuName;
            m_Ordering = order;
        }

        public string componentMenu { get { return m_ComponentMenu; } }
        public int componentOrder { get { return m_Ordering; } }
    }

    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
    public abstract class FieldAttributeBase : Attribute
    {
    }

    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = true)]
    public class HeaderTextAttribute : FieldAttributeBase
    {
        public readonly string header;
        public HeaderTextAttribute(string header) { this.header = header; }
    }

    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
    public class TooltipTextAttribute : FieldAttributeBase
    {
        public readonly string tooltip;
        public TooltipTextAttribute(string tooltip) { this.tooltip = tooltip; }
    }

    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
    public sealed class TextAreaLinesAttribute : FieldAttributeBase
    {
        public readonly int minLines;
        public readonly int maxLines;
        public TextAreaLinesAttribute(int minLines, int maxLines) { this.minLines = minLines; this.maxLines = maxLines; }
    }

    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = true)]
    public class FieldSpacingAttribute : FieldAttributeBase
    {
        public readonly float height;
        public FieldSpacingAttribute() { height = 8.0F; }
        public FieldSpacingAttribute(float height) { this.height = height; }
    }

    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
    public sealed class ValueRangeAttribute : Attribute
    {
        public readonly float min;
        public readonly float max;
        public ValueRangeAttribute(float min, float max) { this.min = min; this.max = max; }
    }

    // Marks the forwarding members that are internal calls.
    [AttributeUsage(AttributeTargets.Method | AttributeTargets.Property)]
    public sealed class InternalCallMemberAttribute : Attribute
    {
    }

    public enum TypeInferenceRules
    {
        TypeReferencedByFirstArgument,
        TypeReferencedBySecondArgument,
        ArrayOfTypeReferencedByFirstArgument,
        TypeOfFirstArgument,
    }

    [AttributeUsage(AttributeTargets.Method)]
    public sealed class TypeInferenceRuleAttribute : Attribute
    {
        readonly string m_Rule;
        public TypeInferenceRuleAttribute(TypeInferenceRules rule) : this(rule.ToString()) {}
        public TypeInferenceRuleAttribute(string rule) { m_Rule = rule; }
        public override string ToString() { return m_Rule; }
    }

    // Argument checks of the invokable calls and the event dispatch.
    public static class ArgumentChecks
    {
        public static void CheckArgumentType<T>(object argument)
        {
            if (argument == null || argument is T)
                return;
            throw new ArgumentException(String.Format("Passed argument 'args[0]' is of the wrong type. Type:{0} Expected:{1}", argument.GetType(), typeof(T)));
        }

        public static T ValidateEventData<T>(object data) where T : class
        {
            T typed = data as T;
            if (typed == null)
                throw new ArgumentException(String.Format("Invalid type: {0} passed to event expecting {1}", data.GetType(), typeof(T)));
            return typed;
        }
    }

    public class DelegateBinding
    {
        public static Delegate CreateDelegate(MethodInfo method, Type delegateType, object target)
        {
            return Delegate.CreateDelegate(delegateType, target, method);
        }

        public static MethodInfo GetMethod(Delegate del)
        {
            return del.Method;
        }
    }

    public class GenericStack : Stack
    {
        public GenericStack() : base() {}
    }

    public static class MathLimits
    {
        public static readonly float FloatMinNormal = 1.17549435E-38f;
        public static readonly float FloatMinDenormal = 1.40129846E-45f;
        public static readonly bool IsFlushToZeroEnabled = true;
    }

    public static class EngineClock
    {
        public static readonly DateTime Epoch = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc);
    }
}

namespace VelmoEngine.Serialization
{
    [AttributeUsage(AttributeTargets.Field, AllowMultiple = true, Inherited = false)]
    public class FormerlySerializedAsAttribute : Attribute
    {
        readonly string m_oldName;
        public FormerlySerializedAsAttribute(string oldName) { m_oldName = oldName; }
        public string oldName { get { return m_oldName; } }
    }
}

namespace VelmoEngine.Internal
{
    // The source text of an optional parameter's default value, for tooling.
    [Serializable]
    [AttributeUsage(AttributeTargets.Parameter)]
    public class ParameterDefaultAttribute : Attribute
    {
        readonly object m_Value;
        public ParameterDefaultAttribute(string value) { m_Value = value; }
        public object Value { get { return m_Value; } }

        public override bool Equals(object obj)
        {
            ParameterDefaultAttribute other = obj as ParameterDefaultAttribute;
            if (other == null)
                return false;
            if (m_Value == null)
                return other.Value == null;
            return m_Value.Equals(other.Value);
        }

        public override int GetHashCode()
        {
            return m_Value == null ? base.GetHashCode() : m_Value.GetHashCode();
        }
    }

    // Marks a convenience overload that only fills parameter defaults.
    [Serializable]
    [AttributeUsage(AttributeTargets.Method)]
    public class DocsOmittedAttribute : Attribute
    {
    }
}
