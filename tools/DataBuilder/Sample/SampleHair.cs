using System;
using VelmoEngine;
using KavoSalon;

namespace VelmoSample
{
    // The sample's head of hair: on awake it makes the salon's root with a
    // style entry per mode, the piece pool and the dot pool, and a hair object
    // of 32 strands around the head (the first 6 hang behind it), built
    // through the hair driver on start, then ticked and uploaded by the root.
    // The front strands get a row of dots at start; two strands are cut at
    // 1 s and 1.5 s and their pieces fall. SetAmplitude makes every strand
    // quiver and kicks the bow on the crown, which jiggles on its bone (the
    // tap relay's stored event and the menu's slider call it).
    public class SampleHair : ScriptBehaviour
    {
        const int kStrands = 32;
        const int kBackLayer = 6;
        // The head's sphere is scaled to this radius; the hair object beside
        // it (not under it) keeps unit scale. A strand's x scale sets its
        // width (1.3 times it) and narrows it across once more.
        const float kHeadRadius = 6f;
        const float kStrandLength = 12f;
        const float kStrandWidthScale = 0.68f;

        static readonly Color32 kSkin = new Color32(238, 196, 160, 255);
        static readonly Color32 kRoot = new Color32(96, 52, 24, 255);
        static readonly Color32 kTip = new Color32(214, 150, 72, 255);
        static readonly Color32 kBackRoot = new Color32(60, 32, 16, 255);

        // Strands cut at 1 s and 1.5 s, at their middle point, pushed sideways.
        static readonly int[] kCutStrands = { 12, 25 };
        static readonly float[] kCutTimes = { 1f, 1.5f };
        const int kCutPoint = 9;
        const int kDotPoint = 12;
        const float kDotSize = 1.2f;
        // Dots sit in front of the front strands.
        const float kDotDepthFromHead = -5.5f;

        static readonly Color32 kBow = new Color32(220, 40, 90, 255);
        const float kBowSize = 1.6f;
        // When the sample reports how many cut pieces still fall (none by then).
        const float kPieceReportTime = 3f;
        bool m_PiecesReported;

        HairDriver m_Hair;
        float m_Amplitude;
        HairDotSettings m_Dots;
        int m_Cuts;
        Transform m_BowAnchor;
        JiggleBone m_Bow;

        public float amplitude { get { return m_Amplitude; } }
        public HairDriver hair { get { return m_Hair; } }

        void Awake()
        {
            if (GameController.GetRoot() == null)
            {
                // Made inactive so it wakes with no cut pieces to pool.
                var rootObject = new GameObject("Salon Root");
                rootObject.SetActive(false);
                rootObject.AddComponent<GameController>().hairSettings.poolSize = 0;
                rootObject.SetActive(true);
            }
            GameController root = GameController.GetRoot();
            SampleTools.Equip(root);
            // The spray's nozzles aim at the middle of the head.
            root.character.sprayTarget = transform;
            if (root.styleLibrary == null)
            {
                HairStyleLibrary library = new GameObject("Hair Styles").AddComponent<HairStyleLibrary>();
                library.entries = new HairWidthSettings[5];
                for (int id = 0; id < 5; ++id)
                {
                    library.entries[id] = library.gameObject.AddComponent<HairWidthSettings>();
                    library.entries[id].id = id;
                }
                root.styleLibrary = library;
            }
            Material material = GetComponent<MeshRenderer>() != null ? GetComponent<MeshRenderer>().sharedMaterial : null;
            if (root.styleLibrary.fallingPiecePrefab == null)
                root.styleLibrary.fallingPiecePrefab = MakePieceTemplate();
            if (root.dotManager == null)
                root.dotManager = new HairDotManager(root.transform, material, new DotDepthProvider { dotDepth = 1f },
                                                     new DotLayerSource { baseDepth = transform.position.z + kDotDepthFromHead });
            m_Dots = MakeDotKind();
            TintHead();
            MakeBow(material);

            var hairObject = new GameObject("Hair");
            // Just behind the head, which is drawn over the hair's roots.
            hairObject.transform.position = transform.position + new Vector3(0f, 0f, 2f);
            hairObject.AddComponent<SkinnedMeshRenderer>();
            m_Hair = hairObject.AddComponent<HairDriver>();
            HairMesh mesh = hairObject.AddComponent<HairMesh>();
            var head = GetComponent<MeshRenderer>();
            if (head != null)
                hairObject.GetComponent<SkinnedMeshRenderer>().sharedMaterial = head.sharedMaterial;
            m_Hair.hairMesh = mesh;
            m_Hair.strandLength = kStrandLength;
            m_Hair.backLayerCount = kBackLayer;
            m_Hair.hairColour = kRoot;
            m_Hair.strandObjects = new Transform[kStrands];
            for (int s = 0; s < kStrands; ++s)
                m_Hair.strandObjects[s] = PlaceStrand(hairObject.transform, s);
            root.currentHair = m_Hair;
        }

