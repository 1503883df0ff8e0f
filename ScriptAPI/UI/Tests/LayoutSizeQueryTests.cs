using System;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // How the sizes of several providers on one rectangle resolve, and when a
    // layout element asks for a rebuild.
    public class LayoutSizeQueryTests
    {
        struct QueryCase
        {
            public string what;
            public Action<GameObject> build;
            public Func<RectTransform, float> query;
            public float expected;
        }

        static SizeSource Source(GameObject go, int priority, float min, float preferred = -1f, float flexible = -1f)
        {
            SizeSource source = go.AddComponent<SizeSource>();
            source.priority = priority;
            source.min = min;
            source.preferred = preferred;
            source.flexible = flexible;
            return source;
        }

        [Test]
        static void ProvidersResolveByPriorityThenByTheLargerValue()
        {
            var cases = new[]
            {
                new QueryCase { what = "no provider, min", build = go => {}, query = LayoutSizeQuery.MinWidth, expected = 0f },
                new QueryCase { what = "no provider, preferred", build = go => {}, query = LayoutSizeQuery.PreferredHeight, expected = 0f },
                new QueryCase { what = "no provider, flexible", build = go => {}, query = LayoutSizeQuery.FlexibleWidth, expected = 0f },
                new QueryCase { what = "an element of -1s leaves the lower priority's 80",
                                build = go => { Source(go, 0, 80f); go.AddComponent<LayoutElement>(); },
                                query = LayoutSizeQuery.MinWidth, expected = 80f },
                new QueryCase { what = "the element's 50 beats the lower priority's 80",
                                build = go => { Source(go, 0, 80f); go.AddComponent<LayoutElement>().minWidth = 50f; },
                                query = LayoutSizeQuery.MinWidth, expected = 50f },
                new QueryCase { what = "equal priority: the larger value",
                                build = go => { Source(go, 0, 30f); Source(go, 0, 70f); Source(go, 0, 40f); },
                                query = LayoutSizeQuery.MinHeight, expected = 70f },
                new QueryCase { what = "a disabled element is ignored",
                                build = go => { Source(go, 0, 80f); LayoutElement e = go.AddComponent<LayoutElement>(); e.minWidth = 50f; e.enabled = false; },
                                query = LayoutSizeQuery.MinWidth, expected = 80f },
                new QueryCase { what = "a negative value does not raise the priority",
                                build = go => { Source(go, 0, 20f); Source(go, 5, -3f); Source(go, 1, -1f); },
                                query = LayoutSizeQuery.MinWidth, expected = 20f },
                new QueryCase { what = "preferred is never below min",
                                build = go => { LayoutElement e = go.AddComponent<LayoutElement>(); e.minWidth = 80f; e.preferredWidth = 30f; },
                                query = LayoutSizeQuery.PreferredWidth, expected = 80f },
                new QueryCase { what = "preferred above min stays",
                                build = go => { LayoutElement e = go.AddComponent<LayoutElement>(); e.minHeight = 10f; e.preferredHeight = 30f; },
                                query = LayoutSizeQuery.PreferredHeight, expected = 30f },
                new QueryCase { what = "flexible by the same rule",
                                build = go => { Source(go, 0, -1f, -1f, 4f); go.AddComponent<LayoutElement>().flexibleHeight = 2f; },
                                query = LayoutSizeQuery.FlexibleHeight, expected = 2f },
                new QueryCase { what = "axis forms: 0 is the width, others the height",
                                build = go => { LayoutElement e = go.AddComponent<LayoutElement>(); e.minWidth = 11f; e.minHeight = 22f; },
                                query = r => LayoutSizeQuery.MinSizeAlong(r, 0) * 100f + LayoutSizeQuery.MinSizeAlong(r, 7), expected = 1122f },
            };
            foreach (QueryCase c in cases)
            {
                using (var scene = new Scene())
                {
                    RectTransform rect = LayoutFixture.Rect(scene, "r");
                    c.build(rect.gameObject);
                    Check.Near(c.expected, c.query(rect), c.what);
                }
            }
        }

        [Test]
        static void TiesKeepTheFirstComponentAndGoneRectanglesGiveZero()
        {
            using (var scene = new Scene())
            {
                RectTransform rect = LayoutFixture.Rect(scene, "r");
                SizeSource first = Source(rect.gameObject, 0, 40f);
                Source(rect.gameObject, 0, 40f);
                ILayoutSizeProvider source;
                float value = LayoutSizeQuery.ResolveProperty(rect, p => p.minWidth, 0f, out source);
                Check.Near(40f, value, "the tied value");
                Assert.IsTrue(ReferenceEquals(first, source), "a tie keeps the first component");

                Assert.AreEqual(5f, LayoutSizeQuery.ResolveProperty(LayoutFixture.Rect(scene, "empty"), p => p.minWidth, 5f, out source),
                                "no provider gives the default");
                Assert.IsTrue(source == null, "and no source");

                VelmoEngine.Object.DestroyImmediate(rect.gameObject);
                Assert.AreEqual(0f, LayoutSizeQuery.ResolveProperty(rect, p => p.minWidth, 5f, out source), "a destroyed rectangle gives 0, not the default");
                Assert.AreEqual(0f, LayoutSizeQuery.PreferredWidth(rect), "and 0 to every query");
                Assert.AreEqual(0f, LayoutSizeQuery.MinHeight(null), "as does none");
            }
        }

        [Test]
        static void QueriesAllocateNothingOnceWarm()
        {
            using (var scene = new Scene())
            {
                RectTransform rect = LayoutFixture.Rect(scene, "r");
                Source(rect.gameObject, 0, 10f, 20f, 1f);
                rect.gameObject.AddComponent<LayoutElement>().preferredWidth = 30f;
                float sum = 0f;
                for (int axis = 0; axis < 2; axis++)
                    sum += LayoutSizeQuery.MinSizeAlong(rect, axis) + LayoutSizeQuery.PreferredSizeAlong(rect, axis) + LayoutSizeQuery.FlexibleSizeAlong(rect, axis);
                long before = HostNative.AllocatedBytes();
                for (int i = 0; i < 100; i++)
                    for (int axis = 0; axis < 2; axis++)
                        sum += LayoutSizeQuery.MinSizeAlong(rect, axis) + LayoutSizeQuery.PreferredSizeAlong(rect, axis) + LayoutSizeQuery.FlexibleSizeAlong(rect, axis);
                Assert.AreEqual(0L, HostNative.AllocatedBytes() - before, "bytes allocated by 600 warm queries");
                Check.Near(101f * (10f + 30f + 1f + 10f + 20f + 1f), sum, "the values queried");
            }
        }

        [Test]
        static void AnElementMarksItsRootOnChangeAndOnDisable()
        {
            using (var scene = new Scene())
            {
                RectTransform group = LayoutFixture.Rect(scene, "group");
                HorizontalLayoutGroup layout = group.gameObject.AddComponent<HorizontalLayoutGroup>();
                layout.expandChildWidth = false;
                RectTransform child = LayoutFixture.Child(scene, group, 10f, 20f);
                LayoutElement element = child.GetComponent<LayoutElement>();
                LayoutFixture.Flush();

                element.minWidth = 10f;
                Assert.IsTrue(!LayoutFixture.IsQueued(group), "the same value marks nothing");
                LayoutFixture.Flush();
                element.minWidth = 15f;
                Assert.IsTrue(LayoutFixture.IsQueued(group), "a new value marks the group above");
                LayoutFixture.Flush();
                Check.Near(20f, LayoutFixture.Size(child, 0), "laid out at its preferred width");
                Check.Near(15f, layout.minWidth, "the group's min counts the element");

                element.enabled = false;
                Assert.IsTrue(LayoutFixture.IsQueued(group), "disabling queues the root");
                LayoutFixture.Flush();
                Check.Near(0f, layout.minWidth, "its sizes stop counting");
            }
        }
    }
}
