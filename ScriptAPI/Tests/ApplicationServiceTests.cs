using System;
using Object = VelmoEngine.Object;
using VelmoEngine;
using VelmoEngine.SceneManagement;

namespace VelmoEngineTests
{
    static class ApplicationServiceTests
    {
        [Test]
        static void FixedDeltaTimeIsClampedToItsRange()
        {
            float[][] cases = { new float[] { 0f, 0.0001f }, new float[] { 100f, 10f }, new float[] { 0.05f, 0.05f } };
            foreach (float[] c in cases)
            {
                Time.fixedDeltaTime = c[0];
                Assert.IsTrue(Math.Abs(Native.FixedDeltaTime() - c[1]) < 1e-7f, "set " + c[0] + " reads back " + Native.FixedDeltaTime());
            }
            Time.fixedDeltaTime = 0.02f;
        }

        [Test]
        static void ApplicationAnswersThePlayer()
        {
            Assert.AreEqual(RuntimePlatform.IPhonePlayer, Application.platform, "platform");
            Assert.AreEqual(8, (int)Application.platform, "platform number");
            Assert.IsTrue(!Application.isEditor, "never the editor");
            Assert.AreEqual(Application.dataPath + "/Raw", Application.streamingAssetsPath, "streaming assets path");
            Assert.AreEqual(DeviceType.Handheld, SystemInfo.deviceType, "device type");
            Assert.IsTrue(SystemInfo.supportsAccelerometer && SystemInfo.supportsLocationService, "motion and location");
        }

        [Test]
        static void QuitOnlyAsksAndTheFrameRateReachesTheDriver()
        {
            Native.BeginQuitWatch();
            bool requested;
            try
            {
                Application.Quit();
            }
            finally
            {
                requested = Native.EndQuitWatch();
            }
            Assert.IsTrue(requested, "Quit sets the quit request");
            Application.Quit();
            Assert.IsTrue(!Native.EndQuitWatch(), "without an input manager nothing is asked, nothing raises");

            foreach (int rate in new int[] { 30, -1, 60 })
            {
                Application.targetFrameRate = rate;
                Assert.AreEqual(rate, Native.DriverFrameRate(), "the driver hears " + rate);
            }
        }

        [Test]
        static void AntiAliasingReachesTheCurrentQualityLevel()
        {
            // The settings snap to the sample counts they support.
            int[][] cases = { new int[] { 4, 4 }, new int[] { 3, 2 }, new int[] { 0, 0 }, new int[] { 100, 8 } };
            foreach (int[] c in cases)
            {
                QualitySettings.antiAliasing = c[0];
                Assert.AreEqual(c[1], Native.AntiAliasing(), "set " + c[0]);
            }
        }

        [Test]
        static void PreferenceSettersRaiseWhenTheStoreRefuses()
        {
            bool raised = false;
            try
            {
                PlayerPrefs.SetInt("visits", 3);
            }
            catch (PlayerPrefsException)
            {
                raised = true;
            }
            Assert.IsTrue(raised, "a refused SetInt raises PlayerPrefsException");
            PlayerPrefs.SetString("name", "Mia");
            Assert.AreEqual("Mia", PlayerPrefs.GetString("name"), "a kept text reads back");
            Assert.AreEqual(7, PlayerPrefs.GetInt("visits", 7), "an integer the store does not answer gives the default");
            Assert.AreEqual(0, PlayerPrefs.GetInt("visits"), "the short form's default is 0");
        }

        [Test]
        static void SceneEqualsOnlyASceneOfTheSameHandle()
        {
            Scene active = SceneManager.GetActiveScene();
            Scene same = SceneManager.GetActiveScene();
            Assert.IsTrue(active.Equals(same) && active.Equals((object)same), "same handle");
            Assert.IsTrue(!active.Equals((object)active.handle), "a boxed int is no scene");
            Assert.IsTrue(!active.Equals(null), "null is no scene");
            Assert.AreEqual(active.handle, active.GetHashCode(), "hash is the handle");
            Assert.AreEqual(-1, active.buildIndex, "no loaded scene: no build index");
            Assert.AreEqual(-1, Application.loadedLevel, "loadedLevel is the active scene's build index");
        }

        [Test]
        static void AScriptMadeOperationFinalisesQuietly()
        {
            // Script-made: its handle stays zero; the finaliser must not raise.
            for (int i = 0; i < 4; ++i)
                new AsyncOperation();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            bool raised = false;
            try
            {
                bool done = new AsyncOperation().isDone;
                Assert.IsTrue(!done, "unreachable");
            }
            catch (NullReferenceException e)
            {
                raised = e.Message == "GetRef";
            }
            Assert.IsTrue(raised, "a zero handle raises GetRef on use");
        }

        static void RecreateDisplayList(IntPtr[] natives)
        {
            typeof(Display).GetMethod("RecreateDisplayList", System.Reflection.BindingFlags.Static | System.Reflection.BindingFlags.NonPublic)
                .Invoke(null, new object[] { natives });
        }

