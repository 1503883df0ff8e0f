using System;
using System.Collections.Generic;
using VelmoEngine;
using Random = VelmoEngine.Random;

namespace KavoSalon
{
    // Something the salon attaches along a strand, at one of its points.
    public class HairAttachment
    {
        public int pointIndex;
    }

    // One strand of a hair set-up: its object and how it hangs.
    [Serializable]
    public class StrandDefinition
    {
        // Accessories on an in-front strand sit a little further forward.
        public bool inFront;
        public bool linked;
        public GameObject strandObject;
        // Shown while the hair is authored; hidden once the strand is built.
        public Renderer placeholderRenderer;
    }

    // Strands that share a kind, a starting length and a colour.
    [Serializable]
    public class StrandGroup
    {
        public const int kBeard = 1, kMoustache = 2;
        // 1 beard, 2 moustache, anything else head hair.
        public int kind;
        public float initialLength = 1f;
        public Color32 colour = new Color32(255, 255, 255, 255);
        public List<StrandDefinition> strands = new List<StrandDefinition>();
    }

    // Moves each strand's root with the animated head: a weighted blend of
    // up to four bone-space offsets per strand.
    [Serializable]
    public class StrandRootSkinning
    {
        public const int bonesPerStrand = 4;

        [TooltipText("Applies bone weight exclusion for vertices equal and above weightExclusionThreshold.")]
        public bool applyWeightExclusion;
        [TooltipText("Will exclude the vertices with bone weights equal and above this value when skinning the hairs.")]
        public float weightExclusionThreshold = 0.5f;
        // Four entries a strand: strand k uses 4k to 4k + 3.
        public Transform[] bones = new Transform[0];
        public float[] weights = new float[0];
        public Vector3[] offsets = new Vector3[0];
        public bool moveRoots = true;
        // Strands whose weights sum to zero, each reported once.
        [NonSerialized] readonly HashSet<int> m_Reported = new HashSet<int>();

        public void UpdateRoots(List<HairStrand> strands)
        {
            if (!moveRoots || bones == null || bones.Length == 0 || strands == null)
                return;
            for (int s = 0; s < strands.Count; ++s)
            {
                HairStrand strand = strands[s];
                if (strand.points != null && strand.points.frozen)
                    continue;
                int first = strand.strandId * bonesPerStrand;
                if (first + bonesPerStrand > bones.Length)
                    continue;
                Vector3 sum = Vector3.zero;
                float total = 0f;
                for (int j = first; j < first + bonesPerStrand; ++j)
                {
                    float w = weights[j];
                    if (w == 0f)
                        continue;
                    sum += w * bones[j].TransformPoint(offsets[j]);
                    total += w;
                }
                // A strand without weight would be sent to infinity: it stays put.
                if (total == 0f)
                {
                    if (m_Reported.Add(strand.strandId))
                        Debug.LogError("Strand " + strand.strandId + " has no root weight; its root stays where it is");
                    continue;
                }
                strand.transform.position = sum / total;
            }
        }
    }

    // A character's hair: builds the strands and their shared mesh from the
    // strand objects, steps the strands on the root's tick, re-evaluates them
    // every frame while a tool works and uploads the mesh late in the frame.
    public class HairDriver : ManagedBehaviour
    {
        // Sort keys: linked strands first, beard strands last, the rest by x.
        const float kLinkedKey = -300f, kBeardKey = 300f;
        // Chances a hair tick makes a strand show its tip or its dot effect.
        const float kTipEffectAbove = 0.8f, kDotEffectAbove = 0.9f;
        // The shared motion factor per second of smoothed frame time.
        const float kMotionPerSecond = 25f;

        // The strand objects in drawing order; the first backLayerCount lie behind the head.
        public Transform[] strandObjects;
        public int backLayerCount;
        public Color32 hairColour = new Color32(255, 255, 255, 255);
        public bool isBeard;
        public bool isMoustache;
        public bool isLinked;
        public float strandLength = 1f;
        public HairMesh hairMesh;
        // Ticks left in which every strand steps, not only those reshaping.
        public int growCounter;
        // Set by the selected tool while it works on the hair.
        public bool toolWorking;
        // Set while the hair update scheduler steps and uploads this hair;
        // main-thread strand work first waits for its posted step.
        [NonSerialized] public bool scheduled;
        [NonSerialized] public Action awaitStep;

