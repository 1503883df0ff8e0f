using System;
using System.Collections;
using System.Collections.Generic;
using System.Text;
using Newtonsoft.Json;
using VelmoEngine;

namespace KavoGrowTool
{
    // One of the maker's apps, as exchanged with the native side and the server.
    [Serializable]
    public class InstalledAppInfo
    {
        public string bundleId;
        public string name;
        public bool installed;
        public string urlScheme;
        public string companyName;
    }

    public class AppListHolder
    {
        public List<InstalledAppInfo> apps = new List<InstalledAppInfo>();
    }

    public class PromotionDocument
    {
        public string imageUrl;
        public string pageUrl;
        public string campaignId;
        public string campaignName;
        public string targetBundleId;
    }

    public enum PromoState
    {
        Idle = 0,
        Loading = 1,
        Loaded = 2,
        Failed = 3,
    }

    // The downloader's servers; members are matched by name with the app
    // configuration's environment.
    public enum DownloadEnvironment
    {
        None = 0,
        Staging = 1,
        Production = 2,
        Backup = 3,
    }

    // Downloads the promotion configuration: the app list, then the promotion document.
    public class Service : ScriptBehaviour
    {
        public event Action<Service> Loaded;
        public event Action<Service> Failed;

        public AppListHolder appList;
        public PromotionDocument document;
        public string errorText;
        public int state;
        public float loadedAt;

        static JsonSerializerSettings s_RequestSettings;
        static JsonSerializerSettings s_AnswerSettings;

        public static JsonSerializerSettings RequestSettings
        {
            get { return s_RequestSettings ?? (s_RequestSettings = ServiceJsonSettings.Create()); }
        }

        public static JsonSerializerSettings AnswerSettings
        {
            get { return s_AnswerSettings ?? (s_AnswerSettings = ServiceJsonSettings.Create()); }
        }

        public void Fetch()
        {
            if (state == (int)PromoState.Idle)
                StartCoroutine(DownloadRoutine());
        }

        public void Reset()
        {
            StopAllCoroutines();
            appList = null;
            document = null;
            errorText = null;
            state = (int)PromoState.Idle;
            loadedAt = 0f;
        }

        public bool IsFinished() { return state == (int)PromoState.Loaded || state == (int)PromoState.Failed; }

        public static int GetEnvironment()
        {
            ServicesRoot root = ServicesRoot.PersistentObjectFactory;
            return root ? root.GetServiceEnvironment() : 0;
        }

        public static string BaseUrl
        {
            get
            {
                return PlayerPrefs.HasKey(ServiceTexts.BaseUrlKey) ? PlayerPrefs.GetString(ServiceTexts.BaseUrlKey)
                                                                    : ServiceTexts.DefaultBaseUrl;
            }
            set { PlayerPrefs.SetString(ServiceTexts.BaseUrlKey, value); }
        }

        // The download goes to the offline stand-in: the staging addresses
        // with no base stored in the preferences. False for an app the
        // configuration does not list (that download fails on its own).
        public static bool UsesOfflineStandIn()
        {
            try
            {
                return GetEnvironment() == (int)DownloadEnvironment.Staging && !PlayerPrefs.HasKey(ServiceTexts.BaseUrlKey);
            }
            catch (NullReferenceException)
            {
                return false;
            }
        }

        public static string GetAppListUrl() { return UrlFor(GetEnvironment(), true); }
        public static string GetPromotionUrl() { return UrlFor(GetEnvironment(), false); }

        public static string UrlFor(int environment, bool appList)
        {
            switch ((DownloadEnvironment)environment)
            {
                case DownloadEnvironment.Staging:
                    return BaseUrl + (appList ? ServiceTexts.AppListPath : ServiceTexts.PromotionPath);
                case DownloadEnvironment.Production:
                    return appList ? ServiceTexts.ProductionAppListUrl : ServiceTexts.ProductionPromotionUrl;
                case DownloadEnvironment.Backup:
                    return appList ? ServiceTexts.BackupAppListUrl : ServiceTexts.BackupPromotionUrl;
                default:
                    return null;
            }
        }

