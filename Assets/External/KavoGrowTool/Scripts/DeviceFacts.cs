using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoGrowTool
{
    public enum ConnectionKind
    {
        LocalAreaNetwork = 0,
        CarrierDataNetwork = 1,
        NotReachable = 2,
    }

    // The plug-in's own versions, oldest first.
    public static class PluginVersions
    {
        static readonly string[] s_Versions = {"1.0.0", "2.0.1", "2.1.0"};

        public static string GetLastListedValue() { return s_Versions[s_Versions.Length - 1]; }
    }

    // Facts about the app, the device and the screen, gathered once for
    // analytics, the parents' area and layout code.
    public static class DeviceFacts
    {
        // The keys layout code reads: the screen's cut-outs (a Vector4 of top,
        // left, bottom and right) and its long-screen kind (a LongScreenKind).
        public const string SafeAreaInsetsKey = "safe_area_insets";
        public const string LongScreenKindKey = "long_screen_kind";

        static Dictionary<string, object> s_Facts;

        public static string GetConnectionKind()
        {
            switch (Application.internetReachability)
            {
                case NetworkReachability.ReachableViaCarrierDataNetwork: return ConnectionKind.CarrierDataNetwork.ToString();
                case NetworkReachability.ReachableViaLocalAreaNetwork: return ConnectionKind.LocalAreaNetwork.ToString();
                default: return ConnectionKind.NotReachable.ToString();
            }
        }

        public static string GetLocale() { return NativeBridge.KZGetLanguageCode() + "-" + NativeBridge.KZGetCountryCode(); }

        // A new dictionary on every call, five entries in this order.
        public static Dictionary<string, string> GetDeviceCapabilities()
        {
            return new Dictionary<string, string>
            {
                {"accelerometer", Flag(SystemInfo.supportsAccelerometer)},
                {"gyroscope", Flag(SystemInfo.supportsGyroscope)},
                {"location_service", Flag(SystemInfo.supportsLocationService)},
                {"vibration", Flag(SystemInfo.supportsVibration)},
                {"camera", Flag(NativeBridge.KZHasCamera())},
            };
        }

        public static string[] GetPreferredLanguageList() { return NativeBridge.KZGetPreferredLanguages().Split(','); }

        // Made by the first call and kept: later changes of the screen or the
        // network do not reach it.
        public static Dictionary<string, object> GetDeviceFacts()
        {
            if (s_Facts != null)
                return s_Facts;
            s_Facts = new Dictionary<string, object>();
            s_Facts.Add("user_id", -1L);
            s_Facts.Add("bundle_id", NativeBridge.KZGetBundleId());
            s_Facts.Add("bundle_version", NativeBridge.KZGetBundleVersion());
            s_Facts.Add("bundle_version_code", NativeBridge.KZGetBundleVersionCode());
            s_Facts.Add("connection", GetConnectionKind());
            s_Facts.Add("language", NativeBridge.KZGetLanguageCode());
            s_Facts.Add("locale", GetLocale());
            s_Facts.Add("preferred_languages", GetPreferredLanguageList());
            s_Facts.Add("os", NativeBridge.KZGetOperatingSystem());
            s_Facts.Add("os_version", NativeBridge.KZGetOperatingSystemVersion());
            s_Facts.Add("platform", ((PlatformKind)AppConfigSet.GetPlatformKind()).ToString());
            s_Facts.Add("device_capabilities", GetDeviceCapabilities());
            s_Facts.Add("country", NativeBridge.KZGetCountryCode());
            s_Facts.Add("screen_dpi", Screen.dpi);
            s_Facts.Add("screen_orientation", Screen.orientation.ToString());
            s_Facts.Add("screen_height", Screen.height);
            s_Facts.Add("screen_width", Screen.width);
            s_Facts.Add("device_height", Screen.height);
            s_Facts.Add("device_width", Screen.width);
            s_Facts.Add("time_zone", NativeBridge.KZGetTimeZone());
            s_Facts.Add("url_scheme", NativeBridge.KZGetUrlScheme());
            s_Facts.Add("vendor_id", NativeBridge.KZGetVendorId());
            s_Facts.Add("plugin_version", PluginVersions.GetLastListedValue());
            s_Facts.Add(SafeAreaInsetsKey, NativeBridge.GetSafeAreaInsetsVector());
            s_Facts.Add("safe_area_rect", NativeBridge.GetSafeAreaRectangle());
            s_Facts.Add(LongScreenKindKey, NativeBridge.GetLongScreenKind());
            return s_Facts;
        }

        static string Flag(bool value) { return value ? "true" : "false"; }
    }
}
