using VelmoEngine;

namespace VelmoSample
{
    // Passes the tone through on the mixing thread and, back on the main
    // thread, logs once what it was given.
    public class ToneFilter : ScriptBehaviour
    {
        volatile int blocks;
        volatile int channelCount;
        bool logged;

        void OnAudioFilterRead(float[] data, int channels)
        {
            channelCount = channels;
            ++blocks;
        }

        void Update()
        {
            if (logged || blocks == 0)
                return;
            logged = true;
            Debug.Log("Tone filter: " + channelCount + " channels");
        }
    }
}
