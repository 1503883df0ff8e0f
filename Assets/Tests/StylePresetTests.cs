using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class StylePresetTests
    {
        // A customer over its own hair, its accessories and two cloth options
        // ready before the hair builds (as the salon sets them up).
        static SalonCharacter MakeCustomer(GameTestContext context, HairFixture f, HairDriver hair, HairStylePreset preset)
        {
            SalonCharacter character = context.Make("Customer").AddComponent<SalonCharacter>();
            character.stylePreset = preset;
            character.hair = hair;
            GameObject head = context.Make("Head");
            head.transform.position = new Vector3(0f, 2f, 0f);
            head.transform.localScale = new Vector3(0.5f, 0.5f, 0.5f);
            AttachTarget target = head.AddComponent<AttachTarget>();
            target.targetType = 1;
            target.collider = head.AddComponent<BoxCollider>();
            character.accessories.attachTargets = new[] { target };
            character.cloth.options = new ClothOption[2];
            for (int i = 0; i < 2; ++i)
            {
                GameObject shown = context.Make("Cloth " + i);
                shown.AddComponent<MeshFilter>();
                character.cloth.options[i] = new ClothOption { id = 10 + i, renderer = shown.AddComponent<MeshRenderer>() };
            }
            character.accessories.Init(character.transform, hair, f.root.accessoryDrag);
            character.cloth.Init(character);
            hair.Init(character);
            return character;
        }

        static HairAccessory MakePrefab(GameTestContext context)
        {
            GameObject made = context.Make("Clip");
            made.AddComponent<BoxCollider>();
            HairAccessory clip = made.AddComponent<HairAccessory>();
            clip.kind = 0;
            return clip;
        }

        static ClothItem MakeCloth(GameTestContext context, int clothId)
        {
            GameObject made = context.Make("Swatch " + clothId);
            ClothItem item = made.AddComponent<ClothItem>();
            item.kind = 3;
            item.clothId = clothId;
            made.AddComponent<MeshFilter>();
            item.material = new Material(made.AddComponent<MeshRenderer>().material);
            return item;
        }

        static HairStylePreset NewPreset(GameTestContext context)
        {
            return context.Keep(ScriptableObject.CreateInstance<HairStylePreset>());
        }

        // Every strand of a customer styled differently from a fresh one.
        static void Style(SalonCharacter character)
        {
            for (int s = 0; s < character.strands.Count; ++s)
            {
                HairStrand strand = character.strands[s];
                for (int i = 1; i < strand.targetShape.Length; ++i)
                    strand.targetShape[i] += new Vector2(0.03f * (s + 1), -0.01f * i);
                strand.length = 0.6f + 0.05f * s;
                strand.colorAmount = 0.25f;
                strand.patternPhase = 0.3f;
                strand.SetMode(s % 2 == 0 ? 3 : 1);
                strand.SetMode(2);
                Color32[] colours = strand.points.hairMesh.colours;
                for (int k = 0; k < 2 * strand.points.pointCount; ++k)
                    colours[strand.points.firstVertex + k] = new Color32((byte)(20 * s), (byte)(k / 2 * 7), 90, 200);
            }
            character.strands[1].isRigid = true;
            character.strands[1].points.hidden = true;
        }

        // The fixture's hair on a styled customer, and a preset captured from it.
        static HairStylePreset StyledCapture(GameTestContext context, HairFixture f, out SalonCharacter styled)
        {
            f.root.accessoryDrag.Init(context.Make("Spawned").transform, null);
            styled = MakeCustomer(context, f, f.hair, null);
            Style(styled);
            HairStylePreset preset = NewPreset(context);
            preset.CaptureFrom(styled);
            return preset;
        }

        static string Describe(HairStrand strand)
        {
            var text = new System.Text.StringBuilder();
            foreach (Vector2 v in strand.targetShape)
                text.Append(v.x.ToString("F4")).Append(',').Append(v.y.ToString("F4")).Append(' ');
            text.Append("len ").Append(strand.length.ToString("F4")).Append(" col ").Append(strand.colorAmount.ToString("F4"))
                .Append(" phase ").Append(strand.patternPhase.ToString("F4")).Append(" mode ").Append(strand.mode)
                .Append('/').Append(strand.previousMode).Append(" entry ").Append(strand.modeEntry != null ? strand.modeEntry.id : -1)
                .Append(" rigid ").Append(strand.isRigid).Append(" hidden ").Append(strand.points.hidden);
            Color32[] colours = strand.points.hairMesh.colours;
            for (int k = 2; k < 2 * strand.points.pointCount; ++k)
            {
                Color32 c = colours[strand.points.firstVertex + k];
                text.Append(' ').Append(c.r).Append('.').Append(c.g).Append('.').Append(c.b);
            }
            return text.ToString();
        }

        [GameTest]
        static IEnumerator ACaptureAppliedToAFreshCustomerRestoresStrandsAndPlacements(GameTestContext context)
        {
            using (var f = new HairFixture(context, 3))
            {
                f.root.accessoryDrag.Init(context.Make("Spawned").transform, null);
                SalonCharacter styled = MakeCustomer(context, f, f.hair, null);
                Style(styled);
                HairAccessory prefab = MakePrefab(context);

                // One clip on strand id 2, one on the head target, turned.
                HairStrand onStrand = styled.strands.Find(s => s.strandId == 2);
                HairAccessory clip = f.root.accessoryDrag.SpawnAccessory(prefab);
                clip.transform.position = onStrand.points.transform.TransformPoint(onStrand.points.points[5].position) + new Vector3(0.01f, 0f, 0f);
                clip.transform.localScale = new Vector3(0.7f, 0.7f, 1f);
                clip.AttachToStrand(onStrand);
                clip.depthSlot = styled.accessories.depthSlots.Allocate();
                styled.accessories.placed.Add(clip);
                HairAccessory bow = f.root.accessoryDrag.SpawnAccessory(prefab);
                bow.transform.position = new Vector3(0.1f, 2.05f, 0f);
                bow.AttachToObject(styled.accessories.attachTargets[0].gameObject);
                bow.transform.localRotation = Quaternion.Euler(0f, 0f, 30f);
                bow.transform.localScale = new Vector3(1.4f, 1.4f, 1f);
                bow.depthSlot = styled.accessories.depthSlots.Allocate();
                styled.accessories.placed.Add(bow);

                HairStylePreset preset = NewPreset(context);
                preset.CaptureFrom(styled);
                AccessorySet set = context.Keep(new AccessorySet(styled.accessories));
                set.spawnAll = true;
                preset.accessorySets = new[] { set };
                preset.chosenSet = 0;
                preset.cloths = new[] { MakeCloth(context, 11) };
                var expected = new List<string>();
                foreach (HairStrand strand in styled.strands)
                    expected.Add(Describe(strand));

                // The preset goes on when the fresh customer's hair is built.
                SalonCharacter fresh = MakeCustomer(context, f, HairFixture.MakeHair(context, 3), preset);
                for (int s = 0; s < 3; ++s)
                    Check.AreEqual(expected[s], Describe(fresh.strands[s]), "strand " + s + " restored");
                Check.AreEqual(1, fresh.cloth.currentIndex, "dressed in the preset's cloth");

                Check.AreEqual(2, fresh.accessories.PlacedCount, "both accessories placed");
                HairAccessory back = fresh.accessories.Placed[0];
                Check.IsTrue(back.strand == fresh.strands.Find(s => s.strandId == 2), "on the strand with the saved id");
                Check.AreEqual(clip.pointIndex, back.pointIndex, "at the saved point");
                PathTests.Near(clip.strandOffset, back.strandOffset, "with the saved offset");
                Check.Near(clip.angleOffset, back.angleOffset, 1e-4f, "and angle");
                Check.Near(clip.transform.localScale.x, back.transform.localScale.x, 1e-4f, "at the saved scale");
                HairAccessory onHead = fresh.accessories.Placed[1];
                Check.IsTrue(onHead.transform.parent == fresh.accessories.attachTargets[0].transform, "on the fresh head");
                PathTests.Near(bow.transform.localPosition, onHead.transform.localPosition, "where it sat on the head");
                Check.Near(30f, onHead.transform.localEulerAngles.z, 1e-3f, "turned as saved");
                Check.Near(1.4f, onHead.transform.localScale.y, 1e-5f, "its scale in x and y");
                Check.IsTrue(back.depthSlot != null && onHead.depthSlot != null && fresh.accessories.depthSlots.Count == 2, "each in its own slot");

                // Applying again replaces the accessories rather than adding to them.
                Check.IsTrue(preset.ApplyTo(fresh), "a second application");
                Check.AreEqual(2, fresh.accessories.PlacedCount, "the old accessories were removed");
                yield return null;
                Check.IsTrue(back == null && onHead == null, "and destroyed");
            }
        }

        [GameTest]
        static IEnumerator APresetForMoreStrandsIsRefusedAndChangesNothing(GameTestContext context)
        {
            using (var f = new HairFixture(context, 40))
            {
                SalonCharacter forty;
                HairStylePreset preset = StyledCapture(context, f, out forty);
                Check.AreEqual(40, preset.strandStates.Length, "one state per strand");

                SalonCharacter thirtyNine = MakeCustomer(context, f, HairFixture.MakeHair(context, 39), null);
                HairAccessory kept = f.root.accessoryDrag.SpawnAccessory(MakePrefab(context));
                kept.AttachToStrand(thirtyNine.strands[0]);
                kept.depthSlot = thirtyNine.accessories.depthSlots.Allocate();
                thirtyNine.accessories.placed.Add(kept);
                var before = new List<string>();
                foreach (HairStrand strand in thirtyNine.strands)
                    before.Add(Describe(strand));

                // A state written by hand (no captured colours) keeps the strand's own.
                Color32[] colours = thirtyNine.strands[0].points.hairMesh.colours;
                int first = thirtyNine.strands[0].points.firstVertex;
                colours[first + 6] = new Color32(1, 2, 3, 255);
                new StrandState { targetShape = (Vector2[])thirtyNine.strands[0].targetShape.Clone(), length = 0.5f,
                                  colouring = new HairColorGradient() }.ApplyTo(thirtyNine.strands[0]);
                Check.IsTrue(colours[first + 6].r == 1 && colours[first + 6].b == 3, "no captured colours: the strand keeps its own");
                Check.Near(0.5f, thirtyNine.strands[0].length, 1e-6f, "the rest of the state applies");
                before[0] = Describe(thirtyNine.strands[0]);

                var cases = new[] {
                    new { states = preset.strandStates, error = "39 strands" },
                    new { states = new StrandState[0], error = "no strand states" },
                };
                foreach (var c in cases)
                {
                    preset.strandStates = c.states;
                    int errors = f.LoggedContaining(c.error);
                    Check.IsTrue(!preset.ApplyTo(thirtyNine), c.error + ": refused");
                    Check.AreEqual(errors + 1, f.LoggedContaining(c.error), c.error + ": an error names it");
                    for (int s = 0; s < 39; ++s)
                        Check.AreEqual(before[s], Describe(thirtyNine.strands[s]), c.error + ": strand " + s + " unchanged");
                    Check.IsTrue(thirtyNine.accessories.PlacedCount == 1 && kept != null, c.error + ": its accessory stays");
                }
                yield return null;
            }
        }

        [GameTest]
        static IEnumerator SetsAndClothsAreChosenAsTheirRulesSay(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2))
            {
                var placements = new AccessoryPlacement[5];
                for (int i = 0; i < placements.Length; ++i)
                    placements[i] = new AccessoryPlacement();
                AccessorySet all = context.Keep(ScriptableObject.CreateInstance<AccessorySet>());
                all.placements = placements;
                all.spawnAll = true;
                AccessorySet some = context.Keep(ScriptableObject.CreateInstance<AccessorySet>());
                some.placements = placements;
                bool everyAll = true, someLeftOut = false;
                for (int draw = 0; draw < 60; ++draw)
                {
                    all.ChooseItems();
                    some.ChooseItems();
                    everyAll &= System.Array.TrueForAll(all.chosenItems, x => x);
                    someLeftOut |= !System.Array.TrueForAll(some.chosenItems, x => x);
                }
                Check.IsTrue(everyAll && all.chosenItems.Length == 5, "spawnAll picks every placement every time");
                Check.IsTrue(someLeftOut, "without it some draws leave placements out");

                HairStylePreset preset = NewPreset(context);
                int chosen = 0;
                for (int draw = 0; draw < 60; ++draw)
                {
                    preset.ChooseAccessorySet();
                    Check.AreEqual(-1, preset.chosenSet, "no sets: no accessories");
                }
                preset.accessorySets = new[] { some, all };
                for (int draw = 0; draw < 200; ++draw)
                {
                    preset.ChooseAccessorySet();
                    Check.IsTrue(preset.chosenSet >= -1 && preset.chosenSet <= 1, "an index of a set or none");
                    if (preset.chosenSet >= 0)
                        ++chosen;
                }
                Check.IsTrue(chosen > 80 && chosen < 160, "about 60 % of the draws choose a set: " + chosen);

                preset.cloths = null;
                preset.ChooseCloth();
                Check.AreEqual(-1, preset.chosenCloth, "no cloth list: to be chosen on applying");
                preset.cloths = new[] { MakeCloth(context, 10), MakeCloth(context, 11) };
                var seen = new bool[2];
                for (int draw = 0; draw < 40; ++draw)
                {
                    preset.ChooseCloth();
                    seen[preset.chosenCloth] = true;
                }
                Check.IsTrue(seen[0] && seen[1], "either cloth is chosen");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator ApplyingRemovesOldAccessoriesAndPicksTheClothOnce(GameTestContext context)
        {
            using (var f = new HairFixture(context, 2))
            {
                SalonCharacter customer;
                HairStylePreset preset = StyledCapture(context, f, out customer);
                string styledLook = Describe(customer.strands[0]);

                var cases = new[] {
                    new { cloths = 0, chosen = -1, name = "no cloths" },
                    new { cloths = 2, chosen = -1, name = "a cloth chosen on applying" },
                    new { cloths = 2, chosen = 0, name = "the stored cloth" },
                };
                foreach (var c in cases)
                {
                    customer.hair.RestyleHair();
                    Check.IsTrue(Describe(customer.strands[0]) != styledLook, c.name + ": the hair was reset");
                    HairAccessory old = f.root.accessoryDrag.SpawnAccessory(MakePrefab(context));
                    old.AttachToStrand(customer.strands[1]);
                    old.depthSlot = customer.accessories.depthSlots.Allocate();
                    customer.accessories.placed.Add(old);
                    var cloths = new ClothItem[c.cloths];
                    for (int i = 0; i < c.cloths; ++i)
                        cloths[i] = MakeCloth(context, 10 + i);
                    preset.cloths = cloths;
                    preset.chosenCloth = c.chosen;
                    preset.ChooseAccessorySet();
                    int infos = f.LoggedContaining("no cloths");

                    Check.IsTrue(preset.ApplyTo(customer), c.name + ": applied");
                    Check.AreEqual(styledLook, Describe(customer.strands[0]), c.name + ": the hair restored");
                    Check.AreEqual(0, customer.accessories.PlacedCount, c.name + ": the old accessory removed, none put on");
                    Check.AreEqual(c.cloths == 0 ? 1 : 0, f.LoggedContaining("no cloths") - infos, c.name + ": the missing cloths named");
                    yield return null;
                    Check.IsTrue(old == null, c.name + ": the old accessory destroyed");
                    if (c.cloths == 0)
                        continue;
                    Check.IsTrue(preset.chosenCloth >= 0 && preset.chosenCloth < 2, c.name + ": an index kept");
                    if (c.chosen >= 0)
                        Check.AreEqual(c.chosen, preset.chosenCloth, c.name + ": unchanged");
                    int kept = preset.chosenCloth;
                    Check.AreEqual(kept, customer.cloth.currentIndex, c.name + ": worn");
                    preset.ApplyTo(customer);
                    Check.AreEqual(kept, preset.chosenCloth, c.name + ": the choice is kept");
                }
            }
        }
    }
}
