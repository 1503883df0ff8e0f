using System;
using System.Collections.Generic;
using System.Text;

namespace VelmoEngine
{
    // An inner node of the layout tree: a column or a row of items. Neighbour
    // margins collapse to the larger one; a container without a style hands
    // its children's outer margins to its own; sizes are rounded when placed,
    // the running position is not.
    internal class GUILayoutContainer : GUILayoutItem
    {
        public List<GUILayoutItem> items = new List<GUILayoutItem>();
        public bool isVertical = true;
        public bool placesAtOrigin;
        public float spacing;
        public int cursor;
        public int stretchCountX = 100;
        public int stretchCountY = 100;
        public bool constrainedHeight;
        public bool constrainedWidth;
        public float childMinWidth = 100f;
        public float childMaxWidth = 100f;
        public float childMinHeight = 100f;
        public float childMaxHeight = 100f;
        // Made before the base construction applies the style, which copies into it.
        public RectOffset ownMargin = new RectOffset();

        public GUILayoutContainer() : base(0f, 0f, 0f, 0f, GUIStyle.none) {}

        public override RectOffset margin { get { return ownMargin; } }

        public void AddItem(GUILayoutItem item) { items.Add(item); }

        public void RewindCursor() { cursor = 0; }

        // Asking for more than the layout event made is how a later event
        // that differs from it shows.
        public GUILayoutItem NextItem()
        {
            if (cursor < items.Count)
                return items[cursor++];
            throw new ArgumentException("Automatic layout: request " + cursor + " of a container the layout event filled with " +
                                        items.Count + " in the event " + Event.current.rawType +
                                        "; every event must make the layout event's calls.");
        }

        public override void ApplyStyle(GUIStyle style)
        {
            base.ApplyStyle(style);
            RectOffset styleMargin = style.margin;
            ownMargin.left = styleMargin.left;
            ownMargin.right = styleMargin.right;
            ownMargin.top = styleMargin.top;
            ownMargin.bottom = styleMargin.bottom;
        }

        public override void ApplyConstraints(GUILayoutConstraint[] constraints)
        {
            if (constraints == null)
                return;
            base.ApplyConstraints(constraints);
            foreach (GUILayoutConstraint constraint in constraints)
            {
                switch (constraint.kind)
                {
                case GUILayoutConstraint.kFixedWidth:
                case GUILayoutConstraint.kMinWidth:
                case GUILayoutConstraint.kMaxWidth:
                    constrainedWidth = true;
                    break;
                case GUILayoutConstraint.kFixedHeight:
                case GUILayoutConstraint.kMinHeight:
                case GUILayoutConstraint.kMaxHeight:
                    constrainedHeight = true;
                    break;
                case GUILayoutConstraint.kSpacing:
                    spacing = (float)(int)constraint.value;
                    break;
                }
            }
        }

        public override void MeasureWidth() { Measure(true); }
        public override void MeasureHeight() { Measure(false); }
        public override void PlaceHorizontally(float x, float width) { Place(true, x, width); }
        public override void PlaceVertically(float y, float height) { Place(false, y, height); }

        // --- One axis at a time: x reads left/right and widths, y top/bottom and heights.

        static float Min(GUILayoutItem item, bool x) { return x ? item.minWidth : item.minHeight; }
        static float Max(GUILayoutItem item, bool x) { return x ? item.maxWidth : item.maxHeight; }
        static int Stretch(GUILayoutItem item, bool x) { return x ? item.stretchWidth : item.stretchHeight; }
        static int Lead(RectOffset offset, bool x) { return x ? offset.left : offset.top; }
        static int Trail(RectOffset offset, bool x) { return x ? offset.right : offset.bottom; }
        static int Sum(RectOffset offset, bool x) { return x ? offset.horizontal : offset.vertical; }

        static void PlaceChild(GUILayoutItem item, bool x, float position, float size)
        {
            if (x)
                item.PlaceHorizontally(position, size);
            else
                item.PlaceVertically(position, size);
        }

