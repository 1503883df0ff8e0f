using System;
using VelmoEngine;
using VelmoEngine.Serialization;
using VelmoEngine.Sprites;

namespace VelmoEngine.UI
{
    // A maskable graphic drawing a sprite in its rectangle as a plain quad,
    // a nine-slice grid, tiles inside the sprite's borders or a partly filled
    // quad; it answers the sprite's sizes to layout and filters hits by the
    // alpha of the sprite's pixels.
    [ComponentMenu("UI/Image")]
    public class Image : MaskableGraphicBase, ISerializationCallbackReceiver, ILayoutSizeProvider, IRaycastLocationFilter
    {
        public enum ImageType
        {
            Simple = 0,
            Sliced = 1,
            Tiled = 2,
            Filled = 3,
        }

        public enum FillShape
        {
            Horizontal = 0,
            Vertical = 1,
            Radial90 = 2,
            Radial180 = 3,
            Radial360 = 4,
        }

        // The most vertices one mesh takes through the vertex helper, less one.
        const int kMeshVertexLimit = 65000;

        [FormerlySerializedAs("m_Frame")]
        [SerializeField] Sprite m_Sprite;
        [SerializeField] ImageType m_Type = ImageType.Simple;
        [SerializeField] bool m_PreserveAspect;
        [SerializeField] bool m_FillCenter = true;
        [SerializeField] FillShape m_FillMethod = FillShape.Radial360;
        [ValueRange(0, 1)]
        [SerializeField] float m_FillAmount = 1.0f;
        [SerializeField] bool m_FillClockwise = true;
        [SerializeField] int m_FillOrigin;

        [NonSerialized] Sprite m_OverrideSprite;
        [NonSerialized] float m_AlphaHitThreshold = 1.0f;

        // Scratch of the nine-slice grid lines and the filled quad; main thread only.
        static readonly Vector2[] s_VertScratch = new Vector2[4];
        static readonly Vector2[] s_UVScratch = new Vector2[4];
        static readonly Vector3[] s_Xy = new Vector3[4];
        static readonly Vector3[] s_Uv = new Vector3[4];

        protected Image()
        {
            usesLegacyMeshPath = false;
        }

        public Sprite sprite
        {
            get { return m_Sprite; }
            set
            {
                if (PropertySetters.SetClass(ref m_Sprite, value))
                    MarkAllDirty();
            }
        }

        public Sprite overrideSprite
        {
            get { return activeSprite; }
            set
            {
                if (PropertySetters.SetClass(ref m_OverrideSprite, value))
                    MarkAllDirty();
            }
        }

        // The override while it is alive, else the assigned sprite.
        Sprite activeSprite
        {
            get { return m_OverrideSprite != null ? m_OverrideSprite : m_Sprite; }
        }

        public ImageType type
        {
            get { return m_Type; }
            set
            {
                if (PropertySetters.SetStruct(ref m_Type, value))
                    MarkGeometryDirty();
            }
        }

        public bool preserveAspect
        {
            get { return m_PreserveAspect; }
            set
            {
                if (PropertySetters.SetStruct(ref m_PreserveAspect, value))
                    MarkGeometryDirty();
            }
        }

        public bool fillCenter
        {
            get { return m_FillCenter; }
            set
            {
                if (PropertySetters.SetStruct(ref m_FillCenter, value))
                    MarkGeometryDirty();
            }
        }

        // A new method starts from origin 0: origins mean something else per method.
        public FillShape fillMethod
        {
            get { return m_FillMethod; }
            set
            {
                if (PropertySetters.SetStruct(ref m_FillMethod, value))
                {
                    MarkGeometryDirty();
                    m_FillOrigin = 0;
                }
            }
        }

        public float fillAmount
        {
            get { return m_FillAmount; }
            set
            {
                if (PropertySetters.SetStruct(ref m_FillAmount, Mathf.Clamp01(value)))
                    MarkGeometryDirty();
            }
        }

        public bool fillClockwise
        {
            get { return m_FillClockwise; }
            set
            {
                if (PropertySetters.SetStruct(ref m_FillClockwise, value))
                    MarkGeometryDirty();
            }
        }

        public int fillOrigin
        {
            get { return m_FillOrigin; }
            set
            {
                if (PropertySetters.SetStruct(ref m_FillOrigin, value))
                    MarkGeometryDirty();
            }
        }

