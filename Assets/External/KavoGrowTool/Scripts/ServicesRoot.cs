using System;
using System.Collections.Generic;
using VelmoEngine;

namespace KavoGrowTool
{
    public enum ServicesState
    {
        NotStarted = 0,
        StartingUp = 1,
        Started = 2,
        AllTiles = 3,
        ParentsTileOnly = 4,
        Finished = 5,
    }

    // The persistent object "KavoGrowTool": the plug-in's services live on its
    // children, and the native side addresses its messages to it.
    public partial class ServicesRoot : ScriptBehaviour
    {
        static ServicesRoot s_Instance;
        static bool s_IsQuitting;

        AnalyticsService m_Analytics;
        NativeBridge m_Bridge;
        PlatformHelper m_PlatformHelper;
        Parents m_Parents;
        Promo m_Promo;
        Service m_Service;
        AppConfigEntry m_ConfigEntry;

        public event Action PromoWebViewWillAppear;
        public event Action PromoWebViewDidDisappear;
        public event Action ParentsWebViewWillAppear;
        public event Action ParentsWebViewDidDisappear;
        public event Action WebViewDidDisappear;
        public event Action WebViewWillAppear;
        public event Action OtherWebViewDidDisappear;
        public event Action OtherWebViewWillAppear;
        public event Action QuitRequested;
        public event Action<string> WebViewCustomLink;
        public event Action<string> OpenUrlRequested;

        public bool otherWebViewShown;
        public int state;
        public bool promoRefreshPending;
        public bool parentsRefreshPending;

        public static string RootName { get { return ServiceTexts.RootName; } }
        public static string ConfigurationTag { get { return ServiceTexts.ConfigurationTag; } }
        public static string LaunchCountKey { get { return ServiceTexts.LaunchCountKey; } }
        public static string LaunchCountProperty { get { return ServiceTexts.LaunchCountProperty; } }

        public static bool isQuitting { get { return s_IsQuitting; } set { s_IsQuitting = value; } }
        public static bool IsPlaying { get { return Application.isPlaying; } }
        public static bool IsAndroidPlayer { get { return (int)Application.platform == 11; } }

        // The one root, made by the first call while the game plays.
        public static ServicesRoot PersistentObjectFactory
        {
            get
            {
                if (!Application.isPlaying || s_IsQuitting || s_Instance != null)
                    return s_Instance;
                var rootObject = new GameObject(ServiceTexts.RootName);
                s_Instance = rootObject.AddComponent<ServicesRoot>();
                Transform rootTransform = s_Instance.transform;
                string[] names = ServiceTexts.ChildNames;
                var children = new List<Transform>
                {
                    new GameObject(names[0]).AddComponent<AnalyticsService>().transform,
                    new GameObject(names[1]).transform,
                    new GameObject(names[2]).AddComponent<NativeBridge>().transform,
                    new GameObject(names[3]).AddComponent<PlatformHelper>().transform,
                    new GameObject(names[4]).AddComponent<Parents>().transform,
                    new GameObject(names[5]).AddComponent<Promo>().transform,
                    new GameObject(names[6]).AddComponent<Service>().transform,
                };
                foreach (Transform child in children)
                    child.parent = rootTransform;
                DontDestroyOnLoad(s_Instance);
                return s_Instance;
            }
        }

        // Searched among the children until found; a miss is searched again next time.
        T Cached<T>(ref T field) where T : Component
        {
            if (field == null)
                field = GetComponentInChildren<T>();
            return field;
        }

        public AnalyticsService Analytics { get { return Cached(ref m_Analytics); } set { m_Analytics = value; } }
        public NativeBridge Bridge { get { return Cached(ref m_Bridge); } }
        public PlatformHelper PlatformHelper { get { return Cached(ref m_PlatformHelper); } }
        public Parents Parents { get { return Cached(ref m_Parents); } }
        public Promo Promo { get { return Cached(ref m_Promo); } }
        public Service Service { get { return Cached(ref m_Service); } }

