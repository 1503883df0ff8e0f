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
