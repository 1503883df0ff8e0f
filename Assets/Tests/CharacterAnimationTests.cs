using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    // Writes down every play request; each clip's state is 1 s long.
    public class RecordingAnimationPlayer : ICharacterAnimationPlayer
    {
        public readonly List<string> calls = new List<string>();
        public readonly Dictionary<string, float> speeds = new Dictionary<string, float>();

        public void CrossFadeQueued(string clip, QueueMode queue, float fade) { calls.Add("xq " + clip + " " + queue + " " + fade); }
        public void PlayQueued(string clip, QueueMode queue) { calls.Add("pq " + clip + " " + queue); }
        public void CrossFade(string clip, PlayMode mode, float fade) { calls.Add("xf " + clip + " " + fade); }
        public void Play(string clip) { calls.Add("play " + clip); }
        public float StateLength(string clip) { return 1f; }
        public void SetStateSpeed(string clip, float speed) { speeds[clip] = speed; }
        public readonly Dictionary<string, float> times = new Dictionary<string, float>();
        public void SetStateTime(string clip, float normalizedTime) { times[clip] = normalizedTime; }
        public readonly Dictionary<string, float> poses = new Dictionary<string, float>();
        public void PreparePose(string clip) { calls.Add("pose " + clip); poses[clip] = 0f; }
        public void SetPose(string clip, float normalizedTime, float weight) { poses[clip] = normalizedTime; }
        // The clips that play, as a test sets them.
        public readonly HashSet<string> playing = new HashSet<string>();
        public bool IsPlaying(string clip) { return clip != null ? playing.Contains(clip) : playing.Count > 0; }
    }

    public static class CharacterAnimationTests
    {
        static IEnumerator Done() { yield break; }

        [GameTest]
        static IEnumerator FollowersBlendAtTheSixtyHertzStep(GameTestContext context)
        {
            Vector3 target = new Vector3(1f, 2f, 0f);
            var cases = new[]
            {
                new { speed = 1f, dt = 1f / 60f, k = 1f },
                new { speed = 0.4f, dt = 1f / 30f, k = 0.8f },
            };
            foreach (var c in cases)
            {
                Transform bone = context.Make("Bone").transform;
                var follower = new LookAtPositionFollower(bone, null, 0, c.speed, 1f, 1.5f, 0f) { rampTime = 0f };
                follower.Follow(true, target, c.dt);
                Check.Near(c.k * 1f, follower.offset.x, 1e-4f, "offset x at speed " + c.speed);
                Check.Near(c.k * 2f, follower.offset.y, 1e-4f, "offset y at speed " + c.speed);
                Check.Near(c.k * 2f, bone.position.y, 1e-4f, "the bone moved by the offset");
                Vector3 held = follower.offset;
                follower.Follow(false, target, c.dt);
                Check.Near(held.y, follower.offset.y, 1e-5f, "a return factor above 1 keeps the offset");
                Check.AreEqual(0f, follower.activeTime, "activity restarts after an inactive update");
            }

            Transform head = context.Make("Head").transform;
            Transform counter = context.Make("Counter").transform;
            var ramped = new LookAtPositionFollower(head, counter, 0, 1f, 1f, 0.5f, 0f);
            ramped.Follow(true, target, 0.25f / 15f);
            Check.IsTrue(ramped.offset.y > 0f && ramped.offset.y < 0.01f, "the push ramps in over its first half second");
            Check.Near(-ramped.offset.y, counter.position.y, 1e-6f, "the counter transform moves the other way");

            var tilt = new LookAtRotationFollower(context.Make("Tilt").transform, 1, 0.1f, 1f, 1.2f) { angle = 10f };
            tilt.Follow(false, target, 1f / 60f);
            Check.Near(12f, tilt.angle, 1e-4f, "a rotation return factor above 1 grows the angle");
            return Done();
        }

        // A character whose roles each hold one clip named "r<role>".
        sealed class Rig
        {
            public float now = 100f;
            public readonly RecordingAnimationPlayer player = new RecordingAnimationPlayer();
            public readonly CharacterAnimation animation = new CharacterAnimation();

            public Rig(bool inSalon, int[] roles, List<KeyValuePair<int, List<string>>> overrides = null)
            {
                animation.clock = () => now;
                animation.player = player;
                animation.inSalon = inSalon;
                var entries = new List<KeyValuePair<int, string>>();
                foreach (int role in roles)
                    entries.Add(new KeyValuePair<int, string>(role, "r" + role));
                animation.BuildClipGroups(entries, overrides, null);
                animation.Update(1f / 30f, 1f / 30f);
                player.calls.Clear();
            }
        }

        static readonly int[] AllRoles = { 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 23, 24, 25, 26, 27, 28, 29, 31 };

        [GameTest]
        static IEnumerator ReactionsFollowTheirStateTable(GameTestContext context)
        {
            // (clips, state before, kinds asked in turn, state after, calls expected)
            var cases = new[]
            {
                new { roles = AllRoles, from = 0, kinds = new[] { 11, 11 }, to = 1, calls = new[] { "xq r10 PlayNow 0.2", "xq r11 CompleteOthers 0.2" } },
                new { roles = AllRoles, from = 1, kinds = new[] { 12 }, to = 0, calls = new string[0] },
                new { roles = AllRoles, from = 0, kinds = new[] { 12 }, to = 0, calls = new string[0] },
                new { roles = AllRoles, from = 0, kinds = new[] { 15 }, to = 0, calls = new string[0] },
                new { roles = AllRoles, from = 0, kinds = new[] { 0 }, to = 0, calls = new string[0] },
                new { roles = AllRoles, from = 3, kinds = new[] { 0 }, to = 0, calls = new[] { "xf r1 0.3" } },
                new { roles = AllRoles, from = 0, kinds = new[] { 10 }, to = 2, calls = new[] { "xq r9 PlayNow 0.2" } },
                new { roles = new[] { 1, 30 }, from = 0, kinds = new[] { 15 }, to = 10, calls = new[] { "xq r30 PlayNow 0.2" } },
                // A reaction whose roles hold no clip plays nothing and keeps the state.
                new { roles = new[] { 1, 9 }, from = 0, kinds = new[] { 11, 16, 19, 4 }, to = 0, calls = new string[0] },
                // Only a loop clip: it plays at once.
                new { roles = new[] { 1, 15 }, from = 0, kinds = new[] { 16 }, to = 3, calls = new[] { "xq r15 PlayNow 0.2" } },
            };
            foreach (var c in cases)
            {
                var rig = new Rig(false, c.roles);
                rig.animation.state = c.from;
                foreach (int kind in c.kinds)
                    rig.animation.PlayReaction(kind);
                string what = "kinds " + string.Join(",", Array.ConvertAll(c.kinds, k => k.ToString())) + " from state " + c.from;
                Check.AreEqual(c.to, rig.animation.state, what + ": state");
                Check.AreEqual(string.Join("|", c.calls), string.Join("|", rig.player.calls.ToArray()), what + ": calls");
            }
            var quick = new Rig(false, AllRoles);
            quick.animation.PlayReaction(10);
            Check.AreEqual(2f, quick.player.speeds["r9"], "the quick reaction plays at double speed");
            return Done();
        }

        [GameTest]
        static IEnumerator ChanceHonoursTheIntervalSinceTheLastChange(GameTestContext context)
        {
            var rig = new Rig(false, AllRoles);
            rig.animation.lastChangeTime = rig.now - 0.1f;
            for (int i = 0; i < 50; ++i)
            {
                Check.IsTrue(rig.animation.Chance(1f), "a certain chance right after a change");
                Check.IsTrue(!rig.animation.Chance(0f), "no chance");
                Check.IsTrue(!rig.animation.Chance(0.5f), "an even chance within the interval");
            }
            return Done();
        }

        [GameTest]
        static IEnumerator StylingDuringHoldAPlaysItsReactionAndReturnsToTheLoop(GameTestContext context)
        {
            var rig = new Rig(false, AllRoles);
            rig.animation.StartHoldA();
            Check.AreEqual(6, rig.animation.state, "hold A started");
            rig.player.calls.Clear();
            rig.animation.ReactToStyling(0, 1f, 1.5f);
            Check.AreEqual("xq r31 PlayNow 0.2|xq r24 CompleteOthers 0.2", string.Join("|", rig.player.calls.ToArray()),
                           "the hold's reaction, then its loop");
            Check.AreEqual(6, rig.animation.state, "still in hold A");
            rig.now += 10f;
            rig.animation.Update(1f / 30f, 1f / 30f);
            Check.AreEqual(6, rig.animation.state, "the hold is not ended by the reaction's timer");
            rig.animation.EndHoldA();
            Check.AreEqual(0, rig.animation.state, "released");

            // Outside a hold: a like that ends by itself, and a second one refused within the interval.
            rig.player.calls.Clear();
            rig.now += 10f;
            rig.animation.ReactToStyling(0, 1f, 1.5f);
            Check.AreEqual(4, rig.animation.state, "liked");
            rig.animation.ReactToStyling(0, 1f, 1.5f);
            Check.AreEqual(2, rig.player.calls.Count, "a second like within the interval plays nothing");
            rig.now += 1.6f;
            rig.animation.Update(1f / 30f, 1f / 30f);
            Check.AreEqual(0, rig.animation.state, "the like ends after its hold time");
            Check.AreEqual("xq r5 PlayNow 0.2", rig.player.calls[2], "the like's end clip");
            return Done();
        }

        [GameTest]
        static IEnumerator OverridesReplaceOnlyRolesTheCharacterHas(GameTestContext context)
        {
            var overrides = new List<KeyValuePair<int, List<string>>>
            {
                new KeyValuePair<int, List<string>>(1, new List<string> { "other idle" }),
                new KeyValuePair<int, List<string>>(30, new List<string> { "stray" }),
            };
            var rig = new Rig(false, new[] { 1, 9 }, overrides);
            Check.AreEqual("other idle", string.Join(",", rig.animation.idleClips.ToArray()), "the idle list replaced");
            Check.IsTrue(!rig.animation.clipsByRole.ContainsKey(30), "an override for a role without clips is ignored");
            rig.animation.PlayReaction(15);
            Check.AreEqual(0, rig.animation.state, "so kind 15 still has nothing to play");
            return Done();
        }

        [GameTest]
        static IEnumerator SwayLeansThePosesAndTheLookAfterTheEntrance(GameTestContext context)
        {
            var rig = new Rig(true, new[] { 1, 18, 21, 22 });
            Check.IsTrue(rig.animation.swayReady, "both sway roles have clips");
            Transform look = context.Make("Look").transform;
            rig.animation.lookTransform = look;
            rig.animation.SetSwayImpulse(5f);
            Check.AreEqual(1f, rig.animation.swayImpulse, "the impulse is clamped");
            rig.animation.Update(0.1f, 0.1f);
            Check.AreEqual(0f, rig.animation.sway, "no lean before the entrance");

            rig.animation.StartEntrance();
            rig.now += 2f;
            rig.animation.SetSwayImpulse(1f);
            rig.animation.Update(0.1f, 0.1f);
            // Lerp(0, 1, 0.6): 0.6; the impulse then decays by 0.8 of itself.
            Check.Near(0.6f, rig.animation.sway, 1e-5f, "the lean follows the impulse");
            Check.Near(0.2f, rig.animation.swayImpulse, 1e-5f, "which dies away");
            Check.Near(0.6f, rig.player.poses["r22"], 1e-5f, "the right lean pose");
            Check.AreEqual(0f, rig.player.poses["r21"], "the left one rests");
            Check.Near(0.4f * 0.6f, look.position.x, 1e-5f, "the look leans with it");

            rig.animation.SetSwayImpulse(float.NaN);
            rig.animation.Update(0.1f, 0.1f);
            Check.AreEqual(0f, rig.animation.sway, "a lean that is not a number rests");

            var plain = new Rig(true, new[] { 1, 21 });
            Check.IsTrue(!plain.animation.swayReady && !plain.player.calls.Contains("pose r21"), "one sway role is not enough");
            return Done();
        }

        [GameTest]
        static IEnumerator EntranceStepsAdvanceOnlyWhileLockedAndNotFinishing(GameTestContext context)
        {
            var soundSet = context.Keep(ScriptableObject.CreateInstance<CharacterSoundSet>());
            var steps = context.Keep(ScriptableObject.CreateInstance<StepSequence>());
            steps.events = new List<SoundEvent> { new SoundEvent { time = 0f }, new SoundEvent { time = 5f } };
            soundSet.entranceSteps = steps;
            var rig = new Rig(true, new[] { 1, 18 });
            rig.animation.BuildClipGroups(new List<KeyValuePair<int, string>> { new KeyValuePair<int, string>(1, "r1"), new KeyValuePair<int, string>(18, "r18") },
                                          null, soundSet);
            SoundSequencePlayer sounds = rig.animation.entranceSounds;
            Check.IsTrue(sounds != null && sounds.sequence == steps, "the sound set's entrance steps");
            bool finishing = true;
            rig.animation.finishing = () => finishing;
            rig.animation.Update(0.1f, 0.1f);
            Check.AreEqual(0, sounds.nextIndex, "a finishing salon skips the steps");
            finishing = false;
            rig.animation.Update(0.1f, 0.1f);
            Check.AreEqual(1, sounds.nextIndex, "locked, the first step plays");

            var picker = new Rig(false, new[] { 1, 18 });
            picker.animation.BuildClipGroups(new List<KeyValuePair<int, string>> { new KeyValuePair<int, string>(1, "r1") }, null, soundSet);
            Check.IsTrue(picker.animation.entranceSounds == null, "outside the salon there are no entrance steps");
            return Done();
        }

        [GameTest]
        static IEnumerator ASalonCharacterStaysLockedUntilItEnters(GameTestContext context)
        {
            var withEntrance = new Rig(true, new[] { 1, 18, 10, 11 });
            Check.IsTrue(withEntrance.animation.IsLocked, "locked before its entrance");
            withEntrance.now += 1000f;
            withEntrance.animation.Update(1f / 30f, 1f / 30f);
            withEntrance.animation.PlayReaction(11);
            Check.IsTrue(withEntrance.animation.IsLocked && withEntrance.animation.state == 0,
                         "never entered: still locked, reactions refused");
            withEntrance.animation.StartEntrance();
            Check.AreEqual("xq r18 PlayNow 0.2", withEntrance.player.calls[0], "the entrance clip plays");
            withEntrance.now += 0.5f;
            withEntrance.animation.Update(1f / 30f, 1f / 30f);
            Check.IsTrue(withEntrance.animation.IsLocked, "locked through the entrance clip");
            withEntrance.now += 0.6f;
            withEntrance.animation.Update(1f / 30f, 1f / 30f);
            Check.IsTrue(!withEntrance.animation.IsLocked, "free once the clip has passed");

            var without = new Rig(true, new[] { 1 });
            Check.IsTrue(!without.animation.IsLocked, "a character without entrance clips is never locked");
            var picker = new Rig(false, new[] { 1, 18 });
            Check.IsTrue(!picker.animation.IsLocked, "in the picker a character is never locked");
            return Done();
        }

        [GameTest]
        static IEnumerator PlaylistPairsRunLeadInsOneBehind(GameTestContext context)
        {
            var sounds = new SoundDefinition[3];
            var playlist = new SongPlaylist { entries = new SongPlaylistEntry[3] };
            for (int i = 0; i < 3; ++i)
            {
                sounds[i] = context.Keep(ScriptableObject.CreateInstance<SoundDefinition>());
                playlist.entries[i] = new SongPlaylistEntry();
            }
            for (int i = 0; i < 3; ++i)
                playlist.entries[i].sound = sounds[i];
            var pairs = new List<string>();
            for (int pair = 0; pair < 3; ++pair)
            {
                playlist.NextLeadIn();
                int leadIn = (playlist.leadInIndex + 2) % 3 + 1;
                playlist.NextPart();
                pairs.Add("(" + leadIn + ", " + (Array.IndexOf(sounds, playlist.currentSound) + 1) + ")");
            }
            Check.AreEqual("(3, 1)(1, 2)(2, 3)", string.Join("", pairs.ToArray()), "lead-in and part pairs");
            for (int i = 0; i < 3; ++i)
                playlist.entries[i].sound = null;

            var soundSet = context.Keep(ScriptableObject.CreateInstance<CharacterSoundSet>());
            soundSet.songSounds = new SongSoundList();
            soundSet.songSounds.entries.Add(new SongSound { sound = sounds[1], song = 2 });
            soundSet.songSounds.entries.Add(new SongSound { sound = sounds[2], song = 7 });
            var animation = new CharacterAnimation { playlist = playlist, player = new RecordingAnimationPlayer() };
            animation.BuildClipGroups(new List<KeyValuePair<int, string>>(), null, soundSet);
            Check.IsTrue(animation.canSing, "a playlist lets the character sing");
            Check.IsTrue(playlist.entries[1].sound == sounds[1], "song sound 2 goes to the second entry");
            Check.IsTrue(playlist.entries[0].sound == null && playlist.entries[2].sound == null,
                         "a song number beyond the playlist is ignored");
            return Done();
        }
    }
}
