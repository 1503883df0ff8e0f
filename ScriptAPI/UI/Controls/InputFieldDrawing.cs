using System;
using System.Collections;
using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.Events;

namespace VelmoEngine.UI
{
    // The input field's label (the part of the text that fits, scrolled to
    // keep the caret in view), its caret object with the caret and selection
    // quads, and the blink.
    public partial class InputField
    {
        const string kCaretObjectSuffix = " Caret";

        [NonSerialized] protected RectTransform m_CaretRect;
        [NonSerialized] protected UIVertex[] m_CaretQuad;
        [NonSerialized] TextGenerator m_LayoutGenerator;
        [NonSerialized] CanvasRenderer m_CaretRenderer;
        [NonSerialized] bool m_UpdatingLabel;
        [NonSerialized] Mesh m_CaretMesh;
        [NonSerialized] protected bool m_CaretShown;
        [NonSerialized] Coroutine m_BlinkRoutine;
        [NonSerialized] float m_BlinkStart;
        [NonSerialized] protected int m_VisibleStart;
        [NonSerialized] protected int m_VisibleEnd;
        ListenerAction m_RedrawListener;
        ListenerAction m_RefreshListener;

        // The layout of the whole processed text, made on first use.
        protected TextGenerator layoutGenerator
        {
            get { return m_LayoutGenerator ?? (m_LayoutGenerator = new TextGenerator()); }
        }

        protected Mesh caretMesh
        {
            get
            {
                if (m_CaretMesh == null)
                    m_CaretMesh = new Mesh();
                return m_CaretMesh;
            }
        }

        // ---- Lifecycle

        protected override void OnEnable()
        {
            base.OnEnable();
            if (m_Text == null)
                m_Text = string.Empty;
            m_VisibleStart = 0;
            m_VisibleEnd = m_Text.Length;
            if (m_CaretRenderer != null)
                m_CaretRenderer.SetMaterial(Graphic.defaultCanvasMaterial, Texture2D.whiteTexture);
            if (m_TextComponent != null)
            {
                if (m_RedrawListener == null)
                {
                    m_RedrawListener = RequestCaretRedraw;
                    m_RefreshListener = RefreshLabel;
                }
                m_TextComponent.AddGeometryDirtyListener(m_RedrawListener);
                m_TextComponent.AddGeometryDirtyListener(m_RefreshListener);
                RefreshLabel();
            }
        }

        protected override void OnDisable()
        {
            m_BlinkRoutine = null;
            EndEditing();
            if (m_TextComponent != null && m_RedrawListener != null)
            {
                m_TextComponent.RemoveGeometryDirtyListener(m_RedrawListener);
                m_TextComponent.RemoveGeometryDirtyListener(m_RefreshListener);
            }
            CanvasRebuildRegistry.UnregisterForRebuild(this);
            if (m_CaretRenderer != null)
                m_CaretRenderer.Clear();
            if (m_CaretMesh != null)
                DestroyImmediate(m_CaretMesh);
            m_CaretMesh = null;
            base.OnDisable();
        }

        // ---- The label

        public void ForceRefreshLabel()
        {
            RefreshLabel();
        }

        protected void RefreshLabel()
        {
            if (m_TextComponent == null || m_TextComponent.font == null || m_UpdatingLabel)
                return;
            m_UpdatingLabel = true;
            try
            {
                string full = text;
                string composition = Input.compositionString;
                if (!string.IsNullOrEmpty(composition))
                {
                    int at = Mathf.Clamp(m_SelectionAnchor, 0, full.Length);
                    full = full.Substring(0, at) + composition + full.Substring(at);
                }
                string shown = m_InputType == InputTextType.Password ? new string(m_AsteriskChar, full.Length) : full;
                bool empty = string.IsNullOrEmpty(full);
                if (m_Placeholder != null)
                    m_Placeholder.enabled = empty && !m_Focused;
                if (!m_Focused)
                {
                    m_VisibleStart = 0;
                    m_VisibleEnd = m_Text.Length;
                }
                if (!empty)
                {
                    Vector2 extents = m_TextComponent.rectTransform.rect.size;
                    TextGeneratorSettings settings = m_TextComponent.MakeGeneratorSettings(extents);
                    settings.keepOutOfBounds = true;
                    layoutGenerator.Populate(shown, settings);
                    ScrollToIndex(focusIndex);
                    int start = Mathf.Clamp(m_VisibleStart, 0, shown.Length);
                    int end = Mathf.Clamp(m_VisibleEnd, start, shown.Length);
                    shown = shown.Substring(start, end - start);
                    ShowCaret();
                }
                m_TextComponent.text = shown;
                RequestCaretRedraw();
            }
            finally
            {
                m_UpdatingLabel = false;
            }
        }

