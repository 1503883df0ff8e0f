using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class HairDotTests
    {
        internal static HairDotManager Manager(GameTestContext context, HairFixture f)
        {
            var layers = new DotLayerSource { baseDepth = -1f };
            var manager = new HairDotManager(context.Make("Dots").transform, null, new DotDepthProvider { dotDepth = 1f, backLayerOffset = 0.5f }, layers);
            context.Keep(manager.quad.gameObject);
            f.root.dotManager = manager;
            return manager;
        }

        internal static HairDotSettings Settings(GameTestContext context, float size)
        {
            HairDotSettings settings = context.Make("Dot Kind").AddComponent<HairDotSettings>();
            settings.size = size;
            settings.kind = 2;
            var one = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(0.5f, 1f));
            settings.appearCurves = new CurveTriple { curveX = one, curveY = one };
            settings.pulseCurves = new CurveTriple { curveX = one, curveY = one };
            settings.fallCurves = new CurveTriple { curveX = one, curveY = one };
            settings.ComputeDurations();
            return settings;
        }

        internal static HairDotRequest Request(HairDotSettings settings, HairStrand strand, int point)
        {
            return new HairDotRequest { settings = settings, pointIndex = point, strand = strand, left = 0f, top = 1f, right = 0.5f, bottom = 0.5f };
        }

        [GameTest]
        static IEnumerator ThePoolGivesFiveHundredDotsAndReleasesTheOldest(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairDotManager manager = Manager(context, f);
                HairDotSettings settings = Settings(context, 0.1f);
                HairStrand strand = f.Strand(0);
                for (int i = 0; i < 500; ++i)
                {
                    HairDot dot = manager.CreateDot(Request(settings, strand, 3));
                    Check.IsTrue(dot != null, "dot " + i);
                    Check.AreEqual(4 * i, dot.firstVertex, "dot " + i + "'s vertices");
                    strand.dots.Add(dot);
                }
                Check.IsTrue(manager.TakeDot() == null, "none past 500");
                // Taking the 500th with more than 475 active released the oldest
                // beyond 475 from their strand.
                // The 500th take had 499 active: the first 25 went.
                Check.IsTrue(manager.activeDots[0].detached && manager.activeDots[24].detached, "the oldest were released");
                Check.IsTrue(!manager.activeDots[25].detached && !manager.activeDots[499].detached, "the rest stay");
                Check.IsTrue(!strand.dots.Contains(manager.activeDots[0]), "a released dot left its strand");
                Check.AreEqual(1, manager.groups.Count, "one depth group for one layer");
                Check.AreEqual(500, manager.currentGroup.userCount, "its users");
                Check.IsTrue(manager.quad.IsVisible(), "the quad shows");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ADotIsASquareOfItsSizeOnItsPoint(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairDotManager manager = Manager(context, f);
                HairStrand strand = f.Strand(0);
                strand.cachedTransform.Capture(strand.transform);
                HairDot dot = manager.CreateDot(Request(Settings(context, 0.1f), strand, 5));
                FrameClock.Publish(1f / 60f, FrameClock.time + 0.1f);
                dot.UpdateDot();
                float half = dot.size / 2f;
                Check.IsTrue(dot.size >= 0.04f - 1e-6f && dot.size <= 0.11f + 1e-6f, "size from the settings' range: " + dot.size);
                Vector3 point = strand.transform.TransformPoint(strand.points.points[5].position);
                var corners = new[] { new Vector2(-1f, -1f), new Vector2(1f, 1f), new Vector2(1f, -1f), new Vector2(-1f, 1f) };
                for (int c = 0; c < 4; ++c)
                {
                    Vector3 v = manager.quad.vertices[c];
                    Check.Near(point.x + corners[c].x * half, v.x, 1e-5f, "corner " + c + " x");
                    Check.Near(point.y + corners[c].y * half, v.y, 1e-5f, "corner " + c + " y");
                    Check.Near(dot.depthGroup.depth + dot.depthJitter, v.z, 1e-6f, "corner " + c + " depth");
                }
                int[] triangles = manager.quad.mesh.triangles;
                int[] first = { 2, 3, 0, 3, 2, 1 };
                for (int k = 0; k < 6; ++k)
                {
                    Check.AreEqual(first[k], triangles[k], "sprite 0 slot " + k);
                    Check.AreEqual(4 * 7 + first[k], triangles[6 * 7 + k], "sprite 7 slot " + k);
                }
                Vector2[] uv = manager.quad.uv;
                Check.IsTrue(uv[0] == new Vector2(0f, 0.5f) && uv[1] == new Vector2(0.5f, 1f) && uv[2] == new Vector2(0.5f, 0.5f) && uv[3] == new Vector2(0f, 1f), "corner uv");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TintsDropsAndFalls(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairDotManager manager = Manager(context, f);
                HairStrand strand = f.Strand(0);
                strand.cachedTransform.Capture(strand.transform);
                HairDotSettings settings = Settings(context, 0.1f);
                HairDot dot = manager.CreateDot(Request(settings, strand, 5));
                var red = new Color32(255, 0, 0, 255);
                for (int i = 0; i < 10; ++i)
                    dot.Tint(red);
                // The light blend of red is (255, 178, 178); ten steps of 10 % go about 65 % of the way.
                Color32 c = manager.quad.colours[0];
                Check.Near(255f - 0.65f * (255f - 178f), c.g, 4f, "green after ten tints");

                // A dot resting on the strand (its last move under 0.4) falls
                // slowly, upwards at first.
                dot.UpdateDot();
                dot.UpdateDot();
                strand.dots.Add(dot);
                dot.RemoveFromStrand();
                Check.IsTrue(!strand.dots.Contains(dot), "removed from its strand");
                // A step of no time: the speed drawn is not yet slowed by the
                // frame's length (which a loaded machine stretches).
                FrameClock.Publish(0f, FrameClock.time);
                dot.UpdateDot();
                Check.IsTrue(dot.velocity.y >= 0.1f - 1e-5f && dot.velocity.y <= 0.4f + 1e-5f, "upward speed " + dot.velocity.y);

                // Dropped exactly at its own place: no direction, no NaN.
                HairDot second = manager.CreateDot(Request(settings, strand, 6));
                second.UpdateDot();
                second.Drop(second.position);
                second.UpdateDot();
                Check.IsTrue(HairFixture.Finite(second.lastMove) && HairFixture.Finite(second.position), "finite after a drop on itself");

                // Past its fall the dot hides and goes back to the pool.
                FrameClock.Publish(1f / 60f, FrameClock.time + 5f);
                second.UpdateDot();
                Check.IsTrue(second.finished && manager.freeDots.Contains(second), "hidden and free again");
                Check.IsTrue(float.IsPositiveInfinity(manager.quad.vertices[second.firstVertex].x), "moved out of sight");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheQuadUploadsOnlyWhatChangedAndKeylessCurvesLastNothing(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                HairDotManager manager = Manager(context, f);
                HairSpriteQuad quad = manager.quad;
                quad.colours[0] = new Color32(9, 9, 9, 9);
                quad.vertices[0] = new Vector3(1f, 2f, 3f);
                quad.coloursChanged = true;
                quad.Upload();
                Check.AreEqual(new Color32(9, 9, 9, 9), quad.mesh.colors32[0], "the colours are sent");
                Check.IsTrue(quad.mesh.vertices[0] == Vector3.zero, "the vertices are not");
                Check.IsTrue(!quad.coloursChanged, "the flag is lowered");
                quad.verticesChanged = true;
                quad.Upload();
                Check.IsTrue(quad.mesh.vertices[0] == new Vector3(1f, 2f, 3f), "then the vertices are");

                HairDotSettings keyless = context.Make("Keyless").AddComponent<HairDotSettings>();
                keyless.appearCurves = new CurveTriple { curveX = new AnimationCurve(), curveY = new AnimationCurve() };
                keyless.fallCurves = null;
                keyless.ComputeDurations();
                Check.IsTrue(keyless.appearDuration == 0f && keyless.fallDuration == 0f, "durations 0");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator StrandsRequestDotsOneAtATimeAndAtMostFourAGroup(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                Manager(context, f);
                HairStrand strand = f.Strand(0);
                strand.cachedTransform.Capture(strand.transform);
                HairDotSettings settings = Settings(context, 0.1f);
                // Points 4 to 7 share group 1 (four shape vectors).
                for (int i = 0; i < 4; ++i)
                {
                    strand.RequestDot(4 + i, settings, Vector3.zero, 0f, 1f, 1f, 0f);
                    Check.IsTrue(strand.pendingDot != null, "request " + i + " waits");
                    strand.RequestDot(5, settings, Vector3.zero, 0f, 1f, 1f, 0f);
                    Check.AreEqual(4 + i, strand.pendingDot.pointIndex, "a second request is refused while one waits");
                    strand.UpdateStrand();
                    Check.IsTrue(strand.pendingDot == null && strand.dots.Count == i + 1, "request " + i + " became a dot");
                    Check.Near(60f, strand.dotDropDelay, 0f, "the drop delay");
                }
                strand.RequestDot(6, settings, Vector3.zero, 0f, 1f, 1f, 0f);
                Check.IsTrue(strand.pendingDot == null, "a fifth dot of the kind in the group is refused");
                strand.RequestDot(9, settings, Vector3.zero, 0f, 1f, 1f, 0f);
                Check.IsTrue(strand.pendingDot != null, "another group still takes one");
                strand.UpdateStrand();

                // Dropping waits for the delay; cutting releases the dots above the cut.
                strand.DropDots(0f, 0f, 0f);
                Check.AreEqual(5, strand.dots.Count, "no drop while the delay runs");
                strand.CutDotsAbove(0.4f);
                Check.AreEqual(4, strand.dots.Count, "the dot at point 9 (above 0.4 x 18) is released");
                strand.dotDropDelay = -1f;
                strand.DropDots(0f, 0f, 0f);
                Check.AreEqual(0, strand.dots.Count, "all dropped");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator DarkStrandsReportTheirTipAndDotsTheirEffect(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2, 1f, 1))
            {
                f.hair.BuildHair();
                HairDotManager manager = Manager(context, f);
                HairStrand strand = f.Strand(1);
                strand.cachedTransform.Capture(strand.transform);
                strand.ReportTip();
                Check.AreEqual(0, f.root.hairEffects.played.Count, "a light strand reports nothing");
                strand.SetColorAmount(0.4f);
                strand.ReportTip();
                Check.AreEqual(1, f.root.hairEffects.played.Count, "a dark strand reports its tip");
                HairEffectCall tip = f.root.hairEffects.played[0];
                Vector3 expected = strand.transform.TransformPoint(strand.points.points[17].position);
                Check.IsTrue(tip.index == 0 && (tip.position - expected).magnitude < 1e-5f, "effect 0 at the last point of a short strand");
                f.Strand(0).SetColorAmount(0.4f);
                f.Strand(0).ReportTip();
                Check.AreEqual(1, f.root.hairEffects.played.Count, "a back-layer strand reports nothing");

                HairDot dot = manager.CreateDot(Request(Settings(context, 0.1f), strand, 3));
                strand.dots.Add(dot);
                strand.ReportDot();
                Check.AreEqual(1, f.root.hairEffects.played[1].index, "effect 1 at the first dot of kind 2");
                Check.IsTrue(f.root.hairEffects.played[1].position == dot.position, "at the dot");
            }
            yield break;
        }
    }
}