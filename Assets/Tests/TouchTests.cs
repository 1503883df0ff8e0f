using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace KavoSalon.Tests
{
    // Touches a test lays out frame by frame.
    public class ScriptedTouchProvider : ITouchProvider
    {
        readonly TouchInput hub;
        public readonly Queue<List<QXTouch>> frames = new Queue<List<QXTouch>>();
        public int resets;

        public ScriptedTouchProvider(TouchInput hub)
        {
            this.hub = hub;
        }

        public void Queue(params QXTouch[] touches)
        {
            frames.Enqueue(new List<QXTouch>(touches));
        }

        public bool PollTouches()
        {
            if (frames.Count == 0)
                return false;
            List<QXTouch> frame = frames.Dequeue();
            foreach (QXTouch touch in frame)
                hub.AddTouch(touch);
            return frame.Count > 0;
        }

        public void ResetTouches()
        {
            ++resets;
            frames.Clear();
        }

        public static QXTouch Touch(int phase, Vector2 at)
        {
            var touch = new QXTouch();
            touch.Begin(0, at, Time.time);
            touch.phase = phase;
            return touch;
        }
    }

    public static class TouchTests
    {
        // A started hub of its own with a scripted provider.
        static TouchInput Hub(GameTestContext context, out ScriptedTouchProvider provider)
        {
            GameObject made = context.Make("Test Touch Input");
            made.SetActive(false);
            var hub = made.AddComponent<TouchInput>();
            made.SetActive(true);
            provider = new ScriptedTouchProvider(hub);
            hub.touchProvider = provider;
            hub.started = true;
            hub.inputEnabled = true;
            return hub;
        }

        [GameTest]
        static IEnumerator HandlersRunHighestFirstAndClaimedTouchesHideFromLaterOnes(GameTestContext context)
        {
            ScriptedTouchProvider provider;
            TouchInput hub = Hub(context, out provider);
            var calls = new List<string>();
            QXTouch seenUnclaimed = null, seenClaimed = null;
            TouchHandler low = touches =>
            {
                calls.Add("10:" + touches.Count);
                seenUnclaimed = TouchInput.FindTouch(QXTouch.kBegan, false);
                seenClaimed = TouchInput.FindTouch(QXTouch.kBegan, true);
            };
            TouchHandler middle = touches => calls.Add("12:" + touches.Count);
            TouchHandler high = touches =>
            {
                calls.Add("18:" + touches.Count);
                QXTouch mine = TouchInput.FindTouchIn(touches, QXTouch.kBegan, false);
                if (mine != null)
                    mine.claimed = true;
            };
            hub.AddTouchHandler(low, TouchPriority.Scene);
            hub.AddTouchHandler(high, TouchPriority.Buttons);
            hub.AddTouchHandler(middle, TouchPriority.DebugButton);
            hub.AddTouchHandler(high, TouchPriority.Lowest);
            Check.AreEqual(3, hub.handlers.Count, "a handler added twice is listed once");
            Check.AreEqual(0, hub.IndexOfTouchHandler(high), "the second addition keeps the first priority");
            Check.IsTrue(!hub.RemoveTouchHandler(touches => {}), "removing an unknown handler");
            Check.AreEqual(3, hub.handlers.Count, "an unknown removal changes nothing");

            QXTouch touch = ScriptedTouchProvider.Touch(QXTouch.kBegan, new Vector2(10, 10));
            provider.Queue(touch);
            hub.Dispatch();
            Check.AreEqual("18:1,12:1,10:1", string.Join(",", calls.ToArray()), "the order of the calls");
            Check.IsTrue(touch.claimed, "the 18 handler claimed the touch");
            Check.IsTrue(seenUnclaimed == null, "the 10 handler does not find the claimed touch");
            Check.IsTrue(seenClaimed == touch, "asking for claimed touches finds it");

            calls.Clear();
            hub.Dispatch();
            Check.AreEqual(0, calls.Count, "a frame without touches calls no handler");

            Check.IsTrue(hub.RemoveTouchHandler(middle), "removing a registered handler");
            Check.AreEqual(-1, hub.IndexOfTouchHandler(middle), "it is gone");
            yield break;
        }

        [GameTest]
        static IEnumerator ASelectedElementOrTheOpenConsoleResetsInsteadOfDispatching(GameTestContext context)
        {
            ScriptedTouchProvider provider;
            TouchInput hub = Hub(context, out provider);
            var counts = new List<int>();
            hub.AddTouchHandler(touches => counts.Add(touches.Count), TouchPriority.Scene);
            GameObject selected = context.Make("Selected Button");
            hub.eventSystem = context.Make("Test Event System").AddComponent<EventSystem>();
            try
            {
                // (selected object, console open) -> a reset with an empty list
                var cases = new[] {
                    new { select = (GameObject)null, console = false, reset = false },
                    new { select = selected, console = false, reset = true },
                    new { select = (GameObject)null, console = true, reset = true },
                };
                foreach (var c in cases)
                {
                    hub.eventSystem.SelectObject(c.select);
                    TouchInput.consoleOpen = c.console;
                    counts.Clear();
                    int resets = provider.resets;
                    provider.Queue(ScriptedTouchProvider.Touch(QXTouch.kBegan, Vector2.zero));
                    hub.Dispatch();
                    string what = "selected " + (c.select != null) + ", console " + c.console;
                    Check.AreEqual(1, counts.Count, what + ": one call");
                    Check.AreEqual(c.reset ? 0 : 1, counts[0], what + ": the list handed over");
                    Check.AreEqual(resets + (c.reset ? 1 : 0), provider.resets, what + ": the provider's resets");
                }
                hub.eventSystem.SelectObject(null);
                hub.eventSystem = null;
                TouchInput.consoleOpen = false;
                counts.Clear();
                provider.Queue(ScriptedTouchProvider.Touch(QXTouch.kBegan, Vector2.zero));
                hub.Dispatch();
                Check.IsTrue(counts.Count == 1 && counts[0] == 1, "a scene without an event system dispatches");
            }
            finally
            {
                TouchInput.consoleOpen = false;
            }

            counts.Clear();
            hub.ResetInputIf(false);
            Check.AreEqual(0, counts.Count, "no reset asked for");
            hub.ResetInputIf(true);
            Check.IsTrue(counts.Count == 1 && counts[0] == 0, "a reset asked for calls every handler with an empty list");
            hub.touchProvider = null;
            hub.ResetInput();
            Check.AreEqual(1, counts.Count, "without a provider a reset does nothing");
            hub.touchProvider = provider;

            counts.Clear();
            hub.DisableInput();
            Check.AreEqual(1, counts.Count, "disabling resets the handlers once");
            provider.Queue(ScriptedTouchProvider.Touch(QXTouch.kBegan, Vector2.zero));
            hub.Dispatch();
            Check.AreEqual(1, counts.Count, "a disabled hub dispatches nothing");
            Check.AreEqual(1, provider.frames.Count, "nor polls its provider");
            hub.EnableInput();
            hub.Dispatch();
            Check.AreEqual(2, counts.Count, "enabled again it dispatches");
            yield break;
        }

        [GameTest]
        static IEnumerator TheHubStartsAfterTwoEndOfFrameWaitsWithTheProviderOfItsDevice(GameTestContext context)
        {
            GameObject made = context.Make("Starting Touch Input");
            made.SetActive(false);
            var hub = made.AddComponent<TouchInput>();
            hub.forceTouchProvider = true;
            var calls = new List<int>();
            made.SetActive(true);
            hub.AddTouchHandler(touches => calls.Add(touches.Count), TouchPriority.Scene);
            Check.IsTrue(!hub.started && hub.touchProvider == null, "not started at once");
            hub.Dispatch();
            Check.AreEqual(0, calls.Count, "nothing is dispatched before the start");
            int frames = 0;
            while (!hub.started && frames < 10)
            {
                yield return null;
                ++frames;
            }
            Check.IsTrue(hub.started && hub.IsInputEnabled(), "started after " + frames + " frames");
            Check.IsTrue(frames >= 1, "not within the frame it was made");
            Check.IsTrue(hub.touchProvider is QXTouchManager, "a forced hub uses the touch manager");

            // (forced, device type) -> provider
            var cases = new[] {
                new { forced = true, device = DeviceType.Console, expected = typeof(QXTouchManager) },
                new { forced = false, device = DeviceType.Handheld, expected = typeof(QXTouchManager) },
                new { forced = false, device = DeviceType.Desktop, expected = typeof(QXMouseTouchManager) },
                new { forced = false, device = DeviceType.Console, expected = (Type)null },
                new { forced = false, device = DeviceType.Unknown, expected = (Type)null },
            };
            foreach (var c in cases)
            {
                ITouchProvider provider = hub.ProviderFor(c.forced, c.device);
                Check.AreEqual(c.expected, provider == null ? null : provider.GetType(), "forced " + c.forced + ", " + c.device);
            }
        }

        [GameTest]
        static IEnumerator EngineTouchPhasesMapToTheRecordsPhases(GameTestContext context)
        {
            var phases = new[] {
                new { engine = TouchPhase.Began, record = QXTouch.kBegan }, new { engine = TouchPhase.Moved, record = QXTouch.kMoved },
                new { engine = TouchPhase.Stationary, record = QXTouch.kMoved }, new { engine = TouchPhase.Ended, record = QXTouch.kEnded },
                new { engine = TouchPhase.Canceled, record = QXTouch.kEnded },
            };
            foreach (var p in phases)
                Check.AreEqual(p.record, QXTouchManager.PhaseOf(p.engine), p.engine.ToString());
            Check.AreEqual(QXTouch.kEnded, new QXTouch().phase, "a fresh record counts as ended");
            yield break;
        }

        [GameTest]
        static IEnumerator ScreenPointsMeetTheirPlaneOrDepth(GameTestContext context)
        {
            Func<Vector3, Vector3, bool> near = (a, b) => (a - b).magnitude < 1e-4f;
            // Parallel: the ray's origin; the plane behind: the point at the negative distance.
            Vector3 parallel = TouchInput.RayOnPlane(new Ray(new Vector3(1, 2, 3), Vector3.right), -2f);
            Check.IsTrue(near(new Vector3(1, 2, 3), parallel), "a parallel ray gives its origin, not " + parallel);
            Vector3 behind = TouchInput.RayOnPlane(new Ray(new Vector3(1, 2, 3), Vector3.forward), -2f);
            Check.IsTrue(near(new Vector3(1, 2, -2), behind), "the plane behind gives the point at -5, not " + behind);
            Vector3 ahead = TouchInput.RayOnPlane(new Ray(new Vector3(0, 0, -10), new Vector3(0, 0.6f, 0.8f)), 2f);
            Check.IsTrue(near(new Vector3(0, 9, 2), ahead), "a plane ahead, got " + ahead);

            ScriptedTouchProvider provider;
            TouchInput hub = Hub(context, out provider);
            GameObject eye = context.Make("Touch Camera");
            hub.inputCamera = eye.AddComponent<Camera>();
            eye.transform.position = new Vector3(0.5f, 1, 10);
            eye.transform.rotation = Quaternion.Euler(0, 180, 0);
            Vector3 screen = new Vector3(100, 80, 123);
            Vector3 atDepth = TouchInput.ScreenToWorldAtDepth(screen, 2f);
            Check.Near(2f, atDepth.z, 1e-3f, "the point at depth lies on z = 2");
            Vector3 onPlane = TouchInput.ScreenToWorldOnPlane(screen, 2f);
            Check.IsTrue(near(atDepth, onPlane), "both give the same point for a camera along -z: " + atDepth + " " + onPlane);
            yield break;
        }
    }
}
