using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class SceneTests
    {
        static readonly string[] kMenuObjects = { "Menu Camera", "Menu Light", "Menu Floor", "Menu Wall" };
        static readonly string[] kSalonObjects = { "Salon Camera", "Salon Light", "Salon Floor", "Salon Back Wall",
                                                   "Salon Left Wall", "Salon Right Wall" };

        static IEnumerator Load(int buildIndex)
        {
            Application.LoadLevel(buildIndex);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == buildIndex,
                                                   "scene " + buildIndex + " to be the active scene", 30);
        }

        static void CheckObjects(string[] names, bool present, string scene)
        {
            foreach (string name in names)
                Check.IsTrue((GameScene.FindTransform(name) != null) == present,
                             name + (present ? " is in " : " is gone from ") + scene);
        }

        [GameTest]
        static IEnumerator ScenesLoadByBuildIndexWithTheirObjects(GameTestContext context)
        {
            yield return Load(GameScenes.Salon);
            CheckObjects(kSalonObjects, true, "the salon");
            Camera camera = GameScene.FindTransform("Salon Camera").GetComponent<Camera>();
            Check.IsTrue(camera != null, "the salon camera has its camera");
            Check.IsTrue(GameScene.FindTransform("Salon Floor").GetComponent<MeshFilter>().sharedMesh != null,
                         "the salon floor has its mesh");
            yield return Load(GameScenes.Menu);
            CheckObjects(kMenuObjects, true, "the menu");
            CheckObjects(kSalonObjects, false, "the menu");
            yield return Load(GameScenes.Loader);
            CheckObjects(kMenuObjects, false, "the loader");
        }

        // In front of the camera's view centre: hidden at load, its fader at
        // level 0; the salon's shown until the entrance opens it; the menu's
        // revealing the scene and riding with the camera.
        static void CheckCover(string cameraName, string scene, bool reveals = false, bool covered = false)
        {
            Transform cover = GameScene.FindTransform("Screen Cover");
            Check.IsTrue(cover != null, scene + " has its screen cover");
            var fader = cover.GetComponent<RendererFader>();
            Check.IsTrue(fader != null && fader.fadeRenderer != null, scene + ": the cover's fader found its renderer");
            if (reveals)
                Check.IsTrue(!fader.fadingIn && cover.parent == GameScene.FindTransform(cameraName), scene + ": the cover fades out with the camera");
            else if (covered)
                Check.IsTrue(fader.IsShown() && fader.Level > 0f && !fader.fadingIn, scene + ": the cover starts shown (the entrance opens it)");
            else
                Check.IsTrue(!fader.IsShown() && fader.Level == 0f && !fader.fadeActive, scene + ": the cover starts hidden");
            Camera camera = GameScene.FindTransform(cameraName).GetComponent<Camera>();
            Vector3 centre = camera.WorldToViewportPoint(cover.position);
            Check.IsTrue(Mathf.Abs(centre.x - 0.5f) < 1e-3f && Mathf.Abs(centre.y - 0.5f) < 1e-3f && centre.z > camera.nearClipPlane,
                         scene + ": the cover sits on the view's centre line past the near plane, at " + centre.x.ToString("F4") + ", " + centre.y.ToString("F4") + ", " + centre.z.ToString("F4"));
            Check.IsTrue(Vector3.Dot(cover.forward, camera.transform.forward) < -0.999f, scene + ": the cover faces the camera");
        }

        [GameTest]
        static IEnumerator ScenesHaveAScreenCoverAndTheSalonAPalette(GameTestContext context)
        {
            yield return SalonRootTests.LoadSalon();
            // Measured from where the entrance's camera swing ends.
            EntranceSequence entrance = GameController.GetRoot().salonModuleA;
            if (entrance.running)
            {
                Transform view = entrance.cameraModule.camera.transform;
                view.localPosition = entrance.cameraRestPosition;
                view.localRotation = entrance.cameraRestRotation;
            }
            CheckCover("Shelf Camera", "the salon", covered: true);
            Transform palette = GameScene.FindTransform("Colour Palette");
            Check.IsTrue(palette != null, "the salon has its colour palette");
            ColourPalette colours = palette.GetComponent<ColourPalette>();
            Check.AreEqual(4, colours.presets.Count, "the palette's colour presets");
            Check.IsTrue(colours.presets.TrueForAll(p => p.slot >= 0 && p.slot < 12 && p.amount > 0f), "presets in range");
            yield return Load(GameScenes.Menu);
            CheckCover("Menu Camera", "the menu", reveals: true);
            yield return Load(GameScenes.Loader);
            Check.IsTrue(GameScene.FindTransform("Screen Cover") == null, "the loader has no cover");
        }

        // The developer overlay's character picker in the game's own menu: it
        // finds the menu and reads its line-ups, and a hand-made choice starts the
        // way into the salon with exactly that look, personality and voice.
        [GameTest]
        static IEnumerator TheMenusDebugPickerReadsTheLineupsAndChoosesByHand(GameTestContext context)
        {
            int previousLevel = GameSettings.previousLevel, currentLevel = GameSettings.currentLevel;
            Application.LoadLevel(GameScenes.Menu);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Menu, "the menu", 30);
            yield return null;
            Transform found = GameScene.FindTransform("Debug Character Picker");
            Check.IsTrue(found != null, "the menu holds the debug picker");
            DebugCharacterPicker debug = found.GetComponent<DebugCharacterPicker>();
            MenuController menu = MenuController.GetRoot();
            Check.IsTrue(menu != null && debug.menu == (IDebugPickerMenu)menu, "the picker found the menu");
            Check.AreEqual(menu.picker.slots.Length, debug.slotCount, "one slot per picker slot");
            CharacterLineup lineup = menu.picker.slots[1].lineup;
            Check.AreEqual(lineup.looks.Length, menu.LookCount(1), "the slot's looks");
            Check.AreEqual(lineup.looks[2].name, menu.LookName(1, 2), "a look by its name");
            int id = lineup.personalities[0].id;
            int deck = menu.DeckIndexOfId(1, id);
            Check.AreEqual(id, lineup.voiceDecks.decks[deck].id, "the deck serving the personality");
            Check.AreEqual(lineup.voiceDecks.decks[deck].voices.Length, menu.VoiceCount(1, deck), "its voices");

            SalonCharacter character = ChosenCharacter.character;
            CharacterRequest request = ChosenCharacter.request;
            int voice = menu.VoiceCount(1, deck) - 1;
            menu.ChooseByHand(1, 2, 0, deck, voice);
            Check.IsTrue(ChosenCharacter.character == menu.picker.slots[1].character, "the slot's character is chosen");
            Check.IsTrue(ChosenCharacter.request.stylePreset == lineup.looks[2], "with the chosen look");
            Check.IsTrue(ChosenCharacter.request.animationOverrides == lineup.personalities[0], "and personality");
            Check.IsTrue(ChosenCharacter.request.soundSet == lineup.voiceDecks.decks[deck].voices[voice], "and voice");
            // The menu goes on into the salon as after any choice.
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Salon, "the salon after the choice", 600);
            ChosenCharacter.character = character;
            ChosenCharacter.request = request;
            if (TouchInput.Instance != null)
                TouchInput.Instance.EnableInput();
            Application.LoadLevel(GameScenes.Loader);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == GameScenes.Loader, "back to the loader", 30);
            GameSettings.previousLevel = previousLevel;
            GameSettings.currentLevel = currentLevel;
        }
    }
}
