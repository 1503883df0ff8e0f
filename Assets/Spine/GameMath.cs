using System.Collections.Generic;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // A parameterless callback (the fader's completion, a path's change).
    public delegate void GameCallback();

    // Vector, angle, random and geometry functions of the salon.
    public static class GameMath
    {
        // Debug drawing is off while this is 0.
        public static float debugDraw;
        public static readonly WaitForEndOfFrame endOfFrame = new WaitForEndOfFrame();

        public static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
        public static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }

        public static Vector3 Clamp(Vector3 v, Vector3 min, Vector3 max)
        {
            return new Vector3(Mathf.Clamp(v.x, min.x, max.x), Mathf.Clamp(v.y, min.y, max.y), Mathf.Clamp(v.z, min.z, max.z));
        }

        public static bool HasNaN(Vector3 v) { return float.IsNaN(v.x) || float.IsNaN(v.y) || float.IsNaN(v.z); }
        public static bool HasNaN(Vector4 v) { return float.IsNaN(v.x) || float.IsNaN(v.y) || float.IsNaN(v.z) || float.IsNaN(v.w); }
        public static bool HasNaN(Quaternion q) { return float.IsNaN(q.x) || float.IsNaN(q.y) || float.IsNaN(q.z) || float.IsNaN(q.w); }

        public static Vector3 Flatten(Vector3 v) { return new Vector3(v.x, 0f, v.z); }

        // Along the shorter way round, without clamping t.
        public static float LerpAngleUnclamped(float a, float b, float t)
        {
            float d = Mathf.Repeat(b - a, 360f);
            if (d > 180f)
                d -= 360f;
            return a + d * t;
        }

        public static Vector3 RandomPointIn(Bounds bounds)
        {
            Vector3 e = bounds.extents;
            return bounds.center + new Vector3(Random.Range(-e.x, e.x), Random.Range(-e.y, e.y), Random.Range(-e.z, e.z));
        }

        public static Vector3 RandomVector(float min, float max)
        {
            return new Vector3(Random.Range(min, max), Random.Range(min, max), Random.Range(min, max));
        }

        public static Quaternion RandomRotation()
        {
            return Quaternion.Euler(RandomVector(0f, 360f));
        }

        public static void DrawWireBox(Vector3 centre, Vector3 size, Color colour)
        {
            if (debugDraw == 0f)
                return;
            Vector3 h = size * 0.5f;
            var corners = new Vector3[8];
            for (int i = 0; i < 8; ++i)
                corners[i] = centre + new Vector3((i & 1) != 0 ? h.x : -h.x, (i & 2) != 0 ? h.y : -h.y, (i & 4) != 0 ? h.z : -h.z);
            // Corners differing in one bit share an edge.
            for (int i = 0; i < 8; ++i)
                for (int bit = 1; bit < 8; bit <<= 1)
                    if ((i & bit) == 0)
                        Debug.DrawLine(corners[i], corners[i | bit], colour);
        }

        public static Vector2 ClosestPointOnSegment(Vector2 a, Vector2 b, Vector2 p)
        {
            Vector2 ab = b - a;
            float lengthSquared = Vector2.Dot(ab, ab);
            if (lengthSquared <= 0f)
                return a;
            float t = Vector2.Dot(p - a, ab) / lengthSquared;
            if (t <= 0f)
                return a;
            if (t >= 1f)
                return b;
            return a + ab * t;
        }

        public static float DistanceToLine(Ray ray, Vector3 point)
        {
            return Vector3.Cross(ray.direction, point - ray.origin).magnitude;
        }

        public static Vector3 ClosestPointOnLine(Ray ray, Vector3 point)
        {
            return ray.origin + ray.direction * Vector3.Dot(ray.direction, point - ray.origin);
        }

        public static Gradient CloneGradient(Gradient gradient)
        {
            var copy = new Gradient();
            copy.SetKeys(gradient.colorKeys, gradient.alphaKeys);
            return copy;
        }

        // A rubber-band limit: the full delta inside the range, less of it the
        // further the move would overshoot, none once the overshoot reaches
        // the softness (above 0).
        public static float SoftClamp(float value, float delta, float min, float max, float softness)
        {
            float f = Mathf.Clamp(value + delta, min, max);
            return value + Mathf.Lerp(f - value, 0f, Mathf.Abs(f - (value + delta)) / softness);
        }

        // Breadth first, root first, children in order; null when no name matches.
        public static Transform FindDescendant(Transform root, string name)
        {
            var pending = new Queue<Transform>();
            pending.Enqueue(root);
            while (pending.Count > 0)
            {
                Transform current = pending.Dequeue();
                if (current.gameObject.name == name)
                    return current;
                for (int i = 0; i < current.childCount; ++i)
                    pending.Enqueue(current.GetChild(i));
            }
            return null;
        }
    }

    // Three curves, each made with two keys at (0, 0).
    [System.Serializable]
    public class CurveTriple
    {
        public AnimationCurve curveX = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0f, 0f));
        public AnimationCurve curveY = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0f, 0f));
        public AnimationCurve curveZ = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0f, 0f));

        public Vector2 Evaluate2(float t)
        {
            return new Vector2(curveX.Evaluate(t), curveY.Evaluate(t));
        }
    }
}
