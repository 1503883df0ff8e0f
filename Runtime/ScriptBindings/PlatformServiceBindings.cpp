#include "Runtime/ScriptBindings/PlatformServiceBindings.h"

#include <mutex>
#include <utility>
#include <vector>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
const ScriptPlatformHost* gHost = nullptr;

// --- Releases that finalisers queue for the main thread

typedef void (*ReleaseFunction)(void* object);
std::mutex gReleaseMutex;
std::vector<std::pair<ReleaseFunction, void*>> gReleases;

// Runs the release at once on the main thread; elsewhere (the finaliser
// thread) queues it, as the platform objects belong to the main thread.
void ReleaseOnMainThread(ReleaseFunction release, void* object)
{
    if (object == nullptr)
        return;
    if (IsMainThread())
    {
        ReleaseQueuedPlatformObjects();
        release(object);
        return;
    }
    std::lock_guard<std::mutex> lock(gReleaseMutex);
    gReleases.emplace_back(release, object);
}

// Takes the record out of the handle (the handle becomes null) and releases it.
void ReleaseHandle(ScriptingObject* self, ReleaseFunction release)
{
    if (self == nullptr)
        return;
    void* record = *HandleSlot(self);
    *HandleSlot(self) = nullptr;
    ReleaseOnMainThread(release, record);
}

void* Handle(ScriptingObject* self)
{
    return self != nullptr ? *HandleSlot(self) : nullptr;
}

template<class Entry>
bool Has(Entry ScriptPlatformHost::*entry)
{
    return gHost != nullptr && gHost->*entry != nullptr;
}

// --- VelmoEngine.TouchScreenKeyboard: the record only marks an open keyboard;
// the platform answers for the one keyboard.

struct KeyboardArguments
{
    uint32_t keyboardType;
    uint32_t autocorrection;
    uint32_t multiline;
    uint32_t secure;
    uint32_t alert;
};

struct KeyboardRecord
{
    int keyboardType;
};

const uint32_t kKeyboardTypeCount = 8;

void ReleaseKeyboard(void* record)
{
    delete static_cast<KeyboardRecord*>(record);
}

void TouchScreenKeyboard_Create(ScriptingObject* self, const KeyboardArguments* arguments, ScriptingObject* text,
                                ScriptingObject* placeholder)
{
    if (self == nullptr || arguments == nullptr)
        return;
    ReleaseHandle(self, &ReleaseKeyboard);
    // The platform's type table has eight entries: anything else is Default.
    const int type = arguments->keyboardType < kKeyboardTypeCount ? static_cast<int>(arguments->keyboardType) : 0;
    *HandleSlot(self) = new KeyboardRecord{type};
    if (Has(&ScriptPlatformHost::keyboardOpen))
    {
        const core_string textUtf8 = ManagedStringArg{text}.ToString();
        const core_string placeholderUtf8 = ManagedStringArg{placeholder}.ToString();
        gHost->keyboardOpen(type, arguments->autocorrection != 0, arguments->multiline != 0, arguments->secure != 0,
                            arguments->alert != 0, textUtf8.c_str(), placeholderUtf8.c_str());
    }
}

void TouchScreenKeyboard_Destroy(ScriptingObject* self)
{
    ReleaseHandle(self, &ReleaseKeyboard);
}

ScriptingObject* TouchScreenKeyboard_GetText(ScriptingObject* self)
{
    const char* text = Handle(self) != nullptr && Has(&ScriptPlatformHost::keyboardGetText) ? gHost->keyboardGetText() : nullptr;
    return scripting::NewManagedString(text != nullptr ? text : "");
}

void TouchScreenKeyboard_SetText(ScriptingObject* self, ScriptingObject* text)
{
    if (Handle(self) != nullptr && Has(&ScriptPlatformHost::keyboardSetText))
        gHost->keyboardSetText(ManagedStringArg{text}.ToString().c_str());
}

ScriptingBool TouchScreenKeyboard_GetActive(ScriptingObject* self)
{
    return Handle(self) != nullptr && Has(&ScriptPlatformHost::keyboardIsActive) && gHost->keyboardIsActive() != 0;
}

