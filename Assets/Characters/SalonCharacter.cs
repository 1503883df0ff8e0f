using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // One customer's own data: handed over with the character by whoever
    // made it (the menu's picker or the salon's spawner).
    [Serializable]
    public class CharacterRequest
    {
        public HairStylePreset stylePreset;
        public AnimationOverrideSet animationOverrides;
        public CharacterSoundSet soundSet;
    }

    // What the menu scene hands the salon: the chosen character's template
    // and its request. Empty when the salon is entered directly.
    public static class ChosenCharacter
    {
        public static SalonCharacter character;
        public static CharacterRequest request;
    }

    // The component on every character object: it owns the character's
    // parts, initialises them in a fixed order, runs their per-frame work,
    // publishes the head position and slides the character into its seat.
    public class SalonCharacter : ManagedBehaviour
    {
        // A slide from off-screen to the seat takes a quarter of a second.
        const float kSlideRate = 4f;

        // The look the hair takes whenever it is reset.
        public HairStylePreset stylePreset;
        public AnimationOverrideSet animationOverrides;
        public CharacterSoundSet soundSet;
        // Added by the picker when it places the character on a card.
        public Vector3 slotOffset;
        // The character model carrying the Animation component.
        public GameObject model;
        public Collider bodyCollider;
        // Where the spray tool's nozzles aim.
        public Transform sprayTarget;
        // The wearable item entry the character has on, if any.
        [NonSerialized] public ItemEntry wornItem;
        public HairDriver hair;
        public CharacterAnimation animation = new CharacterAnimation();
        public AccessoryAttachments accessories = new AccessoryAttachments();
        public CharacterCloth cloth = new CharacterCloth();
        // The chair the character sits on; it follows right after the animation.
        [NonSerialized] public ChairLift chair;

        [NonSerialized] public Vector3 headPosition;
        [NonSerialized] public Vector3 restLocalPosition;
        [NonSerialized] public Vector3 offscreenLocalPosition;
        // -1: not placed; 0: placed off-screen, waiting; else the slide's start time.
        [NonSerialized] public float slideStart = -1f;
        [NonSerialized] public Func<float> clock = () => Time.time;

        // A holder made with new (a scene without a customer object) stands
        // where its mark is; a live component stands where its object is.
        Transform m_Mark;

        public new Transform transform
        {
            get
            {
                if (m_Mark != null)
                    return m_Mark;
                return IsLive ? base.transform : null;
            }
            set { m_Mark = value; }
        }

        bool IsLive { get { return (Object)this != null; } }

        public Vector3 position
        {
            get
            {
                Transform placed = transform;
                return placed != null ? placed.position : Vector3.zero;
            }
        }

        public List<HairStrand> strands
        {
            get { return hair != null ? hair.strands : null; }
        }

        public bool IsSliding { get { return slideStart > 0f; } }

        protected override void OnManagedInit()
        {
            // A character added at run time is set up by its maker.
            if (model == null && hair == null)
                return;
            GameController root = GameController.GetRoot();
            // The accessories and the cloth are ready before the hair, whose
            // reset puts the preset's accessories and cloth on: in every
            // scene, the menu's cards too, with the scene's drag controller.
            accessories.Init(base.transform, hair, AccessoryDragController.ForScene());
            accessories.headPosition = () => headPosition;
            if (root != null)
            {
                accessories.camera = () => root.cameraModule != null ? root.cameraModule.camera : null;
                root.accessoryDrag.slotsInUse = () => accessories.depthSlots.Count;
            }
            cloth.Init(this);
            accessories.isOverBody = cloth.IsOverBody;
            hair.Init(this);
            accessories.HookCuts();
            Animation engineAnimation = model.GetComponent<Animation>();
            animation.Init(new EngineAnimationPlayer(engineAnimation), ToolSoundPlayer.Instance, root != null,
                           base.transform.localScale.x, animationOverrides, soundSet);
            if (root != null)
            {
                animation.touchActive = () => root.toolRack.IsSelectedToolWorking();
                animation.touchPoint = () => ToolTouchPoint(root);
                animation.finishing = () => root.IsFinishing;
            }
            if (bodyCollider != null)
                bodyCollider.isTrigger = false;
        }

        protected override void OnManagedDestroy()
        {
            accessories.DestroyAll();
        }

        // The point under the tool's touch at this character's depth, where
        // the tools work its hair (the plane at the camera's own z gave the
        // camera's position wherever the finger was).
        public Vector3 ToolTouchPoint(GameController root)
        {
            QXTouch touch = root.toolRack.GetSelectedToolTouch();
            return touch != null ? touch.WorldPoint(transform.position.z) : Vector3.zero;
        }

        protected override void OnManagedUpdate()
        {
            // Only the hair's owner ticks it (the tools' holder only points at it).
            if (hair == null || hair.owner != this || hair.strands.Count == 0)
                return;
            hair.RefreshTransforms();
            hair.Tick();
        }

        protected override void OnManagedLateUpdate()
        {
            FrameHook();
        }

        // The parts' per-frame work in their fixed order; the hair's own
        // component ticks, grows and uploads itself.
        public void FrameHook()
        {
            // A stand-in without a model (the tools' holder) has no parts to run.
            if (model == null)
                return;
            animation.Update(Time.deltaTime, Time.smoothDeltaTime);
            if (chair != null)
                chair.UpdateForCharacter();
            Transform look = animation.lookTransform;
            headPosition = look != null ? look.position : base.transform.position;
            if (hair != null && hair.rootSkinning != null)
                hair.rootSkinning.UpdateRoots(hair.strands);
            UpdateSlide();
            if (accessories.placed != null)
                accessories.FollowAll();
        }

        // Moves the character from its off-screen place to its seat.
        public void UpdateSlide()
        {
            if (slideStart <= 0f)
                return;
            float t = (clock() - slideStart) * kSlideRate;
            base.transform.localPosition = Vector3.Lerp(offscreenLocalPosition, restLocalPosition, t);
            if (t > 1f)
                slideStart = -1f;
        }

        // Puts the character beside the screen's right edge at its own
        // height and depth, to wait for its entrance.
        public void PlaceOffScreen()
        {
            Camera camera = GameController.GetRoot().cameraModule.camera;
            PlaceOffScreen(camera.ScreenPointToRay(Vector3.right * Screen.width));
        }

        public void PlaceOffScreen(Ray corner)
        {
            Transform own = base.transform;
            restLocalPosition = own.localPosition;
            Vector3 p = own.position;
            Vector3 hit = QXTouch.RayOnPlane(corner, new Plane(Vector3.forward, p));
            // In the parent's space, as the local position is.
            Vector3 beyond = new Vector3(hit.x * 1.5f, p.y, hit.z);
            offscreenLocalPosition = own.parent != null ? own.parent.InverseTransformPoint(beyond) : beyond;
            own.localPosition = offscreenLocalPosition;
            slideStart = 0f;
        }

        // The entrance sequence's cue: the slide starts (again) from the
        // off-screen place and the entrance clip plays.
        public void StartEntering()
        {
            slideStart = clock();
            animation.StartEntrance();
        }
    }

    // The salon's customer maker, a module of the salon's root: on its start
    // it makes the handed-over character, or the default one.
    [Serializable]
    public class SalonCharacterSpawner : ManagedModule
    {
        public SalonCharacter defaultCharacter;
        public Transform anchor;
        [NonSerialized] public SalonCharacter spawned;
        [NonSerialized] bool m_Started;

        public override void OnModuleStart()
        {
            if (m_Started)
                return;
            m_Started = true;
            Spawn();
        }

        public SalonCharacter Spawn()
        {
            bool handedOver = ChosenCharacter.character != null;
            if (!handedOver)
                ChosenCharacter.character = defaultCharacter;
            SalonCharacter template = ChosenCharacter.character;
            // A salon made at run time (the sample's) has no customer to make.
            if (template == null)
                return null;
            var clone = (GameObject)Object.Instantiate(template.gameObject, anchor.position, anchor.rotation);
            spawned = clone.GetComponent<SalonCharacter>();
            clone.transform.SetParent(anchor, true);
            CharacterRequest request = ChosenCharacter.request;
            if (handedOver && request != null)
            {
                spawned.stylePreset = request.stylePreset;
                spawned.animationOverrides = request.animationOverrides;
                spawned.soundSet = request.soundSet;
            }
            // A template stored switched off wakes only now, with its request.
            if (!clone.activeSelf)
                clone.SetActive(true);
            return spawned;
        }
    }

    // Shows a character's hair outside the salon: it loads the device's
    // model from the resources, hangs it under the main camera and builds
    // only its hair.
    public class HairPreviewLoader : ScriptBehaviour
    {
        public const string kResourcePrefix = "Characters/";

        void Start()
        {
            Load(kResourcePrefix + GameSettings.GetGameSettings().modelResourceName);
        }

        public SalonCharacter Load(string path)
        {
            Object loaded = Resources.Load(path, typeof(GameObject));
            var clone = (GameObject)Object.Instantiate(loaded);
            Camera main = Camera.main;
            if (main != null)
                clone.transform.SetParent(main.transform, true);
            SalonCharacter character = gameObject.AddComponent<SalonCharacter>();
            character.model = clone;
            character.hair = clone.GetComponentInChildren<HairDriver>();
            character.hair.Init(character);
            return character;
        }
    }
}
