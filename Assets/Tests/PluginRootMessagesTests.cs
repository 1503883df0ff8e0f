using System;
using System.Collections;
using System.Collections.Generic;
using KavoGrowTool;
using KavoGrowTool.TestSupport;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // The services root as the plug-in reaches it: messages sent to "KavoGrowTool".
    public static class PluginRootMessagesTests
    {
        const string ParentsAddress = "https://parents.kavo.example/area";
        const string PageAddress = "https://kavo.example/promo";

        sealed class Recorder
        {
            public readonly List<string> calls = new List<string>();
            public readonly List<float> volumes = new List<float>();
            public readonly List<float> volumeTimes = new List<float>();
            public int stateBefore;
            // The game's stored entry as it was: the tests change it for their own addresses.
            public string parentsUrlBefore;
            public int analyticsModeBefore;
        }

        // A root in the given state with its native calls and volume recorded;
        // it is restored when the test ends, also when it fails.
        static ServicesRoot Prepared(GameTestContext context, int state, Recorder record)
        {
            AppConfigEntry stored = ServicesRoot.PersistentObjectFactory.GetConfigEntry();
            if (stored != null)
            {
                record.parentsUrlBefore = stored.parentsUrl;
                record.analyticsModeBefore = stored.analyticsMode;
            }
            ServicesRoot root = ServicesTestRoot.Make(0);
            PlayerPrefs.SetInt(ServiceTexts.PromoEnabledKey, 1);
            PlayerPrefs.SetInt(ServiceTexts.ParentsEnabledKey, 1);
            root.GetConfigEntry().parentsUrl = ParentsAddress;
            record.stateBefore = root.state;
            root.state = state;
            root.promoRefreshPending = false;
            root.parentsRefreshPending = false;
            root.Bridge.parentsWebViewShown = false;
            root.Bridge.promoWebViewShown = false;
            root.showParentalGate = (address, deferred) => record.calls.Add("gate " + address + " " + deferred);
            root.openPromoUrl = (address, modal) => record.calls.Add("open " + address + " " + modal);
            root.setVolume = v => { record.volumes.Add(v); record.volumeTimes.Add(Time.time); };
            root.Service.document = new PromotionDocument {imageUrl = "file:///promo.png", pageUrl = PageAddress, campaignId = "c1"};
            root.Promo.state = (int)PromoState.Loaded;
            context.Finally(() => Restore(root, record));
            return root;
        }

        static void Restore(ServicesRoot root, Recorder record)
        {
            root.setVolume = v => AudioListener.volume = v;
            root.showParentalGate = NativeBridge.KZShowParentalGate;
            root.openPromoUrl = NativeBridge.KZOpenPromoURL;
            root.Service.Reset();
            root.Promo.Reset();
            root.state = record.stateBefore;
            AppConfigEntry entry = root.GetConfigEntry();
            if (record.parentsUrlBefore != null)
            {
                entry.parentsUrl = record.parentsUrlBefore;
                entry.analyticsMode = record.analyticsModeBefore;
            }
            AudioListener.volume = 1f;
        }

        [GameTest]
        static IEnumerator TapsDeferToTheGameExactlyWhenItListensForAddresses(GameTestContext context)
        {
            var record = new Recorder();
            ServicesRoot root = Prepared(context, (int)ServicesState.AllTiles, record);
            var handed = new List<string>();
            Action<string> handler = address => handed.Add(address);

            root.gameObject.SendMessage("OnParentsTap");
            root.gameObject.SendMessage("OnParentsDeferred", "ignored");
            root.gameObject.SendMessage("OnPromoTap");
            Check.AreEqual("gate " + ParentsAddress + " False|open " + PageAddress + " False", string.Join("|", record.calls.ToArray()),
                           "without a handler: the gate opens by itself, the page in the plug-in");
            Check.AreEqual(0, handed.Count, "nothing to hand over");

            record.calls.Clear();
            ServicesFacade.AddOpenUrlRequested(handler);
            root.gameObject.SendMessage("OnParentsTap");
            root.gameObject.SendMessage("OnParentsDeferred", "whatever the plug-in says");
            root.gameObject.SendMessage("OnPromoTap");
            Check.AreEqual("gate " + ParentsAddress + " True", string.Join("|", record.calls.ToArray()),
                           "with a handler: a deferred gate and no native page");
            Check.AreEqual(ParentsAddress + "|" + PageAddress, string.Join("|", handed.ToArray()), "the handler gets both addresses");

            ServicesFacade.RemoveOpenUrlRequested(handler);
            record.calls.Clear();
            root.gameObject.SendMessage("OnParentsTap");
            Check.AreEqual("gate " + ParentsAddress + " False", string.Join("|", record.calls.ToArray()),
                           "removing the last handler ends the deferral");

            var links = new List<string>();
            Action<string> linkHandler = link => links.Add(link);
            root.WebViewCustomLink += linkHandler;
            root.gameObject.SendMessage("OnWebViewCustomLink", "kavo://shop");
            root.WebViewCustomLink -= linkHandler;
            Check.AreEqual("kavo://shop", string.Join("|", links.ToArray()), "custom links reach the game");
            yield break;
        }

        // A download just started is loading, or already failed: the test
        // addresses refuse the connection, and on a busy machine the refusal
        // can come back before the routine first looks.
        static bool DownloadStarted(Service downloader)
        {
            return downloader.state == (int)PromoState.Loading ||
                   (downloader.state == (int)PromoState.Failed && downloader.errorText != null &&
                    downloader.errorText.StartsWith("The app list request failed: "));
        }

        [GameTest]
        static IEnumerator TilesFollowTheStateThePauseAndTheWebViews(GameTestContext context)
        {
            var record = new Recorder();
            ServicesRoot root = Prepared(context, (int)ServicesState.AllTiles, record);
            NativeBridge bridge = root.Bridge;
            root.Service.loadedAt = Time.realtimeSinceStartup;
            root.RefreshParentsTile(false);
            root.RefreshPromoTile(false);
            Check.IsTrue(bridge.parentsTileShown, "state 3 shows the parents tile");
            Check.IsTrue(bridge.promoTileShown, "state 3 with fresh data shows the promotion tile");

            // Paused with the parents' area open: only the promotion tile goes.
            bridge.parentsWebViewShown = true;
            root.gameObject.SendMessage("OnApplicationPause", true);
            Check.IsTrue(bridge.parentsTileShown && !bridge.promoTileShown, "the parents tile stays under its web view");
            root.gameObject.SendMessage("OnApplicationPause", false);
            Check.AreEqual("0", string.Join("|", record.volumes.ConvertAll(v => v.ToString()).ToArray()), "resumed under a web view: silent");
            Check.IsTrue(root.parentsRefreshPending, "the parents refresh waits for the web view");
            Check.IsTrue(bridge.promoTileShown, "the promotion tile is refreshed at once");
            root.Parents.errorText = "stale";
            root.gameObject.SendMessage("InvokeOnParentsWebViewDidDisappear", "");
            Check.IsTrue(!root.parentsRefreshPending && root.Parents.errorText == null, "the pending refresh reset the parents component");
            Check.IsTrue(!bridge.parentsWebViewShown && bridge.parentsTileShown, "the view is gone, the tile back");

            // State 4: the promotion tile never shows.
            root.state = (int)ServicesState.ParentsTileOnly;
            root.RefreshPromoTile(false);
            Check.IsTrue(!bridge.promoTileShown, "a refresh in state 4 hides the promotion tile");
            root.ShowPromoTileIfReady();
            Check.IsTrue(!bridge.promoTileShown, "and it is never shown there");

            // Staleness: within 120 s only shown, past it downloaded again.
            root.state = (int)ServicesState.AllTiles;
            root.Service.loadedAt = Time.realtimeSinceStartup - 10f;
            root.RefreshPromoTile(false);
            Check.IsTrue(bridge.promoTileShown && root.Service.document != null, "fresh data: shown, kept");
            root.Service.loadedAt = Time.realtimeSinceStartup - 121f;
            root.RefreshPromoTile(false);
            Check.IsTrue(!bridge.promoTileShown && root.Service.document == null, "stale data: reset");
            Check.IsTrue(DownloadStarted(root.Service), "and fetched again: state " + root.Service.state + ", " + root.Service.errorText);

            // A failed promotion page load refreshes with a new download, then the view is gone.
            Service downloader = root.Service;
            yield return GameTestContext.WaitUntil(downloader.IsFinished, "the stale refresh's download ends", 1200);
            int endedIn = downloader.state;
            downloader.document = new PromotionDocument {imageUrl = "file:///promo.png", pageUrl = PageAddress};
            downloader.loadedAt = Time.realtimeSinceStartup;
            bridge.promoWebViewShown = true;
            int disappeared = 0;
            Action counted = () => ++disappeared;
            root.PromoWebViewDidDisappear += counted;
            root.gameObject.SendMessage("InvokeOnPromoWebViewDidDisappear", "");
            Check.AreEqual(endedIn, downloader.state, "a plain close downloads nothing");
            Check.IsTrue(downloader.document != null, "and keeps the promotion");
            bridge.promoWebViewShown = true;
            root.gameObject.SendMessage("InvokeOnPromoWebViewDidDisappear", ServiceTexts.PageLoadFailedMarker);
            root.PromoWebViewDidDisappear -= counted;
            Check.IsTrue(DownloadStarted(downloader), "the failure marker downloads again: state " + downloader.state + ", " + downloader.errorText);
            Check.IsTrue(downloader.document == null, "from scratch");
            Check.IsTrue(!bridge.promoWebViewShown && disappeared == 2, "the view is gone and the game told each time");
            yield return GameTestContext.WaitUntil(downloader.IsFinished, "the new download ends", 1200);
        }

        [GameTest]
        static IEnumerator FadesStepTheVolumeAndANewFadeStopsTheRunningOne(GameTestContext context)
        {
            var record = new Recorder();
            ServicesRoot root = Prepared(context, (int)ServicesState.AllTiles, record);
            root.gameObject.SendMessage("InvokeOnWebViewWillAppear", "");
            yield return GameTestContext.WaitUntil(() => record.volumes.Count >= 20 && record.volumes[record.volumes.Count - 1] <= 0f,
                                                   "the fade-out ends", 300);
            Check.AreEqual(20, record.volumes.Count, "twenty steps");
            Check.AreEqual(0.95f, record.volumes[0], "the first step");
            Check.IsTrue(record.volumes[19] < 0f && record.volumes[19] > -0.001f, "the last a hair below 0: " + record.volumes[19]);
            for (int i = 1; i < 20; ++i)
            {
                Check.IsTrue(record.volumes[i] < record.volumes[i - 1], "falling at step " + i);
                Check.IsTrue(record.volumeTimes[i] - record.volumeTimes[i - 1] >= FadeStepSeconds(), "at least 0.05 s apart at step " + i);
            }

            // Opened then closed within 0.3 s: the fade-in takes over; the volume never falls again.
            record.volumes.Clear();
            root.gameObject.SendMessage("InvokeOnParentsWebViewWillAppear", "");
            float start = Time.time;
            yield return GameTestContext.WaitUntil(() => Time.time - start >= 0.25f, "a quarter of a second", 60);
            root.gameObject.SendMessage("InvokeOnParentsWebViewDidDisappear", "");
            int fadeOutSteps = record.volumes.Count;
            yield return GameTestContext.WaitUntil(() => record.volumes.Count > fadeOutSteps && record.volumes[record.volumes.Count - 1] > 1f,
                                                   "the fade-in ends", 300);
            Check.IsTrue(fadeOutSteps > 0 && fadeOutSteps < 20, "the fade-out was cut short after " + fadeOutSteps + " steps");
            Check.AreEqual(0.05f, record.volumes[fadeOutSteps], "the fade-in starts from silence");
            for (int i = fadeOutSteps + 1; i < record.volumes.Count; ++i)
                Check.IsTrue(record.volumes[i] > record.volumes[i - 1], "no interleaving at value " + i + ": " + record.volumes[i]);
            Check.AreEqual(20, record.volumes.Count - fadeOutSteps, "twenty fade-in steps");
        }

        // One game frame's slack below the fade's interval: waits end on frame boundaries.
        static float FadeStepSeconds() { return ServicesRoot.FadeInterval - 0.001f; }
    }
}