        public float alphaHitThreshold
        {
            get { return m_AlphaHitThreshold; }
            set { m_AlphaHitThreshold = value; }
        }

        public override Texture drawTexture
        {
            get
            {
                Sprite s = activeSprite;
                if (s == null)
                {
                    Material m = material;
                    if (m != null && m.mainTexture != null)
                        return m.mainTexture;
                    return s_PlainWhite;
                }
                return s.texture;
            }
        }

        public bool hasBorder
        {
            get
            {
                Sprite s = activeSprite;
                return s != null && HasArea(s.border);
            }
        }

        // Sprite pixels per canvas unit, from the assigned sprite (not the override).
        public float pixelsPerUnit
        {
            get
            {
                float spritePixelsPerUnit = m_Sprite != null ? m_Sprite.pixelsPerUnit : 100f;
                Canvas c = canvas;
                float referencePixelsPerUnit = c != null ? c.referencePixelsPerUnit : 100f;
                return spritePixelsPerUnit / referencePixelsPerUnit;
            }
        }

        public virtual void OnBeforeSerialize() {}

        // Stored origins outside the method's range start from 0.
        public virtual void OnAfterDeserialize()
        {
            if (m_FillOrigin < 0)
                m_FillOrigin = 0;
            else if ((m_FillMethod == FillShape.Horizontal || m_FillMethod == FillShape.Vertical) && m_FillOrigin > 1)
                m_FillOrigin = 0;
            else if (m_FillOrigin > 3)
                m_FillOrigin = 0;
            m_FillAmount = Mathf.Clamp01(m_FillAmount);
        }

        public override void SetNativeSize()
        {
            Sprite s = activeSprite;
            if (s == null)
                return;
            Rect spriteRect = s.rect;
            float w = spriteRect.width / pixelsPerUnit;
            float h = spriteRect.height / pixelsPerUnit;
            rectTransform.anchorMax = rectTransform.anchorMin;
            rectTransform.sizeDelta = new Vector2(w, h);
            MarkAllDirty();
        }

        protected override void OnPopulateMesh(VertexHelper toFill)
        {
            if (activeSprite == null)
            {
                base.OnPopulateMesh(toFill);
                return;
            }
            switch (m_Type)
            {
                case ImageType.Simple:
                    BuildSimpleMesh(toFill, m_PreserveAspect);
                    break;
                case ImageType.Sliced:
                    BuildSlicedMesh(toFill);
                    break;
                case ImageType.Tiled:
                    BuildTiledMesh(toFill);
                    break;
                case ImageType.Filled:
                    BuildFilledMesh(toFill, m_PreserveAspect);
                    break;
            }
        }

        // Left, bottom, right, top of the sprite's opaque part in the
        // rectangle, kept in the sprite's aspect when asked.
        Vector4 ComputeDrawingRect(bool shouldPreserveAspect)
        {
            Sprite s = activeSprite;
            Vector4 padding = s == null ? Vector4.zero : DataUtility.GetPadding(s);
            Vector2 size = Vector2.zero;
            if (s != null)
            {
                Rect spriteRect = s.rect;
                size = new Vector2(spriteRect.width, spriteRect.height);
            }
            Rect r = PixelSnappedRect();

            int spriteW = Mathf.RoundToInt(size.x);
            int spriteH = Mathf.RoundToInt(size.y);
            // An axis under half a pixel rounds to 0: it spans the whole rectangle.
            float f0 = spriteW > 0 ? padding.x / spriteW : 0f;
            float f2 = spriteW > 0 ? (spriteW - padding.z) / spriteW : 1f;
            float f1 = spriteH > 0 ? padding.y / spriteH : 0f;
            float f3 = spriteH > 0 ? (spriteH - padding.w) / spriteH : 1f;

            if (shouldPreserveAspect && size.sqrMagnitude > 0f)
            {
                float spriteRatio = size.x / size.y;
                float rectRatio = r.width / r.height;
                Vector2 pivot = rectTransform.pivot;
                if (spriteRatio > rectRatio)
                {
                    float oldHeight = r.height;
                    r.height = r.width * (1f / spriteRatio);
                    r.y += (oldHeight - r.height) * pivot.y;
                }
                else
                {
                    float oldWidth = r.width;
                    r.width = r.height * spriteRatio;
                    r.x += (oldWidth - r.width) * pivot.x;
                }
            }

            return new Vector4(r.x + r.width * f0, r.y + r.height * f1, r.x + r.width * f2, r.y + r.height * f3);
        }

