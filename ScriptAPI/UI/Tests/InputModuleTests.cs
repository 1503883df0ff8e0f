using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class UIPointerTests
    {
        [Test]
        static void AxisDirections()
        {
            var cases = new[]
            {
                new { x = 0.5f, y = 0.3f, dir = NavDirection.None },
                new { x = 0.6f, y = 0.0f, dir = NavDirection.Right },
                new { x = 0.5f, y = -0.5f, dir = NavDirection.Down },
                new { x = -0.7f, y = 0.2f, dir = NavDirection.Left },
                new { x = 0.5f, y = 0.5f, dir = NavDirection.Up },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.dir, InputModuleBase.AxisToDirection(c.x, c.y), "(" + c.x + ", " + c.y + ")");
        }

        [Test]
        static void DragThresholds()
        {
            var press = new Vector2(10, 10);
            Assert.AreEqual(true, PointerInputModuleBase.DragThresholdReached(press, new Vector2(15, 10), 5, true), "exactly 5 px drags");
            Assert.AreEqual(false, PointerInputModuleBase.DragThresholdReached(press, new Vector2(14.9f, 10), 5, true), "4.9 px does not");
            Assert.AreEqual(true, PointerInputModuleBase.DragThresholdReached(press, new Vector2(10.1f, 10), 5, false), "threshold off");
        }

        [Test]
        static void HoverMovesBetweenSiblingsAndLeavesInEntryOrder()
        {
            using (var scene = new Scene())
            {
                EventLog parent = scene.Make("parent").AddComponent<EventLog>();
                parent.label = "parent";
                EventLog child = scene.Make("child", parent.gameObject).AddComponent<EventLog>();
                child.label = "child";
                EventLog sibling = scene.Make("sibling", parent.gameObject).AddComponent<EventLog>();
                sibling.label = "sibling";
                var pointer = new PointerEventRecord(null);
                EventLog.Take();

                InputModuleBase.UpdateHoverChain(pointer, child.gameObject);
                Assert.AreEqual("child enter, parent enter", EventLog.Take(), "enters from the target up");
                InputModuleBase.UpdateHoverChain(pointer, sibling.gameObject);
                Assert.AreEqual("child exit, sibling enter", EventLog.Take(), "the parent hears neither");
                InputModuleBase.UpdateHoverChain(pointer, null);
                Assert.AreEqual("parent exit, sibling exit", EventLog.Take(), "exits in entry order");
                Assert.AreEqual(0, pointer.hovered.Count, "nothing hovered");
                Assert.AreEqual(true, pointer.enterTarget == null, "no enter target");
            }
        }

        [Test]
        static void ANewTouchFirstSeenMovedIsPressedWithoutDelta()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                EventLog target = rig.Target(scene, "target", new Rect(0, 0, 50, 50));
                rig.Touch(7, new Vector2(20, 20), TouchPhase.Moved);
                Assert.AreEqual("target enter, target down", EventLog.Take(), "pressed on its first frame");
                Assert.AreEqual(Vector2.zero, target.lastPointer.delta, "no delta");
                Assert.AreEqual(7, target.lastPointer.pointerKey, "the finger's id");
                rig.Touch(7, new Vector2(25, 20), TouchPhase.Ended);
                Assert.AreEqual("target up, target click, target exit", EventLog.Take(), "lifted");
                Assert.AreEqual(false, rig.module.IsPointerOverUI(7), "the record went");
            }
        }

        [Test]
        static void DraggingAnotherObjectEndsThePressWithoutAClick()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                GameObject dragged = scene.Make("dragged");
                dragged.AddComponent<DragLog>();
                EventLog draggedLog = dragged.AddComponent<EventLog>();
                draggedLog.label = "dragged";
                GameObject pressed = scene.Make("pressed", dragged);
                pressed.AddComponent<EventLog>().label = "pressed";
                rig.raycaster.Add(pressed, new Rect(0, 0, 50, 50));
                rig.system.dragThresholdPixels = 5;

                rig.Touch(1, new Vector2(10, 10), TouchPhase.Began);
                Assert.AreEqual("pressed enter, dragged enter, pressed down, dragged candidate", EventLog.Take(), "press");
                rig.Touch(1, new Vector2(14.9f, 10), TouchPhase.Moved);
                Assert.AreEqual("", EventLog.Take(), "under the threshold");
                rig.Touch(1, new Vector2(15, 10), TouchPhase.Moved);
                Assert.AreEqual("dragged begin, pressed up, drag", EventLog.Take(), "up before the first drag");
                rig.Touch(1, new Vector2(20, 10), TouchPhase.Ended);
                Assert.AreEqual("pressed drop, dragged end, pressed exit", EventLog.Take(), "no click; drop up the chain from under the finger, then end");
            }
        }

        [Test]
        static void DeactivationExitsEveryPointerAndDeselects()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                EventLog target = rig.Target(scene, "target", new Rect(0, 0, 50, 50));
                rig.input.mouse = new Vector2(10, 10);
                rig.Frame();
                rig.system.SelectObject(target.gameObject);
                Assert.AreEqual("target enter, target select", EventLog.Take(), "hovered by the mouse, selected");
                Assert.AreEqual(true, rig.system.IsPointerOverUI(), "over UI");

                rig.system.enabled = false;
                Assert.AreEqual("target exit, target deselect", EventLog.Take(), "reset on deactivation");
                Assert.AreEqual(true, rig.system.currentSelection == null, "deselected");
            }
        }
    }

    public class UIInputModuleTests
    {
        [Test]
        static void PressAndReleaseInOneFrameGiveDownUpClick()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                rig.Target(scene, "target", new Rect(0, 0, 50, 50));
                rig.input.mouse = new Vector2(10, 10);
                rig.input.mouseDown[0] = true;
                rig.input.mouseUp[0] = true;
                rig.Frame();
                Assert.AreEqual("target down, target up, target click, target enter", EventLog.Take(), "in this order");
            }
        }

        [Test]
        static void ClickTallyCountsQuickPressesOnOneObject()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                EventLog a = rig.Target(scene, "a", new Rect(0, 0, 50, 50));
                rig.Target(scene, "b", new Rect(100, 0, 50, 50));
                Func<Vector2, float, int> tap = (position, time) =>
                {
                    rig.input.time = time;
                    rig.Touch(3, position, TouchPhase.Began);
                    rig.Touch(3, position, TouchPhase.Ended);
                    return a.lastPointer.clickTally;
                };
                var onA = new Vector2(10, 10);
                Assert.AreEqual(1, tap(onA, 1.0f), "first press");
                Assert.AreEqual(1, tap(onA, 1.25f), "a new finger record starts again");

                // One record across presses: the mouse.
                Action<Vector2, float> click = (position, time) =>
                {
                    rig.input.mouse = position;
                    rig.input.mouseDown[0] = true;
                    rig.input.mouseUp[0] = true;
                    rig.FrameAt(time);
                };
                click(onA, 2.0f);
                Assert.AreEqual(1, a.lastPointer.clickTally, "mouse first");
                click(onA, 2.25f);
                Assert.AreEqual(2, a.lastPointer.clickTally, "0.25 s apart");
                click(onA, 2.6f);
                Assert.AreEqual(1, a.lastPointer.clickTally, "0.35 s apart");
                click(new Vector2(110, 10), 2.7f);
                click(onA, 2.8f);
                Assert.AreEqual(1, a.lastPointer.clickTally, "another object between");
            }
        }

        static List<float> MoveTimes(InputRig rig, float[] times, Action<float> perFrame)
        {
            var sent = new List<float>();
            foreach (float t in times)
            {
                perFrame(t);
                rig.FrameAt(t);
                foreach (string line in EventLog.journal)
                    if (line.Contains("move"))
                        sent.Add(t);
                EventLog.journal.Clear();
            }
            return sent;
        }

        static string Text(List<float> values)
        {
            return string.Join(", ", values.ConvertAll(v => v.ToString("0.00")).ToArray());
        }

        static float[] Frames(float step, int count)
        {
            var times = new float[count];
            for (int i = 0; i < count; i++)
                times[i] = (float)Math.Round(i * step, 4);
            return times;
        }

        [Test]
        static void HeldNavigationRepeatsAfterTheDelayThenAtTheRate()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                rig.SelectNew(scene, "selected");

                List<float> held = MoveTimes(rig, Frames(0.04f, 20), t =>
                {
                    rig.input.axes["Horizontal"] = 1;
                    if (t == 0)
                        rig.input.buttonsDown.Add("Horizontal");
                });
                Assert.AreEqual("0.00, 0.52, 0.64, 0.76", Text(held), "held key, frames every 0.04 s");

                rig.input.axes["Horizontal"] = 0;
                rig.FrameAt(1.0f);
                List<float> reversed = MoveTimes(rig, new[] { 1.2f, 1.24f, 1.28f, 1.32f, 1.36f }, t =>
                {
                    rig.input.axes["Horizontal"] = t < 1.27f ? 0.9f : -0.9f;
                    if (t == 1.2f)
                        rig.input.buttonsDown.Add("Horizontal");
                });
                Assert.AreEqual("1.20, 1.32", Text(reversed), "a reversed axis moves 0.1 s after the last");

                rig.input.axes["Horizontal"] = 0;
                rig.FrameAt(2.0f);
                rig.module.inputActionsPerSecond = 0;
                List<float> never = MoveTimes(rig, new[] { 3.0f, 3.3f, 3.6f, 4.0f, 5.0f, 9.0f }, t =>
                {
                    rig.input.axes["Vertical"] = 1;
                    if (t == 3.0f)
                        rig.input.buttonsDown.Add("Vertical");
                });
                Assert.AreEqual("3.00, 3.60", Text(never), "0 actions a second: one repeat after the delay, then none");
            }
        }

        [Test]
        static void TouchesTakePrecedenceOverTheMouseAndIndirectOnesAreIgnored()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                rig.Target(scene, "target", new Rect(0, 0, 50, 50));
                rig.input.mouse = new Vector2(10, 10);
                rig.input.Finger(2, new Vector2(10, 10), TouchPhase.Began, TouchType.Indirect);
                rig.input.mouseDown[0] = true;
                rig.Frame();
                Assert.AreEqual("", EventLog.Take(), "one indirect touch: nothing");
                rig.input.touches.Clear();
                rig.input.mouseUp[0] = true;
                rig.input.mouseDown[0] = true;
                rig.Frame();
                Assert.AreEqual("target down, target up, target click, target enter", EventLog.Take(), "no touches: the mouse");
            }
        }

        [Test]
        static void ALiftedFingerExitsTheFirstHandlerUpTheChain()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                EventLog parent = scene.Make("parent").AddComponent<EventLog>();
                parent.label = "parent";
                GameObject plain = scene.Make("plain", parent.gameObject);
                rig.raycaster.Add(plain, new Rect(0, 0, 50, 50));
                rig.Touch(4, new Vector2(10, 10), TouchPhase.Began);
                Assert.AreEqual("parent enter, parent down", EventLog.Take(), "pressed through the child");
                rig.Touch(4, new Vector2(10, 10), TouchPhase.Ended);
                Assert.AreEqual("parent up, parent click, parent exit", EventLog.Take(), "one exit, to the handler");
                Assert.AreEqual(false, rig.module.IsPointerOverUI(4), "nothing hovered");
            }
        }

        [Test]
        static void TheWheelScrollsTheHandlerAboveTheChild()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                GameObject list = scene.Make("list");
                list.AddComponent<ScrollLog>();
                GameObject row = scene.Make("row", list);
                rig.raycaster.Add(row, new Rect(0, 0, 50, 50));
                rig.input.mouse = new Vector2(10, 10);
                rig.input.scroll = new Vector2(0, 2);
                rig.Frame();
                Assert.AreEqual("list scroll", EventLog.Take(), "the handler scrolls");
            }
        }

        [Test]
        static void APressOnNothingDeselects()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                rig.SelectNew(scene, "selected");
                rig.Touch(5, new Vector2(300, 300), TouchPhase.Began);
                Assert.AreEqual("selected deselect", EventLog.Take(), "deselected");
                Assert.AreEqual(true, rig.system.currentSelection == null, "no selection");
            }
        }

        [Test]
        static void HeldTouchFramesAllocateNothingOnceWarm()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                for (int i = 0; i < 3; i++)
                    rig.Target(scene, "target " + i, new Rect(0, 0, 50, 50));
                for (int finger = 0; finger < 4; finger++)
                    rig.input.Finger(finger, new Vector2(10 + finger, 10), TouchPhase.Stationary);
                var results = new List<UIRaycastResult>();
                var pointer = new PointerEventRecord(rig.system) { position = new Vector2(5, 5) };
                rig.module.Process();
                rig.module.Process();
                rig.system.RaycastAll(pointer, results);

                long before = HostNative.AllocatedBytes();
                for (int i = 0; i < 100; i++)
                {
                    rig.module.Process();
                    rig.system.RaycastAll(pointer, results);
                }
                long after = HostNative.AllocatedBytes();
                Assert.AreEqual(3, results.Count, "the raycast found the targets");
                Assert.AreEqual(true, rig.module.IsPointerOverUI(3), "the fingers are tracked");
                Assert.AreEqual(0L, after - before, "bytes for 100 frames of four held touches and raycasts");
                rig.input.touches.Clear();
            }
        }

        [Test]
        static void SubmitThenCancelGoToTheSelection()
        {
            using (var scene = new Scene())
            {
                var rig = new InputRig(scene);
                rig.SelectNew(scene, "selected");
                rig.input.buttonsDown.Add("Submit");
                rig.input.buttonsDown.Add("Cancel");
                rig.Frame();
                Assert.AreEqual("selected submit, selected cancel", EventLog.Take(), "both, submit first");
            }
        }
    }
}