void TouchScreenKeyboard_SetActive(ScriptingObject* self, ScriptingBool active)
{
    if (Handle(self) == nullptr)
        return;
    if (active != 0 && Has(&ScriptPlatformHost::keyboardShow))
        gHost->keyboardShow();
    else if (active == 0 && Has(&ScriptPlatformHost::keyboardHide))
        gHost->keyboardHide();
}

ScriptingBool TouchScreenKeyboard_GetDone(ScriptingObject* self)
{
    return Handle(self) != nullptr && Has(&ScriptPlatformHost::keyboardIsDone) && gHost->keyboardIsDone() != 0;
}

ScriptingBool TouchScreenKeyboard_GetWasCanceled(ScriptingObject* self)
{
    return Handle(self) != nullptr && Has(&ScriptPlatformHost::keyboardWasCanceled) && gHost->keyboardWasCanceled() != 0;
}

void TouchScreenKeyboard_SetHideInput(ScriptingBool hidden)
{
    if (Has(&ScriptPlatformHost::keyboardSetInputHidden))
        gHost->keyboardSetInputHidden(hidden != 0);
}

// --- VelmoEngine.iOS.LocalNotification

void ReleaseLocalNotification(void* record)
{
    if (Has(&ScriptPlatformHost::localDestroy))
        gHost->localDestroy(&record);
}

void LocalNotification_InitWrapper(ScriptingObject* self)
{
    if (self == nullptr)
        return;
    ReleaseHandle(self, &ReleaseLocalNotification);
    if (Has(&ScriptPlatformHost::localInit))
        gHost->localInit(HandleSlot(self));
}

void LocalNotification_Destroy(ScriptingObject* self)
{
    ReleaseHandle(self, &ReleaseLocalNotification);
}

double LocalNotification_GetFireDate(ScriptingObject* self)
{
    return Has(&ScriptPlatformHost::localGetFireDate) ? gHost->localGetFireDate(Handle(self)) : 0.0;
}

void LocalNotification_SetFireDate(ScriptingObject* self, double seconds)
{
    if (Has(&ScriptPlatformHost::localSetFireDate))
        gHost->localSetFireDate(Handle(self), seconds);
}

// Texts, numbers and the dictionary pass through: the host converts them.
template<void* (*ScriptPlatformHost::*Get)(void*)>
ScriptingObject* GetObjectField(ScriptingObject* self)
{
    return gHost != nullptr && gHost->*Get != nullptr ? static_cast<ScriptingObject*>((gHost->*Get)(Handle(self))) : nullptr;
}

template<void (*ScriptPlatformHost::*Set)(void*, void*)>
void SetObjectField(ScriptingObject* self, ScriptingObject* value)
{
    if (gHost != nullptr && gHost->*Set != nullptr)
        (gHost->*Set)(Handle(self), value);
}

template<int32_t (*ScriptPlatformHost::*Get)(void*)>
int32_t GetIntField(ScriptingObject* self)
{
    return gHost != nullptr && gHost->*Get != nullptr ? (gHost->*Get)(Handle(self)) : 0;
}

template<void (*ScriptPlatformHost::*Set)(void*, int32_t)>
void SetIntField(ScriptingObject* self, int32_t value)
{
    if (gHost != nullptr && gHost->*Set != nullptr)
        (gHost->*Set)(Handle(self), value);
}

ScriptingBool LocalNotification_GetHasAction(ScriptingObject* self)
{
    return GetIntField<&ScriptPlatformHost::localGetHasAction>(self) != 0;
}

void LocalNotification_SetHasAction(ScriptingObject* self, ScriptingBool hasAction)
{
    SetIntField<&ScriptPlatformHost::localSetHasAction>(self, hasAction != 0);
}

ScriptingObject* LocalNotification_GetDefaultSoundName()
{
    return Has(&ScriptPlatformHost::localGetDefaultSoundName) ? static_cast<ScriptingObject*>(gHost->localGetDefaultSoundName()) : nullptr;
}