        void BuildSimpleMesh(VertexHelper vh, bool shouldPreserveAspect)
        {
            Vector4 v = ComputeDrawingRect(shouldPreserveAspect);
            Vector4 uv = DataUtility.GetOuterUV(activeSprite);
            Color32 c = color;
            vh.Clear();
            vh.AddVertex(new Vector3(v.x, v.y), c, new Vector2(uv.x, uv.y));
            vh.AddVertex(new Vector3(v.x, v.w), c, new Vector2(uv.x, uv.w));
            vh.AddVertex(new Vector3(v.z, v.w), c, new Vector2(uv.z, uv.w));
            vh.AddVertex(new Vector3(v.z, v.y), c, new Vector2(uv.z, uv.y));
            vh.AddTriangle(0, 1, 2);
            vh.AddTriangle(2, 3, 0);
        }

        static bool HasArea(Vector4 border)
        {
            return border.sqrMagnitude > 0f;
        }

        void BuildSlicedMesh(VertexHelper vh)
        {
            Sprite s = activeSprite;
            Vector4 border = s.border;
            if (!HasArea(border))
            {
                BuildSimpleMesh(vh, false);
                return;
            }

            Vector4 outer = DataUtility.GetOuterUV(s);
            Vector4 inner = DataUtility.GetInnerUV(s);
            Vector4 padding = DataUtility.GetPadding(s);
            Rect r = PixelSnappedRect();

            float ppu = pixelsPerUnit;
            Vector4 adjustedBorders = FitBordersToRect(border / ppu, r);
            padding = padding / ppu;

            s_VertScratch[0] = new Vector2(padding.x, padding.y);
            s_VertScratch[3] = new Vector2(r.width - padding.z, r.height - padding.w);
            s_VertScratch[1] = new Vector2(adjustedBorders.x, adjustedBorders.y);
            s_VertScratch[2] = new Vector2(r.width - adjustedBorders.z, r.height - adjustedBorders.w);
            for (int i = 0; i < 4; ++i)
            {
                s_VertScratch[i].x += r.x;
                s_VertScratch[i].y += r.y;
            }

            s_UVScratch[0] = new Vector2(outer.x, outer.y);
            s_UVScratch[1] = new Vector2(inner.x, inner.y);
            s_UVScratch[2] = new Vector2(inner.z, inner.w);
            s_UVScratch[3] = new Vector2(outer.z, outer.w);

            Color32 c = color;
            vh.Clear();
            for (int x = 0; x < 3; ++x)
            {
                int x2 = x + 1;
                for (int y = 0; y < 3; ++y)
                {
                    if (!m_FillCenter && x == 1 && y == 1)
                        continue;
                    int y2 = y + 1;
                    AddQuad(vh,
                            new Vector2(s_VertScratch[x].x, s_VertScratch[y].y),
                            new Vector2(s_VertScratch[x2].x, s_VertScratch[y2].y),
                            c,
                            new Vector2(s_UVScratch[x].x, s_UVScratch[y].y),
                            new Vector2(s_UVScratch[x2].x, s_UVScratch[y2].y));
                }
            }
        }

        // How many tiles of the given size cover a span, as a double so that
        // tiny tiles cannot overflow.
        static double TileCount(float span, double tile)
        {
            if (span <= 0f)
                return 0;
            return Math.Ceiling(span / tile);
        }

        static double TiledQuadCount(double columns, double rows, bool centre, bool border)
        {
            double quads = centre ? columns * rows : 0;
            if (border)
                quads += 2 * columns + 2 * rows + 4;
            return quads;
        }

        // The smallest whole factor that keeps the tiled mesh under the vertex limit.
        static long TileGrowthFactor(float spanX, float spanY, float tileWidth, float tileHeight, bool centre, bool border)
        {
            double columns = TileCount(spanX, tileWidth);
            double rows = TileCount(spanY, tileHeight);
            if (TiledQuadCount(columns, rows, centre, border) * 4 < kMeshVertexLimit)
                return 1;
            long low = 1;
            long high = (long)Math.Max(1, Math.Min(Math.Max(columns, rows), long.MaxValue / 4));
            while (low < high)
            {
                long mid = low + (high - low) / 2;
                double quads = TiledQuadCount(TileCount(spanX, (double)tileWidth * mid), TileCount(spanY, (double)tileHeight * mid), centre, border);
                if (quads * 4 < kMeshVertexLimit)
                    high = mid;
                else
                    low = mid + 1;
            }
            return low;
        }

