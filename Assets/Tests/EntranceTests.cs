using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class EntranceTests
    {
        // An entrance whose steps write their names down, over a camera and
        // a station standing 0.5 off, on a clock the test moves.
        sealed class Stage
        {
            public float now = 20f;
            public readonly List<string> steps = new List<string>();
            public readonly List<float> reveals = new List<float>();
            public readonly EntranceSequence entrance = new EntranceSequence();
            public readonly Transform camera;

            public Stage(GameTestContext context, AnimationCurve curve)
            {
                camera = context.Make("Salon Camera").transform;
                camera.localPosition = new Vector3(1f, 2f, 10f);
                camera.localRotation = Quaternion.Euler(0f, 180f, 0f);
                entrance.cameraModule = new CameraSetup { camera = camera.gameObject.AddComponent<Camera>() };
                entrance.stationModule = new StationModule();
                entrance.stationModule.stations.Add(new Station { id = 1, cameraOffset = 0.5f });
                entrance.stationModule.current = entrance.stationModule.stations[0];
                entrance.entranceCurve = curve;
                entrance.clock = () => now;
                entrance.reveal = () => steps.Add("reveal");
                entrance.resetStripHandle = () => steps.Add("strip handle");
                entrance.showStrip = () => steps.Add("strip show");
                entrance.resetButton = () => steps.Add("button reset");
                entrance.enterCharacter = () => steps.Add("enter");
                entrance.activateStations = () => steps.Add("stations");
                entrance.setStripReveal = reveals.Add;
            }

            public string Frame(float dt)
            {
                steps.Clear();
                now += dt;
                entrance.Step();
                return string.Join(", ", steps.ToArray());
            }
        }

        [GameTest]
        static IEnumerator ALongFirstFrameRunsTheEarlyStepsInOrderAndEachStepOnce(GameTestContext context)
        {
            var curve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(2f, 1f));
            var stage = new Stage(context, curve);
            Check.AreEqual("", stage.Frame(0f), "nothing runs before the entrance starts");
            stage.entrance.Start();
            var frames = new[] {
                new { dt = 0f, steps = "" },
                new { dt = 0.3f, steps = "reveal, strip handle, strip show, button reset" },
                new { dt = 0.3f, steps = "" },
                new { dt = 0.39f, steps = "" },
                new { dt = 0.02f, steps = "enter" },
                new { dt = 0.02f, steps = "" },
                new { dt = 0.6f, steps = "stations" },
                new { dt = 2.6f, steps = "" },
            };
            float t = 0f;
            foreach (var f in frames)
            {
                t += f.dt;
                Check.AreEqual(f.steps, stage.Frame(f.dt), "at " + t + " s");
                Check.Near(1f - curve.Evaluate(t), stage.reveals[stage.reveals.Count - 1], 1e-4f, "the strip's reveal at " + t + " s");
            }
            Check.IsTrue(!stage.entrance.running, "past its end time the entrance stops");
            int reveals = stage.reveals.Count;
            stage.Frame(1f);
            Check.AreEqual(reveals, stage.reveals.Count, "a stopped entrance does nothing");
            yield break;
        }

        [GameTest]
        static IEnumerator TheCameraSwingsInFromTheStationsOffsetToItsRest(GameTestContext context)
        {
            var stage = new Stage(context, new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f)));
            Vector3 restPosition = stage.camera.localPosition;
            Quaternion restRotation = stage.camera.localRotation;
            stage.entrance.Start();
            stage.Frame(0f);
            PathTests.Near(restPosition + new Vector3(0.5f, 0f, 0f), stage.camera.localPosition, "it starts the station's offset along x");
            float turned = Quaternion.Angle(restRotation, stage.camera.localRotation);
            Check.IsTrue(turned >= 1f - 1e-3f && turned <= 5f + 1e-3f, "turned 1 to 5 degrees: " + turned);
            stage.Frame(0.5f);
            PathTests.Near(restPosition + new Vector3(0.25f, 0f, 0f), stage.camera.localPosition, "half way at half the curve");
            stage.Frame(0.7f);
            PathTests.Near(restPosition, stage.camera.localPosition, "at rest when the curve ends at 1");
            Check.IsTrue(Quaternion.Angle(restRotation, stage.camera.localRotation) < 1e-3f, "facing as it was");
            yield break;
        }

        [GameTest]
        static IEnumerator StationsWaitForTheEntrance(GameTestContext context)
        {
            var stations = new StationModule();
            stations.stations.Add(new Station { id = 1 });
            stations.stations.Add(new Station { id = 4 });
            stations.switchedOn = false;
            stations.SelectStation(4);
            Check.IsTrue(stations.current == null, "switched off, no station is chosen");
            stations.switchedOn = true;
            stations.SelectStation(4);
            Check.IsTrue(stations.current == stations.stations[1] && stations.viewMover.target == 1f, "switched on, it is");
            yield break;
        }

        [GameTest]
        static IEnumerator AHoldLongerThanAFifthOfASecondSingsUntilTheRelease(GameTestContext context)
        {
            SalonCharacter customer = context.Make("Singer").AddComponent<SalonCharacter>();
            var playlist = new SongPlaylist { entries = new SongPlaylistEntry[2] };
            for (int i = 0; i < 2; ++i)
                playlist.entries[i] = new SongPlaylistEntry();
            float now = 50f;
            customer.animation = new CharacterAnimation { playlist = playlist, player = new RecordingAnimationPlayer(), clock = () => now };
            customer.animation.BuildClipGroups(new List<KeyValuePair<int, string>> { new KeyValuePair<int, string>(1, "Idle") }, null, null);
            customer.animation.locked = false;
            SingAlongHandler handler = context.Make("Sing Along").AddComponent<SingAlongHandler>();
            handler.customer = customer;
            handler.clock = () => now;

            var holds = new[] { new { held = 0.1f, sings = false }, new { held = 0.3f, sings = true } };
            foreach (var h in holds)
            {
                now += 5f;
                handler.OnTouchBegan();
                bool sang = false;
                for (float t = 0.05f; t <= h.held + 1e-4f; t += 0.05f)
                {
                    now += 0.05f;
                    handler.OnTouchMoved();
                    sang |= customer.animation.singing;
                }
                Check.AreEqual(h.sings, sang, "held " + h.held + " s: sings");
                handler.OnTouchEnded();
                Check.IsTrue(!customer.animation.singing, "held " + h.held + " s: quiet after the release");
                Check.IsTrue(float.IsPositiveInfinity(handler.holdStart), "held " + h.held + " s: the hold is over");
            }
            yield break;
        }
    }
}
