using System;
using System.Collections;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VelmoEngine.iOS
{
    // The platform's banner ad. The engine fires the static events by name
    // when the platform's banner reports back.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ADBannerView
    {
        IntPtr _bannerView;

        public delegate void BannerWasClickedDelegate();
        public delegate void BannerWasLoadedDelegate();
        public delegate void BannerFailedToLoadDelegate();

        public static event BannerWasClickedDelegate onBannerWasClicked;
        public static event BannerWasLoadedDelegate onBannerWasLoaded;
        public static event BannerFailedToLoadDelegate onBannerFailedToLoad;

        ADBannerView() {}

        // Off the main thread the banner is queued for release there.
        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Native_DestroyBanner(IntPtr view);

        ~ADBannerView()
        {
            try
            {
                Native_DestroyBanner(_bannerView);
            }
            catch (Exception)
            {
            }
            _bannerView = IntPtr.Zero;
        }

        static void FireBannerWasClicked()
        {
            if (onBannerWasClicked != null)
                onBannerWasClicked();
        }

        static void FireBannerWasLoaded()
        {
            if (onBannerWasLoaded != null)
                onBannerWasLoaded();
        }

        static void FireBannerFailedToLoad()
        {
            if (onBannerFailedToLoad != null)
                onBannerFailedToLoad();
        }
    }

    // The platform's full-screen ad; its events are fired by the engine by name.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ADInterstitialAd
    {
        IntPtr interstitialView;

        public delegate void InterstitialWasLoadedDelegate();
        public delegate void InterstitialWasViewedDelegate();

        public static event InterstitialWasLoadedDelegate onInterstitialWasLoaded;
        public static event InterstitialWasViewedDelegate onInterstitialWasViewed;

        ADInterstitialAd() {}

        [MethodImpl(MethodImplOptions.InternalCall)] extern static void Native_DestroyInterstitial(IntPtr view);

        ~ADInterstitialAd()
        {
            try
            {
                Native_DestroyInterstitial(interstitialView);
            }
            catch (Exception)
            {
            }
            interstitialView = IntPtr.Zero;
        }

        static void FireInterstitialWasLoaded()
        {
            if (onInterstitialWasLoaded != null)
                onInterstitialWasLoaded();
        }

        static void FireInterstitialWasViewed()
        {
            if (onInterstitialWasViewed != null)
                onInterstitialWasViewed();
        }
    }

    // The hardware generation the host derives from the device model.
    public enum DeviceGeneration
    {
        Unknown = 0,
        iPhone3GS = 3,
        iPhone4 = 8,
        iPodTouch4Gen = 9,
        iPad2Gen = 10,
        iPhone4S = 11,
        iPad3Gen = 12,
        iPhone5 = 13,
        iPodTouch5Gen = 14,
        iPadMini1Gen = 15,
        iPad4Gen = 16,
        iPhone5C = 17,
        iPhone5S = 18,
        iPadAir1 = 19,
        iPadMini2Gen = 20,
        iPhone6 = 21,
        iPhone6Plus = 22,
        iPadMini3Gen = 23,
        iPadAir2 = 24,
        iPhone6S = 25,
        iPhone6SPlus = 26,
        iPadPro1Gen = 27,
        iPadMini4Gen = 28,
        iPhoneUnknown = 10001,
        iPadUnknown = 10002,
        iPodTouchUnknown = 10003,
    }

    public sealed class Device
    {
        public static extern DeviceGeneration generation { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public enum CalendarIdentifier
    {
        GregorianCalendar = 0,
        BuddhistCalendar = 1,
        ChineseCalendar = 2,
        HebrewCalendar = 3,
        IslamicCalendar = 4,
        IslamicCivilCalendar = 5,
        JapaneseCalendar = 6,
        RepublicOfChinaCalendar = 7,
        PersianCalendar = 8,
        IndianCalendar = 9,
        ISO8601Calendar = 10,
    }

    // The platform's calendar-unit bits, passed through unchanged.
    public enum CalendarUnit
    {
        Era = 2,
        Year = 4,
        Month = 8,
        Day = 16,
        Hour = 32,
        Minute = 64,
        Second = 128,
        Week = 256,
        Weekday = 512,
        WeekdayOrdinal = 1024,
        Quarter = 2048,
    }

    // A local notification a script fills in. Dates are universal time:
    // fireDate reads with the universal kind, so writing back what was read
    // keeps the instant.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class LocalNotification
    {
        IntPtr notificationWrapper;

        static long notificationReferenceTicks;

        static LocalNotification()
        {
            notificationReferenceTicks = new DateTime(2001, 1, 1, 0, 0, 0, DateTimeKind.Utc).Ticks;
        }

        public LocalNotification()
        {
            InitWrapper();
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InitWrapper();
        [MethodImpl(MethodImplOptions.InternalCall)] extern double GetFireDate();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFireDate(double seconds);
        // Off the main thread the record is queued for release there.
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void Destroy();

        ~LocalNotification()
        {
            try
            {
                Destroy();
            }
            catch (Exception)
            {
            }
        }

        public DateTime fireDate
        {
            get { return new DateTime((long)(GetFireDate() * 10000000) + notificationReferenceTicks, DateTimeKind.Utc); }
            set { SetFireDate((value.ToUniversalTime().Ticks - notificationReferenceTicks) / 10000000.0); }
        }

        public extern string timeZone
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern CalendarUnit repeatInterval
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // A number outside the table changes nothing.
        public extern CalendarIdentifier repeatCalendar
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern string alertBody
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern string alertAction
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool hasAction
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern string alertLaunchImage
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern int applicationIconBadgeNumber
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern string soundName
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern string defaultSoundName { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // Keys are strings; values dictionaries, lists, strings, dates, byte
        // lists, ints, longs, floats, doubles or booleans. Anything else raises
        // "Invalid key/value type." and keeps the previous user info.
        public extern IDictionary userInfo
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // One received push message; the engine makes it around its record.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class RemoteNotification
    {
        IntPtr notificationWrapper;

        RemoteNotification() {}

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Destroy();

        ~RemoteNotification()
        {
            try
            {
                Destroy();
            }
            catch (Exception)
            {
            }
        }

        public extern string alertBody { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool hasAction { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int applicationIconBadgeNumber { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string soundName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern IDictionary userInfo { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
