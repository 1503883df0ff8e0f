using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // Key codes 1-569 name keys; 0 is no key. Mouse button b is Mouse0 + b.
    public enum KeyCode
    {
        None = 0,
        Backspace = 8,
        Tab = 9,
        Return = 13,
        Escape = 27,
        Space = 32,
        Alpha0 = 48,
        Alpha1 = 49,
        Alpha2 = 50,
        Alpha3 = 51,
        Alpha4 = 52,
        Alpha5 = 53,
        Alpha6 = 54,
        Alpha7 = 55,
        Alpha8 = 56,
        Alpha9 = 57,
        A = 97,
        B = 98,
        C = 99,
        D = 100,
        E = 101,
        F = 102,
        G = 103,
        H = 104,
        I = 105,
        J = 106,
        K = 107,
        L = 108,
        M = 109,
        N = 110,
        O = 111,
        P = 112,
        Q = 113,
        R = 114,
        S = 115,
        T = 116,
        U = 117,
        V = 118,
        W = 119,
        X = 120,
        Y = 121,
        Z = 122,
        Delete = 127,
        UpArrow = 273,
        DownArrow = 274,
        RightArrow = 275,
        LeftArrow = 276,
        Mouse0 = 323,
        Mouse1 = 324,
        Mouse2 = 325,
        Mouse3 = 326,
        Mouse4 = 327,
        Mouse5 = 328,
        Mouse6 = 329,
    }

    public enum TouchPhase
    {
        Began = 0,
        Moved = 1,
        Stationary = 2,
        Ended = 3,
        Canceled = 4,
    }

    public enum TouchType
    {
        Direct = 0,
        Indirect = 1,
        Stylus = 2,
    }

    public enum IMECompositionMode
    {
        Auto = 0,
        On = 1,
        Off = 2,
    }

    // One finger on the screen, copied byte for byte from the engine's touch
    // record (68 bytes; the engine checks the field offsets at start-up).
    [StructLayout(LayoutKind.Sequential)]
    public struct Touch
    {
        int m_FingerId;
        Vector2 m_Position;
        Vector2 m_RawPosition;
        Vector2 m_PositionDelta;
        float m_TimeDelta;
        int m_TapCount;
        int m_Phase;
        int m_Type;
        float m_Pressure;
        float m_maximumPossiblePressure;
        float m_Radius;
        float m_RadiusVariance;
        float m_AltitudeAngle;
        float m_AzimuthAngle;

        public int fingerId { get { return m_FingerId; } }
        // Screen pixels, origin bottom left.
        public Vector2 position { get { return m_Position; } }
        public Vector2 rawPosition { get { return m_RawPosition; } }
        public Vector2 deltaPosition { get { return m_PositionDelta; } }
        public float deltaTime { get { return m_TimeDelta; } }
        public int tapCount { get { return m_TapCount; } }
        public TouchPhase phase { get { return (TouchPhase)m_Phase; } }
        public TouchType type { get { return (TouchType)m_Type; } }
        public float pressure { get { return m_Pressure; } }
        public float maximumPossiblePressure { get { return m_maximumPossiblePressure; } }
        public float radius { get { return m_Radius; } }
        public float radiusVariance { get { return m_RadiusVariance; } }
        public float altitudeAngle { get { return m_AltitudeAngle; } }
        public float azimuthAngle { get { return m_AzimuthAngle; } }
    }

    // Keys, the mouse, named axes and buttons, touches and text composition,
    // as the engine's input manager and touch table have them this frame.
    public sealed class Input
    {
        // Codes 1-569 read the went-down set, 0 is false; other codes raise.
        [MethodImpl(MethodImplOptions.InternalCall)] extern static bool GetKeyDownInt(int key);

        public static bool GetKeyDown(KeyCode key)
        {
            return GetKeyDownInt((int)key);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern static float GetAxisRaw(string axisName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool GetButtonDown(string buttonName);

        // Buttons 0-6; others raise.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool GetMouseButton(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool GetMouseButtonDown(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static bool GetMouseButtonUp(int button);

        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_get_mousePosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_get_mouseScrollDelta(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void INTERNAL_set_compositionCursorPos(ref Vector2 value);

        public static Vector3 mousePosition
        {
            get
            {
                Vector3 value;
                INTERNAL_get_mousePosition(out value);
                return value;
            }
        }

        public static Vector2 mouseScrollDelta
        {
            get
            {
                Vector2 value;
                INTERNAL_get_mouseScrollDelta(out value);
                return value;
            }
        }

        public static extern bool mousePresent { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int touchCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // Index 0 to touchCount - 1; others raise.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern static Touch GetTouch(int index);

        public static Touch[] touches
        {
            get
            {
                int count = touchCount;
                if (count <= 0)
                    return new Touch[0];
                Touch[] result = new Touch[count];
                for (int i = 0; i < count; ++i)
                    result[i] = GetTouch(i);
                return result;
            }
        }

        public static bool touchSupported { get { return true; } }

        public static extern IMECompositionMode imeCompositionMode { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern string compositionString { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public static Vector2 compositionCursorPos
        {
            set
            {
                Vector2 position = value;
                INTERNAL_set_compositionCursorPos(ref position);
            }
        }
    }
}
