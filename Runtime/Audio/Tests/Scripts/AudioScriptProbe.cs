// Script readers for the clip tests (one that fills, one that throws) and
// script filters.
using System;
using VelmoEngine;

namespace VelmoAudioProbe
{
    public static class Readers
    {
        public static Action<float[]> Filling()
        {
            return data => { for (int i = 0; i < data.Length; ++i) data[i] = 0.25f; };
        }

        public static Action<float[]> Throwing()
        {
            return data => { data[0] = 9.0f; throw new InvalidOperationException("reader failed"); };
        }
    }

    // A script filter: its unit is the sound of a source without a clip.
    public class Filtered : ScriptBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
        }
    }

    // The script calls the sink tests make.
    public static class Scripted
    {
        public static void Play(AudioSource source, long delay) { source.Play((ulong)delay); }
        public static void SetListenerVolume(float volume) { AudioListener.volume = volume; }
    }

    // What the filters below saw in their last block, and how many blocks.
    public static class Seen
    {
        public static volatile int calls;
        public static int length;
        public static int channels;

        public static void Reset()
        {
            calls = 0;
            length = 0;
            channels = 0;
        }

        public static int Calls() { return calls; }
        public static int Length() { return length; }
        public static int Channels() { return channels; }
    }

    // Halves what flows through it, in place.
    public class Halver : ScriptBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            Seen.length = data.Length;
            Seen.channels = channels;
            for (int i = 0; i < data.Length; ++i)
                data[i] *= 0.5f;
            ++Seen.calls;
        }
    }

    // Scribbles on the block, then fails.
    public class Thrower : ScriptBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            ++Seen.calls;
            for (int i = 0; i < data.Length; ++i)
                data[i] = 9.0f;
            throw new InvalidOperationException("filter failed");
        }
    }
}
