using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class SalonHandOverTests
    {
        // The menu of the game's data: a choice there seats that customer,
        // with its request, in the salon it loads.
        [GameTest]
        static IEnumerator AChoiceInTheMenuSeatsThatCustomerInTheSalon(GameTestContext context)
        {
            using (new MenuSceneTests.Saved())
            {
                var sent = new List<string>();
                GameAnalytics.send = (name, properties) => sent.Add(name + " " + properties[GameAnalytics.kCharacterKey]);
                // As on a return from the salon: the picker view, and the
                // services' tiles left as they are.
                GameSettings.currentLevel = GameScenes.Salon;
                Application.LoadLevel(GameScenes.Menu);
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu && MenuController.GetRoot() != null,
                                                       "the menu", 60);
                MenuController menu = MenuController.GetRoot();
                CharacterPicker picker = menu.picker;
                Check.AreEqual(4, picker.slots.Length, "the menu has four slots");
                Check.IsTrue(Array.TrueForAll(picker.slots, s => s.lineup.character != null && s.lineup.copy.transform.parent != null),
                             "each slot's customer stands on a card");
                int otto = Array.FindIndex(picker.slots, s => s.character.name == "Customer Otto");
                CharacterRequest request = picker.requests[otto];
                Check.IsTrue(request != null && request.animationOverrides != null && request.soundSet != null && request.stylePreset != null,
                             "the slot's request has a look, a personality and a voice");
                menu.CharacterChosen(picker.slots[otto].character, request);
                Check.AreEqual("Character Chosen Customer Otto", sent.Count > 0 ? sent[sent.Count - 1] : "", "the choice is reported");
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Salon && GameController.GetRoot() != null &&
                                                       GameController.GetRoot().customerModule.spawned != null, "the salon's customer", 150);
                SalonCharacter seated = GameController.GetRoot().customerModule.spawned;
                Check.AreEqual("Customer Otto(Clone)", seated.name, "the chosen customer is seated");
                Check.IsTrue(seated.animationOverrides == request.animationOverrides, "with the request's personality");
                Check.IsTrue(seated.stylePreset == request.stylePreset, "and look");
                StrandState[] states = request.stylePreset.strandStates;
                Check.AreEqual(states.Length, seated.hair.strands.Count, "the look has a state per strand");
                for (int i = 0; i < states.Length; ++i)
                    Check.Near(states[i].length, seated.hair.strands[i].length, 1e-4f, "strand " + i + " takes the look's length");
                yield return MenuSceneTests.LoadLoader();
            }
        }

        // The salon seats the chosen customer in its look: the accessories and
        // the cloth it wore on its card, copied from the menu's templates,
        // which are kept through the load.
        [GameTest]
        static IEnumerator AChosenLooksAccessoriesAndClothComeToTheSalon(GameTestContext context)
        {
            using (new MenuSceneTests.Saved())
            {
                yield return MenuSceneTests.LoadMenu(false);
                MenuController menu = MenuController.GetRoot();
                CharacterPicker picker = menu.picker;
                int slot;
                HairStylePreset look = MenuSceneTests.LookWithItsSetWhole(picker, 0, out slot);
                AccessorySet set = look.accessorySets[0];
                CharacterRequest asked = picker.requests[slot];
                HairStylePreset previous = asked.stylePreset;
                asked.stylePreset = look;
                menu.CharacterChosen(picker.slots[slot].character, asked);
                yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Salon && GameController.GetRoot() != null &&
                                                             GameController.GetRoot().customerModule.spawned != null,
                                                       "the salon's customer", 150);
                SalonCharacter seated = GameController.GetRoot().customerModule.spawned;
                yield return null;
                Check.IsTrue(seated.stylePreset == look, "the seated customer wears the chosen look");
                Check.IsTrue(Array.TrueForAll(set.placements, p => p.accessoryAsset != null) &&
                             Array.TrueForAll(look.cloths, c => c != null), "the look's templates outlived the menu");
                Check.AreEqual(set.placements.Length, seated.accessories.PlacedCount, "its accessories came with it");
                Check.IsTrue(seated.accessories.Placed.TrueForAll(a => a.gameObject.activeInHierarchy && MenuSceneTests.IsBelow(a.transform, seated.transform)),
                             "on the seated customer");
                MenuSceneTests.CheckDressed(seated, look, look.cloths[0], "the seated customer");
                asked.stylePreset = previous;
            }
            yield return MenuSceneTests.LoadLoader();
        }
    }
}
