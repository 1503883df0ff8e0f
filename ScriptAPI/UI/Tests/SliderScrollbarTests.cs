using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // Values, steps and events; pressing, dragging, paging and arrow moves.
    // The controls are 100 x 20 at (200, 100), so screen x 150 to 250 is the
    // track (no camera: screen and world coincide).
    public class SliderScrollbarTests
    {
        static RectTransform Handle(Scene scene, Selectable control, Vector2 sizeDelta)
        {
            GameObject go = scene.Make("handle", control.gameObject);
            RectTransform rt = go.AddComponent<RectTransform>();
            rt.sizeDelta = sizeDelta;
            return rt;
        }

        static Slider MakeSlider(Scene scene, float min, float max, bool whole)
        {
            var slider = Controls.Make<Slider>(scene, "slider", new Vector2(200f, 100f), new Vector2(100f, 20f));
            slider.minValue = min;
            slider.maxValue = max;
            slider.wholeNumbers = whole;
            slider.handleRect = Handle(scene, slider, new Vector2(10f, 0f));
            return slider;
        }

        [Test]
        static void SliderValuesClampRoundAndReport()
        {
            var table = new[]
            {
                new { min = 0f, max = 4f, whole = true, input = 2.5f, expected = 2f, normalized = 0.5f },
                new { min = 0f, max = 4f, whole = true, input = 3.5f, expected = 4f, normalized = 1f },
                new { min = 0f, max = 4f, whole = false, input = 3.5f, expected = 3.5f, normalized = 0.875f },
                new { min = 1f, max = 2f, whole = false, input = -7f, expected = 1f, normalized = 0f },
                new { min = 1f, max = 1f, whole = false, input = 5f, expected = 1f, normalized = 0f },
            };
            foreach (var row in table)
            {
                using (var scene = new Scene())
                {
                    Slider slider = MakeSlider(scene, row.min, row.max, row.whole);
                    slider.value = row.input;
                    string what = row.input + " in [" + row.min + ", " + row.max + "]" + (row.whole ? " whole" : "");
                    Check.Near(row.expected, slider.value, what);
                    Check.Near(row.normalized, slider.normalizedValue, what + " normalized");
                    Check.Near(row.normalized, slider.handleRect.anchorMin.x, what + ": the handle sits at the value");
                }
            }
            using (var scene = new Scene())
            {
                Slider slider = MakeSlider(scene, 0f, 10f, false);
                slider.value = 3f;
                var events = new List<float>();
                slider.onValueChanged.AddListener(v => events.Add(v));
                slider.value = 3f;
                Assert.AreEqual(0, events.Count, "the same value raises nothing");
                slider.minValue = 5f;
                Check.Near(5f, slider.value, "a minimum above the value pulls it up");
                Assert.AreEqual("5", string.Join(",", events.ConvertAll(v => v.ToString()).ToArray()), "with one event");
            }
        }

        [Test]
        static void ATrackPressJumpsAndAHandlePressGrabs()
        {
            using (var scene = new Scene())
            {
                EventSystem system = Controls.System(scene);
                Slider slider = MakeSlider(scene, 0f, 1f, false);
                slider.ReceivePointerDown(Controls.Pointer(system, PointerButton.Left, new Vector2(225f, 100f)));
                Check.Near(0.75f, slider.value, "a press on the track jumps there");
                // The handle spans x 220 to 230 now; pressed 2 right of its centre.
                slider.ReceivePointerDown(Controls.Pointer(system, PointerButton.Left, new Vector2(227f, 100f)));
                Check.Near(0.75f, slider.value, "a press on the handle keeps the value");
                slider.ReceiveDrag(Controls.Pointer(system, PointerButton.Left, new Vector2(237f, 100f)));
                Check.Near(0.85f, slider.value, "the drag keeps the grab point under the pointer");
                slider.ReceiveDrag(Controls.Pointer(system, PointerButton.Right, new Vector2(160f, 100f)));
                Check.Near(0.85f, slider.value, "another button does not drag");
                slider.ReceiveDrag(Controls.Pointer(system, PointerButton.Left, new Vector2(400f, 100f)));
                Check.Near(1f, slider.value, "past the end: the maximum");
            }
        }

        [Test]
        static void ArrowsAlongTheAxisStepAndAcrossNavigate()
        {
            using (var scene = new Scene())
            {
                EventSystem system = Controls.System(scene);
                Slider slider = MakeSlider(scene, 0f, 4f, true);
                var above = Controls.Make<ProbeSelectable>(scene, "above", new Vector2(200f, 160f), new Vector2(20f, 20f));
                slider.value = 2f;
                system.SelectObject(slider.gameObject);
                slider.ReceiveMove(Controls.Move(system, NavDirection.Right));
                Check.Near(3f, slider.value, "right steps up by one whole number");
                slider.ReceiveMove(Controls.Move(system, NavDirection.Left));
                slider.ReceiveMove(Controls.Move(system, NavDirection.Left));
                Check.Near(1f, slider.value, "left steps down");
                Assert.IsTrue(system.currentSelection == slider.gameObject, "steps keep the selection");
                slider.ReceiveMove(Controls.Move(system, NavDirection.Up));
                Check.Near(1f, slider.value, "up is across the axis: no step");
                Assert.IsTrue(system.currentSelection == above.gameObject, "it navigates to the control above");

                slider.SetDirection(Direction.RightToLeft, false);
                slider.ReceiveMove(Controls.Move(system, NavDirection.Right));
                Check.Near(0f, slider.value, "reversed: right steps down");
            }
        }

        static Scrollbar MakeScrollbar(Scene scene, int steps)
        {
            var bar = Controls.Make<Scrollbar>(scene, "scrollbar", new Vector2(200f, 100f), new Vector2(100f, 20f));
            bar.numberOfSteps = steps;
            bar.handleRect = Handle(scene, bar, Vector2.zero);
            return bar;
        }

        [Test]
        static void ScrollbarStepsCompareTheStoredValueWithTheSteppedOne()
        {
            // From a stored start to an input: the value read and the events raised.
            var table = new[]
            {
                new { start = 0f, input = 0.3f, reads = 0.25f, events = "0.25" },
                new { start = 0f, input = 0.1f, reads = 0f, events = "" },
                new { start = 0.3f, input = 0.32f, reads = 0.25f, events = "0.25" },
                new { start = 0.5f, input = 1.7f, reads = 1f, events = "1" },
            };
            foreach (var row in table)
            {
                using (var scene = new Scene())
                {
                    Scrollbar bar = MakeScrollbar(scene, 5);
                    bar.value = row.start;
                    var events = new List<string>();
                    bar.onValueChanged.AddListener(v => events.Add(v.ToString()));
                    bar.value = row.input;
                    string what = row.start + " to " + row.input;
                    Check.Near(row.reads, bar.value, what);
                    Assert.AreEqual(row.events, string.Join(",", events.ToArray()), what + ": events");
                }
            }
            using (var scene = new Scene())
            {
                Scrollbar bar = MakeScrollbar(scene, 0);
                bar.size = 0.25f;
                bar.value = 0.5f;
                Check.Near(0.375f, bar.handleRect.anchorMin.x, "the handle starts at value x (1 - size)");
                Check.Near(0.625f, bar.handleRect.anchorMax.x, "and spans the size");
                Check.Near(0.1f, bar.stepSize, "no steps: a tenth");
                bar.size = 3f;
                Check.Near(1f, bar.size, "the size is clamped");
            }
        }

        [Test]
        static void HoldingTheTrackPagesNowThenEachFrame()
        {
            using (var scene = new Scene())
            {
                EventSystem system = Controls.System(scene);
                Scrollbar bar = MakeScrollbar(scene, 0);
                PointerEventRecord press = Controls.Pointer(system, PointerButton.Left, new Vector2(240f, 100f));
                bar.ReceivePointerDown(press);
                Check.Near(0.2f, bar.value, "one page at once");
                HostNative.FrameStep();
                Check.Near(0.4f, bar.value, "one more after the frame");
                for (int i = 0; i < 5; i++)
                    HostNative.FrameStep();
                Check.Near(1f, bar.value, "until the handle reaches the pointer");
                bar.ReceivePointerUp(press);
                bar.value = 0f;
                HostNative.FrameStep();
                Check.Near(0f, bar.value, "released: no more paging");

                bar.ReceivePointerDown(press);
                bar.ReceiveDragStart(press);
                bar.value = 0f;
                HostNative.FrameStep();
                Check.Near(0f, bar.value, "a drag ends the paging");
            }
        }
    }
}
