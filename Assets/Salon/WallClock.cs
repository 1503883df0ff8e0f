using System;
using VelmoEngine;

namespace KavoSalon
{
    // The salon's wall clock on the game's clock: the second and minute
    // hands tick from one mark to the next along their curves, the hour hand
    // turns continuously. The hands turn about their local x.
    public class WallClock : ScriptBehaviour
    {
        public AnimationCurve secondTickCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.2f, 1f));
        public AnimationCurve minuteTickCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.5f, 1f));
        public Transform hourHand;
        public Transform minuteHand;
        public Transform secondHand;

        // One ticking hand: when its last tick started, from where to where,
        // and the value it shows (-1 until the first frame).
        public class TickingHand
        {
            public float tickStart;
            public Quaternion from = Quaternion.identity;
            public Quaternion to = Quaternion.identity;
            public int shown = -1;

            public void Show(Transform hand, int value, AnimationCurve curve, float time)
            {
                if (value != shown)
                {
                    tickStart = time;
                    from = hand.localRotation;
                    to = Quaternion.Euler(-6f * value, 0f, 0f);
                    shown = value;
                }
                hand.localRotation = Quaternion.SlerpUnclamped(from, to, curve.Evaluate(time - tickStart));
            }
        }

        [NonSerialized] public TickingHand seconds = new TickingHand();
        [NonSerialized] public TickingHand minutes = new TickingHand();

        public static float HourAngle(DateTime now)
        {
            return -30f * (float)now.TimeOfDay.TotalHours;
        }

        void Update()
        {
            Show(GameClock.Now, Time.time);
        }

        internal void Show(DateTime now, float time)
        {
            seconds.Show(secondHand, now.Second, secondTickCurve, time);
            minutes.Show(minuteHand, now.Minute, minuteTickCurve, time);
            hourHand.localRotation = Quaternion.Euler(HourAngle(now), 0f, 0f);
        }
    }
}
