using System;
using System.Collections.Generic;
using VelmoEngine;

namespace VelmoEngine.UI
{
    // A component that edits the geometry of the graphic on its game object
    // while the graphic builds its mesh.
    public interface IMeshModifier
    {
        [Obsolete("use IMeshModifier.ModifyMesh (VertexHelper verts) instead", false)]
        void ModifyMesh(Mesh mesh);
        void ModifyMesh(VertexHelper verts);
    }

    // The older vertex-list form.
    [Obsolete("Use BaseMeshEffect instead", true)]
    public interface IVertexModifier
    {
        void ModifyVertices(List<UIVertex> verts);
    }

    // The base of the mesh effects: enabling, disabling or animating one
    // rebuilds its graphic's mesh.
    [EditModeExecution]
    public abstract class BaseMeshEffect : UIComponentBase, IMeshModifier
    {
        [NonSerialized] Graphic m_Graphic;

        protected BaseMeshEffect() {}

        protected Graphic graphic
        {
            get
            {
                if (m_Graphic == null)
                    m_Graphic = GetComponent<Graphic>();
                return m_Graphic;
            }
        }

        protected void MarkGraphicGeometryDirty()
        {
            if (graphic != null)
                graphic.MarkGeometryDirty();
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            MarkGraphicGeometryDirty();
        }

        protected override void OnDisable()
        {
            MarkGraphicGeometryDirty();
            base.OnDisable();
        }

        protected override void OnDidApplyAnimationProperties()
        {
            MarkGraphicGeometryDirty();
            base.OnDidApplyAnimationProperties();
        }

        // The older form, through a helper built from the mesh and written back.
        public virtual void ModifyMesh(Mesh mesh)
        {
            using (var vh = new VertexHelper(mesh))
            {
                ModifyMesh(vh);
                vh.WriteToMesh(mesh);
            }
        }

        public abstract void ModifyMesh(VertexHelper vh);
    }

    // An offset, recoloured copy of the geometry drawn behind it.
    [ComponentMenu("UI/Effects/Shadow")]
    public class Shadow : BaseMeshEffect
    {
        const float kMaxEffectDistance = 600f;

        [SerializeField] Color m_EffectColor = new Color(0f, 0f, 0f, 0.5f);
        [SerializeField] Vector2 m_EffectDistance = new Vector2(1f, -1f);
        [SerializeField] bool m_UseGraphicAlpha = true;

        protected Shadow() {}

        public Color shadowColour
        {
            get { return m_EffectColor; }
            set
            {
                m_EffectColor = value;
                MarkGraphicGeometryDirty();
            }
        }

        // Each component within [-600, 600].
        public Vector2 shadowOffset
        {
            get { return m_EffectDistance; }
            set
            {
                value.x = Mathf.Clamp(value.x, -kMaxEffectDistance, kMaxEffectDistance);
                value.y = Mathf.Clamp(value.y, -kMaxEffectDistance, kMaxEffectDistance);
                if (m_EffectDistance == value)
                    return;
                m_EffectDistance = value;
                MarkGraphicGeometryDirty();
            }
        }

        public bool multiplyGraphicAlpha
        {
            get { return m_UseGraphicAlpha; }
            set
            {
                m_UseGraphicAlpha = value;
                MarkGraphicGeometryDirty();
            }
        }

        // The vertices in [start, end) become the shadow, moved and
        // recoloured; their unchanged copies are appended, so they draw on top.
        protected void AppendShadowCopyInPlace(List<UIVertex> verts, Color32 color, int start, int end, float x, float y)
        {
            int needed = verts.Count + end - start;
            if (verts.Capacity < needed)
                verts.Capacity = needed;
            for (int i = start; i < end; ++i)
            {
                UIVertex vt = verts[i];
                verts.Add(vt);

                Vector3 v = vt.position;
                v.x += x;
                v.y += y;
                vt.position = v;
                Color32 newColor = color;
                if (m_UseGraphicAlpha)
                    newColor.a = (byte)((newColor.a * verts[i].color.a) / 255);
                vt.color = newColor;
                verts[i] = vt;
            }
        }

        protected void AppendShadowCopy(List<UIVertex> verts, Color32 color, int start, int end, float x, float y)
        {
            AppendShadowCopyInPlace(verts, color, start, end, x, y);
        }

        public override void ModifyMesh(VertexHelper vh)
        {
            if (!IsActive())
                return;
            List<UIVertex> output = ReusableListPool<UIVertex>.Get();
            vh.ReadVertexStream(output);
            AppendShadowCopyInPlace(output, shadowColour, 0, output.Count, shadowOffset.x, shadowOffset.y);
            vh.Clear();
            vh.AddTriangleStream(output);
            ReusableListPool<UIVertex>.Release(output);
        }
    }

    // Four shadow copies, one towards each diagonal.
    [ComponentMenu("UI/Effects/Outline")]
    public class Outline : Shadow
    {
        protected Outline() {}

        public override void ModifyMesh(VertexHelper vh)
        {
            if (!IsActive())
                return;
            List<UIVertex> verts = ReusableListPool<UIVertex>.Get();
            vh.ReadVertexStream(verts);
            int n = verts.Count;
            int needed = n * 5;
            if (verts.Capacity < needed)
                verts.Capacity = needed;
            Vector2 d = shadowOffset;
            // Each copy works on the block the previous one appended unchanged.
            AppendShadowCopyInPlace(verts, shadowColour, 0, n, d.x, d.y);
            AppendShadowCopyInPlace(verts, shadowColour, n, 2 * n, d.x, -d.y);
            AppendShadowCopyInPlace(verts, shadowColour, 2 * n, 3 * n, -d.x, d.y);
            AppendShadowCopyInPlace(verts, shadowColour, 3 * n, 4 * n, -d.x, -d.y);
            vh.Clear();
            vh.AddTriangleStream(verts);
            ReusableListPool<UIVertex>.Release(verts);
        }
    }

    // Each vertex's position in its second UV set.
    [ComponentMenu("UI/Effects/Position As UV1")]
    public class PositionAsUV1 : BaseMeshEffect
    {
        protected PositionAsUV1() {}

        public override void ModifyMesh(VertexHelper vh)
        {
            UIVertex vert = new UIVertex();
            for (int i = 0; i < vh.vertexTotal; i++)
            {
                vh.ReadVertex(ref vert, i);
                vert.uv1 = new Vector2(vert.position.x, vert.position.y);
                vh.WriteVertex(vert, i);
            }
        }
    }
}
