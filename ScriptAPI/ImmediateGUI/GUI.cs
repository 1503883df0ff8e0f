using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace VelmoEngine
{
    // What a scroll view keeps between events: its rectangles and position,
    // and whether the wheel moved it since the last BeginScrollView.
    internal class ScrollViewState
    {
        public Rect position;
        public Rect visibleRect;
        public Rect viewRect;
        public Vector2 scrollPosition;
        public bool apply;
    }

    // The controls OnGUI code draws and operates, one call per event.
    public class GUI
    {
        static float s_ScrollStepSize;
        internal static int s_ScrollControlId;
        static readonly int s_BoxHash;
        static readonly int s_RepeatButtonHash;
        static readonly int s_ToggleHash;
        static readonly int s_SliderHash;
        static readonly int s_BeginGroupHash;
        static readonly int s_ScrollviewHash;
        static GUISkin s_Skin;
        static readonly Stack<ScrollViewState> s_ScrollViewStates;
        static DateTime s_NextScrollStepTime;
        static int s_ScrollTroughSide;

        // Seconds of real time since start-up; tests set a clock of their own.
        internal static Func<double> realtimeClock;

        static GUI()
        {
            s_ScrollStepSize = 10f;
            s_ScrollControlId = 0;
            s_BoxHash = "Box".GetHashCode();
            s_RepeatButtonHash = "repeatButton".GetHashCode();
            s_ToggleHash = "Toggle".GetHashCode();
            s_SliderHash = "Slider".GetHashCode();
            s_BeginGroupHash = "BeginGroup".GetHashCode();
            s_ScrollviewHash = "scrollView".GetHashCode();
            s_ScrollViewStates = new Stack<ScrollViewState>();
            // Start-up: every step sets it before it is compared.
            s_NextScrollStepTime = new DateTime(0);
            s_ScrollTroughSide = 0;
        }

        // The time repeat and paging steps compare: the real time since
        // start-up, which never steps back (the local clock does when
        // summer time ends).
        internal static double realtimeSinceStartup
        {
            get { return realtimeClock != null ? realtimeClock() : Time.realtimeSinceStartup; }
        }

        internal static DateTime now
        {
            get { return new DateTime(0).AddTicks((long)(realtimeSinceStartup * TimeSpan.TicksPerSecond)); }
        }

        internal static DateTime nextScrollStepTime { get { return s_NextScrollStepTime; } set { s_NextScrollStepTime = value; } }
        internal static int scrollTroughSide { get { return s_ScrollTroughSide; } set { s_ScrollTroughSide = value; } }
        internal static float scrollStepSize { get { return s_ScrollStepSize; } set { s_ScrollStepSize = value; } }

        // --- Skin and settings

        public static GUISkin skin
        {
            get
            {
                GUIUtility.CheckOnGUI();
                return s_Skin;
            }
            set
            {
                GUIUtility.CheckOnGUI();
                DoSetSkin(value);
            }
        }

        internal static void DoSetSkin(GUISkin newSkin)
        {
            if (newSkin == null)
                newSkin = GUIUtility.GetDefaultSkin();
            s_Skin = newSkin;
            if (newSkin != null)
                newSkin.MakeCurrent();
        }

        public static Color backgroundColor { set { INTERNAL_set_backgroundColor(ref value); } }
        public static extern bool changed { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        internal static extern bool usePageScrollbars { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // --- Native controls

        public static void Label(Rect position, string text) { Label(position, GUIContent.TempText(text), s_Skin.label); }
        public static void Label(Rect position, string text, GUIStyle style) { Label(position, GUIContent.TempText(text), style); }
        public static void Label(Rect position, GUIContent content) { Label(position, content, s_Skin.label); }

        public static void Label(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            INTERNAL_CALL_DoLabel(ref position, content, StylePointer(style));
        }

        public static bool Button(Rect position, string text) { return Button(position, GUIContent.TempText(text), s_Skin.button); }
        public static bool Button(Rect position, string text, GUIStyle style) { return Button(position, GUIContent.TempText(text), style); }
        public static bool Button(Rect position, GUIContent content) { return Button(position, content, s_Skin.button); }

        public static bool Button(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            return INTERNAL_CALL_DoButton(ref position, content, StylePointer(style));
        }

        public static bool Toggle(Rect position, bool value, string text) { return Toggle(position, value, GUIContent.TempText(text), s_Skin.toggle); }
        public static bool Toggle(Rect position, bool value, GUIContent content) { return Toggle(position, value, content, s_Skin.toggle); }

        public static bool Toggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_ToggleHash, FocusType.Native, position);
            return INTERNAL_CALL_DoToggle(ref position, id, value, content, StylePointer(style));
        }

        // A null style is the null-reference error of any member call on it.
        static IntPtr StylePointer(GUIStyle style)
        {
            if (style == null)
                throw new NullReferenceException();
            return style.m_Ptr;
        }

        // --- Script controls

        public static void Box(Rect position, string text) { Box(position, GUIContent.TempText(text), s_Skin.box); }

        public static void Box(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_BoxHash, FocusType.Passive);
            if (Event.current.type == EventType.Repaint)
                style.Draw(position, content, id);
        }

        public static bool RepeatButton(Rect position, string text) { return DoRepeatButton(position, GUIContent.TempText(text), s_Skin.button, FocusType.Native); }
        public static bool RepeatButton(Rect position, GUIContent content, GUIStyle style) { return DoRepeatButton(position, content, style, FocusType.Native); }

        static bool DoRepeatButton(Rect position, GUIContent content, GUIStyle style, FocusType focusType)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_RepeatButtonHash, focusType, position);
            Event e = Event.current;
            switch (e.GetTypeForControl(id))
            {
            case EventType.MouseDown:
                if (position.Contains(e.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    e.Use();
                }
                return false;
            case EventType.MouseUp:
                if (GUIUtility.hotControl != id)
                    return false;
                GUIUtility.hotControl = 0;
                e.Use();
                return position.Contains(e.mousePosition);
            case EventType.Repaint:
                style.Draw(position, content, id);
                return id == GUIUtility.hotControl && position.Contains(e.mousePosition);
            default:
                return false;
            }
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
        {
            return HorizontalSlider(position, value, leftValue, rightValue, s_Skin.horizontalSlider, s_Skin.horizontalSliderThumb);
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue, GUIStyle slider, GUIStyle thumb)
        {
            return Slider(position, value, 0f, leftValue, rightValue, slider, thumb, true,
                          GUIUtility.GetControlID(s_SliderHash, FocusType.Native, position));
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue)
        {
            return VerticalSlider(position, value, topValue, bottomValue, s_Skin.verticalSlider, s_Skin.verticalSliderThumb);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue, GUIStyle slider, GUIStyle thumb)
        {
            return Slider(position, value, 0f, topValue, bottomValue, slider, thumb, false,
                          GUIUtility.GetControlID(s_SliderHash, FocusType.Native, position));
        }

        public static float Slider(Rect position, float value, float size, float start, float end, GUIStyle slider, GUIStyle thumb,
                                   bool horizontal, int id)
        {
            GUIUtility.CheckOnGUI();
            return new SliderControl(position, value, size, start, end, slider, thumb, horizontal, id).Handle();
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue)
        {
            return HorizontalScrollbar(position, value, size, leftValue, rightValue, s_Skin.horizontalScrollbar);
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue, GUIStyle style)
        {
            return Scroller(position, value, size, leftValue, rightValue, style, s_Skin.GetStyle(style.name + "thumb"),
                            s_Skin.GetStyle(style.name + "leftbutton"), s_Skin.GetStyle(style.name + "rightbutton"), true);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue)
        {
            return VerticalScrollbar(position, value, size, topValue, bottomValue, s_Skin.verticalScrollbar);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue, GUIStyle style)
        {
            return Scroller(position, value, size, topValue, bottomValue, style, s_Skin.GetStyle(style.name + "thumb"),
                            s_Skin.GetStyle(style.name + "upbutton"), s_Skin.GetStyle(style.name + "downbutton"), false);
        }

        // One step when first held, the next 250 ms later, then every 30 ms.
        internal static bool ScrollerRepeatButton(int scrollerID, Rect rect, GUIStyle style)
        {
            if (!DoRepeatButton(rect, GUIContent.none, style, FocusType.Passive))
                return false;
            bool first = s_ScrollControlId != scrollerID;
            s_ScrollControlId = scrollerID;
            bool result = false;
            DateTime time = now;
            if (first)
            {
                result = true;
                s_NextScrollStepTime = time.AddMilliseconds(250.0);
            }
            else if (time >= s_NextScrollStepTime)
            {
                result = true;
                s_NextScrollStepTime = time.AddMilliseconds(30.0);
            }
            if (Event.current.type == EventType.Repaint)
                InternalRepaintEditorWindow();
            return result;
        }

        internal static float Scroller(Rect position, float value, float size, float leftValue, float rightValue, GUIStyle slider,
                                       GUIStyle thumb, GUIStyle leftButton, GUIStyle rightButton, bool horizontal)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_SliderHash, FocusType.Passive, position);
            Rect track, minButton, maxButton;
            if (horizontal)
            {
                track = new Rect(position.x + leftButton.fixedWidth, position.y,
                                 position.width - leftButton.fixedWidth - rightButton.fixedWidth, position.height);
                minButton = new Rect(position.x, position.y, leftButton.fixedWidth, position.height);
                maxButton = new Rect(position.xMax - rightButton.fixedWidth, position.y, rightButton.fixedWidth, position.height);
            }
            else
            {
                track = new Rect(position.x, position.y + leftButton.fixedHeight, position.width,
                                 position.height - leftButton.fixedHeight - rightButton.fixedHeight);
                minButton = new Rect(position.x, position.y, position.width, leftButton.fixedHeight);
                maxButton = new Rect(position.x, position.yMax - rightButton.fixedHeight, position.width, rightButton.fixedHeight);
            }
            value = Slider(track, value, size, leftValue, rightValue, slider, thumb, horizontal, id);
            bool wasMouseUp = Event.current.type == EventType.MouseUp;
            float step = s_ScrollStepSize * (leftValue < rightValue ? 1f : -1f);
            if (ScrollerRepeatButton(id, minButton, leftButton))
                value -= step;
            if (ScrollerRepeatButton(id, maxButton, rightButton))
                value += step;
            if (wasMouseUp && Event.current.type == EventType.Used)
                s_ScrollControlId = 0;
            return leftValue < rightValue ? Mathf.Clamp(value, leftValue, rightValue - size) : Mathf.Clamp(value, rightValue, leftValue - size);
        }

        // --- Groups and scroll views

        public static void BeginGroup(Rect position) { BeginGroup(position, GUIContent.none, GUIStyle.none); }

        public static void BeginGroup(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_BeginGroupHash, FocusType.Passive);
            if (!object.ReferenceEquals(content, GUIContent.none) || !object.ReferenceEquals(style, GUIStyle.none))
            {
                Event e = Event.current;
                if (e.type == EventType.Repaint)
                    style.Draw(position, content, id);
                else if (position.Contains(e.mousePosition))
                    GUIUtility.mouseUsed = true;
            }
            GUIClip.Push(position, Vector2.zero, Vector2.zero, false);
        }

        public static void EndGroup()
        {
            GUIUtility.CheckOnGUI();
            GUIClip.Pop();
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false, s_Skin.horizontalScrollbar, s_Skin.verticalScrollbar,
                                   s_Skin.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect, bool alwaysShowHorizontal,
                                              bool alwaysShowVertical, GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar,
                                              GUIStyle background)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_ScrollviewHash, FocusType.Passive);
            ScrollViewState state = (ScrollViewState)GUIUtility.GetStateObject(typeof(ScrollViewState), id);
            if (state.apply)
            {
                scrollPosition = state.scrollPosition;
                state.apply = false;
            }
            state.position = position;
            state.scrollPosition = scrollPosition;
            state.visibleRect = state.viewRect = viewRect;
            state.visibleRect.width = position.width;
            state.visibleRect.height = position.height;
            s_ScrollViewStates.Push(state);
            Rect clip = new Rect(position.x, position.y, position.width, position.height);
            Event e = Event.current;
            switch (e.type)
            {
            case EventType.Used:
                break;
            case EventType.Layout:
                for (int i = 0; i < 2; ++i)
                    ReserveScrollbarIDs();
                break;
            default:
                bool needsHorizontal = alwaysShowHorizontal || viewRect.width > clip.width;
                bool needsVertical = alwaysShowVertical || viewRect.height > clip.height;
                if (needsHorizontal)
                {
                    state.visibleRect.height = position.height - horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
                    clip.height -= horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
                }
                if (needsVertical)
                {
                    state.visibleRect.width = position.width - verticalScrollbar.fixedWidth + verticalScrollbar.margin.left;
                    clip.width -= verticalScrollbar.fixedWidth + verticalScrollbar.margin.left;
                    if (!needsHorizontal && viewRect.width > clip.width)
                    {
                        state.visibleRect.height = position.height - horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
                        clip.height -= horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
                        needsHorizontal = true;
                    }
                }
                if (e.type == EventType.Repaint && !object.ReferenceEquals(background, GUIStyle.none))
                    background.Draw(position, position.Contains(e.mousePosition), false, needsHorizontal && needsVertical, false);
                if (needsHorizontal && !object.ReferenceEquals(horizontalScrollbar, GUIStyle.none))
                {
                    scrollPosition.x = HorizontalScrollbar(
                        new Rect(position.x, position.yMax - horizontalScrollbar.fixedHeight, clip.width, horizontalScrollbar.fixedHeight),
                        scrollPosition.x, Mathf.Min(clip.width, viewRect.width), 0f, viewRect.width, horizontalScrollbar);
                }
                else
                {
                    ReserveScrollbarIDs();
                    scrollPosition.x = !object.ReferenceEquals(horizontalScrollbar, GUIStyle.none)
                                           ? 0f
                                           : Mathf.Clamp(scrollPosition.x, 0f, Mathf.Max(viewRect.width - position.width, 0f));
                }
                if (needsVertical && !object.ReferenceEquals(verticalScrollbar, GUIStyle.none))
                {
                    scrollPosition.y = VerticalScrollbar(
                        new Rect(clip.xMax + verticalScrollbar.margin.left, clip.y, verticalScrollbar.fixedWidth, clip.height),
                        scrollPosition.y, Mathf.Min(clip.height, viewRect.height), 0f, viewRect.height, verticalScrollbar);
                }
                else
                {
                    ReserveScrollbarIDs();
                    scrollPosition.y = !object.ReferenceEquals(verticalScrollbar, GUIStyle.none)
                                           ? 0f
                                           : Mathf.Clamp(scrollPosition.y, 0f, Mathf.Max(viewRect.height - position.height, 0f));
                }
                break;
            }
            GUIClip.Push(clip, new Vector2(Mathf.RoundToInt(-scrollPosition.x - viewRect.x), Mathf.RoundToInt(-scrollPosition.y - viewRect.y)),
                         Vector2.zero, false);
            return scrollPosition;
        }

        // The three IDs a hidden scrollbar would have taken.
        static void ReserveScrollbarIDs()
        {
            GUIUtility.GetControlID(s_SliderHash, FocusType.Passive);
            GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
            GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Passive);
        }

        public static void EndScrollView() { EndScrollView(true); }

        public static void EndScrollView(bool handleScrollWheel)
        {
            GUIUtility.CheckOnGUI();
            ScrollViewState state = s_ScrollViewStates.Peek();
            GUIClip.Pop();
            s_ScrollViewStates.Pop();
            Event e = Event.current;
            if (handleScrollWheel && e.type == EventType.ScrollWheel && state.position.Contains(e.mousePosition))
            {
                state.scrollPosition.x = Mathf.Clamp(state.scrollPosition.x + e.mouseDelta.x * 20f, 0f,
                                                     state.viewRect.width - state.visibleRect.width);
                state.scrollPosition.y = Mathf.Clamp(state.scrollPosition.y + e.mouseDelta.y * 20f, 0f,
                                                     state.viewRect.height - state.visibleRect.height);
                state.apply = true;
                e.Use();
            }
        }

        // --- Internal calls

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_backgroundColor(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_DoLabel(ref Rect position, GUIContent content, IntPtr style);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_DoButton(ref Rect position, GUIContent content, IntPtr style);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_DoToggle(ref Rect position, int id, bool value, GUIContent content, IntPtr style);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void InternalRepaintEditorWindow();
    }
}
