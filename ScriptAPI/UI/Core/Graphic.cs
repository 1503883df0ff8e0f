using System;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;
using VelmoEngine.Serialization;

namespace VelmoEngine.UI
{
    // Changes the material a graphic draws with; the graphic passes its
    // material through every such component on its game object, in order.
    public interface IRenderMaterialModifier
    {
        Material ModifyMaterial(Material baseMaterial);
    }

    // Decides whether a raycast at a screen point may hit the graphics on
    // this object and below it.
    public interface IRaycastLocationFilter
    {
        bool AcceptsRaycast(Vector2 screenPoint, Camera eventCamera);
    }

    // The base of every drawable UI element: colour and material, the canvas
    // it draws on, and what changed (layout, geometry, material), rebuilt once
    // a frame in the rebuild registry's BeforeRender stage through the shared
    // vertex helper and the mesh modifiers on its game object.
    [SingleComponent]
    [EditModeExecution]
    [RequiredComponents(typeof(RectTransform))]
    [RequiredComponents(typeof(CanvasRenderer))]
    public abstract class Graphic : UIComponentBase, IRebuildTarget
    {
        static protected Material s_DefaultMaterial;
        static protected Texture2D s_PlainWhite;
        static Mesh s_WorkerMesh;
        static readonly VertexHelper s_SharedVertexHelper = new VertexHelper();

        [FormerlySerializedAs("m_Mat")]
        [SerializeField] protected Material m_Material;
        [SerializeField] Color m_Color = Color.white;
        [SerializeField] bool m_RaycastTarget = true;

        RectTransform m_CachedRectTransform;
        CanvasRenderer m_CachedCanvasRenderer;
        Canvas m_CachedCanvas;

        bool m_GeometryDirty;
        bool m_MaterialDirty;

        [NonSerialized] protected ListenerAction m_LayoutDirtyCallback;
        [NonSerialized] protected ListenerAction m_GeometryDirtyCallback;
        [NonSerialized] protected ListenerAction m_MaterialDirtyCallback;

        [NonSerialized] readonly UITweenRunner<TintTween> m_TintRunner;

        [NonSerialized] bool m_UseLegacyMeshPath = true;

        protected Graphic()
        {
            m_TintRunner = new UITweenRunner<TintTween>();
            m_TintRunner.Init(this);
        }

        // The image, raw image and text classes build through the vertex
        // helper alone; the others through the obsolete mesh forms.
        protected bool usesLegacyMeshPath
        {
            get { return m_UseLegacyMeshPath; }
            set { m_UseLegacyMeshPath = value; }
        }

        public static Material defaultCanvasMaterial
        {
            get
            {
                if (s_DefaultMaterial == null)
                    s_DefaultMaterial = Canvas.GetDefaultCanvasMaterial();
                return s_DefaultMaterial;
            }
        }

        // One mesh for every graphic: each hands its geometry to its renderer,
        // which keeps it, and the next one refills the mesh.
        protected static Mesh scratchMesh
        {
            get
            {
                if (s_WorkerMesh == null)
                {
                    s_WorkerMesh = new Mesh();
                    s_WorkerMesh.name = "Shared UI Mesh";
                    s_WorkerMesh.hideFlags = HideFlags.HideAndDontSave;
                }
                return s_WorkerMesh;
            }
        }

        public virtual Color color
        {
            get { return m_Color; }
            set
            {
                if (PropertySetters.SetColor(ref m_Color, value))
                    MarkGeometryDirty();
            }
        }

        public virtual bool receivesRaycasts
        {
            get { return m_RaycastTarget; }
            set { m_RaycastTarget = value; }
        }

        // The renderer's place in its canvas's drawing order; -1 until the canvas processed it.
        public int depth
        {
            get { return canvasRenderer.absoluteDepth; }
        }

        public RectTransform rectTransform
        {
            get
            {
                if (ReferenceEquals(m_CachedRectTransform, null))
                    m_CachedRectTransform = GetComponent<RectTransform>();
                return m_CachedRectTransform;
            }
        }

        public Canvas canvas
        {
            get
            {
                if (m_CachedCanvas == null)
                    CacheCanvas();
                return m_CachedCanvas;
            }
        }

