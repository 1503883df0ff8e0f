using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class AccessoryTests
    {
        // An upright strand of ten points 0.1 apart at x, in its own plane.
        static HairStrand MakeStrand(GameTestContext context, float x, bool inFront)
        {
            GameObject made = context.Make("Strand");
            made.transform.position = new Vector3(x, 0f, 0f);
            HairStrand strand = made.AddComponent<HairStrand>();
            strand.points = made.AddComponent<HairStrandPoints>();
            strand.points.points = new HairStrandPoint[10];
            for (int i = 0; i < 10; ++i)
                strand.points.points[i] = new HairStrandPoint { position = new Vector3(0f, 0.1f * i, 0f) };
            strand.inFront = inFront;
            return strand;
        }

        static HairAccessory MakeAccessory(GameTestContext context, Vector3 position, int kind = 0)
        {
            GameObject made = context.Make("Accessory");
            made.transform.position = position;
            made.transform.localScale = new Vector3(0.02f, 0.02f, 0.02f);
            made.AddComponent<BoxCollider>();
            HairAccessory accessory = made.AddComponent<HairAccessory>();
            accessory.kind = kind;
            return accessory;
        }

        // A switched-off driver whose strands a test lists itself.
        static HairDriver MakeHair(GameTestContext context)
        {
            HairDriver hair = context.Make("Hair").AddComponent<HairDriver>();
            hair.enabled = false;
            return hair;
        }

        static AccessoryAttachments MakeAttachments(GameTestContext context, HairDriver hair, params int[] rule)
        {
            var controller = new AccessoryDragController();
            controller.attachRules.Add(new AttachRule { kind = 0, targetTypes = rule });
            var attachments = new AccessoryAttachments();
            attachments.Init(context.Make("Character").transform, hair, controller);
            return attachments;
        }

        [GameTest]
        static IEnumerator AnAccessoryStaysClearOfTheRootAndFollowsItsPoint(GameTestContext context)
        {
            RootRegistry.Register(null);
            var drops = new[] {
                new { at = new Vector3(1f, 0f, 0f), point = 2, name = "on the first point" },
                new { at = new Vector3(6f, 6f, 0f), point = 2, name = "farther than 1.0 from all" },
                new { at = new Vector3(1.01f, 0.51f, 0f), point = 5, name = "beside point 5" },
            };
            foreach (var d in drops)
            {
                HairStrand strand = MakeStrand(context, 1f, false);
                HairAccessory accessory = MakeAccessory(context, d.at);
                accessory.AttachToStrand(strand);
                Check.AreEqual(d.point, accessory.pointIndex, d.name);
                Check.IsTrue(strand.accessories.Contains(accessory) && accessory.attached, d.name + ": listed on the strand");
                Vector3 expected = d.at - new Vector3(1f, 0.1f * d.point, 0f);
                PathTests.Near(expected, accessory.strandOffset, d.name + ": the offset from its point");

                // The point moves; the accessory keeps its offset and takes its slot's depth.
                strand.points.points[d.point].position += new Vector3(0.3f, 0f, 0f);
                accessory.depthSlot = new DepthSlot { z = 0.4f };
                accessory.FollowAttachment();
                Vector3 follows = new Vector3(1.3f, 0.1f * d.point, 0f) + expected;
                Check.Near(follows.x, accessory.transform.position.x, 1e-4f, d.name + ": follows in x");
                Check.Near(follows.y, accessory.transform.position.y, 1e-4f, d.name + ": follows in y");
                Check.Near(0.4f, accessory.transform.position.z, 1e-5f, d.name + ": at its slot's depth");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator InFrontStrandsPullTheirAccessoriesForwardBySceneDepth(GameTestContext context)
        {
            GameObject rootObject = context.Make("Salon Root");
            rootObject.SetActive(false);
            GameController salon = rootObject.AddComponent<GameController>();
            var scenes = new[] {
                new { root = (object)salon, inFront = true, offset = -0.179f },
                new { root = (object)null, inFront = true, offset = -0.0358f },
                new { root = (object)salon, inFront = false, offset = 0f },
            };
            foreach (var s in scenes)
            {
                RootRegistry.Register(s.root);
                HairAccessory accessory = MakeAccessory(context, new Vector3(0f, 0.5f, 0f));
                accessory.AttachToStrand(MakeStrand(context, 0f, s.inFront));
                Check.Near(s.offset, accessory.depthOffset, 1e-6f, (s.root != null ? "salon" : "menu") + (s.inFront ? ", in front" : ", behind"));
            }
            RootRegistry.Register(null);
            yield break;
        }

        [GameTest]
        static IEnumerator DetachingTwiceLeavesTheStrandsOtherAccessories(GameTestContext context)
        {
            HairStrand strand = MakeStrand(context, 0f, false);
            HairAccessory first = MakeAccessory(context, new Vector3(0f, 0.3f, 0f));
            HairAccessory second = MakeAccessory(context, new Vector3(0f, 0.6f, 0f));
            first.AttachToStrand(strand);
            second.AttachToStrand(strand);
            first.AttachToStrand(strand);
            Check.AreEqual(2, strand.accessories.Count, "attaching again does not list it twice");
            first.Detach();
            first.Detach();
            Check.AreEqual(1, strand.accessories.Count, "one left");
            Check.IsTrue(strand.accessories[0] == second && first.strand == null && !first.attached, "the other stays");
            yield break;
        }

        [GameTest]
        static IEnumerator ReleasedAccessoriesRiseOrFlyThenFallOffScreen(GameTestContext context)
        {
            float savedDelta = FrameClock.deltaTime, savedTime = FrameClock.time;
            FrameClock.Publish(0.02f, 1f);
            var curve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f));

            HairAccessory dropped = MakeAccessory(context, new Vector3(0f, 0f, 0.3f));
            var fall = new FallingAccessory(dropped, 0.1f, curve);
            Check.Near(5f, fall.velocity.y, 1e-5f, "a drop starts rising at 5");
            Check.IsTrue(Mathf.Abs(fall.velocity.x) <= 0.5f, "with a small drift");
            float highest = 0f;
            int frames = 0;
            bool done = false;
            while (!done && frames < 1000)
            {
                float y = dropped.transform.position.y;
                done = fall.Update();
                highest = Mathf.Max(highest, dropped.transform.position.y);
                Check.IsTrue(done == (dropped.transform.position.y < -2f), "frame " + frames + ": done exactly below -2 (from " + y + ")");
                ++frames;
            }
            Check.IsTrue(done, "it leaves the screen");
            Check.IsTrue(highest > 0.5f, "it rose first");

            var throws = new[] {
                new { move = new Vector3(3f, 1f, 0f), delta = 0.02f, speed = 5f },
                new { move = new Vector3(0.01f, 0f, 0f), delta = 0.02f, speed = 0.5f },
                // A zero-length frame gives no speed rather than NaN.
                new { move = new Vector3(0.01f, 0f, 0f), delta = 0f, speed = 0f },
            };
            foreach (var t in throws)
            {
                FrameClock.Publish(t.delta, 1f);
                HairAccessory thrown = MakeAccessory(context, Vector3.zero);
                thrown.touchDelta = new Vector3(-0.2f, 0f, 0f);
                thrown.moveDelta = t.move;
                var flight = new FallingAccessory(thrown, 0.1f, curve);
                Check.Near(t.speed, flight.velocity.magnitude, 1e-4f, "throw speed for a move of " + t.move.x);
                Check.IsTrue(flight.spin <= 0f, "a throw to the left spins negatively");
                FrameClock.Publish(0.02f, 1.1f);
                flight.Update();
                Check.IsTrue(HairFixture.Finite(thrown.transform.position), "a finite path");
            }
            FrameClock.Publish(savedDelta, savedTime);
            yield break;
        }

        [GameTest]
        static IEnumerator OrderAttachTargetsFollowsTheKindsRule(GameTestContext context)
        {
            var targets = new AttachTarget[3];
            int[] types = { 1, 2, 2 };
            for (int i = 0; i < 3; ++i)
            {
                targets[i] = context.Make("Target " + i).AddComponent<AttachTarget>();
                targets[i].targetType = types[i];
            }
            var controller = new AccessoryDragController();
            controller.attachRules.Add(new AttachRule { kind = 2, targetTypes = new[] { 2, 6 } });
            controller.attachRules.Add(new AttachRule { kind = 0, targetTypes = new[] { 6 } });
            controller.attachRules.Add(new AttachRule { kind = 1, targetTypes = new[] { 1 } });
            AttachTarget hair = AccessoryDragController.HairArea;
            var cases = new[] {
                new { kind = 2, order = new[] { targets[1], targets[2], hair, targets[0] } },
                new { kind = 0, order = new[] { hair, targets[0], targets[1], targets[2] } },
                new { kind = 1, order = new[] { targets[0], targets[1], targets[2], hair } },
                // No rule: the candidates, then the hair, never empty slots.
                new { kind = 7, order = new[] { targets[0], targets[1], targets[2], hair } },
            };
            foreach (var c in cases)
            {
                List<AttachTarget> order = controller.OrderAttachTargets(targets, c.kind);
                Check.AreEqual(c.order.Length, order.Count, "kind " + c.kind + ": length");
                for (int i = 0; i < order.Count; ++i)
                    Check.IsTrue(order[i] == c.order[i], "kind " + c.kind + ": entry " + i);
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ThePlacedListKeepsFiftyAndDropsTheOldest(GameTestContext context)
        {
            AccessoryAttachments attachments = MakeAttachments(context, null, 1);
            AttachTarget head = context.Make("Head").AddComponent<AttachTarget>();
            head.targetType = 1;
            head.collider = head.gameObject.AddComponent<BoxCollider>();
            attachments.attachTargets = new[] { head };
            yield return null;

            var all = new List<HairAccessory>();
            for (int i = 0; i < 51; ++i)
            {
                HairAccessory accessory = MakeAccessory(context, new Vector3(0.1f, 0.1f, 0f));
                all.Add(accessory);
                Check.IsTrue(attachments.TryAttach(accessory), "accessory " + i + " attaches to the head");
            }
            Check.AreEqual(50, attachments.PlacedCount, "fifty kept");
            Check.IsTrue(all[0].falling && !all[0].attached && all[0].depthSlot == null, "the first falls");
            Check.IsTrue(attachments.Placed[0] == all[1], "the second is now the oldest");
            Check.AreEqual(50, attachments.depthSlots.Count, "its slot was given back");

            // Overfilled by hand, a failed attach still trims.
            attachments.Placed.Add(all[0]);
            attachments.depthSlots.Allocate();
            all[0].depthSlot = attachments.depthSlots.slots[50];
            HairAccessory away = MakeAccessory(context, new Vector3(40f, 40f, 0f));
            Check.IsTrue(!attachments.TryAttach(away), "nothing there to attach to");
            Check.AreEqual(50, attachments.PlacedCount, "trimmed to fifty");
            Check.IsTrue(all[1].falling, "the oldest falls");
        }

        [GameTest]
        static IEnumerator NearestStrandWinsWithTheInFrontPenalty(GameTestContext context)
        {
            HairDriver hair = MakeHair(context);
            HairStrand front = MakeStrand(context, 0.05f, true);
            HairStrand back = MakeStrand(context, -0.06f, false);
            HairStrand shaved = MakeStrand(context, 0.01f, false);
            shaved.shaved = true;
            hair.strands = new List<HairStrand> { front, back, shaved };
            AccessoryAttachments attachments = MakeAttachments(context, hair, 6);
            yield return null;
            HairAccessory accessory = MakeAccessory(context, new Vector3(0f, 0.5f, 0f));
            Check.IsTrue(attachments.TryAttach(accessory), "attaches to the hair");
            Check.IsTrue(accessory.strand == back, "the normal strand at 0.06 beats the in-front one at 0.05");

            HairAccessory far = MakeAccessory(context, new Vector3(3f, 0.5f, 0f));
            Check.IsTrue(!attachments.TryAttach(far), "no strand within 0.1 and no target: refused");
        }

        [GameTest]
        static IEnumerator ACutDropsOnlyTheAccessoriesBeyondIt(GameTestContext context)
        {
            HairDriver hair = MakeHair(context);
            HairStrand strand = MakeStrand(context, 0f, false);
            hair.strands = new List<HairStrand> { strand };
            AccessoryAttachments attachments = MakeAttachments(context, hair, 6);
            int[] points = { 3, 5, 6, 9 };
            var made = new List<HairAccessory>();
            foreach (int p in points)
            {
                HairAccessory accessory = MakeAccessory(context, new Vector3(0f, 0.1f * p, 0f));
                accessory.AttachToStrand(strand);
                accessory.depthSlot = attachments.depthSlots.Allocate();
                attachments.Placed.Add(accessory);
                made.Add(accessory);
            }
            strand.onCut(strand, 5);
            for (int i = 0; i < points.Length; ++i)
            {
                bool beyond = points[i] > 5;
                Check.AreEqual(beyond, made[i].falling, "point " + points[i] + " falls");
                Check.AreEqual(!beyond, attachments.Placed.Contains(made[i]), "point " + points[i] + " stays placed");
                Check.AreEqual(!beyond, strand.accessories.Contains(made[i]), "point " + points[i] + " stays on the strand");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ReleasingASlotClosesTheGapOnTheNextUpdate(GameTestContext context)
        {
            RootRegistry.Register(null);
            var controller = new AccessoryDragController();
            var slots = new AccessoryDepthSlots();
            Transform character = context.Make("Character").transform;
            character.position = new Vector3(0f, 0f, 2f);
            slots.Init(character, controller);
            DepthSlot a = slots.Allocate(), b = slots.Allocate(), c = slots.Allocate();
            slots.Update();
            Check.Near(2.022f, c.z, 1e-5f, "the third a step further");
            slots.Release(b);
            slots.Update();
            Check.Near(2.02f, a.z, 1e-5f, "z0");
            Check.Near(2.021f, c.z, 1e-5f, "z0 + step");
            Check.AreEqual(1, c.index, "renumbered");
            yield break;
        }
    }
}
