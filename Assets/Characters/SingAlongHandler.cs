using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // Holding a finger on its object for more than a fifth of a second makes
    // the customer sing along; lifting it stops the song.
    public class SingAlongHandler : QXTouchHandler
    {
        public const float kHoldDelay = 0.2f;
        const float kRayLength = 100f;

        // Read when the singing starts: while it is set no new song pair begins.
        public HairTool linkedTool;
        [NonSerialized] public SalonCharacter customer;
        [NonSerialized] public float holdStart = float.PositiveInfinity;
        [NonSerialized] public QXTouch activeTouch;
        [NonSerialized] public Func<float> clock = () => Time.time;
        [NonSerialized] bool m_Registered;

        public override void InitHandler()
        {
            base.InitHandler();
            customer = CharacterHoldHandler.CurrentCustomer();
        }

        protected override void OnManagedStart()
        {
            TouchInput hub = TouchInput.Instance;
            if (hub != null)
            {
                hub.AddTouchHandler(OnTouches, QXTouchPriority.Scene);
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

        // A touch that begins on the object is held by it until it ends.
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
                activeTouch = null;
                OnTouchEnded();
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

        public override void OnTouchBegan()
        {
            base.OnTouchBegan();
            holdStart = clock();
        }

        public override void OnTouchMoved()
        {
            base.OnTouchMoved();
            if (clock() > holdStart + kHoldDelay && Customer() != null)
                customer.animation.SingAlong(linkedTool == null || !linkedTool.soundActive, Time.deltaTime);
        }

        public override void OnTouchEnded()
        {
            base.OnTouchEnded();
            holdStart = float.PositiveInfinity;
            if (Customer() != null)
                customer.animation.StopSinging();
        }

        // The customer may be spawned after this object woke.
        SalonCharacter Customer()
        {
            if (customer == null)
                customer = CharacterHoldHandler.CurrentCustomer();
            return customer;
        }
    }
}