        public AppConfigEntry GetConfigEntry()
        {
            if (!m_ConfigEntry)
            {
                if (Bridge == null)
                    throw new NullReferenceException("The services have no native bridge.");
                m_ConfigEntry = AppConfigSet.FindAppConfigEntry(NativeBridge.KZGetBundleId());
            }
            return m_ConfigEntry;
        }

        public int GetServiceEnvironment()
        {
            ServicesRoot root = PersistentObjectFactory;
            if (root == null || root.Bridge == null)
                throw new NullReferenceException("The services are not there.");
            AppConfigEntry entry = root.GetConfigEntry();
            if (entry == null)
                throw new NullReferenceException("This app has no configuration entry.");
            string name = entry.serviceEnvironment.ToString();
            return (int)(DownloadEnvironment)Enum.Parse(typeof(DownloadEnvironment), name);
        }

        static T Require<T>(T component) where T : Component
        {
            if (component == null)
                throw new NullReferenceException("The services have no " + typeof(T).Name + ".");
            return component;
        }

        // A start-up that fails on a missing service goes back to the start so
        // a later call retries; the launch is counted only once per process.
        bool m_LaunchCounted;

        public void StartUp()
        {
            if (state != (int)ServicesState.NotStarted)
                return;
            state = (int)ServicesState.StartingUp;
            try
            {
                AnalyticsService analytics = Require(Analytics);
                Promo promo = Require(Promo);
                Service downloader = Require(Service);
                Require(Bridge);
                if (!m_LaunchCounted)
                {
                    if (!PlayerPrefs.HasKey(ServiceTexts.LaunchCountKey))
                        PlayerPrefs.SetInt(ServiceTexts.LaunchCountKey, 0);
                    int count = PlayerPrefs.GetInt(ServiceTexts.LaunchCountKey, 0) + 1;
                    PlayerPrefs.SetInt(ServiceTexts.LaunchCountKey, count);
                    PlayerPrefs.Save();
                    m_LaunchCounted = true;
                    analytics.Track(AnalyticsConstants.Texts[2], new Dictionary<string, object> {{ServiceTexts.LaunchCountProperty, count}});
                }
                analytics.TimeEvent(AnalyticsConstants.Texts[3]);
                promo.Reset();
                promo.Loaded -= OnPromoLoaded;
                promo.Failed -= OnPromoFailed;
                promo.Loaded += OnPromoLoaded;
                promo.Failed += OnPromoFailed;
                downloader.Reset();
                downloader.Loaded -= OnServiceLoaded;
                downloader.Failed -= OnServiceFailed;
                downloader.Loaded += OnServiceLoaded;
                downloader.Failed += OnServiceFailed;
                if (Promo.IsEnabled())
                    downloader.Fetch();
                state = (int)ServicesState.Started;
            }
            catch (Exception error)
            {
                state = (int)ServicesState.NotStarted;
                Debug.LogError("The services did not start: " + error.Message);
            }
        }

        public void SetStateFromFlag(bool ignored, bool flag)
        {
            StartUp();
            state = flag ? (int)ServicesState.ParentsTileOnly : (int)ServicesState.AllTiles;
            RefreshParentsTile(false);
            RefreshPromoTile(false);
        }

        public void SetFinalState(bool animated)
        {
            state = (int)ServicesState.Finished;
            PlatformHelper.ApplyPlatformUi(IsAndroidPlayer && animated);
            Parents.HideTile(animated);
            Promo.HideTile(animated);
        }

        public void Quit()
        {
            if (QuitRequested != null)
                QuitRequested();
            Application.Quit();
        }

        void OnApplicationQuit() { s_IsQuitting = true; }
        void OnApplicationFocus(bool focused) {}

        // Whether the game has taken over opening the parents' area and promotion pages.
        public bool HasOpenUrlHandlers { get { return OpenUrlRequested != null && OpenUrlRequested.GetInvocationList().Length > 0; } }
    }
}
