using System;
using VelmoEngine;
using VelmoEngine.Audio;

namespace KavoSalon
{
    [Serializable]
    public class MusicTrack
    {
        public AudioClip clip;
        public float bpm = 120f;
    }

    // The tracks a scene's music player reads.
    public class MusicLibrary : ScriptBehaviour
    {
        public MusicTrack[] tracks;

        public static MusicLibrary On(GameObject holder)
        {
            if (holder == null)
                return null;
            MusicLibrary library = holder.GetComponent<MusicLibrary>();
            return library != null ? library : holder.AddComponent<MusicLibrary>();
        }
    }

    public static class MusicPreference
    {
        public const string kKey = "MusicEnabled";

        // On unless the preferences say otherwise.
        public static bool MusicEnabled
        {
            get { return EnabledUnder(kKey); }
        }

        public static bool EnabledUnder(string key)
        {
            return !PlayerPrefs.HasKey(key) || PlayerPrefs.GetInt(key, 0) != 0;
        }
    }

    // The salon's playlist: each track loops until the next is asked for,
    // with a silent slot after the last. Two sources on the salon camera
    // cross-fade; every track's position is kept for the whole process.
    [Serializable]
    public class MusicPlayer : ManagedModule
    {
        public GameObject libraryHolder;
        public MusicTrack[] tracks;
        public float musicVolume = 0.35f;
        public float crossFadeDuration = 1f;
        [NonSerialized] public AudioSource currentSource;
        public bool musicEnabled;
        [NonSerialized] public AudioSource otherSource;
        public float fadeStartTime = float.NegativeInfinity;
        public float fadeOutDuration = -1f;
        public float fadeFromCurrent;
        public float fadeFromOther;

        public static int currentTrack;
        public static int[] savedSamples;

        public override void OnAttach()
        {
            if (Application.isPlaying)
                LoadTracks();
        }

        public override void OnModuleStart()
        {
            GameController root = owner as GameController;
            if (root != null && root.cameraModule != null && root.cameraModule.camera != null)
                CreateSources(root.cameraModule.camera.gameObject);
        }

        public override void OnModuleUpdate()
        {
            UpdateFades();
        }

        public void LoadTracks()
        {
            MusicLibrary library = MusicLibrary.On(libraryHolder);
            tracks = library != null && library.tracks != null ? library.tracks : new MusicTrack[0];
        }

        public void CreateSources(GameObject holder)
        {
            currentSource = MakeSource(holder);
            otherSource = MakeSource(holder);
            musicEnabled = MusicPreference.MusicEnabled;
            if (savedSamples == null || savedSamples.Length != TrackCount)
            {
                savedSamples = new int[TrackCount];
                AudioClip first = TrackCount > 0 ? tracks[0].clip : null;
                if (first != null)
                    savedSamples[0] = VelmoEngine.Random.Range(Mathf.RoundToInt(0.2f * first.samples), Mathf.RoundToInt(0.8f * first.samples));
            }
        }

        AudioSource MakeSource(GameObject holder)
        {
            AudioSource source = holder.AddComponent<AudioSource>();
            source.playOnAwake = false;
            source.volume = musicVolume;
            source.loop = true;
            source.spatialBlend = 0f;
            return source;
        }

        public int TrackCount { get { return tracks != null ? tracks.Length : 0; } }
        public int CurrentTrackIndex { get { return currentTrack; } }
        public bool IsSilentSlot { get { return currentTrack >= TrackCount; } }
        bool OnTrack { get { return currentTrack >= 0 && currentTrack < TrackCount; } }
        bool FadeRuns { get { return !float.IsNegativeInfinity(fadeStartTime); } }
        public bool IsFadingOut { get { return FadeRuns && fadeOutDuration > 0f; } }
        public bool IsCrossFading { get { return FadeRuns && fadeOutDuration < 0f; } }
        public bool IsPlaying { get { return musicEnabled && currentSource != null && currentSource.isPlaying; } }
        public float CurrentBpm { get { return OnTrack ? tracks[currentTrack].bpm : 0f; } }
        public float Volume { get { return currentSource != null ? currentSource.volume : 0f; } }
        public float Pan { get { return currentSource != null ? currentSource.panStereo : 0f; } }

        public void SetVolume(float value)
        {
            if (currentSource != null && !IsCrossFading)
                currentSource.volume = value;
        }

