using VelmoEngine;
using Object = VelmoEngine.Object;

namespace KavoSalon.Tests
{
    public static class GameScene
    {
        // The loaded transform of that object name, or null.
        public static Transform FindTransform(string name)
        {
            foreach (Object found in Object.FindObjectsOfType(typeof(Transform)))
            {
                var transform = (Transform)found;
                if (transform.gameObject.name == name)
                    return transform;
            }
            return null;
        }
    }
}
