using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using Newtonsoft.Json;
using VelmoEngine;

namespace KavoGrowTool
{
    // The plug-in's script side meets its native side here: static imports of
    // the flat native functions (resolved by name in the program, once each)
    // and the visible-state flags of the plug-in's screens. Texts go to native
    // code as UTF-8 copies freed when the call returns (null as a null
    // pointer); texts coming back are the native side's malloc'd copies, read
    // and then freed with free(). Booleans cross as int.
    public enum LongScreenKind
    {
        Ordinary = 0,
        TallUpright = 1,
        TallSideways = 2,
    }

    public class NativeBridge : ScriptBehaviour
    {
        public bool parentsWebViewShown;
        public bool promoWebViewShown;
        public bool otherViewShown;
        public bool callbackFlag;
        public bool parentsTileShown;
        public bool promoTileShown;

        // A failure of the promotion tile's load steps can be injected here; empty texts succeed.
        public string promoStepOneFailureText = "";
        public bool promoStepOneChecked;
        public string promoStepTwoFailureText = "";
        public bool promoStepTwoChecked;

        public void MarkCallbackReceived() { callbackFlag = true; }

        public void ShowParentsTile(bool animated)
        {
            parentsTileShown = true;
            KZShowParentsTile(animated);
        }

        public void HideParentsTile(bool animated)
        {
            parentsTileShown = false;
            KZHideParentsTile(animated);
        }

        public void ShowPromoTileFromConfig()
        {
            promoTileShown = true;
            KZShowPromoTile(Promo.GetImageUrl());
        }

        // Nothing to adjust on this platform.
        public void ApplyPlatformUi(bool flag) {}

        public void HidePromoTile(bool animated)
        {
            promoTileShown = false;
            KZHidePromoTile(animated);
        }

        static class Native
        {
            [DllImport("__Internal")] public static extern void KZEnableDebug();
            [DllImport("__Internal")] public static extern void KZDisableDebug();
            [DllImport("__Internal")] public static extern int KZIsDebugEnabled();
            [DllImport("__Internal")] public static extern void KZLogToCrashReporter(IntPtr line);
            [DllImport("__Internal")] public static extern void KZOpenURLExternally(IntPtr address);
            [DllImport("__Internal")] public static extern IntPtr KZGetBundleId();
            [DllImport("__Internal")] public static extern IntPtr KZGetBundleVersion();
            [DllImport("__Internal")] public static extern IntPtr KZGetBundleVersionCode();
            [DllImport("__Internal")] public static extern IntPtr KZGetAppName();
            [DllImport("__Internal")] public static extern IntPtr KZGetLanguage();
            [DllImport("__Internal")] public static extern IntPtr KZGetLanguageCode();
            [DllImport("__Internal")] public static extern IntPtr KZGetCountryCode();
            [DllImport("__Internal")] public static extern IntPtr KZGetPreferredLanguages();
            [DllImport("__Internal")] public static extern IntPtr KZGetOperatingSystem();
            [DllImport("__Internal")] public static extern IntPtr KZGetOperatingSystemVersion();
            [DllImport("__Internal")] public static extern int KZHasCamera();
            [DllImport("__Internal")] public static extern IntPtr KZGetTimeZone();
            [DllImport("__Internal")] public static extern IntPtr KZGetUrlScheme();
            [DllImport("__Internal")] public static extern IntPtr KZGetVendorId();
            [DllImport("__Internal")] public static extern IntPtr KZGetInstalledAppsWithUrlSchemesJSON(IntPtr json);
            [DllImport("__Internal")] public static extern void KZMixpanelInitialize(IntPtr token);
            [DllImport("__Internal")] public static extern void KZMixpanelTrack(IntPtr eventName);
            [DllImport("__Internal")] public static extern void KZMixpanelTrackWithProperties(IntPtr eventName, IntPtr json);
            [DllImport("__Internal")] public static extern void KZMixpanelTimeEvent(IntPtr eventName);
            [DllImport("__Internal")] public static extern IntPtr KZMixpanelGetDistinctId();
            [DllImport("__Internal")] public static extern void KZMixpanelSetDistinctId(IntPtr distinctId);
            [DllImport("__Internal")] public static extern void KZMixpanelRegisterSuperProperties(IntPtr json);
            [DllImport("__Internal")] public static extern void KZSetRotationAnimationsEnabled(int enabled);
            [DllImport("__Internal")] public static extern void KZGetSafeAreaRect(out float x, out float y, out float width, out float height);
            [DllImport("__Internal")] public static extern void KZGetSafeAreaInsets(out float top, out float left, out float bottom, out float right);
            [DllImport("__Internal")] public static extern void KZShowPromoTile(IntPtr address);
            [DllImport("__Internal")] public static extern void KZHidePromoTile(int animated);
            [DllImport("__Internal")] public static extern void KZShowParentsTile(int animated);
            [DllImport("__Internal")] public static extern void KZHideParentsTile(int animated);
            [DllImport("__Internal")] public static extern void KZShowParentalGate(IntPtr address, int deferred);
            [DllImport("__Internal")] public static extern int KZIsParentalGateShowing();
            [DllImport("__Internal")] public static extern void KZOpenPromoURL(IntPtr address, int modal);
            [DllImport("__Internal")] public static extern void KZCloseWebView();
            [DllImport("__Internal")] public static extern void KZPlayIntroMovie(IntPtr name);
            [DllImport("__Internal")] public static extern void KZPlayMovie(IntPtr path, int aspectFit, float red, float green, float blue,
                                                                             float alpha, float startTime);
            // The allocator of the native side's copies.
            [DllImport("__Internal", EntryPoint = "free")] public static extern void Free(IntPtr block);
        }

