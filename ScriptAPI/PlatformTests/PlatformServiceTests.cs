using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using VelmoEngine;
using VelmoEngine.iOS;

namespace VelmoEngineTests
{
    static class KeyboardTests
    {
        [Test]
        static void ADestroyedKeyboardAnswersNeutrallyAndChangesNothing()
        {
            TouchScreenKeyboard keyboard = TouchScreenKeyboard.Open("salon", TouchScreenKeyboardType.Default, true, false);
            PlatformNative.ShellTurn();
            Assert.AreEqual("salon", keyboard.text, "text while open");
            Assert.IsTrue(keyboard.active && PlatformNative.KeyboardPlatformActive(), "open");
            keyboard.active = false;
            PlatformNative.ShellTurn();
            Assert.IsTrue(!PlatformNative.KeyboardPlatformActive(), "hidden");
            keyboard.Destroy();
            Assert.AreEqual("", keyboard.text, "text after Destroy");
            Assert.IsTrue(!keyboard.done && !keyboard.wasCanceled && !keyboard.active, "neutral states");
            keyboard.active = true;
            PlatformNative.ShellTurn();
            Assert.IsTrue(!PlatformNative.KeyboardPlatformActive(), "set_active does nothing");
            keyboard.text = "ignored";
            keyboard.Destroy();
        }

        [Test]
        static void KeyboardTypesOutsideTheTableOpenTheDefaultKeyboard()
        {
            int[][] cases = {new int[] {3, 3}, new int[] {7, 7}, new int[] {8, 0}, new int[] {9, 0}, new int[] {-1, 0}};
            foreach (int[] c in cases)
            {
                TouchScreenKeyboard keyboard = TouchScreenKeyboard.Open("", (TouchScreenKeyboardType)c[0], false, false, false);
                Assert.AreEqual(c[1], PlatformNative.KeyboardPlatformType(), "type " + c[0]);
                keyboard.Destroy();
            }
        }

        [Test]
        static void TypedTextAndTheReturnKeyFinishTheInput()
        {
            Assert.IsTrue(TouchScreenKeyboard.isSupported, "this platform has the keyboard");
            TouchScreenKeyboard keyboard = TouchScreenKeyboard.Open("", TouchScreenKeyboardType.ASCIICapable, false, false);
            PlatformNative.ShellTurn();
            Assert.IsTrue(PlatformNative.TypeKeyboardText("Mia"), "typed");
            Assert.AreEqual("Mia", keyboard.text, "typed text");
            Assert.IsTrue(!keyboard.done, "not done while typing");
            PlatformNative.TypeKeyboardText("\n");
            PlatformNative.ShellTurn();
            Assert.IsTrue(keyboard.done && !keyboard.wasCanceled, "the return key finishes");
            keyboard.Destroy();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void DropKeyboardsAndNotifications(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                TouchScreenKeyboard.Open("", TouchScreenKeyboardType.Default, false, false);
                new LocalNotification();
            }
        }

        // Finalisers run on the collector's thread: the records wait for the
        // main thread instead of being released there.
        [Test]
        static void FinalisersQueueTheirReleasesForTheMainThread()
        {
            PlatformNative.ReleaseQueued();
            DropKeyboardsAndNotifications(50);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            int queued = PlatformNative.QueuedPlatformReleases();
            Assert.IsTrue(queued > 0, "finalised records are queued (" + queued + ")");
            Assert.AreEqual(queued, PlatformNative.ReleaseQueued(), "the main thread releases them");
            Assert.AreEqual(0, PlatformNative.QueuedPlatformReleases(), "nothing left");
        }
    }

    static class NotificationTests
    {
        static double NativeFireDate(LocalNotification notification)
        {
            MethodInfo get = typeof(LocalNotification).GetMethod("GetFireDate", BindingFlags.NonPublic | BindingFlags.Instance);
            return (double)get.Invoke(notification, null);
        }

        [Test]
        static void FireDatesCountSecondsFrom2001InUniversalTime()
        {
            LocalNotification notification = new LocalNotification();
            DateTime none = notification.fireDate;
            Assert.AreEqual(new DateTime(2001, 1, 1, 0, 0, 0), none, "no fire date");
            Assert.AreEqual(DateTimeKind.Utc, none.Kind, "read as universal time");

            notification.fireDate = new DateTime(2001, 1, 1, 0, 0, 0, DateTimeKind.Utc);
            Assert.AreEqual(0.0, NativeFireDate(notification), "the reference date passes 0");
            notification.fireDate = new DateTime(2001, 1, 2, 0, 0, 1, 500, DateTimeKind.Utc);
            Assert.AreEqual(86401.5, NativeFireDate(notification), "seconds after it");

            // The tests run away from universal time (TZ set by the test), so a
            // date read back as local time would move.
            Assert.IsTrue(TimeZoneInfo.Local.GetUtcOffset(new DateTime(2030, 5, 6)) != TimeSpan.Zero, "local time differs from universal time");
            DateTime local = new DateTime(2030, 5, 6, 7, 8, 9, DateTimeKind.Local);
            notification.fireDate = local;
            Assert.AreEqual(local.ToUniversalTime(), notification.fireDate, "a local date keeps its instant");
            DateTime before = notification.fireDate;
            notification.fireDate = notification.fireDate;
            Assert.AreEqual(before.Ticks, notification.fireDate.Ticks, "writing back what was read changes nothing");
            notification.Destroy();
        }

