using System;
using VelmoEngine;

namespace KavoSalon
{
    [Serializable]
    public class ClothOption
    {
        public int id;
        public Renderer renderer;
    }

    // The cape or top a character wears: one option shown at a time, switched
    // by dropping a cloth swatch on the body.
    [Serializable]
    public class CharacterCloth
    {
        public ClothOption[] options = new ClothOption[0];
        [NonSerialized] public ClothItem currentItem;
        [NonSerialized] public int currentIndex;
        [NonSerialized] public SalonCharacter owner;
        [NonSerialized] public Collider bodyCollider;

        public void Init(SalonCharacter character)
        {
            owner = character;
            bodyCollider = character.accessories.bodyCollider != null ? character.accessories.bodyCollider : character.bodyCollider;
        }

        public ClothItem CurrentItem { get { return currentItem; } }

        // Close beside the body and anywhere near its height.
        public bool IsOverBody(HairAccessory item)
        {
            if (bodyCollider == null)
                return false;
            Bounds b = bodyCollider.bounds;
            Vector3 p = item.transform.position;
            Vector3 q = ClosestPoint(b, new Vector3(p.x, p.y, b.center.z));
            return Mathf.Abs(q.y - p.y) < 0.6f && Mathf.Abs(q.x - p.x) < 0.1f;
        }

        static Vector3 ClosestPoint(Bounds b, Vector3 p)
        {
            return Vector3.Min(Vector3.Max(p, b.min), b.max);
        }

        public void Apply(ClothItem item)
        {
            string wearer = owner != null ? owner.name : "a character";
            // Nothing to dress: what the character wears stays as it is.
            if (options.Length == 0)
            {
                Debug.LogWarning("No cloth options on " + wearer + "; cloth " + item.clothId + " is not worn");
                return;
            }
            currentIndex = Array.FindIndex(options, o => o.id == item.clothId);
            if (currentIndex < 0)
            {
                Debug.LogWarning("No cloth option " + item.clothId + " on " + wearer + "; the first is worn");
                currentIndex = 0;
            }
            foreach (ClothOption option in options)
                if (option.renderer != null)
                    option.renderer.gameObject.SetActive(false);
            Renderer chosen = options[currentIndex].renderer;
            if (chosen != null)
            {
                chosen.sharedMaterial = item.material;
                chosen.gameObject.SetActive(true);
            }
            currentItem = item.prefab as ClothItem;
        }

        public void React()
        {
            if (owner != null)
                owner.animation.ReactToCloth();
        }
    }

    // A cloth swatch: dropped on the body it flies to the head, shrinking,
    // and dresses the character.
    public class ClothItem : HairAccessory
    {
        public Material material;
        public int clothId;
        [NonSerialized] public GameObject visual;
        [NonSerialized] public AnimationCurve flightCurve;
        [NonSerialized] public float flightEnd, flightTime;
        [NonSerialized] public Vector3 startPosition, targetPosition, startScale;
        [NonSerialized] public bool flying;
        // Set once the flight has dressed the character.
        [NonSerialized] public bool landed;
        [NonSerialized] public float curveValue;
        [NonSerialized] public bool wasOverBody;
        // The character this swatch dresses (the salon's current one unless a test says so).
        [NonSerialized] public Func<SalonCharacter> character = CurrentCharacter;

        static SalonCharacter CurrentCharacter()
        {
            GameController root = GameController.GetRoot();
            return root != null ? root.CurrentCharacter() : null;
        }

        protected override void Start()
        {
            base.Start();
            GameController root = GameController.GetRoot();
            if (root != null && root.clothSpawner != null)
                visual = root.clothSpawner.SpawnVisual(this);
            flying = false;
        }

        public override void OnAcceptedByCharacter() { BeginFlight(); }

        public override bool CanScale() { return false; }

        public override bool UsesStackDepth() { return false; }

        void Update()
        {
            Step(FrameClock.deltaTime);
        }

        public void Step(float deltaTime)
        {
            Fly(deltaTime);
            UpdateHover();
        }

        void OnDestroy()
        {
            if (visual != null)
                ClothVisualSpawner.DestroyObject(visual);
            visual = null;
        }

        public void BeginFlight()
        {
            if (flying)
                return;
            SalonCharacter target = character();
            GameController root = GameController.GetRoot();
            if (target == null || root == null || root.tuning == null)
                return;
            flying = true;
            landed = false;
            flightCurve = root.tuning.clothFlight;
            flightEnd = flightCurve != null && flightCurve.length > 0 ? flightCurve.keys[flightCurve.length - 1].time : 0f;
            flightTime = 0f;
            startPosition = transform.position;
            targetPosition = target.headPosition + new Vector3(0f, 0.5f, 0.5f);
            startScale = transform.localScale;
            wasOverBody = false;
        }

        public void Fly(float deltaTime)
        {
            if (!flying || landed)
                return;
            curveValue = flightCurve.Evaluate(flightTime);
            transform.position = GameMath.LerpUnclamped(startPosition, targetPosition, curveValue);
            transform.localScale = startScale * GameMath.LerpUnclamped(1f, 0f, 0.7f * curveValue);
            flightTime += deltaTime;
            // A flight whose time lands exactly on its end dresses too.
            if (flightTime >= flightEnd)
            {
                landed = true;
                SalonCharacter target = character();
                if (target != null)
                {
                    target.cloth.Apply(this);
                    target.cloth.React();
                }
                AccessoryDragController.DestroyAccessory(this);
            }
        }

        public void UpdateHover()
        {
            SalonCharacter target = character();
            bool over = target != null && target.cloth.IsOverBody(this);
            AccessoryDragController controller = AccessoryDragController.current;
            if (controller != null && over != wasOverBody)
                controller.PlayAccessorySound(itemId, over ? 3 : 4, 0f);
            wasOverBody = over;
        }

        // Worn at once (a preset being applied), without a flight.
        public void ApplyNow(SalonCharacter wearer)
        {
            prefab = this;
            wearer.cloth.Apply(this);
        }
    }
}
