using System;
using System.Collections;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class ColorToolTests
    {
        // A colour tool in one mode over a fixture's hair, with a dye gradient
        // and a falloff curve of the given height; both are put back after.
        sealed class Painter : IDisposable
        {
            public StylingFixture s;
            public ColorTool tool;
            public Gradient gradient;
            readonly Gradient m_SavedGradient;

            public Painter(GameTestContext context, int strands, float length, float falloff, float brush = 1f)
            {
                s = new StylingFixture(context, strands, length);
                s.f.mesh.UpdateStrandShapes(1f);
                m_SavedGradient = GameSettings.GetGameSettings().currentGradient;
                gradient = new Gradient();
                gradient.SetKeys(new[] { new GradientColorKey(new Color(0.8f, 0.2f, 0.4f), 0f), new GradientColorKey(new Color(0.2f, 0.6f, 1f), 1f) },
                                 new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
                GameSettings.GetGameSettings().currentGradient = gradient;
                s.f.root.stylingSettings.colourFalloff = new AnimationCurve(new Keyframe(0f, falloff), new Keyframe(10f, falloff));
                tool = context.Make("Colour Tool").AddComponent<ColorTool>();
                tool.toolId = 11;
                tool.m_Modes = new[] { new ColorToolMode { m_Id = 4, m_BrushSize = brush } };
                tool.InitTool(s.character);
                tool.SelectMode(4);
            }

            public int Vertex(int strand, int point) { return s.Strand(strand).points.firstVertex + 2 * point; }

            // The world point at a point's first ribbon vertex.
            public Vector3 AtVertex(int strand, int point)
            {
                Vector3 v = s.f.mesh.vertices[Vertex(strand, point)];
                return s.World(strand, new Vector2(v.x, v.y));
            }

            public Color32 ColourAt(int strand, int point) { return s.f.mesh.colours[Vertex(strand, point)]; }

            public float Amount(int strand, int point) { return tool.paintAmounts[Vertex(strand, point) / 2]; }

            public void Dispose()
            {
                GameSettings.GetGameSettings().currentGradient = m_SavedGradient;
                s.Dispose();
            }
        }

        // The colour channels; a painted strand's alpha is its colour amount's.
        static bool Same(Color32 a, Color32 b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

        [GameTest]
        static IEnumerator EveryPointHasItsOwnPaintSlot(GameTestContext context)
        {
            // Two long strands: the root pair lies within the start radius, point 2 beyond it.
            using (var p = new Painter(context, 2, 2f, 1f))
            {
                p.tool.PaintStrand(p.s.Strand(0), p.AtVertex(0, 0), 2f);
                Check.Near(1f, p.Amount(0, 0), 1e-6f, "the root is fully painted");
                Check.Near(0f, p.Amount(0, 2), 1e-6f, "point 2 is out of reach");
                Color32 before = p.ColourAt(0, 2);
                p.tool.PaintStrand(p.s.Strand(0), p.AtVertex(0, 2), 2f);
                Check.Near(1f, p.Amount(0, 2), 1e-6f, "a full root does not block point 2");
                Check.IsTrue(!Same(before, p.ColourAt(0, 2)), "point 2 takes the dye");
                for (int j = 0; j < GameSettings.hairPointsPerStrand; ++j)
                    Check.Near(0f, p.Amount(1, j), 1e-6f, "strand 1's point " + j + " keeps its own empty slot");
                Check.AreEqual(p.s.f.mesh.colours.Length / 2, p.tool.paintAmounts.Length, "one slot a point of the mesh");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator PaintRisesByTheFalloffAndBlendsTowardsTheShadedGradient(GameTestContext context)
        {
            using (var p = new Painter(context, 5, 1f, 0.5f))
            {
                HairStrand strand = p.s.Strand(0);
                Color32 old = p.ColourAt(0, 0);
                p.tool.PaintStrand(strand, p.AtVertex(0, 0), 0.2f);
                Check.Near(0.05f, p.Amount(0, 0), 1e-6f, "0.5 x (0.2 x 0.5 + 0)");
                Color32 expected = Color32.Lerp(old, p.gradient.Evaluate(0f), 0.05f);
                Check.IsTrue(Same(expected, p.ColourAt(0, 0)), "blended by the amount: " + p.ColourAt(0, 0));
                Check.IsTrue(Same(p.ColourAt(0, 0), p.s.f.mesh.colours[p.Vertex(0, 0) + 1]), "both vertices of the point");
                p.tool.PaintStrand(strand, p.AtVertex(0, 0), 0.2f);
                Check.Near(0.075f, p.Amount(0, 0), 1e-6f, "0.5 x (0.1 + 0.05)");
                Check.IsTrue(p.tool.strokeActive, "painting marks the stroke");
            }
            // Full paint in one go shows the gradient shaded by the strand's index.
            using (var p = new Painter(context, 5, 1f, 1f))
            {
                Color root = p.gradient.Evaluate(0f);
                // (strand) -> shade divisor
                var cases = new[] { new { strand = 0, shade = 1f }, new { strand = 1, shade = 1.02f },
                                    new { strand = 3, shade = 1.06f }, new { strand = 4, shade = 1f } };
                foreach (var c in cases)
                {
                    p.tool.PaintStrand(p.s.Strand(c.strand), p.AtVertex(c.strand, 0), 2f);
                    Color32 expected = root / c.shade;
                    Check.IsTrue(Same(expected, p.ColourAt(c.strand, 0)), "strand " + c.strand + ": " + p.ColourAt(c.strand, 0) + " for " + expected);
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator FullPaintBlocksAndTheRadiusStaysBounded(GameTestContext context)
        {
            using (var p = new Painter(context, 2, 1f, 1f))
            {
                HairStrand strand = p.s.Strand(0);
                int slots = p.s.f.mesh.colours.Length / 2;
                p.tool.paintAmounts = new float[slots];
                for (int i = 0; i < slots; ++i)
                    p.tool.paintAmounts[i] = 1f;
                var before = (Color32[])p.s.f.mesh.colours.Clone();
                for (int step = 0; step < 3; ++step)
                    p.tool.PaintStrand(strand, p.AtVertex(0, 3), 0.5f);
                for (int i = 0; i < before.Length; ++i)
                    Check.IsTrue(Same(before[i], p.s.f.mesh.colours[i]), "fully painted vertex " + i + " keeps its colour");

                p.tool.paintAmounts = new float[3];
                p.tool.paintRadius = 0.3f;
                p.tool.PaintStrand(strand, p.AtVertex(0, 3), 1f);
                Check.AreEqual(slots, p.tool.paintAmounts.Length, "a buffer of another length is made anew");
                Check.Near(0.063f, p.tool.paintRadius, 1e-6f, "from the start radius");
                Check.Near(0f, p.Amount(1, 3), 1e-6f, "zeroed");

                for (int step = 0; step < 20; ++step)
                    p.tool.PaintStrand(strand, p.AtVertex(0, 3), 100f);
                Check.Near(0.4f, p.tool.paintRadius, 1e-6f, "the radius stops at 0.4");
                var touch = new QXTouch();
                touch.Begin(1, new Vector2(100f, 100f), Time.time);
                p.tool.endSound = context.Make("End Sound");
                p.tool.strokeActive = true;
                p.tool.EndUse(touch, 0.02f);
                Check.AreEqual(1, p.s.sounds.Count("PlaySound", p.tool.endSound), "the end sound plays");
                Check.Near(ToolSoundPlayer.ScreenXToPan(100f), p.s.sounds.calls[p.s.sounds.calls.Count - 1].pan, 1e-6f,
                           "panned by the touch's x");
                Check.Near(0.06f, p.tool.paintRadius, 1e-6f, "and is 0.06 after the stroke");
                foreach (float amount in p.tool.paintAmounts)
                    Check.Near(0f, amount, 0f, "the buffer is cleared");
                Check.AreEqual(HairTool.kAnimFeedback, p.tool.animRequest, "the stroke asks for feedback");
                Check.Near(0.3f, p.tool.animWeight, 1e-6f, "with weight 0.3");
                Check.IsTrue(!p.tool.soundActive, "and the sound stops");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheLengthLimitIsArmedFromTheLowestPaintedPoint(GameTestContext context)
        {
            using (var p = new Painter(context, 2, 1f, 1f))
            {
                HairStrand strand = p.s.Strand(0), other = p.s.Strand(1);
                p.tool.PaintStrand(strand, p.AtVertex(0, 6), 0.5f);
                int lowest = -1;
                for (int j = 0; j < strand.pointCount && lowest < 0; ++j)
                    if (p.Amount(0, j) > 0f)
                        lowest = j;
                Check.IsTrue(lowest > 0, "some points above the root are painted");
                Check.IsTrue(strand.lengthLimitArmed, "the limit is armed");
                Check.Near(2f * lowest / (2f * GameSettings.hairPointsPerStrand), strand.lengthLimit, 1e-5f,
                           "at the lowest painted point's share of the length");
                p.tool.PaintStrand(other, p.AtVertex(0, 6), 0.5f);
                Check.IsTrue(other.lengthLimitArmed, "a strand painted nowhere in a painting stroke is armed too");
                Check.Near(other.length, other.lengthLimit, 1e-6f, "at its whole length");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AHiddenStrandHasItsDotsTintedButNoPointPainted(GameTestContext context)
        {
            using (var p = new Painter(context, 1, 1f, 1f))
            {
                HairDotManager manager = HairDotTests.Manager(context, p.s.f);
                HairStrand strand = p.s.Strand(0);
                HairDot dot = manager.CreateDot(HairDotTests.Request(HairDotTests.Settings(context, 0.1f), strand, 3));
                strand.dots.Add(dot);
                dot.position = p.AtVertex(0, 3) + new Vector3(0.1f, 0f, 0f);
                strand.points.hidden = true;
                var before = (Color32[])p.s.f.mesh.colours.Clone();
                Color32 dotBefore = manager.quad.colours[dot.firstVertex];
                p.tool.PaintStrand(strand, p.AtVertex(0, 3), 1f);
                Check.IsTrue(!Same(dotBefore, manager.quad.colours[dot.firstVertex]), "the dot is tinted");
                for (int i = 0; i < before.Length; ++i)
                    Check.IsTrue(Same(before[i], p.s.f.mesh.colours[i]), "hidden vertex " + i + " keeps its colour");
                Check.IsTrue(!p.tool.strokeActive, "nothing was painted");

                // A dot 0.25 off a visible strand is left alone.
                strand.points.hidden = false;
                dot.position = p.AtVertex(0, 3) + new Vector3(0.25f, 0f, 0f);
                dotBefore = manager.quad.colours[dot.firstVertex];
                p.tool.PaintStrand(strand, p.AtVertex(0, 3), 1f);
                Check.IsTrue(Same(dotBefore, manager.quad.colours[dot.firstVertex]), "a dot beyond 0.2 keeps its colour");
                Check.IsTrue(p.tool.strokeActive, "the visible strand is painted");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ModesSwitchTheSprayAndUnknownOrBrushlessModesChangeNothing(GameTestContext context)
        {
            using (var p = new Painter(context, 1, 1f, 1f))
            {
                var first = new RecordedParticles();
                var second = new RecordedParticles();
                Object bell = context.Make("Bell"), chime = context.Make("Chime");
                p.tool.m_Modes = new[] {
                    new ColorToolMode { m_Id = 1, m_BrushSize = 1f, m_BeginSound = bell, m_SelectPan = 0.25f,
                                        ParticleGroup = new ParticleGroup(first, new IParticleSystemView[] { first }, null) },
                    new ColorToolMode { m_Id = 2, m_BrushSize = 1f, m_EndSound = chime,
                                        ParticleGroup = new ParticleGroup(second, new IParticleSystemView[] { second }, null) },
                };
                p.tool.SelectMode(1);
                Check.IsTrue(p.tool.beginSound == bell && Mathf.Approximately(p.tool.selectSoundPan, 0.25f), "the mode's sounds and pan");
                FrameClock.Publish(0.01f, FrameClock.time);
                p.tool.gradientPhase = 0.98f;
                p.tool.UpdateSpray(new Vector3(1f, 2f, 3f));
                Check.Near(0.08f, p.tool.gradientPhase, 1e-5f, "0.98 + 0.1 wraps to 0.08");
                Check.IsTrue(first.playing && first.position == new Vector3(1f, 2f, 3f), "the spray plays at the finger");
                Color c = p.gradient.Evaluate(0.08f) * 1.1f;
                Check.Near(c.r, first.startColor.r, 1e-5f, "its colour from the gradient, brightened");
                Check.Near(c.b, first.startColor.b, 1e-5f, "in every channel");
                p.tool.SelectMode(1);
                Check.IsTrue(first.playing, "the same mode again keeps its spray");
                p.tool.SelectMode(2);
                Check.IsTrue(!first.playing && p.tool.SelectedModeId == 2, "another mode stops it");
                Check.IsTrue(p.tool.endSound == chime && p.tool.beginSound == null, "and brings its own sounds");
                p.tool.SelectMode(7);
                Check.AreEqual(2, p.tool.SelectedModeId, "an unknown id keeps the selection");

                ColorTool fresh = context.Make("Fresh Colour Tool").AddComponent<ColorTool>();
                fresh.m_Modes = new[] { new ColorToolMode { m_Id = 1 } };
                fresh.InitTool(p.s.character);
                fresh.SelectMode(9);
                Check.IsTrue(fresh.selectedMode == null && fresh.SelectedModeId == 0, "with no selection an unknown id selects nothing");
                fresh.PaintStrand(p.s.Strand(0), p.AtVertex(0, 3), 1f);
                Check.IsTrue(fresh.paintAmounts == null, "and nothing is painted");

                var before = (Color32[])p.s.f.mesh.colours.Clone();
                fresh.m_Modes[0].m_BrushSize = 0f;
                fresh.SelectMode(1);
                fresh.PaintStrand(p.s.Strand(0), p.AtVertex(0, 3), 1f);
                fresh.PaintStrand(p.s.Strand(0), p.AtVertex(0, 3), 1f);
                Check.AreEqual(1, p.s.f.LoggedContaining("has no brush size"), "a mode without a brush is named once");
                for (int i = 0; i < before.Length; ++i)
                    Check.IsTrue(Same(before[i], p.s.f.mesh.colours[i]), "and paints nothing at vertex " + i);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AnApplicationPaintsEveryStrandAndAsksForTheReaction(GameTestContext context)
        {
            using (var p = new Painter(context, 3, 1f, 1f))
            {
                p.tool.OnApply(StylingFixture.Stroke(p.AtVertex(2, 4), p.AtVertex(2, 4), 0.5f));
                Check.IsTrue(p.Amount(2, 4) > 0f && p.Amount(0, 4) == 0f, "the strand under the finger is painted");
                Check.AreEqual(HairTool.kAnimReaction, p.tool.animRequest, "the character reacts to the dye");
                Check.IsTrue(p.tool.soundActive, "the use sound runs");
                p.tool.animRequest = HairTool.kAnimNone;
                p.tool.strokeActive = false;
                p.tool.OnApply(StylingFixture.Stroke(new Vector3(50f, 50f, 0f), new Vector3(50f, 50f, 0f), 0.5f));
                Check.AreEqual(HairTool.kAnimNone, p.tool.animRequest, "far off nothing is painted and nobody reacts");
                Check.IsTrue(p.tool.soundActive, "the sound runs all the same");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheRackSelectsTheColourToolAndTheScissorsByTheirIds(GameTestContext context)
        {
            using (var p = new Painter(context, 2, 1f, 1f))
            {
                Object chime = context.Make("Select Chime");
                p.tool.m_Modes[0].m_SelectSound = chime;
                p.tool.SelectMode(4);
                CombTool comb = p.s.Tool<CombTool>(context, 0);
                ScissorsTool scissors = p.s.Tool<ScissorsTool>(context, 1);
                GameSettings.GetGameSettings().maxCutPieces = 3;
                var rack = new ToolRack { m_Tools = new HairTool[] { comb, scissors, p.tool } };
                rack.Init(p.s.character);
                Check.IsTrue(rack.SelectedTool == comb, "the comb is tool 0");
                p.tool.lastSelectSoundTime = Time.time - 1f;
                rack.SelectTool(11);
                Check.IsTrue(rack.SelectedTool == p.tool && p.tool.isSelected, "id 11 is the colour tool");
                Check.AreEqual(1, p.s.sounds.Count("PlaySound", chime), "selected with its mode's sound");
                rack.SelectTool(1);
                Check.IsTrue(rack.SelectedTool == scissors && !p.tool.isSelected, "the scissors take over");
                Check.AreEqual(3, ScissorsTool.piecesPerStepLimit, "with the settings' piece limit");
                Check.Near(0.15f, scissors.soundInterval, 1e-6f, "their snip interval");
                Check.Near(0.2f, scissors.animWeight, 1e-6f, "and their pose weight");
                rack.Unregister();
            }
            yield break;
        }
    }
}