        // Moves the visible range so that the caret stays in view, on the
        // layout of the whole text.
        protected void ScrollToIndex(int caret)
        {
            TextGenerator gen = layoutGenerator;
            if (gen.lineCount == 0)
                return;
            ScrollRange(isMultiLine, caret, gen.characters, gen.lines, gen.CountVisibleCharacters(), gen.rectExtents.size,
                        ref m_VisibleStart, ref m_VisibleEnd);
        }

        // The visible range [start, end) that keeps the caret in view, over
        // the layout records (generated units) and the extents they fill.
        internal static void ScrollRange(bool multiLine, int caret, IList<UICharInfo> chars, IList<UILineInfo> lines, int visibleCount,
                                         Vector2 extents, ref int start, ref int end)
        {
            if (lines.Count == 0)
                return;
            if (multiLine)
            {
                int line = LineOfIndex(caret, lines);
                int first;
                float bottom;
                if (caret > end)
                {
                    end = LineEndIndex(lines, visibleCount, line);
                    bottom = lines[line].topY - lines[line].height;
                    first = line;
                }
                else
                {
                    if (caret < start)
                        start = LineStartIndex(lines, line);
                    first = LineOfIndex(start, lines);
                    int last = first;
                    float top = lines[first].topY;
                    bottom = top - lines[first].height;
                    // The bottom of the first line that no longer fits is kept:
                    // the lines above are then added against it.
                    while (last < lines.Count - 1)
                    {
                        bottom = lines[last + 1].topY - lines[last + 1].height;
                        if (top - bottom > extents.y)
                            break;
                        last++;
                    }
                    end = LineEndIndex(lines, visibleCount, last);
                }
                while (first > 0 && lines[first - 1].topY - bottom <= extents.y)
                    first--;
                start = LineStartIndex(lines, first);
                return;
            }

            if (end > visibleCount)
                end = visibleCount;
            float width = 0f;
            if (caret > end || (caret == end && start > 0))
            {
                end = caret;
                start = caret;
                for (int i = caret - 1; i >= 0 && i < chars.Count; i--)
                {
                    if (width + chars[i].charWidth > extents.x)
                        break;
                    width += chars[i].charWidth;
                    start = i;
                }
            }
            else
            {
                if (caret < start)
                    start = caret;
                end = start;
            }
            while (end < visibleCount && end < chars.Count)
            {
                width += chars[end].charWidth;
                if (width > extents.x)
                    break;
                end++;
            }
        }

        // ---- Line and character queries

        protected static int LineOfIndex(int index, IList<UILineInfo> lines)
        {
            for (int i = 0; i < lines.Count - 1; i++)
            {
                if (lines[i + 1].startCharIdx > index)
                    return i;
            }
            return Math.Max(0, lines.Count - 1);
        }

        protected static int LineStartIndex(IList<UILineInfo> lines, int line)
        {
            line = Mathf.Clamp(line, 0, lines.Count - 1);
            return lines[line].startCharIdx;
        }

        protected static int LineEndIndex(IList<UILineInfo> lines, int visibleCount, int line)
        {
            line = Math.Max(line, 0);
            if (line + 1 < lines.Count)
                return lines[line + 1].startCharIdx - 1;
            return visibleCount;
        }

        // The line at a local point of the text rectangle; 0 in a single-line
        // field, -1 above the first line, the line count below the last.
        protected int LineAtPoint(Vector2 point, IList<UILineInfo> lines)
        {
            if (!isMultiLine)
                return 0;
            float y = point.y * m_TextComponent.pixelsPerUnit;
            float lastBottom = 0f;
            for (int i = 0; i < lines.Count; i++)
            {
                float top = lines[i].topY;
                float bottom = top - lines[i].height;
                if (y > top)
                {
                    if (y > top - 0.5f * (top - lastBottom))
                        return i - 1;
                    return i;
                }
                if (y > bottom)
                    return i;
                lastBottom = bottom;
            }
            return lines.Count;
        }

        // The index in the shown part nearest a local point, on the text
        // graphic's own layout (callers add the visible start).
        protected int IndexAtPoint(Vector2 point)
        {
            TextGenerator gen = m_TextComponent.textGenerator;
            IList<UILineInfo> lines = gen.lines;
            if (lines.Count == 0)
                return 0;
            int line = LineAtPoint(point, lines);
            if (line < 0)
                return 0;
            int visible = gen.CountVisibleCharacters();
            if (line >= lines.Count)
                return visible;
            IList<UICharInfo> chars = gen.characters;
            float ppu = m_TextComponent.pixelsPerUnit;
            int end = LineEndIndex(lines, visible, line);
            for (int i = lines[line].startCharIdx; i < end && i < visible && i < chars.Count; i++)
            {
                float x = chars[i].cursorPos.x / ppu;
                if (point.x - x < x + chars[i].charWidth / ppu - point.x)
                    return i;
            }
            return end;
        }

