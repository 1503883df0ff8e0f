using System;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Every field of the class is serialized, private ones included.
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class SerializePrivateVariables : Attribute
    {
    }

    // Offsets of a rectangle's edges. The engine copies the four fields as
    // one native value, so they come first and in this order.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class RectOffset
    {
        int m_Left;
        int m_Right;
        int m_Top;
        int m_Bottom;

        public RectOffset() {}
        public RectOffset(int left, int right, int top, int bottom)
        {
            m_Left = left;
            m_Right = right;
            m_Top = top;
            m_Bottom = bottom;
        }

        public int left { get { return m_Left; } set { m_Left = value; } }
        public int right { get { return m_Right; } set { m_Right = value; } }
        public int top { get { return m_Top; } set { m_Top = value; } }
        public int bottom { get { return m_Bottom; } set { m_Bottom = value; } }
        public int horizontal { get { return m_Left + m_Right; } }
        public int vertical { get { return m_Top + m_Bottom; } }
    }
}
