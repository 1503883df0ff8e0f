using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // Something the salon attaches along a strand, at one of its points.
    public class HairAttachment
    {
        public int pointIndex;
    }

    // A character's hair: builds the strands and their shared mesh from the
    // strand objects, steps the strands on the root's tick, re-evaluates them
    // every frame while a tool works and uploads the mesh late in the frame.
    public class HairDriver : ManagedBehaviour
    {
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

        [NonSerialized] public List<HairStrand> strands = new List<HairStrand>();
        public TransformSnapshot snapshot = new TransformSnapshot();
        int refreshFrame = -1;

        // Adds a strand and its point chain to every strand object, builds the
        // mesh and restyles. Nothing is built from fewer than two points a strand.
        public bool BuildHair()
        {
            int n = GameSettings.hairPointsPerStrand;
            if (n < 2)
            {
                Debug.LogError("Hair needs at least 2 points per strand, not " + n + ": " + gameObject.name);
                return false;
            }
            strands.Clear();
            CreateStrands();
            LinkStrands();
            for (int s = 0; s < strands.Count; ++s)
            {
                strands[s].points.firstVertex = 2 * n * s;
                strands[s].points.strandIndex = s;
            }
            hairMesh.HairStrandMeshBuilder(this);
            RefreshTransforms();
            RestyleHair();
            return true;
        }

        void CreateStrands()
        {
            if (strandObjects == null)
                return;
            for (int s = 0; s < strandObjects.Length; ++s)
            {
                GameObject owner = strandObjects[s].gameObject;
                HairStrandPoints chain = owner.AddComponent<HairStrandPoints>();
                chain.StartUp();
                chain.hairMesh = hairMesh;
                HairStrand strand = owner.AddComponent<HairStrand>();
                strand.points = chain;
                strand.hairGroup = this;
                strand.InitStrand(hairColour, isBeard, isMoustache, isLinked, strandLength,
                                  1.3f * strandObjects[s].localScale.x);
                strand.isBackLayer = s < backLayerCount;
                strand.SetStrandIndex(s);
                strands.Add(strand);
            }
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

        public void RestyleHair()
        {
            for (int s = 0; s < strands.Count; ++s)
            {
                HairStrand strand = strands[s];
                strand.MarkStrandDirty();
                strand.points.SetAtlasCell(0);
                strand.Restyle();
            }
            hairMesh.UpdateStrandShapes(1f);
            hairMesh.UploadChangedArrays();
        }

        // On the root's tick, unless a tool works the hair itself.
        public void HairTick()
        {
            if (toolWorking)
                return;
            bool everyStrand = growCounter > 0;
            for (int s = 0; s < strands.Count; ++s)
                if (everyStrand || strands[s].reshapeSteps > 0)
                    strands[s].StrandGrowStep();
            hairMesh.UpdateStrandShapes(HairSettings.smoothingFactor);
            if (growCounter > 0)
                growCounter -= 1;
        }

        public void UpdateHair()
        {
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

        protected override void OnManagedUpdate()
        {
            if (strands.Count == 0)
                return;
            RefreshTransforms();
            UpdateHair();
        }

        protected override void OnManagedTick()
        {
            if (strands.Count > 0)
                HairTick();
        }

        protected override void OnManagedLateUpdate()
        {
            if (hairMesh != null && hairMesh.GetMeshHolder() != null)
                hairMesh.UploadChangedArrays();
        }
    }
}
