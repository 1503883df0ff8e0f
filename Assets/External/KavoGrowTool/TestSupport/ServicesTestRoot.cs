using VelmoEngine;

namespace KavoGrowTool.TestSupport
{
    // Compiled into the plug-in's tests and the game's tests alike.
    static class ServicesTestRoot
    {
        // The services root with this app's configuration entry in place.
        public static ServicesRoot Make(int analyticsMode)
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            AppConfigEntry entry = root.GetConfigEntry();
            if (entry == null)
            {
                AppConfigEntry made = new GameObject("test-config").AddComponent<AppConfigEntry>();
                made.bundleId = NativeBridge.KZGetBundleId();
                made.serviceEnvironment = ServiceEnvironment.Staging;
                AppConfigSet set = made.gameObject.AddComponent<AppConfigSet>();
                PlatformConfig current = made.gameObject.AddComponent<PlatformConfig>();
                current.components.Add(made);
                set.platforms = new PlatformConfig[] {null, current};
                AppConfigSet.Use(set);
                entry = root.GetConfigEntry();
            }
            entry.analyticsMode = analyticsMode;
            return root;
        }
    }
}