        public CanvasRenderer canvasRenderer
        {
            get
            {
                if (m_CachedCanvasRenderer == null)
                    m_CachedCanvasRenderer = GetComponent<CanvasRenderer>();
                return m_CachedCanvasRenderer;
            }
        }

        public virtual Material defaultMaterial
        {
            get { return defaultCanvasMaterial; }
        }

        public virtual Material material
        {
            get { return m_Material != null ? m_Material : defaultMaterial; }
            set
            {
                if (ReferenceEquals(m_Material, value))
                    return;
                m_Material = value;
                MarkMaterialDirty();
            }
        }

        // The material after every material modifier on the game object, in component order.
        public virtual Material renderMaterial
        {
            get
            {
                List<Component> components = ReusableListPool<Component>.Get();
                GetComponents(typeof(IRenderMaterialModifier), components);
                Material current = material;
                for (int i = 0; i < components.Count; i++)
                    current = ((IRenderMaterialModifier)components[i]).ModifyMaterial(current);
                ReusableListPool<Component>.Release(components);
                return current;
            }
        }

        public virtual Texture drawTexture
        {
            get { return s_PlainWhite; }
        }

        public virtual void MarkAllDirty()
        {
            MarkLayoutDirty();
            MarkGeometryDirty();
            MarkMaterialDirty();
        }

        public virtual void MarkLayoutDirty()
        {
            if (!IsActive())
                return;
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
            if (m_LayoutDirtyCallback != null)
                m_LayoutDirtyCallback();
        }

        public virtual void MarkGeometryDirty()
        {
            if (!IsActive())
                return;
            m_GeometryDirty = true;
            CanvasRebuildRegistry.RegisterForGraphicRebuild(this);
            if (m_GeometryDirtyCallback != null)
                m_GeometryDirtyCallback();
        }

        public virtual void MarkMaterialDirty()
        {
            if (!IsActive())
                return;
            m_MaterialDirty = true;
            CanvasRebuildRegistry.RegisterForGraphicRebuild(this);
            if (m_MaterialDirtyCallback != null)
                m_MaterialDirtyCallback();
        }

        public void AddLayoutDirtyListener(ListenerAction action) { m_LayoutDirtyCallback += action; }
        public void RemoveLayoutDirtyListener(ListenerAction action) { m_LayoutDirtyCallback -= action; }
        public void AddGeometryDirtyListener(ListenerAction action) { m_GeometryDirtyCallback += action; }
        public void RemoveGeometryDirtyListener(ListenerAction action) { m_GeometryDirtyCallback -= action; }
        public void AddMaterialDirtyListener(ListenerAction action) { m_MaterialDirtyCallback += action; }
        public void RemoveMaterialDirtyListener(ListenerAction action) { m_MaterialDirtyCallback -= action; }

        protected override void OnRectTransformDimensionsChange()
        {
            if (!gameObject.activeInHierarchy)
                return;
            MarkGeometryDirty();
            // The layout stages resize rectangles themselves.
            if (!CanvasRebuildRegistry.IsInLayoutPhase())
                MarkLayoutDirty();
        }

        protected override void OnBeforeTransformParentChanged()
        {
            CanvasGraphicsRegistry.UnregisterCanvasGraphic(canvas, this);
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
        }

        protected override void OnTransformParentChanged()
        {
            base.OnTransformParentChanged();
            m_CachedCanvas = null;
            if (!IsActive())
                return;
            CacheCanvas();
            CanvasGraphicsRegistry.RegisterCanvasGraphic(canvas, this);
            MarkAllDirty();
        }

        protected override void OnCanvasHierarchyChanged()
        {
            Canvas previous = m_CachedCanvas;
            m_CachedCanvas = null;
            if (!IsActive())
                return;
            CacheCanvas();
            if (previous != m_CachedCanvas)
            {
                CanvasGraphicsRegistry.UnregisterCanvasGraphic(previous, this);
                if (IsActive())
                    CanvasGraphicsRegistry.RegisterCanvasGraphic(canvas, this);
            }
        }

        protected override void OnDidApplyAnimationProperties()
        {
            MarkAllDirty();
        }

