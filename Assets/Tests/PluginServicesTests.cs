using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Text;
using System.Threading;
using KavoGrowTool;
using KavoGrowTool.TestSupport;
using Newtonsoft.Json;
using VelmoEngine;

namespace KavoSalon.Tests
{
    // A loopback HTTP server answering each request with the next scripted answer.
    sealed class ScriptedServer : IDisposable
    {
        readonly TcpListener m_Listener = new TcpListener(IPAddress.Loopback, 0);
        readonly Queue<string> m_Answers = new Queue<string>();
        readonly Thread m_Thread;
        public readonly List<string> requests = new List<string>();
        public readonly List<string> bodies = new List<string>();

        public ScriptedServer(params string[] answers)
        {
            foreach (string answer in answers)
                m_Answers.Enqueue(answer);
            m_Listener.Start();
            m_Thread = new Thread(Serve) {IsBackground = true};
            m_Thread.Start();
        }

        public string BaseUrl { get { return "http://127.0.0.1:" + ((IPEndPoint)m_Listener.LocalEndpoint).Port + "/"; } }

        public static string Answer(int status, string body)
        {
            return "HTTP/1.1 " + status + (status == 200 ? " OK" : " Internal Server Error") + "\r\nContent-Type: application/json\r\n" +
                   "Content-Length: " + Encoding.UTF8.GetByteCount(body) + "\r\nConnection: close\r\n\r\n" + body;
        }

        public int Count { get { lock (requests) return requests.Count; } }

        void Serve()
        {
            try
            {
                while (true)
                {
                    using (TcpClient client = m_Listener.AcceptTcpClient())
                    {
                        NetworkStream stream = client.GetStream();
                        string head = ReadHead(stream);
                        int length = 0;
                        foreach (string line in head.Split('\n'))
                        {
                            if (line.StartsWith("Content-Length:", StringComparison.OrdinalIgnoreCase))
                                length = int.Parse(line.Substring(15).Trim());
                        }
                        var body = new byte[length];
                        for (int read = 0; read < length;)
                            read += stream.Read(body, read, length - read);
                        string answer;
                        lock (requests)
                        {
                            requests.Add(head.Split('\r')[0]);
                            bodies.Add(Encoding.UTF8.GetString(body));
                            answer = m_Answers.Count > 0 ? m_Answers.Dequeue() : Answer(500, "");
                        }
                        byte[] bytes = Encoding.UTF8.GetBytes(answer);
                        stream.Write(bytes, 0, bytes.Length);
                    }
                }
            }
            catch (Exception) {}
        }

        static string ReadHead(Stream stream)
        {
            var head = new StringBuilder();
            while (!head.ToString().EndsWith("\r\n\r\n"))
            {
                int b = stream.ReadByte();
                if (b < 0)
                    break;
                head.Append((char)b);
            }
            return head.ToString();
        }

        public void Dispose() { m_Listener.Stop(); }
    }

    // The plug-in's services in the player, where preferences are kept and frames run.
    public static class PluginServicesTests
    {
        static ServicesRoot Root(int analyticsMode) { return ServicesTestRoot.Make(analyticsMode); }

        // The game's data carries its configuration set: the app its bundle
        // names has an entry there (not one a test made), with analytics on,
        // whose tiles show, whose downloads go to the staging servers and
        // whose parents' page is in the data. (The tests that change the entry
        // for their own addresses put it back.)
        [GameTest]
        static IEnumerator TheGameDataConfiguresTheAppItsBundleNames(GameTestContext context)
        {
            string identifier = NativeBridge.KZGetBundleId();
            Check.AreEqual("com.velmo.salon", identifier, "the bundle's identifier");
            var stored = Resources.Load(AppConfigSet.ResourcePath, typeof(AppConfigSet)) as AppConfigSet;
            Check.IsTrue(stored != null, "the set is a resource of the game's data");
            AppConfigEntry entry = null;
            foreach (AppConfigEntry candidate in stored.GetCurrent().GetComponentsOfKind<AppConfigEntry>())
                if (candidate.bundleId == identifier)
                    entry = candidate;
            Check.IsTrue(entry != null, "the running platform's configuration holds the game's entry");
            Check.IsTrue(AppConfigSet.FindAppConfigEntry(identifier) == entry, "the services find that entry");
            Check.AreEqual(1, entry.analyticsMode, "analytics on, to the first project");
            Check.IsTrue(entry.parentsTileEnabled && entry.promoTileEnabled, "both tiles are on");
            Check.AreEqual(ServiceEnvironment.Staging, entry.serviceEnvironment, "the staging servers");
            Check.IsTrue(File.Exists(Path.Combine(ProjectFiles.GetProjectRoot(), entry.parentsUrl)),
                         "the parents' page " + entry.parentsUrl + " is in the data");
            yield break;
        }