        // The lower bound wins when it is above the upper one.
        internal static float Clamp(float value, float low, float high)
        {
            if (value < low)
                return low;
            return value > high ? high : value;
        }

        static float Round(float value) { return Mathf.RoundToInt(value); }

        void Measure(bool x)
        {
            GUIStyle own = style;
            RectOffset padding = own.padding;
            if (items.Count == 0)
            {
                float padded = Sum(padding, x);
                if (x)
                    minWidth = maxWidth = padded;
                else
                    minHeight = maxHeight = padded;
                return;
            }
            GUIStyle spacer = GUILayoutUtility.spacerStyle;
            float childMin = 0f, childMax = 0f;
            int stretchCount = 0;
            int leadMin = 0, trailMin = 0;
            bool first = true;
            // Along x a row sums its children and a column takes the widest; along y the reverse.
            bool sums = x ? !isVertical : isVertical;
            if (!sums)
            {
                for (int index = 0; index < items.Count; index++)
                {
                    GUILayoutItem child = items[index];
                    if (x)
                        child.MeasureWidth();
                    else
                        child.MeasureHeight();
                    RectOffset m = child.margin;
                    if (!object.ReferenceEquals(child.style, spacer))
                    {
                        if (first)
                        {
                            leadMin = Lead(m, x);
                            trailMin = Trail(m, x);
                        }
                        else
                        {
                            leadMin = Math.Min(Lead(m, x), leadMin);
                            trailMin = Math.Min(Trail(m, x), trailMin);
                        }
                        // Widths count the child's margins; heights in a row do not.
                        float margins = x ? Sum(m, x) : 0f;
                        childMin = Math.Max(Min(child, x) + margins, childMin);
                        childMax = Math.Max(Max(child, x) + margins, childMax);
                        first = false;
                    }
                    stretchCount += Stretch(child, x);
                }
                if (x)
                {
                    childMin -= leadMin + trailMin;
                    childMax -= leadMin + trailMin;
                }
            }
            else
            {
                int lastTrail = 0;
                for (int index = 0; index < items.Count; index++)
                {
                    GUILayoutItem child = items[index];
                    if (x)
                        child.MeasureWidth();
                    else
                        child.MeasureHeight();
                    RectOffset m = child.margin;
                    if (!object.ReferenceEquals(child.style, spacer))
                    {
                        float gap = first ? 0 : Math.Max(lastTrail, Lead(m, x));
                        childMin += gap + (Min(child, x) + spacing);
                        childMax += gap + (Max(child, x) + spacing);
                        lastTrail = Trail(m, x);
                        first = false;
                    }
                    else
                    {
                        childMin += Min(child, x);
                        childMax += Max(child, x);
                    }
                    stretchCount += Stretch(child, x);
                }
                childMin -= spacing;
                childMax -= spacing;
                leadMin = Lead(items[0].margin, x);
                trailMin = lastTrail;
            }

            float leadPad = 0f, trailPad = 0f;
            bool selfPadded = !object.ReferenceEquals(own, GUIStyle.none) || (x ? constrainedHeight : constrainedWidth);
            if (selfPadded)
            {
                leadPad = Math.Max(Lead(padding, x), leadMin);
                trailPad = Math.Max(Trail(padding, x), trailMin);
            }
            else if (x)
            {
                ownMargin.left = leadMin;
                ownMargin.right = trailMin;
            }
            else
            {
                ownMargin.top = leadMin;
                ownMargin.bottom = trailMin;
            }

            float min = x ? minWidth : minHeight;
            float max = x ? maxWidth : maxHeight;
            int stretch = x ? stretchWidth : stretchHeight;
            min = Math.Max(min, leadPad + childMin + trailPad);
            if (max == 0f)
            {
                stretch += stretchCount + ((x ? own.stretchWidth : own.stretchHeight) ? 1 : 0);
                max = leadPad + childMax + trailPad;
            }
            else
            {
                stretch = 0;
            }
            max = Math.Max(max, min);
            float fixedSize = x ? own.fixedWidth : own.fixedHeight;
            if (fixedSize != 0f)
            {
                min = max = fixedSize;
                stretch = 0;
            }

            if (x)
            {
                childMinWidth = childMin;
                childMaxWidth = childMax;
                stretchCountX = stretchCount;
                minWidth = min;
                maxWidth = max;
                stretchWidth = stretch;
            }
            else
            {
                childMinHeight = childMin;
                childMaxHeight = childMax;
                stretchCountY = stretchCount;
                minHeight = min;
                maxHeight = max;
                stretchHeight = stretch;
            }
        }

