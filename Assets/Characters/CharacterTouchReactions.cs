using System;
using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon
{
    // A long press on the character starts its hold B reaction; the release
    // ends it.
    public class CharacterHoldHandler : HeldTouchHandler
    {
        public const float kHoldDelay = 0.5f;

        [NonSerialized] public SalonCharacter character;
        [NonSerialized] public float pressTime;
        [NonSerialized] public Func<float> clock = () => Time.time;

        public override void InitHandler()
        {
            base.InitHandler();
            character = CurrentCustomer();
        }

        internal static SalonCharacter CurrentCustomer()
        {
            GameController root = GameController.GetRoot();
            return root != null && root.customerModule != null ? root.customerModule.spawned : null;
        }

        // A handler on the customer's own copy wakes before the spawner has
        // handed the copy out; it meets the customer at the first touch.
        internal static SalonCharacter Resolve(SalonCharacter known)
        {
            return known != null ? known : CurrentCustomer();
        }

        public override void OnTouchBegan() { base.OnTouchBegan(); Began(activeTouch); }
        public override void OnTouchMoved() { base.OnTouchMoved(); Moved(activeTouch); }
        public override void OnTouchEnded() { base.OnTouchEnded(); Ended(activeTouch); }

        public void Began(QXTouch touch)
        {
            character = Resolve(character);
            pressTime = clock();
        }

        // Asked again on every move; the animation starts the hold once.
        public void Moved(QXTouch touch)
        {
            if (clock() > pressTime + kHoldDelay)
                character.animation.StartHoldB();
        }

        public void Ended(QXTouch touch)
        {
            character.animation.EndHoldB();
        }
    }

    // The head's touches: while the customer has no beard or moustache to
    // work on, each touch picks the facial-hair tool; once it has, the first
    // touch plays a hint, after which the default tool is offered. A long
    // press starts the hold A reaction.
    public class HeadTouchHandler : HeldTouchHandler
    {
        public const int kFacialHairTool = 19;
        public const float kHoldDelay = 0.5f;
        public const string kHintIn = "Head Hint In", kHintLoop = "Head Hint Loop";
        public const string kOfferIn = "Head Offer In", kOfferLoop = "Head Offer Loop";
        public const int kNoTool = -1;

        public Animation animation;
        public SoundDefinition hintSound;
        // The tools the head's buttons select, and the one chosen once facial hair has grown.
        public int defaultTool = 0;
        public int[] headTools = new int[0];
        [NonSerialized] public SalonCharacter character;
        [NonSerialized] public bool armed = true;
        [NonSerialized] public float pressTime;
        [NonSerialized] public bool pendingSelect;
        // The tool of the button under the finger, or none.
        [NonSerialized] public int currentTool = kNoTool;

        // Seams to the tools' side and the engine (tests replace them).
        [NonSerialized] public ICharacterAnimationPlayer player;
        [NonSerialized] public Action<int> selectTool = SelectOnRack;
        [NonSerialized] public Action startDemo = () => {};
        [NonSerialized] public Action<SoundDefinition> playSound = sound => SoundHelpers.PlaySound(sound);
        [NonSerialized] public Func<float> clock = () => Time.time;

        static void SelectOnRack(int tool)
        {
            GameController.GetRoot().toolRack.SelectTool(tool);
        }

        public override void InitHandler()
        {
            base.InitHandler();
            if (player == null && animation != null)
                player = new EngineAnimationPlayer(animation);
            Bind(CharacterHoldHandler.CurrentCustomer());
        }

        public override void OnTouchBegan() { base.OnTouchBegan(); Began(activeTouch); }
        public override void OnTouchMoved() { base.OnTouchMoved(); Moved(activeTouch); }
        public override void OnTouchEnded() { base.OnTouchEnded(); Ended(activeTouch); }

        public void Bind(SalonCharacter customer)
        {
            character = customer;
            if (character != null && Grown)
            {
                currentTool = kNoTool;
                pendingSelect = true;
            }
        }

        bool Grown { get { return character.hair.HasGrownFacialHair(); } }

        public void Began(QXTouch touch)
        {
            if (character == null)
                Bind(CharacterHoldHandler.CurrentCustomer());
            pressTime = clock();
            if (!armed)
                return;
            if (Grown)
                PlayHint();
            else
                selectTool(kFacialHairTool);
        }

        public void PlayHint()
        {
            armed = false;
            player.CrossFade(kHintIn, PlayMode.StopSameLayer, 0.3f);
            player.PlayQueued(kHintLoop, QueueMode.CompleteOthers);
            playSound(hintSound);
        }

        public void Moved(QXTouch touch)
        {
            if (armed && Grown)
                PlayHint();
            if (clock() > pressTime + kHoldDelay)
                character.animation.StartHoldA();
            if (!pendingSelect)
                return;
            if (currentTool != kNoTool)
                pendingSelect = false;
            else if (!armed && player.IsPlaying(kHintLoop))
            {
                currentTool = defaultTool;
                selectTool(defaultTool);
                pendingSelect = false;
            }
        }

        public void Ended(QXTouch touch)
        {
            if (!armed && !Grown)
            {
                player.CrossFade(kOfferIn, PlayMode.StopSameLayer, 0.3f);
                player.PlayQueued(kOfferLoop, QueueMode.CompleteOthers);
                armed = true;
            }
            character.animation.EndHoldA();
        }

        // A head button while armed only starts the facial-hair tool's
        // demonstration; otherwise the button's tool becomes current.
        public void ButtonPressed(int tool, bool enabled)
        {
            if (armed && Array.IndexOf(headTools, tool) >= 0)
            {
                if (currentTool == kFacialHairTool)
                    startDemo();
                return;
            }
            if (enabled)
            {
                currentTool = tool;
                selectTool(tool);
            }
        }
    }

    // One piece of geometry a tool swaps in and out with its own animation.
    public class AnimatedMeshPiece : ScriptBehaviour
    {
        public const string kShowClip = "Piece Show", kOutClip = "Piece Out";

        public MeshFilter meshFilter;
        public Animation animation;
        [NonSerialized] public bool hiding;
        [NonSerialized] public ICharacterAnimationPlayer player;

        void Awake()
        {
            if (player == null && animation != null)
                player = new EngineAnimationPlayer(animation);
        }

        public void Show(Mesh mesh)
        {
            player.SetStateSpeed(kShowClip, 1f);
            gameObject.SetActive(true);
            meshFilter.sharedMesh = mesh;
            player.Play(kShowClip);
            hiding = false;
        }

        public void Hide()
        {
            player.CrossFade(kOutClip, PlayMode.StopSameLayer, 0.3f);
            hiding = true;
        }

        public void PlaySlow()
        {
            player.SetStateSpeed(kShowClip, 0.5f);
            if (!player.IsPlaying(null))
                player.Play(kShowClip);
        }

        // A stopped piece runs back from its end.
        public void PlayBackwards()
        {
            player.SetStateSpeed(kShowClip, -0.35f);
            if (!player.IsPlaying(null))
            {
                player.SetStateTime(kShowClip, 1f);
                player.Play(kShowClip);
            }
        }

        void Update()
        {
            StepHiding();
        }

        public void StepHiding()
        {
            if (hiding && !player.IsPlaying(null))
            {
                gameObject.SetActive(false);
                hiding = false;
            }
        }
    }

    // Ten copies of a piece: the current one shows, the one before hides.
    public class AnimatedMeshPiecePool : ScriptBehaviour
    {
        public const int kPieceCount = 10;

        public AnimatedMeshPiece prefab;
        [NonSerialized] public AnimatedMeshPiece[] pieces;
        public int current;

        public void Init(Mesh mesh)
        {
            pieces = new AnimatedMeshPiece[kPieceCount];
            Transform source = prefab.transform;
            for (int i = 0; i < kPieceCount; ++i)
            {
                var copy = (AnimatedMeshPiece)Object.Instantiate(prefab, source.position, source.rotation);
                copy.transform.SetParent(source.parent, true);
                copy.gameObject.SetActive(false);
                pieces[i] = copy;
            }
            prefab.gameObject.SetActive(false);
            pieces[current].Show(mesh);
        }

        public void PlaySlow() { pieces[current].PlaySlow(); }
        public void PlayBackwards() { pieces[current].PlayBackwards(); }

        public void Next(Mesh mesh)
        {
            pieces[current].Hide();
            current = (current + 1) % kPieceCount;
            pieces[current].Show(mesh);
        }
    }
}
