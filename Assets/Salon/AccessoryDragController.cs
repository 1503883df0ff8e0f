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

    // Owns the released accessories while they fall, the attach rules by
    // kind and the depths accessories stack at.
    [Serializable]
    public class AccessoryDragController
    {
        public const int HairType = 6;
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

        // The salon's root is registered; elsewhere (the selection screen) depths are finer.
        public static bool InSalon { get { return RootRegistry.root is GameController; } }
        public float StackStep { get { return InSalon ? 0.01f : 0.001f; } }
        public float BaseDepth { get { return InSalon ? 0.1f : 0.02f; } }
        public float StackedDepth { get { return BaseDepth + slotsInUse() * StackStep; } }

        public void Init(Transform parent, AnimationCurve curve)
        {
            spawnParent = parent;
            fallCurve = curve;
            current = this;
        }

        public void TearDown()
        {
            if (current == this)
                current = null;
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
}
