using System;
using System.Collections;
using System.Collections.Generic;
using System.Threading;
using VelmoEngine;
using VelmoEngine.UI;

namespace KavoSalon.Tests
{
    // The developer overlay with its entry kinds, the debug console and the
    // debug switches and frame-rate displays.
    public static class DeveloperAidsTests
    {
        static OnScreenTextOverlay Overlay(GameTestContext context)
        {
            return context.Make("Test Overlay").AddComponent<OnScreenTextOverlay>();
        }

        // ---- the overlay

        [GameTest]
        static IEnumerator TheOpenInputTogglesOnceWhileHeldAndAHideRequestClosesAtTheNextUpdate(GameTestContext context)
        {
            // (fingers, debug flag, key down, hide requested) -> open input
            var inputs = new[] {
                new { fingers = 5, flag = false, key = false, hide = false, open = false },
                new { fingers = 5, flag = true, key = false, hide = false, open = true },
                new { fingers = 4, flag = true, key = false, hide = false, open = false },
                new { fingers = 0, flag = false, key = true, hide = false, open = true },
                new { fingers = 0, flag = false, key = false, hide = true, open = true },
            };
            foreach (var c in inputs)
                Check.AreEqual(c.open, OnScreenTextOverlay.OpenInput(c.fingers, c.flag, c.key, c.hide),
                               c.fingers + " fingers, flag " + c.flag + ", key " + c.key + ", hide " + c.hide);

            OnScreenTextOverlay overlay = Overlay(context);
            float now = Time.time;
            overlay.Step(true, now);
            Check.IsTrue(overlay.IsVisible(), "pressing D opens it");
            overlay.Step(true, now);
            overlay.Step(true, now);
            Check.IsTrue(overlay.IsVisible(), "keeping D down does not toggle again");
            overlay.Step(false, now);
            overlay.Step(true, now);
            Check.IsTrue(!overlay.IsVisible(), "a second press closes it");

            overlay.Step(false, now);
            overlay.RequestHide();
            overlay.Step(OnScreenTextOverlay.OpenInput(0, false, false, overlay.hideRequested), now);
            Check.IsTrue(!overlay.IsVisible() && !overlay.hideRequested, "a hide request on a closed overlay leaves it closed");
            overlay.Step(false, now);
            overlay.Step(true, now);
            Check.IsTrue(overlay.IsVisible() && overlay.toggleLatch, "opened again, the input held");
            overlay.RequestHide();
            overlay.Step(true, now);
            Check.IsTrue(!overlay.IsVisible() && !overlay.hideRequested, "a hide request closes it while the input is held");
            yield break;
        }

        [GameTest]
        static IEnumerator EntriesStayWhileAskedForAndKeepTheUsersValues(GameTestContext context)
        {
            OnScreenTextOverlay overlay = Overlay(context);
            Check.Near(1f, overlay.Slider("speed", 1f, 0f, 2f), 0f, "a new slider starts at the value given");
            var slider = (OverlaySlider)overlay.FindEntry("speed");
            slider.value = 1.5f;
            Check.Near(1.5f, overlay.Slider("speed", 0.25f, 0f, 5f), 0f, "then the user's value, whatever is passed");
            Check.IsTrue(slider.minValue == 0f && slider.maxValue == 2f, "the entry keeps its range");
            Check.AreEqual("speed: 1.5", slider.Caption(), "the caption");
            slider.value = 0.129f;
            Check.AreEqual("speed: 0.12", slider.Caption(), "the caption cuts the value to two decimals");

            Check.IsTrue(overlay.Toggle("mirror", true), "a new toggle starts at the value given");
            ((OverlayToggle)overlay.FindEntry("mirror")).value = false;
            Check.IsTrue(!overlay.Toggle("mirror", true), "then the user's value");
            Check.AreEqual(1, overlay.Choice("mode", new[] { "a", "b", "c" }, 1), "a new choice starts at the index given");
            Check.AreEqual("[b]", ((OverlayChoiceGrid)overlay.FindEntry("mode")).CaptionOf(1), "the selected option is marked");
            overlay.Text("hello");
            Check.IsTrue(overlay.FindEntry(overlay.labelPrefix + "hello") != null, "a text line is an entry under the prefix");

            // At 30 frames a second: two frames are under 0.1 s, five are over it.
            for (int frame = 1; frame <= 5; ++frame)
            {
                yield return null;
                overlay.Slider("speed", 0f, 0f, 0f);
                if (frame == 2)
                    Check.AreEqual(4, overlay.entries.Count, "entries not asked for in the next two frames stay");
            }
            Check.AreEqual(1, overlay.entries.Count, "after 0.1 s without a lookup the others are gone");
            Check.AreEqual("speed", overlay.entries[0].name, "the one asked for every frame stays");
            overlay.ClearEntries();
            Check.AreEqual(0, overlay.entries.Count, "clearing drops every entry");
        }