        [GameTest]
        static IEnumerator TheRootIsMadeOnceAndRunsItsLifecycle(GameTestContext context)
        {
            int launches = PlayerPrefs.GetInt(ServiceTexts.LaunchCountKey, 0);
            PlayerPrefs.SetInt(ServiceTexts.PromoEnabledKey, 0);
            ServicesRoot root = Root(1);
            Check.IsTrue(root == ServicesRoot.PersistentObjectFactory, "a second request answers the same root");
            Check.AreEqual("KavoGrowTool", root.gameObject.name, "root name");
            Check.AreEqual(7, root.transform.childCount, "children");
            Check.AreEqual(1, GameObject.FindObjectsOfType<ServicesRoot>().Length, "one root");
            var services = new Component[] {root.Analytics, root.Bridge, root.PlatformHelper, root.Parents, root.Promo, root.Service};
            foreach (Component service in services)
            {
                Check.IsTrue(service != null, "found among the children");
                Check.IsTrue(service.transform.parent == root.transform, service.GetType().Name + " sits on a child");
            }
            int bare = 0;
            for (int i = 0; i < root.transform.childCount; ++i)
            {
                int carried = root.transform.GetChild(i).GetComponents<ScriptBehaviour>().Length;
                Check.IsTrue(carried <= 1, "child " + i + " carries at most one service");
                bare += carried == 0 ? 1 : 0;
            }
            Check.AreEqual(1, bare, "one child carries no service");

            root.StartUp();
            Check.AreEqual((int)ServicesState.Started, root.state, "started");
            root.StartUp();
            ServicesFacade.ServicesStartUp();
            Check.AreEqual(launches + 1, PlayerPrefs.GetInt(ServiceTexts.LaunchCountKey), "the launch is counted once");
            Check.AreEqual((int)PromoState.Idle, root.Service.state, "promotion off: no download");
            Check.IsTrue(root.Analytics.Initialized && root.Analytics.RoutineStarted, "the launch event started the client");
            Check.AreEqual(NativeBridge.KZGetVendorId(), NativeBridge.KZMixpanelGetDistinctId(), "identified in the same call");

            var steps = new[]
            {
                new {flag = false, final = false, state = ServicesState.AllTiles},
                new {flag = true, final = false, state = ServicesState.ParentsTileOnly},
                new {flag = false, final = true, state = ServicesState.Finished},
                new {flag = false, final = false, state = ServicesState.AllTiles},
            };
            foreach (var step in steps)
            {
                if (step.final)
                    ServicesFacade.ServicesSetFinalState(true);
                else
                    ServicesFacade.ServicesSetStateFromFlag(true, step.flag);
                Check.AreEqual((int)step.state, root.state, "state after flag " + step.flag + ", final " + step.final);
                Check.AreEqual(step.state == ServicesState.AllTiles || step.state == ServicesState.ParentsTileOnly,
                                root.Bridge.parentsTileShown, "parents tile in " + step.state);
            }
            PlayerPrefs.SetInt(ServiceTexts.PromoEnabledKey, 1);
            yield break;
        }

        // Runs after TheRootIsMadeOnce... (tests run in name order): the root has started once.
        [GameTest]
        static IEnumerator TheStartUpMissingAServiceGoesBackToTheStartAndALaterCallRetries(GameTestContext context)
        {
            ServicesRoot root = Root(1);
            PlayerPrefs.SetInt(ServiceTexts.PromoEnabledKey, 0);
            int launches = PlayerPrefs.GetInt(ServiceTexts.LaunchCountKey, 0);
            GameObject analytics = root.Analytics.gameObject;
            analytics.SetActive(false);
            root.Analytics = null;
            root.state = (int)ServicesState.NotStarted;
            root.StartUp();
            Check.AreEqual((int)ServicesState.NotStarted, root.state, "a start-up missing its analytics goes back to 0");
            Check.AreEqual(launches, PlayerPrefs.GetInt(ServiceTexts.LaunchCountKey, 0), "and counts nothing");
            analytics.SetActive(true);
            root.StartUp();
            Check.AreEqual((int)ServicesState.Started, root.state, "a later call starts the services");
            Check.AreEqual(launches, PlayerPrefs.GetInt(ServiceTexts.LaunchCountKey, 0), "the process's launch was counted already");
            PlayerPrefs.SetInt(ServiceTexts.PromoEnabledKey, 1);
            yield break;
        }

