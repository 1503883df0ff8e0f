using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoBench
{
    // 500 selectables on a 25 x 20 grid, 40 units apart; the search runs
    // right from the one in the middle of the left column.
    public static class UISelectableLoop
    {
        static Selectable s_From;

        public static void Setup()
        {
            for (int row = 0; row < 20; row++)
            {
                for (int column = 0; column < 25; column++)
                {
                    var go = new GameObject("selectable " + row + "," + column);
                    RectTransform rt = go.AddComponent<RectTransform>();
                    rt.sizeDelta = new Vector2(30f, 30f);
                    rt.localPosition = new Vector3(column * 40f, row * 40f, 0f);
                    Selectable s = go.AddComponent<Selectable>();
                    if (row == 10 && column == 0)
                        s_From = s;
                }
            }
            FindNeighbours(1);
        }

        // The searches that found a neighbour.
        public static int FindNeighbours(int count)
        {
            int found = 0;
            for (int i = 0; i < count; i++)
            {
                if (s_From.FindNeighbour(Vector3.right) != null)
                    found++;
            }
            return found;
        }
    }
}
