using System;
using VelmoEngine;

namespace KavoSalon
{
    // The salon's root: it owns the salon's modules, prepares the salon's
    // components in a fixed order, publishes the frame clock and runs the
    // finish sequence back to the menu.
    public class GameController : RootBehaviour<GameController>, ITuningRoot, IStyleLibraryRoot, IAccessoryDragRoot
    {
        // The salon's debug flag, switched with the menu's debug mode: the
        // hair debug label and the overlay's five-finger opening read it.
        public static bool debugHair;

        public FinishButton finishButton;
        public TimeOfDay timeOfDay;
        public SalonTuning tuning;
        public HairSettings hairSettings = new HairSettings();
        public ParticleEffectsManager particleEffects;
        public HairStyleLibrary styleLibrary;
        public HairDriver currentHair;
        // Made by the scene that decorates hair with dots: its sprites'
        // material and the world z they sit at (in front of the hair).
        [NonSerialized] public HairDotManager dotManager;
        public Material dotMaterial;
        public float dotDepth;
        [NonSerialized] public SalonEffects hairEffects = new SalonEffects();
        public ToolRack toolRack = new ToolRack();
        public EffectsPart effects = new EffectsPart();
        public HairUpdater hairUpdater = new HairUpdater();
        public StylingSettings stylingSettings = new StylingSettings();
        public ItemDragPart itemDrag = new ItemDragPart();
        public AccessoryDragController accessoryDrag = new AccessoryDragController();
        public ClothVisualSpawner clothSpawner;
        // The shelf of tools; a salon that has one attaches it as a module.
        public ToolShelf toolShelf;
        // The sliding panel that may claim the shelf's drags (none yet).
        [NonSerialized] public IShelfDrawer drawer;
        // The character the tools work on when the salon has no customer
        // (the sample's): the current hair and where its mark stands.
        [NonSerialized] public SalonCharacter character;

        // The modules, made (or taken from the scene) in this order.
        public EntranceSequence salonModuleA;
        public CameraSetup cameraModule;
        public StationModule stationModule;
        public SoundHelpers soundSetModule;
        public MusicPlayer musicPlayer;
        public MaterialsModule materialsModule;
        public GradientSelector salonModuleE;
        public SalonCharacterSpawner customerModule;
        public GlobalShadingDriver shadingModule;

        public bool finishing;
        // Set while the application is paused (sent to the background).
        public bool paused;
        // While set, the chart's lid and the dispensers' doors close when
        // the shelf's touch moves on.
        [NonSerialized] public bool modeFlag;

        public bool ModeFlag { get { return modeFlag; } }

        public SalonTuning Tuning { get { return tuning; } }
        public HairStyleLibrary StyleLibrary { get { return styleLibrary; } }
        public AccessoryDragController AccessoryDrag { get { return accessoryDrag; } }

        public bool IsFinishing
        {
            get { return finishing; }
            set { finishing = value; }
        }

        protected override void OnManagedInit()
        {
            if (IsPlaying)
            {
                GameSettings.SetLevel(Application.loadedLevel);
                FrameClock.deltaTime = Time.deltaTime;
            }
            GetModule(ref salonModuleA);
            GetModule(ref cameraModule);
            GetModule(ref stationModule);
            GetModule(ref soundSetModule);
            GetModule(ref musicPlayer);
            GetModule(ref materialsModule);
            GetModule(ref salonModuleE);
            GetModule(ref customerModule);
            GetModule(ref shadingModule);
            // A shelf stored with the scene joins before its trays wake, so
            // they find its scroller; a root made at run time attaches its own.
            if (toolShelf != null && toolShelf.trays != null && toolShelf.trays.Length > 0)
                AddModule(toolShelf);
            if (character == null)
                character = gameObject.AddComponent<SalonCharacter>();
            // A root made at run time (the sample's) has no effects or looks.
            if (IsPlaying && particleEffects != null)
                particleEffects.InitEffects(transform);
            if (IsPlaying && dotMaterial != null && dotManager == null)
                dotManager = new HairDotManager(transform, dotMaterial, new DotDepthProvider { dotDepth = 1f },
                                                new DotLayerSource { baseDepth = dotDepth });
            hairSettings.PrepareCutPieces(cachedTransform);
            accessoryDrag.Init(transform.parent, tuning != null ? tuning.accessoryFall : null);
            if (clothSpawner != null)
                clothSpawner.Init(transform);
        }

        protected override void OnManagedStart()
        {
            Application.targetFrameRate = 60;
        }

        // The customer once spawned (its hair becomes the current hair);
        // without one the holder follows the current hair and stands where
        // the hair is unless the scene placed it.
        public SalonCharacter CurrentCharacter()
        {
            SalonCharacter customer = customerModule != null ? customerModule.spawned : null;
            if (customer != null)
            {
                if (currentHair == null)
                    currentHair = customer.hair;
                return customer;
            }
            character.hair = currentHair;
            if (character.transform == null && currentHair != null)
                character.transform = currentHair.transform;
            return character;
        }

