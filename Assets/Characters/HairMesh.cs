using System;
using VelmoEngine;

namespace KavoSalon
{
    // The mesh a HairMesh uploads and the frame each of its array groups was
    // last sent in.
    public class HairMeshHolder
    {
        public Mesh mesh;
        public int verticesUploadFrame = -1;
        public int coloursUploadFrame = -1;
        public int uvUploadFrame = -1;

        public HairMeshHolder(Mesh mesh) { this.mesh = mesh; }
    }

    // All strands of one hair object as one skinned ribbon mesh: two vertices
    // per strand point, one quad per segment, one bone (or four) per strand.
    // Strands write the arrays in place and mark what they changed; the late
    // upload sends each changed group at most once a frame.
    [RequiredComponents(typeof(SkinnedMeshRenderer))]
    public partial class HairMesh : ScriptBehaviour
    {
        public Transform scaleSource;
        public SkinnedMeshRenderer skinnedRenderer;
        public Material hairMaterial;
        public Material materialInstance;
        public Color hairColour = Color.white;

        [NonSerialized] public HairDriver hairObject;
        [NonSerialized] public HairStrand[] strands = new HairStrand[0];
        [NonSerialized] public Vector3[] vertices;
        [NonSerialized] public Color32[] colours;
        [NonSerialized] public Color32[] strandColours;
        [NonSerialized] public Color32[] savedRootColours;
        [NonSerialized] public Vector2[] uv;
        [NonSerialized] public Vector2[] uv2;
        [NonSerialized] public HairMeshHolder meshHolder;
        [NonSerialized] public HairMeshHolder spareHolder;

        public bool enabledFlag = true;
        public int reservedIndex = -1;

        [NonSerialized] public int verticesChangeFrame = -1;
        [NonSerialized] public int coloursChangeFrame = -1;
        [NonSerialized] public int uvChangeFrame = -1;
        [NonSerialized] public int lastUploadFrame = -1;
        [NonSerialized] public bool verticesChanged;
        [NonSerialized] public bool coloursChanged;
        [NonSerialized] public bool uvsChanged;

        // The vertices live in two buffers: `vertices` is the one holding the
        // latest, and a posted step writes the other while the main thread
        // sends this one (a worker's writes to lines the main thread has just
        // read wait for those lines to come back). A strand's vertices are one
        // block; each block knows which buffers hold its latest (a bit a
        // buffer), and a posted step's end brings the blocks it did not write
        // over from the other buffer.
        [NonSerialized] Vector3[][] m_VertexBuffers;
        [NonSerialized] int m_CurrentBuffer;
        [NonSerialized] byte[] m_BlockFresh;
        [NonSerialized] int m_BlockSize;
        [NonSerialized] bool m_WritingBackBuffer;
        // What BeginUpload left for FinishUpload.
        [NonSerialized] Vector3[] m_PendingVertices;
        [NonSerialized] bool m_PendingColours;
        [NonSerialized] bool m_PendingUvs;
        // The colours as sent: the point colours with each strand's tint on its root pair.
        [NonSerialized] Color32[] m_TintedColours;

        // The material's properties the start hook sets.
        const string kColourProperty = "_Color";
        const string kScaleProperty = "_HairScale";
        const string kQualityProperty = "_HairQuality";

        // Arrays for vertexCount vertices and strandCount strands, without a mesh
        // (the builder makes those; tests of the point chains use this alone).
        // Strands of one size make one block each, else the array is one block.
        public void Allocate(int vertexCount, int strandCount)
        {
            vertices = new Vector3[vertexCount];
            m_VertexBuffers = new[] { vertices, null };
            m_CurrentBuffer = 0;
            m_WritingBackBuffer = false;
            bool strandBlocks = strandCount > 0 && vertexCount % strandCount == 0;
            m_BlockSize = strandBlocks ? vertexCount / strandCount : vertexCount;
            m_BlockFresh = new byte[m_BlockSize == 0 ? 0 : vertexCount / m_BlockSize];
            MarkBlocksFresh(0, m_BlockFresh.Length);
            colours = new Color32[vertexCount];
            uv = new Vector2[vertexCount];
            uv2 = new Vector2[vertexCount];
            strandColours = new Color32[strandCount];
            savedRootColours = new Color32[strandCount];
        }

