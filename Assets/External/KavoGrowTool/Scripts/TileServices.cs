using System;
using System.Collections;
using VelmoEngine;

namespace KavoGrowTool
{
    // The parents tile's preference and its showing through the plug-in.
    public class Parents : ScriptBehaviour
    {
        public string errorText;

        public static bool IsTileEnabled() { return PlayerPrefs.GetInt(ServiceTexts.ParentsEnabledKey, 1) != 0; }

        static NativeBridge Bridge() { return ServicesRoot.PersistentObjectFactory.Bridge; }

        public void ShowTile(bool animated)
        {
            if (IsTileEnabled())
                Bridge().ShowParentsTile(animated);
        }

        public void HideTile(bool animated) { Bridge().HideParentsTile(animated); }

        public void Reset()
        {
            StopAllCoroutines();
            errorText = null;
        }

        public static string GetParentsUrl()
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            AppConfigEntry entry = root ? root.GetConfigEntry() : null;
            return entry && !string.IsNullOrEmpty(entry.parentsUrl) ? entry.parentsUrl : null;
        }
    }

    // The promotion tile: its preference and the permission to show it once the download is in.
    public class Promo : ScriptBehaviour
    {
        public event Action<Promo, string> Loaded;
        public event Action<Promo, string> Failed;

        public string errorText;
        public int state;

        public static bool IsEnabled() { return PlayerPrefs.GetInt(ServiceTexts.PromoEnabledKey, 1) != 0; }

        public static string GetImageUrl()
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            Service downloader = root ? root.Service : null;
            return downloader != null && downloader.document != null ? downloader.document.imageUrl : null;
        }

        static NativeBridge Bridge() { return ServicesRoot.PersistentObjectFactory.Bridge; }

        public void ShowTile() { Bridge().ShowPromoTileFromConfig(); }

        public void HideTile(bool animated) { Bridge().HidePromoTile(animated); }

        public void Reset()
        {
            Bridge().HidePromoTile(true);
            StopAllCoroutines();
            errorText = null;
            state = (int)PromoState.Idle;
        }

        public void Load()
        {
            if (state == (int)PromoState.Idle)
                StartCoroutine(LoadRoutine());
        }

        IEnumerator LoadRoutine()
        {
            state = (int)PromoState.Loading;
            yield return StartCoroutine(StepOne());
            if (state != (int)PromoState.Failed)
                yield return StartCoroutine(StepTwo());
            if (state == (int)PromoState.Failed)
            {
                if (Failed != null)
                    Failed(this, null);
            }
            else
            {
                state = (int)PromoState.Loaded;
                if (Loaded != null)
                    Loaded(this, null);
            }
        }

        static NativeBridge RootBridge()
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            return root ? root.Bridge : null;
        }

        IEnumerator StepOne()
        {
            NativeBridge bridge = RootBridge();
            if (bridge != null)
                Check(ref bridge.promoStepOneChecked, bridge.promoStepOneFailureText);
            yield break;
        }

        IEnumerator StepTwo()
        {
            NativeBridge bridge = RootBridge();
            if (bridge != null)
                Check(ref bridge.promoStepTwoChecked, bridge.promoStepTwoFailureText);
            yield break;
        }

        void Check(ref bool checkedFlag, string failureText)
        {
            checkedFlag = true;
            if (!string.IsNullOrEmpty(failureText))
            {
                errorText = failureText;
                state = (int)PromoState.Failed;
            }
        }
    }

    // Platform-specific calls without a visible effect on this platform.
    public class PlatformHelper : ScriptBehaviour
    {
        static NativeBridge Bridge() { return ServicesRoot.PersistentObjectFactory.Bridge; }

        public void ApplyPlatformUi(bool flag)
        {
            PluginDebug.Log("ApplyPlatformUi: " + flag);
            Bridge().ApplyPlatformUi(flag);
        }

        public void MarkNativeCallback(bool flag)
        {
            PluginDebug.Log("MarkNativeCallback: " + flag);
            Bridge().MarkCallbackReceived();
        }

        public void StopRoutines() { StopAllCoroutines(); }
    }
}
