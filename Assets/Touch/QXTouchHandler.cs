using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // Chooses touch parts by their tool id.
    public interface IPartIdFilter
    {
        bool AcceptsPartId(int partId);
    }

    // A touch-reactive object (a tray of the tool shelf, the customer): it
    // owns the touch parts below it, finds the one a touch ray hits, keeps
    // one focused and tells all of them when its own touch begins, moves
    // and ends. Subclasses extend the three touch hooks.
    public class QXTouchHandler : ManagedBehaviour
    {
        const float kRayLength = 100f;

        public int handlerIndex = -1;
        public int handlerId;
        public Collider areaCollider;
        public TouchPart focusedPart;
        public Object touchSound;
        public bool unfocusOnTouch = true;
        [System.NonSerialized] public TouchPart[] parts = new TouchPart[0];
        [System.NonSerialized] public ShelfScroller shelfScroller;
        [System.NonSerialized] public bool soundPlayed;
        [System.NonSerialized] public bool isTouched;

        public bool IsTouched
        {
            get { return isTouched; }
            set { isTouched = value; }
        }

        protected override void OnManagedInit() { InitHandler(); }

        public virtual void InitHandler()
        {
            isTouched = false;
            // The parts sit on the handler's object or below it.
            parts = GetComponentsInChildren<TouchPart>();
            shelfScroller = RootScroller();
            if (focusedPart == null && parts.Length > 0)
                focusedPart = parts[0];
        }

        static ShelfScroller RootScroller()
        {
            GameController root = GameController.GetRoot();
            return root != null && root.toolShelf != null ? root.toolShelf.scroller : null;
        }

        TouchPart PartHitBy(Ray ray)
        {
            RaycastHit hit;
            int layer = TouchPart.TouchLayer;
            if (layer < 0 || !Physics.Raycast(ray, out hit, kRayLength, 1 << layer))
                return null;
            foreach (TouchPart part in parts)
                if (part != null && part.OwnsCollider(hit.collider))
                    return part;
            return null;
        }

        public bool TryTakeTouch(Ray ray, QXTouch touch, out bool marksShelfDrag)
        {
            TouchPart part = PartHitBy(ray);
            marksShelfDrag = false;
            if (part == null)
                return false;
            OnPartTouched(part, touch);
            marksShelfDrag = part.marksShelfDrag;
            return true;
        }

        public void ReleaseTouchOnPart(Ray ray, QXTouch touch)
        {
            TouchPart part = PartHitBy(ray);
            if (part != null)
                OnPartReleased(part, touch);
        }

        public List<TouchPart> PartsAccepted(IPartIdFilter filter)
        {
            var accepted = new List<TouchPart>();
            foreach (TouchPart part in parts)
                if (filter.AcceptsPartId(part.partId))
                    accepted.Add(part);
            return accepted;
        }

        public virtual void OnTouchBegan()
        {
            isTouched = true;
            if (unfocusOnTouch && focusedPart != null)
                focusedPart.OnPartTouchBegan(null);
            foreach (TouchPart part in parts)
                part.OnOwnerTouchBegan();
            if (!soundPlayed && touchSound != null)
                ToolSoundPlayer.Instance.PlaySound(touchSound, 0f, -1f, -1f);
            soundPlayed = true;
        }

        public virtual void OnTouchMoved()
        {
            foreach (TouchPart part in parts)
                part.OnOwnerTouchMoved();
        }

        public virtual void OnTouchEnded()
        {
            if (!isTouched)
                return;
            isTouched = false;
            foreach (TouchPart part in parts)
                part.OnOwnerTouchEnded();
        }

        public virtual void OnPartTouched(TouchPart part, QXTouch touch)
        {
            focusedPart = part.focusable ? part : null;
            part.OnPartTouchBegan(touch);
        }

        public virtual void OnPartReleased(TouchPart part, QXTouch touch)
        {
            if (shelfScroller == null)
                shelfScroller = RootScroller();
            if (shelfScroller != null && shelfScroller.IsBusy())
                return;
            if (part == focusedPart)
                part.OnPartTouchEnded(touch);
        }
    }
}