        // Some vertices changed, anywhere in the array.
        // The change flags are written only when they flip: strands stepped on
        // two threads at once then share the mesh's line instead of taking it
        // from each other at every strand.
        public void MarkVerticesChanged()
        {
            if (!verticesChanged)
                verticesChanged = true;
            if (m_BlockFresh != null)
                MarkBlocksFresh(0, m_BlockFresh.Length);
        }

        // count vertices from first changed (a strand's own, as its writers do).
        public void MarkVerticesChanged(int first, int count)
        {
            if (!verticesChanged)
                verticesChanged = true;
            if (m_BlockFresh == null || m_BlockSize == 0 || count <= 0)
                return;
            int from = Mathf.Max(first, 0) / m_BlockSize;
            int to = Mathf.Min((first + count - 1) / m_BlockSize + 1, m_BlockFresh.Length);
            MarkBlocksFresh(from, to);
        }

        // Blocks from..to - 1 hold their latest in the current buffer only.
        void MarkBlocksFresh(int from, int to)
        {
            byte current = (byte)(1 << m_CurrentBuffer);
            for (int k = from; k < to; ++k)
                m_BlockFresh[k] = current;
        }

        public void MarkColoursChanged()
        {
            if (!coloursChanged)
                coloursChanged = true;
        }

        public void MarkUvsChanged()
        {
            if (!uvsChanged)
                uvsChanged = true;
        }

        public HairMeshHolder GetMeshHolder() { return meshHolder; }

        // Called on the main thread before a step is posted, after the upload
        // took the current buffer: the step writes the other one, which becomes
        // the current. Until EndBackBufferStep the blocks the step has not
        // written there may be a step old.
        public void BeginBackBufferStep()
        {
            if (vertices == null || m_WritingBackBuffer)
                return;
            int next = 1 - m_CurrentBuffer;
            // Made as a copy, so that a main-thread reader racing with the
            // step still finds the hair's shapes, at worst a step old.
            if (m_VertexBuffers[next] == null || m_VertexBuffers[next].Length != vertices.Length)
            {
                m_VertexBuffers[next] = (Vector3[])vertices.Clone();
                for (int k = 0; k < m_BlockFresh.Length; ++k)
                    m_BlockFresh[k] |= (byte)(1 << next);
            }
            m_CurrentBuffer = next;
            vertices = m_VertexBuffers[next];
            m_WritingBackBuffer = true;
        }

        // Called by the thread that ran the step, however it ended: the blocks
        // it did not write are brought over from the other buffer, which the
        // main thread may be reading meanwhile. Touches managed arrays only.
        public void EndBackBufferStep()
        {
            if (!m_WritingBackBuffer)
                return;
            m_WritingBackBuffer = false;
            byte current = (byte)(1 << m_CurrentBuffer);
            Vector3[] other = m_VertexBuffers[1 - m_CurrentBuffer];
            for (int k = 0; k < m_BlockFresh.Length; ++k)
            {
                if ((m_BlockFresh[k] & current) != 0)
                    continue;
                Array.Copy(other, k * m_BlockSize, vertices, k * m_BlockSize, m_BlockSize);
                m_BlockFresh[k] |= current;
            }
        }

