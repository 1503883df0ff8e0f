using System;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Every field of the class is serialized, private ones included.
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class SerializePrivateVariables : Attribute
    {
    }
}
