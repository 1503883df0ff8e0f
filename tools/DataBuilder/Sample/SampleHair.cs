using System;
using VelmoEngine;
using KavoSalon;

namespace VelmoSample
{
    // The sample's head of hair: on awake it makes the salon's root with a
    // style entry per mode and a hair object of 32 strands around the head
    // (the first 6 hang behind it), built through the hair driver on start,
    // then ticked and uploaded by the root. SetAmplitude makes every strand
    // quiver (the tap relay's stored event and the menu's slider call it).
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

        HairDriver m_Hair;
        float m_Amplitude;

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
            TintHead();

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
            if (!m_Hair.BuildHair())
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
        }

        HairMesh mesh { get { return m_Hair.hairMesh; } }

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
        }
    }
}
