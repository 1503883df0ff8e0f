using System.Collections;
using VelmoEngine;

namespace KavoSalon
{
    // One audio source of the sound player's pools; a held loop runs its own
    // volume envelope from its owner's renewals.
    public class PooledSoundSource : ScriptBehaviour
    {
        public AudioSource source;
        public Transform cachedTransform;
        public bool held;
        public float holdStartTime;
        public float lastRenewTime;
        public float baseVolume = 1f;
        public bool exemptFromMute;
        public bool protectWhilePlaying;
        public bool resumePosition;
        public LoopSoundDefinition heldSound;
        public bool initialised;
        public int playId = -1;
        public float lastTime;
        public float volumeScale = 1f;
        // The player whose loop stock this source returns to.
        [System.NonSerialized] public SoundPlayer player;
        // A delayed start is waiting: the source counts as playing.
        [System.NonSerialized] public bool startPending;

        public void Init()
        {
            if (initialised)
                return;
            initialised = true;
            source = gameObject.AddComponent<AudioSource>();
            source.playOnAwake = false;
            cachedTransform = transform;
        }

        public void Play()
        {
            StopCoroutines();
            AudioClip clip = source.clip;
            source.time = resumePosition && clip != null && clip.length > 0f ? lastTime % clip.length : 0f;
            source.Play();
        }

        public void Silence()
        {
            StopCoroutines();
            source.volume = 0f;
            lastTime = source.time;
        }

        public void FadeOut(float duration)
        {
            StopCoroutines();
            StartCoroutine(FadeOutRoutine(duration));
        }

        public void PlayDelayed(float delay)
        {
            startPending = true;
            StartCoroutine(DelayedPlay(delay));
        }

        public bool IsSourceFinished()
        {
            if (startPending)
                return false;
            AudioClip clip = source != null ? source.clip : null;
            if (clip == null)
                return true;
            float time = source.time;
            return time >= clip.length || time <= 0f;
        }

        void StopCoroutines()
        {
            StopAllCoroutines();
            startPending = false;
        }

        IEnumerator DelayedPlay(float delay)
        {
            yield return new WaitForSeconds(delay);
            Play();
        }

        IEnumerator FadeOutRoutine(float duration)
        {
            float startVolume = source.volume;
            float elapsed = 0f;
            while (elapsed < duration)
            {
                elapsed += Time.deltaTime;
                source.volume = elapsed < duration ? startVolume * (1f - elapsed / duration) : 0f;
                yield return null;
            }
            source.volume = 0f;
        }

        void Update()
        {
            UpdateHeld();
        }

        public void UpdateHeld()
        {
            if (!held || heldSound == null)
                return;
            float now = Time.time;
            float sinceRenewal = now - lastRenewTime;
            source.volume = volumeScale * FadeOutFactor(sinceRenewal, heldSound.fadeOutTime) *
                            FadeInFactor(now - holdStartTime, heldSound.fadeInTime) * baseVolume;
            if (sinceRenewal > heldSound.fadeOutTime)
            {
                lastTime = source.time;
                SoundPlayer owner = player != null ? player : SoundPlayer.Instance;
                if (owner != null)
                    owner.ReleaseLoop(this);
            }
        }

        // A zero fade-in starts at full volume; a zero fade-out silences the
        // first frame without a renewal.
        public static float FadeInFactor(float sinceStart, float fadeInTime)
        {
            return fadeInTime > 0f ? Mathf.Clamp01(sinceStart / fadeInTime) : 1f;
        }

        public static float FadeOutFactor(float sinceRenewal, float fadeOutTime)
        {
            if (fadeOutTime > 0f)
                return Mathf.Max(0f, 1f - sinceRenewal / fadeOutTime);
            return sinceRenewal > 0f ? 0f : 1f;
        }
    }
}
