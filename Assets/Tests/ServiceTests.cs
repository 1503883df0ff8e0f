using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class ServiceTests
    {
        [GameTest]
        static IEnumerator ASnapshotConvertsAsTheTransformWasAtCapture(GameTestContext context)
        {
            var snapshot = new TransformSnapshot();
            PathTests.Near(Vector3.zero, snapshot.TransformPoint(new Vector3(4, 5, 6)), "before any capture");
            PathTests.Near(Vector3.zero, snapshot.InverseTransformDirection(new Vector3(4, 5, 6)), "a direction before any capture");
            Transform t = context.Make("Captured").transform;
            t.position = new Vector3(1, 2, 3);
            snapshot.Capture(t);
            PathTests.Near(Vector3.zero, snapshot.InverseTransformPoint(new Vector3(1, 2, 3)), "the position in its own space");
            PathTests.Near(new Vector3(0, 0, 1), snapshot.TransformDirection(new Vector3(0, 0, 1)), "a direction keeps its way");
            PathTests.Near(new Vector3(1, 2, 3), snapshot.position, "the captured position");
            t.position = new Vector3(7, 7, 7);
            PathTests.Near(new Vector3(1, 2, 4), snapshot.TransformPoint(new Vector3(0, 0, 1)), "a later move changes nothing");

            t.rotation = Quaternion.Euler(0, 90, 0);
            t.localScale = new Vector3(2, 2, 2);
            snapshot.Capture(t);
            Vector3 p = new Vector3(0.5f, -1, 2);
            PathTests.Near(t.TransformPoint(p), snapshot.TransformPoint(p), "a rotated and scaled point");
            PathTests.Near(t.TransformDirection(p.normalized) * 2f, snapshot.TransformDirection(p.normalized), "a direction takes the scale");
            PathTests.Near(p, snapshot.InverseTransformPoint(snapshot.TransformPoint(p)), "there and back");
            PathTests.Near(p, snapshot.InverseTransformDirection(snapshot.TransformDirection(p)), "a direction there and back");
            yield break;
        }

        // A copy of a stored material, so the fader's renderer has a material to instance.
        static Material FaderMaterial()
        {
            return new Material(DeviceQualitySettings.Instance.hairMaterialDefault);
        }

        static RendererFader Fader(GameTestContext context, Material material)
        {
            GameObject made = context.Make("Fader");
            made.AddComponent<MeshRenderer>().sharedMaterial = material;
            return made.AddComponent<RendererFader>();
        }

        [GameTest]
        static IEnumerator AFaderStepsItsLevelAndCallsBackOnce(GameTestContext context)
        {
            var material = FaderMaterial();
            material.color = new Color(0.25f, 0.5f, 0.75f, 1f);
            RendererFader fader = Fader(context, material);
            Check.Near(1f, fader.Level, 1e-6f, "shown at start");
            Check.IsTrue(!fader.IsFading() && fader.IsShown(), "shown, not fading");
            int calls = 0;
            fader.FadeIn(() => ++calls, false);
            Check.IsTrue(!fader.IsFading(), "not fading at 0");
            float[] levels = { 0.2f, 0.4f, 0.6f, 0.8f, 1f };
            int steps = 0;
            while (fader.fadeActive && steps < 10)
            {
                fader.Step(0.1f);
                Check.IsTrue(fader.Level <= 1f, "never above 1 on the way in: " + fader.Level);
                if (steps < levels.Length - 1)
                {
                    Check.Near(levels[steps], fader.Level, 1e-5f, "level after update " + (steps + 1));
                    Check.IsTrue(fader.IsFading(), "fading inside");
                }
                Check.AreEqual(fader.fadeActive ? 0 : 1, calls, "the callback runs when the fade ends, not before");
                ++steps;
            }
            Check.IsTrue(steps == 5 || steps == 6, "ended at most one update after reaching 1, after " + steps);
            Check.Near(1f, fader.Level, 0f, "ends at exactly 1");
            fader.Step(0.1f);
            Check.AreEqual(1, calls, "the callback runs once");
            Color colour = fader.fadeRenderer.material.color;
            Check.IsTrue(Mathf.Abs(colour.b - 0.75f) < 1e-5f && Mathf.Abs(colour.a - 1f) < 1e-5f, "colour and level written: " + colour);

            fader.FadeTo(false, 1f, 0f, 0f, 0.5f, 0.25f);
            Check.Near(4f, fader.fadeOutSpeed, 1e-5f, "a quarter second is 4 a second");
            fader.Step(0.1f);
            Check.Near(0.6f, fader.Level, 1e-5f, "one update out");
            // From 0.6 to 0.2, then a step of 0.4 that would pass below 0.
            for (int i = 0; i < 5 && fader.fadeActive; ++i)
            {
                fader.Step(0.1f);
                Check.IsTrue(fader.Level >= 0f && fader.fadeRenderer.material.color.a >= 0f,
                             "never below 0 on the way out: " + fader.Level);
            }
            Check.IsTrue(!fader.fadeActive && fader.Level == 0f, "faded out");
            Check.IsTrue(!fader.IsShown(), "the renderer is off after a fade out");
            colour = fader.fadeRenderer.material.color;
            Check.IsTrue(colour.r == 1f && colour.g == 0f && colour.a == 0f, "the new colour at level 0: " + colour);
            Object.Destroy(material);
            yield break;
        }

        [GameTest]
        static IEnumerator AReplacedFadeDropsItsCallbackAndBoostsOnRequest(GameTestContext context)
        {
            var material = FaderMaterial();
            RendererFader fader = Fader(context, material);
            bool replacedRan = false;
            int laterCalls = 0;
            fader.FadeOutTo(() => replacedRan = true);
            fader.Step(0.1f);
            fader.FadeIn(() => ++laterCalls, true);
            fader.Step(0.01f);
            Check.Near(0.4f, fader.fadeRenderer.material.color.a, 1e-4f, "a boosted level of 0.02 writes 20 times it");
            for (int i = 0; i < 200 && fader.fadeActive; ++i)
                fader.Step(0.1f);
            Check.IsTrue(!replacedRan, "the replaced fade's callback never runs");
            Check.AreEqual(1, laterCalls, "the later fade's callback runs");
            Object.Destroy(material);
            yield break;
        }

        [GameTest]
        static IEnumerator APaletteForwardsToItsSidesAndDrawsPresetsInRange(GameTestContext context)
        {
            var palette = context.Make("Palette").AddComponent<ColourPalette>();
            Check.IsTrue(palette.sideA.Length == 12 && palette.sideB.Length == 12, "two sides of twelve slots");
            var a = context.Make("Swatch A").AddComponent<ColourSwatch>();
            var b = context.Make("Swatch B").AddComponent<ColourSwatch>();
            a.side = 0; a.slot = 3;
            b.side = 1; b.slot = 3;
            palette.ownSwatch = a;
            palette.RegisterOwnSwatch();
            palette.ownSwatch = b;
            palette.RegisterOwnSwatch();
            palette.ApplySwatch(3, 5, 0.5f, Color.red);
            Check.IsTrue(b.amount == 0.5f && b.colour == Color.red && a.amount == 0f, "side 5 is side B");
            palette.ApplySwatch(3, 0, 0.25f, Color.blue);
            Check.IsTrue(a.amount == 0.25f && a.colour == Color.blue, "side 0 is side A");

            var seen = new HashSet<int>();
            for (int i = 0; i < 500; ++i)
            {
                ColourPreset preset = palette.RandomPreset();
                Check.IsTrue(preset.side >= 0 && preset.side <= 1, "side " + preset.side);
                Check.IsTrue(preset.slot >= 0 && preset.slot <= 11, "slot " + preset.slot);
                Check.IsTrue(preset.amount >= 0f && preset.amount <= 1f, "amount " + preset.amount);
                seen.Add(preset.side * 12 + preset.slot);
            }
            Check.IsTrue(seen.Count > 12, "random presets spread over both sides");
            var stored = new ColourPreset { side = 1, slot = 7, amount = 0.5f };
            palette.presets.Add(stored);
            Check.IsTrue(palette.RandomPreset() == stored, "a stored preset is drawn");
            yield break;
        }

        [GameTest]
        static IEnumerator TheSelectorSetsTheSharedGradient(GameTestContext context)
        {
            GameSettings settings = GameSettings.GetGameSettings();
            Gradient saved = settings.currentGradient;
            var first = new Gradient();
            var second = new Gradient();
            var selector = new GradientSelector();
            selector.presets = new[] { new GradientPreset { gradient = first }, new GradientPreset { gradient = second } };
            selector.index = 1;
            selector.ApplyCurrent();
            Check.IsTrue(settings.currentGradient == second, "the chosen preset's gradient is shared");
            GradientSelector.SetCurrentGradient(first);
            Check.IsTrue(settings.currentGradient == first, "a tool installs its own");
            // A selector without presets, or past their end, leaves the shared gradient.
            foreach (GradientSelector empty in new[] { new GradientSelector(), new GradientSelector { presets = selector.presets, index = 2 } })
            {
                empty.OnModuleStart();
                Check.IsTrue(settings.currentGradient == first, "nothing to apply");
            }
            settings.currentGradient = saved;
            yield break;
        }

        [GameTest]
        static IEnumerator SpawnSettingsDrawWidthsFromTheirSeededSource(GameTestContext context)
        {
            var settings = new StrandSpawnSettings();
            Check.Near(-90f, settings.rotationEuler.y, 0f, "strands turn a quarter by default");
            settings.widthRange = new Vector2(2f, 2f);
            settings.SetRandomSource(new System.Random(7));
            Check.Near(0.08f, settings.StrandWidth(0.5f), 1e-6f, "a fixed range times the flat curve times the scale");
            settings.widthRange = new Vector2(1f, 3f);
            settings.widthCurve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 0f));
            var widths = new float[5];
            settings.SetRandomSource(new System.Random(11));
            for (int i = 0; i < widths.Length; ++i)
                widths[i] = settings.StrandWidth(0f);
            settings.SetRandomSource(new System.Random(11));
            for (int i = 0; i < widths.Length; ++i)
            {
                Check.Near(widths[i], settings.StrandWidth(0f), 0f, "the same seed gives the same width " + i);
                Check.IsTrue(widths[i] >= 0.04f && widths[i] < 0.12f, "width " + i + " inside the range: " + widths[i]);
            }
            Check.Near(0f, settings.StrandWidth(1f), 1e-6f, "the curve's end narrows to nothing");
            yield break;
        }
    }
}
