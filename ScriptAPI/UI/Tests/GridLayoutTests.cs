using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // Column and row counts, sizes and cell placement of the grid.
    public class GridLayoutTests
    {
        static GridLayoutGroup Grid(Scene scene, out RectTransform rect, float width, float height, int children)
        {
            rect = LayoutFixture.Rect(scene, "grid", null, width, height);
            GridLayoutGroup grid = rect.gameObject.AddComponent<GridLayoutGroup>();
            grid.cellSize = new Vector2(10f, 10f);
            for (int i = 0; i < children; i++)
                LayoutFixture.Rect(scene, "cell" + i, rect.gameObject);
            return grid;
        }

        static RectTransform Cell(RectTransform grid, int i)
        {
            return (RectTransform)grid.GetChild(i);
        }

        struct GridCase
        {
            public string what;
            public int children;
            public GridConstraint constraint;
            public int count;
            public GridCorner corner;
            public GridAxis startAxis;
            public float width;
            public float minWidth, preferredWidth, minHeight;
            // (child, left inset, top inset) triples.
            public float[] cells;
        }

        // Cells of 10 x 10, spacing 2, no padding.
        [Test]
        static void CountsSizesAndPlacementFollowTheConstraint()
        {
            var cases = new[]
            {
                new GridCase { what = "3 fixed columns, 7 children from the lower right", children = 7,
                               constraint = GridConstraint.FixedColumnCount, count = 3, corner = GridCorner.LowerRight, width = 100f,
                               minWidth = 34f, preferredWidth = 34f, minHeight = 34f,
                               cells = new[] { 0f, 24f, 24f, 2f, 0f, 24f, 3f, 24f, 12f, 6f, 24f, 0f } },
                new GridCase { what = "5 children flexible in a 40 wide grid", children = 5, width = 40f,
                               minWidth = 10f, preferredWidth = 34f, minHeight = 22f,
                               cells = new[] { 0f, 0f, 0f, 2f, 24f, 0f, 3f, 0f, 12f, 4f, 12f, 12f } },
                new GridCase { what = "2 fixed rows of 6 children, filled by column", children = 6,
                               constraint = GridConstraint.FixedRowCount, count = 2, startAxis = GridAxis.Vertical, width = 100f,
                               minWidth = 34f, preferredWidth = 34f, minHeight = 22f,
                               cells = new[] { 0f, 0f, 0f, 1f, 0f, 12f, 2f, 12f, 0f, 5f, 24f, 12f } },
                new GridCase { what = "2 fixed rows of 6 children, filled by row", children = 6,
                               constraint = GridConstraint.FixedRowCount, count = 2, width = 100f,
                               minWidth = 34f, preferredWidth = 34f, minHeight = 22f,
                               cells = new[] { 2f, 24f, 0f, 3f, 0f, 12f, 5f, 24f, 12f } },
                new GridCase { what = "upper right, flexible", children = 3, corner = GridCorner.UpperRight, width = 100f,
                               minWidth = 10f, preferredWidth = 22f, minHeight = 10f,
                               cells = new[] { 0f, 24f, 0f, 2f, 0f, 0f } },
            };
            foreach (GridCase c in cases)
            {
                using (var scene = new Scene())
                {
                    RectTransform rect;
                    GridLayoutGroup grid = Grid(scene, out rect, c.width, 200f, c.children);
                    grid.spacing = new Vector2(2f, 2f);
                    grid.constraint = c.constraint;
                    if (c.count > 0)
                        grid.constraintCount = c.count;
                    grid.startCorner = c.corner;
                    grid.startAxis = c.startAxis;
                    LayoutRebuildJob.RebuildImmediately(rect);
                    Check.Near(c.minWidth, grid.minWidth, c.what + ": min width");
                    Check.Near(c.preferredWidth, grid.preferredWidth, c.what + ": preferred width");
                    Check.Near(c.minHeight, grid.minHeight, c.what + ": min height");
                    Check.Near(c.minHeight, grid.preferredHeight, c.what + ": preferred height");
                    Check.Near(-1f, grid.flexibleWidth, c.what + ": flexible width");
                    Check.Near(-1f, grid.flexibleHeight, c.what + ": flexible height");
                    for (int k = 0; k < c.cells.Length; k += 3)
                    {
                        RectTransform cell = Cell(rect, (int)c.cells[k]);
                        string which = c.what + ": cell " + c.cells[k];
                        Check.Near(c.cells[k + 1], LayoutFixture.Inset(cell, 0), which + " left");
                        Check.Near(c.cells[k + 2], LayoutFixture.Inset(cell, 1), which + " top");
                        Check.Near(10f, LayoutFixture.Size(cell, 0), which + " width");
                        Check.Near(10f, LayoutFixture.Size(cell, 1), which + " height");
                    }
                }
            }
        }

        [Test]
        static void ConstraintCountIsAtLeastOneAndTheGridLeavesFlexibleToOthers()
        {
            using (var scene = new Scene())
            {
                RectTransform rect;
                GridLayoutGroup grid = Grid(scene, out rect, 100f, 100f, 0);
                foreach (int given in new[] { 0, -4 })
                {
                    grid.constraintCount = given;
                    Assert.AreEqual(1, grid.constraintCount, "constraintCount " + given);
                }
                grid.constraintCount = 5;
                Assert.AreEqual(5, grid.constraintCount, "a positive count is kept");

                // The grid's -1 leaves a parent's flexible query to the other providers.
                rect.gameObject.AddComponent<SizeSource>().flexible = 3f;
                LayoutRebuildJob.RebuildImmediately(rect);
                Check.Near(3f, LayoutSizeQuery.FlexibleWidth(rect), "flexible width from the other provider");
                Check.Near(3f, LayoutSizeQuery.FlexibleHeight(rect), "flexible height from the other provider");
            }
        }

        // A cell plus spacing of 0 across: every cell fits on one line, and
        // the row count agrees with the placement.
        [Test]
        static void ZeroCellPlusSpacingPutsEveryCellInOneRow()
        {
            foreach (float width in new[] { 50f, 10f, 0f })
            {
                using (var scene = new Scene())
                {
                    RectTransform rect;
                    GridLayoutGroup grid = Grid(scene, out rect, width, 100f, 3);
                    grid.spacing = new Vector2(-10f, 4f);
                    grid.padding = new RectOffset(0, 0, 2, 3);
                    LayoutRebuildJob.RebuildImmediately(rect);
                    Check.Near(15f, grid.minHeight, "one row at width " + width + ": padding and one cell");
                    for (int i = 0; i < 3; i++)
                        Check.Near(2f, LayoutFixture.Inset(Cell(rect, i), 1), "cell " + i + " in the first row at width " + width);
                }
            }
        }
    }
}
