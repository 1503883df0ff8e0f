using System;
using VelmoEngineTests;

namespace KavoGrowTool.Tests
{
    // The imports against the plug-in linked into the test host.
    public static class NativeBridgeTests
    {
        [Test]
        static void TextsCrossBothWaysAndNullArrivesEmpty()
        {
            NativeBridge.KZMixpanelInitialize("test-token");
            NativeBridge.KZMixpanelSetDistinctId(null);
            Assert.AreEqual("", NativeBridge.KZMixpanelGetDistinctId(), "a null text reaches the plug-in as empty");
            NativeBridge.KZMixpanelSetDistinctId("Zo\u00eb \u2702");
            Assert.AreEqual("Zo\u00eb \u2702", NativeBridge.KZMixpanelGetDistinctId(), "UTF-8 both ways");
        }

        [Test]
        static void TextAnswersAreCopiesEveryTime()
        {
            string scheme = NativeBridge.KZGetUrlScheme();
            Assert.AreEqual(NativeBridge.KZGetBundleId() + "://", scheme, "the scheme is the identifier and ://");
            for (int i = 0; i < 1000; ++i)
                Assert.AreEqual(scheme, NativeBridge.KZGetUrlScheme(), "call " + i);
            Assert.IsTrue(NativeBridge.KZGetVendorId() != null, "never null");
        }

        [Test]
        static void DebugSwitchAndInstalledAppsCross()
        {
            NativeBridge.KZEnableDebug();
            Assert.IsTrue(NativeBridge.KZIsDebugEnabled(), "switched on");
            NativeBridge.KZDisableDebug();
            Assert.IsTrue(!NativeBridge.KZIsDebugEnabled(), "switched off");
            Assert.AreEqual("[{ \"bundle_id\": \"invalid\", \"installed\": false }]",
                            NativeBridge.KZGetInstalledAppsWithUrlSchemesJSON("{}"), "an object gives the fallback");
            Assert.AreEqual("[{\"bundle_id\":\"x\",\"installed\":\"false\",\"url_scheme\":\"nothing-here\"}]",
                            NativeBridge.KZGetInstalledAppsWithUrlSchemesJSON("[{\"bundle_id\":\"x\",\"url_scheme\":\"nothing-here\"}]"),
                            "an unknown scheme is not installed");
        }
    }
}

namespace KavoGrowTool.Tests
{
    public static class DeviceFactTests
    {
        [Test]
        static void LongScreensAreToldByTheirShortSideAgainstHalfTheLongOne()
        {
            Assert.AreEqual(LongScreenKind.TallUpright, NativeBridge.LongScreenKindOf(VelmoEngine.ScreenOrientation.Portrait, 1125, 2436), "0.46");
            Assert.AreEqual(LongScreenKind.Ordinary, NativeBridge.LongScreenKindOf(VelmoEngine.ScreenOrientation.Portrait, 750, 1334), "0.56");
            Assert.AreEqual(LongScreenKind.TallSideways, NativeBridge.LongScreenKindOf(VelmoEngine.ScreenOrientation.LandscapeLeft, 2436, 1125), "sideways");
            Assert.AreEqual(LongScreenKind.Ordinary, NativeBridge.LongScreenKindOf(VelmoEngine.ScreenOrientation.LandscapeRight, 1024, 768), "a tablet");
        }

        [Test]
        static void EngineVersionsReadTheirFirstThreeCharactersInAnyCulture()
        {
            System.Globalization.CultureInfo culture = System.Globalization.CultureInfo.CurrentCulture;
            try
            {
                foreach (string name in new[] {"en-US", "de-DE"})
                {
                    System.Threading.Thread.CurrentThread.CurrentCulture = new System.Globalization.CultureInfo(name);
                    Assert.AreEqual(5.6f, NativeBridge.EngineVersionNumber("5.6.4"), name);
                }
                Assert.AreEqual(-1f, NativeBridge.EngineVersionNumber("x"), "no number");
                Assert.AreEqual(-1f, NativeBridge.EngineVersionNumber(null), "none");
            }
            finally
            {
                System.Threading.Thread.CurrentThread.CurrentCulture = culture;
            }
        }

        [Test]
        static void TheSafeAreaCrossesAsFourFloats()
        {
            VelmoEngine.Vector4 insets = NativeBridge.GetSafeAreaInsetsVector();
            VelmoEngine.Rect rect = NativeBridge.GetSafeAreaRectangle();
            // This host's screen has no cut-outs: zero insets, a rectangle from the corner.
            Assert.AreEqual(new VelmoEngine.Vector4(0, 0, 0, 0), insets, "insets");
            Assert.AreEqual(0f, rect.x, "x");
            Assert.AreEqual(0f, rect.y, "y");
        }
    }
}

namespace KavoGrowTool.Tests
{
    public static class DeviceFactsDictionaryTests
    {
        [Test]
        static void TheFactsAreMadeOnceInTheirOrder()
        {
            System.Collections.Generic.Dictionary<string, object> facts = DeviceFacts.GetDeviceFacts();
            Assert.IsTrue(ReferenceEquals(facts, DeviceFacts.GetDeviceFacts()), "built once");
            string[] order = {"user_id", "bundle_id", "bundle_version", "bundle_version_code", "connection", "language", "locale",
                              "preferred_languages", "os", "os_version", "platform", "device_capabilities", "country", "screen_dpi",
                              "screen_orientation", "screen_height", "screen_width", "device_height", "device_width", "time_zone",
                              "url_scheme", "vendor_id", "plugin_version", "safe_area_insets", "safe_area_rect", "long_screen_kind"};
            Assert.AreEqual(order.Length, facts.Count, "every fact");
            int index = 0;
            foreach (string key in facts.Keys)
                Assert.AreEqual(order[index++], key, "fact " + index);
            Assert.AreEqual(-1L, facts["user_id"], "the first fact");
            Assert.AreEqual("iOS", facts["platform"], "the platform's name");
            Assert.AreEqual("2.1.0", facts["plugin_version"], "the plug-in's last version");
            Assert.AreEqual(NativeBridge.KZGetBundleId() + "://", facts["url_scheme"], "the scheme");
            Assert.AreEqual(NativeBridge.KZGetLanguageCode() + "-" + NativeBridge.KZGetCountryCode(), facts["locale"], "locale");
            var capabilities = (System.Collections.Generic.Dictionary<string, string>)facts["device_capabilities"];
            Assert.AreEqual("false", capabilities["camera"], "no camera here");
            Assert.IsTrue(!ReferenceEquals(capabilities, DeviceFacts.GetDeviceCapabilities()), "capabilities are new each call");
        }
    }
}
