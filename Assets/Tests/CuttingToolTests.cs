using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The trimmer, the dot tool, the drying brush and the shaver on upright
    // strands whose space is the world's shifted by their root.
    public static class CuttingToolTests
    {
        static bool Straight(HairStrand strand)
        {
            for (int i = 0; i < strand.shapeVectorCount; ++i)
                if (strand.targetShape[i] != new Vector2(0f, strand.length * i / strand.shapeVectorCount))
                    return false;
            return true;
        }

        [GameTest]
        static IEnumerator TheTrimmerShortensOnceAStrokeAndTakesShortStrandsOff(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                TrimmerTool trimmer = s.Tool<TrimmerTool>(context, 8);
                HairStrand strand = s.Strand(0);
                var record = new ToolTouch { deltaTime = 0.02f, time = Time.time };
                // (length) -> after the first touch of a stroke: length, taken off; after the second: cut, length, taken off
                var cases = new[] {
                    new { length = 0.2f, first = 0.151f, firstOff = false, cutAgain = true, second = 0.151f, secondOff = false },
                    new { length = 0.1f, first = 0.07f, firstOff = false, cutAgain = true, second = 0.08f, secondOff = true },
                    new { length = 0.07f, first = 0.08f, firstOff = true, cutAgain = false, second = 0.08f, secondOff = true },
                };
                foreach (var c in cases)
                {
                    s.Reset(0, c.length);
                    strand.isRigid = false;
                    strand.points.hidden = false;
                    strand.SetMode(1);
                    strand.patternPhase = 0.5f;
                    strand.SetColorAmount(0.3f);
                    // On the second control vector.
                    Vector3 p = s.World(0, strand.targetShape[1] + new Vector2(0.01f, 0f));
                    string what = "length " + c.length;
                    Check.IsTrue(trimmer.TrimStrand(strand, false, p, record), what + ": cut");
                    Check.Near(c.first, strand.length, 1e-6f, what + ": after the first touch");
                    Check.AreEqual(c.firstOff, strand.isRigid && strand.points.hidden, what + ": taken off, rigid and hidden");
                    if (c.length <= 0.1f)
                    {
                        Check.IsTrue(Straight(strand), what + ": laid out straight");
                        Check.IsTrue(strand.mode == 0 && strand.patternPhase == 0f || c.firstOff, what + ": plain");
                        Check.Near(0f, strand.colorAmount, 0f, what + ": its colour gone");
                    }
                    Check.AreEqual(c.cutAgain, trimmer.TrimStrand(strand, false, p, record), what + ": the second touch cuts");
                    Check.Near(c.second, strand.length, 1e-6f, what + ": after the second touch of the stroke");
                    Check.AreEqual(c.secondOff, strand.isRigid && strand.points.hidden, what + ": then taken off");
                }
                // A new stroke trims again.
                s.Reset(0, 0.2f);
                strand.isRigid = false;
                strand.points.hidden = false;
                Vector3 at = s.World(0, strand.targetShape[2]);
                trimmer.TrimStrand(strand, false, at, record);
                strand.toolContact = false;
                trimmer.TrimStrand(strand, false, at, record);
                Check.Near(0.2f - 2f * 0.049f, strand.length, 1e-6f, "one step each stroke");
                Check.IsTrue(!trimmer.TrimStrand(strand, false, s.World(0, new Vector2(0.06f, 0.05f)), record),
                             "0.06 from every vector is out of reach");

                // Near a dot, past the second vector it cuts as the scissors; nearer the root it takes the strand off.
                s.Reset(0, 1f);
                s.f.mesh.UpdateStrandShapes(1f);
                Vector3 middle = s.World(0, new Vector2(0.05f, 0.5f));
                Check.IsTrue(trimmer.TrimStrand(strand, true, middle, new ToolTouch { previousWorldPoint = middle, deltaTime = 0.02f }),
                             "near a dot it cuts");
                Check.IsTrue(strand.length > 0.4f && strand.length < 0.9f && !strand.isRigid && !strand.points.hidden,
                             "by the finger, as the scissors do: " + strand.length);
                s.Reset(0, 1f);
                Check.IsTrue(trimmer.TrimStrand(strand, true, s.World(0, new Vector2(0.05f, 0.25f)), record), "near a dot by vector 1");
                Check.IsTrue(strand.isRigid && strand.points.hidden && strand.length == 0.08f, "the strand is taken off");
                strand.isRigid = false;
                strand.points.hidden = false;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheTrimmersSnipKeepsItsGap(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                TrimmerTool trimmer = s.Tool<TrimmerTool>(context, 8);
                trimmer.m_SnipSound = context.Make("Snip");
                trimmer.OnSelected();
                var record = new ToolTouch { deltaTime = 0.02f, time = Time.time };
                trimmer.lastSoundTime = Time.time - 1f;
                trimmer.snipPending = true;
                trimmer.OnToolTouchMoved(record);
                Check.AreEqual(1, s.sounds.Count("PlaySound", trimmer.m_SnipSound), "a due snip sounds");
                Check.IsTrue(!trimmer.snipPending, "and is no longer due");
                // Its source done, another snip within 0.05 s stays due.
                trimmer.snipSource = null;
                trimmer.snipPending = true;
                trimmer.lastSoundTime = Time.time - 0.04f;
                trimmer.OnToolTouchMoved(record);
                Check.AreEqual(1, s.sounds.Count("PlaySound", trimmer.m_SnipSound), "no snip within 0.05 s of the last");
                trimmer.lastSoundTime = Time.time - 0.06f;
                trimmer.OnToolTouchMoved(record);
                Check.AreEqual(2, s.sounds.Count("PlaySound", trimmer.m_SnipSound), "one after 0.06 s");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator DotTilesComeFromTheAtlasOrNotAtAll(GameTestContext context)
        {
            HairDotSettings settings = context.Make("Dot Kind").AddComponent<HairDotSettings>();
            // (tiles, first, variants, strand, random) -> placed, row, column
            var cases = new[] {
                new { tiles = 16, first = 0, variants = 4, strand = 5, random = 0f, ok = true, row = 3, column = 1 },
                new { tiles = 16, first = 0, variants = 4, strand = 5, random = 0.5f, ok = true, row = 3, column = 3 },
                new { tiles = 16, first = 2, variants = 4, strand = 0, random = 0f, ok = true, row = 3, column = 2 },
                new { tiles = 9, first = 0, variants = 0, strand = 2, random = 0f, ok = true, row = 2, column = 2 },
                new { tiles = 15, first = 0, variants = 4, strand = 0, random = 0f, ok = false, row = 0, column = 0 },
                new { tiles = 0, first = 0, variants = 4, strand = 0, random = 0f, ok = false, row = 0, column = 0 },
                new { tiles = -4, first = 0, variants = 4, strand = 0, random = 0f, ok = false, row = 0, column = 0 },
                new { tiles = 16, first = 16, variants = 4, strand = 0, random = 0f, ok = false, row = 0, column = 0 },
                new { tiles = 16, first = -3, variants = 4, strand = 0, random = 0f, ok = false, row = 0, column = 0 },
                new { tiles = 16, first = 0, variants = 0, strand = 20, random = 0f, ok = false, row = 0, column = 0 },
            };
            foreach (var c in cases)
            {
                settings.tileCount = c.tiles;
                settings.firstTile = c.first;
                settings.variantCount = c.variants;
                Rect tile;
                bool ok = DotTool.TileFor(settings, c.strand, c.random, out tile);
                string what = c.tiles + " tiles, first " + c.first + ", " + c.variants + " variants, strand " + c.strand;
                Check.AreEqual(c.ok, ok, what);
                if (!ok)
                    continue;
                float n = Mathf.Sqrt(c.tiles);
                Check.Near(c.column / n, tile.xMin, 1e-6f, what + ": column");
                Check.Near(c.row / n, tile.yMin, 1e-6f, what + ": row");
                Check.Near(1f / n, tile.width, 1e-6f, what + ": a tile wide");
            }
            yield break;
        }

        // A dot tool placing dots of the kind, with the fixture's dot pool.
        static DotTool DotToolOn(GameTestContext context, StylingFixture s, int kind)
        {
            HairDotTests.Manager(context, s.f);
            DotTool tool = s.Tool<DotTool>(context, 6);
            tool.m_DotSettings = HairDotTests.Settings(context, 0.1f);
            tool.m_DotSettings.kind = kind;
            return tool;
        }

        [GameTest]
        static IEnumerator TheDotToolPlacesPopsAndWipes(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 4))
            {
                DotTool tool = DotToolOn(context, s, 4);
                HairDotSettings settings = tool.m_DotSettings;
                for (int i = 0; i < 4; ++i)
                {
                    s.Reset(i, 1f);
                    s.Place(i, Vector3.zero);
                }
                s.f.mesh.UpdateStrandShapes(1f);
                HairStrand strand = s.Strand(0);
                Vector3 point5 = s.World(0, (Vector2)strand.points.points[5].position);

                // The first application of a stroke places without any movement, three strands at most.
                tool.OnToolTouchBegan(null, 0.02f);
                tool.OnApply(new ToolTouch { worldPoint = point5, previousWorldPoint = point5, deltaTime = 0.02f, time = Time.time });
                int pending = 0;
                for (int i = 0; i < 4; ++i)
                    pending += s.Strand(i).pendingDot != null ? 1 : 0;
                Check.AreEqual(3, pending, "three strands under the finger get a dot");
                Check.AreEqual(5, strand.pendingDot.pointIndex, "at the point under the finger");
                Check.IsTrue(tool.placedThisUse && tool.elapsed == 0f, "a placement restarts the wait");
                tool.OnApply(new ToolTouch { worldPoint = point5, previousWorldPoint = point5, deltaTime = 0.02f, time = Time.time });
                for (int i = 0; i < 4; ++i)
                    s.Strand(i).UpdateStrand();
                Check.AreEqual(1, strand.dots.Count, "the next application waits 0.1 s or 0.1 of travel");

                // A second pass pops the dot there, and wipes dots of other kinds under the finger.
                HairDotSettings other = HairDotTests.Settings(context, 0.1f);
                strand.RequestDot(9, other, Vector3.zero, 0f, 1f, 1f, 0f);
                strand.UpdateStrand();
                HairDot mine = strand.dots[0], theirs = strand.dots[1];
                theirs.position = point5;
                Check.IsTrue(!tool.PlaceDot(strand, point5), "a dot at the point is not doubled");
                Check.IsTrue(!float.IsInfinity(mine.pulseStart), "it pops");
                tool.elapsed = 1f;
                for (int i = 1; i < 4; ++i)
                    s.Strand(i).dots.Clear();
                s.Strand(1).pendingDot = s.Strand(2).pendingDot = s.Strand(3).pendingDot = new HairDotRequest();
                tool.OnApply(new ToolTouch { worldPoint = point5, previousWorldPoint = point5, deltaTime = 0.02f, time = Time.time });
                Check.IsTrue(!strand.dots.Contains(theirs) && strand.dots.Contains(mine), "the other kind's dot is wiped, the tool's stays");

                // At most four times the second count a strand.
                s.Reset(0, 1f);
                foreach (int limit in new[] { 15, 16 })
                {
                    foreach (HairDot dot in strand.dots.ToArray())
                        dot.RemoveFromStrand();
                    strand.secondCount = 4;
                    for (int j = 0; j < limit; ++j)
                    {
                        strand.RequestDot(j, settings, Vector3.zero, 0f, 1f, 1f, 0f);
                        strand.UpdateStrand();
                    }
                    Check.AreEqual(limit, strand.dots.Count, "dots made");
                    Vector3 tip = s.World(0, (Vector2)strand.points.points[17].position);
                    Check.AreEqual(limit < 16, tool.PlaceDot(strand, tip), limit + " dots on the strand");
                    strand.pendingDot = null;
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator BadDotSettingsAreNamedOnceAndPlaceNothing(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                DotTool tool = DotToolOn(context, s, 2);
                tool.m_DotSettings.tileCount = 12;
                s.Reset(0, 1f);
                s.f.mesh.UpdateStrandShapes(1f);
                HairStrand strand = s.Strand(0);
                Vector3 p = s.World(0, (Vector2)strand.points.points[5].position);
                Check.IsTrue(!tool.PlaceDot(strand, p) && !tool.PlaceDot(strand, p), "no dot from a 12-tile atlas");
                Check.IsTrue(strand.pendingDot == null, "nothing asked for");
                Check.AreEqual(1, s.f.LoggedContaining("name no tile"), "named once");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheDryingBrushPushesWithinReachAndDries(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                DryingBrushTool brush = s.Tool<DryingBrushTool>(context, 15);
                HairStrand strand = s.Strand(0);
                var move = new Vector3(0.01f, 0f, 0f);

                // On vector 2 (at 0.5): it moves 3 x 0.3 x the move; vector 3 (0.3 off) at the reach stays.
                s.Reset(0, 1f);
                Vector2[] before = StylingFixture.CopyShape(strand.targetShape);
                Vector3 p = s.World(0, new Vector2(0f, 0.45f));
                Vector3 at = s.World(0, before[2]);
                Check.IsTrue(brush.BrushStrand(strand, at, at - move, 0.02f), "brushed");
                Check.Near(3f * 0.3f * 0.01f, strand.targetShape[2].x - before[2].x, 1e-5f, "the vector under the finger");
                s.Reset(0, 1f);
                Check.IsTrue(brush.BrushStrand(strand, p, p - move, 0.02f), "brushed at 0.45");
                Check.Near(0f, strand.targetShape[3].x - before[3].x, 1e-4f, "the vector at the reach");
                Check.IsTrue(strand.targetShape[2].x > before[2].x, "a nearer one moves");

                // 0.4 off: out of reach at first, in reach once in contact.
                Vector3 off = s.World(0, new Vector2(0.4f, 0.5f));
                foreach (bool held in new[] { false, true })
                {
                    s.Reset(0, 1f);
                    strand.toolContact = held;
                    Check.AreEqual(held, brush.BrushStrand(strand, off, off - move, 0.02f), "0.4 off, in contact " + held);
                }

                // The wet colour never goes below 0; a rigid strand dries without moving.
                s.Reset(0, 1f);
                strand.SetColorAmount(0.01f);
                brush.BrushStrand(strand, at, at - move, 1f);
                Check.Near(0f, strand.colorAmount, 0f, "dry, not below 0");
                s.Reset(0, 1f);
                strand.SetColorAmount(0.3f);
                strand.isRigid = true;
                before = StylingFixture.CopyShape(strand.targetShape);
                Check.IsTrue(brush.BrushStrand(strand, at, at - move, 0.5f), "a rigid strand is brushed");
                Check.Near(0.3f - 0.06f, strand.colorAmount, 1e-6f, "and dries");
                Check.IsTrue(StylingFixture.SameShape(before, strand.targetShape, 0f), "without moving");
                strand.isRigid = false;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheShaverTakesStrandsOffAtTheRootAndCutsElsewhere(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 1))
            {
                GameSettings.GetGameSettings().maxCutPieces = 10;
                ShaverTool shaver = s.Tool<ShaverTool>(context, 7);
                HairStrand strand = s.Strand(0);
                s.Reset(0, 1f);
                s.f.mesh.UpdateStrandShapes(1f);
                Vector3 beside = s.World(0, new Vector2(0.08f, 0f));
                Check.AreEqual(0, shaver.ShaveStrand(strand, beside, beside, 0.02f), "0.08 from the root, not moving: no cut");
                Check.IsTrue(!strand.isRigid && strand.length == 1f, "the strand is whole");

                Vector3 root = s.World(0, new Vector2(0.06f, 0f));
                Check.AreEqual(1, shaver.ShaveStrand(strand, root, root - new Vector3(0.1f, 0f, 0f), 0f),
                               "0.06 from the root takes the strand off in one step, without a frame time too");
                Check.IsTrue(strand.isRigid && strand.length == ShaverTool.kStubLength, "a rigid stub of 0.08 stays");
                Check.IsTrue(StylingFixture.FiniteShape(strand), "its shape is finite");
                Check.AreEqual(0, shaver.ShaveStrand(strand, root, root - new Vector3(0.1f, 0f, 0f), 0.02f), "a stub is never cut again");
                Check.AreEqual(0, shaver.ShaveStrand(strand, s.World(0, new Vector2(0.3f, 0.04f)), s.World(0, new Vector2(-0.3f, 0.04f)), 0.02f),
                               "not even across");

                // Elsewhere, a stroke across the strand cuts it as the scissors do.
                strand.isRigid = false;
                s.Reset(0, 1f);
                s.f.mesh.UpdateStrandShapes(1f);
                Check.AreEqual(1, shaver.ShaveStrand(strand, s.World(0, new Vector2(0.3f, 0.45f)), s.World(0, new Vector2(-0.3f, 0.45f)), 0.02f),
                               "across the middle");
                Check.IsTrue(!strand.isRigid && strand.length < 0.9f && strand.length > 0.4f, "cut by the finger: " + strand.length);

                // The piece's speed: none from a frame without time, else along the strand's axes.
                // (move, dt) -> finite, upward speed
                var cases = new[] {
                    new { move = new Vector3(0.1f, 0f, 0f), dt = 0f, up = 0f },
                    new { move = new Vector3(0f, 0f, 0f), dt = 0.02f, up = 0f },
                    new { move = new Vector3(0.1f, 0f, 0f), dt = 0.02f, up = 5f },
                };
                foreach (var c in cases)
                {
                    Vector3 v = ShaverTool.PieceVelocity(strand, root, root - c.move, c.dt, 0.5f);
                    string what = "a move of " + c.move.x + " in " + c.dt + " s";
                    Check.IsTrue(HairFixture.Finite(v), what + ": finite");
                    Check.Near(c.up, v.y, 1e-4f, what + ": up by the finger's speed");
                    if (c.up > 0f)
                        Check.Near(-(5f + 1f + 0.5f), v.x, 1e-4f, what + ": back against the move");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheShaversMotorSoundAndFeedbackFollowItsCuts(GameTestContext context)
        {
            using (var s = new StylingFixture(context, 4))
            {
                GameSettings.GetGameSettings().maxCutPieces = 10;
                ShaverTool shaver = s.Tool<ShaverTool>(context, 7);
                shaver.m_MotorSound = context.Make("Motor");
                shaver.OnSelected();
                for (int i = 0; i < 4; ++i)
                    s.Reset(i, 1f);
                s.f.mesh.UpdateStrandShapes(1f);

                // Held still the motor settles at volume 0.6 and pitch 0.9.
                shaver.OnToolTouchBegan(null, 0.02f);
                var still = new ToolTouch { worldPoint = new Vector3(5f, 5f, 0f), previousWorldPoint = new Vector3(5f, 5f, 0f), deltaTime = 0.02f };
                for (int i = 0; i < 600; ++i)
                    shaver.RunMotor(still);
                Check.Near(ShaverTool.kMotorIdle, shaver.motorVolume, 1e-3f, "the idle volume");
                Check.Near(ShaverTool.kIdlePitch, shaver.motorPitch, 1e-3f, "the idle pitch");
                Check.Near(shaver.motorVolume, shaver.motorSource.volume, 0.01f, "the loop plays at the motor's volume");

                // Feedback after more cuts than drawn, once the character's lock has run out; the sound stays on 20 steps.
                CharacterAnimation animation = s.character.animation;
                shaver.cutsForFeedback = 2;
                shaver.cutCount = 0;
                float t = 1000f;
                for (int i = 0; i < 4; ++i)
                {
                    animation.lastChangeTime = i == 2 ? t : float.NegativeInfinity;
                    Vector3 root = s.World(i, Vector2.zero);
                    shaver.animRequest = HairTool.kAnimNone;
                    shaver.OnApply(new ToolTouch { worldPoint = root, previousWorldPoint = root, deltaTime = 0.02f, time = t });
                    Check.IsTrue(s.Strand(i).isRigid, "strand " + i + " shaved");
                    bool expected = i == 3;
                    Check.AreEqual(expected ? HairTool.kAnimFeedback : HairTool.kAnimNone, shaver.animRequest, "feedback after cut " + (i + 1));
                }
                Check.AreEqual(0, shaver.cutCount, "the count starts over after feedback");
                int on = 0;
                var away = new ToolTouch { worldPoint = new Vector3(5f, 5f, 0f), previousWorldPoint = new Vector3(5f, 5f, 0f), deltaTime = 0.02f, time = t };
                while (shaver.soundActive && on < 100)
                {
                    ++on;
                    shaver.OnApply(away);
                }
                Check.AreEqual(ShaverTool.kBuzzFrames, on, "on for 20 steps, the cutting one first");
            }
            yield break;
        }
    }
}
