using System;
using VelmoEngine;

namespace VelmoBench
{
    // The frame rows' behaviour: 50 automatic-layout buttons in one column.
    public class FiftyLayoutButtons : ScriptBehaviour
    {
        void OnGUI()
        {
            for (int i = 0; i < 50; i++)
                GUILayout.Button("Tap");
        }
    }

    // RunLayout over a column of 25 rows of 20 items, as a layout event
    // leaves it, and its floor: the same measuring and placing written out
    // for this one tree over plain arrays, making the same style and offset
    // calls (the benchmark counts both).
    public static class GUILayoutLoop
    {
        const int kRows = 25;
        const int kColumns = 20;
        const int kItems = kRows * kColumns;
        const float kRowSpacing = 2f;
        const int kScreenWidth = 640;
        const int kScreenHeight = 720;

        static GUILayoutContainer s_Top;
        static GUILayoutContainer s_Free;
        static readonly GUILayoutContainer[] s_Rows = new GUILayoutContainer[kRows];
        static readonly GUILayoutItem[] s_Items = new GUILayoutItem[kItems];
        // The containers' stretch as made: each pass starts from a fresh tree's measures.
        static readonly int[] s_MadeStretchWidth = new int[kRows + 1];
        static readonly int[] s_MadeStretchHeight = new int[kRows + 1];

        // The floor's inputs (what the items hold) and its results.
        static GUIStyle s_TopStyle;
        static readonly GUIStyle[] s_RowStyle = new GUIStyle[kRows];
        static readonly RectOffset[] s_ItemMargin = new RectOffset[kItems];
        static readonly float[] s_MinW = new float[kItems], s_MaxW = new float[kItems];
        static readonly float[] s_MinH = new float[kItems], s_MaxH = new float[kItems];
        static readonly int[] s_StretchW = new int[kItems], s_StretchH = new int[kItems];
        static RectOffset s_TopMargin;
        static int s_TopStretchW, s_TopStretchH;
        static readonly GUIStyle[] s_ItemStyle = new GUIStyle[kItems];
        static readonly RectOffset[] s_RowMargin = new RectOffset[kRows];
        static readonly float[] s_RowChildMinW = new float[kRows], s_RowChildMaxW = new float[kRows];
        static readonly float[] s_RowMinW = new float[kRows], s_RowMaxW = new float[kRows];
        static readonly float[] s_RowMinH = new float[kRows], s_RowMaxH = new float[kRows];
        static readonly int[] s_RowStretchCountX = new int[kRows];
        static readonly int[] s_RowStretchW = new int[kRows], s_RowStretchH = new int[kRows];
        static readonly Rect[] s_RowRect = new Rect[kRows];
        static readonly Rect[] s_ItemRect = new Rect[kItems];

        static GUIStyle ItemStyle(int margin, int vertical, bool stretch)
        {
            var style = new GUIStyle();
            style.margin = new RectOffset(margin, margin, vertical, vertical);
            style.stretchWidth = stretch;
            style.stretchHeight = false;
            return style;
        }