        void BuildTiledMesh(VertexHelper toFill)
        {
            Sprite s = activeSprite;
            Vector4 outer = DataUtility.GetOuterUV(s);
            Vector4 inner = DataUtility.GetInnerUV(s);
            Vector4 border = s.border;
            bool bordered = HasArea(border);
            Rect spriteRect = s.rect;
            Vector2 spriteSize = new Vector2(spriteRect.width, spriteRect.height);
            Rect rect = PixelSnappedRect();

            float ppu = pixelsPerUnit;
            float tileWidth = (spriteSize.x - border.x - border.z) / ppu;
            float tileHeight = (spriteSize.y - border.y - border.w) / ppu;
            border = FitBordersToRect(border / ppu, rect);

            Vector2 uvMin = new Vector2(inner.x, inner.y);
            Vector2 uvMax = new Vector2(inner.z, inner.w);

            float xMin = border.x;
            float xMax = rect.width - border.z;
            float yMin = border.y;
            float yMax = rect.height - border.w;

            toFill.Clear();
            // A tile of no size (or, with a negative scale, below it) is one
            // stretched tile across the region.
            if (!(tileWidth > 0f))
                tileWidth = xMax - xMin;
            if (!(tileHeight > 0f))
                tileHeight = yMax - yMin;

            if (tileWidth > 0f && tileHeight > 0f)
            {
                long factor = TileGrowthFactor(xMax - xMin, yMax - yMin, tileWidth, tileHeight, m_FillCenter, bordered);
                if (factor > 1)
                {
                    Debug.LogWarning(string.Format("Image {0}: tiling {1} would pass {2} vertices; its tiles are drawn {3} times larger.",
                                                   name, s.name, kMeshVertexLimit, factor), this);
                    tileWidth = (float)(tileWidth * (double)factor);
                    tileHeight = (float)(tileHeight * (double)factor);
                }
            }

            int columns = tileWidth > 0f ? (int)TileCount(xMax - xMin, tileWidth) : 0;
            int rows = tileHeight > 0f ? (int)TileCount(yMax - yMin, tileHeight) : 0;
            Vector2 offset = rect.position;
            Color32 c = color;

            if (m_FillCenter)
            {
                for (int j = 0; j < rows; ++j)
                {
                    float y1 = yMin + j * tileHeight;
                    float y2 = y1 + tileHeight;
                    float clippedV = ClipTileEnd(ref y2, y1, yMax, uvMin.y, uvMax.y);
                    for (int i = 0; i < columns; ++i)
                    {
                        float x1 = xMin + i * tileWidth;
                        float x2 = x1 + tileWidth;
                        float clippedU = ClipTileEnd(ref x2, x1, xMax, uvMin.x, uvMax.x);
                        AddQuad(toFill, new Vector2(x1, y1) + offset, new Vector2(x2, y2) + offset, c, uvMin, new Vector2(clippedU, clippedV));
                    }
                }
            }

            if (!bordered)
                return;

            for (int j = 0; j < rows; ++j)
            {
                float y1 = yMin + j * tileHeight;
                float y2 = y1 + tileHeight;
                float clippedV = ClipTileEnd(ref y2, y1, yMax, uvMin.y, uvMax.y);
                AddQuad(toFill, new Vector2(0, y1) + offset, new Vector2(xMin, y2) + offset, c,
                        new Vector2(outer.x, uvMin.y), new Vector2(uvMin.x, clippedV));
                AddQuad(toFill, new Vector2(xMax, y1) + offset, new Vector2(rect.width, y2) + offset, c,
                        new Vector2(uvMax.x, uvMin.y), new Vector2(outer.z, clippedV));
            }

            for (int i = 0; i < columns; ++i)
            {
                float x1 = xMin + i * tileWidth;
                float x2 = x1 + tileWidth;
                float clippedU = ClipTileEnd(ref x2, x1, xMax, uvMin.x, uvMax.x);
                AddQuad(toFill, new Vector2(x1, 0) + offset, new Vector2(x2, yMin) + offset, c,
                        new Vector2(uvMin.x, outer.y), new Vector2(clippedU, uvMin.y));
                AddQuad(toFill, new Vector2(x1, yMax) + offset, new Vector2(x2, rect.height) + offset, c,
                        new Vector2(uvMin.x, uvMax.y), new Vector2(clippedU, outer.w));
            }

            AddQuad(toFill, new Vector2(0, 0) + offset, new Vector2(xMin, yMin) + offset, c,
                    new Vector2(outer.x, outer.y), new Vector2(uvMin.x, uvMin.y));
            AddQuad(toFill, new Vector2(xMax, 0) + offset, new Vector2(rect.width, yMin) + offset, c,
                    new Vector2(uvMax.x, outer.y), new Vector2(outer.z, uvMin.y));
            AddQuad(toFill, new Vector2(0, yMax) + offset, new Vector2(xMin, rect.height) + offset, c,
                    new Vector2(outer.x, uvMax.y), new Vector2(uvMin.x, outer.w));
            AddQuad(toFill, new Vector2(xMax, yMax) + offset, new Vector2(rect.width, rect.height) + offset, c,
                    new Vector2(uvMax.x, uvMax.y), new Vector2(outer.z, outer.w));
        }

