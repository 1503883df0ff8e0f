using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    // The script side of a canvas: the per-frame will-render event the UI
    // library rebuilds its layouts and meshes in.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Canvas : Behaviour
    {
        public delegate void WillRenderCanvasesCallback();

        static WillRenderCanvasesCallback s_WillRenderCanvases;

        // Handlers run in subscription order. Main thread only: a plain
        // read-modify-write of the list.
        public static event WillRenderCanvasesCallback willRenderCanvases
        {
            add { s_WillRenderCanvases = (WillRenderCanvasesCallback)Delegate.Combine(s_WillRenderCanvases, value); }
            remove { s_WillRenderCanvases = (WillRenderCanvasesCallback)Delegate.Remove(s_WillRenderCanvases, value); }
        }

        // Called by the engine by name once per frame, before the canvases are batched.
        static void SendWillRenderCanvases()
        {
            if (s_WillRenderCanvases != null)
                s_WillRenderCanvases();
        }

        public static void UpdateCanvasesNow()
        {
            SendWillRenderCanvases();
        }

        // The material of UI graphics without one of their own.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Material GetDefaultCanvasMaterial();
    }

    // What a UI element hands its canvas: colour, mesh, materials, texture.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class CanvasRenderer : Component
    {
        public void SetColor(Color color) { INTERNAL_CALL_SetColor(this, ref color); }
        public Color GetColor()
        {
            Color color;
            INTERNAL_CALL_GetColor(this, out color);
            return color;
        }

        public extern int materialCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaterial(Material material, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTexture(Texture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMesh(Mesh mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetColor(CanvasRenderer self, ref Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetColor(CanvasRenderer self, out Color color);
    }

    // The rect-transform properties a layout driver claims (bit sets such as
    // 0x1000 or 0x3f06). Nothing keeps the claims: both operations are empty.
    public struct DrivenPropertyTracker
    {
        public void Track(Object driver, RectTransform rectTransform, int drivenProperties) {}
        public void Clear() {}
    }
}
