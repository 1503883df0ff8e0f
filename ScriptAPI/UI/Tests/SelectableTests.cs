using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // Records the state it was last shown in.
    public class ProbeSelectable : Selectable
    {
        public InteractionState shown = (InteractionState)(-1);

        protected override void ApplyStateVisual(InteractionState state, bool instant)
        {
            shown = state;
            base.ApplyStateVisual(state, instant);
        }

        public void GroupsChanged()
        {
            OnCanvasGroupChanged();
        }
    }

    static class Controls
    {
        public static T Make<T>(Scene scene, string name, Vector2 position, Vector2 size, GameObject parent = null) where T : Selectable
        {
            GameObject go = scene.Make(name, parent);
            RectTransform rt = go.AddComponent<RectTransform>();
            rt.sizeDelta = size;
            rt.localPosition = new Vector3(position.x, position.y, 0f);
            return go.AddComponent<T>();
        }

        public static PointerEventRecord Pointer(EventSystem system, PointerButton button, Vector2 position)
        {
            var record = new PointerEventRecord(system);
            record.button = button;
            record.position = position;
            return record;
        }

        public static AxisEventRecord Move(EventSystem system, NavDirection dir)
        {
            var record = new AxisEventRecord(system);
            record.moveDir = dir;
            return record;
        }

        public static EventSystem System(Scene scene)
        {
            EventSystem system = scene.Make("EventSystem").AddComponent<EventSystem>();
            EventSystem.current = system;
            return system;
        }
    }

    // State from pointer, selection and interactability; navigation by
    // explicit links and by the directional search.
    public class SelectableTests
    {
        [Test]
        static void ExplicitLinksComeBackButOnlyLiveControlsAreSelected()
        {
            using (var scene = new Scene())
            {
                EventSystem system = Controls.System(scene);
                var from = Controls.Make<ProbeSelectable>(scene, "from", Vector2.zero, new Vector2(10f, 10f));
                var off = Controls.Make<ProbeSelectable>(scene, "off", new Vector2(100f, 0f), new Vector2(10f, 10f));
                var live = Controls.Make<ProbeSelectable>(scene, "live", new Vector2(-100f, 0f), new Vector2(10f, 10f));
                off.enabled = false;
                Navigation nav = from.navigation;
                nav.mode = NavigationMode.Explicit;
                nav.selectOnRight = off;
                nav.selectOnLeft = live;
                from.navigation = nav;
                Assert.IsTrue(from.NeighbourRight() == off, "the disabled link comes back");
                Assert.IsTrue(from.NeighbourUp() == null, "no link up, and no search in explicit mode");

                system.SelectObject(from.gameObject);
                from.ReceiveMove(Controls.Move(system, NavDirection.Right));
                Assert.IsTrue(system.currentSelection == from.gameObject, "a disabled neighbour is not selected");
                from.ReceiveMove(Controls.Move(system, NavDirection.Left));
                Assert.IsTrue(system.currentSelection == live.gameObject, "an active one is");
            }
        }

        [Test]
        static void TheSearchTakesTheBestScoreAheadOfTheEdge()
        {
            // From a 20 x 20 control at the origin, looking right: its edge point is (10, 0).
            var table = new[]
            {
                new { what = "at the edge point", a = new Vector2(10f, 0f), b = new Vector2(-50f, 0f), expected = "none" },
                new { what = "behind the edge", a = new Vector2(5f, 0f), b = new Vector2(0f, 40f), expected = "none" },
                new { what = "nearer wins", a = new Vector2(60f, 0f), b = new Vector2(30f, 0f), expected = "b" },
                new { what = "straighter wins", a = new Vector2(40f, 0f), b = new Vector2(40f, 30f), expected = "a" },
                new { what = "equal scores: the first enabled", a = new Vector2(40f, 10f), b = new Vector2(40f, -10f), expected = "a" },
            };
            foreach (var row in table)
            {
                using (var scene = new Scene())
                {
                    var from = Controls.Make<ProbeSelectable>(scene, "from", Vector2.zero, new Vector2(20f, 20f));
                    var a = Controls.Make<ProbeSelectable>(scene, "a", row.a, new Vector2(4f, 4f));
                    var b = Controls.Make<ProbeSelectable>(scene, "b", row.b, new Vector2(4f, 4f));
                    Selectable found = from.NeighbourRight();
                    Assert.AreEqual(row.expected, found == null ? "none" : found.name, row.what);
                    Assert.IsTrue(a != null && b != null, row.what + ": made");
                }
            }
            using (var scene = new Scene())
            {
                var from = Controls.Make<ProbeSelectable>(scene, "from", Vector2.zero, new Vector2(20f, 20f));
                var near = Controls.Make<ProbeSelectable>(scene, "near", new Vector2(30f, 0f), new Vector2(4f, 4f));
                var far = Controls.Make<ProbeSelectable>(scene, "far", new Vector2(90f, 0f), new Vector2(4f, 4f));
                near.interactable = false;
                Assert.IsTrue(from.NeighbourRight() == far, "a control that cannot be used is passed over");
                Navigation none = far.navigation;
                none.mode = NavigationMode.None;
                far.navigation = none;
                Assert.IsTrue(from.NeighbourRight() == null, "so is one without navigation");
                Navigation vertical = from.navigation;
                vertical.mode = NavigationMode.Vertical;
                from.navigation = vertical;
                near.interactable = true;
                Assert.IsTrue(from.NeighbourRight() == null, "a vertical control does not search sideways");
            }
        }

        [Test]
        static void StateFollowsPointerAndInteractability()
        {
            using (var scene = new Scene())
            {
                EventSystem system = Controls.System(scene);
                var control = Controls.Make<ProbeSelectable>(scene, "control", Vector2.zero, new Vector2(20f, 20f));
                Assert.AreEqual(InteractionState.Normal, control.shown, "enabled: normal");
                PointerEventRecord right = Controls.Pointer(system, PointerButton.Right, Vector2.zero);
                control.ReceivePointerDown(right);
                Assert.IsTrue(system.currentSelection == null, "a right press selects nothing");
                control.ReceivePointerEnter(right);
                Assert.AreEqual(InteractionState.Highlighted, control.currentSelectionState, "a right press does not hold");

                PointerEventRecord left = Controls.Pointer(system, PointerButton.Left, Vector2.zero);
                control.ReceivePointerDown(left);
                Assert.IsTrue(system.currentSelection == control.gameObject, "a left press selects");
                Assert.AreEqual(InteractionState.Pressed, control.shown, "held inside: pressed");

                control.interactable = false;
                Assert.AreEqual(InteractionState.Disabled, control.shown, "not interactable shows disabled");
                Assert.AreEqual(InteractionState.Pressed, control.currentSelectionState, "and keeps its state");
                control.interactable = true;
                Assert.AreEqual(InteractionState.Pressed, control.shown, "interactable again shows the state");
                Assert.IsTrue(system.currentSelection == null, "becoming interactable while selected clears the selection");

                control.ReceivePointerUp(left);
                control.ReceivePointerExit(left);
                Assert.AreEqual(InteractionState.Normal, control.shown, "released and left");
            }
        }

        [Test]
        static void CanvasGroupsAboveDecideInteractability()
        {
            // Groups from the control's own object upwards: (interactable, ignores parents) per object.
            var table = new[]
            {
                new { what = "a locked group on the control beside one ignoring parents", own = new[] { false, false, true, true }, mid = new bool[0], top = new[] { true, false }, allowed = false },
                new { what = "one ignoring parents between shields the control", own = new bool[0], mid = new[] { true, true }, top = new[] { false, false }, allowed = true },
                new { what = "a locked group higher up", own = new bool[0], mid = new[] { true, false }, top = new[] { false, false }, allowed = false },
                new { what = "open groups", own = new[] { true, false }, mid = new bool[0], top = new[] { true, false }, allowed = true },
                new { what = "one ignoring parents on the control, a locked one above", own = new[] { true, true }, mid = new bool[0], top = new[] { false, false }, allowed = true },
            };
            foreach (var row in table)
            {
                using (var scene = new Scene())
                {
                    GameObject top = scene.Make("top");
                    GameObject mid = scene.Make("mid", top);
                    var control = Controls.Make<ProbeSelectable>(scene, "control", Vector2.zero, new Vector2(20f, 20f), mid);
                    AddGroup(top, row.top);
                    AddGroup(mid, row.mid);
                    AddGroup(control.gameObject, row.own);
                    control.GroupsChanged();
                    Assert.AreEqual(row.allowed, control.CanInteract(), row.what);
                    Assert.AreEqual(row.allowed ? InteractionState.Normal : InteractionState.Disabled, control.shown, row.what + ": shown");
                }
            }
        }

        // Pairs of (interactable, ignores parents), one group each.
        static void AddGroup(GameObject go, bool[] flags)
        {
            for (int i = 0; i + 1 < flags.Length; i += 2)
            {
                CanvasGroup group = go.AddComponent<CanvasGroup>();
                HostNative.SetCanvasGroupInteractable(group, flags[i]);
                HostNative.SetCanvasGroupFlags(group, true, flags[i + 1]);
            }
        }
    }
}
