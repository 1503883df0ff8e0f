using VelmoEngine;

namespace KavoSalon
{
    // Plays one sound on a hidden object of its own, which goes when the
    // clip has played.
    public class OneShotSoundObject : ScriptBehaviour
    {
        public const HideFlags kHidden = (HideFlags)61;
        const string kCheckName = "CheckFinished";
        const float kCheckMargin = 0.1f;

        public AudioSource source;
        public float clipMilliseconds;
        public float startedAt;

        public static OneShotSoundObject Create(SoundDefinition sound, bool loop)
        {
            var holder = new GameObject("One-Shot Sound");
            holder.hideFlags = kHidden;
            OneShotSoundObject player = holder.AddComponent<OneShotSoundObject>();
            player.Play(sound, loop);
            return player;
        }

        public void Play(SoundDefinition sound, bool loop)
        {
            source = gameObject.AddComponent<AudioSource>();
            source.playOnAwake = false;
            SoundPlayer.Configure(source, sound, loop, 1f, -1f);
            source.Play();
            float length = source.clip != null ? source.clip.length : 0f;
            clipMilliseconds = length * 1000f;
            startedAt = WallClockMilliseconds;
            Invoke(kCheckName, length + kCheckMargin);
        }

        static float WallClockMilliseconds
        {
            get { return Time.realtimeSinceStartup * 1000f; }
        }

        void CheckFinished()
        {
            if (source == null || source.loop)
                return;
            if (WallClockMilliseconds - startedAt > clipMilliseconds)
                Destroy(gameObject);
            else
                // Game time ran ahead of the clock: look again shortly, so
                // the object never outlives its sound.
                Invoke(kCheckName, kCheckMargin);
        }

        void OnApplicationPause(bool paused)
        {
            if (!paused)
                CheckFinished();
        }

        void OnApplicationFocus(bool focused)
        {
            if (focused)
                CheckFinished();
        }

        // Ends the sound at once, looping or not.
        public void Remove()
        {
            Destroy(gameObject);
        }
    }
}
