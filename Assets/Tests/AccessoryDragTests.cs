using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class AccessoryDragTests
    {
        // A drag controller over a screen of 100 pixels a unit (a camera far
        // up the z axis looking down it), a hair of one upright strand at x 1
        // and the tuning's three drag curves. Dispose gives back the clock.
        internal sealed class DragRig : IDisposable
        {
            public readonly AccessoryDragController controller = new AccessoryDragController();
            public readonly AccessoryAttachments attachments = new AccessoryAttachments();
            public readonly HairStrand strand;
            readonly GameTestContext m_Context;
            readonly float m_SavedDelta, m_SavedTime;
            public float now = 10f;

            public DragRig(GameTestContext context)
            {
                m_Context = context;
                m_SavedDelta = FrameClock.deltaTime;
                m_SavedTime = FrameClock.time;
                RootRegistry.Register(null);
                SalonTuning tuning = context.Make("Tuning").AddComponent<SalonTuning>();
                tuning.accessoryPickUpBounce = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.1f, 1f), new Keyframe(0.3f, 0f));
                tuning.accessoryTrayFlight = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f));
                tuning.accessoryTrayGrowth = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(1f, 1f));
                controller.Begin(null, tuning);
                controller.layerMask = 1 << LayerMask.NameToLayer(AccessoryDragController.kAccessoryLayer);
                controller.touchRay = t => new Ray(new Vector3(t.position.x / 100f, t.position.y / 100f, 50f), Vector3.back);
                controller.screenToPlane = (screen, z) => new Vector3(screen.x / 100f, screen.y / 100f, z);

                GameObject made = context.Make("Strand");
                made.transform.position = new Vector3(1f, 0f, 0f);
                strand = made.AddComponent<HairStrand>();
                strand.points = made.AddComponent<HairStrandPoints>();
                strand.points.points = new HairStrandPoint[10];
                for (int i = 0; i < 10; ++i)
                    strand.points.points[i] = new HairStrandPoint { position = new Vector3(0f, 0.1f * i, 0f) };
                HairDriver hair = context.Make("Hair").AddComponent<HairDriver>();
                hair.enabled = false;
                hair.strands.Add(strand);
                attachments.Init(context.Make("Character").transform, hair, controller);
                controller.attachments = attachments;
                Frame(0.1f);
            }

            public void Frame(float dt)
            {
                now += dt;
                FrameClock.Publish(dt, now);
            }

            public HairAccessory Accessory(Vector3 at, int kind = 0)
            {
                GameObject made = m_Context.Make("Accessory");
                made.layer = LayerMask.NameToLayer(AccessoryDragController.kAccessoryLayer);
                made.transform.position = at;
                made.transform.localScale = new Vector3(0.05f, 0.05f, 0.05f);
                made.AddComponent<BoxCollider>();
                HairAccessory accessory = made.AddComponent<HairAccessory>();
                accessory.kind = kind;
                accessory.itemId = 7;
                return accessory;
            }

            public static QXTouch Touch(float x, float y)
            {
                return new QXTouch { phase = QXTouch.kBegan, position = new Vector2(x, y) };
            }

            // One frame of the hub: the touches' phases as given, the time moved on.
            public void Handle(float dt, params QXTouch[] frameTouches)
            {
                Frame(dt);
                controller.HandleTouches(new List<QXTouch>(frameTouches));
                foreach (QXTouch touch in frameTouches)
                    if (touch.phase == QXTouch.kBegan)
                        touch.phase = QXTouch.kMoved;
            }

            public void Dispose()
            {
                FrameClock.Publish(m_SavedDelta, m_SavedTime);
            }
        }

        [GameTest]
        static IEnumerator ATouchPicksTheNearestFreeAccessoryUnderIt(GameTestContext context)
        {
            using (var rig = new DragRig(context))
            {
                HairAccessory back = rig.Accessory(new Vector3(3f, 3f, -0.2f));
                HairAccessory front = rig.Accessory(new Vector3(3f, 3f, 0.1f));
                HairAccessory inTray = rig.Accessory(new Vector3(3f, 3f, 0.4f));
                inTray.inTray = true;
                HairAccessory falling = rig.Accessory(new Vector3(3f, 3f, 0.3f));
                falling.falling = true;
                HairAccessory tooDeep = rig.Accessory(new Vector3(6f, 3f, -10f));
                yield return null;

                var picks = new[] {
                    new { x = 300f, expected = front, name = "overlapping: the larger z, never the tray's or a falling one" },
                    new { x = 600f, expected = (HairAccessory)null, name = "a z of -10 never wins" },
                    new { x = 450f, expected = (HairAccessory)null, name = "nothing under the touch" },
                };
                foreach (var p in picks)
                {
                    QXTouch touch = DragRig.Touch(p.x, 300f);
                    rig.Handle(0.05f, touch);
                    Check.IsTrue(rig.controller.drag.accessory == p.expected, p.name);
                    Check.AreEqual(p.expected != null, touch.claimed, p.name + ": the touch claimed");
                    touch.phase = QXTouch.kEnded;
                    rig.Handle(0.05f, touch);
                    Check.IsTrue(!rig.controller.IsDragging && rig.controller.touches.Count == 0, p.name + ": released");
                }
                Check.IsTrue(!back.falling && !inTray.falling && !tooDeep.falling, "only the picked one was released");
            }
        }

        [GameTest]
        static IEnumerator AReleaseAttachesOnlyWhenSlowAndStillOverTheHair(GameTestContext context)
        {
            using (var rig = new DragRig(context))
            {
                var releases = new[] {
                    new { at = new Vector2(1.01f, 0.5f), hold = 0.6f, throwBy = 0f, attached = true, sound = 1, name = "slow and still over the hair" },
                    new { at = new Vector2(4f, 4f), hold = 0.6f, throwBy = 0f, attached = false, sound = 2, name = "slow and still over empty space" },
                    new { at = new Vector2(1.01f, 0.5f), hold = 0.1f, throwBy = 0f, attached = false, sound = 2, name = "a tap over the hair" },
                    new { at = new Vector2(1.01f, 0.5f), hold = 0.6f, throwBy = 0.3f, attached = false, sound = 2, name = "a fast finger over the hair" },
                };
                foreach (var r in releases)
                {
                    HairAccessory accessory = rig.Accessory(new Vector3(r.at.x, r.at.y, 0.1f));
                    yield return null;
                    QXTouch touch = DragRig.Touch(r.at.x * 100f, r.at.y * 100f);
                    rig.Handle(0.02f, touch);
                    Check.IsTrue(rig.controller.drag.accessory == accessory, r.name + ": picked");
                    Check.AreEqual(0, rig.controller.lastSoundIndex, r.name + ": the pick-up sound");
                    int frames = Mathf.RoundToInt(r.hold / 0.02f);
                    for (int i = 1; i < frames; ++i)
                        rig.Handle(0.02f, touch);
                    if (r.throwBy > 0f)
                    {
                        touch.position += new Vector2(r.throwBy * 100f, 0f);
                        rig.Handle(0.02f, touch);
                    }
                    touch.phase = QXTouch.kEnded;
                    rig.Handle(0.02f, touch);

                    Check.AreEqual(r.attached, accessory.attached, r.name + ": attached");
                    Check.AreEqual(r.attached, rig.attachments.Placed.Contains(accessory), r.name + ": placed on the character");
                    Check.AreEqual(!r.attached, accessory.falling && rig.controller.releaseQueue.Contains(accessory), r.name + ": falls");
                    Check.AreEqual(r.sound, rig.controller.lastSoundIndex, r.name + ": the release sound");
                    Check.AreEqual(7, rig.controller.lastSoundItem, r.name + ": the accessory's own sounds");
                    if (r.hold < AccessoryDrag.kQuickRelease)
                    {
                        Check.IsTrue(accessory.touchDelta == Vector3.zero, r.name + ": no throw");
                        rig.controller.UpdateFalling();
                        FallingAccessory fall = rig.controller.fallingList.Find(f => f.accessory == accessory);
                        Check.IsTrue(fall != null && Mathf.Abs(fall.velocity.y - (5f - 20f * FrameClock.deltaTime)) < 1e-4f && Mathf.Abs(fall.velocity.x) <= 0.5f,
                                     r.name + ": it rises at 5 (one frame of gravity on) with a small drift");
                    }
                    if (r.attached)
                        rig.attachments.Detach(accessory);
                    rig.controller.releaseQueue.Clear();
                }
            }
        }

        // From one angle to another the short way round, in degrees.
        static float Turned(float from, float to)
        {
            float d = (to - from) % 360f;
            if (d > 180f)
                d -= 360f;
            else if (d < -180f)
                d += 360f;
            return d;
        }

        // The second finger starts 100 pixels right of the first.
        static HairAccessory StartPinch(DragRig rig, int kind, out QXTouch first, out QXTouch second)
        {
            HairAccessory accessory = rig.Accessory(new Vector3(3f, 3f, 0.1f), kind);
            accessory.transform.localScale = Vector3.one;
            first = DragRig.Touch(300f, 300f);
            rig.Handle(0.1f, first);
            second = DragRig.Touch(400f, 300f);
            rig.Handle(0.1f, first, second);
            return accessory;
        }

        [GameTest]
        static IEnumerator PinchingScalesWithinTheKindsLimitsAndTurningTurnsTwoAndAHalfTimes(GameTestContext context)
        {
            using (var rig = new DragRig(context))
            {
                var pinches = new[] {
                    new { kind = 1, spread = 10f, scale = 2f },
                    new { kind = 0, spread = 10f, scale = 1.75f },
                    new { kind = 2, spread = 10f, scale = 1.5f },
                    new { kind = 0, spread = 0.05f, scale = 0.3f },
                    new { kind = 0, spread = 1.2f, scale = 1.2f },
                };
                foreach (var p in pinches)
                {
                    QXTouch first, second;
                    HairAccessory accessory = StartPinch(rig, p.kind, out first, out second);
                    second.position = first.position + new Vector2(100f * p.spread, 0f);
                    rig.Handle(0.1f, first, second);
                    string name = "kind " + p.kind + " pinched by " + p.spread;
                    Check.Near(p.scale, accessory.transform.localScale.x, 1e-4f, name + ": x");
                    Check.Near(p.scale, accessory.transform.localScale.y, 1e-4f, name + ": y");
                    rig.controller.CancelDrag();
                    Check.IsTrue(accessory.falling && !rig.controller.IsDragging, name + ": a cancelled drag falls");
                }

                var turns = new[] { new { fingers = 10f, turned = -25f }, new { fingers = -10f, turned = 25f } };
                foreach (var t in turns)
                {
                    QXTouch first, second;
                    HairAccessory accessory = StartPinch(rig, 0, out first, out second);
                    float before = accessory.transform.eulerAngles.z;
                    float a = t.fingers * Mathf.PI / 180f;
                    second.position = first.position + new Vector2(100f * Mathf.Cos(a), 100f * Mathf.Sin(a));
                    rig.Handle(0.1f, first, second);
                    Check.Near(t.turned, Turned(before, accessory.transform.eulerAngles.z), 1e-2f,
                               "fingers turned by " + t.fingers);
                    rig.controller.CancelDrag();
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AThirdFingerIsIgnoredAndLiftingTheSecondKeepsTheDrag(GameTestContext context)
        {
            using (var rig = new DragRig(context))
            {
                QXTouch first, second;
                HairAccessory accessory = StartPinch(rig, 0, out first, out second);
                Check.IsTrue(second.claimed && rig.controller.touches.Count == 2, "the second finger joins");
                QXTouch third = DragRig.Touch(500f, 500f);
                rig.Handle(0.1f, first, second, third);
                Check.IsTrue(!third.claimed && rig.controller.touches.Count == 2, "a third finger is left alone");

                second.phase = QXTouch.kEnded;
                rig.Handle(0.1f, first, second, third);
                Check.IsTrue(rig.controller.IsDragging && rig.controller.touches.Count == 1, "lifting the second keeps the drag");
                float x = accessory.transform.position.x;
                first.position += new Vector2(100f, 0f);
                for (int i = 0; i < 10; ++i)
                    rig.Handle(0.1f, first, third);
                Check.IsTrue(accessory.transform.position.x > x + 0.9f, "the first finger still moves it");
                Check.IsTrue(!third.claimed, "the third finger never joins");
                first.phase = QXTouch.kEnded;
                rig.Handle(0.1f, first, third);
                Check.IsTrue(!rig.controller.IsDragging && accessory.falling, "lifting the first releases it");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ATrayDragFliesUpGrowingAndFallsWhileItsBudgetLasts(GameTestContext context)
        {
            using (var rig = new DragRig(context))
            {
                // A template stored switched off spawns as a live copy.
                HairAccessory template = rig.Accessory(new Vector3(9f, 9f, 0f));
                template.gameObject.SetActive(false);
                rig.controller.spawnParent = context.Make("Spawned").transform;
                HairAccessory spawned = context.Keep(rig.controller.SpawnAccessory(template));
                Check.IsTrue(spawned.gameObject.activeSelf && spawned.prefab == template && spawned.transform.parent == rig.controller.spawnParent,
                             "a spawned accessory is a live copy of its template under the spawn parent");

                HairAccessory accessory = rig.Accessory(new Vector3(2f, 0f, 0.1f));
                accessory.inTray = true;
                accessory.targetScale = new Vector3(0.8f, 0.8f, 1f);
                accessory.size = 1.5f;
                accessory.transform.localScale = new Vector3(0.2f, 0.2f, 0.2f);
                QXTouch touch = DragRig.Touch(200f, 0f);
                rig.Handle(0.1f, touch);
                Check.IsTrue(!rig.controller.IsDragging, "a tray item is not picked by a free touch");
                touch.phase = QXTouch.kEnded;
                rig.Handle(0.1f, touch);

                touch = DragRig.Touch(200f, 0f);
                touch.claimed = true;
                AccessoryDrag drag = rig.controller.StartDragFromTray(accessory, touch);
                Check.IsTrue(rig.controller.IsDragging && drag.accessory == accessory && accessory.fromTray, "the tray's drag runs");
                Check.IsTrue(!accessory.movedEnough && drag.moveBudget == 20f, "with a move budget");
                rig.Handle(0.5f, touch);
                Check.Near(0.2f + (1.2f - 0.2f) * 0.5f, accessory.transform.localScale.x, 1e-4f, "it grows on the growth curve");
                Check.Near(0.2f, accessory.transform.localScale.z, 1e-5f, "but not in depth");
                rig.Handle(0.6f, touch);
                Check.Near(1.2f, accessory.transform.localScale.x, 1e-4f, "to its target size");
                Check.Near(0f + 0.5f, accessory.transform.position.y, 1e-3f, "lifted above the finger");
                Check.IsTrue(drag.pickStart == float.NegativeInfinity, "the flight is over");

                touch.phase = QXTouch.kEnded;
                rig.Handle(0.1f, touch);
                Check.IsTrue(accessory.falling && !accessory.attached, "released within the budget it falls");
            }
            yield break;
        }
    }

    // In the salon scene: these run with the scenes' tests, after the loader's own.
    public static class SalonAccessoryTests
    {
        [GameTest]
        static IEnumerator InTheSalonADragHangsTheLooseClipOnTheCustomersHair(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            var provider = new ScriptedTouchSource[1];
            yield return SalonRootTests.ScriptTheSalonsTouches(provider);
            GameController root = GameController.GetRoot();
            Camera camera = root.cameraModule.camera;
            SalonCharacter customer = root.customerModule.spawned;
            HairAccessory clip = GameScene.FindTransform("Loose Clip").GetComponent<HairAccessory>();
            Check.IsTrue(clip != null && clip.gameObject.layer == LayerMask.NameToLayer(AccessoryDragController.kAccessoryLayer),
                         "the loose clip lies on the accessory layer");
            Check.IsTrue(root.accessoryDrag.attachments == customer.accessories, "the drag places on the customer");

            // The outermost strand on the right, half way down.
            HairStrand strand = SalonRootTests.OutermostRightStrand(customer);
            Vector3 target = strand.points.transform.TransformPoint(strand.points.points[8].position);
            Vector2 from = SalonRootTests.ScreenPoint(camera, clip.transform.position), to = SalonRootTests.ScreenPoint(camera, target);
            Debug.Log("Salon drag: from " + from + " to " + to + " of " + Screen.width + " x " + Screen.height);

            var touch = new QXTouch();
            touch.Begin(0, from, Time.time);
            provider[0].Queue(touch);
            yield return null;
            Check.IsTrue(root.accessoryDrag.IsDragging && root.accessoryDrag.drag.accessory == clip && touch.claimed, "the touch picks the clip up");
            for (int step = 1; step <= 10; ++step)
            {
                provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, Vector2.Lerp(from, to, step / 10f)));
                yield return null;
            }
            for (int still = 0; still < 10; ++still)
            {
                provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kMoved, to));
                yield return null;
            }
            provider[0].Queue(SalonRootTests.Touch(touch, QXTouch.kEnded, to));
            yield return null;
            Check.IsTrue(!root.accessoryDrag.IsDragging, "released");
            Check.IsTrue(clip.attached && clip.strand != null && customer.accessories.Placed.Contains(clip) && !clip.falling,
                         "the clip hangs on the customer's hair");
            Check.IsTrue(clip.strand.accessories.Contains(clip), "listed on its strand");
            for (int frame = 0; frame < 5; ++frame)
                yield return null;
            Vector3 point = clip.strand.points.transform.TransformPoint(clip.strand.points.points[clip.pointIndex].position + clip.strandOffset);
            Check.Near(point.x, clip.transform.position.x, 1e-3f, "it follows its point in x");
            Check.Near(point.y, clip.transform.position.y, 1e-3f, "and in y");
        }

        [GameTest]
        static IEnumerator TheSalonsTemplatesGoWhereTheirKindsRulesSay(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            GameController root = GameController.GetRoot();
            SalonCharacter customer = root.customerModule.spawned;
            AttachTarget[] targets = customer.accessories.attachTargets;
            Check.IsTrue(targets.Length == 2 && targets[0].targetType == 1 && targets[1].targetType == 2, "a head and a face target");
            Check.IsTrue(targets[0].transform.IsChildOf(customer.animation.lookTransform), "the head target rides on the head");
            Check.IsTrue(customer.cloth.bodyCollider != null, "the body area for the cloth");

            // Copies of the loose clip made a flower and a bow (the stored
            // templates are switched off, out of a search's reach).
            HairAccessory clip = GameScene.FindTransform("Loose Clip").GetComponent<HairAccessory>();
            var drops = new[] {
                new { on = targets[1], kind = 2, name = "a flower on the face" },
                new { on = targets[0], kind = 1, name = "a bow on the head" },
            };
            foreach (var d in drops)
            {
                HairAccessory accessory = root.accessoryDrag.SpawnAccessory(clip);
                accessory.kind = d.kind;
                accessory.transform.position = d.on.collider.bounds.center;
                yield return null;
                Check.IsTrue(root.accessoryDrag.CanAttach(accessory), d.name + ": attached");
                Check.IsTrue(accessory.strand == null && accessory.transform.parent == d.on.transform, d.name + ": on its target");
                customer.accessories.Detach(accessory);
                AccessoryDragController.DestroyAccessory(accessory);
            }
        }

        [GameTest]
        static IEnumerator TheDefaultCustomerWearsItsOwnLook(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            SalonCharacter customer = GameController.GetRoot().customerModule.spawned;
            HairStylePreset look = customer.stylePreset;
            Check.IsTrue(look != null && look.name == "Rosa Look", "the default customer's look");
            Check.AreEqual(customer.strands.Count, look.strandStates.Length, "a state per strand");
            for (int s = 0; s < customer.strands.Count; ++s)
            {
                StrandState state = look.strandStates[s];
                HairStrand strand = customer.strands[s];
                Check.Near(state.length, strand.length, 1e-5f, "strand " + s + ": its length");
                for (int v = 0; v < state.targetShape.Length; ++v)
                    PathTests.Near(state.targetShape[v], strand.targetShape[v], "strand " + s + ": shape vector " + v);
            }
            Check.AreEqual(2, customer.accessories.PlacedCount, "the look's two accessories");
            HairAccessory clip = customer.accessories.Placed[0], flower = customer.accessories.Placed[1];
            Check.IsTrue(clip.strand != null && clip.strand.strandId == 12 && clip.pointIndex == 8, "a clip on strand 12 at point 8");
            Check.IsTrue(flower.strand == null && flower.transform.parent == customer.accessories.attachTargets[0].transform,
                         "a flower on the head");
            Check.IsTrue(clip.depthSlot != null && flower.depthSlot != null, "each in its own slot");
        }

        [GameTest]
        static IEnumerator TheCustomerWearsOneOfItsLooksClothsAndASwatchOnTheBodyDressesItAnew(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalonAtRest();
            GameController root = GameController.GetRoot();
            SalonCharacter customer = root.customerModule.spawned;
            CharacterCloth cloth = customer.cloth;
            ClothItem worn = cloth.CurrentItem;
            Check.IsTrue(worn != null && Array.IndexOf(customer.stylePreset.cloths, worn) >= 0, "dressed in one of its look's cloths");
            Check.AreEqual(worn.clothId, cloth.currentIndex, "its option shown");
            for (int i = 0; i < cloth.options.Length; ++i)
                Check.AreEqual(i == cloth.currentIndex, cloth.options[i].renderer.gameObject.activeSelf, "option " + i + " shown");

            ClothItem other = Array.Find(customer.stylePreset.cloths, c => c != worn);
            Material otherMaterial = other.material;
            int otherId = other.clothId;

            // Each swatch trails its own cloth, in its weave.
            Check.IsTrue(root.clothSpawner != null, "the root's cloth visual spawner");
            foreach (ClothItem swatch in customer.stylePreset.cloths)
            {
                ClothItemVisual trailing = swatch.visual != null ? swatch.visual.GetComponent<ClothItemVisual>() : null;
                Check.IsTrue(trailing != null && trailing.item == swatch && trailing.shown != null && trailing.shown.activeSelf,
                             swatch.name + ": a visual shown");
                ClothVisualVariant variant = trailing.variants.Find(v => v.clothId == swatch.clothId);
                Check.IsTrue(variant != null && Array.IndexOf(variant.objects, trailing.shown) >= 0, swatch.name + ": its cloth's shape");
                foreach (ClothVisualVariant otherCloth in trailing.variants)
                    foreach (GameObject shape in otherCloth.objects)
                        Check.AreEqual(shape == trailing.shown, shape.activeSelf, swatch.name + ": " + shape.name + " shown");
                Texture weave = swatch.material.mainTexture;
                Check.IsTrue(weave != null && trailing.shown.GetComponent<Renderer>().material.mainTexture == weave, swatch.name + ": its weave");
            }
            GameObject visual = other.visual;
            Vector3 before = visual.transform.position;
            other.transform.position = cloth.bodyCollider.bounds.center;
            yield return null;
            Vector3 after = visual.transform.position, goal = other.transform.position;
            Check.IsTrue(Vector3.Distance(after, goal) > 1e-3f && Vector3.Distance(after, goal) < Vector3.Distance(before, goal),
                         "the visual trails the moved swatch: " + before + " -> " + after + " towards " + goal);
            Check.IsTrue(root.accessoryDrag.CanAttach(other) && other.flying, "a swatch on the body is taken and flies");
            yield return GameTestContext.WaitUntil(() => cloth.currentIndex == otherId, "the swatch to dress the customer", 60);
            Check.IsTrue(cloth.options[otherId].renderer.sharedMaterial == otherMaterial && cloth.options[otherId].renderer.gameObject.activeSelf
                         && !cloth.options[1 - otherId].renderer.gameObject.activeSelf, "in the swatch's cloth alone");
            yield return GameTestContext.WaitUntil(() => visual == null, "the visual to go with its landed swatch", 3);
        }
    }
}
