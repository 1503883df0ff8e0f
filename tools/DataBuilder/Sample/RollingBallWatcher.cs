using VelmoEngine;

namespace VelmoSample
{
    // Follows the ball rolling down the ramp's triangle mesh collider and logs
    // its speed once it passes the foot, against the free-fall bound for the
    // height it has dropped (a rolling ball keeps part of that as spin).
    public class RollingBallWatcher : ScriptBehaviour
    {
        const float Step = 0.02f;
        const float FootX = -24.0f;
        const float Gravity = 9.81f;
        Vector3 start;
        Vector3 last;
        bool started;
        bool reported;

        void Start()
        {
            Time.fixedDeltaTime = Step;
        }

        void FixedUpdate()
        {
            Vector3 now = transform.position;
            if (!started)
            {
                started = true;
                start = now;
                last = now;
                return;
            }
            Vector3 moved = now - last;
            last = now;
            if (reported || now.x < FootX)
                return;
            reported = true;
            float speed = moved.magnitude / Step;
            float drop = start.y - now.y;
            float limit = (float)System.Math.Sqrt(2.0 * Gravity * System.Math.Max(drop, 0.0f));
            string verdict = speed <= limit * 1.02f ? "no faster than" : "FASTER THAN";
            Debug.Log("RollingBall reached the foot of the Ramp at " + speed.ToString("F2") + " m/s, " + verdict +
                      " free fall from " + drop.ToString("F2") + " m (" + limit.ToString("F2") + " m/s)");
        }
    }
}