        // Main-thread work on the strands or the vertices waits here for a
        // posted step of this hair, which reads and writes both: every writer
        // of the driver's own, and the tools before they touch the hair. The
        // scheduler's own upload halves do not: they are what overlaps the step.
        public void AwaitStep()
        {
            if (awaitStep != null)
                awaitStep();
        }

        // The character's hair set-up; without groups the strand objects above serve.
        public List<StrandGroup> strandGroups = new List<StrandGroup>();
        public StrandRootSkinning rootSkinning = new StrandRootSkinning();
        // Set by the character that owns this hair; its own hooks then tick it.
        [NonSerialized] public SalonCharacter owner;
        // One cut piece waits here and is spawned on a later frame than the
        // one that asked for it; a newer request replaces it.
        [NonSerialized] public CutPieceRequest pendingCutPiece;
        [NonSerialized] public int pendingCutFrame;
        [NonSerialized] public Func<CutPieceRequest, CutHairPiece> spawnCutPiece = request => request.Spawn();
        [NonSerialized] public Func<int> frameCount = () => Time.frameCount;

        // Every driver's tick refreshes it; the grow step reads it.
        public static float motionFactor = 1f;

        [NonSerialized] public List<HairStrand> strands = new List<HairStrand>();
        public TransformSnapshot snapshot = new TransformSnapshot();
        int refreshFrame = -1;

        // Adds a strand and its point chain to every strand object, builds the
        // mesh and restyles. Nothing is built from fewer than two points a strand.
        public bool BuildHair()
        {
            return BuildHair(false, true);
        }

        // The same, leaving the mesh's first send to the late upload: a caller
        // that changes the built hair further in this frame (its colours, say)
        // has the mesh sent once instead of once before and once after.
        public bool BuildHairSentLate()
        {
            return BuildHair(false, false);
        }

        // The character's hair: strands sorted so linked ones come first and
        // beard ones last, each strand's vertex block following the last.
        public bool Init(SalonCharacter character)
        {
            owner = character;
            return BuildHair(true, true);
        }

        bool BuildHair(bool sorted, bool send)
        {
            AwaitStep();
            int n = GameSettings.hairPointsPerStrand;
            if (n < 2)
            {
                Debug.LogError("Hair needs at least 2 points per strand, not " + n + ": " + gameObject.name);
                return false;
            }
            strands.Clear();
            CreateStrands();
            CreateGroupStrands();
            if (sorted)
                strands.Sort(CompareStrands);
            LinkStrands();
            for (int s = 0; s < strands.Count; ++s)
            {
                strands[s].points.firstVertex = 2 * n * s;
                strands[s].points.strandIndex = s;
                if (sorted)
                    strands[s].SetStrandIndex(s);
            }
            hairMesh.HairStrandMeshBuilder(this);
            RefreshTransforms();
            ResetHair(send);
            return true;
        }

        // A strand and its point chain on the object; its width is 1.3 times
        // the object's x scale.
        HairStrand AddStrand(GameObject owner, Color32 colour, bool beard, bool moustache, bool linked, float length)
        {
            HairStrandPoints chain = owner.AddComponent<HairStrandPoints>();
            chain.StartUp();
            chain.hairMesh = hairMesh;
            HairStrand strand = owner.AddComponent<HairStrand>();
            strand.points = chain;
            strand.hairGroup = this;
            strand.InitStrand(colour, beard, moustache, linked, length, 1.3f * owner.transform.localScale.x);
            return strand;
        }

        void CreateStrands()
        {
            if (strandObjects == null)
                return;
            for (int s = 0; s < strandObjects.Length; ++s)
            {
                HairStrand strand = AddStrand(strandObjects[s].gameObject, hairColour, isBeard, isMoustache, isLinked, strandLength);
                strand.isBackLayer = s < backLayerCount;
                strand.strandId = s;
                strand.SetStrandIndex(s);
                strands.Add(strand);
            }
        }