namespace VelmoEngineTests
{
#pragma warning disable 618
    public class UITouchModuleTests
    {
        static TouchInputModule Module(Scene scene, ScriptedInput input, out RectRaycaster raycaster)
        {
            GameObject host = scene.Make("EventSystem");
            host.AddComponent<EventSystem>();
            TouchInputModule module = host.AddComponent<TouchInputModule>();
            module.input = input;
            raycaster = scene.Make("raycaster").AddComponent<RectRaycaster>();
            return module;
        }

        [Test]
        static void TouchesAloneWantActivationAndProcess()
        {
            using (var scene = new Scene())
            {
                var input = new ScriptedInput();
                RectRaycaster raycaster;
                TouchInputModule module = Module(scene, input, out raycaster);
                GameObject target = scene.Make("target");
                target.AddComponent<EventLog>().label = "target";
                raycaster.Add(target, new Rect(0, 0, 50, 50));
                EventLog.Take();

                Assert.AreEqual(false, module.ModuleWantsActivation(), "no touch");
                input.Finger(1, new Vector2(10, 10), TouchPhase.Began);
                Assert.AreEqual(true, module.ModuleWantsActivation(), "a touch down");
                module.Process();
                input.touches.Clear();
                input.Finger(1, new Vector2(10, 10), TouchPhase.Ended);
                module.Process();
                Assert.AreEqual("target enter, target down, target up, target click, target exit", EventLog.Take(), "a tap");
            }
        }

        [Test]
        static void WithoutTouchSupportTheLeftButtonStandsInForAFinger()
        {
            using (var scene = new Scene())
            {
                var input = new ScriptedInput { touchScreen = false };
                RectRaycaster raycaster;
                TouchInputModule module = Module(scene, input, out raycaster);
                GameObject target = scene.Make("target");
                target.AddComponent<EventLog>().label = "target";
                raycaster.Add(target, new Rect(0, 0, 50, 50));
                EventLog.Take();

                Assert.AreEqual(false, module.ModuleSupported(), "not supported unless forced");
                module.forceModuleActive = true;
                Assert.AreEqual(true, module.ModuleSupported(), "forced");
                input.mouse = new Vector2(10, 10);
                input.mouseDown[0] = true;
                input.mouseHeld[0] = true;
                module.Process();
                input.ClearEdges();
                input.mouseHeld[0] = false;
                input.mouseUp[0] = true;
                module.Process();
                Assert.AreEqual("target enter, target down, target up, target click, target exit", EventLog.Take(), "a faked tap");
            }
        }
    }
#pragma warning restore 618
}