        static IntPtr NativeOf(Display display)
        {
            return (IntPtr)typeof(Display).GetField("m_NativeDisplay", System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.NonPublic).GetValue(display);
        }

        [Test]
        static void DisplayListKeepsAMainDisplay()
        {
            Assert.AreEqual(1, Display.displays.Length, "one default display at start");
            Assert.IsTrue(NativeOf(Display.main) == IntPtr.Zero, "the default has no screen");
            RecreateDisplayList(new IntPtr[] { new IntPtr(0x10), new IntPtr(0x20) });
            Assert.AreEqual(2, Display.displays.Length, "two screens");
            Assert.IsTrue(NativeOf(Display.main) == new IntPtr(0x10), "the first is main");
            RecreateDisplayList(new IntPtr[0]);
            Assert.AreEqual(1, Display.displays.Length, "an empty list keeps one display");
            Assert.IsTrue(Display.main == Display.displays[0] && NativeOf(Display.main) == IntPtr.Zero, "main is the default again");
            int fired = 0;
            DisplaysUpdatedHandler handler = () => ++fired;
            Display.onDisplaysUpdated += handler;
            typeof(Display).GetMethod("FireDisplaysUpdated", System.Reflection.BindingFlags.Static | System.Reflection.BindingFlags.NonPublic).Invoke(null, null);
            Display.onDisplaysUpdated -= handler;
            Assert.AreEqual(1, fired, "the handler runs once");
        }
    
        [Test]
        static void ResourcesLoadByPathAndType()
        {
            GameObject chair = Resources.Load<GameObject>("salon/chair");
            Assert.IsTrue(chair != null && chair.name == "Chair", "the game object by its path");
            Assert.IsTrue(Resources.Load("Salon\\Chair", typeof(GameObject)) == chair, "backslashes and capitals find the same resource");
            Transform transform = Resources.Load<Transform>("salon/chair");
            Assert.IsTrue(transform != null && transform.gameObject == chair, "a component type answers the game object's component");
            Assert.IsTrue(Resources.Load<GameObject>("salon/mirror") == null, "no resource at the path");
            Assert.AreEqual("NullReferenceException:(null)", Check.Thrown(() => Resources.Load("salon/chair", null)), "a null type");
            var request = new ResourceRequest();
            Assert.AreEqual("NullReferenceException:(null)", Check.Thrown(() => { Object a = request.asset; }), "a script-made request has no type");
        }

        [Test]
        static void BundleRequestAnswersItsAssets()
        {
            AssetBundleRequest full = Native.MakeBundleRequest(true);
            Assert.IsTrue(full.isDone, "done");
            Assert.IsTrue(full.asset is GameObject && ((GameObject)full.asset).name == "Chair", "the first asset");
            Object[] all = full.allAssets;
            Assert.IsTrue(all.GetType() == typeof(Object[]), "an Object array");
            Assert.IsTrue(all.Length == 2 && all[1] is Transform, "every asset in order");
            AssetBundleRequest empty = Native.MakeBundleRequest(false);
            Assert.IsTrue(empty.asset == null && empty.allAssets.Length == 0, "no assets: null and an empty array");
        }

        [Test]
        static void GradientKeysRoundTripAndBadAlphaWritesNothing()
        {
            var gradient = new Gradient();
            gradient.SetKeys(new[] { new GradientColorKey(new Color(0.2f, 0.4f, 0.6f, 1f), 0f), new GradientColorKey(Color.blue, 0.7f) },
                             new[] { new GradientAlphaKey { alpha = 1f, time = 0f }, new GradientAlphaKey { alpha = 0.25f, time = 1f } });
            GradientColorKey[] before = gradient.colorKeys;
            Color atHalf = gradient.Evaluate(0.5f);
            gradient.colorKeys = before;
            GradientColorKey[] after = gradient.colorKeys;
            Assert.AreEqual(before.Length, after.Length, "key count");
            for (int i = 0; i < before.Length; ++i)
                Assert.IsTrue(before[i].color.Equals(after[i].color) && before[i].time == after[i].time, "key " + i + " unchanged");
            Assert.IsTrue(gradient.Evaluate(0.5f).Equals(atHalf), "evaluation unchanged");
            Assert.IsTrue(gradient.Evaluate(1.5f).Equals(gradient.Evaluate(1f)), "1.5 evaluates like 1");
            using (var log = new LogLines())
            {
                gradient.SetKeys(new[] { new GradientColorKey(Color.green, 0.5f) }, null);
                Assert.IsTrue(log.Has("SetKeys: Invalid input AlphaKey array"), "bad alpha array logged");
            }
            Assert.IsTrue(gradient.colorKeys[0].color.Equals(before[0].color) && gradient.colorKeys.Length == 2, "the colour keys were not written");
        }
    }
}