        // A tile past the region's end is cut there, and so is its uv range.
        static float ClipTileEnd(ref float end, float start, float limit, float uvStart, float uvEnd)
        {
            if (end <= limit)
                return uvEnd;
            float clipped = uvStart + (uvEnd - uvStart) * (limit - start) / (end - start);
            end = limit;
            return clipped;
        }

        static void AddQuad(VertexHelper vertexHelper, Vector3[] quadPositions, Color32 color, Vector3[] quadUVs)
        {
            int startIndex = vertexHelper.vertexTotal;
            for (int i = 0; i < 4; ++i)
                vertexHelper.AddVertex(quadPositions[i], color, quadUVs[i]);
            vertexHelper.AddTriangle(startIndex, startIndex + 1, startIndex + 2);
            vertexHelper.AddTriangle(startIndex + 2, startIndex + 3, startIndex);
        }

        static void AddQuad(VertexHelper vertexHelper, Vector2 posMin, Vector2 posMax, Color32 color, Vector2 uvMin, Vector2 uvMax)
        {
            int startIndex = vertexHelper.vertexTotal;
            vertexHelper.AddVertex(new Vector3(posMin.x, posMin.y, 0), color, new Vector2(uvMin.x, uvMin.y));
            vertexHelper.AddVertex(new Vector3(posMin.x, posMax.y, 0), color, new Vector2(uvMin.x, uvMax.y));
            vertexHelper.AddVertex(new Vector3(posMax.x, posMax.y, 0), color, new Vector2(uvMax.x, uvMax.y));
            vertexHelper.AddVertex(new Vector3(posMax.x, posMin.y, 0), color, new Vector2(uvMax.x, uvMin.y));
            vertexHelper.AddTriangle(startIndex, startIndex + 1, startIndex + 2);
            vertexHelper.AddTriangle(startIndex + 2, startIndex + 3, startIndex);
        }

        // Borders that do not fit an axis shrink in proportion.
        static Vector4 FitBordersToRect(Vector4 border, Rect rect)
        {
            Rect r = rect;
            float combinedX = border.x + border.z;
            if (r.width < combinedX && combinedX != 0f)
            {
                float ratio = r.width / combinedX;
                border.x *= ratio;
                border.z *= ratio;
            }
            float combinedY = border.y + border.w;
            if (r.height < combinedY && combinedY != 0f)
            {
                float ratio = r.height / combinedY;
                border.y *= ratio;
                border.w *= ratio;
            }
            return border;
        }

