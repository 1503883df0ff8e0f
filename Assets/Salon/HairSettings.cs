using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoSalon
{
    // A piece of cut hair handed out by the hair settings' pool, set up
    // from the request that asked for it.
    public class CutHairPiece : PooledObject<CutHairPiece>
    {
        [NonSerialized] public HairDriver hair;
        [NonSerialized] public HairStrand strand;
        [NonSerialized] public int pointIndex;
        [NonSerialized] public float uMin, vMin, uMax, vMax;

        public void Init(CutPieceRequest request)
        {
            hair = request.hair;
            strand = request.strand;
            pointIndex = request.pointIndex;
            uMin = request.uMin;
            vMin = request.vMin;
            uMax = request.uMax;
            vMax = request.vMax;
        }
    }

    // A hair's wish for a cut-off piece: where on which strand it was cut
    // and the part of the hair texture the piece shows.
    public class CutPieceRequest
    {
        public HairDriver hair;
        public int pointIndex;
        public HairStrand strand;
        public float uMin, vMin, uMax, vMax;

        public CutPieceRequest(HairDriver hair, HairStrand strand, int pointIndex, float uMin, float vMin, float uMax, float vMax)
        {
            this.hair = hair;
            this.strand = strand;
            this.pointIndex = pointIndex;
            this.uMin = uMin;
            this.vMin = vMin;
            this.uMax = uMax;
            this.vMax = vMax;
        }

        // From the salon's pool; none when the pool has none to give.
        public CutHairPiece Spawn()
        {
            return Spawn(HairSettings.Current.cutPiecePool);
        }

        public CutHairPiece Spawn(ObjectPool<CutHairPiece> pool)
        {
            CutHairPiece piece = pool.Get();
            if (piece != null)
                piece.Init(this);
            return piece;
        }
    }

    // What the pool knows of a cut piece's slot.
    [Serializable]
    public class CutPieceRecord
    {
        public bool free = true;
        public int strandId;
        public float time;
    }

    // The settings of one kind of hair; prepared once when the salon starts.
    [Serializable]
    public class HairKindSettings
    {
        public string kind;
        public bool perKind;
        public bool prepared;

        public virtual void Prepare()
        {
            prepared = true;
        }
    }

    // How a comb's stroke bends the hair: the curve, read at the strand's
    // comb phase, scales the push along the strand; the scale slows the phase.
    [Serializable]
    public class CombSettings
    {
        public AnimationCurve curve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(0.5f, 0.8f), new Keyframe(1f, 1f));
        public float scale = 1f;
    }

    // The salon's hair settings: the curves the strands and tools read, the
    // smoothing of the hair's updates, the strand-root skinning, per-kind
    // entries, the cut-piece pool and the limits the cutting reads.
    [Serializable]
    public class HairSettings
    {
        // How far a strand moves towards its target in one update.
        public static float smoothingFactor = 0.5f;
        // Four bones per strand (weights from skinWeights, four a strand row) instead of one.
        public static bool fourBoneSkinning;

        public AnimationCurve widthCurve;
        public AnimationCurve toolFollowCurve;
        public AnimationCurve dragCurve;
        public AnimationCurve ageCurve;
        public AnimationCurve growthCurve;
        public AnimationCurve pullStrengthCurve;
        public AnimationCurve springBackCurve;
        public CombSettings combSettings = new CombSettings();
        public float[] skinWeights;
        public Transform[] skinBones;

        // The current root's settings, or null without a root.
        public static HairSettings Current
        {
            get
            {
                GameController root = GameController.GetRoot();
                return root != null ? root.hairSettings : null;
            }
        }

        public List<HairKindSettings> kinds = new List<HairKindSettings>();
        public CutHairPiece cutPiecePrefab;
        public int poolSize = 80;
        public int secondCount = 10;
        public int thirdCount = 10;
        public bool frameFlag;
        public int strandCutLimit;
        public int piecesPerPassLimit;
        [NonSerialized] public CutPieceRecord[] pieceRecords;
        public ObjectPool<CutHairPiece> cutPiecePool;

        public static int StrandCutLimitFor(int pointsPerStrand) { return (int)(pointsPerStrand * 0.75f); }
        public static int PiecesPerPassFor(int cutPieceLimit) { return (int)(cutPieceLimit * 0.4f); }

        public void PrepareCutPieces(Transform parent)
        {
            if (!ManagedBehaviour.IsPlaying)
                return;
            foreach (HairKindSettings entry in kinds)
                entry.Prepare();
            pieceRecords = new CutPieceRecord[poolSize];
            for (int i = 0; i < poolSize; ++i)
                pieceRecords[i] = new CutPieceRecord();
            cutPiecePool = new ObjectPool<CutHairPiece>(cutPiecePrefab, poolSize, parent, false);
            strandCutLimit = StrandCutLimitFor(GameSettings.hairPointsPerStrand);
            piecesPerPassLimit = PiecesPerPassFor(GameSettings.GetGameSettings().maxCutPieces);
        }

        public void ResetFrameFlag()
        {
            frameFlag = false;
        }

        public void ReleasePool()
        {
            if (cutPiecePool == null)
                return;
            cutPiecePool = null;
            pieceRecords = null;
        }
    }
}