        void CreateGroupStrands()
        {
            if (strandGroups == null)
                return;
            int id = strands.Count;
            foreach (StrandGroup group in strandGroups)
            {
                Color32 colour = group.colour;
                colour.a = 255;
                foreach (StrandDefinition definition in group.strands)
                {
                    GameObject owner = definition.strandObject;
                    HairStrand strand = AddStrand(owner, colour, group.kind == StrandGroup.kBeard, group.kind == StrandGroup.kMoustache,
                                                  definition.linked, group.initialLength);
                    HairStrandPoints chain = strand.points;
                    // The group's colour is the strand's own until a tool colours it.
                    for (int j = 0; j < chain.points.Length; ++j)
                        chain.points[j].colour = colour;
                    strand.inFront = definition.inFront;
                    strand.strandId = id++;
                    strand.SetStrandIndex(strand.strandId);
                    strands.Add(strand);
                    if (definition.placeholderRenderer != null)
                        definition.placeholderRenderer.enabled = false;
                    owner.transform.localScale = Vector3.one;
                }
            }
        }

        static float SortKey(HairStrand strand)
        {
            float x = strand.transform.position.x;
            if (strand.isLinked)
                return x + kLinkedKey;
            return strand.isKind1 ? x + kBeardKey : x;
        }

        // Equal keys compare equal, so the sort stays consistent.
        public static int CompareStrands(HairStrand a, HairStrand b)
        {
            return SortKey(a).CompareTo(SortKey(b));
        }

        void LinkStrands()
        {
            for (int s = 0; s < strands.Count; ++s)
            {
                HairStrand strand = strands[s];
                if (!strand.isLinked)
                    continue;
                strand.previousLink = s > 0 ? new HairStrandLink(strands[s - 1]) : null;
                strand.nextLink = s + 1 < strands.Count ? new HairStrandLink(strands[s + 1]) : null;
            }
        }

        // The owner's preset, or every strand back to its initial shape.
        public void ResetHair()
        {
            ResetHair(true);
        }

        // send false: the changed arrays wait for the late upload.
        void ResetHair(bool send)
        {
            AwaitStep();
            HairStylePreset preset = owner != null ? owner.stylePreset : null;
            if (preset == null || !preset.ApplyTo(owner))
            {
                RestyleHair(send);
                return;
            }
            foreach (HairStrand strand in strands)
                strand.forceUpdate = strand.isActive = true;
            hairMesh.UpdateStrandShapes(1f);
            if (send)
                hairMesh.UploadChangedArrays();
        }

        public void RestyleHair()
        {
            RestyleHair(true);
        }

        void RestyleHair(bool send)
        {
            AwaitStep();
            for (int s = 0; s < strands.Count; ++s)
            {
                HairStrand strand = strands[s];
                strand.MarkStrandDirty();
                strand.points.SetAtlasCell(0);
                strand.Restyle();
            }
            hairMesh.UpdateStrandShapes(1f);
            if (send)
                hairMesh.UploadChangedArrays();
        }

        // The hair needs its mesh sent while boosted steps remain.
        public bool NeedsUpload { get { return growCounter > 0; } }

        // On the root's tick, unless a tool works the hair itself.
        public void HairTick()
        {
            GrowUpdate();
        }

        // The hair step: grow and re-evaluate the shapes; a tool at work
        // drives the strands itself, so nothing changes then.
        public void GrowUpdate()
        {
            GrowUpdate(HairSettings.smoothingFactor, toolWorking);
        }

        // The same with the shape factor and the tool's state taken by the
        // caller: the scheduler's threads read neither shared value themselves.
        // It touches strand data only, never an engine object.
        public void GrowUpdate(float factor, bool toolActive)
        {
            AwaitStep();
            if (toolActive)
                return;
            bool split = GrowStepSplits();
            GrowStrands(0, split ? strands.Count : 1, split, growCounter > 0, factor);
            EndGrowStep();
        }

        // The step in pieces, for threads that share it: GrowStrands over
        // ranges of strands, on any thread and in any order, then EndGrowStep
        // once. A strand's step and shape read and write that strand's own
        // data only, so strands part when the mesh holds the driver's strands
        // in the same order; else the step is one piece (index 0), every
        // strand stepped before any is shaped.
        public bool GrowStepSplits()
        {
            if (hairMesh == null || hairMesh.strands == null || hairMesh.strands.Length != strands.Count)
                return false;
            for (int s = 0; s < strands.Count; ++s)
                if (!ReferenceEquals(hairMesh.strands[s], strands[s]))
                    return false;
            return true;
        }

        // everyStrand: boosted steps were left when the step began.
        public void GrowStrands(int from, int to, bool split, bool everyStrand, float factor)
        {
            if (!split)
            {
                for (int s = 0; s < strands.Count; ++s)
                    if (everyStrand || strands[s].reshapeSteps > 0)
                        strands[s].StrandGrowStep();
                hairMesh.UpdateStrandShapes(factor);
                return;
            }
            for (int s = from; s < to; ++s)
            {
                HairStrand strand = strands[s];
                if (everyStrand || strand.reshapeSteps > 0)
                    strand.StrandGrowStep();
                hairMesh.UpdateStrandShape(s, factor);
            }
        }

