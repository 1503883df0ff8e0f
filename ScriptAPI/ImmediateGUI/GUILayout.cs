namespace VelmoEngine
{
    // Automatic layout for OnGUI code: controls ask for space and get their
    // rectangles from the layout of the pass (GUILayoutUtility).
    public static class GUILayout
    {
        // Sizes the slider's request like a short label of the slider's style.
        static readonly GUIContent s_SliderPlaceholder = new GUIContent("slider");
        const int kFlexibleWeight = 10000;

        // --- Controls

        public static void Label(string text, params GUILayoutConstraint[] options)
        {
            GUIContent content = GUIContent.TempText(text);
            GUIStyle style = GUI.skin.label;
            GUI.Label(GUILayoutUtility.RequestRect(content, style, options), content, style);
        }

        public static bool Button(string text, params GUILayoutConstraint[] options)
        {
            GUIContent content = GUIContent.TempText(text);
            GUIStyle style = GUI.skin.button;
            return GUI.Button(GUILayoutUtility.RequestRect(content, style, options), content, style);
        }

        public static bool Toggle(bool value, string text, params GUILayoutConstraint[] options)
        {
            GUIContent content = GUIContent.TempText(text);
            GUIStyle style = GUI.skin.toggle;
            return GUI.Toggle(GUILayoutUtility.RequestRect(content, style, options), value, content, style);
        }

        public static float HorizontalSlider(float value, float leftValue, float rightValue, params GUILayoutConstraint[] options)
        {
            GUISkin skin = GUI.skin;
            Rect rect = GUILayoutUtility.RequestRect(s_SliderPlaceholder, skin.horizontalSlider, options);
            return GUI.HorizontalSlider(rect, value, leftValue, rightValue, skin.horizontalSlider, skin.horizontalSliderThumb);
        }

        // --- Spaces

        static bool InColumn() { return GUILayoutUtility.current.topContainer.isVertical; }

        // A fixed gap along the container's direction, without margins or spacing.
        public static void AddSpace(float pixels)
        {
            GUIUtility.CheckOnGUI();
            GUIStyle spacer = GUILayoutUtility.spacerStyle;
            if (InColumn())
                GUILayoutUtility.RequestRect(0f, pixels, spacer, new[] { FixedHeight(pixels) });
            else
                GUILayoutUtility.RequestRect(pixels, 0f, spacer, new[] { FixedWidth(pixels) });
        }

        // Takes the surplus: its weight outweighs any control's.
        public static void AddFlexibleSpace()
        {
            GUIUtility.CheckOnGUI();
            GUILayoutConstraint stretch = InColumn() ? StretchHeight(true) : StretchWidth(true);
            stretch.value = kFlexibleWeight;
            GUILayoutUtility.RequestRect(0f, 0f, GUILayoutUtility.spacerStyle, new[] { stretch });
        }

        // --- Rows and columns

        public static void BeginRow(params GUILayoutConstraint[] options) { BeginRow(GUIContent.none, GUIStyle.none, options); }

        public static void BeginRow(GUIContent content, GUIStyle style, params GUILayoutConstraint[] options)
        {
            GUILayoutContainer row = GUILayoutUtility.BeginContainer(style, options, typeof(GUILayoutContainer));
            row.isVertical = false;
            if (!object.ReferenceEquals(style, GUIStyle.none) || !object.ReferenceEquals(content, GUIContent.none))
                GUI.Box(row.rect, content, style);
        }

        public static void EndRow() { GUILayoutUtility.EndContainer(); }

        public static void BeginColumn(params GUILayoutConstraint[] options) { BeginColumn(GUIContent.none, GUIStyle.none, options); }

        // Unlike a row, content alone draws no box.
        public static void BeginColumn(GUIContent content, GUIStyle style, params GUILayoutConstraint[] options)
        {
            GUILayoutContainer column = GUILayoutUtility.BeginContainer(style, options, typeof(GUILayoutContainer));
            column.isVertical = true;
            if (!object.ReferenceEquals(style, GUIStyle.none))
                GUI.Box(column.rect, content, style);
        }

        public static void EndColumn() { GUILayoutUtility.EndContainer(); }

        // --- Fixed areas: laid out on their own, at the given rectangle

        public static void BeginFixedArea(Rect screenRect) { BeginFixedArea(screenRect, GUIContent.none, GUIStyle.none); }

        public static void BeginFixedArea(Rect screenRect, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            GUILayoutContainer area = GUILayoutUtility.BeginAreaContainer(style, typeof(GUILayoutContainer));
            if (Event.current.type == EventType.Layout)
            {
                area.placesAtOrigin = true;
                area.minWidth = area.maxWidth = screenRect.width;
                area.minHeight = area.maxHeight = screenRect.height;
                Rect old = area.rect;
                area.rect = new Rect(screenRect.x, screenRect.y, old.x + old.width - screenRect.x, old.y + old.height - screenRect.y);
            }
            GUI.BeginGroup(area.rect, content, style);
        }

        public static void EndFixedArea()
        {
            GUIUtility.CheckOnGUI();
            if (Event.current.type == EventType.Used)
                return;
            GUILayoutUtility.EndContainer();
            GUI.EndGroup();
        }

        // --- Scroll areas

        public static Vector2 BeginScrollArea(Vector2 scrollPosition, params GUILayoutConstraint[] options)
        {
            GUISkin skin = GUI.skin;
            return BeginScrollArea(scrollPosition, false, false, skin.horizontalScrollbar, skin.verticalScrollbar, skin.scrollView, options);
        }

        public static Vector2 BeginScrollArea(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar, GUIStyle background,
                                              params GUILayoutConstraint[] options)
        {
            GUIUtility.CheckOnGUI();
            var area = (GUILayoutScrollContainer)GUILayoutUtility.BeginContainer(background, null, typeof(GUILayoutScrollContainer));
            if (Event.current.type == EventType.Layout)
            {
                area.placesAtOrigin = true;
                area.isVertical = true;
                area.stretchWidth = area.stretchHeight = 1;
                area.horizontalBarStyle = horizontalScrollbar;
                area.verticalBarStyle = verticalScrollbar;
                area.needsHorizontalBar = alwaysShowHorizontal;
                area.needsVerticalBar = alwaysShowVertical;
                area.ApplyConstraints(options);
            }
            return GUI.BeginScrollView(area.rect, scrollPosition, new Rect(0f, 0f, area.clientWidth, area.clientHeight), alwaysShowHorizontal,
                                       alwaysShowVertical, horizontalScrollbar, verticalScrollbar, background);
        }

        public static void EndScrollArea() { EndScrollArea(true); }

        public static void EndScrollArea(bool handleScrollWheel)
        {
            GUILayoutUtility.EndContainer();
            GUI.EndScrollView(handleScrollWheel);
        }

        // --- Constraints

        public static GUILayoutConstraint FixedWidth(float width) { return new GUILayoutConstraint(GUILayoutConstraint.kFixedWidth, width); }
        public static GUILayoutConstraint FixedHeight(float height) { return new GUILayoutConstraint(GUILayoutConstraint.kFixedHeight, height); }
        public static GUILayoutConstraint MaxWidth(float width) { return new GUILayoutConstraint(GUILayoutConstraint.kMaxWidth, width); }
        public static GUILayoutConstraint StretchWidth(bool stretch) { return new GUILayoutConstraint(GUILayoutConstraint.kStretchWidth, stretch ? 1 : 0); }
        public static GUILayoutConstraint StretchHeight(bool stretch) { return new GUILayoutConstraint(GUILayoutConstraint.kStretchHeight, stretch ? 1 : 0); }
    }
}