        protected override void OnManagedFirstFrame()
        {
            if (IsPlaying)
                toolRack.Init(CurrentCharacter());
            accessoryDrag.Begin(CurrentCharacter(), tuning);
            if (timeOfDay != null)
                timeOfDay.Begin(transform);
        }

        protected override void OnManagedUpdate()
        {
            FrameClock.Publish(Time.deltaTime, Time.time);
            if (!finishing && soundSetModule.soundSet != null)
                soundSetModule.soundSet.RenewAmbienceLoop();
            if (currentHair != null)
                currentHair.toolWorking = toolRack.IsSelectedToolWorking();
            hairUpdater.Step(toolRack, currentHair);
            toolRack.TickTools();
            itemDrag.UpdateDrag();
            accessoryDrag.UpdateFalling();
        }

        protected override void OnManagedLateUpdate()
        {
            if (particleEffects != null)
                particleEffects.LateStep();
            hairSettings.ResetFrameFlag();
        }

        protected override void OnManagedDestroy()
        {
            toolRack.Unregister();
            if (toolShelf != null)
                toolShelf.Unregister();
            toolRack.ReleaseAll();
            if (timeOfDay != null)
                timeOfDay.Release();
            if (musicPlayer != null)
                musicPlayer.DestroySource();
            if (particleEffects != null)
                particleEffects.ClearEffects();
            accessoryDrag.TearDown();
            hairSettings.ReleasePool();
            if (soundSetModule.soundSet != null)
                soundSetModule.soundSet.ReleaseAmbienceLoop();
        }

        public void Finish()
        {
            if (finishing || finishButton.fader.IsShown())
                return;
            finishing = true;
            stationModule.Lock();
            TouchInput.Instance.DisableInput();
            // The playlist goes on where it was on the next visit.
            musicPlayer.SaveTrackPosition();
            musicPlayer.FadeOutAll(1f);
            finishButton.fader.FadeIn(LoadPreviousScene, false);
        }

        // Loads the scene before this one; a slow device loads at once.
        public void LoadPreviousScene()
        {
            int previous = Application.loadedLevel - 1;
            DeviceQualitySettings quality = DeviceQualitySettings.Instance;
            if (quality != null && quality.loadLevelSynchronously)
                Application.LoadLevel(previous);
            else
                Application.LoadLevelAsync(previous);
        }

        void OnApplicationPause(bool pausing)
        {
            ApplicationPause(pausing);
        }

        // A resume re-reads the music preference (it may have changed
        // meanwhile); pausing and resuming both choose the weather anew.
        internal void ApplicationPause(bool pausing)
        {
            paused = pausing;
            if (!pausing)
                musicPlayer.OnMusicSettingChanged(false);
            TimeOfDay.ForceNewWeather();
        }
    }

    // The styling tools' shared settings: how the colour tool's paint falls
    // off with the distance from the finger (in brush sizes); the colour
    // chart's swatch material, how fast its swatches follow (by their place
    // along the chart) and how its finger's colour blends out (by time).
    [Serializable]
    public class StylingSettings
    {
        public AnimationCurve colourFalloff = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 0f));
        public Material swatchMaterial;
        public AnimationCurve swatchFollowCurve = new AnimationCurve(new Keyframe(0f, 12f), new Keyframe(1f, 4f));
        public AnimationCurve blendCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.6f, 1f));
    }

    // The scene's cameras: the main camera read by the effects, the drag
    // follower and the strip, and a second one for screen anchors.
    [Serializable]
    public class CameraSetup : ManagedModule
    {
        public Camera camera;
        public Camera secondCamera;

        // Neither camera sends mouse events to the scene's objects.
        public void DisableEvents()
        {
            if (camera != null)
                camera.eventMask = 0;
            if (secondCamera != null)
                secondCamera.eventMask = 0;
        }

        public void SetCamera(Camera main) { camera = main; }

        public void AttachCamera(Transform parent)
        {
            Transform t = camera.transform;
            t.SetParent(parent, false);
            t.localPosition = Vector3.zero;
            t.localRotation = Quaternion.identity;
            t.localScale = Vector3.one;
        }
    }

    // The two shared materials the time of day tints, and the mesh filter
    // that shows the time band's background mesh.
    [Serializable]
    public class MaterialsModule : ManagedModule
    {
        public Material materialA;
        public Material materialB;
        public MeshFilter meshFilter;
    }

    // Chooses the station the salon shows first.
    public class StartStationSetter : ScriptBehaviour
    {
        [HeaderText("Station")]
        public int station = 1;
        [HeaderText("Time of day")]
        public int timeOfDayBand = -1;
        public int timeOfDayWeather = -1;

        void Start()
        {
            GameController.GetRoot().stationModule.SelectStation(station);
        }
    }
}