        // A zero-terminated UTF-8 copy the caller frees with FreeText; null stays null.
        static IntPtr CopyText(string text)
        {
            if (text == null)
                return IntPtr.Zero;
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            IntPtr block = Marshal.AllocHGlobal(bytes.Length + 1);
            Marshal.Copy(bytes, 0, block, bytes.Length);
            Marshal.WriteByte(block, bytes.Length, 0);
            return block;
        }

        static void FreeText(IntPtr block)
        {
            if (block != IntPtr.Zero)
                Marshal.FreeHGlobal(block);
        }

        // The native copy as a script string; the copy goes back to its allocator.
        static string TakeText(IntPtr copy)
        {
            if (copy == IntPtr.Zero)
                return null;
            int length = 0;
            while (Marshal.ReadByte(copy, length) != 0)
                ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(copy, bytes, 0, length);
            Native.Free(copy);
            return Encoding.UTF8.GetString(bytes);
        }

        static void WithText(string text, Action<IntPtr> call)
        {
            IntPtr copy = CopyText(text);
            try { call(copy); }
            finally { FreeText(copy); }
        }

        static void WithTexts(string first, string second, Action<IntPtr, IntPtr> call)
        {
            IntPtr a = CopyText(first);
            IntPtr b = CopyText(second);
            try { call(a, b); }
            finally
            {
                FreeText(a);
                FreeText(b);
            }
        }

        // Debug and crash log
        public static void KZEnableDebug() { Native.KZEnableDebug(); }
        public static void KZDisableDebug() { Native.KZDisableDebug(); }
        public static bool KZIsDebugEnabled() { return Native.KZIsDebugEnabled() != 0; }
        public static void KZLogToCrashReporter(string line) { WithText(line, Native.KZLogToCrashReporter); }
        public static void KZOpenURLExternally(string address) { WithText(address, Native.KZOpenURLExternally); }

