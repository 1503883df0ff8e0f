using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The hierarchies the control factory builds.
    public class ControlFactoryTests
    {
        static readonly Func<ControlSprites, GameObject>[] s_Creators =
        {
            ControlFactory.BuildPanel, ControlFactory.BuildButton, ControlFactory.BuildText, ControlFactory.BuildImage,
            ControlFactory.BuildRawImage, ControlFactory.BuildSlider, ControlFactory.BuildScrollbar, ControlFactory.BuildToggle,
            ControlFactory.BuildInputField, ControlFactory.BuildDropdown, ControlFactory.BuildScrollView,
        };

        static List<Transform> AllBelow(Transform root)
        {
            var all = new List<Transform> { root };
            for (int i = 0; i < all.Count; i++)
                for (int c = 0; c < all[i].childCount; c++)
                    all.Add(all[i].GetChild(c));
            return all;
        }

        [Test]
        static void EveryCreatorBuildsAnUnparentedRectHierarchyWithoutSprites()
        {
            foreach (var create in s_Creators)
            {
                GameObject root = create(new ControlSprites());
                try
                {
                    string what = root.name;
                    Assert.IsTrue(root.transform.parent == null, what + ": unparented");
                    Assert.AreEqual(0, root.layer, what + ": the root keeps the default layer");
                    foreach (Transform t in AllBelow(root.transform))
                    {
                        Assert.IsTrue(t is RectTransform, what + ": " + t.name + " has a rectangle transform");
                        foreach (Image image in t.GetComponents<Image>())
                            Assert.IsTrue(image.sprite == null, what + ": " + t.name + " draws a plain rectangle");
                    }
                }
                finally
                {
                    VelmoEngine.Object.DestroyImmediate(root);
                }
            }
        }

        [Test]
        static void AttachedHierarchiesTakeTheirParentsLayer()
        {
            using (var scene = new Scene())
            {
                GameObject parent = scene.Make("parent");
                parent.AddComponent<RectTransform>();
                parent.layer = 5;
                GameObject scroll = ControlFactory.BuildScrollView(new ControlSprites());
                ControlFactory.AttachToParent(scroll, parent);
                Assert.IsTrue(scroll.transform.parent == parent.transform, "attached");
                foreach (Transform t in AllBelow(scroll.transform))
                    Assert.AreEqual(5, t.gameObject.layer, t.name + " is on the parent's layer");
            }
        }

        [Test]
        static void TheButtonsTextStretchesOverItAndTheInputFieldIsWired()
        {
            GameObject button = ControlFactory.BuildButton(new ControlSprites());
            GameObject field = ControlFactory.BuildInputField(new ControlSprites());
            try
            {
                Text label = button.GetComponentInChildren<Text>();
                Assert.IsTrue(label != null && label.transform.parent == button.transform, "the button's text is its child");
                RectTransform rt = label.rectTransform;
                Assert.AreEqual(Vector2.zero, rt.anchorMin, "stretched: anchor min");
                Assert.AreEqual(Vector2.one, rt.anchorMax, "stretched: anchor max");
                Assert.AreEqual(Vector2.zero, rt.sizeDelta, "stretched: no size of its own");
                Assert.AreEqual(TextAnchor.MiddleCenter, label.alignment, "centred");
                Assert.IsTrue(button.GetComponent<Button>().targetGraphic == button.GetComponent<Image>(), "the button tints its image");

                InputField input = field.GetComponent<InputField>();
                Assert.IsTrue(input.textGraphic != null && input.textGraphic.name == "Text", "the field's text graphic");
                Assert.IsTrue(input.placeholderGraphic != null && input.placeholderGraphic.name == "Hint", "and placeholder");
                Check.Near(0.5f, input.placeholderGraphic.color.a, "the placeholder at half the label's alpha");
                Assert.AreEqual(FontStyle.Italic, ((Text)input.placeholderGraphic).fontStyle, "in italics");
                Assert.IsTrue(!input.textGraphic.richText, "rich text off");
                Check.Near(new Vector2(10f, 6f).x, input.textGraphic.rectTransform.minCornerOffset.x, "inset left");
                Check.Near(-7f, input.textGraphic.rectTransform.maxCornerOffset.y, "inset top");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(button);
                VelmoEngine.Object.DestroyImmediate(field);
            }
        }

        [Test]
        static void TheDropdownsTemplateIsInactiveAndItsCaptionShowsTheFirstOption()
        {
            GameObject root = ControlFactory.BuildDropdown(new ControlSprites());
            try
            {
                Dropdown dropdown = root.GetComponent<Dropdown>();
                Assert.IsTrue(dropdown.template != null && !dropdown.template.gameObject.activeSelf, "the template is inactive");
                Assert.AreEqual(3, dropdown.options.Count, "three options");
                Assert.AreEqual(dropdown.options[0].text, dropdown.captionText.text, "the caption shows the first");
                Assert.AreEqual(dropdown.options[0].text, dropdown.itemText.text, "so does the item label");
                Toggle item = dropdown.template.GetComponentInChildren<Toggle>(true);
                Assert.IsTrue(item != null && item.transform != dropdown.template, "the item toggle lies below the template");
                Assert.IsTrue(dropdown.itemText.transform.IsChildOf(item.transform), "with the item label");
                ScrollRect scroll = dropdown.template.GetComponent<ScrollRect>();
                Assert.IsTrue(scroll.content == item.transform.parent, "the content stacks the items");
                Assert.AreEqual(Direction.BottomToTop, scroll.verticalScrollbar.direction, "a vertical scrollbar");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(root);
            }
        }

        [Test]
        static void AScrollViewHasTwoSeparateScrollbars()
        {
            GameObject root = ControlFactory.BuildScrollView(new ControlSprites());
            try
            {
                ScrollRect scroll = root.GetComponent<ScrollRect>();
                Scrollbar horizontal = scroll.horizontalScrollbar;
                Scrollbar vertical = scroll.verticalScrollbar;
                Assert.IsTrue(horizontal != null && vertical != null && horizontal != vertical, "two scrollbars");
                Assert.IsTrue(horizontal.handleRect != vertical.handleRect, "each with its own handle");
                Assert.IsTrue(horizontal.handleRect.parent != vertical.handleRect.parent, "and sliding area");
                Assert.IsTrue(horizontal.handleRect.IsChildOf(horizontal.transform) && vertical.handleRect.IsChildOf(vertical.transform),
                              "inside its own bar");
                Assert.AreEqual(Direction.LeftToRight, horizontal.direction, "the horizontal bar runs left to right");
                Assert.AreEqual(Direction.BottomToTop, vertical.direction, "the vertical one bottom to top");
                Assert.AreEqual(ScrollbarShowMode.AutoHideAndExpandViewport, scroll.verticalScrollbarVisibility, "auto-hiding");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(root);
            }
        }
    }
}
