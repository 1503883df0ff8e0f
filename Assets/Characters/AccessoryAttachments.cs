using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // A part of the character accessories can stick to (head, face, ...).
    public class AttachTarget : ScriptBehaviour
    {
        public int targetType;
        public Collider collider;
    }

    public class DepthSlot
    {
        public int index;
        public float z;
    }

    // Every placed accessory's own depth, each later one a step further along z.
    [Serializable]
    public class AccessoryDepthSlots
    {
        [NonSerialized] public List<DepthSlot> slots = new List<DepthSlot>();
        [NonSerialized] public Transform owner;
        [NonSerialized] public float depthStep;
        [NonSerialized] public float baseDepth;

        // Without a controller (a scene with no root) the slots take the
        // depths a controller would outside the salon.
        public void Init(Transform character, AccessoryDragController controller)
        {
            owner = character;
            depthStep = controller != null ? controller.StackStep : AccessoryDragController.kOutsideStackStep;
            baseDepth = controller != null ? controller.BaseDepth : AccessoryDragController.kOutsideBaseDepth;
        }

        public int Count { get { return slots.Count; } }

        public DepthSlot Allocate()
        {
            var slot = new DepthSlot { index = slots.Count };
            slots.Add(slot);
            return slot;
        }

        public void Release(DepthSlot slot) { slots.Remove(slot); }

        public void Update()
        {
            float z0 = owner.position.z + baseDepth;
            for (int i = 0; i < slots.Count; ++i)
            {
                slots[i].index = i;
                slots[i].z = z0 + i * depthStep;
            }
        }
    }

    // Decides where a dropped accessory goes on a character and keeps the
    // character's placed accessories (the oldest falls off past the limit).
    [Serializable]
    public class AccessoryAttachments
    {
        public const int MaxPlaced = 50;

        public Component defaultTarget;
        public Collider bodyCollider;
        public AttachTarget[] attachTargets = new AttachTarget[0];
        [NonSerialized] public List<HairAccessory> placed;
        [NonSerialized] public AccessoryDragController dragController;
        [NonSerialized] public AccessoryDepthSlots depthSlots = new AccessoryDepthSlots();
        [NonSerialized] public HairDriver hair;
        [NonSerialized] public Transform owner;
        // Where the screen box is taken: the camera and the head's position.
        [NonSerialized] public Func<Camera> camera = () => null;
        [NonSerialized] public Func<Vector3> headPosition = () => Vector3.zero;
        // Whether the character's cloth takes a cloth item dropped here.
        [NonSerialized] public Func<HairAccessory, bool> isOverBody = a => false;

        public void Init(Transform character, HairDriver characterHair, AccessoryDragController controller)
        {
            owner = character;
            hair = characterHair;
            placed = new List<HairAccessory>();
            dragController = controller;
            depthSlots.Init(character, controller);
            HookCuts();
        }

        public List<HairAccessory> Placed { get { return placed; } }
        public int PlacedCount { get { return placed.Count; } }

        public bool TryAttach(HairAccessory accessory)
        {
            if (accessory.kind == 3)
            {
                if (!isOverBody(accessory))
                    return false;
                accessory.OnAcceptedByCharacter();
                return true;
            }
            bool attached = false;
            List<AttachTarget> order = dragController.OrderAttachTargets(attachTargets, accessory.kind);
            Bounds box = ScreenBox(accessory);
            if (order.Count > 0 && order[0] == AccessoryDragController.HairArea)
                attached = AttachToStrand(accessory, box) || AttachToTarget(accessory, order, box);
            else
                attached = AttachToTarget(accessory, order, box) || AttachToStrand(accessory, box);
            if (attached)
            {
                accessory.depthSlot = depthSlots.Allocate();
                placed.Add(accessory);
            }
            if (placed.Count > MaxPlaced)
            {
                HairAccessory oldest = placed[0];
                Detach(oldest);
                dragController.QueueFall(oldest);
            }
            return attached;
        }

        // The accessory's collider bounds carried onto the head's plane.
        Bounds ScreenBox(HairAccessory accessory)
        {
            Collider collider = accessory.cachedComponent != null ? accessory.cachedComponent : accessory.GetComponent<Collider>();
            Bounds bounds = collider != null ? collider.bounds : new Bounds(accessory.transform.position, Vector3.zero);
            Camera view = camera();
            Vector3 min = new Vector3(bounds.min.x, bounds.min.y, bounds.center.z);
            Vector3 max = new Vector3(bounds.max.x, bounds.max.y, bounds.center.z);
            if (view != null)
            {
                var plane = new Plane(Vector3.forward, headPosition());
                min = OnPlane(view, plane, min);
                max = OnPlane(view, plane, max);
            }
            var box = new Bounds();
            box.SetMinMax(Vector3.Min(min, max), Vector3.Max(min, max));
            box.size = new Vector3(box.size.x, box.size.y, 10f);
            return box;
        }

        static Vector3 OnPlane(Camera view, Plane plane, Vector3 world)
        {
            Ray ray = view.ScreenPointToRay(view.WorldToScreenPoint(world));
            float enter;
            return plane.Raycast(ray, out enter) ? ray.GetPoint(enter) : world;
        }

        bool AttachToStrand(HairAccessory accessory, Bounds box)
        {
            if (hair == null)
                return false;
            Vector2 c = new Vector2(box.center.x, box.center.y);
            HairStrand near = null, inBox = null;
            float best = 0.1f, boxBest = 0.001f;
            foreach (HairStrand strand in hair.strands)
            {
                if (strand.shaved || strand.points == null || strand.points.frozen)
                    continue;
                float penalty = strand.inFront ? 0.02f : 0f;
                Transform chainTransform = strand.points.transform;
                foreach (HairStrandPoint point in strand.points.points)
                {
                    Vector3 w = chainTransform.TransformPoint(point.position);
                    float d = Vector2.Distance(new Vector2(w.x, w.y), c);
                    if (penalty + d < best)
                    {
                        near = strand;
                        best = penalty + d;
                    }
                    if (near == null)
                    {
                        float inside = box.SqrDistance(w);
                        if (penalty + inside < boxBest)
                        {
                            inBox = strand;
                            boxBest = penalty + inside;
                        }
                    }
                }
            }
            HairStrand chosen = near != null ? near : inBox;
            if (chosen == null)
                return false;
            if (chosen.inFront && accessory.kind == 2 && AttachToTarget(accessory, new List<AttachTarget>(attachTargets), box))
                return true;
            accessory.AttachToStrand(chosen);
            return true;
        }

        bool AttachToTarget(HairAccessory accessory, List<AttachTarget> order, Bounds box)
        {
            AttachTarget winner = null;
            foreach (AttachTarget target in order)
            {
                if (target == AccessoryDragController.HairArea || target.collider == null)
                    continue;
                Bounds bounds = target.collider.bounds;
                if (bounds.Contains(new Vector3(box.center.x, box.center.y, bounds.center.z)))
                {
                    winner = target;
                    break;
                }
            }
            if (winner == null)
                foreach (AttachTarget target in order)
                {
                    if (target == AccessoryDragController.HairArea || target.collider == null)
                        continue;
                    if (target.collider.bounds.Intersects(box))
                    {
                        winner = target;
                        break;
                    }
                }
            if (winner == null)
                return false;
            GameObject to = accessory.kind == 1 && defaultTarget != null ? defaultTarget.gameObject : winner.gameObject;
            accessory.AttachToObject(to);
            return true;
        }

        public void FollowAll()
        {
            depthSlots.Update();
            foreach (HairAccessory accessory in placed)
                accessory.FollowAttachment();
        }

        public void Detach(HairAccessory accessory)
        {
            depthSlots.Release(accessory.depthSlot);
            accessory.depthSlot = null;
            placed.Remove(accessory);
            accessory.Detach();
            dragController.QueueUnparent(accessory);
        }

        public void DetachAll()
        {
            for (int i = placed.Count - 1; i >= 0; --i)
            {
                HairAccessory accessory = placed[i];
                Detach(accessory);
                AccessoryDragController.DestroyAccessory(accessory);
            }
        }

        public void DestroyAll()
        {
            if (dragController == null || placed == null)
                return;
            foreach (HairAccessory accessory in placed)
                AccessoryDragController.DestroyAccessory(accessory);
        }

        public void DropBeyondCut(HairStrand strand, int pointIndex)
        {
            var beyond = new List<HairAccessory>();
            foreach (HairAccessory accessory in strand.accessories)
                if (accessory.pointIndex > pointIndex)
                    beyond.Add(accessory);
            foreach (HairAccessory accessory in beyond)
            {
                if (placed.Contains(accessory))
                    Detach(accessory);
                else
                    accessory.Detach();
                dragController.QueueFall(accessory);
            }
        }

        // A saved accessory put back where it sat; no overflow trim here.
        public void AttachFromPlacement(AccessoryPlacement placement)
        {
            HairAccessory accessory = null;
            PlacementValues v = placement.placementValues;
            if (placement.strandId == -1)
            {
                if (placement.anchorIndex < 0 || placement.anchorIndex >= attachTargets.Length)
                    return;
                AttachTarget target = attachTargets[placement.anchorIndex];
                accessory = dragController.SpawnAccessory(placement.accessoryAsset);
                accessory.transform.position = target.transform.TransformPoint(placement.Position);
                accessory.AttachToObject(target.gameObject);
                accessory.transform.localRotation = Quaternion.Euler(0f, 0f, v.value5);
            }
            else
            {
                HairStrand strand = hair != null ? hair.strands.Find(s => s.strandId == placement.strandId) : null;
                if (strand == null)
                    return;
                if (strand.shaved)
                {
                    Debug.Log("A saved accessory's strand is shaved; it is left off");
                    return;
                }
                accessory = dragController.SpawnAccessory(placement.accessoryAsset);
                accessory.AttachToStrand(strand);
                accessory.strandOffset = placement.Position;
                accessory.pointIndex = v.value4;
                accessory.angleOffset = v.value5;
            }
            Vector3 scale = accessory.transform.localScale;
            accessory.transform.localScale = new Vector3(placement.scale, placement.scale, scale.z);
            accessory.depthSlot = depthSlots.Allocate();
            placed.Add(accessory);
        }

        // Cut hooks for strands built after Init.
        public void HookCuts()
        {
            if (hair != null)
                foreach (HairStrand strand in hair.strands)
                    strand.onCut = DropBeyondCut;
        }

        public int IndexOfTarget(Transform transform)
        {
            for (int i = 0; i < attachTargets.Length; ++i)
                if (attachTargets[i] != null && attachTargets[i].transform == transform)
                    return i;
            return -1;
        }
    }
}