// --- VelmoEngine.iOS.RemoteNotification

void ReleaseRemoteNotification(void* record)
{
    if (Has(&ScriptPlatformHost::remoteDestroy))
        gHost->remoteDestroy(&record);
}

void RemoteNotification_Destroy(ScriptingObject* self)
{
    ReleaseHandle(self, &ReleaseRemoteNotification);
}

ScriptingBool RemoteNotification_GetHasAction(ScriptingObject* self)
{
    return GetIntField<&ScriptPlatformHost::remoteGetHasAction>(self) != 0;
}

// --- Ads and the device

void ReleaseBanner(void* banner)
{
    if (Has(&ScriptPlatformHost::releaseBanner))
        gHost->releaseBanner(banner);
}

void ReleaseInterstitial(void* interstitial)
{
    if (Has(&ScriptPlatformHost::releaseInterstitial))
        gHost->releaseInterstitial(interstitial);
}

void ADBannerView_DestroyBanner(void* banner)
{
    ReleaseOnMainThread(&ReleaseBanner, banner);
}

void ADInterstitialAd_DestroyInterstitial(void* interstitial)
{
    ReleaseOnMainThread(&ReleaseInterstitial, interstitial);
}

int32_t Device_GetGeneration()
{
    return Has(&ScriptPlatformHost::deviceGeneration) ? gHost->deviceGeneration() : 0;
}

// --- VelmoEngine.SocialPlatforms.GameCenter: identifiers cross as UTF-8
// copies (null becomes empty).

std::vector<core_string> StringArrayCopy(ScriptingObject* array)
{
    std::vector<core_string> texts(scripting::GetManagedArrayLength(array));
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = ManagedStringArg{scripting::GetManagedArrayReference(array, i)}.ToStringCopy();
    return texts;
}