        public void SetPan(float value)
        {
            if (currentSource != null)
                currentSource.panStereo = value;
        }

        public float BeatPhase()
        {
            if (!OnTrack || currentSource == null || tracks[currentTrack].bpm <= 0f)
                return 0f;
            float period = 60f / tracks[currentTrack].bpm;
            return currentSource.time % period / period;
        }

        public void UpdateFades()
        {
            if (!musicEnabled)
                return;
            if (!FadeOutStep())
                CrossFadeStep();
        }

        public void PlayCurrentTrack()
        {
            if (OnTrack)
                PlayClip(tracks[currentTrack].clip, savedSamples[currentTrack]);
        }

        public void NextTrack()
        {
            int n = TrackCount;
            SaveTrackPosition();
            currentTrack += 1;
            if (currentTrack == n)
            {
                FadeOutAll(crossFadeDuration);
                return;
            }
            if (currentTrack > n)
                currentTrack = 0;
            PlayCurrentTrack();
        }

        public void PlayClip(AudioClip clip, int samplePosition)
        {
            if (!musicEnabled || currentSource == null)
                return;
            if (clip != currentSource.clip)
            {
                if (currentSource.clip != null)
                    StartCrossFade();
                currentSource.clip = clip;
                currentSource.timeSamples = samplePosition;
            }
            else if (currentSource.isPlaying)
            {
                return;
            }
            currentSource.Play();
        }

        public void StartCrossFade()
        {
            if (IsFadingOut)
                return;
            AudioSource swap = currentSource;
            currentSource = otherSource;
            otherSource = swap;
            fadeStartTime = Time.time;
            fadeOutDuration = -1f;
            currentSource.volume = 0f;
        }

        public void FadeOutAll(float duration)
        {
            if (duration <= 0f)
                return;
            fadeOutDuration = duration;
            fadeStartTime = Time.time;
            fadeFromCurrent = currentSource != null ? currentSource.volume : 0f;
            fadeFromOther = otherSource != null ? otherSource.volume : 0f;
        }

        bool CrossFadeStep()
        {
            if (!IsCrossFading || currentSource == null)
                return false;
            float t = crossFadeDuration > 0f ? (Time.time - fadeStartTime) / crossFadeDuration : 1f;
            if (t > 0.99f)
            {
                otherSource.Stop();
                currentSource.volume = musicVolume;
                fadeStartTime = float.NegativeInfinity;
                return true;
            }
            otherSource.volume = Mathf.Lerp(musicVolume, 0f, t);
            currentSource.volume = Mathf.Lerp(0f, musicVolume, t);
            return true;
        }

        bool FadeOutStep()
        {
            if (!IsFadingOut || currentSource == null)
                return false;
            float t = (Time.time - fadeStartTime) / fadeOutDuration;
            if (t > 0.99f)
            {
                StopAll();
                return true;
            }
            currentSource.volume = Mathf.Lerp(fadeFromCurrent, 0f, t);
            otherSource.volume = Mathf.Lerp(fadeFromOther, 0f, t);
            return true;
        }

        public void SaveTrackPosition()
        {
            if (!OnTrack || currentSource == null)
                return;
            if (savedSamples == null || savedSamples.Length != TrackCount)
                savedSamples = new int[TrackCount];
            savedSamples[currentTrack] = currentSource.timeSamples;
        }

        public void StopAll()
        {
            fadeStartTime = float.NegativeInfinity;
            fadeOutDuration = -1f;
            if (currentSource != null)
                currentSource.Stop();
            if (otherSource != null)
                otherSource.Stop();
        }

        public void OnMusicSettingChanged(bool ignore)
        {
            if (ignore)
                return;
            bool enabled = MusicPreference.MusicEnabled;
            if (musicEnabled && !enabled)
                StopAll();
            musicEnabled = enabled;
        }

        public void DestroySource()
        {
            if (currentSource != null)
                VelmoEngine.Object.Destroy(currentSource);
            currentSource = null;
        }
    }

    // The menu's tune: the library's first track, looping; it starts late
    // after an arrival from the loader, fades in after a return and goes on
    // where it stopped on the last visit.
    [Serializable]
    public class MenuMusicTrack : ManagedModule
    {
        public const string kSourceName = "Menu Music";
        public const float kWrapMargin = 3f;

