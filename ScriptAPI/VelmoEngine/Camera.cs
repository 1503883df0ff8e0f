using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    public enum CameraClearFlags
    {
        Skybox = 1,
        Color = 2,
        SolidColor = 2,
        Depth = 3,
        Nothing = 4,
    }

    // Renders what its culling mask lets through into the screen or its target texture.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Camera : Behaviour
    {
        public delegate void CameraEventCallback(Camera camera);

        // Called by the engine around every camera's render, in the order added.
        public static CameraEventCallback onPreCull;
        public static CameraEventCallback onPreRender;
        public static CameraEventCallback onPostRender;

        public extern float nearClipPlane
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float farClipPlane
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float fieldOfView
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float orthographicSize
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool orthographic
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float depth
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern int cullingMask
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern int eventMask
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern CameraClearFlags clearFlags
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public Rect pixelRect
        {
            get { Rect rect; INTERNAL_get_pixelRect(out rect); return rect; }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_pixelRect(out Rect value);

        public Matrix4x4 worldToCameraMatrix
        {
            get { Matrix4x4 m; INTERNAL_get_worldToCameraMatrix(out m); return m; }
        }
        public Matrix4x4 cameraToWorldMatrix
        {
            get { Matrix4x4 m; INTERNAL_get_cameraToWorldMatrix(out m); return m; }
        }
        public Matrix4x4 projectionMatrix
        {
            get { Matrix4x4 m; INTERNAL_get_projectionMatrix(out m); return m; }
            set { INTERNAL_set_projectionMatrix(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_worldToCameraMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_cameraToWorldMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_projectionMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_projectionMatrix(ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetProjectionMatrix();

        public extern RenderTexture targetTexture
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public Vector3 WorldToScreenPoint(Vector3 position) { Vector3 v; INTERNAL_CALL_WorldToScreenPoint(this, ref position, out v); return v; }
        public Vector3 WorldToViewportPoint(Vector3 position) { Vector3 v; INTERNAL_CALL_WorldToViewportPoint(this, ref position, out v); return v; }
        public Vector3 ViewportToWorldPoint(Vector3 position) { Vector3 v; INTERNAL_CALL_ViewportToWorldPoint(this, ref position, out v); return v; }
        public Vector3 ScreenToWorldPoint(Vector3 position) { Vector3 v; INTERNAL_CALL_ScreenToWorldPoint(this, ref position, out v); return v; }
        public Vector3 ScreenToViewportPoint(Vector3 position) { Vector3 v; INTERNAL_CALL_ScreenToViewportPoint(this, ref position, out v); return v; }
        public Ray ScreenPointToRay(Vector3 position) { Ray r; INTERNAL_CALL_ScreenPointToRay(this, ref position, out r); return r; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_WorldToScreenPoint(Camera self, ref Vector3 position, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_WorldToViewportPoint(Camera self, ref Vector3 position, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ViewportToWorldPoint(Camera self, ref Vector3 position, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ScreenToWorldPoint(Camera self, ref Vector3 position, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ScreenToViewportPoint(Camera self, ref Vector3 position, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_ScreenPointToRay(Camera self, ref Vector3 position, out Ray value);

        // The first enabled camera on a game object tagged "MainCamera"; null without one.
        public static extern Camera main
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // The camera rendering now; null outside a render.
        public static extern Camera current
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern int allCamerasCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static Camera[] allCameras
        {
            get
            {
                var cameras = new Camera[allCamerasCount];
                GetAllCameras(cameras);
                return cameras;
            }
        }

        // Fills on-screen then off-screen cameras; slots past them become null.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetAllCameras(Camera[] cameras);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Render();

        // The engine calls these three, looked up once by name.
        static void FireOnPreCull(Camera camera) { if (onPreCull != null) onPreCull(camera); }
        static void FireOnPreRender(Camera camera) { if (onPreRender != null) onPreRender(camera); }
        static void FireOnPostRender(Camera camera) { if (onPostRender != null) onPostRender(camera); }
    }
}