        public void EndGrowStep()
        {
            if (growCounter > 0)
                growCounter -= 1;
        }

        // The character's hair tick: the strands' frame work, then now and
        // then a strand shows its tip or its dot effect.
        public void Tick()
        {
            AwaitStep();
            motionFactor = Time.smoothDeltaTime * kMotionPerSecond;
            UpdateHair();
            int count = strands.Count;
            if (count == 0)
                return;
            if (Random.value > kTipEffectAbove)
                strands[Random.Range(0, count)].ReportTip();
            if (Random.value > kDotEffectAbove)
                strands[Random.Range(0, count)].ReportDot();
        }

        // Whether the beard or moustache has anything to hold on to: a shaved
        // strand counts as half a unit, a frozen one not at all.
        public bool HasGrownFacialHair()
        {
            float sum = 0f;
            foreach (HairStrand strand in strands)
            {
                if (!(strand.isKind1 || strand.isKind2) || strand.points.frozen)
                    continue;
                sum += strand.shaved ? 0.5f : strand.length;
                if (sum > 0f)
                    return true;
            }
            return false;
        }

        public void UpdateHair()
        {
            AwaitStep();
            for (int s = 0; s < strands.Count; ++s)
                strands[s].UpdateStrand();
            if (toolWorking)
                hairMesh.UpdateStrandShapes(HairSettings.smoothingFactor);
            HairDotManager dots = HairDotManager.GetDotManager();
            if (dots != null)
                dots.UpdateDots();
        }

        // The hair's and every strand's transform as this frame found them, once a frame.
        public void RefreshTransforms()
        {
            AwaitStep();
            int frame = Time.frameCount;
            if (frame == refreshFrame)
                return;
            refreshFrame = frame;
            snapshot.Capture(transform);
            for (int s = 0; s < strands.Count; ++s)
                strands[s].cachedTransform.Capture(strands[s].transform);
        }

        public void TrimAttachments(HairStrand strand, int a)
        {
            strand.attachments.RemoveAll(item => item.pointIndex > a);
        }

        public void RequestCutPiece(CutPieceRequest request)
        {
            pendingCutPiece = request;
            pendingCutFrame = frameCount();
        }

        // The piece asked for on an earlier frame, or none.
        public CutHairPiece SpawnPendingCutPiece()
        {
            if (pendingCutPiece == null || frameCount() <= pendingCutFrame)
                return null;
            CutPieceRequest request = pendingCutPiece;
            pendingCutPiece = null;
            return spawnCutPiece(request);
        }

        protected override void OnManagedUpdate()
        {
            SpawnPendingCutPiece();
            // A character's hair is ticked by its character.
            if (strands.Count == 0 || owner != null)
                return;
            RefreshTransforms();
            UpdateHair();
        }

        protected override void OnManagedTick()
        {
            if (strands.Count > 0 && !scheduled)
                HairTick();
        }

        bool MeshBuilt { get { return hairMesh != null && hairMesh.GetMeshHolder() != null; } }

        // The changed arrays to the mesh, once it is built.
        public void UploadMesh()
        {
            AwaitStep();
            if (MeshBuilt)
                hairMesh.UploadChangedArrays();
        }

        // The same in the mesh's two halves, for the scheduler to start a
        // worker's step between them when the second half allows it.
        public void BeginMeshUpload()
        {
            if (MeshBuilt)
                hairMesh.BeginUpload();
        }

        public void FinishMeshUpload()
        {
            if (MeshBuilt)
                hairMesh.FinishUpload();
        }

        // A posted step writes the other vertex buffer (see HairMesh).
        public void BeginBackBufferStep()
        {
            if (MeshBuilt)
                hairMesh.BeginBackBufferStep();
        }

        public void EndBackBufferStep()
        {
            if (hairMesh != null)
                hairMesh.EndBackBufferStep();
        }

        public bool MeshUploadCanOverlapStep { get { return !MeshBuilt || hairMesh.UploadCanOverlapStep; } }

        protected override void OnManagedLateUpdate()
        {
            if (!scheduled)
                UploadMesh();
        }
    }
}
