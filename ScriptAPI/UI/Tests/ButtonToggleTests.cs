using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class ProbeButton : Button
    {
        public InteractionState shown = (InteractionState)(-1);

        protected override void ApplyStateVisual(InteractionState state, bool instant)
        {
            shown = state;
            base.ApplyStateVisual(state, instant);
        }
    }

    // Clicks and submits on buttons; toggles alone and in groups.
    public class ButtonToggleTests
    {
        static readonly string[] kTriggers = { "Rest", "Glow", "Push", "Off" };

        // A button on the animation transition with the four triggers above;
        // its animator (when asked for) runs a controller of those triggers.
        static ProbeButton AnimatedButton(Scene scene, bool withAnimator, bool withController)
        {
            var button = Controls.Make<ProbeButton>(scene, "button", Vector2.zero, new Vector2(20f, 20f));
            var triggers = new StateTriggers();
            triggers.normalTrigger = kTriggers[0];
            triggers.highlightedTrigger = kTriggers[1];
            triggers.pressedTrigger = kTriggers[2];
            triggers.disabledTrigger = kTriggers[3];
            button.animationTriggers = triggers;
            if (withAnimator)
            {
                Animator animator = button.gameObject.AddComponent<Animator>();
                if (withController)
                    HostNative.SetAnimatorController(animator, HostNative.MakeTriggerController(string.Join(",", kTriggers)));
            }
            button.transition = Transition.Animation;
            return button;
        }

        static string TriggerStates(Animator animator)
        {
            var states = new List<string>();
            foreach (string name in kTriggers)
                states.Add(name + "=" + HostNative.AnimatorTriggerState(animator, name));
            return string.Join(" ", states.ToArray());
        }

        static void SetAllTriggers(Animator animator)
        {
            foreach (string name in kTriggers)
                animator.SetTrigger(name);
        }

        // The pointer comes in and goes down: pressed.
        static void Press(Selectable button, EventSystem system)
        {
            PointerEventRecord left = Controls.Pointer(system, PointerButton.Left, Vector2.zero);
            button.ReceivePointerEnter(left);
            button.ReceivePointerDown(left);
        }

        [Test]
        static void APressResetsTheFourTriggersThenSetsThePressedOne()
        {
            using (var scene = new Scene())
            {
                EventSystem system = Controls.System(scene);
                ProbeButton button = AnimatedButton(scene, true, true);
                Animator animator = button.animator;
                Assert.IsTrue(animator != null && animator == button.GetComponent<Animator>(), "the animator of the control's object");
                Assert.AreEqual("Rest=1 Glow=0 Push=0 Off=0", TriggerStates(animator), "the transition shows the normal state");

                SetAllTriggers(animator);
                using (var log = new LogLines())
                {
                    Press(button, system);
                    Assert.AreEqual(InteractionState.Pressed, button.shown, "pressed");
                    Assert.AreEqual("Rest=0 Glow=0 Push=1 Off=0", TriggerStates(animator), "only the pressed trigger stays set");
                    button.interactable = false;
                    Assert.AreEqual("Rest=0 Glow=0 Push=0 Off=1", TriggerStates(animator), "not interactable: the disabled one");
                    Assert.AreEqual("", log.All(), "no parameter warnings");
                }

                VelmoEngine.Object.DestroyImmediate(animator);
                Assert.IsTrue(button.animator == null, "looked up again after the animator went");
                button.interactable = true;
                Assert.AreEqual(InteractionState.Pressed, button.shown, "the state still shows without an animator");
            }
        }

        [Test]
        static void MissingPiecesSetNoTrigger()
        {
            var table = new[]
            {
                new { what = "no animator", animator = false, controller = false, disable = false, pressed = "Push", expected = "" },
                new { what = "no controller", animator = true, controller = false, disable = false, pressed = "Push", expected = "Rest=-1 Glow=-1 Push=-1 Off=-1" },
                new { what = "a disabled animator", animator = true, controller = true, disable = true, pressed = "Push", expected = "Rest=1 Glow=1 Push=1 Off=1" },
                new { what = "an empty trigger", animator = true, controller = true, disable = false, pressed = "", expected = "Rest=1 Glow=1 Push=1 Off=1" },
                new { what = "a null trigger", animator = true, controller = true, disable = false, pressed = (string)null, expected = "Rest=1 Glow=1 Push=1 Off=1" },
            };
            foreach (var row in table)
            {
                using (var scene = new Scene())
                {
                    EventSystem system = Controls.System(scene);
                    ProbeButton button = AnimatedButton(scene, row.animator, row.controller);
                    Animator animator = button.animator;
                    Assert.AreEqual(row.animator, animator != null, row.what + ": the animator property");
                    StateTriggers triggers = button.animationTriggers;
                    triggers.pressedTrigger = row.pressed;
                    // Only the press itself is watched: the pointer is already
                    // inside and the control selected.
                    PointerEventRecord left = Controls.Pointer(system, PointerButton.Left, Vector2.zero);
                    button.ReceivePointerEnter(left);
                    system.SelectObject(button.gameObject);
                    if (animator != null && row.controller)
                        SetAllTriggers(animator);
                    if (animator != null)
                        animator.enabled = !row.disable;
                    using (var log = new LogLines())
                    {
                        button.ReceivePointerDown(left);
                        Assert.AreEqual(InteractionState.Pressed, button.shown, row.what + ": pressed");
                        Assert.AreEqual(row.expected, animator == null ? "" : TriggerStates(animator), row.what);
                        Assert.AreEqual("", log.All(), row.what + ": nothing logged");
                    }
                }
            }
        }

        [Test]
        static void AButtonClicksOnceWhenUsableAndShowsASubmit()
        {
            using (var scene = new Scene())
            {
                EventSystem system = Controls.System(scene);
                var button = Controls.Make<ProbeButton>(scene, "button", Vector2.zero, new Vector2(20f, 20f));
                int clicks = 0;
                button.onClick.AddListener(() => clicks++);

                button.ReceivePointerClick(Controls.Pointer(system, PointerButton.Right, Vector2.zero));
                button.ReceivePointerClick(Controls.Pointer(system, PointerButton.Middle, Vector2.zero));
                Assert.AreEqual(0, clicks, "other buttons do not click");
                button.interactable = false;
                button.ReceivePointerClick(Controls.Pointer(system, PointerButton.Left, Vector2.zero));
                button.ReceiveSubmit(new EventRecordBase(system));
                Assert.AreEqual(0, clicks, "not interactable: no click, no submit");
                Assert.AreEqual(InteractionState.Disabled, button.shown, "and no pressed look");

                button.interactable = true;
                button.ReceivePointerClick(Controls.Pointer(system, PointerButton.Left, Vector2.zero));
                Assert.AreEqual(1, clicks, "a left click");

                HostNative.SetFrameClock(10, 1f);
                StateColours colours = button.colors;
                colours.fadeDuration = 0.25f;
                button.colors = colours;
                button.ReceiveSubmit(new EventRecordBase(system));
                Assert.AreEqual(2, clicks, "a submit clicks once");
                Assert.AreEqual(InteractionState.Pressed, button.shown, "and shows pressed");
                HostNative.FrameStep();
                Assert.AreEqual(InteractionState.Pressed, button.shown, "still pressed at 0.2 s of 0.25");
                HostNative.FrameStep();
                HostNative.FrameStep();
                Assert.AreEqual(InteractionState.Normal, button.shown, "back to its state after the fade time");
                Assert.AreEqual(2, clicks, "the fade clicks no more");
            }
        }

        static Toggle MakeToggle(Scene scene, string name, ToggleGroup group, bool on, List<string> log)
        {
            var toggle = Controls.Make<Toggle>(scene, name, Vector2.zero, new Vector2(20f, 20f));
            toggle.isOn = on;
            toggle.group = group;
            toggle.onValueChanged.AddListener(value => log.Add(name + " " + value));
            return toggle;
        }

        [Test]
        static void AGroupKeepsOneOnUnlessSwitchOffIsAllowed()
        {
            var table = new[]
            {
                new { what = "clicking the only on toggle", allowOff = false, click = "a", expected = "a True", on = "a" },
                new { what = "clicking it with switch-off allowed", allowOff = true, click = "a", expected = "a False", on = "" },
                new { what = "clicking another one", allowOff = false, click = "c", expected = "a False|c True", on = "c" },
                new { what = "right-clicking another one", allowOff = false, click = "right c", expected = "", on = "a" },
            };
            foreach (var row in table)
            {
                using (var scene = new Scene())
                {
                    EventSystem system = Controls.System(scene);
                    ToggleGroup group = scene.Make("group").AddComponent<ToggleGroup>();
                    group.allowAllOff = row.allowOff;
                    var log = new List<string>();
                    var toggles = new Dictionary<string, Toggle>();
                    foreach (string name in new[] { "a", "b", "c" })
                        toggles[name] = MakeToggle(scene, name, group, name == "a", log);
                    string target = row.click.Replace("right ", "");
                    PointerButton button = row.click.StartsWith("right") ? PointerButton.Right : PointerButton.Left;
                    toggles[target].ReceivePointerClick(Controls.Pointer(system, button, Vector2.zero));
                    Assert.AreEqual(row.expected, string.Join("|", log.ToArray()), row.what + ": callbacks");
                    var on = new List<string>();
                    foreach (Toggle t in group.TogglesOn())
                        on.Add(t.name);
                    Assert.AreEqual(row.on, string.Join("|", on.ToArray()), row.what + ": on");
                }
            }
        }

        [Test]
        static void TurningOneOnTurnsTheOthersOffInOrder()
        {
            using (var scene = new Scene())
            {
                ToggleGroup group = scene.Make("group").AddComponent<ToggleGroup>();
                group.allowAllOff = true;
                var log = new List<string>();
                Toggle a = MakeToggle(scene, "a", group, false, log);
                Toggle b = MakeToggle(scene, "b", group, false, log);
                Toggle c = MakeToggle(scene, "c", group, false, log);
                a.Set(true, false);
                c.Set(true, false);
                Assert.AreEqual("a False", string.Join("|", log.ToArray()), "the group turned a off with its callback");
                log.Clear();
                // a turned on while out of the group, then back in last: two
                // on at once, which the group turns off in registration order.
                a.enabled = false;
                a.Set(true, false);
                a.enabled = true;
                Assert.IsTrue(a.isOn && c.isOn, "both on");
                Assert.AreEqual(0, log.Count, "rejoining calls nothing back");
                b.isOn = true;
                Assert.AreEqual("c False|a False|b True", string.Join("|", log.ToArray()), "registration order, then the own callback");
                b.isOn = true;
                Assert.AreEqual(3, log.Count, "the present value calls nothing back");

                group.allowAllOff = false;
                log.Clear();
                group.TurnAllOff();
                Assert.IsTrue(!group.AnyOn(), "all off even when switch-off is not allowed");
                Assert.AreEqual("b False", string.Join("|", log.ToArray()), "only b was on");
                Assert.IsTrue(!group.allowAllOff, "the setting is kept");

                Toggle stranger = Controls.Make<Toggle>(scene, "stranger", Vector2.zero, new Vector2(20f, 20f));
                Assert.AreEqual("ArgumentException", Check.Thrown(() => group.TurnOthersOff(stranger)), "a stranger");
                Assert.AreEqual("ArgumentException", Check.Thrown(() => group.TurnOthersOff(null)), "none");
                c.enabled = false;
                Assert.AreEqual("ArgumentException", Check.Thrown(() => group.TurnOthersOff(c)), "a disabled member left the group");
                Assert.IsTrue(c.group == group, "but keeps its group");
            }
        }
    }
}
