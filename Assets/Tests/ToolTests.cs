using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    // A tool kind that writes down which hooks ran.
    public static class TouchHubFixture
    {
        // A started touch hub whose input camera stands at z 20 looking along
        // -z, as the salon's looks at the character.
        public static TouchInput MakeTouchHub(GameTestContext context, string name)
        {
            GameObject made = context.Make(name + " Touch Input");
            made.SetActive(false);
            TouchInput hub = made.AddComponent<TouchInput>();
            hub.inputCamera = context.Make(name + " Camera").AddComponent<Camera>();
            hub.inputCamera.transform.position = new Vector3(0f, 0f, 20f);
            hub.inputCamera.transform.rotation = Quaternion.Euler(0f, 180f, 0f);
            made.SetActive(true);
            return hub;
        }
    }

    public class RecordingTool : HairTool
    {
        public readonly List<string> hooks = new List<string>();

        public override void OnSelected() { hooks.Add("selected"); base.OnSelected(); }
        public override void OnDeselected() { hooks.Add("deselected"); base.OnDeselected(); }
        public override void OnRackHook() { hooks.Add("rack"); }
        public override void OnApply(ToolTouch record) { hooks.Add("apply " + record.touch.fingerId); }
        public override void OnToolTick() { hooks.Add("tick"); }
        public override void OnToolTouchBegan(QXTouch touch, float deltaTime) { hooks.Add("began " + touch.fingerId); }
        public override void OnToolTouchEnded(QXTouch touch, float deltaTime) { hooks.Add("ended " + touch.fingerId); }
        public override void OnToolTouchMoved(ToolTouch record)
        {
            hooks.Add("moved " + record.touch.fingerId);
            base.OnToolTouchMoved(record);
        }

        public int Count(string hook) { return hooks.FindAll(h => h == hook).Count; }
    }

    // A particle system that counts what it was asked.
    public class RecordedParticles : IParticleSystemView
    {
        public int emitted;
        public bool playing;
        public Vector3 position { get; set; }
        public Color startColor { get; set; }
        public bool isPlaying { get { return playing; } }
        public void Play() { playing = true; }
        public void Stop() { playing = false; }
        public void Emit(int count) { emitted += count; }
    }

    public static class ToolTests
    {
        // A hub with a camera at the origin looking along +z, and a tool
        // with a recording sound player.
        sealed class ToolFixture
        {
            public TouchInput hub;
            public RecordingSoundPlayer sounds = new RecordingSoundPlayer();
            public SalonCharacter character;
            readonly ISoundPlayer m_Saved;

            public ToolFixture(GameTestContext context)
            {
                m_Saved = ToolSoundPlayer.Instance;
                ToolSoundPlayer.Instance = sounds;
                hub = TouchHubFixture.MakeTouchHub(context, "Tool");
                character = context.Make("Tool Character").AddComponent<SalonCharacter>();
                character.transform = context.Make("Character").transform;
                character.transform.position = new Vector3(0f, 0f, 10f);
            }

            public T Tool<T>(GameTestContext context, int id) where T : HairTool
            {
                T tool = context.Make("Tool " + id).AddComponent<T>();
                tool.toolId = id;
                tool.InitTool(character);
                return tool;
            }

            public void Restore() { ToolSoundPlayer.Instance = m_Saved; }
        }

        static QXTouch Finger(int id, int phase)
        {
            var touch = new QXTouch();
            touch.Begin(id, new Vector2(100f + id, 100f), Time.time);
            touch.phase = phase;
            return touch;
        }

        static List<QXTouch> Frame(params QXTouch[] touches) { return new List<QXTouch>(touches); }

        [GameTest]
        static IEnumerator TheNewestHeldFingerDrivesAndTheLastLiftEndsTheUse(GameTestContext context)
        {
            var f = new ToolFixture(context);
            try
            {
                RecordingTool tool = f.Tool<RecordingTool>(context, 3);
                QXTouch older = Finger(1, QXTouch.kBegan);
                QXTouch claimed = Finger(9, QXTouch.kBegan);
                claimed.claimed = true;
                tool.UpdateTouches(Frame(claimed), 0.02f);
                Check.IsTrue(!tool.HasTouches() && tool.hooks.Count == 0, "a touch claimed above is never taken");
                Check.IsTrue(!tool.CanTakeTouch(claimed), "nor offered");

                tool.UpdateTouches(Frame(older), 0.02f);
                Check.IsTrue(older.claimed, "the tool claims the touch it takes");
                QXTouch newer = Finger(2, QXTouch.kBegan);
                older.phase = QXTouch.kMoved;
                tool.UpdateTouches(Frame(older, newer), 0.02f);
                newer.phase = QXTouch.kMoved;
                tool.UpdateTouches(Frame(older, newer), 0.02f);
                older.phase = QXTouch.kEnded;
                tool.UpdateTouches(Frame(older, newer), 0.02f);
                Check.IsTrue(tool.IsInUse(), "lifting the older finger keeps the use");
                newer.phase = QXTouch.kEnded;
                tool.UpdateTouches(Frame(newer), 0.02f);
                tool.UpdateTouches(Frame(), 0.02f);
                Check.AreEqual("began 1,moved 1,moved 2,moved 2,ended 2", string.Join(",", tool.hooks.ToArray()),
                               "the hooks of the use");
                Check.IsTrue(!tool.HasTouches(), "no touch held after the last lift");

                // The record holds the touch's points at the character's depth.
                QXTouch third = Finger(3, QXTouch.kBegan);
                tool.UpdateTouches(Frame(third), 0.02f);
                Vector3 expected = QXTouch.ScreenToWorld(third.position, 10f);
                Check.IsTrue((tool.touchRecord.worldPoint - expected).magnitude < 1e-4f, "the world point at the character's z");
                Check.Near(10f, tool.touchRecord.worldPoint.z, 1e-3f, "on the character's plane");
                Check.IsTrue(tool.touchIsNew && tool.recordedTouch == third, "a different touch is new");
            }
            finally
            {
                f.Restore();
            }
            yield break;
        }

        [GameTest]
        static IEnumerator UseSoundsKeepTheirIntervalAndSelectSoundsTheirGap(GameTestContext context)
        {
            var f = new ToolFixture(context);
            try
            {
                PlainTool tool = f.Tool<PlainTool>(context, 0);
                tool.useSound = context.Make("Use Sound");
                tool.soundInterval = 0.3f;
                QXTouch touch = Finger(1, QXTouch.kBegan);
                tool.UpdateTouches(Frame(touch), 0.02f);
                touch.phase = QXTouch.kMoved;
                Func<int> uses = () => f.sounds.Count("PlaySound", tool.useSound);
                // (seconds since the last use sound, source finished) -> use sounds so far
                var steps = new[] {
                    new { since = 1f, finish = false, plays = 1 },
                    new { since = 0.5f, finish = false, plays = 1 },  // still playing
                    new { since = 0.5f, finish = true, plays = 1 },   // ended: forgotten
                    new { since = 0.29f, finish = false, plays = 1 },  // too soon after it
                    new { since = 0.31f, finish = false, plays = 2 },
                };
                foreach (var s in steps)
                {
                    tool.soundActive = true;
                    tool.lastSoundTime = Time.time - s.since;
                    if (s.finish)
                        tool.currentSource.time = tool.currentSource.length;
                    tool.UpdateTouches(Frame(touch), 0.02f);
                    Check.AreEqual(s.plays, uses(), "since " + s.since + ", finished " + s.finish);
                }
                Check.Near(ToolSoundPlayer.ScreenXToPan(touch.position.x), f.sounds.calls[f.sounds.calls.Count - 1].pan, 1e-5f,
                           "panned by the touch's x");

                tool.selectSound = context.Make("Select Sound");
                Func<int> selects = () => f.sounds.Count("PlaySound", tool.selectSound);
                tool.lastSelectSoundTime = Time.time - 1f;
                tool.OnSelected();
                tool.OnSelected();
                Check.AreEqual(1, selects(), "reselecting plays no select sound");
                tool.OnDeselected();
                tool.OnSelected();
                Check.AreEqual(1, selects(), "nor a selection within 0.8 s of the last");
                tool.OnDeselected();
                tool.lastSelectSoundTime = Time.time - 0.81f;
                tool.OnSelected();
                Check.AreEqual(2, selects(), "after 0.8 s it plays");
                Check.IsTrue(!tool.HasTouches(), "a deselection ends the held use");
            }
            finally
            {
                f.Restore();
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheNearestStrandWeighsDepthAndSkipsRigidOnes(GameTestContext context)
        {
            var f = new ToolFixture(context);
            using (var hair = new HairFixture(context, 3))
            {
                try
                {
                    PlainTool tool = f.Tool<PlainTool>(context, 0);
                    Check.IsTrue(tool.FindNearestStrand(Vector3.zero, float.PositiveInfinity) == null, "no hair, no strand");
                    Check.AreEqual(1, tool.NearestStrandKind(Vector3.zero), "and head hair for its kind");
                    Check.IsTrue(hair.hair.BuildHair(), "the hair builds");
                    f.character.hair = hair.hair;
                    Check.IsTrue(tool.FindNearestStrand(Vector3.zero, float.PositiveInfinity) != null, "a strand is found");
                    // Strand s has all its points at (s, 0, 10 z); p = (0, 0, -1)
                    // gives (s, 0, z) - (0, 0, 0): squared s^2 + z^2.
                    float[] z = { 0f, 0f, 0f };
                    Action<float[]> place = depths =>
                    {
                        for (int s = 0; s < 3; ++s)
                        {
                            HairStrand strand = hair.Strand(s);
                            strand.cachedTransform.localToWorld = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, Vector3.one);
                            foreach (HairStrandPoint point in strand.points.points)
                                point.position = new Vector3(s, 0f, 10f * depths[s]);
                        }
                    };
                    var p = new Vector3(0f, 0f, -1f);
                    // (strand 0 depth, strand 1 depth, rigid strand, tool id, max) -> nearest index (-1 none)
                    var cases = new[] {
                        new { d0 = 0f, d1 = 0f, rigid = -1, id = 0, max = 100f, nearest = 0 },
                        new { d0 = 2f, d1 = 0f, rigid = -1, id = 0, max = 100f, nearest = 1 },   // 4 against 1
                        new { d0 = 1f, d1 = 0f, rigid = -1, id = 0, max = 100f, nearest = 0 },   // a tie keeps the earlier
                        new { d0 = 2f, d1 = 0f, rigid = -1, id = 0, max = 0.5f, nearest = -1 },  // max bounds the square
                        new { d0 = 2f, d1 = 0f, rigid = -1, id = 0, max = 1.5f, nearest = 1 },
                        new { d0 = 0f, d1 = 0f, rigid = 0, id = 0, max = 100f, nearest = 1 },
                        new { d0 = 0f, d1 = 0f, rigid = 0, id = 5, max = 100f, nearest = 0 },
                        new { d0 = 0f, d1 = 0f, rigid = 0, id = 26, max = 100f, nearest = 0 },
                    };
                    foreach (var c in cases)
                    {
                        z[0] = c.d0;
                        z[1] = c.d1;
                        place(z);
                        for (int s = 0; s < 3; ++s)
                            hair.Strand(s).isRigid = s == c.rigid;
                        tool.toolId = c.id;
                        HairStrand found = tool.FindNearestStrand(p, c.max);
                        int index = found == null ? -1 : hair.hair.strands.IndexOf(found);
                        Check.AreEqual(c.nearest, index, "depths " + c.d0 + "/" + c.d1 + ", rigid " + c.rigid + ", tool " + c.id + ", max " + c.max);
                    }
                }
                finally
                {
                    f.Restore();
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheRackSelectsTicksAndForwardsOnlyToItsSelectedTool(GameTestContext context)
        {
            var f = new ToolFixture(context);
            try
            {
                RecordingTool zero = context.Make("Rack Tool 0").AddComponent<RecordingTool>();
                RecordingTool seven = context.Make("Rack Tool 7").AddComponent<RecordingTool>();
                seven.toolId = 7;
                var rack = new ToolRack { m_Tools = new HairTool[] { seven, zero } };
                rack.Init(f.character);
                Check.IsTrue(rack.SelectedTool == zero && zero.hooks.Count == 0, "init selects tool 0 without its hook");
                Check.AreEqual(1, f.hub.handlers.Count, "the rack registers its routine");
                Check.AreEqual(QXTouchPriority.ToolRack, f.hub.handlers[0].priority, "at the rack's priority");

                rack.SelectTool(7);
                rack.SelectTool(7);
                Check.AreEqual(2, seven.Count("selected"), "selecting twice runs the hook twice");
                Check.AreEqual(0, seven.Count("deselected"), "and never deselects");
                Check.AreEqual(1, zero.Count("deselected"), "the previous tool was deselected");

                rack.AddActiveTool(seven);
                rack.AddActiveTool(zero);
                rack.AddActiveTool(zero);
                rack.TickTools();
                Check.AreEqual(1, seven.Count("tick"), "the selected tool ticks once even when active");
                Check.AreEqual(1, zero.Count("tick"), "an active tool ticks once");

                rack.SelectTool(42);
                Check.IsTrue(!rack.HasSelectedTool(), "an unknown id clears the selection");
                Check.AreEqual(0, seven.Count("deselected"), "without deselecting the previous tool");
                QXTouch touch = Finger(1, QXTouch.kBegan);
                rack.OnTouches(Frame(touch));
                rack.TouchBegan(touch);
                rack.NotifySelectedTool();
                Check.IsTrue(!touch.claimed, "with none selected no tool takes a touch");
                Check.IsTrue(!rack.IsSelectedToolWorking() && rack.GetSelectedToolTouch() == null, "and none works");
                Check.AreEqual(0, seven.Count("rack") + zero.Count("rack"), "nor hears the rack's notice");

                rack.SelectTool(0);
                rack.OnTouches(Frame(touch));
                Check.IsTrue(touch.claimed && rack.IsSelectedToolWorking(), "the selected tool takes the frame's touch");
                Check.AreEqual(touch, rack.GetSelectedToolTouch(), "and answers it as its touch");
                rack.NotifySelectedTool();
                Check.AreEqual(1, zero.Count("rack"), "the notice reaches the selected tool");
                rack.ReleaseAll();
                Check.IsTrue(zero.touchRecord == null && seven.character == null, "release cleans every tool up");
                rack.Unregister();
                Check.AreEqual(0, f.hub.handlers.Count, "the rack leaves the hub");
            }
            finally
            {
                f.Restore();
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ParticleGroupsLimitTheirBurstsAndKeepTheirAlphas(GameTestContext context)
        {
            var main = new RecordedParticles { startColor = new Color(1f, 1f, 1f, 0.5f) };
            var child = new RecordedParticles { startColor = new Color(0f, 0f, 0f, 0.25f) };
            var group = new ParticleGroup(main, new IParticleSystemView[] { main, child }, null);
            group.Emit(1);
            group.Emit(1);
            group.Emit(1);
            Check.AreEqual(2, main.emitted, "three bursts of one in a frame emit twice");
            Check.AreEqual(2, child.emitted, "every system of the group emits");
            for (int i = 0; i < 10; ++i)
                yield return null;
            group.Emit(1);
            Check.AreEqual(3, main.emitted, "ten frames later it emits again");

            var fresh = new RecordedParticles();
            var burst = new ParticleGroup(fresh, new IParticleSystemView[] { fresh }, null);
            burst.Emit(5);
            Check.AreEqual(5, fresh.emitted, "a fresh window emits the whole burst");
            for (int frame = 1; frame <= 9; ++frame)
            {
                yield return null;
                burst.Emit(1);
                Check.AreEqual(5, fresh.emitted, "frame " + frame + " after the burst emits nothing");
            }

            group.SetStartColor(0.2f, 0.4f, 0.6f);
            Check.AreEqual(new Color(0.2f, 0.4f, 0.6f, 0.5f), main.startColor, "the main system keeps its alpha");
            Check.AreEqual(new Color(0.2f, 0.4f, 0.6f, 0.25f), child.startColor, "the child keeps its own");
            group.Play();
            Check.IsTrue(group.IsPlaying() && child.playing, "play starts every system");
            group.Stop();
            Check.IsTrue(!group.IsPlaying() && !child.playing, "stop stops them");
            group.SetPosition(new Vector3(1f, 2f, 3f));
            Check.AreEqual(new Vector3(1f, 2f, 3f), group.GetPosition(), "the group's position is its main system's");
            Check.IsTrue(new EffectsPart().GetParticleGroup(null) == null, "an empty prefab has no group");
        }

        [GameTest]
        static IEnumerator AMoveAsksTheHairUpdaterToApplyTheSelectedToolOnce(GameTestContext context)
        {
            var f = new ToolFixture(context);
            using (var hair = new HairFixture(context, 2))
            {
                try
                {
                    RecordingTool tool = f.Tool<RecordingTool>(context, 0);
                    var rack = new ToolRack { m_Tools = new HairTool[] { tool } };
                    rack.SelectedTool = tool;
                    HairUpdater updater = hair.root.hairUpdater;
                    QXTouch touch = Finger(4, QXTouch.kBegan);
                    tool.UpdateTouches(Frame(touch), 0.02f);
                    Check.IsTrue(!updater.applyRequested, "a began touch asks for nothing");
                    touch.phase = QXTouch.kMoved;
                    tool.UpdateTouches(Frame(touch), 0.02f);
                    tool.UpdateTouches(Frame(touch), 0.02f);
                    Check.IsTrue(updater.applyRequested, "a move asks the root's updater");
                    updater.Step(rack, null);
                    updater.Step(rack, null);
                    Check.AreEqual(1, tool.Count("apply 4"), "two moves before the update apply the tool once");
                    Check.IsTrue(!updater.applyRequested, "the request is cleared");
                }
                finally
                {
                    f.Restore();
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheEffectsPartMakesOneGroupPerPrefabFarOffUnderItsRoot(GameTestContext context)
        {
            GameObject prefab = context.Make("Sparks Prefab");
            prefab.AddComponent<ParticleSystem>();
            GameObject child = context.Make("Sparks Child");
            child.AddComponent<ParticleSystem>();
            child.transform.parent = prefab.transform;
            var effects = new EffectsPart { effectsRoot = context.Make("Effects Root").transform };
            ParticleGroup group = effects.GetParticleGroup(prefab);
            foreach (GameObject made in effects.created)
                context.Keep(made);
            Check.IsTrue(group != null && group.SourcePrefab == prefab, "a group of the prefab");
            Check.AreEqual(2, group.systems.Length, "the main system and its child's");
            Check.IsTrue(effects.GetParticleGroup(prefab) == group, "a second request gives the same group");
            Check.AreEqual(1, effects.created.Count, "made once");
            Check.IsTrue(effects.created[0].transform.parent == effects.effectsRoot, "under the effects root");
            Check.AreEqual(new Vector3(666f, 666f, 666f), group.GetPosition(), "placed far off");
            Check.IsTrue(effects.GetParticleGroup(context.Make("No Particles")) == null, "a prefab without a system has none");
            Check.AreEqual(1, effects.created.Count, "and makes no instance");
            yield break;
        }

        [GameTest]
        static IEnumerator AHeldItemKeepsASecondTouchFromDragging(GameTestContext context)
        {
            var drag = new ItemDragPart();
            var tool = context.Make("Item Tool").AddComponent<ItemTool>();
            tool.itemDrag = drag;
            Object hat = context.Make("Hat"), bow = context.Make("Bow");
            QXTouch first = Finger(1, QXTouch.kBegan), second = Finger(2, QXTouch.kBegan);
            ItemDrag started = tool.TryStartItemDrag(hat, first);
            Check.IsTrue(started != null && drag.HoldsItem() && first.claimed, "the first touch drags the hat");
            Check.IsTrue(started.touches.Contains(first), "the drag holds its touch");
            Check.IsTrue(tool.TryStartItemDrag(bow, second) == null, "a second touch starts no drag");
            Check.IsTrue(!second.claimed && drag.current.item == hat, "and leaves the held item");
            first.phase = QXTouch.kEnded;
            drag.UpdateDrag();
            Check.IsTrue(!drag.HoldsItem(), "lifting the finger drops the item");
            Check.IsTrue(tool.TryStartItemDrag(bow, second) != null, "then a new drag starts");
            yield break;
        }
    }
}
