using System;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // One strand's finished look: its shape, colours, length, style and pattern.
    [Serializable]
    public class StrandState
    {
        public Vector2[] targetShape;
        public HairColorGradient colouring;
        public int secondaryMode;
        public int mode;
        public int previousMode;
        public float length;
        public float colorAmount;
        public float patternPhase;
        public bool isRigid;
        public bool hidden;

        public StrandState() {}

        public StrandState(HairStrand strand)
        {
            targetShape = (Vector2[])strand.targetShape.Clone();
            colouring = strand.colouring != null ? strand.colouring.Apply(strand, true) : new HairColorGradient();
            colouring.gradient = CopyGradient(strand.colouring != null ? strand.colouring.gradient : null);
            secondaryMode = strand.secondaryMode;
            mode = strand.mode;
            previousMode = strand.previousMode;
            length = strand.length;
            colorAmount = strand.colorAmount;
            patternPhase = strand.patternPhase;
            isRigid = strand.isRigid;
            hidden = strand.points.hidden;
        }

        public void ApplyTo(HairStrand strand)
        {
            if (strand.targetShape == null || strand.targetShape.Length != targetShape.Length)
                strand.AllocateShapeArrays(targetShape.Length);
            Array.Copy(targetShape, strand.targetShape, targetShape.Length);

            // Writing the colours back changes the record it comes from: the
            // preset's own copy stays as it was saved. A state without captured
            // colours (a look written by hand) paints its gradient, and with no
            // gradient either keeps the strand's own colours.
            bool captured = colouring != null && colouring.capturedColours != null && colouring.capturedColours.Length >= 4;
            if (colouring != null && (captured || colouring.gradient != null))
            {
                var saved = new HairColorGradient(colouring.baseColour);
                saved.capturedColours = colouring.capturedColours != null ? (Color32[])colouring.capturedColours.Clone() : null;
                saved.gradient = colouring.gradient;
                HairColorGradient restored = saved.Apply(strand, false);
                restored.capturedColours = saved.capturedColours;
                restored.gradient = CopyGradient(colouring.gradient);
                strand.colouring = restored;
            }

            strand.secondaryMode = secondaryMode;
            strand.secondaryEntry = HairStyleLibrary.FindEntry(strand.styleTable, secondaryMode);
            strand.length = length;

            // The setter would keep a stale entry when the saved style equals the
            // saved previous one, so it always selects afresh.
            strand.mode = strand.previousMode = previousMode;
            strand.modeEntry = null;
            strand.SetMode(mode);

            strand.colorAmount = colorAmount;
            strand.patternPhase = patternPhase;
            strand.isRigid = isRigid;
            strand.points.hidden = hidden;

            if (isRigid)
                strand.ApplyTipFade();
            strand.EvaluateShapeNow();
            strand.SetColorAmount(strand.colorAmount);
            strand.ApplyAppearance(false);
            strand.MarkStrandDirty();
        }

        static Gradient CopyGradient(Gradient source)
        {
            if (source == null)
                return null;
            var copy = new Gradient();
            copy.SetKeys(source.colorKeys, source.alphaKeys);
            return copy;
        }
    }

    // The five values an accessory's attachment is restored from.
    [Serializable]
    public class PlacementValues
    {
        public float value1, value2, value3;
        public int value4;
        public float value5;
    }

    // Where one saved accessory sat: on a strand (by its id) or on an attach target.
    [Serializable]
    public class AccessoryPlacement
    {
        public HairAccessory accessoryAsset;
        public int strandId = -1;
        public int anchorIndex = -1;
        public PlacementValues placementValues = new PlacementValues();
        public float scale = 1f;

        public AccessoryPlacement() {}

        public AccessoryPlacement(AccessoryAttachments attachments, HairAccessory accessory)
        {
            accessoryAsset = accessory.prefab != null ? accessory.prefab : accessory;
            var v = placementValues;
            if (accessory.strand != null)
            {
                strandId = accessory.strand.strandId;
                anchorIndex = -1;
                v.value1 = accessory.strandOffset.x;
                v.value2 = accessory.strandOffset.y;
                v.value3 = accessory.strandOffset.z;
                v.value4 = accessory.pointIndex;
                v.value5 = accessory.angleOffset;
            }
            else
            {
                strandId = -1;
                anchorIndex = attachments.IndexOfTarget(accessory.transform.parent);
                v.value1 = accessory.parentPoint.x;
                v.value2 = accessory.parentPoint.y;
                v.value3 = accessory.parentPoint.z;
                v.value4 = 0;
                v.value5 = accessory.transform.localEulerAngles.z;
            }
            scale = accessory.transform.localScale.x;
        }

        public Vector3 Position { get { return new Vector3(placementValues.value1, placementValues.value2, placementValues.value3); } }
    }

    // A saved arrangement of accessories; each application puts on all of
    // them or a random choice.
    public class AccessorySet : ScriptableObject
    {
        public AccessoryPlacement[] placements = new AccessoryPlacement[0];
        [TooltipText("If set to true it will allways spawn all items in the set")]
        public bool spawnAll;
        [NonSerialized] public bool[] chosenItems;

        public AccessorySet() {}

        public AccessorySet(AccessoryAttachments attachments)
        {
            placements = new AccessoryPlacement[attachments.PlacedCount];
            for (int i = 0; i < placements.Length; ++i)
                placements[i] = new AccessoryPlacement(attachments, attachments.Placed[i]);
        }

        public void ChooseItems()
        {
            if (chosenItems == null || chosenItems.Length != placements.Length)
                chosenItems = new bool[placements.Length];
            float r = Random.Range(0f, 1f);
            bool all = spawnAll || r > 0.7f;
            for (int i = 0; i < chosenItems.Length; ++i)
                chosenItems[i] = all || Random.Range(0f, 1f) > 0.5f;
        }

        public void ApplyItems(AccessoryAttachments attachments)
        {
            // A set nobody chose from yet (a preset worn as stored) chooses now.
            if (chosenItems == null || chosenItems.Length != placements.Length)
                ChooseItems();
            for (int i = 0; i < placements.Length && i < chosenItems.Length; ++i)
                if (chosenItems[i])
                    attachments.AttachFromPlacement(placements[i]);
        }
    }

    // A finished look of a character: every strand's state, accessory
    // arrangements to pick from, cloths and the two colours of its card.
    public class HairStylePreset : ScriptableObject
    {
        public StrandState[] strandStates = new StrandState[0];
        public AccessorySet[] accessorySets = new AccessorySet[0];
        public int chosenSet = -1;
        public int chosenCloth;
        public ClothItem[] cloths = new ClothItem[0];
        public Color32 displayColourA = new Color32(255, 20, 147, 255);
        public Color32 displayColourB = new Color32(255, 20, 147, 255);

        public HairStylePreset() {}

        public HairStylePreset(SalonCharacter character) { CaptureFrom(character); }

        public void CaptureFrom(SalonCharacter character)
        {
            var strands = character.hair.strands;
            strandStates = new StrandState[strands.Count];
            for (int i = 0; i < strands.Count; ++i)
                strandStates[i] = new StrandState(strands[i]);
            if ((cloths == null || cloths.Length == 0) && character.cloth.CurrentItem != null)
                cloths = new[] { character.cloth.CurrentItem };
        }

        public void ChooseCloth()
        {
            chosenCloth = cloths != null ? Random.Range(0, cloths.Length) : -1;
        }

        public void ChooseAccessorySet()
        {
            if (accessorySets != null && accessorySets.Length > 0 && Random.Range(0f, 1f) > 0.4f)
            {
                chosenSet = Random.Range(0, accessorySets.Length);
                if (accessorySets[chosenSet] != null)
                    accessorySets[chosenSet].ChooseItems();
            }
            else
                chosenSet = -1;
        }

        public bool ApplyTo(SalonCharacter character)
        {
            if (strandStates == null || strandStates.Length == 0)
            {
                Debug.LogError("Hair style " + name + " has no strand states to apply", character.gameObject);
                return false;
            }
            var strands = character.hair.strands;
            if (strandStates.Length != strands.Count)
            {
                Debug.LogError("Hair style " + name + " does not fit: " + strands.Count + " strands on " + character.name
                               + ", " + strandStates.Length + " saved", character.gameObject);
                return false;
            }
            for (int i = 0; i < strandStates.Length; ++i)
                strandStates[i].ApplyTo(strands[i]);

            // Attachments not set up yet (no drag controller in this scene) have
            // nothing to remove and nowhere to spawn from.
            AccessoryAttachments attachments = character.accessories;
            if (attachments.placed != null && attachments.dragController != null)
            {
                attachments.DetachAll();
                if (accessorySets != null && accessorySets.Length > 0 && chosenSet >= 0 && chosenSet < accessorySets.Length
                    && accessorySets[chosenSet] != null)
                    accessorySets[chosenSet].ApplyItems(attachments);
            }

            if (cloths == null || cloths.Length == 0)
            {
                Debug.Log("Hair style " + name + " has no cloths for " + character.name);
                return true;
            }
            if (chosenCloth == -1)
                chosenCloth = Random.Range(0, cloths.Length);
            if (chosenCloth >= 0 && chosenCloth < cloths.Length && cloths[chosenCloth] != null)
                cloths[chosenCloth].ApplyNow(character);
            return true;
        }
    }
}
