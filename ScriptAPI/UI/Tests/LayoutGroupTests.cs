using System;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The group base's protected side, for the tests.
    public class GroupBaseProbe : LayoutGroupBase
    {
        public int childrenTakingPart { get { return layoutChildren.Count; } }
        public float Start(int axis, float content) { return AlignedStart(axis, content); }
        public override void ComputeVerticalInput() {}
        public override void ApplyHorizontalLayout() {}
        public override void ApplyVerticalLayout() {}
    }

    // Which children a group lays out, where a block starts, when a group
    // asks for a rebuild, and the horizontal and vertical groups.
    public class LayoutGroupTests
    {
        [Test]
        static void ChildrenTakePartUnlessInactiveOrExcludedByEveryExclusion()
        {
            using (var scene = new Scene())
            {
                RectTransform group = LayoutFixture.Rect(scene, "group");
                GroupBaseProbe probe = group.gameObject.AddComponent<GroupBaseProbe>();
                LayoutFixture.Rect(scene, "plain", group.gameObject);
                LayoutFixture.Rect(scene, "inactive", group.gameObject).gameObject.SetActive(false);
                LayoutElement ignoring = LayoutFixture.Rect(scene, "ignoring", group.gameObject).gameObject.AddComponent<LayoutElement>();
                ignoring.ignoreLayout = true;
                ignoring.enabled = false;
                GameObject mixed = LayoutFixture.Rect(scene, "mixed", group.gameObject).gameObject;
                mixed.AddComponent<ExclusionSource>().ignore = true;
                mixed.AddComponent<ExclusionSource>().ignore = false;
                GameObject bothIgnore = LayoutFixture.Rect(scene, "both", group.gameObject).gameObject;
                bothIgnore.AddComponent<ExclusionSource>().ignore = true;
                bothIgnore.AddComponent<LayoutElement>().ignoreLayout = true;
                scene.Make("not a rectangle", group.gameObject);

                probe.ComputeHorizontalInput();
                Assert.AreEqual(2, probe.childrenTakingPart, "the plain child and the one kept by one exclusion");
                probe.ComputeHorizontalInput();
                Assert.AreEqual(2, probe.childrenTakingPart, "refilled, not appended");
            }
        }

        [Test]
        static void BlocksStartByTheChildAlignmentInsideThePadding()
        {
            var cases = new[]
            {
                // alignment, axis, group size, padding start, padding end, content, start
                new { alignment = TextAnchor.LowerRight, axis = 0, size = 200f, a = 10, b = 10, content = 100f, start = 90f },
                new { alignment = TextAnchor.LowerRight, axis = 1, size = 200f, a = 10, b = 30, content = 100f, start = 70f },
                new { alignment = TextAnchor.UpperLeft, axis = 0, size = 200f, a = 10, b = 30, content = 100f, start = 10f },
                new { alignment = TextAnchor.MiddleCenter, axis = 0, size = 200f, a = 10, b = 30, content = 100f, start = 40f },
                new { alignment = TextAnchor.UpperCenter, axis = 1, size = 200f, a = 10, b = 30, content = 100f, start = 10f },
                new { alignment = TextAnchor.MiddleLeft, axis = 1, size = 200f, a = 0, b = 0, content = 100f, start = 50f },
                // Overflow: centre spills out on both sides, far before the padding.
                new { alignment = TextAnchor.MiddleCenter, axis = 0, size = 100f, a = 10, b = 10, content = 120f, start = -10f },
                new { alignment = TextAnchor.UpperRight, axis = 0, size = 100f, a = 10, b = 10, content = 120f, start = -30f },
            };
            foreach (var c in cases)
            {
                using (var scene = new Scene())
                {
                    RectTransform group = LayoutFixture.Rect(scene, "group", null, c.size, c.size);
                    GroupBaseProbe probe = group.gameObject.AddComponent<GroupBaseProbe>();
                    probe.childAlignment = c.alignment;
                    probe.padding = c.axis == 0 ? new RectOffset(c.a, c.b, 0, 0) : new RectOffset(0, 0, c.a, c.b);
                    Check.Near(c.start, probe.Start(c.axis, c.content), c.alignment + " on axis " + c.axis + " at " + c.size);
                }
            }
        }

        [Test]
        static void GroupsMarkTheirRootOnRealChangesOnly()
        {
            using (var scene = new Scene())
            {
                RectTransform root = LayoutFixture.Rect(scene, "root", null, 300f, 300f);
                HorizontalLayoutGroup outer = root.gameObject.AddComponent<HorizontalLayoutGroup>();
                RectTransform nested = LayoutFixture.Rect(scene, "nested", root.gameObject);
                VerticalLayoutGroup inner = nested.gameObject.AddComponent<VerticalLayoutGroup>();
                LayoutFixture.Flush();

                RectOffset padding = outer.padding;
                outer.padding = padding;
                Assert.IsTrue(!LayoutFixture.IsQueued(root), "the same padding object marks nothing");
                LayoutFixture.Flush();
                outer.padding = new RectOffset(padding.left, padding.right, padding.top, padding.bottom);
                Assert.IsTrue(LayoutFixture.IsQueued(root), "an equal new padding object marks");
                LayoutFixture.Flush();

                inner.spacing = 0f;
                Assert.IsTrue(!LayoutFixture.IsQueued(root), "the same spacing marks nothing");
                LayoutFixture.Flush();
                inner.spacing = 4f;
                Assert.IsTrue(LayoutFixture.IsQueued(root), "a nested group's change marks the outer root");
                LayoutFixture.Flush();

                nested.sizeDelta = new Vector2(37f, 41f);
                Assert.IsTrue(!LayoutFixture.IsQueued(root), "a nested group's resize marks nothing");
                LayoutFixture.Flush();
                root.sizeDelta = new Vector2(310f, 300f);
                Assert.IsTrue(LayoutFixture.IsQueued(root), "the root group's resize marks");
                LayoutFixture.Flush();

                LayoutFixture.Rect(scene, "late child", root.gameObject);
                Assert.IsTrue(LayoutFixture.IsQueued(root), "a new child marks");
                LayoutFixture.Flush();

                inner.enabled = false;
                Assert.IsTrue(LayoutFixture.IsQueued(root), "disabling a nested group marks the root");
                LayoutFixture.Flush();
            }
        }

        struct LinearCase
        {
            public string what;
            public bool vertical;
            public float size;
            public float spacing;
            public bool expand;
            public TextAnchor alignment;
            public float[] starts;
            public float[] sizes;
        }

        // Spacing 10 and two children of min 20 and preferred 50 along the
        // main axis.
        [Test]
        static void LinearGroupsShareTheMainAxisByMinPreferredAndFlexible()
        {
            var cases = new[]
            {
                new LinearCase { what = "between min and preferred", size = 80f, spacing = 10f, starts = new[] { 0f, 45f }, sizes = new[] { 35f, 35f } },
                new LinearCase { what = "below min", size = 30f, spacing = 10f, starts = new[] { 0f, 30f }, sizes = new[] { 20f, 20f } },
                new LinearCase { what = "expanding", size = 200f, spacing = 10f, expand = true, starts = new[] { 0f, 105f }, sizes = new[] { 95f, 95f } },
                new LinearCase { what = "the block aligned", size = 200f, spacing = 10f, alignment = TextAnchor.UpperCenter, starts = new[] { 45f, 105f }, sizes = new[] { 50f, 50f } },
                new LinearCase { what = "vertical, expanding", vertical = true, size = 200f, spacing = 10f, expand = true, starts = new[] { 0f, 105f }, sizes = new[] { 95f, 95f } },
                new LinearCase { what = "vertical, the block aligned low", vertical = true, size = 200f, spacing = 10f, alignment = TextAnchor.LowerLeft, starts = new[] { 90f, 150f }, sizes = new[] { 50f, 50f } },
            };
            foreach (LinearCase c in cases)
            {
                using (var scene = new Scene())
                {
                    int axis = c.vertical ? 1 : 0;
                    RectTransform group = LayoutFixture.Rect(scene, "group", null, c.vertical ? 100f : c.size, c.vertical ? c.size : 100f);
                    LinearLayoutGroup layout = c.vertical ? (LinearLayoutGroup)group.gameObject.AddComponent<VerticalLayoutGroup>()
                                                          : group.gameObject.AddComponent<HorizontalLayoutGroup>();
                    layout.spacing = c.spacing;
                    layout.expandChildWidth = c.expand;
                    layout.expandChildHeight = c.expand;
                    layout.childAlignment = c.alignment;
                    RectTransform[] children = { LayoutFixture.Child(scene, group, 20f, 50f), LayoutFixture.Child(scene, group, 20f, 50f) };
                    LayoutRebuildJob.RebuildImmediately(group);
                    Check.Near(50f, (axis == 0 ? layout.minWidth : layout.minHeight), c.what + ": total min");
                    Check.Near(110f, (axis == 0 ? layout.preferredWidth : layout.preferredHeight), c.what + ": total preferred");
                    for (int i = 0; i < 2; i++)
                    {
                        Check.Near(c.starts[i], LayoutFixture.Inset(children[i], axis), c.what + ": child " + i + " start");
                        Check.Near(c.sizes[i], LayoutFixture.Size(children[i], axis), c.what + ": child " + i + " size");
                    }
                }
            }
        }
    
        [Test]
        static void LinearTotalsAndTheCrossAxis()
        {
            using (var scene = new Scene())
            {
                RectTransform empty = LayoutFixture.Rect(scene, "empty");
                HorizontalLayoutGroup none = empty.gameObject.AddComponent<HorizontalLayoutGroup>();
                none.padding = new RectOffset(3, 4, 5, 7);
                none.spacing = 10f;
                LayoutRebuildJob.RebuildImmediately(empty);
                Check.Near(7f, none.minWidth, "no children: the padding, no spacing taken off");
                Check.Near(7f, none.preferredWidth, "preferred width");
                Check.Near(12f, none.minHeight, "min height");
                Check.Near(12f, none.preferredHeight, "preferred height");
                Check.Near(0f, none.flexibleWidth, "no flexible width");

                // A column reports its widest child plus padding; children
                // without flexible width keep their preferred width, aligned.
                RectTransform column = LayoutFixture.Rect(scene, "column", null, 200f, 300f);
                VerticalLayoutGroup vertical = column.gameObject.AddComponent<VerticalLayoutGroup>();
                vertical.padding = new RectOffset(10, 20, 0, 0);
                vertical.expandChildWidth = false;
                vertical.expandChildHeight = false;
                vertical.childAlignment = TextAnchor.UpperRight;
                RectTransform narrow = LayoutFixture.Child(scene, column, 10f, 40f);
                RectTransform wide = LayoutFixture.Child(scene, column, 30f, 90f);
                RectTransform stretchy = LayoutFixture.Child(scene, column, 5f, 20f, 1f);
                LayoutRebuildJob.RebuildImmediately(column);
                Check.Near(60f, vertical.minWidth, "widest min plus padding");
                Check.Near(120f, vertical.preferredWidth, "widest preferred plus padding");
                Check.Near(1f, vertical.flexibleWidth, "the largest flexible");
                Check.Near(40f, LayoutFixture.Size(narrow, 0), "preferred width across");
                Check.Near(200f - 20f - 40f, LayoutFixture.Inset(narrow, 0), "aligned right inside the padding");
                Check.Near(90f, LayoutFixture.Size(wide, 0), "the wide child");
                Check.Near(170f, LayoutFixture.Size(stretchy, 0), "a flexible child fills the inner width");
                Check.Near(10f, LayoutFixture.Inset(stretchy, 0), "from the left padding");
                Check.Near(0f, LayoutFixture.Inset(narrow, 1), "the column runs down from the top");
                Check.Near(40f, LayoutFixture.Inset(wide, 1), "the next child below the first");
            }
        }
    
        [Test]
        static void AFitterOnAGroupTakesItsTotalsAndAPassAllocatesNothing()
        {
            using (var scene = new Scene())
            {
                RectTransform root = LayoutFixture.Rect(scene, "root", null, 10f, 10f);
                HorizontalLayoutGroup row = root.gameObject.AddComponent<HorizontalLayoutGroup>();
                row.padding = new RectOffset(5, 7, 1, 3);
                row.spacing = 6f;
                ContentSizeFitter fitter = root.gameObject.AddComponent<ContentSizeFitter>();
                fitter.horizontalFit = SizeFitMode.PreferredSize;
                fitter.verticalFit = SizeFitMode.MinimumSize;
                RectTransform first = LayoutFixture.Child(scene, root, 20f, 50f);
                RectTransform second = LayoutFixture.Child(scene, root, 30f, 40f);
                LayoutFixture.Flush();
                Check.Near(5f + 50f + 6f + 40f + 7f, LayoutFixture.Size(root, 0), "the preferred width of the row");
                Check.Near(1f + 30f + 3f, LayoutFixture.Size(root, 1), "the min height of the row");
                Check.Near(5f, LayoutFixture.Inset(first, 0), "the first child after the padding");
                Check.Near(61f, LayoutFixture.Inset(second, 0), "the second after the first and the spacing");
                Check.Near(40f, LayoutFixture.Size(second, 0), "at its preferred width");

                LayoutRebuildJob.RebuildImmediately(root);
                long before = HostNative.AllocatedBytes();
                for (int i = 0; i < 20; i++)
                    LayoutRebuildJob.RebuildImmediately(root);
                Assert.AreEqual(0L, HostNative.AllocatedBytes() - before, "bytes allocated by 20 warm passes");
            }
        }

        [Test]
        static void AnElementMovingBetweenGroupsMarksBoth()
        {
            using (var scene = new Scene())
            {
                RectTransform left = LayoutFixture.Rect(scene, "left");
                left.gameObject.AddComponent<VerticalLayoutGroup>();
                RectTransform right = LayoutFixture.Rect(scene, "right");
                right.gameObject.AddComponent<VerticalLayoutGroup>();
                RectTransform child = LayoutFixture.Child(scene, left, 10f, 20f);
                LayoutFixture.Flush();
                child.SetParent(right, false);
                Assert.IsTrue(LayoutFixture.IsQueued(left), "the group it left");
                Assert.IsTrue(LayoutFixture.IsQueued(right), "the group it joined");
                LayoutFixture.Flush();
            }
        }
    }
}
