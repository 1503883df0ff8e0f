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

namespace KavoSalon
{
    // Tool kinds told apart by their scene settings alone.
    public class SelectableTool : HairTool
    {
        public override void OnToolInit() { isSelected = false; }
    }

    public class SelectableToolAlt : HairTool
    {
        public override void OnToolInit() { isSelected = false; }
    }

    // A style brush whose target mode comes from the scene.
    public class PlainStyleBrushTool : StyleBrushTool {}

    // Marks fields of the character and hair classes; each marked field
    // carries three of them, ordered 1 to 3.
    [System.AttributeUsage(System.AttributeTargets.Field | System.AttributeTargets.Property, AllowMultiple = true)]
    public sealed class OrderedTagAttribute : System.Attribute
    {
        public OrderedTagAttribute(int order, object value)
        {
            Order = order;
            Value = value;
        }

        public int Order { get; set; }
        public object Value { get; set; }
    }
}
