using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class SalonCharacterTests
    {
        static IEnumerator Done() { yield break; }

        // A hair of strand groups: each (x, kind, linked) a strand at that x.
        static void AddGroupStrands(GameTestContext context, HairFixture f, float[] xs, int[] kinds, bool[] linked)
        {
            f.hair.strandObjects = new Transform[0];
            for (int i = 0; i < xs.Length; ++i)
            {
                GameObject strand = context.Make("Group Strand " + i);
                strand.transform.parent = f.hair.transform;
                strand.transform.position = new Vector3(xs[i], 0f, 0f);
                strand.transform.localScale = new Vector3(0.05f, 1f, 1f);
                var group = new StrandGroup { kind = kinds[i], initialLength = 1f, colour = new Color32(10, 20, 30, 0) };
                group.strands.Add(new StrandDefinition { strandObject = strand, linked = linked[i], inFront = i == 0 });
                f.hair.strandGroups.Add(group);
            }
        }

        // ---- the hair preview

        [GameTest]
        static IEnumerator TheHairPreviewCopiesTheResourceModelAndBuildsItsHair(GameTestContext context)
        {
            var stored = Resources.Load(HairPreviewLoader.kResourcePrefix + GameSettings.GetGameSettings().modelResourceName,
                                        typeof(GameObject)) as GameObject;
            Check.IsTrue(stored != null, "the preview's model is a resource");
            GameObject holder = context.Make("Hair Preview");
            holder.AddComponent<HairPreviewLoader>();
            yield return null;
            SalonCharacter character = holder.GetComponent<SalonCharacter>();
            Check.IsTrue(character != null, "the loader made the preview's character");
            GameObject model = context.Keep(character.model);
            Check.IsTrue(model != null && model != stored && model.activeInHierarchy, "a live copy of the model");
            Check.IsTrue(character.hair != null && character.hair.gameObject == model, "the copy's own hair driver");
            Check.IsTrue(character.hair.owner == character, "the hair belongs to the preview's character");
            Check.AreEqual(24, character.hair.strands.Count, "the default customer's head strands, built");
            Camera main = Camera.main;
            Check.IsTrue(main == null || model.transform.parent == main.transform, "hung under the main camera");
            Check.IsTrue(stored.GetComponent<HairDriver>().strands.Count == 0, "the stored model stays unbuilt");
        }

        // ---- the hair driver

        [GameTest]
        static IEnumerator StrandsSortLinkedFirstAndBeardLastInContiguousBlocks(GameTestContext context)
        {
            using (var f = new HairFixture(context, 0))
            {
                // x 1 head hair, x 0 beard, x 2 linked.
                AddGroupStrands(context, f, new[] { 1f, 0f, 2f }, new[] { 0, 1, 0 }, new[] { false, false, true });
                Check.IsTrue(f.hair.Init(null), "the hair builds");
                var order = new List<string>();
                foreach (HairStrand strand in f.hair.strands)
                    order.Add(strand.transform.position.x + (strand.isLinked ? " linked" : strand.isKind1 ? " beard" : ""));
                Check.AreEqual("2 linked,1,0 beard", string.Join(",", order.ToArray()), "sorted");
                for (int s = 0; s < 3; ++s)
                {
                    HairStrand strand = f.Strand(s);
                    Check.AreEqual(36 * s, strand.points.firstVertex, "the vertex block of strand " + s);
                    Check.AreEqual(s, strand.strandIndex, "the index of strand " + s);
                    Check.AreEqual(new Color32(10, 20, 30, 255), strand.points.points[5].colour, "the group's colour, opaque");
                    Check.AreEqual(Vector3.one, strand.transform.localScale, "the strand object's scale reset");
                }
                // Ids follow the set-up's order, whatever the sort did.
                Check.AreEqual("2,0,1", f.Strand(0).strandId + "," + f.Strand(1).strandId + "," + f.Strand(2).strandId, "strand ids");
                Check.IsTrue(FindById(f, 0).inFront && !FindById(f, 1).inFront, "in front only where the definition says");
                Check.Near(1.3f * 0.05f, f.Strand(0).points.width, 1e-6f, "width from the object's scale before the reset");
                HairStrand a = f.Strand(1);
                Check.AreEqual(0, HairDriver.CompareStrands(a, a), "a strand compares equal to itself");
                Check.AreEqual(-1, HairDriver.CompareStrands(f.Strand(0), a), "linked before head hair");
                Check.AreEqual(1, HairDriver.CompareStrands(f.Strand(2), a), "beard after head hair");
            }
            return Done();
        }

        static HairStrand FindById(HairFixture f, int id)
        {
            return f.hair.strands.Find(s => s.strandId == id);
        }

        [GameTest]
        static IEnumerator BoostedStepsGrowEveryStrandAndAToolFreezesTheStep(GameTestContext context)
        {
            using (var f = new HairFixture(context, 3))
            {
                f.hair.BuildHair();
                foreach (HairStrand strand in f.hair.strands)
                    strand.growSteps = 20;
                float before = f.Strand(0).length;

                f.hair.toolWorking = true;
                f.hair.growCounter = 10;
                f.hair.GrowUpdate();
                Check.AreEqual(10, f.hair.growCounter, "a tool at work keeps the counter");
                Check.AreEqual(before, f.Strand(0).length, "and the strands");

                f.hair.toolWorking = false;
                Check.IsTrue(f.hair.NeedsUpload, "boosted steps left: the mesh is due");
                for (int step = 0; step < 10; ++step)
                    f.hair.GrowUpdate();
                Check.AreEqual(0, f.hair.growCounter, "ten steps use the boost up");
                Check.IsTrue(!f.hair.NeedsUpload, "nothing due after it");
                foreach (HairStrand strand in f.hair.strands)
                {
                    Check.Near(before + 10 * 0.005f, strand.length, 1e-5f, "every strand grew once a step");
                    Check.AreEqual(10, strand.growSteps, "ten grow steps taken");
                }
                // Unboosted, only strands still reshaping step.
                f.hair.GrowUpdate();
                Check.Near(before + 10 * 0.005f, f.Strand(0).length, 1e-5f, "no boost, no reshape: no growth");
            }
            return Done();
        }

        [GameTest]
        static IEnumerator TickingAHairWithoutStrandsPicksNothing(GameTestContext context)
        {
            using (var f = new HairFixture(context, 0))
            {
                Check.IsTrue(f.hair.BuildHair(), "the empty hair builds");
                for (int i = 0; i < 50; ++i)
                    f.hair.Tick();
                Check.AreEqual(0, f.hair.strands.Count, "still no strands, and no strand asked for its effects");
            }
            return Done();
        }

        [GameTest]
        static IEnumerator FacialHairCountsShavedStrandsAndSkipsFrozenOnes(GameTestContext context)
        {
            // (beard, moustache, length, shaved, frozen) -> grown
            var cases = new[]
            {
                new { beard = true, moustache = false, length = 0f, shaved = true, frozen = false, grown = true },
                new { beard = true, moustache = false, length = 0f, shaved = false, frozen = false, grown = false },
                new { beard = true, moustache = false, length = 0f, shaved = true, frozen = true, grown = false },
                new { beard = true, moustache = false, length = 0.4f, shaved = false, frozen = true, grown = false },
                new { beard = false, moustache = true, length = 0.3f, shaved = false, frozen = false, grown = true },
                new { beard = false, moustache = false, length = 2f, shaved = false, frozen = false, grown = false },
            };
            using (var f = new HairFixture(context, 2))
            {
                f.hair.BuildHair();
                HairStrand head = f.Strand(0);
                head.length = 1f;
                HairStrand facial = f.Strand(1);
                foreach (var c in cases)
                {
                    facial.isKind1 = c.beard;
                    facial.isKind2 = c.moustache;
                    facial.length = c.length;
                    facial.shaved = c.shaved;
                    facial.points.frozen = c.frozen;
                    Check.AreEqual(c.grown, f.hair.HasGrownFacialHair(),
                                   "beard " + c.beard + ", moustache " + c.moustache + ", length " + c.length +
                                   ", shaved " + c.shaved + ", frozen " + c.frozen);
                }
            }
            return Done();
        }

        [GameTest]
        static IEnumerator RootsBlendTheirBoneOffsetsAndAWeightlessStrandStays(GameTestContext context)
        {
            using (var f = new HairFixture(context, 3))
            {
                f.hair.BuildHair();
                Transform boneA = context.Make("Bone A").transform;
                boneA.position = new Vector3(1f, 0f, 0f);
                Transform boneB = context.Make("Bone B").transform;
                boneB.position = new Vector3(0f, 2f, 0f);
                boneB.rotation = Quaternion.Euler(0f, 0f, 90f);
                var skinning = f.hair.rootSkinning;
                skinning.bones = new[] { boneA, boneB, boneA, boneA, boneA, boneA, boneA, boneA, boneB, boneB, boneB, boneB };
                skinning.weights = new[] { 0.5f, 0.5f, 0f, 0f, 1f, 0f, 0f, 0f, 0f, 0f, 0f, 0f };
                skinning.offsets = new Vector3[12];
                skinning.offsets[0] = new Vector3(0f, 1f, 0f);
                skinning.offsets[1] = new Vector3(1f, 0f, 0f);
                skinning.offsets[4] = new Vector3(0f, 0f, 3f);
                Vector3 stays = f.Strand(2).transform.position;
                f.Strand(1).points.frozen = true;
                Vector3 frozen = f.Strand(1).transform.position;

                skinning.UpdateRoots(f.hair.strands);
                // Bone A's (0, 1, 0) is (1, 1, 0); bone B's (1, 0, 0) turned a quarter is (0, 3, 0).
                Vector3 root = f.Strand(0).transform.position;
                Check.IsTrue((root - new Vector3(0.5f, 2f, 0f)).magnitude < 1e-4f, "half-way between the offsets: " + root);
                Check.IsTrue(f.Strand(1).transform.position == frozen, "a frozen strand keeps its root");
                Check.IsTrue(f.Strand(2).transform.position == stays && HairFixture.Finite(f.Strand(2).transform.position),
                             "a strand without weight stays where it is");
                skinning.UpdateRoots(f.hair.strands);
                Check.AreEqual(1, f.LoggedContaining("Strand 2 has no root weight"), "and is named once");

                skinning.moveRoots = false;
                boneA.position = new Vector3(5f, 0f, 0f);
                skinning.UpdateRoots(f.hair.strands);
                Check.IsTrue((f.Strand(0).transform.position - new Vector3(0.5f, 2f, 0f)).magnitude < 1e-4f, "switched off, roots stay");
            }
            return Done();
        }

        // ---- the character and its spawner

        [GameTest]
        static IEnumerator AnOffScreenCharacterWaitsAndEachEntranceRestartsTheSlide(GameTestContext context)
        {
            SalonCharacter character = context.Make("Sliding Character").AddComponent<SalonCharacter>();
            float now = 5f;
            character.clock = () => now;
            Transform own = character.cachedTransform;
            own.position = new Vector3(1f, 2f, 4f);
            // A corner ray from the origin through (2, 0, 4) at the character's depth.
            character.PlaceOffScreen(new Ray(Vector3.zero, new Vector3(2f, 0f, 4f)));
            Vector3 offscreen = new Vector3(3f, 2f, 4f);
            Check.IsTrue((own.position - offscreen).magnitude < 1e-4f, "placed beyond the edge at its own height: " + own.position);
            Check.IsTrue(character.restLocalPosition == new Vector3(1f, 2f, 4f), "its seat remembered");

            now = 100f;
            character.UpdateSlide();
            Check.IsTrue((own.position - offscreen).magnitude < 1e-4f && character.slideStart == 0f, "never told to enter, it waits");

            character.StartEntering();
            now += 0.125f;
            character.UpdateSlide();
            Check.IsTrue((own.position - new Vector3(2f, 2f, 4f)).magnitude < 1e-4f, "half-way after an eighth of a second");
            character.StartEntering();
            character.UpdateSlide();
            Check.IsTrue((own.position - offscreen).magnitude < 1e-4f, "entering again starts from off-screen");
            now += 0.3f;
            character.UpdateSlide();
            Check.IsTrue((own.position - new Vector3(1f, 2f, 4f)).magnitude < 1e-4f && character.slideStart == -1f, "seated after a quarter second");
            return Done();
        }

        static SalonCharacter Template(GameTestContext context, string name, AnimationOverrideSet overrides, CharacterSoundSet sounds)
        {
            GameObject made = context.Make(name);
            made.SetActive(false);
            SalonCharacter character = made.AddComponent<SalonCharacter>();
            character.animationOverrides = overrides;
            character.soundSet = sounds;
            return character;
        }

        [GameTest]
        static IEnumerator TheSpawnerMakesTheHandedOverCharacterOrTheDefaultWithItsOwnData(GameTestContext context)
        {
            SalonCharacter savedCharacter = ChosenCharacter.character;
            CharacterRequest savedRequest = ChosenCharacter.request;
            try
            {
                var ownOverrides = context.Keep(ScriptableObject.CreateInstance<AnimationOverrideSet>());
                var ownSounds = context.Keep(ScriptableObject.CreateInstance<CharacterSoundSet>());
                var request = new CharacterRequest
                {
                    animationOverrides = context.Keep(ScriptableObject.CreateInstance<AnimationOverrideSet>()),
                    soundSet = context.Keep(ScriptableObject.CreateInstance<CharacterSoundSet>()),
                };
                Transform anchor = context.Make("Spawn Anchor").transform;
                anchor.position = new Vector3(3f, 1f, 2f);
                anchor.rotation = Quaternion.Euler(0f, 30f, 0f);
                var spawner = new SalonCharacterSpawner { anchor = anchor };
                spawner.defaultCharacter = Template(context, "Default Customer", ownOverrides, ownSounds);

                ChosenCharacter.character = null;
                ChosenCharacter.request = request;
                SalonCharacter made = context.Keep(spawner.Spawn());
                Check.IsTrue(made.gameObject.activeSelf && made.gameObject != spawner.defaultCharacter.gameObject, "a live copy");
                Check.IsTrue(made.animationOverrides == ownOverrides && made.soundSet == ownSounds,
                             "no hand-over: the default customer keeps its own data, whatever request lies about");
                Check.IsTrue(ChosenCharacter.character == spawner.defaultCharacter, "the default is stored as the chosen one");
                Check.IsTrue(made.cachedTransform.parent == anchor && (made.cachedTransform.position - anchor.position).magnitude < 1e-5f,
                             "placed at the anchor, under it");
                Check.IsTrue(Quaternion.Angle(made.cachedTransform.rotation, anchor.rotation) < 0.01f, "turned as the anchor");

                ChosenCharacter.character = Template(context, "Chosen Customer", ownOverrides, ownSounds);
                made = context.Keep(new SalonCharacterSpawner { anchor = anchor, defaultCharacter = spawner.defaultCharacter }.Spawn());
                Check.IsTrue(made.name.StartsWith("Chosen Customer"), "the handed-over character is made");
                Check.IsTrue(made.animationOverrides == request.animationOverrides && made.soundSet == request.soundSet,
                             "with the request's data");
            }
            finally
            {
                ChosenCharacter.character = savedCharacter;
                ChosenCharacter.request = savedRequest;
            }
            return Done();
        }

        // ---- the salon's customer over its real clips

        [GameTest]
        static IEnumerator TheSalonsCustomerStandsInItsIdleUntilItsEntrance(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            GameController root = GameController.GetRoot();
            // This test starts the customer's entrance itself.
            root.salonModuleA.enterCharacter = () => {};
            SalonCharacter customer = root.customerModule.spawned;
            Check.IsTrue(customer != null && customer.name.StartsWith("Customer Rosa"), "the default customer is spawned");
            Check.IsTrue(customer.cachedTransform.parent == GameScene.FindTransform("Customer Anchor"), "on its anchor");
            Check.IsTrue(root.CurrentCharacter() == customer && root.currentHair == customer.hair, "the tools work on it");
            Check.AreEqual(24, customer.hair.strands.Count, "its head strands");
            Check.IsTrue(customer.hair.hairMesh.GetMeshHolder() != null, "its hair mesh is built");
            Animation clips = customer.model.GetComponent<Animation>();
            AnimationState idle = clips["Rosa Idle"];
            Check.IsTrue(idle != null, "its idle clip");
            Check.IsTrue(clips.IsPlaying("Rosa Idle"), "its idle plays: " + clips.isPlaying + " " + idle.time);
            Check.IsTrue(customer.animation.IsLocked, "locked before its entrance");
            Check.AreEqual(1f, customer.animation.entranceLength, "the entrance clip's length locks it");
            Vector3 head = customer.headPosition;
            for (int frame = 0; frame < 10; ++frame)
                yield return null;
            Check.IsTrue((customer.headPosition - head).magnitude > 1e-6f, "the head follows the idle");

            Transform strandRoot = customer.hair.strands[0].transform;
            Vector3 rootBefore = strandRoot.position;
            Transform headBone = customer.animation.lookTransform;
            headBone.position += new Vector3(0f, 0.1f, 0f);
            customer.FrameHook();
            Check.IsTrue(strandRoot.position.y > rootBefore.y + 0.05f, "the strand roots move with the head");

            customer.StartEntering();
            yield return null;
            Check.IsTrue(clips.IsPlaying("Rosa Entrance"), "the entrance clip plays");
            Check.IsTrue(customer.animation.IsLocked, "locked through it");
            float until = Time.time + 1.2f;
            yield return GameTestContext.WaitUntil(() => Time.time > until, "the entrance to pass", 200);
            Check.IsTrue(!customer.animation.IsLocked, "free once the entrance has passed");
        }
    }
}
