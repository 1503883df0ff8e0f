using VelmoEngine;
using VelmoEngine.UI;

namespace VelmoEngineTests
{
    // The stencil depth count on nested canvases (this host nests script-made
    // canvases): a canvas that overrides sorting is the root the count stops at.
    public class StencilDepthTests
    {
        [Test]
        static void AnOverridingCanvasStopsTheMaskCount()
        {
            GameObject root = CanvasNestingTests.Child("Root", null);
            try
            {
                Canvas rootCanvas = root.AddComponent<Canvas>();
                GameObject masked = CanvasNestingTests.Child("Masked", root);
                masked.AddComponent<CanvasRenderer>();
                masked.AddComponent<Image>();
                masked.AddComponent<Mask>();
                Canvas nested = CanvasNestingTests.Child("Nested", masked).AddComponent<Canvas>();
                Transform leaf = CanvasNestingTests.Child("Leaf", nested.gameObject).transform;
                Assert.IsTrue(!nested.isRootCanvas, "nested under the root canvas");

                Assert.IsTrue(MaskHelpers.FindSortingRootCanvas(leaf) == rootCanvas.transform, "no override: the outermost canvas");
                Assert.AreEqual(1, MaskHelpers.StencilDepthOf(leaf, MaskHelpers.FindSortingRootCanvas(leaf)), "the mask counts");

                nested.overrideSorting = true;
                Assert.IsTrue(MaskHelpers.FindSortingRootCanvas(leaf) == nested.transform, "the overriding canvas is the root");
                Assert.AreEqual(0, MaskHelpers.StencilDepthOf(leaf, MaskHelpers.FindSortingRootCanvas(leaf)),
                                "the mask above the overriding canvas does not count");
                Assert.AreEqual(1, MaskHelpers.StencilDepthOf(nested.transform, rootCanvas.transform), "the canvas itself still sees the mask");
            }
            finally
            {
                VelmoEngine.Object.DestroyImmediate(root);
                PhysicsNative.UpdateCanvases();
            }
        }
    }
}
