using VelmoEngine;
using KavoSalon;

namespace VelmoSample
{
    // The sample's tool shelf along the bottom of the view: trays 1 and 2,
    // each a box collider on the touch layer, and on tray 1 a holder for
    // each rack tool it offers. Nothing of it is drawn; the camera does not
    // move with the shelf, so only tray 1 lies in view and tray 2 sits to
    // its right (the root moves to it and leans the customer).
    public static class SampleShelf
    {
        // The holders' plane in front of the trays' area, both in view of
        // the camera at the origin looking along +z. The area covers 2 % to
        // 6 % of the view's height from its lower edge and the holders 1 % to
        // 5.5 %: the sample touches meant for a larger view land on that edge
        // in a small one and pass below both, their slider drag above.
        const float kTrayZ = 5.5f;
        const float kHolderZ = 5f;
        const float kTrayY = -2.867f;
        static readonly Vector3 kTraySize = new Vector3(7.7f, 0.246f, 0.2f);
        const float kTraySpacing = 8f;
        // Holder slots from just right of the view's middle, left to right.
        const float kFirstSlotX = 0.4f;
        const float kSlotStep = 0.7f;
        const float kHolderY = -2.67f;
        static readonly Vector3 kHolderSize = new Vector3(0.5f, 0.26f, 0.1f);

        public static void Build(GameController root)
        {
            var shelf = new ToolShelf();
            shelf.open = true;
            GameObject rig = new GameObject("Shelf Rig");
            rig.transform.position = new Vector3(0f, kTrayY, kTrayZ);
            root.toolShelf = shelf;
            root.AddModule(shelf);
            shelf.scroller.shelfRoot = rig.transform;

            GameObject first = MakeTray(1, 0f);
            GameObject second = MakeTray(2, kTraySpacing);
            AddHolder(first, 0, 0);
            // The other rack tools' holders join tray 1 here, one call each.
            AddHolder(first, SampleTools.kScissorsId, 1);
            AddHolder(first, SampleTools.kColourToolId, 2);
            // Tray 2 holds the camera station.
            SamplePhoto.AddStation(second);
            SampleParts.Build(root, second);
            shelf.trays = new QXTouchHandler[] { Finish(first), Finish(second) };
        }

        // Stays switched off until its holders are in, so it finds them all when it wakes.
        static GameObject MakeTray(int id, float x)
        {
            var tray = new GameObject("Shelf Tray " + id);
            tray.SetActive(false);
            tray.transform.position = new Vector3(x, kTrayY, kTrayZ);
            tray.AddComponent<BoxCollider>().size = kTraySize;
            SampleTray handler = tray.AddComponent<SampleTray>();
            handler.handlerId = id;
            handler.areaCollider = tray.GetComponent<BoxCollider>();
            return tray;
        }

        // A holder of the rack tool with that id in the tray's slot (0 is
        // the first): touching it takes up the tool.
        public static TouchPart AddHolder(GameObject tray, int toolId, int slot)
        {
            var holder = new GameObject("Tool " + toolId + " Holder");
            holder.transform.parent = tray.transform;
            Vector3 at = tray.transform.position;
            holder.transform.position = new Vector3(at.x + kFirstSlotX + kSlotStep * slot, kHolderY, kHolderZ);
            holder.AddComponent<BoxCollider>().size = kHolderSize;
            TouchPart part = holder.AddComponent<TouchPart>();
            part.partId = toolId;
            part.m_Collider = holder.GetComponent<BoxCollider>();
            // A touch on a tool picks it up and never drags the shelf.
            part.marksShelfDrag = true;
            return part;
        }

        static QXTouchHandler Finish(GameObject tray)
        {
            if (TouchPart.TouchLayer >= 0)
                tray.layer = TouchPart.TouchLayer;
            tray.SetActive(true);
            return tray.GetComponent<SampleTray>();
        }
    }

    // A tray that logs when it is shown and hidden and when a holder on it is touched.
    public class SampleTray : QXTouchHandler
    {
        public override void OnTouchBegan()
        {
            base.OnTouchBegan();
            Debug.Log("Shelf: tray " + handlerId + " shown");
        }

        public override void OnTouchEnded()
        {
            if (IsTouched)
                Debug.Log("Shelf: tray " + handlerId + " hidden");
            base.OnTouchEnded();
        }

        public override void OnPartTouched(TouchPart part, QXTouch touch)
        {
            Debug.Log("Shelf: tool " + part.partId + " holder touched");
            base.OnPartTouched(part, touch);
        }
    }
}
