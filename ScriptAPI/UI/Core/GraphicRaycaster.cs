using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // Finds the graphics of its canvas under a pointer: optionally behind no
    // 3D or 2D collider, facing the camera, front-most (highest depth) first.
    [ComponentMenu("Event/Graphic Raycaster")]
    [RequiredComponents(typeof(Canvas))]
    public class GraphicRaycaster : RaycasterBase
    {
        protected const int kNoEventMaskSet = -1;

        public enum RaycastBlockers
        {
            None = 0,
            Blockers2D = 1,
            Blockers3D = 2,
            AllBlockers = 3,
        }

        [FormerlySerializedAs("ignoreReversedGraphics")]
        [SerializeField] bool m_IgnoreReversedGraphics = true;
        [FormerlySerializedAs("blockingObjects")]
        [SerializeField] RaycastBlockers m_BlockingObjects = RaycastBlockers.None;
        [SerializeField] protected LayerMask m_BlockingMask = kNoEventMaskSet;

        Canvas m_CachedCanvas;
        [NonSerialized] readonly List<Graphic> m_RaycastResults = new List<Graphic>();

        // The graphic test is not reentrant: one shared list, empty between calls.
        [NonSerialized] static readonly List<Graphic> s_SortedGraphics = new List<Graphic>();
        static readonly Comparison<Graphic> s_ByDepthDescending = (g1, g2) => g2.depth.CompareTo(g1.depth);

        protected GraphicRaycaster() {}

        public bool ignoreReversedGraphics
        {
            get { return m_IgnoreReversedGraphics; }
            set { m_IgnoreReversedGraphics = value; }
        }

        public RaycastBlockers blockingObjects
        {
            get { return m_BlockingObjects; }
            set { m_BlockingObjects = value; }
        }

        Canvas canvas
        {
            get
            {
                if (m_CachedCanvas == null)
                    m_CachedCanvas = GetComponent<Canvas>();
                return m_CachedCanvas;
            }
        }

        public override int sortOrderPriority
        {
            get { return canvas.renderMode == RenderMode.ScreenSpaceOverlay ? canvas.sortingOrder : base.sortOrderPriority; }
        }

        public override int renderOrderPriority
        {
            get { return canvas.renderMode == RenderMode.ScreenSpaceOverlay ? canvas.renderOrder : base.renderOrderPriority; }
        }

        public override Camera raycastCamera
        {
            get
            {
                Canvas c = canvas;
                if (c.renderMode == RenderMode.ScreenSpaceOverlay)
                    return null;
                Camera world = c.worldCamera;
                if (c.renderMode == RenderMode.ScreenSpaceCamera && world == null)
                    return null;
                return world != null ? world : Camera.main;
            }
        }

        public override void Raycast(PointerEventRecord eventData, List<UIRaycastResult> resultAppendList)
        {
            Canvas c = canvas;
            if (c == null)
                return;
            Camera cam = eventCamera;
            Vector2 position = eventData.position;

            Vector2 viewport;
            if (cam == null)
                viewport = new Vector2(position.x / Screen.width, position.y / Screen.height);
            else
                viewport = cam.ScreenToViewportPoint(position);
            if (viewport.x < 0f || viewport.x > 1f || viewport.y < 0f || viewport.y > 1f)
                return;

            bool overlay = c.renderMode == RenderMode.ScreenSpaceOverlay;
            float hitDistance = float.MaxValue;
            Ray ray = new Ray();
            if (cam != null)
                ray = cam.ScreenPointToRay(position);

            if (!overlay && m_BlockingObjects != RaycastBlockers.None)
            {
                float distance = cam != null ? cam.farClipPlane - cam.nearClipPlane : 100f;
                if (m_BlockingObjects == RaycastBlockers.Blockers3D || m_BlockingObjects == RaycastBlockers.AllBlockers)
                {
                    RaycastHit hit;
                    if (Physics.Raycast(ray, out hit, distance, m_BlockingMask))
                        hitDistance = hit.distance;
                }
                if (m_BlockingObjects == RaycastBlockers.Blockers2D || m_BlockingObjects == RaycastBlockers.AllBlockers)
                {
                    RaycastHit2D hit = Physics2D.Raycast(ray.origin, ray.direction, distance, m_BlockingMask);
                    if (hit.collider != null)
                        hitDistance = hit.fraction * distance;
                }
            }

            m_RaycastResults.Clear();
            CollectGraphics(c, cam, position, m_RaycastResults);

            for (int index = 0; index < m_RaycastResults.Count; index++)
            {
                Graphic graphic = m_RaycastResults[index];
                GameObject go = graphic.gameObject;
                Transform trans = go.transform;

                if (m_IgnoreReversedGraphics)
                {
                    Vector3 facing = trans.rotation * Vector3.forward;
                    Vector3 view = cam == null ? Vector3.forward : cam.transform.rotation * Vector3.forward;
                    if (Vector3.Dot(view, facing) <= 0f)
                        continue;
                }

                float distance = 0f;
                if (cam != null && !overlay && !DistanceAlongRay(trans.forward, trans.position, ray, out distance))
                    continue;
                if (distance >= hitDistance)
                    continue;

                resultAppendList.Add(new UIRaycastResult
                {
                    gameObject = go,
                    module = this,
                    distance = distance,
                    index = resultAppendList.Count,
                    depth = graphic.depth,
                    sortingLayer = c.sortingLayerID,
                    sortingOrder = c.sortingOrder,
                    screenPosition = position,
                    worldPosition = Vector3.zero,
                    worldNormal = Vector3.zero,
                });
            }
        }

        // Where the ray meets the plane through the position with the normal;
        // false behind the ray's origin, and when the ray runs along the plane
        // (x / 0, or 0 / 0 from an origin in the plane, which would pass
        // every comparison and sort anywhere).
        internal static bool DistanceAlongRay(Vector3 normal, Vector3 position, Ray ray, out float distance)
        {
            distance = Vector3.Dot(normal, position - ray.origin) / Vector3.Dot(normal, ray.direction);
            if (float.IsNaN(distance) || float.IsInfinity(distance))
                return false;
            if (distance < 0f)
                return false;
            return true;
        }

        // The drawn, raycast-receiving graphics of the canvas under the point
        // whose own filters accept it, highest depth first.
        static void CollectGraphics(Canvas canvas, Camera eventCamera, Vector2 pointerPosition, List<Graphic> results)
        {
            IList<Graphic> graphics = CanvasGraphicsRegistry.GraphicsOfCanvas(canvas);
            for (int i = 0; i < graphics.Count; ++i)
            {
                Graphic graphic = graphics[i];
                if (graphic.depth == -1 || !graphic.receivesRaycasts)
                    continue;
                if (!RectTransformUtility.RectangleContainsScreenPoint(graphic.rectTransform, pointerPosition, eventCamera))
                    continue;
                if (!graphic.Raycast(pointerPosition, eventCamera))
                    continue;
                s_SortedGraphics.Add(graphic);
            }
            s_SortedGraphics.Sort(s_ByDepthDescending);
            for (int i = 0; i < s_SortedGraphics.Count; ++i)
                results.Add(s_SortedGraphics[i]);
            s_SortedGraphics.Clear();
        }
    }
}