        // Builds both; throws unless the floor places every row and item where RunLayout does.
        public static void Setup()
        {
            GUIStyle[] styles = { ItemStyle(4, 4, true), ItemStyle(4, 2, false), ItemStyle(6, 3, false) };
            s_Top = new GUILayoutContainer();
            s_Top.style = GUIStyle.none;
            s_Top.isVertical = true;
            s_TopStyle = s_Top.style;
            s_TopMargin = new RectOffset();
            for (int r = 0; r < kRows; r++)
            {
                var row = new GUILayoutContainer();
                row.style = GUIStyle.none;
                row.isVertical = false;
                row.spacing = kRowSpacing;
                s_Top.AddItem(row);
                s_Rows[r] = row;
                s_RowStyle[r] = row.style;
                s_RowMargin[r] = new RectOffset();
                for (int c = 0; c < kColumns; c++)
                {
                    int i = r * kColumns + c;
                    GUIStyle style = styles[(r + c) % styles.Length];
                    float min = 16f + (c % 5) * 2f + (r % 2) * 0.5f;
                    float height = 18f + (c % 3);
                    var item = new GUILayoutItem(min, min + 12f, height, height + (c % 2) * 4f, style, null);
                    row.AddItem(item);
                    s_Items[i] = item;
                    s_ItemStyle[i] = style;
                    s_ItemMargin[i] = style.margin;
                    s_MinW[i] = item.minWidth;
                    s_MaxW[i] = item.maxWidth;
                    s_MinH[i] = item.minHeight;
                    s_MaxH[i] = item.maxHeight;
                    s_StretchW[i] = item.stretchWidth;
                    s_StretchH[i] = item.stretchHeight;
                }
            }
            s_Free = new GUILayoutContainer();
            for (int r = 0; r < kRows; r++)
            {
                s_MadeStretchWidth[r] = s_Rows[r].stretchWidth;
                s_MadeStretchHeight[r] = s_Rows[r].stretchHeight;
            }
            s_MadeStretchWidth[kRows] = s_Top.stretchWidth;
            s_MadeStretchHeight[kRows] = s_Top.stretchHeight;

            RunLayoutPass(1);
            Floor(1);
            for (int r = 0; r < kRows; r++)
                Same("row " + r, s_Rows[r].rect, s_RowRect[r]);
            if (s_Top.stretchWidth != s_TopStretchW || s_Top.stretchHeight != s_TopStretchH)
                throw new InvalidOperationException("the floor's column stretch differs from RunLayout's");
            for (int i = 0; i < kItems; i++)
                Same("item " + i, s_Items[i].rect, s_ItemRect[i]);
            // Some rows stretch and every row lies between its minimum and
            // maximum, so the placing takes both of its roads.
            if (!(s_RowMinW[0] < kScreenWidth && kScreenWidth < s_RowMaxW[0]))
                throw new InvalidOperationException("the screen is not between the rows' minimum and maximum");
        }

        static void Same(string what, Rect run, Rect floor)
        {
            if (run != floor)
                throw new InvalidOperationException(what + ": RunLayout placed " + run + ", the floor " + floor);
        }

        static void Reset(GUILayoutContainer container, int index)
        {
            container.minWidth = container.maxWidth = container.minHeight = container.maxHeight = 0f;
            container.stretchWidth = s_MadeStretchWidth[index];
            container.stretchHeight = s_MadeStretchHeight[index];
        }

        // RunLayout on the tree; returns the items placed.
        public static int RunLayoutPass(int count)
        {
            GUILayoutUtility.screenWidth = () => kScreenWidth;
            GUILayoutUtility.screenHeight = () => kScreenHeight;
            GUILayoutUtility.current.topContainer = s_Top;
            GUILayoutUtility.current.freeContainers = s_Free;
            for (int pass = 0; pass < count; pass++)
            {
                for (int r = 0; r < kRows; r++)
                    Reset(s_Rows[r], r);
                Reset(s_Top, kRows);
                GUILayoutUtility.RunLayout();
            }
            return count * kItems;
        }

        // The run tests each child against the spacer style (spaces take no
        // margins); this tree has none, so the floor has one road.
        static void NoSpace(GUIStyle style, GUIStyle spacer)
        {
            if (ReferenceEquals(style, spacer))
                throw new InvalidOperationException("the floor's tree has no spaces");
        }

        static float Clamp(float value, float low, float high)
        {
            if (value < low)
                return low;
            return value > high ? high : value;
        }

        // The floor; returns the items placed.
        public static int Floor(int count)
        {
            for (int pass = 0; pass < count; pass++)
            {
                float topMinW, topMaxW;
                MeasureWidths(out topMinW, out topMaxW);
                float width = Math.Min((float)GUILayoutUtility.screenWidth() / GUIUtility.pixelsPerPoint, topMaxW);
                PlaceRowsHorizontally(width);
                float topMinH, topMaxH, childMinH, childMaxH;
                int stretchCountY;
                MeasureHeights(out topMinH, out topMaxH, out childMinH, out childMaxH, out stretchCountY);
                float height = Math.Min((float)GUILayoutUtility.screenHeight() / GUIUtility.pixelsPerPoint, topMaxH);
                PlaceRowsVertically(height, childMinH, childMaxH, stretchCountY);
            }
            return count * kItems;
        }

