using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // The sprites the ready-made controls draw with; any may be unset (the
    // image then draws a plain rectangle).
    public struct ControlSprites
    {
        public Sprite plainSprite;      // buttons, handles, fills, toggle boxes, dropdown backgrounds
        public Sprite backgroundSprite; // panel, slider and scrollbar tracks, scroll view
        public Sprite inputFieldSprite;
        public Sprite knobSprite;       // slider handle
        public Sprite checkmarkSprite;
        public Sprite dropdownArrowSprite;
        public Sprite maskSprite;       // viewports
    }

    // Builds ready-made control hierarchies from scratch, sized, anchored
    // and wired; each creator returns its root, unparented.
    public static class ControlFactory
    {
        static readonly Vector2 s_WideControlSize = new Vector2(160f, 30f);
        static readonly Vector2 s_SlimControlSize = new Vector2(160f, 20f);
        static readonly Vector2 s_PictureSize = new Vector2(100f, 100f);
        static readonly Color s_ControlColor = new Color(1f, 1f, 1f, 1f);
        static readonly Color s_PanelColour = new Color(1f, 1f, 1f, 0.392f);
        static readonly Color s_LabelColor = new Color(50f / 255f, 50f / 255f, 50f / 255f, 1f);

        // Object names by role; one name serves several roles.
        const string kPanelName = "Panel";
        const string kButtonName = "Button";
        const string kTextName = "Text";
        const string kImageName = "Image";
        const string kRawImageName = "Raw Image";
        const string kSliderName = "Slider";
        const string kBackgroundName = "Track";
        const string kFillAreaName = "Fill Span";
        const string kFillName = "Fill";
        const string kHandleAreaName = "Handle Span";
        const string kHandleName = "Thumb";
        const string kScrollbarName = "Scrollbar";
        const string kSlidingAreaName = "Slide Span";
        const string kToggleName = "Toggle";
        const string kCheckmarkName = "Check";
        const string kLabelName = "Label";
        const string kInputFieldName = "Input Field";
        const string kPlaceholderName = "Hint";
        const string kDropdownName = "Dropdown";
        const string kArrowName = "Arrow";
        const string kTemplateName = "List Template";
        const string kViewportName = "View";
        const string kContentName = "Rows";
        const string kItemName = "Row";
        const string kItemBackgroundName = "Row Back";
        const string kItemCheckmarkName = "Row Check";
        const string kItemLabelName = "Row Label";
        const string kScrollViewName = "Scroll View";
        const string kHorizontalScrollbarName = "Horizontal Bar";
        const string kVerticalScrollbarName = "Vertical Bar";

        const string kSampleText = "Some text";
        const string kPromptText = "Type here";
        static readonly string[] s_OptionTexts = { "First", "Second", "Third" };

        // ---- Internal steps

        static GameObject CreateRootElement(string name, Vector2 size)
        {
            var root = new GameObject(name);
            root.AddComponent<RectTransform>().sizeDelta = size;
            return root;
        }

        static GameObject CreateChildElement(string name, GameObject parent)
        {
            var child = new GameObject(name);
            child.AddComponent<RectTransform>();
            AttachToParent(child, parent);
            return child;
        }

        internal static void AttachToParent(GameObject child, GameObject parent)
        {
            if (parent == null)
                return;
            child.transform.SetParent(parent.transform, false);
            SetLayerOfHierarchy(child, parent.layer);
        }

        static void SetLayerOfHierarchy(GameObject go, int layer)
        {
            go.layer = layer;
            Transform t = go.transform;
            for (int i = 0; i < t.childCount; i++)
                SetLayerOfHierarchy(t.GetChild(i).gameObject, layer);
        }

        static void ApplyLabelStyle(Text text)
        {
            text.color = s_LabelColor;
        }

        // The created controls keep the colour block's defaults: no slot of
        // the block is given its own grey.
        static void ApplyTransitionGreys(Selectable selectable)
        {
            StateColours colours = selectable.colors;
            selectable.colors = colours;
        }

        static RectTransform Rect(GameObject go)
        {
            return (RectTransform)go.transform;
        }

        static void Place(GameObject go, Vector2 anchorMin, Vector2 anchorMax, Vector2 sizeDelta)
        {
            RectTransform rt = Rect(go);
            rt.anchorMin = anchorMin;
            rt.anchorMax = anchorMax;
            rt.sizeDelta = sizeDelta;
        }

        static void Inset(GameObject go, Vector2 anchorMin, Vector2 anchorMax, Vector2 offsetMin, Vector2 offsetMax)
        {
            RectTransform rt = Rect(go);
            rt.anchorMin = anchorMin;
            rt.anchorMax = anchorMax;
            rt.minCornerOffset = offsetMin;
            rt.maxCornerOffset = offsetMax;
        }

        static Image AddImage(GameObject go, Sprite sprite, bool sliced, bool white)
        {
            Image image = go.AddComponent<Image>();
            image.sprite = sprite;
            if (sliced)
                image.type = Image.ImageType.Sliced;
            if (white)
                image.color = s_ControlColor;
            return image;
        }

        static Text AddText(GameObject go, string content)
        {
            Text text = go.AddComponent<Text>();
            text.text = content;
            return text;
        }

        // A scrollbar running bottom to top along the parent's right edge.
        static Scrollbar AttachVerticalScrollbar(ControlSprites sprites, string name, GameObject parent)
        {
            GameObject bar = BuildScrollbar(sprites);
            bar.name = name;
            AttachToParent(bar, parent);
            Scrollbar scrollbar = bar.GetComponent<Scrollbar>();
            scrollbar.SetDirection(Direction.BottomToTop, true);
            RectTransform rt = Rect(bar);
            rt.anchorMin = new Vector2(1f, 0f);
            rt.anchorMax = Vector2.one;
            rt.pivot = Vector2.one;
            rt.sizeDelta = new Vector2(rt.sizeDelta.x, 0f);
            return scrollbar;
        }

        // ---- Creators

        public static GameObject BuildPanel(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kPanelName, s_WideControlSize);
            RectTransform rt = Rect(root);
            rt.anchorMin = Vector2.zero;
            rt.anchorMax = Vector2.one;
            rt.anchoredPosition = Vector2.zero;
            rt.sizeDelta = Vector2.zero;
            Image image = AddImage(root, sprites.backgroundSprite, true, false);
            image.color = s_PanelColour;
            return root;
        }

        public static GameObject BuildButton(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kButtonName, s_WideControlSize);
            var label = new GameObject(kTextName);
            AttachToParent(label, root);

            AddImage(root, sprites.plainSprite, true, true);
            Button button = root.AddComponent<Button>();
            ApplyTransitionGreys(button);

            Text text = AddText(label, kButtonName);
            text.alignment = TextAnchor.MiddleCenter;
            ApplyLabelStyle(text);
            Place(label, Vector2.zero, Vector2.one, Vector2.zero);
            return root;
        }

        public static GameObject BuildText(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kTextName, s_WideControlSize);
            ApplyLabelStyle(AddText(root, kSampleText));
            return root;
        }

        public static GameObject BuildImage(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kImageName, s_PictureSize);
            root.AddComponent<Image>();
            return root;
        }

        public static GameObject BuildRawImage(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kRawImageName, s_PictureSize);
            root.AddComponent<RawImage>();
            return root;
        }

        public static GameObject BuildSlider(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kSliderName, s_SlimControlSize);
            GameObject background = CreateChildElement(kBackgroundName, root);
            GameObject fillArea = CreateChildElement(kFillAreaName, root);
            GameObject fill = CreateChildElement(kFillName, fillArea);
            GameObject handleArea = CreateChildElement(kHandleAreaName, root);
            GameObject handle = CreateChildElement(kHandleName, handleArea);

            AddImage(background, sprites.backgroundSprite, true, true);
            Place(background, new Vector2(0f, 0.25f), new Vector2(1f, 0.75f), Vector2.zero);

            RectTransform fillAreaRect = Rect(fillArea);
            fillAreaRect.anchorMin = new Vector2(0f, 0.25f);
            fillAreaRect.anchorMax = new Vector2(1f, 0.75f);
            fillAreaRect.anchoredPosition = new Vector2(-5f, 0f);
            fillAreaRect.sizeDelta = new Vector2(-20f, 0f);

            AddImage(fill, sprites.plainSprite, true, true);
            Rect(fill).sizeDelta = new Vector2(10f, 0f);

            RectTransform handleAreaRect = Rect(handleArea);
            handleAreaRect.sizeDelta = new Vector2(-20f, 0f);
            handleAreaRect.anchorMin = Vector2.zero;
            handleAreaRect.anchorMax = Vector2.one;

            Image handleImage = AddImage(handle, sprites.knobSprite, false, true);
            Rect(handle).sizeDelta = new Vector2(20f, 0f);

            Slider slider = root.AddComponent<Slider>();
            slider.fillRect = Rect(fill);
            slider.handleRect = Rect(handle);
            slider.targetGraphic = handleImage;
            slider.direction = Direction.LeftToRight;
            ApplyTransitionGreys(slider);
            return root;
        }

        public static GameObject BuildScrollbar(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kScrollbarName, s_SlimControlSize);
            GameObject slidingArea = CreateChildElement(kSlidingAreaName, root);
            GameObject handle = CreateChildElement(kHandleName, slidingArea);

            AddImage(root, sprites.backgroundSprite, true, true);
            Image handleImage = AddImage(handle, sprites.plainSprite, true, true);

            RectTransform slidingRect = Rect(slidingArea);
            slidingRect.sizeDelta = new Vector2(-20f, -20f);
            slidingRect.anchorMin = Vector2.zero;
            slidingRect.anchorMax = Vector2.one;
            Rect(handle).sizeDelta = new Vector2(20f, 20f);

            Scrollbar scrollbar = root.AddComponent<Scrollbar>();
            scrollbar.handleRect = Rect(handle);
            scrollbar.targetGraphic = handleImage;
            ApplyTransitionGreys(scrollbar);
            return root;
        }

        public static GameObject BuildToggle(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kToggleName, s_SlimControlSize);
            GameObject background = CreateChildElement(kBackgroundName, root);
            GameObject checkmark = CreateChildElement(kCheckmarkName, background);
            GameObject label = CreateChildElement(kLabelName, root);

            Toggle toggle = root.AddComponent<Toggle>();
            toggle.isOn = true;

            Image backgroundImage = AddImage(background, sprites.plainSprite, true, true);
            Image checkmarkImage = AddImage(checkmark, sprites.checkmarkSprite, false, false);
            Text labelText = AddText(label, kToggleName);
            ApplyLabelStyle(labelText);

            toggle.graphic = checkmarkImage;
            toggle.targetGraphic = backgroundImage;
            ApplyTransitionGreys(toggle);

            RectTransform backgroundRect = Rect(background);
            backgroundRect.anchorMin = new Vector2(0f, 1f);
            backgroundRect.anchorMax = new Vector2(0f, 1f);
            backgroundRect.anchoredPosition = new Vector2(10f, -10f);
            backgroundRect.sizeDelta = new Vector2(20f, 20f);

            RectTransform checkmarkRect = Rect(checkmark);
            checkmarkRect.anchorMin = new Vector2(0.5f, 0.5f);
            checkmarkRect.anchorMax = new Vector2(0.5f, 0.5f);
            checkmarkRect.anchoredPosition = Vector2.zero;
            checkmarkRect.sizeDelta = new Vector2(20f, 20f);

            Inset(label, Vector2.zero, Vector2.one, new Vector2(23f, 1f), new Vector2(-5f, -2f));
            return root;
        }

        public static GameObject BuildInputField(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kInputFieldName, s_WideControlSize);
            GameObject placeholder = CreateChildElement(kPlaceholderName, root);
            GameObject textObject = CreateChildElement(kTextName, root);

            AddImage(root, sprites.inputFieldSprite, true, true);
            InputField field = root.AddComponent<InputField>();
            ApplyTransitionGreys(field);

            Text text = AddText(textObject, string.Empty);
            text.richText = false;
            ApplyLabelStyle(text);

            Text prompt = AddText(placeholder, kPromptText);
            prompt.fontStyle = FontStyle.Italic;
            Color faded = text.color;
            faded.a *= 0.5f;
            prompt.color = faded;

            foreach (GameObject go in new[] { textObject, placeholder })
            {
                Place(go, Vector2.zero, Vector2.one, Vector2.zero);
                RectTransform rt = Rect(go);
                rt.minCornerOffset = new Vector2(10f, 6f);
                rt.maxCornerOffset = new Vector2(-10f, -7f);
            }

            field.textGraphic = text;
            field.placeholderGraphic = prompt;
            return root;
        }

        public static GameObject BuildDropdown(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kDropdownName, s_WideControlSize);
            GameObject label = CreateChildElement(kLabelName, root);
            GameObject arrow = CreateChildElement(kArrowName, root);
            GameObject template = CreateChildElement(kTemplateName, root);
            GameObject viewport = CreateChildElement(kViewportName, template);
            GameObject content = CreateChildElement(kContentName, viewport);
            GameObject item = CreateChildElement(kItemName, content);
            GameObject itemBackground = CreateChildElement(kItemBackgroundName, item);
            GameObject itemCheckmark = CreateChildElement(kItemCheckmarkName, item);
            GameObject itemLabel = CreateChildElement(kItemLabelName, item);

            Scrollbar scrollbar = AttachVerticalScrollbar(sprites, kScrollbarName, template);

            Text itemLabelText = AddText(itemLabel, string.Empty);
            ApplyLabelStyle(itemLabelText);
            itemLabelText.alignment = TextAnchor.MiddleLeft;
            Image itemBackgroundImage = AddImage(itemBackground, null, false, false);
            itemBackgroundImage.color = new Color32(245, 245, 245, 255);
            Image itemCheckmarkImage = AddImage(itemCheckmark, sprites.checkmarkSprite, false, false);

            Toggle itemToggle = item.AddComponent<Toggle>();
            itemToggle.targetGraphic = itemBackgroundImage;
            itemToggle.graphic = itemCheckmarkImage;
            itemToggle.isOn = true;

            AddImage(template, sprites.plainSprite, true, false);
            ScrollRect scroll = template.AddComponent<ScrollRect>();
            scroll.content = Rect(content);
            scroll.viewport = Rect(viewport);
            scroll.horizontal = false;
            scroll.movementType = ScrollMovement.Clamped;
            scroll.verticalScrollbar = scrollbar;
            scroll.verticalScrollbarVisibility = ScrollbarShowMode.AutoHideAndExpandViewport;
            scroll.verticalScrollbarSpacing = -3f;

            Mask mask = viewport.AddComponent<Mask>();
            mask.drawMaskGraphic = false;
            AddImage(viewport, sprites.maskSprite, true, false);

            Text labelText = AddText(label, string.Empty);
            ApplyLabelStyle(labelText);
            labelText.alignment = TextAnchor.MiddleLeft;
            AddImage(arrow, sprites.dropdownArrowSprite, false, false);

            AddImage(root, sprites.plainSprite, true, true);
            Dropdown dropdown = root.AddComponent<Dropdown>();
            dropdown.targetGraphic = root.GetComponent<Image>();
            ApplyTransitionGreys(dropdown);
            dropdown.template = Rect(template);
            dropdown.captionText = labelText;
            dropdown.itemText = itemLabelText;

            itemLabelText.text = s_OptionTexts[0];
            var options = new List<Dropdown.DropdownOption>();
            foreach (string option in s_OptionTexts)
                options.Add(new Dropdown.DropdownOption(option));
            dropdown.options.AddRange(options);
            dropdown.RefreshCaption();

            Inset(label, Vector2.zero, Vector2.one, new Vector2(10f, 6f), new Vector2(-25f, -7f));
            RectTransform arrowRect = Rect(arrow);
            arrowRect.anchorMin = new Vector2(1f, 0.5f);
            arrowRect.anchorMax = new Vector2(1f, 0.5f);
            arrowRect.sizeDelta = new Vector2(20f, 20f);
            arrowRect.anchoredPosition = new Vector2(-15f, 0f);

            RectTransform templateRect = Rect(template);
            templateRect.anchorMin = Vector2.zero;
            templateRect.anchorMax = new Vector2(1f, 0f);
            templateRect.pivot = new Vector2(0.5f, 1f);
            templateRect.anchoredPosition = new Vector2(0f, 2f);
            templateRect.sizeDelta = new Vector2(0f, 150f);

            RectTransform viewportRect = Rect(viewport);
            viewportRect.anchorMin = Vector2.zero;
            viewportRect.anchorMax = Vector2.one;
            viewportRect.sizeDelta = new Vector2(-18f, 0f);
            viewportRect.pivot = new Vector2(0f, 1f);

            RectTransform contentRect = Rect(content);
            contentRect.anchorMin = new Vector2(0f, 1f);
            contentRect.anchorMax = Vector2.one;
            contentRect.pivot = new Vector2(0.5f, 1f);
            contentRect.anchoredPosition = Vector2.zero;
            contentRect.sizeDelta = new Vector2(0f, 28f);

            Place(item, new Vector2(0f, 0.5f), new Vector2(1f, 0.5f), new Vector2(0f, 20f));
            Place(itemBackground, Vector2.zero, Vector2.one, Vector2.zero);
            RectTransform checkmarkRect = Rect(itemCheckmark);
            checkmarkRect.anchorMin = new Vector2(0f, 0.5f);
            checkmarkRect.anchorMax = new Vector2(0f, 0.5f);
            checkmarkRect.sizeDelta = new Vector2(20f, 20f);
            checkmarkRect.anchoredPosition = new Vector2(10f, 0f);
            Inset(itemLabel, Vector2.zero, Vector2.one, new Vector2(20f, 1f), new Vector2(-10f, -2f));

            template.SetActive(false);
            return root;
        }

        public static GameObject BuildScrollView(ControlSprites sprites)
        {
            GameObject root = CreateRootElement(kScrollViewName, new Vector2(200f, 200f));
            GameObject viewport = CreateChildElement(kViewportName, root);
            GameObject content = CreateChildElement(kContentName, viewport);

            GameObject horizontal = BuildScrollbar(sprites);
            horizontal.name = kHorizontalScrollbarName;
            AttachToParent(horizontal, root);
            RectTransform horizontalRect = Rect(horizontal);
            horizontalRect.anchorMin = Vector2.zero;
            horizontalRect.anchorMax = new Vector2(1f, 0f);
            horizontalRect.pivot = Vector2.zero;
            horizontalRect.sizeDelta = new Vector2(0f, horizontalRect.sizeDelta.y);

            Scrollbar vertical = AttachVerticalScrollbar(sprites, kVerticalScrollbarName, root);

            RectTransform viewportRect = Rect(viewport);
            viewportRect.anchorMin = Vector2.zero;
            viewportRect.anchorMax = Vector2.one;
            viewportRect.sizeDelta = Vector2.zero;
            viewportRect.pivot = new Vector2(0f, 1f);

            RectTransform contentRect = Rect(content);
            contentRect.anchorMin = new Vector2(0f, 1f);
            contentRect.anchorMax = Vector2.one;
            contentRect.sizeDelta = new Vector2(0f, 300f);
            contentRect.pivot = new Vector2(0f, 1f);

            ScrollRect scroll = root.AddComponent<ScrollRect>();
            scroll.content = contentRect;
            scroll.viewport = viewportRect;
            scroll.horizontalScrollbar = horizontal.GetComponent<Scrollbar>();
            scroll.verticalScrollbar = vertical;
            scroll.horizontalScrollbarVisibility = ScrollbarShowMode.AutoHideAndExpandViewport;
            scroll.verticalScrollbarVisibility = ScrollbarShowMode.AutoHideAndExpandViewport;
            scroll.horizontalScrollbarSpacing = -3f;
            scroll.verticalScrollbarSpacing = -3f;

            Image background = AddImage(root, sprites.backgroundSprite, true, false);
            background.color = s_PanelColour;
            Mask mask = viewport.AddComponent<Mask>();
            mask.drawMaskGraphic = false;
            AddImage(viewport, sprites.maskSprite, true, false);
            return root;
        }
    }
}
