using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // Plays every sound effect through two fixed pools of sources made at
    // start: one-shots in rotation, and held loops that their callers renew
    // every frame.
    public class SoundPlayer : Singleton<SoundPlayer>
    {
        public const int kPlayIdModulus = 100000;
        const string kOneShotName = "One-Shot Source";
        const string kLoopName = "Loop Source";

        public int oneShotSourceCount = 10;
        public int loopSourceCount = 5;
        [System.NonSerialized] public Transform poolRoot;
        public int nextOneShotIndex;
        [System.NonSerialized] public PooledSoundSource[] oneShotSources;
        [System.NonSerialized] public Stack<PooledSoundSource> idleLoopSources;
        public Transform listener;
        public int lastPlayId;

        void Start()
        {
            CreatePools();
        }

        public void CreatePools()
        {
            if (oneShotSources != null)
                return;
            poolRoot = transform;
            oneShotSources = new PooledSoundSource[oneShotSourceCount];
            for (int i = 0; i < oneShotSourceCount; ++i)
                oneShotSources[i] = MakeSource(kOneShotName);
            idleLoopSources = new Stack<PooledSoundSource>();
            for (int i = 0; i < loopSourceCount; ++i)
                idleLoopSources.Push(MakeSource(kLoopName));
            nextOneShotIndex = 0;
            lastPlayId = 0;
        }

        PooledSoundSource MakeSource(string name)
        {
            GameObject holder = new GameObject(name);
            holder.transform.parent = poolRoot;
            PooledSoundSource pooled = holder.AddComponent<PooledSoundSource>();
            pooled.player = this;
            pooled.Init();
            return pooled;
        }

        public int NextPlayId()
        {
            lastPlayId = (lastPlayId + 1) % kPlayIdModulus;
            return lastPlayId;
        }

        public void SetListener(Transform newListener)
        {
            listener = newListener;
        }

        public static void Configure(AudioSource source, SoundDefinition sound, bool loop, float volumeScale, float pitch)
        {
            source.clip = sound.PickClip();
            source.loop = loop;
            source.priority = sound.priority;
            float basePitch = sound.randomPitch ? Random.Range(sound.pitchRange.x, sound.pitchRange.y) : 1f;
            source.pitch = pitch != -1f ? pitch : basePitch + sound.pitchOffset;
            float factor = sound.randomVolume ? Random.Range(sound.volumeRange.x, sound.volumeRange.y) : 1f;
            source.volume = sound.volume * factor * volumeScale;
            source.dopplerLevel = 0f;
            source.rolloffMode = sound.rolloffMode;
            source.minDistance = sound.distanceRange.x;
            source.maxDistance = sound.distanceRange.y;
            source.spatialBlend = sound.spatial ? sound.spatialBlend : 0f;
            source.spread = sound.spread;
            source.panStereo = sound.pan;
        }

        // The next one-shot source in rotation, skipping protected ones that
        // still play; when every one is, the next is taken anyway.
        public PooledSoundSource NextOneShotSource()
        {
            int count = oneShotSources.Length;
            PooledSoundSource taken = null;
            for (int i = 0; i < count && taken == null; ++i)
            {
                nextOneShotIndex = (nextOneShotIndex + 1) % count;
                PooledSoundSource candidate = oneShotSources[nextOneShotIndex];
                if (!candidate.protectWhilePlaying || candidate.IsSourceFinished())
                    taken = candidate;
            }
            if (taken == null)
            {
                nextOneShotIndex = (nextOneShotIndex + 1) % count;
                taken = oneShotSources[nextOneShotIndex];
            }
            taken.Init();
            return taken;
        }

        public PooledSoundSource Play(SoundDefinition sound, float volumeScale, float pitch)
        {
            if (sound == null || oneShotSources == null || oneShotSources.Length == 0)
                return null;
            PooledSoundSource pooled = NextOneShotSource();
            StartOneShot(pooled, sound, volumeScale, pitch);
            if (sound.StartDelay > 0f)
                pooled.PlayDelayed(sound.StartDelay);
            else
                pooled.Play();
            return pooled;
        }

        void StartOneShot(PooledSoundSource pooled, SoundDefinition sound, float volumeScale, float pitch)
        {
            pooled.exemptFromMute = false;
            pooled.protectWhilePlaying = sound.ProtectWhilePlaying;
            pooled.playId = NextPlayId();
            Configure(pooled.source, sound, false, volumeScale, pitch);
        }

        public PooledSoundSource PlayPanned(SoundDefinition sound, float volumeScale, float pan, float pitch)
        {
            PooledSoundSource pooled = Play(sound, volumeScale, pitch);
            if (pooled != null)
                pooled.source.panStereo = pan;
            return pooled;
        }

        // A positional one-shot; a listener set further away than the sound
        // carries hears nothing.
        public void PlayAt(SoundDefinition sound, Vector3 position)
        {
            if (sound == null || oneShotSources == null || oneShotSources.Length == 0 || BeyondListener(sound, position))
                return;
            if (sound.StartDelay != 0f)
                StartCoroutine(PlayAtLater(sound, position));
            else
                PlayAtNow(sound, position);
        }

        IEnumerator PlayAtLater(SoundDefinition sound, Vector3 position)
        {
            yield return new WaitForSeconds(sound.StartDelay);
            PlayAtNow(sound, position);
        }

        void PlayAtNow(SoundDefinition sound, Vector3 position)
        {
            PooledSoundSource pooled = NextOneShotSource();
            StartOneShot(pooled, sound, 1f, -1f);
            pooled.cachedTransform.position = position;
            pooled.Play();
        }

        bool BeyondListener(SoundDefinition sound, Vector3 position)
        {
            return listener != null && Vector3.Distance(position, listener.position) > sound.distanceRange.y;
        }

        public PooledSoundSource HoldLoop(LoopSoundDefinition sound, PooledSoundSource held)
        {
            if (sound == null || listener != null)
                return null;
            return Hold(sound, held, false, Vector3.zero);
        }

        public PooledSoundSource HoldLoopAt(LoopSoundDefinition sound, PooledSoundSource held, Vector3 position)
        {
            if (sound == null || BeyondListener(sound, position))
                return null;
            return Hold(sound, held, true, position);
        }

        public PooledSoundSource HoldLoopScaled(LoopSoundDefinition sound, PooledSoundSource held, float volumeScale, float pitch)
        {
            if (sound == null)
                return null;
            PooledSoundSource pooled = Hold(sound, held, false, Vector3.zero);
            if (pooled != null)
            {
                pooled.volumeScale = volumeScale;
                pooled.source.pitch = pitch;
            }
            return pooled;
        }

        public PooledSoundSource HoldLoopScaledAt(LoopSoundDefinition sound, PooledSoundSource held, Vector3 position,
                                                  float volumeScale, float pitch)
        {
            PooledSoundSource pooled = HoldLoopScaled(sound, held, volumeScale, pitch);
            if (pooled != null)
                pooled.cachedTransform.position = position;
            return pooled;
        }

        // Renews the held source when it still holds this sound, else starts
        // the sound on an idle loop source (none when the stock is empty).
        PooledSoundSource Hold(LoopSoundDefinition sound, PooledSoundSource held, bool placed, Vector3 position)
        {
            if (held != null && held.held && held.heldSound == sound)
            {
                if (placed)
                    held.cachedTransform.position = position;
                held.lastRenewTime = Time.time;
                return held;
            }
            if (idleLoopSources == null || idleLoopSources.Count == 0)
                return null;
            PooledSoundSource pooled = idleLoopSources.Pop();
            Configure(pooled.source, sound, true, 1f, -1f);
            pooled.held = true;
            pooled.heldSound = sound;
            pooled.baseVolume = pooled.source.volume;
            // A plain hold plays at the sound's own volume, whatever scale
            // the source's previous holder used.
            pooled.volumeScale = 1f;
            pooled.holdStartTime = Time.time;
            pooled.playId = NextPlayId();
            pooled.resumePosition = sound.resumePosition;
            pooled.Play();
            if (placed)
                pooled.cachedTransform.position = position;
            pooled.lastRenewTime = Time.time;
            return pooled;
        }

        public void ReleaseLoop(PooledSoundSource pooled)
        {
            pooled.source.Stop();
            pooled.held = false;
            pooled.heldSound = null;
            if (idleLoopSources != null && !idleLoopSources.Contains(pooled))
                idleLoopSources.Push(pooled);
        }

        public void SilenceById(int id)
        {
            ForEachOneShot(p => p.playId == id, p => p.Silence());
        }

        public void SilenceAll()
        {
            ForEachOneShot(p => !p.exemptFromMute, p => p.Silence());
        }

        public void FadeOutById(int id, float duration)
        {
            ForEachOneShot(p => p.playId == id, p => p.FadeOut(duration));
        }

        void ForEachOneShot(System.Func<PooledSoundSource, bool> test, System.Action<PooledSoundSource> action)
        {
            if (oneShotSources == null)
                return;
            foreach (PooledSoundSource pooled in oneShotSources)
                if (test(pooled))
                    action(pooled);
        }

        public void Stop(PooledSoundSource pooled)
        {
            if (pooled != null)
                pooled.source.Stop();
        }
    }
}
