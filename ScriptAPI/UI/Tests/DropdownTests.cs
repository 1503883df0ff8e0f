using System;
using System.Collections.Generic;
using System.Diagnostics;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // A factory dropdown of three options on an overlay canvas with a
    // graphic raycaster and an event system; its values go to a journal.
    sealed class DropdownRig : IDisposable
    {
        public readonly Scene scene = new Scene();
        public readonly EventSystem system;
        public readonly GameObject canvas;
        public readonly Dropdown dropdown;
        public readonly List<int> values = new List<int>();

        public DropdownRig(Vector2 position)
        {
            system = Controls.System(scene);
            HostNative.SetTestScreen(1024, 768, "x86_64");
            canvas = UIScene.Canvas(scene, "Canvas");
            HostNative.SetCanvasRenderMode(canvas.GetComponent<Canvas>(), 0, null);
            // An overlay canvas over the whole screen.
            canvas.transform.position = new Vector3(Screen.width * 0.5f, Screen.height * 0.5f, 0f);
            ((RectTransform)canvas.transform).sizeDelta = new Vector2(Screen.width, Screen.height);
            canvas.AddComponent<GraphicRaycaster>().blockingObjects = GraphicRaycaster.RaycastBlockers.None;
            GameObject root = ControlFactory.BuildDropdown(new ControlSprites());
            root.transform.SetParent(canvas.transform, false);
            root.transform.localPosition = new Vector3(position.x, position.y, 0f);
            Font font = HostNative.MakeTestFont(true);
            foreach (Text t in root.GetComponentsInChildren<Text>(true))
                t.font = font;
            dropdown = root.GetComponent<Dropdown>();
            dropdown.onValueChanged.AddListener(v => values.Add(v));
        }

        public GameObject List()
        {
            Transform t = Child(dropdown.transform, "Option List");
            return t != null ? t.gameObject : null;
        }

        public static Transform Child(Transform parent, string name)
        {
            for (int i = 0; i < parent.childCount; i++)
                if (parent.GetChild(i).name == name)
                    return parent.GetChild(i);
            return null;
        }

        public List<Toggle> Items()
        {
            var items = new List<Toggle>();
            GameObject list = List();
            if (list == null)
                return items;
            foreach (DropdownRow row in list.GetComponentsInChildren<DropdownRow>())
                items.Add(row.toggle);
            return items;
        }

        // Frames until the list is gone (its fade and delay run on real time).
        public void WaitUntilClosed()
        {
            var clock = Stopwatch.StartNew();
            while (dropdown.isListShown && clock.ElapsedMilliseconds < 3000)
            {
                System.Threading.Thread.Sleep(20);
                HostNative.FrameStep();
            }
            Assert.IsTrue(!dropdown.isListShown, "the list is destroyed after its fade");
        }

        public void Dispose()
        {
            scene.Dispose();
        }
    }

    // Opening, choosing, closing and the template checks of the dropdown.
    public class DropdownTests
    {
        [Test]
        static void ShowBuildsOneItemPerOptionWithTheCurrentOneOnAndSelected()
        {
            using (var rig = new DropdownRig(Vector2.zero))
            {
                rig.dropdown.value = 1;
                Assert.AreEqual("1", string.Join(",", rig.values.ConvertAll(v => v.ToString()).ToArray()), "value 1 raised once");
                Assert.AreEqual("Second", rig.dropdown.captionText.text, "the caption shows it");
                rig.dropdown.Show();
                List<Toggle> items = rig.Items();
                Assert.AreEqual(3, items.Count, "three items");
                var names = new List<string>();
                foreach (Toggle item in items)
                    names.Add(item.name);
                Assert.AreEqual("Row 0 - First|Row 1 - Second|Row 2 - Third", string.Join("|", names.ToArray()),
                                "named with their indices and texts");
                Assert.IsTrue(!items[0].isOn && items[1].isOn && !items[2].isOn, "only the second is on");
                Assert.IsTrue(rig.system.currentSelection == items[1].gameObject, "and selected");
                float top0 = items[0].transform.position.y, top1 = items[1].transform.position.y, top2 = items[2].transform.position.y;
                Assert.IsTrue(top0 > top1 && top1 > top2, "item 0 at the top: " + top0 + ", " + top1 + ", " + top2);
                Assert.AreEqual("Second", items[1].GetComponentInChildren<Text>().text, "each item shows its option");
                Assert.IsTrue(items[1].navigation.selectOnUp == items[0] && items[1].navigation.selectOnDown == items[2],
                              "explicit up and down links");
                Assert.IsTrue(!rig.dropdown.template.gameObject.activeSelf, "the template stays inactive");
                Canvas listCanvas = rig.List().GetComponent<Canvas>();
                Assert.AreEqual(30000, listCanvas.sortingOrder, "the list draws above everything");
            }
        }

        [Test]
        static void AListThatWouldLeaveTheCanvasBottomOpensUpwards()
        {
            float bottom = -Screen.height * 0.5f + 20f;
            var table = new[]
            {
                new { what = "in the middle", y = 100f, flipped = false },
                new { what = "at the bottom", y = bottom, flipped = true },
            };
            foreach (var row in table)
            {
                using (var rig = new DropdownRig(new Vector2(0f, row.y)))
                {
                    rig.dropdown.Show();
                    var list = (RectTransform)rig.List().transform;
                    Assert.AreEqual(row.flipped ? 0f : 1f, list.pivot.y, row.what + ": the list's pivot");
                    float listY = list.position.y, ownY = rig.dropdown.transform.position.y;
                    Assert.AreEqual(row.flipped, listY > ownY, row.what + ": above the dropdown");
                }
            }
        }

        [Test]
        static void ChoosingSetsTheValueAndTheCurrentOneAgainOnlyCloses()
        {
            using (var rig = new DropdownRig(Vector2.zero))
            {
                rig.dropdown.Show();
                rig.Items()[1].ReceivePointerClick(Controls.Pointer(rig.system, PointerButton.Left, Vector2.zero));
                Assert.AreEqual("1", string.Join(",", rig.values.ConvertAll(v => v.ToString()).ToArray()), "the second option chosen");
                Assert.AreEqual("Second", rig.dropdown.captionText.text, "shown in the caption");
                rig.WaitUntilClosed();

                rig.values.Clear();
                rig.dropdown.Show();
                rig.Items()[1].ReceivePointerClick(Controls.Pointer(rig.system, PointerButton.Left, Vector2.zero));
                Assert.AreEqual(0, rig.values.Count, "the current option again raises nothing");
                Assert.AreEqual(1, rig.dropdown.value, "and keeps the value");
                rig.WaitUntilClosed();

                rig.dropdown.value = 7;
                Assert.AreEqual(2, rig.dropdown.value, "7 of three options stores 2");
                Assert.AreEqual("2", string.Join(",", rig.values.ConvertAll(v => v.ToString()).ToArray()), "and raises 2");
                rig.dropdown.ClearOptions();
                rig.dropdown.value = 0;
                Assert.AreEqual(2, rig.dropdown.value, "an empty list keeps the value");
                Assert.AreEqual("", rig.dropdown.captionText.text, "and shows no caption");
            }
        }

        [Test]
        static void AClickOutsideHitsTheBlockerAndShowWhileClosingDoesNothing()
        {
            using (var rig = new DropdownRig(new Vector2(0f, 100f)))
            {
                rig.dropdown.Show();
                HostNative.FrameStep();
                var pointer = Controls.Pointer(rig.system, PointerButton.Left, new Vector2(20f, 20f));
                var hits = new List<UIRaycastResult>();
                rig.system.RaycastAll(pointer, hits);
                Assert.IsTrue(hits.Count > 0 && hits[0].gameObject.name == "List Blocker", "the corner hits the blocker first");
                GameObject list = rig.List();
                hits[0].gameObject.GetComponent<Button>().ReceivePointerClick(pointer);
                Assert.IsTrue(rig.dropdown.isListShown, "the list fades out");
                Assert.IsTrue(rig.system.currentSelection == rig.dropdown.gameObject, "the dropdown takes the selection back");
                rig.dropdown.Show();
                Assert.IsTrue(ReferenceEquals(list, rig.List()) && rig.Items().Count == 3, "Show while fading out builds nothing");
                rig.WaitUntilClosed();
                Assert.IsTrue(rig.List() == null, "the list object is gone");
                HostNative.FrameStep();
                Assert.IsTrue(DropdownRig.Child(rig.canvas.transform, "List Blocker") == null, "and the blocker");
                Assert.AreEqual(0, rig.values.Count, "no value chosen");
            }
        }

        [Test]
        static void AnEmptyListOpensEmptyAndSpriteOptionsAreNamedWithoutText()
        {
            using (var rig = new DropdownRig(Vector2.zero))
            {
                rig.dropdown.ClearOptions();
                Assert.AreEqual("", rig.dropdown.captionText.text, "no option: an empty caption");
                rig.dropdown.Show();
                Assert.IsTrue(rig.dropdown.isListShown, "an empty list still opens");
                Assert.AreEqual(0, rig.Items().Count, "with no items");
                RectTransform content = (RectTransform)rig.List().GetComponentInChildren<DropdownRow>(true).transform.parent;
                // The item's margins in the content: 4 below and 4 above.
                Check.Near(8f, content.sizeDelta.y, "the content keeps only the item's margins");
                rig.dropdown.Hide();
                rig.WaitUntilClosed();

                Sprite sprite = HostNative.MakeTestSprite(new Texture2D(4, 4), new Rect(0f, 0f, 4f, 4f), Vector4.zero, 100f);
                rig.dropdown.AddOptions(new List<Sprite> { sprite, sprite });
                Assert.IsTrue(rig.dropdown.options[0].text == null && rig.dropdown.options[0].image == sprite, "a sprite option has no text");
                rig.dropdown.Show();
                List<Toggle> items = rig.Items();
                Assert.AreEqual("Row 0|Row 1", items[0].name + "|" + items[1].name, "named without the separator");
                Check.Near(48f, ((RectTransform)items[0].transform.parent).sizeDelta.y, "two rows of 20 and the margins");
            }
        }

        [Test]
        static void AMalformedTemplateLogsAndNeverOpens()
        {
            using (var rig = new DropdownRig(Vector2.zero))
            using (var log = new LogLines())
            {
                // The toggle on the template root itself.
                Transform template = rig.dropdown.template;
                VelmoEngine.Object.DestroyImmediate(template.GetComponentInChildren<Toggle>(true));
                template.gameObject.AddComponent<Toggle>();
                rig.dropdown.Show();
                rig.dropdown.Show();
                Assert.AreEqual(2, log.Count(LogType.Error), "one error each time: " + log.All());
                Assert.IsTrue(log.lines[0].Contains("not on the template itself"), "the second message: " + log.lines[0]);
                Assert.IsTrue(!rig.dropdown.isListShown, "never opens");
                Assert.IsTrue(!template.gameObject.activeSelf, "the template stays inactive");

                rig.dropdown.template = null;
                rig.dropdown.Show();
                Assert.IsTrue(log.lines[2].Contains("no template"), "without a template the first message: " + log.lines[2]);
            }
        }
    }
}
