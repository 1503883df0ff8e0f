using System;
using VelmoEngine;

namespace KavoSalon
{
    // The station selector's handle: the player presses it and drags it along
    // x between its first and last stop. It tells whether it is held, where it
    // stands (1 at the first stop, 0 at the last) and how far it moved in the
    // frame; the chair pumps and the salon's shading follow it.
    public class StationHandle : HeldTouchHandler
    {
        public Transform firstStop;
        public Transform lastStop;
        [NonSerialized] public float motion;
        [NonSerialized] float m_Previous = float.NaN;

        public bool Held { get { return activeTouch != null; } }

        // Ahead of the tool in hand, which would take every touch: a tool is always in hand.
        protected override int Priority { get { return QXTouchPriority.Shelf; } }

        // 1 − (x − start x) / (end x − start x); stops at one place give 1.
        public float NormalisedPosition
        {
            get
            {
                if (firstStop == null || lastStop == null)
                    return 1f;
                float start = firstStop.position.x, end = lastStop.position.x;
                if (Mathf.Approximately(start, end))
                    return 1f;
                return 1f - (transform.position.x - start) / (end - start);
            }
        }

        public override void OnTouchBegan() { base.OnTouchBegan(); Follow(activeTouch); }
        public override void OnTouchMoved() { base.OnTouchMoved(); Follow(activeTouch); }

        // The handle's x goes to the finger's, kept between the stops.
        public void Follow(QXTouch touch)
        {
            if (touch == null || firstStop == null || lastStop == null)
                return;
            Vector3 p = transform.position;
            float x = touch.WorldPointOnPlaneZ(p.z).x;
            float low = Mathf.Min(firstStop.position.x, lastStop.position.x);
            float high = Mathf.Max(firstStop.position.x, lastStop.position.x);
            transform.position = new Vector3(Mathf.Clamp(x, low, high), p.y, p.z);
        }

        // Once a frame, after the touches: the frame's motion along the stops.
        public void Step()
        {
            float now = NormalisedPosition;
            motion = float.IsNaN(m_Previous) ? 0f : Mathf.Abs(now - m_Previous);
            m_Previous = now;
        }
    }
}
