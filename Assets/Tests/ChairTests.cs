using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class ChairTests
    {
        sealed class Rig
        {
            public ChairLift chair;
            public StationModule stations = new StationModule();
            public SalonSoundSet sounds;
            public SalonCharacter character;
            public Transform look;
            public bool held;
            public float handle, motion;
            public readonly List<SoundDefinition> played = new List<SoundDefinition>();
        }

        static Rig MakeRig(GameTestContext context)
        {
            var rig = new Rig();
            rig.stations.stations.Add(new Station { id = 1 });
            rig.stations.stations.Add(new Station { id = 4 });
            rig.stations.current = rig.stations.stations[0];
            SalonTuning tuning = context.Make("Tuning").AddComponent<SalonTuning>();
            tuning.chairLower = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f));
            tuning.chairRaise = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.5f, 1f));
            tuning.chairDip = new AnimationCurve(new Keyframe(0f, 0f, 1f, 1f), new Keyframe(2f, 2f, 1f, 1f));
            rig.sounds = context.Make("Sounds").AddComponent<SalonSoundSet>();
            rig.sounds.chairLowerSound = ScriptableObject.CreateInstance<SoundDefinition>();
            rig.sounds.chairRaiseSound = ScriptableObject.CreateInstance<SoundDefinition>();
            rig.character = context.Make("Seated").AddComponent<SalonCharacter>();
            rig.look = context.Make("Look").transform;
            rig.look.position = new Vector3(3f, 0.5f, 0f);
            rig.character.animation.lookTransform = rig.look;
            GameObject chairObject = context.Make("Chair");
            chairObject.transform.localPosition = new Vector3(0f, 1f, 0f);
            GameObject seat = context.Make("Seat");
            seat.transform.position = new Vector3(0f, 0.5f, 0f);
            rig.chair = chairObject.AddComponent<ChairLift>();
            rig.chair.seatPart = seat.transform;
            rig.chair.Init(rig.stations, rig.character, tuning, rig.sounds);
            rig.chair.handleHeld = () => rig.held;
            rig.chair.handlePosition = () => rig.handle;
            rig.chair.handleMotion = () => rig.motion;
            rig.chair.playSound = s => rig.played.Add(s);
            rig.chair.sinceLevelLoad = () => 1f;
            return rig;
        }

        static float Height(Rig rig) { return rig.chair.transform.localPosition.y; }

        [GameTest]
        static IEnumerator TheChairLowersAfterADelayAtTheWashStationAndRisesAtOnce(GameTestContext context)
        {
            Rig rig = MakeRig(context);
            Check.IsTrue(rig.character.chair == rig.chair, "the chair registers with its character");
            rig.stations.current = rig.stations.stations[1];
            rig.chair.UpdateHeight(0.02f);
            float delay = rig.chair.moveDelay;
            Check.IsTrue(delay >= 0.2f - 0.02f && delay <= 0.5f, "a delay of 0.2 to 0.5 s, was " + delay);
            while (rig.chair.moveDelay > 0f)
            {
                Check.Near(1f, Height(rig), 1e-6f, "still up during the delay");
                Check.AreEqual(0, rig.played.Count, "no sound during the delay");
                rig.chair.UpdateHeight(0.02f);
            }
            for (int i = 0; i < 60; ++i)
                rig.chair.UpdateHeight(0.02f);
            Check.Near(0.7f, Height(rig), 1e-5f, "lowered by 0.3");
            Check.AreEqual(1, rig.played.Count, "one lower sound");
            Check.IsTrue(rig.played[0] == rig.sounds.chairLowerSound, "the lower sound");

            rig.stations.current = rig.stations.stations[0];
            rig.chair.UpdateHeight(0.1f);
            Check.IsTrue(Height(rig) > 0.7f, "raising starts at once");
            Check.IsTrue(rig.played.Count == 2 && rig.played[1] == rig.sounds.chairRaiseSound, "the raise sound at the start");
            for (int i = 0; i < 10; ++i)
                rig.chair.UpdateHeight(0.1f);
            Check.Near(1f, Height(rig), 1e-5f, "back up");

            // At the station, a handle held short of its end keeps the chair up.
            var handles = new[] {
                new { held = true, at = 0.5f, lowered = false },
                new { held = true, at = 0.9999f, lowered = false },
                new { held = true, at = 1f, lowered = true },
                new { held = false, at = 0.5f, lowered = true },
            };
            rig.stations.current = rig.stations.stations[1];
            foreach (var h in handles)
            {
                rig.held = h.held;
                rig.handle = h.at;
                rig.chair.UpdateHeight(0.02f);
                Check.AreEqual(h.lowered, rig.chair.lowered, "handle " + (h.held ? "held at " + h.at : "free"));
            }
            yield break;
        }

        [GameTest]
        static IEnumerator APumpingHandleMakesTheRestingChairBob(GameTestContext context)
        {
            Rig rig = MakeRig(context);
            rig.motion = 0.02f;
            for (int i = 0; i < 200; ++i)
                rig.chair.UpdateHeight(0.02f);
            Check.Near(0.1f, rig.chair.bob, 1e-3f, "0.02 a frame at 50 fps bobs towards 0.1");
            Check.Near(1f - 0.07f * 0.1f, Height(rig), 1e-4f, "dipped by the curve");
            rig.chair.UpdateHeight(0f);
            Check.Near(0.1f, rig.chair.bob, 1e-3f, "a zero-length frame leaves the bob");
            Check.IsTrue(HairFixture.Finite(rig.chair.transform.localPosition), "and the chair finite");
            yield break;
        }

        [GameTest]
        static IEnumerator TheSeatTurnsFollowsAndAttachesOnlyAfterTheEntrance(GameTestContext context)
        {
            Rig rig = MakeRig(context);
            Transform seat = rig.chair.seatPart;
            Check.IsTrue(Quaternion.Angle(seat.rotation, rig.chair.seatRotation) >= 19.9f, "turned away at first");
            rig.character.animation.locked = true;
            rig.look.position = new Vector3(0.05f, 0.5f, 0f);
            rig.look.localPosition = new Vector3(0.05f, 0f, 0f);
            rig.chair.UpdateSeat(0.02f);
            Check.Near(0f, Quaternion.Angle(seat.rotation, rig.chair.seatRotation), 0.01f, "facing forward within 0.2");
            Check.IsTrue(rig.chair.following && rig.chair.sliding, "follows the sit-down");
            rig.look.localPosition = new Vector3(0.05f, -0.2f, 0f);
            rig.chair.UpdateSeat(0.02f);
            Check.Near(0.3f, seat.position.y, 1e-5f, "down with the character");
            for (int i = 0; i < 10; ++i)
                rig.chair.UpdateSeat(0.02f);
            Check.Near(rig.look.position.x, seat.position.x, 1e-5f, "slid under the character");
            Check.IsTrue(seat.parent != rig.look, "not attached while entering");
            rig.character.animation.locked = false;
            rig.chair.UpdateSeat(0.02f);
            rig.chair.UpdateSeat(0.02f);
            Check.IsTrue(seat.parent == rig.look, "attached after the entrance");
            Check.Near(0f, seat.localPosition.x, 1e-5f, "centred under it");
            yield break;
        }
    }
}
