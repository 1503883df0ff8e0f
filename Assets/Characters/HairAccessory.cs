using System;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // A small decoration the player drags onto the hair: it sticks to a
    // strand point (or a part of the character) and follows it, or falls off
    // the screen.
    public class HairAccessory : ScriptBehaviour
    {
        // Kind 3 is a cloth item; the others pick their attach rule by kind.
        public int kind;
        public int itemId;
        public int unused = 1;
        public float size = 1f;
        [NonSerialized] public HairAccessory prefab;
        [NonSerialized] public Collider cachedComponent;
        [NonSerialized] public bool attached;
        [NonSerialized] public bool inTray;
        [NonSerialized] public bool falling;
        [NonSerialized] public bool movedEnough;
        [NonSerialized] public bool fromTray;
        public Vector3 targetScale = Vector3.one;
        [NonSerialized] public DepthSlot depthSlot;
        [NonSerialized] public float depthOffset;
        [NonSerialized] public HairStrand strand;
        [NonSerialized] public Vector3 strandOffset;
        [NonSerialized] public int pointIndex;
        [NonSerialized] public float angleOffset;
        [NonSerialized] public Vector3 touchDelta;
        [NonSerialized] public Vector3 moveDelta;
        [NonSerialized] public Vector3 parentPoint;

        // Nothing of its own: outside the salon the selection screen's
        // decorations only need their collider.
        protected virtual void Awake()
        {
            // Where the drag controller's touches look for accessories.
            int layer = LayerMask.NameToLayer(AccessoryDragController.kAccessoryLayer);
            if (layer >= 0)
                gameObject.layer = layer;
            cachedComponent = GetComponent<Collider>();
            attached = inTray = falling = movedEnough = fromTray = false;
        }

        protected virtual void Start()
        {
            if (GameController.GetRoot() != null)
                return;
            if (GetComponentInChildren<Collider>() == null)
                Debug.Log("Accessory " + gameObject.name + " has no collider to be picked by", gameObject);
        }

        public virtual void OnDragMove(Vector3 position, Vector3 movement) { }

        // A cloth item starts its flight to the character here.
        public virtual void OnAcceptedByCharacter() { }

        public virtual bool CanScale() { return true; }

        public virtual bool UsesStackDepth() { return true; }

        public void AttachToStrand(HairStrand target)
        {
            attached = true;
            transform.parent = target.transform;
            if (!target.accessories.Contains(this))
                target.accessories.Add(this);
            Transform chainTransform = target.points.transform;
            Vector3 p = chainTransform.InverseTransformPoint(transform.position);
            HairStrandPoint[] chain = target.points.points;
            float best = 1f;
            int bestIndex = 1;
            for (int i = 0; i < chain.Length; ++i)
            {
                Vector3 q = chain[i].position;
                float d = new Vector2(q.x - p.x, q.y - p.y).magnitude;
                if (d < best)
                {
                    best = d;
                    bestIndex = i;
                }
            }
            // The root points barely move; an accessory there would not follow the hair.
            pointIndex = Math.Max(bestIndex, 2);
            Vector3 point = chain[pointIndex].position;
            strandOffset = new Vector3(p.x - point.x, p.y - point.y, 0f);
            strand = target;
            angleOffset = StrandAngle() - transform.rotation.eulerAngles.z;
            depthOffset = target.inFront ? -DepthForStrand() : 0f;
        }

        public void AttachToObject(GameObject target)
        {
            attached = true;
            transform.parent = target.transform;
            parentPoint = target.transform.InverseTransformPoint(transform.position);
            angleOffset = transform.localEulerAngles.z;
            depthOffset = 0f;
        }

        public void FollowAttachment()
        {
            float z = depthSlot.z + depthOffset;
            if (strand == null)
            {
                Vector3 world = transform.parent.TransformPoint(parentPoint);
                world.z = z;
                transform.position = world;
                return;
            }
            Vector3 local = strand.points.points[pointIndex].position + strandOffset;
            Vector3 position = strand.points.transform.TransformPoint(local);
            position.z = z;
            transform.position = position;
            transform.rotation = Quaternion.Euler(0f, 0f, StrandAngle() - angleOffset);
        }

        public void Detach()
        {
            if (strand != null && strand.accessories.Contains(this))
                strand.accessories.Remove(this);
            attached = false;
            strand = null;
        }

        public float StrandAngle()
        {
            Transform chainTransform = strand.points.transform;
            Vector3 p1 = chainTransform.TransformPoint(strand.points.points[pointIndex - 1].position);
            Vector3 p2 = chainTransform.TransformPoint(strand.points.points[pointIndex].position);
            return Mathf.Atan2(p1.y - p2.y, p1.x - p2.x) * 180f / Mathf.PI;
        }

        public static float DepthForStrand()
        {
            return AccessoryDragController.InSalon ? 0.179f : 0.0358f;
        }
    }

    // A released accessory's fall: it rises or flies off, then drops with a
    // spin and a shrink until it is below the screen.
    public class FallingAccessory
    {
        public HairAccessory accessory;
        public Transform transform;
        public float startTime;
        public Vector3 velocity;
        public float gravity;
        public Quaternion startRotation;
        public float spin;
        public AnimationCurve fallCurve;
        public Vector3 endScale;
        public float startZ, endZ;

        public FallingAccessory(HairAccessory accessory, float stackedDepth, AnimationCurve curve)
        {
            gravity = 20f;
            startTime = FrameClock.time;
            this.accessory = accessory;
            transform = accessory.transform;
            startRotation = transform.rotation;
            startZ = transform.position.z;
            endZ = stackedDepth;
            Vector3 touch = accessory.touchDelta;
            if (touch != Vector3.zero)
            {
                // A zero-length frame gives no throw speed; the accessory just drops.
                float dt = FrameClock.deltaTime;
                velocity = dt > 0f ? Vector3.ClampMagnitude(accessory.moveDelta / dt, 5f) : Vector3.zero;
                spin = Random.Range(0f, Mathf.Lerp(30f, 90f, touch.magnitude * 10f)) * Mathf.Sign(touch.x);
            }
            else
            {
                velocity = new Vector3(0f, 1f, 0f) * 5f + new Vector3(1f, 0f, 0f) * Random.Range(-0.5f, 0.5f);
                spin = Random.Range(-45f, 45f);
            }
            fallCurve = curve;
            float scale = Mathf.Max(transform.localScale.x, accessory.targetScale.x * 0.5f);
            endScale = Vector3.one * scale;
        }

        // True once the accessory has left the bottom of the screen.
        public bool Update()
        {
            float dt = FrameClock.deltaTime;
            float f = fallCurve != null ? fallCurve.Evaluate(FrameClock.time - startTime) : 0f;
            velocity += new Vector3(0f, -1f, 0f) * gravity * dt;
            Vector3 position = transform.position + velocity * dt;
            position.z = Mathf.Lerp(startZ, endZ, 2f * f);
            transform.position = position;
            transform.rotation = startRotation * Quaternion.AngleAxis(Mathf.LerpAngle(0f, spin, f), new Vector3(0f, 0f, 1f));
            if (accessory.CanScale())
                transform.localScale = Vector3.Lerp(transform.localScale, endScale, dt * 10f);
            return position.y < -2f;
        }
    }

    // Moves a tray item towards its slot, shrinking it as the slot comes near in depth.
    public class ApproachMover
    {
        readonly Transform m_Transform;
        public Quaternion startRotation;
        public Vector3 startPosition;
        public Vector3 startScale;
        public float startTime;

        public ApproachMover(Transform transform)
        {
            m_Transform = transform;
            startRotation = transform.rotation;
            startPosition = transform.position;
            startScale = transform.localScale;
        }

        public void Start() { startTime = FrameClock.time; }

        public void Approach(Component target)
        {
            Vector3 t = target.transform.position;
            float z0 = startPosition.z;
            float c = (z0 - t.z - 0.1f) / 0.4f;
            float depth = Mathf.Max(Mathf.Lerp(z0, t.z, c), z0 - 0.25f);
            m_Transform.position = Vector3.Lerp(startPosition, new Vector3(t.x, m_Transform.position.y, depth), c);
            float g = Mathf.Lerp(0f, 1f, (FrameClock.time - startTime) * 4f);
            m_Transform.localScale = Vector3.Lerp(m_Transform.localScale, startScale * Mathf.Lerp(1f, 0f, c), g);
        }
    }
}
