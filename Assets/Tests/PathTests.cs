using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class PathTests
    {
        internal static void Near(Vector3 expected, Vector3 actual, string what)
        {
            Check.IsTrue((expected - actual).magnitude < 1e-4f, what + ": expected " + expected + ", got " + actual);
        }

        // An open path of two curves along x with the handles off the line.
        static BezierPath TwoCurves(GameTestContext context, BezierControlPointMode mode)
        {
            var path = context.Make("Path").AddComponent<BezierPath>();
            path.points = new List<Vector3> {
                new Vector3(0, 0, 0), new Vector3(1, 1, 0), new Vector3(2, 1, 0), new Vector3(3, 0, 0),
                new Vector3(4, -1, 0), new Vector3(5, -1, 0), new Vector3(6, 0, 0) };
            path.modes = new List<BezierControlPointMode> { mode, mode, mode };
            path.bindings = new List<PointBinding>();
            for (int i = 0; i < 7; ++i)
                path.bindings.Add(new PointBinding());
            path.UpdatePath(false);
            return path;
        }

        [GameTest]
        static IEnumerator AddingAndRemovingCurvesKeepsThePathWhole(GameTestContext context)
        {
            var path = context.Make("Path").AddComponent<BezierPath>();
            path.ResetPath();
            path.RemoveCurve(0);
            Check.AreEqual(4, path.ControlPointCount, "the only curve is never removed");
            path.AddCurve();
            Check.AreEqual(7, path.ControlPointCount, "a curve adds three points");
            Check.AreEqual(3, path.modes.Count, "and one mode");
            Check.AreEqual(7, path.bindings.Count, "and three bindings");
            Vector3 s = 0.5f * (path.points[3] - path.points[2]);
            Near(path.points[3] + 2f * s, path.points[4], "point 4");
            Near(path.points[3] + s, path.points[5], "point 5");
            Near(path.points[3] + 3f * s, path.points[6], "point 6");
            Check.AreEqual(BezierControlPointMode.Aligned, path.modes[2], "the new joint takes the mode of the last");
            path.RemoveLastCurve();
            Check.AreEqual(4, path.ControlPointCount, "removing the last curve");
            Near(new Vector3(4, 0, 0), path.points[3], "the path ends where it ended before the curve was added");
            yield break;
        }

        [GameTest]
        static IEnumerator MovingAJointMovesItsHandlesUnlessTheyAreBound(GameTestContext context)
        {
            BezierPath path = TwoCurves(context, BezierControlPointMode.Free);
            Vector3 delta = new Vector3(1, 0, 0);
            Vector3 before2 = path.points[2], before4 = path.points[4];
            path.SetControlPoint(3, path.points[3] + delta);
            Near(new Vector3(4, 0, 0), path.points[3], "the joint");
            Near(before2 + delta, path.points[2], "the handle before it");
            Near(before4 + delta, path.points[4], "the handle after it");

            var target = context.Make("Target").transform;
            target.position = new Vector3(9, 9, 0);
            path.bindings[4].enabled = true;
            path.bindings[4].target = target;
            path.UpdatePath(false);
            before2 = path.points[2];
            path.SetControlPoint(3, path.points[3] + delta);
            Near(before2 + delta, path.points[2], "an unbound handle still moves");
            Near(new Vector3(9, 9, 0), target.position, "a bound handle stays with its target");
            path.editBoundPoints = true;
            path.SetControlPoint(3, path.points[3] + delta);
            Near(new Vector3(10, 9, 0), target.position, "with bound edits the target moves too");
            yield break;
        }

        [GameTest]
        static IEnumerator ModesShapeTheOppositeHandle(GameTestContext context)
        {
            // The handle before joint 3 is fixed at (2, 0, 0); the one after it is 2 long, off the line.
            var cases = new[] {
                new { mode = BezierControlPointMode.Aligned, expected = new Vector3(5, 0, 0) },
                new { mode = BezierControlPointMode.Mirrored, expected = new Vector3(4, 0, 0) },
                new { mode = BezierControlPointMode.Free, expected = new Vector3(3, 2, 0) },
            };
            foreach (var c in cases)
            {
                BezierPath path = TwoCurves(context, BezierControlPointMode.Free);
                path.points[2] = new Vector3(2, 0, 0);
                path.points[4] = new Vector3(3, 2, 0);
                path.SetControlPointMode(2, c.mode);
                Near(c.expected, path.points[4], c.mode + " handle after the joint");
                Near(new Vector3(2, 0, 0), path.points[2], c.mode + " keeps the handle that was set");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator OpenPathsClampAndLoopsWrap(GameTestContext context)
        {
            BezierPath path = TwoCurves(context, BezierControlPointMode.Free);
            path.transform.position = new Vector3(0, 0, 10);
            path.UpdatePath(false);
            Near(new Vector3(6, 0, 10), path.GetPoint(1f), "an open path ends at its end");
            Check.IsTrue((path.GetPoint(0.9999f) - new Vector3(6, 0, 10)).magnitude < 0.01f, "just before the end");
            Near(new Vector3(6, 0, 10), path.GetPoint(1.5f), "past the end");
            Near(new Vector3(0, 0, 10), path.GetPoint(-0.5f), "before the start");
            Check.AreEqual(0f, path.FindClosestParameter(path.GetPoint(0f)), "the start point's parameter");
            Check.IsTrue(Mathf.Abs(path.FindClosestParameter(path.GetPoint(0.37f)) - 0.37f) < 1e-3f, "a point inside the path");

            path.points[6] = path.points[0];
            path.loop = true;
            Near(new Vector3(0, 0, 10), path.GetPoint(1f), "a loop wraps to its start");
            Near(path.GetPoint(0.25f), path.GetPoint(1.25f), "and past it");
            yield break;
        }

        [GameTest]
        static IEnumerator VelocityIsTheDerivativeAtThePointsParameter(GameTestContext context)
        {
            BezierPath path = TwoCurves(context, BezierControlPointMode.Free);
            path.transform.position = new Vector3(10, 0, 0);
            path.transform.rotation = Quaternion.Euler(0, 0, 90);
            path.pointOffset = new Vector3(0, 5, 0);
            path.UpdatePath(false);
            List<Vector3> p = path.points;
            // One curve of two per half: t = 0.25 is the middle of the first.
            Vector3 local = Bezier.CubicDerivative(p[0], p[1], p[2], p[3], 0.5f);
            Vector3 rotated = new Vector3(-local.y, local.x, local.z);
            Near(rotated, path.GetVelocity(0.25f), "a direction: no offset, no translation");

            path.reverse = true;
            path.phaseOffset = 0.25f;
            Near(rotated, path.GetVelocity(0.5f), "a reversed path with an offset maps t as its points do");
            Vector3 step = (path.GetPoint(0.5f + 1e-3f) - path.GetPoint(0.5f)) / 1e-3f;
            Check.IsTrue((step + path.GetVelocity(0.5f) * 2f).magnitude < 0.05f * step.magnitude,
                         "the points of a reversed path run against the curve's velocity: " + step);
            yield break;
        }

        [GameTest]
        static IEnumerator TheCacheSettlesOnTheOwnTransform(GameTestContext context)
        {
            BezierPath path = TwoCurves(context, BezierControlPointMode.Free);
            var reference = context.Make("Reference").transform;
            path.referenceTransform = reference;
            path.transform.position = new Vector3(5, 0, 0);
            int changes = 0;
            path.AddChangedListener(() => ++changes);
            for (int i = 0; i < 3; ++i)
                path.UpdatePath(true);
            Check.AreEqual(1, changes, "a path away from its reference rebuilds once, then settles");
            Check.IsTrue(path.cacheValid, "the cache is valid");
            Near(new Vector3(5, 0, 0), path.GetPoint(0f), "the matrix is the own transform's");
            path.transform.position = new Vector3(6, 0, 0);
            path.UpdatePath(true);
            Check.AreEqual(2, changes, "moving the path rebuilds again");
            Near(new Vector3(6, 0, 0), path.GetPoint(0f), "the new position");
            path.ClearChangedListeners();
            path.SetControlPoint(1, new Vector3(1, 2, 0));
            Check.AreEqual(2, changes, "cleared listeners are not called");
            yield break;
        }

        [GameTest]
        static IEnumerator BoundPointsFollowTheirTargets(GameTestContext context)
        {
            BezierPath path = TwoCurves(context, BezierControlPointMode.Free);
            var target = context.Make("Target").transform;
            target.position = new Vector3(0, 3, 0);
            path.bindings[3].enabled = true;
            path.bindings[3].target = target;
            path.UpdatePath(false);
            Near(new Vector3(0, 3, 0), path.GetLocalControlPoint(3), "the bound joint is at its target");
            Near(new Vector3(0, 3, 0), path.GetPoint(0.5f), "and the path runs through it");
            target.position = new Vector3(1, 4, 0);
            path.UpdatePath(false);
            Near(new Vector3(1, 4, 0), path.GetPoint(0.5f), "it follows the target");
            Near(new Vector3(-1, -1, 0), path.bindings[3].GetMovement(), "the binding's movement");
            path.SetControlPoint(3, new Vector3(2, 2, 0));
            Near(new Vector3(2, 2, 0), target.position, "setting the bound joint moves its target");
            Near(new Vector3(3, 0, 0), path.points[3], "and leaves the stored point");
            yield break;
        }

        [GameTest]
        static IEnumerator AWrongLengthOfPointsOnlyLogs(GameTestContext context)
        {
            BezierPath path = TwoCurves(context, BezierControlPointMode.Free);
            var logged = new List<string>();
            LogMessageHandler handler = (message, trace, type) => logged.Add(message);
            Application.AddMainThreadLogHandler(handler);
            try
            {
                path.SetControlPoints(new Vector3[4]);
            }
            finally
            {
                Application.RemoveMainThreadLogHandler(handler);
            }
            Near(new Vector3(1, 1, 0), path.points[1], "the points are kept");
            Check.IsTrue(logged.Exists(m => m.Contains("4") && m.Contains("7")), "the log names both counts");
            var moved = new Vector3[7];
            path.SetControlPoints(moved);
            Near(Vector3.zero, path.points[1], "an array of the right length replaces the points");
            yield break;
        }
    }
}
