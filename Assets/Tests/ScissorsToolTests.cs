using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class ScissorsToolTests
    {
        static Vector2 PointOf(HairStrand strand, int j)
        {
            Vector3 p = strand.points.points[j].position;
            return new Vector2(p.x, p.y);
        }

        // The strand's point nearest to a strand-space point.
        static int Nearest(HairStrand strand, Vector2 local)
        {
            int best = -1;
            float bestDistance = float.PositiveInfinity;
            for (int j = 0; j < strand.pointCount; ++j)
            {
                float d = (PointOf(strand, j) - local).magnitude;
                if (d < bestDistance)
                {
                    bestDistance = d;
                    best = j;
                }
            }
            return best;
        }

        static void Fresh(StylingFixture s, int strands, float length)
        {
            for (int i = 0; i < strands; ++i)
                s.Reset(i, length);
            s.f.mesh.UpdateStrandShapes(1f);
        }

        [GameTest]
        static IEnumerator OnlyProperCrossingsCount(GameTestContext context)
        {
            var a = new Vector2(0f, 0f);
            var b = new Vector2(1f, 0f);
            // The segment (a, b) against (c, d) -> crosses
            var cases = new[] {
                new { c = new Vector2(0.5f, -1f), d = new Vector2(0.5f, 1f), crosses = true, what = "through the middle" },
                new { c = new Vector2(0.5f, 0f), d = new Vector2(0.5f, 1f), crosses = false, what = "an end point on the segment" },
                new { c = new Vector2(1f, -1f), d = new Vector2(1f, 1f), crosses = false, what = "through its end point" },
                new { c = new Vector2(0.5f, 0f), d = new Vector2(2f, 0f), crosses = false, what = "overlapping along it" },
                new { c = new Vector2(0f, 1f), d = new Vector2(1f, 1f), crosses = false, what = "parallel" },
                new { c = new Vector2(1.5f, -1f), d = new Vector2(1.5f, 1f), crosses = false, what = "past its end" },
            };
            foreach (var c in cases)
            {
                Check.AreEqual(c.crosses, ScissorsTool.SegmentsCross(a, b, c.c, c.d), c.what);
                Check.AreEqual(c.crosses, ScissorsTool.SegmentsCross(c.c, c.d, a, b), c.what + ", the other way round");
            }
            Check.Near(1f, ScissorsTool.Cross2D(new Vector2(1f, 0f), new Vector2(0f, 1f)), 1e-6f, "x cross y");
            Check.Near(-1f, ScissorsTool.Cross2D(new Vector2(0f, 1f), new Vector2(1f, 0f)), 1e-6f, "y cross x");
            yield break;
        }

        [GameTest]
        static IEnumerator ATapCutsAtTheFingerAndLaterStepsOnlyWhereThePathCrosses(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 4))
            {
                Fresh(s, 4, 1f);
                int n = GameSettings.hairPointsPerStrand;
                // The first step, no movement, 0.05 beside point 9.
                Vector2 beside = PointOf(s.Strand(0), 9) + new Vector2(0.05f, 0f);
                Vector3 tap = s.World(0, beside);
                Check.IsTrue(ScissorsTool.CutAlongPath(s.Strand(0), true, tap, tap, 0.02f), "a tap cuts");
                Check.Near(10f / n, s.Strand(0).length, 1e-5f, "at the point within 0.1");
                Check.IsTrue(s.Strand(0).toolContact, "and the strand is touched");
                Vector3 still = s.World(1, beside);
                Check.IsTrue(!ScissorsTool.CutAlongPath(s.Strand(1), false, still, still, 0.02f), "a later step that does not move cuts nothing");
                Check.Near(1f, s.Strand(1).length, 1e-6f, "and leaves the length");
                Vector3 wide = s.World(1, PointOf(s.Strand(1), 9) + new Vector2(0.15f, 0f));
                Check.IsTrue(!ScissorsTool.CutAlongPath(s.Strand(1), true, wide, wide, 0.02f), "a tap 0.15 off cuts nothing");

                // Later steps: across the polygon at y 0.4, and ending on it.
                Vector3 from = s.World(2, new Vector2(0.3f, 0.4f)), to = s.World(2, new Vector2(-0.3f, 0.4f));
                int nearest = Nearest(s.Strand(2), new Vector2(0.3f, 0.4f));
                Check.IsTrue(ScissorsTool.CutAlongPath(s.Strand(2), false, from, to, 0.02f), "a path across the strand cuts");
                Check.Near((nearest + 1f) / n, s.Strand(2).length, 1e-5f, "at the point nearest the finger");
                Vector3 onIt = s.World(3, new Vector2(0f, 0.4f)), left = s.World(3, new Vector2(-0.3f, 0.4f));
                Check.IsTrue(!ScissorsTool.CutAlongPath(s.Strand(3), false, onIt, left, 0.02f), "a path ending on the polygon does not");

                // A cut at the last point is none.
                Fresh(s, 1, 1f);
                Vector3 tip = s.World(0, PointOf(s.Strand(0), n - 1));
                Check.IsTrue(!ScissorsTool.CutAlongPath(s.Strand(0), true, tip, tip, 0.02f), "a tap at the tip cuts nothing");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator StrandsAreNeverCutBelowTheirKindsShortestLength(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                // (kind 1, kind 2, rigid, length) -> cut, length after a tap at the root
                var cases = new[] {
                    new { kind1 = false, kind2 = false, rigid = false, length = 0.5f, cut = true, after = 0.1f },
                    new { kind1 = false, kind2 = true, rigid = false, length = 0.5f, cut = true, after = 0.03f },
                    new { kind1 = true, kind2 = false, rigid = false, length = 0.5f, cut = true, after = 0.03f },
                    new { kind1 = false, kind2 = true, rigid = false, length = 0.05f, cut = true, after = 0.03f },
                    new { kind1 = false, kind2 = false, rigid = false, length = 0.1f, cut = false, after = 0.1f },
                    new { kind1 = false, kind2 = true, rigid = false, length = 0.03f, cut = false, after = 0.03f },
                    new { kind1 = false, kind2 = false, rigid = true, length = 0.5f, cut = false, after = 0.5f },
                };
                foreach (var c in cases)
                {
                    HairStrand strand = s.Strand(0);
                    strand.isKind1 = c.kind1;
                    strand.isKind2 = c.kind2;
                    strand.isRigid = false;
                    Fresh(s, 1, c.length);
                    strand.isRigid = c.rigid;
                    Vector3 root = s.World(0, PointOf(strand, 0));
                    string what = "kind1 " + c.kind1 + ", kind2 " + c.kind2 + ", rigid " + c.rigid + ", length " + c.length;
                    Check.AreEqual(c.cut, ScissorsTool.CutAlongPath(strand, true, root, root, 0.02f), what);
                    Check.Near(c.after, strand.length, 1e-6f, what + ": the length");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AStepMakesAtMostItsLimitOfPiecesButCutsEveryStrand(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 5))
            {
                HairPieceTests.StartPieces(context, s.f, false);
                GameSettings.GetGameSettings().maxCutPieces = 2;
                Fresh(s, 5, 1f);
                ScissorsTool scissors = s.Tool<ScissorsTool>(context, 1);
                scissors.cutting = true;
                Vector3 from = new Vector3(1.5f, 0.4f, 0f), to = new Vector3(-0.5f, 0.4f, 0f);
                scissors.OnApply(StylingFixture.Stroke(from, to, 0f));
                int pieces = 0;
                for (int i = 0; i < 5; ++i)
                {
                    HairStrand strand = s.Strand(i);
                    Check.IsTrue(strand.length < 1f, "strand " + i + " is shortened");
                    if (strand.cutPiece != null)
                    {
                        ++pieces;
                        Check.IsTrue(strand.cutPiece.velocity == Vector3.zero, "a frame without time gives a still piece");
                    }
                }
                Check.AreEqual(2, pieces, "two pieces fall");
                Check.AreEqual(2, ScissorsTool.piecesThisStep, "and are counted");
                Check.IsTrue(scissors.soundActive && scissors.strokeActive, "a cut starts the sound and the stroke");

                // The next step starts its count again.
                Fresh(s, 5, 1f);
                for (int i = 0; i < 5; ++i)
                    s.Strand(i).EndCut();
                scissors.OnApply(StylingFixture.Stroke(from, to, 0.02f));
                Check.AreEqual(2, ScissorsTool.piecesThisStep, "the next step makes its own two");
                Vector3 expected = (from - to) / 0.02f;
                Check.IsTrue(s.Strand(0).cutPiece != null && (s.Strand(0).cutPiece.velocity - expected).magnitude < 1e-3f,
                             "a piece flies with the finger's speed");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ACutDropsTheDotsBeyondItAndStretchesUndyedColours(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 2))
            {
                Fresh(s, 2, 1f);
                HairDotManager manager = HairDotTests.Manager(context, s.f);
                HairDotSettings settings = HairDotTests.Settings(context, 0.1f);
                HairStrand strand = s.Strand(0);
                HairDot low = manager.CreateDot(HairDotTests.Request(settings, strand, 3));
                HairDot high = manager.CreateDot(HairDotTests.Request(settings, strand, 15));
                strand.dots.Add(low);
                strand.dots.Add(high);
                Vector3 at9 = s.World(0, PointOf(strand, 9));
                ScissorsTool.CutAlongPath(strand, true, at9, at9, 0.02f);
                Check.IsTrue(strand.dots.Contains(low) && !strand.dots.Contains(high), "the dot beyond the cut goes, the one below stays");

                // (colour amount) -> the tip's colour is stretched from further down
                int n = GameSettings.hairPointsPerStrand;
                Color32[] colours = s.f.mesh.colours;
                foreach (float amount in new[] { 0f, 0.2f })
                {
                    Fresh(s, 2, 1f);
                    HairStrand other = s.Strand(1);
                    other.colorAmount = amount;
                    int first = other.points.firstVertex;
                    for (int j = 0; j < n; ++j)
                        colours[first + 2 * j] = colours[first + 2 * j + 1] = new Color32((byte)(10 * j), 0, 0, 255);
                    Vector3 at = s.World(1, PointOf(other, 9));
                    Check.IsTrue(ScissorsTool.CutAlongPath(other, true, at, at, 0.02f), "the cut at colour amount " + amount);
                    byte tip = colours[first + 2 * (n - 1)].r;
                    Check.AreEqual(amount < 0.01f, tip != (byte)(10 * (n - 1)), "colour amount " + amount + ": the tip colour stretched");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheCharacterReactsAfterMoreThanTheDrawnCuts(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 6))
            {
                Fresh(s, 6, 1f);
                ScissorsTool scissors = s.Tool<ScissorsTool>(context, 1);
                var drawn = new bool[4];
                for (int i = 0; i < 200; ++i)
                {
                    scissors.OnToolTouchBegan(null, 0.02f);
                    Check.IsTrue(scissors.cutsForFeedback >= 1 && scissors.cutsForFeedback <= 3, "drawn " + scissors.cutsForFeedback);
                    drawn[scissors.cutsForFeedback] = true;
                }
                Check.IsTrue(drawn[1] && drawn[2] && drawn[3], "1, 2 and 3 are drawn");

                scissors.cutsForFeedback = 2;
                scissors.cutsSinceFeedback = 0;
                CharacterAnimation animation = s.character.animation;
                // One strand cut a step: (strand, reaction lock running) -> feedback asked
                var steps = new[] {
                    new { strand = 0, locked = false, asked = false },
                    new { strand = 1, locked = false, asked = false },
                    new { strand = 2, locked = true, asked = false },
                    new { strand = 3, locked = false, asked = true },
                };
                foreach (var step in steps)
                {
                    scissors.animRequest = HairTool.kAnimNone;
                    animation.lastChangeTime = step.locked ? Time.time : float.NegativeInfinity;
                    Vector3 at = s.World(step.strand, PointOf(s.Strand(step.strand), 9));
                    ToolTouch record = StylingFixture.Stroke(at, at, 0.02f);
                    scissors.cutting = false;
                    scissors.OnApply(record);
                    Check.AreEqual(step.asked ? HairTool.kAnimFeedback : HairTool.kAnimNone, scissors.animRequest,
                                   "after strand " + step.strand + ", locked " + step.locked);
                }
                Check.Near(1f, scissors.animWeight, 1e-6f, "the feedback's weight");
                Check.Near(0.4f, scissors.animParam, 1e-5f, "a tenth of the four cuts");
                Check.AreEqual(0, scissors.cutsSinceFeedback, "the count starts again");
            }
            yield break;
        }
    }
}
