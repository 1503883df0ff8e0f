using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine
{
    public enum RenderMode
    {
        ScreenSpaceOverlay = 0,
        ScreenSpaceCamera = 1,
        WorldSpace = 2
    }

    // The script side of a canvas: the per-frame will-render event the UI
    // library rebuilds its layouts and meshes in, and the canvas settings.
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

        // The UI rebuild pass at once, outside the frame.
        public static void ForceUpdateCanvases()
        {
            SendWillRenderCanvases();
        }

        // The material of UI graphics without one of their own.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Material GetDefaultCanvasMaterial();

        public extern RenderMode renderMode { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isRootCanvas { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern Camera worldCamera { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool pixelPerfect { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int renderOrder { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // The root canvas's values.
        public extern float scaleFactor
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float referencePixelsPerUnit
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern bool overrideSorting
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        // Read from the nearest canvas upward that overrides sorting (or the
        // root); stored in 16 bits.
        public extern int sortingOrder
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern int sortingLayerID
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // Alpha and raycast settings shared by a subtree of UI elements.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class CanvasGroup : Behaviour
    {
        public extern float alpha
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern bool interactable { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool blocksRaycasts { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool ignoreParentGroups { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // Whether a raycast at the point may hit through the group: only its blocking flag counts.
        public bool AcceptsRaycast(Vector2 screenPoint, Camera eventCamera) { return blocksRaycasts; }
    }

    // One vertex of UI geometry: 60 bytes in the engine's channel order.
    [StructLayout(LayoutKind.Sequential)]
    public struct UIVertex
    {
        public Vector3 position;
        public Vector3 normal;
        public Color32 color;
        public Vector2 uv0;
        public Vector2 uv1;
        public Vector4 tangent;

        static readonly Color32 s_DefaultColor = new Color32(255, 255, 255, 255);
        static readonly Vector4 s_DefaultTangent = new Vector4(1f, 0f, 0f, -1f);

        public static UIVertex simpleVert = new UIVertex
        {
            position = Vector3.zero,
            normal = Vector3.back,
            tangent = s_DefaultTangent,
            color = s_DefaultColor,
            uv0 = Vector2.zero,
            uv1 = Vector2.zero
        };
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
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPopMaterial(Material material, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTexture(Texture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMesh(Mesh mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        // One material slot at least, material in slot 0, then the texture.
        public void SetMaterial(Material material, Texture texture)
        {
            materialCount = Math.Max(1, materialCount);
            SetMaterial(material, 0);
            SetTexture(texture);
        }

        public void EnableRectClipping(Rect rect) { INTERNAL_CALL_EnableRectClipping(this, ref rect); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisableRectClipping();

        public extern bool hasPopInstruction { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int popMaterialCount { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool cull
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        // -1 outside any canvas.
        public extern int absoluteDepth { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool hasMoved { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public static void SplitUIVertexStreams(List<UIVertex> verts, List<Vector3> positions, List<Color32> colors, List<Vector2> uv0S,
                                                List<Vector2> uv1S, List<Vector3> normals, List<Vector4> tangents, List<int> indicies)
        {
            SplitUIVertexStreamsInternal(verts, positions, colors, uv0S, uv1S, normals, tangents);
            SplitIndiciesStreamsInternal(verts, indicies);
        }

        public static void SplitUIVertexStreamsNoIndices(List<UIVertex> verts, List<Vector3> positions, List<Color32> colors,
                                                         List<Vector2> uv0S, List<Vector2> uv1S, List<Vector3> normals, List<Vector4> tangents)
        {
            SplitUIVertexStreamsInternal(verts, positions, colors, uv0S, uv1S, normals, tangents);
        }

        public static void CreateUIVertexStream(List<UIVertex> verts, List<Vector3> positions, List<Color32> colors, List<Vector2> uv0S,
                                                List<Vector2> uv1S, List<Vector3> normals, List<Vector4> tangents, List<int> indicies)
        {
            CreateUIVertexStreamInternal(verts, positions, colors, uv0S, uv1S, normals, tangents, indicies);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SplitUIVertexStreamsInternal(object verts, object positions, object colors, object uv0S, object uv1S, object normals, object tangents);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SplitIndiciesStreamsInternal(object verts, object indicies);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateUIVertexStreamInternal(object verts, object positions, object colors, object uv0S, object uv1S, object normals, object tangents, object indicies);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_EnableRectClipping(CanvasRenderer self, ref Rect rect);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetColor(CanvasRenderer self, ref Color color);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetColor(CanvasRenderer self, out Color color);
    }

    // Screen-point tests and pixel snapping of UI rectangles, and the flips
    // and axis swaps of their layout values.
    public sealed class RectTransformUtility
    {
        RectTransformUtility() {}

        public static bool RectangleContainsScreenPoint(RectTransform rect, Vector2 screenPoint, Camera cam)
        {
            return INTERNAL_CALL_RectangleContainsScreenPoint(rect, ref screenPoint, cam);
        }

        public static Vector2 PixelAdjustPoint(Vector2 point, Transform elementTransform, Canvas canvas)
        {
            Vector2 result;
            INTERNAL_CALL_PixelAdjustPoint(ref point, elementTransform, canvas, out result);
            return result;
        }

        public static Rect PixelAdjustRect(RectTransform rectTransform, Canvas canvas)
        {
            Rect result;
            INTERNAL_CALL_PixelAdjustRect(rectTransform, canvas, out result);
            return result;
        }

        // Without a camera: straight into the screen from 100 units in front of it.
        public static Ray ScreenPointToRay(Camera cam, Vector2 screenPos)
        {
            if (cam != null)
                return cam.ScreenPointToRay(new Vector3(screenPos.x, screenPos.y, 0f));
            return new Ray(new Vector3(screenPos.x, screenPos.y, -100f), Vector3.forward);
        }

        public static bool ScreenPointToWorldPointOnRect(RectTransform rect, Vector2 screenPoint, Camera cam, out Vector3 worldPoint)
        {
            worldPoint = Vector3.zero;
            Ray ray = ScreenPointToRay(cam, screenPoint);
            Plane plane = new Plane(rect.rotation * Vector3.back, rect.position);
            float distance;
            if (!plane.Raycast(ray, out distance))
                return false;
            worldPoint = ray.GetPoint(distance);
            return true;
        }

        public static bool ScreenPointToLocalPointOnRect(RectTransform rect, Vector2 screenPoint, Camera cam, out Vector2 localPoint)
        {
            localPoint = Vector2.zero;
            Vector3 worldPoint;
            if (!ScreenPointToWorldPointOnRect(rect, screenPoint, cam, out worldPoint))
                return false;
            Vector3 local = rect.InverseTransformPoint(worldPoint);
            localPoint = new Vector2(local.x, local.y);
            return true;
        }

        public static void FlipRectOnAxis(RectTransform rect, int axis, bool keepPositioning, bool recursive)
        {
            if (rect == null)
                return;
            if (recursive)
                ForEachChildRect(rect, child => FlipRectOnAxis(child, axis, false, true));
            Vector2 pivot = rect.pivot;
            pivot[axis] = 1f - pivot[axis];
            rect.pivot = pivot;
            if (keepPositioning)
                return;
            Vector2 position = rect.anchoredPosition;
            position[axis] = -position[axis];
            rect.anchoredPosition = position;
            Vector2 anchorMin = rect.anchorMin;
            Vector2 anchorMax = rect.anchorMax;
            float m = anchorMin[axis];
            anchorMin[axis] = 1f - anchorMax[axis];
            anchorMax[axis] = 1f - m;
            rect.anchorMin = anchorMin;
            rect.anchorMax = anchorMax;
        }

        public static void SwapRectAxes(RectTransform rect, bool keepPositioning, bool recursive)
        {
            if (rect == null)
                return;
            if (recursive)
                ForEachChildRect(rect, child => SwapRectAxes(child, false, true));
            rect.pivot = Swapped(rect.pivot);
            rect.sizeDelta = Swapped(rect.sizeDelta);
            if (keepPositioning)
                return;
            rect.anchoredPosition = Swapped(rect.anchoredPosition);
            rect.anchorMin = Swapped(rect.anchorMin);
            rect.anchorMax = Swapped(rect.anchorMax);
        }

        static Vector2 Swapped(Vector2 v) { return new Vector2(v.y, v.x); }

        // Applies to each child that is a rect transform.
        static void ForEachChildRect(RectTransform rect, Action<RectTransform> apply)
        {
            for (int i = 0; i < rect.childCount; i++)
            {
                RectTransform child = rect.GetChild(i) as RectTransform;
                if (child != null)
                    apply(child);
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_RectangleContainsScreenPoint(RectTransform rect, ref Vector2 screenPoint, Camera cam);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_PixelAdjustPoint(ref Vector2 point, Transform elementTransform, Canvas canvas, out Vector2 result);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_PixelAdjustRect(RectTransform rect, Canvas canvas, out Rect result);
    }

    // The rect-transform properties a layout driver claims (bit sets such as
    // 0x1000 or 0x3f06). Nothing keeps the claims: both operations are empty.
    public struct DrivenPropertyTracker
    {
        public void Track(Object driver, RectTransform rectTransform, int drivenProperties) {}
        public void Clear() {}
    }
}
