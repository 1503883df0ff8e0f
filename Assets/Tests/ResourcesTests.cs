using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class ResourcesTests
    {
        [GameTest]
        static IEnumerator LoadFindsAnAssetByPathAndNothingForAMissingOne(GameTestContext context)
        {
            var texture = Resources.Load("Probe/White", typeof(Texture2D)) as Texture2D;
            Check.IsTrue(texture != null, "the texture under Probe/White");
            Check.AreEqual("Probe White", texture.name, "its name");
            Check.AreEqual(4, texture.width, "its width");
            Check.IsTrue(Resources.Load("probe/white", typeof(Object)) == texture, "paths ignore case; any type fits Object");
            Check.IsTrue(Resources.Load("Probe/Missing", typeof(Object)) == null, "nothing under a missing path");
            Check.IsTrue(Resources.Load("Probe/White", typeof(Material)) == null, "nothing of another type");
            yield break;
        }

        [GameTest]
        static IEnumerator APrefabLoadsAsStoredAndInstantiatesIntoALiveCopy(GameTestContext context)
        {
            var prefab = Resources.Load("Probe/Part", typeof(GameObject)) as GameObject;
            Check.IsTrue(prefab != null, "the prefab under Probe/Part");
            Check.AreEqual("Probe Resource Part", prefab.name, "its root's name");
            Check.IsTrue(!prefab.activeInHierarchy, "the stored prefab is not live");
            var part = Resources.Load("Probe/Part", typeof(ResourcePart)) as ResourcePart;
            Check.IsTrue(part != null && part.gameObject == prefab, "a component type finds the root's component");
            Check.AreEqual(0, part.wakes, "the stored prefab's behaviours never wake");
            Check.AreEqual(1, part.count, "the root's number");
            Check.IsTrue(part.tip != null && part.tip.name == "Probe Resource Tip" && part.tip.parent == prefab.transform,
                         "the reference to its child's transform");
            Check.IsTrue(part.texture != null && part.texture == Resources.Load("Probe/White", typeof(Texture2D)),
                         "the reference to the resources' texture");
            Check.IsTrue(part.parts != null && part.parts.Count == 1 && part.parts[0] != null &&
                         part.parts[0].gameObject == part.tip.gameObject && part.parts[0].count == 2,
                         "the list holds the child's part");

            var copy = context.Keep((GameObject)Object.Instantiate(prefab));
            yield return null;
            Check.IsTrue(copy.activeInHierarchy, "the copy is live");
            ResourcePart copied = copy.GetComponent<ResourcePart>();
            Check.IsTrue(copied != null && copied != part, "the copy has a part of its own");
            Check.AreEqual(1, copied.wakes, "the copy's part woke once");
            Check.IsTrue(copied.tip != null && copied.tip != part.tip && copied.tip.parent == copy.transform,
                         "the copy's reference is to its own child");
            Check.IsTrue(copied.parts.Count == 1 && copied.parts[0] != part.parts[0] &&
                         copied.parts[0].gameObject == copied.tip.gameObject && copied.parts[0].wakes == 1,
                         "the copy's list holds its own child's part, awake");
            Check.IsTrue(copied.texture == part.texture, "the asset stays shared");
            Check.AreEqual(0, part.wakes, "the prefab stays asleep");
        }
    }
}
