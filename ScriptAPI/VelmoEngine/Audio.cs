using System;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // How a source's volume falls off with distance; passed through as is.
    public enum AudioRolloffMode
    {
        Logarithmic = 0,
        Linear = 1,
        Custom = 2
    }

    // The common base of sources and listeners.
    public class AudioBehaviour : Behaviour
    {
    }

    public sealed class AudioClip : Object
    {
        // Fills the array with the next samples of a clip made from script.
        public delegate void PCMReaderCallback(float[] data);
        // Moves a clip made from script to a sample position.
        public delegate void PCMSetPositionCallback(int position);

        // Null until a clip is made from script, which no call does yet.
        PCMReaderCallback m_PCMReaderCallback = null;
        PCMSetPositionCallback m_PCMSetPositionCallback = null;

        // Seconds.
        public extern float length
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern int samples
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // Called by the engine by name; nothing without a callback.
        void InvokePCMReaderCallback_Internal(float[] data)
        {
            if (m_PCMReaderCallback != null)
                m_PCMReaderCallback(data);
        }

        void InvokePCMSetPositionCallback_Internal(int position)
        {
            if (m_PCMSetPositionCallback != null)
                m_PCMSetPositionCallback(position);
        }
    }

    public sealed class AudioListener : AudioBehaviour
    {
        // The master volume of what the listener hears.
        public static extern float volume
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public sealed class AudioSource : AudioBehaviour
    {
        public extern float volume
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // Infinite and not-a-number values are ignored with a warning.
        public extern float pitch
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // The playback position in seconds.
        public extern float time
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // The playback position in samples.
        public extern int timeSamples
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern AudioClip clip
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // Null plays into the audio manager's own groups.
        public extern VelmoEngine.Audio.AudioMixerGroup outputAudioMixerGroup
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // delay: samples of a 44100 Hz clock after the next audio update.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Play(ulong delay);

        public void Play()
        {
            Play(0UL);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Stop();

        public extern bool isPlaying
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern bool loop
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool playOnAwake
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float panStereo
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float spatialBlend
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float dopplerLevel
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // Degrees.
        public extern float spread
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern int priority
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float minDistance
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float maxDistance
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern AudioRolloffMode rolloffMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public static class AudioSettings
    {
        // deviceWasChanged: the output device changed, not only its settings.
        public delegate void AudioConfigurationChangeHandler(bool deviceWasChanged);

        public static AudioConfigurationChangeHandler OnAudioConfigurationChanged;

        // Called by the engine by name after the output configuration changed.
        internal static void InvokeOnAudioConfigurationChanged(bool deviceWasChanged)
        {
            if (OnAudioConfigurationChanged != null)
                OnAudioConfigurationChanged(deviceWasChanged);
        }
    }
}

namespace VelmoEngine.Audio
{
    public class AudioMixerGroup : Object
    {
    }

    public class AudioMixerSnapshot : Object
    {
        // The snapshot's mixer moves to this snapshot over timeToReach seconds.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void TransitionTo(float timeToReach);
    }
}