        public static string GetStreamingBase() { return ServiceTexts.StreamingBasePrefix + Application.streamingAssetsPath; }

        public static WWW CreateRequest(string address, WWWPostForm form)
        {
            return address.Contains(ServiceTexts.DirectRequestMarker) ? new WWW(address) : new WWW(address, form);
        }

        // Raised only when someone listens.
        void Raise(Action<Service> handlers)
        {
            if (handlers != null)
                handlers(this);
        }

        public IEnumerator DownloadRoutine()
        {
            // An app the configuration does not list fails the download
            // instead of ending the routine on an exception.
            int environment;
            try
            {
                environment = GetEnvironment();
            }
            catch (NullReferenceException missing)
            {
                errorText = missing.Message;
                state = (int)PromoState.Failed;
                loadedAt = 0f;
                Raise(Failed);
                yield break;
            }
            if (environment == 0)
                yield return null;
            state = (int)PromoState.Loading;
            loadedAt = 0f;
            if (state != (int)PromoState.Failed)
            {
                IEnumerator request = AppListRequest();
                while (Step(request))
                    yield return request.Current;
            }
            if (state != (int)PromoState.Failed)
            {
                IEnumerator request = PromotionRequest();
                while (Step(request))
                    yield return request.Current;
            }
            if (state == (int)PromoState.Failed)
            {
                loadedAt = 0f;
                Raise(Failed);
            }
            else
            {
                state = (int)PromoState.Loaded;
                loadedAt = Time.realtimeSinceStartup;
                Raise(Loaded);
            }
        }

        // A request that ends on a script error fails the download instead of leaving it loading.
        bool Step(IEnumerator request)
        {
            try
            {
                return request.MoveNext();
            }
            catch (Exception error)
            {
                errorText = string.Format(ServiceTexts.RoutineError, error.Message);
                state = (int)PromoState.Failed;
                return false;
            }
        }

        static WWW Post(string address, Dictionary<string, object> body)
        {
            if (string.IsNullOrEmpty(address))
                throw new InvalidOperationException(string.Format(ServiceTexts.NoAddressError, GetEnvironment()));
            byte[] bytes = Encoding.UTF8.GetBytes(JsonConvert.SerializeObject(body, RequestSettings));
            var headers = new Dictionary<string, string> {{ServiceTexts.HeaderName, ServiceTexts.HeaderValue}};
            return new WWW(address, bytes, headers);
        }

        static string Key(string name) { return ServiceNaming.ToSnakeCase(name); }

        public static Dictionary<string, object> AppListBody()
        {
            return new Dictionary<string, object>
            {
                {Key(ServiceTexts.PlatformKey), ((PlatformKind)AppConfigSet.GetPlatformKind()).ToString()},
                {Key(ServiceTexts.VersionKey), PluginVersions.GetLastListedValue()},
            };
        }

        IEnumerator AppListRequest()
        {
            return Request(() => Post(GetAppListUrl(), AppListBody()),
                           text => appList = new AppListHolder {apps = JsonConvert.DeserializeObject<List<InstalledAppInfo>>(text, AnswerSettings)},
                           () => appList = null, ServiceTexts.AppListParseError, ServiceTexts.AppListRequestError);
        }

        // Sends one request and reads its answer; a failure keeps its reason and clears the record.
        IEnumerator Request(Func<WWW> send, Action<string> read, Action clear, string parseError, string requestError)
        {
            using (WWW request = send())
            {
                while (!request.isDone)
                    yield return null;
                if (string.IsNullOrEmpty(request.error))
                {
                    try
                    {
                        read(request.text);
                    }
                    catch (Exception error)
                    {
                        clear();
                        errorText = string.Format(parseError, error.Message);
                        state = (int)PromoState.Failed;
                    }
                }
                else
                {
                    errorText = string.Format(requestError, HeaderDump(request), request.error);
                    state = (int)PromoState.Failed;
                }
            }
        }

