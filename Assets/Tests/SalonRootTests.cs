using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class SalonRootTests
    {
        // Loads the salon afresh and waits for its root's first frame.
        internal static IEnumerator LoadSalon()
        {
            GameController before = GameController.GetRoot();
            Application.LoadLevel(GameScenes.Salon);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Salon && GameController.GetRoot() != null &&
                                                         !ReferenceEquals(GameController.GetRoot(), before),
                                                   "the salon and its new root", 30);
            yield return GameTestContext.WaitUntil(() => GameController.GetRoot().timeOfDay.materialA != null,
                                                   "the root's first frame", 10);
        }

        // The salon past its customer's entrance: every step run, the camera
        // at rest and the screen cover open.
        internal static IEnumerator LoadSalonAfterEntrance()
        {
            yield return LoadSalon();
            GameController root = GameController.GetRoot();
            yield return GameTestContext.WaitUntil(() => root.salonModuleA.running, "the entrance to start", 10);
            EntranceSequence entrance = root.salonModuleA;
            float late = Time.time + 100f;
            entrance.clock = () => late;
            entrance.Step();
            root.finishButton.fader.Step(100f);
            root.finishButton.fader.Step(100f);
            Check.IsTrue(!entrance.running && !root.finishButton.fader.IsShown(), "the entrance is over");
        }

        // After the entrance, half a second more for the customer to settle.
        internal static IEnumerator LoadSalonAtRest()
        {
            yield return LoadSalonAfterEntrance();
            for (int frame = 0; frame < 15; ++frame)
                yield return null;
        }

        // The customer's strand rooted furthest right.
        internal static HairStrand OutermostRightStrand(SalonCharacter customer)
        {
            HairStrand strand = customer.strands[0];
            foreach (HairStrand s in customer.strands)
                if (s.transform.position.x > strand.transform.position.x)
                    strand = s;
            return strand;
        }

        // The salon's hub with a scripted provider in place of the touch manager.
        internal static IEnumerator ScriptTheSalonsTouches(ScriptedTouchSource[] provider)
        {
            TouchInput hub = TouchInput.Instance;
            yield return GameTestContext.WaitUntil(() => hub.started, "the salon's touch hub to start", 10);
            Check.IsTrue(hub.touchSource is QXTouchManager, "the salon's data forces the touch manager");
            provider[0] = new ScriptedTouchSource(hub);
            hub.touchSource = provider[0];
        }

        [GameTest]
        static IEnumerator TheSalonsRootMakesItsModulesAndPreparesItsComponents(GameTestContext context)
        {
            yield return LoadSalon();
            GameController root = GameController.GetRoot();
            // Stored before the root (it refers to them), they wake first and are still driven.
            foreach (string name in new[] { "Screen Cover", "Salon Tuning" })
                Check.IsTrue(RootRegistry.listeners.Exists(l => l.name == name), name + " is a listener of the salon's root");
            var expected = new List<ManagedModule> { root.salonModuleA, root.cameraModule, root.stationModule, root.soundSetModule, root.musicPlayer, root.materialsModule, root.salonModuleE, root.customerModule, root.shadingModule, root.toolShelf.scroller, root.toolShelf };
            Check.AreEqual(expected.Count, root.modules.Count, "the modules attached");
            for (int i = 0; i < expected.Count; ++i)
                Check.IsTrue(ReferenceEquals(expected[i], root.modules[i]) && expected[i].owner == root, "module " + i + " in creation order");
            Check.IsTrue(root.cameraModule.camera == GameScene.FindTransform("Salon Camera").GetComponent<Camera>(), "the camera module holds the salon camera");
            Check.AreEqual(4, root.stationModule.stations.Count, "four stations");
            Check.AreEqual(1, root.stationModule.current.id, "the start station setter chose station 1");
            Check.Near(1f / 3f, root.stationModule.viewMover.target, 1e-6f, "the view heads for the second station");

            GradientSelector gradients = root.salonModuleE;
            Check.AreEqual(2, gradients.presets.Length, "the salon's two gradient presets");
            Check.IsTrue(GameSettings.GetGameSettings().currentGradient == gradients.Current.gradient, "the first preset is the shared gradient");
            Color dark = gradients.presets[0].gradient.Evaluate(0f), light = gradients.presets[0].gradient.Evaluate(1f);
            Check.IsTrue(light.r > dark.r && dark.a == 1f, "a preset's colours run from its first key to its last: " + dark + " " + light);

            HairSettings hair = root.hairSettings;
            Check.AreEqual(80, hair.cutPiecePool.entries.Length, "the cut-piece pool has a slot per piece");
            Check.IsTrue(System.Array.TrueForAll(hair.pieceRecords, r => r.free), "every piece record starts free");
            Check.AreEqual(HairSettings.StrandCutLimitFor(GameSettings.hairPointsPerStrand), hair.strandCutLimit, "the strand-cut limit");
            Check.AreEqual(HairSettings.PiecesPerPassFor(GameSettings.GetGameSettings().maxCutPieces), hair.piecesPerPassLimit, "the pieces-per-pass limit");
            // (points per strand -> cut limit), (cut-piece limit -> pieces per pass)
            int[,] limits = { { 18, 13, 15, 6 }, { 12, 9, 1, 0 }, { 4, 3, 10, 4 } };
            for (int i = 0; i < limits.GetLength(0); ++i)
            {
                Check.AreEqual(limits[i, 1], HairSettings.StrandCutLimitFor(limits[i, 0]), limits[i, 0] + " points per strand");
                Check.AreEqual(limits[i, 3], HairSettings.PiecesPerPassFor(limits[i, 2]), limits[i, 2] + " cut pieces");
            }
            hair.frameFlag = true;
            yield return null;
            Check.IsTrue(!hair.frameFlag, "the late update clears the hair's frame flag");

            Check.Near(Time.deltaTime, FrameClock.deltaTime, 0f, "the clock holds the frame's delta");
            Check.Near(Time.time, FrameClock.time, 0f, "and its time");
            Check.AreEqual(GameScenes.Salon, GameSettings.currentLevel, "the settings know the salon is on");
        }

        [GameTest]
        static IEnumerator TheFirstClockValueIsTheLoadingFrames(GameTestContext context)
        {
            yield return LoadSalon();
            GameController salon = GameController.GetRoot();
            object savedRoot = RootRegistry.root;
            List<ManagedBehaviour> savedListeners = RootRegistry.listeners;
            GameObject made = context.Make("Test Game Controller");
            made.SetActive(false);
            var root = made.AddComponent<GameController>();
            root.particleEffects = made.AddComponent<ParticleEffectsManager>();
            root.particleEffects.pools = new ParticlePool[0];
            root.hairSettings = new HairSettings { poolSize = 0 };
            root.cameraModule = new CameraSetup { camera = salon.cameraModule.camera };
            root.timeOfDay = made.AddComponent<TimeOfDay>();
            root.salonModuleE = new GradientSelector { presets = salon.salonModuleE.presets };
            try
            {
                FrameClock.deltaTime = -1f;
                made.SetActive(true);
                Check.Near(Time.deltaTime, FrameClock.deltaTime, 0f, "published by the initialisation, before any update");
                Check.IsTrue(root.hairSettings.cutPiecePool != null, "the initialisation prepared the cut pieces");
            }
            finally
            {
                RootRegistry.root = savedRoot;
                RootRegistry.listeners = savedListeners;
            }
        }

        [GameTest]
        static IEnumerator PausingAndResumingBothChooseTheWeatherAnew(GameTestContext context)
        {
            yield return LoadSalon();
            GameController root = GameController.GetRoot();
            foreach (bool pausing in new[] { true, false })
            {
                TimeOfDay.lastWeatherTime = 5f;
                root.ApplicationPause(pausing);
                Check.Near(-10000f, TimeOfDay.lastWeatherTime, 0f, "the weather timer after " + (pausing ? "pausing" : "resuming"));
                Check.AreEqual(pausing, root.paused, "the pause flag");
            }
        }

        // Where a holder shows on screen: its tray is seen through the shelf camera.
        internal static Vector2 HolderPoint(string holder)
        {
            return ScreenPoint(GameController.GetRoot().toolShelf.scroller.shelfCamera, GameScene.FindTransform(holder).position);
        }

        internal static Vector2 ScreenPoint(Camera camera, Vector3 world)
        {
            Vector3 screen = camera.WorldToScreenPoint(world);
            return new Vector2(screen.x, screen.y);
        }

        internal static QXTouch Touch(QXTouch touch, int phase, Vector2 at)
        {
            touch.phase = phase;
            touch.position = at;
            return touch;
        }

        [GameTest]
        static IEnumerator AReleaseOverTheFinishButtonFadesOnceAndLoadsTheMenu(GameTestContext context)
        {
            yield return LoadSalonAfterEntrance();
            var provider = new ScriptedTouchSource[1];
            yield return ScriptTheSalonsTouches(provider);
            GameController root = GameController.GetRoot();
            FinishButton finish = root.finishButton;
            Camera camera = root.cameraModule.camera;
            Vector2 onButton = ScreenPoint(camera, finish.transform.position);
            Vector2 offButton = ScreenPoint(camera, finish.transform.position + new Vector3(0.6f, 0.6f, 0f));

            // A press, a slide off and a release elsewhere: no finish.
            var touch = new QXTouch();
            touch.Begin(0, onButton, Time.time);
            provider[0].Queue(touch);
            yield return null;
            Check.IsTrue(finish.activeTouch == touch && touch.claimed, "the press took the touch");
            Check.IsTrue(finish.button.heldOver, "the button shows it is pressed");
            provider[0].Queue(Touch(touch, QXTouch.kMoved, offButton));
            yield return null;
            Check.IsTrue(!finish.button.heldOver, "slid off the button");
            provider[0].Queue(Touch(touch, QXTouch.kEnded, offButton));
            yield return null;
            Check.IsTrue(finish.activeTouch == null && !root.IsFinishing, "a release elsewhere does not finish");

            // A tap: the fade starts; a second tap starts no second one.
            var tap = new QXTouch();
            tap.Begin(1, onButton, Time.time);
            provider[0].Queue(tap);
            yield return null;
            provider[0].Queue(Touch(tap, QXTouch.kEnded, onButton));
            yield return null;
            Check.IsTrue(root.IsFinishing, "a tap finishes");
            Check.IsTrue(finish.fader.fadeActive && finish.fader.fadingIn && finish.fader.IsShown(), "the cover fades in");
            Check.IsTrue(!TouchInput.Instance.IsInputEnabled(), "touch input is off");
            Check.IsTrue(root.stationModule.locked, "the stations are locked");
            float level = finish.fader.Level;
            root.Finish();
            Check.Near(level, finish.fader.Level, 0f, "a second finish does not restart the fade");
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu, "the fade's end to load the menu", 60);
            Check.IsTrue(GameController.GetRoot() == null, "the salon's root is gone with its scene");
        }

        [GameTest]
        static IEnumerator TheSalonShowsTheLooksOfItsClock(GameTestContext context)
        {
            System.Func<System.DateTime> before = GameClock.now;
            GameClock.now = () => new System.DateTime(2026, 1, 10, 20, 30, 0);
            TimeOfDay.ForceNewWeather();
            try
            {
                yield return LoadSalon();
                TimeOfDay time = GameController.GetRoot().timeOfDay;
                MaterialsModule materials = GameController.GetRoot().materialsModule;
                Check.AreEqual(20, TimeOfDay.hour, "the hour of the game's clock");
                Check.AreEqual(1, TimeOfDay.month, "its month");
                Check.IsTrue(time.bandInstance != null && time.bandInstance.gameObject.name.StartsWith("Look Evening"),
                             "the evening band's look is placed");
                Check.IsTrue(materials.meshFilter.sharedMesh == time.bandInstance.mesh && materials.meshFilter.sharedMesh != null,
                             "the window shows the band's mesh");
                Check.IsTrue(time.weatherInstance != null, "a weather look is placed");
                Color band = time.bandInstance.color, weather = time.weatherInstance.color;
                Color a = materials.materialA.color;
                Check.IsTrue(Mathf.Abs(a.r - band.r * weather.r) < 1e-4f && Mathf.Abs(a.b - band.b * weather.b) < 1e-4f,
                             "the window is the band's colour tinted by the weather's: " + a);
                Check.IsTrue(materials.materialB.color == weather, "the frame takes the weather's colour");
                Check.IsTrue(TimeOfDay.lightsOn, "the evening wants lights");
            }
            finally
            {
                GameClock.now = before;
            }
        }
    }
}
