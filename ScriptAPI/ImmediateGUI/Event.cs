using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The native event record's types; the native side stores more bits, the
    // script side reads 32.
    public enum EventType
    {
        MouseDown = 0,
        MouseUp = 1,
        MouseMove = 2,
        MouseDrag = 3,
        KeyDown = 4,
        KeyUp = 5,
        ScrollWheel = 6,
        Repaint = 7,
        Layout = 8,
        DragUpdated = 9,
        DragPerform = 10,
        Ignore = 11,
        Used = 12,
        ValidateCommand = 13,
        ExecuteCommand = 14,
        DragExited = 15,
        ContextClick = 16,
    }

    [Flags]
    public enum EventModifiers
    {
        None = 0,
        Shift = 1,
        Control = 2,
        Alt = 4,
        Command = 8,
        Numeric = 16,
        CapsLock = 32,
        FunctionKey = 64,
    }

    // One input or GUI event. Each Event owns one native record (m_Ptr),
    // allocated by its constructor and freed by its finaliser. OnGUI code
    // shares one master event, which Event.current returns while the GUI
    // runs.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Event
    {
        internal IntPtr m_Ptr;

        static Event s_Current;
        static Event s_MasterEvent;

        public Event() { Init(0); }
        public Event(int displayIndex) { Init(displayIndex); }
        // An event whose constructor failed owns no record: nothing to free.
        ~Event()
        {
            if (m_Ptr != IntPtr.Zero)
                Cleanup();
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init(int displayIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Cleanup();

        public static Event current { get { return s_Current; } }

        // Called by the native GUI before it hands an event to OnGUI code.
        static void Internal_MakeMasterEventCurrent(int displayIndex)
        {
            if (s_MasterEvent == null)
                s_MasterEvent = new Event(displayIndex);
            s_MasterEvent.displayIndex = displayIndex;
            s_Current = s_MasterEvent;
            Internal_SetNativeEvent(s_MasterEvent.m_Ptr);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetNativeEvent(IntPtr ptr);

        public extern EventType rawType { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // The type as the GUI sees it: mouse events outside the clip read as Ignore.
        public extern EventType type { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern EventType GetTypeForControl(int controlID);

        public Vector2 mousePosition
        {
            get { Vector2 value; Internal_GetMousePosition(out value); return value; }
        }
        public Vector2 mouseDelta
        {
            get { Vector2 value; Internal_GetMouseDelta(out value); return value; }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_GetMousePosition(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_GetMouseDelta(out Vector2 value);

        public extern EventModifiers modifiers { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern char character { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string commandName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern KeyCode keyCode { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // 0 to 7; others raise ArgumentOutOfRangeException.
        public extern int displayIndex { [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Use();
        // Moves the oldest queued input event into outEvent; false when none is queued.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool PopEvent(Event outEvent);

        public bool isKey
        {
            get { EventType t = type; return t == EventType.KeyDown || t == EventType.KeyUp; }
        }
        public bool isMouse
        {
            get { return (uint)type < 4u; }
        }

        public override int GetHashCode()
        {
            int hash = 1;
            if (isKey)
                hash = (ushort)keyCode;
            if (isMouse)
                hash = mousePosition.GetHashCode();
            return hash * 37 | (int)modifiers;
        }

        public override bool Equals(object obj)
        {
            if (obj == null)
                return false;
            if (ReferenceEquals(this, obj))
                return true;
            if (obj.GetType() != GetType())
                return false;
            Event other = (Event)obj;
            if (type != other.type)
                return false;
            // Caps lock does not make two events differ.
            if ((((int)modifiers ^ (int)other.modifiers) & ~(int)EventModifiers.CapsLock) != 0)
                return false;
            if (isKey)
                return keyCode == other.keyCode;
            if (isMouse)
                return mousePosition == other.mousePosition;
            return false;
        }

        public override string ToString()
        {
            if (isKey)
            {
                if (character == '\0')
                    return String.Format("Event:{0}   Modifiers:{1}   KeyCode:{2}", type, modifiers, keyCode);
                return "Event:" + type + "   Character:" + (int)character + "   Modifiers:" + modifiers + "   KeyCode:" + keyCode;
            }
            if (isMouse)
                return String.Format("Event: {0}   Position: {1} Modifiers: {2}", type, mousePosition, modifiers);
            if (type == EventType.ExecuteCommand || type == EventType.ValidateCommand)
                return String.Format("Event: {0}  \"{1}\"", type, commandName);
            return "" + type;
        }
    }
}
