using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // Sound definitions, pooled sources and the sound player on the salon's
    // own pools (each test loads the salon afresh).
    public static class SalonSoundTests
    {
        static AudioClip[] salonClips;

        internal static IEnumerator FreshSalon()
        {
            yield return SalonRootTests.LoadSalon();
            yield return GameTestContext.WaitUntil(() => SoundPlayer.Instance != null && SoundPlayer.Instance.oneShotSources != null,
                                                   "the salon's sound player and its pools", 10);
            salonClips = FindSalonClips();
        }

        // Five different clips of the salon's sounds (taken before a test
        // stops the ambience).
        internal static AudioClip[] SalonClips()
        {
            return salonClips;
        }

        static AudioClip[] FindSalonClips()
        {
            SalonSoundSet set = GameController.GetRoot().soundSetModule.soundSet;
            var clips = new[] { set.ambienceLoop.clips[0], set.sequenceSoundA.clips[0], set.sequenceSoundB.clips[0],
                                set.sequenceSoundC.clips[0], set.chairLowerSound.clips[0] };
            for (int i = 0; i < clips.Length; ++i)
                for (int j = 0; j < i; ++j)
                    Check.IsTrue(clips[i] != null && clips[i] != clips[j], "the salon's clips differ: " + clips[i]);
            return clips;
        }

        internal static T Sound<T>(AudioClip clip, float volume) where T : SoundDefinition
        {
            T sound = ScriptableObject.CreateInstance<T>();
            sound.clips = new[] { clip };
            sound.volume = volume;
            return sound;
        }

        // Stops the ambience and waits until every loop source is idle.
        internal static IEnumerator FreeTheLoopPool()
        {
            GameController.GetRoot().soundSetModule.soundSet.ambienceLoop = null;
            SoundPlayer player = SoundPlayer.Instance;
            yield return GameTestContext.WaitUntil(() => player.idleLoopSources.Count == player.loopSourceCount,
                                                   "the lapsed ambience back in the loop stock", 30);
        }

        [GameTest]
        static IEnumerator EveryScenePlaysThroughItsOwnSoundPlayerAndHearsWithItsCamera(GameTestContext context)
        {
            foreach (int scene in new[] { GameScenes.Loader, GameScenes.Menu, GameScenes.Salon })
            {
                SoundPlayer before = SoundPlayer.Instance;
                Application.LoadLevel(scene);
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == scene && SoundPlayer.Instance != null &&
                                                             !ReferenceEquals(SoundPlayer.Instance, before) &&
                                                             SoundPlayer.Instance.oneShotSources != null,
                                                       "scene " + scene + "'s sound player and its pools", 30);
                SoundPlayer player = SoundPlayer.Instance;
                Check.AreEqual(10, player.oneShotSources.Length, "scene " + scene + ": ten one-shot sources");
                Check.AreEqual(5, player.idleLoopSources.Count + (scene == GameScenes.Salon ? 1 : 0),
                               "scene " + scene + ": five loop sources (the salon's ambience holds one)");
                Check.IsTrue(Array.TrueForAll(player.oneShotSources, p => p.transform.parent == player.transform && p.source != null),
                             "the sources are the player's children with their audio sources");
                string camera = scene == GameScenes.Menu ? "Menu Camera" : scene == GameScenes.Salon ? "Salon Camera" : null;
                if (camera != null)
                    Check.IsTrue(GameScene.FindTransform(camera).GetComponent<AudioListener>() != null, camera + " hears");
            }
        }

        [GameTest]
        static IEnumerator ClipsComeFromABagSoEachPlaysOnceBeforeAnyRepeats(GameTestContext context)
        {
            yield return FreshSalon();
            AudioClip[] clips = SalonClips();
            var sound = ScriptableObject.CreateInstance<OneShotSoundDefinition>();
            sound.clips = new[] { clips[0], clips[1], clips[2] };
            sound.clipBag = null;
            for (int cycle = 0; cycle < 4; ++cycle)
            {
                var picked = new List<AudioClip>();
                for (int i = 0; i < 3; ++i)
                    picked.Add(sound.PickClip());
                foreach (AudioClip clip in sound.clips)
                    Check.AreEqual(1, picked.FindAll(c => c == clip).Count, "cycle " + cycle + " picks " + clip.name + " once");
                Check.AreEqual(0, sound.clipBag.Count, "the bag is empty after a cycle");
            }
            sound.RefillClipBag();
            Check.AreEqual(3, sound.clipBag.Count, "a refill holds every clip");

            var single = Sound<OneShotSoundDefinition>(clips[3], 1f);
            single.clipBag = null;
            for (int i = 0; i < 3; ++i)
                Check.IsTrue(single.PickClip() == clips[3], "one clip is always that clip");
            Check.IsTrue(single.clipBag == null, "one clip makes no bag");
            var none = ScriptableObject.CreateInstance<OneShotSoundDefinition>();
            Check.IsTrue(none.PickClip() == null, "no clips, no clip");
            none.clips = new AudioClip[0];
            Check.IsTrue(none.PickClip() == null, "an empty clip list, no clip");
        }

        [GameTest]
        static IEnumerator AnUnstartedSourceIsFinishedAndAPendingDelayedStartIsNot(GameTestContext context)
        {
            yield return FreshSalon();
            PooledSoundSource pooled = SoundPlayer.Instance.oneShotSources[5];
            Check.IsTrue(pooled.IsSourceFinished(), "a source without a clip is finished");
            pooled.source.clip = SalonClips()[0];
            Check.IsTrue(pooled.IsSourceFinished(), "an unstarted source (time 0) is finished");
            pooled.PlayDelayed(5f);
            yield return null;
            Check.IsTrue(!pooled.IsSourceFinished(), "a delayed start still waiting counts as playing");
            pooled.Silence();
            Check.IsTrue(pooled.IsSourceFinished(), "silencing drops the waiting start");
        }

        [GameTest]
        static IEnumerator AResumingLoopStartsAtItsLastTimeWrappedIntoTheClip(GameTestContext context)
        {
            yield return FreshSalon();
            PooledSoundSource pooled = SoundPlayer.Instance.oneShotSources[3];
            AudioClip clip = SalonClips()[0];
            Check.Near(2f, clip.length, 1e-3f, "the ambience clip is 2 s long");
            pooled.source.clip = clip;
            pooled.source.loop = true;
            // (resume, last time) -> start time
            float[,] cases = { { 1, 7.5f, 1.5f }, { 1, 0.25f, 0.25f }, { 0, 7.5f, 0f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                pooled.resumePosition = cases[i, 0] != 0;
                pooled.lastTime = cases[i, 1];
                pooled.Play();
                Check.Near(cases[i, 2], pooled.source.time, 0.02f, "resume " + cases[i, 0] + " from " + cases[i, 1]);
                pooled.source.Stop();
            }
        }

        [GameTest]
        static IEnumerator AHeldLoopHoldsFullVolumeWhileRenewedAndIsReleasedAfterItsFadeOut(GameTestContext context)
        {
            yield return FreshSalon();
            yield return FreeTheLoopPool();
            SoundPlayer player = SoundPlayer.Instance;
            var loop = Sound<LoopSoundDefinition>(SalonClips()[0], 0.8f);
            loop.fadeInTime = 0.1f;
            loop.fadeOutTime = 0.2f;
            PooledSoundSource held = player.HoldLoop(loop, null);
            Check.IsTrue(held != null && held.held && held.heldSound == loop, "the loop is held");
            Check.Near(0.8f, held.baseVolume, 1e-5f, "its base volume is the configured one");
            float started = Time.time;
            while (Time.time - started < 0.3f)
            {
                Check.IsTrue(player.HoldLoop(loop, held) == held, "a renewal keeps the source");
                held.UpdateHeld();
                float expected = 0.8f * Mathf.Clamp01((Time.time - started) / 0.1f);
                Check.Near(expected, held.source.volume, 1e-4f, "fading in at " + (Time.time - started));
                yield return null;
            }
            player.HoldLoop(loop, held);
            held.UpdateHeld();
            Check.Near(0.8f, held.source.volume, 1e-4f, "full volume after the fade-in");
            float lastRenewal = held.lastRenewTime;
            float previous = held.source.volume;
            while (held.held)
            {
                yield return null;
                float since = Time.time - lastRenewal;
                if (held.held)
                {
                    Check.IsTrue(since <= 0.2f + 1e-4f, "still held " + since + " s after the last renewal");
                    Check.IsTrue(held.source.volume < previous, "the volume falls without renewals");
                    previous = held.source.volume;
                }
            }
            Check.IsTrue(Time.time - lastRenewal > 0.2f, "released only after the fade-out time");
            Check.IsTrue(held.heldSound == null && !held.source.isPlaying, "released and stopped");
            Check.IsTrue(player.idleLoopSources.Peek() == held, "back on top of the loop stock");
        }

        [GameTest]
        static IEnumerator ZeroFadeTimesGiveNoNaNAndAZeroFadeOutEndsOnTheFirstFrameWithoutRenewal(GameTestContext context)
        {
            // (since start or renewal, fade time) -> fade-in factor, fade-out factor
            float[,] factors = { { 0, 0, 1, 1 }, { 0.1f, 0, 1, 0 }, { 0.05f, 0.1f, 0.5f, 0.5f }, { 0.3f, 0.1f, 1, 0 } };
            for (int i = 0; i < factors.GetLength(0); ++i)
            {
                Check.Near(factors[i, 2], PooledSoundSource.FadeInFactor(factors[i, 0], factors[i, 1]), 1e-5f, "fade-in " + i);
                Check.Near(factors[i, 3], PooledSoundSource.FadeOutFactor(factors[i, 0], factors[i, 1]), 1e-5f, "fade-out " + i);
            }
            yield return FreshSalon();
            yield return FreeTheLoopPool();
            SoundPlayer player = SoundPlayer.Instance;
            var loop = Sound<LoopSoundDefinition>(SalonClips()[0], 0.6f);
            loop.fadeInTime = 0f;
            loop.fadeOutTime = 0f;
            PooledSoundSource held = player.HoldLoop(loop, null);
            held.UpdateHeld();
            Check.Near(0.6f, held.source.volume, 1e-5f, "a zero fade-in is at full volume at once");
            yield return null;
            Check.IsTrue(!float.IsNaN(held.source.volume), "the volume is a number");
            Check.IsTrue(!held.held, "released on the first frame without a renewal");
        }

        [GameTest]
        static IEnumerator AFadeOutFallsLinearlyToSilence(GameTestContext context)
        {
            yield return FreshSalon();
            PooledSoundSource pooled = SoundPlayer.Instance.oneShotSources[4];
            pooled.source.clip = SalonClips()[2];
            pooled.source.volume = 0.8f;
            float elapsed = Time.deltaTime;
            pooled.FadeOut(0.5f);
            // The fade's first step runs with the call; later ones once a frame.
            Check.Near(0.8f * (1f - elapsed / 0.5f), pooled.source.volume, 1e-4f, "the first step");
            bool sawQuarter = false;
            while (elapsed < 0.5f)
            {
                yield return null;
                float law = 0.8f * (1f - elapsed / 0.5f), next = Mathf.Max(0f, 0.8f * (1f - (elapsed + Time.deltaTime) / 0.5f));
                float volume = pooled.source.volume;
                Check.IsTrue(volume <= law + 1e-4f && volume >= next - 1e-4f, "on the line at " + elapsed + ": " + volume);
                if (Mathf.Abs(elapsed - 0.25f) < 0.02f)
                {
                    Check.Near(0.4f, law, 0.04f, "half way");
                    sawQuarter = true;
                }
                elapsed += Time.deltaTime;
            }
            yield return null;
            Check.Near(0f, pooled.source.volume, 0f, "silent after 0.5 s");
            Check.IsTrue(sawQuarter || Time.deltaTime > 0.04f, "the fade passed 0.25 s");
        }

        [GameTest]
        static IEnumerator OneShotsRotateFromIndexOneAndSkipProtectedSourcesUntilAllAre(GameTestContext context)
        {
            yield return FreshSalon();
            SoundPlayer player = SoundPlayer.Instance;
            AudioClip[] clips = SalonClips();
            Check.AreEqual(10, player.oneShotSources.Length, "ten one-shot sources");
            Check.AreEqual(5, player.loopSourceCount, "five loop sources");
            var chirp = Sound<OneShotSoundDefinition>(clips[1], 1f);
            Check.IsTrue(player.Play(chirp, 1f, -1f) == player.oneShotSources[1], "the first sound plays on index 1");

            var guarded = Sound<OneShotSoundDefinition>(clips[2], 1f);
            guarded.protectWhilePlaying = true;
            guarded.startDelay = 5f;
            var taken = new HashSet<PooledSoundSource>();
            for (int i = 0; i < 10; ++i)
                taken.Add(player.Play(guarded, 1f, -1f));
            Check.AreEqual(10, taken.Count, "ten protected sounds on ten sources");
            int before = player.nextOneShotIndex;
            PooledSoundSource forced = player.Play(chirp, 1f, -1f);
            Check.IsTrue(forced == player.oneShotSources[(before + 1) % 10], "with all protected the next one is taken anyway");
            Check.IsTrue(!forced.protectWhilePlaying, "and takes the new sound's flag");
            PooledSoundSource skipping = player.Play(chirp, 1f, -1f);
            Check.IsTrue(skipping == forced, "unprotected now, the same source is found first after a full round");
            player.SilenceAll();
        }

        [GameTest]
        static IEnumerator PlayIdsWrapAndPitchMinusOneKeepsTheSoundsRule(GameTestContext context)
        {
            yield return FreshSalon();
            SoundPlayer player = SoundPlayer.Instance;
            player.lastPlayId = 99998;
            Check.AreEqual(99999, player.NextPlayId(), "the last id");
            Check.AreEqual(0, player.NextPlayId(), "after 99999 comes 0");
            var sound = Sound<OneShotSoundDefinition>(SalonClips()[1], 1f);
            sound.pitchOffset = 0.25f;
            // pitch argument -> pitch
            float[,] pitches = { { -1f, 1.25f }, { 0f, 0f }, { 0.5f, 0.5f }, { 2f, 2f } };
            for (int i = 0; i < pitches.GetLength(0); ++i)
            {
                PooledSoundSource pooled = player.Play(sound, 1f, pitches[i, 0]);
                Check.Near(pitches[i, 1], pooled.source.pitch, 1e-5f, "pitch argument " + pitches[i, 0]);
                Check.AreEqual(player.lastPlayId, pooled.playId, "the source has the newest id");
            }
            sound.randomPitch = true;
            sound.pitchRange = new Vector2(1.5f, 1.5f);
            Check.Near(1.75f, player.Play(sound, 1f, -1f).source.pitch, 1e-5f, "a random pitch from its range plus the offset");
            player.SilenceAll();
        }

        [GameTest]
        static IEnumerator HeldLoopsRunOutAtFiveAndALapsedSourceIsReusedFirst(GameTestContext context)
        {
            yield return FreshSalon();
            yield return FreeTheLoopPool();
            SoundPlayer player = SoundPlayer.Instance;
            AudioClip[] clips = SalonClips();
            var loops = new LoopSoundDefinition[6];
            var held = new PooledSoundSource[6];
            for (int i = 0; i < 6; ++i)
                loops[i] = Sound<LoopSoundDefinition>(clips[i % clips.Length], 0.5f);
            for (int frame = 0; frame < 5; ++frame)
            {
                for (int i = 0; i < 5; ++i)
                    held[i] = player.HoldLoop(loops[i], held[i]);
                yield return null;
            }
            for (int i = 0; i < 5; ++i)
                Check.IsTrue(held[i] != null && held[i].held && held[i].heldSound == loops[i], "loop " + i + " is held");
            Check.IsTrue(player.HoldLoop(loops[5], null) == null, "a sixth loop finds no source");

            // Loop 2 lapses; the others are renewed.
            PooledSoundSource lapsing = held[2];
            for (int frame = 0; frame < 30 && lapsing.held; ++frame)
            {
                for (int i = 0; i < 5; ++i)
                    if (i != 2)
                        held[i] = player.HoldLoop(loops[i], held[i]);
                yield return null;
            }
            Check.IsTrue(!lapsing.held, "the unrenewed loop was released");
            Check.IsTrue(player.HoldLoop(loops[5], null) == lapsing, "the next request gets the released source");

            // Another sound on a held source starts a fresh one.
            PooledSoundSource other = player.HoldLoop(loops[0], held[1]);
            Check.IsTrue(other == null, "no source is left for the other sound");
            player.ReleaseLoop(held[3]);
            other = player.HoldLoop(loops[0], held[1]);
            Check.IsTrue(other == held[3] && other != held[1] && held[1].heldSound == loops[1], "another sound starts a new source; the old keeps its own");
        }

        [GameTest]
        static IEnumerator AListenerRefusesPlainHoldsAndSilencesFarPlaces(GameTestContext context)
        {
            yield return FreshSalon();
            yield return FreeTheLoopPool();
            SoundPlayer player = SoundPlayer.Instance;
            Transform listener = context.Make("Test Listener").transform;
            listener.position = new Vector3(0f, 0f, 0f);
            var loop = Sound<LoopSoundDefinition>(SalonClips()[0], 0.5f);
            loop.distanceRange = new Vector2(1f, 20f);
            player.SetListener(listener);
            try
            {
                Check.IsTrue(player.HoldLoop(loop, null) == null, "a plain hold is refused with a listener");
                Check.IsTrue(player.HoldLoopAt(loop, null, new Vector3(25f, 0f, 0f)) == null, "a hold beyond the distance finds none");
                PooledSoundSource near = player.HoldLoopAt(loop, null, new Vector3(5f, 1f, 0f));
                Check.IsTrue(near != null && near.cachedTransform.position == new Vector3(5f, 1f, 0f), "a near hold plays at its place");
                Check.IsTrue(player.HoldLoopAt(loop, near, new Vector3(6f, 1f, 0f)) == near && near.cachedTransform.position.x == 6f,
                             "a renewal moves it");
                var chirp = Sound<OneShotSoundDefinition>(SalonClips()[1], 1f);
                chirp.distanceRange = new Vector2(1f, 20f);
                chirp.protectWhilePlaying = true;
                int before = player.lastPlayId;
                player.PlayAt(chirp, new Vector3(30f, 0f, 0f));
                Check.AreEqual(before, player.lastPlayId, "a far one-shot plays nothing");
                player.PlayAt(chirp, new Vector3(3f, 0f, 0f));
                PooledSoundSource placed = player.oneShotSources[player.nextOneShotIndex];
                Check.IsTrue(placed.playId == player.lastPlayId && placed.protectWhilePlaying && !placed.exemptFromMute,
                             "a positional one-shot takes the sound's flags as a plain one does");
                Check.IsTrue(placed.cachedTransform.position == new Vector3(3f, 0f, 0f), "at its place");
            }
            finally
            {
                player.SetListener(null);
            }
        }

        [GameTest]
        static IEnumerator SoundCallsUseTheDefaultVolumeAndPanFromTheScreen(GameTestContext context)
        {
            yield return FreshSalon();
            AudioClip clip = SalonClips()[1];
            // (sound's volume, call's volume) -> source volume
            float[,] volumes = { { 0.8f, 0f, 0.8f }, { 0.8f, -1f, 0.8f }, { 1f, 0.5f, 0.5f }, { 0.8f, 0.5f, 0.4f }, { 1f, 0f, 1f } };
            for (int i = 0; i < volumes.GetLength(0); ++i)
            {
                PooledSoundSource pooled = SoundHelpers.PlaySound(Sound<OneShotSoundDefinition>(clip, volumes[i, 0]), 0.3f, volumes[i, 1]);
                Check.Near(volumes[i, 2], pooled.source.volume, 1e-5f, "volume " + volumes[i, 1] + " of a sound at " + volumes[i, 0]);
                Check.Near(0.3f, pooled.source.panStereo, 1e-5f, "the call's pan");
            }
            Check.IsTrue(SoundHelpers.PlaySound(null) == null, "no sound, no source");
            var destroyed = Sound<OneShotSoundDefinition>(clip, 1f);
            UnityDestroy(destroyed);
            Check.IsTrue(SoundHelpers.PlaySound(destroyed) == null, "a destroyed sound counts as absent");

            float width = Screen.width;
            float[,] pans = { { 0f, -0.4f }, { width, 0.4f }, { width / 2f, 0f }, { -width / 2f, -0.8f } };
            for (int i = 0; i < pans.GetLength(0); ++i)
                Check.Near(pans[i, 1], SoundHelpers.ScreenXToPan(pans[i, 0]), 1e-5f, "pan at " + pans[i, 0]);
            float[,] semitones = { { 12f, 1.99993f }, { -12f, 0.50002f }, { 0f, 1f }, { 1f, 1.05946f } };
            for (int i = 0; i < semitones.GetLength(0); ++i)
                Check.Near(semitones[i, 1], SoundHelpers.SemitonesToPitch(semitones[i, 0]), 2e-5f, semitones[i, 0] + " semitones");
            SoundPlayer.Instance.SilenceAll();
        }

        static void UnityDestroy(VelmoEngine.Object target)
        {
            VelmoEngine.Object.DestroyImmediate(target);
        }

        [GameTest]
        static IEnumerator PlaySoundOnKeepsOneSourceWhenGivenItsOwnResult(GameTestContext context)
        {
            yield return FreshSalon();
            yield return FreeTheLoopPool();
            var loop = Sound<LoopSoundDefinition>(SalonClips()[0], 0.5f);
            PooledSoundSource kept = null;
            var seen = new HashSet<PooledSoundSource>();
            for (int frame = 0; frame < 4; ++frame)
            {
                kept = SoundHelpers.PlaySoundOn(loop, kept, -0.2f, 0.7f, 1.5f);
                seen.Add(kept);
                Check.Near(0.7f, kept.volumeScale, 1e-5f, "the call's volume scale");
                Check.Near(1.5f, kept.source.pitch, 1e-5f, "the call's pitch wins");
                Check.Near(-0.2f, kept.source.panStereo, 1e-5f, "the call's pan");
                yield return null;
            }
            Check.AreEqual(1, seen.Count, "one source kept alive");
            var fresh = new HashSet<PooledSoundSource>();
            for (int frame = 0; frame < 4; ++frame)
                fresh.Add(SoundHelpers.PlaySoundOn(loop, null, 0f));
            Check.AreEqual(4, fresh.Count, "none passed each time starts a new source each time");
            Check.IsTrue(!fresh.Contains(kept), "beside the kept one");
        }

        // A sound set of the test's own: each kind's sound with its own clip.
        static SalonSoundSet TestSoundSet(GameTestContext context, AudioClip[] clips)
        {
            var set = context.Make("Test Sound Set").AddComponent<SalonSoundSet>();
            set.sequenceSoundA = Sound<OneShotSoundDefinition>(clips[1], 1f);
            set.sequenceSoundB = Sound<OneShotSoundDefinition>(clips[2], 1f);
            set.sequenceSoundC = Sound<OneShotSoundDefinition>(clips[3], 1f);
            set.sequenceSoundD = Sound<OneShotSoundDefinition>(clips[4], 1f);
            return set;
        }

        static StepSequence Steps(float offset, params float[] timeKindPairs)
        {
            var steps = ScriptableObject.CreateInstance<StepSequence>();
            steps.startOffset = offset;
            steps.panCurve = new AnimationCurve(new Keyframe(0f, -0.5f), new Keyframe(1f, 0.5f));
            steps.volumeCurve = new AnimationCurve(new Keyframe(0f, 0.5f), new Keyframe(1f, 1f));
            steps.events = new List<SoundEvent>();
            for (int i = 0; i < timeKindPairs.Length; i += 2)
                steps.events.Add(new SoundEvent { time = timeKindPairs[i], kind = (int)timeKindPairs[i + 1] });
            return steps;
        }

        [GameTest]
        static IEnumerator ASequencePlaysItsEventsInTimeOrderOneAFrame(GameTestContext context)
        {
            yield return FreshSalon();
            AudioClip[] clips = SalonClips();
            SoundPlayer player = SoundPlayer.Instance;
            // Stored out of order; kind 5 has no sound; two events at 0.3 s.
            StepSequence steps = Steps(0.1f, 0.3f, 1, 0.2f, 2, 0f, 0, 0.1f, 5, 0.3f, 1);
            var sequence = new SoundSequencePlayer(steps, TestSoundSet(context, clips));
            Check.Near(0.3f, sequence.duration, 1e-6f, "the duration is the last event's time");
            Check.Near(0.3f, steps.events[0].time, 0f, "the asset's own list keeps its order");
            var played = new List<string>();
            var frames = new List<int>();
            int frame = 0;
            for (; frame < 60 && !sequence.finished; ++frame)
            {
                int id = player.lastPlayId, index = sequence.nextIndex;
                float elapsed = sequence.elapsed;
                sequence.Update();
                if (player.lastPlayId != id)
                {
                    PooledSoundSource pooled = player.oneShotSources[player.nextOneShotIndex];
                    played.Add(pooled.source.clip.name);
                    frames.Add(frame);
                    float t = elapsed / 0.3f;
                    Check.Near(steps.panCurve.Evaluate(t), pooled.source.panStereo, 1e-5f, "the pan at " + t);
                    Check.Near(steps.volumeCurve.Evaluate(t), pooled.source.volume, 1e-5f, "the volume at " + t);
                    Check.IsTrue(elapsed >= sequence.events[index].time + 0.1f, "not before its time plus the offset");
                }
                yield return null;
            }
            Check.IsTrue(sequence.finished, "the sequence finished");
            Check.AreEqual(5, sequence.nextIndex, "every event counted, the silent one too");
            string expected = string.Join(",", new[] { clips[1].name, clips[2].name, clips[4].name, clips[4].name });
            Check.AreEqual(expected, string.Join(",", played.ToArray()), "the sounds in time order");
            Check.AreEqual(frames[2] + 1, frames[3], "events of one time play on consecutive frames");
            player.SilenceAll();
        }

        [GameTest]
        static IEnumerator AnEmptySequenceWarnsOnceAndOneAtTimeZeroReadsItsCurvesAtZero(GameTestContext context)
        {
            yield return FreshSalon();
            AudioClip[] clips = SalonClips();
            var warnings = new List<string>();
            LogMessageHandler handler = (message, trace, type) => { if (type == LogType.Warning) warnings.Add(message); };
            Application.AddMainThreadLogHandler(handler);
            SoundSequencePlayer empty;
            try
            {
                empty = new SoundSequencePlayer(Steps(0f), TestSoundSet(context, clips));
                empty.Update();
                empty.Update();
            }
            finally
            {
                Application.RemoveMainThreadLogHandler(handler);
            }
            Check.AreEqual(1, warnings.Count, "one warning for an empty sequence");
            Check.IsTrue(empty.finished, "it is finished at once");

            SoundPlayer player = SoundPlayer.Instance;
            var atZero = new SoundSequencePlayer(Steps(0f, 0f, 0, 0f, 2), TestSoundSet(context, clips));
            Check.Near(0f, atZero.duration, 0f, "events all at 0 give no length");
            atZero.Update();
            PooledSoundSource first = player.oneShotSources[player.nextOneShotIndex];
            Check.IsTrue(first.source.clip == clips[1], "the first event plays on the first update");
            Check.Near(0.5f, first.source.volume, 1e-5f, "the volume curve at 0, not at 0/0");
            Check.Near(-0.5f, first.source.panStereo, 1e-5f, "the pan curve at 0");
            yield return null;
            atZero.Update();
            Check.IsTrue(atZero.finished && !float.IsNaN(player.oneShotSources[player.nextOneShotIndex].source.volume),
                         "the second plays a frame later and the sequence ends");
            player.SilenceAll();
        }

        [GameTest]
        static IEnumerator AOneShotObjectPlaysHiddenAndGoesWhenItsClipHasPlayed(GameTestContext context)
        {
            yield return FreshSalon();
            AudioClip[] clips = SalonClips();
            var tick = Sound<OneShotSoundDefinition>(clips[1], 0.7f);
            OneShotSoundObject once = OneShotSoundObject.Create(tick, false);
            Check.AreEqual(OneShotSoundObject.kHidden, once.gameObject.hideFlags, "hidden and never saved");
            Check.IsTrue(once.source.clip == clips[1] && once.source.isPlaying, "it plays the sound's clip");
            Check.Near(0.7f, once.source.volume, 1e-5f, "at the sound's volume");
            Check.Near(clips[1].length * 1000f, once.clipMilliseconds, 1e-2f, "the clip's length in milliseconds");
            yield return GameTestContext.WaitUntil(() => once == null, "the object to go after its clip", 60);

            OneShotSoundObject looping = OneShotSoundObject.Create(Sound<LoopSoundDefinition>(clips[0], 0.5f), true);
            context.Keep(looping);
            for (int frame = 0; frame < 12; ++frame)
                yield return null;
            Check.IsTrue(looping != null && looping.source.isPlaying, "a looping one stays");
            looping.Remove();
            yield return null;
            Check.IsTrue(looping == null, "until it is removed");
        }

        [GameTest]
        static IEnumerator SilencingAndFadingGoByIdAndSilenceAllSparesTheExempt(GameTestContext context)
        {
            yield return FreshSalon();
            SoundPlayer player = SoundPlayer.Instance;
            AudioClip[] clips = SalonClips();
            PooledSoundSource a = player.Play(Sound<OneShotSoundDefinition>(clips[1], 0.9f), 1f, -1f);
            PooledSoundSource b = player.Play(Sound<OneShotSoundDefinition>(clips[2], 0.9f), 1f, -1f);
            PooledSoundSource c = player.Play(Sound<OneShotSoundDefinition>(clips[3], 0.9f), 1f, -1f);
            player.SilenceById(a.playId);
            Check.Near(0f, a.source.volume, 0f, "the sound of that id is silenced");
            Check.Near(0.9f, b.source.volume, 0f, "the others are not");
            player.FadeOutById(b.playId, 0.2f);
            yield return GameTestContext.WaitUntil(() => b.source.volume == 0f, "the faded sound to reach silence", 12);
            Check.Near(0.9f, c.source.volume, 0f, "a fade by id leaves the others");
            c.exemptFromMute = true;
            PooledSoundSource d = player.Play(Sound<OneShotSoundDefinition>(clips[4], 0.9f), 1f, -1f);
            player.SilenceAll();
            Check.IsTrue(c.source.volume == 0.9f && d.source.volume == 0f, "silence-all spares an exempt source");
            player.Stop(c);
            player.Stop(null);
            Check.IsTrue(!c.source.isPlaying, "a stopped source plays no more");
        }
    }
}
