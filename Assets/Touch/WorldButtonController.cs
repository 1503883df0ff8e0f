using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // A touch routine that joins the input hub once the hub is there
    // (objects made before it wake first) and leaves it on release.
    public class TouchRegistration
    {
        readonly TouchListHandler handler;
        readonly int priority;
        bool registered;

        public TouchRegistration(TouchListHandler handler, int priority)
        {
            this.handler = handler;
            this.priority = priority;
        }

        // Call every frame: it registers on the first frame the hub exists.
        public void Ensure()
        {
            if (registered || TouchInput.Instance == null)
                return;
            TouchInput.Instance.AddTouchHandler(handler, priority);
            registered = true;
        }

        public void Release()
        {
            if (registered && TouchInput.Instance != null)
                TouchInput.Instance.RemoveTouchHandler(handler);
            registered = false;
        }
    }

    // Drives a scene's world-space buttons from the touches: a fresh touch
    // that lands on a button presses it and is kept; while it lasts, each
    // button looks pressed only while the finger is over it; lifted over the
    // pressed button it clicks and the button's action runs, lifted
    // elsewhere it cancels quietly.
    public class WorldButtonController : ManagedBehaviour
    {
        public WorldButton[] m_Buttons = new WorldButton[0];
        [NonSerialized] public QXTouch keptTouch;
        [NonSerialized] public WorldButton keptButton;
        // The action of a clicked button.
        [NonSerialized] public Action<WorldButton> clicked;
        // The camera the buttons are hit through (none: the root's).
        [NonSerialized] public Camera hitCamera;
        TouchRegistration registration;

        protected override void OnManagedUpdate()
        {
            if (registration == null)
                registration = new TouchRegistration(HandleTouches, QXTouchPriority.Buttons);
            registration.Ensure();
        }

        protected override void OnManagedDestroy()
        {
            if (registration != null)
                registration.Release();
        }

        public void HandleTouches(List<QXTouch> touches)
        {
            if (keptTouch == null)
            {
                TakeTouch(touches);
                return;
            }
            if (keptTouch.phase != QXTouch.kEnded)
            {
                foreach (WorldButton button in m_Buttons)
                    if (button != null)
                        button.SetPressed(button.HitTest(keptTouch, false, hitCamera));
                return;
            }
            QXTouch touch = keptTouch;
            WorldButton pressed = keptButton;
            keptTouch = null;
            keptButton = null;
            if (pressed == null)
                return;
            pressed.ClearHeldTouch();
            if (pressed.HitTest(touch, false, hitCamera))
            {
                pressed.Click(true);
                if (clicked != null)
                    clicked(pressed);
            }
            else
                pressed.Cancel(false);
        }

        // A hidden button has its collider off.
        static bool Touchable(WorldButton button)
        {
            return button.gameObject.activeInHierarchy && button.m_Collider != null && button.m_Collider.enabled;
        }

        void TakeTouch(List<QXTouch> touches)
        {
            foreach (QXTouch touch in touches)
            {
                if (touch.claimed || touch.phase != QXTouch.kBegan)
                    continue;
                foreach (WorldButton button in m_Buttons)
                {
                    if (button == null || !Touchable(button) || !button.HitTest(touch, true, hitCamera))
                        continue;
                    button.PressDown(true);
                    button.SetHeldTouch(touch);
                    touch.claimed = true;
                    keptTouch = touch;
                    keptButton = button;
                    return;
                }
                // Only the first fresh touch is looked at.
                return;
            }
        }
    }
}
