using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngineTests
{
    public static class GUILayoutScriptTests
    {
        const int kOwner = 424201;

        // One behaviour pass with automatic layout on a 320 x 240 point screen.
        static void Pass(EventType type, Action body)
        {
            float ppp = GUIUtility.pixelsPerPoint;
            GUILayoutUtility.screenWidth = () => (int)(320f * ppp);
            GUILayoutUtility.screenHeight = () => (int)(240f * ppp);
            GUIPass.Run(type, new Vector2(-100f, -100f), () =>
            {
                GUIUtility.BeginGUI(0, kOwner, 1);
                try
                {
                    body();
                }
                finally
                {
                    GUIUtility.EndGUI(1);
                }
            });
        }

        // The layout event and then the event itself; the rectangles of the second.
        static List<Rect> Placed(Func<List<Rect>> body, EventType type = EventType.Repaint)
        {
            Pass(EventType.Layout, () => body());
            List<Rect> rects = null;
            Pass(type, () => { rects = body(); });
            return rects;
        }

        static GUIStyle Plain(int left, int right)
        {
            GUIStyle style = new GUIStyle();
            style.margin = new RectOffset(left, right, 0, 0);
            style.padding = new RectOffset(0, 0, 0, 0);
            style.stretchWidth = false;
            style.stretchHeight = false;
            return style;
        }

        static GUILayoutItem Item(float min, float max, GUIStyle style)
        {
            return new GUILayoutItem(min, max, 10f, 10f, style);
        }

        static GUILayoutContainer Row(GUIStyle style, float spacing, params GUILayoutItem[] children)
        {
            GUILayoutContainer row = new GUILayoutContainer();
            row.style = style;
            row.isVertical = false;
            row.spacing = spacing;
            foreach (GUILayoutItem child in children)
                row.AddItem(child);
            return row;
        }

        static Rect At(float x, float y, float w, float h) { return new Rect(x, y, w, h); }

        static void Raises<T>(Action action, string what, string messagePart = null) where T : Exception
        {
            try
            {
                action();
            }
            catch (T exception)
            {
                Assert.IsTrue(messagePart == null || exception.Message.Contains(messagePart),
                              what + ": the message names " + messagePart + ": " + exception.Message);
                return;
            }
            throw new AssertionException(what + ": no " + typeof(T).Name);
        }

        // --- Passes

        [Test]
        static void TheLayoutEventGetsPlaceholdersAndTheNextEventThePlacedRectanglesInOrder()
        {
            GUIStyle style = Plain(0, 0);
            var layout = new List<Rect>();
            Pass(EventType.Layout, () =>
            {
                layout.Add(GUILayoutUtility.RequestRect(30f, 10f, style, null));
                layout.Add(GUILayoutUtility.RequestRect(40f, 20f, style, null));
            });
            foreach (Rect rect in layout)
                Assert.AreEqual(At(0f, 0f, 1f, 1f), rect, "layout placeholder");
            var placed = new List<Rect>();
            Pass(EventType.Repaint, () =>
            {
                placed.Add(GUILayoutUtility.RequestRect(30f, 10f, style, null));
                placed.Add(GUILayoutUtility.RequestRect(40f, 20f, style, null));
            });
            Assert.AreEqual(At(0f, 0f, 30f, 10f), placed[0], "first request");
            Assert.AreEqual(At(0f, 10f, 40f, 20f), placed[1], "second request, below the first");
        }

        [Test]
        static void AUsedEventGetsPlaceholdersAndItsContainersAreDroppedByTheNextLayout()
        {
            GUIStyle style = Plain(0, 0);
            Func<List<Rect>> one = () => new List<Rect> { GUILayoutUtility.RequestRect(30f, 10f, style, null) };
            Placed(one);
            Rect used = new Rect();
            Pass(EventType.Used, () =>
            {
                GUILayout.BeginRow();
                used = GUILayoutUtility.RequestRect(30f, 10f, style, null);
                GUILayout.EndRow();
            });
            Assert.AreEqual(At(0f, 0f, 1f, 1f), used, "used event placeholder");
            Assert.AreEqual(2, GUILayoutUtility.current.topContainer.items.Count, "the used event's row joined the tree");
            List<Rect> again = Placed(one);
            Assert.AreEqual(1, GUILayoutUtility.current.topContainer.items.Count, "the next layout starts afresh");
            Assert.AreEqual(At(0f, 0f, 30f, 10f), again[0], "and places as before");
        }

        [Test]
        static void EventsThatDifferFromTheLayoutEventRaise()
        {
            GUIStyle style = Plain(0, 0);
            Pass(EventType.Layout, () =>
            {
                for (int i = 0; i < 3; ++i)
                    GUILayoutUtility.RequestRect(10f, 10f, style, null);
            });
            Raises<ArgumentException>(() => Pass(EventType.Repaint, () =>
            {
                for (int i = 0; i < 4; ++i)
                    GUILayoutUtility.RequestRect(10f, 10f, style, null);
            }), "a fourth request");
            Raises<ArgumentException>(() => Pass(EventType.Repaint, () => GUILayout.BeginRow()), "a row where an item was",
                                      EventType.Repaint.ToString());
            Raises<ArgumentException>(() => GUILayoutUtility.RequestRect(GUIContent.none, style, null), "outside OnGUI");
        }

        // --- Containers

        [Test]
        static void RowsMeasureAndPlaceAsTheWorkedExamplesShow()
        {
            // Margins collapse, the spacer takes no gap, t = 0.1 of each range.
            GUILayoutItem a = Item(10f, 30f, Plain(2, 6));
            GUILayoutItem s = new GUILayoutItem(10f, 10f, 10f, 10f, GUILayoutUtility.spacerStyle);
            GUILayoutItem b = Item(20f, 20f, Plain(5, 1));
            GUILayoutContainer row = Row(Plain(0, 0), 4f, a, s, b);
            row.MeasureWidth();
            Assert.AreEqual(53f, row.minWidth, "min");
            Assert.AreEqual(73f, row.maxWidth, "max");
            row.PlaceHorizontally(0f, 63f);
            float[,] expected = { { 2f, 12f }, { 18f, 10f }, { 38f, 20f } };
            GUILayoutItem[] placed = { a, s, b };
            for (int i = 0; i < placed.Length; ++i)
            {
                Assert.AreEqual(expected[i, 0], placed[i].rect.x, "x of " + i);
                Assert.AreEqual(expected[i, 1], placed[i].rect.width, "width of " + i);
            }

            // Beyond the maximum the surplus goes by stretch weight.
            GUILayoutItem sa = Item(10f, 20f, GUIStyle.none), sb = Item(10f, 20f, GUIStyle.none), sc = Item(20f, 20f, GUIStyle.none);
            sa.stretchWidth = 1;
            sb.stretchWidth = 0;
            sc.stretchWidth = 3;
            GUILayoutContainer stretching = Row(GUIStyle.none, 0f, sa, sb, sc);
            stretching.MeasureWidth();
            Assert.IsTrue(stretching.childMinWidth == 40f && stretching.childMaxWidth == 60f && stretching.stretchCountX == 4,
                          "child sums " + stretching.childMinWidth + " " + stretching.childMaxWidth + " " + stretching.stretchCountX);
            stretching.PlaceHorizontally(0f, 100f);
            Assert.AreEqual(At(0f, 0f, 30f, 0f), new Rect(sa.rect.x, 0f, sa.rect.width, 0f), "A");
            Assert.AreEqual(At(30f, 0f, 20f, 0f), new Rect(sb.rect.x, 0f, sb.rect.width, 0f), "B");
            Assert.AreEqual(At(50f, 0f, 50f, 0f), new Rect(sc.rect.x, 0f, sc.rect.width, 0f), "C");
        }

        [Test]
        static void PlacementRoundsSizesHalvesToEvenButRunsOnUnrounded()
        {
            // { child max, row width, then x and width of the first two and x of the third }
            float[][] cases =
            {
                new float[] { 15f, 30f, 0f, 12f, 12f, 12f, 25f },
                new float[] { 17f, 32f, 0f, 14f, 14f, 14f, 27f },
            };
            foreach (float[] c in cases)
            {
                GUILayoutItem a = Item(10f, c[0], GUIStyle.none), b = Item(10f, c[0], GUIStyle.none), d = Item(5f, 5f, GUIStyle.none);
                GUILayoutContainer row = Row(GUIStyle.none, 0f, a, b, d);
                row.MeasureWidth();
                row.PlaceHorizontally(0f, c[1]);
                string what = "max " + c[0] + ": ";
                Assert.AreEqual(c[2], a.rect.x, what + "first x");
                Assert.AreEqual(c[3], a.rect.width, what + "first width");
                Assert.AreEqual(c[4], b.rect.x, what + "second x");
                Assert.AreEqual(c[5], b.rect.width, what + "second width");
                Assert.AreEqual(c[6], d.rect.x, what + "third x, from the unrounded sizes");
            }
        }

        [Test]
        static void MarginsCollapseAndAStylelessColumnHandsItsChildrensOnward()
        {
            GUILayoutItem a = Item(10f, 10f, Plain(0, 6)), b = Item(10f, 10f, Plain(4, 0));
            GUILayoutContainer row = Row(GUIStyle.none, 0f, a, b);
            row.MeasureWidth();
            row.PlaceHorizontally(0f, row.maxWidth);
            Assert.AreEqual(16f, b.rect.x, "6 apart, not 10");
            GUILayoutItem c = Item(10f, 10f, Plain(0, 6)), s = Item(5f, 5f, GUILayoutUtility.spacerStyle), d = Item(10f, 10f, Plain(4, 0));
            row = Row(GUIStyle.none, 0f, c, s, d);
            row.MeasureWidth();
            row.PlaceHorizontally(0f, row.maxWidth);
            Assert.AreEqual(21f, d.rect.x, "a spacer adds its width and the gap after it is still 6");

            foreach (bool styled in new[] { false, true })
            {
                GUILayoutContainer column = new GUILayoutContainer();
                column.style = styled ? Plain(0, 0) : GUIStyle.none;
                GUILayoutItem e = Item(20f, 20f, Plain(8, 3)), f = Item(30f, 30f, Plain(8, 3));
                column.AddItem(e);
                column.AddItem(f);
                column.MeasureWidth();
                column.PlaceHorizontally(100f, column.maxWidth);
                string what = styled ? "styled: " : "style-less: ";
                Assert.AreEqual(styled ? 41f : 30f, column.minWidth, what + "min width");
                Assert.AreEqual(styled ? 0 : 8, column.margin.left, what + "own left margin");
                Assert.AreEqual(styled ? 0 : 3, column.margin.right, what + "own right margin");
                // Without a style the parent already kept the margin outside.
                Assert.AreEqual(styled ? 108f : 100f, e.rect.x, what + "child's x");
            }
        }

        // --- Constraints

        [Test]
        static void ConstraintsApplyInOrder()
        {
            var minWidth80 = new GUILayoutConstraint(GUILayoutConstraint.kMinWidth, 80f);
            // { constraints, min, max, stretch }
            var cases = new[]
            {
                Tuple.Create(new[] { GUILayout.FixedWidth(50f), minWidth80 }, 80f, 80f, 0),
                Tuple.Create(new[] { minWidth80, GUILayout.FixedWidth(50f) }, 50f, 50f, 0),
                Tuple.Create(new[] { GUILayout.StretchWidth(true), GUILayout.MaxWidth(100f) }, 0f, 100f, 0),
                Tuple.Create(new[] { GUILayout.MaxWidth(100f), GUILayout.StretchWidth(true) }, 0f, 100f, 1),
                Tuple.Create(new[] { GUILayout.MaxWidth(0f) }, 0f, 0f, 0),
            };
            foreach (var c in cases)
            {
                GUILayoutItem item = new GUILayoutItem(0f, 0f, 0f, 0f, Plain(0, 0), c.Item1);
                string what = c.Item1.Length + " constraints ending " + c.Item1[c.Item1.Length - 1].kind;
                Assert.AreEqual(c.Item2, item.minWidth, what + ": min");
                Assert.AreEqual(c.Item3, item.maxWidth, what + ": max");
                Assert.AreEqual(c.Item4, item.stretchWidth, what + ": stretch");
            }
            GUILayoutItem unlimited = new GUILayoutItem(30f, 0f, 0f, 0f, Plain(0, 0), new[] { GUILayout.StretchHeight(true) });
            Assert.AreEqual(0f, unlimited.maxWidth, "a maximum of 0 is not raised to the minimum");

            GUIStyle fixedStyle = Plain(0, 0);
            fixedStyle.stretchWidth = true;
            Assert.AreEqual(1, new GUILayoutItem(0f, 0f, 0f, 0f, fixedStyle).stretchWidth, "a stretching style");
            fixedStyle.fixedWidth = 40f;
            Assert.AreEqual(0, new GUILayoutItem(0f, 0f, 0f, 0f, fixedStyle).stretchWidth, "a fixed width never stretches");
            Raises<InvalidCastException>(() => new GUILayoutItem(0f, 0f, 0f, 0f, fixedStyle,
                                                                 new[] { new GUILayoutConstraint(GUILayoutConstraint.kFixedWidth, 5) }),
                                         "an int where a float belongs");
        }

        [Test]
        static void WrapItemsKeepForcedHeightsAndMeasureAtThePlacedWidth()
        {
            GUIStyle wrap = Plain(0, 0);
            wrap.wordWrap = true;
            wrap.padding = new RectOffset(0, 0, 5, 5);
            GUIContent text = new GUIContent("one two three four five six seven eight nine ten");
            float atZero = wrap.CalcHeight(text, 0f);
            // { constraint or null, min, max (-1: the computed height) }
            var cases = new[]
            {
                Tuple.Create(GUILayout.FixedHeight(40f), 40f, 40f),
                Tuple.Create(new GUILayoutConstraint(GUILayoutConstraint.kMinHeight, 3f), 3f, 3f),
                Tuple.Create(new GUILayoutConstraint(GUILayoutConstraint.kMaxHeight, 3f), -1f, 3f),
                Tuple.Create((GUILayoutConstraint)null, -1f, -1f),
            };
            Assert.IsTrue(atZero > 3f, "the padding alone is taller than 3: " + atZero);
            foreach (var c in cases)
            {
                var item = new GUILayoutWrapItem(wrap, text, c.Item1 == null ? null : new[] { c.Item1 });
                item.MeasureWidth();
                item.MeasureHeight();
                string what = c.Item1 == null ? "none" : "kind " + c.Item1.kind;
                Assert.AreEqual(c.Item2 < 0f ? atZero : c.Item2, item.minHeight, what + ": min before any placement");
                Assert.AreEqual(c.Item3 < 0f ? atZero : c.Item3, item.maxHeight, what + ": max before any placement");
            }
            var placed = new GUILayoutWrapItem(wrap, text, null);
            placed.PlaceHorizontally(0f, 60f);
            placed.MeasureHeight();
            Assert.AreEqual(wrap.CalcHeight(text, 60f), placed.minHeight, "measured at the placed width");
        }

        // --- Spaces and areas

        [Test]
        static void SpacesTakeTheirSizeWithoutMarginsAndFlexibleOnesShareTheSurplus()
        {
            GUIStyle marked = Plain(4, 4);
            List<Rect> rects = Placed(() =>
            {
                var r = new List<Rect>();
                GUILayout.BeginRow();
                r.Add(GUILayoutUtility.RequestRect(20f, 10f, marked, null));
                GUILayout.AddSpace(10f);
                r.Add(GUILayoutUtility.current.topContainer.items[1].rect);
                r.Add(GUILayoutUtility.RequestRect(20f, 10f, marked, null));
                GUILayout.EndRow();
                return r;
            });
            Assert.AreEqual(20f, rects[1].x, "the space follows the first without a gap");
            Assert.AreEqual(10f, rects[1].width, "10 wide");
            Assert.AreEqual(0f, rects[1].height, "0 high");
            Assert.AreEqual(34f, rects[2].x, "then the collapsed margin, no spacing");

            GUIStyle fixedButton = Plain(0, 0);
            rects = Placed(() =>
            {
                var r = new List<Rect>();
                GUILayout.BeginRow(GUILayout.FixedWidth(200f));
                GUILayout.AddFlexibleSpace();
                r.Add(GUILayoutUtility.RequestRect(40f, 10f, fixedButton, null));
                GUILayout.AddFlexibleSpace();
                GUILayout.EndRow();
                return r;
            });
            Assert.AreEqual(At(80f, 0f, 40f, 10f), rects[0], "centred between two flexible spaces");

            rects = Placed(() =>
            {
                var r = new List<Rect>();
                GUILayout.BeginRow(GUILayout.FixedWidth(10041f));
                r.Add(GUILayoutUtility.RequestRect(40f, 10f, fixedButton, new[] { GUILayout.StretchWidth(true) }));
                GUILayout.AddFlexibleSpace();
                r.Add(GUILayoutUtility.current.topContainer.items[1].rect);
                GUILayout.EndRow();
                return r;
            });
            Assert.AreEqual(41f, rects[0].width, "the stretching control gets 1/10001 of the surplus");
            Assert.AreEqual(At(41f, 0f, 10000f, 0f), new Rect(rects[1].x, 0f, rects[1].width, 0f), "the space the rest");
        }

        [Test]
        static void AStylelessColumnDrawsNoBoxForContentWhileARowDoes()
        {
            GUIContent content = new GUIContent("box");
            // The IDs handed out around the begin: a box takes one of its own.
            int[] steps = new int[2];
            for (int row = 0; row < 2; ++row)
            {
                int index = row;
                Placed(() =>
                {
                    int before = GUIUtility.GetControlID(0, FocusType.Passive);
                    if (index == 1)
                        GUILayout.BeginRow(content, GUIStyle.none);
                    else
                        GUILayout.BeginColumn(content, GUIStyle.none);
                    steps[index] = GUIUtility.GetControlID(0, FocusType.Passive) - before;
                    GUILayoutUtility.EndContainer();
                    return null;
                });
            }
            Assert.AreEqual(1, steps[0], "the column draws no box");
            Assert.IsTrue(steps[1] > 1, "the row draws one: " + steps[1]);
            Texture2D background;
            GUIStyle drawn = GUIPass.Drawn(out background);
            Placed(() =>
            {
                GUILayout.BeginColumn(GUIContent.none, drawn);
                GUILayout.EndColumn();
                return null;
            });
            Assert.IsTrue(GUIPass.DrawnTextures().Contains(background.GetInstanceID()), "a styled column draws its box");
        }

        [Test]
        static void AFixedAreaIsPlacedAtItsRectangleWithContentFromItsOrigin()
        {
            GUIStyle style = Plain(0, 0);
            Rect clip = new Rect();
            List<Rect> rects = Placed(() =>
            {
                var r = new List<Rect>();
                GUILayout.BeginFixedArea(At(20f, 30f, 200f, 100f));
                GUIPass.TopClip(out clip);
                r.Add(GUILayoutUtility.RequestRect(50f, 20f, style, null));
                GUILayout.EndFixedArea();
                return r;
            });
            Assert.AreEqual(At(20f, 30f, 200f, 100f), GUILayoutUtility.current.freeContainers.items[0].rect, "the area");
            Assert.AreEqual(At(20f, 30f, 200f, 100f), clip, "its group");
            Assert.AreEqual(At(0f, 0f, 50f, 20f), rects[0], "content from the area's origin");
        }

        [Test]
        static void TheTopContainerKeepsItsOwnWidthUpToTheScreens()
        {
            GUIStyle style = Plain(0, 0);
            // { requested width, placed top width } on a 320-point screen
            float[,] cases = { { 500f, 320f }, { 50f, 50f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                float width = cases[i, 0];
                Placed(() => new List<Rect> { GUILayoutUtility.RequestRect(width, 10f, style, null) });
                Assert.AreEqual(cases[i, 1], GUILayoutUtility.current.topContainer.rect.width, "top for " + width);
            }
        }

        // --- Scroll areas

        static GUILayoutScrollContainer ScrollArea(float contentWidth, float contentHeight, bool stretchingContent = false)
        {
            var area = new GUILayoutScrollContainer();
            area.placesAtOrigin = true;
            area.stretchWidth = area.stretchHeight = 1;
            area.horizontalBarStyle = Plain(0, 0);
            area.horizontalBarStyle.fixedHeight = 15f;
            area.horizontalBarStyle.margin = new RectOffset(0, 0, 3, 0);
            area.verticalBarStyle = Plain(2, 0);
            area.verticalBarStyle.fixedWidth = 12f;
            var content = new GUILayoutItem(contentWidth, contentWidth, contentHeight, contentHeight, Plain(0, 0));
            content.stretchWidth = stretchingContent ? 1 : 0;
            area.AddItem(content);
            return area;
        }

        [Test]
        static void AScrollAreaCanBeSqueezedUnlessAMinimumIsGiven()
        {
            // { content width, constraint minimum (0: none), reported minimum }
            float[,] cases = { { 100f, 0f, 32f }, { 20f, 0f, 20f }, { 100f, 60f, 60f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                GUILayoutScrollContainer area = ScrollArea(cases[i, 0], 10f);
                if (cases[i, 1] != 0f)
                    area.ApplyConstraints(new[] { new GUILayoutConstraint(GUILayoutConstraint.kMinWidth, cases[i, 1]) });
                GUILayoutContainer row = Row(GUIStyle.none, 0f, area);
                row.MeasureWidth();
                Assert.AreEqual(cases[i, 2], area.minWidth, "content " + cases[i, 0] + ", minimum " + cases[i, 1]);
                Assert.AreEqual(cases[i, 0], area.contentMinWidth, "the content is measured without limits");
            }
        }

        [Test]
        static void WideContentTurnsTheHorizontalBarOnAndTallContentIsReplacedNarrower()
        {
            GUILayoutScrollContainer wide = ScrollArea(300f, 50f);
            wide.MeasureWidth();
            wide.PlaceHorizontally(0f, 100f);
            Assert.IsTrue(wide.needsHorizontalBar, "the bar is on");
            Assert.AreEqual(300f, wide.clientWidth, "client width is the content's minimum");
            Assert.AreEqual(100f, wide.rect.width, "the area keeps its width");
            wide.MeasureHeight();
            Assert.AreEqual(68f, wide.maxHeight, "the bar's height and top margin join the area's");

            GUILayoutScrollContainer tall = ScrollArea(10f, 200f, true);
            tall.MeasureWidth();
            tall.PlaceHorizontally(0f, 100f);
            Assert.AreEqual(100f, tall.items[0].rect.width, "first placed at the full width");
            tall.MeasureHeight();
            tall.PlaceVertically(0f, 50f);
            Assert.AreEqual(86f, tall.items[0].rect.width, "re-placed beside the vertical bar's room");
            Assert.AreEqual(86f, tall.clientWidth, "client width");
            Assert.AreEqual(200f, tall.clientHeight, "client height is the content's");
            Assert.AreEqual(At(0f, 0f, 100f, 50f), tall.rect, "the area keeps its rectangle");

            GUILayoutScrollContainer fixedHeight = ScrollArea(10f, 200f);
            fixedHeight.ApplyConstraints(new[] { GUILayout.FixedHeight(80f) });
            fixedHeight.stretchHeight = 1;
            fixedHeight.MeasureWidth();
            fixedHeight.PlaceHorizontally(0f, 100f);
            fixedHeight.MeasureHeight();
            Assert.IsTrue(fixedHeight.minHeight == 80f && fixedHeight.maxHeight == 80f, "fixed height kept");
            Assert.AreEqual(0, fixedHeight.stretchHeight, "and no stretch");
            Assert.AreEqual(200f, fixedHeight.contentMinHeight, "content measured unconstrained");
        }

        [Test]
        static void AScrollAreasViewIsAsTallAsItsContent()
        {
            GUIStyle style = Plain(0, 0);
            GUILayoutScrollContainer area = null;
            List<Rect> rects = Placed(() =>
            {
                var r = new List<Rect>();
                GUILayout.BeginScrollArea(Vector2.zero, false, false, GUIStyle.none, GUIStyle.none, GUIStyle.none,
                                          GUILayout.FixedHeight(50f), GUILayout.FixedWidth(100f));
                area = (GUILayoutScrollContainer)GUILayoutUtility.current.topContainer;
                r.Add(GUILayoutUtility.RequestRect(40f, 200f, style, null));
                GUILayout.EndScrollArea();
                return r;
            });
            Assert.AreEqual(200f, area.clientHeight, "view height");
            Assert.AreEqual(50f, area.rect.height, "the area's height");
            Assert.AreEqual(At(0f, 0f, 40f, 200f), rects[0], "content from the view's origin");
        }

        // --- The sample menu's controls

        static GUIStyle SkinLike(bool stretchWidth, bool wordWrap, float fixedHeight)
        {
            GUIStyle style = Plain(4, 4);
            style.margin = new RectOffset(4, 4, 4, 4);
            style.stretchWidth = stretchWidth;
            style.wordWrap = wordWrap;
            style.fixedHeight = fixedHeight;
            return style;
        }

        [Test]
        static void TheSalonMenusCallsPlaceItsControlsWhereItsFramesShowThem()
        {
            // The built-in skin's margins and sizes for these controls.
            GUISkin skin = ScriptableObject.CreateInstance<GUISkin>();
            skin.button = SkinLike(true, false, 0f);
            skin.label = SkinLike(true, true, 0f);
            skin.horizontalSlider = SkinLike(true, false, 16f);
            skin.horizontalSliderThumb = SkinLike(false, false, 16f);
            Func<List<Rect>> menu = () =>
            {
                GUI.skin = skin;
                GUILayout.BeginFixedArea(new Rect(10f, 150f, 130f, 78f));
                GUILayout.BeginRow();
                GUILayout.Button("Sway", GUILayout.FixedWidth(90f), GUILayout.FixedHeight(30f));
                GUILayout.EndRow();
                GUILayout.Label("Taps: 1", GUILayout.FixedHeight(24f));
                GUILayout.AddFlexibleSpace();
                GUILayout.HorizontalSlider(2f, 0f, 4f, GUILayout.FixedWidth(130f));
                GUILayout.EndFixedArea();
                return null;
            };
            Placed(menu);
            var area = (GUILayoutContainer)GUILayoutUtility.current.freeContainers.items[0];
            var row = (GUILayoutContainer)area.items[0];
            Rect[] shown = { At(10f, 150f, 90f, 30f), At(10f, 184f, 130f, 24f), At(10f, 212f, 130f, 16f) };
            GUILayoutItem[] controls = { row.items[0], area.items[1], area.items[3] };
            for (int i = 0; i < controls.Length; ++i)
            {
                Rect r = controls[i].rect;
                Assert.AreEqual(shown[i], At(area.rect.x + r.x, area.rect.y + r.y, r.width, r.height), "control " + i);
            }
        }
    }
}