        // The falling pieces' template: switched off, copied by the piece pool.
        static FallingHairPiece MakePieceTemplate()
        {
            var template = new GameObject("Falling Hair Piece");
            template.AddComponent<MeshFilter>();
            template.AddComponent<MeshRenderer>();
            FallingHairPiece piece = template.AddComponent<FallingHairPiece>();
            template.SetActive(false);
            return piece;
        }

        // Dots grow in over 0.3 s and shrink away over a second when they fall.
        static HairDotSettings MakeDotKind()
        {
            HairDotSettings dots = new GameObject("Dot Kind").AddComponent<HairDotSettings>();
            dots.size = kDotSize;
            dots.kind = 2;
            var grow = new AnimationCurve(new Keyframe(0f, 0f), new Keyframe(0.3f, 1f));
            var shrink = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(1f, 0f));
            var steady = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(0.2f, 1f));
            dots.appearCurves = new CurveTriple { curveX = grow, curveY = grow };
            dots.pulseCurves = new CurveTriple { curveX = steady, curveY = steady };
            dots.fallCurves = new CurveTriple { curveX = shrink, curveY = shrink };
            dots.ComputeDurations();
            return dots;
        }

        // A bow-tie of two triangles on the crown, on a jiggle bone under an
        // anchor beside the head (unscaled, as the hair), which a tap kicks aside.
        void MakeBow(Material material)
        {
            m_BowAnchor = new GameObject("Bow Anchor").transform;
            m_BowAnchor.position = transform.position + new Vector3(0.55f, 0.55f, -1f) * kHeadRadius;
            var bow = new GameObject("Bow");
            bow.transform.parent = m_BowAnchor;
            bow.transform.localPosition = Vector3.zero;
            bow.transform.localScale = new Vector3(kBowSize, kBowSize, kBowSize);
            var mesh = new Mesh();
            mesh.vertices = new[] { new Vector3(0f, 0f, 0f), new Vector3(-1f, 0.5f, 0f), new Vector3(-1f, -0.5f, 0f),
                                    new Vector3(1f, 0.5f, 0f), new Vector3(1f, -0.5f, 0f) };
            mesh.colors32 = new[] { kBow, kBow, kBow, kBow, kBow };
            mesh.triangles = new[] { 0, 1, 2, 0, 3, 4, 0, 2, 1, 0, 4, 3 };
            mesh.RecalculateBounds();
            bow.AddComponent<MeshFilter>().sharedMesh = mesh;
            bow.AddComponent<MeshRenderer>().sharedMaterial = material;
            m_Bow = bow.AddComponent<JiggleBone>();
            m_Bow.debugMode = false;
            m_Bow.targetDistance = 0.5f;
        }

        void TintHead()
        {
            var filter = GetComponent<MeshFilter>();
            if (filter == null || filter.sharedMesh == null)
                return;
            Mesh mesh = filter.sharedMesh;
            var colours = new Color32[mesh.vertexCount];
            for (int i = 0; i < colours.Length; ++i)
                colours[i] = kSkin;
            mesh.colors32 = colours;
        }

        // Back strands hang down the sides behind the head; the front ones fan
        // out from the crown, the outer ones turned further down.
        Transform PlaceStrand(Transform parent, int s)
        {
            float rootAngle, direction, depth;
            if (s < kBackLayer)
            {
                int side = s % 2 == 0 ? -1 : 1;
                rootAngle = side * (70f + 10f * (s / 2));
                direction = side * 168f;
                depth = 0.5f * kHeadRadius;
            }
            else
            {
                float at = (s - kBackLayer) / (float)(kStrands - kBackLayer - 1);
                rootAngle = Mathf.Lerp(-105f, 105f, at);
                direction = Mathf.Clamp(rootAngle * 1.6f, -170f, 170f);
                depth = -0.8f * kHeadRadius;
            }
            var strand = new GameObject("Strand " + s).transform;
            strand.parent = parent;
            float radians = rootAngle * Mathf.Deg2Rad;
            strand.localPosition = new Vector3(Mathf.Sin(radians) * kHeadRadius, Mathf.Cos(radians) * kHeadRadius, depth);
            // Local +y is the strand's length; the strand's plane faces the camera.
            strand.localRotation = Quaternion.Euler(0f, 0f, -direction);
            strand.localScale = new Vector3(kStrandWidthScale, 1f, 1f);
            return strand;
        }

        void Start()
        {
            // Coloured before its first send, so the mesh goes out once, at the late upload.
            if (!m_Hair.BuildHairSentLate())
                return;
            // Root to tip, darker behind the head.
            int n = GameSettings.hairPointsPerStrand;
            for (int s = 0; s < m_Hair.strands.Count; ++s)
            {
                HairStrandPoints chain = m_Hair.strands[s].points;
                Color32 root = s < kBackLayer ? kBackRoot : kRoot;
                for (int j = 0; j < n; ++j)
                {
                    Color32 c = Color32.Lerp(root, kTip, (float)j / (n - 1));
                    chain.points[j].colour = c;
                    mesh.colours[chain.firstVertex + 2 * j] = c;
                    mesh.colours[chain.firstVertex + 2 * j + 1] = c;
                }
            }
            m_Hair.RestyleHair();
            for (int s = kBackLayer; s < m_Hair.strands.Count; ++s)
                m_Hair.strands[s].RequestDot(kDotPoint, m_Dots, Vector3.zero, 0f, 1f, 1f, 0f);
        }

        void Update()
        {
            if (!m_PiecesReported && FrameClock.time >= kPieceReportTime)
            {
                m_PiecesReported = true;
                Debug.Log("Hair pieces still falling: " + FallingPieces());
            }
            if (m_Hair == null || m_Cuts >= kCutStrands.Length || FrameClock.time < kCutTimes[m_Cuts])
                return;
            HairStrand strand = m_Hair.strands[kCutStrands[m_Cuts]];
            strand.CutStrand(kCutPoint, new Vector3(m_Cuts == 0 ? -1f : 1f, 0f, 0f));
            strand.CutDotsAbove((float)kCutPoint / strand.pointCount);
            strand.length *= (float)kCutPoint / strand.pointCount;
            strand.ClampStrandShape(1f);
            strand.MarkStrandDirty();
            ++m_Cuts;
        }

        HairMesh mesh { get { return m_Hair.hairMesh; } }

        static int FallingPieces()
        {
            HairStyleLibrary library = HairStyleLibrary.GetStyleTable();
            int active = 0;
            if (library != null && library.fallingPiecePool != null)
                foreach (PoolEntry<FallingHairPiece> entry in library.fallingPiecePool.entries)
                    if (entry.instance != null && entry.instance.gameObject.activeSelf)
                        ++active;
            return active;
        }

        public void SetAmplitude(float value)
        {
            m_Amplitude = value;
            Debug.Log("Hair wobble amplitude " + value);
            if (m_Hair == null)
                return;
            for (int s = 0; s < m_Hair.strands.Count; ++s)
            {
                m_Hair.strands[s].SetWobble(value);
                m_Hair.strands[s].MarkStrandDirty();
            }
            if (m_Bow != null)
                m_Bow.dynamicPos += new Vector3(0.4f * value, 0f, 0f);
        }
    }
}
