using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The salon's path flyers with their spawner, and the wall clock.
    public static class SceneryTests
    {
        // A spawner of the test's own (no entries) with one constant speed
        // curve, and an inactive flyer prefab over the salon floor's mesh.
        sealed class FlyerFixture
        {
            public FlyerSpawner spawner;
            public PathFlyer prefab;
            public LoopSoundDefinition loop;
            public Camera camera;

            public FlyerFixture(GameTestContext context)
            {
                camera = GameController.GetRoot().cameraModule.camera;
                GameObject holder = context.Make("Test Flyer Spawner");
                holder.SetActive(false);
                spawner = holder.AddComponent<FlyerSpawner>();
                spawner.speedCurves.Add(new FlyerSpeedCurve { curve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 1f)) });

                loop = SalonSoundTests.Sound<LoopSoundDefinition>(SalonSoundTests.SalonClips()[1], 1f);
                loop.fadeOutTime = 0.2f;
                GameObject flyer = context.Make("Test Flyer");
                flyer.SetActive(false);
                GameObject body = new GameObject("Test Flyer Body");
                body.transform.SetParent(flyer.transform, false);
                body.transform.localPosition = new Vector3(0f, 0.25f, 0f);
                prefab = flyer.AddComponent<PathFlyer>();
                prefab.body = body.transform;
                prefab.meshFilter = body.AddComponent<MeshFilter>();
                prefab.meshes = new[] { GameScene.FindTransform("Salon Floor").GetComponent<MeshFilter>().sharedMesh };
                prefab.bobCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.5f, 0.1f), new Keyframe(1f, 0f));
                prefab.loopSound = loop;
                spawner.flyerPrefab = prefab;
            }

            // An entry whose path runs from the middle of the salon camera's
            // view a little to the right, all of it in view.
            public FlyerEntry Entry(GameTestContext context, string name)
            {
                Transform view = camera.transform;
                Vector3 start = view.position + view.forward * 6f;
                Vector3 right = view.rotation * Vector3.right;
                GameObject pathObject = context.Make(name + " Path");
                BezierPath path = pathObject.AddComponent<BezierPath>();
                path.points = new List<Vector3> { start, start + right * 0.3f, start + right * 0.6f, start + right };
                path.modes = new List<BezierControlPointMode> { BezierControlPointMode.Free, BezierControlPointMode.Free };
                GameObject template = context.Make(name + " Template");
                template.transform.localScale = new Vector3(2f, 2f, 2f);
                var entry = new FlyerEntry();
                entry.paths = new[] { path };
                entry.template = template.transform;
                return entry;
            }

            public PathFlyer Flyer(GameTestContext context)
            {
                return context.Keep((PathFlyer)VelmoEngine.Object.Instantiate(prefab));
            }
        }

        [GameTest]
        static IEnumerator TheLoopPansWithTheScreenPlaceAndFadesTowardsTheEdges(GameTestContext context)
        {
            int width = Screen.width;
            // screen x -> pan and volume (silent at or below 0)
            var places = new[] {
                new { x = width * 0.5f, pan = 0f, volume = 1f },
                new { x = 0f, pan = -0.4f, volume = 0.5f },
                new { x = (float)width, pan = 0.4f, volume = 0.5f },
                new { x = -0.6f * width, pan = -0.4f, volume = -0.1f },
                new { x = 1.6f * width, pan = 0.4f, volume = -0.1f },
            };
            foreach (var p in places)
            {
                float pan, volume;
                PathFlyer.LoopLevels(p.x, width, out pan, out volume);
                Check.Near(p.pan, pan, 1e-5f, "x " + p.x + ": the pan");
                Check.Near(p.volume, volume, 1e-5f, "x " + p.x + ": the volume");
            }

            // a curve ending at time 0 is read at 0, not modulo 0
            var flat = new AnimationCurve(new Keyframe(0f, 0.7f));
            Check.Near(0.7f, PathFlyer.Cyclic(flat, 3.5f, PathFlyer.LastKeyTime(flat)), 1e-6f, "a curve with its last key at 0");
            var ramp = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(2f, 1f));
            Check.Near(ramp.Evaluate(0.5f), PathFlyer.Cyclic(ramp, 2.5f, 2f), 1e-6f, "a curve is read modulo its length");
            yield break;
        }

        [GameTest]
        static IEnumerator AFlyerPlaysItsLoopFromTheMiddleAndRisesInPitchOverItsJourney(GameTestContext context)
        {
            yield return SalonSoundTests.FreshSalon();
            yield return SalonSoundTests.FreeTheLoopPool();
            var f = new FlyerFixture(context);
            FlyerEntry entry = f.Entry(context, "Test Entry");
            entry.Init(f.spawner);
            Check.IsTrue(!entry.template.gameObject.activeSelf, "the entry hides its template");
            PathFlyer flyer = f.Flyer(context);
            flyer.Launch(entry, f.spawner);
            Check.IsTrue(flyer.gameObject.activeSelf, "a launched flyer is shown");
            Check.IsTrue(flyer.speed >= PathFlyer.kMinSpeed && flyer.speed <= PathFlyer.kMaxSpeed, "its speed: " + flyer.speed);
            Check.Near(flyer.speed + 0.9f, flyer.pitchBase, 1e-6f, "its pitch base");
            Check.AreEqual(new Vector3(2f, 2f, 2f), flyer.transform.localScale, "the template's scale");
            Vector3 look = flyer.body.localScale;
            Check.IsTrue(look.x >= 0.9f && look.x <= 1.1f && look.y >= 0.9f && look.y <= 1.1f && look.z == 1f, "its size: " + look);
            Check.IsTrue(flyer.meshFilter.sharedMesh == f.prefab.meshes[0], "one of its meshes");

            // From the start at speed 0.2: the pitch climbs from 0.9 to 1.1.
            flyer.speed = 0.2f;
            flyer.pitchBase = 1.1f;
            flyer.progress = 0f;
            Check.IsTrue(!flyer.UpdateFlight(), "not there yet");
            PooledSoundSource source = flyer.loopSource;
            Check.IsTrue(source != null && source.held && source.heldSound == f.loop, "the loop is held");
            Check.Near(1f, source.volumeScale, 0.02f, "full volume in the middle of the screen");
            Check.Near(0f, source.source.panStereo, 0.01f, "no pan in the middle");
            Check.Near(0.9f, source.source.pitch, 0.01f, "the starting pitch");
            Check.Near(0.25f, flyer.body.localPosition.y, 0.01f, "the bob starts at the rest height");
            flyer.progress = 1f;
            Check.IsTrue(flyer.UpdateFlight(), "at the end it reports its arrival");
            Check.Near(1.1f, source.source.pitch, 1e-3f, "the end's pitch");
            Check.Near(flyer.transform.position.x, entry.paths[0].GetPoint(1f).x, 1e-4f, "at the end of the path");

            flyer.Launch(entry, f.spawner);
            Check.IsTrue(flyer.progress < 0.01f && flyer.age < 0.1f, "a second launch starts again from the beginning");

            GameController root = GameController.GetRoot();
            root.IsFinishing = true;
            try
            {
                float progress = flyer.progress;
                float renewed = source.lastRenewTime;
                for (int frame = 0; frame < 12; ++frame)
                {
                    yield return null;
                    flyer.UpdateFlight();
                }
                Check.IsTrue(flyer.progress > progress, "the flyer keeps moving through the finish");
                Check.IsTrue(source.lastRenewTime == renewed, "its loop is no longer renewed");
                Check.IsTrue(!source.held || source.source.volume == 0f, "and has faded out");
            }
            finally
            {
                root.IsFinishing = false;
            }
        }

        [GameTest]
        static IEnumerator AFlyerWhoseCurvesEndAtTimeZeroStillArrives(GameTestContext context)
        {
            yield return SalonSoundTests.FreshSalon();
            var f = new FlyerFixture(context);
            f.spawner.speedCurves[0].curve = new AnimationCurve(new Keyframe(0f, 5f));
            f.prefab.bobCurve = new AnimationCurve(new Keyframe(0f, 0.05f));
            FlyerEntry entry = f.Entry(context, "Test Flat Entry");
            entry.Init(f.spawner);
            PathFlyer flyer = f.Flyer(context);
            flyer.Launch(entry, f.spawner);
            flyer.speed = 0.2f;
            bool arrived = false;
            for (int frame = 0; frame < 90 && !arrived; ++frame)
            {
                yield return null;
                arrived = flyer.UpdateFlight();
                Check.IsTrue(!float.IsNaN(flyer.progress) && !float.IsNaN(flyer.body.localPosition.y), "frame " + frame + ": finite");
            }
            Check.IsTrue(arrived, "the flyer arrives: " + flyer.progress);
            Check.Near(0.3f, flyer.body.localPosition.y, 1e-4f, "the bob reads its curve at 0");
        }

        [GameTest]
        static IEnumerator TheSpawnerPoolsItsFlyersAndLaunchesOneAtATimePerEntry(GameTestContext context)
        {
            yield return SalonSoundTests.FreshSalon();
            var f = new FlyerFixture(context);
            f.spawner.entries.Add(f.Entry(context, "Test Entry A"));
            f.spawner.entries.Add(f.Entry(context, "Test Entry B"));
            float made = Time.time;
            f.spawner.gameObject.SetActive(true);
            Check.AreEqual(4, f.spawner.pool.Count, "two entries of two instances: four pooled flyers");
            foreach (PathFlyer pooled in f.spawner.pool)
                Check.IsTrue(!pooled.gameObject.activeSelf && pooled.transform.parent == f.spawner.transform &&
                             Vector3.Distance(pooled.transform.position, Vector3.down * 42f) < 1e-4f,
                             "a pooled flyer waits hidden under the spawner");
            foreach (FlyerEntry entry in f.spawner.entries)
                Check.IsTrue(entry.nextTime >= made + 5f && entry.nextTime <= made + 8f, "the first launch in 5 to 8 s: " + (entry.nextTime - made));

            int fewest = f.spawner.pool.Count;
            int launches = 0, arrivals = 0;
            for (int frame = 0; frame < 40; ++frame)
            {
                foreach (FlyerEntry entry in f.spawner.entries)
                {
                    // Launch at once, and each flyer arrives on its second frame.
                    if (entry.active.Count == 0 && entry.nextTime > Time.time && !float.IsInfinity(entry.nextTime))
                        entry.nextTime = Time.time - 1f;
                    foreach (PathFlyer flying in entry.active)
                        flying.progress = 1f;
                }
                var flyingBefore = new int[2];
                for (int e = 0; e < 2; ++e)
                    flyingBefore[e] = f.spawner.entries[e].active.Count;
                yield return null;
                for (int e = 0; e < 2; ++e)
                {
                    FlyerEntry entry = f.spawner.entries[e];
                    Check.IsTrue(entry.active.Count <= 1, "one flyer at a time per entry");
                    if (flyingBefore[e] == 1 && entry.active.Count == 0)
                    {
                        arrivals += 1;
                        float wait = entry.nextTime - Time.time;
                        Check.IsTrue(wait >= 5f - 1e-3f && wait <= 10f, "the next launch 5 to 10 s after an arrival: " + wait);
                    }
                    if (entry.active.Count == 1)
                    {
                        Check.IsTrue(float.IsPositiveInfinity(entry.nextTime), "nothing planned while one flies");
                        if (flyingBefore[e] == 0)
                            launches += 1;
                    }
                }
                fewest = Math.Min(fewest, f.spawner.pool.Count);
            }
            Check.IsTrue(launches >= 4 && arrivals >= 4, "flyers went and came: " + launches + " launches, " + arrivals + " arrivals");
            Check.AreEqual(2, fewest, "the pool never holds fewer than two");
        }

        [GameTest]
        static IEnumerator TheFrameRateGraphSamplesEveryFifthFrameAndWraps(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            Renderer floor = GameScene.FindTransform("Salon Floor").GetComponent<Renderer>();
            GameObject made = context.Make("Test Frame Rate Graph");
            made.SetActive(false);
            made.AddComponent<MeshFilter>();
            made.AddComponent<MeshRenderer>().sharedMaterial = floor.sharedMaterial;
            FrameRateGraph graph = made.AddComponent<FrameRateGraph>();
            graph.sampleCount = 3;
            graph.propertyPrefix = "_TestSample";
            bool wasOn = DebugToggleButton.debugOn;
            DebugToggleButton.debugOn = true;
            try
            {
                made.SetActive(true);
                Check.IsTrue(graph.enabled, "the debug mode enables the graph");
                yield return null;
                Check.IsTrue(graph.graphMaterial != null && graph.propertyIds.Length == 3, "started with its properties");
                graph.enabled = false;
            }
            finally
            {
                DebugToggleButton.debugOn = wasOn;
            }
            graph.writeIndex = 0;
            graph.accumulated = 0f;
            var written = new List<int>();
            for (int frame = 0; frame < 20; ++frame)
            {
                // Each sample's frames take their own time: 1/10, 1/20, 1/40, 1/80 s.
                float deltaTime = 1f / (10f * (1 << (frame / 5)));
                graph.Step(deltaTime, frame);
                if (graph.accumulated == 0f)
                    written.Add(frame);
            }
            Check.AreEqual("4,9,14,19", string.Join(",", written.ConvertAll(n => n.ToString()).ToArray()), "the sampled frames");
            Check.AreEqual(1, graph.writeIndex, "the fourth sample wrapped to the first slot");
            Check.Near(80f, graph.graphMaterial.GetFloat("_TestSample0"), 0.01f, "the first slot holds the fourth sample");
            Check.Near(20f, graph.graphMaterial.GetFloat("_TestSample1"), 0.01f, "the second sample's rate");
            Check.Near(40f, graph.graphMaterial.GetFloat("_TestSample2"), 0.01f, "the third sample's rate");

            GameObject hidden = context.Make("Test Hidden Graph");
            hidden.SetActive(false);
            MeshRenderer hiddenRenderer = hidden.AddComponent<MeshRenderer>();
            FrameRateGraph off = hidden.AddComponent<FrameRateGraph>();
            hidden.SetActive(true);
            Check.IsTrue(!off.enabled && !hiddenRenderer.enabled, "without the debug mode the graph and its renderer are off");
        }

        [GameTest]
        static IEnumerator TheSalonsDataHoldsItsFlyersClockGraphAndOverlay(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            FlyerSpawner spawner = FlyerSpawner.Instance;
            Check.IsTrue(spawner != null && spawner.entries.Count == 2, "the spawner with its two entries");
            int active = spawner.entries[0].active.Count + spawner.entries[1].active.Count;
            Check.AreEqual(4, spawner.pool.Count + active, "two flyers an entry");
            Check.AreEqual(2, spawner.speedCurves.Count, "two speed curves");
            foreach (FlyerEntry entry in spawner.entries)
            {
                Check.IsTrue(entry.paths.Length == 1 && entry.paths[0].CurveCount == 2, "an entry's window path of two curves");
                Check.IsTrue(entry.template != null && !entry.template.gameObject.activeSelf, "its hidden template");
            }
            PathFlyer flyer = spawner.flyerPrefab;
            Check.IsTrue(flyer.meshes.Length == 2 && flyer.loopSound != null && flyer.bobCurve.length > 1 && flyer.nightObjects.Length == 1,
                         "the flyer's mesh variants, loop, bob curve and night light");
            WallClock clock = GameScene.FindTransform("Wall Clock").GetComponent<WallClock>();
            Check.IsTrue(clock.hourHand != null && clock.minuteHand != null && clock.secondHand != null, "the clock's hands");
            int minute = GameClock.Now.Minute;
            Check.IsTrue(clock.minutes.shown == minute || clock.minutes.shown == (minute + 59) % 60,
                         "the clock shows the game clock's minute: " + clock.minutes.shown);
            FrameRateGraph graph = GameScene.FindTransform("Frame Rate Graph").GetComponent<FrameRateGraph>();
            Check.IsTrue(!graph.enabled && !graph.GetComponent<Renderer>().enabled, "without the debug mode the graph is hidden");
            Check.IsTrue(OnScreenTextOverlay.Instance != null && !OnScreenTextOverlay.Instance.IsVisible(), "the scene's overlay, closed");
        }

        // ---- the wall clock

        static WallClock Clock(GameTestContext context)
        {
            GameObject made = context.Make("Test Wall Clock");
            made.SetActive(false);
            WallClock clock = made.AddComponent<WallClock>();
            foreach (string hand in new[] { "Hour", "Minute", "Second" })
            {
                var child = new GameObject("Test " + hand + " Hand");
                child.transform.SetParent(made.transform, false);
            }
            clock.hourHand = made.transform.GetChild(0);
            clock.minuteHand = made.transform.GetChild(1);
            clock.secondHand = made.transform.GetChild(2);
            return clock;
        }

        static void CheckTurn(float expectedDegrees, Quaternion actual, string what)
        {
            Check.IsTrue(1f - Mathf.Abs(Quaternion.Dot(Quaternion.Euler(expectedDegrees, 0f, 0f), actual)) < 1e-6f,
                         what + ": " + actual.eulerAngles);
        }

        [GameTest]
        static IEnumerator TheClockShowsTheGameClocksTimeAndTicksOnItsFirstFrame(GameTestContext context)
        {
            var pinned = new DateTime(2026, 12, 19, 10, 15, 30, 500);
            Check.Near(-307.75f, WallClock.HourAngle(pinned.AddMilliseconds(-500)), 1e-3f, "the hour hand at 10:15:30");
            Func<DateTime> before = GameClock.now;
            GameClock.now = () => pinned;
            try
            {
                WallClock clock = Clock(context);
                clock.gameObject.SetActive(true);
                yield return null;
                float firstFrame = Time.time;
                Check.AreEqual(30, clock.seconds.shown, "the second hand ticked to the current second on its first frame");
                Check.AreEqual(15, clock.minutes.shown, "the minute hand too");
                Check.Near(firstFrame, clock.seconds.tickStart, 1e-4f, "the tick started on the first frame");
                CheckTurn(-180f, clock.seconds.to, "the second hand's target");
                CheckTurn(-90f, clock.minutes.to, "the minute hand's target");
                CheckTurn(WallClock.HourAngle(pinned), clock.hourHand.localRotation, "the hour hand");
                yield return GameTestContext.WaitUntil(() => Time.time - firstFrame > 0.6f, "the tick curves' ends", 60);
                CheckTurn(-180f, clock.secondHand.localRotation, "the second hand reached its mark");
                CheckTurn(-90f, clock.minuteHand.localRotation, "the minute hand reached its mark");

                pinned = pinned.AddSeconds(1);
                yield return null;
                Check.AreEqual(31, clock.seconds.shown, "the next second ticks");
                CheckTurn(-180f, clock.seconds.from, "from where the hand stood");
                CheckTurn(-186f, clock.seconds.to, "to the next mark");
                Check.AreEqual(15, clock.minutes.shown, "the minute hand waits for its minute");
            }
            finally
            {
                GameClock.now = before;
            }
        }

        // ---- the menu's debug aids

        [GameTest]
        static IEnumerator TheMenusDebugButtonShowsItsFrameRateLabel(GameTestContext context)
        {
            // Arriving from the loader, as the game does (the test data's
            // loader marks no level of its own).
            GameSettings.SetLevel(GameScenes.Loader);
            Application.LoadLevel(GameScenes.Menu);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu && GameScene.FindTransform("Debug Button") != null,
                                                   "the menu and its debug button", 30);
            yield return null;
            DebugToggleButton button = GameScene.FindTransform("Debug Button").GetComponent<DebugToggleButton>();
            Check.IsTrue(button.fpsDisplay != null && button.fpsDisplay.text != null, "the button knows the label, which has its text");
            Check.IsTrue(!button.fpsDisplay.gameObject.activeSelf, "with the debug mode off, the label is off");
            bool showed = FpsLabel.showFps;
            try
            {
                button.SetDisplays(true, false);
                Check.IsTrue(FpsLabel.showFps && button.fpsDisplay.gameObject.activeSelf, "the debug mode shows it");
                yield return GameTestContext.WaitUntil(() => button.fpsDisplay.text.text != "", "the label's first rate", 30);
                Check.Near(30f, float.Parse(button.fpsDisplay.text.text, System.Globalization.CultureInfo.InvariantCulture), 0.5f,
                           "thirty frames a second of game time");
            }
            finally
            {
                FpsLabel.showFps = showed;
            }
            yield return SalonRootTests.LoadSalon();
        }
    }
}
