using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The aspect ratio and content size fitters.
    public class LayoutFitterTests
    {
        struct AspectCase
        {
            public AspectFitMode mode;
            public float ratio;
            public Vector2 start;
            public Vector2 expected;
        }

        [Test]
        static void TheAspectFitterDerivesOrFitsToTheParent()
        {
            var cases = new[]
            {
                new AspectCase { mode = AspectFitMode.WidthDrivesHeight, ratio = 2f, start = new Vector2(300f, 40f), expected = new Vector2(300f, 150f) },
                new AspectCase { mode = AspectFitMode.HeightDrivesWidth, ratio = 0.5f, start = new Vector2(300f, 40f), expected = new Vector2(20f, 40f) },
                new AspectCase { mode = AspectFitMode.FitInsideParent, ratio = 2f, start = new Vector2(30f, 40f), expected = new Vector2(400f, 200f) },
                new AspectCase { mode = AspectFitMode.CoverParent, ratio = 2f, start = new Vector2(30f, 40f), expected = new Vector2(600f, 300f) },
                new AspectCase { mode = AspectFitMode.FitInsideParent, ratio = 1f, start = new Vector2(30f, 40f), expected = new Vector2(300f, 300f) },
                new AspectCase { mode = AspectFitMode.CoverParent, ratio = 1f, start = new Vector2(30f, 40f), expected = new Vector2(400f, 400f) },
                new AspectCase { mode = AspectFitMode.None, ratio = 2f, start = new Vector2(30f, 40f), expected = new Vector2(30f, 40f) },
            };
            foreach (AspectCase c in cases)
            {
                using (var scene = new Scene())
                {
                    RectTransform parent = LayoutFixture.Rect(scene, "parent", null, 400f, 300f);
                    RectTransform rect = LayoutFixture.Rect(scene, "fitted", parent.gameObject, c.start.x, c.start.y);
                    AspectRatioFitter fitter = rect.gameObject.AddComponent<AspectRatioFitter>();
                    fitter.aspectRatio = c.ratio;
                    fitter.aspectMode = c.mode;
                    string what = c.mode + " at ratio " + c.ratio;
                    Check.Near(c.expected.x, LayoutFixture.Size(rect, 0), what + ": width");
                    Check.Near(c.expected.y, LayoutFixture.Size(rect, 1), what + ": height");
                    if (c.mode == AspectFitMode.FitInsideParent || c.mode == AspectFitMode.CoverParent)
                    {
                        Check.Near((400f - c.expected.x) * 0.5f, LayoutFixture.Inset(rect, 0), what + ": centred across");
                        Check.Near((300f - c.expected.y) * 0.5f, LayoutFixture.Inset(rect, 1), what + ": centred down");
                    }
                }
            }
        }

        [Test]
        static void TheAspectFitterFollowsResizesAndReadsANonRectangleParentAsZero()
        {
            using (var scene = new Scene())
            {
                RectTransform rect = LayoutFixture.Rect(scene, "fitted", null, 300f, 40f);
                AspectRatioFitter fitter = rect.gameObject.AddComponent<AspectRatioFitter>();
                fitter.aspectMode = AspectFitMode.WidthDrivesHeight;
                fitter.aspectRatio = 3f;
                Check.Near(100f, LayoutFixture.Size(rect, 1), "derived on change");
                rect.sizeDelta = new Vector2(600f, 7f);
                Check.Near(200f, LayoutFixture.Size(rect, 1), "derived again on resize");

                GameObject plain = scene.Make("plain parent");
                RectTransform orphan = LayoutFixture.Rect(scene, "under a plain transform", plain, 50f, 70f);
                AspectRatioFitter cover = orphan.gameObject.AddComponent<AspectRatioFitter>();
                cover.aspectRatio = 2f;
                cover.aspectMode = AspectFitMode.CoverParent;
                Assert.AreEqual(Vector2.zero, orphan.sizeDelta, "a parent size of (0, 0) leaves no size delta");
                Assert.AreEqual(Vector2.one, orphan.anchorMax, "stretched over the parent");
            }
        }

        [Test]
        static void TheContentFitterTakesItsOwnProvidersSizes()
        {
            var cases = new[]
            {
                new { horizontal = SizeFitMode.PreferredSize, vertical = SizeFitMode.Unconstrained, width = 120f, height = 40f },
                new { horizontal = SizeFitMode.MinimumSize, vertical = SizeFitMode.Unconstrained, width = 0f, height = 40f },
                new { horizontal = SizeFitMode.Unconstrained, vertical = SizeFitMode.PreferredSize, width = 30f, height = 65f },
                new { horizontal = SizeFitMode.PreferredSize, vertical = SizeFitMode.MinimumSize, width = 120f, height = 15f },
            };
            foreach (var c in cases)
            {
                using (var scene = new Scene())
                {
                    RectTransform rect = LayoutFixture.Rect(scene, "fitted", null, 30f, 40f);
                    LayoutElement element = rect.gameObject.AddComponent<LayoutElement>();
                    element.preferredWidth = 120f;
                    element.minHeight = 15f;
                    element.preferredHeight = 65f;
                    ContentSizeFitter fitter = rect.gameObject.AddComponent<ContentSizeFitter>();
                    fitter.horizontalFit = c.horizontal;
                    fitter.verticalFit = c.vertical;
                    LayoutFixture.Flush();
                    string what = c.horizontal + " x " + c.vertical;
                    Check.Near(c.width, LayoutFixture.Size(rect, 0), what + ": width");
                    Check.Near(c.height, LayoutFixture.Size(rect, 1), what + ": height");
                }
            }
        }

        [Test]
        static void DisablingEitherFitterQueuesARebuild()
        {
            using (var scene = new Scene())
            {
                RectTransform group = LayoutFixture.Rect(scene, "group", null, 300f, 300f);
                group.gameObject.AddComponent<VerticalLayoutGroup>();
                RectTransform a = LayoutFixture.Rect(scene, "a", group.gameObject);
                AspectRatioFitter aspect = a.gameObject.AddComponent<AspectRatioFitter>();
                RectTransform b = LayoutFixture.Rect(scene, "b", group.gameObject);
                ContentSizeFitter content = b.gameObject.AddComponent<ContentSizeFitter>();
                LayoutFixture.Flush();
                Assert.IsTrue(!LayoutFixture.IsQueued(group), "nothing waits");
                LayoutFixture.Flush();
                aspect.enabled = false;
                Assert.IsTrue(LayoutFixture.IsQueued(group), "the aspect fitter's disable");
                LayoutFixture.Flush();
                content.enabled = false;
                Assert.IsTrue(LayoutFixture.IsQueued(group), "the content fitter's disable");
                LayoutFixture.Flush();
            }
        }
    }
}
