using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The game's sound calls over the sound player, and the salon root's
    // module holding the salon's sound set.
    [Serializable]
    public class SoundHelpers : ManagedModule
    {
        public SalonSoundSet soundSet;

        public const float kSemitone = 1.05946f;

        // A volume of 0 or less plays the sound at its own volume; the
        // player already applies that volume, so the call's factor is 1.
        public static PooledSoundSource PlaySound(SoundDefinition sound, float pan = 0f, float volume = -1f, float pitch = -1f)
        {
            if (sound == null)
                return null;
            SoundPlayer player = SoundPlayer.Instance;
            return player.PlayPanned(sound, volume > 0f ? volume : 1f, pan, pitch);
        }

        // The keep-alive form: pass back the previous result every frame.
        public static PooledSoundSource PlaySoundOn(LoopSoundDefinition sound, PooledSoundSource held, float pan, float volume, float pitch)
        {
            if (sound == null)
                return null;
            return Panned(SoundPlayer.Instance.HoldLoopScaled(sound, held, volume, pitch), pan);
        }

        public static PooledSoundSource PlaySoundOn(LoopSoundDefinition sound, PooledSoundSource held, float pan)
        {
            if (sound == null)
                return null;
            return Panned(SoundPlayer.Instance.HoldLoop(sound, held), pan);
        }

        static PooledSoundSource Panned(PooledSoundSource pooled, float pan)
        {
            if (pooled != null)
                pooled.source.panStereo = pan;
            return pooled;
        }

        // The left edge -0.4, the middle 0, the right edge 0.4; off-screen
        // positions go beyond.
        public static float ScreenXToPan(float screenX)
        {
            return (screenX / (float)Screen.width - 0.5f) * 0.8f;
        }

        public static float SemitonesToPitch(float semitones)
        {
            return Mathf.Pow(kSemitone, semitones);
        }
    }

    // The salon's sounds: the ambience loop, the chair's and the sequence
    // sounds the characters' steps play.
    public class SalonSoundSet : ScriptBehaviour
    {
        public LoopSoundDefinition ambienceLoop;
        [NonSerialized] public PooledSoundSource ambienceSource;
        public SoundDefinition sequenceSoundA;
        public SoundDefinition sequenceSoundB;
        public SoundDefinition sequenceSoundC;
        public SoundDefinition sequenceSoundD;
        public SoundDefinition chairLowerSound;
        public SoundDefinition chairRaiseSound;
        public LoopSoundDefinition pumpLoop;
        [NonSerialized] public PooledSoundSource pumpSource;

        public void RenewAmbienceLoop()
        {
            ambienceSource = SoundHelpers.PlaySoundOn(ambienceLoop, ambienceSource, 0f, 1f, 1f);
        }

        public void RenewPumpLoop(float volume, float pitch)
        {
            pumpSource = SoundHelpers.PlaySoundOn(pumpLoop, pumpSource, 0f, volume, pitch);
        }

        // Forgets the ambience without stopping it: unrenewed, it fades out.
        public void ReleaseAmbienceLoop()
        {
            ambienceSource = null;
        }

        // The sound a sequence event's kind plays; none for unknown kinds.
        public SoundDefinition SequenceSound(int kind)
        {
            switch (kind)
            {
                case 0: return sequenceSoundA;
                case 1: return sequenceSoundD;
                case 2: return sequenceSoundB;
                case 3: return sequenceSoundC;
                default: return null;
            }
        }
    }

    [Serializable]
    public class SoundEvent
    {
        public float time;
        public int kind;

        public SoundEvent Clone()
        {
            return new SoundEvent { time = time, kind = kind };
        }
    }

    // Timed sound events with pan and volume over the sequence's length.
    public class StepSequence : ScriptableObject
    {
        public float startOffset;
        public AnimationCurve panCurve;
        public AnimationCurve volumeCurve;
        public List<SoundEvent> events;
    }

    // Plays a step sequence's events in time order, at most one a frame.
    public class SoundSequencePlayer
    {
        public const string kEmptyWarning = "Sound sequence has no events; nothing will play";

        public StepSequence sequence;
        public List<SoundEvent> events;
        public float startOffset;
        public int nextIndex;
        public float elapsed;
        public float duration;
        public bool finished;
        public SalonSoundSet soundSet;

        public SoundSequencePlayer(StepSequence sequence) : this(sequence, RootSoundSet()) {}

        public SoundSequencePlayer(StepSequence sequence, SalonSoundSet soundSet)
        {
            if (sequence == null || sequence.events == null || sequence.events.Count == 0)
            {
                Debug.LogWarning(kEmptyWarning);
                finished = true;
                return;
            }
            this.sequence = sequence;
            this.soundSet = soundSet;
            startOffset = sequence.startOffset;
            events = new List<SoundEvent>(sequence.events.Count);
            foreach (SoundEvent e in sequence.events)
                events.Add(e.Clone());
            events.Sort((a, b) => a.time.CompareTo(b.time));
            duration = events[events.Count - 1].time;
        }

        static SalonSoundSet RootSoundSet()
        {
            GameController root = GameController.GetRoot();
            return root != null && root.soundSetModule != null ? root.soundSetModule.soundSet : null;
        }

        public void Update()
        {
            if (finished)
                return;
            SoundEvent next = events[nextIndex];
            if (elapsed >= next.time + startOffset)
            {
                // Events all at 0 give no length: the curves are read at 0.
                float t = duration > 0f ? elapsed / duration : 0f;
                float pan = sequence.panCurve != null ? sequence.panCurve.Evaluate(t) : 0f;
                float volume = sequence.volumeCurve != null ? sequence.volumeCurve.Evaluate(t) : -1f;
                SoundDefinition sound = soundSet != null ? soundSet.SequenceSound(next.kind) : null;
                SoundHelpers.PlaySound(sound, pan, volume, -1f);
                ++nextIndex;
            }
            if (nextIndex < events.Count)
                elapsed += Time.deltaTime;
            else
                finished = true;
        }
    }
}
