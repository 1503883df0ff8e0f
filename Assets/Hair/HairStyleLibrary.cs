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
        public GameObject fallingPiecePrefab;

        // The main root's library; the salon has no second root that holds one.
        public static HairStyleLibrary GetStyleTable()
        {
            GameController root = GameController.GetRoot();
            return root != null ? root.styleLibrary : null;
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
            if (!Application.isPlaying || entries == null)
                return;
            for (int i = 0; i < entries.Length; ++i)
                if (entries[i] != null)
                    entries[i].ComputePopDurations();
        }
    }
}
