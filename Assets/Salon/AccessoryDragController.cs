using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // The attach areas an accessory kind tries, in order; type 6 is the hair.
    [Serializable]
    public class AttachRule
    {
        public int kind;
        public int[] targetTypes = new int[0];
    }

    // An accessory's five sounds: picked up, attached, released to fall,
    // a cloth swatch over the body, and off it again.
    [Serializable]
    public class AccessorySoundEntry
    {
        public int itemId;
        public SoundDefinition[] sounds = new SoundDefinition[5];
    }

    // Lets the player pick accessories up (from the tray or off the hair),
    // move, pinch and turn them, and release them onto the character or off
    // the screen; owns the released accessories while they fall, the attach
    // rules by kind and the depths accessories stack at.
    [Serializable]
    public class AccessoryDragController
    {
        public const int HairType = 6;
        public const string kAccessoryLayer = "Accessory";
        // Hits at or below this z are never picked.
        public const float kPickFloor = -10f;
        // Marks the hair's place in an attach order.
        public static readonly AttachTarget HairArea = null;

        public static AccessoryDragController current;

        public List<AttachRule> attachRules = new List<AttachRule>();
        public List<AccessorySoundEntry> soundTable = new List<AccessorySoundEntry>();
        // The last sound asked for (item, index), for the tools' hints.
        [NonSerialized] public int lastSoundItem = -1, lastSoundIndex = -1;
        [NonSerialized] public Transform spawnParent;
        [NonSerialized] public AnimationCurve fallCurve;
        [NonSerialized] public readonly List<HairAccessory> releaseQueue = new List<HairAccessory>();
        [NonSerialized] public readonly List<HairAccessory> unparentQueue = new List<HairAccessory>();
        [NonSerialized] public readonly List<FallingAccessory> fallingList = new List<FallingAccessory>();
        // The depth slots of the character accessories stack on.
        [NonSerialized] public Func<int> slotsInUse = () => 0;
        [NonSerialized] public SalonCharacter character;
        [NonSerialized] public AccessoryAttachments attachments;
        [NonSerialized] public int layerMask;
        [NonSerialized] public List<QXTouch> touches = new List<QXTouch>(2);
        [NonSerialized] public AccessoryDrag drag;
        // The character's z; the drag plane and the stacks lie the base depth before it.
        [NonSerialized] public float characterZ;
        [NonSerialized] bool m_Registered;
        // Where a touch's ray goes and where a screen point meets a plane of
        // constant z (the input camera's, unless a test says otherwise).
        [NonSerialized] public Func<QXTouch, Ray> touchRay = t => t.GetTouchWorldRay();
        [NonSerialized] public Func<Vector2, float, Vector3> screenToPlane =
            (screen, z) => TouchInput.ScreenToWorldOnPlane(screen, z);

        // The salon's root is registered; elsewhere (the selection screen) depths are finer.
        public static bool InSalon { get { return RootRegistry.root is GameController; } }

        // The running scene's controller: the salon's root's, else the menu's
        // (which only puts the looks' accessories on its customers); null
        // while neither root is registered.
        public static AccessoryDragController ForScene()
        {
            var root = RootRegistry.root as IAccessoryDragRoot;
            return root != null ? root.AccessoryDrag : null;
        }
        public const float kOutsideStackStep = 0.001f, kOutsideBaseDepth = 0.02f;
        public float StackStep { get { return InSalon ? 0.01f : kOutsideStackStep; } }
        public float BaseDepth { get { return InSalon ? 0.1f : kOutsideBaseDepth; } }
        public float StackedDepth { get { return DragBaseDepth + slotsInUse() * StackStep; } }
        // The plane an accessory not stacked with the others is dragged on.
        public float DragBaseDepth { get { return characterZ + BaseDepth; } }

        public void Init(Transform parent, AnimationCurve curve)
        {
            spawnParent = parent;
            fallCurve = curve;
            current = this;
            int layer = LayerMask.NameToLayer(kAccessoryLayer);
            layerMask = layer >= 0 ? 1 << layer : 0;
            touches = new List<QXTouch>(2);
            TouchInput hub = Application.isPlaying ? TouchInput.Instance : null;
            if (hub != null && !m_Registered)
            {
                hub.AddTouchHandler(HandleTouches, QXTouchPriority.AccessoryDrag);
                m_Registered = true;
            }
        }

        // Links the drag to the salon's character (its first frame).
        public void Begin(SalonCharacter customer, SalonTuning tuning)
        {
            character = customer;
            attachments = customer != null ? customer.accessories : null;
            characterZ = customer != null && customer.transform != null ? customer.transform.position.z : 0f;
            drag = new AccessoryDrag(this, tuning);
        }

        public void TearDown()
        {
            if (m_Registered)
            {
                TouchInput hub = TouchInput.Instance;
                if (hub != null)
                    hub.RemoveTouchHandler(HandleTouches);
                m_Registered = false;
            }
            releaseQueue.Clear();
            unparentQueue.Clear();
            fallingList.Clear();
            touches.Clear();
            drag = null;
            attachments = null;
            character = null;
            spawnParent = null;
            if (current == this)
                current = null;
        }

        public bool IsDragging { get { return drag != null && drag.accessory != null; } }

        // A touch picks up the nearest free accessory under it; the second
        // finger pinches and turns; lifting the first releases.
        public void HandleTouches(List<QXTouch> frameTouches)
        {
            if (drag == null)
                return;
            if (touches.Count == 0)
            {
                QXTouch touch = TouchInput.FindTouchIn(frameTouches, QXTouch.kBegan, false);
                HairAccessory picked = touch != null ? PickAt(touch) : null;
                if (picked != null)
                {
                    touches.Add(touch);
                    touch.claimed = true;
                    if (attachments != null)
                        attachments.Detach(picked);
                    drag.BeginDrag(picked, touch, false);
                }
            }
            if (touches.Count == 0)
                return;
            if (touches[0].phase == QXTouch.kEnded)
                touches.Clear();
            else if (touches.Count >= 2 && touches[1].phase == QXTouch.kEnded)
                touches.RemoveAt(1);
            if (touches.Count == 0)
            {
                drag.Release(false);
                return;
            }
            if (touches.Count > 2)
                return;
            if (touches.Count == 1)
            {
                QXTouch second = TouchInput.FindTouchIn(frameTouches, QXTouch.kBegan, false);
                if (second != null && second != touches[0])
                {
                    second.claimed = true;
                    touches.Add(second);
                    drag.BeginTwoFinger(touches);
                }
            }
            drag.Update(touches);
        }

        // The free accessory under the touch nearest the camera (largest z;
        // the earlier hit on a tie).
        public HairAccessory PickAt(QXTouch touch)
        {
            RaycastHit[] hits = Physics.RaycastAll(touchRay(touch), 100f, layerMask);
            HairAccessory best = null;
            float bestZ = kPickFloor;
            foreach (RaycastHit hit in hits)
            {
                HairAccessory accessory = hit.collider != null ? hit.collider.GetComponent<HairAccessory>() : null;
                if (accessory == null || accessory.inTray || accessory.falling)
                    continue;
                float z = accessory.transform.position.z;
                if (z > bestZ)
                {
                    best = accessory;
                    bestZ = z;
                }
            }
            return best;
        }

        // The tray hands over an accessory it spawned, with the touch that pulled it.
        public AccessoryDrag StartDragFromTray(HairAccessory accessory, QXTouch touch)
        {
            touches.Add(touch);
            drag.StartDragFromTray(accessory, touch);
            return drag;
        }

        public void CancelDrag()
        {
            if (drag != null)
                drag.Release(true);
            touches.Clear();
        }

        public bool CanAttach(HairAccessory accessory)
        {
            return attachments != null && attachments.TryAttach(accessory);
        }

        public void QueueFall(HairAccessory accessory)
        {
            accessory.falling = true;
            releaseQueue.Add(accessory);
        }

        public void QueueUnparent(HairAccessory accessory) { unparentQueue.Add(accessory); }

        // The frame's falls: queued accessories start falling, the fallen are destroyed.
        public void UpdateFalling()
        {
            foreach (HairAccessory accessory in unparentQueue)
                if (accessory != null)
                    accessory.transform.parent = null;
            unparentQueue.Clear();
            foreach (HairAccessory accessory in releaseQueue)
                if (accessory != null)
                    fallingList.Add(new FallingAccessory(accessory, StackedDepth, fallCurve));
            releaseQueue.Clear();
            var finished = new List<FallingAccessory>();
            foreach (FallingAccessory fall in fallingList)
                if (fall.accessory == null || fall.Update())
                    finished.Add(fall);
            foreach (FallingAccessory fall in finished)
            {
                fallingList.Remove(fall);
                DestroyAccessory(fall.accessory);
            }
        }

        public void PlayAccessorySound(int itemId, int index, float pan)
        {
            lastSoundItem = itemId;
            lastSoundIndex = index;
            AccessorySoundEntry entry = soundTable.Find(e => e.itemId == itemId);
            if (entry == null || index < 0 || index >= 5 || entry.sounds == null || index >= entry.sounds.Length)
                return;
            SoundHelpers.PlaySound(entry.sounds[index], pan);
        }

        public HairAccessory SpawnAccessory(HairAccessory prefab)
        {
            var copy = (GameObject)VelmoEngine.Object.Instantiate(prefab.gameObject);
            copy.transform.parent = spawnParent;
            // The scenes store their accessory templates switched off.
            if (!copy.activeSelf)
                copy.SetActive(true);
            HairAccessory accessory = copy.GetComponent<HairAccessory>();
            accessory.prefab = prefab;
            return accessory;
        }

        public static void DestroyAccessory(HairAccessory accessory)
        {
            if (accessory == null)
                return;
            accessory.inTray = false;
            accessory.falling = false;
            VelmoEngine.Object.Destroy(accessory.gameObject);
        }

        // The attach order for a kind: each type of its rule in turn (the hair
        // where type 6 stands, else the candidates of that type), then the
        // candidates no type named, the hair last when the rule left it out.
        // A kind without a rule tries the candidates, then the hair.
        public List<AttachTarget> OrderAttachTargets(AttachTarget[] candidates, int kind)
        {
            var order = new List<AttachTarget>();
            AttachRule rule = attachRules.Find(r => r.kind == kind);
            int[] types = rule != null ? rule.targetTypes : new int[0];
            var taken = new bool[candidates.Length];
            bool hairNamed = false;
            foreach (int type in types)
            {
                if (type == HairType)
                {
                    if (!hairNamed)
                        order.Add(HairArea);
                    hairNamed = true;
                    continue;
                }
                for (int i = 0; i < candidates.Length; ++i)
                    if (!taken[i] && candidates[i] != null && candidates[i].targetType == type)
                    {
                        order.Add(candidates[i]);
                        taken[i] = true;
                    }
            }
            for (int i = 0; i < candidates.Length; ++i)
                if (!taken[i] && candidates[i] != null)
                    order.Add(candidates[i]);
            if (!hairNamed)
                order.Add(HairArea);
            return order;
        }
    }

    // One drag's state: the accessory, where it started, the lagging follow
    // point, the pinch and the two drag animations (the tray's flight up,
    // a free pick-up's bounce).
    public class AccessoryDrag
    {
        public const float kQuickRelease = 0.2f;
        public const float kStillFinger = 0.1f;

        public readonly AccessoryDragController controller;
        public HairAccessory accessory;
        public float lift = 0.5f;
        public Quaternion startRotation;
        public Vector3 startPosition, startScale;
        public float pinchDistance, pinchAngle;
        public Vector3 pinchScale;
        public Vector3 previousTouchPoint;
        public Vector2 grabInches;
        public Vector3 smoothPoint, lastSmoothPoint;
        public float touchX;
        public float moveBudget;
        public float depth, depthSpeed;
        public float pickStart = float.NegativeInfinity, bounceStart = float.NegativeInfinity;
        public AnimationCurve bounceCurve, pickCurve, pickScaleCurve;
        public float bounceLength, pickLength;
        public float bounceValue;

        public AccessoryDrag(AccessoryDragController owner, SalonTuning tuning)
        {
            controller = owner;
            if (tuning == null)
                return;
            bounceCurve = tuning.accessoryPickUpBounce;
            pickCurve = tuning.accessoryTrayFlight;
            pickScaleCurve = tuning.accessoryTrayGrowth;
            bounceLength = CurveLength(bounceCurve);
            pickLength = CurveLength(pickCurve);
        }

        static float CurveLength(AnimationCurve curve)
        {
            return curve != null && curve.length > 0 ? curve.keys[curve.length - 1].time : 0f;
        }

        public HairAccessory Accessory { get { return accessory; } }

        static Vector2 Inches(Vector2 screen)
        {
            float dpi = Screen.dpi;
            return screen / (dpi > 0f ? dpi : 160f);
        }

        public void BeginDrag(HairAccessory dragged, QXTouch touch, bool fromTray)
        {
            dragged.fromTray = fromTray;
            depthSpeed = 10f;
            bounceStart = FrameClock.time;
            bounceValue = 0f;
            accessory = dragged;
            Transform t = dragged.transform;
            startRotation = t.rotation;
            startScale = t.localScale;
            startPosition = t.position;
            depth = startPosition.z;
            previousTouchPoint = controller.screenToPlane(touch.position, depth);
            grabInches = Inches(touch.position);
            smoothPoint = lastSmoothPoint = previousTouchPoint;
            moveBudget = 0f;
            dragged.touchDelta = dragged.moveDelta = Vector3.zero;
            touchX = touch.position.x;
            controller.PlayAccessorySound(dragged.itemId, 0, SoundHelpers.ScreenXToPan(touch.position.x));
        }

        public void StartDragFromTray(HairAccessory dragged, QXTouch touch)
        {
            pickStart = FrameClock.time;
            BeginDrag(dragged, touch, true);
            bounceStart = float.NegativeInfinity;
            moveBudget = 20f;
            dragged.movedEnough = false;
            depthSpeed = 1f;
        }

        static float FingerAngle(List<QXTouch> touches)
        {
            Vector2 a = touches[0].position, b = touches[1].position;
            return Mathf.Atan2(a.y - b.y, a.x - b.x) * (-180f / Mathf.PI);
        }

        public void BeginTwoFinger(List<QXTouch> touches)
        {
            pinchDistance = Vector2.Distance(touches[0].position, touches[1].position);
            pinchAngle = FingerAngle(touches);
            pinchScale = pickStart != float.NegativeInfinity ? accessory.targetScale : accessory.transform.localScale;
            pinchScale.z = 0.1f;
        }

        public static float ScaleLimit(int kind)
        {
            return kind == 1 ? 2f : kind == 0 ? 1.75f : 1.5f;
        }

        public void Update(List<QXTouch> touches)
        {
            if (accessory == null)
                return;
            Transform t = accessory.transform;
            Vector3 scale = t.localScale;
            Quaternion rotation = t.rotation;
            Vector3 old = t.position;
            Vector3 position = old;
            float dt = FrameClock.deltaTime, now = FrameClock.time;

            float target = accessory.UsesStackDepth() ? controller.StackedDepth : controller.DragBaseDepth;
            depth = Mathf.MoveTowards(depth, target, dt * depthSpeed);
            QXTouch first = touches[0];
            Vector3 p = controller.screenToPlane(first.position, depth);
            smoothPoint = Vector3.Lerp(smoothPoint, p, dt * 40f);
            touchX = first.position.x;

            if (pickStart != float.NegativeInfinity)
            {
                float f = now - pickStart;
                float c = pickCurve.Evaluate(4f * f);
                depthSpeed = Mathf.Lerp(1f, 10f, c);
                position = startPosition + ((p - startPosition) + new Vector3(0f, lift, 0f)) * c;
                float turn = pickLength > 0f ? pickCurve.Evaluate((f - 0.2f * pickLength) / (0.8f * pickLength) * 2f) : 1f;
                rotation = Quaternion.LerpUnclamped(startRotation, Quaternion.identity, turn);
                float g = pickScaleCurve.Evaluate(f);
                Vector3 grown = accessory.targetScale * accessory.size;
                scale = new Vector3(startScale.x + (grown.x - startScale.x) * g, startScale.y + (grown.y - startScale.y) * g, startScale.z);
                if (f > pickLength)
                    pickStart = float.NegativeInfinity;
            }
            else
            {
                float y = position.y;
                if (bounceStart != float.NegativeInfinity)
                {
                    float f = now - bounceStart;
                    float v = bounceCurve.Evaluate(f) * 0.3f;
                    y += v - bounceValue;
                    bounceValue = v;
                    if (f > bounceLength)
                        bounceStart = float.NegativeInfinity;
                }
                Vector3 step = smoothPoint - lastSmoothPoint;
                position = new Vector3(position.x, y, position.z) + step;
                accessory.OnDragMove(position, step);
            }

            if (touches.Count == 2 && accessory.CanScale())
            {
                float distance = Vector2.Distance(touches[0].position, touches[1].position);
                float r = pinchDistance != 0f ? distance / pinchDistance : 1f;
                float s = Mathf.Clamp(pinchScale.x * r, 0.3f, ScaleLimit(accessory.kind));
                scale = Vector3.Lerp(scale, new Vector3(s, s, pinchScale.z), dt * 10f);
                float angle = FingerAngle(touches);
                float d = angle - pinchAngle;
                if (d > 180f)
                    d -= 360f;
                else if (d < -180f)
                    d += 360f;
                rotation = Quaternion.Euler(0f, 0f, rotation.eulerAngles.z + 2.5f * d);
                pinchAngle = angle;
            }

            Vector3 touchDelta = p - previousTouchPoint;
            Vector3 moveDelta = position - old;
            accessory.touchDelta = new Vector3(touchDelta.x, touchDelta.y, 0f);
            accessory.moveDelta = new Vector3(moveDelta.x, moveDelta.y, 0f);

            if (moveBudget > 0f)
            {
                moveBudget -= Vector2.Distance(Inches(first.position), grabInches);
                if (moveBudget <= 0f)
                    accessory.movedEnough = true;
            }

            previousTouchPoint = p;
            lastSmoothPoint = smoothPoint;
            t.position = position;
            t.rotation = rotation;
            t.localScale = scale;
        }

        // The finger left (or the drag was cancelled): a slow, still release
        // over the character attaches; a quick or moving one falls.
        public bool Release(bool forced)
        {
            if (accessory == null)
            {
                pickStart = bounceStart = float.NegativeInfinity;
                return false;
            }
            float now = FrameClock.time;
            bool quick = forced || now - bounceStart < kQuickRelease || now - pickStart < kQuickRelease || moveBudget > 0f;
            float pan = SoundHelpers.ScreenXToPan(touchX);
            bool attached = false;
            if (quick)
                accessory.touchDelta = Vector3.zero;
            else if (accessory.touchDelta.magnitude < kStillFinger && controller.CanAttach(accessory))
                attached = true;
            if (attached)
            {
                controller.PlayAccessorySound(accessory.itemId, 1, pan);
                if (accessory.kind != 3 && accessory.fromTray && controller.character != null)
                    controller.character.animation.ReactToStyling(0, 1f, 1f);
            }
            else
            {
                controller.QueueFall(accessory);
                controller.PlayAccessorySound(accessory.itemId, 2, pan);
            }
            accessory = null;
            pickStart = bounceStart = float.NegativeInfinity;
            return attached;
        }
    }

    // A root controller holding the scene's accessory drag controller.
    public interface IAccessoryDragRoot
    {
        AccessoryDragController AccessoryDrag { get; }
    }
}
