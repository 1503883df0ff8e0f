using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // Holding a finger on its object for more than a fifth of a second makes
    // the customer sing along; lifting it stops the song.
    public class SingAlongHandler : HeldTouchHandler
    {
        public const float kHoldDelay = 0.2f;

        // Read when the singing starts: while it is set no new song pair begins.
        public HairTool linkedTool;
        [NonSerialized] public SalonCharacter customer;
        [NonSerialized] public float holdStart = float.PositiveInfinity;
        [NonSerialized] public Func<float> clock = () => Time.time;

        public override void InitHandler()
        {
            base.InitHandler();
            customer = CharacterHoldHandler.CurrentCustomer();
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
