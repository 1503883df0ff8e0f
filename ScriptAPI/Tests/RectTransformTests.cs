using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngineTests
{
    // The rectangle geometry scripts do on rect transforms: corner offsets,
    // edge insets, anchored sizes, corners, flips and swaps, screen rays.
    static class RectTransformTests
    {
        static RectTransform MakeRect(string name, Vector2 pivot, Vector2 size)
        {
            var rect = new GameObject(name, typeof(RectTransform)).transform as RectTransform;
            rect.anchorMin = Vector2.zero;
            rect.anchorMax = Vector2.zero;
            rect.pivot = pivot;
            rect.sizeDelta = size;
            rect.anchoredPosition = Vector2.zero;
            return rect;
        }

        static void Near(Vector2 expected, Vector2 actual, string what)
        {
            Check.Near(new Vector3(expected.x, expected.y, 0f), new Vector3(actual.x, actual.y, 0f), what);
        }

        [Test]
        static void CornerOffsetsEdgeInsetsAndAnchoredSizes()
        {
            var rect = MakeRect("Panel", new Vector2(0.5f, 0.5f), new Vector2(100f, 50f));
            rect.minCornerOffset = new Vector2(-40f, -25f);
            Near(new Vector2(90f, 50f), rect.sizeDelta, "size after moving the lower left corner");
            Near(new Vector2(5f, 0f), rect.anchoredPosition, "position after moving the lower left corner");
            Near(new Vector2(50f, 25f), rect.maxCornerOffset, "the upper right corner stayed");
            rect.maxCornerOffset = new Vector2(70f, 25f);
            Near(new Vector2(110f, 50f), rect.sizeDelta, "size after moving the upper right corner");
            Near(new Vector2(-40f, -25f), rect.minCornerOffset, "the lower left corner stayed");

            var bar = MakeRect("Bar", new Vector2(0.5f, 0.5f), new Vector2(100f, 50f));
            bar.SetEdgeInsetAndSize(RectTransform.RectEdge.Top, 10f, 30f);
            Check.Near(1f, bar.anchorMin.y, "anchor min y on the top edge");
            Check.Near(1f, bar.anchorMax.y, "anchor max y on the top edge");
            Check.Near(30f, bar.sizeDelta.y, "height");
            Check.Near(-25f, bar.anchoredPosition.y, "below the top by the inset and half the height");
            bar.SetEdgeInsetAndSize(RectTransform.RectEdge.Left, 10f, 40f);
            Check.Near(0f, bar.anchorMax.x, "left edge anchors");
            Check.Near(30f, bar.anchoredPosition.x, "right of the left edge by the inset and half the width");

            var parent = MakeRect("Parent", new Vector2(0.5f, 0.5f), new Vector2(800f, 600f));
            var child = MakeRect("Child", new Vector2(0.5f, 0.5f), new Vector2(10f, 10f));
            child.SetParent(parent, false);
            child.anchorMin = new Vector2(0.25f, 0f);
            child.anchorMax = new Vector2(0.75f, 0f);
            child.SetSizeKeepingAnchors(RectTransform.RectAxis.Horizontal, 200f);
            Check.Near(-200f, child.sizeDelta.x, "size less the anchored part of the parent");
            var orphan = MakeRect("Orphan", new Vector2(0.5f, 0.5f), new Vector2(10f, 10f));
            orphan.anchorMax = new Vector2(1f, 1f);
            orphan.SetSizeKeepingAnchors(RectTransform.RectAxis.Vertical, 20f);
            Check.Near(20f, orphan.sizeDelta.y, "without a parent rect the parent size is 0");
            DestroyAll(rect, bar, parent, orphan);
        }

        [Test]
        static void CornersAndShortArrays()
        {
            var rect = MakeRect("Panel", new Vector2(0f, 0f), new Vector2(100f, 50f));
            rect.position = new Vector3(10f, 20f, 0f);
            var corners = new Vector3[5];
            corners[4] = new Vector3(7f, 7f, 7f);
            rect.GetCornersInLocalSpace(corners);
            Check.Near(new Vector3(0f, 0f, 0f), corners[0], "bottom left");
            Check.Near(new Vector3(0f, 50f, 0f), corners[1], "top left");
            Check.Near(new Vector3(100f, 50f, 0f), corners[2], "top right");
            Check.Near(new Vector3(100f, 0f, 0f), corners[3], "bottom right");
            Check.Near(new Vector3(7f, 7f, 7f), corners[4], "past the fourth untouched");
            rect.GetCornersInWorldSpace(corners);
            Check.Near(new Vector3(110f, 70f, 0f), corners[2], "world top right");

            var cases = new List<KeyValuePair<string, Action<Vector3[]>>>
            {
                new KeyValuePair<string, Action<Vector3[]>>("GetCornersInLocalSpace", a => rect.GetCornersInLocalSpace(a)),
                new KeyValuePair<string, Action<Vector3[]>>("GetCornersInWorldSpace", a => rect.GetCornersInWorldSpace(a)),
            };
            foreach (var c in cases)
            {
                var shortArray = new Vector3[3];
                shortArray[0] = new Vector3(1f, 2f, 3f);
                using (var log = new LogLines())
                {
                    c.Value(shortArray);
                    c.Value(null);
                    Assert.AreEqual(2, log.lines.Count, c.Key + " logs each refusal");
                    Assert.IsTrue(log.Has(c.Key), c.Key + " is named: " + string.Join("|", log.lines.ToArray()));
                }
                Check.Near(new Vector3(1f, 2f, 3f), shortArray[0], c.Key + " leaves a short array untouched");
            }
            DestroyAll(rect);
        }

        [Test]
        static void FlipsSwapsAndScreenRays()
        {
            var rect = MakeRect("Panel", new Vector2(0.2f, 0.7f), new Vector2(100f, 50f));
            rect.anchorMin = new Vector2(0.1f, 0.3f);
            rect.anchorMax = new Vector2(0.4f, 0.9f);
            rect.anchoredPosition = new Vector2(5f, 6f);
            var child = MakeRect("Child", new Vector2(0.25f, 0.5f), new Vector2(10f, 20f));
            child.SetParent(rect, false);
            child.anchoredPosition = new Vector2(3f, 4f);

            RectTransformUtility.FlipRectOnAxis(rect, 0, true, true);
            Near(new Vector2(0.8f, 0.7f), rect.pivot, "flip keeping positions turns the pivot");
            Near(new Vector2(5f, 6f), rect.anchoredPosition, "and keeps the position");
            Near(new Vector2(0.1f, 0.3f), rect.anchorMin, "and the anchors");
            Near(new Vector2(0.75f, 0.5f), child.pivot, "a child is flipped too");
            Near(new Vector2(-3f, 4f), child.anchoredPosition, "children never keep positions");

            RectTransformUtility.FlipRectOnAxis(rect, 1, false, false);
            Near(new Vector2(0.8f, 0.3f), rect.pivot, "flipped pivot y");
            Near(new Vector2(5f, -6f), rect.anchoredPosition, "mirrored position");
            Near(new Vector2(0.1f, 0.1f), rect.anchorMin, "anchor min from the old max");
            Near(new Vector2(0.4f, 0.7f), rect.anchorMax, "anchor max from the old min");

            RectTransformUtility.SwapRectAxes(rect, true, false);
            Near(new Vector2(0.3f, 0.8f), rect.pivot, "swapped pivot");
            Near(new Vector2(50f, 100f), rect.sizeDelta, "swapped size");
            Near(new Vector2(5f, -6f), rect.anchoredPosition, "keeping positions keeps the position");
            RectTransformUtility.SwapRectAxes(rect, false, false);
            Near(new Vector2(-6f, 5f), rect.anchoredPosition, "swapped position");
            Near(new Vector2(0.7f, 0.4f), rect.anchorMax, "swapped anchors");
            RectTransformUtility.FlipRectOnAxis(null, 0, false, true);

            Ray ray = RectTransformUtility.ScreenPointToRay(null, new Vector2(10f, 20f));
            Check.Near(new Vector3(10f, 20f, -100f), ray.origin, "origin before the screen");
            Check.Near(new Vector3(0f, 0f, 1f), ray.direction, "into the screen");

            var facing = MakeRect("Facing", new Vector2(0.5f, 0.5f), new Vector2(100f, 100f));
            facing.position = new Vector3(50f, 50f, 0f);
            Vector2 local;
            Assert.IsTrue(RectTransformUtility.ScreenPointToLocalPointOnRect(facing, new Vector2(60f, 45f), null, out local), "hits the rect plane");
            Near(new Vector2(10f, -5f), local, "local point");
            string thrown = Check.Thrown(() => RectTransformUtility.ScreenPointToLocalPointOnRect(null, Vector2.zero, null, out local));
            Assert.IsTrue(thrown.StartsWith("NullReferenceException"), "a null rect: " + thrown);
            DestroyAll(rect, facing);
        }

        static void DestroyAll(params RectTransform[] rects)
        {
            foreach (var r in rects)
                VelmoEngine.Object.DestroyImmediate(r.gameObject);
        }
    }
}
