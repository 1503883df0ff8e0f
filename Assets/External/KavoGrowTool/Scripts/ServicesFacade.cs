using System;
using System.Collections.Generic;

namespace KavoGrowTool
{
    // Game code's way into the maker's services; every call goes through the services root.
    public static class ServicesFacade
    {
        static readonly object syncRoot = new object();
        static Dictionary<string, object> s_DeviceFacts;

        static ServicesRoot Root { get { return ServicesRoot.PersistentObjectFactory; } }

        // Subscriptions quietly do nothing without the root.
        static void Subscribe(Action<ServicesRoot> change)
        {
            ServicesRoot root = Root;
            if (!root)
                return;
            lock (syncRoot)
                change(root);
        }

        public static void AddPromoWebViewWillAppear(Action handler) { Subscribe(r => r.PromoWebViewWillAppear += handler); }
        public static void RemovePromoWebViewWillAppear(Action handler) { Subscribe(r => r.PromoWebViewWillAppear -= handler); }
        public static void AddPromoWebViewDidDisappear(Action handler) { Subscribe(r => r.PromoWebViewDidDisappear += handler); }
        public static void RemovePromoWebViewDidDisappear(Action handler) { Subscribe(r => r.PromoWebViewDidDisappear -= handler); }
        public static void AddParentsWebViewWillAppear(Action handler) { Subscribe(r => r.ParentsWebViewWillAppear += handler); }
        public static void RemoveParentsWebViewWillAppear(Action handler) { Subscribe(r => r.ParentsWebViewWillAppear -= handler); }
        public static void AddParentsWebViewDidDisappear(Action handler) { Subscribe(r => r.ParentsWebViewDidDisappear += handler); }
        public static void RemoveParentsWebViewDidDisappear(Action handler) { Subscribe(r => r.ParentsWebViewDidDisappear -= handler); }
        public static void AddWebViewWillAppear(Action handler) { Subscribe(r => r.WebViewWillAppear += handler); }
        public static void RemoveWebViewWillAppear(Action handler) { Subscribe(r => r.WebViewWillAppear -= handler); }
        public static void AddWebViewDidDisappear(Action handler) { Subscribe(r => r.WebViewDidDisappear += handler); }
        public static void RemoveWebViewDidDisappear(Action handler) { Subscribe(r => r.WebViewDidDisappear -= handler); }
        public static void AddWebViewCustomLink(Action<string> handler) { Subscribe(r => r.WebViewCustomLink += handler); }
        public static void RemoveWebViewCustomLink(Action<string> handler) { Subscribe(r => r.WebViewCustomLink -= handler); }
        public static void AddOpenUrlRequested(Action<string> handler) { Subscribe(r => r.OpenUrlRequested += handler); }
        public static void RemoveOpenUrlRequested(Action<string> handler) { Subscribe(r => r.OpenUrlRequested -= handler); }

        public static bool IsOtherWebViewShown()
        {
            ServicesRoot root = Root;
            return root ? root.otherWebViewShown : false;
        }

        public static string EventName(string eventName, bool prefixed)
        {
            return prefixed ? ServiceTexts.EventPrefix + eventName : eventName;
        }

        public static void TrackEventByName(string eventName, bool prefixed)
        {
            Root.Analytics.TrackEvent(EventName(eventName, prefixed));
        }

        public static void TrackAnalyticsEvent(string eventName, Dictionary<string, object> properties, bool prefixed)
        {
            Root.Analytics.Track(EventName(eventName, prefixed), properties);
        }

        public static Dictionary<string, object> GetDeviceFacts()
        {
            return s_DeviceFacts ?? (s_DeviceFacts = DeviceFacts.GetDeviceFacts());
        }

        static NativeBridge Bridge()
        {
            NativeBridge bridge = Root.Bridge;
            if (bridge == null)
                throw new NullReferenceException("The services have no native bridge.");
            return bridge;
        }

        public static void OpenPromoURL(string address)
        {
            Bridge();
            NativeBridge.KZOpenPromoURL(address, false);
        }

        // OpenPromoURL under the second name the plug-in offers it by.
        public static void OpenPromoPage(string address) { OpenPromoURL(address); }

        public static bool IsPromoEnabled()
        {
            if (Root.Promo == null)
                throw new NullReferenceException("The services have no promotion tile.");
            return Promo.IsEnabled();
        }

        public static bool IsParentalGateShowing()
        {
            Bridge();
            return NativeBridge.KZIsParentalGateShowing();
        }

        public static void PlayIntroMovie(string name)
        {
            Bridge();
            NativeBridge.KZPlayIntroMovie(name);
        }

        // Aspect fit exactly for scaling mode 1.
        public static void PlayMovie(string path, int scalingMode, float red, float green, float blue, float alpha, float startTime)
        {
            Bridge();
            NativeBridge.KZPlayMovie(path, scalingMode == 1, red, green, blue, alpha, startTime);
        }

        // PlayMovie under the second name the plug-in offers it by.
        public static void PlayFullScreenMovie(string path, int scalingMode, float red, float green, float blue, float alpha, float startTime)
        {
            PlayMovie(path, scalingMode, red, green, blue, alpha, startTime);
        }

        public static void CloseWebView()
        {
            Bridge();
            NativeBridge.KZCloseWebView();
        }

        public static bool IsParentsAreaShown()
        {
            NativeBridge bridge = Bridge();
            return bridge.parentsWebViewShown || bridge.otherViewShown;
        }

        public static void ShowParentalGate(string address)
        {
            Bridge();
            NativeBridge.KZShowParentalGate(address, false);
        }

        public static AppConfigEntry GetAppConfigEntry() { return Root.GetConfigEntry(); }

        public static bool IsAppInstalled(string bundleId)
        {
            if (Root.Analytics == null)
                throw new NullReferenceException("The services have no analytics.");
            return AnalyticsService.IsAppInstalled(bundleId);
        }

        public static int GetPlatformKind() { return (int)PlatformKind.iOS; }

        public static void LogNativeLine(string text)
        {
            Bridge();
            NativeBridge.KZLogToCrashReporter(text);
        }

        public static void SetRotationAnimationsEnabled(bool enabled)
        {
            Bridge();
            NativeBridge.KZSetRotationAnimationsEnabled(enabled);
        }

        public static void ServicesStartUp()
        {
            ServicesRoot root = Root;
            if (root)
                root.StartUp();
        }

        public static void ServicesSetStateFromFlag(bool ignored, bool flag)
        {
            ServicesRoot root = Root;
            if (root)
                root.SetStateFromFlag(false, flag);
        }

        public static void ServicesSetFinalState(bool animated)
        {
            ServicesRoot root = Root;
            if (root)
                root.SetFinalState(animated);
        }
    }
}