        void BuildFilledMesh(VertexHelper toFill, bool preserveAspect)
        {
            toFill.Clear();
            if (m_FillAmount < 0.001f)
                return;

            Vector4 v = ComputeDrawingRect(preserveAspect);
            Vector4 outer = DataUtility.GetOuterUV(activeSprite);
            float tx0 = outer.x;
            float ty0 = outer.y;
            float tx1 = outer.z;
            float ty1 = outer.w;

            if (m_FillMethod == FillShape.Horizontal || m_FillMethod == FillShape.Vertical)
            {
                if (m_FillMethod == FillShape.Horizontal)
                {
                    float fill = (tx1 - tx0) * m_FillAmount;
                    if (m_FillOrigin == 1)
                    {
                        v.x = v.z - (v.z - v.x) * m_FillAmount;
                        tx0 = tx1 - fill;
                    }
                    else
                    {
                        v.z = v.x + (v.z - v.x) * m_FillAmount;
                        tx1 = tx0 + fill;
                    }
                }
                else
                {
                    float fill = (ty1 - ty0) * m_FillAmount;
                    if (m_FillOrigin == 1)
                    {
                        v.y = v.w - (v.w - v.y) * m_FillAmount;
                        ty0 = ty1 - fill;
                    }
                    else
                    {
                        v.w = v.y + (v.w - v.y) * m_FillAmount;
                        ty1 = ty0 + fill;
                    }
                }
            }

            s_Xy[0] = new Vector3(v.x, v.y);
            s_Xy[1] = new Vector3(v.x, v.w);
            s_Xy[2] = new Vector3(v.z, v.w);
            s_Xy[3] = new Vector3(v.z, v.y);
            s_Uv[0] = new Vector3(tx0, ty0);
            s_Uv[1] = new Vector3(tx0, ty1);
            s_Uv[2] = new Vector3(tx1, ty1);
            s_Uv[3] = new Vector3(tx1, ty0);

            Color32 c = color;
            if (m_FillAmount < 1f && m_FillMethod != FillShape.Horizontal && m_FillMethod != FillShape.Vertical)
            {
                if (m_FillMethod == FillShape.Radial90)
                {
                    if (CutRadially(s_Xy, s_Uv, m_FillAmount, m_FillClockwise, m_FillOrigin))
                        AddQuad(toFill, s_Xy, c, s_Uv);
                }
                else if (m_FillMethod == FillShape.Radial180)
                {
                    for (int side = 0; side < 2; ++side)
                    {
                        float fx0, fx1, fy0, fy1;
                        int even = m_FillOrigin > 1 ? 1 : 0;
                        if (m_FillOrigin == 0 || m_FillOrigin == 2)
                        {
                            fy0 = 0f;
                            fy1 = 1f;
                            if (side == even)
                            {
                                fx0 = 0f;
                                fx1 = 0.5f;
                            }
                            else
                            {
                                fx0 = 0.5f;
                                fx1 = 1f;
                            }
                        }
                        else
                        {
                            fx0 = 0f;
                            fx1 = 1f;
                            if (side == even)
                            {
                                fy0 = 0.5f;
                                fy1 = 1f;
                            }
                            else
                            {
                                fy0 = 0f;
                                fy1 = 0.5f;
                            }
                        }
                        SetSubQuad(v, tx0, ty0, tx1, ty1, fx0, fx1, fy0, fy1);
                        float value = m_FillClockwise ? m_FillAmount * 2f - side : m_FillAmount * 2f - (1 - side);
                        if (CutRadially(s_Xy, s_Uv, Mathf.Clamp01(value), m_FillClockwise, ((side + m_FillOrigin + 3) % 4)))
                            AddQuad(toFill, s_Xy, c, s_Uv);
                    }
                }
                else if (m_FillMethod == FillShape.Radial360)
                {
                    for (int corner = 0; corner < 4; ++corner)
                    {
                        float fx0, fx1, fy0, fy1;
                        if (corner < 2)
                        {
                            fx0 = 0f;
                            fx1 = 0.5f;
                        }
                        else
                        {
                            fx0 = 0.5f;
                            fx1 = 1f;
                        }
                        if (corner == 0 || corner == 3)
                        {
                            fy0 = 0f;
                            fy1 = 0.5f;
                        }
                        else
                        {
                            fy0 = 0.5f;
                            fy1 = 1f;
                        }
                        SetSubQuad(v, tx0, ty0, tx1, ty1, fx0, fx1, fy0, fy1);
                        float value = m_FillClockwise
                            ? m_FillAmount * 4f - ((corner + m_FillOrigin) % 4)
                            : m_FillAmount * 4f - (3 - ((corner + m_FillOrigin) % 4));
                        if (CutRadially(s_Xy, s_Uv, Mathf.Clamp01(value), m_FillClockwise, ((corner + 2) % 4)))
                            AddQuad(toFill, s_Xy, c, s_Uv);
                    }
                }
            }
            else
            {
                AddQuad(toFill, s_Xy, c, s_Uv);
            }
        }

