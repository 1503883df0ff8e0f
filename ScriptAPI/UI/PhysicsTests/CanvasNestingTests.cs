using VelmoEngine;

namespace VelmoEngineTests
{
    // A canvas made under another one's object joins it (this host re-nests
    // script-made canvases): sorting is the root's unless it overrides.
    public class CanvasNestingTests
    {
        internal static GameObject Child(string name, GameObject parent)
        {
            var go = new GameObject(name);
            go.AddComponent<RectTransform>();
            if (parent != null)
                go.transform.SetParent(parent.transform, false);
            return go;
        }

        [Test]
        static void ANestedCanvasAnswersItsRootsSortingOrderUntilItOverrides()
        {
            GameObject root = Child("Root", null);
            try
            {
                Canvas rootCanvas = root.AddComponent<Canvas>();
                rootCanvas.sortingOrder = 7;
                Canvas nested = Child("Nested", Child("Between", root)).AddComponent<Canvas>();
                Assert.IsTrue(!nested.isRootCanvas, "nested under the root canvas");
                Assert.AreEqual(7, nested.sortingOrder, "without override sorting: the root's order");
                nested.sortingOrder = 3;
                Assert.AreEqual(7, nested.sortingOrder, "a nested canvas that does not override takes no order");
                nested.overrideSorting = true;
                nested.sortingOrder = 3;
                Assert.AreEqual(3, nested.sortingOrder, "overriding: its own order");
                nested.sortingOrder = 40000;
                Assert.AreEqual(-25536, nested.sortingOrder, "stored in 16 bits");
                rootCanvas.sortingOrder = 9;
                Assert.AreEqual(-25536, nested.sortingOrder, "an overriding canvas keeps its own");
                nested.overrideSorting = false;
                Assert.AreEqual(9, nested.sortingOrder, "back to the root's");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(root);
                PhysicsNative.UpdateCanvases();
            }
        }
    }
}
