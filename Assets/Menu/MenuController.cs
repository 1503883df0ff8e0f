using System;
using System.Collections.Generic;
using KavoGrowTool;
using VelmoEngine;
using VelmoEngine.Audio;

namespace KavoSalon
{
    // The menu scene's root: the title view with its start button and the
    // picker view, switched with a camera move, mixer snapshots and the
    // buttons; it reveals the scene from a cover and, after a choice, hands
    // the character to the salon and loads it.
    public partial class MenuController : RootBehaviour<MenuController>, ITuningRoot, IMenuMusicRoot, IStyleLibraryRoot, IAccessoryDragRoot
    {
        public const int kIdle = 0, kToTitle = 1, kToPicker = 2, kChosen = 3;

        public CharacterPicker picker;
        public MenuMusicTrack music;
        public MenuButtons buttons;
        public CameraSetup cameraHolder;
        public ScreenWidthGauge screenWidth;
        public CameraRig cameraRig;
        public SalonTuning tuning;
        // The style entries of the customers on the cards.
        public HairStyleLibrary styleLibrary;
        // Puts the looks' accessories on the customers on the cards; it takes
        // no touches here.
        [NonSerialized] public AccessoryDragController accessoryDrag = new AccessoryDragController();
        public Transform resetTransform;
        [NonSerialized] public float viewChangeTime;
        public float viewChangeDuration = 1f;
        [NonSerialized] public bool viewChangeDone = true;
        public float chosenDelay = 0.1f;
        [NonSerialized] public float chosenTime;
        [NonSerialized] public bool coverStarted;
        [NonSerialized] public bool snapshotPending;
        public float snapshotDelay = 0.5f;
        [NonSerialized] public bool pickerVisible = true;
        [NonSerialized] public int state;
        [NonSerialized] public Func<float> clock = () => Time.time;
        // Loads the salon and hides the services' tiles; tests replace them.
        [NonSerialized] public Action loadSalon;
        [NonSerialized] public Action<bool> servicesFinalState = ServicesFacade.ServicesSetFinalState;

        public SalonTuning Tuning { get { return tuning; } }
        public HairStyleLibrary StyleLibrary { get { return styleLibrary; } }
        public AccessoryDragController AccessoryDrag { get { return accessoryDrag; } }
        public MenuMusicTrack MenuMusic { get { return music; } }
        public bool IsBusy { get { return state != kIdle; } }
        public bool IsTitleView { get { return !pickerVisible; } }

        static bool Arrived { get { return GameSettings.previousLevel < GameSettings.currentLevel; } }

        protected override void OnManagedInit()
        {
            loadSalon = LoadSalon;
            GetModule(ref cameraHolder);
            GetModule(ref screenWidth);
            if (IsPlaying)
            {
                if (resetTransform != null)
                    resetTransform.rotation = Quaternion.identity;
                GameSettings.GetGameSettings();
                GameSettings.SetLevel(Application.loadedLevel);
                GameSettings.screenWidthFactor = screenWidth.Factor();
                GameSettings.screenWidthBlend = screenWidth.Blend();
                SetCoverColour(Arrived);
                // The cover rides with the camera the rig moves.
                if (buttons != null && buttons.screenCover != null && cameraHolder.camera != null)
                    buttons.screenCover.transform.SetParent(cameraHolder.camera.transform, true);
                Time.fixedDeltaTime = 1f;
            }
            accessoryDrag.spawnParent = transform.parent;
            GetModule(ref picker);
            GetModule(ref music);
        }

        protected override void OnManagedStart()
        {
            EnterView(Arrived);
        }

        // White after the loader's logo, black after the salon.
        public void SetCoverColour(bool arrived)
        {
            if (buttons == null || buttons.screenCover == null)
                return;
            float c = arrived ? 1f : 0f;
            buttons.screenCover.SetBaseColour(c, c, c, 1f);
        }

