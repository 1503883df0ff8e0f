using System;
using System.Collections;
using System.Collections.Generic;
using Newtonsoft.Json;
using VelmoEngine;

namespace KavoGrowTool
{
    // The root's tile rules, the gate and promotion taps, the web views'
    // comings and goings with the audio fades, and pausing: everything the
    // plug-in's messages to "KavoGrowTool" start.
    public partial class ServicesRoot
    {
        public const float StalenessLimit = 120.0f;
        public const float FadeStep = 0.05f;
        public const float FadeInterval = 0.05f;

        // The running fade: a new one stops it first, so volumes never interleave.
        IEnumerator m_Fade;

        // Replaceable for tests: where the fades write the game's volume, and
        // the two native calls the taps end in.
        [NonSerialized] public Action<float> setVolume = v => AudioListener.volume = v;
        [NonSerialized] public Action<string, bool> showParentalGate = NativeBridge.KZShowParentalGate;
        [NonSerialized] public Action<string, bool> openPromoUrl = NativeBridge.KZOpenPromoURL;

        static bool IsTileState(int value)
        {
            return value == (int)ServicesState.AllTiles || value == (int)ServicesState.ParentsTileOnly;
        }

        // ---- Parents tile

        public bool IsParentsTileAllowed()
        {
            AppConfigEntry entry = GetConfigEntry();
            return entry != null && entry.parentsTileEnabled && Parents != null && Parents.IsTileEnabled();
        }

        public void ShowParentsTileIfAllowed(bool animated)
        {
            if (!IsParentsTileAllowed() || !IsTileState(state))
                return;
            Parents.ShowTile(animated);
        }

        public void ShowParentsTile() { ShowParentsTileIfAllowed(true); }

        public void DismissParentsTile(bool animated) { Require(Parents).HideTile(animated); }

        public void RefreshParentsTile(bool resetParents)
        {
            if (!IsTileState(state))
            {
                DismissParentsTile(false);
                return;
            }
            if (resetParents)
                Require(Parents).Reset();
            ShowParentsTileIfAllowed(true);
        }

        // ---- Promotion tile

        public bool IsServiceDataStale()
        {
            return Time.realtimeSinceStartup - Require(Service).loadedAt > StalenessLimit;
        }

        public void ShowPromoTileIfReady()
        {
            AppConfigEntry entry = GetConfigEntry();
            Promo promo = Require(Promo);
            if (entry != null && entry.promoTileEnabled && Promo.IsEnabled())
            {
                if (state != (int)ServicesState.AllTiles || promo.state != (int)PromoState.Loaded)
                    return;
                // The impression carries the document's fields under their snake-case names.
                string text = JsonConvert.SerializeObject(Require(Service).document, Service.RequestSettings);
                var properties = JsonConvert.DeserializeObject<Dictionary<string, object>>(text);
                Require(Analytics).Track(AnalyticsConstants.Texts[7], properties);
                promo.ShowTile();
                return;
            }
            promo.HideTile(false);
        }

        public void DismissPromoTile(bool animated)
        {
            AppConfigEntry entry = GetConfigEntry();
            Require(Promo).HideTile(animated && entry != null && entry.promoTileEnabled);
        }

        public void RefreshPromoTile(bool force)
        {
            if (!Promo.IsEnabled())
                return;
            if (state != (int)ServicesState.AllTiles)
            {
                DismissPromoTile(false);
                return;
            }
            if (!IsServiceDataStale() && !force)
            {
                ShowPromoTileIfReady();
                return;
            }
            Require(Promo).Reset();
            Service downloader = Require(Service);
            downloader.Reset();
            downloader.Fetch();
        }

        // ---- The services' events

        void OnServiceLoaded(Service downloader) { Require(Promo).Load(); }

        static bool s_OfflineNoticeGiven;

        // A failed download is a debug line. Without a stored service address
        // the download goes to the build's offline stand-in, which refuses it:
        // that is what this build expects, and the run says so once.
        void OnServiceFailed(Service downloader)
        {
            PluginDebug.Log("The promotion download failed: " + downloader.errorText);
            if (Service.UsesOfflineStandIn() && !s_OfflineNoticeGiven)
            {
                s_OfflineNoticeGiven = true;
                Debug.Log(ServiceTexts.OfflineNotice);
            }
        }

        void OnPromoLoaded(Promo promo, string text) { ShowPromoTileIfReady(); }

        void OnPromoFailed(Promo promo, string text)
        {
            PluginDebug.Log("The promotion tile is hidden: " + (promo != null ? promo.errorText : text));
            DismissPromoTile(false);
        }

        // ---- The plug-in's messages

        void OnParentsTap()
        {
            Require(Analytics).TrackEvent(AnalyticsConstants.Texts[4]);
            AppConfigEntry entry = RequireEntry();
            showParentalGate(entry.parentsUrl, HasOpenUrlHandlers);
        }

        void OnParentsDeferred(string ignored)
        {
            if (HasOpenUrlHandlers)
                OpenUrlRequested(RequireEntry().parentsUrl);
        }