        [Test]
        static void TextsCalendarsAndNumbersKeepTheirValues()
        {
            LocalNotification notification = new LocalNotification();
            Assert.AreEqual(null, notification.alertBody, "no body");
            notification.alertBody = "Your chair is ready";
            Assert.AreEqual("Your chair is ready", notification.alertBody, "body");
            notification.alertBody = null;
            Assert.AreEqual(null, notification.alertBody, "null clears");

            Assert.AreEqual(CalendarIdentifier.GregorianCalendar, notification.repeatCalendar, "the current calendar");
            notification.repeatCalendar = CalendarIdentifier.HebrewCalendar;
            foreach (int outside in new int[] {11, -1})
            {
                notification.repeatCalendar = (CalendarIdentifier)outside;
                Assert.AreEqual(CalendarIdentifier.HebrewCalendar, notification.repeatCalendar, "calendar " + outside + " changes nothing");
            }
            notification.applicationIconBadgeNumber = -4;
            notification.hasAction = true;
            notification.repeatInterval = CalendarUnit.Day;
            Assert.AreEqual(-4, notification.applicationIconBadgeNumber, "badge");
            Assert.IsTrue(notification.hasAction, "has action");
            Assert.AreEqual(CalendarUnit.Day, notification.repeatInterval, "interval");
            Assert.IsTrue(LocalNotification.defaultSoundName != null, "a default sound name");

            notification.Destroy();
            Assert.AreEqual(null, notification.alertBody, "a destroyed notification reads null");
            Assert.AreEqual(0, notification.applicationIconBadgeNumber, "and zero");
        }

        [Test]
        static void UserInfoConvertsByKindAndRefusesOtherKeys()
        {
            LocalNotification notification = new LocalNotification();
            Hashtable info = new Hashtable();
            info["bytes"] = new List<byte> {1, 2, 3};
            info["when"] = new DateTime(2030, 1, 2, 3, 4, 5, DateTimeKind.Utc);
            info["count"] = 7;
            info["names"] = new ArrayList {"Mia", null, "Noa"};
            notification.userInfo = info;

            IDictionary back = notification.userInfo;
            IList bytes = (IList)back["bytes"];
            Assert.AreEqual(3, bytes.Count, "three bytes");
            for (int i = 0; i < 3; ++i)
                Assert.AreEqual((byte)(i + 1), bytes[i], "boxed byte " + i);
            Assert.AreEqual(7, back["count"], "int");
            Assert.AreEqual(2, ((IList)back["names"]).Count, "nulls left out of lists");
            DateTime when = (DateTime)back["when"];
            Assert.AreEqual(new DateTime(2030, 1, 2, 3, 4, 5), when, "date");
            Assert.AreEqual(DateTimeKind.Utc, when.Kind, "read as universal time");
            notification.userInfo = back;
            Assert.AreEqual(when, (DateTime)notification.userInfo["when"], "a date written back keeps its instant");

            Hashtable intKey = new Hashtable();
            intKey[1] = "one";
            Expect.Raises<VelmoException>(() => notification.userInfo = intKey, "Invalid key/value type.", "integer key");
            Hashtable badValue = new Hashtable();
            badValue["colour"] = new Color(1, 0, 0, 1);
            Expect.Raises<VelmoException>(() => notification.userInfo = badValue, "Invalid key/value type.", "colour value");
            Assert.AreEqual(7, notification.userInfo["count"], "the previous user info stays");
            notification.Destroy();
        }

        [Test]
        static void APlainTextAlertIsTheBodyWithAnAction()
        {
            RemoteNotification notification = PlatformNative.ReceiveRemoteNotification("Come back!");
            Assert.IsTrue(notification != null, "received");
            Assert.AreEqual("Come back!", notification.alertBody, "body");
            Assert.IsTrue(notification.hasAction, "has action");
            Assert.AreEqual(3, notification.applicationIconBadgeNumber, "badge");
            Assert.AreEqual("", notification.soundName, "no sound: empty");
            IDictionary info = notification.userInfo;
            Assert.AreEqual(1, info.Count, "the entry no script type holds is left out");
            Assert.AreEqual("Velmo", info["salon"], "other entries");
        }
    }

    static class AdAndDeviceTests
    {
        static List<string> s_Calls = new List<string>();

        static void First() { s_Calls.Add("first"); }
        static void Second() { s_Calls.Add("second"); }

        [Test]
        static void AdEventsWithoutSubscribersDoNothingAndSubscribersRunInOrder()
        {
            PlatformNative.FireAdEvents(); // nobody listens
            ADBannerView.onBannerWasClicked += () => s_Calls.Add("clicked");
            ADBannerView.onBannerWasLoaded += First;
            ADBannerView.onBannerWasLoaded += Second;
            ADBannerView.onBannerFailedToLoad += () => s_Calls.Add("failed");
            ADInterstitialAd.onInterstitialWasLoaded += () => s_Calls.Add("interstitial loaded");
            ADInterstitialAd.onInterstitialWasViewed += () => s_Calls.Add("interstitial viewed");
            PlatformNative.FireAdEvents();
            Assert.AreEqual("clicked,first,second,failed,interstitial loaded,interstitial viewed", string.Join(",", s_Calls.ToArray()),
                            "fired by name, in order");
            ADBannerView.onBannerWasLoaded -= First;
            s_Calls.Clear();
        }

        [Test]
        static void TheGenerationComesFromTheModel()
        {
            Assert.AreEqual(DeviceGeneration.iPhone6, Device.generation, "iPhone7,2");
        }
    }
}