        [GameTest]
        static IEnumerator CounterButtonsCountByTheirModulus(GameTestContext context)
        {
            OnScreenTextOverlay overlay = Overlay(context);
            // modulus -> the counts returned before and after each of three presses
            var cases = new[] {
                new { modulus = 3, start = 0, counts = new[] { 0, 1, 2, 0 } },
                new { modulus = 0, start = 5, counts = new[] { 5, 6, 7, 8 } },
                new { modulus = -1, start = 0, counts = new[] { 0, 0, 0, 0 } },
            };
            foreach (var c in cases)
            {
                string name = "counter " + c.modulus;
                var seen = new List<int> { overlay.CounterButton(name, "Count", c.start, c.modulus) };
                for (int press = 0; press < 3; ++press)
                {
                    ((OverlayCounterButton)overlay.FindEntry(name)).Press();
                    seen.Add(overlay.CounterButton(name, "Count", 99, c.modulus));
                }
                Check.AreEqual(string.Join(",", Array.ConvertAll(c.counts, n => n.ToString())),
                               string.Join(",", seen.ConvertAll(n => n.ToString()).ToArray()), "modulus " + c.modulus);
            }
            overlay.CounterButton("counter 3", "Renamed", 0, 2);
            var button = (OverlayCounterButton)overlay.FindEntry("counter 3");
            Check.IsTrue(button.label == "Renamed" && button.modulus == 2, "a later call gives the entry its label and modulus");

            var cycle = new OverlayChoiceCycle(overlay, "cycle", new[] { "one", "two", "three" }, 1);
            cycle.Press();
            Check.AreEqual(2, cycle.selected, "the choice cycle steps on");
            cycle.Press();
            Check.AreEqual(0, cycle.selected, "and wraps to the first option");
            yield break;
        }

