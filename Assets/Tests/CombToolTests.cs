using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class CombToolTests
    {
        static Vector2[] Copy(Vector2[] shape) { return (Vector2[])shape.Clone(); }

        static bool Moved(Vector2[] before, Vector2[] after)
        {
            for (int i = 0; i < before.Length; ++i)
                if ((before[i] - after[i]).sqrMagnitude > 1e-12f)
                    return true;
            return false;
        }

        [GameTest]
        static IEnumerator TheCombReachesVectorsWithinItsRadiusFavouringTheTip(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 2))
            {
                CombTool comb = s.Tool<CombTool>(context, 0);
                // The strands' control vectors stand at (0, 0.25 i) x length.
                // (strand, length, held, finger) -> combed
                var cases = new[] {
                    new { strand = 0, length = 1f, held = false, x = 0.2f, y = 0.5f, combed = false },
                    new { strand = 0, length = 1f, held = false, x = 0.1f, y = 0.5f, combed = true },
                    // 0.13 from the tip vector counts 0.054 nearer; from the root it does not.
                    new { strand = 0, length = 1f, held = false, x = 0.13f, y = 0.75f, combed = true },
                    new { strand = 0, length = 1f, held = false, x = 0.13f, y = 0f, combed = false },
                    new { strand = 0, length = 1f, held = true, x = 0.45f, y = 0.5f, combed = true },
                    new { strand = 0, length = 1f, held = true, x = 0.55f, y = 0.5f, combed = false },
                    // Longer than 1: the radius grows with the length.
                    new { strand = 1, length = 2f, held = false, x = 0.2f, y = 1f, combed = true },
                    new { strand = 1, length = 2f, held = false, x = 0.26f, y = 0f, combed = false },
                    new { strand = 1, length = 2f, held = true, x = 0.95f, y = 1f, combed = true },
                };
                foreach (var c in cases)
                {
                    s.Reset(c.strand, c.length);
                    HairStrand strand = s.Strand(c.strand);
                    strand.toolContact = c.held;
                    Vector2[] before = Copy(strand.targetShape);
                    Vector3 from = s.World(c.strand, new Vector2(c.x, c.y));
                    bool combed = comb.CombStrand(strand, from, from - new Vector3(0.05f, 0f, 0f), 0.02f);
                    string what = "length " + c.length + ", held " + c.held + ", finger (" + c.x + ", " + c.y + ")";
                    Check.AreEqual(c.combed, combed, what);
                    Check.AreEqual(c.combed, Moved(before, strand.targetShape), what + ": the shape moved");
                    Check.AreEqual(c.combed, strand.toolContact, what + ": the contact afterwards");
                }

                // Reached, a strand stays in reach at 0.45; one miss drops it back to 0.12.
                s.Reset(0, 1f);
                HairStrand held = s.Strand(0);
                var step = new Vector3(0.01f, 0f, 0f);
                Vector3 near = s.World(0, new Vector2(0.1f, 0.5f)), middle = s.World(0, new Vector2(0.45f, 0.5f));
                Vector3 far = s.World(0, new Vector2(0.9f, 0.5f));
                Check.IsTrue(comb.CombStrand(held, near, near - step, 0.02f), "the first touch reaches it");
                Check.IsTrue(comb.CombStrand(held, middle, middle - step, 0.02f), "held, 0.45 still reaches it");
                Check.IsTrue(!comb.CombStrand(held, far, far - step, 0.02f), "a step far off misses it");
                Check.IsTrue(!comb.CombStrand(held, middle, middle - step, 0.02f), "after the miss 0.45 is out of reach");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AFacialKindStrandKeepsItsRootVectorOutOfReach(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                CombTool comb = s.Tool<CombTool>(context, 0);
                foreach (bool kind1 in new[] { false, true })
                {
                    s.Reset(0, 1f);
                    HairStrand strand = s.Strand(0);
                    strand.isKind1 = kind1;
                    strand.shapeWeights[0] = 42f;
                    Vector3 root = s.World(0, new Vector2(0.05f, 0f));
                    bool combed = comb.CombStrand(strand, root, root - new Vector3(0.02f, 0f, 0f), 0.02f);
                    Check.AreEqual(!kind1, combed, "a finger at the root, kind 1 " + kind1);
                    Check.AreEqual(!kind1, strand.shapeWeights[0] != 42f, "the root vector weighed, kind 1 " + kind1);
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ACombStepSetsTheSoundByTheSpeedAndTheGrowCounter(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 3))
            {
                CombTool comb = s.Tool<CombTool>(context, 0);
                // (stroke length, frame time) -> use volume, sound on, reshape steps in [lo, hi)
                var cases = new[] {
                    new { length = 0.2f, dt = 0.02f, volume = 2f, sound = true, lo = 25, hi = 37 },
                    new { length = 0.1f, dt = 0.02f, volume = 1.5f, sound = true, lo = 25, hi = 37 },
                    new { length = 0.003f, dt = 0.02f, volume = 1f, sound = false, lo = 5, hi = 7 },
                    // A frame without time: no speed, no sound, a plain run.
                    new { length = 0.1f, dt = 0f, volume = 1f, sound = false, lo = 5, hi = 7 },
                };
                foreach (var c in cases)
                {
                    s.Reset(1, 1f);
                    comb.volume = 1f;
                    comb.soundActive = false;
                    s.f.hair.growCounter = 0;
                    Vector3 from = s.World(1, new Vector2(0.05f, 0.5f));
                    comb.OnApply(StylingFixture.Stroke(from, from - new Vector3(c.length, 0f, 0f), c.dt));
                    string what = "stroke " + c.length + " in " + c.dt + " s";
                    Check.Near(c.volume, comb.volume, 1e-4f, what + ": volume");
                    Check.AreEqual(c.sound, comb.soundActive, what + ": sound");
                    HairStrand strand = s.Strand(1);
                    Check.IsTrue(strand.reshapeSteps >= c.lo && strand.reshapeSteps < c.hi,
                                 what + ": reshape steps " + strand.reshapeSteps);
                    Check.IsTrue(StylingFixture.FiniteShape(strand), what + ": a finite shape");
                    Check.AreEqual(10, s.f.hair.growCounter, what + ": the grow counter");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ACurlPushWalksTheLinksOnBothSidesWithinItsBudget(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 40, 1f, true))
            {
                for (int i = 0; i < 40; ++i)
                {
                    // Strands 35 and up stand apart.
                    s.Place(i, new Vector3(0.15f * i + (i >= 35 ? 0.3f : 0f), 0f, 0f));
                    s.Strand(i).SetMode(3);
                }
                CombTool comb = s.Tool<CombTool>(context, 0);
                // (combed strand, finger's side) -> pushed range per side walked first and second
                var cases = new[] {
                    new { strand = 10, x = -0.05f, firstLo = 0, firstHi = 9, secondLo = 11, secondHi = 30, length = 1f },
                    new { strand = 30, x = 0.05f, firstLo = 31, firstHi = 34, secondLo = 4, secondHi = 29, length = 1f },
                    // Too short a strand pushes no neighbour.
                    new { strand = 10, x = 0.05f, firstLo = 0, firstHi = -1, secondLo = 0, secondHi = -1, length = 0.05f },
                };
                foreach (var c in cases)
                {
                    for (int i = 0; i < 40; ++i)
                        s.Reset(i, 1f);
                    HairStrand strand = s.Strand(c.strand);
                    strand.length = c.length;
                    comb.strandsPushed = 0;
                    Vector3 from = s.World(c.strand, new Vector2(c.x, 0.5f));
                    Check.IsTrue(comb.CombStrand(strand, from, from - new Vector3(0f, 0.02f, 0f), 0.02f), "strand " + c.strand + " combed");
                    int pushed = 0;
                    for (int i = 0; i < 40; ++i)
                    {
                        HairStrand n = s.Strand(i);
                        bool first = i >= c.firstLo && i <= c.firstHi, second = i >= c.secondLo && i <= c.secondHi;
                        Check.AreEqual(first || second, n.isPushed, "combing " + c.strand + " at x " + c.x + ": strand " + i + " pushed");
                        if (n.isPushed)
                        {
                            ++pushed;
                            Check.AreEqual(first ? 0 : 1, n.curlPushSide, "strand " + i + "'s side");
                            Check.Near(0.02f, n.curlPush.magnitude, 1e-4f, "strand " + i + " takes the push's size");
                            Check.IsTrue(n.curlPush.y > 0f && Mathf.Abs(n.curlPush.x) < 1e-4f, "in the stroke's direction");
                        }
                    }
                    Check.AreEqual(pushed, comb.strandsPushed, "the count of pushed strands");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator PushedCurlsTakeTheirPushByTheSideTheyWereReachedFrom(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 5))
            {
                var push = new Vector2(0.1f, 0.1f);
                // (mode, held, length, side) -> scale of the push (0: left alone)
                var cases = new[] {
                    new { mode = 3, held = false, length = 1f, side = 0, scale = 0.4f },
                    new { mode = 3, held = false, length = 1f, side = 1, scale = 0.7f },
                    new { mode = 3, held = true, length = 1f, side = 0, scale = 0f },
                    new { mode = 0, held = false, length = 1f, side = 0, scale = 0f },
                    new { mode = 3, held = false, length = 0.09f, side = 0, scale = 0f },
                };
                for (int i = 0; i < cases.Length; ++i)
                {
                    var c = cases[i];
                    HairStrand strand = s.Strand(i);
                    s.Reset(i, 1f);
                    strand.SetMode(c.mode);
                    strand.length = c.length;
                    // Short segments, so the clamp keeps vectors 1 and 2 where the push puts them.
                    for (int k = 0; k < 4; ++k)
                        strand.targetShape[k] = new Vector2(0f, 0.1f * k * c.length);
                    strand.toolContact = c.held;
                    strand.isPushed = true;
                    strand.curlPush = push;
                    strand.curlPushSide = c.side;
                }
                CombTool.PushNeighbours(s.f.hair, cases.Length, Vector3.zero);
                for (int i = 0; i < cases.Length; ++i)
                {
                    var c = cases[i];
                    HairStrand strand = s.Strand(i);
                    Check.IsTrue(!strand.isPushed, "strand " + i + "'s flag is cleared");
                    // c runs 0.1, then 0.6 along the vectors.
                    float[] along = { 0.1f, 0.6f };
                    for (int k = 1; k <= 2; ++k)
                    {
                        Vector2 moved = strand.targetShape[k] - new Vector2(0f, 0.1f * k * c.length);
                        Vector2 expected = new Vector2(0.5f * push.x, 0.8f * push.y) * (c.scale * 0.45f * along[k - 1]);
                        Check.Near(expected.x, moved.x, 1e-6f, "strand " + i + " vector " + k + " x");
                        Check.Near(expected.y, moved.y, 1e-6f, "strand " + i + " vector " + k + " y");
                    }
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheBrushCatchesByItsThreeRules(GameTestContext context)
        {
            // (held, distance, along the stroke, angle) -> factor (0 none)
            var rules = new[] {
                new { held = true, v = 0.9f, g = 0.1f, angle = 170f, t = 0.8f },
                new { held = true, v = 0.29f, g = -0.1f, angle = 170f, t = 1f },
                new { held = true, v = 0.31f, g = -0.1f, angle = 170f, t = 0f },
                new { held = false, v = 0.29f, g = -0.1f, angle = 10f, t = 0f },
                new { held = false, v = 0.35f, g = 0.1f, angle = 119f, t = 0.75f },
                new { held = false, v = 0.35f, g = 0.1f, angle = 121f, t = 0f },
                new { held = false, v = 0.37f, g = 0.1f, angle = 10f, t = 0f },
                new { held = false, v = 0.1f, g = 0f, angle = 10f, t = 0f },
            };
            foreach (var r in rules)
                Check.Near(r.t, BrushTool.CatchFactor(r.held, r.v, r.g, r.angle), 1e-6f,
                           "held " + r.held + ", distance " + r.v + ", along " + r.g + ", angle " + r.angle);

            using (var s = new StylingFixture(context, 2))
            {
                BrushTool brush = s.Tool<BrushTool>(context, 0);
                s.Place(1, new Vector3(2f, 0f, 0f));
                // A finger just above the root moving up the strand catches it;
                // speed 5 gives volume Lerp(1, 4, 0.5).
                Vector3 from = s.World(0, new Vector2(0f, 0.2f));
                brush.OnApply(StylingFixture.Stroke(from, from - new Vector3(0f, 0.1f, 0f), 0.02f));
                Check.IsTrue(s.Strand(0).toolContact && !s.Strand(1).toolContact, "the strand under the finger is caught");
                Check.Near(2.5f, brush.volume, 1e-4f, "the brush's volume at speed 5");
                Check.IsTrue(brush.soundActive && !brush.strokeActive, "the sound starts and takes the stroke flag");
                Check.IsTrue((brush.smoothedDirection - new Vector2(0f, 1f)).magnitude < 1e-5f, "the step's direction is kept");
                Check.AreEqual(10, s.f.hair.growCounter, "the grow counter");
                // Speed 0.4 is below the brush's 0.5: no sound.
                brush.soundActive = false;
                brush.volume = 1f;
                brush.OnApply(StylingFixture.Stroke(from, from - new Vector3(0f, 0.008f, 0f), 0.02f));
                Check.IsTrue(!brush.soundActive && Mathf.Approximately(brush.volume, 1f), "a slow brush stays silent");
                brush.OnApply(StylingFixture.Stroke(from, from, 0f));
                Check.IsTrue(!brush.soundActive && StylingFixture.FiniteShape(s.Strand(0)), "no time, no speed: silent and finite");
            }
            yield break;
        }
    }
}
