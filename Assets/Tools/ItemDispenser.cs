using System;
using System.Collections.Generic;
using VelmoEngine;
using Object = VelmoEngine.Object;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // One kind of item a dispenser hands out, a limited number of times a cycle.
    [Serializable]
    public class ItemEntry
    {
        public const int kWearable = 3;

        public GameObject prefab;
        public int kind;
        public int perCycle = 1;
        [NonSerialized] public int remaining;
    }

    public class ItemSet : ScriptBehaviour
    {
        public List<ItemEntry> entries = new List<ItemEntry>();
    }

    // An item taken from the shelf and dragged onto the hair.
    public class HairItem : ScriptBehaviour
    {
        public int kind;
        // Taking it hands out the same entry again while its count lasts.
        public bool keepEntry;
        [NonSerialized] public bool pickUp;
        [NonSerialized] public Vector3 restScale;
        [NonSerialized] public Vector3 endPosition;
        [NonSerialized] public ItemEntry source;

        public BoxCollider Box { get { return GetComponent<BoxCollider>(); } }
    }

    // Keeps a transform on the item the dispenser shows or hands out.
    public class ItemFollower
    {
        readonly Transform follower;
        public ItemFollower(Transform follower) { this.follower = follower; }
        public void Restart() {}
        public void Follow(HairItem item)
        {
            if (follower != null && item != null)
                follower.position = item.transform.position;
        }
    }

    // A shelf part that slides items of its set out of a door one at a
    // time; touching the shown item hands it to the item tool.
    public class ItemDispenser : TouchPart
    {
        public const int kItemToolId = 22;
        public const string kOpenState = "Door Open";
        public const string kCloseState = "Door Close";
        const float kDoorFade = 0.1f;

        public Animation m_DoorAnimation;
        [NonSerialized] public AnimationState openState, closeState;
        public float m_OpenThreshold, m_CloseThreshold;
        public bool m_AlignColliders;
        [NonSerialized] public bool collidersAligned;
        public Component m_ItemSetOwner;
        [NonSerialized] public List<ItemEntry> entries;
        public Transform m_StartPoint, m_EndPoint;
        public Transform m_FollowTarget;
        [NonSerialized] public ItemFollower follower;
        public bool m_RandomTilt;
        [NonSerialized] public Quaternion startRotation, endRotation;
        [NonSerialized] public int currentIndex = -1;
        [NonSerialized] public HairItem currentItem, pickedItem;
        [NonSerialized] public ItemTool itemTool;
        [NonSerialized] public ItemDragPart itemDrag;
        [NonSerialized] public ItemDrag heldRecord;
        [NonSerialized] public ToolShelf shelf;
        [NonSerialized] public float progress, curveEnd;
        [NonSerialized] public AnimationCurve slideCurve;
        public AnimationCurve m_SlideCurve = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.5f, 1f));
        // The salon root's mode flag; the door closes on a move while it is set.
        [NonSerialized] public Func<bool> modeFlag = RootModeFlag;
        [NonSerialized] public bool doorOpen, doorLocked;
        // Drawn when the door first closes, so a dispenser that never closes
        // takes nothing from the shared random sequence.
        [NonSerialized] public float extraSpeed = -1f;
        [NonSerialized] public Func<float> frameDelta = () => Time.deltaTime;
        [NonSerialized] public Func<ItemEntry, bool> isWorn = DefaultIsWorn;
        bool reportedNothing;

        static bool RootModeFlag()
        {
            GameController root = GameController.GetRoot();
            return root != null && root.ModeFlag;
        }

        static bool DefaultIsWorn(ItemEntry entry)
        {
            GameController root = GameController.GetRoot();
            SalonCharacter character = root != null ? root.CurrentCharacter() : null;
            return character != null && character.wornItem == entry;
        }

        public override void OnPartStart()
        {
            base.OnPartStart();
            ItemSet set = m_ItemSetOwner != null ? m_ItemSetOwner.GetComponent<ItemSet>() : null;
            entries = set != null ? set.entries : new List<ItemEntry>();
            GameController root = GameController.GetRoot();
            if (root != null)
            {
                itemDrag = root.itemDrag;
                shelf = root.toolShelf;
            }
            if (itemDrag == null)
                itemDrag = new ItemDragPart();
            itemTool = rack != null ? rack.FindTool(kItemToolId) as ItemTool : null;
            slideCurve = m_SlideCurve;
            Keyframe[] keys = slideCurve != null ? slideCurve.keys : new Keyframe[0];
            curveEnd = keys.Length > 0 ? keys[keys.Length - 1].time : 0f;
            if (m_DoorAnimation != null)
            {
                openState = m_DoorAnimation[kOpenState];
                closeState = m_DoorAnimation[kCloseState];
                doorOpen = false;
            }
            else
            {
                doorOpen = true;
                doorLocked = true;
            }
            if (m_RandomTilt && m_StartPoint != null && m_EndPoint != null)
            {
                startRotation = m_StartPoint.localRotation;
                endRotation = m_EndPoint.localRotation;
            }
            if (m_FollowTarget != null)
                follower = new ItemFollower(m_FollowTarget);
            NextItem(true);
        }

        // The entry handed out next: the same one while it has items left
        // unless asked to advance. A set with nothing to hand out (empty, or
        // only wearable items the character has on) is said once and shows nothing.
        public ItemEntry PickEntry(bool advance)
        {
            if (!advance && currentIndex >= 0 && currentIndex < entries.Count && entries[currentIndex].remaining > 0)
                return entries[currentIndex];
            for (int tried = 0; tried < entries.Count; ++tried)
            {
                currentIndex = (currentIndex + 1) % entries.Count;
                ItemEntry entry = entries[currentIndex];
                if (entry.kind != ItemEntry.kWearable || !isWorn(entry))
                {
                    entry.remaining = entry.perCycle;
                    return entry;
                }
            }
            if (!reportedNothing)
            {
                reportedNothing = true;
                Debug.LogError("Item dispenser \"" + name + "\" has no item it can hand out");
            }
            return null;
        }

        public void NextItem(bool advance)
        {
            ItemEntry entry = entries != null ? PickEntry(advance) : null;
            progress = 0f;
            currentItem = null;
            if (entry == null)
                return;
            entry.remaining -= 1;
            currentItem = itemDrag.SpawnItem(entry);
            currentItem.pickUp = true;
            currentItem.restScale = currentItem.transform.localScale;
            if (m_EndPoint != null)
                currentItem.endPosition = m_EndPoint.position;
            if (m_StartPoint != null)
                currentItem.transform.position = m_StartPoint.position;
            collidersAligned = false;
            if (entry.kind == ItemEntry.kWearable && follower != null)
                follower.Restart();
            if (m_RandomTilt && m_StartPoint != null && m_EndPoint != null)
            {
                float r = Random.Range(-10f, 10f);
                m_StartPoint.localRotation = startRotation * Quaternion.Euler(0f, 0f, r + Random.Range(-5, 5));
                m_EndPoint.localRotation = endRotation * Quaternion.Euler(0f, 0f, r);
            }
        }

        public override void OnOwnerTouchBegan()
        {
            if (!doorOpen && openState != null)
            {
                openState.normalizedTime = 1f - Mathf.Min(closeState != null ? closeState.normalizedTime : 0f, 1f);
                m_DoorAnimation.CrossFade(kOpenState, kDoorFade);
            }
            doorOpen = true;
            doorLocked = true;
        }

        public override void OnOwnerTouchMoved()
        {
            base.OnOwnerTouchMoved();
            if (!modeFlag() || !doorOpen || (entries.Count > 0 && entries[0].kind == ItemEntry.kWearable))
                return;
            if (closeState != null)
            {
                closeState.normalizedTime = 1f - Mathf.Min(openState != null ? openState.normalizedTime : 0f, 1f);
                m_DoorAnimation.CrossFade(kCloseState, kDoorFade);
            }
            doorOpen = false;
        }

        public override void OnPartTouchBegan(QXTouch touch)
        {
            if (touch != null && !doorLocked && !itemDrag.HoldsItem())
            {
                touch.claimed = true;
                if (heldRecord == null && currentItem != null)
                {
                    currentItem.pickUp = false;
                    heldRecord = itemDrag.StartDrag(currentItem, touch);
                    pickedItem = currentItem;
                    currentItem = null;
                }
            }
            base.OnPartTouchBegan(touch);
        }

        public bool HasHeldItem() { return heldRecord != null; }

        public override void Deactivate()
        {
            base.Deactivate();
            if (heldRecord == null)
                return;
            itemDrag.DropItem();
            heldRecord = null;
            NextItem(true);
        }

        protected override void OnManagedUpdate()
        {
            base.OnManagedUpdate();
            Step(frameDelta());
        }

        public void Step(float delta)
        {
            if (heldRecord != null && (itemDrag.current == null || (Object)itemDrag.current.item != pickedItem))
            {
                NextItem(pickedItem == null || !pickedItem.keepEntry);
                heldRecord = null;
                pickedItem = null;
            }
            if (doorOpen && progress < curveEnd)
            {
                if (openState == null || openState.normalizedTime > m_OpenThreshold)
                {
                    progress = Mathf.MoveTowards(progress, curveEnd, delta);
                    doorLocked = false;
                }
            }
            else if (!doorOpen && progress > 0f && (closeState == null || closeState.normalizedTime > m_CloseThreshold))
            {
                if (extraSpeed < 0f)
                    extraSpeed = Random.Range(0f, 0.2f);
                progress = Mathf.MoveTowards(progress, 0f, delta * (extraSpeed + 1.2f));
            }
            if (currentItem != null && m_StartPoint != null && m_EndPoint != null)
            {
                float c = slideCurve.Evaluate(progress);
                if (progress >= curveEnd && m_AlignColliders && !collidersAligned)
                {
                    collidersAligned = true;
                    AlignCollider();
                }
                Transform t = currentItem.transform;
                t.position = Vector3.LerpUnclamped(m_StartPoint.position, m_EndPoint.position, c);
                t.rotation = Quaternion.LerpUnclamped(m_StartPoint.rotation, m_EndPoint.rotation, c);
                t.localScale = Vector3.LerpUnclamped(m_StartPoint.localScale, m_EndPoint.localScale, c);
            }
            if (follower != null)
                follower.Follow(currentItem ?? pickedItem);
        }

        // Lines the top of the dispenser's sphere up with the top of the shown item's box.
        void AlignCollider()
        {
            var sphere = m_Collider as SphereCollider;
            BoxCollider box = currentItem.Box;
            if (sphere == null || box == null)
                return;
            Transform t = currentItem.transform;
            float top = t.TransformPoint(box.center).y + t.TransformVector(box.size * 0.5f).y;
            Vector3 c = sphere.center;
            sphere.center = new Vector3(c.x, top - transform.position.y - sphere.radius, c.z);
        }
    }
}
