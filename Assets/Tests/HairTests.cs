using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class HairTests
    {
        static void NearVector(Vector2 expected, Vector2 actual, float tolerance, string what)
        {
            Check.IsTrue((expected - actual).magnitude <= tolerance, what + ": expected " + expected + " but was " + actual);
        }

        static float Segment(HairStrand strand, int i)
        {
            return (strand.targetShape[i + 1] - strand.targetShape[i]).magnitude;
        }

        // ---- the strand

        [GameTest]
        static IEnumerator BuildingGivesEachStrandItsChainRangeAndStraightShape(GameTestContext context)
        {
            using (var f = new HairFixture(context, 3, 1f, 1))
            {
                Check.IsTrue(f.hair.BuildHair(), "the hair builds");
                Check.AreEqual(3, f.hair.strands.Count, "strands");
                for (int s = 0; s < 3; ++s)
                {
                    HairStrand strand = f.Strand(s);
                    Check.AreEqual(36 * s, strand.points.firstVertex, "first vertex of strand " + s);
                    Check.AreEqual(s, strand.strandIndex, "index of strand " + s);
                    Check.AreEqual(s == 0, strand.isBackLayer, "back layer of strand " + s);
                    Check.Near(1.3f * 0.05f, strand.points.width, 1e-6f, "width of strand " + s);
                    Check.AreEqual(18, strand.pointCount, "points of strand " + s);
                    Check.IsTrue(strand.modeEntry != null && strand.modeEntry.id == 0, "mode 0's entry");
                    Check.IsTrue(strand.randomFactor >= 0.5f && strand.randomFactor <= 1f, "random factor in range");
                    Check.IsTrue(strand.droopFactor >= 0.8f && strand.droopFactor <= 1f, "droop factor in range");
                    Check.IsTrue(!strand.isActive, "a restyle settles every strand at once");
                    // A straight shape clamped to quarter segments: (0, 0), (0, 0.25), (0, 0.5), (0, 0.75).
                    for (int m = 0; m < 4; ++m)
                        NearVector(new Vector2(0f, 0.25f * m), strand.currentShape[m], 1e-5f, "shape vector " + m);
                }
                // Two strands seeded with the same index draw the same numbers.
                Check.AreEqual(new System.Random(1).Next(), f.Strand(1).random.Next(), "a strand's generator follows its index");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ClampBounceAndGrowKeepTheirLengths(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                for (int m = 0; m < 4; ++m)
                    strand.targetShape[m] = new Vector2(0f, 0.5f * m);
                strand.ClampStrandShape(1f);
                for (int i = 0; i < 3; ++i)
                    Check.Near(0.25f, Segment(strand, i), 1e-5f, "clamped segment " + i);

                float before = Segment(strand, 2);
                strand.StartBounce();
                Check.Near(before * 1.03f, Segment(strand, 2), 1e-5f, "the first bounce step lengthens the tip");
                for (int step = 1; step < 10; ++step)
                {
                    strand.StrandGrowStep();
                    if (step == 4)
                        Check.Near(before * Mathf.Pow(1.03f, 5), Segment(strand, 2), 1e-5f, "five steps out");
                }
                Check.Near(before, Segment(strand, 2), 1e-5f, "ten bounce steps give the tip back");
                Check.AreEqual(0, strand.bounceSteps, "bounce steps left");

                strand.growSteps = 20;
                for (int step = 0; step < 25; ++step)
                    strand.StrandGrowStep();
                Check.Near(1.1f, strand.length, 1e-5f, "twenty grow steps");
                Check.IsTrue(strand.isActive && strand.updateCountdown == 3, "growing marks the strand dirty");
            }
            yield break;
        }

        // Coinciding control vectors have no direction: stretching or curling
        // them keeps them finite.
        [GameTest]
        static IEnumerator CoincidingVectorsStayFinite(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                var cases = new[] {
                    new { name = "extend", mode = 0 },
                    new { name = "curl clamp", mode = 3 },
                };
                foreach (var c in cases)
                {
                    strand.SetMode(c.mode);
                    strand.length = 0.5f;
                    for (int m = 0; m < 4; ++m)
                        strand.targetShape[m] = new Vector2(0f, 0.1f);
                    if (c.name == "extend")
                        strand.ExtendShortSegments();
                    else
                        strand.ClampStrandShape(1f);
                    for (int m = 0; m < 4; ++m)
                        Check.IsTrue(HairFixture.Finite(strand.targetShape[m]), c.name + ": vector " + m + " is finite");
                }
                // Short but distinct segments are still stretched.
                strand.SetMode(0);
                strand.length = 1f;
                for (int m = 0; m < 4; ++m)
                    strand.targetShape[m] = new Vector2(0f, 0.1f * m);
                strand.ExtendShortSegments();
                Check.IsTrue(Segment(strand, 0) > 0.1f, "a short first segment grows towards a quarter");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ColourAmountAndPatternCells(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                strand.SetColorAmount(0.9f);
                Check.Near(0.4f, strand.colorAmount, 1e-6f, "the colour amount is capped");
                Color32[] colours = f.mesh.colours;
                for (int k = 0; k < 36; ++k)
                    Check.AreEqual((byte)153, colours[k].a, "alpha of vertex " + k);
                Check.IsTrue(f.mesh.coloursChanged, "colours marked changed");

                // mode, cell at phase 0
                var modes = new[] { new { mode = 1, cell = 64 }, new { mode = 2, cell = 0 }, new { mode = 3, cell = 192 }, new { mode = 4, cell = 128 }, new { mode = 0, cell = 0 } };
                foreach (var m in modes)
                {
                    strand.SetMode(m.mode);
                    strand.patternPhase = 0f;
                    strand.ApplyAppearance(false);
                    Check.AreEqual(m.cell, strand.points.atlasCell, "cell of mode " + m.mode);
                }
                strand.SetMode(1);
                strand.patternPhase = 0.5f;
                strand.ApplyAppearance(false);
                Check.AreEqual(64 + 31, strand.points.atlasCell, "the phase moves through the mode's block");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AHiddenStrandIsPushedOutOnce(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2, 1f, 1))
            {
                f.hair.BuildHair();
                for (int s = 0; s < 2; ++s)
                {
                    HairStrand strand = f.Strand(s);
                    float z = s == 0 ? -42f : 42f;
                    strand.points.hidden = true;
                    strand.MarkStrandDirty();
                    int first = strand.points.firstVertex;
                    for (int k = 0; k < 36; ++k)
                        Check.AreEqual(z, f.mesh.vertices[first + k].z, "strand " + s + " vertex " + k + " pushed out");
                    Check.IsTrue(!strand.isActive && strand.forceUpdate && strand.updateCountdown == -1, "strand " + s + " waits for its forced update");
                    f.mesh.vertices[first].z = 0f;
                    strand.MarkStrandDirty();
                    Check.AreEqual(0f, f.mesh.vertices[first].z, "strand " + s + ": the second mark pushes nothing");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AnUnknownModeKeepsThePreviousEntry(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                strand.SetMode(3);
                strand.SetMode(17);
                strand.SetMode(17);
                Check.AreEqual(3, strand.mode, "the mode stays");
                Check.IsTrue(strand.modeEntry != null && strand.modeEntry.id == 3, "the entry stays");
                strand.patternPhase = 0f;
                strand.ApplyAppearance(false);
                Check.AreEqual(192, strand.points.atlasCell, "the appearance pass still runs");
                Check.AreEqual(1, f.LoggedContaining("17"), "the id is named once");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TooFewPointsBuildNothing(GameTestContext context)
        {
            int saved = GameSettings.hairPointsPerStrand;
            using (var f = new HairFixture(context, 2))
            {
                GameSettings.hairPointsPerStrand = 1;
                try
                {
                    Check.IsTrue(!f.hair.BuildHair(), "the build is refused");
                }
                finally
                {
                    GameSettings.hairPointsPerStrand = saved;
                }
                Check.AreEqual(0, f.hair.strands.Count, "no strands");
                Check.IsTrue(f.mesh.GetMeshHolder() == null, "no mesh");
                Check.AreEqual(1, f.LoggedContaining("not 1"), "the value is named");
            }
            yield break;
        }

        // One reshape step of each rule on a straight strand without a push:
        // the droop rule only pulls each vector 1 % towards the previous one
        // (no gravity without a push, no velocity), the curl rule 5 % times the
        // droop factor, and from the fourth vector on it adds the strand-space
        // pull down.
        [GameTest]
        static IEnumerator ReshapeStepsFollowTheDroopAndCurlRules(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1, 1f))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                strand.cachedTransform.Capture(strand.transform);
                foreach (int mode in new[] { 0, 3 })
                {
                    strand.SetMode(mode);
                    strand.LayOutStraight();
                    Vector2[] before = (Vector2[])strand.targetShape.Clone();
                    strand.StartReshape(1);
                    strand.StrandGrowStep();
                    Check.AreEqual(0, strand.reshapeSteps, "mode " + mode + ": steps left");
                    Vector2 previous = before[0];
                    for (int i = 1; i < 4; ++i)
                    {
                        float share = mode == 3 ? 0.05f * strand.droopFactor : 0.01f;
                        Vector2 expected = before[i] + (previous - before[i]) * share;
                        if (mode == 3 && i >= 3)
                            expected += new Vector2(0f, -0.012f);
                        NearVector(expected, strand.targetShape[i], 1e-5f, "mode " + mode + " vector " + i);
                        previous = strand.targetShape[i];
                    }
                    Check.IsTrue(strand.isActive, "mode " + mode + ": the reshape marks the strand dirty");
                }
            }
            yield break;
        }

        // A straight target is linear in the control vectors, so the even-knot
        // evaluation gives its points on the line exactly: y = 0.75 x length x t,
        // with t = 0 at the root, 0.04 / length at point 1, then steps of 1/18.
        [GameTest]
        static IEnumerator EvaluateShapeNowPlacesPointsOnTheTargetCurve(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1, 2f))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                strand.LayOutStraight();
                strand.isActive = true;
                strand.EvaluateShapeNow();
                HairStrandPoint[] p = strand.points.points;
                for (int j = 0; j < 18; ++j)
                {
                    float t = j == 0 ? 0f : 0.04f / 2f + (j - 1) / 18f;
                    Check.Near(0.75f * 2f * t - 0.04f, p[j].position.y, 1e-4f, "point " + j + " y");
                    Check.Near(0f, p[j].position.x, 1e-5f, "point " + j + " x");
                    Check.Near(j * 0.0011f * 2f, p[j].position.z, 1e-6f, "point " + j + " z");
                }
                Check.IsTrue(!strand.isActive, "the evaluation leaves the strand idle");
            }
            yield break;
        }

        // A pop transition from mode 4 back: the strand returns to its previous
        // mode with a phase past the threshold, and the transition widens the
        // strand by the curve while it runs.
        [GameTest]
        static IEnumerator PopModeEndsIntoThePreviousModeWithItsTransition(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairWidthSettings pop = f.library.FindEntry(4);
                pop.popTransition = true;
                pop.popInCurve = new AnimationCurve(new Keyframe(0f, 0.5f), new Keyframe(1f, 0.5f));
                pop.popOutCurve = new AnimationCurve(new Keyframe(0f, 0.25f), new Keyframe(0.5f, 0.25f));
                pop.ComputePopDurations();
                HairStrand strand = f.Strand(0);
                strand.SetMode(2);
                strand.SetMode(4);
                strand.StartTransition(true);
                Check.Near(FrameClock.time, strand.transitionStart, 0f, "mode 4 pops in at once");
                FrameClock.Publish(1f / 60f, FrameClock.time + 0.5f);
                strand.UpdateStrand();
                float e = 0.5f * strand.randomFactor * (strand.length / strand.maxLength);
                Check.Near(e + 1f, strand.points.widthModifier, 1e-5f, "the transition widens the strand");
                strand.EndPopMode();
                Check.AreEqual(2, strand.mode, "back in the previous mode");
                Check.Near(strand.randomFactor * 0.1f + 0.5f, strand.patternPhase, 1e-6f, "a phase past the threshold");
                Check.IsTrue(strand.forceUpdate, "the end forces an update");
                Check.Near(0.5f, strand.transitionDuration, 1e-6f, "the pop-out curve's duration");
                Check.Near(FrameClock.time + strand.randomFactor * 0.1f, strand.transitionStart, 1e-5f, "the pop-out delay");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheDebugLabelListsTheHairPartsWhileTheFlagIsSet(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                f.root.currentHair = f.hair;
                OnScreenTextOverlay overlay = context.Make("Overlay").AddComponent<OnScreenTextOverlay>();
                context.Make("Label").AddComponent<HairDebugLabel>();
                yield return null;
                yield return null;
                Check.AreEqual(0, overlay.entries.Count, "nothing while the flag is clear");
                GameController.debugHair = true;
                try
                {
                    yield return null;
                    yield return null;
                    Check.IsTrue(overlay.FindEntry(overlay.labelPrefix + f.hair.name) != null &&
                                 overlay.FindEntry(overlay.labelPrefix + f.library.name) != null,
                                 "the hair parts are listed as the overlay's lines");
                }
                finally
                {
                    GameController.debugHair = false;
                }
            }
        }

        // ---- the shape evaluation

        [GameTest]
        static IEnumerator BasisTablesHoldTheCubicWeights(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.mesh.BuildBasisTables();
                float[] a = f.mesh.basisTableA, b = f.mesh.basisTableB;
                var rows = new[] {
                    new { table = a, row = 0, w = new Vector4(1f, 0f, 0f, 0f), name = "A 0" },
                    new { table = b, row = 0, w = new Vector4(1f, 0f, 0f, 0f), name = "B 0" },
                    new { table = a, row = 9, w = new Vector4(-0.0624f, 0.5482f, 0.5739f, -0.0597f), name = "A 9" },
                    new { table = a, row = 17, w = new Vector4(0.0446f, -0.2045f, 0.4354f, 0.7246f), name = "A 17" },
                    new { table = b, row = 17, w = new Vector4(-0.0647f, 0.6414f, 0.4787f, -0.0554f), name = "B 17" },
                };
                foreach (var r in rows)
                    for (int j = 0; j < 4; ++j)
                        Check.Near(r.w[j], r.table[4 * r.row + j], 1e-4f, "row " + r.name + " column " + j);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ADirtyStrandCoversSevenEighthsInThreeUpdates(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                Vector2 start = strand.currentShape[3];
                strand.targetShape[3] = start + new Vector2(0.2f, 0f);
                strand.MarkStrandDirty();
                for (int update = 0; update < 3; ++update)
                {
                    Check.IsTrue(strand.isActive, "active before update " + update);
                    f.mesh.UpdateStrandShapes(0.5f);
                }
                Check.Near(0.875f * 0.2f, strand.currentShape[3].x - start.x, 1e-5f, "share of the way covered");
                Check.IsTrue(!strand.isActive, "inactive after three updates");
                f.mesh.UpdateStrandShapes(0.5f);
                Check.Near(0.875f * 0.2f, strand.currentShape[3].x - start.x, 1e-5f, "an idle strand does not move");

                // A forced update of a hidden strand snaps once and stays idle.
                strand.targetShape[3] = start;
                strand.points.hidden = true;
                strand.MarkStrandDirty();
                f.mesh.UpdateStrandShapes(0.5f);
                NearVector(start, strand.currentShape[3], 1e-6f, "the forced update moves at factor 1");
                Check.IsTrue(!strand.isActive && !strand.forceUpdate, "idle after the forced update");
                strand.targetShape[3] = start + Vector2.one;
                f.mesh.UpdateStrandShapes(0.5f);
                NearVector(start, strand.currentShape[3], 1e-6f, "a hidden strand is left out");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator PointsFollowTheCurveFromAPulledBackRoot(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                HairStrandPoint[] p = strand.points.points;
                // Upright: u = (0, 1), the root at -o = (0, -0.04), point 1 at 0.01 along the
                // first direction, every further point at its curve offset from point 1.
                NearVector(new Vector2(0f, -0.04f), p[0].position, 1e-5f, "root");
                NearVector(new Vector2(0f, 0.01f), p[1].position, 1e-5f, "point 1");
                float curve17 = 0.25f * (-0.2045f + 0.4354f * 2f + 0.7246f * 3f);
                float curve1 = 0.25f * (f.mesh.basisTableA[5] + 2f * f.mesh.basisTableA[6] + 3f * f.mesh.basisTableA[7]);
                Check.Near(curve17 - curve1 + 0.01f, p[17].position.y, 1e-3f, "the tip keeps its curve offset from point 1");
                Check.Near(17 * 0.0011f, p[17].position.z, 1e-6f, "depth grows along the strand");
                // The root pair lies symmetric about the root, a full half-width apart.
                Vector3 left = f.mesh.vertices[0], right = f.mesh.vertices[1];
                Check.Near(-0.04f, 0.5f * (left.y + right.y), 1e-5f, "root pair centred on the root");
                Check.Near(2f * strand.points.width * strand.points.widthModifier, (right - left).magnitude, 1e-5f, "root pair width");

                // Mode 4 spreads the depth from a fifth of the strand on.
                strand.SetMode(4);
                strand.MarkStrandDirty();
                f.mesh.UpdateStrandShapes(1f);
                for (int j = 0; j <= 3; ++j)
                    Check.Near(j * 0.0011f, p[j].position.z, 1e-6f, "mode 4 depth of point " + j);
                Check.Near(17 * 0.0011f * (1f + 0.5f * 13.4f / 14.4f), p[17].position.z, 1e-5f, "mode 4 depth of the tip");
                Check.Near(1.465f, HairMesh.PopDepthFactor(17, 18), 1e-3f, "the tip's factor");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator WobbleDecaysPerSegmentEvaluated(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                FrameClock.Publish(0.01f, 2f);
                strand.SetWobble(1f);
                strand.MarkStrandDirty();
                f.mesh.UpdateStrandShapes(0.5f);
                Check.Near(1f - 17f * 0.01f, strand.points.wobble, 1e-5f, "wobble after one update");
                f.mesh.UpdateStrandShapes(0.5f);
                Check.Near(1f - 34f * 0.01f, strand.points.wobble, 1e-5f, "wobble after two updates");
            }
            yield break;
        }

        // A fold straight back cancels the summed normal and a zero last segment
        // has no side: the pairs close on their points, nothing is NaN.
        [GameTest]
        static IEnumerator FoldsAndZeroSegmentsGiveFiniteVertices(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairStrand strand = f.Strand(0);
                var shapes = new[] {
                    new { name = "folded back", shape = new[] { Vector2.zero, new Vector2(0f, 0.25f), new Vector2(0f, 0.5f), new Vector2(0f, -0.3f) } },
                    new { name = "all at the root", shape = new[] { Vector2.zero, Vector2.zero, Vector2.zero, Vector2.zero } },
                    new { name = "one point", shape = new[] { Vector2.zero, new Vector2(0.1f, 0.1f), new Vector2(0.1f, 0.1f), new Vector2(0.1f, 0.1f) } },
                };
                foreach (var c in shapes)
                {
                    for (int m = 0; m < 4; ++m)
                        strand.targetShape[m] = c.shape[m];
                    strand.MarkStrandDirty();
                    f.mesh.UpdateStrandShapes(1f);
                    for (int k = 0; k < 36; ++k)
                        Check.IsTrue(HairFixture.Finite(f.mesh.vertices[k]), c.name + ": vertex " + k + " is finite");
                }
                // Points folded exactly back at point 9, and a zero last segment.
                HairStrandPoint[] p = strand.points.points;
                for (int c = 0; c < 2; ++c)
                {
                    for (int j = 0; j < 18; ++j)
                        p[j].position = c == 0 ? new Vector3(0f, j <= 9 ? 0.1f * j : 0.1f * (18 - j), 0f)
                                               : new Vector3(0f, 0.1f * System.Math.Min(j, 16), 0f);
                    f.mesh.WriteVertices(strand, strand.points);
                    for (int k = 0; k < 36; ++k)
                        Check.IsTrue(HairFixture.Finite(f.mesh.vertices[k]), (c == 0 ? "fold" : "zero tip") + ": vertex " + k + " is finite");
                    Check.IsTrue(f.mesh.vertices[2].x < f.mesh.vertices[3].x, "the unfolded points keep their width");
                }
            }
            yield break;
        }

        // ---- the mesh

        [GameTest]
        static IEnumerator TheMeshLaysOutTwoVerticesAPointAndAQuadASegment(GameTestContext context)
        {
            using (var f = new HairFixture(context, 3))
            {
                f.hair.BuildHair();
                // The builder's own layout, before a restyle rewrites the atlas cells.
                Object.Destroy(f.mesh.GetMeshHolder().mesh);
                f.mesh.HairStrandMeshBuilder(f.hair);
                Mesh mesh = f.mesh.GetMeshHolder().mesh;
                int[] triangles = mesh.triangles;
                Check.AreEqual(3 * 108, triangles.Length, "triangle slots");
                Check.AreEqual(3 * 36, mesh.vertexCount, "vertices");
                for (int s = 0; s < 3; ++s)
                {
                    int b = 108 * s, v = 36 * s;
                    foreach (int k in new[] { 0, 1, 2, 105, 106, 107 })
                        Check.AreEqual(0, triangles[b + k], "strand " + s + " slot " + k + " is degenerate");
                    int[] quad = { v, v + 1, v + 2, v + 2, v + 1, v + 3 };
                    for (int k = 0; k < 6; ++k)
                        Check.AreEqual(quad[k], triangles[b + 3 + k], "strand " + s + " first quad slot " + k);
                    for (int k = 3; k < 105; ++k)
                        Check.IsTrue(triangles[b + k] >= v && triangles[b + k] < v + 36, "strand " + s + " slot " + k + " stays in its vertices");
                }
                Vector2[] uv = mesh.uv, uv2 = mesh.uv2;
                NearVector(new Vector2(1f, 0f), uv[34], 1e-6f, "uv of point 17, first vertex");
                NearVector(new Vector2(1f, 1f), uv[35], 1e-6f, "uv of point 17, second vertex");
                NearVector(new Vector2(0f, 17f / 18f), uv2[34], 1e-6f, "uv2 of point 17");
                NearVector(new Vector2(0f, 17f / 18f), uv2[35], 1e-6f, "uv2 of point 17, second vertex");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator UploadsSendOnlyWhatChangedWithTintedRoots(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2))
            {
                f.hair.BuildHair();
                HairMeshHolder holder = f.mesh.GetMeshHolder();
                Mesh mesh = holder.mesh;
                yield return null;
                int verticesFrame = holder.verticesUploadFrame, uvFrame = holder.uvUploadFrame;
                // Only colours change: a vertex written without its flag stays unsent.
                Vector3 sentVertex = mesh.vertices[5];
                f.mesh.vertices[5] = sentVertex + new Vector3(1f, 0f, 0f);
                var pointColour = new Color32(10, 20, 30, 255);
                f.mesh.colours[36] = f.mesh.colours[37] = pointColour;
                f.mesh.colours[40] = pointColour;
                var tint = new Color32(250, 5, 5, 255);
                f.Strand(1).points.SetStrandColour(tint);
                f.mesh.UploadChangedArrays();
                Check.AreEqual(verticesFrame, holder.verticesUploadFrame, "vertices are not sent again");
                Check.AreEqual(uvFrame, holder.uvUploadFrame, "uv are not sent again");
                Check.AreEqual(Time.frameCount, holder.coloursUploadFrame, "colours are sent");
                Check.IsTrue(mesh.vertices[5] == sentVertex, "the mesh keeps the vertices it had");
                Color32[] sent = mesh.colors32;
                Check.AreEqual(tint, sent[36], "the root shows the strand's tint");
                Check.AreEqual(tint, sent[37], "both root vertices");
                Check.AreEqual(pointColour, sent[40], "the other points show their colours");
                Check.AreEqual(pointColour, f.mesh.colours[36], "the array keeps the point colour");

                // A second call with nothing changed sends nothing and is no second upload.
                f.mesh.UploadChangedArrays();
                Check.AreEqual(0, f.LoggedContaining(f.hair.gameObject.name), "an empty second call is not named");

                // A second upload in the frame is named and still sends, also a
                // group already sent this frame and changed since.
                f.mesh.MarkVerticesChanged();
                var later = new Color32(1, 2, 3, 255);
                f.mesh.colours[40] = later;
                f.mesh.MarkColoursChanged();
                f.mesh.UploadChangedArrays();
                Check.AreEqual(1, f.LoggedContaining(f.hair.gameObject.name), "the second upload is named");
                Check.IsTrue(mesh.vertices[5] == f.mesh.vertices[5], "the second upload sent the vertices");
                Check.AreEqual(later, mesh.colors32[40], "a colour changed after the frame's upload is sent");
            }
        }

        [GameTest]
        static IEnumerator AnEmptyHairBuildsAnEmptyMesh(GameTestContext context)
        {
            using (var f = new HairFixture(context, 0))
            {
                Check.IsTrue(f.hair.BuildHair(), "the empty hair builds");
                Check.AreEqual(0, f.mesh.GetMeshHolder().mesh.vertexCount, "no vertices");
                f.mesh.MarkColoursChanged();
                yield return null;
                f.mesh.UploadChangedArrays();
                Check.AreEqual(0, f.mesh.GetMeshHolder().mesh.vertexCount, "nothing uploaded");
            }
        }

        // ---- style entries and the spawner

        [GameTest]
        static IEnumerator StyleEntriesAnswerByIdAndLength(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                f.hair.BuildHair();
                HairWidthSettings entry = f.library.FindEntry(2);
                entry.headWidthModifier = new Vector2(0.5f, 2f);
                entry.headMinWidth = new Vector2(0.2f, 0.4f);
                entry.headMaxWidth = new Vector2(3f, 5f);
                entry.facialWidthModifier = new Vector2(7f, 8f);
                HairStrand strand = f.Strand(0);
                var lengths = new[] {
                    new { length = 0.3f, min = 0.4f, max = 5f, def = 2f },
                    new { length = 0.9f, min = 0.4f, max = 5f, def = 2f },
                    new { length = 0.15f, min = 0.3f, max = 4f, def = 1.25f },
                    new { length = 0f, min = 0.2f, max = 3f, def = 0.5f },
                };
                foreach (var l in lengths)
                {
                    strand.length = l.length;
                    Vector3 r = entry.GetWidthRanges(strand);
                    Check.Near(l.min, r.x, 1e-5f, "min at length " + l.length);
                    Check.Near(l.max, r.y, 1e-5f, "max at length " + l.length);
                    Check.Near(l.def, r.z, 1e-5f, "default at length " + l.length);
                }
                strand.isKind2 = true;
                strand.length = 1f;
                Check.Near(8f, entry.GetWidthRanges(strand).z, 1e-5f, "facial hair reads the facial values");

                Check.IsTrue(f.library.FindEntry(9) == null, "no entry 9");
                Check.IsTrue(!HairStyleLibrary.IsPopTransition(9), "a missing id is no pop transition");
                Check.IsTrue(!HairStyleLibrary.IsPopTransition(4), "entry 4 without the flag");
                HairWidthSettings pop = f.library.FindEntry(4);
                pop.popTransition = true;
                pop.popInCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.6f, 1f));
                pop.popOutCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(0.25f, 0f));
                Check.IsTrue(HairStyleLibrary.IsPopTransition(4), "entry 4 with the flag");
                pop.ComputePopDurations();
                Check.Near(0.6f, pop.popInDuration, 1e-6f, "pop-in duration");
                Check.Near(0.25f, pop.popOutDuration, 1e-6f, "pop-out duration");
            }
            yield break;
        }

        static HairStrandSpawner Spawner(GameTestContext context, int seed)
        {
            var prefab = context.Make("Prefab").transform;
            var path = context.Make("Path").AddComponent<BezierPath>();
            path.ResetPath();
            path.SetControlPoint(3, new Vector3(4f, 1f, 0f));
            var spawner = context.Make("Spawner").AddComponent<HairStrandSpawner>();
            spawner.prefab = prefab;
            spawner.spline = path;
            spawner.count = 6;
            spawner.seed = seed;
            spawner.placement.widthRange = new Vector2(0.5f, 2f);
            spawner.placement.offsetEnabled = true;
            spawner.placement.offsetRange = new Vector2(0.1f, 0.3f);
            return spawner;
        }

        [GameTest]
        static IEnumerator ASeedAlwaysGivesTheSamePlacement(GameTestContext context)
        {
            Check.Near(0.999f, HairStrandSpawner.ItemParameter(0, 1), 0f, "a single item's parameter");
            Check.Near(0.4f, HairStrandSpawner.ItemParameter(2, 6), 1e-6f, "item 2 of 6");
            Check.Near(0.999f, HairStrandSpawner.ItemParameter(5, 6), 0f, "the last item stops short of the end");
            var layouts = new Vector3[3][];
            int[] seeds = { 7, 7, 8 };
            for (int run = 0; run < 3; ++run)
            {
                HairStrandSpawner spawner = Spawner(context, seeds[run]);
                spawner.Place();
                Check.AreEqual(6, spawner.items.Length, "items made");
                layouts[run] = new Vector3[12];
                for (int i = 0; i < 6; ++i)
                {
                    Transform item = spawner.items[i].transform;
                    Check.IsTrue(item.parent == spawner.transform, "item " + i + " under the spawner");
                    layouts[run][2 * i] = item.position;
                    layouts[run][2 * i + 1] = item.localScale;
                }
            }
            for (int k = 0; k < 12; ++k)
                Check.IsTrue(layouts[0][k] == layouts[1][k], "seed 7 twice: value " + k);
            bool differs = false;
            for (int k = 0; k < 12; ++k)
                differs |= layouts[0][k] != layouts[2][k];
            Check.IsTrue(differs, "another seed lays out otherwise");
            yield break;
        }
    }
}