        // Device information
        public static string KZGetBundleId() { return TakeText(Native.KZGetBundleId()); }
        public static string KZGetBundleVersion() { return TakeText(Native.KZGetBundleVersion()); }
        public static string KZGetBundleVersionCode() { return TakeText(Native.KZGetBundleVersionCode()); }
        public static string KZGetAppName() { return TakeText(Native.KZGetAppName()); }
        public static string KZGetLanguage() { return TakeText(Native.KZGetLanguage()); }
        public static string KZGetLanguageCode() { return TakeText(Native.KZGetLanguageCode()); }
        public static string KZGetCountryCode() { return TakeText(Native.KZGetCountryCode()); }
        public static string KZGetPreferredLanguages() { return TakeText(Native.KZGetPreferredLanguages()); }
        public static string KZGetOperatingSystem() { return TakeText(Native.KZGetOperatingSystem()); }
        public static string KZGetOperatingSystemVersion() { return TakeText(Native.KZGetOperatingSystemVersion()); }
        public static bool KZHasCamera() { return Native.KZHasCamera() != 0; }
        public static string KZGetTimeZone() { return TakeText(Native.KZGetTimeZone()); }
        public static string KZGetUrlScheme() { return TakeText(Native.KZGetUrlScheme()); }
        public static string KZGetVendorId() { return TakeText(Native.KZGetVendorId()); }
        public static string KZGetInstalledAppsWithUrlSchemesJSON(string json)
        {
            IntPtr copy = CopyText(json);
            try { return TakeText(Native.KZGetInstalledAppsWithUrlSchemesJSON(copy)); }
            finally { FreeText(copy); }
        }

        // Analytics
        public static void KZMixpanelInitialize(string token) { WithText(token, Native.KZMixpanelInitialize); }
        public static void KZMixpanelTrack(string eventName) { WithText(eventName, Native.KZMixpanelTrack); }
        public static void KZMixpanelTrackWithProperties(string eventName, string json)
        {
            WithTexts(eventName, json, Native.KZMixpanelTrackWithProperties);
        }
        public static void KZMixpanelTimeEvent(string eventName) { WithText(eventName, Native.KZMixpanelTimeEvent); }
        public static string KZMixpanelGetDistinctId() { return TakeText(Native.KZMixpanelGetDistinctId()); }
        public static void KZMixpanelSetDistinctId(string distinctId) { WithText(distinctId, Native.KZMixpanelSetDistinctId); }
        public static void KZMixpanelRegisterSuperProperties(string json) { WithText(json, Native.KZMixpanelRegisterSuperProperties); }

        // The screen's safe area: pixels from its bottom left; insets in points.
        public static void KZGetSafeAreaRect(out float x, out float y, out float width, out float height)
        {
            Native.KZGetSafeAreaRect(out x, out y, out width, out height);
        }
        public static void KZGetSafeAreaInsets(out float top, out float left, out float bottom, out float right)
        {
            Native.KZGetSafeAreaInsets(out top, out left, out bottom, out right);
        }

        // Top, left, bottom, right.
        public static Vector4 GetSafeAreaInsetsVector()
        {
            float top, left, bottom, right;
            KZGetSafeAreaInsets(out top, out left, out bottom, out right);
            return new Vector4(top, left, bottom, right);
        }

        public static Rect GetSafeAreaRectangle()
        {
            float x, y, width, height;
            KZGetSafeAreaRect(out x, out y, out width, out height);
            return new Rect(x, y, width, height);
        }

        public static LongScreenKind GetLongScreenKind()
        {
            return LongScreenKindOf(Screen.orientation, Screen.width, Screen.height);
        }

        // Tall: the short side less than half the long one, upright or sideways.
        public static LongScreenKind LongScreenKindOf(ScreenOrientation orientation, int width, int height)
        {
            if (orientation == ScreenOrientation.Portrait || orientation == ScreenOrientation.PortraitUpsideDown)
                return (float)width / height < 0.5f ? LongScreenKind.TallUpright : LongScreenKind.Ordinary;
            return (float)height / width < 0.5f ? LongScreenKind.TallSideways : LongScreenKind.Ordinary;
        }

