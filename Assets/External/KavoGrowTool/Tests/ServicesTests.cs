using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Text;
using System.Threading;
using KavoGrowTool.TestSupport;
using VelmoEngine;
using VelmoEngineTests;

namespace KavoGrowTool.Tests
{
    // The log lines written while it lives, with the plug-in's debug switch
    // on (or off) for that time.
    sealed class DebugLines : IDisposable
    {
        public readonly List<string> lines = new List<string>();
        readonly LogMessageHandler m_Handler;
        readonly bool m_WasEnabled;

        public DebugLines(bool enabled)
        {
            m_WasEnabled = NativeBridge.KZIsDebugEnabled();
            if (enabled)
                NativeBridge.KZEnableDebug();
            else
                NativeBridge.KZDisableDebug();
            m_Handler = (text, trace, type) => lines.Add(text);
            Application.AddMainThreadLogHandler(m_Handler);
        }

        public void Dispose()
        {
            Application.RemoveMainThreadLogHandler(m_Handler);
            if (m_WasEnabled)
                NativeBridge.KZEnableDebug();
            else
                NativeBridge.KZDisableDebug();
        }

        public int Count(string text) { return lines.FindAll(line => line == text).Count; }
        public string Joined { get { return string.Join(" | ", lines.ToArray()); } }
    }

    public static class ServicesTests
    {
        static ServicesRoot Root(int analyticsMode) { return ServicesTestRoot.Make(analyticsMode); }

        // Runs a routine to its end, waiting on the network between steps.
        static void Drive(IEnumerator routine)
        {
            DateTime end = DateTime.UtcNow.AddSeconds(20);
            while (routine.MoveNext())
            {
                Assert.IsTrue(DateTime.UtcNow < end, "the routine ends in time");
                Thread.Sleep(2);
            }
        }

        [Test]
        static void AnEnvironmentWithoutAddressesFailsNamingIt()
        {
            ServicesRoot root = Root(1);
            AppConfigEntry entry = root.GetConfigEntry();
            Assert.IsTrue(Service.UrlFor(0, true) == null && Service.UrlFor(4, false) == null, "no addresses outside 1 to 3");
            Assert.AreEqual(ServiceTexts.DefaultBaseUrl + ServiceTexts.AppListPath, Service.UrlFor(1, true), "the default base");
            entry.serviceEnvironment = ServiceEnvironment.Staging;
            Assert.AreEqual(1, Service.GetEnvironment(), "the entry's environment by name");
            Service downloader = root.Service;
            entry.serviceEnvironment = (ServiceEnvironment)5;
            downloader.Reset();
            Drive(downloader.DownloadRoutine());
            entry.serviceEnvironment = ServiceEnvironment.Staging;
            Assert.AreEqual((int)PromoState.Failed, downloader.state, "no address: failed at once");
            Assert.IsTrue(downloader.errorText.Contains("Environment 5 has no service address"), "named: " + downloader.errorText);
            downloader.Reset();
            downloader.Fetch();
            downloader.Fetch();
            // The default base refuses the connection; on a busy machine the
            // refusal can come back before the routine first looks.
            bool refusedAtOnce = downloader.state == (int)PromoState.Failed && downloader.errorText != null &&
                                 downloader.errorText.StartsWith("The app list request failed: ");
            Assert.IsTrue(downloader.state == (int)PromoState.Loading || refusedAtOnce,
                          "Fetch starts one download: state " + downloader.state + ", " + downloader.errorText);
            downloader.Reset();
            Assert.AreEqual((int)PromoState.Idle, downloader.state, "Reset stops it");
        }

        [Test]
        static void SuperPropertiesFollowTheDownload()
        {
            ServicesRoot root = Root(1);
            AnalyticsService analytics = root.Analytics;
            Service downloader = root.Service;
            downloader.Reset();
            downloader.state = (int)PromoState.Failed;
            Dictionary<string, object> properties = analytics.BuildSuperProperties();
            Assert.IsTrue(!properties.ContainsKey(ServiceTexts.InstalledAppsProperty), "a failed download adds no installed apps");
            Assert.AreEqual(NativeBridge.KZGetBundleId(), properties["Bundle Id"], "bundle id");
            Assert.AreEqual("2.1.0", properties["Plugin Version"], "plug-in version");
            downloader.state = (int)PromoState.Loaded;
            downloader.appList = new AppListHolder
            {
                apps = new List<InstalledAppInfo> {new InstalledAppInfo {bundleId = "com.kavo.zoo", name = "Zoo", urlScheme = "nothing-here"}},
            };
            Assert.IsTrue(properties == analytics.BuildSuperProperties(), "the same dictionary every time");
            Assert.AreEqual(0, ((string[])properties[ServiceTexts.InstalledAppsProperty]).Length, "an app that is not installed is left out");
            Assert.IsTrue(!AnalyticsService.IsAppInstalled("com.kavo.zoo"), "not installed although the id matches");
            downloader.Reset();
            Assert.IsTrue(!AnalyticsService.IsAppInstalled("nothing-here"), "a single unknown app");
        }

