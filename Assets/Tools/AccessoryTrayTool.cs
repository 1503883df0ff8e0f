using System;
using VelmoEngine;

namespace KavoSalon
{
    // The tray of accessories: while it is the tool in hand a copy of each
    // template waits in its slot, out of the drag controller's reach; a touch
    // on one pulls it out and hands it to the drag with that touch, and a new
    // copy takes the empty slot. While a pulled accessory flies, the tray
    // leans after it; put away, it drops a drag it started.
    public class AccessoryTrayTool : HairTool
    {
        const float kRayLength = 100f;

        public HairAccessory[] accessories = new HairAccessory[0];
        // Where each template's copy waits; a missing slot leaves its template out.
        public Transform[] slots = new Transform[0];
        [NonSerialized] public HairAccessory[] waiting = new HairAccessory[0];
        [NonSerialized] public HairAccessory pulled;
        [NonSerialized] public AccessoryDragController dragController;
        [NonSerialized] public ApproachMover mover;

        public override void OnToolInit()
        {
            isSelected = false;
            GameController root = GameController.GetRoot();
            dragController = root != null ? root.accessoryDrag : AccessoryDragController.current;
            mover = new ApproachMover(transform);
            waiting = new HairAccessory[accessories.Length];
            pulled = null;
        }

        public override void OnSelected()
        {
            base.OnSelected();
            Fill();
        }

        public override void OnDeselected()
        {
            base.OnDeselected();
            if (pulled != null && dragController != null && dragController.IsDragging && dragController.drag.accessory == pulled)
                dragController.CancelDrag();
            EndPull();
            Empty();
        }

        // A copy of every template in its free slot, kept from the drag's picks.
        public void Fill()
        {
            if (dragController == null)
                return;
            if (waiting.Length != accessories.Length)
                Array.Resize(ref waiting, accessories.Length);
            for (int i = 0; i < accessories.Length; ++i)
            {
                if (waiting[i] != null || accessories[i] == null || i >= slots.Length || slots[i] == null)
                    continue;
                HairAccessory copy = dragController.SpawnAccessory(accessories[i]);
                Transform t = copy.transform;
                t.parent = slots[i];
                t.position = slots[i].position;
                t.rotation = slots[i].rotation;
                copy.inTray = true;
                waiting[i] = copy;
            }
        }

        void Empty()
        {
            for (int i = 0; i < waiting.Length; ++i)
            {
                AccessoryDragController.DestroyAccessory(waiting[i]);
                waiting[i] = null;
            }
        }

        public override void OnToolTouchBegan(QXTouch touch, float deltaTime)
        {
            if (dragController == null || dragController.drag == null || dragController.IsDragging)
                return;
            int slot = WaitingUnder(touch);
            if (slot < 0)
                return;
            HairAccessory accessory = waiting[slot];
            waiting[slot] = null;
            accessory.transform.parent = dragController.spawnParent;
            accessory.inTray = false;
            dragController.StartDragFromTray(accessory, touch);
            pulled = accessory;
            mover.Start();
            Fill();
        }

        // The slot whose waiting copy the touch's ray meets first.
        public int WaitingUnder(QXTouch touch)
        {
            Ray ray = dragController.touchRay(touch);
            int best = -1;
            float nearest = float.PositiveInfinity;
            for (int i = 0; i < waiting.Length; ++i)
            {
                HairAccessory accessory = waiting[i];
                Collider own = accessory != null ? accessory.GetComponent<Collider>() : null;
                RaycastHit hit;
                if (own != null && own.Raycast(ray, out hit, kRayLength) && hit.distance < nearest)
                {
                    nearest = hit.distance;
                    best = i;
                }
            }
            return best;
        }

        public override void OnToolTick() { Step(); }

        // The frame's lean: after the pulled accessory while it is dragged,
        // back to the tray's own pose once it is let go.
        public void Step()
        {
            if (pulled == null)
                return;
            if (dragController != null && dragController.IsDragging && dragController.drag.accessory == pulled)
                mover.Approach(pulled);
            else
                EndPull();
        }

        void EndPull()
        {
            pulled = null;
            if (mover == null)
                return;
            transform.position = mover.startPosition;
            transform.rotation = mover.startRotation;
            transform.localScale = mover.startScale;
        }
    }
}
