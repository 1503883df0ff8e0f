using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The salon's playlist, the menu tune and the radio.
    public static class SalonMusicTests
    {
        // A playlist of the salon's three tracks on sources of the test's
        // own; the process-wide track and positions are put back after.
        sealed class Playlist : IDisposable
        {
            public readonly MusicPlayer music = new MusicPlayer();
            readonly int savedTrack = MusicPlayer.currentTrack;
            readonly int[] savedSamples = MusicPlayer.savedSamples;

            public Playlist(GameTestContext context)
            {
                music.tracks = GameController.GetRoot().musicPlayer.tracks;
                music.musicVolume = 0.4f;
                music.crossFadeDuration = 0.5f;
                MusicPlayer.savedSamples = null;
                MusicPlayer.currentTrack = 0;
                music.CreateSources(context.Make("Test Music"));
                music.musicEnabled = true;
            }

            public void Dispose()
            {
                music.StopAll();
                MusicPlayer.currentTrack = savedTrack;
                MusicPlayer.savedSamples = savedSamples;
            }
        }

        [GameTest]
        static IEnumerator TheFirstStartLiesInTheMiddleOfTrackZero(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            MusicPlayer salon = GameController.GetRoot().musicPlayer;
            Check.AreEqual(3, salon.TrackCount, "the salon's library has three tracks");
            float[] bpms = { 90f, 115f, 120f };
            for (int i = 0; i < 3; ++i)
                Check.Near(bpms[i], salon.tracks[i].bpm, 0f, "track " + i + "'s tempo");
            int samples = salon.tracks[0].clip.samples;
            for (int run = 0; run < 20; ++run)
                using (var list = new Playlist(context))
                {
                    int start = MusicPlayer.savedSamples[0];
                    Check.IsTrue(start >= Mathf.RoundToInt(0.2f * samples) && start < Mathf.RoundToInt(0.8f * samples),
                                 "start " + start + " of " + samples);
                    Check.AreEqual(0, MusicPlayer.savedSamples[1] + MusicPlayer.savedSamples[2], "the others start at 0");
                    int[] kept = MusicPlayer.savedSamples;
                    list.music.CreateSources(context.Make("Second Visit"));
                    Check.IsTrue(ReferenceEquals(kept, MusicPlayer.savedSamples), "a later visit keeps the saved positions");
                }
        }

        [GameTest]
        static IEnumerator FromTheLastTrackToTheSilentSlotAndBackToTrackZeroWhereItWas(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            using (var list = new Playlist(context))
            {
                MusicPlayer music = list.music;
                MusicPlayer.savedSamples[0] = 12345;
                MusicPlayer.currentTrack = 2;
                music.currentSource.clip = music.tracks[2].clip;
                music.currentSource.Play();
                music.NextTrack();
                Check.IsTrue(music.IsSilentSlot && music.CurrentTrackIndex == 3, "after the last track the silent slot");
                Check.IsTrue(music.IsFadingOut, "both sources fade out");
                Check.Near(0f, music.CurrentBpm, 0f, "no tempo in the silent slot");
                float started = Time.time;
                float previous = music.Volume;
                while (music.IsFadingOut)
                {
                    Check.IsTrue(Time.time - started < 0.6f, "the fade ends within its duration");
                    music.UpdateFades();
                    Check.IsTrue(music.Volume <= previous, "the volume falls");
                    previous = music.Volume;
                    yield return null;
                }
                Check.IsTrue(!music.currentSource.isPlaying && !music.otherSource.isPlaying, "both stopped");
                music.NextTrack();
                Check.AreEqual(0, music.CurrentTrackIndex, "then track 0");
                Check.IsTrue(music.currentSource.clip == music.tracks[0].clip, "track 0's clip");
                Check.AreEqual(12345, music.currentSource.timeSamples, "from its saved sample");
                Check.IsTrue(music.IsCrossFading, "faded in from the previous source");
            }
        }

        [GameTest]
        static IEnumerator ACrossFadeEndsWhenNinetyNinePercentHavePassed(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            using (var list = new Playlist(context))
            {
                MusicPlayer music = list.music;
                music.PlayCurrentTrack();
                music.NextTrack();
                AudioSource incoming = music.currentSource, outgoing = music.otherSource;
                Check.IsTrue(incoming.clip == music.tracks[1].clip && outgoing.clip == music.tracks[0].clip, "track 1 comes in over track 0");
                // (share of the fade passed) -> incoming, outgoing volume
                float[,] steps = { { 0.5f, 0.2f, 0.2f }, { 0.98f, 0.392f, 0.008f } };
                for (int i = 0; i < steps.GetLength(0); ++i)
                {
                    music.fadeStartTime = Time.time - steps[i, 0] * music.crossFadeDuration;
                    music.UpdateFades();
                    Check.Near(steps[i, 1], incoming.volume, 1e-3f, "incoming at " + steps[i, 0]);
                    Check.Near(steps[i, 2], outgoing.volume, 1e-3f, "outgoing at " + steps[i, 0]);
                }
                music.fadeStartTime = Time.time - 0.992f * music.crossFadeDuration;
                music.UpdateFades();
                Check.Near(0.4f, incoming.volume, 0f, "the volume jumps to its end");
                Check.IsTrue(!outgoing.isPlaying && !music.IsCrossFading, "the outgoing track stops and the fade ends");
                music.SetVolume(0.1f);
                Check.Near(0.1f, music.Volume, 0f, "the volume is set outside a fade");
                music.StartCrossFade();
                music.SetVolume(0.3f);
                Check.Near(0f, music.Volume, 0f, "but not during a cross-fade");
                AudioSource current = music.currentSource;
                music.DestroySource();
                yield return null;
                Check.IsTrue(music.currentSource == null && current == null, "the teardown destroys the current source");
            }
        }

        [GameTest]
        static IEnumerator MusicIsOnWithoutAPreferenceAndOffAtZero(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            Check.IsTrue(MusicPreference.EnabledUnder("Test Music Never Stored"), "no preference: on");
            string key = "Test Music Preference";
            // stored value -> on
            int[,] stored = { { 0, 0 }, { 1, 1 }, { 7, 1 } };
            for (int i = 0; i < stored.GetLength(0); ++i)
            {
                PlayerPrefs.SetInt(key, stored[i, 0]);
                Check.AreEqual(stored[i, 1] != 0, MusicPreference.EnabledUnder(key), "stored " + stored[i, 0]);
            }
            using (var list = new Playlist(context))
            {
                MusicPlayer music = list.music;
                music.musicEnabled = false;
                music.PlayClip(music.tracks[1].clip, 0);
                Check.IsTrue(music.currentSource.clip == null && !music.currentSource.isPlaying, "with music off a clip does not play");
                bool wasOn = MusicPreference.MusicEnabled;
                PlayerPrefs.SetInt(MusicPreference.kKey, 0);
                music.musicEnabled = true;
                music.PlayCurrentTrack();
                music.OnMusicSettingChanged(true);
                Check.IsTrue(music.musicEnabled && music.currentSource.isPlaying, "an ignored change changes nothing");
                music.OnMusicSettingChanged(false);
                Check.IsTrue(!music.musicEnabled && !music.currentSource.isPlaying, "switched off, the music stops");
                PlayerPrefs.SetInt(MusicPreference.kKey, wasOn ? 1 : 0);
            }
        }

        [GameTest]
        static IEnumerator TheMenuTuneResumesWrappedWithAFadeAndKeepsItsBeat(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            int previous = GameSettings.previousLevel, current = GameSettings.currentLevel;
            float saved = MenuMusicTrack.savedTime;
            var tune = new MenuMusicTrack();
            try
            {
                GameObject holder = context.Make("Test Menu Library");
                MusicLibrary.On(holder).tracks = GameController.GetRoot().musicPlayer.tracks;
                tune.libraryHolder = holder;
                tune.LoadTrack();
                AudioClip clip = tune.clip;
                Check.IsTrue(clip == GameController.GetRoot().musicPlayer.tracks[0].clip && tune.Bpm == 90f, "the library's first track and tempo");
                // A return from the salon: no arrival.
                GameSettings.previousLevel = GameScenes.Salon;
                GameSettings.currentLevel = GameScenes.Menu;
                MenuMusicTrack.savedTime = 10f;
                tune.CreateSource();
                context.Keep(tune.source);
                float expected = 10f % (clip.length - 3f);
                Check.Near(expected, tune.source.time, 0.02f, "the saved time wrapped into the length less 3 s");
                Check.IsTrue(tune.source.isPlaying && tune.fading && tune.fadeDuration == 1f && tune.fadeTo == tune.volume, "a 1 s fade in");
                Check.Near(0f, tune.source.volume, 0f, "from silence");
                Check.Near(0.5f, MenuMusicTrack.WrappedStart(3.5f, 4f), 1e-5f, "3.5 s in a 4 s clip: 0.5");
                Check.Near(0f, MenuMusicTrack.WrappedStart(2f, 2.5f), 0f, "a clip shorter than the margin starts at 0");

                tune.bpm = 115f;
                float period = 240f / 115f;
                Check.Near(2.087f, period, 1e-3f, "four beats at 115");
                // music time -> phase of four beats
                float[,] phases = { { 0f, 0f }, { period / 2f, 0.5f }, { period * 1.25f, 0.25f } };
                for (int i = 0; i < phases.GetLength(0); ++i)
                {
                    tune.musicTime = phases[i, 0];
                    Check.Near(phases[i, 1], tune.BeatPhase(4f), 1e-4f, "phase at " + phases[i, 0]);
                }
                tune.FadeOutAndStop(0.1f);
                yield return GameTestContext.WaitUntil(() => { tune.UpdateMusic(); return !tune.source.isPlaying; }, "the tune to fade out and stop", 20);
                Check.IsTrue(tune.IsFadedOut && tune.source.volume == 0f, "faded out");
            }
            finally
            {
                GameSettings.previousLevel = previous;
                GameSettings.currentLevel = current;
                MenuMusicTrack.savedTime = saved;
            }
        }

        [GameTest]
        static IEnumerator TheRadioFollowsTheCameraAndDancesOneLoopABeat(GameTestContext context)
        {
            // camera x - radio x -> volume, pan
            float[,] mixes = { { 10f, 0.2625f, 0.125f }, { -10f, 0.2625f, -0.125f }, { 0f, 0.35f, 0f }, { 20f, 0f, 0.5f }, { 30f, 0f, 1.125f } };
            for (int i = 0; i < mixes.GetLength(0); ++i)
            {
                Vector2 mix = RadioProp.VolumeAndPan(mixes[i, 0] + 2f, 2f);
                Check.Near(mixes[i, 1], mix.x, 1e-5f, "volume " + mixes[i, 0] + " units away");
                Check.Near(mixes[i, 2], mix.y, 1e-5f, "pan " + mixes[i, 0] + " units away");
            }
            Check.Near(1f, RadioProp.DanceSpeed(120f, 60f / 0.5f), 0f, "120 bpm with half-second clips");
            Check.Near(0f, RadioProp.DanceSpeed(0f, 120f), 0f, "no tempo, no dance");
            Check.Near(-0.5f * 0.8f, RadioProp.DialZ(0.8f, 2, 4), 1e-6f, "track 2 of 4");

            yield return SalonRootTests.LoadSalon();
            RadioProp radio = GameScene.FindTransform("Radio").GetComponent<RadioProp>();
            GameController root = GameController.GetRoot();
            Check.IsTrue(radio.music == root.musicPlayer && radio.controller == root, "the radio drives the salon's music");
            Check.Near(120f, radio.clipBeatsPerMinute, 1e-3f, "half-second dance clips");
            Check.Near(root.musicPlayer.CurrentBpm / 120f, radio.danceA.speed, 1e-5f, "the dance runs at the track's tempo");
            Check.IsTrue(!radio.dialRangeCollider.enabled, "the dial's range is switched off");
            Check.Near(0.4f, radio.dialBounds.size.x, 1e-4f, "its width sets the travel");
            yield return null;
            Vector2 expected = RadioProp.VolumeAndPan(root.cameraModule.camera.transform.position.x, radio.transform.position.x);
            Check.Near(expected.x, root.musicPlayer.Volume, 2e-3f, "the music's volume follows the camera");
            Check.Near(expected.y, root.musicPlayer.Pan, 2e-3f, "and its pan");
        }

        // A tap on the radio: a touch that begins and ends on it.
        static IEnumerator Tap(ScriptedTouchSource provider, Vector2 at, int heldFrames)
        {
            provider.Queue(ScriptedTouchSource.Touch(QXTouch.kBegan, at));
            for (int i = 0; i < heldFrames; ++i)
            {
                provider.Queue(ScriptedTouchSource.Touch(QXTouch.kMoved, at));
            }
            provider.Queue(ScriptedTouchSource.Touch(QXTouch.kEnded, at));
            yield return GameTestContext.WaitUntil(() => provider.frames.Count == 0, "the tap's frames", heldFrames + 10);
            yield return null;
        }

        [GameTest]
        static IEnumerator TapsStepTheRadioThroughTheTracksAndOff(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            var provider = new ScriptedTouchSource[1];
            yield return SalonRootTests.ScriptTheSalonsTouches(provider);
            GameController root = GameController.GetRoot();
            RadioProp radio = GameScene.FindTransform("Radio").GetComponent<RadioProp>();
            MusicPlayer music = root.musicPlayer;
            int savedTrack = MusicPlayer.currentTrack;
            Vector3 screen = TouchInput.InputCamera.WorldToScreenPoint(radio.transform.position);
            var at = new Vector2(screen.x, screen.y);
            SoundPlayer player = SoundPlayer.Instance;
            try
            {
                MusicPlayer.currentTrack = 0;
                // track after the tap -> the sound the radio made
                var steps = new[] { new { track = 1, sound = radio.nextTrackSound }, new { track = 2, sound = radio.nextTrackSound },
                                    new { track = 3, sound = radio.switchOffSound }, new { track = 0, sound = radio.switchOnSound } };
                foreach (var step in steps)
                {
                    int id = player.lastPlayId;
                    yield return Tap(provider[0], at, 0);
                    Check.AreEqual(step.track, music.CurrentTrackIndex, "a tap steps to " + step.track);
                    Check.IsTrue(player.lastPlayId != id, "the tap made a sound");
                    PooledSoundSource made = Array.Find(player.oneShotSources, p => p.playId == player.lastPlayId);
                    Check.IsTrue(made != null && made.source.clip == step.sound.clips[0], "the tap to " + step.track + " played " + step.sound.name);
                    Check.Near(SoundHelpers.ScreenXToPan(at.x), made.source.panStereo, 1e-4f, "panned to the radio's place");
                    Check.AreEqual(step.track == 3, music.IsSilentSlot, "the radio is off after the last track");
                }
                yield return GameTestContext.WaitUntil(() => radio.shownTrack == 0 && radio.dialElapsed >= radio.dialDuration, "the dial's move", 30);
                Check.Near(0f, radio.dialRenderer.transform.localPosition.z, 1e-4f, "track 0's dial");
                yield return Tap(provider[0], at, 0);
                yield return GameTestContext.WaitUntil(() => radio.dialElapsed >= radio.dialDuration, "the dial's move to track 1", 30);
                Check.Near(RadioProp.DialZ(0.4f, 1, 3), radio.dialRenderer.transform.localPosition.z, 1e-3f, "track 1's dial");
                Check.Near(115f / 120f, radio.danceA.speed, 1e-4f, "the dance follows the new tempo");

                yield return Tap(provider[0], at, 8);
                Check.AreEqual(1, music.CurrentTrackIndex, "a touch held over 0.2 s changes nothing");
                yield return Tap(provider[0], new Vector2(5f, 5f), 0);
                Check.AreEqual(1, music.CurrentTrackIndex, "a tap away from the radio changes nothing");
            }
            finally
            {
                MusicPlayer.currentTrack = savedTrack;
            }
        }

        [GameTest]
        static IEnumerator AResumeReadsThePreferenceAndTheFinishFadesTheMusicOutAndKeepsItsPlace(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAfterEntrance();
            GameController root = GameController.GetRoot();
            MusicPlayer music = root.musicPlayer;
            int savedTrack = MusicPlayer.currentTrack;
            bool wasOn = MusicPreference.MusicEnabled;
            try
            {
                MusicPlayer.currentTrack = 0;
                music.PlayCurrentTrack();
                PlayerPrefs.SetInt(MusicPreference.kKey, 0);
                root.ApplicationPause(true);
                Check.IsTrue(music.IsPlaying, "pausing leaves the music");
                root.ApplicationPause(false);
                Check.IsTrue(!music.musicEnabled && !music.currentSource.isPlaying, "a resume with music switched off stops it");
                PlayerPrefs.SetInt(MusicPreference.kKey, 1);
                root.ApplicationPause(false);
                music.PlayCurrentTrack();
                Check.IsTrue(music.IsPlaying, "switched on again, the next start plays");

                music.currentSource.timeSamples = 4321;
                PooledSoundSource ambience = root.soundSetModule.soundSet.ambienceSource;
                Check.IsTrue(ambience != null && ambience.held, "the ambience is held while the salon runs");
                root.Finish();
                Check.AreEqual(4321, MusicPlayer.savedSamples[0], "the finish saves the track's place");
                Check.IsTrue(music.IsFadingOut && music.fadeOutDuration == 1f, "and fades the music out over 1 s");
                yield return GameTestContext.WaitUntil(() => !ambience.held, "the ambience to lapse once the finish began", 30);
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu, "the menu", 120);
            }
            finally
            {
                MusicPlayer.currentTrack = savedTrack;
                PlayerPrefs.SetInt(MusicPreference.kKey, wasOn ? 1 : 0);
            }
        }

        [GameTest]
        static IEnumerator AnArrivalFromTheLoaderPlaysItsSoundAndStartsTheTuneLate(GameTestContext context)
        {
            yield return SalonSoundTests.FreshSalon();
            int previous = GameSettings.previousLevel, current = GameSettings.currentLevel;
            bool wasOn = MusicPreference.MusicEnabled;
            var tune = new MenuMusicTrack();
            try
            {
                GameObject holder = context.Make("Test Menu Library");
                MusicLibrary.On(holder).tracks = GameController.GetRoot().musicPlayer.tracks;
                tune.libraryHolder = holder;
                tune.arrivalSound = SalonSoundTests.Sound<OneShotSoundDefinition>(SalonSoundTests.SalonClips()[3], 0.6f);
                PlayerPrefs.SetInt(MusicPreference.kKey, 1);
                GameSettings.previousLevel = GameScenes.Loader;
                GameSettings.currentLevel = GameScenes.Menu;
                SoundPlayer player = SoundPlayer.Instance;
                int id = player.lastPlayId;
                tune.LoadTrack();
                tune.CreateSource();
                context.Keep(tune.source);
                Check.IsTrue(player.lastPlayId != id && player.oneShotSources[player.nextOneShotIndex].source.clip == tune.arrivalSound.clips[0],
                             "the arrival sound plays");
                Check.IsTrue(!tune.source.isPlaying && tune.pendingStart && tune.source.volume == tune.volume, "the tune waits at full volume");
                tune.UpdateMusic();
                Check.IsTrue(!tune.source.isPlaying, "not before its delay");
                tune.startTime = Time.time - tune.startDelay;
                tune.UpdateMusic();
                Check.IsTrue(tune.source.isPlaying && !tune.pendingStart && !tune.fading, "then it starts at once");

                tune.OnMusicSettingChanged(1);
                PlayerPrefs.SetInt(MusicPreference.kKey, 0);
                tune.OnMusicSettingChanged(1);
                Check.IsTrue(tune.musicEnabled, "a change flagged 1 is ignored");
                tune.OnMusicSettingChanged(0);
                Check.IsTrue(!tune.musicEnabled && tune.stopWhenFaded && tune.fadeDuration == 0.1f, "switched off, the tune fades out");
                yield return GameTestContext.WaitUntil(() => { tune.UpdateMusic(); return !tune.source.isPlaying; }, "the tune to stop", 10);
                PlayerPrefs.SetInt(MusicPreference.kKey, 1);
                tune.OnMusicSettingChanged(0);
                Check.IsTrue(tune.musicEnabled && tune.source.isPlaying && tune.fading, "switched on, it fades in again");
            }
            finally
            {
                GameSettings.previousLevel = previous;
                GameSettings.currentLevel = current;
                PlayerPrefs.SetInt(MusicPreference.kKey, wasOn ? 1 : 0);
            }
        }

        [GameTest]
        static IEnumerator TheRadioSwitchesDanceClipsOnEveryBeat(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            RadioProp radio = GameScene.FindTransform("Radio").GetComponent<RadioProp>();
            MusicPlayer music = GameController.GetRoot().musicPlayer;
            yield return GameTestContext.WaitUntil(() => radio.dialElapsed >= radio.dialDuration && radio.lastBeatPhase >= 0f,
                                                   "the dial's first move to end", 30);
            Check.IsTrue(music.IsPlaying, "the first track plays");
            float toggle = radio.danceToggle;
            float phase = radio.lastBeatPhase;
            bool wrapped = false;
            for (int frame = 0; frame < 40 && !wrapped; ++frame)
            {
                yield return null;
                wrapped = music.BeatPhase() < phase || radio.danceToggle != toggle;
                if (!wrapped)
                    phase = radio.lastBeatPhase;
            }
            Check.IsTrue(wrapped, "a beat began within 40 frames (a beat at 90 bpm is 20)");
            yield return null;
            Check.Near(1f - toggle, radio.danceToggle, 0f, "a new beat switches the dance");
            string clip = radio.danceToggle == 1f ? RadioProp.kDanceClipB : RadioProp.kDanceClipA;
            Check.IsTrue(radio.radioAnimation.IsPlaying(clip), "and the radio cross-fades to " + clip);
        }
    }
}
