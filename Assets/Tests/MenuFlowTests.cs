using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class MenuFlowTests
    {
        static T Inactive<T>(GameObject made, Action<T> setUp) where T : Component { return MenuTests.Inactive(made, setUp); }

        static Material PlainMaterial() { return MenuTests.PlainMaterial(); }

        // A unit box on the plane z = 5 with its look on a child, shown.
        static T Button<T>(GameTestContext context, string name, float x) where T : PoppingButton
        {
            GameObject made = context.Make(name);
            made.transform.position = new Vector3(x, 0f, 5f);
            var visual = new GameObject(name + " Visual");
            visual.transform.SetParent(made.transform, false);
            made.AddComponent<BoxCollider>();
            T button = Inactive<T>(made, b => {});
            button.Show();
            return button;
        }

        // The menu's root over its buttons and cover, on its own clock, with
        // the camera on the origin looking down +z.
        sealed class MenuFixture : IDisposable
        {
            public Camera camera;
            public MenuController menu;
            public MenuButtons buttons;
            public ScaleButton start, back;
            public SpinButton next;
            public BoxCollider area;
            public RendererFader cover;
            public float now = 50f;
            public int loads;
            readonly int m_Previous = GameSettings.previousLevel, m_Current = GameSettings.currentLevel;
            readonly SalonCharacter m_Character = ChosenCharacter.character;
            readonly CharacterRequest m_Request = ChosenCharacter.request;
            readonly Action<string, Dictionary<string, object>> m_Send = GameAnalytics.send;

            public MenuFixture(GameTestContext context)
            {
                GameAnalytics.send = (name, properties) => {};
                camera = context.Make("Menu Flow Camera").AddComponent<Camera>();
                start = Button<ScaleButton>(context, "Test Start", 0f);
                back = Button<ScaleButton>(context, "Test Back", -2f);
                next = Button<SpinButton>(context, "Test Next", 2f);
                GameObject areaObject = context.Make("Test Start Area");
                areaObject.transform.position = new Vector3(0f, 0f, 5.5f);
                areaObject.transform.localScale = new Vector3(4f, 2f, 0.2f);
                area = areaObject.AddComponent<BoxCollider>();
                GameObject coverObject = context.Make("Test Cover");
                coverObject.AddComponent<MeshRenderer>().sharedMaterial = PlainMaterial();
                cover = Inactive<RendererFader>(coverObject, f => f.showOnStart = false);
                buttons = Inactive<MenuButtons>(context.Make("Test Menu Buttons"), b => {
                    b.registered = true;
                    b.touchCamera = camera;
                    b.startButton = start;
                    b.backButton = back;
                    b.nextButton = next;
                    b.startArea = area;
                    b.screenCover = cover;
                    b.servicesStateFromFlag = (ignored, flag) => {};
                });
                // The test data's own root goes, as for every test root.
                Transform stored = GameScene.FindTransform("Probe Root");
                if (stored != null)
                    Object.DestroyImmediate(stored.gameObject);
                menu = Inactive<MenuController>(context.Make("Test Menu"), m => {
                    m.buttons = buttons;
                    m.clock = () => now;
                });
                context.Keep(menu.music.source);
                menu.loadSalon = () => ++loads;
                menu.servicesFinalState = flag => {};
                menu.picker.dealOrigin = context.Make("Test Deal Origin").transform;
                buttons.controller = menu;
            }

            public void Dispose()
            {
                GameSettings.previousLevel = m_Previous;
                GameSettings.currentLevel = m_Current;
                ChosenCharacter.character = m_Character;
                ChosenCharacter.request = m_Request;
                GameAnalytics.send = m_Send;
                Time.fixedDeltaTime = 0.02f;
            }

            public Vector2 At(float x, float y)
            {
                Vector3 s = camera.WorldToScreenPoint(new Vector3(x, y, 5f));
                return new Vector2(s.x, s.y);
            }

            public void Send(QXTouch touch) { buttons.OnTouches(new List<QXTouch> { touch }); }

            // A touch that begins at one point, moves to a second and ends there.
            public void Stroke(Vector2 from, Vector2 to)
            {
                QXTouch touch = ScriptedTouchSource.Touch(QXTouch.kBegan, from);
                Send(touch);
                touch.position = to;
                touch.phase = QXTouch.kMoved;
                Send(touch);
                touch.phase = QXTouch.kEnded;
                Send(touch);
            }

            public void StepAt(float at)
            {
                now = at;
                menu.Step();
            }
        }

        [GameTest]
        static IEnumerator TheMenuOpensOnTheTitleAfterTheLoaderAndOnThePickerAfterTheSalon(GameTestContext context)
        {
            using (var f = new MenuFixture(context))
            {
                foreach (bool arrived in new[] { true, false })
                {
                    f.back.HideNow();
                    f.next.HideNow();
                    f.menu.SetCoverColour(arrived);
                    f.menu.EnterView(arrived);
                    string from = arrived ? "from the loader" : "from the salon";
                    float shade = arrived ? 1f : 0f;
                    Check.IsTrue(f.cover.baseColour.r == shade && f.cover.baseColour.g == shade && f.cover.baseColour.b == shade,
                                 from + ": the cover's colour " + f.cover.baseColour);
                    Check.IsTrue(f.cover.fadeActive && !f.cover.fadingIn && f.cover.Level == 1f && f.cover.IsShown(),
                                 from + ": the scene is revealed from the cover");
                    Check.AreEqual(!arrived, f.menu.pickerVisible, from + ": the picker view");
                    Check.AreEqual(!arrived, f.back.visualObject.activeSelf && f.next.visualObject.activeSelf, from + ": the picker's buttons");
                }
            }
            yield break;
        }

        [GameTest]
        static IEnumerator TheStartButtonStartsThePickerOnlyWhenLiftedOverItOrItsArea(GameTestContext context)
        {
            using (var f = new MenuFixture(context))
            {
                f.menu.pickerVisible = false;
                f.Stroke(f.At(0f, 0f), f.At(-3.5f, 0f));
                Check.IsTrue(!f.menu.IsBusy && !f.menu.pickerVisible, "pressed and slid off, the start button does nothing");
                Check.IsTrue(!f.start.isPressed && f.buttons.trackedTouch == null, "and it is released");
                f.Stroke(f.At(1.4f, 0.2f), f.At(1.6f, -0.3f));
                Check.AreEqual(MenuController.kToPicker, f.menu.state, "lifted on the start area the picker comes");

                float began = f.now;
                object[][] steps = { new object[] { 0.4f, true, MenuController.kToPicker }, new object[] { 0.6f, false, MenuController.kToPicker },
                                     new object[] { 0.95f, false, MenuController.kToPicker }, new object[] { 1.05f, false, MenuController.kIdle } };
                f.back.HideNow();
                f.next.HideNow();
                foreach (object[] s in steps)
                {
                    f.StepAt(began + (float)s[0]);
                    Check.AreEqual((bool)s[1], f.menu.snapshotPending, "snapshot pending at " + s[0] + " s");
                    Check.AreEqual((int)s[2], f.menu.state, "state at " + s[0] + " s");
                    bool idle = (int)s[2] == MenuController.kIdle;
                    Check.AreEqual(idle, f.next.visualObject.activeSelf && f.back.visualObject.activeSelf, "picker buttons at " + s[0] + " s");
                }
                Check.IsTrue(f.menu.pickerVisible, "the picker view is the current one");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator OnlyTheButtonFirstPressedCanBeActivated(GameTestContext context)
        {
            using (var f = new MenuFixture(context))
            {
                f.menu.EnterView(false);
                Check.IsTrue(f.menu.pickerVisible && !f.menu.IsBusy, "back from the salon the menu opens on the picker");
                f.Stroke(f.At(2f, 0f), f.At(-2f, 0f));
                Check.IsTrue(!f.menu.picker.dealing && !f.menu.IsBusy, "next pressed, then lifted over back: neither runs");
                Check.IsTrue(!f.next.isPressed && !f.back.isPressed, "both are released");
                f.Stroke(f.At(-2f, 0f), f.At(2f, 0f));
                Check.IsTrue(!f.menu.picker.dealing && !f.menu.IsBusy, "back pressed, then lifted over next: neither runs");
                f.Stroke(f.At(2f, 0f), f.At(2.1f, 0.1f));
                Check.IsTrue(f.menu.picker.dealing, "next pressed and lifted over it deals");
                f.Stroke(f.At(-2f, 0f), f.At(-2.1f, 0f));
                Check.AreEqual(MenuController.kToTitle, f.menu.state, "back pressed and lifted over it goes to the title");
            }
            yield break;
        }

        [GameTest]
        static IEnumerator AfterAChoiceInputStaysOffUntilTheSalonLoads(GameTestContext context)
        {
            ScriptedTouchSource provider;
            TouchInput hub = TouchTests.Hub(context, out provider);
            using (var f = new MenuFixture(context))
            {
                GameObject template = context.Make("Chosen Template");
                template.SetActive(false);
                SalonCharacter character = template.AddComponent<SalonCharacter>();
                var request = new CharacterRequest();
                hub.EnableInput();
                f.menu.CharacterChosen(character, request);
                Check.IsTrue(ChosenCharacter.character == character && ChosenCharacter.request == request, "the choice is handed over");
                Check.IsTrue(!hub.IsInputEnabled() && f.menu.IsBusy, "input is off at once");
                float chosen = f.now;
                f.StepAt(chosen + 0.05f);
                Check.IsTrue(!f.menu.coverStarted, "the cover waits a tenth of a second");
                f.StepAt(chosen + 0.15f);
                Check.IsTrue(f.menu.coverStarted && f.cover.fadingIn && f.cover.baseColour.r == 0f, "then it fades in black");
                Check.Near(1f / 1.2f, f.cover.fadeInSpeed, 1e-5f, "over 1.2 s");
                f.Stroke(f.At(0f, 0f), f.At(0f, 0f));
                Check.IsTrue(f.buttons.trackedTouch == null && f.menu.state == MenuController.kChosen, "no button reacts meanwhile");
                f.cover.Step(0.6f);
                Check.AreEqual(0, f.loads, "not loaded halfway");
                f.cover.Step(0.7f);
                f.cover.Step(0.01f);
                Check.AreEqual(1, f.loads, "the salon loads when the cover is up");
                Check.IsTrue(!hub.IsInputEnabled(), "and input is still off");
            }
            yield break;
        }

        static T Asset<T>(GameTestContext context, string name) where T : ScriptableObject
        {
            T made = ScriptableObject.CreateInstance<T>();
            made.name = name;
            return made;
        }

        static HairStylePreset[] Looks(GameTestContext context, int count)
        {
            var looks = new HairStylePreset[count];
            for (int i = 0; i < count; ++i)
                looks[i] = Asset<HairStylePreset>(context, "Look " + i);
            return looks;
        }

        [GameTest]
        static IEnumerator LineupsDealEveryEntryOncePerPassAndFallBackToTheFirstDeck(GameTestContext context)
        {
            var personality = Asset<AnimationOverrideSet>(context, "Personality");
            personality.id = 5;
            CharacterSoundSet other = Asset<CharacterSoundSet>(context, "Other Voice"), own = Asset<CharacterSoundSet>(context, "Own Voice");
            var lineup = new CharacterLineup { looks = Looks(context, 3), personalities = new[] { personality } };
            lineup.voiceDecks.decks.Add(new VoiceDeck { id = 9, voices = new[] { other } });
            lineup.voiceDecks.decks.Add(new VoiceDeck { id = 5, voices = new[] { own } });
            lineup.Prepare();
            var drawn = new List<string>();
            for (int i = 0; i < 6; ++i)
            {
                CharacterRequest request = lineup.NextRequest();
                drawn.Add(request.stylePreset.name);
                Check.IsTrue(request.animationOverrides == personality && request.soundSet == own, "the voice comes from the personality's deck");
                if (i == 3)
                    lineup.Prepare();
            }
            var firstPass = drawn.GetRange(0, 3);
            firstPass.Sort();
            Check.AreEqual("Look 0,Look 1,Look 2", string.Join(",", firstPass.ToArray()), "three draws show each look once");
            Check.AreEqual(string.Join(",", drawn.GetRange(0, 3).ToArray()), string.Join(",", drawn.GetRange(3, 3).ToArray()),
                           "the next pass repeats the order, also across a second Prepare");

            Check.IsTrue(lineup.voiceDecks.NextForId(77) == other, "an id no deck has draws from the first deck");
            Check.IsTrue(new VoiceDeckSet().NextForId(5) == null, "no decks: no voice");

            var plain = new CharacterLineup { personalities = new[] { personality } };
            plain.Prepare();
            Check.IsTrue(plain.NextRequest().stylePreset == null, "a slot without looks asks for no preset");
            var nobody = new CharacterLineup { looks = Looks(context, 1) };
            nobody.Prepare();
            try
            {
                nobody.NextRequest();
                throw new GameTestFailure("a line-up without personalities drew a request");
            }
            catch (NullReferenceException)
            {
            }

            // Two line-ups of eight looks shuffle on their own (the same order
            // by chance: one in 40320).
            var a = new CharacterLineup { looks = Looks(context, 8), personalities = new[] { personality } };
            var b = new CharacterLineup { looks = a.looks, personalities = new[] { personality } };
            a.Prepare();
            b.Prepare();
            Check.IsTrue(string.Join(",", Array.ConvertAll(a.lookOrder, x => x.ToString())) !=
                         string.Join(",", Array.ConvertAll(b.lookOrder, x => x.ToString())), "two line-ups shuffle apart");
            yield break;
        }
    }
}
