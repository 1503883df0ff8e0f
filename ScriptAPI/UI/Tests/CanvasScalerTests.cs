using System;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The scale factor and reference pixels per unit the scaler gives its
    // root canvas for each rule.
    public class CanvasScalerTests
    {
        // The host's own screen, put back after each test.
        const string kHostModel = "iPhone7,2";

        struct ScalerCase
        {
            public string what;
            public int width, height;
            public string model;
            public Action<CanvasScaler> setUp;
            public float scale;
            public float pixelsPerUnit;
        }

        static CanvasScaler Scaler(Scene scene, out Canvas canvas)
        {
            GameObject go = scene.Make("canvas");
            go.AddComponent<RectTransform>();
            canvas = go.AddComponent<Canvas>();
            HostNative.SetCanvasRenderMode(canvas, 0, null);
            return go.AddComponent<CanvasScaler>();
        }

        static Action<CanvasScaler> WithScreen(Vector2 reference, ScreenMatchRule rule, float match)
        {
            return s =>
            {
                s.scaleMode = CanvasScaleMode.ScaleWithScreen;
                s.referenceResolution = reference;
                s.screenMatchMode = rule;
                s.matchWidthOrHeight = match;
            };
        }

        [Test]
        static void EachRuleGivesItsScaleAndPixelsPerUnit()
        {
            Vector2 reference = new Vector2(800f, 600f);
            var cases = new[]
            {
                new ScalerCase { what = "fixed pixel size", width = 1600, height = 1200, model = kHostModel,
                                 setUp = s => { s.scaleFactor = 1.5f; s.referencePixelsPerUnit = 50f; }, scale = 1.5f, pixelsPerUnit = 50f },
                new ScalerCase { what = "same aspect, match 0", width = 1600, height = 1200, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.BlendWidthHeight, 0f), scale = 2f, pixelsPerUnit = 100f },
                new ScalerCase { what = "same aspect, match 0.3", width = 1600, height = 1200, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.BlendWidthHeight, 0.3f), scale = 2f, pixelsPerUnit = 100f },
                new ScalerCase { what = "same aspect, match 1", width = 1600, height = 1200, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.BlendWidthHeight, 1f), scale = 2f, pixelsPerUnit = 100f },
                new ScalerCase { what = "same aspect, expand", width = 1600, height = 1200, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.ExpandToFit, 0f), scale = 2f, pixelsPerUnit = 100f },
                new ScalerCase { what = "wide, match 0", width = 1600, height = 600, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.BlendWidthHeight, 0f), scale = 2f, pixelsPerUnit = 100f },
                new ScalerCase { what = "wide, match 1", width = 1600, height = 600, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.BlendWidthHeight, 1f), scale = 1f, pixelsPerUnit = 100f },
                new ScalerCase { what = "wide, match 0.5", width = 1600, height = 600, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.BlendWidthHeight, 0.5f), scale = 1.4142f, pixelsPerUnit = 100f },
                new ScalerCase { what = "wide, match 3 is match 1", width = 1600, height = 600, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.BlendWidthHeight, 3f), scale = 1f, pixelsPerUnit = 100f },
                new ScalerCase { what = "wide, expand", width = 1600, height = 600, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.ExpandToFit, 0f), scale = 1f, pixelsPerUnit = 100f },
                new ScalerCase { what = "wide, shrink", width = 1600, height = 600, model = kHostModel,
                                 setUp = WithScreen(reference, ScreenMatchRule.ShrinkToFit, 0f), scale = 2f, pixelsPerUnit = 100f },
                new ScalerCase { what = "points at 326 dpi", width = 750, height = 1334, model = kHostModel,
                                 setUp = s => s.scaleMode = CanvasScaleMode.FixedPhysicalSize, scale = 326f / 72f, pixelsPerUnit = 75f },
                new ScalerCase { what = "millimetres at 326 dpi", width = 750, height = 1334, model = kHostModel,
                                 setUp = s => { s.scaleMode = CanvasScaleMode.FixedPhysicalSize; s.physicalUnit = PhysicalUnit.Millimeters; },
                                 scale = 326f / 25.4f, pixelsPerUnit = 100f * 25.4f / 96f },
                new ScalerCase { what = "points without a reported dpi", width = 750, height = 1334, model = "x86_64",
                                 setUp = s => s.scaleMode = CanvasScaleMode.FixedPhysicalSize, scale = 96f / 72f, pixelsPerUnit = 75f },
                new ScalerCase { what = "an unknown stored mode does nothing", width = 1600, height = 1200, model = kHostModel,
                                 setUp = s => { s.scaleFactor = 3f; s.scaleMode = (CanvasScaleMode)7; }, scale = 1f, pixelsPerUnit = 100f },
            };
            int hostWidth = Screen.width, hostHeight = Screen.height;
            try
            {
                foreach (ScalerCase c in cases)
                {
                    Assert.IsTrue(HostNative.SetTestScreen(c.width, c.height, c.model), "the host has a screen");
                    using (var scene = new Scene())
                    {
                        Canvas canvas;
                        CanvasScaler scaler = Scaler(scene, out canvas);
                        c.setUp(scaler);
                        HostNative.FrameStep();
                        Check.Near(c.scale, canvas.scaleFactor, c.what + ": scale factor");
                        Check.Near(c.pixelsPerUnit, canvas.referencePixelsPerUnit, c.what + ": reference pixels per unit");
                    }
                }
            }
            finally
            {
                HostNative.SetTestScreen(hostWidth, hostHeight, kHostModel);
            }
        }

        [Test]
        static void SettersKeepTheFactorAndResolutionUsable()
        {
            using (var scene = new Scene())
            {
                Canvas canvas;
                CanvasScaler scaler = Scaler(scene, out canvas);
                scaler.scaleFactor = 0f;
                Check.Near(0.01f, scaler.scaleFactor, "a factor of 0");
                scaler.scaleFactor = -2f;
                Check.Near(0.01f, scaler.scaleFactor, "a negative factor");
                scaler.referenceResolution = new Vector2(0f, -0.000001f);
                Assert.AreEqual(0.00001f, scaler.referenceResolution.x, "0 becomes the positive minimum");
                Assert.AreEqual(-0.00001f, scaler.referenceResolution.y, "a tiny negative keeps its sign");
                scaler.referenceResolution = new Vector2(0.00002f, -640f);
                Assert.AreEqual(new Vector2(0.00002f, -640f), scaler.referenceResolution, "values outside the band are kept");
                Check.Near(1f, canvas.scaleFactor, "setting touches no canvas");
            }
        }

        [Test]
        static void NestedCanvasesAreLeftAloneAndDisablingRestoresTheDefaults()
        {
            int hostWidth = Screen.width, hostHeight = Screen.height;
            try
            {
                HostNative.SetTestScreen(1600, 1200, kHostModel);
                using (var scene = new Scene())
                {
                    GameObject rootObject = scene.Make("root");
                    rootObject.AddComponent<RectTransform>();
                    Canvas canvas = rootObject.AddComponent<Canvas>();
                    HostNative.SetCanvasRenderMode(canvas, 0, null);
                    GameObject nestedObject = scene.Make("nested");
                    nestedObject.AddComponent<RectTransform>();
                    Canvas nested = nestedObject.AddComponent<Canvas>();
                    nestedObject.transform.SetParent(rootObject.transform, false);
                    CanvasScaler nestedScaler = nestedObject.AddComponent<CanvasScaler>();
                    nestedScaler.scaleFactor = 3f;
                    nestedScaler.referencePixelsPerUnit = 7f;
                    HostNative.FrameStep();
                    Assert.IsTrue(!nested.isRootCanvas, "the nested canvas is not a root");
                    Check.Near(1f, canvas.scaleFactor, "a nested scaler leaves the scale factor");
                    Check.Near(100f, canvas.referencePixelsPerUnit, "and the pixels per unit");

                    CanvasScaler scaler = rootObject.AddComponent<CanvasScaler>();
                    scaler.scaleMode = CanvasScaleMode.FixedPhysicalSize;
                    HostNative.FrameStep();
                    Check.Near(326f / 72f, canvas.scaleFactor, "the root is scaled by its own scaler");
                    Check.Near(75f, canvas.referencePixelsPerUnit, "the root's pixels per unit");

                    // A world-space canvas takes the dynamic pixels per unit.
                    HostNative.SetCanvasRenderMode(canvas, 2, null);
                    scaler.dynamicPixelsPerUnit = 4f;
                    HostNative.FrameStep();
                    Check.Near(4f, canvas.scaleFactor, "world space: the dynamic pixels per unit");
                    Check.Near(100f, canvas.referencePixelsPerUnit, "world space: the reference pixels per unit");

                    scaler.enabled = false;
                    Check.Near(1f, canvas.scaleFactor, "disabling restores the scale factor");
                    Check.Near(100f, canvas.referencePixelsPerUnit, "and the pixels per unit");
                }
            }
            finally
            {
                HostNative.SetTestScreen(hostWidth, hostHeight, kHostModel);
            }
        }
    }
}