        public Dictionary<string, object> PromotionBody()
        {
            string[] keys = ServiceTexts.PromotionKeys;
            var body = new Dictionary<string, object>();
            body.Add(Key(keys[0]), -1L);
            body.Add(Key(keys[1]), NativeBridge.KZGetBundleId());
            body.Add(Key(keys[2]), NativeBridge.KZGetBundleVersion());
            body.Add(Key(keys[3]), NativeBridge.KZGetBundleVersionCode());
            appList.apps = NativeBridge.GetInstalledApps(appList.apps);
            body.Add(keys[4], JsonConvert.SerializeObject(appList.apps, RequestSettings));
            body.Add(Key(keys[5]), DeviceFacts.GetConnectionKind());
            body.Add(Key(keys[6]), NativeBridge.KZGetLanguageCode());
            body.Add(Key(keys[7]), DeviceFacts.GetLocale());
            body.Add(Key(keys[8]), NativeBridge.KZGetOperatingSystem());
            body.Add(Key(keys[9]), NativeBridge.KZGetOperatingSystemVersion());
            body.Add(Key(keys[10]), ((PlatformKind)AppConfigSet.GetPlatformKind()).ToString());
            body.Add(Key(keys[11]), DeviceFacts.GetDeviceCapabilities());
            body.Add(Key(keys[12]), NativeBridge.KZGetCountryCode());
            body.Add(Key(keys[13]), Screen.dpi);
            body.Add(Key(keys[14]), Screen.orientation.ToString());
            body.Add(Key(keys[15]), Screen.height);
            body.Add(Key(keys[16]), Screen.width);
            body.Add(Key(keys[17]), Screen.height);
            body.Add(Key(keys[18]), Screen.width);
            body.Add(Key(keys[19]), NativeBridge.KZGetTimeZone());
            body.Add(Key(keys[20]), NativeBridge.KZGetUrlScheme());
            body.Add(Key(keys[21]), NativeBridge.KZGetVendorId());
            body.Add(Key(keys[22]), ServiceTexts.RequestSource);
            body.Add(Key(keys[23]), PluginVersions.GetLastListedValue());
            return body;
        }

        IEnumerator PromotionRequest()
        {
            return Request(() => Post(GetPromotionUrl(), PromotionBody()), ReadPromotion, () => document = null,
                           ServiceTexts.PromotionParseError, ServiceTexts.PromotionRequestError);
        }

        // Addresses in the answer may point at files carried in the app.
        void ReadPromotion(string text)
        {
            PromotionDocument answer = JsonConvert.DeserializeObject<PromotionDocument>(text, AnswerSettings);
            if (answer == null || answer.imageUrl == null || answer.pageUrl == null)
                throw new JsonSerializationException(ServiceTexts.PromotionFieldsMissing);
            string streamingBase = GetStreamingBase();
            answer.imageUrl = answer.imageUrl.Replace(ServiceTexts.StreamingPlaceholder, streamingBase);
            answer.pageUrl = answer.pageUrl.Replace(ServiceTexts.StreamingPlaceholder, streamingBase);
            document = answer;
        }

        const string StatusKey = "STATUS";

        // The response headers, status line first, between the fixed opening and closing.
        public static string HeaderDump(WWW request)
        {
            var dump = new StringBuilder();
            Dictionary<string, string> headers = request.responseHeaders;
            string status;
            if (headers.TryGetValue(StatusKey, out status))
                dump.Append(StatusKey).Append(": ").Append(status).Append('\n');
            foreach (KeyValuePair<string, string> header in headers)
            {
                if (header.Key != StatusKey)
                    dump.Append(header.Key).Append(": ").Append(header.Value).Append('\n');
            }
            return ServiceTexts.HeaderDumpOpening + dump + ServiceTexts.HeaderDumpClosing;
        }
    }
}