        // Builds the mesh of the driver's strands once: the topology, bone weights
        // and bind poses never change after this.
        public void HairStrandMeshBuilder(HairDriver hair)
        {
            hairObject = hair;
            strands = hair.strands.ToArray();
            int strandCount = strands.Length;
            int n = GameSettings.hairPointsPerStrand;
            int perStrand = 2 * n;
            int vertexCount = strandCount * perStrand;
            Allocate(vertexCount, strandCount);
            var triangles = new int[3 * vertexCount];
            var weights = new BoneWeight[vertexCount];
            bool fourBones = HairSettings.fourBoneSkinning;
            int bonesPerStrand = fourBones ? 4 : 1;
            var bones = new Transform[bonesPerStrand * strandCount];
            var bindPoses = new Matrix4x4[bonesPerStrand * strandCount];
            HairSettings settings = HairSettings.Current;
            for (int s = 0; s < strandCount; ++s)
            {
                HairStrand strand = strands[s];
                Transform t = strand.transform;
                var weight = new BoneWeight();
                if (fourBones)
                {
                    int r = strand.strandIndex;
                    weight.weight0 = settings.skinWeights[4 * r];
                    weight.weight1 = settings.skinWeights[4 * r + 1];
                    weight.weight2 = settings.skinWeights[4 * r + 2];
                    weight.weight3 = settings.skinWeights[4 * r + 3];
                    weight.boneIndex0 = 4 * r;
                    weight.boneIndex1 = 4 * r + 1;
                    weight.boneIndex2 = 4 * r + 2;
                    weight.boneIndex3 = 4 * r + 3;
                    for (int b = 0; b < 4; ++b)
                        bindPoses[4 * r + b] = settings.skinBones[4 * r + b].worldToLocalMatrix * t.localToWorldMatrix;
                }
                else
                {
                    weight.weight0 = 1f;
                    weight.boneIndex0 = s;
                }
                HairStrandPoint[] chain = strand.points.points;
                for (int j = 0; j < n; ++j)
                {
                    int v = s * perStrand + 2 * j;
                    int g = s * n + j;
                    if (j >= 1)
                    {
                        triangles[6 * g - 3] = v - 2;
                        triangles[6 * g - 2] = v - 1;
                        triangles[6 * g - 1] = v;
                        triangles[6 * g] = v;
                        triangles[6 * g + 1] = v - 1;
                        triangles[6 * g + 2] = v + 1;
                    }
                    uv[v] = new Vector2((float)j / (n - 1), 0f);
                    uv[v + 1] = new Vector2((float)j / (n - 1), 1f);
                    uv2[v] = uv2[v + 1] = new Vector2(0f, (float)j / n);
                    colours[v] = colours[v + 1] = chain[j].colour;
                    weights[v] = weights[v + 1] = weight;
                }
                if (!fourBones)
                {
                    bones[s] = t;
                    bindPoses[s] = t.worldToLocalMatrix * t.localToWorldMatrix;
                }
            }
            var mesh = new Mesh();
            mesh.name = gameObject.name;
            mesh.vertices = vertices;
            mesh.boneWeights = weights;
            mesh.uv = uv;
            mesh.uv2 = uv2;
            mesh.triangles = triangles;
            mesh.bindposes = bindPoses;
            mesh.colors32 = colours;
            mesh.MarkDynamic();
            mesh.RecalculateBounds();
            mesh.RecalculateNormals();
            mesh.Optimize();
            meshHolder = new HairMeshHolder(mesh);
            if (skinnedRenderer == null)
                skinnedRenderer = GetComponent<SkinnedMeshRenderer>();
            skinnedRenderer.sharedMesh = mesh;
            skinnedRenderer.updateWhenOffscreen = true;
            skinnedRenderer.quality = bonesPerStrand;
            skinnedRenderer.bones = fourBones ? settings.skinBones : bones;
            skinnedRenderer.receiveShadows = false;
            skinnedRenderer.shadowCastingMode = VelmoEngine.Rendering.ShadowCastingMode.Off;
            BuildBasisTables();
        }

        // Sends each array group that changed since it was last sent; a second
        // call in one frame that finds something to send is named in the log
        // and still sends it. A group changed
        // after this frame's upload is sent again: comparing frame numbers alone
        // would keep that change back until some later frame changed the group.
        public void UploadChangedArrays()
        {
            BeginUpload();
            FinishUpload();
        }

        // The upload in two halves, so that a worker's step can start between
        // them. The first decides what is due (the change flags, which a step
        // raises) and takes the strands' tints (which a step writes); the
        // second sends the arrays, which a step only reads, as long as the
        // step writes the other vertex buffer.
        public void BeginUpload()
        {
            int frame = Time.frameCount;
            bool again = lastUploadFrame == frame;
            m_PendingVertices = null;
            m_PendingColours = m_PendingUvs = false;
            if (Due(ref verticesChanged, ref verticesChangeFrame, meshHolder.verticesUploadFrame, frame))
            {
                m_PendingVertices = vertices;
                meshHolder.verticesUploadFrame = verticesChangeFrame;
            }
            if (Due(ref coloursChanged, ref coloursChangeFrame, meshHolder.coloursUploadFrame, frame))
            {
                TakeStrandTints();
                m_PendingColours = true;
                meshHolder.coloursUploadFrame = coloursChangeFrame;
            }
            if (Due(ref uvsChanged, ref uvChangeFrame, meshHolder.uvUploadFrame, frame))
            {
                m_PendingUvs = true;
                meshHolder.uvUploadFrame = uvChangeFrame;
            }
            // Only a second call that has something to send is a second
            // upload: the late upload after a reset that already sent the
            // hair this frame finds nothing due.
            if (again && (m_PendingVertices != null || m_PendingColours || m_PendingUvs))
                Debug.Log("Hair mesh uploaded twice in one frame: " + gameObject.name);
            lastUploadFrame = frame;
        }

