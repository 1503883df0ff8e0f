namespace VelmoEngine
{
    // The column of a scroll area: its content is measured without the
    // area's limits, the area reports a small minimum so it can be squeezed,
    // and content that does not fit is placed at its own minimum size, the
    // scroll view's view rectangle, with room kept for the bars.
    internal sealed class GUILayoutScrollContainer : GUILayoutContainer
    {
        public float contentMinWidth;
        public float contentMaxWidth;
        public float contentMinHeight;
        public float contentMaxHeight;
        public float clientWidth;
        public float clientHeight;
        public bool needsHorizontalBar;
        public bool needsVerticalBar;
        public GUIStyle horizontalBarStyle;
        public GUIStyle verticalBarStyle;

        const float kSqueezedMinimum = 32f;

        float HorizontalBarRoom() { return horizontalBarStyle.fixedHeight + horizontalBarStyle.margin.top; }
        float VerticalBarRoom() { return verticalBarStyle.fixedWidth + verticalBarStyle.margin.left; }

        public override void MeasureWidth()
        {
            float limitMin = minWidth, limitMax = maxWidth;
            minWidth = maxWidth = 0f;
            base.MeasureWidth();
            contentMinWidth = minWidth;
            contentMaxWidth = maxWidth;
            minWidth = limitMin != 0f ? limitMin : (minWidth > kSqueezedMinimum ? kSqueezedMinimum : minWidth);
            if (limitMax != 0f)
            {
                maxWidth = limitMax;
                stretchWidth = 0;
            }
        }

        public override void MeasureHeight()
        {
            float limitMin = minHeight, limitMax = maxHeight;
            minHeight = maxHeight = 0f;
            base.MeasureHeight();
            contentMinHeight = minHeight;
            contentMaxHeight = maxHeight;
            if (needsHorizontalBar)
            {
                float bar = HorizontalBarRoom();
                minHeight += bar;
                maxHeight += bar;
            }
            minHeight = limitMin != 0f ? limitMin : (minHeight > kSqueezedMinimum ? kSqueezedMinimum : minHeight);
            if (limitMax != 0f)
            {
                maxHeight = limitMax;
                stretchHeight = 0;
            }
        }

        public override void PlaceHorizontally(float x, float width)
        {
            float clientSpace = width;
            if (needsVerticalBar)
                clientSpace = width - VerticalBarRoom();
            needsHorizontalBar = clientSpace < contentMinWidth;
            minWidth = contentMinWidth;
            maxWidth = contentMaxWidth;
            float placed = needsHorizontalBar ? contentMinWidth : clientSpace;
            base.PlaceHorizontally(x, placed);
            // The area keeps the width it was given; its content scrolls.
            rect.width = width;
            clientWidth = placed;
        }

        public override void PlaceVertically(float y, float height)
        {
            float clientSpace = height;
            if (needsHorizontalBar)
                clientSpace = height - HorizontalBarRoom();
            if (clientSpace < contentMinHeight)
            {
                if (!needsHorizontalBar && !needsVerticalBar)
                {
                    // The vertical bar now needed narrows the content, which may make it taller.
                    clientWidth = rect.width - VerticalBarRoom();
                    if (clientWidth < contentMinWidth)
                        clientWidth = contentMinWidth;
                    float width = rect.width;
                    PlaceHorizontally(rect.x, clientWidth);
                    MeasureHeight();
                    rect.width = width;
                }
                float keptMin = minHeight, keptMax = maxHeight;
                minHeight = contentMinHeight;
                maxHeight = contentMaxHeight;
                base.PlaceVertically(y, contentMinHeight);
                minHeight = keptMin;
                maxHeight = keptMax;
                rect.height = height;
                clientHeight = contentMinHeight;
            }
            else
            {
                minHeight = contentMinHeight;
                maxHeight = contentMaxHeight;
                base.PlaceVertically(y, clientSpace);
                rect.height = height;
                clientHeight = clientSpace;
            }
        }
    }
}
