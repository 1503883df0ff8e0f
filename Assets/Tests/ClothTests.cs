using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class ClothTests
    {
        // A character with a body box of 1 x 2 at the origin and two cloth options.
        static SalonCharacter MakeWearer(GameTestContext context)
        {
            SalonCharacter character = context.Make("Wearer").AddComponent<SalonCharacter>();
            GameObject body = context.Make("Body");
            body.transform.localScale = new Vector3(1f, 2f, 1f);
            character.accessories.bodyCollider = body.AddComponent<BoxCollider>();
            character.cloth.options = new ClothOption[2];
            for (int i = 0; i < 2; ++i)
            {
                GameObject shown = context.Make("Cloth " + i);
                shown.AddComponent<MeshFilter>();
                character.cloth.options[i] = new ClothOption { id = 10 + i, renderer = shown.AddComponent<MeshRenderer>() };
            }
            character.cloth.Init(character);
            return character;
        }

        static ClothItem MakeSwatch(GameTestContext context, Vector3 position, int clothId, SalonCharacter wearer)
        {
            GameObject made = context.Make("Swatch");
            made.transform.position = position;
            ClothItem item = made.AddComponent<ClothItem>();
            item.kind = 3;
            item.clothId = clothId;
            item.itemId = 40 + clothId;
            made.AddComponent<MeshFilter>();
            item.material = new Material(made.AddComponent<MeshRenderer>().material);
            item.character = () => wearer;
            return item;
        }

        [GameTest]
        static IEnumerator ASwatchIsOverTheBodyCloseBesideItWithinItsHeight(GameTestContext context)
        {
            SalonCharacter wearer = MakeWearer(context);
            yield return null;
            var places = new[] {
                new { at = new Vector3(0.59f, 0.5f, -3f), over = true, name = "0.09 beside, within the height" },
                new { at = new Vector3(0.62f, 0.5f, 0f), over = false, name = "0.12 beside" },
                new { at = new Vector3(0f, 1.55f, 0f), over = true, name = "0.55 above the top" },
                new { at = new Vector3(0f, 1.6f, 0f), over = false, name = "0.6 above the top" },
                new { at = new Vector3(0.2f, -0.3f, 0f), over = true, name = "inside" },
            };
            foreach (var p in places)
                Check.AreEqual(p.over, wearer.cloth.IsOverBody(MakeSwatch(context, p.at, 10, wearer)), p.name);
        }

        [GameTest]
        static IEnumerator ApplyingShowsTheMatchingOptionOrTheFirst(GameTestContext context)
        {
            SalonCharacter wearer = MakeWearer(context);
            var logged = new System.Collections.Generic.List<string>();
            LogMessageHandler record = (message, trace, type) => { if (type == LogType.Warning) logged.Add(message); };
            Application.AddMainThreadLogHandler(record);
            try
            {
                var cases = new[] { new { id = 11, index = 1, warned = 0 }, new { id = 99, index = 0, warned = 1 } };
                foreach (var c in cases)
                {
                    logged.Clear();
                    ClothItem swatch = MakeSwatch(context, Vector3.zero, c.id, wearer);
                    swatch.prefab = swatch;
                    wearer.cloth.Apply(swatch);
                    Check.AreEqual(c.index, wearer.cloth.currentIndex, "cloth " + c.id);
                    for (int i = 0; i < 2; ++i)
                        Check.AreEqual(i == c.index, wearer.cloth.options[i].renderer.gameObject.activeSelf, "cloth " + c.id + ": option " + i + " shown");
                    Check.IsTrue(wearer.cloth.options[c.index].renderer.sharedMaterial == swatch.material, "cloth " + c.id + ": the swatch's material");
                    Check.IsTrue(wearer.cloth.CurrentItem == swatch, "cloth " + c.id + ": remembered");
                    Check.AreEqual(c.warned, logged.Count, "cloth " + c.id + ": warnings");
                }

                // A character without cloth options keeps what it has and says why.
                SalonCharacter bare = MakeWearer(context);
                bare.cloth.options = new ClothOption[0];
                logged.Clear();
                ClothItem unworn = MakeSwatch(context, Vector3.zero, 10, bare);
                unworn.prefab = unworn;
                bare.cloth.Apply(unworn);
                Check.AreEqual(1, logged.Count, "no options: one warning");
                Check.IsTrue(bare.cloth.CurrentItem == null && bare.cloth.currentIndex == 0, "no options: nothing worn");
            }
            finally
            {
                Application.RemoveMainThreadLogHandler(record);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ADroppedSwatchFliesOnceShrinkingAndDressesTheCharacter(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                SalonTuning tuning = context.Make("Tuning").AddComponent<SalonTuning>();
                tuning.clothFlight = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.5f, 1f), new Keyframe(1f, 1f));
                f.root.tuning = tuning;
                SalonCharacter wearer = MakeWearer(context);
                wearer.headPosition = new Vector3(0f, 1f, 0f);
                ClothItem swatch = MakeSwatch(context, new Vector3(0.3f, 0f, 0f), 11, wearer);
                swatch.transform.localScale = new Vector3(2f, 2f, 2f);
                yield return null;
                swatch.enabled = false;

                var attachments = new AccessoryAttachments();
                attachments.Init(wearer.transform, null, f.root.accessoryDrag);
                attachments.isOverBody = wearer.cloth.IsOverBody;
                Check.IsTrue(attachments.TryAttach(swatch) && swatch.flying, "accepted over the body, it flies");
                Check.AreEqual(0, attachments.PlacedCount, "a swatch is never placed");

                swatch.Fly(0.5f);
                swatch.Fly(0f);
                Check.Near(1f, swatch.curveValue, 1e-5f, "the curve at its top");
                Check.Near(0.6f, swatch.transform.localScale.x, 1e-4f, "30 % of its scale");
                PathTests.Near(new Vector3(0f, 1.5f, 0.5f), swatch.transform.position, "at the head's target");
                swatch.OnAcceptedByCharacter();
                Check.Near(0.5f, swatch.flightTime, 1e-5f, "a second accept does not restart the flight");

                swatch.Fly(0.6f);
                Check.AreEqual(1, wearer.cloth.currentIndex, "the character wears the swatch's cloth");
            }
        }

        [GameTest]
        static IEnumerator AFlightEndingExactlyOnItsLastKeyStillDresses(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                SalonTuning tuning = context.Make("Tuning").AddComponent<SalonTuning>();
                tuning.clothFlight = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.5f, 1f));
                f.root.tuning = tuning;
                SalonCharacter wearer = MakeWearer(context);
                ClothItem swatch = MakeSwatch(context, new Vector3(0.3f, 0f, 0f), 11, wearer);
                yield return null;
                swatch.enabled = false;
                swatch.BeginFlight();
                for (int step = 0; step < 4; ++step)
                    swatch.Fly(0.125f);
                Check.IsTrue(swatch.landed && wearer.cloth.currentIndex == 1, "four steps of an eighth land on the end and dress");
                int reacted = wearer.cloth.currentIndex;
                swatch.Fly(0.125f);
                Check.IsTrue(swatch.landed && wearer.cloth.currentIndex == reacted, "a landed swatch flies no more");
            }
        }

        [GameTest]
        static IEnumerator HoverSoundsPlayOnEachCrossingAndAgainAfterTheRelease(GameTestContext context)
        {
            using (var f = new HairFixture(context, 1))
            {
                SalonTuning tuning = context.Make("Tuning").AddComponent<SalonTuning>();
                tuning.clothFlight = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f));
                f.root.tuning = tuning;
                f.root.accessoryDrag.Init(null, null);
                SalonCharacter wearer = MakeWearer(context);
                ClothItem swatch = MakeSwatch(context, new Vector3(3f, 0f, 0f), 10, wearer);
                yield return null;
                swatch.enabled = false;
                AccessoryDragController drag = f.root.accessoryDrag;
                var steps = new[] {
                    new { x = 3f, sound = -1, flight = false },
                    new { x = 0f, sound = 3, flight = false },
                    new { x = 0.1f, sound = -1, flight = false },
                    new { x = 2f, sound = 4, flight = false },
                    new { x = 0f, sound = 3, flight = false },
                    new { x = 0f, sound = 3, flight = true },
                };
                foreach (var s in steps)
                {
                    drag.lastSoundIndex = -1;
                    swatch.transform.position = new Vector3(s.x, 0f, 0f);
                    if (s.flight)
                        swatch.BeginFlight();
                    swatch.UpdateHover();
                    Check.AreEqual(s.sound, drag.lastSoundIndex, "at x " + s.x + (s.flight ? " after the release" : ""));
                    if (s.sound >= 0)
                        Check.AreEqual(swatch.itemId, drag.lastSoundItem, "by the swatch's item id");
                }
                drag.TearDown();
            }
        }

        [GameTest]
        static IEnumerator TheVisualLeansIntoMotionAtMost45DegreesAndBackToRest(GameTestContext context)
        {
            // Angles from rest: vertical speed 0.9 v.y against a forward part
            // of 10 to 20 (20 from |0.9 v.y| of 10 on), capped at 45 degrees.
            var motions = new[] {
                new { v = new Vector3(0f, 10f / 0.9f, 0f), angle = 26.565f, up = 1 },
                new { v = new Vector3(0f, 30f, 0f), angle = 45f, up = 1 },
                new { v = new Vector3(0f, -30f, 0f), angle = 45f, up = -1 },
                new { v = new Vector3(400f, 0f, 0f), angle = 45f, up = 0 },
                new { v = Vector3.zero, angle = 0f, up = 0 },
            };
            foreach (var m in motions)
            {
                Quaternion lean = ClothItemVisual.Lean(m.v);
                Check.Near(m.angle, Quaternion.Angle(ClothItemVisual.restRotation, lean), 0.05f, "the lean for " + m.v);
                Vector3 forward = lean * new Vector3(0f, 0f, 1f);
                Check.AreEqual(m.up, forward.y > 1e-4f ? 1 : forward.y < -1e-4f ? -1 : 0, "the lean's side for " + m.v);
            }

            GameObject swatchObject = context.Make("Swatch");
            ClothItem swatch = swatchObject.AddComponent<ClothItem>();
            swatch.enabled = false;
            GameObject made = context.Make("Visual");
            ClothItemVisual visual = made.AddComponent<ClothItemVisual>();
            visual.enabled = false;
            visual.item = swatch;
            visual.facing = (Quaternion.Euler(40f, 0f, 0f) * new Vector3(0f, 0f, 1f));
            float before = Mathf.Acos(Mathf.Clamp(visual.facing.normalized.z, -1f, 1f)) * Mathf.Rad2Deg;
            visual.Follow(0.02f, 0f);
            float after = Mathf.Acos(Mathf.Clamp(visual.facing.normalized.z, -1f, 1f)) * Mathf.Rad2Deg;
            Check.Near(before * 0.8f, after, 0.5f, "a still item turns back a fifth of the way in a 0.02 s frame");
            visual.Follow(0f, 0f);
            Check.IsTrue(HairFixture.Finite(visual.facing) && HairFixture.Finite(made.transform.position), "a zero-length frame keeps the visual finite");
            yield break;
        }
    }
}