std::vector<const char*> TextPointers(const std::vector<core_string>& texts)
{
    std::vector<const char*> pointers(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        pointers[i] = texts[i].c_str();
    return pointers;
}

template<void (*ScriptPlatformHost::*Entry)()>
void GameServiceCall()
{
    if (Has(Entry))
        (gHost->*Entry)();
}

template<int32_t (*ScriptPlatformHost::*Entry)()>
ScriptingBool GameServiceFlag()
{
    return Has(Entry) && (gHost->*Entry)() != 0;
}

template<void* (*ScriptPlatformHost::*Entry)()>
ScriptingObject* GameServiceText()
{
    void* text = Has(Entry) ? (gHost->*Entry)() : nullptr;
    return text != nullptr ? static_cast<ScriptingObject*>(text) : scripting::NewManagedString("");
}

ScriptingObject* GameCenter_UserImage()
{
    return Has(&ScriptPlatformHost::gameServiceUserImage) ? static_cast<ScriptingObject*>(gHost->gameServiceUserImage()) : nullptr;
}

void GameCenter_LoadUsers(ScriptingObject* playerIDs)
{
    if (!Has(&ScriptPlatformHost::gameServiceLoadUsers))
        return;
    const std::vector<core_string> texts = StringArrayCopy(playerIDs);
    const std::vector<const char*> pointers = TextPointers(texts);
    gHost->gameServiceLoadUsers(pointers.data(), pointers.size());
}

void GameCenter_ReportProgress(ScriptingObject* identifier, double percent)
{
    if (Has(&ScriptPlatformHost::gameServiceReportProgress))
        gHost->gameServiceReportProgress(ManagedStringArg{identifier}.ToStringCopy().c_str(), percent);
}

void GameCenter_ShowDefaultAchievementBanner(ScriptingBool show)
{
    if (Has(&ScriptPlatformHost::gameServiceSetShowDefaultAchievementBanner))
        gHost->gameServiceSetShowDefaultAchievementBanner(show != 0 ? 1 : 0);
}

void GameCenter_ReportScore(int64_t value, ScriptingObject* leaderboard)
{
    if (Has(&ScriptPlatformHost::gameServiceReportScore))
        gHost->gameServiceReportScore(value, ManagedStringArg{leaderboard}.ToStringCopy().c_str());
}

void GameCenter_LoadScores(ScriptingObject* leaderboard)
{
    if (Has(&ScriptPlatformHost::gameServiceLoadScores))
        gHost->gameServiceLoadScores(ManagedStringArg{leaderboard}.ToStringCopy().c_str());
}

void GameCenter_ShowSpecificLeaderboardUI(ScriptingObject* leaderboard, int32_t timeScope)
{
    if (Has(&ScriptPlatformHost::gameServiceShowSpecificLeaderboardUI))
        gHost->gameServiceShowSpecificLeaderboardUI(ManagedStringArg{leaderboard}.ToStringCopy().c_str(), timeScope);
}

void ReleaseLeaderboard(void* record)
{
    if (Has(&ScriptPlatformHost::leaderboardRelease))
        gHost->leaderboardRelease(record);
}

// A new query replaces the handle's record: the earlier platform query is
// released first, so none is left running unowned.
void GcLeaderboard_LoadScores(ScriptingObject* self, ScriptingObject* leaderboard, int32_t from, int32_t count,
                              int32_t playerScope, int32_t timeScope)
{
    if (self == nullptr)
        return;
    ReleaseHandle(self, &ReleaseLeaderboard);
    if (Has(&ScriptPlatformHost::leaderboardLoadScores))
        gHost->leaderboardLoadScores(HandleSlot(self), self, ManagedStringArg{leaderboard}.ToStringCopy().c_str(), from, count,
                                     playerScope, timeScope);
}

void GcLeaderboard_LoadScoresWithUsers(ScriptingObject* self, ScriptingObject* leaderboard, int32_t timeScope,
                                       ScriptingObject* playerIDs)
{
    if (self == nullptr)
        return;
    ReleaseHandle(self, &ReleaseLeaderboard);
    if (!Has(&ScriptPlatformHost::leaderboardLoadScoresWithUsers))
        return;
    const std::vector<core_string> texts = StringArrayCopy(playerIDs);
    const std::vector<const char*> pointers = TextPointers(texts);
    gHost->leaderboardLoadScoresWithUsers(HandleSlot(self), self, ManagedStringArg{leaderboard}.ToStringCopy().c_str(),
                                          timeScope, pointers.data(), pointers.size());
}

ScriptingBool GcLeaderboard_Loading(ScriptingObject* self)
{
    void* record = Handle(self);
    return record != nullptr && Has(&ScriptPlatformHost::leaderboardIsLoading) && gHost->leaderboardIsLoading(record) != 0;
}

// Also the finaliser's call: off the main thread the release waits for it.
void GcLeaderboard_Dispose(ScriptingObject* self)
{
    ReleaseHandle(self, &ReleaseLeaderboard);
}

#define GAME_CENTER(name) "VelmoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::" name
#define LEADERBOARD(name) "VelmoEngine.SocialPlatforms.GameCenter.GcLeaderboard::" name
#define LOCAL(name) "VelmoEngine.iOS.LocalNotification::" name
#define REMOTE(name) "VelmoEngine.iOS.RemoteNotification::" name
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper", TouchScreenKeyboard_Create),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::Destroy", TouchScreenKeyboard_Destroy),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::get_text", TouchScreenKeyboard_GetText),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::set_text", TouchScreenKeyboard_SetText),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::get_active", TouchScreenKeyboard_GetActive),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::set_active", TouchScreenKeyboard_SetActive),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::get_done", TouchScreenKeyboard_GetDone),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::get_wasCanceled", TouchScreenKeyboard_GetWasCanceled),
    VELMO_SCRIPT_BINDING("VelmoEngine.TouchScreenKeyboard::set_hideInput", TouchScreenKeyboard_SetHideInput),
    VELMO_SCRIPT_BINDING(LOCAL("InitWrapper"), LocalNotification_InitWrapper),
    VELMO_SCRIPT_BINDING(LOCAL("Destroy"), LocalNotification_Destroy),
    VELMO_SCRIPT_BINDING(LOCAL("GetFireDate"), LocalNotification_GetFireDate),
    VELMO_SCRIPT_BINDING(LOCAL("SetFireDate"), LocalNotification_SetFireDate),
    VELMO_SCRIPT_BINDING(LOCAL("get_timeZone"), GetObjectField<&ScriptPlatformHost::localGetTimeZone>),
    VELMO_SCRIPT_BINDING(LOCAL("set_timeZone"), SetObjectField<&ScriptPlatformHost::localSetTimeZone>),
    VELMO_SCRIPT_BINDING(LOCAL("get_repeatInterval"), GetIntField<&ScriptPlatformHost::localGetRepeatInterval>),
    VELMO_SCRIPT_BINDING(LOCAL("set_repeatInterval"), SetIntField<&ScriptPlatformHost::localSetRepeatInterval>),
    VELMO_SCRIPT_BINDING(LOCAL("get_repeatCalendar"), GetIntField<&ScriptPlatformHost::localGetRepeatCalendar>),
    VELMO_SCRIPT_BINDING(LOCAL("set_repeatCalendar"), SetIntField<&ScriptPlatformHost::localSetRepeatCalendar>),
    VELMO_SCRIPT_BINDING(LOCAL("get_alertBody"), GetObjectField<&ScriptPlatformHost::localGetAlertBody>),
    VELMO_SCRIPT_BINDING(LOCAL("set_alertBody"), SetObjectField<&ScriptPlatformHost::localSetAlertBody>),
    VELMO_SCRIPT_BINDING(LOCAL("get_alertAction"), GetObjectField<&ScriptPlatformHost::localGetAlertAction>),
    VELMO_SCRIPT_BINDING(LOCAL("set_alertAction"), SetObjectField<&ScriptPlatformHost::localSetAlertAction>),
    VELMO_SCRIPT_BINDING(LOCAL("get_hasAction"), LocalNotification_GetHasAction),
    VELMO_SCRIPT_BINDING(LOCAL("set_hasAction"), LocalNotification_SetHasAction),
    VELMO_SCRIPT_BINDING(LOCAL("get_alertLaunchImage"), GetObjectField<&ScriptPlatformHost::localGetAlertLaunchImage>),
    VELMO_SCRIPT_BINDING(LOCAL("set_alertLaunchImage"), SetObjectField<&ScriptPlatformHost::localSetAlertLaunchImage>),
    VELMO_SCRIPT_BINDING(LOCAL("get_applicationIconBadgeNumber"), GetIntField<&ScriptPlatformHost::localGetBadgeNumber>),
    VELMO_SCRIPT_BINDING(LOCAL("set_applicationIconBadgeNumber"), SetIntField<&ScriptPlatformHost::localSetBadgeNumber>),
    VELMO_SCRIPT_BINDING(LOCAL("get_soundName"), GetObjectField<&ScriptPlatformHost::localGetSoundName>),
    VELMO_SCRIPT_BINDING(LOCAL("set_soundName"), SetObjectField<&ScriptPlatformHost::localSetSoundName>),
    VELMO_SCRIPT_BINDING(LOCAL("get_defaultSoundName"), LocalNotification_GetDefaultSoundName),
    VELMO_SCRIPT_BINDING(LOCAL("get_userInfo"), GetObjectField<&ScriptPlatformHost::localGetUserInfo>),
    VELMO_SCRIPT_BINDING(LOCAL("set_userInfo"), SetObjectField<&ScriptPlatformHost::localSetUserInfo>),
    VELMO_SCRIPT_BINDING(REMOTE("get_alertBody"), GetObjectField<&ScriptPlatformHost::remoteGetAlertBody>),
    VELMO_SCRIPT_BINDING(REMOTE("get_hasAction"), RemoteNotification_GetHasAction),
    VELMO_SCRIPT_BINDING(REMOTE("get_applicationIconBadgeNumber"), GetIntField<&ScriptPlatformHost::remoteGetBadgeNumber>),
    VELMO_SCRIPT_BINDING(REMOTE("get_soundName"), GetObjectField<&ScriptPlatformHost::remoteGetSoundName>),
    VELMO_SCRIPT_BINDING(REMOTE("get_userInfo"), GetObjectField<&ScriptPlatformHost::remoteGetUserInfo>),
    VELMO_SCRIPT_BINDING(REMOTE("Destroy"), RemoteNotification_Destroy),
    VELMO_SCRIPT_BINDING("VelmoEngine.iOS.ADBannerView::Native_DestroyBanner", ADBannerView_DestroyBanner),
    VELMO_SCRIPT_BINDING("VelmoEngine.iOS.ADInterstitialAd::Native_DestroyInterstitial", ADInterstitialAd_DestroyInterstitial),
    VELMO_SCRIPT_BINDING("VelmoEngine.iOS.Device::get_generation", Device_GetGeneration),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_Authenticate"), GameServiceCall<&ScriptPlatformHost::gameServiceAuthenticate>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_Authenticated"), GameServiceFlag<&ScriptPlatformHost::gameServiceIsAuthenticated>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_UserName"), GameServiceText<&ScriptPlatformHost::gameServiceUserName>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_UserID"), GameServiceText<&ScriptPlatformHost::gameServiceUserID>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_Underage"), GameServiceFlag<&ScriptPlatformHost::gameServiceIsUnderage>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_UserImage"), GameCenter_UserImage),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_LoadFriends"), GameServiceCall<&ScriptPlatformHost::gameServiceLoadFriends>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_LoadUsers"), GameCenter_LoadUsers),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_LoadAchievementDescriptions"),
                         GameServiceCall<&ScriptPlatformHost::gameServiceLoadAchievementDescriptions>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_LoadAchievements"), GameServiceCall<&ScriptPlatformHost::gameServiceLoadAchievements>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_ReportProgress"), GameCenter_ReportProgress),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_ResetAllAchievements"),
                         GameServiceCall<&ScriptPlatformHost::gameServiceResetAllAchievements>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_ShowDefaultAchievementBanner"), GameCenter_ShowDefaultAchievementBanner),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_ShowAchievementsUI"), GameServiceCall<&ScriptPlatformHost::gameServiceShowAchievementsUI>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_ReportScore"), GameCenter_ReportScore),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_LoadScores"), GameCenter_LoadScores),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_ShowLeaderboardUI"), GameServiceCall<&ScriptPlatformHost::gameServiceShowLeaderboardUI>),
    VELMO_SCRIPT_BINDING(GAME_CENTER("Internal_ShowSpecificLeaderboardUI"), GameCenter_ShowSpecificLeaderboardUI),
    VELMO_SCRIPT_BINDING(LEADERBOARD("Internal_LoadScores"), GcLeaderboard_LoadScores),
    VELMO_SCRIPT_BINDING(LEADERBOARD("Internal_LoadScoresWithUsers"), GcLeaderboard_LoadScoresWithUsers),
    VELMO_SCRIPT_BINDING(LEADERBOARD("Loading"), GcLeaderboard_Loading),
    VELMO_SCRIPT_BINDING(LEADERBOARD("Dispose"), GcLeaderboard_Dispose),
};
#undef GAME_CENTER
#undef LEADERBOARD
#undef LOCAL
#undef REMOTE
}

void SetScriptPlatformHost(const ScriptPlatformHost* host)
{
    gHost = host;
}

const ScriptPlatformHost* GetScriptPlatformHost()
{
    return gHost;
}

void RegisterPlatformServiceBindings()
{
    RegisterScriptBindingTable(kBindings);
}

int ReleaseQueuedPlatformObjects()
{
    std::vector<std::pair<ReleaseFunction, void*>> releases;
    {
        std::lock_guard<std::mutex> lock(gReleaseMutex);
        releases.swap(gReleases);
    }
    for (const auto& release : releases)
        release.first(release.second);
    return static_cast<int>(releases.size());
}

size_t GetQueuedPlatformReleaseCount()
{
    std::lock_guard<std::mutex> lock(gReleaseMutex);
    return gReleases.size();
}