        // Each row sums its items' widths and collapsed margins; the column
        // takes the widest row with its margins.
        static void MeasureWidths(out float topMin, out float topMax)
        {
            GUIStyle columnSpacer = GUILayoutUtility.spacerStyle;
            float columnMin = 0f, columnMax = 0f;
            int columnStretch = 0, leadMin = 0, trailMin = 0;
            for (int r = 0; r < kRows; r++)
            {
                GUIStyle spacer = GUILayoutUtility.spacerStyle;
                float childMin = 0f, childMax = 0f;
                int stretchCount = 0, lastTrail = 0;
                int first = r * kColumns;
                for (int i = first; i < first + kColumns; i++)
                {
                    RectOffset m = s_ItemMargin[i];
                    NoSpace(s_ItemStyle[i], spacer);
                    float gap = i == first ? 0 : Math.Max(lastTrail, m.left);
                    childMin += gap + (s_MinW[i] + kRowSpacing);
                    childMax += gap + (s_MaxW[i] + kRowSpacing);
                    lastTrail = m.right;
                    stretchCount += s_StretchW[i];
                }
                childMin -= kRowSpacing;
                childMax -= kRowSpacing;
                RectOffset rowMargin = s_RowMargin[r];
                rowMargin.left = s_ItemMargin[first].left;
                rowMargin.right = lastTrail;
                GUIStyle rowStyle = s_RowStyle[r];
                int stretch = s_MadeStretchWidth[r] + stretchCount + (rowStyle.stretchWidth ? 1 : 0);
                float min = Math.Max(0f, childMin), max = Math.Max(childMax, min);
                if (rowStyle.fixedWidth != 0f)
                    throw new InvalidOperationException("the floor's rows have no fixed width");
                s_RowChildMinW[r] = childMin;
                s_RowChildMaxW[r] = childMax;
                s_RowStretchCountX[r] = stretchCount;
                s_RowMinW[r] = min;
                s_RowMaxW[r] = max;
                s_RowStretchW[r] = stretch;

                RectOffset outer = s_RowMargin[r];
                NoSpace(rowStyle, columnSpacer);
                if (r == 0)
                {
                    leadMin = outer.left;
                    trailMin = outer.right;
                }
                else
                {
                    leadMin = Math.Min(outer.left, leadMin);
                    trailMin = Math.Min(outer.right, trailMin);
                }
                float margins = outer.horizontal;
                columnMin = Math.Max(min + margins, columnMin);
                columnMax = Math.Max(max + margins, columnMax);
                columnStretch += stretch;
            }
            columnMin -= leadMin + trailMin;
            columnMax -= leadMin + trailMin;
            s_TopMargin.left = leadMin;
            s_TopMargin.right = trailMin;
            s_TopStretchW = s_MadeStretchWidth[kRows] + columnStretch + (s_TopStyle.stretchWidth ? 1 : 0);
            topMin = Math.Max(0f, columnMin);
            topMax = Math.Max(columnMax, topMin);
            if (s_TopStyle.fixedWidth != 0f)
                throw new InvalidOperationException("the floor's column has no fixed width");
        }

        // The column gives each row its width less the row's margins (or the
        // clamped width when the row does not stretch); each row lerps its
        // items between their limits and hands out the surplus.
        static void PlaceRowsHorizontally(float width)
        {
            float start = 0f - s_TopMargin.left;
            float full = width + s_TopMargin.horizontal;
            for (int r = 0; r < kRows; r++)
            {
                RectOffset outer = s_RowMargin[r];
                float inner = full - outer.horizontal;
                float x = start + outer.left;
                float w = s_RowStretchW[r] != 0 ? inner : Clamp(inner, s_RowMinW[r], s_RowMaxW[r]);
                s_RowRect[r].x = x;
                s_RowRect[r].width = w;

                GUIStyle spacer = GUILayoutUtility.spacerStyle;
                float childMin = s_RowChildMinW[r], childMax = s_RowChildMaxW[r];
                float available = w - kRowSpacing * (kColumns - 1);
                float t = 0f;
                if (childMin != childMax)
                    t = Mathf.Clamp01((available - childMin) / (childMax - childMin));
                float extra = 0f;
                if (available > childMax && s_RowStretchCountX[r] >= 1)
                    extra = (available - childMax) / s_RowStretchCountX[r];
                int lastTrail = 0;
                float running = x;
                int first = r * kColumns;
                for (int i = first; i < first + kColumns; i++)
                {
                    float size = Mathf.Lerp(s_MinW[i], s_MaxW[i], t) + extra * s_StretchW[i];
                    RectOffset m = s_ItemMargin[i];
                    NoSpace(s_ItemStyle[i], spacer);
                    int lead = i == first ? 0 : m.left;
                    running += Math.Max(lastTrail, lead);
                    lastTrail = m.right;
                    s_ItemRect[i].x = Mathf.RoundToInt(running);
                    s_ItemRect[i].width = Mathf.RoundToInt(size);
                    running += size + kRowSpacing;
                }
            }
        }