        [GameTest]
        static IEnumerator ADownloadAsksForTheAppsThenThePromotion(GameTestContext context)
        {
            ServicesRoot root = Root(1);
            Service downloader = root.Service;
            string apps = "[{\"bundle_id\":\"com.kavo.zoo\",\"name\":\"Zoo\",\"url_scheme\":\"zoo://\"}]";
            string promotion = "{\"image_url\":\"{streaming_assets}/promo.png\",\"page_url\":\"https://kavo.example/promo\",\"campaign_id\":\"c7\"}";
            using (var server = new ScriptedServer(ScriptedServer.Answer(200, apps), ScriptedServer.Answer(200, promotion)))
            {
                Service.BaseUrl = server.BaseUrl;
                downloader.Reset();
                int loaded = 0;
                Action<Service> count = s => ++loaded;
                downloader.Loaded += count;
                downloader.Fetch();
                    yield return GameTestContext.WaitUntil(downloader.IsFinished, "the download ends", 1200);
                downloader.Loaded -= count;
                Check.AreEqual((int)PromoState.Loaded, downloader.state, "loaded: " + downloader.errorText);
                Check.AreEqual(1, loaded, "Loaded raised once");
                Check.IsTrue(downloader.loadedAt > 0f, "load time");
                Check.AreEqual(Service.GetStreamingBase() + "/promo.png", downloader.document.imageUrl, "placeholder replaced");
                Check.AreEqual("c7", downloader.document.campaignId, "passed-on field");
                Check.AreEqual("POST /api/apps HTTP/1.1|POST /api/promotion HTTP/1.1", string.Join("|", server.requests.ToArray()), "both requests");
                Check.AreEqual("{\"platform\":\"iOS\",\"plugin_version\":\"2.1.0\"}", server.bodies[0], "first body");
                var body = JsonConvert.DeserializeObject<Dictionary<string, object>>(server.bodies[1], Service.AnswerSettings);
                var keys = new List<string>(body.Keys);
                Check.AreEqual(24, keys.Count, "second body entries");
                Check.AreEqual("user_id|bundle_id|bundle_version|bundle_version_code|apps|connection_kind", string.Join("|", keys.GetRange(0, 6).ToArray()),
                                "the first keys in order");
                Check.AreEqual("url_scheme|vendor_id|source|plugin_version", string.Join("|", keys.GetRange(20, 4).ToArray()), "the last keys");
                Check.AreEqual(-1L, body["user_id"], "user id: a whole number");
                var sent = JsonConvert.DeserializeObject<List<InstalledAppInfo>>((string)body["apps"], Service.AnswerSettings);
                Check.AreEqual("com.kavo.zoo", sent[0].bundleId, "the app list travels as JSON text");
            }
            Service.BaseUrl = ServiceTexts.DefaultBaseUrl;
        }

