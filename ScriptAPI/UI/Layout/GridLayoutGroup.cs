using VelmoEngine;

namespace VelmoEngine.UI
{
    // Column = value % 2 (1 right), row = value / 2 (1 lower).
    public enum GridCorner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 }
    // The axis filled first.
    public enum GridAxis { Horizontal = 0, Vertical = 1 }
    public enum GridConstraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 }

    // Children in cells of one size, filling rows or columns from a corner,
    // with an optional fixed number of columns or rows.
    [ComponentMenu("Layout/Grid Layout Group", 152)]
    public class GridLayoutGroup : LayoutGroupBase
    {
        // Anchors and size delta.
        const int kDrivenCellSize = 0x3F06;

        [SerializeField] protected GridCorner m_StartCorner = GridCorner.UpperLeft;
        [SerializeField] protected GridAxis m_StartAxis = GridAxis.Horizontal;
        [SerializeField] protected Vector2 m_CellSize = new Vector2(100f, 100f);
        [SerializeField] protected Vector2 m_Spacing = Vector2.zero;
        [SerializeField] protected GridConstraint m_Constraint = GridConstraint.Flexible;
        [SerializeField] protected int m_ConstraintCount = 2;

        protected GridLayoutGroup() {}

        public GridCorner startCorner
        {
            get { return m_StartCorner; }
            set { SetPropertyAndDirty(ref m_StartCorner, value); }
        }

        public GridAxis startAxis
        {
            get { return m_StartAxis; }
            set { SetPropertyAndDirty(ref m_StartAxis, value); }
        }

        public Vector2 cellSize
        {
            get { return m_CellSize; }
            set { SetPropertyAndDirty(ref m_CellSize, value); }
        }

        public Vector2 spacing
        {
            get { return m_Spacing; }
            set { SetPropertyAndDirty(ref m_Spacing, value); }
        }

        public GridConstraint constraint
        {
            get { return m_Constraint; }
            set { SetPropertyAndDirty(ref m_Constraint, value); }
        }

        // At least 1.
        public int constraintCount
        {
            get { return m_ConstraintCount; }
            set { SetPropertyAndDirty(ref m_ConstraintCount, Mathf.Max(1, value)); }
        }

        public override void ComputeHorizontalInput()
        {
            base.ComputeHorizontalInput();
            int count = layoutChildren.Count;
            int minColumns, preferredColumns;
            if (m_Constraint == GridConstraint.FixedColumnCount)
            {
                minColumns = preferredColumns = m_ConstraintCount;
            }
            else if (m_Constraint == GridConstraint.FixedRowCount)
            {
                minColumns = preferredColumns = Mathf.CeilToInt(count / (float)m_ConstraintCount - 0.001f);
            }
            else
            {
                minColumns = 1;
                preferredColumns = Mathf.CeilToInt(Mathf.Sqrt(count));
            }
            float cellPlusSpacing = m_CellSize.x + m_Spacing.x;
            SetAxisTotals(padding.horizontal + cellPlusSpacing * minColumns - m_Spacing.x,
                          padding.horizontal + cellPlusSpacing * preferredColumns - m_Spacing.x, -1f, 0);
        }

        public override void ComputeVerticalInput()
        {
            int count = layoutChildren.Count;
            int minRows;
            if (m_Constraint == GridConstraint.FixedColumnCount)
                minRows = Mathf.CeilToInt(count / (float)m_ConstraintCount - 0.001f);
            else if (m_Constraint == GridConstraint.FixedRowCount)
                minRows = m_ConstraintCount;
            else
                minRows = Mathf.CeilToInt(count / (float)CellsThatFit(0));
            float size = padding.vertical + (m_CellSize.y + m_Spacing.y) * minRows - m_Spacing.y;
            SetAxisTotals(size, size, -1f, 1);
        }

        // Cells fitting across the current rectangle along the axis; a cell
        // plus spacing of 0 or less fits without end, so every cell goes on
        // one line.
        int CellsThatFit(int axis)
        {
            float cellPlusSpacing = m_CellSize[axis] + m_Spacing[axis];
            if (cellPlusSpacing <= 0f)
                return int.MaxValue;
            float size = rectTransform.rect.size[axis];
            float paddingAlong = axis == 0 ? padding.horizontal : padding.vertical;
            return Mathf.Max(1, Mathf.FloorToInt((size - paddingAlong + m_Spacing[axis] + 0.001f) / cellPlusSpacing));
        }

        public override void ApplyHorizontalLayout()
        {
            PlaceCells(0);
        }

        public override void ApplyVerticalLayout()
        {
            PlaceCells(1);
        }

        // Axis 0 sets sizes only; axis 1, once every width is known, places
        // all cells on both axes.
        void PlaceCells(int axis)
        {
            int count = layoutChildren.Count;
            if (axis == 0)
            {
                for (int i = 0; i < count; i++)
                {
                    RectTransform child = layoutChildren[i];
                    m_DrivenTracker.Track(this, child, kDrivenCellSize);
                    child.anchorMin = Vector2.up;
                    child.anchorMax = Vector2.up;
                    child.sizeDelta = m_CellSize;
                }
                return;
            }

            int cellCountX, cellCountY;
            if (m_Constraint == GridConstraint.FixedColumnCount)
            {
                cellCountX = m_ConstraintCount;
                cellCountY = Mathf.CeilToInt(count / (float)cellCountX - 0.001f);
            }
            else if (m_Constraint == GridConstraint.FixedRowCount)
            {
                cellCountY = m_ConstraintCount;
                cellCountX = Mathf.CeilToInt(count / (float)cellCountY - 0.001f);
            }
            else
            {
                cellCountX = CellsThatFit(0);
                cellCountY = CellsThatFit(1);
            }

            int cornerX = (int)m_StartCorner % 2;
            int cornerY = (int)m_StartCorner / 2;
            int cellsPerLine, usedX, usedY;
            if (m_StartAxis == GridAxis.Horizontal)
            {
                cellsPerLine = cellCountX;
                usedX = Mathf.Clamp(cellCountX, 1, count);
                usedY = Mathf.Clamp(cellCountY, 1, Mathf.CeilToInt(count / (float)cellsPerLine));
            }
            else
            {
                cellsPerLine = cellCountY;
                usedY = Mathf.Clamp(cellCountY, 1, count);
                usedX = Mathf.Clamp(cellCountX, 1, Mathf.CeilToInt(count / (float)cellsPerLine));
            }

            Vector2 required = new Vector2(usedX * m_CellSize.x + (usedX - 1) * m_Spacing.x,
                                           usedY * m_CellSize.y + (usedY - 1) * m_Spacing.y);
            Vector2 start = new Vector2(AlignedStart(0, required.x), AlignedStart(1, required.y));
            for (int i = 0; i < count; i++)
            {
                int px, py;
                if (m_StartAxis == GridAxis.Horizontal)
                {
                    px = i % cellsPerLine;
                    py = i / cellsPerLine;
                }
                else
                {
                    px = i / cellsPerLine;
                    py = i % cellsPerLine;
                }
                if (cornerX == 1)
                    px = usedX - 1 - px;
                if (cornerY == 1)
                    py = usedY - 1 - py;
                PlaceChild(layoutChildren[i], 0, start.x + (m_CellSize.x + m_Spacing.x) * px, m_CellSize.x);
                PlaceChild(layoutChildren[i], 1, start.y + (m_CellSize.y + m_Spacing.y) * py, m_CellSize.y);
            }
        }
    }
}