        // An arrival from the loader opens on the title, a return from the
        // salon on the picker; the cover fades out either way.
        public void EnterView(bool arrived)
        {
            pickerVisible = !arrived;
            if (cameraRig != null)
            {
                if (arrived)
                    cameraRig.SnapOut();
                else
                    cameraRig.SnapIn();
            }
            if (!arrived && buttons != null)
                buttons.ShowPickerButtons();
            AudioMixerSnapshot snapshot = music != null ? (arrived ? music.titleSnapshot : music.pickerSnapshot) : null;
            if (snapshot != null)
                snapshot.TransitionTo(0f);
            if (buttons != null && buttons.screenCover != null)
                buttons.screenCover.FadeOutTo(null);
        }

        public void ShowPicker()
        {
            if (cameraRig != null)
                cameraRig.ZoomIn();
            state = kToPicker;
            BeginViewChange();
            servicesFinalState(true);
        }

        public void ShowTitle(bool hideBackButton)
        {
            picker.ResetSelection();
            TouchInput hub = TouchInput.Instance;
            if (hub != null)
                hub.ResetInput();
            if (cameraRig != null)
                cameraRig.ZoomOut();
            if (buttons != null)
            {
                if (hideBackButton)
                    buttons.backButton.Hide();
                buttons.nextButton.Hide();
            }
            state = kToTitle;
            BeginViewChange();
        }

        void BeginViewChange()
        {
            viewChangeTime = clock();
            viewChangeDone = false;
            snapshotPending = true;
        }

        public void CharacterChosen(SalonCharacter character, CharacterRequest request)
        {
            state = kChosen;
            chosenTime = clock();
            TouchInput hub = TouchInput.Instance;
            if (hub != null)
                hub.DisableInput();
            if (buttons != null)
                buttons.HidePickerButtons();
            KeepAcrossLoad(character);
            KeepLookAcrossLoad(request != null ? request.stylePreset : null);
            ChosenCharacter.character = character;
            ChosenCharacter.request = request;
            Debug.Log("Customer chosen: " + (character != null ? character.name : "none"));
            GameAnalytics.TrackCharacterChosen();
            if (music != null)
                music.FadeOutAndStop(1f);
        }

        // The template chosen last: a menu object, kept through the salon's
        // load so the salon can copy it; the next choice lets it go. So are
        // the menu's accessory and cloth templates its look puts on.
        static GameObject s_KeptTemplate;
        static readonly List<GameObject> s_KeptLookParts = new List<GameObject>();

        static void KeepAcrossLoad(SalonCharacter character)
        {
            if (character == null || !Application.isPlaying)
                return;
            GameObject template = character.gameObject;
            if (s_KeptTemplate != null && s_KeptTemplate != template)
                Destroy(s_KeptTemplate);
            if (template.transform.parent == null)
                DontDestroyOnLoad(template);
            s_KeptTemplate = template;
        }

        public static void KeepLookAcrossLoad(HairStylePreset look)
        {
            List<GameObject> parts = LookParts(look);
            foreach (GameObject kept in s_KeptLookParts)
                if (kept != null && !parts.Contains(kept))
                    Destroy(kept);
            s_KeptLookParts.Clear();
            if (!Application.isPlaying)
                return;
            foreach (GameObject part in parts)
                if (part.transform.parent == null)
                {
                    DontDestroyOnLoad(part);
                    s_KeptLookParts.Add(part);
                }
        }

        // The scene objects a look copies: its sets' accessory templates and its cloth items.
        public static List<GameObject> LookParts(HairStylePreset look)
        {
            var parts = new List<GameObject>();
            if (look == null)
                return parts;
            if (look.accessorySets != null)
                foreach (AccessorySet set in look.accessorySets)
                    if (set != null && set.placements != null)
                        foreach (AccessoryPlacement placement in set.placements)
                            if (placement != null && placement.accessoryAsset != null && !parts.Contains(placement.accessoryAsset.gameObject))
                                parts.Add(placement.accessoryAsset.gameObject);
            if (look.cloths != null)
                foreach (ClothItem cloth in look.cloths)
                    if (cloth != null && !parts.Contains(cloth.gameObject))
                        parts.Add(cloth.gameObject);
            return parts;
        }

        public void OnMusicSettingChanged(int flag)
        {
            if (music != null)
                music.OnMusicSettingChanged(flag);
        }

        protected override void OnManagedUpdate()
        {
            Step();
            // The accessories a new look took off are let go of.
            accessoryDrag.UpdateFalling();
        }

