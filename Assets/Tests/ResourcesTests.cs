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
    }
}
