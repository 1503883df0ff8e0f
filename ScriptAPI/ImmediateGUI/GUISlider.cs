namespace VelmoEngine
{
    // What a slider keeps between events, by control ID.
    internal class SliderState
    {
        public float dragStartPosition;
        public float dragStartValue;
        public bool isDragging;
    }

    // One slider for one event: dragging the thumb, jumping it to the mouse,
    // paging through the trough with a timed repeat, drawing.
    internal struct SliderControl
    {
        readonly Rect position;
        readonly float currentValue;
        readonly float size;
        readonly float start;
        readonly float end;
        readonly GUIStyle slider;
        readonly GUIStyle thumb;
        readonly bool horizontal;
        readonly int id;

        public SliderControl(Rect position, float currentValue, float size, float start, float end, GUIStyle slider, GUIStyle thumb,
                             bool horizontal, int id)
        {
            this.position = position;
            this.currentValue = currentValue;
            this.size = size;
            this.start = start;
            this.end = end;
            this.slider = slider;
            this.thumb = thumb;
            this.horizontal = horizontal;
            this.id = id;
        }

        public float Handle()
        {
            if (slider == null || thumb == null)
                return currentValue;
            switch (CurrentEvent.GetTypeForControl(id))
            {
            case EventType.MouseDown: return OnMouseDown();
            case EventType.MouseDrag: return OnMouseDrag();
            case EventType.MouseUp: return OnMouseUp();
            case EventType.Repaint: return OnRepaint();
            default: return currentValue;
            }
        }

        float OnMouseDown()
        {
            if (!position.Contains(CurrentEvent.mousePosition) || IsEmptySlider())
                return currentValue;
            GUI.scrollTroughSide = 0;
            GUIUtility.hotControl = id;
            CurrentEvent.Use();
            if (ThumbSelectionRect().Contains(CurrentEvent.mousePosition))
            {
                StartDraggingWithValue(ClampedCurrentValue());
                return currentValue;
            }
            GUI.changed = true;
            if (SupportsPageMovements())
            {
                SliderState().isDragging = false;
                GUI.nextScrollStepTime = GUI.now.AddMilliseconds(250.0);
                GUI.scrollTroughSide = CurrentScrollTroughSide();
                return PageMovementValue();
            }
            // A slider with no room for its thumb to move keeps its value.
            if (!HasTravel())
                return currentValue;
            float newValue = ValueForCurrentMousePosition();
            StartDraggingWithValue(newValue);
            return Clamp(newValue);
        }

        float OnMouseDrag()
        {
            if (GUIUtility.hotControl != id)
                return currentValue;
            SliderState state = SliderState();
            if (!state.isDragging)
                return currentValue;
            GUI.changed = true;
            CurrentEvent.Use();
            if (!HasTravel())
                return currentValue;
            float deltaPixels = MousePosition() - state.dragStartPosition;
            return Clamp(state.dragStartValue + deltaPixels / PixelsPerValue());
        }

        float OnMouseUp()
        {
            if (GUIUtility.hotControl == id)
            {
                CurrentEvent.Use();
                GUIUtility.hotControl = 0;
            }
            return currentValue;
        }

        float OnRepaint()
        {
            slider.Draw(position, GUIContent.none, id);
            if (!IsEmptySlider())
                thumb.Draw(ThumbRect(), GUIContent.none, id);
            if (GUIUtility.hotControl != id || !position.Contains(CurrentEvent.mousePosition) || IsEmptySlider())
                return currentValue;
            if (ThumbRect().Contains(CurrentEvent.mousePosition))
            {
                // Paging stops once the thumb reached the mouse.
                if (GUI.scrollTroughSide != 0)
                    GUIUtility.hotControl = 0;
                return currentValue;
            }
            GUI.InternalRepaintEditorWindow();
            if (GUI.now < GUI.nextScrollStepTime)
                return currentValue;
            if (CurrentScrollTroughSide() != GUI.scrollTroughSide)
                return currentValue;
            GUI.nextScrollStepTime = GUI.now.AddMilliseconds(30.0);
            if (SupportsPageMovements())
            {
                SliderState().isDragging = false;
                GUI.changed = true;
                return PageMovementValue();
            }
            return ClampedCurrentValue();
        }

        static Event CurrentEvent { get { return Event.current; } }

        bool IsEmptySlider() { return start == end; }

        bool SupportsPageMovements() { return size != 0f && GUI.usePageScrollbars; }

        float PageMovementValue()
        {
            float value = currentValue;
            int sign = start > end ? -1 : 1;
            if (MousePosition() > PageUpMovementBound())
                value += size * sign * 0.9f;
            else
                value -= size * sign * 0.9f;
            return Clamp(value);
        }

        float PageUpMovementBound()
        {
            Rect rect = ThumbRect();
            return horizontal ? rect.xMax - position.x : rect.yMax - position.y;
        }

        float ValueForCurrentMousePosition()
        {
            Rect rect = ThumbRect();
            float thumbLength = horizontal ? rect.width : rect.height;
            return (MousePosition() - thumbLength * 0.5f) / PixelsPerValue() - size * 0.5f + start;
        }

        float Clamp(float value) { return Mathf.Clamp(value, MinValue(), MaxValue()); }

        Rect ThumbSelectionRect()
        {
            Rect rect = ThumbRect();
            const float minSide = 12f;
            if (rect.width < minSide)
            {
                rect.x -= (minSide - rect.width) / 2f;
                rect.width = minSide;
            }
            if (rect.height < minSide)
            {
                rect.y -= (minSide - rect.height) / 2f;
                rect.height = minSide;
            }
            return rect;
        }

        void StartDraggingWithValue(float dragStartValue)
        {
            SliderState state = SliderState();
            state.dragStartPosition = MousePosition();
            state.dragStartValue = dragStartValue;
            state.isDragging = true;
        }

        SliderState SliderState() { return (SliderState)GUIUtility.GetStateObject(typeof(SliderState), id); }

        Rect ThumbRect() { return horizontal ? HorizontalThumbRect() : VerticalThumbRect(); }

        Rect VerticalThumbRect()
        {
            float pixelsPerValue = PixelsPerValue();
            RectOffset pad = slider.padding;
            if (start < end)
                return new Rect(position.x + pad.left, (ClampedCurrentValue() - start) * pixelsPerValue + position.y + pad.top,
                                position.width - pad.horizontal, size * pixelsPerValue + ThumbSize());
            return new Rect(position.x + pad.left, (ClampedCurrentValue() + size - start) * pixelsPerValue + position.y + pad.top,
                            position.width - pad.horizontal, size * -pixelsPerValue + ThumbSize());
        }

        Rect HorizontalThumbRect()
        {
            float pixelsPerValue = PixelsPerValue();
            RectOffset pad = slider.padding;
            if (start < end)
                return new Rect((ClampedCurrentValue() - start) * pixelsPerValue + position.x + pad.left, position.y + pad.top,
                                size * pixelsPerValue + ThumbSize(), position.height - pad.vertical);
            return new Rect((ClampedCurrentValue() + size - start) * pixelsPerValue + position.x + pad.left, position.y,
                            size * -pixelsPerValue + ThumbSize(), position.height);
        }

        float ClampedCurrentValue() { return Clamp(currentValue); }

        float MousePosition()
        {
            return horizontal ? CurrentEvent.mousePosition.x - position.x : CurrentEvent.mousePosition.y - position.y;
        }

        // Pixels per value unit along the slider (negative when reversed).
        float PixelsPerValue()
        {
            return TravelPixels() / (end - start);
        }

        float TravelPixels()
        {
            return horizontal ? position.width - slider.padding.horizontal - ThumbSize()
                              : position.height - slider.padding.vertical - ThumbSize();
        }

        // Whether the thumb has any room to move: a slider no wider than its
        // padding and thumb maps no pixel to a value.
        bool HasTravel() { return TravelPixels() > 0f; }

        float ThumbSize()
        {
            if (horizontal)
                return thumb.fixedWidth != 0f ? thumb.fixedWidth : thumb.padding.horizontal;
            return thumb.fixedHeight != 0f ? thumb.fixedHeight : thumb.padding.vertical;
        }

        float MaxValue() { return Mathf.Max(start, end) - size; }
        float MinValue() { return Mathf.Min(start, end); }

        int CurrentScrollTroughSide()
        {
            float mouse = horizontal ? CurrentEvent.mousePosition.x : CurrentEvent.mousePosition.y;
            Rect rect = ThumbRect();
            float thumbStart = horizontal ? rect.x : rect.y;
            return mouse > thumbStart ? 1 : -1;
        }
    }
}