        public void Step()
        {
            float now = clock();
            if (state == kChosen && !coverStarted && now > chosenTime + chosenDelay)
            {
                coverStarted = true;
                if (buttons != null && buttons.screenCover != null)
                {
                    RendererFader cover = buttons.screenCover;
                    cover.SetBaseColour(0f, 0f, 0f, 1f);
                    cover.fadeInSpeed = 0.8333333f;
                    cover.FadeIn(() => loadSalon(), true);
                }
                if (buttons != null && buttons.chosenEffect != null)
                    buttons.chosenEffect.Begin(picker);
            }
            if (viewChangeDone)
                return;
            if (snapshotPending && now > viewChangeTime + snapshotDelay)
            {
                snapshotPending = false;
                AudioMixerSnapshot snapshot = music != null ? (state == kToPicker ? music.pickerSnapshot : music.titleSnapshot) : null;
                if (snapshot != null)
                    snapshot.TransitionTo(0.5f);
            }
            if (now > viewChangeTime + viewChangeDuration)
            {
                int old = state;
                pickerVisible = old != kToTitle;
                state = kIdle;
                if (buttons != null)
                {
                    if (old == kToTitle)
                        buttons.ShowStartButton();
                    else
                        buttons.ShowPickerButtons();
                }
                viewChangeDone = true;
            }
        }

        public void LoadSalon()
        {
            int next = Application.loadedLevel + 1;
            DeviceQualitySettings quality = DeviceQualitySettings.Instance;
            if (quality != null && quality.loadLevelSynchronously)
                Application.LoadLevel(next);
            else
                Application.LoadLevelAsync(next);
        }

        protected override void OnManagedDestroy()
        {
            if (picker != null)
                picker.Teardown();
        }
    }

    // The menu's three world-space buttons: start in the title view, next
    // and back in the picker view. Only the button a touch first pressed
    // can be activated, and only when the touch ends over it.
    public class MenuButtons : ScriptBehaviour
    {
        const float kStartAreaRay = 10f;

        public Camera touchCamera;
        public ScaleButton startButton;
        public ScaleButton backButton;
        public SpinButton nextButton;
        public Collider startArea;
        public RendererFader screenCover;
        public ChosenCharacterEffect chosenEffect;
        [NonSerialized] public QXTouch trackedTouch;
        [NonSerialized] public Collider pressedCollider;
        [NonSerialized] public MenuController controller;
        [NonSerialized] public bool registered;
        // Brings the services' tiles back; tests replace it.
        [NonSerialized] public Action<bool, bool> servicesStateFromFlag = ServicesFacade.ServicesSetStateFromFlag;

        void Start()
        {
            if (controller == null)
                controller = MenuController.GetRoot();
            Register();
        }

        public void Register()
        {
            TouchInput hub = TouchInput.Instance;
            if (hub == null || registered)
                return;
            hub.AddTouchHandler(OnTouches, QXTouchPriority.Table[5]);
            registered = true;
        }

        void OnDestroy()
        {
            TouchInput hub = TouchInput.Instance;
            if (hub != null && registered)
                hub.RemoveTouchHandler(OnTouches);
        }

        public void ShowPickerButtons()
        {
            backButton.Show();
            nextButton.Show();
        }

        public void ShowStartButton()
        {
            startButton.Show();
            servicesStateFromFlag(false, true);
        }

        public void HidePickerButtons()
        {
            backButton.Hide();
            nextButton.Hide();
        }

        bool HitsStartArea(QXTouch touch)
        {
            RaycastHit hit;
            return startArea != null && startArea.Raycast(touch.GetTouchWorldRayFrom(touchCamera), out hit, kStartAreaRay);
        }

        static void Release(WorldButton button, bool activate)
        {
            if (activate)
            {
                button.Click(true);
                return;
            }
            button.SetPressed(false);
            button.isDown = false;
        }

