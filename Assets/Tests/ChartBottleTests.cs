using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    // The recording player, with the loops that were kept going counted by sound.
    public class LoopCountingSoundPlayer : ISoundPlayer
    {
        public readonly RecordingSoundPlayer inner = new RecordingSoundPlayer();
        public readonly Dictionary<Object, int> kept = new Dictionary<Object, int>();

        public int Kept(Object sound) { int n; return sound != null && kept.TryGetValue(sound, out n) ? n : 0; }

        void Count(Object sound)
        {
            if (sound != null)
                kept[sound] = Kept(sound) + 1;
        }

        public SoundSource PlaySound(Object sound, float pan, float volume, float pitch) { return inner.PlaySound(sound, pan, volume, pitch); }
        public SoundSource PlaySoundOn(Object sound, SoundSource source, float pan, float loop, float volume) { return inner.PlaySoundOn(sound, source, pan, loop, volume); }
        public SoundSource KeepPlaying(Object sound, SoundSource source, float pan) { Count(sound); return inner.KeepPlaying(sound, source, pan); }
        public SoundSource KeepPlayingAt(Object sound, SoundSource source, Vector3 position) { Count(sound); return inner.KeepPlayingAt(sound, source, position); }
        public void PlaySoundAt(Object sound, Vector3 position) { inner.PlaySoundAt(sound, position); }
        public void FadeOutSource(SoundSource source, float seconds) { inner.FadeOutSource(source, seconds); }
    }

    // The tools' sounds go to the given player, and the colour tool's
    // gradient is put back, until disposed.
    public sealed class SoundScope : IDisposable
    {
        readonly ISoundPlayer savedPlayer;
        readonly Gradient savedGradient;

        public SoundScope(ISoundPlayer sounds)
        {
            savedPlayer = ToolSoundPlayer.Instance;
            savedGradient = GameSettings.GetGameSettings().currentGradient;
            ToolSoundPlayer.Instance = sounds;
        }

        public void Dispose()
        {
            ToolSoundPlayer.Instance = savedPlayer;
            GameSettings.GetGameSettings().currentGradient = savedGradient;
        }
    }

    public static class ChartBottleTests
    {
        const float kStep = 1f / 30f;

        static T Woken<T>(GameTestContext context, string name, Action<T> fill) where T : Component
        {
            return ShelfPartsTests.Woken(context, name, fill);
        }

        // A chart 1.2 wide and 1 high around the origin whose touches are
        // world points (x, y), with its lid open, a palette set of made
        // families and a rack of the colour tool and one other.
        static ColorChart Chart(GameTestContext context)
        {
            ColorPaletteSet palettes = context.Make("Palettes").AddComponent<ColorPaletteSet>();
            var rack = new ToolRack();
            ColorTool colour = context.Make("Chart Colour Tool").AddComponent<ColorTool>();
            colour.toolId = ColorChart.kColorToolId;
            HairTool other = context.Make("Chart Other Tool").AddComponent<HairTool>();
            other.toolId = 5;
            rack.m_Tools = new HairTool[] { colour, other };
            ColorChart chart = Woken<ColorChart>(context, "Colour Chart", c =>
            {
                BoxCollider box = c.gameObject.AddComponent<BoxCollider>();
                box.size = new Vector3(1.2f, 1f, 0.1f);
                c.m_Collider = box;
                c.partId = 5;
                c.m_Palettes = palettes;
                var gradient = new Gradient();
                gradient.SetKeys(new[] { new GradientColorKey(Color.black, 0f), new GradientColorKey(Color.white, 0.4f), new GradientColorKey(Color.black, 1f) },
                                 new[] { new GradientAlphaKey(1f, 0f), new GradientAlphaKey(1f, 1f) });
                c.m_Gradient = gradient;
                c.m_TouchSound = context.Make("Touch Sound");
                c.m_RowSoundA = context.Make("Row A Note");
                c.m_RowSoundB = context.Make("Row B Note");
                c.m_ScratchLoop = context.Make("Scratch Loop");
                c.m_LidSound = context.Make("Lid Sound");
                c.touchPoint = (t, z) => new Vector3(t.position.x, t.position.y, z);
                c.modeFlag = () => false;
            });
            chart.rack = rack;
            chart.OnOwnerTouchBegan();
            chart.Step(kStep);
            return chart;
        }

        // The point in the middle of a cell (columns from the right, rows from the top).
        static Vector2 CellPoint(int column, int row, float position)
        {
            return new Vector2(0.6f - (column + 0.5f) * 0.1f, 0.5f - (row + position) * 0.5f);
        }

        [GameTest]
        static IEnumerator ChartCellsCountColumnsFromTheRightAndRowsFromTheTop(GameTestContext context)
        {
            var b = new Bounds(new Vector3(1f, 2f, 3f), new Vector3(1.2f, 1f, 0.1f));
            var cases = new[]
            {
                new { x = 1.6f, y = 2.5f, column = 0, row = 0, position = 0f, what = "right edge, top" },
                new { x = 0.4f, y = 2.5f, column = 11, row = 0, position = 0f, what = "left edge never gives 12" },
                new { x = 0.45f, y = 2.25f, column = 11, row = 0, position = 0.5f, what = "left column, upper row's middle" },
                new { x = 1.05f, y = 2.01f, column = 5, row = 0, position = 0.98f, what = "just above the middle" },
                new { x = 1.05f, y = 1.99f, column = 5, row = 1, position = 0.02f, what = "just below the middle" },
                new { x = 1.0f, y = 1.5f, column = 6, row = 1, position = 1f, what = "bottom edge" },
            };
            foreach (var c in cases)
            {
                int column, row;
                float position;
                ColorChart.CellAt(b, c.x, c.y, out column, out row, out position);
                Check.AreEqual(c.column, column, c.what + ": column");
                Check.AreEqual(c.row, row, c.what + ": row");
                Check.Near(c.position, position, 1e-3f, c.what + ": position");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator DraggingOverTheChartSoundsEachNewCellAndPaintsItsFamily(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            using (new SoundScope(sounds))
            {
                ColorChart chart = Chart(context);
                Check.AreEqual(1, sounds.Count("PlaySound", chart.m_LidSound), "the lid sounds as it opens");
                Check.IsTrue(!chart.waitingForLid, "a lid without clips is open at once");
                chart.OnOwnerTouchBegan();
                Check.AreEqual(1, sounds.Count("PlaySound", chart.m_LidSound), "an open lid does not open again");
                chart.pick = new PalettePick { row = 1, column = 0 };

                QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, CellPoint(3, 0, 0.5f));
                chart.OnPartTouchBegan(touch);
                Check.IsTrue(touch.claimed, "the chart keeps its drag from the tools");
                sounds.calls.Clear();
                chart.Step(kStep);
                Check.AreEqual(1, sounds.Count("PlaySound", chart.m_TouchSound), "the drag's first frame sounds");
                RecordingSoundPlayer.Call first = sounds.calls.Find(k => k.sound == chart.m_RowSoundA);
                Check.Near(0.36f, first.volume, 1e-5f, "row 0's note on the first frame");
                Check.Near(Mathf.Pow(1.05946f, 3f), first.pitch, 1e-4f, "a semitone a column");

                // Held moves into column 4 of row 0: the note's volume by the move, never above 0.55 x 0.9.
                var moves = new[]
                {
                    new { from = CellPoint(3, 0, 0.5f), to = CellPoint(4, 0, 0.5f), volume = 0.55f * 0.9f },
                    new { from = CellPoint(4, 0, 0.5f) + new Vector2(0.055f, 0f), to = CellPoint(4, 0, 0.5f) + new Vector2(0.045f, 0f), volume = 0.2f * 0.9f },
                };
                foreach (var m in moves)
                {
                    touch.phase = QXTouch.kMoved;
                    touch.position = m.from;
                    chart.pick = new PalettePick { row = 0, column = 3 };
                    chart.lastDragPoint = m.from;
                    chart.Step(kStep);
                    touch.position = m.to;
                    chart.lastDragPoint = m.from;
                    sounds.calls.Clear();
                    chart.Step(kStep);
                    Check.AreEqual(1, sounds.calls.Count, "one note entering the cell");
                    Check.IsTrue(sounds.calls[0].sound == chart.m_RowSoundA, "row 0's note");
                    Check.Near(Mathf.Pow(1.05946f, 4f), sounds.calls[0].pitch, 1e-5f, "column 4's pitch");
                    Check.Near(1.26f, sounds.calls[0].pitch, 1e-3f, "four semitones up");
                    Check.Near(m.volume, sounds.calls[0].volume, 1e-4f, "volume of a move to " + m.to);
                    Check.AreEqual(0, sounds.Count("PlaySound", chart.m_TouchSound), "no touch sound while held");
                }
                sounds.calls.Clear();
                chart.Step(kStep);
                Check.AreEqual(0, sounds.calls.Count, "staying in the cell is silent");

                // The gradient takes the cell's family along its keys (kept in 8 bits a channel).
                int c, r;
                float h;
                ColorChart.CellAt(chart.chartBounds, touch.position.x, touch.position.y, out c, out r, out h);
                foreach (GradientColorKey key in chart.m_Gradient.colorKeys)
                {
                    Color expected = chart.m_Palettes.Evaluate(c, r, h, key.time);
                    Check.Near(0f, Mathf.Abs(expected.r - key.color.r) + Mathf.Abs(expected.g - key.color.g) + Mathf.Abs(expected.b - key.color.b),
                               3f * 0.6f / 255f, "key at " + key.time);
                }

                // Lifting selects the colour tool, though the chart belongs to tool 5.
                chart.rack.SelectTool(5);
                touch.phase = QXTouch.kEnded;
                chart.Step(kStep);
                Check.AreEqual(ColorChart.kColorToolId, chart.rack.CurrentToolId(), "the colour tool after the lift");
                Check.IsTrue(chart.dragTouch == null, "the drag is over");

                // A new drag in the cell the pick already holds still sounds its first frame.
                QXTouch again = ScriptedTouchSource.Touch(QXTouch.kBegan, touch.position);
                chart.OnPartTouchBegan(again);
                sounds.calls.Clear();
                chart.Step(kStep);
                Check.AreEqual(1, sounds.Count("PlaySound", chart.m_TouchSound), "every drag's first frame sounds");
                Check.AreEqual(0, sounds.Count("PlaySound", chart.m_RowSoundA), "no note without a new cell");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheScratchLoopRunsOnlyWhileTheFingerMovesInTheLastCell(GameTestContext context)
        {
            var sounds = new LoopCountingSoundPlayer();
            using (new SoundScope(sounds))
            {
                ColorChart chart = Chart(context);
                var cases = new[]
                {
                    new { column = 11, row = 1, step = 0.02f, loops = 4, what = "moving in the last cell" },
                    new { column = 11, row = 1, step = 0f, loops = 0, what = "resting in the last cell" },
                    new { column = 10, row = 1, step = 0.02f, loops = 0, what = "moving in its neighbour" },
                    new { column = 11, row = 0, step = 0.02f, loops = 0, what = "moving in the cell above" },
                };
                foreach (var c in cases)
                {
                    Vector2 start = CellPoint(c.column, c.row, 0.3f);
                    QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, start);
                    chart.OnPartTouchBegan(touch);
                    chart.Step(kStep);
                    int before = sounds.Kept(chart.m_ScratchLoop);
                    touch.phase = QXTouch.kMoved;
                    for (int i = 1; i <= 4; ++i)
                    {
                        touch.position = start + new Vector2(0f, -c.step * i);
                        chart.Step(kStep);
                    }
                    Check.AreEqual(c.loops, sounds.Kept(chart.m_ScratchLoop) - before, c.what);
                    touch.phase = QXTouch.kEnded;
                    chart.Step(kStep);
                }
                // Entering the last cell sounds row 1's note twice, the second a tenth column up.
                chart.pick = new PalettePick { row = 1, column = 10 };
                QXTouch into = ScriptedTouchSource.Touch(QXTouch.kBegan, CellPoint(11, 1, 0.5f));
                chart.OnPartTouchBegan(into);
                sounds.inner.calls.Clear();
                chart.Step(kStep);
                List<RecordingSoundPlayer.Call> notes = sounds.inner.calls.FindAll(k => k.sound == chart.m_RowSoundB);
                Check.AreEqual(2, notes.Count, "two notes into the last cell");
                Check.Near(Mathf.Pow(1.05946f, 11f), notes[0].pitch, 1e-4f, "its own column's pitch");
                Check.Near(Mathf.Pow(1.05946f, 10f), notes[1].pitch, 1e-4f, "then column 10's");
                Check.Near(notes[0].volume, notes[1].volume, 0f, "at the same volume");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheChartsStartColoursComeFromItsPickAndTheLidClosesOnAMoveInMode(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            using (new SoundScope(sounds))
            {
                ColorChart chart = Chart(context);
                PalettePick pick = chart.pick;
                Check.IsTrue(pick.row >= 0 && pick.row <= 1 && pick.column >= 0 && pick.column <= 11, "a pick on the chart");
                Check.IsTrue(GameSettings.GetGameSettings().currentGradient == chart.m_Gradient, "the chart's gradient is the one the colour tool paints with");
                foreach (GradientColorKey key in chart.m_Gradient.colorKeys)
                {
                    Color expected = chart.m_Palettes.Evaluate(pick.column, pick.row, pick.position, key.time);
                    Check.Near(expected.g, key.color.g, 0.6f / 255f, "start key at " + key.time);
                }
                // The marker starts in the pick's cell.
                int column, row;
                float position;
                ColorChart.CellAt(chart.chartBounds, chart.startMarkerPosition.x, chart.startMarkerPosition.y, out column, out row, out position);
                Check.AreEqual(pick.column, column, "the marker's column");
                Check.AreEqual(pick.row, row, "the marker's row");

                bool mode = false;
                chart.modeFlag = () => mode;
                chart.OnOwnerTouchMoved();
                Check.IsTrue(chart.lidOpen, "without the mode flag the lid stays open");
                mode = true;
                chart.OnOwnerTouchMoved();
                Check.IsTrue(!chart.lidOpen, "with it the lid closes");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheSwatchesRippleAfterTheFingersColourAndSettleOnTheGradient(GameTestContext context)
        {
            using (new SoundScope(new RecordingSoundPlayer()))
            {
                ColorChart chart = Chart(context);
                chart.swatchFollowCurve = new AnimationCurve(new Keyframe(0f, 30f), new Keyframe(1f, 30f));
                var cases = new[]
                {
                    // Blended out, each swatch settles on the gradient read from its end.
                    new { blend = 1f, settled = 0f, what = "blended out" },
                    // Fully blended, each follows the one before it: all take the finger's colour.
                    new { blend = 0f, settled = 1f, what = "fully blended" },
                };
                foreach (var c in cases)
                {
                    chart.blendCurve = new AnimationCurve(new Keyframe(0f, c.blend), new Keyframe(1f, c.blend));
                    chart.swatchColors[0] = Color.red;
                    chart.swatchTime = 2f;
                    for (int i = 0; i < 30; ++i)
                        chart.Step(kStep);
                    Check.Near(c.settled, chart.swatchBlend, 1e-6f, c.what + ": blend");
                    for (int k = 1; k < ColorChart.kSwatches; ++k)
                    {
                        Color expected = c.settled > 0f ? Color.red : chart.m_Gradient.Evaluate(1f - k / 9f);
                        Color got = chart.swatchColors[k];
                        Check.Near(0f, Mathf.Abs(expected.r - got.r) + Mathf.Abs(expected.g - got.g) + Mathf.Abs(expected.b - got.b),
                                   1e-3f, c.what + ": swatch " + k);
                    }
                }
                // Once the swatch time has run out they stay as they are.
                chart.swatchTime = 0f;
                Color before = chart.swatchColors[5];
                chart.swatchColors[0] = Color.blue;
                chart.Step(kStep);
                Check.AreEqual(before, chart.swatchColors[5], "still once the time is out");
            }
            yield break;
        }

        // A bottle whose touches are world points, on a fresh spray tool.
        static SprayBottle Bottle(GameTestContext context, Vector3 at)
        {
            WaterSprayTool tool = context.Make("Water Spray Tool").AddComponent<WaterSprayTool>();
            tool.toolId = 9;
            tool.m_ReleaseSound = context.Make("Release Sound");
            SprayBottle bottle = Woken<SprayBottle>(context, "Spray Bottle", b =>
            {
                b.transform.position = at;
                b.m_Collider = b.gameObject.AddComponent<BoxCollider>();
                b.touchPoint = (t, z) => new Vector3(t.position.x, t.position.y, z);
            });
            bottle.sprayTool = tool;
            return bottle;
        }

        // Where the cord's spring holds the bottle against gravity, below a hook at x.
        static Vector3 RestPoint(float x)
        {
            return new Vector3(x, 5f - (1.13f + 9.82f * 0.32f / 2.26f), 2f);
        }

        [GameTest]
        static IEnumerator ABottleAtRestReleasesSilentlyAndOneSwungOutSoundsByItsDistance(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            using (new SoundScope(sounds))
            {
                var cases = new[]
                {
                    new { offset = Vector3.zero, restful = true },
                    new { offset = new Vector3(0.6f, 0.3f, 0f), restful = false },
                };
                foreach (var c in cases)
                {
                    SprayBottle bottle = Bottle(context, RestPoint(1f) + c.offset);
                    string what = c.restful ? "at rest: " : "swung out: ";
                    Check.Near(5f, bottle.anchor.y, 0f, what + "the hook");
                    bottle.Step(kStep);
                    Check.AreEqual(c.restful, bottle.atRest, what + "at rest");
                    Check.AreEqual(c.restful, bottle.force.magnitude < 0.1f, what + "the force below 0.1");
                    bottle.sprayTool.selectSoundPlayed = true;
                    sounds.calls.Clear();
                    bottle.StartSpray();
                    bottle.Step(kStep);
                    Check.IsTrue(!bottle.spraying, what + "the spray stops without a finger");
                    Check.AreEqual(c.restful ? 0 : 1, sounds.Count("PlaySound", bottle.sprayTool.m_ReleaseSound), what + "release sounds");
                    if (!c.restful)
                    {
                        Vector3 before = bottle.transform.position - bottle.velocity * (1f / 60f);
                        Check.Near(0.5f * Vector3.Distance(before, bottle.startPosition), sounds.calls[0].volume, 1e-4f, what + "volume");
                        Check.Near(0.3f, sounds.calls[0].pan, 0f, what + "pan");
                        Check.IsTrue(!bottle.sprayTool.selectSoundPlayed, what + "the flag is used up");
                    }
                    else
                        Check.Near(0f, (bottle.transform.position - bottle.startPosition).magnitude, 1e-3f, what + "stays under its hook");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ALetGoBottleSwingsAFixedStepAFrameForFiveSecondsThenHangsStill(GameTestContext context)
        {
            // The step ignores the frame's length: the same first step for a short and a long frame.
            var moved = new List<Vector3>();
            foreach (float frame in new[] { 0.01f, 0.25f })
            {
                SprayBottle swung = Bottle(context, RestPoint(0f) + new Vector3(0.5f, 0f, 0f));
                Vector3 start = swung.transform.position;
                swung.Step(frame);
                moved.Add(swung.transform.position - start);
            }
            Check.Near(0f, (moved[0] - moved[1]).magnitude, 1e-6f, "one 1/60 s step a frame");

            SprayBottle bottle = Bottle(context, RestPoint(0f));
            HairTool first = context.Make("Bottle Rack Tool 0").AddComponent<HairTool>();
            bottle.rack = new ToolRack { m_Tools = new HairTool[] { first, bottle.sprayTool } };
            bottle.partId = bottle.sprayTool.toolId;
            QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, new Vector2(0.8f, 2f));
            bottle.OnPartTouchBegan(touch);
            Check.AreEqual(bottle.sprayTool.toolId, bottle.rack.CurrentToolId(), "the touch takes the spray tool");
            Check.IsTrue(bottle.spraying, "spraying while held");
            bottle.Step(0.25f);
            Check.IsTrue(!bottle.atRest && bottle.swinging, "dragged");
            Check.IsTrue(bottle.sprayTool.spraying, "the tool hears it sprays");
            Check.IsTrue(bottle.transform.position.x > 0f, "following the finger");
            touch.phase = QXTouch.kEnded;
            bottle.Step(0.25f);
            Check.IsTrue(bottle.dragTouch == null, "let go");
            Check.AreEqual(0, bottle.rack.CurrentToolId(), "lifting selects tool 0");
            float elapsed = 0f;
            Vector3 last = bottle.transform.position;
            while (bottle.swinging && elapsed < 10f)
            {
                bottle.Step(0.25f);
                elapsed += 0.25f;
                Check.IsTrue((bottle.transform.position - last).sqrMagnitude > 0f, "swinging at " + elapsed + " s");
                last = bottle.transform.position;
            }
            Check.Near(5f, elapsed, 1e-4f, "the swing ends 5 s after the drag");
            bottle.Step(0.25f);
            Check.Near(0f, (bottle.transform.position - last).magnitude, 0f, "then it hangs where it is");
            yield break;
        }

        [GameTest]
        static IEnumerator WaterWetsTheStrandsUnderOrAcrossTheNozzleAndLeavesTheOthersDry(GameTestContext context)
        {
            using (var fixture = new StylingFixture(context, 4))
            {
                WaterSprayTool tool = fixture.Tool<WaterSprayTool>(context, 16);
                tool.nozzlePosition = new Vector3(0.1f, 1f, 0f);
                // Strand 3's root at x 0.6 and its last vector bent back over x 0.
                HairStrand bent = fixture.Strand(3);
                int last = bent.shapeVectorCount - 1;
                bent.targetShape[last] = new Vector2(-0.6f, bent.targetShape[last].y);
                fixture.Strand(1).isRigid = true;
                var cases = new[]
                {
                    new { strand = 0, wet = true, changes = true, what = "under the nozzle" },
                    new { strand = 1, wet = true, changes = false, what = "rigid, under the nozzle" },
                    new { strand = 2, wet = false, changes = false, what = "0.3 aside" },
                    new { strand = 3, wet = true, changes = true, what = "bent across it" },
                };
                foreach (var c in cases)
                {
                    HairStrand strand = fixture.Strand(c.strand);
                    var before = (Vector2[])strand.targetShape.Clone();
                    float colour = strand.colorAmount;
                    bool wet = tool.WetStrand(strand, 0.1f, 0.5f);
                    Check.AreEqual(c.wet, wet, c.what + ": reached");
                    bool changed = false;
                    for (int i = 0; i < before.Length; ++i)
                        changed |= (before[i] - strand.targetShape[i]).sqrMagnitude > 1e-10f;
                    Check.AreEqual(c.changes, changed, c.what + ": shape changed");
                    Check.AreEqual(c.changes, strand.colorAmount > colour, c.what + ": darker");
                }
                // The strand under the nozzle hangs lower at every vector, by its index.
                HairStrand under = fixture.Strand(0);
                Check.Near(0f, under.targetShape[0].y, 1e-5f, "the root stays");
                Check.Near(-1f, under.shapeVelocity[1].y, 0f, "falling");
                Check.AreEqual(10, under.pushAge, "pushed");
            }
            yield break;
        }

        // Two triangles spanning the box from corner to corner, bounds as given.
        static Mesh Spanning(Vector3 min, Vector3 max)
        {
            var mesh = new Mesh();
            mesh.vertices = new[] { min, new Vector3(max.x, min.y, min.z), max, new Vector3(min.x, max.y, max.z) };
            mesh.triangles = new[] { 0, 1, 2, 0, 2, 3 };
            mesh.RecalculateBounds();
            return mesh;
        }

        [GameTest]
        static IEnumerator AShadowKeptUnderItsTargetMeasuresOnlyTheTarget(GameTestContext context)
        {
            GameObject target = context.Make("Shadowed Tool");
            target.transform.position = new Vector3(0f, 0.5f, 0f);
            target.AddComponent<MeshFilter>().sharedMesh = Spanning(new Vector3(-0.5f, -0.5f, -0.5f), new Vector3(0.5f, 0.5f, 0.5f));
            Renderer tool = target.AddComponent<MeshRenderer>();
            // The shadow, twice the tool's footprint, lies on the floor below it as its child.
            var made = new GameObject("Tool Shadow");
            made.SetActive(false);
            made.transform.parent = target.transform;
            made.transform.position = Vector3.zero;
            made.AddComponent<MeshFilter>().sharedMesh = Spanning(new Vector3(-1f, 0f, -1f), new Vector3(1f, 0f, 1f));
            made.AddComponent<MeshRenderer>();
            ContactShadow shadow = made.AddComponent<ContactShadow>();
            shadow.m_Target = target.transform;
            made.SetActive(true);
            yield return null;
            Check.AreEqual(1, shadow.renderers.Length, "the group is the tool alone");
            Check.IsTrue(shadow.renderers[0] == tool, "the tool's renderer");
            Check.Near(0.5f, shadow.baseHeight, 1e-4f, "the tool's own centre");
            Check.Near(1f, made.transform.localScale.x, 1e-4f, "at rest: its start scale");

            target.transform.position = new Vector3(0.4f, 0.6f, 0f);
            yield return null;
            Vector3 scale = made.transform.lossyScale;
            Check.Near(0.8f, scale.x, 1e-3f, "lifted by 0.1: 80 % wide");
            Check.Near(0.8f, scale.z, 1e-3f, "lifted by 0.1: 80 % deep");
            Check.Near(0f, made.transform.position.y, 1e-4f, "still on the floor");
            Check.Near(0.2f, made.transform.position.x, 1e-4f, "halfway after the tool");
            if (shadow.material != null)
                Check.Near(0.6f, shadow.material.GetFloat(shadow.fadeProperty), 1e-4f, "faded to 0.6");
        }

        [GameTest]
        static IEnumerator TheWaterToolWetsOnlyWhileTheBottleSpraysAndLoopsItsSoundOverTheHead(GameTestContext context)
        {
            using (var fixture = new StylingFixture(context, 2))
            {
                WaterSprayTool tool = fixture.Tool<WaterSprayTool>(context, 9);
                var sounds = new LoopCountingSoundPlayer();
                tool.soundPlayer = sounds;
                tool.m_SpraySound = context.Make("Spray Loop");
                tool.m_EndSound = context.Make("Spray End");
                tool.headReach = 0.5f;
                HairStrand strand = fixture.Strand(0);
                ToolTouch record = StylingFixture.Stroke(new Vector3(0f, 0.5f, 0f), new Vector3(0f, 0.4f, 0f), 0.5f);
                var cases = new[]
                {
                    new { spraying = false, nozzleX = 0.1f, wets = false, reacts = false, what = "not spraying" },
                    new { spraying = true, nozzleX = 0.1f, wets = true, reacts = true, what = "spraying over the head" },
                    new { spraying = true, nozzleX = 2f, wets = false, reacts = false, what = "spraying beside it" },
                };
                foreach (var c in cases)
                {
                    tool.spraying = c.spraying;
                    tool.nozzlePosition = new Vector3(c.nozzleX, 1f, 0f);
                    float colour = strand.colorAmount;
                    int loops = sounds.Kept(tool.m_SpraySound);
                    tool.OnApply(record);
                    tool.OnToolTouchMoved(record);
                    Check.AreEqual(c.wets, strand.colorAmount > colour, c.what + ": the strand under the nozzle wets");
                    Check.AreEqual(c.reacts, tool.reacting, c.what + ": the character reacts");
                    Check.AreEqual(c.reacts ? 1 : 0, sounds.Kept(tool.m_SpraySound) - loops, c.what + ": the spray loop");
                }
                tool.reacting = true;
                tool.OnToolTouchEnded(null, 0f);
                Check.IsTrue(!tool.reacting, "the lift ends the reaction");
                Check.AreEqual(1, sounds.inner.Count("PlaySoundAt", tool.m_EndSound), "the end sound at the spray point");
                Check.AreEqual(0, sounds.inner.Count("PlaySoundAt", tool.m_SpraySound), "no spray loop from the lift");
            }
            yield break;
        }
    }
}
