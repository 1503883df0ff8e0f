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
