using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    // Button clips by name: what was played and which is playing.
    public class RecordedButtonClips : IButtonClips
    {
        public readonly List<string> calls = new List<string>();
        public string playing;
        public bool IsPlaying(string name) { return playing == name; }
        public void Play(string name) { calls.Add("play " + name); }
        public void CrossFade(string name, float fade) { calls.Add("fade " + name); }
        public string Calls() { return string.Join(",", calls.ToArray()); }
    }

    public static class ShelfPartsTests
    {
        sealed class Messages : IDisposable
        {
            readonly string text;
            public int count;
            public Messages(string text) { this.text = text; Application.AddMainThreadLogHandler(Heard); }
            void Heard(string message, string stackTrace, LogType type) { if (message.Contains(text)) ++count; }
            public void Dispose() { Application.RemoveMainThreadLogHandler(Heard); }
        }

        // Adds a component to a switched-off object, lets the caller fill it in, then wakes it.
        internal static T Woken<T>(GameTestContext context, string name, Action<T> fill) where T : Component
        {
            GameObject made = context.Make(name);
            made.SetActive(false);
            T component = made.AddComponent<T>();
            fill(component);
            made.SetActive(true);
            return component;
        }

        static ISoundPlayer UseSounds(RecordingSoundPlayer sounds)
        {
            ISoundPlayer saved = ToolSoundPlayer.Instance;
            ToolSoundPlayer.Instance = sounds;
            return saved;
        }

        [GameTest]
        static IEnumerator HeightsRunFromTheGroupsFootToItsTopClampedOutsideAndZeroWhenFlat(GameTestContext context)
        {
            var vertices = new[] { new Vector3(0f, -1f, 0f), new Vector3(1f, 0f, 0f), new Vector3(0f, 0.5f, 2f), new Vector3(0f, 2f, 0f), new Vector3(0f, 3f, 0f) };
            var cases = new[]
            {
                new { lo = 0f, hi = 2f, expected = new[] { 0f, 0f, 0.25f, 1f, 1f } },
                new { lo = -1f, hi = 3f, expected = new[] { 0f, 0.25f, 0.375f, 0.75f, 1f } },
                // A flat group has no height to spread over.
                new { lo = 0.5f, hi = 0.5f, expected = new[] { 0f, 0f, 0f, 0f, 0f } },
            };
            foreach (var c in cases)
            {
                Vector2[] uv2 = HeightToUv2.Heights(vertices, c.lo, c.hi);
                Check.AreEqual(vertices.Length, uv2.Length, "one entry a vertex");
                for (int j = 0; j < uv2.Length; ++j)
                {
                    Check.IsTrue(!float.IsNaN(uv2[j].y), "height " + j + " over " + c.lo + ".." + c.hi + " is a number");
                    Check.Near(c.expected[j], uv2[j].y, 1e-5f, "height " + j + " over " + c.lo + ".." + c.hi);
                    Check.AreEqual(0f, uv2[j].x, "x stays 0");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheBakerWritesTheSharedMeshesOfTheGroupAndRemovesItself(GameTestContext context)
        {
            // Two quads one above the other: the group spans y 0 to 2.
            var renderers = new Renderer[2];
            var meshes = new Mesh[2];
            for (int i = 0; i < 2; ++i)
            {
                GameObject quad = context.Make("Baked Quad " + i);
                quad.transform.position = new Vector3(0f, i, 0f);
                meshes[i] = new Mesh();
                meshes[i].vertices = new[] { new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f), new Vector3(0f, 1f, 0f), new Vector3(1f, 1f, 0f) };
                meshes[i].triangles = new[] { 0, 2, 1, 1, 2, 3 };
                meshes[i].RecalculateBounds();
                quad.AddComponent<MeshFilter>().sharedMesh = meshes[i];
                renderers[i] = quad.AddComponent<MeshRenderer>();
            }
            HeightToUv2 baker = Woken<HeightToUv2>(context, "Baker", b => b.m_Renderers = renderers);
            yield return null;
            Check.IsTrue(baker == null, "the baker removed itself");
            Check.Near(0f, meshes[0].uv2[0].y, 1e-4f, "the lower quad's foot");
            Check.Near(0.5f, meshes[0].uv2[2].y, 1e-4f, "the lower quad's top is the group's middle");
            Check.Near(0.5f, meshes[1].uv2[0].y, 1e-4f, "the upper quad's foot");
            Check.Near(1f, meshes[1].uv2[3].y, 1e-4f, "the upper quad's top");
        }

        [GameTest]
        static IEnumerator AContactShadowShrinksAndFadesWithTheLiftDownToItsFloor(GameTestContext context)
        {
            var start = new Vector3(0f, 0f, 5f);
            var startScale = new Vector3(2f, 1f, 2f);
            var footprint = new Vector3(1f, 0.5f, 1f);
            Vector3 ratio = new Vector3(2f, 2f, 2f);
            var cases = new[]
            {
                new { lift = 0f, size = footprint, scale = 2f, fade = 1f },
                new { lift = 0.05f, size = footprint, scale = 1.8f, fade = 0.8f },
                new { lift = 0.1f, size = footprint, scale = 1.6f, fade = 0.6f },
                new { lift = 3f, size = footprint, scale = 1.6f, fade = 0.6f },
                // A footprint that narrows stops at 70 % of the start scale.
                new { lift = 0.1f, size = footprint * 0.5f, scale = 1.4f, fade = 0.6f },
            };
            foreach (var c in cases)
            {
                var b = new Bounds(new Vector3(1f, 0.25f + c.lift, 7f), c.size);
                ContactShadow.Pose pose = ContactShadow.PoseFor(b, 0.25f, start, startScale, ratio);
                string what = "lift " + c.lift + ", footprint " + c.size.x;
                Check.Near(c.scale, pose.scale.x, 1e-4f, what + ": x scale");
                Check.Near(c.scale, pose.scale.z, 1e-4f, what + ": z scale");
                Check.AreEqual(startScale.y, pose.scale.y, what + ": y keeps its start scale");
                Check.Near(c.fade, pose.fade, 1e-4f, what + ": fade");
                // Halfway towards the group, on the floor.
                Check.Near(0.5f, pose.position.x, 1e-4f, what + ": x");
                Check.Near(0f, pose.position.y, 1e-4f, what + ": y");
                Check.Near(6f, pose.position.z, 1e-4f, what + ": z");
            }
            yield break;
        }

        class Marked
        {
            [OrderedTag(1, (byte)0), OrderedTag(2, (byte)0), OrderedTag(3, (byte)0)]
            public int marked;
        }

        [GameTest]
        static IEnumerator MarkedHairFieldsCarryThreeOrderedTags(GameTestContext context)
        {
            FieldInfo[] fields = { typeof(HairStrand).GetField("length"), typeof(Marked).GetField("marked") };
            foreach (FieldInfo field in fields)
            {
                Check.IsTrue(field != null, "the marked field exists");
                var tags = (OrderedTagAttribute[])field.GetCustomAttributes(typeof(OrderedTagAttribute), false);
                Check.AreEqual(3, tags.Length, field.Name + ": three tags");
                var orders = new List<int>();
                foreach (OrderedTagAttribute tag in tags)
                {
                    orders.Add(tag.Order);
                    Check.IsTrue(tag.Value is byte && (byte)tag.Value == 0, field.Name + ": a one-byte zero");
                }
                orders.Sort();
                Check.AreEqual("1,2,3", string.Join(",", orders.ConvertAll(o => o.ToString()).ToArray()), field.Name + ": orders");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator APairFollowerSpinsEachTargetAboutItsOwnUpAndSnapsThemToTheirSources(GameTestContext context)
        {
            GameObject target = context.Make("Spun Target");
            Quaternion tilt = Quaternion.Euler(40f, 0f, 30f);
            target.transform.rotation = tilt;
            GameObject source = context.Make("Spin Source");
            source.transform.position = new Vector3(1f, 2f, 3f);
            PairFollower follower = Woken<PairFollower>(context, "Follower", f =>
                f.pairs = new[] { new PairFollower.Pair { source = source.transform, target = target.transform } });
            follower.enabled = false;
            Check.Near(150f, follower.spinSpeed, 0f, "the default speed");
            follower.Spin(0.5f);
            Quaternion expected = tilt * Quaternion.Euler(0f, 75f, 0f);
            Check.Near(0f, Quaternion.Angle(expected, target.transform.rotation), 0.05f, "75 degrees about the local up in half a second");
            follower.SnapToSources();
            Check.Near(0f, (target.transform.position - source.transform.position).magnitude, 1e-5f, "on its source");

            PairFollower empty = Woken<PairFollower>(context, "Empty Follower", f => {});
            empty.Spin(1f);
            empty.SnapToSources();
            yield return null;
            Check.IsTrue(empty.enabled, "an empty follower runs its frames");
        }

        static MeshCycler Cycler(GameTestContext context, int meshCount, float[] now, RecordedButtonClips button)
        {
            GameObject setOwner = context.Make("Mesh Set");
            MeshSet set = setOwner.AddComponent<MeshSet>();
            set.meshes = new Mesh[meshCount];
            for (int i = 0; i < meshCount; ++i)
                set.meshes[i] = new Mesh();
            return Woken<MeshCycler>(context, "Mesh Cycler", c =>
            {
                c.gameObject.AddComponent<BoxCollider>();
                c.m_Collider = c.GetComponent<BoxCollider>();
                c.partId = MeshCycler.kMeshToolId;
                c.m_MeshSetOwner = set;
                c.m_MeshFilter = c.gameObject.AddComponent<MeshFilter>();
                c.buttonClips = button;
                c.clock = () => now[0];
            });
        }

        [GameTest]
        static IEnumerator AMeshCyclerWrapsThroughItsMeshesAndHoldsAQuickSecondClickForALaterMove(GameTestContext context)
        {
            float[] now = { 10f };
            var button = new RecordedButtonClips();
            MeshCycler cycler = Cycler(context, 3, now, button);
            Check.AreEqual(0, cycler.CurrentIndex, "starts on the first mesh");
            Check.IsTrue(cycler.m_MeshFilter.sharedMesh == cycler.meshes[0], "the model shows it");
            Check.AreEqual(2, cycler.PreviousIndex(), "before the first comes the last");

            var seen = new List<int>();
            for (int i = 0; i < 4; ++i)
            {
                now[0] += 0.5f;
                cycler.Cycle();
                seen.Add(cycler.CurrentIndex);
                Check.IsTrue(cycler.m_MeshFilter.sharedMesh == cycler.meshes[cycler.CurrentIndex], "the model shows mesh " + cycler.CurrentIndex);
            }
            Check.AreEqual("1,2,0,1", string.Join(",", seen.ConvertAll(v => v.ToString()).ToArray()), "steps and wraps");

            // Two clicks 0.1 s apart: one step now, the other waits.
            now[0] += 1f;
            cycler.Cycle();
            now[0] += 0.1f;
            cycler.Cycle();
            Check.AreEqual(2, cycler.CurrentIndex, "one step at once");
            Check.IsTrue(cycler.cyclePending, "the second click waits");
            now[0] += 0.05f;
            cycler.OnOwnerTouchMoved();
            Check.AreEqual(2, cycler.CurrentIndex, "a move before the delay has passed steps nothing");
            now[0] += 0.1f;
            cycler.OnOwnerTouchMoved();
            Check.AreEqual(0, cycler.CurrentIndex, "the move after 0.2 s takes the waiting step");
            Check.IsTrue(!cycler.cyclePending, "nothing waits any more");
            yield break;
        }

        [GameTest]
        static IEnumerator AMeshCyclerStepsOnlyForAReleaseOverIt(GameTestContext context)
        {
            float[] now = { 10f };
            var button = new RecordedButtonClips();
            MeshCycler cycler = Cycler(context, 3, now, button);
            bool over = true;
            cycler.hitTest = t => over;
            var cases = new[] { new { over = false, steps = 0 }, new { over = true, steps = 1 } };
            foreach (var c in cases)
            {
                now[0] += 1f;
                int before = cycler.CurrentIndex;
                QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero);
                cycler.OnPartTouchBegan(touch);
                over = true;
                touch.phase = QXTouch.kMoved;
                cycler.OnOwnerTouchMoved();
                Check.IsTrue(cycler.pressedInside, "pressed inside while over it");
                over = c.over;
                touch.phase = QXTouch.kEnded;
                cycler.OnOwnerTouchMoved();
                Check.AreEqual((before + c.steps) % 3, cycler.CurrentIndex, "release over it: " + c.over);
                Check.IsTrue(cycler.pressTouch == null, "the press is over");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AMeshCyclerWithoutMeshesSaysSoOnceAndCyclesNothing(GameTestContext context)
        {
            float[] now = { 10f };
            using (var said = new Messages("has no meshes"))
            {
                MeshCycler cycler = Cycler(context, 0, now, new RecordedButtonClips());
                for (int i = 0; i < 3; ++i)
                {
                    now[0] += 1f;
                    cycler.Cycle();
                    cycler.StepIndex();
                    cycler.PreviousIndex();
                }
                Check.AreEqual(0, cycler.CurrentIndex, "nothing to step to");
                Check.AreEqual(1, said.count, "said once");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ColourModeButtonsSoundTheirCloseNoteAtMostEveryFourTenthsPannedByMode(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            ISoundPlayer saved = UseSounds(sounds);
            try
            {
                GameObject close = context.Make("Close Sound");
                float[] now = { 20f };
                foreach (int mode in new[] { 0, 1 })
                {
                    ColorModeButton button = Woken<ColorModeButton>(context, "Mode Button " + mode, b =>
                    {
                        b.gameObject.AddComponent<BoxCollider>();
                        b.m_Collider = b.GetComponent<BoxCollider>();
                        b.m_ModeId = mode;
                        b.m_CloseSound = close;
                        b.clock = () => now[0];
                    });
                    sounds.calls.Clear();
                    var times = new[] { 0f, 0.2f, 0.4f, 0.45f, 0.9f };
                    float origin = now[0];
                    foreach (float t in times)
                    {
                        now[0] = origin + t;
                        button.Deactivate();
                    }
                    Check.AreEqual(3, sounds.Count("PlaySound", close), "mode " + mode + ": sounded at 0, 0.45 and 0.9 s");
                    foreach (RecordingSoundPlayer.Call call in sounds.calls)
                        Check.Near(mode == 0 ? -0.4f : 0.4f, call.pan, 1e-6f, "mode " + mode + ": pan");
                    Check.IsTrue(!button.isActive, "closed");
                    now[0] += 5f;
                }
            }
            finally { ToolSoundPlayer.Instance = saved; }
            yield break;
        }

        // A tool that notes how many animation calls had been made when it was selected.
        public class SelectionProbeTool : HairTool
        {
            public RecordingAnimationPlayer player;
            public readonly List<int> callsWhenSelected = new List<int>();
            public override void OnSelected() { callsWhenSelected.Add(player.calls.Count); }
        }

        // A salon root of the test's own: its character gestures through a
        // recorder on the test's clock, its rack holds one tool.
        static GestureButton GestureSalon(GameTestContext context, List<string> gestures, float[] now,
                                          out RecordingAnimationPlayer player, out SelectionProbeTool tool)
        {
            GameController root = context.Make("Gesture Salon Root").AddComponent<GameController>();
            root.enabled = false;
            var recorder = new RecordingAnimationPlayer();
            CharacterAnimation animation = root.CurrentCharacter().animation;
            animation.player = recorder;
            animation.gestureClips = gestures;
            animation.clock = () => now[0];
            SelectionProbeTool probe = context.Make("Gesture Tool").AddComponent<SelectionProbeTool>();
            probe.toolId = 7;
            probe.player = recorder;
            root.toolRack.m_Tools = new HairTool[] { probe };
            GestureButton button = Woken<GestureButton>(context, "Gesture Button", b =>
            {
                b.m_Collider = b.gameObject.AddComponent<BoxCollider>();
                b.partId = 7;
            });
            button.rack = root.toolRack;
            player = recorder;
            tool = probe;
            return button;
        }

        [GameTest]
        static IEnumerator AGestureButtonStartsTheNextGestureUnlessTheLastIsUnderWayThenSelectsItsTool(GameTestContext context)
        {
            float[] now = { 10f };
            RecordingAnimationPlayer player;
            SelectionProbeTool tool;
            GestureButton button = GestureSalon(context, new List<string> { "Wave", "Nod" }, now, out player, out tool);
            try
            {
                // The recorder's clips are 1 s long: a gesture is not cut off
                // before 0.8 s of it have played.
                var touches = new[]
                {
                    new { at = 10f, gesture = "xf Wave 0.3" },
                    new { at = 10.5f, gesture = (string)null },
                    new { at = 10.79f, gesture = (string)null },
                    new { at = 10.85f, gesture = "xf Nod 0.3" },
                    new { at = 11.7f, gesture = "xf Wave 0.3" },
                };
                foreach (var t in touches)
                {
                    now[0] = t.at;
                    int before = player.calls.Count;
                    tool.callsWhenSelected.Clear();
                    button.OnPartTouchBegan(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
                    string label = "a touch at " + t.at + " s";
                    if (t.gesture == null)
                        Check.AreEqual(before, player.calls.Count, label + " starts no gesture: " + string.Join(",", player.calls.ToArray()));
                    else
                    {
                        Check.AreEqual(before + 1, player.calls.Count, label + " starts one gesture");
                        Check.AreEqual(t.gesture, player.calls[before], label + ": the next clip, cross-faded over 0.3 s");
                    }
                    Check.IsTrue(button.rack.SelectedTool == tool, label + " selects the button's tool");
                    Check.AreEqual(1, tool.callsWhenSelected.Count, label + ": selected once");
                    Check.AreEqual(player.calls.Count, tool.callsWhenSelected[0], label + ": after the gesture");
                }
            }
            finally { RootRegistry.Register(null); }
            yield break;
        }

        [GameTest]
        static IEnumerator AGestureButtonOfACharacterWithoutGesturesOnlySelectsItsTool(GameTestContext context)
        {
            float[] now = { 10f };
            RecordingAnimationPlayer player;
            SelectionProbeTool tool;
            GestureButton button = GestureSalon(context, new List<string>(), now, out player, out tool);
            try
            {
                button.OnPartTouchBegan(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
                Check.AreEqual(0, player.calls.Count, "nothing to play");
                Check.IsTrue(button.rack.SelectedTool == tool, "the tool is selected all the same");
                RootRegistry.Register(null);
                button.rack.SelectedTool = null;
                button.OnPartTouchBegan(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
                Check.AreEqual(0, player.calls.Count, "without a salon root no character gestures");
                Check.IsTrue(button.rack.SelectedTool == tool, "and the rack still selects the tool");
            }
            finally { RootRegistry.Register(null); }
            yield break;
        }

        [GameTest]
        static IEnumerator OnlyTheVariantButtonWhoseSettingsTheToolHoldsStaysOpenAndItsFlagPicksTheSound(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            ISoundPlayer saved = UseSounds(sounds);
            try
            {
                StyleDragTool tool = context.Make("Style Drag Tool").AddComponent<StyleDragTool>();
                tool.variantSound = context.Make("Variant Sound");
                tool.variantSound2 = context.Make("Variant Sound 2");
                var buttons = new ToolVariantButton[2];
                for (int i = 0; i < 2; ++i)
                {
                    bool second = i == 1;
                    buttons[i] = Woken<ToolVariantButton>(context, "Variant " + i, b =>
                    {
                        b.gameObject.AddComponent<BoxCollider>();
                        b.m_Collider = b.GetComponent<BoxCollider>();
                        b.partId = ToolVariantButton.kStyleDragToolId;
                        b.m_Variant = new StylePatternSettings { useSecondSound = second };
                    });
                    buttons[i].variantTool = tool;
                }
                for (int i = 0; i < 2; ++i)
                {
                    sounds.calls.Clear();
                    buttons[i].Activate();
                    Check.IsTrue(tool.patternSettings == buttons[i].m_Variant, "button " + i + " hands over its settings");
                    Check.AreEqual(1, sounds.Count("PlaySound", i == 1 ? tool.variantSound2 : tool.variantSound), "button " + i + ": the sound of its flag");
                    Check.AreEqual(1, sounds.calls.Count, "button " + i + ": one sound");
                    Check.IsTrue(buttons[i].IsActiveFor(13), "button " + i + " stays open");
                    Check.IsTrue(!buttons[1 - i].IsActiveFor(13), "the other one closes");
                    Check.IsTrue(!buttons[i].IsActiveFor(12), "not for another tool");
                }
                sounds.calls.Clear();
                buttons[0].ApplyVariant();
                Check.IsTrue(tool.patternSettings == buttons[0].m_Variant && sounds.calls.Count == 0, "applied without a sound");
            }
            finally { ToolSoundPlayer.Instance = saved; }
            yield break;
        }
    
        // A doorless dispenser between two points over entries of the given kinds and counts.
        static ItemDispenser Dispenser(GameTestContext context, List<ItemEntry> entries, Func<ItemEntry, bool> worn)
        {
            GameObject owner = context.Make("Item Set");
            owner.AddComponent<ItemSet>().entries = entries;
            GameObject from = context.Make("Item Start"), to = context.Make("Item End");
            to.transform.position = new Vector3(0f, 1f, 0f);
            return Woken<ItemDispenser>(context, "Dispenser", d =>
            {
                d.gameObject.AddComponent<BoxCollider>();
                d.m_Collider = d.GetComponent<BoxCollider>();
                d.partId = ItemDispenser.kItemToolId;
                d.m_ItemSetOwner = owner.GetComponent<ItemSet>();
                d.m_StartPoint = from.transform;
                d.m_EndPoint = to.transform;
                d.isWorn = worn;
            });
        }

        static ItemEntry Entry(GameTestContext context, string name, int kind, int perCycle, bool keep)
        {
            GameObject prefab = context.Make(name);
            prefab.SetActive(false);
            prefab.AddComponent<HairItem>().keepEntry = keep;
            return new ItemEntry { prefab = prefab, kind = kind, perCycle = perCycle };
        }

        // Touches the shown item and puts it on the hair; the name of the entry it came from.
        static string TakeItem(ItemDispenser dispenser, List<GameObject> spawned)
        {
            HairItem shown = dispenser.currentItem;
            spawned.Add(shown.gameObject);
            dispenser.OnPartTouchBegan(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
            Check.IsTrue(dispenser.HasHeldItem() && dispenser.pickedItem == shown, "the touch takes the shown item");
            dispenser.itemDrag.DropItem();
            dispenser.Step(1f);
            return shown.source.prefab.name;
        }

        [GameTest]
        static IEnumerator ADispenserRepeatsAKeptEntryForItsCountAndMovesOnAtOnceOtherwise(GameTestContext context)
        {
            var cases = new[]
            {
                new { keep = true, expected = "A,A,A,B,B,B,A" },
                new { keep = false, expected = "A,B,A,B,A,B,A" },
            };
            foreach (var c in cases)
            {
                var spawned = new List<GameObject>();
                var entries = new List<ItemEntry> { Entry(context, "A", 1, 3, c.keep), Entry(context, "B", 2, 3, c.keep) };
                ItemDispenser dispenser = Dispenser(context, entries, e => false);
                // Without a door the item slides out at once: open, and locked until it is out.
                Check.IsTrue(dispenser.doorOpen && dispenser.doorLocked, "no door: open and locked");
                dispenser.Step(1f);
                Check.IsTrue(!dispenser.doorLocked, "unlocked once it has slid");
                Check.Near(1f, dispenser.currentItem.transform.position.y, 1e-4f, "out at the end point");
                var taken = new List<string>();
                for (int i = 0; i < 7; ++i)
                    taken.Add(TakeItem(dispenser, spawned));
                Check.AreEqual(c.expected, string.Join(",", taken.ToArray()), "keep flag " + c.keep);
                spawned.Add(dispenser.currentItem.gameObject);
                foreach (GameObject made in spawned)
                    Object.Destroy(made);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ATouchWhileAnotherItemIsHeldOnlySelectsTheTool(GameTestContext context)
        {
            ItemDispenser dispenser = Dispenser(context, new List<ItemEntry> { Entry(context, "A", 1, 1, false) }, e => false);
            dispenser.Step(1f);
            HairItem shown = dispenser.currentItem;
            dispenser.itemDrag.StartDrag(context.Make("Other Item"), ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
            QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero);
            dispenser.OnPartTouchBegan(touch);
            Check.IsTrue(!touch.claimed, "the touch is left to the tools");
            Check.IsTrue(!dispenser.HasHeldItem() && dispenser.currentItem == shown, "the shown item stays");
            Object.Destroy(shown.gameObject);
            yield break;
        }

        [GameTest]
        static IEnumerator ADispenserWithNothingToHandOutSaysSoOnceAndShowsNothing(GameTestContext context)
        {
            var cases = new[]
            {
                new { what = "an empty set", entries = new List<ItemEntry>() },
                new { what = "only worn items", entries = new List<ItemEntry> { Entry(context, "W1", 3, 1, false), Entry(context, "W2", 3, 2, false) } },
            };
            foreach (var c in cases)
                using (var said = new Messages("no item it can hand out"))
                {
                    ItemDispenser dispenser = Dispenser(context, c.entries, e => true);
                    dispenser.NextItem(true);
                    dispenser.NextItem(false);
                    dispenser.Step(1f);
                    Check.IsTrue(dispenser.currentItem == null, c.what + ": nothing shown");
                    Check.AreEqual(1, said.count, c.what + ": said once");
                }
            // A worn wearable is passed over for the next entry.
            var mixed = new List<ItemEntry> { Entry(context, "Worn", 3, 1, false), Entry(context, "Band", 1, 1, false) };
            ItemDispenser skipping = Dispenser(context, mixed, e => e == mixed[0]);
            Check.AreEqual("Band", skipping.currentItem.source.prefab.name, "the worn item is skipped");
            Object.Destroy(skipping.currentItem.gameObject);
            yield break;
        }

        // A world button with a child visual twice the unit size, its clock in `now`.
        static T Button<T>(GameTestContext context, float[] now, List<string> states) where T : WorldButton
        {
            return Woken<T>(context, typeof(T).Name, b =>
            {
                b.gameObject.AddComponent<BoxCollider>();
                var visual = new GameObject("Visual");
                visual.transform.parent = b.transform;
                visual.transform.localScale = Vector3.one * 2f;
                visual.transform.localRotation = Quaternion.Euler(0f, 30f, 0f);
                b.clock = () => now[0];
                b.statePlayed = states.Add;
            });
        }

        [GameTest]
        static IEnumerator AClickedScaleButtonShrinksFromItsPressedSizeToNothingAndGoes(GameTestContext context)
        {
            float[] now = { 1f };
            var states = new List<string>();
            ScaleButton button = Button<ScaleButton>(context, now, states);
            Check.IsTrue(!button.visualObject.activeSelf && !button.IsColliderEnabled(), "starts hidden");
            button.Show();
            now[0] += 0.3f;
            button.Tick();
            Check.IsTrue(button.visualObject.activeSelf && button.IsColliderEnabled(), "shown");
            Check.Near(2f, button.m_Visual.localScale.x, 1e-4f, "grown in to its size");
            button.PressDown(true);
            now[0] += 0.2f;
            button.Tick();
            Check.Near(2.4f, button.m_Visual.localScale.x, 1e-4f, "pressed: 1.2 times");
            button.Click(true);
            var cases = new[] { new { after = 0f, scale = 2.4f }, new { after = 0.2f, scale = 1.2f }, new { after = 0.4f, scale = 0f } };
            float clicked = now[0];
            foreach (var c in cases)
            {
                now[0] = clicked + c.after;
                button.Tick();
                Check.Near(c.scale, button.m_Visual.localScale.y, 1e-4f, c.after + " s after the click");
            }
            Check.IsTrue(!button.visualObject.activeSelf && !button.IsColliderEnabled(), "gone after 0.4 s");
            Check.AreEqual(PoppingButton.kIdle, button.scaleState, "idle again");
            Check.AreEqual(WorldButton.kClickedState, states[states.Count - 1], "the clicked state played");
            yield break;
        }

        [GameTest]
        static IEnumerator PressingTwiceShowsThePressedLookOnceAndHitTestsSkipAHeldButton(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            ISoundPlayer saved = UseSounds(sounds);
            try
            {
                float[] now = { 1f };
                var states = new List<string>();
                ScaleButton button = Button<ScaleButton>(context, now, states);
                button.m_PressSound = context.Make("Press Sound");
                button.Show();
                button.EnableInteraction();
                button.animateStates = true;
                Check.IsTrue(!button.SetPressed(true), "interactable");
                button.SetPressed(true);
                Check.AreEqual(1, states.FindAll(st => st == WorldButton.kPressedState).Count, "pressed look once");
                Check.AreEqual(1, sounds.Count("PlaySound", button.m_PressSound), "press sound once");
                button.SetPressed(false);
                button.SetPressed(false);
                Check.AreEqual(1, states.FindAll(st => st == WorldButton.kReleasedState).Count, "released look once");

                Camera camera = context.Make("Button Camera").AddComponent<Camera>();
                camera.transform.position = new Vector3(0f, 0f, -10f);
                Vector3 centre = camera.WorldToScreenPoint(button.transform.position);
                QXTouch over = ScriptedTouchSource.Touch(QXTouch.kBegan, new Vector2(centre.x, centre.y));
                QXTouch aside = ScriptedTouchSource.Touch(QXTouch.kBegan, new Vector2(centre.x + Screen.width * 0.4f, centre.y));
                Check.IsTrue(button.HitTest(over, true, camera), "a touch over it hits");
                Check.IsTrue(!button.HitTest(aside, true, camera), "a touch aside misses");
                button.SetHeldTouch(over);
                Check.IsTrue(!button.HitTest(over, true, camera), "held: the unheld-only test fails");
                Check.IsTrue(button.HitTest(over, false, camera), "held: the plain test still hits");
                over.phase = QXTouch.kEnded;
                button.DropEndedTouch();
                Check.IsTrue(button.heldTouch == null, "an ended touch lets go");
            }
            finally { ToolSoundPlayer.Instance = saved; }
            yield break;
        }

        [GameTest]
        static IEnumerator ASpinButtonTurnsTwiceAroundAndComesBackToItsStart(GameTestContext context)
        {
            var sounds = new RecordingSoundPlayer();
            ISoundPlayer saved = UseSounds(sounds);
            try
            {
                float[] now = { 1f };
                SpinButton button = Button<SpinButton>(context, now, new List<string>());
                button.m_SpinEndSound = context.Make("Spin End");
                button.m_SpinLoopSound = context.Make("Spin Loop");
                Quaternion start = button.baseRotation;
                button.Show();
                button.Click(true);
                float clicked = now[0];
                var cases = new[] { new { share = 0.125f, angle = -90f }, new { share = 0.25f, angle = -180f }, new { share = 0.625f, angle = -450f } };
                foreach (var c in cases)
                {
                    now[0] = clicked + c.share * button.m_SpinTime;
                    button.Tick();
                    Quaternion expected = start * Quaternion.AngleAxis(c.angle, Vector3.forward);
                    Check.Near(0f, Quaternion.Angle(expected, button.m_Visual.localRotation), 0.1f, c.share + " of the spin");
                    Check.IsTrue(button.spinning, "still spinning at " + c.share);
                }
                Check.AreEqual(0, sounds.Count("PlaySound", button.m_SpinEndSound), "no end sound before 80 %");
                Check.AreEqual(1, sounds.Count("PlaySoundOn", button.m_SpinLoopSound), "the loop keeps one source");
                now[0] = clicked + button.m_SpinTime * 0.9f;
                button.Tick();
                now[0] = clicked + button.m_SpinTime;
                button.Tick();
                Check.IsTrue(!button.spinning, "done");
                Check.Near(0f, Quaternion.Angle(start, button.m_Visual.localRotation), 0.1f, "720 degrees at the curve's end");
                button.Tick();
                Quaternion back = button.m_Visual.localRotation;
                Check.Near(0f, Mathf.Abs(back.x - start.x) + Mathf.Abs(back.y - start.y) + Mathf.Abs(back.z - start.z) + Mathf.Abs(back.w - start.w),
                           1e-6f, "then exactly its start rotation");
                Check.AreEqual(1, sounds.Count("PlaySound", button.m_SpinEndSound), "the end sound once");
            }
            finally { ToolSoundPlayer.Instance = saved; }
            yield break;
        }

        [GameTest]
        static IEnumerator APopShrinksFromTwelveAndTurnsFromItsTiltBackAsItsCurvesRun(GameTestContext context)
        {
            OverlayPopEffect pop = context.Make("Pop").AddComponent<OverlayPopEffect>();
            pop.choices = new[] { context.Make("Pop Choice") };
            pop.PickRandom();
            Check.IsTrue(pop.chosen == pop.choices[0], "the only choice");
            Camera world = context.Make("World Camera").AddComponent<Camera>();
            Camera overlay = context.Make("Overlay Camera").AddComponent<Camera>();
            overlay.transform.position = new Vector3(50f, 0f, 0f);
            GameObject anchor = context.Make("Pop Anchor");
            anchor.transform.position = new Vector3(0f, 0f, 10f);
            float timer = 0f;
            for (int play = 0; play < 8; ++play)
            {
                pop.PlayPop(anchor.transform, world, overlay, () => timer);
                pop.StopAllCoroutines();
                float tilt = Quaternion.Angle(pop.startRotation, pop.endRotation);
                Check.IsTrue(tilt >= 10f - 0.05f && tilt <= 15f + 0.05f, "a tilt of 10 to 15 degrees, not " + tilt);
            }
            Check.Near(overlay.nearClipPlane + 0.1f, pop.chosen.transform.position.z, 1e-3f, "just beyond the overlay's near plane");
            Check.Near(50f, pop.chosen.transform.position.x, 1e-3f, "over the anchor's place on the screen");
            var cases = new[] { new { t = 0f, scale = 12f, toEnd = 0f }, new { t = 1f, scale = 0f, toEnd = 1f }, new { t = 0.5f, scale = 6f, toEnd = 0.5f } };
            foreach (var c in cases)
            {
                pop.ApplyPose(c.t);
                Vector3 scale = pop.chosen.transform.localScale;
                Check.Near(c.scale, scale.x, 1e-4f, "x scale at " + c.t);
                Check.Near(c.scale, scale.y, 1e-4f, "y scale at " + c.t);
                Check.AreEqual(0f, scale.z, "flat at " + c.t);
                float tilt = Quaternion.Angle(pop.startRotation, pop.endRotation);
                Check.Near(tilt * (1f - c.toEnd), Quaternion.Angle(pop.startRotation, pop.chosen.transform.rotation), 0.1f, "turn at " + c.t);
            }
            pop.scaleCurve = new AnimationCurve(new Keyframe(0f, 2f), new Keyframe(1f, 2f));
            pop.ApplyPose(0.5f);
            Check.Near(-12f, pop.chosen.transform.localScale.x, 1e-4f, "a curve value past 1 extrapolates");
            pop.scaleCurve = new AnimationCurve(new Keyframe(0f, 0f, 1f, 1f), new Keyframe(1f, 1f, 1f, 1f));
            pop.PlayPop(anchor.transform, world, overlay, () => timer);
            timer = 1f;
            yield return null;
            yield return null;
            Check.Near(0f, pop.chosen.transform.localScale.x, 1e-4f, "the running pop follows the timer");
        }
}
}
