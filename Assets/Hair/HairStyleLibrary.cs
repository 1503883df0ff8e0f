using VelmoEngine;

namespace KavoSalon
{
    // The scene's style entries, one per strand mode, found through the root.
    public class HairStyleLibrary : ScriptBehaviour
    {
        public HairWidthSettings[] entries;
        public int tipPointThreshold = 10;
        public int tipPiecesUsed;
        public int maxTipPieces = 10;
        public int piecePoolSize = 80;
        public FallingHairPiece fallingPiecePrefab;
        [System.NonSerialized] public HairPiece[] pieces;
        [System.NonSerialized] public ObjectPool<FallingHairPiece> fallingPiecePool;

        // The running scene's library: the salon's root's, else the menu's
        // (its customers' strands look their modes up too); null while
        // neither root is registered.
        public static HairStyleLibrary GetStyleTable()
        {
            var root = RootRegistry.root as IStyleLibraryRoot;
            return root != null ? root.StyleLibrary : null;
        }

        public HairWidthSettings FindEntry(int id) { return FindEntry(entries, id); }

        // The first entry of a style table serving the id, or null.
        public static HairWidthSettings FindEntry(HairWidthSettings[] table, int id)
        {
            if (table == null)
                return null;
            for (int i = 0; i < table.Length; ++i)
                if (table[i] != null && table[i].id == id)
                    return table[i];
            return null;
        }

        public static bool IsPopTransition(int id)
        {
            HairStyleLibrary library = GetStyleTable();
            HairWidthSettings entry = library != null ? library.FindEntry(id) : null;
            return entry != null && entry.popTransition;
        }

        void Start()
        {
            if (Application.isPlaying)
                StartUp();
        }

        // The pop durations, the piece records, the falling pieces and the tip limits.
        internal void StartUp()
        {
            if (entries != null)
                for (int i = 0; i < entries.Length; ++i)
                    if (entries[i] != null)
                        entries[i].ComputePopDurations();
            pieces = new HairPiece[piecePoolSize];
            for (int i = 0; i < piecePoolSize; ++i)
                pieces[i] = new HairPiece();
            if (fallingPiecePrefab != null)
                fallingPiecePool = new ObjectPool<FallingHairPiece>(fallingPiecePrefab, piecePoolSize, transform, true);
            tipPointThreshold = (int)(0.75f * GameSettings.hairPointsPerStrand);
            maxTipPieces = (int)(0.4f * GameSettings.GetGameSettings().maxCutPieces);
        }

        // A free record set up from the strand at the cut point, or none. Cuts
        // beyond the tip threshold stop once more than maxTipPieces were taken.
        // A record whose set-up fails is freed again, so failed cuts never
        // empty the pool.
        public HairPiece TakePiece(HairStrand strand, int point, float vx, float vy, float vz)
        {
            if (pieces == null || (point > tipPointThreshold && tipPiecesUsed > maxTipPieces))
                return null;
            for (int i = 0; i < pieces.Length; ++i)
            {
                HairPiece piece = pieces[i];
                if (!piece.TryTake())
                    continue;
                if (!piece.Setup(strand, point, vx, vy, vz))
                {
                    piece.Reset();
                    continue;
                }
                if (point > tipPointThreshold)
                    tipPiecesUsed += 1;
                return piece;
            }
            return null;
        }

        public FallingHairPiece GetFallingPiece()
        {
            return fallingPiecePool != null ? fallingPiecePool.Get() : null;
        }
    }

    // A root controller holding the scene's hair style library.
    public interface IStyleLibraryRoot
    {
        HairStyleLibrary StyleLibrary { get; }
    }
}
