using System;
using System.Collections.Generic;
using System.Text.RegularExpressions;
using VelmoEngine;

namespace KavoGrowTool
{
    // The platforms the configuration is kept for; the running one is always 1.
    public enum PlatformKind
    {
        Android = 0,
        iOS = 1,
        Amazon = 2,
    }

    // The analytics layer's fixed texts: the service's two project tokens and
    // the event names the services controller tracks or times ([2] the launch,
    // [3] the timed session, [4] the parents tile's tap, [6] the promo tile's
    // tap, [7] its impression; [5] unused).
    public static class AnalyticsConstants
    {
        public static readonly string[] Texts =
        {
            "kavo-analytics-token-standard",
            "kavo-analytics-token-extended",
            "App Launched",
            "Session",
            "Parents Tile - Tapped",
            "Reserved",
            "Promo Tile - Tapped",
            "Promo Tile - Impression",
        };
    }

    // One key and value of an app entry's settings.
    [Serializable]
    public class SettingPair
    {
        public string key;
        public string value;
    }

    public enum ServiceEnvironment
    {
        Production = 0,
        Staging = 1,
    }

    // One app's configuration on one platform, found by its bundle identifier.
    public class AppConfigEntry : ScriptBehaviour
    {
        public string alternativeId = "";
        public string appNameOverride = "";
        public string bundleId = "";
        public List<string> itemList = new List<string>();
        public string note = "";
        public int analyticsMode;
        public bool parentsTileEnabled = true;
        public string parentsUrl = "";
        public bool promoTileEnabled = true;
        public ServiceEnvironment serviceEnvironment;
        public SettingPair[] settings = new SettingPair[0];

        static readonly Regex s_Pattern = new Regex(@"^[A-Za-z][A-Za-z0-9\-]*(\.[A-Za-z0-9\-]+)+$");

        public bool ContainsItem(string value)
        {
            return itemList != null && itemList.IndexOf(value) != -1;
        }

        public string GetSetting(string key)
        {
            if (settings == null)
                return null;
            foreach (SettingPair pair in settings)
                if (pair != null && string.Equals(pair.key, key, StringComparison.Ordinal))
                    return pair.value;
            return null;
        }

        // Whether the text holds a bundle identifier ("com.maker.app").
        public static bool MatchesPattern(string text)
        {
            return text != null && s_Pattern.IsMatch(text);
        }
    }

    // One platform's configuration: its components of every kind.
    public class PlatformConfig : ScriptBehaviour
    {
        public List<ScriptBehaviour> components = new List<ScriptBehaviour>();

        public List<T> GetComponentsOfKind<T>() where T : ScriptBehaviour
        {
            var found = new List<T>();
            foreach (ScriptBehaviour component in components)
                if (component is T typed)
                    found.Add(typed);
            return found;
        }
    }

    // The configuration set shipped as a resource: one configuration per platform kind.
    public class AppConfigSet : ScriptBehaviour
    {
        public const string ResourcePath = "KavoGrowTool/AppConfigSet";

        public PlatformConfig[] platforms = new PlatformConfig[0];

        static AppConfigSet s_Instance;
        static bool s_ShutDown;
        internal static int loadCount;

        // The set, loaded from its resource on first use (and again after it
        // was destroyed) until the shutdown mark is set; null when missing.
        public static AppConfigSet Instance
        {
            get
            {
                if (s_Instance == null && !s_ShutDown)
                {
                    ++loadCount;
                    s_Instance = Resources.Load(ResourcePath, typeof(AppConfigSet)) as AppConfigSet;
                    if (s_Instance != null && Application.isPlaying)
                        VelmoEngine.Object.DontDestroyOnLoad(s_Instance);
                }
                return s_Instance;
            }
        }

        // The set the game uses in place of the resource (tests, tools).
        public static void Use(AppConfigSet set) { s_Instance = set; }

        void OnApplicationQuit() { MarkShutdown(); }
        public static void MarkShutdown() { s_ShutDown = true; }
        internal static void ClearShutdownMark() { s_ShutDown = false; }

        public PlatformConfig Get(int index) { return platforms[index]; }
        public void Set(int index, PlatformConfig platform) { platforms[index] = platform; }
        public PlatformConfig GetCurrent() { return Get(GetPlatformKind()); }

        public static int GetPlatformKind() { return (int)PlatformKind.iOS; }

        public static new List<T> GetComponents<T>() where T : ScriptBehaviour
        {
            return GetComponents<T>((PlatformKind)GetPlatformKind());
        }

        public static List<T> GetComponents<T>(PlatformKind kind) where T : ScriptBehaviour
        {
            AppConfigSet set = Instance;
            if (set == null || set.platforms == null || (int)kind < 0 || (int)kind >= set.platforms.Length)
                return null;
            PlatformConfig platform = set.platforms[(int)kind];
            return platform != null ? platform.GetComponentsOfKind<T>() : null;
        }

        public static AppConfigEntry FindAppConfigEntry(string bundleId)
        {
            return FindAppConfigEntry(bundleId, PlatformKind.iOS);
        }

        public static AppConfigEntry FindAppConfigEntry(string bundleId, PlatformKind kind)
        {
            List<AppConfigEntry> entries = GetComponents<AppConfigEntry>(kind);
            if (entries == null)
                return null;
            foreach (AppConfigEntry entry in entries)
                if (entry != null && string.Equals(entry.bundleId, bundleId, StringComparison.Ordinal))
                    return entry;
            return null;
        }

        public static AppConfigEntry FindAppConfigEntryForCurrentPlatform(string bundleId)
        {
            return FindAppConfigEntry(bundleId, (PlatformKind)GetPlatformKind());
        }

        public static AppConfigEntry FindAppConfigEntryByAlternativeId(string alternativeId, string bundleId)
        {
            List<AppConfigEntry> entries = GetComponents<AppConfigEntry>();
            if (entries != null)
                foreach (AppConfigEntry entry in entries)
                    if (entry != null && string.Equals(entry.alternativeId, alternativeId, StringComparison.Ordinal))
                        return entry;
            return FindAppConfigEntryForCurrentPlatform(bundleId);
        }
    }
}