        // ---- The caret object and its mesh

        protected void RequestCaretRedraw()
        {
            if (IsDestroyed())
                return;
            CanvasRebuildRegistry.RegisterForGraphicRebuild(this);
        }

        public virtual void Rebuild(RebuildStage stage)
        {
            if (stage == RebuildStage.LateBeforeRender)
                UpdateCaretGeometry();
        }

        public virtual void OnLayoutRebuildDone() {}
        public virtual void OnGraphicRebuildDone() {}

        void UpdateCaretGeometry()
        {
            if (!effectiveHideMobileInput)
                return;
            if (m_CaretRenderer == null && m_TextComponent != null)
                CreateCaretObject();
            if (m_CaretRenderer != null)
            {
                FillCaretMesh(caretMesh);
                m_CaretRenderer.SetMesh(caretMesh);
            }
        }

        // A hidden, unsaved sibling drawn behind the text over the same rectangle.
        void CreateCaretObject()
        {
            var caret = new GameObject(transform.name + kCaretObjectSuffix);
            caret.hideFlags = HideFlags.DontSave;
            m_CaretRect = caret.AddComponent<RectTransform>();
            caret.transform.SetParent(m_TextComponent.transform.parent, true);
            caret.transform.SetAsFirstSibling();
            caret.layer = gameObject.layer;
            m_CaretRenderer = caret.AddComponent<CanvasRenderer>();
            m_CaretRenderer.SetMaterial(Graphic.defaultCanvasMaterial, Texture2D.whiteTexture);
            caret.AddComponent<LayoutElement>().ignoreLayout = true;
            SyncCaretRect();
        }

        protected void SyncCaretRect()
        {
            if (m_TextComponent == null || m_CaretRect == null)
                return;
            RectTransform source = m_TextComponent.rectTransform;
            if (m_CaretRect.localPosition != source.localPosition || m_CaretRect.localRotation != source.localRotation ||
                m_CaretRect.localScale != source.localScale || m_CaretRect.anchorMin != source.anchorMin ||
                m_CaretRect.anchorMax != source.anchorMax || m_CaretRect.anchoredPosition != source.anchoredPosition ||
                m_CaretRect.sizeDelta != source.sizeDelta || m_CaretRect.pivot != source.pivot)
            {
                m_CaretRect.localPosition = source.localPosition;
                m_CaretRect.localRotation = source.localRotation;
                m_CaretRect.localScale = source.localScale;
                m_CaretRect.anchorMin = source.anchorMin;
                m_CaretRect.anchorMax = source.anchorMax;
                m_CaretRect.anchoredPosition = source.anchoredPosition;
                m_CaretRect.sizeDelta = source.sizeDelta;
                m_CaretRect.pivot = source.pivot;
            }
        }

        void FillCaretMesh(Mesh mesh)
        {
            using (var helper = new VertexHelper())
            {
                if (m_Focused && m_TextComponent != null)
                {
                    Rect rect = m_TextComponent.rectTransform.rect;
                    Vector2 pivot = Text.AnchorPivot(m_TextComponent.alignment);
                    var reference = new Vector2(Mathf.Lerp(rect.xMin, rect.xMax, pivot.x), Mathf.Lerp(rect.yMin, rect.yMax, pivot.y));
                    Vector2 offset = m_TextComponent.SnapPointToPixels(reference) - reference +
                                     new Vector2(rect.width * pivot.x, rect.height * pivot.y);
                    // What is left is the fraction of a pixel by which the text mesh is shifted.
                    offset.x -= Mathf.Floor(0.5f + offset.x);
                    offset.y -= Mathf.Floor(0.5f + offset.y);
                    if (!holdsTextSelection)
                        BuildCaretQuad(helper, offset);
                    else
                        BuildSelectionQuads(helper, offset);
                }
                helper.WriteToMesh(mesh);
            }
        }

        void CreateCaretQuad()
        {
            m_CaretQuad = new UIVertex[4];
            for (int i = 0; i < 4; i++)
            {
                m_CaretQuad[i] = UIVertex.simpleVert;
                m_CaretQuad[i].uv0 = Vector2.zero;
            }
        }

