using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoBench
{
    // Appends its prebuilt hits, each indexed by the list's count.
    public class BenchRaycaster : RaycasterBase
    {
        public readonly List<UIRaycastResult> hits = new List<UIRaycastResult>();
        public int sortPriority;

        public override Camera raycastCamera { get { return null; } }
        public override int sortOrderPriority { get { return sortPriority; } }

        public override void Raycast(PointerEventRecord eventData, List<UIRaycastResult> resultAppendList)
        {
            for (int i = 0; i < hits.Count; i++)
            {
                UIRaycastResult hit = hits[i];
                hit.index = resultAppendList.Count;
                resultAppendList.Add(hit);
            }
        }
    }

    // Ten fingers held still, made once.
    public class BenchTouches : ModuleInput
    {
        readonly Touch[] m_Touches = new Touch[10];

        public BenchTouches()
        {
            for (int i = 0; i < m_Touches.Length; i++)
            {
                object boxed = new Touch();
                Set(boxed, "m_FingerId", i);
                Set(boxed, "m_Position", new Vector2(10 * i, 20));
                Set(boxed, "m_Phase", (int)TouchPhase.Stationary);
                m_Touches[i] = (Touch)boxed;
            }
        }

        static void Set(object boxed, string name, object value)
        {
            typeof(Touch).GetField(name, BindingFlags.Instance | BindingFlags.NonPublic).SetValue(boxed, value);
        }

        public override int touchCount { get { return m_Touches.Length; } }
        public override Touch GetTouch(int index) { return m_Touches[index]; }
        public override Vector2 mousePosition { get { return Vector2.zero; } }
        public override float unscaledTime { get { return 0; } }
        public override bool GetButtonDown(string buttonName) { return false; }
        public override float GetAxisRaw(string axisName) { return 0; }
    }

    // The event system's raycast over 20 raycasters of 50 hits, its floor
    // (the same appends and a sort reading the same keys) and a standalone
    // module frame of ten touches.
    public static class UIRaycastLoop
    {
        // The same keys in the same order, with no raycaster tests around it.
        static int FloorCompare(UIRaycastResult lhs, UIRaycastResult rhs)
        {
            if (lhs.module != rhs.module)
            {
                Camera lhsCamera = lhs.module.eventCamera;
                Camera rhsCamera = rhs.module.eventCamera;
                if (lhsCamera != null && rhsCamera != null && lhsCamera.depth != rhsCamera.depth)
                    return lhsCamera.depth < rhsCamera.depth ? 1 : -1;
                if (lhs.module.sortOrderPriority != rhs.module.sortOrderPriority)
                    return rhs.module.sortOrderPriority.CompareTo(lhs.module.sortOrderPriority);
                if (lhs.module.renderOrderPriority != rhs.module.renderOrderPriority)
                    return rhs.module.renderOrderPriority.CompareTo(lhs.module.renderOrderPriority);
            }
            if (lhs.sortingLayer != rhs.sortingLayer)
                return SortingLayer.GetLayerValueFromID(rhs.sortingLayer).CompareTo(SortingLayer.GetLayerValueFromID(lhs.sortingLayer));
            if (lhs.sortingOrder != rhs.sortingOrder)
                return rhs.sortingOrder.CompareTo(lhs.sortingOrder);
            if (lhs.depth != rhs.depth)
                return rhs.depth.CompareTo(lhs.depth);
            if (lhs.distance != rhs.distance)
                return lhs.distance.CompareTo(rhs.distance);
            return lhs.index.CompareTo(rhs.index);
        }

        const int kRaycasters = 20;
        const int kHitsEach = 50;

        static readonly System.Comparison<UIRaycastResult> s_FloorOrder = FloorCompare;
        static readonly List<UIRaycastResult> s_Results = new List<UIRaycastResult>();
        static readonly List<BenchRaycaster> s_Raycasters = new List<BenchRaycaster>();
        static EventSystem s_System;
        static StandaloneInputModule s_Module;
        static PointerEventRecord s_Record;

        public static void Setup()
        {
            var host = new GameObject("EventSystem");
            s_System = host.AddComponent<EventSystem>();
            s_Module = host.AddComponent<StandaloneInputModule>();
            s_Module.input = new BenchTouches();
            s_Record = new PointerEventRecord(s_System);
            var targets = new GameObject[kHitsEach];
            for (int h = 0; h < kHitsEach; h++)
                targets[h] = new GameObject("target " + h);
            for (int r = 0; r < kRaycasters; r++)
            {
                BenchRaycaster raycaster = new GameObject("raycaster " + r).AddComponent<BenchRaycaster>();
                raycaster.sortPriority = (r * 7) % 5;
                for (int h = 0; h < kHitsEach; h++)
                {
                    raycaster.hits.Add(new UIRaycastResult
                    {
                        gameObject = targets[h],
                        module = raycaster,
                        sortingOrder = (h * 13) % 4,
                        depth = (h * 5) % 3,
                        distance = (h * 37) % 11,
                    });
                }
                s_Raycasters.Add(raycaster);
            }
            RaycastAll(1);
            Floor(1);
            TouchFrames(2);
        }

        // Each returns the hits it sorted.
        public static int RaycastAll(int count)
        {
            int total = 0;
            for (int i = 0; i < count; i++)
            {
                s_System.RaycastAll(s_Record, s_Results);
                total += s_Results.Count;
            }
            return total;
        }

        public static int Floor(int count)
        {
            int total = 0;
            for (int i = 0; i < count; i++)
            {
                s_Results.Clear();
                for (int r = 0; r < s_Raycasters.Count; r++)
                    s_Raycasters[r].Raycast(s_Record, s_Results);
                s_Results.Sort(s_FloorOrder);
                total += s_Results.Count;
            }
            return total;
        }

        // Returns the touches the module tracks after the frames.
        public static int TouchFrames(int count)
        {
            for (int i = 0; i < count; i++)
                s_Module.Process();
            int over = 0;
            for (int finger = 0; finger < 10; finger++)
                if (s_Module.IsPointerOverUI(finger))
                    over++;
            return over * count;
        }
    }
}