        // Each row takes its tallest item; the column sums its rows with
        // collapsed margins.
        static void MeasureHeights(out float topMin, out float topMax, out float columnMin, out float columnMax,
                                   out int columnStretch)
        {
            GUIStyle columnSpacer = GUILayoutUtility.spacerStyle;
            columnMin = 0f;
            columnMax = 0f;
            columnStretch = 0;
            int lastTrailOfRows = 0;
            for (int r = 0; r < kRows; r++)
            {
                GUIStyle spacer = GUILayoutUtility.spacerStyle;
                float childMin = 0f, childMax = 0f;
                int stretchCount = 0, leadMin = 0, trailMin = 0;
                int first = r * kColumns;
                for (int i = first; i < first + kColumns; i++)
                {
                    RectOffset m = s_ItemMargin[i];
                    NoSpace(s_ItemStyle[i], spacer);
                    if (i == first)
                    {
                        leadMin = m.top;
                        trailMin = m.bottom;
                    }
                    else
                    {
                        leadMin = Math.Min(m.top, leadMin);
                        trailMin = Math.Min(m.bottom, trailMin);
                    }
                    childMin = Math.Max(s_MinH[i], childMin);
                    childMax = Math.Max(s_MaxH[i], childMax);
                    stretchCount += s_StretchH[i];
                }
                RectOffset rowMargin = s_RowMargin[r];
                rowMargin.top = leadMin;
                rowMargin.bottom = trailMin;
                GUIStyle rowStyle = s_RowStyle[r];
                int stretch = s_MadeStretchHeight[r] + stretchCount + (rowStyle.stretchHeight ? 1 : 0);
                float min = Math.Max(0f, childMin), max = Math.Max(childMax, min);
                if (rowStyle.fixedHeight != 0f)
                    throw new InvalidOperationException("the floor's rows have no fixed height");
                s_RowMinH[r] = min;
                s_RowMaxH[r] = max;
                s_RowStretchH[r] = stretch;

                RectOffset outer = s_RowMargin[r];
                NoSpace(rowStyle, columnSpacer);
                float gap = r == 0 ? 0 : Math.Max(lastTrailOfRows, outer.top);
                columnMin += gap + min;
                columnMax += gap + max;
                lastTrailOfRows = outer.bottom;
                columnStretch += stretch;
            }
            s_TopMargin.top = s_RowMargin[0].top;
            s_TopMargin.bottom = lastTrailOfRows;
            s_TopStretchH = s_MadeStretchHeight[kRows] + columnStretch + (s_TopStyle.stretchHeight ? 1 : 0);
            topMin = Math.Max(0f, columnMin);
            topMax = Math.Max(columnMax, topMin);
            if (s_TopStyle.fixedHeight != 0f)
                throw new InvalidOperationException("the floor's column has no fixed height");
        }

        // The column lerps its rows between their limits; each row gives its
        // items its height less their margins, clamped unless they stretch.
        static void PlaceRowsVertically(float height, float childMin, float childMax, int stretchCount)
        {
            GUIStyle columnSpacer = GUILayoutUtility.spacerStyle;
            float t = 0f;
            if (childMin != childMax)
                t = Mathf.Clamp01((height - childMin) / (childMax - childMin));
            float extra = 0f;
            if (height > childMax && stretchCount >= 1)
                extra = (height - childMax) / stretchCount;
            int lastTrail = 0;
            float running = 0f;
            for (int r = 0; r < kRows; r++)
            {
                float size = Mathf.Lerp(s_RowMinH[r], s_RowMaxH[r], t) + extra * s_RowStretchH[r];
                RectOffset outer = s_RowMargin[r];
                NoSpace(s_RowStyle[r], columnSpacer);
                int lead = r == 0 ? 0 : outer.top;
                running += Math.Max(lastTrail, lead);
                lastTrail = outer.bottom;
                float y = Mathf.RoundToInt(running);
                float h = Mathf.RoundToInt(size);
                running += size;
                s_RowRect[r].y = y;
                s_RowRect[r].height = h;

                float start = y - outer.top;
                float full = h + outer.vertical;
                int first = r * kColumns;
                for (int i = first; i < first + kColumns; i++)
                {
                    RectOffset m = s_ItemMargin[i];
                    float inner = full - m.vertical;
                    s_ItemRect[i].y = start + m.top;
                    s_ItemRect[i].height = s_StretchH[i] != 0 ? inner : Clamp(inner, s_MinH[i], s_MaxH[i]);
                }
            }
        }
    }
}
