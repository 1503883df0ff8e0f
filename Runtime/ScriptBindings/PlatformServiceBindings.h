#pragma once
// What the keyboard, notification, ad and device bodies ask the host (the
// shell installs its own at launch; tests install doubles). An empty entry
// makes the body answer its neutral value and change nothing; the start-up
// check names every one the shell left empty.
// Script strings and dictionaries cross as opaque script objects, the
// notification handles as the script object's native pointer field.
#include <cstddef>
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"

struct ScriptPlatformHost
{
    // --- The one on-screen keyboard. open sets it up and shows it;
    // autocorrection, multiline, secure and alert arrive as 0 or 1 and the
    // type as 0-7.
    void (*keyboardOpen)(int type, int autocorrection, int multiline, int secure, int alert, const char* text,
                         const char* placeholder);
    void (*keyboardHide)();
    void (*keyboardShow)();
    const char* (*keyboardGetText)();
    void (*keyboardSetText)(const char* text);
    int (*keyboardIsActive)();
    int (*keyboardIsDone)();
    int (*keyboardWasCanceled)();
    void (*keyboardSetInputHidden)(int hidden);

    // --- Local notifications: handle is the cell init made (null: neutral).
    void (*localInit)(void** handle);
    void (*localDestroy)(void** handle);
    double (*localGetFireDate)(void* handle);
    void (*localSetFireDate)(void* handle, double seconds);
    void* (*localGetTimeZone)(void* handle);
    void (*localSetTimeZone)(void* handle, void* text);
    int32_t (*localGetRepeatInterval)(void* handle);
    void (*localSetRepeatInterval)(void* handle, int32_t unit);
    int32_t (*localGetRepeatCalendar)(void* handle);
    void (*localSetRepeatCalendar)(void* handle, int32_t number);
    void* (*localGetAlertBody)(void* handle);
    void (*localSetAlertBody)(void* handle, void* text);
    void* (*localGetAlertAction)(void* handle);
    void (*localSetAlertAction)(void* handle, void* text);
    int32_t (*localGetHasAction)(void* handle);
    void (*localSetHasAction)(void* handle, int32_t hasAction);
    void* (*localGetAlertLaunchImage)(void* handle);
    void (*localSetAlertLaunchImage)(void* handle, void* text);
    int32_t (*localGetBadgeNumber)(void* handle);
    void (*localSetBadgeNumber)(void* handle, int32_t number);
    void* (*localGetSoundName)(void* handle);
    void (*localSetSoundName)(void* handle, void* text);
    void* (*localGetDefaultSoundName)();
    void* (*localGetUserInfo)(void* handle);
    void (*localSetUserInfo)(void* handle, void* dictionary);

    // --- Received remote notifications: handle is the received record.
    void* (*remoteGetAlertBody)(void* handle);
    int32_t (*remoteGetHasAction)(void* handle);
    int32_t (*remoteGetBadgeNumber)(void* handle);
    void* (*remoteGetSoundName)(void* handle);
    void* (*remoteGetUserInfo)(void* handle);
    void (*remoteDestroy)(void** handle);

    // --- Ads and the device.
    void (*releaseBanner)(void* banner);
    void (*releaseInterstitial)(void* interstitial);
    int (*deviceGeneration)();

    // --- The game service. Results come back later through the script
    // class's methods called by name; texts come back as script strings.
    void (*gameServiceAuthenticate)();
    int32_t (*gameServiceIsAuthenticated)();
    void* (*gameServiceUserName)();
    void* (*gameServiceUserID)();
    int32_t (*gameServiceIsUnderage)();
    void* (*gameServiceUserImage)();
    void (*gameServiceLoadFriends)();
    void (*gameServiceLoadUsers)(const char* const* playerIDs, size_t count);
    void (*gameServiceLoadAchievementDescriptions)();
    void (*gameServiceLoadAchievements)();
    void (*gameServiceReportProgress)(const char* identifier, double percent);
    void (*gameServiceResetAllAchievements)();
    void (*gameServiceSetShowDefaultAchievementBanner)(int32_t show);
    void (*gameServiceShowAchievementsUI)();
    void (*gameServiceReportScore)(int64_t value, const char* leaderboard);
    void (*gameServiceLoadScores)(const char* leaderboard);
    void (*gameServiceShowLeaderboardUI)();
    void (*gameServiceShowSpecificLeaderboardUI)(const char* leaderboard, int32_t timeScope);
    // A leaderboard query: handle is the script object's native cell, owner
    // the script object that receives the results. The cell is empty when a
    // load starts (the body releases an earlier query first).
    void (*leaderboardLoadScores)(void** handle, void* owner, const char* leaderboard, int32_t from, int32_t count,
                                  int32_t playerScope, int32_t timeScope);
    void (*leaderboardLoadScoresWithUsers)(void** handle, void* owner, const char* leaderboard, int32_t timeScope,
                                           const char* const* playerIDs, size_t count);
    int32_t (*leaderboardIsLoading)(void* record);
    void (*leaderboardRelease)(void* record);
};

// The shell fills every slot; a test host may leave some empty.
VELMO_SERVICE_RECORD(ScriptPlatformHost,
                     VELMO_SLOT(ScriptPlatformHost, keyboardOpen, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardHide, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardShow, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardGetText, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardSetText, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardIsActive, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardIsDone, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardWasCanceled, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, keyboardSetInputHidden, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localInit, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localDestroy, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetFireDate, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetFireDate, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetTimeZone, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetTimeZone, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetRepeatInterval, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetRepeatInterval, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetRepeatCalendar, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetRepeatCalendar, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetAlertBody, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetAlertBody, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetAlertAction, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetAlertAction, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetHasAction, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetHasAction, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetAlertLaunchImage, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetAlertLaunchImage, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetBadgeNumber, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetBadgeNumber, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetSoundName, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetSoundName, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetDefaultSoundName, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localGetUserInfo, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, localSetUserInfo, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, remoteGetAlertBody, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, remoteGetHasAction, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, remoteGetBadgeNumber, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, remoteGetSoundName, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, remoteGetUserInfo, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, remoteDestroy, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, releaseBanner, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, releaseInterstitial, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, deviceGeneration, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceAuthenticate, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceIsAuthenticated, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceUserName, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceUserID, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceIsUnderage, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceUserImage, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceLoadFriends, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceLoadUsers, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceLoadAchievementDescriptions, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceLoadAchievements, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceReportProgress, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceResetAllAchievements, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceSetShowDefaultAchievementBanner, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceShowAchievementsUI, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceReportScore, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceLoadScores, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceShowLeaderboardUI, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, gameServiceShowSpecificLeaderboardUI, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, leaderboardLoadScores, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, leaderboardLoadScoresWithUsers, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, leaderboardIsLoading, kSlotHost),
                     VELMO_SLOT(ScriptPlatformHost, leaderboardRelease, kSlotHost));

// Null removes it. The pointer is kept; the record must outlive its use.
void SetScriptPlatformHost(const ScriptPlatformHost* host);
const ScriptPlatformHost* GetScriptPlatformHost(); // null: none set

// The keyboard, notification, ad and device bodies.
void RegisterPlatformServiceBindings();

// Keyboard, notification and ad records that finalisers gave up run their
// release on the main thread: the shell calls this once a frame (any main-
// thread body call also drains the queue). Answers how many ran.
int ReleaseQueuedPlatformObjects();
size_t GetQueuedPlatformReleaseCount();

