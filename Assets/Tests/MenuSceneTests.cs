using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The menu scene of the game's data: its cards' customers wear their
    // looks and its title plays its animator.
    public static class MenuSceneTests
    {
        // Loads the menu as after the loader (arrival: the title view) or as
        // after the salon (the picker view) and waits for its root.
        internal static IEnumerator LoadMenu(bool arrival)
        {
            GameSettings.previousLevel = arrival ? GameScenes.Loader : GameScenes.Salon;
            GameSettings.currentLevel = arrival ? GameScenes.Loader : GameScenes.Salon;
            MenuController before = MenuController.GetRoot();
            Application.LoadLevel(GameScenes.Menu);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu && MenuController.GetRoot() != null &&
                                                         !ReferenceEquals(MenuController.GetRoot(), before),
                                                   "the menu and its new root", 60);
            yield return null;
        }

        // The saved state these tests change, put back when they end.
        internal sealed class Saved : IDisposable
        {
            readonly int m_Previous = GameSettings.previousLevel, m_Current = GameSettings.currentLevel;
            readonly SalonCharacter m_Character = ChosenCharacter.character;
            readonly CharacterRequest m_Request = ChosenCharacter.request;
            readonly Action<string, Dictionary<string, object>> m_Send = GameAnalytics.send;

            public Saved() { GameAnalytics.send = (name, properties) => {}; }

            public void Dispose()
            {
                GameSettings.previousLevel = m_Previous;
                GameSettings.currentLevel = m_Current;
                ChosenCharacter.character = m_Character;
                ChosenCharacter.request = m_Request;
                GameAnalytics.send = m_Send;
                TouchInput hub = TouchInput.Instance;
                if (hub != null)
                    hub.EnableInput();
            }
        }

        internal static bool IsBelow(Transform part, Transform root)
        {
            for (Transform t = part; t != null; t = t.parent)
                if (t == root)
                    return true;
            return false;
        }

        // Every placement of the set is on the character, on its own strand
        // or target, and moves with its card's copy.
        static void CheckWears(SalonCharacter character, AccessorySet set, string what)
        {
            List<HairAccessory> placed = character.accessories.Placed;
            Check.AreEqual(set.placements.Length, placed.Count, what + ": an accessory per placement");
            for (int i = 0; i < placed.Count && i < set.placements.Length; ++i)
            {
                AccessoryPlacement placement = set.placements[i];
                HairAccessory accessory = placed[i];
                string item = what + ", accessory " + i;
                Check.IsTrue(accessory.prefab == placement.accessoryAsset, item + " is a copy of its template");
                Check.IsTrue(accessory.gameObject.activeInHierarchy && accessory.attached, item + " is on");
                Check.IsTrue(IsBelow(accessory.transform, character.transform), item + " moves with the customer's copy");
                if (placement.strandId >= 0)
                    Check.IsTrue(accessory.strand != null && accessory.strand.strandId == placement.strandId &&
                                 accessory.pointIndex == placement.placementValues.value4, item + " hangs at its strand's point");
                else
                    Check.IsTrue(accessory.transform.parent == character.accessories.attachTargets[placement.anchorIndex].transform,
                                 item + " sits on its target");
                Check.IsTrue(accessory.transform.lossyScale.x < placement.accessoryAsset.transform.lossyScale.x,
                             item + " is shrunk with the card's customer");
            }
        }

        // Wearing one of the look's cloths (the given one when not null): its
        // option's cape alone shows, in the cloth's colour (the cape's material
        // may be its own copy: the card's render queues copy materials).
        internal static void CheckDressed(SalonCharacter character, HairStylePreset look, ClothItem expected, string what)
        {
            ClothItem cloth = character.cloth.CurrentItem;
            Check.IsTrue(cloth != null && Array.IndexOf(look.cloths, cloth) >= 0, what + " wears one of the look's cloths");
            if (expected != null)
                Check.IsTrue(cloth == expected, what + " wears the chosen cloth");
            if (cloth == null)
                return;
            int shown = 0;
            foreach (ClothOption option in character.cloth.options)
                if (option.renderer.gameObject.activeSelf)
                {
                    ++shown;
                    Check.AreEqual(cloth.clothId, option.id, what + " shows the cloth's option");
                    Check.IsTrue(option.renderer.sharedMaterial.color == cloth.material.color, what + " in the cloth's colour");
                }
            Check.AreEqual(1, shown, what + " shows one cape");
        }

        // The first slot's line-up look with an accessory set, made to put its
        // first set on whole and to dress in the given cloth when next applied.
        internal static HairStylePreset LookWithItsSetWhole(CharacterPicker picker, int cloth, out int slot)
        {
            slot = Array.FindIndex(picker.slots, s => Array.Exists(s.lineup.looks, l => l.accessorySets.Length > 0));
            HairStylePreset look = Array.Find(picker.slots[slot].lineup.looks, l => l.accessorySets.Length > 0);
            AccessorySet set = look.accessorySets[0];
            look.chosenSet = 0;
            set.chosenItems = new bool[set.placements.Length];
            for (int i = 0; i < set.chosenItems.Length; ++i)
                set.chosenItems[i] = true;
            look.chosenCloth = cloth;
            return look;
        }

        // Back to the test data's loader, where the other tests start.
        internal static IEnumerator LoadLoader()
        {
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "the loader again", 60);
        }

        [GameTest]
        static IEnumerator TheCardsCustomersWearTheirLooksHairAccessoriesAndCloth(GameTestContext context)
        {
            using (new Saved())
            {
                yield return LoadMenu(false);
                MenuController menu = MenuController.GetRoot();
                CharacterPicker picker = menu.picker;
                Check.AreEqual(4, picker.slots.Length, "four slots");
                for (int i = 0; i < picker.slots.Length; ++i)
                {
                    SalonCharacter character = picker.slots[i].lineup.character;
                    HairStylePreset look = picker.requests[i].stylePreset;
                    string what = "slot " + i + " (" + look.name + ")";
                    Check.IsTrue(character.stylePreset == look, what + " wears its request's look");
                    Check.IsTrue(character.accessories.dragController == menu.accessoryDrag, what + "'s accessories are set up by the menu's");
                    List<HairStrand> strands = character.hair.strands;
                    Check.AreEqual(look.strandStates.Length, strands.Count, what + " has a strand per state");
                    for (int s = 0; s < strands.Count && s < look.strandStates.Length; ++s)
                        Check.IsTrue(strands[s].modeEntry != null && Mathf.Approximately(strands[s].length, look.strandStates[s].length),
                                     what + "'s strand " + s + " took the look and found its style entry");
                    CheckDressed(character, look, null, what);
                    // The card shows the look's two colours: vertices 0 and 3 the second.
                    TiltCard card = picker.cards[picker.order[i]];
                    Color32[] colours = card.meshFilter.sharedMesh.colors32;
                    Check.IsTrue(colours.Length >= 4 && colours[0].Equals(look.displayColourB) && colours[3].Equals(look.displayColourB) &&
                                 colours[1].Equals(look.displayColourA), what + "'s card takes the look's colours");
                }

                // A look with a set, put on whole: every placement comes, on the customer.
                int slot;
                HairStylePreset worn = LookWithItsSetWhole(picker, 1, out slot);
                SalonCharacter wearer = picker.slots[slot].lineup.character;
                AccessorySet set = worn.accessorySets[0];
                HairStylePreset before = wearer.stylePreset;
                wearer.stylePreset = worn;
                wearer.hair.ResetHair();
                yield return null;
                CheckWears(wearer, set, worn.name);
                CheckDressed(wearer, worn, worn.cloths[1], worn.name);
                List<HairAccessory> first = new List<HairAccessory>(wearer.accessories.Placed);
                float z = wearer.transform.position.z;
                foreach (HairAccessory accessory in first)
                    Check.IsTrue(accessory.transform.position.z > z && accessory.transform.position.z < z + 0.05f,
                                 accessory.name + " follows just behind the customer's place, in front of its model");

                // Without a set the next reset takes them off and destroys them.
                worn.chosenSet = -1;
                wearer.hair.ResetHair();
                Check.AreEqual(0, wearer.accessories.PlacedCount, "a look without a set puts none on");
                yield return null;
                Check.IsTrue(first.TrueForAll(a => a == null), "the ones taken off are gone");
                wearer.stylePreset = before;
            }
            yield return LoadLoader();
        }

        [GameTest]
        static IEnumerator TheTitleFadesInOnArrivalAndItsEventShowsTheStartButtonAndStandsOnAReturn(GameTestContext context)
        {
            using (new Saved())
            {
                yield return LoadMenu(true);
                TitleBackdrop title = GameScene.FindTransform("Title Backdrop").GetComponent<TitleBackdrop>();
                MenuButtons buttons = MenuController.GetRoot().buttons;
                // The services' tiles stay out of it.
                buttons.servicesStateFromFlag = (ignored, flag) => {};
                ScaleButton start = buttons.startButton;
                Check.IsTrue(title.animator != null && title.targetMaterial != null, "the backdrop has its animator and material");
                Check.IsTrue(title.fadeValue < 0.5f, "it starts faded: " + title.fadeValue);
                float began = Time.time, last = title.fadeValue, shownAt = -1f;
                for (int frame = 0; frame < 45; ++frame)
                {
                    yield return null;
                    Check.IsTrue(title.fadeValue >= last - 1e-4f, "the fade only rises, frame " + frame);
                    last = title.fadeValue;
                    Check.Near(title.fadeValue, title.targetMaterial.GetFloat(TitleBackdrop.kValueProperty), 1e-5f,
                               "its material follows the fade, frame " + frame);
                    if (shownAt < 0f && start.visualObject.activeSelf)
                        shownAt = Time.time - began;
                }
                Check.Near(1f, title.fadeValue, 1e-3f, "faded in");
                Check.IsTrue(shownAt > 0.5f && shownAt < 1.2f, "the start button shows with the animation's event: " + shownAt + " s");

                yield return LoadMenu(false);
                title = GameScene.FindTransform("Title Backdrop").GetComponent<TitleBackdrop>();
                start = MenuController.GetRoot().buttons.startButton;
                for (int frame = 0; frame < 45; ++frame)
                {
                    yield return null;
                    Check.Near(1f, title.fadeValue, 1e-3f, "on a return it stands as it is, frame " + frame);
                    Check.IsTrue(!start.visualObject.activeSelf, "and shows no start button, frame " + frame);
                }
            }
            yield return LoadLoader();
        }
    }
}
