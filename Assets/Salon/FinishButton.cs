using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The world-space button that ends the visit: a press and a release over
    // it start the game controller's finish sequence.
    public class FinishButton : ScriptBehaviour
    {
        public WorldSpaceButton button;
        public RendererFader fader;
        public StripSlider stripSlider;
        [System.NonSerialized] public QXTouch activeTouch;
        public bool busy = true;

        void Start()
        {
            TouchInput.Instance.AddTouchHandler(OnTouches, QXTouchPriority.Buttons);
        }

        void OnDestroy()
        {
            TouchInput hub = TouchInput.Instance;
            if (hub != null)
                hub.RemoveTouchHandler(OnTouches);
        }

        public void Reset()
        {
            button.ShowNormal();
        }

        public void ShowStrip() { stripSlider.StartPopIn(); }
        public void ResetStripHandle() { stripSlider.RestartHandle(); }

        // The list passed in is the hub's own; the button asks the hub.
        internal void OnTouches(List<QXTouch> touches)
        {
            if (busy)
                busy = fader.IsShown();
            GameController controller = GameController.GetRoot();
            if ((controller != null && controller.IsFinishing) || busy)
                return;
            if (activeTouch == null)
            {
                QXTouch touch = TouchInput.FindTouch(QXTouch.kBegan, false);
                if (touch != null && button.HitTest(touch, true))
                {
                    button.ShowPressed();
                    activeTouch = touch;
                    touch.claimed = true;
                }
                return;
            }
            if (activeTouch.phase != QXTouch.kEnded)
            {
                button.SetHeldOver(button.HitTest(activeTouch, false));
                return;
            }
            if (button.HitTest(activeTouch, false))
            {
                button.ShowReleased();
                if (controller != null)
                    controller.Finish();
            }
            else
            {
                button.ShowNormal();
            }
            activeTouch = null;
        }
    }
}