        public AudioClip clip;
        public GameObject libraryHolder;
        public AudioMixerGroup outputGroup;
        public AudioMixerSnapshot titleSnapshot;
        public AudioMixerSnapshot pickerSnapshot;
        public SoundDefinition arrivalSound;
        public float bpm = 115f;
        [NonSerialized] public AudioSource source;
        public float volume = 0.9f;
        public float fadeFrom;
        public float fadeTo;
        public float fadeDuration;
        public float fadeStartTime;
        public float startTime;
        public float musicTime;
        public float startDelay = 1.2f;
        public bool musicEnabled;
        public bool stopWhenFaded;
        public bool fading;
        public bool pendingStart = true;

        public static float savedTime;

        public override void OnAttach()
        {
            LoadTrack();
        }

        public override void OnModuleStart()
        {
            CreateSource();
        }

        public override void OnModuleUpdate()
        {
            UpdateMusic();
        }

        public void LoadTrack()
        {
            startTime = Time.time;
            MusicLibrary library = MusicLibrary.On(libraryHolder);
            if (library != null && library.tracks != null && library.tracks.Length > 0)
            {
                clip = library.tracks[0].clip;
                bpm = library.tracks[0].bpm;
            }
        }

        public void CreateSource()
        {
            musicEnabled = MusicPreference.MusicEnabled;
            bool arrived = GameSettings.previousLevel < GameSettings.currentLevel;
            GameObject holder = new GameObject(kSourceName);
            source = holder.AddComponent<AudioSource>();
            source.clip = clip;
            source.loop = true;
            source.spatialBlend = 0f;
            source.outputAudioMixerGroup = outputGroup;
            source.playOnAwake = false;
            source.volume = arrived ? volume : 0f;
            if (arrived)
                SoundHelpers.PlaySound(arrivalSound);
            else if (musicEnabled)
                StartMusic(1f);
        }

        public void StartMusic(float duration)
        {
            fadeTo = volume;
            fadeStartTime = Time.time;
            fadeDuration = duration;
            fadeFrom = source.volume;
            if (!source.isPlaying)
            {
                source.time = WrappedStart(savedTime, clip != null ? clip.length : 0f);
                source.Play();
            }
            fading = duration > 0f;
            if (!fading)
                source.volume = volume;
            musicTime = source.time;
        }

        // The saved time wrapped into the clip less its last seconds.
        public static float WrappedStart(float saved, float length)
        {
            float span = length - kWrapMargin;
            return span > 0f ? saved % span : 0f;
        }

        public void FadeOutAndStop(float duration)
        {
            if (source == null || !source.isPlaying)
                return;
            fadeStartTime = Time.time;
            fadeFrom = source.volume;
            fadeTo = 0f;
            fadeDuration = duration;
            stopWhenFaded = fading = true;
        }

        public void LimitVolume(float value)
        {
            fadeTo = Mathf.Min(value, volume);
            fading = true;
        }

        public void UpdateMusic()
        {
            if (source == null)
                return;
            float now = Time.time;
            if (musicEnabled && pendingStart && now >= startTime + startDelay)
            {
                StartMusic(0f);
                pendingStart = false;
            }
            if (fading)
            {
                float t = fadeDuration > 0f ? (now - fadeStartTime) / fadeDuration : 1f;
                source.volume = Mathf.Clamp01(Mathf.Lerp(fadeFrom, fadeTo, t));
                if (Mathf.Approximately(source.volume, fadeTo))
                    fading = false;
            }
            if (stopWhenFaded && Mathf.Approximately(source.volume, fadeTo))
            {
                savedTime = source.time;
                source.Stop();
                stopWhenFaded = false;
            }
            musicTime += Time.deltaTime;
        }

        public void OnMusicSettingChanged(int flag)
        {
            if (!Application.isPlaying || flag == 1 || source == null)
                return;
            bool enabled = MusicPreference.MusicEnabled;
            if (enabled == musicEnabled)
                return;
            musicEnabled = enabled;
            if (enabled)
                StartMusic(0.1f);
            else
                FadeOutAndStop(0.1f);
        }

        public float Bpm { get { return bpm; } }
        public bool IsMusicEnabled { get { return musicEnabled; } }
        public bool IsFadedOut { get { return fadeTo == 0f; } }

        public float BeatPhase(float beats)
        {
            if (bpm <= 0f || beats <= 0f)
                return 0f;
            float period = beats * 60f / bpm;
            return musicTime % period / period;
        }
    }
}
