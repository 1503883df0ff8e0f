using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace KavoSalon.Tests
{
    // Touches a test lays out frame by frame.
    public class ScriptedTouchSource : ITouchSource
    {
        readonly TouchInput hub;
        public readonly Queue<List<QXTouch>> frames = new Queue<List<QXTouch>>();
        public int resets;

        public ScriptedTouchSource(TouchInput hub)
        {
            this.hub = hub;
        }

        public void Queue(params QXTouch[] touches)
        {
            frames.Enqueue(new List<QXTouch>(touches));
        }

        public bool Poll()
        {
            if (frames.Count == 0)
                return false;
            List<QXTouch> frame = frames.Dequeue();
            foreach (QXTouch touch in frame)
                hub.AddFrameTouch(touch);
            return frame.Count > 0;
        }

        public void Reset()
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
        internal static TouchInput Hub(GameTestContext context, out ScriptedTouchSource provider)
        {
            GameObject made = context.Make("Test Touch Input");
            made.SetActive(false);
            var hub = made.AddComponent<TouchInput>();
            made.SetActive(true);
            provider = new ScriptedTouchSource(hub);
            hub.touchSource = provider;
            hub.started = true;
            hub.inputEnabled = true;
            return hub;
        }

        [GameTest]
        static IEnumerator HandlersRunHighestFirstAndClaimedTouchesHideFromLaterOnes(GameTestContext context)
        {
            ScriptedTouchSource provider;
            TouchInput hub = Hub(context, out provider);
            var calls = new List<string>();
            QXTouch seenUnclaimed = null, seenClaimed = null;
            TouchListHandler low = touches =>
            {
                calls.Add("10:" + touches.Count);
                seenUnclaimed = TouchInput.FindTouch(QXTouch.kBegan, false);
                seenClaimed = TouchInput.FindTouch(QXTouch.kBegan, true);
            };
            TouchListHandler middle = touches => calls.Add("12:" + touches.Count);
            TouchListHandler high = touches =>
            {
                calls.Add("18:" + touches.Count);
                QXTouch mine = TouchInput.FindTouchIn(touches, QXTouch.kBegan, false);
                if (mine != null)
                    mine.claimed = true;
            };
            hub.AddTouchHandler(low, QXTouchPriority.Scene);
            hub.AddTouchHandler(high, QXTouchPriority.Buttons);
            hub.AddTouchHandler(middle, QXTouchPriority.ToolRack);
            hub.AddTouchHandler(high, QXTouchPriority.Lowest);
            Check.AreEqual(3, hub.handlers.Count, "a handler added twice is listed once");
            Check.AreEqual(0, hub.IndexOfTouchHandler(high), "the second addition keeps the first priority");
            Check.IsTrue(!hub.RemoveTouchHandler(touches => {}), "removing an unknown handler");
            Check.AreEqual(3, hub.handlers.Count, "an unknown removal changes nothing");

            QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, new Vector2(10, 10));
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
            ScriptedTouchSource provider;
            TouchInput hub = Hub(context, out provider);
            var counts = new List<int>();
            hub.AddTouchHandler(touches => counts.Add(touches.Count), QXTouchPriority.Scene);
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
                    DebugConsole.isOpen = c.console;
                    counts.Clear();
                    int resets = provider.resets;
                    provider.Queue(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
                    hub.Dispatch();
                    string what = "selected " + (c.select != null) + ", console " + c.console;
                    Check.AreEqual(1, counts.Count, what + ": one call");
                    Check.AreEqual(c.reset ? 0 : 1, counts[0], what + ": the list handed over");
                    Check.AreEqual(resets + (c.reset ? 1 : 0), provider.resets, what + ": the provider's resets");
                }
                hub.eventSystem.SelectObject(null);
                hub.eventSystem = null;
                DebugConsole.isOpen = false;
                counts.Clear();
                provider.Queue(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
                hub.Dispatch();
                Check.IsTrue(counts.Count == 1 && counts[0] == 1, "a scene without an event system dispatches");
            }
            finally
            {
                DebugConsole.isOpen = false;
            }

            counts.Clear();
            hub.ResetInputIf(false);
            Check.AreEqual(0, counts.Count, "no reset asked for");
            hub.ResetInputIf(true);
            Check.IsTrue(counts.Count == 1 && counts[0] == 0, "a reset asked for calls every handler with an empty list");
            hub.touchSource = null;
            hub.ResetInput();
            Check.AreEqual(1, counts.Count, "without a provider a reset does nothing");
            hub.touchSource = provider;

            counts.Clear();
            hub.DisableInput();
            Check.AreEqual(1, counts.Count, "disabling resets the handlers once");
            provider.Queue(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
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
            hub.alwaysUseTouches = true;
            var calls = new List<int>();
            made.SetActive(true);
            hub.AddTouchHandler(touches => calls.Add(touches.Count), QXTouchPriority.Scene);
            Check.IsTrue(!hub.started && hub.touchSource == null, "not started at once");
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
            Check.IsTrue(hub.touchSource is QXTouchManager, "a forced hub uses the touch manager");

            // (forced, device type) -> provider
            var cases = new[] {
                new { forced = true, device = DeviceType.Console, expected = typeof(QXTouchManager) },
                new { forced = false, device = DeviceType.Handheld, expected = typeof(QXTouchManager) },
                new { forced = false, device = DeviceType.Desktop, expected = typeof(QXMouseInput) },
                new { forced = false, device = DeviceType.Console, expected = (Type)null },
                new { forced = false, device = DeviceType.Unknown, expected = (Type)null },
            };
            foreach (var c in cases)
            {
                ITouchSource provider = hub.SourceFor(c.forced, c.device);
                Check.AreEqual(c.expected, provider == null ? null : provider.GetType(), "forced " + c.forced + ", " + c.device);
            }
        }

        // One engine frame for the manager: (finger, x, phase) per touch.
        static bool Frame(QXTouchManager manager, params object[] touches)
        {
            int n = touches.Length / 3;
            var fingers = new int[n];
            var positions = new Vector2[n];
            var phases = new TouchPhase[n];
            for (int i = 0; i < n; ++i)
            {
                fingers[i] = (int)touches[3 * i];
                positions[i] = new Vector2((float)touches[3 * i + 1], 50f);
                phases[i] = (TouchPhase)touches[3 * i + 2];
            }
            return manager.PollFrame(fingers, positions, phases);
        }

        static string Listed(TouchInput hub)
        {
            var parts = new List<string>();
            foreach (QXTouch t in hub.touches)
                parts.Add(t.fingerId + ":" + t.phase + "/" + t.updateCount + "@" + t.position.x);
            return string.Join(",", parts.ToArray());
        }

        [GameTest]
        static IEnumerator TheTouchManagerTracksFingersFromPoolToPool(GameTestContext context)
        {
            ScriptedTouchSource unused;
            TouchInput hub = Hub(context, out unused);
            var manager = new QXTouchManager(hub);
            Check.AreEqual(QXTouchManager.kRecordCount, manager.pool.Count, "every record starts pooled");
            const TouchPhase B = TouchPhase.Began, M = TouchPhase.Moved, S = TouchPhase.Stationary, E = TouchPhase.Ended;
            // Each row: the engine's touches of a frame, what the frame's list
            // holds (finger:phase/updateCount@x), the fingers left active and
            // the pooled records after the poll.
            var frames = new[] {
                new { touches = new object[] { 1, 10f, B }, listed = "1:0/0@10", active = 1, pooled = 99 },
                new { touches = new object[] { 1, 12f, E }, listed = "1:2/0@12", active = 0, pooled = 100 },
                new { touches = new object[] { 2, 5f, E }, listed = "", active = 0, pooled = 100 },
                new { touches = new object[] { 3, 7f, B }, listed = "3:0/0@7", active = 1, pooled = 99 },
                new { touches = new object[] { 3, 7f, S }, listed = "3:1/1@7", active = 1, pooled = 99 },
                new { touches = new object[] { 3, 9f, M }, listed = "3:1/2@9", active = 1, pooled = 99 },
                // a Began for a finger whose end never came: the old record ends first
                new { touches = new object[] { 3, 20f, B }, listed = "3:2/2@9,3:0/0@20", active = 1, pooled = 99 },
                new { touches = new object[] { 3, 21f, E, 4, 30f, B }, listed = "3:2/0@21,4:0/0@30", active = 1, pooled = 99 },
            };
            int row = 0;
            foreach (var f in frames)
            {
                hub.touches.Clear();
                bool reported = Frame(manager, f.touches);
                string what = "frame " + row++;
                Check.AreEqual(f.listed, Listed(hub), what + ": the list");
                Check.AreEqual(f.listed.Length > 0, reported, what + ": the poll's result");
                Check.AreEqual(f.active, manager.active.Count, what + ": active");
                Check.AreEqual(f.pooled, manager.pool.Count, what + ": pooled");
            }

            // A tap: the lifted record is the began one, and back in the pool.
            hub.touches.Clear();
            Frame(manager, 4, 30f, E);
            QXTouch tapped = hub.touches[0];
            Check.IsTrue(manager.pool.Contains(tapped), "the ended record is pooled after the poll");
            Check.AreEqual(manager.pool.Peek(), tapped, "and is the next one handed out");

            // A reset with two fingers down pools both; their held frames are ignored.
            Frame(manager, 5, 1f, B, 6, 2f, B);
            QXTouch five = manager.FindActive(5), six = manager.FindActive(6);
            manager.Reset();
            Check.IsTrue(five.phase == QXTouch.kEnded && six.phase == QXTouch.kEnded, "reset ends both");
            Check.IsTrue(manager.pool.Contains(five) && manager.pool.Contains(six) && manager.active.Count == 0, "reset pools both");
            hub.touches.Clear();
            Check.IsTrue(!Frame(manager, 5, 3f, M, 6, 3f, S), "held frames after a reset report nothing");
            Check.AreEqual(0, hub.touches.Count, "nor list anything");

            // The 101st finger is ignored until a record comes back.
            var crowd = new List<object>();
            for (int finger = 0; finger < 101; ++finger)
                crowd.AddRange(new object[] { 100 + finger, 1f, B });
            hub.touches.Clear();
            Frame(manager, crowd.ToArray());
            Check.AreEqual(100, hub.touches.Count, "100 fingers tracked");
            Check.IsTrue(manager.FindActive(200) == null, "the 101st has no record");
            Check.IsTrue(!Frame(manager, 200, 2f, M), "its moves are ignored");
            Frame(manager, 100, 1f, E);
            Frame(manager, 201, 1f, B);
            Check.IsTrue(manager.FindActive(201) != null, "a returned record serves the next finger");
            yield break;
        }

        [GameTest]
        static IEnumerator TapsAndSwipesMeasurePointsWithinTheWindow(GameTestContext context)
        {
            // Screen pixels per point: a screen without a dpi counts pixels.
            float pixels = Screen.dpi == 0f ? 1f : Screen.dpi / 160f;
            // (age s, moved x points, moved y points) -> tap, swipe, horizontal, vertical
            var cases = new[] {
                new { age = 0.05f, dx = 29f, dy = 0f, tap = true, swipe = false, h = false, v = false },
                new { age = 0.05f, dx = 31f, dy = 0f, tap = false, swipe = false, h = false, v = false },
                new { age = 0.05f, dx = 50f, dy = 50f, tap = false, swipe = true, h = false, v = false },
                new { age = 0.05f, dx = 61f, dy = 0f, tap = false, swipe = true, h = true, v = false },
                new { age = 0.05f, dx = 0f, dy = -61f, tap = false, swipe = true, h = false, v = true },
                new { age = 0.2001f, dx = 0f, dy = 0f, tap = false, swipe = false, h = false, v = false },
                new { age = 0.2001f, dx = 100f, dy = 100f, tap = false, swipe = false, h = false, v = false },
            };
            foreach (var c in cases)
            {
                var touch = new QXTouch();
                touch.Begin(0, new Vector2(100f, 100f), Time.time - c.age);
                touch.position = touch.startPosition + new Vector2(c.dx, c.dy) * pixels;
                string what = "age " + c.age + ", moved (" + c.dx + ", " + c.dy + ")";
                Check.AreEqual(c.tap, touch.IsTap(), what + ": tap");
                Check.AreEqual(c.swipe, touch.IsSwipe(), what + ": swipe");
                Check.AreEqual(c.h, touch.IsHorizontalSwipe(), what + ": horizontal");
                Check.AreEqual(c.v, touch.IsVerticalSwipe(), what + ": vertical");
            }

            // A ray parallel to the plane gives the ray's origin.
            var origin = new Vector3(1f, 2f, 3f);
            Vector3 parallel = QXTouch.RayOnPlane(new Ray(origin, Vector3.right), new Plane(Vector3.forward, new Vector3(0f, 0f, -5f)));
            Check.IsTrue((parallel - origin).magnitude < 1e-4f, "a parallel ray meets the plane at its origin, got " + parallel);
            GameObject holder = context.Make("Plane Camera");
            Camera cam = holder.AddComponent<Camera>();
            var centre = new QXTouch();
            centre.position = new Vector2(Screen.width / 4f, Screen.height / 3f);
            Vector3 met = centre.WorldPointOnPlaneZ(cam, 7f);
            Ray ray = centre.GetTouchWorldRayFrom(cam);
            Check.Near(7f, met.z, 1e-3f, "the touch's ray meets the plane z = 7");
            Check.IsTrue(Vector3.Cross(met - ray.origin, ray.direction).magnitude < 1e-3f, "on the touch's ray");
            yield break;
        }

        [GameTest]
        static IEnumerator HandlersChangedDuringAPassCountFromTheNextFrame(GameTestContext context)
        {
            ScriptedTouchSource provider;
            TouchInput hub = Hub(context, out provider);
            var calls = new List<string>();
            TouchListHandler late = touches => calls.Add("late");
            TouchListHandler second = touches => calls.Add("second");
            TouchListHandler first = null;
            first = touches =>
            {
                calls.Add("first");
                // photo mode registers its handler from inside a pass
                hub.AddTouchHandler(late, QXTouchPriority.Highest);
                hub.RemoveTouchHandler(first);
            };
            hub.AddTouchHandler(first, QXTouchPriority.Scene);
            hub.AddTouchHandler(second, QXTouchPriority.Scene);
            Check.AreEqual(1, hub.IndexOfTouchHandler(second), "equal priorities keep their registration order");
            Check.AreEqual(1, hub.AddTouchHandler(second, QXTouchPriority.Highest), "adding again answers the listed index");
            provider.Queue(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
            hub.Dispatch();
            Check.AreEqual("first,second", string.Join(",", calls.ToArray()), "the pass walks the handlers it began with");
            calls.Clear();
            provider.Queue(ScriptedTouchSource.Touch(QXTouch.kMoved, Vector2.zero));
            hub.Dispatch();
            Check.AreEqual("late,second", string.Join(",", calls.ToArray()), "the change counts on the next frame");

            // The block flag resets like a selected UI object.
            calls.Clear();
            TouchInput.blockTouches = true;
            try
            {
                int resets = provider.resets;
                provider.Queue(ScriptedTouchSource.Touch(QXTouch.kMoved, Vector2.zero));
                hub.Dispatch();
                Check.AreEqual(resets + 1, provider.resets, "a blocked frame resets the source");
                Check.AreEqual(0, hub.touches.Count, "and hands over an empty list");
            }
            finally
            {
                TouchInput.blockTouches = false;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheMouseSourceMapsAButtonOntoItsRecord(GameTestContext context)
        {
            ScriptedTouchSource unused;
            TouchInput hub = Hub(context, out unused);
            var mouse = new QXMouseInput(hub);
            Check.IsTrue(!mouse.Poll(), "the mouse reports nothing here");
            QXTouch record = mouse.buttons[0];
            record.claimed = true;
            // (held, x) -> reported, phase, updateCount
            var steps = new[] {
                new { held = true, x = -5f, reported = true, phase = QXTouch.kBegan, count = 1 },
                new { held = true, x = 20f, reported = true, phase = QXTouch.kMoved, count = 2 },
                new { held = false, x = 20f, reported = true, phase = QXTouch.kEnded, count = 0 },
                new { held = false, x = 20f, reported = false, phase = QXTouch.kEnded, count = 0 },
            };
            foreach (var s in steps)
            {
                hub.touches.Clear();
                bool reported = mouse.UpdateButtonTouch(ref record, s.held, s.x, 10f);
                string what = "held " + s.held + " at " + s.x;
                Check.AreEqual(s.reported, reported, what + ": reported");
                Check.AreEqual(s.reported ? 1 : 0, hub.touches.Count, what + ": listed");
                Check.AreEqual(s.phase, record.phase, what + ": phase");
                Check.AreEqual(s.count, record.updateCount, what + ": update count");
            }
            Check.IsTrue(!record.claimed, "a new press clears the claim");
            Check.AreEqual(0f, record.startPosition.x, "the start is clamped to the screen");
            Check.AreEqual(0f, record.previousPosition.x, "the second frame's previous position is the first's");
            mouse.buttons[1].phase = QXTouch.kMoved;
            mouse.Reset();
            Check.AreEqual(QXTouch.kEnded, mouse.buttons[1].phase, "reset ends every button");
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

            ScriptedTouchSource provider;
            TouchInput hub = Hub(context, out provider);
            GameObject eye = context.Make("Touch Camera");
            hub.inputCamera = eye.AddComponent<Camera>();
            // A camera looking along -z, one looking along +z and one along +z
            // leaning down (as the salon's does): the point at a plane's depth lies
            // on that plane, under the finger, in front of the camera, never
            // mirrored through it.
            var eyes = new[] {
                new { what = "along -z", at = new Vector3(0.5f, 1, 10), turn = Quaternion.Euler(0, 180, 0) },
                new { what = "along +z", at = new Vector3(0.5f, 1, -6), turn = Quaternion.identity },
                new { what = "along +z, leaning", at = new Vector3(0.5f, 1, -6), turn = Quaternion.Euler(8, 0, 0) },
            };
            Vector3 screen = new Vector3(100, 80, 123);
            var touch = new QXTouch();
            touch.Begin(0, new Vector2(screen.x, screen.y), Time.time);
            foreach (var view in eyes)
            {
                eye.transform.position = view.at;
                eye.transform.rotation = view.turn;
                Camera cam = hub.inputCamera;
                Vector3 atDepth = TouchInput.ScreenToWorldAtDepth(screen, 2f);
                Check.Near(2f, atDepth.z, 1e-3f, view.what + ": the point at depth lies on z = 2");
                Vector3 onPlane = TouchInput.ScreenToWorldOnPlane(screen, 2f);
                Check.IsTrue(near(atDepth, onPlane), view.what + ": both give the same point: " + atDepth + " " + onPlane);
                foreach (Vector3 point in new[] { QXTouch.ScreenToWorld(screen, 2f), touch.WorldPoint(2f), touch.WorldPoint(cam, 2f) })
                {
                    Check.IsTrue(near(onPlane, point), view.what + ": the touch's point on z = 2, not " + point);
                    Vector3 back = cam.WorldToScreenPoint(point);
                    Check.IsTrue(back.z > 0f && Mathf.Abs(back.x - screen.x) < 0.01f && Mathf.Abs(back.y - screen.y) < 0.01f,
                                 view.what + ": seen again under the finger, in front: " + back);
                }
            }
            yield break;
        }

        // The salon's customer reacts to touches on its own colliders.
        [GameTest]
        static IEnumerator TheSalonsCustomerHoldsWhilePressedOnTheBodyOrTheHead(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAfterEntrance();
            var provider = new ScriptedTouchSource[1];
            yield return SalonRootTests.ScriptTheSalonsTouches(provider);
            GameController root = GameController.GetRoot();
            SalonCharacter customer = root.customerModule.spawned;
            Camera camera = root.cameraModule.camera;
            CharacterHoldHandler body = customer.GetComponentInChildren<CharacterHoldHandler>();
            HeadTouchHandler head = customer.GetComponentInChildren<HeadTouchHandler>();
            Check.IsTrue(body != null && head != null, "the customer's copy carries both handlers");
            Check.IsTrue(head.player != null && head.animation.GetClip(HeadTouchHandler.kHintLoop) != null, "the head has its hint clips");
            // Touched where it sits, once its slide to the seat is over.
            Vector3 last = new Vector3(float.NaN, 0f, 0f);
            yield return GameTestContext.WaitUntil(() =>
            {
                Vector3 at = customer.transform.position;
                bool still = at == last;
                last = at;
                return still && !customer.animation.locked;
            }, "the customer to come to rest, its entrance over", 300);
            float now = Time.time;
            body.clock = () => now;
            head.clock = () => now;

            var presses = new[] {
                new { name = "body", handler = (HeldTouchHandler)body, held = 0.3f, holds = false },
                new { name = "body", handler = (HeldTouchHandler)body, held = 0.8f, holds = true },
                new { name = "head", handler = (HeldTouchHandler)head, held = 0.3f, holds = false },
                new { name = "head", handler = (HeldTouchHandler)head, held = 0.8f, holds = true },
            };
            int finger = 0;
            foreach (var press in presses)
            {
                string what = press.name + " held " + press.held + " s";
                // The tool in hand takes every touch before the scene's handlers: put it down.
                root.toolRack.SelectedTool = null;
                Vector2 at = SalonRootTests.ScreenPoint(camera, press.handler.areaCollider.bounds.center);
                var touch = new QXTouch();
                touch.Begin(finger++, at, Time.time);
                provider[0].Queue(touch);
                yield return null;
                Check.IsTrue(touch.claimed && press.handler.activeTouch == touch, what + ": the handler took the touch");
                // A touch on the head hands out the grow brush, tool 19 (no facial hair has grown).
                if (press.name == "head")
                    Check.IsTrue(root.toolRack.CurrentToolId() == HeadTouchHandler.kFacialHairTool && root.toolRack.SelectedTool is GrowTool,
                                 what + ": the head's touch gives the grow brush");
                bool held = false;
                for (float t = 0f; t < press.held; t += 0.1f)
                {
                    now += 0.1f;
                    provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, at));
                    yield return null;
                    held |= press.name == "body" ? customer.animation.holdBActive : customer.animation.holdAActive;
                }
                Check.AreEqual(press.holds, held, what + ": holds");
                provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kEnded, at));
                yield return null;
                Check.IsTrue(!customer.animation.holdAActive && !customer.animation.holdBActive, what + ": released, no hold");
                Check.IsTrue(press.handler.activeTouch == null, what + ": the touch is let go");
            }
            // The default customer has no facial hair: the head stays armed.
            Check.IsTrue(head.armed && !customer.hair.HasGrownFacialHair(), "no hint without facial hair");
            // Later tests start from the loader.
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "the loader again", 60);
        }
    }
}
