// Script readers for the clip tests (one that fills, one that throws) and a
// script filter.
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
}