        // The filled quad becomes the part (fx0..fx1, fy0..fy1) of the drawing rectangle.
        static void SetSubQuad(Vector4 v, float tx0, float ty0, float tx1, float ty1, float fx0, float fx1, float fy0, float fy1)
        {
            s_Xy[0].x = Mathf.Lerp(v.x, v.z, fx0);
            s_Xy[1].x = s_Xy[0].x;
            s_Xy[2].x = Mathf.Lerp(v.x, v.z, fx1);
            s_Xy[3].x = s_Xy[2].x;
            s_Xy[0].y = Mathf.Lerp(v.y, v.w, fy0);
            s_Xy[1].y = Mathf.Lerp(v.y, v.w, fy1);
            s_Xy[2].y = s_Xy[1].y;
            s_Xy[3].y = s_Xy[0].y;

            s_Uv[0].x = Mathf.Lerp(tx0, tx1, fx0);
            s_Uv[1].x = s_Uv[0].x;
            s_Uv[2].x = Mathf.Lerp(tx0, tx1, fx1);
            s_Uv[3].x = s_Uv[2].x;
            s_Uv[0].y = Mathf.Lerp(ty0, ty1, fy0);
            s_Uv[1].y = Mathf.Lerp(ty0, ty1, fy1);
            s_Uv[2].y = s_Uv[1].y;
            s_Uv[3].y = s_Uv[0].y;
        }

        // Cuts the quad to the fraction of a quarter turn around the given
        // corner; false when nothing of it is left.
        static bool CutRadially(Vector3[] xy, Vector3[] uv, float fill, bool invert, int corner)
        {
            if (fill < 0.001f)
                return false;
            if ((corner & 1) == 1)
                invert = !invert;
            if (!invert && fill > 0.999f)
                return true;

            float angle = Mathf.Clamp01(fill);
            if (invert)
                angle = 1f - angle;
            angle *= 1.5707964f;

            float cos = Mathf.Cos(angle);
            float sin = Mathf.Sin(angle);
            CutQuad(xy, cos, sin, invert, corner);
            CutQuad(uv, cos, sin, invert, corner);
            return true;
        }

        static void CutQuad(Vector3[] xy, float cos, float sin, bool invert, int corner)
        {
            int i0 = corner;
            int i1 = (corner + 1) % 4;
            int i2 = (corner + 2) % 4;
            int i3 = (corner + 3) % 4;

            if ((corner & 1) == 1)
            {
                if (sin > cos)
                {
                    cos /= sin;
                    sin = 1f;
                    if (invert)
                    {
                        xy[i1].x = Mathf.Lerp(xy[i0].x, xy[i2].x, cos);
                        xy[i2].x = xy[i1].x;
                    }
                }
                else if (cos > sin)
                {
                    sin /= cos;
                    cos = 1f;
                    if (!invert)
                    {
                        xy[i2].y = Mathf.Lerp(xy[i0].y, xy[i2].y, sin);
                        xy[i3].y = xy[i2].y;
                    }
                }
                else
                {
                    cos = 1f;
                    sin = 1f;
                }

                if (!invert)
                    xy[i3].x = Mathf.Lerp(xy[i0].x, xy[i2].x, cos);
                else
                    xy[i1].y = Mathf.Lerp(xy[i0].y, xy[i2].y, sin);
            }
            else
            {
                if (cos > sin)
                {
                    sin /= cos;
                    cos = 1f;
                    if (!invert)
                    {
                        xy[i1].y = Mathf.Lerp(xy[i0].y, xy[i2].y, sin);
                        xy[i2].y = xy[i1].y;
                    }
                }
                else if (sin > cos)
                {
                    cos /= sin;
                    sin = 1f;
                    if (invert)
                    {
                        xy[i2].x = Mathf.Lerp(xy[i0].x, xy[i2].x, cos);
                        xy[i3].x = xy[i2].x;
                    }
                }
                else
                {
                    cos = 1f;
                    sin = 1f;
                }

                if (invert)
                    xy[i3].y = Mathf.Lerp(xy[i0].y, xy[i2].y, sin);
                else
                    xy[i1].x = Mathf.Lerp(xy[i0].x, xy[i2].x, cos);
            }
        }

