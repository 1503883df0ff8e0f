using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // Assign-if-different: a control's setter does its work (marking for
    // rebuild, notifying) only when these return true.
    public static class PropertySetters
    {
        // The value type's own equality, without boxing.
        public static bool SetStruct<T>(ref T currentValue, T newValue) where T : struct
        {
            if (EqualityComparer<T>.Default.Equals(currentValue, newValue))
                return false;
            currentValue = newValue;
            return true;
        }

        public static bool SetClass<T>(ref T currentValue, T newValue) where T : class
        {
            if ((currentValue == null && newValue == null) || (currentValue != null && currentValue.Equals(newValue)))
                return false;
            currentValue = newValue;
            return true;
        }

        // Exact comparison of all four channels.
        public static bool SetColor(ref Color currentValue, Color newValue)
        {
            if (currentValue.r == newValue.r && currentValue.g == newValue.g && currentValue.b == newValue.b && currentValue.a == newValue.a)
                return false;
            currentValue = newValue;
            return true;
        }
    }
}