        [Test]
        static void UnknownAnalyticsModesCountAsOff()
        {
            ServicesRoot root = Root(1);
            var cases = new[] {new {mode = 0, on = 0}, new {mode = 1, on = 1}, new {mode = 2, on = 2}, new {mode = 7, on = 0}, new {mode = -1, on = 0}};
            foreach (var c in cases)
            {
                root.GetConfigEntry().analyticsMode = c.mode;
                Assert.AreEqual(c.on, AnalyticsService.GetMode(), "mode " + c.mode);
            }
            root.GetConfigEntry().analyticsMode = 2;
            Assert.AreEqual(AnalyticsConstants.Texts[1], AnalyticsService.GetToken(), "mode 2's token");
            root.GetConfigEntry().analyticsMode = 1;
        }

        // What reaches the plug-in's analytics client is read from its debug
        // lines: the tracked name, with or without properties.
        [Test]
        static void TrackedEventsReachTheClientWithThePrefixAsAsked()
        {
            Root(1);
            NativeBridge.KZMixpanelInitialize("test-token");
            var properties = new Dictionary<string, object> {{"Tool", "Comb"}};
            var cases = new[]
            {
                new {prefixed = true, properties = (Dictionary<string, object>)null, sent = ServiceTexts.EventPrefix + "Start"},
                new {prefixed = false, properties = (Dictionary<string, object>)null, sent = "Start"},
                new {prefixed = true, properties = properties, sent = ServiceTexts.EventPrefix + "Start"},
                new {prefixed = false, properties = properties, sent = "Start"},
            };
            foreach (var c in cases)
            {
                string label = "prefixed " + c.prefixed + (c.properties != null ? " with properties" : "");
                using (var log = new DebugLines(true))
                {
                    ServicesFacade.TrackAnalyticsEvent("Start", c.properties, c.prefixed);
                    string tracked = "KavoGrowTool.Native -> Mixpanel - Track Event - Event='" + c.sent + "'";
                    Assert.AreEqual(1, log.lines.FindAll(line => line.StartsWith(tracked)).Count, label + ": " + log.Joined);
                }
                using (var log = new DebugLines(true))
                {
                    ServicesFacade.TrackEventByName("Start", c.prefixed);
                    Assert.AreEqual(1, log.Count("KavoGrowTool.Native -> Mixpanel - Track Event - Event='" + (c.prefixed ? ServiceTexts.EventPrefix : "") + "Start'"),
                                    "by name, prefixed " + c.prefixed + ": " + log.Joined);
                }
            }
        }

        [Test]
        static void ThePlatformHelpersDebugLinesNameTheFlagOnlyWhileDebugging()
        {
            ServicesRoot root = Root(1);
            PlatformHelper helper = root.PlatformHelper;
            bool received = root.Bridge.callbackFlag;
            using (var log = new DebugLines(true))
            {
                helper.ApplyPlatformUi(false);
                helper.MarkNativeCallback(true);
                Assert.AreEqual(1, log.Count(PluginDebug.Prefix + "ApplyPlatformUi: False"), "the call and its flag: " + log.Joined);
                Assert.AreEqual(1, log.Count(PluginDebug.Prefix + "MarkNativeCallback: True"), "the call and its flag: " + log.Joined);
            }
            Assert.IsTrue(root.Bridge.callbackFlag, "the callback is marked");
            using (var log = new DebugLines(false))
            {
                helper.ApplyPlatformUi(true);
                helper.MarkNativeCallback(false);
                Assert.AreEqual(0, log.lines.Count, "nothing while debugging is off: " + log.Joined);
            }
            root.Bridge.callbackFlag = received;
        }

        [Test]
        static void TheFacadePrefixesNamesAndFollowsTheGameTakingOverPages()
        {
            ServicesRoot root = Root(1);
            Assert.AreEqual(ServiceTexts.EventPrefix + "Start", ServicesFacade.EventName("Start", true), "prefixed");
            Assert.AreEqual("Start", ServicesFacade.EventName("Start", false), "unchanged");
            Action<string> first = a => {};
            Action<string> second = a => {};
            ServicesFacade.AddOpenUrlRequested(first);
            ServicesFacade.AddOpenUrlRequested(second);
            ServicesFacade.RemoveOpenUrlRequested(first);
            Assert.IsTrue(root.HasOpenUrlHandlers, "one handler left");
            ServicesFacade.RemoveOpenUrlRequested(second);
            Assert.IsTrue(!root.HasOpenUrlHandlers, "the last one removed ends the take-over");
            Assert.AreEqual(1, ServicesFacade.GetPlatformKind(), "platform");
        }
    }
}
