using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // A 100 x 100 view at the origin (no camera: screen and view space
    // coincide) over a content rectangle; frames are stepped by hand.
    public class ScrollRectTests
    {
        sealed class Rig
        {
            public ScrollRect scroll;
            public RectTransform content;
            public EventSystem system;

            public Rig(Scene scene, Vector2 contentSize, Vector2 pivot, Vector2 position, ScrollMovement movement)
            {
                system = Controls.System(scene);
                GameObject view = scene.Make("scroll");
                view.AddComponent<RectTransform>().sizeDelta = new Vector2(100f, 100f);
                content = scene.Make("content", view).AddComponent<RectTransform>();
                content.sizeDelta = contentSize;
                content.pivot = pivot;
                content.anchoredPosition = position;
                scroll = view.AddComponent<ScrollRect>();
                scroll.content = content;
                scroll.movementType = movement;
            }

            public PointerEventRecord Pointer(Vector2 at)
            {
                return Controls.Pointer(system, PointerButton.Left, at);
            }

            // Content edges in view space.
            public float Left { get { return content.anchoredPosition.x - content.pivot.x * content.sizeDelta.x; } }
            public float Top { get { return content.anchoredPosition.y + (1f - content.pivot.y) * content.sizeDelta.y; } }
        }

        [Test]
        static void SmallContentIsPaddedToTheViewAroundItsPivot()
        {
            var table = new[]
            {
                new { pivot = new Vector2(0f, 1f), expected = new Vector2(0f, 1f) },
                new { pivot = new Vector2(1f, 0f), expected = new Vector2(1f, 0f) },
            };
            foreach (var row in table)
            {
                using (var scene = new Scene())
                {
                    var rig = new Rig(scene, new Vector2(40f, 40f), row.pivot, Vector2.zero, ScrollMovement.Elastic);
                    Vector2 n = rig.scroll.normalizedPosition;
                    string what = "pivot " + row.pivot.x + ", " + row.pivot.y;
                    Check.Near(row.expected.x, n.x, what + ": x by the side of the content's minimum");
                    Check.Near(row.expected.y, n.y, what + ": y");
                    // The first set brings the padded box onto the view; after
                    // that no position has anything to scroll.
                    rig.scroll.normalizedPosition = new Vector2(0.5f, 0.5f);
                    Vector2 placed = rig.content.anchoredPosition;
                    rig.scroll.normalizedPosition = new Vector2(0.9f, 0.1f);
                    Check.Near(placed.x, rig.content.anchoredPosition.x, what + ": nothing to scroll on x");
                    Check.Near(placed.y, rig.content.anchoredPosition.y, what + ": nor on y");
                }
            }
        }

        [Test]
        static void AnElasticDragPastTheEdgeStretchesLessThanTheViewAndReturns()
        {
            foreach (float d in new[] { 40f, 200f, 1000f })
            {
                using (var scene = new Scene())
                {
                    // 300 wide, its left edge on the view's (x = -50).
                    var rig = new Rig(scene, new Vector2(300f, 100f), new Vector2(0f, 0.5f), new Vector2(-50f, 0f), ScrollMovement.Elastic);
                    rig.scroll.vertical = false;
                    rig.scroll.ReceiveDragStart(rig.Pointer(Vector2.zero));
                    rig.scroll.ReceiveDrag(rig.Pointer(new Vector2(d, 0f)));
                    float expected = (1f - 1f / (d * 0.55f / 100f + 1f)) * 100f;
                    float past = rig.Left + 50f;
                    Assert.IsTrue(Math.Abs(expected - past) < 1e-3f, "dragged " + d + ": past the edge by " + past + ", expected " + expected);
                    Assert.IsTrue(past < 100f, "less than the view");
                    rig.scroll.ReceiveDragEnd(rig.Pointer(new Vector2(d, 0f)));

                    float last = rig.Left;
                    for (int frame = 0; frame < 120; frame++)
                    {
                        rig.scroll.StepFrame(1f / 60f);
                        Assert.IsTrue(rig.Left <= last + 1e-4f, "moves back only, frame " + frame);
                        Assert.IsTrue(rig.Left >= -50f - 1e-3f, "never passes the edge, frame " + frame + ": " + rig.Left);
                        last = rig.Left;
                    }
                    Assert.IsTrue(Math.Abs(rig.Left + 50f) < 0.01f, "back at the edge after " + d + ": " + rig.Left);
                }
            }
        }

        [Test]
        static void InertiaKeepsTheDecelerationRateASecondAndStopsBelowOne()
        {
            using (var scene = new Scene())
            {
                var rig = new Rig(scene, new Vector2(300f, 300f), new Vector2(0.5f, 0.5f), Vector2.zero, ScrollMovement.Unrestricted);
                rig.scroll.velocity = new Vector2(1000f, -400f);
                for (int frame = 0; frame < 10; frame++)
                    rig.scroll.StepFrame(0.1f);
                Assert.IsTrue(Math.Abs(rig.scroll.velocity.x - 135f) < 0.05f, "13.5 % kept after a second: " + rig.scroll.velocity.x);
                Assert.IsTrue(Math.Abs(rig.scroll.velocity.y + 54f) < 0.05f, "on both axes: " + rig.scroll.velocity.y);
                Assert.IsTrue(rig.content.anchoredPosition.x > 100f, "the content moved with it");
                rig.scroll.velocity = new Vector2(1.05f, 0f);
                rig.scroll.StepFrame(0.1f);
                Check.Near(0f, rig.scroll.velocity.x, "below 1 unit a second it stops");
                rig.scroll.inertia = false;
                rig.scroll.velocity = new Vector2(500f, 0f);
                float x = rig.content.anchoredPosition.x;
                rig.scroll.StepFrame(0.1f);
                Check.Near(0f, rig.scroll.velocity.x, "without inertia no velocity");
                Check.Near(x, rig.content.anchoredPosition.x, "and no movement");
            }
        }

        [Test]
        static void ClampedContentNeverLeavesTheView()
        {
            using (var scene = new Scene())
            {
                var rig = new Rig(scene, new Vector2(300f, 300f), new Vector2(0.5f, 0.5f), Vector2.zero, ScrollMovement.Clamped);
                var moves = new Action[]
                {
                    () => { rig.scroll.ReceiveDragStart(rig.Pointer(Vector2.zero)); rig.scroll.ReceiveDrag(rig.Pointer(new Vector2(900f, -700f))); rig.scroll.ReceiveDragEnd(rig.Pointer(Vector2.zero)); },
                    () => { var p = rig.Pointer(Vector2.zero); p.scrollAmount = new Vector2(-5000f, 5000f); rig.scroll.ReceiveScroll(p); },
                    () => { rig.scroll.velocity = new Vector2(-8000f, 8000f); for (int i = 0; i < 30; i++) rig.scroll.StepFrame(1f / 30f); },
                };
                foreach (Action move in moves)
                {
                    move();
                    Assert.IsTrue(rig.Left <= -50f + 1e-3f && rig.Left + 300f >= 50f - 1e-3f, "x inside: left " + rig.Left);
                    Assert.IsTrue(rig.Top >= 50f - 1e-3f && rig.Top - 300f <= -50f + 1e-3f, "y inside: top " + rig.Top);
                }
            }
        }

        [Test]
        static void AVerticalWheelScrollsAHorizontalOnlyRectSideways()
        {
            using (var scene = new Scene())
            {
                var rig = new Rig(scene, new Vector2(300f, 300f), new Vector2(0.5f, 0.5f), Vector2.zero, ScrollMovement.Unrestricted);
                rig.scroll.vertical = false;
                rig.scroll.scrollSensitivity = 7f;
                PointerEventRecord wheel = rig.Pointer(Vector2.zero);
                wheel.scrollAmount = new Vector2(0f, 1f);
                rig.scroll.ReceiveScroll(wheel);
                Check.Near(-7f, rig.content.anchoredPosition.x, "x by -1 x sensitivity");
                Check.Near(0f, rig.content.anchoredPosition.y, "y untouched");
            }
        }

        [Test]
        static void AFrameWithoutTimeKeepsTheDragVelocityFinite()
        {
            using (var scene = new Scene())
            {
                var rig = new Rig(scene, new Vector2(300f, 300f), new Vector2(0.5f, 0.5f), Vector2.zero, ScrollMovement.Unrestricted);
                rig.scroll.ReceiveDragStart(rig.Pointer(Vector2.zero));
                rig.scroll.StepFrame(0.1f);
                rig.scroll.ReceiveDrag(rig.Pointer(new Vector2(20f, 0f)));
                rig.scroll.StepFrame(0f);
                Vector2 v = rig.scroll.velocity;
                Assert.IsTrue(!float.IsNaN(v.x) && !float.IsInfinity(v.x), "finite after a frame without time: " + v.x);
                rig.scroll.ReceiveDrag(rig.Pointer(new Vector2(30f, 0f)));
                rig.scroll.StepFrame(0.1f);
                Assert.IsTrue(rig.scroll.velocity.x > 0f, "a timed frame measures the drag: " + rig.scroll.velocity.x);
                rig.scroll.ReceiveDragEnd(rig.Pointer(new Vector2(30f, 0f)));
                rig.scroll.StepFrame(0.1f);
                Assert.IsTrue(!float.IsNaN(rig.content.anchoredPosition.x) && rig.content.anchoredPosition.x > 30f, "the release coasts on: " + rig.content.anchoredPosition.x);
            }
        }
    }
}