        public virtual void ComputeHorizontalInput() {}
        public virtual void ComputeVerticalInput() {}

        public virtual float minWidth { get { return 0; } }

        public virtual float preferredWidth
        {
            get { return PreferredSize(0); }
        }

        public virtual float flexibleWidth { get { return -1; } }

        public virtual float minHeight { get { return 0; } }

        public virtual float preferredHeight
        {
            get { return PreferredSize(1); }
        }

        // Sliced and tiled images want their borders, the others the whole sprite.
        float PreferredSize(int axis)
        {
            Sprite s = activeSprite;
            if (s == null)
                return 0;
            if (m_Type == ImageType.Sliced || m_Type == ImageType.Tiled)
            {
                Vector2 minSize = DataUtility.GetMinSize(s);
                return (axis == 0 ? minSize.x : minSize.y) / pixelsPerUnit;
            }
            Rect spriteRect = s.rect;
            return (axis == 0 ? spriteRect.width : spriteRect.height) / pixelsPerUnit;
        }

        public virtual float flexibleHeight { get { return -1; } }

        public virtual int layoutPriority { get { return 0; } }

        // True where the sprite's alpha reaches the threshold; a texture
        // whose pixels cannot be read logs and lets the point through.
        public virtual bool AcceptsRaycast(Vector2 screenPoint, Camera eventCamera)
        {
            if (m_AlphaHitThreshold >= 1f)
                return true;
            Sprite s = activeSprite;
            if (s == null)
                return true;

            Vector2 local;
            RectTransformUtility.ScreenPointToLocalPointOnRect(rectTransform, screenPoint, eventCamera, out local);

            Rect rect = PixelSnappedRect();
            Vector2 pivot = rectTransform.pivot;
            local.x += pivot.x * rect.width;
            local.y += pivot.y * rect.height;
            local = MapToSpriteSpace(local, rect);

            Rect spriteRect = s.textureRect;
            Vector2 normalized = new Vector2(local.x / spriteRect.width, local.y / spriteRect.height);
            Texture2D texture = s.texture;
            float u = Mathf.Lerp(spriteRect.x, spriteRect.xMax, normalized.x) / texture.width;
            float v = Mathf.Lerp(spriteRect.y, spriteRect.yMax, normalized.y) / texture.height;

            try
            {
                return texture.GetPixelBilinear(u, v).a >= m_AlphaHitThreshold;
            }
            catch (VelmoException e)
            {
                Debug.LogError("Using alphaHitThreshold on an image needs a readable sprite texture: " + e.Message + " The point counts as a hit.", this);
                return true;
            }
        }

        // From rectangle units to sprite pixels.
        Vector2 MapToSpriteSpace(Vector2 local, Rect rect)
        {
            Sprite s = activeSprite;
            Rect spriteRect = s.rect;
            if (m_Type == ImageType.Simple || m_Type == ImageType.Filled)
                return new Vector2(local.x * spriteRect.width / rect.width, local.y * spriteRect.height / rect.height);

            Vector4 border = s.border;
            Vector4 adjustedBorder = FitBordersToRect(border / pixelsPerUnit, rect);
            for (int axis = 0; axis < 2; axis++)
            {
                float value = axis == 0 ? local.x : local.y;
                float size = axis == 0 ? rect.width : rect.height;
                float spriteSize = axis == 0 ? spriteRect.width : spriteRect.height;
                float near = axis == 0 ? border.x : border.y;
                float far = axis == 0 ? border.z : border.w;
                float fittedNear = axis == 0 ? adjustedBorder.x : adjustedBorder.y;
                float fittedFar = axis == 0 ? adjustedBorder.z : adjustedBorder.w;

                if (value <= fittedNear)
                    continue;
                if (size - value <= fittedFar)
                {
                    value -= size - spriteSize;
                }
                else if (m_Type == ImageType.Sliced)
                {
                    float lerp = Mathf.InverseLerp(fittedNear, size - fittedFar, value);
                    value = Mathf.Lerp(near, spriteSize - far, lerp);
                }
                else
                {
                    value -= fittedNear;
                    value = Mathf.Repeat(value, spriteSize - near - far);
                    value += near;
                }

                if (axis == 0)
                    local.x = value;
                else
                    local.y = value;
            }
            return local;
        }
    }
}