        public void OnTouches(List<QXTouch> touches)
        {
            if (controller == null || controller.IsBusy)
                return;
            bool title = !controller.pickerVisible;
            if (trackedTouch == null)
            {
                QXTouch touch = TouchInput.FindTouchIn(touches, QXTouch.kBegan, false);
                if (touch == null || pressedCollider != null)
                    return;
                if (title)
                {
                    bool onButton = startButton.HitTest(touch, false, touchCamera);
                    bool onArea = !onButton && startButton.IsColliderEnabled() && HitsStartArea(touch);
                    if (!onButton && !onArea)
                        return;
                    startButton.PressDown(true);
                    pressedCollider = onArea ? startArea : startButton.m_Collider;
                }
                else
                {
                    WorldButton pressed = nextButton.HitTest(touch, false, touchCamera) ? (WorldButton)nextButton
                                          : backButton.HitTest(touch, false, touchCamera) ? backButton : null;
                    if (pressed == null)
                        return;
                    pressed.PressDown(true);
                    pressedCollider = pressed.m_Collider;
                }
                trackedTouch = touch;
                touch.claimed = true;
                return;
            }
            QXTouch tracked = trackedTouch;
            bool startOver = false, nextOver = false, backOver = false;
            if (title)
                startOver = (startButton.HitTest(tracked, false, touchCamera) && startButton.OwnsCollider(pressedCollider)) ||
                            (pressedCollider != null && pressedCollider == startArea && HitsStartArea(tracked));
            else
            {
                nextOver = nextButton.HitTest(tracked, false, touchCamera) && nextButton.OwnsCollider(pressedCollider);
                backOver = backButton.HitTest(tracked, false, touchCamera) && backButton.OwnsCollider(pressedCollider);
            }
            if (tracked.phase == QXTouch.kEnded)
            {
                if (title)
                {
                    Release(startButton, startOver);
                    if (startOver)
                        controller.ShowPicker();
                }
                else
                {
                    Release(nextButton, nextOver);
                    if (nextOver)
                        controller.picker.DealNext();
                    if (backOver)
                    {
                        trackedTouch = null;
                        pressedCollider = null;
                        Release(backButton, true);
                        controller.ShowTitle(false);
                        return;
                    }
                    Release(backButton, false);
                }
                trackedTouch = null;
                pressedCollider = null;
                return;
            }
            if (title)
                startButton.SetPressed(startOver);
            else
            {
                nextButton.SetPressed(nextOver);
                backButton.SetPressed(backOver);
            }
        }
    }

    // A title decoration driven by its animator; its animation event shows
    // the start button. Without an animator the start button shows at once.
    public class TitleBackdrop : ScriptBehaviour
    {
        public const string kArrivalState = "Backdrop Arrival";
        public const string kReturnState = "Backdrop Return";
        public const string kValueProperty = "_Fade";

        public Animator animator;
        public float fadeValue = 1f;
        public Renderer targetRenderer;
        public Material targetMaterial;
        [NonSerialized] public int valuePropertyId;
        [NonSerialized] public MenuController controller;

        void Start()
        {
            controller = MenuController.GetRoot();
            valuePropertyId = Shader.PropertyToID(kValueProperty);
            bool arrived = GameSettings.previousLevel < GameSettings.currentLevel;
            if (animator != null)
                animator.Play(arrived ? kArrivalState : kReturnState, 0, 0f);
            else if (arrived && controller != null)
                ShowStartButton();
        }

        void Update()
        {
            if (targetMaterial != null)
                targetMaterial.SetFloat(valuePropertyId, fadeValue);
            if (controller == null || targetRenderer == null)
                return;
            if (controller.IsBusy && controller.pickerVisible)
                targetRenderer.enabled = true;
            else if (!controller.IsBusy)
                targetRenderer.enabled = controller.IsTitleView;
        }

        // The animation event.
        public void ShowStartButton()
        {
            controller.buttons.ShowStartButton();
        }
    }

    // The look that follows a choice: the chosen card comes forward and the
    // character on it stays in front while the cover falls.
    public class ChosenCharacterEffect : ScriptBehaviour
    {
        public float forwardSpeed = 0.5f;
        [NonSerialized] public SalonCharacter character;
        [NonSerialized] public Transform card;
        [NonSerialized] public bool running;

        public void Begin(CharacterPicker picker)
        {
            character = picker.SelectedCharacter();
            card = picker.SelectedCardTransform();
            running = card != null;
        }

        void Update()
        {
            if (running && card != null)
                card.position += Vector3.back * forwardSpeed * Time.deltaTime;
        }
    }
}
