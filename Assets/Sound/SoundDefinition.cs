using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // One sound of the game: its alternative clips and how a source plays them.
    public class SoundDefinition : ScriptableObject
    {
        public AudioClip[] clips;
        [System.NonSerialized] public List<AudioClip> clipBag;
        public int priority = 128;
        public float pitchOffset = 0f;
        public bool randomPitch;
        public Vector2 pitchRange = new Vector2(1f, 1f);
        public float volume = 1f;
        public bool randomVolume;
        public Vector2 volumeRange = new Vector2(0f, 0f);
        public float pan = 0f;
        public bool spatial;
        public float reservedLevel = 1f;
        public AudioRolloffMode rolloffMode = AudioRolloffMode.Logarithmic;
        public Vector2 distanceRange = new Vector2(1f, 500f);
        public float spatialBlend = 1f;
        public float spread = 0f;

        void OnEnable()
        {
            RefillClipBag();
        }

        public void RefillClipBag()
        {
            clipBag = clips != null ? new List<AudioClip>(clips) : new List<AudioClip>();
        }

        // Every clip plays once before any repeats; the order is drawn anew
        // each time the bag runs empty.
        public AudioClip PickClip()
        {
            if (clips == null || clips.Length == 0)
                return null;
            if (clips.Length == 1)
                return clips[0];
            if (clipBag == null || clipBag.Count == 0)
                clipBag = new List<AudioClip>(clips);
            AudioClip clip = clipBag[Random.Range(0, clipBag.Count)];
            clipBag.Remove(clip);
            return clip;
        }

        // The delay before a one-shot starts; loops start at once.
        public virtual float StartDelay { get { return 0f; } }
        public virtual bool ProtectWhilePlaying { get { return false; } }
    }

    public class OneShotSoundDefinition : SoundDefinition
    {
        public float startDelay = 0f;
        public bool protectWhilePlaying;

        public override float StartDelay { get { return startDelay; } }
        public override bool ProtectWhilePlaying { get { return protectWhilePlaying; } }
    }

    // A loop held by an owner that renews it every frame.
    public class LoopSoundDefinition : SoundDefinition
    {
        public float fadeOutTime = 0.2f;
        public float fadeInTime = 0.2f;
        public bool resumePosition;
    }

    // A sound with a volume and an on flag, for callers that keep one.
    [System.Serializable]
    public class SoundReference
    {
        public Object sound;
        public float volume = -1f;
        public bool enabled = true;
    }
}
