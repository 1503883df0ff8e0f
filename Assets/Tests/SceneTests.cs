using System.Collections;
using VelmoEngine;

namespace KavoSalon.Tests
{
    public static class SceneTests
    {
        static readonly string[] kMenuObjects = { "Menu Camera", "Menu Light", "Menu Floor", "Menu Wall" };
        static readonly string[] kSalonObjects = { "Salon Camera", "Salon Light", "Salon Floor", "Salon Back Wall",
                                                   "Salon Left Wall", "Salon Right Wall" };

        static IEnumerator Load(int buildIndex)
        {
            Application.LoadLevel(buildIndex);
            yield return GameTestContext.WaitUntil(() => Application.loadedLevel == buildIndex,
                                                   "scene " + buildIndex + " to be the active scene", 30);
        }

        static void CheckObjects(string[] names, bool present, string scene)
        {
            foreach (string name in names)
                Check.IsTrue((GameScene.FindTransform(name) != null) == present,
                             name + (present ? " is in " : " is gone from ") + scene);
        }

        [GameTest]
        static IEnumerator ScenesLoadByBuildIndexWithTheirObjects(GameTestContext context)
        {
            yield return Load(GameScenes.Salon);
            CheckObjects(kSalonObjects, true, "the salon");
            Camera camera = GameScene.FindTransform("Salon Camera").GetComponent<Camera>();
            Check.IsTrue(camera != null, "the salon camera has its camera");
            Check.IsTrue(GameScene.FindTransform("Salon Floor").GetComponent<MeshFilter>().sharedMesh != null,
                         "the salon floor has its mesh");
            yield return Load(GameScenes.Menu);
            CheckObjects(kMenuObjects, true, "the menu");
            CheckObjects(kSalonObjects, false, "the menu");
            yield return Load(GameScenes.Loader);
            CheckObjects(kMenuObjects, false, "the loader");
        }
    }
}
