using System;
using VelmoEngine;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // Any texture on a UI rectangle, through a sub-rectangle of its uv space.
    [ComponentMenu("UI/Raw Image")]
    public class RawImage : MaskableGraphicBase
    {
        [FormerlySerializedAs("m_Tex")]
        [SerializeField] Texture m_Texture;
        [SerializeField] Rect m_UVRect = new Rect(0f, 0f, 1f, 1f);

        protected RawImage()
        {
            usesLegacyMeshPath = false;
        }

        public override Texture drawTexture
        {
            get
            {
                if (m_Texture != null)
                    return m_Texture;
                Material m = material;
                if (m != null && m.mainTexture != null)
                    return m.mainTexture;
                return s_PlainWhite;
            }
        }

        public Texture texture
        {
            get { return m_Texture; }
            set
            {
                if (ReferenceEquals(m_Texture, value))
                    return;
                m_Texture = value;
                MarkGeometryDirty();
                MarkMaterialDirty();
            }
        }

        public Rect uvRect
        {
            get { return m_UVRect; }
            set
            {
                if (m_UVRect.x == value.x && m_UVRect.y == value.y && m_UVRect.width == value.width && m_UVRect.height == value.height)
                    return;
                m_UVRect = value;
                MarkGeometryDirty();
            }
        }

        public override void SetNativeSize()
        {
            Texture t = drawTexture;
            if (t == null)
                return;
            int w = Mathf.RoundToInt(t.width * m_UVRect.width);
            int h = Mathf.RoundToInt(t.height * m_UVRect.height);
            rectTransform.anchorMax = rectTransform.anchorMin;
            rectTransform.sizeDelta = new Vector2(w, h);
        }

        protected override void OnPopulateMesh(VertexHelper vh)
        {
            Texture t = drawTexture;
            vh.Clear();
            if (t == null)
                return;
            Rect r = PixelSnappedRect();
            Vector4 v = new Vector4(r.x, r.y, r.x + r.width, r.y + r.height);
            Color32 c = color;
            float uMin = m_UVRect.x;
            float vMin = m_UVRect.y;
            float uMax = m_UVRect.x + m_UVRect.width;
            float vMax = m_UVRect.y + m_UVRect.height;
            vh.AddVertex(new Vector3(v.x, v.y), c, new Vector2(uMin, vMin));
            vh.AddVertex(new Vector3(v.x, v.w), c, new Vector2(uMin, vMax));
            vh.AddVertex(new Vector3(v.z, v.w), c, new Vector2(uMax, vMax));
            vh.AddVertex(new Vector3(v.z, v.y), c, new Vector2(uMax, vMin));
            vh.AddTriangle(0, 1, 2);
            vh.AddTriangle(2, 3, 0);
        }
    }
}
