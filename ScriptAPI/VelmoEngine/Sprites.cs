using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // A rectangle of a texture drawn as a 2D image.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Sprite : Object
    {
        public Rect rect { get { Rect r; INTERNAL_get_rect(out r); return r; } }
        public extern float pixelsPerUnit
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        public extern Texture2D texture
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
        // Raises for a tightly packed sprite.
        public Rect textureRect { get { Rect r; INTERNAL_get_textureRect(out r); return r; } }
        // Left, bottom, right, top in pixels.
        public Vector4 border { get { Vector4 b; INTERNAL_get_border(out b); return b; } }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rect(out Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_textureRect(out Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_border(out Vector4 value);
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class SpriteRenderer : Renderer
    {
        public extern Sprite sprite
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public Color color
        {
            get { Color c; INTERNAL_get_color(out c); return c; }
            set { INTERNAL_set_color(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_color(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_color(ref Color value);
    }

    // The index of a bounding sphere whose visibility or distance band changed.
    [StructLayout(LayoutKind.Sequential)]
    public struct CullingGroupStateChange
    {
        public const byte kVisibleFlag = 0x80;
        public const byte kDistanceMask = 0x7F;

        int m_Index;
        byte m_PrevState;
        byte m_ThisState;

        public int index { get { return m_Index; } }
        public bool isVisible { get { return (m_ThisState & kVisibleFlag) != 0; } }
        public bool wasVisible { get { return (m_PrevState & kVisibleFlag) != 0; } }
        public int currentDistance { get { return m_ThisState & kDistanceMask; } }
        public int previousDistance { get { return m_PrevState & kDistanceMask; } }
    }

    public delegate void CullingGroupStateChangedCallback(CullingGroupStateChange sphere);

    // The script end of an engine culling group; the engine makes the native
    // group and reports sphere changes through SendEvents.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class CullingGroup : IDisposable
    {
        internal IntPtr m_Ptr;
        CullingGroupStateChangedCallback m_OnStateChanged;

        internal CullingGroup() {}

        ~CullingGroup()
        {
            try
            {
                if (m_Ptr != IntPtr.Zero)
                    FinalizerFailure();
            }
            catch (Exception)
            {
                // A finaliser lets nothing out.
            }
        }

        public CullingGroupStateChangedCallback onStateChanged { get { return m_OnStateChanged; } set { m_OnStateChanged = value; } }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Dispose();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FinalizerFailure();

        static unsafe void SendEvents(CullingGroup group, IntPtr eventsPtr, int count)
        {
            var events = (CullingGroupStateChange*)eventsPtr.ToPointer();
            if (group == null)
                throw new NullReferenceException();
            if (group.m_OnStateChanged == null || count <= 0)
                return;
            for (int i = 0; i < count; ++i)
                group.m_OnStateChanged(events[i]);
        }
    }
}

namespace VelmoEngine.Sprites
{
    public static class DataUtility
    {
        public static Vector4 GetInnerUV(Sprite sprite) { Vector4 v; INTERNAL_CALL_GetInnerUV(sprite, out v); return v; }
        public static Vector4 GetOuterUV(Sprite sprite) { Vector4 v; INTERNAL_CALL_GetOuterUV(sprite, out v); return v; }
        public static Vector4 GetPadding(Sprite sprite) { Vector4 v; INTERNAL_CALL_GetPadding(sprite, out v); return v; }
        // (left + right border, bottom + top border).
        public static Vector2 GetMinSize(Sprite sprite) { Vector2 v; Internal_GetMinSize(sprite, out v); return v; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetInnerUV(Sprite sprite, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetOuterUV(Sprite sprite, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetPadding(Sprite sprite, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_GetMinSize(Sprite sprite, out Vector2 value);
    }
}
