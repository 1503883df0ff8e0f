using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class StationHandleTests
    {
        // The hub's camera looking along -z from z 20, a handle box at its first
        // stop (x 0) with the last stop at x 2, all at z 0.
        static StationHandle MakeHandle(GameTestContext context)
        {
            TouchHubFixture.MakeTouchHub(context, "Handle");
            GameObject made = context.Make("Station Handle");
            made.AddComponent<BoxCollider>();
            StationHandle handle = made.AddComponent<StationHandle>();
            handle.firstStop = context.Make("First Stop").transform;
            handle.lastStop = context.Make("Last Stop").transform;
            handle.lastStop.position = new Vector3(2f, 0f, 0f);
            return handle;
        }

        static QXTouch TouchAt(Vector3 world)
        {
            Vector3 screen = TouchInput.InputCamera.WorldToScreenPoint(world);
            return new QXTouch { phase = QXTouch.kBegan, position = new Vector2(screen.x, screen.y) };
        }

        static void Frame(StationHandle handle, QXTouch touch, Vector3 world)
        {
            Vector3 screen = TouchInput.InputCamera.WorldToScreenPoint(world);
            touch.position = new Vector2(screen.x, screen.y);
            handle.OnTouches(new List<QXTouch> { touch });
            handle.Step();
            if (touch.phase == QXTouch.kBegan)
                touch.phase = QXTouch.kMoved;
        }

        [GameTest]
        static IEnumerator ThePressedHandleFollowsTheFingerBetweenItsStopsAndReportsItsPlaceAndMotion(GameTestContext context)
        {
            StationHandle handle = MakeHandle(context);
            yield return null;
            handle.Step();
            Check.IsTrue(!handle.Held && handle.NormalisedPosition == 1f && handle.motion == 0f, "at rest on its first stop: 1, not held");

            QXTouch beside = TouchAt(new Vector3(1.5f, 1.5f, 0f));
            Frame(handle, beside, new Vector3(1.5f, 1.5f, 0f));
            Check.IsTrue(!handle.Held && !beside.claimed, "a touch beside the handle does not take it");

            QXTouch touch = TouchAt(Vector3.zero);
            Frame(handle, touch, Vector3.zero);
            Check.IsTrue(handle.Held && touch.claimed, "pressed, it is held");
            var steps = new[] {
                new { x = 0.04f, position = 0.98f, motion = 0.02f, name = "a small pull" },
                new { x = 1f, position = 0.5f, motion = 0.48f, name = "half way" },
                new { x = 3f, position = 0f, motion = 0.5f, name = "past the last stop it stops there" },
                new { x = 3f, position = 0f, motion = 0f, name = "held still" },
                new { x = -1f, position = 1f, motion = 1f, name = "back past the first stop" },
            };
            foreach (var s in steps)
            {
                Frame(handle, touch, new Vector3(s.x, 0.3f, 0f));
                Check.Near(s.position, handle.NormalisedPosition, 1e-4f, s.name + ": its place");
                Check.Near(s.motion, handle.motion, 1e-4f, s.name + ": the frame's motion");
                Check.Near(0f, handle.transform.position.y, 1e-6f, s.name + ": it moves along x only");
            }
            Frame(handle, touch, new Vector3(1f, 0f, 0f));
            touch.phase = QXTouch.kEnded;
            Frame(handle, touch, new Vector3(1f, 0f, 0f));
            Check.IsTrue(!handle.Held, "lifted, it is let go");
            Check.Near(0.5f, handle.NormalisedPosition, 1e-4f, "where it was let go");
        }

        [GameTest]
        static IEnumerator TheChairReadsTheStationsHandle(GameTestContext context)
        {
            StationHandle handle = MakeHandle(context);
            var stations = new StationModule();
            Check.IsTrue(!stations.HandleHeld && stations.HandlePosition == 1f && stations.HandleMotion == 0f,
                         "without a handle: never held, at its first stop, still");
            stations.handle = handle;
            GameObject chairObject = context.Make("Chair");
            ChairLift chair = chairObject.AddComponent<ChairLift>();
            chair.seatPart = context.Make("Seat").transform;
            chair.Init(stations, null, null, null);
            yield return null;

            QXTouch touch = TouchAt(Vector3.zero);
            Frame(handle, touch, Vector3.zero);
            Frame(handle, touch, new Vector3(0.5f, 0f, 0f));
            Check.IsTrue(chair.handleHeld(), "the chair sees the held handle");
            Check.Near(0.75f, chair.handlePosition(), 1e-4f, "its place");
            Check.Near(0.25f, chair.handleMotion(), 1e-4f, "its motion");
        }

        [GameTest]
        static IEnumerator TheSalonsHandleIsDraggedAlongItsTrackAndTheChairFeelsIt(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAfterEntrance();
            var provider = new ScriptedTouchSource[1];
            yield return SalonRootTests.ScriptTheSalonsTouches(provider);
            GameController root = GameController.GetRoot();
            StationHandle handle = root.stationModule.handle;
            ChairLift chair = root.customerModule.spawned.chair;
            Check.IsTrue(handle != null && chair != null, "the salon has a handle and a chair");
            Check.Near(1f, handle.NormalisedPosition, 1e-4f, "the handle starts on its first stop");
            Camera camera = root.cameraModule.camera;
            Vector3 start = handle.transform.position;
            Vector3 end = handle.lastStop.position;
            var touch = new QXTouch();
            Vector2 at = SalonRootTests.ScreenPoint(camera, start);
            touch.Begin(0, at, Time.time);
            provider[0].Queue(touch);
            yield return null;
            Check.IsTrue(touch.claimed && handle.Held && chair.handleHeld(), "pressed, the handle is held and the chair knows it");
            for (int i = 1; i <= 4; ++i)
            {
                at = SalonRootTests.ScreenPoint(camera, Vector3.Lerp(start, end, i / 8f));
                provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, at));
                yield return null;
            }
            Check.Near(0.5f, chair.handlePosition(), 0.02f, "dragged half way along the track");
            Check.IsTrue(chair.handleMotion() > 0.05f, "the chair feels the frame's pumping");
            provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kEnded, at));
            yield return null;
            Check.IsTrue(!handle.Held && !chair.handleHeld(), "lifted, the handle is let go");
            // Later tests start from the loader.
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "the loader again", 60);
        }
    }
}
