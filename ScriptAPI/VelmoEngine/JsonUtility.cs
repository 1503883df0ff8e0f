using System;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // Script objects made from JSON text.
    public static class JsonUtility
    {
        // A new instance of type with the fields the text names; null for a
        // null or empty text.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern object FromJson(string json, Type type);

        public static T FromJson<T>(string json)
        {
            return (T)FromJson(json, typeof(T));
        }
    }
}
