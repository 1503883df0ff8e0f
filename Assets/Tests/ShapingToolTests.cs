using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The spray, the style brushes, the pull and the grow tools on upright
    // strands whose space is the world's shifted by their root.
    public static class ShapingToolTests
    {
        // Control vectors close together, so no step of these tests stretches
        // a segment to the clamp.
        static void ShortShape(HairStrand strand)
        {
            for (int i = 0; i < strand.shapeVectorCount; ++i)
                strand.targetShape[i] = new Vector2(0f, 0.1f * i);
        }

        [GameTest]
        static IEnumerator TheSprayPushesVectorsAwayByTheInverseOfTheirDistance(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                SprayTool spray = s.Tool<SprayTool>(context, 10);
                HairStrand strand = s.Strand(0);
                // (distance of vector 2 from the spray point, dt) -> its move
                var cases = new[] {
                    new { distance = 0.5f, dt = 0.02f, moved = 12f * 0.02f },
                    new { distance = 0.1f, dt = 0.002f, moved = 60f * 0.002f },
                    // On the spray point it has no direction: it stays, finite.
                    new { distance = 0f, dt = 0.0002f, moved = 0f },
                };
                foreach (var c in cases)
                {
                    s.Reset(0, 1f);
                    ShortShape(strand);
                    Vector2 before = strand.targetShape[2];
                    Vector3 point = s.World(0, before + new Vector2(c.distance, 0f));
                    spray.SprayStrand(strand, point, c.dt);
                    Vector2 move = strand.targetShape[2] - before;
                    string what = "a vector " + c.distance + " from the spray point";
                    Check.IsTrue(StylingFixture.FiniteShape(strand), what + ": the shape stays finite");
                    Check.Near(c.moved, move.magnitude, 1e-4f, what + ": how far it moves");
                    if (c.moved > 0f)
                        Check.IsTrue(move.x < 0f && Mathf.Abs(move.y) < 1e-5f, what + ": away from the point");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheSprayDriesStrandsAndLetsLongOnesDroop(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                SprayTool spray = s.Tool<SprayTool>(context, 10);
                HairStrand strand = s.Strand(0);
                Vector3 far = s.World(0, new Vector2(2f, 0.5f));
                s.Reset(0, 1f);
                strand.SetColorAmount(0.1f);
                float[] expected = { 0.084f, 0.068f, 0.052f, 0.036f, 0.02f, 0.004f, 0f, 0f };
                for (int step = 0; step < expected.Length; ++step)
                {
                    spray.SprayStrand(strand, far, 0.02f);
                    Check.Near(expected[step], strand.colorAmount, 1e-5f, "the colour after step " + step);
                    Check.IsTrue(strand.reshapeSteps >= 2 && strand.reshapeSteps <= 9, "a long strand droops 2 to 9 steps");
                }

                s.Reset(0, 0.2f);
                spray.SprayStrand(strand, far, 0.02f);
                Check.AreEqual(0, strand.reshapeSteps, "a strand of 0.2 does not droop");

                // A rigid strand only has its dots blown off.
                s.Reset(0, 1f);
                strand.SetColorAmount(0.3f);
                strand.isRigid = true;
                strand.dotDropDelay = 5f;
                Vector2[] shape = StylingFixture.CopyShape(strand.targetShape);
                spray.SprayStrand(strand, s.World(0, new Vector2(0.1f, 0.5f)), 0.02f);
                Check.IsTrue(StylingFixture.SameShape(shape, strand.targetShape, 0f), "a rigid strand keeps its shape");
                Check.Near(0.3f, strand.colorAmount, 0f, "and its colour");
                Check.Near(-0.1f, strand.dotDropDelay, 0f, "its dots are let go");
                Check.AreEqual(0, strand.reshapeSteps, "and it does not droop");
                strand.isRigid = false;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheSpraysSoundsKeepTheirGapAndItsNozzlesAimAtTheTarget(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                SprayTool spray = s.Tool<SprayTool>(context, 10);
                spray.startSound = context.Make("Spray Start");
                spray.endSound = context.Make("Spray End");
                // Long after the last start sound: start and end sound.
                spray.lastStartTime = Time.time - 1f;
                spray.OnToolTouchBegan(null, 0.02f);
                spray.OnToolTouchEnded(null, 0.02f);
                Check.AreEqual(1, s.sounds.Count("PlaySound", spray.startSound), "a start sound");
                Check.AreEqual(1, s.sounds.Count("PlaySound", spray.endSound), "an end sound");
                // Again at once: neither.
                spray.OnToolTouchBegan(null, 0.02f);
                spray.OnToolTouchEnded(null, 0.02f);
                Check.AreEqual(1, s.sounds.Count("PlaySound", spray.startSound), "no start sound within 0.3 s");
                Check.AreEqual(1, s.sounds.Count("PlaySound", spray.endSound), "so no end sound either");

                spray.nozzleA = context.Make("Nozzle A").AddComponent<ParticleSystem>();
                spray.nozzleB = context.Make("Nozzle B").AddComponent<ParticleSystem>();
                Transform target = context.Make("Spray Target").transform;
                target.position = new Vector3(1f, 2f, 0f);
                s.character.sprayTarget = target;
                // (finger) -> emission of nozzle A
                var cases = new[] {
                    new { finger = new Vector3(1.1f, 2.1f, 0f), rate = 20f },
                    new { finger = new Vector3(1f, 2.19f, 5f), rate = 20f },
                    new { finger = new Vector3(1.25f, 2f, 0f), rate = 8f },
                    new { finger = new Vector3(-3f, 0f, 0f), rate = 8f },
                };
                foreach (var c in cases)
                {
                    spray.AimNozzles(c.finger);
                    Check.Near(c.rate, spray.nozzleA.emissionRate, 1e-5f, "the emission at " + c.finger);
                    Vector3 at = spray.nozzleB.transform.position;
                    Check.IsTrue(at.x == c.finger.x && at.y == c.finger.y && at.z == 0.3f, "nozzle B at the finger, z 0.3");
                    Check.IsTrue(spray.nozzleA.isPlaying && spray.nozzleB.isPlaying, "both play");
                }
                // Far from the target, the nozzles' axis turns to it.
                spray.AimNozzles(new Vector3(1f, -2f, 0f));
                Vector3 axis = spray.nozzleA.transform.rotation * new Vector3(0f, 0f, 1f);
                Check.IsTrue(Vector3.Dot(axis.normalized, new Vector3(0f, 1f, 0f)) > 0.999f, "aimed up at the target, not " + axis);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator StyleBrushesFadeSwitchAndGrowPatterns(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                s.f.library.entries[4].popTransition = true;
                StyleBrushTool brush = s.Tool<StyleBrushTool>(context, 2);
                HairStrand strand = s.Strand(0);
                const float dt = 0.03f;

                // In the target mode at phase 0.5: 0.5 / 0.6 s to 1 (28 steps of 0.03).
                s.Reset(0, 1f);
                brush.targetMode = 1;
                strand.SetMode(1);
                strand.patternPhase = 0.5f;
                int steps = 0;
                while (brush.ApplyModeTransition(strand, dt) && steps < 100)
                    ++steps;
                Check.AreEqual(27, steps, "steps still growing the pattern");
                Check.Near(1f, strand.patternPhase, 0f, "the phase ends at 1");
                Check.AreEqual(9, strand.bounceSteps, "the bounce started and took its first step");
                Check.IsTrue(brush.finishedOne, "the step that finished says so");
                // Later steps only restart the bounce once it has run out.
                brush.ApplyModeTransition(strand, dt);
                Check.AreEqual(8, strand.bounceSteps, "a running bounce goes on");
                strand.bounceSteps = 0;
                brush.ApplyModeTransition(strand, dt);
                Check.AreEqual(9, strand.bounceSteps, "a spent bounce starts again");

                // Towards a pop mode (fade target 0.3, rate 1) from mode 2 at 0.7: (0.7 - 0.3) / 0.8 s = 16.7 steps.
                s.Reset(0, 1f);
                brush.targetMode = 4;
                brush.fadeTarget = 0.3f;
                brush.fadeRate = 1f;
                strand.SetMode(2);
                strand.patternPhase = 0.7f;
                for (int i = 0; i < 16; ++i)
                    Check.IsTrue(brush.ApplyModeTransition(strand, dt), "fading, step " + i);
                Check.AreEqual(2, strand.mode, "still the old mode after 16 steps");
                Check.AreEqual(4, strand.secondaryMode, "with the target as the secondary mode");
                brush.ApplyModeTransition(strand, dt);
                Check.AreEqual(4, strand.mode, "switched in the 17th");
                Check.Near(0.303f, strand.patternPhase, 1e-6f, "just past the pop threshold");

                // Target mode 0 clears a left-over pattern at once and bounces.
                s.Reset(0, 1f);
                brush.targetMode = 0;
                strand.SetMode(0);
                strand.patternPhase = 0.5f;
                Check.IsTrue(!brush.ApplyModeTransition(strand, dt), "nothing left to do");
                Check.Near(0f, strand.patternPhase, 0f, "the pattern is gone");
                Check.AreEqual(9, strand.bounceSteps, "and the strand bounces");

                // A plain brush (fading to 0, target 0) runs the old pattern down first.
                brush.fadeTarget = 0f;
                strand.SetMode(1);
                strand.patternPhase = 0.04f;
                Check.IsTrue(brush.ApplyModeTransition(strand, dt), "fading");
                Check.IsTrue(brush.ApplyModeTransition(strand, dt) && strand.patternPhase == 0f, "faded out");
                Check.IsTrue(!brush.ApplyModeTransition(strand, dt) && strand.mode == 0, "then switched to mode 0");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheDragBrushGrabsNearbyAndFinishesAfterTheLift(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 2))
            {
                StyleDragTool drag = s.Tool<StyleDragTool>(context, 13);
                drag.toolRack = new ToolRack { activeTools = new System.Collections.Generic.List<HairTool>() };
                s.f.library.entries[4].popTransition = true;
                drag.targetMode = 4;
                drag.ageCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f));
                for (int i = 0; i < 2; ++i)
                    s.Reset(i, 1f);
                s.f.mesh.UpdateStrandShapes(1f);
                // The grab weighs depth a tenth against a point one unit in front.
                var depth = new Vector3(0f, 0f, -1f);
                ToolTouch miss = StylingFixture.Stroke(s.World(1, new Vector2(0.46f, 0.5f)) + depth,
                                                       s.World(1, new Vector2(0.46f, 0.5f)) + depth, 0.02f);
                drag.OnToolTouchBegan(null, 0.02f);
                drag.OnApply(miss);
                Check.IsTrue(drag.grabbedStrand == null, "0.46 from every point (0.21 squared) grabs nothing");
                Vector3 from = s.World(1, new Vector2(0.4f, 0.5f)) + depth;
                drag.OnApply(StylingFixture.Stroke(from, from, 0.02f));
                Check.IsTrue(drag.grabbedStrand == s.Strand(1), "0.4 (0.16 squared) grabs the strand");
                HairStrand strand = s.Strand(1);
                Check.Near(0.4f, strand.shapeWeights[2], 1e-4f, "its weights are the distances to the finger");
                Check.IsTrue(strand.keepSecondary && strand.secondaryMode == 4, "it keeps the brush's mode as its secondary");
                Check.AreEqual(1, strand.mode, "while the old pattern fades");
                Vector2 tip = strand.targetShape[3];
                Vector3 to = from + new Vector3(0.1f, 0f, 0f);
                drag.OnApply(StylingFixture.Stroke(to, from, 0.02f));
                Check.IsTrue(strand.targetShape[3].x > tip.x + 0.05f, "the tip follows the finger");

                drag.OnToolTouchEnded(null, 0.02f);
                Check.IsTrue(drag.continuing && drag.toolRack.activeTools.Contains(drag), "it stays on the rack's active list");
                int ticks = 0;
                while (drag.toolRack.activeTools.Contains(drag) && ticks < 500)
                {
                    drag.ContinueTransitions();
                    ++ticks;
                }
                Check.IsTrue(ticks > 1 && ticks < 500, "the transition ran on for a while, " + ticks + " ticks");
                Check.AreEqual(4, strand.mode, "and reached the brush's mode");
                Check.Near(1f, strand.patternPhase, 0f, "with its pattern grown in");
                Check.IsTrue(!strand.keepSecondary && !drag.continuing, "then the tool let go");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ThePullToolHoldsReleasesAndSpringsBack(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                PullTool pull = s.Tool<PullTool>(context, 12);
                pull.pullStrengthCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f));
                pull.springBackCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.9f, 1f));
                HairStrand strand = s.Strand(0);
                s.Reset(0, 1f);
                pull.ResetStrands();
                Vector2[] start = StylingFixture.CopyShape(strand.targetShape);
                float t = 100f;
                pull.PullStrand(strand, s.World(0, new Vector2(0.11f, 0.4f)), 0.02f, t);
                Check.IsTrue(!PullTool.IsHeld(strand) && StylingFixture.SameShape(start, strand.targetShape, 0f), "0.11 off the polygon does nothing");

                pull.PullStrand(strand, s.World(0, new Vector2(0.05f, 0.4f)), 0.02f, t);
                Check.IsTrue(PullTool.IsHeld(strand), "0.05 off it holds the strand");
                for (int i = 0; i < 5; ++i)
                    pull.PullStrand(strand, s.World(0, new Vector2(0.4f, 0.6f)), 0.02f, t += 0.02f);
                Vector2[] pulled = StylingFixture.CopyShape(strand.targetShape);
                Check.IsTrue(pulled[3].x > 0.05f && pulled[0] == start[0], "the outer part follows the finger, the root stays");

                // Out past the tip: let go, then back to the grabbed shape within a second.
                pull.PullStrand(strand, s.World(0, new Vector2(0f, 1.2f)), 0.02f, t += 0.02f);
                Check.IsTrue(!PullTool.IsHeld(strand), "past 90 % at the tip it lets go");
                Vector2[] released = StylingFixture.CopyShape(strand.shapeAtRelease);
                float releasedAt = t;
                pull.PullStrand(strand, s.World(0, new Vector2(1f, 1.5f)), 0.02f, releasedAt + 0.45f);
                Check.IsTrue(!StylingFixture.SameShape(released, strand.targetShape, 1e-3f) && !StylingFixture.SameShape(start, strand.targetShape, 1e-3f),
                             "half way back after 0.45 s");
                pull.PullStrand(strand, s.World(0, new Vector2(1f, 1.5f)), 0.02f, releasedAt + 0.95f);
                Check.IsTrue(StylingFixture.SameShape(start, strand.targetShape, 1e-4f), "back in the grabbed shape within 1 s");
                strand.targetShape[3] += new Vector2(0.01f, 0f);
                Vector2[] later = StylingFixture.CopyShape(strand.targetShape);
                pull.PullStrand(strand, s.World(0, new Vector2(1f, 1.5f)), 0.02f, releasedAt + 1.05f);
                Check.IsTrue(StylingFixture.SameShape(later, strand.targetShape, 0f), "after a second the spring is done");

                // Lifted while holding: the pulled shape stays, also into the next use.
                s.Reset(0, 1f);
                pull.OnToolTouchBegan(null, 0.02f);
                pull.PullStrand(strand, s.World(0, new Vector2(0.05f, 0.4f)), 0.02f, t += 0.02f);
                for (int i = 0; i < 5; ++i)
                    pull.PullStrand(strand, s.World(0, new Vector2(0.4f, 0.6f)), 0.02f, t += 0.02f);
                pulled = StylingFixture.CopyShape(strand.targetShape);
                pull.OnToolTouchEnded(null, 0.02f);
                pull.OnToolTouchBegan(null, 0.02f);
                pull.PullStrand(strand, s.World(0, new Vector2(1f, 1.5f)), 0.02f, t += 0.02f);
                Check.IsTrue(StylingFixture.SameShape(pulled, strand.targetShape, 0f) && !PullTool.IsHeld(strand), "the pulled shape is kept");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheGrowToolGrowsAlongItsCurveUntilTheMaximum(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                GrowTool grow = s.Tool<GrowTool>(context, 3);
                grow.growCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f));
                grow.growCurveLength = 1f;
                HairStrand strand = s.Strand(0);
                const float dt = 0.02f;

                // At its maximum the strand bounces on every step.
                s.Reset(0, 0.5f);
                Vector3 onIt = s.World(0, new Vector2(0f, 0.25f));
                for (int i = 0; i < 3; ++i)
                {
                    strand.bounceSteps = 0;
                    Check.AreEqual(GrowTool.kBounced, grow.GrowStrand(strand, onIt, dt), "bounces, step " + i);
                    Check.AreEqual(9, strand.bounceSteps, "a bounce started, step " + i);
                }
                Check.AreEqual(GrowTool.kNoContact, grow.GrowStrand(strand, s.World(0, new Vector2(1f, 0.25f)), dt),
                               "out of reach");
                Check.Near(-1f, strand.growStartTime, 0f, "out of reach the growth timer stops");

                // Holding keeps the curve going; lifting and touching again restarts it.
                s.Reset(0, 0.5f);
                strand.maxLength = 2f;
                strand.randomFactor = 0f;
                // Steps are stamped on the frame clock, which never runs below 0: a
                // negative stamp reads as "not growing" and restarts the curve.
                float t = Time.time;
                var cases = new[] {
                    new { lift = false, at = 0f, growth = 0f },
                    new { lift = false, at = 0.5f, growth = 0.5f * 0.85f * dt },
                    new { lift = false, at = 1f, growth = 0.85f * dt },
                    new { lift = false, at = 3f, growth = 0.85f * dt },
                    new { lift = true, at = 20f, growth = 0f },
                    new { lift = false, at = 20.5f, growth = 0.5f * 0.85f * dt },
                };
                foreach (var c in cases)
                {
                    if (c.lift)
                    {
                        grow.OnToolTouchEnded(null, dt);
                        grow.OnToolTouchBegan(null, dt);
                    }
                    float before = strand.length;
                    var record = new ToolTouch { worldPoint = onIt, previousWorldPoint = onIt, deltaTime = dt, time = t + c.at };
                    grow.OnApply(record);
                    Check.Near(c.growth, strand.length - before, 1e-6f, "growth at " + c.at + " s, lifted " + c.lift);
                    Check.IsTrue(grow.soundActive, "the sound runs while it grows");
                }

                // A rigid stub loosens on first touch with ten grow steps; a hidden one shows with its style back.
                s.Reset(0, 0.5f);
                strand.SetMode(2);
                strand.SaveReference();
                strand.SetMode(0);
                strand.length = 0.08f;
                strand.isRigid = true;
                strand.rigidRow = 0f;
                strand.points.hidden = true;
                Check.AreEqual(GrowTool.kGrew, grow.GrowStrand(strand, s.World(0, Vector2.zero), dt), "the stub grows");
                Check.IsTrue(!strand.isRigid && !strand.points.hidden, "no longer rigid nor hidden");
                Check.AreEqual(2, strand.mode, "its captured style is back");
                Check.Near(0.08f + 0.007f + 0.005f, strand.length, 1e-6f, "the loosening and the first grow step");
                for (int i = 0; i < 20; ++i)
                    strand.StrandGrowStep();
                Check.Near(0.08f + 0.007f + 10 * 0.005f, strand.length, 1e-5f, "ten grow steps in all");
            }
            yield break;
        }
    }
}