        void OnPromoTap()
        {
            Require(Analytics).TrackEvent(AnalyticsConstants.Texts[6]);
            PromotionDocument document = Require(Service).document;
            if (document == null)
                throw new NullReferenceException("The promotion tile was tapped without a promotion.");
            if (HasOpenUrlHandlers)
                OpenUrlRequested(document.pageUrl);
            else
                openPromoUrl(document.pageUrl, false);
        }

        void OnWebViewCustomLink(string link)
        {
            if (WebViewCustomLink != null)
                WebViewCustomLink(link);
        }

        void InvokeOnPromoWebViewWillAppear(string ignored)
        {
            Require(Bridge).promoWebViewShown = true;
            if (PromoWebViewWillAppear != null)
                PromoWebViewWillAppear();
            InvokeOnWebViewWillAppear(ignored);
        }

        void InvokeOnParentsWebViewWillAppear(string ignored)
        {
            Require(Bridge).parentsWebViewShown = true;
            if (ParentsWebViewWillAppear != null)
                ParentsWebViewWillAppear();
            InvokeOnWebViewWillAppear(ignored);
        }

        void InvokeOnPromoWebViewDidDisappear(string text)
        {
            if (promoRefreshPending || text == ServiceTexts.PageLoadFailedMarker)
            {
                promoRefreshPending = false;
                RefreshPromoTile(true);
            }
            Require(Bridge).promoWebViewShown = false;
            if (PromoWebViewDidDisappear != null)
                PromoWebViewDidDisappear();
            InvokeOnWebViewDidDisappear(text);
        }

        void InvokeOnParentsWebViewDidDisappear(string text)
        {
            if (parentsRefreshPending || text == ServiceTexts.PageLoadFailedMarker)
            {
                parentsRefreshPending = false;
                RefreshParentsTile(true);
            }
            Require(Bridge).parentsWebViewShown = false;
            if (ParentsWebViewDidDisappear != null)
                ParentsWebViewDidDisappear();
            InvokeOnWebViewDidDisappear(text);
        }

        void InvokeOnWebViewWillAppear(string ignored)
        {
            if (WebViewWillAppear != null)
                WebViewWillAppear();
            StartFade(FadeOut());
        }

        void InvokeOnWebViewDidDisappear(string ignored)
        {
            if (WebViewDidDisappear != null)
                WebViewDidDisappear();
            StartFade(FadeIn());
        }

        void InvokeOnOtherWebViewWillAppear(string ignored)
        {
            otherWebViewShown = true;
            if (OtherWebViewWillAppear != null)
                OtherWebViewWillAppear();
            Require(Promo).HideTile(false);
            Require(Parents).HideTile(false);
            Require(PlatformHelper).ApplyPlatformUi(false);
            StartFade(FadeOut());
        }

        void InvokeOnOtherWebViewDidDisappear(string text)
        {
            otherWebViewShown = false;
            if (OtherWebViewDidDisappear != null)
                OtherWebViewDidDisappear();
            if (state == (int)ServicesState.AllTiles)
            {
                RefreshParentsTile(false);
                RefreshPromoTile(false);
            }
            StartFade(FadeIn());
        }

        void OnApplicationPause(bool paused)
        {
            if (!IsTileState(state))
                return;
            NativeBridge bridge = Require(Bridge);
            if (paused)
            {
                DismissPromoTile(false);
                if (!bridge.parentsWebViewShown)
                    DismissParentsTile(false);
                return;
            }
            if (bridge.parentsWebViewShown || bridge.promoWebViewShown)
                setVolume(0f);
            if (bridge.parentsWebViewShown)
                parentsRefreshPending = true;
            else if (Parents.IsTileEnabled())
                ShowParentsTileIfAllowed(false);
            else
                DismissParentsTile(false);
            if (bridge.promoWebViewShown)
                promoRefreshPending = true;
            else if (Promo.IsEnabled())
            {
                PromotionDocument document = Require(Service).document;
                RefreshPromoTile(document == null || string.IsNullOrEmpty(document.imageUrl));
            }
            else
                DismissPromoTile(false);
        }

        AppConfigEntry RequireEntry()
        {
            AppConfigEntry entry = GetConfigEntry();
            if (entry == null)
                throw new NullReferenceException("This app has no configuration entry.");
            return entry;
        }

        // ---- Audio fades

        void StartFade(IEnumerator fade)
        {
            if (m_Fade != null)
                StopCoroutine(m_Fade);
            m_Fade = fade;
            StartCoroutine(fade);
        }

        public IEnumerator FadeOut() { return Fade(1.0f, -FadeStep); }

        public IEnumerator FadeIn() { return Fade(0.0f, FadeStep); }

        // Waits a frame, then steps the volume from the start every interval:
        // down until it is no longer above 0, up until it is above 1.
        IEnumerator Fade(float start, float step)
        {
            yield return null;
            float v = start;
            do
            {
                v += step;
                setVolume(v);
                yield return new WaitForSeconds(FadeInterval);
            } while (step < 0f ? v > 0f : v <= 1f);
            m_Fade = null;
        }
    }
}
