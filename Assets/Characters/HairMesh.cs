using System;
using VelmoEngine;

namespace KavoSalon
{
    // The arrays of one hair object's shared ribbon mesh. Strands write into
    // them and mark what they changed; Upload sends each changed array once.
    [Serializable]
    public class HairMesh
    {
        public Vector3[] vertices;
        public Color32[] colours;
        public Color32[] strandColours;
        public Vector2[] uv;
        public Vector2[] uv2;
        public bool verticesChanged;
        public bool coloursChanged;
        public bool uvsChanged;

        public HairMesh(int vertexCount, int strandCount)
        {
            vertices = new Vector3[vertexCount];
            colours = new Color32[vertexCount];
            strandColours = new Color32[strandCount];
            uv = new Vector2[vertexCount];
            uv2 = new Vector2[vertexCount];
        }

        public void MarkVerticesChanged() { verticesChanged = true; }
        public void MarkColoursChanged() { coloursChanged = true; }
        public void MarkUvsChanged() { uvsChanged = true; }

        public void Upload(Mesh mesh)
        {
            if (verticesChanged)
                mesh.vertices = vertices;
            if (coloursChanged)
                mesh.colors32 = colours;
            if (uvsChanged)
            {
                mesh.uv = uv;
                mesh.uv2 = uv2;
            }
            verticesChanged = coloursChanged = uvsChanged = false;
        }
    }
}