        [GameTest]
        static IEnumerator AFailedDownloadKeepsItsReasonAndStopsEarly(GameTestContext context)
        {
            Service downloader = Root(1).Service;
            var cases = new[]
            {
                new {answers = new[] {ScriptedServer.Answer(500, "down")}, requests = 1, error = "HTTP/1.1 500"},
                new {answers = new[] {ScriptedServer.Answer(200, "<html>no</html>")}, requests = 1, error = "app list answer"},
                new {answers = new[] {ScriptedServer.Answer(200, "[]"), ScriptedServer.Answer(200, "{\"image_url\":\"i\"}")}, requests = 2,
                     error = "promotion answer"},
            };
            foreach (var c in cases)
            {
                using (var server = new ScriptedServer(c.answers))
                {
                    Service.BaseUrl = server.BaseUrl;
                    downloader.Reset();
                    int failed = 0;
                    Action<Service> count = s => ++failed;
                    downloader.Failed += count;
                    downloader.Fetch();
                    yield return GameTestContext.WaitUntil(downloader.IsFinished, "the download ends", 1200);
                    downloader.Failed -= count;
                    Check.AreEqual((int)PromoState.Failed, downloader.state, c.error + ": failed");
                    Check.AreEqual(1, failed, c.error + ": Failed raised once");
                    Check.AreEqual(0f, downloader.loadedAt, c.error + ": no load time");
                    Check.AreEqual(c.requests, server.Count, c.error + ": requests sent");
                    Check.IsTrue(downloader.errorText.Contains(c.error), c.error + ": reason in " + downloader.errorText);
                    Check.IsTrue(downloader.document == null, c.error + ": no document");
                }
            }
            string dump = downloader.errorText;
            Service.BaseUrl = ServiceTexts.DefaultBaseUrl;
            using (var server = new ScriptedServer(ScriptedServer.Answer(500, "")))
            {
                Service.BaseUrl = server.BaseUrl;
                downloader.Reset();
                downloader.Fetch();
                    yield return GameTestContext.WaitUntil(downloader.IsFinished, "the download ends", 1200);
                string text = downloader.errorText;
                int opening = text.IndexOf(ServiceTexts.HeaderDumpOpening, StringComparison.Ordinal);
                Check.IsTrue(opening >= 0 && text.Substring(opening + ServiceTexts.HeaderDumpOpening.Length).StartsWith("STATUS"),
                              "the status line comes first in the header dump: " + text);
                Check.IsTrue(text.EndsWith(ServiceTexts.HeaderDumpClosing), "closed dump");
            }
            Check.IsTrue(dump != null, "reason kept");
            Service.BaseUrl = ServiceTexts.DefaultBaseUrl;
            downloader.Reset();
        }

        [GameTest]
        static IEnumerator ThePromotionTileLoadsThroughBothSteps(GameTestContext context)
        {
            ServicesRoot root = Root(1);
            NativeBridge bridge = root.Bridge;
            Promo promo = root.Promo;
            var cases = new[]
            {
                new {stepOne = "", stepTwo = "", state = PromoState.Loaded, secondChecked = true, error = (string)null},
                new {stepOne = "no picture", stepTwo = "", state = PromoState.Failed, secondChecked = false, error = "no picture"},
                new {stepOne = "", stepTwo = "no page", state = PromoState.Failed, secondChecked = true, error = "no page"},
            };
            foreach (var c in cases)
            {
                bridge.promoStepOneFailureText = c.stepOne;
                bridge.promoStepTwoFailureText = c.stepTwo;
                bridge.promoStepOneChecked = bridge.promoStepTwoChecked = false;
                promo.Reset();
                int loaded = 0, failed = 0;
                Action<Promo, string> onLoaded = (p, t) => ++loaded;
                Action<Promo, string> onFailed = (p, t) => ++failed;
                promo.Loaded += onLoaded;
                promo.Failed += onFailed;
                promo.Load();
                yield return GameTestContext.WaitUntil(() => promo.state == (int)PromoState.Loaded || promo.state == (int)PromoState.Failed,
                                                       "the load ends", 60);
                promo.Load();
                yield return null;
                promo.Loaded -= onLoaded;
                promo.Failed -= onFailed;
                string what = "steps '" + c.stepOne + "', '" + c.stepTwo + "'";
                Check.AreEqual((int)c.state, promo.state, what + ": state");
                Check.AreEqual(c.state == PromoState.Loaded ? 1 : 0, loaded, what + ": Loaded raised once at most, a later Load does nothing");
                Check.AreEqual(c.state == PromoState.Failed ? 1 : 0, failed, what + ": Failed raised");
                Check.IsTrue(bridge.promoStepOneChecked, what + ": step one checked");
                Check.AreEqual(c.secondChecked, bridge.promoStepTwoChecked, what + ": step two checked");
                Check.AreEqual(c.error, promo.errorText, what + ": error text");
            }
            bridge.promoStepOneFailureText = bridge.promoStepTwoFailureText = "";
            promo.Reset();
            Check.IsTrue(!bridge.promoTileShown, "a reset hides the promotion tile");
        }
    }
}
