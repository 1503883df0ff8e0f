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
