using VelmoEngine;
using KavoSalon;

namespace VelmoBench
{
    // The hair the script benchmarks work on: a salon root with a style
    // entry per mode and a built hair of upright strands 0.01 apart.
    public static class BenchHair
    {
        // The root it made is GameController.GetRoot(); null when the hair did not build.
        public static HairDriver Build(int strands)
        {
            // The root wakes with a cut-piece template, as the game's data
            // gives it one: its pool of pieces is made at wake-up.
            var rootObject = new GameObject("Salon Root");
            rootObject.SetActive(false);
            GameController root = rootObject.AddComponent<GameController>();
            var piece = new GameObject("Cut Hair Piece");
            piece.SetActive(false);
            root.hairSettings.cutPiecePrefab = piece.AddComponent<CutHairPiece>();
            rootObject.SetActive(true);
            HairStyleLibrary library = new GameObject("Styles").AddComponent<HairStyleLibrary>();
            library.entries = new HairWidthSettings[5];
            for (int id = 0; id < 5; ++id)
            {
                library.entries[id] = library.gameObject.AddComponent<HairWidthSettings>();
                library.entries[id].id = id;
            }
            root.styleLibrary = library;
            var hairObject = new GameObject("Hair");
            hairObject.AddComponent<SkinnedMeshRenderer>();
            HairDriver hair = hairObject.AddComponent<HairDriver>();
            hair.hairMesh = hairObject.AddComponent<HairMesh>();
            hair.strandObjects = new Transform[strands];
            for (int s = 0; s < strands; ++s)
            {
                Transform strand = new GameObject("Strand").transform;
                strand.parent = hairObject.transform;
                strand.localPosition = new Vector3(s * 0.01f, 0f, 0f);
                strand.localScale = new Vector3(0.05f, 1f, 1f);
                hair.strandObjects[s] = strand;
            }
            return hair.BuildHair() ? hair : null;
        }
    }
}
