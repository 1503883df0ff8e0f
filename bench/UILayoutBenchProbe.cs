using System.Collections.Generic;
using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoBench
{
    // One layout pass (LayoutRebuildJob.RebuildImmediately) over a vertical
    // group of 100 horizontal groups of 10 children with layout elements,
    // its floor, and the floor's arithmetic alone.
    public static class UILayoutLoop
    {
        const int kRows = 100;
        const int kColumns = 10;
        const float kSpacing = 4f;
        const int kPadding = 2;
        const float kMin = 20f;
        const float kPreferred = 60f;

        static RectTransform s_Root;
        static VerticalLayoutGroup s_Column;
        static readonly RectTransform[] s_Rows = new RectTransform[kRows];
        static readonly HorizontalLayoutGroup[] s_RowGroups = new HorizontalLayoutGroup[kRows];
        static readonly RectTransform[] s_Cells = new RectTransform[kRows * kColumns];
        static readonly LayoutElement[] s_Elements = new LayoutElement[kRows * kColumns];
        static readonly List<Component> s_Components = new List<Component>();

        // The floor's totals: per row and axis, then the column's.
        static readonly float[] s_RowMin = new float[kRows * 2];
        static readonly float[] s_RowPreferred = new float[kRows * 2];
        static readonly float[] s_RowFlexible = new float[kRows * 2];
        static readonly float[] s_ColumnMin = new float[2];
        static readonly float[] s_ColumnPreferred = new float[2];
        static readonly float[] s_ColumnFlexible = new float[2];
        // The arithmetic row's inputs and outputs.
        static readonly float[] s_CellMin = new float[kRows * kColumns * 2];
        static readonly float[] s_CellPreferred = new float[kRows * kColumns * 2];
        static readonly float[] s_CellFlexible = new float[kRows * kColumns * 2];
        static readonly float[] s_RowSize = new float[kRows * 2];
        static readonly float[] s_Placed = new float[(kRows + kRows * kColumns) * 4];
        static float s_RootWidth, s_RootHeight;

        public static void Setup()
        {
            var rootObject = new GameObject("Layout Root");
            s_Root = rootObject.AddComponent<RectTransform>();
            s_Root.sizeDelta = new Vector2(1000f, 3000f);
            s_Column = rootObject.AddComponent<VerticalLayoutGroup>();
            s_Column.padding = new RectOffset(kPadding, kPadding, kPadding, kPadding);
            s_Column.spacing = kSpacing;
            for (int r = 0; r < kRows; r++)
            {
                var rowObject = new GameObject("row " + r);
                RectTransform row = rowObject.AddComponent<RectTransform>();
                row.SetParent(s_Root, false);
                HorizontalLayoutGroup group = rowObject.AddComponent<HorizontalLayoutGroup>();
                group.padding = new RectOffset(kPadding, kPadding, kPadding, kPadding);
                group.spacing = kSpacing;
                s_Rows[r] = row;
                s_RowGroups[r] = group;
                for (int c = 0; c < kColumns; c++)
                {
                    var cellObject = new GameObject("cell " + c);
                    RectTransform cell = cellObject.AddComponent<RectTransform>();
                    cell.SetParent(row, false);
                    LayoutElement element = cellObject.AddComponent<LayoutElement>();
                    element.minWidth = element.minHeight = kMin + c;
                    element.preferredWidth = element.preferredHeight = kPreferred + c;
                    s_Cells[r * kColumns + c] = cell;
                    s_Elements[r * kColumns + c] = element;
                }
            }
            Rect rootRect = s_Root.rect;
            s_RootWidth = rootRect.width;
            s_RootHeight = rootRect.height;
            for (int i = 0; i < kRows * kColumns; i++)
            {
                for (int axis = 0; axis < 2; axis++)
                {
                    s_CellMin[i * 2 + axis] = kMin + i % kColumns;
                    s_CellPreferred[i * 2 + axis] = kPreferred + i % kColumns;
                    s_CellFlexible[i * 2 + axis] = 1f;
                }
            }
            RebuildPass(2);
            Floor(2);
            Arithmetic(2);
        }

        // The layout pass; returns the cells laid out.
        public static int RebuildPass(int count)
        {
            for (int pass = 0; pass < count; pass++)
                LayoutRebuildJob.RebuildImmediately(s_Root);
            return count * kRows * kColumns;
        }

        // What the pass cannot avoid, in plain loops, for R = the root, 100
        // rows and 1,000 cells (Q a component query, A an active test, C a
        // child count, G a child read, P a padding read, RR a rectangle read,
        // S the inset-and-size placement: 5 rectangle reads and 4 writes):
        // - each size pass (two): R: Q A C 100G; each row: Q A C 10G; each
        //   cell: Q A C;
        // - each apply pass (two): R and each row: Q A C and their G; each
        //   cell: Q (no driver: the walk stops);
        // - the child collection (horizontal size pass): R and each row: C,
        //   then per child G, its game object, activeInHierarchy and Q;
        // - each computation (four per group): P, then per child four
        //   resolutions of Q A (min, min and preferred, flexible);
        // - each arrangement (four per group): RR and P, then per child four
        //   resolutions and S; across the axis also 2 P and RR per child for
        //   the aligned start.
        public static int Floor(int count)
        {
            for (int pass = 0; pass < count; pass++)
            {
                SizeWalk(true);
                ApplyWalk(0);
                SizeWalk(false);
                ApplyWalk(1);
            }
            return count * kRows * kColumns;
        }

        static void QueryProviders(RectTransform rect)
        {
            rect.GetComponents(typeof(ILayoutSizeProvider), s_Components);
            if (!((Behaviour)s_Components[0]).isActiveAndEnabled)
                s_Components.Clear();
        }

        static void QueryDrivers(RectTransform rect)
        {
            rect.GetComponents(typeof(ILayoutDriver), s_Components);
            if (s_Components.Count > 0 && !((Behaviour)s_Components[0]).isActiveAndEnabled)
                s_Components.Clear();
        }

        // One resolution: the query and the active test of the one provider.
        static float Resolve(RectTransform rect, float value)
        {
            rect.GetComponents(typeof(ILayoutSizeProvider), s_Components);
            return ((Behaviour)s_Components[0]).isActiveAndEnabled && value >= 0f ? value : 0f;
        }

        static void Collect(RectTransform rect)
        {
            int children = rect.childCount;
            for (int i = 0; i < children; i++)
            {
                Transform child = rect.GetChild(i);
                if (!child.gameObject.activeInHierarchy)
                    continue;
                child.GetComponents(typeof(ILayoutExclusion), s_Components);
            }
        }

        static void SizeWalk(bool horizontal)
        {
            int axis = horizontal ? 0 : 1;
            QueryProviders(s_Root);
            int rows = s_Root.childCount;
            for (int r = 0; r < rows; r++)
            {
                RectTransform row = (RectTransform)s_Root.GetChild(r);
                QueryProviders(row);
                int cells = row.childCount;
                for (int c = 0; c < cells; c++)
                {
                    RectTransform cell = (RectTransform)row.GetChild(c);
                    QueryProviders(cell);
                    int none = cell.childCount;
                }
                if (horizontal)
                    Collect(row);
                // A row along its main axis for the width, across for the height.
                float padding = horizontal ? s_RowGroups[r].padding.horizontal : s_RowGroups[r].padding.vertical;
                float totalMin = padding, totalPreferred = padding, totalFlexible = 0f;
                for (int c = 0; c < kColumns; c++)
                {
                    RectTransform cell = s_Cells[r * kColumns + c];
                    LayoutElement e = s_Elements[r * kColumns + c];
                    float min = Resolve(cell, horizontal ? e.minWidth : e.minHeight);
                    float preferred = Mathf.Max(Resolve(cell, horizontal ? e.minWidth : e.minHeight), Resolve(cell, horizontal ? e.preferredWidth : e.preferredHeight));
                    float flexible = Mathf.Max(Resolve(cell, horizontal ? e.flexibleWidth : e.flexibleHeight), 1f);
                    if (horizontal)
                    {
                        totalMin += min + kSpacing;
                        totalPreferred += preferred + kSpacing;
                        totalFlexible += flexible;
                    }
                    else
                    {
                        totalMin = Mathf.Max(min + padding, totalMin);
                        totalPreferred = Mathf.Max(preferred + padding, totalPreferred);
                        totalFlexible = Mathf.Max(flexible, totalFlexible);
                    }
                }
                if (horizontal)
                {
                    totalMin -= kSpacing;
                    totalPreferred -= kSpacing;
                }
                s_RowMin[r * 2 + axis] = totalMin;
                s_RowPreferred[r * 2 + axis] = Mathf.Max(totalMin, totalPreferred);
                s_RowFlexible[r * 2 + axis] = totalFlexible;
            }
            if (horizontal)
                Collect(s_Root);
            // The column across its rows for the width, along them for the height.
            float columnPadding = horizontal ? s_Column.padding.horizontal : s_Column.padding.vertical;
            float cMin = columnPadding, cPreferred = columnPadding, cFlexible = 0f;
            for (int r = 0; r < kRows; r++)
            {
                RectTransform row = s_Rows[r];
                float min = Resolve(row, s_RowMin[r * 2 + axis]);
                float preferred = Mathf.Max(Resolve(row, s_RowMin[r * 2 + axis]), Resolve(row, s_RowPreferred[r * 2 + axis]));
                float flexible = Mathf.Max(Resolve(row, s_RowFlexible[r * 2 + axis]), 1f);
                if (horizontal)
                {
                    cMin = Mathf.Max(min + columnPadding, cMin);
                    cPreferred = Mathf.Max(preferred + columnPadding, cPreferred);
                    cFlexible = Mathf.Max(flexible, cFlexible);
                }
                else
                {
                    cMin += min + kSpacing;
                    cPreferred += preferred + kSpacing;
                    cFlexible += flexible;
                }
            }
            if (!horizontal)
            {
                cMin -= kSpacing;
                cPreferred -= kSpacing;
            }
            s_ColumnMin[axis] = cMin;
            s_ColumnPreferred[axis] = Mathf.Max(cMin, cPreferred);
            s_ColumnFlexible[axis] = cFlexible;
        }

        static void ApplyWalk(int axis)
        {
            QueryDrivers(s_Root);
            // The column: its rows across (width) or along (height).
            Arrange(s_Root, s_Column.padding, axis, axis == 1, s_ColumnMin[axis], s_ColumnPreferred[axis], s_ColumnFlexible[axis], -1);
            int rows = s_Root.childCount;
            for (int r = 0; r < rows; r++)
            {
                RectTransform row = (RectTransform)s_Root.GetChild(r);
                QueryDrivers(row);
                Arrange(row, s_RowGroups[r].padding, axis, axis == 0, s_RowMin[r * 2 + axis], s_RowPreferred[r * 2 + axis], s_RowFlexible[r * 2 + axis], r);
                int cells = row.childCount;
                for (int c = 0; c < cells; c++)
                    QueryDrivers((RectTransform)row.GetChild(c));
            }
        }

        // Children of the column (row -1) are the rows, of a row its cells.
        static void Arrange(RectTransform rect, RectOffset padding, int axis, bool mainAxis, float totalMin, float totalPreferred, float totalFlexible, int row)
        {
            float size = rect.rect.size[axis];
            int children = row < 0 ? kRows : kColumns;
            if (!mainAxis)
            {
                float inner = size - (axis == 0 ? padding.horizontal : padding.vertical);
                for (int i = 0; i < children; i++)
                {
                    RectTransform child;
                    float min, preferred, flexible;
                    ChildSizes(row, i, axis, out child, out min, out preferred, out flexible);
                    float max = flexible > 0f ? size : preferred;
                    float childSize = inner < min ? min : (inner > max ? max : inner);
                    float required = childSize + (axis == 0 ? padding.horizontal : padding.vertical);
                    float surplus = rect.rect.size[axis] - required;
                    float start = (axis == 0 ? padding.left : padding.top) + surplus * 0f;
                    child.SetEdgeInsetAndSize(axis == 0 ? RectTransform.RectEdge.Left : RectTransform.RectEdge.Top, start, childSize);
                }
                return;
            }
            float pos = axis == 0 ? padding.left : padding.top;
            float t = totalMin != totalPreferred ? Mathf.Clamp01((size - totalMin) / (totalPreferred - totalMin)) : 0f;
            float f = size > totalPreferred && totalFlexible > 0f ? (size - totalPreferred) / totalFlexible : 0f;
            for (int i = 0; i < children; i++)
            {
                RectTransform child;
                float min, preferred, flexible;
                ChildSizes(row, i, axis, out child, out min, out preferred, out flexible);
                float childSize = min + (preferred - min) * t + flexible * f;
                child.SetEdgeInsetAndSize(axis == 0 ? RectTransform.RectEdge.Left : RectTransform.RectEdge.Top, pos, childSize);
                pos += childSize + kSpacing;
            }
        }

        static void ChildSizes(int row, int i, int axis, out RectTransform child, out float min, out float preferred, out float flexible)
        {
            if (row < 0)
            {
                child = s_Rows[i];
                min = Resolve(child, s_RowMin[i * 2 + axis]);
                preferred = Mathf.Max(Resolve(child, s_RowMin[i * 2 + axis]), Resolve(child, s_RowPreferred[i * 2 + axis]));
                flexible = Mathf.Max(Resolve(child, s_RowFlexible[i * 2 + axis]), 1f);
                return;
            }
            child = s_Cells[row * kColumns + i];
            LayoutElement e = s_Elements[row * kColumns + i];
            min = Resolve(child, axis == 0 ? e.minWidth : e.minHeight);
            preferred = Mathf.Max(Resolve(child, axis == 0 ? e.minWidth : e.minHeight), Resolve(child, axis == 0 ? e.preferredWidth : e.preferredHeight));
            flexible = Mathf.Max(Resolve(child, axis == 0 ? e.flexibleWidth : e.flexibleHeight), 1f);
        }

        // The same totals and positions from stored sizes, without an engine
        // call; returns the cells placed.
        public static int Arithmetic(int count)
        {
            for (int pass = 0; pass < count; pass++)
            {
                for (int axis = 0; axis < 2; axis++)
                {
                    float cMin = 2 * kPadding, cPreferred = 2 * kPadding, cFlexible = 0f;
                    for (int r = 0; r < kRows; r++)
                    {
                        float totalMin = 2 * kPadding, totalPreferred = 2 * kPadding, totalFlexible = 0f;
                        for (int c = 0; c < kColumns; c++)
                        {
                            int k = (r * kColumns + c) * 2 + axis;
                            float min = s_CellMin[k], preferred = Mathf.Max(min, s_CellPreferred[k]), flexible = Mathf.Max(s_CellFlexible[k], 1f);
                            if (axis == 0)
                            {
                                totalMin += min + kSpacing;
                                totalPreferred += preferred + kSpacing;
                                totalFlexible += flexible;
                            }
                            else
                            {
                                totalMin = Mathf.Max(min + 2 * kPadding, totalMin);
                                totalPreferred = Mathf.Max(preferred + 2 * kPadding, totalPreferred);
                                totalFlexible = Mathf.Max(flexible, totalFlexible);
                            }
                        }
                        if (axis == 0)
                        {
                            totalMin -= kSpacing;
                            totalPreferred -= kSpacing;
                        }
                        s_RowMin[r * 2 + axis] = totalMin;
                        s_RowPreferred[r * 2 + axis] = Mathf.Max(totalMin, totalPreferred);
                        s_RowFlexible[r * 2 + axis] = totalFlexible;
                        if (axis == 0)
                        {
                            cMin = Mathf.Max(totalMin + 2 * kPadding, cMin);
                            cPreferred = Mathf.Max(totalPreferred + 2 * kPadding, cPreferred);
                            cFlexible = Mathf.Max(Mathf.Max(totalFlexible, 1f), cFlexible);
                        }
                        else
                        {
                            cMin += totalMin + kSpacing;
                            cPreferred += totalPreferred + kSpacing;
                            cFlexible += Mathf.Max(totalFlexible, 1f);
                        }
                    }
                    float rootSize = axis == 0 ? s_RootWidth : s_RootHeight;
                    // The rows: across the column for the width, along it for the height.
                    float pos = kPadding;
                    float t = cMin != cPreferred ? Mathf.Clamp01((rootSize - cMin) / (cPreferred - cMin)) : 0f;
                    float f = rootSize > cPreferred && cFlexible > 0f ? (rootSize - cPreferred) / cFlexible : 0f;
                    for (int r = 0; r < kRows; r++)
                    {
                        float min = s_RowMin[r * 2 + axis], preferred = s_RowPreferred[r * 2 + axis], flexible = Mathf.Max(s_RowFlexible[r * 2 + axis], 1f);
                        float rowSize;
                        if (axis == 0)
                        {
                            float inner = rootSize - 2 * kPadding;
                            float max = flexible > 0f ? rootSize : preferred;
                            rowSize = inner < min ? min : (inner > max ? max : inner);
                            s_Placed[r * 4] = kPadding;
                        }
                        else
                        {
                            rowSize = min + (preferred - min) * t + flexible * f;
                            s_Placed[r * 4 + 1] = pos;
                            pos += rowSize + kSpacing;
                        }
                        s_RowSize[r * 2 + axis] = rowSize;
                        s_Placed[r * 4 + 2 + axis] = rowSize;
                    }
                    // The cells: along each row for the width, across it for the height.
                    for (int r = 0; r < kRows; r++)
                    {
                        float rowSize = s_RowSize[r * 2 + axis];
                        float rt = s_RowMin[r * 2 + axis] != s_RowPreferred[r * 2 + axis]
                            ? Mathf.Clamp01((rowSize - s_RowMin[r * 2 + axis]) / (s_RowPreferred[r * 2 + axis] - s_RowMin[r * 2 + axis])) : 0f;
                        float rf = rowSize > s_RowPreferred[r * 2 + axis] && s_RowFlexible[r * 2 + axis] > 0f
                            ? (rowSize - s_RowPreferred[r * 2 + axis]) / s_RowFlexible[r * 2 + axis] : 0f;
                        float cellPos = kPadding;
                        for (int c = 0; c < kColumns; c++)
                        {
                            int k = (r * kColumns + c) * 2 + axis;
                            float min = s_CellMin[k], preferred = Mathf.Max(min, s_CellPreferred[k]), flexible = Mathf.Max(s_CellFlexible[k], 1f);
                            float cellSize;
                            int slot = (kRows + r * kColumns + c) * 4;
                            if (axis == 0)
                            {
                                cellSize = min + (preferred - min) * rt + flexible * rf;
                                s_Placed[slot] = cellPos;
                                cellPos += cellSize + kSpacing;
                            }
                            else
                            {
                                float inner = rowSize - 2 * kPadding;
                                float max = flexible > 0f ? rowSize : preferred;
                                cellSize = inner < min ? min : (inner > max ? max : inner);
                                s_Placed[slot + 1] = kPadding;
                            }
                            s_Placed[slot + 2 + axis] = cellSize;
                        }
                    }
                }
            }
            return count * kRows * kColumns;
        }
    }
}
