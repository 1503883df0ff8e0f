/*
 * Gives the script bindings one constant table of function pointers into the shell's keyboard,
 * notification, ad, device and Game Center code. Functions whose signatures already fit are listed
 * directly. The others go through small adapters that cast untyped handles or turn C arrays into
 * vectors. Installing the table passes its address to the bindings.
 */
#include "Classes/ScriptPlatformHost.h"

#include "Classes/DeviceInfo.h"
#include "Classes/GameCenter.h"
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
    // The parameters must be in place before the showing is scheduled, as the deferred call
    // carries none of them.
    VelmoSetKeyboardParams(type, autocorrection, multiline, secure, alert, text, placeholder);
    VelmoShowKeyboardDeferred();
}

void ReleaseBanner(void* banner)
{
    // The handle must be a VelmoADBanner pointer that was passed out as void*; the cast checks
    // nothing.
    VelmoReleaseBanner(static_cast<VelmoADBanner*>(banner));
}

void ReleaseInterstitial(void* interstitial)
{
    VelmoReleaseInterstitial(static_cast<VelmoInterstitialAd*>(interstitial));
}

std::vector<std::string> Texts(const char* const* texts, size_t count)
{
    // Copies the strings, so the caller's array may go away after the call. A count of 0 gives an
    // empty vector, and each entry counted must be a non-null, zero-terminated string.
    return std::vector<std::string>(texts, texts + count);
}

void LoadUsers(const char* const* playerIDs, size_t count)
{
    GameCenterLoadUsers(Texts(playerIDs, count));
}

void ReportProgress(const char* identifier, double percent)
{
    GameCenterReportProgress(identifier, percent);
}

void ReportScore(int64_t value, const char* leaderboard)
{
    GameCenterReportScore(value, leaderboard);
}

void LoadScores(const char* leaderboard)
{
    GameCenterLoadScores(leaderboard);
}

void ShowSpecificLeaderboardUI(const char* leaderboard, int32_t timeScope)
{
    GameCenterShowSpecificLeaderboardUI(leaderboard, timeScope);
}

void LeaderboardLoadScores(void** handle, void* owner, const char* leaderboard, int32_t from, int32_t count,
                           int32_t playerScope, int32_t timeScope)
{
    GcLeaderboardLoadScores(handle, owner, leaderboard, from, count, playerScope, timeScope);
}

void LeaderboardLoadScoresWithUsers(void** handle, void* owner, const char* leaderboard, int32_t timeScope,
                                    const char* const* playerIDs, size_t count)
{
    // The handle is passed on as a pointer to the caller's own variable, whereas the player IDs
    // are copied first.
    GcLeaderboardLoadScoresWithUsers(handle, owner, leaderboard, timeScope, Texts(playerIDs, count));
}

void LeaderboardRelease(void* record)
{
    // The dispose call takes the address of a handle, here that of the local parameter. The
    // caller's copy keeps its old value and must not be used again.
    GcLeaderboardDispose(&record);
}

// Entries are matched to the fields of ScriptPlatformHost by position alone. An addition or a move
// must be made in both places; two entries with the same signature could trade places without a
// compile error.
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
    &GameCenterAuthenticate,
    &GameCenterIsAuthenticated,
    &GameCenterGetUserName,
    &GameCenterGetUserId,
    &GameCenterIsUnderage,
    &GameCenterGetUserImage,
    &GameCenterLoadFriends,
    &LoadUsers,
    &GameCenterLoadAchievementDescriptions,
    &GameCenterLoadAchievements,
    &ReportProgress,
    &GameCenterResetAllAchievements,
    &GameCenterSetShowDefaultAchievementBanner,
    &GameCenterShowAchievementsUI,
    &ReportScore,
    &LoadScores,
    &GameCenterShowLeaderboardUI,
    &ShowSpecificLeaderboardUI,
    &LeaderboardLoadScores,
    &LeaderboardLoadScoresWithUsers,
    &GcLeaderboardIsLoading,
    &LeaderboardRelease,
};
}

const ScriptPlatformHost& GetShellScriptPlatformHost()
{
    return kHost;
}

void InstallScriptPlatformHost()
{
    // Passes the address of a constant with static storage, so the table stays valid for as long
    // as the program runs.
    SetScriptPlatformHost(&kHost);
}