        // Whether what BeginUpload left to send can go while a step runs: not
        // the array the step writes.
        public bool UploadCanOverlapStep { get { return m_PendingVertices == null || m_PendingVertices != vertices; } }

        public void FinishUpload()
        {
            if (m_PendingVertices == null && !m_PendingColours && !m_PendingUvs)
                return;
            Mesh mesh = meshHolder.mesh;
            if (m_PendingVertices != null)
                mesh.vertices = m_PendingVertices;
            if (m_PendingColours)
                UploadTintedColours(mesh);
            if (m_PendingUvs)
            {
                mesh.uv2 = uv2;
                mesh.uv = uv;
            }
            m_PendingVertices = null;
            m_PendingColours = m_PendingUvs = false;
            skinnedRenderer.sharedMesh = mesh;
        }

        // Whether a group is to be sent: raised since the last upload (its
        // change frame becomes this one), or changed in a frame its last upload
        // did not see.
        static bool Due(ref bool changed, ref int changeFrame, int uploadFrame, int frame)
        {
            bool raised = changed;
            if (raised)
            {
                changeFrame = frame;
                changed = false;
            }
            return raised || uploadFrame != changeFrame;
        }

        // The mesh shows each strand's tint on its root pair while the array
        // keeps the point colours: the tints are taken when the upload begins
        // (a step writes them), the colours sent from a copy (a step reads
        // them). No strands: nothing to send (the stride of an empty hair is
        // undefined).
        void TakeStrandTints()
        {
            Array.Copy(strandColours, savedRootColours, strandColours.Length);
        }

        void UploadTintedColours(Mesh mesh)
        {
            int strandCount = strandColours.Length;
            if (strandCount == 0)
                return;
            if (m_TintedColours == null || m_TintedColours.Length != colours.Length)
                m_TintedColours = new Color32[colours.Length];
            Array.Copy(colours, m_TintedColours, colours.Length);
            int stride = colours.Length / strandCount;
            for (int s = 0; s < strandCount; ++s)
            {
                int root = s * stride;
                m_TintedColours[root] = m_TintedColours[root + 1] = savedRootColours[s];
            }
            mesh.colors32 = m_TintedColours;
        }

        void Start()
        {
            if (skinnedRenderer == null)
                skinnedRenderer = GetComponent<SkinnedMeshRenderer>();
            else if (skinnedRenderer.sharedMaterial == null && hairMaterial != null)
                skinnedRenderer.sharedMaterial = hairMaterial;
            if (!Application.isPlaying)
                return;
            DeviceQualitySettings quality = DeviceQualitySettings.Instance;
            if (quality != null && quality.hairMaterial != null)
                hairMaterial = quality.hairMaterial;
            // Without a quality choice the renderer keeps the material it has.
            if (hairMaterial == null)
                return;
            materialInstance = new Material(hairMaterial);
            materialInstance.SetColor(kColourProperty, hairColour);
            if (scaleSource != null)
                materialInstance.SetFloat(kScaleProperty, scaleSource.lossyScale.x);
            if (GameController.GetRoot() == null && quality != null)
                materialInstance.SetFloat(kQualityProperty, quality.hairMaterialValue);
            if (skinnedRenderer != null)
                skinnedRenderer.sharedMaterial = materialInstance;
        }

        void OnDestroy()
        {
            if (!Application.isPlaying)
                return;
            vertices = null;
            m_VertexBuffers = null;
            m_BlockFresh = null;
            colours = null;
            uv = uv2 = null;
            strandColours = savedRootColours = null;
            m_TintedColours = null;
            basisTableA = basisTableB = null;
            if (meshHolder != null && meshHolder.mesh != null)
                Destroy(meshHolder.mesh);
            if (spareHolder != null && spareHolder.mesh != null)
                Destroy(spareHolder.mesh);
            meshHolder = spareHolder = null;
            if (skinnedRenderer != null && skinnedRenderer.sharedMesh != null)
                Destroy(skinnedRenderer.sharedMesh);
            if (materialInstance != null)
                Destroy(materialInstance);
            materialInstance = null;
            hairMaterial = null;
        }
    }
}
