using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngineTests
{
    // Collects the engine's log lines while it is alive.
    sealed class LogLines : IDisposable
    {
        public readonly List<string> lines = new List<string>();
        readonly LogMessageHandler m_Handler;
        public LogLines()
        {
            m_Handler = (text, trace, type) => lines.Add(text);
            Application.AddMainThreadLogHandler(m_Handler);
        }
        public bool Has(string text) { return lines.Exists(line => line.Contains(text)); }
        public void Dispose() { Application.RemoveMainThreadLogHandler(m_Handler); }
    }

    static class Check
    {
        public static void Near(float expected, float actual, string what)
        {
            Assert.IsTrue(Math.Abs(expected - actual) <= 1e-5f, what + ": expected <" + expected + "> but was <" + actual + ">");
        }
        public static void Near(Vector3 expected, Vector3 actual, string what)
        {
            Assert.IsTrue((expected - actual).magnitude <= 1e-4f, what + ": expected " + expected.x + "," + expected.y + "," + expected.z +
                                                                   " but was " + actual.x + "," + actual.y + "," + actual.z);
        }
        public static string Thrown(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }
    }

    static class MathfTests
    {
        [Test]
        static void RoundingClampingAndAngles()
        {
            var cases = new[] {
                new { what = "RoundToInt(2.5)", expected = 2f, actual = (float)Mathf.RoundToInt(2.5f) },
                new { what = "RoundToInt(3.5)", expected = 4f, actual = (float)Mathf.RoundToInt(3.5f) },
                new { what = "RoundToInt(-2.5)", expected = -2f, actual = (float)Mathf.RoundToInt(-2.5f) },
                new { what = "RoundToInt(-2.6)", expected = -3f, actual = (float)Mathf.RoundToInt(-2.6f) },
                new { what = "Round(-3.5)", expected = -4f, actual = Mathf.Round(-3.5f) },
                new { what = "Repeat(-1, 360)", expected = 359f, actual = Mathf.Repeat(-1f, 360f) },
                new { what = "LerpAngle(350, 10, 0.5)", expected = 360f, actual = Mathf.LerpAngle(350f, 10f, 0.5f) },
                new { what = "Clamp(5, 10, 0)", expected = 10f, actual = Mathf.Clamp(5f, 10f, 0f) },
                new { what = "Clamp int (5, 10, 0)", expected = 10f, actual = (float)Mathf.Clamp(5, 10, 0) },
                new { what = "Sign(-0)", expected = 1f, actual = Mathf.Sign(-0f) },
                new { what = "Sign(NaN)", expected = -1f, actual = Mathf.Sign(float.NaN) },
                new { what = "InverseLerp(2, 2, 7)", expected = 0f, actual = Mathf.InverseLerp(2f, 2f, 7f) },
                new { what = "InverseLerp(0, 10, 15)", expected = 1f, actual = Mathf.InverseLerp(0f, 10f, 15f) },
                new { what = "Clamp01(NaN)", expected = 1f, actual = Mathf.Clamp01(float.NaN) },
                new { what = "MoveTowards(0, 10, 3)", expected = 3f, actual = Mathf.MoveTowards(0f, 10f, 3f) },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.expected, c.actual, c.what);
            Assert.IsTrue(Mathf.Approximately(0f, 1e-38f), "Approximately(0, 1e-38)");
            Assert.IsTrue(Mathf.Approximately(1000000f, 1000000.5f), "relative term");
            Assert.IsTrue(!Mathf.Approximately(1f, 1.001f), "1 and 1.001 differ");
            Assert.AreEqual(1.17549435E-38f, Mathf.Epsilon, "Epsilon is the smallest normal");
        }

        [Test]
        static void SmoothDampReachesTheTargetWithoutOvershoot()
        {
            float velocity = 0f;
            Assert.AreEqual(5f, Mathf.SmoothDamp(5f, 5f, ref velocity, 0f, float.PositiveInfinity, 0.1f), "at rest");
            Assert.AreEqual(0f, velocity, "velocity stays 0");
            float position = 0f;
            for (int i = 0; i < 200; ++i)
                position = Mathf.SmoothDamp(position, 10f, ref velocity, 0.3f, float.PositiveInfinity, 0.02f);
            Assert.IsTrue(position <= 10f && position > 9.99f, "converges from below: " + position);
        }

        static int FloatBitsOf(float value)
        {
            return BitConverter.ToInt32(BitConverter.GetBytes(value), 0);
        }

        [Test]
        static void FloatArithmeticIsSinglePrecision()
        {
            // 16777216 + 1 is not representable in a float: computed in single
            // precision the intermediate sum drops the 1, in double it keeps it.
            float big = 16777216f;
            float one = 1f;
            Assert.AreEqual(0f, big + one - big, "the intermediate is rounded to a float");
            float third = one / 3f;
            Assert.AreEqual(0x3EAAAAAB, FloatBitsOf(third * 3f - one + third), "bits of a single-precision chain");
        }
    }

    static class VectorTests
    {
        [Test]
        static void EqualityUsesToleranceAndEqualsIsExact()
        {
            var a = new Vector3(0f, 0f, 0f);
            var b = new Vector3(3e-6f, 0f, 0f);
            Assert.IsTrue(a == b, "within tolerance");
            Assert.IsTrue(!a.Equals(b), "Equals is exact");
            var nan = new Vector3(float.NaN, 0f, 0f);
            var sameNan = nan;
            Assert.IsTrue(!(nan == sameNan) && !(nan != sameNan), "NaN neither equal nor unequal");
            Assert.IsTrue(nan.Equals(nan), "Equals treats NaN as NaN");
            Assert.IsTrue(!new Vector2(1f, 2f).Equals(new Vector3(1f, 2f, 0f)), "other types unequal");
        }

        [Test]
        static void NormalizeAngleAndHelpers()
        {
            Assert.AreEqual(90f, Vector2.Angle(new Vector2(0f, 0f), new Vector2(1f, 0f)), "zero vector angle");
            Assert.IsTrue(new Vector3(5e-6f, 0f, 0f).normalized.Equals(Vector3.zero), "tiny normalises to zero");
            var v = new Vector2(1e-6f, 0f);
            v.Normalize();
            Assert.IsTrue(v.Equals(Vector2.zero), "instance Normalize of a tiny vector");
            Assert.IsTrue(Vector3.ClampMagnitude(new Vector3(3f, 4f, 0f), 5f).Equals(new Vector3(3f, 4f, 0f)), "equal length unchanged");
            Assert.IsTrue(Vector3.MoveTowards(Vector3.zero, new Vector3(0f, 0f, 10f), 4f).Equals(new Vector3(0f, 0f, 4f)), "MoveTowards");
            Assert.IsTrue(Vector3.Cross(Vector3.right, Vector3.up).Equals(Vector3.forward), "Cross");
            Assert.AreEqual("IndexOutOfRangeException", Check.Thrown(() => { var x = new Vector4()[4]; }).Split(':')[0], "indexer");
        }

        [Test]
        static void SlerpCrossesToTheEngine()
        {
            Check.Near(new Vector3(0.70710677f, 0f, 0.70710677f), Vector3.Slerp(Vector3.right, Vector3.forward, 0.5f), "half way");
            Check.Near(Vector3.forward, Vector3.Slerp(Vector3.right, Vector3.forward, 3f), "clamped");
        }
    }

    static class RotationTests
    {
        [Test]
        static void EulerConventionAndReadBack()
        {
            Check.Near(new Vector3(1f, 0f, 0f), Quaternion.Euler(0f, 90f, 0f) * new Vector3(0f, 0f, 1f), "Y turns Z onto X");
            Check.Near(new Vector3(0f, -1f, 0f), Quaternion.Euler(90f, 0f, 0f) * new Vector3(0f, 0f, 1f), "X turns Z down");
            Check.Near(new Vector3(0f, -90f, 0f), Quaternion.Euler(0f, 270f, 0f).eulerAngles, "not wrapped");
            Check.Near(new Vector3(30f, 40f, 50f), Quaternion.Euler(30f, 40f, 50f).eulerAngles, "round trip");
        }

        [Test]
        static void EqualityIsByDotProduct()
        {
            Quaternion q = Quaternion.Euler(10f, 20f, 30f);
            var minus = new Quaternion(-q.x, -q.y, -q.z, -q.w);
            Assert.IsTrue(q != minus, "q and -q unequal");
            Assert.AreEqual(0f, Quaternion.Angle(q, minus), "same rotation");
            // Unit quaternions whose dot product with the identity is w: the
            // threshold 0.999998987 is itself a float, so 0.999999 is taken as
            // the next float above it (0.99999905).
            Func<float, Quaternion> withDot = w => new Quaternion((float)Math.Sqrt(1.0 - (double)w * w), 0f, 0f, w);
            Assert.IsTrue(withDot(0.999998f) != Quaternion.identity, "0.999998 unequal");
            Assert.IsTrue(withDot(0.99999905f) == Quaternion.identity, "0.999999 equal");
            Assert.IsTrue(withDot(0.999998987f) != Quaternion.identity, "the threshold itself is unequal");
            Assert.IsTrue(Quaternion.RotateTowards(q, q, -5f).Equals(q), "no angle: the target");
        }

        [Test]
        static void NativeConstructions()
        {
            using (var log = new LogLines())
            {
                Assert.IsTrue(Quaternion.LookRotation(Vector3.zero).Equals(Quaternion.identity), "zero look");
                Assert.IsTrue(log.Has("Look rotation viewing vector is zero"), "logged");
            }
            Quaternion q = Quaternion.Euler(0f, 40f, 0f);
            var minus = new Quaternion(-q.x, -q.y, -q.z, -q.w);
            Quaternion half = Quaternion.Lerp(q, minus, 0.5f);
            Assert.IsTrue(Math.Abs(Quaternion.Dot(half, q) - 1f) < 1e-6f, "Lerp(q, -q) is q");
            Assert.IsTrue(Quaternion.AngleAxis(90f, Vector3.zero).Equals(Quaternion.identity), "zero axis");
            var big = new Quaternion(0f, 0f, 2f, 2f);
            Quaternion inverse = Quaternion.Inverse(big);
            Assert.IsTrue(inverse.Equals(new Quaternion(-0f, -0f, -2f, 2f)), "inverse keeps length");
            Check.Near(new Vector3(0f, 0f, 1f), Quaternion.LookRotation(new Vector3(0f, 0f, 5f), Vector3.up) * Vector3.forward, "look ahead");
            Check.Near(Vector3.up, Quaternion.LookRotation(Vector3.up, Vector3.up) * Vector3.forward, "look along up falls back");
        }

        [Test]
        static void MatrixAccessAndProducts()
        {
            Matrix4x4 m = Matrix4x4.TRS(new Vector3(1f, 2f, 3f), Quaternion.Euler(0f, 90f, 0f), new Vector3(2f, 2f, 2f));
            Assert.AreEqual(1f, m[0, 3], "translation in column 3");
            Assert.AreEqual(m.m33, m[15], "linear index 15 is m33");
            Check.Near(new Vector3(3f, 2f, 3f), m.MultiplyPoint(new Vector3(0f, 0f, 1f)), "TRS point");
            Check.Near(new Vector3(2f, 0f, 0f), m.MultiplyDirection(Vector3.forward), "direction without translation");
            Assert.AreEqual("IndexOutOfRangeException", Check.Thrown(() => { var x = m[16]; }).Split(':')[0], "index 16");
            Assert.AreEqual("IndexOutOfRangeException", Check.Thrown(() => { var x = m[-1]; }).Split(':')[0], "index -1");
            Matrix4x4 product = m * Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(1f, 1f, 1f));
            Assert.IsTrue(product.Equals(m), "times identity");
            var degenerate = new Matrix4x4();
            degenerate.m00 = 1f;
            Assert.IsTrue(float.IsInfinity(degenerate.MultiplyPoint(Vector3.right).x), "w = 0 divides");
            Assert.IsTrue(!float.IsInfinity(degenerate.MultiplyPointAffine(Vector3.right).x), "affine stays finite");
        }
    }

    static class GeometryTests
    {
        [Test]
        static void ColoursRectsAndPlanes()
        {
            Color32 c = new Color(0.999f, 1.5f, -0.2f, 0.5f);
            Assert.AreEqual("254,255,0,127", c.r + "," + c.g + "," + c.b + "," + c.a, "Color to Color32 truncates");
            var black = new Color32(0, 0, 0, 0);
            var light = new Color32(200, 200, 200, 200);
            Assert.AreEqual((byte)44, Color32.LerpUnclamped(black, light, 1.5f).r, "unclamped wraps");
            Assert.AreEqual((byte)200, Color32.Lerp(black, light, 1.5f).r, "clamped");
            Assert.IsTrue(new Color(0.5f, 0.5f, 0.5f, 1f) == new Color(0.500001f, 0.5f, 0.5f, 1f), "== tolerates");
            Assert.IsTrue(!new Color(0.5f, 0.5f, 0.5f, 1f).Equals(new Color(0.500001f, 0.5f, 0.5f, 1f)), "Equals exact");
            var plane = new Plane(new Vector3(0f, 2f, 0f), new Vector3(0f, 1f, 0f));
            Assert.AreEqual(-1f, plane.distance, "distance");
            Assert.IsTrue(plane.normal.Equals(Vector3.up), "unit normal");
            float enter;
            Assert.IsTrue(plane.Raycast(new Ray(new Vector3(0f, 5f, 0f), Vector3.down), out enter) && enter == 4f, "hit at 4");
            Assert.IsTrue(!plane.Raycast(new Ray(new Vector3(0f, 5f, 0f), Vector3.right), out enter) && enter == 0f, "parallel");
            var rect = new Rect(0f, 0f, 10f, 10f);
            Assert.IsTrue(rect.Contains(new Vector2(0f, 0f)), "min edge inside");
            Assert.IsTrue(!rect.Contains(new Vector2(10f, 5f)) && !rect.Contains(new Vector2(5f, 10f)), "max edges outside");
            Assert.IsTrue(!rect.Overlaps(new Rect(10f, 0f, 5f, 5f)) && rect.Overlaps(new Rect(9.9f, 0f, 5f, 5f)), "touching edges");
            Assert.IsTrue(rect.Overlaps(new Rect(10f, 10f, -10f, -10f), true), "inverse allowed");
            Assert.IsTrue(!rect.Overlaps(new Rect(10f, 10f, -10f, -10f), false), "inverse refused");
            Rect moved = rect;
            moved.xMin = 4f;
            Assert.IsTrue(moved == new Rect(4f, 0f, 6f, 10f), "xMin keeps the right edge");
        }

        [Test]
        static void BoundsThroughTheEngine()
        {
            var box = new Bounds(Vector3.zero, new Vector3(2f, 2f, 2f));
            Assert.IsTrue(box.Contains(new Vector3(1f, 0f, 0f)), "face point inside");
            Assert.AreEqual(4f, box.SqrDistance(new Vector3(3f, 0f, 0f)), "squared distance");
            Assert.IsTrue(box.ClosestPoint(new Vector3(0.5f, 0.5f, 0f)).Equals(new Vector3(0.5f, 0.5f, 0f)), "inside point unchanged");
            Assert.IsTrue(box.ClosestPoint(new Vector3(5f, 0f, 0f)).Equals(new Vector3(1f, 0f, 0f)), "clamped");
            Assert.IsTrue(box.IntersectRay(new Ray(Vector3.zero, Vector3.up)), "from inside");
            Assert.IsTrue(!box.IntersectRay(new Ray(new Vector3(0f, 5f, 0f), Vector3.up)), "pointing away");
            Assert.IsTrue(box.Intersects(new Bounds(new Vector3(2f, 0f, 0f), new Vector3(2f, 2f, 2f))), "touching faces");
            box.Encapsulate(new Vector3(3f, 0f, 0f));
            Assert.IsTrue(box.min.Equals(new Vector3(-1f, -1f, -1f)) && box.max.Equals(new Vector3(3f, 1f, 1f)), "grown");
        }

        [Test]
        static void BoneWeightEquality()
        {
            var a = new BoneWeight { weight0 = 0.5f, weight2 = 0.5f, boneIndex1 = 3 };
            var b = a;
            b.weight2 = 0.25f;
            Assert.IsTrue(!a.Equals(b), "weight2 differs");
            var plus = new BoneWeight { weight1 = 0f };
            var minus = new BoneWeight { weight1 = -0f };
            Assert.IsTrue(plus.Equals(minus), "+0 equals -0");
            Assert.IsTrue(!a.Equals(new Vector4(0.5f, 0f, 0.5f, 0f)), "not a bone weight");
            Assert.AreEqual(a.GetHashCode(), ((BoneWeight)(object)a).GetHashCode(), "hash stable");
        }
    }

    static class RandomTests
    {
        [Test]
        static void RangesStayInBounds()
        {
            Assert.AreEqual(5, VelmoEngine.Random.Range(5, 5), "equal bounds");
            for (int i = 0; i < 1000; ++i)
            {
                int down = VelmoEngine.Random.Range(10, 0);
                Assert.IsTrue(down >= 1 && down <= 10, "(10, 0) gives 1..10: " + down);
                int wide = VelmoEngine.Random.Range(int.MinValue, int.MaxValue);
                Assert.IsTrue(wide >= int.MinValue && wide < int.MaxValue, "full range");
                float v = VelmoEngine.Random.value;
                Assert.IsTrue(v >= 0f && v <= 1f, "value in 0..1");
                float f = VelmoEngine.Random.Range(2f, 3f);
                Assert.IsTrue(f >= 2f && f <= 3f, "float range");
            }
        }
    }

    static class CurveTests
    {
        [Test]
        static void CurveKeysAreSortedAndInvalidOnesDropped()
        {
            var curve = new AnimationCurve(new Keyframe(2f, 20f), new Keyframe(float.PositiveInfinity, 1f), new Keyframe(0f, 0f), new Keyframe(1f, float.NaN));
            Keyframe[] keys = curve.keys;
            Assert.AreEqual(2, curve.length, "two valid keys");
            Assert.IsTrue(keys[0].time == 0f && keys[1].time == 2f, "sorted");
            Assert.AreEqual(20f, curve.Evaluate(5f), "clamped after the last key");
            var empty = new AnimationCurve();
            Assert.AreEqual(0, empty.keys.Length, "empty keys");
            Assert.AreEqual(0f, empty.Evaluate(1f), "empty evaluates to 0");
        }

        [Test]
        static void CleanupTwiceIsHarmlessAndLaterCallsRaise()
        {
            var curve = new AnimationCurve(new Keyframe(0f, 1f));
            curve.Cleanup();
            curve.Cleanup();
            Assert.AreEqual("NullReferenceException:GetRef", Check.Thrown(() => curve.Evaluate(0f)), "after Cleanup");
            var gradient = new Gradient();
            gradient.Cleanup();
            gradient.Cleanup();
            Assert.AreEqual("NullReferenceException:GetRef", Check.Thrown(() => gradient.Evaluate(0f)), "gradient after Cleanup");
            var offset = new RectOffset();
            offset.Cleanup();
            offset.Cleanup();
            Assert.AreEqual("NullReferenceException:GetRef", Check.Thrown(() => { int l = offset.left; }), "offset after Cleanup");
        }

        [Test]
        static void GradientKeysAndEvaluation()
        {
            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(Color.red, 0f), new GradientColorKey(Color.blue, 1f) },
                             new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(0f, 1f) });
            Assert.IsTrue(gradient.Evaluate(-1f).Equals(gradient.Evaluate(0f)), "time -1 is 0");
            Assert.IsTrue(gradient.Evaluate(2f).Equals(gradient.Evaluate(1f)), "time 2 is 1");
            Color middle = gradient.Evaluate(0.5f);
            Assert.IsTrue(Math.Abs(middle.r - 0.5f) < 0.01f && Math.Abs(middle.b - 0.5f) < 0.01f && Math.Abs(middle.a - 0.5f) < 0.01f, "blend");
            foreach (GradientColorKey key in gradient.colorKeys)
                Assert.AreEqual(1f, key.color.a, "colour keys read alpha 1");
            Assert.AreEqual(0f, gradient.alphaKeys[1].alpha, "alpha key");
            using (var log = new LogLines())
            {
                gradient.colorKeys = new GradientColorKey[9];
                Assert.IsTrue(log.Has("Max number of color keys is 8 (given 9)"), "nine keys refused");
                gradient.alphaKeys = null;
                Assert.IsTrue(log.Has("SetKeys: Invalid input AlphaKey array"), "null refused");
            }
            Assert.AreEqual(2, gradient.colorKeys.Length, "old keys kept");
            Assert.IsTrue(gradient.colorKeys[0].color.r == 1f && gradient.colorKeys[1].color.b == 1f, "old colours kept");
        }

        [Test]
        static void RectOffsetSums()
        {
            var offset = new RectOffset(3, 4, 1, 2);
            Assert.AreEqual(7, offset.horizontal, "horizontal");
            Assert.AreEqual(3, offset.vertical, "vertical");
            offset.left = 10;
            Assert.AreEqual(14, offset.horizontal, "after set");
        }
    }
}

namespace VelmoEngineTests
{
    using VelmoEngine.Internal;

    static class ParameterDefaultTests
    {
        [Test]
        static void EqualTextsAreEqualAndHashAlike()
        {
            var a = new ParameterDefaultAttribute("Vector3.up");
            var b = new ParameterDefaultAttribute("Vector3.up");
            Assert.IsTrue(a.Equals(b) && a.GetHashCode() == b.GetHashCode(), "equal texts");
            Assert.IsTrue(new ParameterDefaultAttribute(null).Equals(new ParameterDefaultAttribute(null)), "two nulls");
            Assert.IsTrue(!a.Equals(new ParameterDefaultAttribute(null)) && !a.Equals("Vector3.up"), "different");
        }
    }
}
