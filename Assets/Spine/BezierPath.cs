using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    public enum BezierControlPointMode
    {
        Aligned = 0,
        Mirrored = 1,
        Free = 2,
    }

    public static class Bezier
    {
        public static Vector3 CubicPoint(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t)
        {
            t = Mathf.Clamp01(t);
            float u = 1f - t;
            return u * u * u * p0 + 3f * u * u * t * p1 + 3f * u * t * t * p2 + t * t * t * p3;
        }

        public static Vector3 CubicDerivative(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t)
        {
            t = Mathf.Clamp01(t);
            float u = 1f - t;
            return 3f * u * u * (p1 - p0) + 6f * u * t * (p2 - p1) + 3f * t * t * (p3 - p2);
        }

        public static Vector3 QuadraticPoint(Vector3 p0, Vector3 p1, Vector3 p2, float t)
        {
            t = Mathf.Clamp01(t);
            float u = 1f - t;
            return u * u * p0 + 2f * u * t * p1 + t * t * p2;
        }

        public static Vector3 QuadraticDerivative(Vector3 p0, Vector3 p1, Vector3 p2, float t)
        {
            return 2f * (1f - t) * (p1 - p0) + 2f * t * (p2 - p1);
        }
    }

    // A control point's link to a scene object it follows.
    [Serializable]
    public class PointBinding
    {
        public bool enabled;
        public Transform target;
        public bool valid;
        public Vector3 worldPosition;
        public Vector3 localPosition;
        public Vector3 previousWorldPosition;

        public bool Refresh(Transform reference)
        {
            if (!enabled || target == null)
            {
                valid = false;
                return false;
            }
            previousWorldPosition = worldPosition;
            worldPosition = target.position;
            localPosition = reference.InverseTransformPoint(worldPosition);
            valid = true;
            return true;
        }

        public bool IsBound() { return enabled && valid; }

        public void SetWorldPosition(Vector3 position)
        {
            worldPosition = position;
            if (target != null)
                target.position = position;
        }

        public void MoveBy(Vector3 delta) { SetWorldPosition(worldPosition + delta); }
        public Vector3 GetMovement() { return previousWorldPosition - worldPosition; }
    }

    // A smooth path of cubic curves; joint j is point 3j with handles 3j - 1
    // and 3j + 1. Readers call UpdatePath first when the transform may have moved.
    public class BezierPath : ScriptBehaviour
    {
        public List<Vector3> points = new List<Vector3>();
        public List<BezierControlPointMode> modes = new List<BezierControlPointMode>();
        public bool loop;
        public List<PointBinding> bindings = new List<PointBinding>();
        public bool reverse;
        public float phaseOffset;
        public Vector3 pointOffset;
        public Transform referenceTransform;
        public Matrix4x4 cachedMatrix;
        public float handleSpacing = 0.5f;
        public bool editBoundPoints;
        public bool nestMarkers;
        public bool showInEditor = true;
        public float editorHandleSize = 2f;
        public Vector3 cachedPosition;
        public Quaternion cachedRotation;
        public Vector3 cachedScale;
        public bool cacheValid;

        readonly List<GameCallback> changed = new List<GameCallback>();

        const string kMarkerPrefix = "Path Point ";
        const string kMarkerHandleInfix = " Handle ";

        public int CurveCount { get { return (points.Count - 1) / 3; } }
        public int ControlPointCount { get { return points.Count; } }
        public bool IsLoop { get { return loop; } }
        public Vector3 CachedPosition { get { return cachedPosition; } }
        public Quaternion CachedRotation { get { return cachedRotation; } }
        public Vector3 CachedScale { get { return cachedScale; } }

        bool IsBound(int i) { return i < bindings.Count && bindings[i].IsBound(); }

        // ---- reading

        // Loops wrap the parameter; open paths clamp it, so t = 1 is the end.
        float MapParameter(float t)
        {
            float mapped = reverse ? 1f - t - phaseOffset : phaseOffset + t;
            if (!loop)
                return Mathf.Clamp01(mapped);
            mapped %= 1f;
            if (mapped < 0f)
                mapped += 1f;
            return mapped;
        }

        // The first control point of the curve at the mapped parameter and the local parameter.
        int CurveAt(float mapped, out float local)
        {
            int curves = CurveCount;
            float scaled = Mathf.Clamp01(mapped) * curves;
            int c = (int)scaled;
            if (c >= curves)
            {
                c = curves - 1;
                local = 1f;
            }
            else
            {
                local = scaled - c;
            }
            return 3 * c;
        }

        public Vector3 GetPoint(float t)
        {
            float local;
            int i = CurveAt(MapParameter(t), out local);
            Vector3 p = Bezier.CubicPoint(GetLocalControlPoint(i), GetLocalControlPoint(i + 1),
                                          GetLocalControlPoint(i + 2), GetLocalControlPoint(i + 3), local);
            return cachedMatrix.MultiplyPointAffine(p + pointOffset);
        }

        // The derivative is a direction: the offset and the translation do not apply.
        public Vector3 GetVelocity(float t)
        {
            float local;
            int i = CurveAt(MapParameter(t), out local);
            Vector3 d = Bezier.CubicDerivative(GetLocalControlPoint(i), GetLocalControlPoint(i + 1),
                                               GetLocalControlPoint(i + 2), GetLocalControlPoint(i + 3), local);
            return cachedMatrix.MultiplyDirection(d);
        }

        public Vector3 GetDirection(float t)
        {
            return (GetPoint(t + 0.001f) - GetPoint(t)).normalized;
        }

        public float FindClosestParameter(Vector3 point)
        {
            float t = SampleClosestParameter(10, point, 0f, 1f);
            float w = 0.1f;
            for (int i = 0; i < 4; ++i)
            {
                t = SampleClosestParameter(10, point, t - w, t + w);
                w /= 9f;
            }
            return t;
        }

        public Vector3 GetClosestPoint(Vector3 point) { return GetPoint(FindClosestParameter(point)); }

        public float SampleClosestParameter(int count, Vector3 point, float from, float to)
        {
            if (count <= 0)
                return 0f;
            from = Mathf.Clamp01(from);
            to = Mathf.Clamp01(to);
            float step = (to - from) / count;
            float best = from;
            float bestDistance = float.MaxValue;
            // The squared distance is written out: the search runs every frame a
            // tool follows a path, and the operator and property calls cost as much
            // as a fifth of the point evaluations themselves.
            for (int i = 0; i < count; ++i)
            {
                float t = from + step * i;
                Vector3 at = GetPoint(t);
                float dx = at.x - point.x, dy = at.y - point.y, dz = at.z - point.z;
                float distance = dx * dx + dy * dy + dz * dz;
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = t;
                }
            }
            return best;
        }

        public Vector3 GetControlPoint(int i) { return IsBound(i) ? bindings[i].worldPosition : points[i]; }
        public Vector3 GetLocalControlPoint(int i) { return IsBound(i) ? bindings[i].localPosition : points[i]; }

        public Vector3 GetWorldControlPoint(int i)
        {
            return IsBound(i) ? bindings[i].worldPosition : cachedMatrix.MultiplyPointAffine(points[i] + pointOffset);
        }

        public Vector3[] GetOffsetControlPoints()
        {
            var result = new Vector3[points.Count];
            for (int i = 0; i < result.Length; ++i)
                result[i] = GetControlPoint(i) + pointOffset;
            return result;
        }

        public BezierControlPointMode GetControlPointMode(int i) { return modes[(i + 1) / 3]; }

        // ---- editing

        void MovePoint(int k, Vector3 delta) { SetControlPointRaw(k, GetControlPoint(k) + delta); }

        bool MayEdit(int k) { return editBoundPoints || !IsBound(k); }

        public void SetControlPoint(int i, Vector3 p)
        {
            if (i < 0)
                i = 0;
            int count = points.Count;
            if (i % 3 == 0)
            {
                Vector3 delta = p - GetControlPoint(i);
                if (!loop)
                {
                    if (i > 0 && MayEdit(i - 1))
                        MovePoint(i - 1, delta);
                    if (i + 1 < count && MayEdit(i + 1))
                        MovePoint(i + 1, delta);
                }
                else if (i == 0)
                {
                    MovePoint(1, delta);
                    MovePoint(count - 2, delta);
                    if (MayEdit(count - 1))
                        SetControlPointRaw(count - 1, p);
                }
                else if (i == count - 1)
                {
                    SetControlPointRaw(0, p);
                    MovePoint(1, delta);
                    MovePoint(i - 1, delta);
                }
                else
                {
                    MovePoint(i - 1, delta);
                    MovePoint(i + 1, delta);
                }
            }
            SetControlPointRaw(i, p);
            EnforceMode(i);
            RaiseChanged();
        }

        public void SetControlPointRaw(int i, Vector3 p)
        {
            if (IsBound(i))
                bindings[i].SetWorldPosition(p);
            else
                points[i] = p;
        }

        public void SetControlPointFromDifference(int i, Vector3 a, Vector3 b) { SetControlPoint(i, a - b); }
        public void MoveControlPoint(int i, Vector3 delta) { SetControlPoint(i, GetControlPoint(i) + delta); }

        void EnforceMode(int i)
        {
            int count = points.Count;
            int m = (i + 1) / 3;
            BezierControlPointMode mode = modes[m];
            if (mode == BezierControlPointMode.Free || (!loop && (m == 0 || m == modes.Count - 1)))
                return;
            int middle = 3 * m;
            int fixedIndex, enforced;
            if (i <= middle)
            {
                fixedIndex = i < 2 ? count - 2 : middle - 1;
                enforced = middle + 1 >= count ? 1 : middle + 1;
            }
            else
            {
                fixedIndex = middle + 1 >= count ? 1 : middle + 1;
                enforced = i < 2 ? count - 2 : middle - 1;
            }
            Vector3 joint = GetControlPoint(middle);
            Vector3 tangent = joint - GetControlPoint(fixedIndex);
            if (mode == BezierControlPointMode.Aligned)
                tangent = tangent.normalized * Vector3.Distance(joint, GetControlPoint(enforced));
            if (!MayEdit(enforced))
                return;
            SetControlPointRaw(enforced, joint + tangent);
        }

        public void SetControlPointMode(int i, BezierControlPointMode mode)
        {
            int m = (i + 1) / 3;
            modes[m] = mode;
            if (loop)
            {
                if (m == 0)
                    modes[modes.Count - 1] = mode;
                else if (m == modes.Count - 1)
                    modes[0] = mode;
            }
            EnforceMode(i);
        }

        public void SetLoop(bool value)
        {
            loop = value;
            if (!value || CurveCount < 2)
                return;
            modes[modes.Count - 1] = modes[0];
            SetControlPoint(0, points[0]);
        }

        public void InsertCurve(int joint)
        {
            int b = 3 * joint;
            Vector3 p = GetControlPoint(b);
            Vector3 q = GetControlPoint(joint < 1 ? b + 1 : b);
            Vector3 r = GetControlPoint(joint > 0 ? b - 1 : b);
            Vector3 s = (q - r) * handleSpacing;
            points.InsertRange(b + 1, new[] { p + 2f * s, p + s, p + 3f * s });
            bindings.InsertRange(b + 1, new[] { new PointBinding(), new PointBinding(), new PointBinding() });
            modes.Insert(joint + 1, modes[joint]);
            SetControlPoint(b + 3, GetControlPoint(b + 3));
            if (loop)
            {
                points[points.Count - 1] = points[0];
                modes[modes.Count - 1] = modes[0];
                EnforceMode(0);
            }
        }

        public void AddCurve() { InsertCurve((points.Count - 1) / 3); }

        // Never removes the last remaining curve.
        public void RemoveCurve(int joint)
        {
            if (points.Count < 5)
                return;
            joint = Mathf.Clamp(joint, 0, modes.Count - 1);
            int g = 3 * joint;
            int first = g == points.Count - 1 ? g - 2 : g;
            points.RemoveRange(first, 3);
            bindings.RemoveRange(first, 3);
            modes.RemoveAt(joint);
            int before = joint == 0 ? 0 : g - 3;
            SetControlPoint(before, GetControlPoint(before));
        }

        public void RemoveFirstCurve() { RemoveCurve(0); }
        public void RemoveLastCurve() { RemoveCurve((points.Count - 1) / 3); }

        public void SetControlPoints(Vector3[] array)
        {
            if (array.Length != points.Count)
            {
                Debug.Log("BezierPath \"" + name + "\": " + array.Length + " control points given, the path has "
                          + points.Count + "; nothing changed");
                return;
            }
            for (int i = 0; i < array.Length; ++i)
                points[i] = array[i];
        }

        public void TranslateControlPoints(Vector3 delta)
        {
            for (int i = 0; i < points.Count; ++i)
                points[i] += delta;
        }

        public void ClearPath()
        {
            points.Clear();
            modes.Clear();
            bindings.Clear();
        }

        public void ResetPath()
        {
            points = new List<Vector3> { new Vector3(1f, 0f, 0f), new Vector3(2f, 0f, 0f),
                                         new Vector3(3f, 0f, 0f), new Vector3(4f, 0f, 0f) };
            modes = new List<BezierControlPointMode> { BezierControlPointMode.Aligned, BezierControlPointMode.Aligned };
            bindings = new List<PointBinding> { new PointBinding(), new PointBinding(), new PointBinding(), new PointBinding() };
        }

        public Transform[] CreateControlPointMarkers()
        {
            Transform reference = referenceTransform != null ? referenceTransform : transform;
            var markers = new Transform[points.Count];
            for (int i = 0; i < markers.Length; ++i)
            {
                int joint = (i + 1) / 3;
                string markerName = kMarkerPrefix + joint;
                if (i % 3 != 0)
                    markerName += kMarkerHandleInfix + (i > 3 * joint && joint >= 1);
                Transform marker = new GameObject(markerName).transform;
                marker.parent = reference;
                marker.position = reference.TransformPoint(GetLocalControlPoint(i) + pointOffset);
                markers[i] = marker;
            }
            if (nestMarkers)
            {
                for (int i = 1; i < markers.Length; ++i)
                {
                    if (i % 3 == 0)
                        continue;
                    int parentIndex = i == 1 ? 0 : (i % 3 == 1 ? i - 1 : i + 1);
                    if (parentIndex < markers.Length)
                        markers[i].parent = markers[parentIndex];
                }
            }
            return markers;
        }

        // ---- upkeep and events

        public void UpdatePath(bool notify)
        {
            if (referenceTransform == null)
                referenceTransform = transform;
            RefreshTransformCache(notify);
            for (int i = 0; i < bindings.Count; ++i)
                bindings[i].Refresh(referenceTransform);
        }

        // Compares and stores the own transform, so an unchanged path settles
        // whatever its reference transform is.
        public void RefreshTransformCache(bool notify)
        {
            Transform own = transform;
            Vector3 position = own.position;
            Quaternion rotation = own.rotation;
            Vector3 scale = own.localScale;
            bool moved = (position - cachedPosition).sqrMagnitude >= 1e-10f
                         || Quaternion.Dot(rotation, cachedRotation) <= 0.999999f
                         || scale != cachedScale;
            if (moved)
            {
                cachedMatrix = Matrix4x4.TRS(position, rotation, scale);
                if (notify)
                    RaiseChanged();
            }
            cachedPosition = position;
            cachedRotation = rotation;
            cachedScale = scale;
            cacheValid = true;
        }

        public void AddChangedListener(GameCallback callback) { changed.Add(callback); }
        public void RemoveChangedListener(GameCallback callback) { changed.Remove(callback); }
        public void ClearChangedListeners() { changed.Clear(); }

        public void RaiseChanged()
        {
            for (int i = 0; i < changed.Count; ++i)
                changed[i]();
        }
    }
}
