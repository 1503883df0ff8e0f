using System.Collections.Generic;

namespace KavoGrowTool
{
    // The services' configuration texts: preference keys, request keys,
    // addresses and the formats of their error texts.
    public static class ServiceTexts
    {
        public const string RootName = "KavoGrowTool";
        public const string ConfigurationTag = "KavoGrowTool.Services";

        public static readonly string[] ChildNames =
        {
            "Analytics", "Anchors", "NativeBridge", "PlatformHelper", "Parents", "Promo", "Service",
        };

        public const string LaunchCountKey = "kavoGrowToolLaunchCount";
        public const string LaunchCountProperty = "Launch Count";
        public const string PromoEnabledKey = "kavoGrowToolPromoEnabled";
        public const string ParentsEnabledKey = "kavoGrowToolParentsEnabled";
        public const string BaseUrlKey = "kavoGrowToolServiceBaseUrl";

        // Loopback on a port nothing listens on: without a stored base the download fails fast.
        public const string DefaultBaseUrl = "http://127.0.0.1:9/";
        // Said once when a download without a stored base was refused.
        public const string OfflineNotice =
            "The services are offline in this build (no service address is set): no promotion tile is shown";
        public const string AppListPath = "api/apps";
        public const string PromotionPath = "api/promotion";
        public const string ProductionAppListUrl = "https://services.kavo.example/api/apps";
        public const string ProductionPromotionUrl = "https://services.kavo.example/api/promotion";
        public const string BackupAppListUrl = "https://services-backup.kavo.example/api/apps";
        public const string BackupPromotionUrl = "https://services-backup.kavo.example/api/promotion";

        public const string HeaderName = "Content-Type";
        public const string HeaderValue = "application/json";
        public const string StreamingPlaceholder = "{streaming_assets}";
        public const string StreamingBasePrefix = "file://";
        public const string DirectRequestMarker = "file://";
        public const string RequestSource = "kavo-grow-tool";
        public const string UnusedText = "kavo";

        public const string PlatformKey = "Platform";
        public const string VersionKey = "PluginVersion";
        public const string InstalledAppsKey = "installed_apps";

        // Body keys of the promotion request, in the order they are sent.
        public static readonly string[] PromotionKeys =
        {
            "UserId", "BundleId", "BundleVersion", "BundleVersionCode", "apps", "ConnectionKind", "LanguageCode",
            "Locale", "OperatingSystem", "OperatingSystemVersion", PlatformKey, "DeviceCapabilities", "CountryCode",
            "ScreenDpi", "ScreenOrientation", "ScreenHeight", "ScreenWidth", "DisplayHeight", "DisplayWidth",
            "TimeZone", "UrlScheme", "VendorId", "Source", VersionKey,
        };

        public const string HeaderDumpOpening = "Response headers {\n";
        public const string HeaderDumpClosing = "}";
        public const string AppListRequestError = "The app list request failed: {1}\n{0}";
        public const string AppListParseError = "The app list answer could not be read: {0}";
        public const string PromotionRequestError = "The promotion request failed: {1}\n{0}";
        public const string PromotionParseError = "The promotion answer could not be read: {0}";
        public const string PromotionFieldsMissing = "The promotion has no image or page address.";
        // What the plug-in sends when a web view's last page load failed.
        public const string PageLoadFailedMarker = "error";
        public const string NoAddressError = "Environment {0} has no service address.";
        public const string RoutineError = "The download stopped on an error: {0}";

        // Super-property keys; the device-capability keys are those of the device facts.
        public const string AppNameProperty = "App Name";
        public static readonly string[] SuperPropertyKeys =
        {
            AppNameProperty, "Bundle Id", "Url Scheme", "Connection", "Language", "Locale", "Platform", "Country",
        };
        public static readonly string[] ScreenPropertyKeys =
        {
            "Screen Dpi", "Screen Orientation", "Screen Height", "Screen Width", "Time Zone", "Bundle Version",
            "Bundle Version Code", "Plugin Version",
        };
        public const string InstalledAppsProperty = "Installed Apps";

        public const string EventPrefix = "Game - ";
    }
}
