using System.Globalization;
using VelmoEngine;

namespace VelmoSample
{
    // Cross-fades the cube's "Spin" when the first touch begins, then logs
    // every state's name and normalized time, with the game time: at the tap
    // and half a second later.
    public class SpinFader : ScriptBehaviour
    {
        Animation spinning;
        bool tapped;
        float secondLogAt = -1f;

        void Start()
        {
            spinning = GetComponent<Animation>();
        }

        void Update()
        {
            if (spinning == null)
                return;
            if (!tapped)
            {
                for (int i = 0; i < Input.touchCount; ++i)
                {
                    if (Input.GetTouch(i).phase != TouchPhase.Began)
                        continue;
                    tapped = true;
                    spinning.CrossFade("Spin");
                    LogStates("tap");
                    secondLogAt = Time.time + 0.5f;
                    return;
                }
            }
            else if (secondLogAt >= 0f && Time.time >= secondLogAt)
            {
                secondLogAt = -1f;
                LogStates("later");
            }
        }

        void LogStates(string when)
        {
            foreach (AnimationState state in spinning)
                Debug.Log("Spin fader " + when + ": " + state.name + " at " +
                          state.normalizedTime.ToString("F4", CultureInfo.InvariantCulture) + " (game time " +
                          Time.time.ToString("F4", CultureInfo.InvariantCulture) + ")");
        }
    }
}
