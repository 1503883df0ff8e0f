using System.Collections;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoGrowTool
{
    // Tracks the plug-in's events; the native client starts with the first one.
    public class AnalyticsService : ScriptBehaviour
    {
        Dictionary<string, object> superProperties;
        bool routineStarted;
        bool initialized;
        static int s_ReportedMode = -1;

        public bool RoutineStarted { get { return routineStarted; } set { routineStarted = value; } }
        public bool Initialized { get { return initialized; } set { initialized = value; } }

        public static NativeBridge GetNativeBridge()
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            return root ? root.Bridge : null;
        }

        public static Service GetConfigDownloader()
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            return root ? root.Service : null;
        }

        public static AppConfigEntry GetAppConfigEntry()
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            return root ? root.GetConfigEntry() : null;
        }

        // 0 off, 1 and 2 the two projects; any other mode has no token and counts as off.
        public static int GetMode()
        {
            AppConfigEntry entry = AppConfigSet.FindAppConfigEntry(NativeBridge.KZGetBundleId());
            int mode = entry != null ? entry.analyticsMode : 0;
            if (mode >= 0 && mode <= 2)
                return mode;
            if (s_ReportedMode != mode)
            {
                s_ReportedMode = mode;
                Debug.LogWarning("Analytics mode " + mode + " is unknown; analytics stays off.");
            }
            return 0;
        }

        public static string GetToken()
        {
            AppConfigEntry entry = GetAppConfigEntry();
            int mode = entry ? entry.analyticsMode : 0;
            if (mode == 1)
                return AnalyticsConstants.Texts[0];
            if (mode == 2)
                return AnalyticsConstants.Texts[1];
            return null;
        }

        public static string GetDistinctId()
        {
            return GetNativeBridge() != null ? NativeBridge.KZGetVendorId() : null;
        }

        // Steps shared by Track and TimeEvent: false when nothing should reach the client.
        bool PrepareClient()
        {
            if (GetMode() == 0)
                return false;
            if (!routineStarted)
            {
                StartCoroutine(WaitRoutine());
                routineStarted = true;
            }
            return GetNativeBridge() != null;
        }

        public void Track(string eventName, Dictionary<string, object> properties)
        {
            if (PrepareClient())
                NativeBridge.SendTrack(eventName, properties);
        }

        public void TrackEvent(string eventName) { Track(eventName, null); }

        public void TimeEvent(string eventName)
        {
            if (PrepareClient())
                NativeBridge.KZMixpanelTimeEvent(eventName);
        }

        static bool DownloadFinished(Service downloader)
        {
            return downloader.state == (int)PromoState.Loaded || downloader.state == (int)PromoState.Failed;
        }

        // Registers the super-properties at once, and again when the download has finished.
        public IEnumerator WaitRoutine()
        {
            if (GetMode() == 0)
                yield return null;
            Service downloader = GetConfigDownloader();
            if (downloader == null)
                yield break;
            bool finished = DownloadFinished(downloader);
            Initialize();
            if (finished)
                yield break;
            while (true)
            {
                yield return null;
                if (DownloadFinished(downloader))
                {
                    Initialize();
                    yield break;
                }
            }
        }

        public void Initialize()
        {
            if (GetMode() == 0)
                return;
            if (GetNativeBridge() == null)
                return;
            if (!initialized)
            {
                NativeBridge.KZMixpanelInitialize(GetToken());
                NativeBridge.KZMixpanelSetDistinctId(GetDistinctId());
                initialized = true;
            }
            NativeBridge.RegisterSuperProperties(BuildSuperProperties());
        }

        public Dictionary<string, object> BuildSuperProperties()
        {
            if (superProperties == null)
                superProperties = new Dictionary<string, object>();
            if (!superProperties.ContainsKey(ServiceTexts.AppNameProperty))
            {
                string[] keys = ServiceTexts.SuperPropertyKeys;
                superProperties.Add(keys[0], NativeBridge.GetAppName());
                superProperties.Add(keys[1], NativeBridge.KZGetBundleId());
                superProperties.Add(keys[2], NativeBridge.KZGetUrlScheme());
                superProperties.Add(keys[3], DeviceFacts.GetConnectionKind());
                superProperties.Add(keys[4], NativeBridge.KZGetLanguageCode());
                superProperties.Add(keys[5], DeviceFacts.GetLocale());
                superProperties.Add(keys[6], PlatformKind.iOS.ToString());
                superProperties.Add(keys[7], NativeBridge.KZGetCountryCode());
                foreach (KeyValuePair<string, string> capability in DeviceFacts.GetDeviceCapabilities())
                    superProperties.Add(capability.Key, capability.Value);
                string[] more = ServiceTexts.ScreenPropertyKeys;
                superProperties.Add(more[0], Screen.dpi);
                superProperties.Add(more[1], Screen.orientation.ToString());
                superProperties.Add(more[2], Screen.height);
                superProperties.Add(more[3], Screen.width);
                superProperties.Add(more[4], NativeBridge.KZGetTimeZone());
                superProperties.Add(more[5], NativeBridge.KZGetBundleVersion());
                superProperties.Add(more[6], NativeBridge.KZGetBundleVersionCode());
                superProperties.Add(more[7], PluginVersions.GetLastListedValue());
            }
            Service downloader = GetConfigDownloader();
            if (downloader == null || downloader.state != (int)PromoState.Loaded)
                return superProperties;
            var names = new List<string>();
            foreach (InstalledAppInfo app in NativeBridge.GetInstalledApps(downloader.appList.apps))
            {
                if (app.installed)
                    names.Add(app.name);
            }
            superProperties[ServiceTexts.InstalledAppsProperty] = names.ToArray();
            return superProperties;
        }

        public static bool IsAppInstalled(string bundleId)
        {
            List<InstalledAppInfo> answer;
            Service downloader = GetConfigDownloader();
            if (downloader != null && downloader.state == (int)PromoState.Loaded)
            {
                answer = NativeBridge.GetInstalledApps(downloader.appList.apps);
            }
            else
            {
                try
                {
                    var one = new InstalledAppInfo {bundleId = bundleId, name = "", urlScheme = bundleId, companyName = ""};
                    answer = NativeBridge.GetInstalledApps(new List<InstalledAppInfo> {one});
                }
                catch (System.Exception)
                {
                    return false;
                }
            }
            foreach (InstalledAppInfo app in answer)
            {
                if (app.installed && app.bundleId == bundleId)
                    return true;
            }
            return false;
        }
    }
}
