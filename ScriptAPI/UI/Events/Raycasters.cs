using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // Every enabled raycaster once, in the order they were enabled.
    public static class RaycasterList
    {
        static readonly List<RaycasterBase> s_Raycasters = new List<RaycasterBase>();

        public static void AddRaycaster(RaycasterBase raycaster)
        {
            if (s_Raycasters.Contains(raycaster))
                return;
            s_Raycasters.Add(raycaster);
        }

        // The list itself: iterate it, do not change it.
        public static List<RaycasterBase> GetRaycasters()
        {
            return s_Raycasters;
        }

        public static void RemoveRaycasters(RaycasterBase raycaster)
        {
            s_Raycasters.Remove(raycaster);
        }
    }

    // Finds what lies under a pointer for one kind of content and appends
    // the hits; takes part in raycasts while enabled.
    public abstract class RaycasterBase : UIComponentBase
    {
        public abstract void Raycast(PointerEventRecord eventData, List<UIRaycastResult> resultAppendList);

        // The camera the raycaster casts through, or null.
        public abstract Camera raycastCamera { get; }

        public Camera eventCamera
        {
            get { return raycastCamera; }
        }

        [Obsolete("Please use sortOrderPriority and renderOrderPriority", false)]
        public virtual int priority
        {
            get { return 0; }
        }

        public virtual int sortOrderPriority
        {
            get { return int.MinValue; }
        }

        public virtual int renderOrderPriority
        {
            get { return int.MinValue; }
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            RaycasterList.AddRaycaster(this);
        }

        protected override void OnDisable()
        {
            RaycasterList.RemoveRaycasters(this);
            base.OnDisable();
        }

        public override string ToString()
        {
            return "name: " + gameObject + "\n" +
                "event camera: " + raycastCamera + "\n" +
                "sort order priority: " + sortOrderPriority + "\n" +
                "render order priority: " + renderOrderPriority;
        }
    }

    // Casts into the 3D physics scene from the camera on its object.
    [ComponentMenu("Event/Physics Raycaster")]
    [RequiredComponents(typeof(Camera))]
    public class PhysicsRaycaster : RaycasterBase
    {
        // All layers; also the mask without a camera.
        protected const int kNoEventMaskSet = -1;
        // The depth without a camera: behind every camera.
        const int kNoCameraDepth = 0xFFFFFF;

        // Hits nearest first; one delegate, made once.
        static readonly Comparison<RaycastHit> s_ByDistance = (a, b) => a.distance.CompareTo(b.distance);

        [SerializeField] protected LayerMask m_EventMask = kNoEventMaskSet;

        protected Camera m_EventCamera;

        protected PhysicsRaycaster() {}

        public override Camera raycastCamera
        {
            get
            {
                if (m_EventCamera == null)
                    m_EventCamera = GetComponent<Camera>();
                return m_EventCamera ?? Camera.main;
            }
        }

        public virtual int depth
        {
            get { return eventCamera != null ? (int)eventCamera.depth : kNoCameraDepth; }
        }

        public int effectiveMask
        {
            get { return eventCamera != null ? eventCamera.cullingMask & m_EventMask : kNoEventMaskSet; }
        }

        public LayerMask eventMask
        {
            get { return m_EventMask; }
            set { m_EventMask = value; }
        }

        // The ray through the pointer and the camera's clip range; false without a camera.
        protected bool PointerRay(PointerEventRecord eventData, out Ray ray, out float distance)
        {
            Camera cam = eventCamera;
            if (cam == null)
            {
                ray = new Ray();
                distance = 0;
                return false;
            }
            ray = cam.ScreenPointToRay(new Vector3(eventData.position.x, eventData.position.y, 0));
            distance = cam.farClipPlane - cam.nearClipPlane;
            return true;
        }

        public override void Raycast(PointerEventRecord eventData, List<UIRaycastResult> resultAppendList)
        {
            Ray ray;
            float distance;
            if (!PointerRay(eventData, out ray, out distance))
                return;
            RaycastHit[] hits = Physics.RaycastAll(ray, distance, effectiveMask);
            if (hits.Length > 1)
                Array.Sort(hits, s_ByDistance);
            for (int i = 0; i < hits.Length; i++)
            {
                var result = new UIRaycastResult
                {
                    gameObject = hits[i].collider.gameObject,
                    module = this,
                    distance = hits[i].distance,
                    worldPosition = hits[i].point,
                    worldNormal = hits[i].normal,
                    screenPosition = eventData.position,
                    index = resultAppendList.Count,
                    depth = 0,
                    sortingLayer = 0,
                    sortingOrder = 0,
                };
                resultAppendList.Add(result);
            }
        }
    }

    // Casts against 2D colliders; the hit object's renderer gives the sorting.
    [ComponentMenu("Event/Physics 2D Raycaster")]
    [RequiredComponents(typeof(Camera))]
    public class Physics2DRaycaster : PhysicsRaycaster
    {
        protected Physics2DRaycaster() {}

        public override void Raycast(PointerEventRecord eventData, List<UIRaycastResult> resultAppendList)
        {
            Ray ray;
            float distance;
            if (!PointerRay(eventData, out ray, out distance))
                return;
            RaycastHit2D[] hits = Physics2D.GetRayIntersectionAll(ray, distance, effectiveMask);
            Vector3 cameraPosition = eventCamera.transform.position;
            for (int i = 0; i < hits.Length; i++)
            {
                GameObject hitObject = hits[i].collider.gameObject;
                Renderer renderer = hitObject.GetComponent<Renderer>();
                bool hasRenderer = renderer != null;
                var result = new UIRaycastResult
                {
                    gameObject = hitObject,
                    module = this,
                    distance = Vector3.Distance(cameraPosition, hits[i].transform.position),
                    worldPosition = hits[i].point,
                    worldNormal = hits[i].normal,
                    screenPosition = eventData.position,
                    index = resultAppendList.Count,
                    depth = 0,
                    sortingLayer = hasRenderer ? renderer.sortingLayerID : 0,
                    sortingOrder = hasRenderer ? renderer.sortingOrder : 0,
                };
                resultAppendList.Add(result);
            }
        }
    }
}
