using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    public class TweenHost : ScriptBehaviour {}

    public class UITweenTests
    {
        [Test]
        static void ColourTweenChangesOnlyItsChannels()
        {
            var cases = new[]
            {
                new { mode = TintTweenChannels.Alpha, expected = new Color(1, 0, 0, 0.5f) },
                new { mode = TintTweenChannels.RGB, expected = new Color(0.5f, 0.5f, 0, 0) },
                new { mode = TintTweenChannels.All, expected = new Color(0.5f, 0.5f, 0, 0.5f) },
            };
            foreach (var c in cases)
            {
                var seen = new List<Color>();
                var tween = new TintTween { startColor = new Color(1, 0, 0, 0), targetColor = new Color(0, 1, 0, 1), tweenMode = c.mode };
                tween.AddOnChangedCallback(seen.Add);
                tween.TweenValue(0.5f);
                Assert.AreEqual(1, seen.Count, "one callback, " + c.mode);
                Check.Near(c.expected, seen[0], "mode " + c.mode);
            }
            var clamped = new List<Color>();
            var over = new TintTween { startColor = new Color(1, 0, 0, 0), targetColor = new Color(0, 1, 0, 1) };
            over.AddOnChangedCallback(clamped.Add);
            over.TweenValue(2.0f);
            Check.Near(new Color(0, 1, 0, 1), clamped[0], "the fraction is clamped");
        }

        static ScalarTween Tween(List<float> seen, float duration, bool ignoreTimeScale)
        {
            var tween = new ScalarTween { startValue = 0, targetValue = 1, duration = duration, ignoreTimeScale = ignoreTimeScale };
            tween.AddOnChangedCallback(seen.Add);
            return tween;
        }

        static void Expect(float[] expected, List<float> seen, string what)
        {
            Assert.AreEqual(expected.Length, seen.Count, what + " callbacks (" + string.Join(", ", seen.ConvertAll(v => v.ToString()).ToArray()) + ")");
            for (int i = 0; i < expected.Length; i++)
                Check.Near(expected[i], seen[i], what + " value " + i);
        }

        // The first step runs at the start with that frame's delta time; the
        // end state comes once more in the frame after the last step.
        [Test]
        static void TweenStepsWithTheFrameClock()
        {
            using (var scene = new Scene())
            {
                HostNative.SetFrameClock(10, 1.0f);
                var runner = new UITweenRunner<ScalarTween>();
                runner.Init(scene.Make("host").AddComponent<TweenHost>());
                var seen = new List<float>();
                runner.StartTween(Tween(seen, 0.2f, false));
                for (int i = 0; i < 4; i++)
                    HostNative.FrameStep();
                Expect(new[] { 0.5f, 1.0f, 1.0f }, seen, "0.2 s at 10 frames a second");
            }
        }

        [Test]
        static void SecondStartStopsTheFirst()
        {
            using (var scene = new Scene())
            {
                HostNative.SetFrameClock(10, 1.0f);
                var runner = new UITweenRunner<ScalarTween>();
                runner.Init(scene.Make("host").AddComponent<TweenHost>());
                var first = new List<float>();
                var second = new List<float>();
                runner.StartTween(Tween(first, 1.0f, false));
                HostNative.FrameStep();
                int firstCalls = first.Count;
                runner.StartTween(Tween(second, 1.0f, false));
                for (int i = 0; i < 3; i++)
                    HostNative.FrameStep();
                Assert.AreEqual(2, firstCalls, "the first ran twice");
                Assert.AreEqual(firstCalls, first.Count, "the first stopped");
                Expect(new[] { 0.1f, 0.2f, 0.3f, 0.4f }, second, "the second");
            }
        }

        [Test]
        static void InactiveHostGetsTheEndStateAtOnce()
        {
            using (var scene = new Scene())
            {
                HostNative.SetFrameClock(10, 1.0f);
                GameObject host = scene.Make("host");
                var runner = new UITweenRunner<ScalarTween>();
                runner.Init(host.AddComponent<TweenHost>());
                host.SetActive(false);
                var seen = new List<float>();
                runner.StartTween(Tween(seen, 1.0f, false));
                HostNative.FrameStep();
                Expect(new[] { 1.0f }, seen, "inactive host");
            }
        }

        [Test]
        static void TimeScaleZeroHoldsOnlyScaledTweens()
        {
            using (var scene = new Scene())
            {
                HostNative.SetFrameClock(10, 0.0f);
                var runner = new UITweenRunner<ScalarTween>();
                var scaledRunner = new UITweenRunner<ScalarTween>();
                runner.Init(scene.Make("unscaled").AddComponent<TweenHost>());
                scaledRunner.Init(scene.Make("scaled").AddComponent<TweenHost>());
                var unscaled = new List<float>();
                var scaled = new List<float>();
                runner.StartTween(Tween(unscaled, 0.2f, true));
                scaledRunner.StartTween(Tween(scaled, 0.2f, false));
                for (int i = 0; i < 3; i++)
                    HostNative.FrameStep();
                Expect(new[] { 0.5f, 1.0f, 1.0f }, unscaled, "ignoring the time scale");
                Expect(new[] { 0.0f, 0.0f, 0.0f, 0.0f }, scaled, "on scaled time");
                HostNative.SetFrameClock(60, 1.0f);
            }
        }

        [Test]
        static void RunnerWithoutHostWarnsAndAnimatesNothing()
        {
            var runner = new UITweenRunner<ScalarTween>();
            var seen = new List<float>();
            using (var log = new LogLines())
            {
                runner.StartTween(Tween(seen, 0.2f, false));
                Assert.AreEqual(1, log.Count(LogType.Warning), "one warning: " + log.All());
            }
            Assert.AreEqual(0, seen.Count, "no callback");
        }

        [Test]
        static void FrameStepRaisesTheCanvasWillRenderEvent()
        {
            int raised = 0;
            Canvas.WillRenderCanvasesCallback count = () => raised++;
            Canvas.willRenderCanvases += count;
            HostNative.FrameStep();
            HostNative.FrameStep();
            Canvas.willRenderCanvases -= count;
            HostNative.FrameStep();
            Assert.AreEqual(2, raised, "once per frame while subscribed");
        }

        [Test]
        static void CanvasWillRenderEventRunsBeforeTheCanvasesAreBatched()
        {
            var pendingInEvent = new List<bool>();
            Canvas.WillRenderCanvasesCallback note = () => pendingInEvent.Add(HostNative.ProbeCanvasBatchingPending());
            Canvas.willRenderCanvases += note;
            HostNative.MarkProbeCanvasForBatching();
            HostNative.FrameStep();
            bool pendingAfterFrame = HostNative.ProbeCanvasBatchingPending();
            Canvas.willRenderCanvases -= note;
            Assert.AreEqual(1, pendingInEvent.Count, "once in the frame");
            Assert.IsTrue(pendingInEvent[0], "the event comes before the batching");
            Assert.IsTrue(!pendingAfterFrame, "the same frame batches after the event");
        }
    }
}