        void BuildCaretQuad(VertexHelper helper, Vector2 offset)
        {
            if (!m_CaretShown)
                return;
            if (m_CaretQuad == null)
                CreateCaretQuad();
            float w = m_CaretWidth;
            int index = Math.Max(0, anchorIndex - m_VisibleStart);
            TextGenerator gen = m_TextComponent.textGenerator;
            if (gen == null || gen.lineCount == 0)
                return;
            IList<UICharInfo> chars = gen.characters;
            IList<UILineInfo> lines = gen.lines;
            float ppu = m_TextComponent.pixelsPerUnit;
            float x = index < chars.Count ? chars[index].cursorPos.x : 0f;
            x /= ppu;
            float right = m_TextComponent.rectTransform.rect.xMax;
            if (x > right)
                x = right;
            int line = LineOfIndex(index, lines);
            float top = lines[line].topY / ppu;
            float h = lines[line].height / ppu;

            Color32 tint = caretTint;
            SetQuadVertex(0, new Vector3(x, top - h, 0f), tint, offset);
            SetQuadVertex(1, new Vector3(x + w, top - h, 0f), tint, offset);
            SetQuadVertex(2, new Vector3(x + w, top, 0f), tint, offset);
            SetQuadVertex(3, new Vector3(x, top, 0f), tint, offset);
            helper.AddQuadVertices(m_CaretQuad);
            Input.compositionCursorPos = new Vector2(x, Screen.height - top);
        }

        void SetQuadVertex(int i, Vector3 position, Color32 tint, Vector2 offset)
        {
            if (offset != Vector2.zero)
            {
                position.x += offset.x;
                position.y += offset.y;
            }
            m_CaretQuad[i].position = position;
            m_CaretQuad[i].color = tint;
        }

        void BuildSelectionQuads(VertexHelper helper, Vector2 offset)
        {
            int a = Math.Max(0, anchorIndex - m_VisibleStart);
            int b = Math.Max(0, focusIndex - m_VisibleStart);
            int start = Math.Min(a, b);
            int last = Math.Max(a, b) - 1;
            TextGenerator gen = m_TextComponent.textGenerator;
            if (gen == null || gen.lineCount == 0 || start > last)
                return;
            IList<UICharInfo> chars = gen.characters;
            IList<UILineInfo> lines = gen.lines;
            int visible = gen.CountVisibleCharacters();
            float ppu = m_TextComponent.pixelsPerUnit;
            Rect rect = m_TextComponent.rectTransform.rect;
            int line = LineOfIndex(start, lines);
            int lineEnd = LineEndIndex(lines, visible, line);
            UIVertex vertex = UIVertex.simpleVert;
            vertex.uv0 = Vector2.zero;
            vertex.color = (Color32)m_SelectionColor;
            for (int cur = start; cur <= last && cur < chars.Count; cur++)
            {
                if (cur != last && cur != lineEnd)
                    continue;
                if (line >= lines.Count)
                    break;
                float left = chars[start].cursorPos.x / ppu;
                float top = lines[line].topY / ppu;
                float rightEdge = (chars[cur].cursorPos.x + chars[cur].charWidth) / ppu;
                float bottom = top - lines[line].height / ppu;
                if (rightEdge > rect.xMax || rightEdge < rect.xMin)
                    rightEdge = rect.xMax;
                int n = helper.vertexTotal;
                vertex.position = new Vector3(left + offset.x, bottom + offset.y, 0f);
                helper.AddVertex(vertex);
                vertex.position = new Vector3(rightEdge + offset.x, bottom + offset.y, 0f);
                helper.AddVertex(vertex);
                vertex.position = new Vector3(rightEdge + offset.x, top + offset.y, 0f);
                helper.AddVertex(vertex);
                vertex.position = new Vector3(left + offset.x, top + offset.y, 0f);
                helper.AddVertex(vertex);
                helper.AddTriangle(n, n + 1, n + 2);
                helper.AddTriangle(n + 2, n + 3, n);
                start = cur + 1;
                line++;
                lineEnd = LineEndIndex(lines, visible, line);
            }
        }

        // ---- Blinking

        protected void StartCaretBlink()
        {
            if (!m_Focused)
                return;
            if (m_CaretBlinkRate > 0f)
            {
                if (m_BlinkRoutine == null)
                    m_BlinkRoutine = StartCoroutine(BlinkRoutine());
            }
            else
            {
                m_CaretShown = true;
            }
        }

        protected void ShowCaret()
        {
            if (!m_Focused)
                return;
            m_CaretShown = true;
            m_BlinkStart = Time.unscaledTime;
            StartCaretBlink();
        }

        IEnumerator BlinkRoutine()
        {
            m_CaretShown = true;
            yield return null;
            while (m_Focused && m_CaretBlinkRate > 0f)
            {
                float period = 1f / m_CaretBlinkRate;
                bool on = (Time.unscaledTime - m_BlinkStart) % period < period / 2f;
                if (on != m_CaretShown)
                {
                    m_CaretShown = on;
                    if (!holdsTextSelection)
                        RequestCaretRedraw();
                }
                yield return null;
            }
            m_BlinkRoutine = null;
        }
    }
}
