using VelmoEngine;

namespace KavoSalon
{
    // A button in the scene, hit through its collider by touch rays; its
    // looks are scales of its own base scale.
    public class WorldSpaceButton : ScriptBehaviour
    {
        public Collider buttonCollider;
        public float pressedScale = 0.9f;
        public float releasedScale = 1.1f;
        public float hitDistance = 1000f;
        public Vector3 baseScale = Vector3.one;
        public bool heldOver;

        void Awake()
        {
            if (buttonCollider == null)
                buttonCollider = GetComponent<Collider>();
            baseScale = transform.localScale;
        }

        // Whether the touch's ray hits the button; a starting press also
        // needs the collider to be on.
        public bool HitTest(QXTouch touch, bool starting)
        {
            if (starting && !buttonCollider.enabled)
                return false;
            RaycastHit hit;
            return buttonCollider.Raycast(touch.GetTouchWorldRay(), out hit, hitDistance);
        }

        void Look(float factor) { transform.localScale = baseScale * factor; }

        public void ShowNormal() { heldOver = false; Look(1f); }
        public void ShowPressed() { heldOver = true; Look(pressedScale); }
        public void ShowReleased() { heldOver = false; Look(releasedScale); }

        public void SetHeldOver(bool over)
        {
            heldOver = over;
            Look(over ? pressedScale : 1f);
        }

        public bool ColliderEnabled { get { return buttonCollider.enabled; } }
    }
}
