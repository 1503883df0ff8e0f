#include "Classes/ScriptPlatformHost.h"

#include "Classes/DeviceInfo.h"
#include "Classes/Notifications.h"
#include "Classes/UI/AdBanner.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/VelmoInterface.h"
#include "Runtime/ScriptBindings/PlatformServiceBindings.h"

namespace
{
// The keyboard is set up at once and shown at the next repaint, as the shell
// shows it outside the frame.
void OpenKeyboard(int type, int autocorrection, int multiline, int secure, int alert, const char* text, const char* placeholder)
{
    VelmoSetKeyboardParams(type, autocorrection, multiline, secure, alert, text, placeholder);
    VelmoShowKeyboardDeferred();
}

void ReleaseBanner(void* banner)
{
    VelmoReleaseBanner(static_cast<VelmoADBanner*>(banner));
}

void ReleaseInterstitial(void* interstitial)
{
    VelmoReleaseInterstitial(static_cast<VelmoInterstitialAd*>(interstitial));
}

const ScriptPlatformHost kHost = {
    &OpenKeyboard,
    &VelmoHideKeyboard,
    &VelmoShowKeyboard,
    &VelmoGetKeyboardText,
    &VelmoSetKeyboardText,
    &VelmoIsKeyboardActive,
    &VelmoIsKeyboardDone,
    &VelmoIsKeyboardCanceled,
    &VelmoSetKeyboardInputHidden,
    &LocalNotificationInit,
    &LocalNotificationDestroy,
    &LocalNotificationGetFireDate,
    &LocalNotificationSetFireDate,
    &LocalNotificationGetTimeZone,
    &LocalNotificationSetTimeZone,
    &LocalNotificationGetRepeatInterval,
    &LocalNotificationSetRepeatInterval,
    &LocalNotificationGetRepeatCalendar,
    &LocalNotificationSetRepeatCalendar,
    &LocalNotificationGetAlertBody,
    &LocalNotificationSetAlertBody,
    &LocalNotificationGetAlertAction,
    &LocalNotificationSetAlertAction,
    &LocalNotificationGetHasAction,
    &LocalNotificationSetHasAction,
    &LocalNotificationGetAlertLaunchImage,
    &LocalNotificationSetAlertLaunchImage,
    &LocalNotificationGetBadgeNumber,
    &LocalNotificationSetBadgeNumber,
    &LocalNotificationGetSoundName,
    &LocalNotificationSetSoundName,
    &LocalNotificationGetDefaultSoundName,
    &LocalNotificationGetUserInfo,
    &LocalNotificationSetUserInfo,
    &RemoteNotificationGetAlertBody,
    &RemoteNotificationGetHasAction,
    &RemoteNotificationGetBadgeNumber,
    &RemoteNotificationGetSoundName,
    &RemoteNotificationGetUserInfo,
    &RemoteNotificationDestroy,
    &ReleaseBanner,
    &ReleaseInterstitial,
    &VelmoGetDeviceGeneration,
};
}

void InstallScriptPlatformHost()
{
    SetScriptPlatformHost(&kHost);
}
