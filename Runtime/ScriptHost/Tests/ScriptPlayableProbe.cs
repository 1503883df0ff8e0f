using System.Collections.Generic;
using VelmoEngine.Experimental.Director;

namespace VelmoProbe
{
    // Script playables whose callbacks the director calls; each records what
    // it received into one shared log.
    public static class PlayableLog
    {
        public static readonly List<string> entries = new List<string>();
        public static string Take()
        {
            string text = string.Join(";", entries.ToArray());
            entries.Clear();
            return text;
        }
    }

    public class FramePlayable : Playable
    {
        public string name = "frame";
        public override void PrepareFrame(FrameData info)
        {
            PlayableLog.entries.Add("prepare " + name + " " + info.updateId + " " + info.time + " " + info.lastTime + " " + info.timeScale);
        }
        public override void ProcessFrame(FrameData info, object playerData)
        {
            PlayableLog.entries.Add("process " + name + " " + info.updateId + " " + (playerData == null ? "null" : playerData.ToString()));
        }
    }

    // Some callbacks, but neither "OnSetTime" nor "OnSetPlayState".
    public class PrepareOnlyPlayable : Playable
    {
        public override void PrepareFrame(FrameData info) { PlayableLog.entries.Add("prepare only"); }
    }

    public class TimeKeepingPlayable : Playable
    {
        public override void OnSetTime(float localTime) { PlayableLog.entries.Add("time " + localTime); }
        public override void OnSetPlayState(PlayState newState) { PlayableLog.entries.Add("state " + newState); }
    }

    public class PlainPlayable : Playable
    {
    }

    // A class below a callback class inherits its callbacks.
    public class DerivedFramePlayable : FramePlayable
    {
    }
}
