using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // A touch handler that takes a touch beginning on its collider (its area
    // collider, else the one on its object) and keeps it until it ends: began
    // once, moved on every later frame, ended on release. It listens to the
    // touch hub at scene priority, so tools and drags above it come first.
    public class HeldTouchHandler : QXTouchHandler
    {
        const float kRayLength = 100f;

        [System.NonSerialized] public QXTouch activeTouch;
        [System.NonSerialized] bool m_Registered;

        // Scene objects take what the tool in hand leaves them.
        protected virtual int Priority { get { return QXTouchPriority.Scene; } }

        protected override void OnManagedStart()
        {
            TouchInput hub = TouchInput.Instance;
            if (hub != null)
            {
                hub.AddTouchHandler(OnTouches, Priority);
                m_Registered = true;
            }
        }

        protected override void OnManagedDestroy()
        {
            TouchInput hub = TouchInput.Instance;
            if (m_Registered && hub != null)
                hub.RemoveTouchHandler(OnTouches);
            m_Registered = false;
        }

        internal void OnTouches(List<QXTouch> touches)
        {
            if (activeTouch == null)
            {
                QXTouch touch = TouchInput.FindTouchIn(touches, QXTouch.kBegan, false);
                if (touch != null && Hits(touch.GetTouchWorldRay()))
                {
                    activeTouch = touch;
                    touch.claimed = true;
                    OnTouchBegan();
                }
                return;
            }
            if (activeTouch.phase == QXTouch.kEnded)
            {
                OnTouchEnded();
                activeTouch = null;
            }
            else
                OnTouchMoved();
        }

        bool Hits(Ray ray)
        {
            Collider own = areaCollider != null ? areaCollider : GetComponent<Collider>();
            RaycastHit hit;
            return own != null && own.Raycast(ray, out hit, kRayLength);
        }
    }
}