        protected override void OnEnable()
        {
            base.OnEnable();
            CacheCanvas();
            CanvasGraphicsRegistry.RegisterCanvasGraphic(canvas, this);
            if (s_PlainWhite == null)
                s_PlainWhite = Texture2D.whiteTexture;
            MarkAllDirty();
        }

        protected override void OnDisable()
        {
            CanvasGraphicsRegistry.UnregisterCanvasGraphic(canvas, this);
            CanvasRebuildRegistry.UnregisterForRebuild(this);
            if (canvasRenderer != null)
                canvasRenderer.Clear();
            LayoutRebuildJob.QueueLayoutRebuild(rectTransform);
            base.OnDisable();
        }

        // The nearest active and enabled canvas at or above this object; an
        // unchanged cache when every canvas above is disabled.
        void CacheCanvas()
        {
            List<Canvas> canvases = ReusableListPool<Canvas>.Get();
            gameObject.GetComponentsInParent(false, canvases);
            if (canvases.Count > 0)
            {
                for (int i = 0; i < canvases.Count; ++i)
                {
                    if (canvases[i].isActiveAndEnabled)
                    {
                        m_CachedCanvas = canvases[i];
                        break;
                    }
                }
            }
            else
            {
                m_CachedCanvas = null;
            }
            ReusableListPool<Canvas>.Release(canvases);
        }

        // A culled renderer keeps its dirty flags until it is drawn again.
        public virtual void Rebuild(RebuildStage stage)
        {
            // The stage first: the cull read crosses into the engine.
            if (stage != RebuildStage.BeforeRender)
                return;
            CanvasRenderer renderer = canvasRenderer;
            if (renderer == null || renderer.cull)
                return;
            if (m_GeometryDirty)
            {
                RebuildGeometry();
                m_GeometryDirty = false;
            }
            if (m_MaterialDirty)
            {
                ApplyMaterial();
                m_MaterialDirty = false;
            }
        }

        public virtual void OnLayoutRebuildDone() {}

        public virtual void OnGraphicRebuildDone() {}

        protected virtual void ApplyMaterial()
        {
            if (!IsActive())
                return;
            CanvasRenderer renderer = canvasRenderer;
            renderer.materialCount = 1;
            renderer.SetMaterial(renderMaterial, 0);
            renderer.SetTexture(drawTexture);
        }

        protected virtual void RebuildGeometry()
        {
            if (m_UseLegacyMeshPath)
                BuildMeshLegacy();
            else
                BuildMesh();
        }

        bool HasDrawableRect()
        {
            RectTransform rt = rectTransform;
            if (rt == null)
                return false;
            Rect r = rt.rect;
            return r.width >= 0 && r.height >= 0;
        }

        void BuildMesh()
        {
            if (HasDrawableRect())
                OnPopulateMesh(s_SharedVertexHelper);
            else
                s_SharedVertexHelper.Clear();

            List<Component> components = ReusableListPool<Component>.Get();
            GetComponents(typeof(IMeshModifier), components);
            for (int i = 0; i < components.Count; i++)
                ((IMeshModifier)components[i]).ModifyMesh(s_SharedVertexHelper);
            ReusableListPool<Component>.Release(components);

            s_SharedVertexHelper.WriteToMesh(scratchMesh);
            canvasRenderer.SetMesh(scratchMesh);
        }

#pragma warning disable 618
        void BuildMeshLegacy()
        {
            if (HasDrawableRect())
                OnPopulateMesh(scratchMesh);
            else
                scratchMesh.Clear();

            List<Component> components = ReusableListPool<Component>.Get();
            GetComponents(typeof(IMeshModifier), components);
            for (int i = 0; i < components.Count; i++)
                ((IMeshModifier)components[i]).ModifyMesh(scratchMesh);
            ReusableListPool<Component>.Release(components);

            canvasRenderer.SetMesh(scratchMesh);
        }
#pragma warning restore 618

        [Obsolete("Use OnPopulateMesh(VertexHelper vh) instead.", false)]
        protected virtual void OnPopulateMesh(Mesh m)
        {
            OnPopulateMesh(s_SharedVertexHelper);
            s_SharedVertexHelper.WriteToMesh(m);
        }

        [Obsolete("Use OnPopulateMesh instead.", true)]
        protected virtual void OnFillVertexList(List<UIVertex> vbo) {}

