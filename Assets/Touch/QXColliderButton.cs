using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The button and the touch of a button event; the touch may be null.
    public delegate void ColliderButtonEvent(QXColliderButton button, QXTouch touch);

    // A self-contained button: it registers its own touch routine with the
    // input hub, hit-tests touch rays against its collider, holds one touch
    // at a time and raises press, enter, stay, exit and release events.
    public class QXColliderButton : ScriptBehaviour
    {
        const float kRayLength = 100f;

        public Collider buttonCollider;
        public bool grabAnyTouch;
        public bool releaseAnywhere;
        public bool trackMovement;
        public Camera buttonCamera;
        public int touchPriority;
        [System.NonSerialized] public QXTouch currentTouch;
        [System.NonSerialized] public bool inside;
        [System.NonSerialized] public bool listening;
        public event ColliderButtonEvent onRelease;
        public event ColliderButtonEvent onReleaseOutside;
        public event ColliderButtonEvent onPress;
        public event ColliderButtonEvent onExit;
        public event ColliderButtonEvent onEnter;
        public event ColliderButtonEvent onStay;
        [System.NonSerialized] TouchListHandler registered;

        void Start()
        {
            if (buttonCamera == null && TouchInput.Instance != null)
                buttonCamera = TouchInput.InputCamera;
            buttonCollider = GetComponent<Collider>();
            TouchInput input = TouchInput.Instance;
            if (input != null)
            {
                registered = HandleTouches;
                input.AddTouchHandler(registered, touchPriority);
            }
        }

        void OnDestroy()
        {
            TouchInput input = TouchInput.Instance;
            if (input != null && registered != null)
                input.RemoveTouchHandler(registered);
            registered = null;
        }

        public void HandleTouches(List<QXTouch> touches)
        {
            if (listening)
                ProcessTouches(touches);
        }

        public void EnableInput() { listening = true; }

        public void DisableInput()
        {
            if (currentTouch != null)
                currentTouch.claimed = false;
            currentTouch = null;
            listening = false;
        }

        public void CancelTouch()
        {
            QXTouch held = currentTouch;
            if (held != null)
                held.claimed = false;
            Raise(onExit, held);
            currentTouch = null;
        }

        public void ProcessSingleTouch(QXTouch touch)
        {
            ProcessTouches(new List<QXTouch> { touch });
        }

        public bool IsPressed() { return currentTouch != null; }

        void Raise(ColliderButtonEvent handlers, QXTouch touch)
        {
            if (handlers != null)
                handlers(this, touch);
        }

        bool Hits(QXTouch touch)
        {
            if (buttonCamera == null || buttonCollider == null)
                return false;
            RaycastHit hit;
            return buttonCollider.Raycast(touch.GetTouchWorldRayFrom(buttonCamera), out hit, kRayLength);
        }

        public void ProcessTouches(List<QXTouch> touches)
        {
            if (currentTouch != null)
            {
                FollowHeldTouch();
                return;
            }
            int layer = gameObject.layer;
            foreach (QXTouch touch in touches)
            {
                bool takes;
                if (grabAnyTouch)
                    takes = touch.phase != QXTouch.kEnded;
                else if (touch.phase == QXTouch.kBegan)
                    takes = !touch.claimed;
                else
                    // A finger slid over from another button of this layer.
                    takes = touch.phase == QXTouch.kMoved && touch.claimLayer == layer;
                if (!takes || !Hits(touch))
                    continue;
                currentTouch = touch;
                touch.claimed = true;
                if (grabAnyTouch || touch.phase == QXTouch.kBegan)
                    touch.claimLayer = layer;
                inside = true;
                Raise(onPress, touch);
                return;
            }
        }

        void FollowHeldTouch()
        {
            QXTouch touch = currentTouch;
            if (touch.phase == QXTouch.kMoved)
            {
                if (!trackMovement)
                    return;
                if (Hits(touch))
                {
                    if (!inside && onEnter != null)
                        Raise(onEnter, touch);
                    else
                        Raise(onStay, touch);
                    inside = true;
                }
                else
                {
                    if (inside)
                        Raise(onExit, touch);
                    inside = false;
                }
            }
            else if (touch.phase == QXTouch.kEnded)
            {
                bool released = Hits(touch) || releaseAnywhere;
                currentTouch = null;
                Raise(released ? onRelease : onReleaseOutside, null);
            }
        }
    }
}