        public static float GetEngineVersionNumber() { return EngineVersionNumber(Application.velmoVersion); }

        // The first three characters of the version ("5.6.4" gives 5.6), read
        // with the culture's decimal separator; -1 when they are no number.
        public static float EngineVersionNumber(string version)
        {
            if (version == null)
                return -1f;
            string separator = System.Globalization.CultureInfo.CurrentCulture.NumberFormat.NumberDecimalSeparator;
            string text = version.Replace(".", separator);
            float number;
            if (text.Length < 3 || !float.TryParse(text.Substring(0, 3), System.Globalization.NumberStyles.Float,
                                                    System.Globalization.CultureInfo.CurrentCulture, out number))
                return -1f;
            return number;
        }

        // Corner tiles and the birth-year gate; their answers come later as
        // messages to the script object "KavoGrowTool".
        public static void KZShowPromoTile(string address) { WithText(address, Native.KZShowPromoTile); }
        public static void KZHidePromoTile(bool animated) { Native.KZHidePromoTile(animated ? 1 : 0); }
        public static void KZShowParentsTile(bool animated) { Native.KZShowParentsTile(animated ? 1 : 0); }
        public static void KZHideParentsTile(bool animated) { Native.KZHideParentsTile(animated ? 1 : 0); }
        public static void KZShowParentalGate(string address, bool deferred)
        {
            WithText(address, copy => Native.KZShowParentalGate(copy, deferred ? 1 : 0));
        }
        public static bool KZIsParentalGateShowing() { return Native.KZIsParentalGateShowing() != 0; }

        // The plug-in's web view: its appearing and closing come back to
        // "KavoGrowTool" as InvokeOnPromoWebViewWillAppear and
        // InvokeOnPromoWebViewDidDisappear ("error" after a failed load).
        public static void KZOpenPromoURL(string address, bool modal)
        {
            WithText(address, copy => Native.KZOpenPromoURL(copy, modal ? 1 : 0));
        }
        public static void KZCloseWebView() { Native.KZCloseWebView(); }

        // Movies over the game; the engine stays paused until they end.
        public static void KZPlayIntroMovie(string name) { WithText(name, copy => Native.KZPlayIntroMovie(copy)); }
        public static void KZPlayMovie(string path, bool aspectFit, float red, float green, float blue, float alpha, float startTime)
        {
            WithText(path, copy => Native.KZPlayMovie(copy, aspectFit ? 1 : 0, red, green, blue, alpha, startTime));
        }

        public static string GetAppName()
        {
            AppConfigEntry entry = AppConfigSet.FindAppConfigEntry(KZGetBundleId());
            if (entry != null && entry.appNameOverride != null && entry.appNameOverride.Trim().Length > 0)
                return entry.appNameOverride;
            return KZGetAppName();
        }

        public static List<InstalledAppInfo> GetInstalledApps(List<InstalledAppInfo> apps)
        {
            string answer = KZGetInstalledAppsWithUrlSchemesJSON(JsonConvert.SerializeObject(apps, Service.RequestSettings));
            return JsonConvert.DeserializeObject<List<InstalledAppInfo>>(answer, Service.RequestSettings);
        }

        public static void SendTrack(string eventName, Dictionary<string, object> properties)
        {
            if (properties != null && properties.Count > 0)
                KZMixpanelTrackWithProperties(eventName, JsonConvert.SerializeObject(properties, Service.RequestSettings));
            else
                KZMixpanelTrack(eventName);
        }

        public static void RegisterSuperProperties(Dictionary<string, object> properties)
        {
            KZMixpanelRegisterSuperProperties(JsonConvert.SerializeObject(properties, Service.RequestSettings));
        }

        // Interface rotation
        public static void KZSetRotationAnimationsEnabled(bool enabled) { Native.KZSetRotationAnimationsEnabled(enabled ? 1 : 0); }
    }
}