        [GameTest]
        static IEnumerator TheFontAndTheAreaFollowTheScreensShape(GameTestContext context)
        {
            var screens = new[] {
                new { width = 2048, height = 1536, font = 51, area = new Rect(1024f, 0f, 1024f, 1536f) },
                new { width = 768, height = 1024, font = 38, area = new Rect(0f, 0f, 768f, 1024f) },
                new { width = 1000, height = 1000, font = 50, area = new Rect(0f, 0f, 1000f, 1000f) },
            };
            foreach (var s in screens)
            {
                string what = s.width + "x" + s.height;
                Check.AreEqual(s.font, OnScreenTextOverlay.FontSizeFor(s.width, s.height), what + ": the font size");
                Check.AreEqual(s.area, OnScreenTextOverlay.AreaFor(s.width, s.height), what + ": the area");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AnOpenOverlayDrawsEveryKindOfEntryWithoutAnError(GameTestContext context)
        {
            var errors = new List<string>();
            LogMessageHandler heard = (message, trace, type) =>
            {
                // Other scene objects may log their own errors meanwhile.
                if (DebugConsole.IsError(type) && trace != null && trace.Contains("Overlay"))
                    errors.Add(message + " " + trace);
            };
            OnScreenTextOverlay overlay = Overlay(context);
            overlay.Show();
            Application.AddMainThreadLogHandler(heard);
            try
            {
                for (int frame = 0; frame < 4; ++frame)
                {
                    overlay.Text("a line");
                    overlay.Slider("speed", 1f, 0f, 2f);
                    overlay.Toggle("mirror", false);
                    overlay.Choice("mode", new[] { "a", "b", "c", "d" }, 3);
                    overlay.CounterButton("count", "Count", 0, 3);
                    yield return null;
                }
            }
            finally
            {
                Application.RemoveMainThreadLogHandler(heard);
            }
            Check.AreEqual(0, errors.Count, "errors while drawing: " + string.Join(" | ", errors.ToArray()));
            Check.Near(OnScreenTextOverlay.AreaFor(Screen.width, Screen.height).width, overlay.panelWidth, 0.5f,
                       "the pass drew into the screen's area");
        }

        // ---- the console

        sealed class ConsoleFixture
        {
            public DebugConsole console;
            public RectTransform content;
            public GameObject panel;
            public Toggle toggle;

            public ConsoleFixture(GameTestContext context)
            {
                // Kept inactive: the tests feed it, not the engine's log.
                GameObject holder = context.Make("Test Console");
                holder.SetActive(false);
                console = holder.AddComponent<DebugConsole>();
                GameObject contentObject = context.Make("Test Console Content");
                content = contentObject.AddComponent<RectTransform>();
                contentObject.AddComponent<VerticalLayoutGroup>();
                panel = context.Make("Test Console Panel");
                panel.SetActive(false);
                GameObject toggleObject = context.Make("Test Console Toggle");
                toggle = toggleObject.AddComponent<Toggle>();
                toggle.isOn = false;
                GameObject detail = context.Make("Test Console Detail");
                detail.AddComponent<RectTransform>();
                console.content = content;
                console.layout = contentObject.GetComponent<VerticalLayoutGroup>();
                console.panel = panel;
                console.openToggle = toggle;
                console.detailText = detail.AddComponent<Text>();
                console.linePrefab = LinePrefab(context);
            }

            static GameObject LinePrefab(GameTestContext context)
            {
                GameObject line = context.Make("Test Log Line");
                line.SetActive(false);
                line.AddComponent<RectTransform>();
                Image back = line.AddComponent<Image>();
                Outline outline = line.AddComponent<Outline>();
                outline.shadowColour = new Color(1f, 0f, 0f, 0f);
                LogLine part = line.AddComponent<LogLine>();
                GameObject icon = new GameObject("Icon");
                icon.AddComponent<RectTransform>();
                icon.transform.SetParent(line.transform, false);
                GameObject message = new GameObject("Message");
                message.AddComponent<RectTransform>();
                message.transform.SetParent(line.transform, false);
                part.tintedGraphic = back;
                part.icon = icon.AddComponent<Image>();
                part.messageText = message.AddComponent<Text>();
                return line;
            }

            public LogLine Line(int index)
            {
                return content.GetChild(index).GetComponent<LogLine>();
            }

            public void Refresh()
            {
                console.ShowNewLines();
                DebugConsole.isOpen = panel.activeSelf;
            }
        }

        [GameTest]
        static IEnumerator OnlyErrorsOpenThePanelAndTintTheirLines(GameTestContext context)
        {
            var f = new ConsoleFixture(context);
            try
            {
                // the engine's log type -> the line's kind (its icon), tint and whether the panel opens
                var cases = new[] {
                    new { type = LogType.Log, kind = DebugConsole.LineKind.Log, error = false },
                    new { type = LogType.Warning, kind = DebugConsole.LineKind.Warning, error = false },
                    new { type = LogType.Error, kind = DebugConsole.LineKind.Error, error = true },
                    new { type = LogType.Assert, kind = DebugConsole.LineKind.Error, error = true },
                    new { type = LogType.Exception, kind = DebugConsole.LineKind.Error, error = true },
                };
                for (int i = 0; i < cases.Length; ++i)
                {
                    var c = cases[i];
                    f.panel.SetActive(false);
                    f.toggle.isOn = false;
                    f.console.HandleLog("message " + c.type, "at A\nat B\n", c.type);
                    f.Refresh();
                    LogLine line = f.Line(i);
                    string what = c.type.ToString();
                    Check.AreEqual("message " + c.type, line.messageText.text, what + ": the line's text");
                    Check.AreEqual(c.kind, DebugConsole.KindOf(c.type), what + ": the line's kind");
                    Check.AreEqual(c.error, line.tintedGraphic.color == line.errorColour, what + ": tinted");
                    Check.AreEqual(c.error, f.panel.activeSelf, what + ": the panel opened");
                    Check.AreEqual(c.error, f.toggle.isOn, what + ": the toggle switched on");
                    Check.AreEqual(c.error, DebugConsole.isOpen, what + ": the open flag follows the panel");
                }
                Check.AreEqual(cases.Length, f.content.childCount, "one line a message");
            }
            finally
            {
                DebugConsole.isOpen = false;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TenMessagesOfOneFrameMakeTenLinesOneCurrentAndOneScroll(GameTestContext context)
        {
            var f = new ConsoleFixture(context);
            f.console.HandleLog("earlier", "", LogType.Log);
            f.Refresh();
            LogLine earlier = f.Line(0);
            int scrolls = f.console.scrolls;
            for (int i = 0; i < 10; ++i)
                f.console.HandleLog("message " + i, "trace " + i + "\r\n", LogType.Log);
            f.Refresh();
            Check.AreEqual(11, f.content.childCount, "ten more lines");
            Check.AreEqual(scrolls + 1, f.console.scrolls, "one scroll for the frame");
            LogLine last = f.Line(10);
            Check.IsTrue(LogLine.current == last, "the last line is current");
            for (int i = 0; i < 11; ++i)
                Check.Near(i == 10 ? 0.5f : 0f, f.Line(i).GetComponent<Outline>().shadowColour.a, 1e-6f, "line " + i + "'s highlight");
            Check.IsTrue(earlier != last && earlier.GetComponent<Outline>().shadowColour.r == 1f, "the earlier current line keeps its colour, unlit");
            Check.AreEqual(LogLine.bullet + "trace 9", f.console.detailText.text, "the detail shows the current line's trace");
            Check.Near(f.content.sizeDelta.y + 100f, f.content.anchoredPosition.y, 1e-3f, "scrolled to the end");

            // trace -> the formatted detail
            var traces = new[] {
                new { trace = "a\nb\n\r\n", shown = LogLine.bullet + "a\n" + LogLine.bullet + "b" },
                new { trace = "", shown = LogLine.bullet },
                new { trace = (string)null, shown = LogLine.bullet },
            };
            foreach (var t in traces)
                Check.AreEqual(t.shown, LogLine.FormatTrace(t.trace), "the trace <" + t.trace + ">");
            yield break;
        }

        [GameTest]
        static IEnumerator MessagesOfFourThreadsAreAllShownWhileTheMainThreadBuildsLines(GameTestContext context)
        {
            var f = new ConsoleFixture(context);
            const int kThreads = 4;
            const int kLines = 1000;
            var threads = new Thread[kThreads];
            for (int t = 0; t < kThreads; ++t)
            {
                int thread = t;
                threads[t] = new Thread(() =>
                {
                    for (int i = 0; i < kLines; ++i)
                        f.console.HandleLog(thread + ":" + i, "", LogType.Log);
                });
                threads[t].Start();
            }
            bool running = true;
            while (running)
            {
                f.Refresh();
                running = Array.Exists(threads, th => th.IsAlive);
            }
            foreach (Thread th in threads)
                th.Join();
            f.Refresh();
            Check.AreEqual(kThreads * kLines, f.console.messages.Count, "every message received");
            Check.AreEqual(kThreads * kLines, f.content.childCount, "every message shown");
            var next = new int[kThreads];
            for (int i = 0; i < f.console.messages.Count; ++i)
            {
                string[] parts = f.console.messages[i].Split(':');
                int thread = int.Parse(parts[0]);
                Check.AreEqual(next[thread], int.Parse(parts[1]), "thread " + thread + "'s lines in order");
                next[thread] += 1;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheConsoleHearsTheEngineLogAndItsOpenPanelStopsTheTouchHub(GameTestContext context)
        {
            var f = new ConsoleFixture(context);
            f.console.gameObject.SetActive(true);
            try
            {
                Debug.LogWarning("console probe warning");
                yield return null;
                Check.IsTrue(f.console.messages.Contains("console probe warning"), "the engine's log reaches the console");

                ScriptedTouchSource provider;
                TouchInput hub = TouchTests.Hub(context, out provider);
                var counts = new List<int>();
                hub.AddTouchHandler(touches => counts.Add(touches.Count), QXTouchPriority.Scene);
                f.panel.SetActive(true);
                yield return null;
                Check.IsTrue(DebugConsole.isOpen, "the open panel is the console's open state");
                counts.Clear();
                provider.Queue(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
                hub.Dispatch();
                Check.IsTrue(counts.Count == 1 && counts[0] == 0, "while it is open the handlers get an empty list");
                // The scene's other objects may log errors meanwhile, which
                // would open it again: the console stops listening first.
                f.console.gameObject.SetActive(false);
                f.panel.SetActive(false);
                f.Refresh();
                counts.Clear();
                provider.Queue(ScriptedTouchSource.Touch(QXTouch.kBegan, Vector2.zero));
                hub.Dispatch();
                Check.IsTrue(counts.Count == 1 && counts[0] == 1, "closed, the touches reach them again");
            }
            finally
            {
                f.console.gameObject.SetActive(false);
                DebugConsole.isOpen = false;
            }
        }

        [GameTest]
        static IEnumerator TheConsolePanelLaysOutItsPartsAndItsToggleOpensAndClosesIt(GameTestContext context)
        {
            GameObject made = context.Make("Test Console Canvas");
            made.SetActive(false);
            made.AddComponent<RectTransform>();
            made.AddComponent<Canvas>();
            DebugConsole console = made.AddComponent<DebugConsole>();
            DebugConsolePanel builder = made.AddComponent<DebugConsolePanel>();
            bool hadEvents = EventSystem.current != null;
            builder.Build(console);
            Transform madeEvents = GameScene.FindTransform("Console Event System");
            if (madeEvents != null)
                context.Keep(madeEvents.gameObject);
            Check.AreEqual(!hadEvents, madeEvents != null, "an event system made only where the scene has none");
            Check.IsTrue(console.content != null && console.layout != null && console.detailText != null, "the list, its layout and the detail text");
            Check.IsTrue(console.panel != null && !console.panel.activeSelf, "the panel, closed");
            Check.IsTrue(console.linePrefab != null && !console.linePrefab.activeSelf && console.linePrefab.GetComponent<LogLine>() != null,
                         "the inactive line prefab");
            LogLine part = console.linePrefab.GetComponent<LogLine>();
            Check.IsTrue(part.icon != null && part.messageText != null && part.tintedGraphic != null, "the line's parts");
            console.openToggle.isOn = true;
            Check.IsTrue(console.panel.activeSelf, "the toggle on opens the panel");
            console.openToggle.isOn = false;
            Check.IsTrue(!console.panel.activeSelf, "off closes it");
            yield break;
        }

        // ---- debug switches and displays

        [GameTest]
        static IEnumerator TwoTapsOnTheDebugButtonSwitchTheModeOnAndOff(GameTestContext context)
        {
            GameObject cameraObject = context.Make("Test Debug Camera");
            cameraObject.transform.position = new Vector3(0f, 0f, -10f);
            Camera camera = cameraObject.AddComponent<Camera>();
            GameObject buttonObject = context.Make("Test Debug Button");
            BoxCollider collider = buttonObject.AddComponent<BoxCollider>();
            DebugToggleButton button = buttonObject.AddComponent<DebugToggleButton>();
            button.hitCollider = collider;
            button.rayCamera = camera;
            GameObject labelObject = context.Make("Test Fps Label");
            FpsLabel label = labelObject.AddComponent<FpsLabel>();
            button.fpsDisplay = label;
            bool wasOn = DebugToggleButton.debugOn;
            bool showed = FpsLabel.showFps;
            DebugToggleButton.debugOn = false;
            try
            {
                Vector2 centre = camera.WorldToScreenPoint(Vector3.zero);
                var hit = new List<QXTouch>();
                QXTouch miss = ScriptedTouchSource.Touch(QXTouch.kBegan, new Vector2(1f, 1f));
                button.HandleTouches(new List<QXTouch> { miss });
                Check.IsTrue(!DebugToggleButton.debugOn && !miss.claimed && button.activeTouch == null,
                             "a tap beside the button does nothing and leaves the touch unclaimed");
                for (int tap = 1; tap <= 2; ++tap)
                {
                    QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, centre);
                    hit.Clear();
                    hit.Add(touch);
                    button.HandleTouches(hit);
                    bool on = tap == 1;
                    Check.AreEqual(on, DebugToggleButton.debugOn, "tap " + tap + ": the mode");
                    Check.AreEqual(on, GameController.debugHair, "tap " + tap + ": the salon's flag");
                    Check.AreEqual(on, FpsLabel.showFps, "tap " + tap + ": the frame-rate flag");
                    Check.AreEqual(on, labelObject.activeSelf, "tap " + tap + ": the frame-rate label");
                    Check.IsTrue(touch.claimed && button.activeTouch == touch, "tap " + tap + ": the touch is taken");
                    button.HandleTouches(hit);
                    Check.AreEqual(on, DebugToggleButton.debugOn, "tap " + tap + ": a held touch does not switch again");
                    touch.phase = QXTouch.kEnded;
                    button.HandleTouches(hit);
                    Check.IsTrue(!touch.claimed && button.activeTouch == null, "tap " + tap + ": the lifted touch is let go");
                }
            }
            finally
            {
                DebugToggleButton.debugOn = wasOn;
                GameController.debugHair = wasOn;
                FpsLabel.showFps = showed;
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ArrivingForwardsClearsTheDisplaysAndReturningKeepsThem(GameTestContext context)
        {
            int previous = GameSettings.previousLevel, current = GameSettings.currentLevel;
            bool showed = FpsLabel.showFps, graphed = FrameRateGraph.showGraph;
            try
            {
                // (previous level, current level) -> the displays cleared
                var arrivals = new[] {
                    new { from = -1, to = 1, cleared = true },
                    new { from = 1, to = 2, cleared = true },
                    new { from = 1, to = 1, cleared = true },
                    new { from = 2, to = 1, cleared = false },
                };
                foreach (var a in arrivals)
                {
                    GameSettings.previousLevel = a.from;
                    GameSettings.currentLevel = a.to;
                    FpsLabel.showFps = true;
                    FrameRateGraph.showGraph = true;
                    GameObject made = context.Make("Test Debug Button " + a.from + " " + a.to);
                    made.AddComponent<BoxCollider>();
                    made.AddComponent<DebugToggleButton>();
                    yield return null;
                    string what = a.from + " -> " + a.to;
                    Check.AreEqual(!a.cleared, FpsLabel.showFps, what + ": the frame-rate label's flag");
                    Check.AreEqual(!a.cleared, FrameRateGraph.showGraph, what + ": the graph's flag");
                }
            }
            finally
            {
                GameSettings.previousLevel = previous;
                GameSettings.currentLevel = current;
                FpsLabel.showFps = showed;
                FrameRateGraph.showGraph = graphed;
            }
        }

        [GameTest]
        static IEnumerator TheFrameRateLabelAveragesTheScaledRate(GameTestContext context)
        {
            GameObject made = context.Make("Test Fps Label");
            made.SetActive(false);
            FpsLabel label = made.AddComponent<FpsLabel>();
            label.text = context.Make("Test Fps Text").AddComponent<Text>();
            // time scale -> the rate shown at 30 frames a second
            var cases = new[] { new { scale = 0f, shown = "0.0" }, new { scale = 1f, shown = "30.0" }, new { scale = 0.5f, shown = "15.0" } };
            foreach (var c in cases)
            {
                label.text.text = "";
                label.timeLeft = label.interval;
                for (int frame = 0; frame < 20 && label.text.text == ""; ++frame)
                    label.Tick(1f / 30f, c.scale);
                Check.AreEqual(c.shown, label.text.text, "time scale " + c.scale);
                Check.IsTrue(label.frames == 0 && label.accumulated == 0f, "time scale " + c.scale + ": the interval starts anew");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheDebugObjectSetInstantiatesItsPrefabsOnce(GameTestContext context)
        {
            GameObject toggled = context.Make("Test Toggled Prefab");
            toggled.SetActive(false);
            GameObject persistent = context.Make("Test Persistent Prefab");
            persistent.SetActive(false);
            DebugObjectSet set = context.Make("Test Debug Set").AddComponent<DebugObjectSet>();
            set.toggled.Add(toggled);
            set.persistent.Add(persistent);
            yield return null;
            Check.IsTrue(DebugObjectSet.instance == set, "the set is the instance");
            for (int i = 1; i <= 3; ++i)
            {
                set.Toggle();
                bool on = i % 2 == 1;
                Check.AreEqual(2, set.transform.childCount, "toggle " + i + ": the prefabs made once");
                Check.AreEqual(on, DebugObjectSet.IsOn(), "toggle " + i + ": the set's state");
                Check.AreEqual(on, set.instances[0].activeSelf, "toggle " + i + ": the toggled object");
            }
        }

        // ---- the debug character picker

        // Two slots; slot 0 has two looks and two personalities (ids 7 and
        // 9), whose decks hold three voices and one.
        sealed class PickerMenu : IDebugPickerMenu
        {
            public string chosen = "";
            public int SlotCount { get { return 2; } }
            public int LookCount(int slot) { return slot == 0 ? 2 : 0; }
            public string LookName(int slot, int look) { return "look " + look; }
            public int PersonalityCount(int slot) { return slot == 0 ? 2 : 1; }
            public string PersonalityName(int slot, int personality) { return "personality " + personality; }
            public int PersonalityId(int slot, int personality) { return personality == 0 ? 7 : 9; }
            public int DeckIndexOfId(int slot, int id) { return id == 9 ? 1 : 0; }
            public int VoiceCount(int slot, int deck) { return deck == 0 ? 3 : 1; }
            public string VoiceName(int slot, int deck, int voice) { return "voice " + deck + "." + voice; }
            public void ChooseByHand(int slot, int look, int personality, int deck, int voice)
            {
                chosen = slot + "," + look + "," + personality + "," + deck + "," + voice;
            }
        }

        static DebugCharacterPicker Picker(GameTestContext context, PickerMenu menu, out OnScreenTextOverlay overlay, out TouchInput hub)
        {
            ScriptedTouchSource provider;
            hub = TouchTests.Hub(context, out provider);
            overlay = Overlay(context);
            GameObject made = context.Make("Test Debug Picker");
            made.SetActive(false);
            DebugCharacterPicker picker = made.AddComponent<DebugCharacterPicker>();
            picker.menu = menu;
            picker.overlay = overlay;
            picker.hub = hub;
            picker.SelectSlot(0);
            return picker;
        }

        static void Press(OnScreenTextOverlay overlay, string entry)
        {
            ((OverlayCounterButton)overlay.FindEntry(entry)).Press();
        }

        [GameTest]
        static IEnumerator TheShownPickerHoldsBackTouchesAndHiddenLetsThemThrough(GameTestContext context)
        {
            var menu = new PickerMenu();
            OnScreenTextOverlay overlay;
            TouchInput hub;
            DebugCharacterPicker picker = Picker(context, menu, out overlay, out hub);
            picker.Step();
            Check.IsTrue(hub.IsInputEnabled() && overlay.entries.Count == 0, "hidden, it adds nothing and leaves the input on");
            overlay.Show();
            picker.Step();
            Check.IsTrue(!hub.IsInputEnabled(), "shown, the input is off");
            Check.IsTrue(overlay.FindEntry(DebugCharacterPicker.kLookEntry) != null && overlay.FindEntry(DebugCharacterPicker.kVoiceEntry) != null,
                         "its counters are on the overlay");
            overlay.Step(true, Time.time);
            Check.IsTrue(!overlay.IsVisible(), "the overlay closed");
            picker.Step();
            Check.IsTrue(hub.IsInputEnabled(), "the next frame's step gives the input back");

            overlay.Show();
            picker.Step();
            Press(overlay, DebugCharacterPicker.kSlotEntry);
            picker.Step();
            Check.IsTrue(picker.slotIndex == 1 && picker.lookCount == 0 && picker.personalityCount == 1, "a new slot takes its line-up's counts");
            Check.AreEqual(0, overlay.entries.Count, "and starts the overlay's entries afresh");
            picker.Step();
            Check.IsTrue(overlay.FindEntry(DebugCharacterPicker.kLookEntry) == null, "a slot without looks has no look counter");
            yield break;
        }

        [GameTest]
        static IEnumerator APersonalityChangeTakesTheNewDecksVoices(GameTestContext context)
        {
            var menu = new PickerMenu();
            OnScreenTextOverlay overlay;
            TouchInput hub;
            DebugCharacterPicker picker = Picker(context, menu, out overlay, out hub);
            overlay.Show();
            picker.Step();
            Press(overlay, DebugCharacterPicker.kVoiceEntry);
            Press(overlay, DebugCharacterPicker.kVoiceEntry);
            picker.Step();
            Check.IsTrue(picker.voiceIndex == 2 && picker.voiceCount == 3, "the third voice of the first deck");
            Press(overlay, DebugCharacterPicker.kPersonalityEntry);
            picker.Step();
            Check.IsTrue(picker.personalityIndex == 1 && picker.deckIndex == 1, "the second personality's deck");
            Check.AreEqual(1, picker.voiceCount, "the new deck's voice count");
            picker.Step();
            Check.AreEqual(0, picker.voiceIndex, "the voice stays within the new deck");
            Press(overlay, DebugCharacterPicker.kLookEntry);
            picker.Step();
            ((OverlayToggle)overlay.FindEntry(DebugCharacterPicker.kLaunchEntry)).value = true;
            Action<bool> before = DebugCharacterPicker.setFinalState;
            var finalStates = new List<bool>();
            DebugCharacterPicker.setFinalState = animated => finalStates.Add(animated);
            try
            {
                picker.Step();
            }
            finally
            {
                DebugCharacterPicker.setFinalState = before;
            }
            Check.AreEqual("0,1,1,1,0", menu.chosen, "the launch toggle chooses slot, look, personality, deck and voice");
            Check.IsTrue(picker.launched && finalStates.Count == 1 && !finalStates[0], "launched, the services set to their final state");
            yield break;
        }
    }
}