        void Place(bool x, float position, float size)
        {
            if (x)
            {
                base.PlaceHorizontally(position, size);
            }
            else
            {
                base.PlaceVertically(position, size);
                if (items.Count == 0)
                    return;
            }
            float origin = placesAtOrigin ? 0f : position;
            GUIStyle own = style;
            RectOffset padding = own.padding;
            bool distributes = x ? !isVertical : isVertical;
            bool styled = !object.ReferenceEquals(own, GUIStyle.none);

            if (!distributes && styled)
            {
                for (int index = 0; index < items.Count; index++)
                {
                    GUILayoutItem child = items[index];
                    RectOffset m = child.margin;
                    float lead = Math.Max(Lead(m, x), Lead(padding, x));
                    float inner = size - Math.Max(Trail(m, x), Trail(padding, x)) - lead;
                    PlaceChild(child, x, origin + lead, Stretch(child, x) != 0 ? inner : Clamp(inner, Min(child, x), Max(child, x)));
                }
                return;
            }
            if (!distributes)
            {
                float start = origin - Lead(ownMargin, x);
                float full = size + Sum(ownMargin, x);
                for (int index = 0; index < items.Count; index++)
                {
                    GUILayoutItem child = items[index];
                    RectOffset m = child.margin;
                    float inner = full - Sum(m, x);
                    PlaceChild(child, x, start + Lead(m, x),
                               Stretch(child, x) != 0 ? inner : Clamp(inner, Min(child, x), Max(child, x)));
                }
                return;
            }

            if (styled)
            {
                int leadMargin = Lead(padding, x), trailMargin = Trail(padding, x);
                if (items.Count > 0)
                {
                    leadMargin = Math.Max(leadMargin, Lead(items[0].margin, x));
                    trailMargin = Math.Max(trailMargin, Trail(items[items.Count - 1].margin, x));
                }
                origin += leadMargin;
                size -= trailMargin + leadMargin;
            }
            float childMin = x ? childMinWidth : childMinHeight;
            float childMax = x ? childMaxWidth : childMaxHeight;
            int stretchCount = x ? stretchCountX : stretchCountY;
            float available = size - spacing * (items.Count - 1);
            float t = 0f;
            if (childMin != childMax)
                t = Mathf.Clamp01((available - childMin) / (childMax - childMin));
            float extra = 0f;
            if (available > childMax && stretchCount >= 1)
                extra = (available - childMax) / stretchCount;

            GUIStyle spacer = GUILayoutUtility.spacerStyle;
            int lastTrail = 0;
            bool first = true;
            float running = origin;
            for (int index = 0; index < items.Count; index++)
            {
                GUILayoutItem child = items[index];
                float childSize = Mathf.Lerp(Min(child, x), Max(child, x), t) + extra * Stretch(child, x);
                if (!object.ReferenceEquals(child.style, spacer))
                {
                    RectOffset m = child.margin;
                    int lead = first ? 0 : Lead(m, x);
                    running += Math.Max(lastTrail, lead);
                    lastTrail = Trail(m, x);
                    first = false;
                }
                PlaceChild(child, x, Round(running), Round(childSize));
                running += childSize + spacing;
            }
        }

        public override string ToString()
        {
            var text = new StringBuilder(base.ToString());
            text.Append(" [").Append(childMinHeight).Append("]\n");
            indent += 4;
            try
            {
                foreach (GUILayoutItem child in items)
                    text.Append(child.ToString()).Append('\n');
            }
            finally
            {
                indent -= 4;
            }
            return text.Append(Indentation()).Append("end").ToString();
        }
    }
}
