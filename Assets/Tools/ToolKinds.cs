using VelmoEngine;

namespace KavoSalon
{
    // A tool whose shelf parts hand an item and its touch to the root's item
    // drag, which moves the item with the finger.
    public class ItemTool : HairTool
    {
        [System.NonSerialized] public ItemDragPart itemDrag;

        public override void OnToolInit()
        {
            GameController root = GameController.GetRoot();
            itemDrag = root != null ? root.itemDrag : null;
        }

        public ItemDrag StartItemDrag(Object item, QXTouch touch)
        {
            return itemDrag.StartDrag(item, touch);
        }

        // The shelf side: claims the touch and starts a drag, unless an item
        // is already held (then none).
        public ItemDrag TryStartItemDrag(Object item, QXTouch touch)
        {
            if (itemDrag == null || itemDrag.HoldsItem() || touch == null)
                return null;
            touch.claimed = true;
            return StartItemDrag(item, touch);
        }
    }

    // A tool that is the base tool with its scene settings.
    public class PlainTool : HairTool {}

    public class PlainHookTool : HairTool
    {
        public virtual void OnPlainHook() {}
    }
}