        // The element's rectangle as one quad in the graphic's colour.
        protected virtual void OnPopulateMesh(VertexHelper vh)
        {
            Rect r = PixelSnappedRect();
            Color32 c = color;
            vh.Clear();
            vh.AddVertex(new Vector3(r.x, r.y), c, new Vector2(0f, 0f));
            vh.AddVertex(new Vector3(r.x, r.y + r.height), c, new Vector2(0f, 1f));
            vh.AddVertex(new Vector3(r.x + r.width, r.y + r.height), c, new Vector2(1f, 1f));
            vh.AddVertex(new Vector3(r.x + r.width, r.y), c, new Vector2(1f, 0f));
            vh.AddTriangle(0, 1, 2);
            vh.AddTriangle(2, 3, 0);
        }

        public virtual void SetNativeSize() {}

        // False when a raycast filter on this object or above it (up to the
        // first canvas that overrides sorting) refuses the point. A canvas
        // group that ignores parent groups shields the groups above it.
        public virtual bool Raycast(Vector2 sp, Camera eventCamera)
        {
            if (!isActiveAndEnabled)
                return false;
            Transform t = transform;
            List<Component> components = ReusableListPool<Component>.Get();
            bool ignoreParentGroups = false;
            bool lastVisited = false;
            while (t != null)
            {
                t.GetComponents(components);
                for (int i = 0; i < components.Count; i++)
                {
                    Component component = components[i];
                    Canvas asCanvas = component as Canvas;
                    if (asCanvas != null && asCanvas.overrideSorting)
                        lastVisited = true;
                    // The engine's canvas group answers as a filter through its
                    // own AcceptsRaycast.
                    CanvasGroup group = component as CanvasGroup;
                    IRaycastLocationFilter filter = component as IRaycastLocationFilter;
                    if (group == null && filter == null)
                        continue;
                    bool accepted;
                    if (group != null)
                    {
                        if (ignoreParentGroups)
                            continue;
                        ignoreParentGroups = group.ignoreParentGroups;
                        accepted = group.AcceptsRaycast(sp, eventCamera);
                    }
                    else
                    {
                        accepted = filter.AcceptsRaycast(sp, eventCamera);
                    }
                    if (!accepted)
                    {
                        ReusableListPool<Component>.Release(components);
                        return false;
                    }
                }
                t = lastVisited ? null : t.parent;
            }
            ReusableListPool<Component>.Release(components);
            return true;
        }

        public Vector2 SnapPointToPixels(Vector2 point)
        {
            Canvas c = canvas;
            if (c == null || !c.pixelPerfect)
                return point;
            return RectTransformUtility.PixelAdjustPoint(point, transform, c);
        }

        public Rect PixelSnappedRect()
        {
            Canvas c = canvas;
            if (c == null || !c.pixelPerfect)
                return rectTransform.rect;
            return RectTransformUtility.PixelAdjustRect(rectTransform, c);
        }

        public virtual void FadeColour(Color targetColor, float duration, bool ignoreTimeScale, bool useAlpha)
        {
            FadeColour(targetColor, duration, ignoreTimeScale, useAlpha, true);
        }

        // Tweens the renderer's colour, never the graphic's own.
        public virtual void FadeColour(Color targetColor, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB)
        {
            CanvasRenderer renderer = canvasRenderer;
            if (renderer == null || (!useRGB && !useAlpha))
                return;
            Color current = renderer.GetColor();
            if (current.r == targetColor.r && current.g == targetColor.g && current.b == targetColor.b && current.a == targetColor.a)
                return;
            TintTweenChannels mode = useRGB && useAlpha ? TintTweenChannels.All : (useRGB ? TintTweenChannels.RGB : TintTweenChannels.Alpha);
            var tween = new TintTween { duration = duration, startColor = current, targetColor = targetColor };
            tween.AddOnChangedCallback(renderer.SetColor);
            tween.ignoreTimeScale = ignoreTimeScale;
            tween.tweenMode = mode;
            m_TintRunner.StartTween(tween);
        }

        public virtual void FadeAlpha(float alpha, float duration, bool ignoreTimeScale)
        {
            FadeColour(new Color(0f, 0f, 0f, alpha), duration, ignoreTimeScale, true, false);
        }
    }
}
