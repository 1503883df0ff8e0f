#include "Classes/GameCenter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <set>

#include "Classes/PlatformScriptBridge.h"
#include "Platform/GameKit/GameKit.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptThreads.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/Texture2D.h"

const char* const kGameCenterPlatformClass = "VelmoEngine.SocialPlatforms.GameCenter.GameCenterPlatform";

namespace
{
const char* const kGameKitPath = "/System/Library/Frameworks/GameKit.framework";
const char* const kUserProfileType = "VelmoEngine.SocialPlatforms.GameCenter.GcUserProfileData";
const char* const kAchievementType = "VelmoEngine.SocialPlatforms.GameCenter.GcAchievementData";
const char* const kDescriptionType = "VelmoEngine.SocialPlatforms.GameCenter.GcAchievementDescriptionData";
const char* const kScoreType = "VelmoEngine.SocialPlatforms.GameCenter.GcScoreData";
const int kUserImageSize = 76;

bool gGameKitLoadDone = false;
GKFramework* gGameKit = nullptr;

struct LocalUser
{
    bool available = false;
    void* cachedImage = nullptr;
};
std::unique_ptr<LocalUser> gLocalUser;
bool gLoginViewUp = false;

struct QueuedCallback
{
    const char* method;
    int32_t value;
};
Mutex gQueueMutex;
std::deque<QueuedCallback> gQueue;
// Framework results that arrived off the main thread, run at the next dispatch.
std::deque<std::function<void()>> gMainThreadWork;

std::vector<GKAchievementRecord> gAchievementCache;
bool gAchievementCacheMade = false;
bool gShowCompletionBanner = false;
bool gViewUp = false;

PlatformScriptBridge* Bridge()
{
    return GetPlatformScriptBridge();
}

void* NewScriptString(const std::string& text)
{
    return Bridge() != nullptr ? Bridge()->NewString(text) : nullptr;
}

// Framework completions touch per-load state and the cached image: both live
// on the main thread, so results from other threads wait for the next frame.
void OnMainThread(std::function<void()> work)
{
    if (IsMainThread())
    {
        work();
        return;
    }
    Mutex::AutoLock lock(gQueueMutex);
    gMainThreadWork.push_back(std::move(work));
}

// A framework completion that hands a list and an error to the main thread:
// the work gets copies of both (the error text empty when there was none).
template<class T, class Work>
std::function<void(const std::vector<T>&, const char*)> ListCompletion(Work work)
{
    return [work](const std::vector<T>& list, const char* error) {
        std::vector<T> copy = list;
        const bool failed = error != nullptr;
        std::string errorText = failed ? error : "";
        OnMainThread([work, copy, failed, errorText] { work(copy, failed, errorText); });
    };
}

void Invoke(const char* method, std::vector<PlatformScriptBridge::Argument> arguments)
{
    ScriptThreadAttachScope attach;
    // A thread the script runtime refuses (all slots taken) must not call in.
    if (!IsMainThread() && !attach.CanCallScripts())
    {
        LogString("Game Center result dropped: the thread cannot call scripts");
        return;
    }
    if (Bridge() != nullptr)
        Bridge()->InvokeStatic(kGameCenterPlatformClass, method, arguments);
}

PlatformScriptBridge::Argument IntArgument(int32_t value)
{
    return {PlatformScriptBridge::Argument::kInt, value, nullptr};
}

PlatformScriptBridge::Argument ObjectArgument(void* object)
{
    return {PlatformScriptBridge::Argument::kObject, 0, object};
}

LocalUser& GetLocalUserState()
{
    if (!gLocalUser)
    {
        gLocalUser = std::make_unique<LocalUser>();
        gLocalUser->available = GameCenterHasClass("GKLocalPlayer");
    }
    return *gLocalUser;
}

GKFramework* LocalPlayerFramework()
{
    return GetLocalUserState().available ? gGameKit : nullptr;
}

void* BlankOrPhoto(const GKImage* photo)
{
    return photo != nullptr ? TextureFromImage(photo->width, photo->height, photo->png) : CreateBlankUserImage();
}

void* Box(const char* type, const void* record, size_t size)
{
    return Bridge() != nullptr ? Bridge()->BoxRecord(type, record, size) : nullptr;
}

// --- Players

// One load of players with photos: its own counter, on the main thread.
struct PlayerLoad
{
    bool friends = false;
    size_t count = 0;
    size_t photosDelivered = 0;
    bool ended = false;
};

void EndPlayerLoad(PlayerLoad& load)
{
    if (load.ended)
        return;
    load.ended = true;
    if (load.friends)
        QueueGameCenterCallback("TriggerFriendsCallbackWrapper", 1);
    else
        QueueGameCenterCallback("TriggerUsersCallbackWrapper");
}

void ProcessPlayers(const std::vector<GKPlayerRecord>& players, bool friends, const std::function<bool(const GKPlayerRecord&)>& isFriend)
{
    auto load = std::make_shared<PlayerLoad>();
    load->friends = friends;
    load->count = players.size();
    InvokeGameCenterCallback(friends ? "ClearFriends" : "ClearUsers", static_cast<int32_t>(players.size()));
    if (players.empty())
    {
        EndPlayerLoad(*load);
        return;
    }
    for (size_t i = 0; i < players.size(); ++i)
    {
        const GKPlayerRecord& player = players[i];
        GcUserProfileData record = {player.hasAlias ? NewScriptString(player.alias) : nullptr,
                                    player.hasPlayerID ? NewScriptString(player.playerID) : nullptr,
                                    isFriend(player) ? 1 : 0, CreateBlankUserImage()};
        InvokeGameCenterCallbackWithObject(friends ? "SetFriends" : "SetUser", Box(kUserProfileType, &record, sizeof(record)),
                                           static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < players.size(); ++i)
    {
        const int32_t index = static_cast<int32_t>(i);
        gGameKit->LoadPhoto(players[i].playerID, [load, index](const GKImage* photo, const char*) {
            GKImage copy;
            const bool hasPhoto = photo != nullptr;
            if (hasPhoto)
                copy = *photo;
            OnMainThread([load, index, copy, hasPhoto] {
                InvokeGameCenterCallbackWithObject(load->friends ? "SetFriendImage" : "SetUserImage",
                                                   BlankOrPhoto(hasPhoto ? &copy : nullptr), index);
                if (++load->photosDelivered == load->count)
                    EndPlayerLoad(*load);
            });
        });
    }
}

void LoadPlayersByIdentifier(const std::vector<std::string>& playerIDs, bool friends)
{
    if (playerIDs.empty())
    {
        PlayerLoad load;
        load.friends = friends;
        EndPlayerLoad(load);
        return;
    }
    gGameKit->LoadPlayers(playerIDs, [friends](const std::vector<GKPlayerRecord>& players, const char* error) {
        std::vector<GKPlayerRecord> copy = players;
        const bool failed = error != nullptr || players.empty();
        OnMainThread([copy, friends, failed] {
            if (failed)
            {
                PlayerLoad load;
                load.friends = friends;
                EndPlayerLoad(load);
                return;
            }
            if (friends)
            {
                ProcessPlayers(copy, true, [](const GKPlayerRecord&) { return true; });
                return;
            }
            gGameKit->LoadFriendPlayers([copy](const std::vector<GKPlayerRecord>& friendPlayers, const char*) {
                std::set<std::string> friendIDs;
                for (const GKPlayerRecord& player : friendPlayers)
                    friendIDs.insert(player.playerID);
                OnMainThread([copy, friendIDs] {
                    ProcessPlayers(copy, false,
                                   [&friendIDs](const GKPlayerRecord& player) { return friendIDs.count(player.playerID) != 0; });
                });
            });
        });
    });
}

// --- Scores

void FillScore(GcScoreData& data, const GKScoreRecord& score)
{
    data.category = NewScriptString(score.leaderboardIdentifier);
    SplitScoreValue(score.value, data.valueLow, data.valueHigh);
    data.date = static_cast<int64_t>(score.date);
    data.formattedValue = NewScriptString(score.formattedValue);
    data.playerID = NewScriptString(score.playerID);
    data.rank = score.rank;
}

struct LeaderboardNative
{
    GKLeaderboardQuery query;
    void* owner = nullptr;
    bool loading = false;
    // Shared with a load in flight, which must not touch a disposed record.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

void LoadScores(const GKLeaderboardQuery& query, LeaderboardNative* owned)
{
    if (!GameCenterHasClass("GKLeaderboard"))
        return;
    std::shared_ptr<bool> alive = owned != nullptr ? owned->alive : nullptr;
    if (owned != nullptr)
        owned->loading = true;
    gGameKit->LoadScores(query, [owned, alive](const GKLeaderboardResult& result, const char* error) {
        GKLeaderboardResult copy = result;
        std::string errorText = error != nullptr ? error : "";
        const bool failed = error != nullptr;
        OnMainThread([owned, alive, copy, errorText, failed] {
            if (owned != nullptr && !*alive)
                return;
            if (owned != nullptr)
                owned->loading = false;
            std::vector<GcScoreData> records(failed ? 0 : copy.scores.size());
            if (failed)
            {
                PrintfConsole("Failed to load scores %s\n", errorText.c_str());
                if (owned != nullptr)
                    QueueGameCenterCallback("LeaderboardCallbackWrapper", 0);
            }
            else
            {
                for (size_t i = 0; i < records.size(); ++i)
                {
                    const GKScoreRecord& score = copy.scores[i];
                    PrintfConsole("Nr %d: %s - %s - %.0f\n", static_cast<int>(i), score.playerID.c_str(),
                                  score.formattedValue.c_str(), score.date);
                    FillScore(records[i], score);
                }
            }
            void* array = Bridge() != nullptr ? Bridge()->NewRecordArray(kScoreType, records.data(), sizeof(GcScoreData), records.size())
                                              : nullptr;
            if (owned == nullptr)
            {
                InvokeGameCenterCallbackWithObject("ScoreLoaderCallbackWrapper", array);
                return;
            }
            if (failed || Bridge() == nullptr)
                return;
            Bridge()->InvokeInstance(owned->owner, "SetScores", {ObjectArgument(array)});
            if (copy.hasLocalPlayerScore)
            {
                GcScoreData local;
                FillScore(local, copy.localPlayerScore);
                Bridge()->InvokeInstance(owned->owner, "SetLocalScore", {ObjectArgument(Box(kScoreType, &local, sizeof(local)))});
            }
            Bridge()->InvokeInstance(owned->owner, "SetMaxRange", {ObjectArgument(Bridge()->BoxInt64(copy.maxRange))});
            Bridge()->InvokeInstance(owned->owner, "SetTitle", {ObjectArgument(NewScriptString(copy.hasTitle ? copy.title : ""))});
            QueueGameCenterCallback("LeaderboardCallbackWrapper", 1);
        });
    });
}

// --- Achievements

GKAchievementRecord* CachedAchievement(const std::string& identifier)
{
    for (GKAchievementRecord& achievement : gAchievementCache)
        if (achievement.identifier == identifier)
            return &achievement;
    return nullptr;
}

void ReportProgressWithCache(const std::string& identifier, double percent)
{
    GKAchievementRecord* achievement = CachedAchievement(identifier);
    bool report = false;
    if (achievement != nullptr)
    {
        if (achievement->percentComplete < 100 && percent > achievement->percentComplete)
        {
            achievement->showsCompletionBanner = gShowCompletionBanner;
            achievement->percentComplete = percent;
            report = true;
        }
    }
    else
    {
        GKAchievementRecord created;
        created.identifier = identifier;
        created.percentComplete = percent;
        created.showsCompletionBanner = gShowCompletionBanner;
        gAchievementCache.push_back(created);
        achievement = &gAchievementCache.back();
        report = true;
    }
    if (!report)
    {
        QueueGameCenterCallback("ProgressCallbackWrapper", 0);
        return;
    }
    gGameKit->ReportAchievement(*achievement, [](const char* error) {
        QueueGameCenterCallback("ProgressCallbackWrapper", error == nullptr ? 1 : 0);
    });
}

void ShowGameCenterView()
{
    if (!GameCenterHasClass("GKGameCenterViewController"))
        return;
    gViewUp = true;
    SendApplicationFocus(false);
    const bool shown = gGameKit->PresentGameCenterView([] {
        OnMainThread([] {
            SendApplicationFocus(true);
            gViewUp = false;
        });
    });
    if (!shown)
        gViewUp = false;
}
}

// --- Framework

GKFramework* GameCenterFramework()
{
    if (!gGameKitLoadDone)
    {
        gGameKitLoadDone = true;
        gGameKit = GKLoadBundle(kGameKitPath);
    }
    return gGameKit;
}

bool GameCenterHasClass(const char* name)
{
    GKFramework* framework = GameCenterFramework();
    return framework != nullptr && framework->HasClass(name);
}

void GameCenterResetForTests()
{
    gGameKitLoadDone = false;
    gGameKit = nullptr;
    gLocalUser.reset();
    gLoginViewUp = false;
    Mutex::AutoLock lock(gQueueMutex);
    gQueue.clear();
    gMainThreadWork.clear();
    gAchievementCache.clear();
    gAchievementCacheMade = false;
    gShowCompletionBanner = false;
    gViewUp = false;
}

// --- Callbacks

void InvokeGameCenterCallback(const char* method)
{
    Invoke(method, {});
}

void InvokeGameCenterCallback(const char* method, int32_t value)
{
    Invoke(method, {IntArgument(value)});
}

void InvokeGameCenterCallbackWithObject(const char* method, void* object)
{
    Invoke(method, {ObjectArgument(object)});
}

void InvokeGameCenterCallbackWithObject(const char* method, void* object, int32_t value)
{
    Invoke(method, {ObjectArgument(object), IntArgument(value)});
}

void QueueGameCenterCallback(const char* method, int32_t value)
{
    Mutex::AutoLock lock(gQueueMutex);
    gQueue.push_back({method, value});
}

bool DispatchQueuedGameCenterCallback()
{
    std::deque<std::function<void()>> work;
    {
        Mutex::AutoLock lock(gQueueMutex);
        work.swap(gMainThreadWork);
    }
    for (std::function<void()>& item : work)
        item();

    // The mutex is recursive: a script that queues from within the call goes on.
    Mutex::AutoLock lock(gQueueMutex);
    if (gQueue.empty())
        return false;
    const QueuedCallback record = gQueue.front();
    if (record.method != nullptr)
    {
        if (record.value == kGameCenterNoArgument)
            InvokeGameCenterCallback(record.method);
        else
            InvokeGameCenterCallback(record.method, record.value);
    }
    gQueue.pop_front();
    return true;
}

size_t QueuedGameCenterCallbackCount()
{
    Mutex::AutoLock lock(gQueueMutex);
    return gQueue.size();
}

// --- Images

Texture2D* CreateRuntimeTexture2D(int mode)
{
    Object* object = ProduceObject(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault);
    Texture2D* texture = static_cast<Texture2D*>(object);
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->InitializeAfterLoad(static_cast<AwakeFromLoadMode>(mode));
    return texture;
}

void* CreateBlankUserImage()
{
    Texture2D* texture = CreateRuntimeTexture2D(kAwakeCreated);
    if (texture == nullptr)
        return nullptr;
    texture->InitTexture(kUserImageSize, kUserImageSize, kTexFormatARGB32, 0);
    return Bridge() != nullptr ? Bridge()->WrapTexture(texture) : nullptr;
}

void* TextureFromImage(int width, int height, const std::vector<uint8_t>& png)
{
    Texture2D* texture = CreateRuntimeTexture2D(kAwakeCreated);
    if (texture == nullptr)
        return nullptr;
    if (texture->InitTexture(width, height, kTexFormatARGB32, 0) && !png.empty())
        LoadImageIntoTextureAndApply(*texture, png.data(), png.size(), false, false);
    return Bridge() != nullptr ? Bridge()->WrapTexture(texture) : nullptr;
}

// --- GameCenterPlatform

void GameCenterAuthenticate()
{
    GKFramework* framework = LocalPlayerFramework();
    if (framework == nullptr)
    {
        InvokeGameCenterCallback("AuthenticateCallbackWrapper", 0);
        return;
    }
    if (framework->IsAuthenticated())
    {
        InvokeGameCenterCallback("AuthenticateCallbackWrapper", 1);
        return;
    }
    framework->Authenticate([](bool signInView, const char*) {
        OnMainThread([signInView] {
            if (signInView)
            {
                SendApplicationFocus(false);
                gLoginViewUp = true;
                return;
            }
            if (gLoginViewUp)
            {
                SendApplicationFocus(true);
                gLoginViewUp = false;
            }
            if (!gGameKit->IsAuthenticated())
            {
                QueueGameCenterCallback("AuthenticateCallbackWrapper", 0);
                return;
            }
            gGameKit->LoadPhoto(gGameKit->LocalPlayer().playerID, [](const GKImage* photo, const char*) {
                GKImage copy;
                const bool hasPhoto = photo != nullptr;
                if (hasPhoto)
                    copy = *photo;
                OnMainThread([copy, hasPhoto] {
                    GetLocalUserState().cachedImage = BlankOrPhoto(hasPhoto ? &copy : nullptr);
                    QueueGameCenterCallback("AuthenticateCallbackWrapper", 1);
                });
            });
        });
    });
}

int32_t GameCenterIsAuthenticated()
{
    GKFramework* framework = LocalPlayerFramework();
    return framework != nullptr && framework->IsAuthenticated() ? 1 : 0;
}

void* GameCenterGetUserName()
{
    GKFramework* framework = LocalPlayerFramework();
    return NewScriptString(framework != nullptr ? framework->LocalPlayer().alias : "");
}

void* GameCenterGetUserId()
{
    GKFramework* framework = LocalPlayerFramework();
    return NewScriptString(framework != nullptr ? framework->LocalPlayer().playerID : "");
}

int32_t GameCenterIsUnderage()
{
    GKFramework* framework = LocalPlayerFramework();
    return framework != nullptr && framework->IsUnderage() ? 1 : 0;
}

void* GameCenterGetUserImage()
{
    LocalUser& user = GetLocalUserState();
    if (GameCenterIsAuthenticated() && user.cachedImage != nullptr)
        return user.cachedImage;
    user.cachedImage = CreateBlankUserImage();
    return user.cachedImage;
}

void GameCenterLoadFriends()
{
    if (!GameCenterIsAuthenticated())
    {
        InvokeGameCenterCallback("TriggerFriendsCallbackWrapper", 0);
        return;
    }
    // Errors are not inspected: a missing list counts as empty.
    gGameKit->LoadFriendPlayers(ListCompletion<GKPlayerRecord>([](const std::vector<GKPlayerRecord>& players, bool, const std::string&) {
        ProcessPlayers(players, true, [](const GKPlayerRecord&) { return true; });
    }));
}

void GameCenterLoadUsers(const std::vector<std::string>& playerIDs)
{
    if (LocalPlayerFramework() == nullptr)
        return;
    LoadPlayersByIdentifier(playerIDs, false);
}

void GameCenterLoadAchievementDescriptions()
{
    if (!GameCenterHasClass("GKAchievementDescription"))
        return;
    gGameKit->LoadAchievementDescriptions(ListCompletion<GKAchievementDescriptionRecord>(
        [](const std::vector<GKAchievementDescriptionRecord>& copy, bool failed, const std::string& errorText) {
            if (failed)
            {
                PrintfConsole("Failed to load achievement descriptions %s\n", errorText.c_str());
                QueueGameCenterCallback("ClearAchievementDescriptions", 0);
                QueueGameCenterCallback("TriggerAchievementDescriptionCallback");
                return;
            }
            InvokeGameCenterCallback("ClearAchievementDescriptions", static_cast<int32_t>(copy.size()));
            if (copy.empty())
            {
                QueueGameCenterCallback("TriggerAchievementDescriptionCallback");
                return;
            }
            // This load's own image counter.
            auto delivered = std::make_shared<size_t>(0);
            const size_t count = copy.size();
            for (size_t i = 0; i < count; ++i)
            {
                const GKAchievementDescriptionRecord& description = copy[i];
                GcAchievementDescriptionData record = {NewScriptString(description.identifier), NewScriptString(description.title),
                                                       nullptr, NewScriptString(description.achievedDescription),
                                                       NewScriptString(description.unachievedDescription),
                                                       description.hidden ? 1 : 0, description.maximumPoints};
                InvokeGameCenterCallbackWithObject("SetAchievementDescription", Box(kDescriptionType, &record, sizeof(record)),
                                                   static_cast<int32_t>(i));
            }
            for (size_t i = 0; i < count; ++i)
            {
                const int32_t index = static_cast<int32_t>(i);
                gGameKit->LoadDescriptionImage(copy[i].identifier, [delivered, count, index](const GKImage* image, const char* imageError) {
                    GKImage imageCopy;
                    const bool convert = image != nullptr && imageError == nullptr;
                    if (convert)
                        imageCopy = *image;
                    OnMainThread([delivered, count, index, imageCopy, convert] {
                        ++*delivered;
                        if (convert)
                            InvokeGameCenterCallbackWithObject("SetAchievementDescriptionImage",
                                                               TextureFromImage(imageCopy.width, imageCopy.height, imageCopy.png), index);
                        if (*delivered == count)
                            QueueGameCenterCallback("TriggerAchievementDescriptionCallback");
                    });
                });
            }
        }));
}

void GameCenterLoadAchievements()
{
    if (!GameCenterHasClass("GKAchievement"))
        return;
    gGameKit->LoadAchievements(ListCompletion<GKAchievementRecord>(
        [](const std::vector<GKAchievementRecord>& copy, bool failed, const std::string& errorText) {
            std::vector<GcAchievementData> records;
            if (failed)
                PrintfConsole("Failed to load achievements %s\n", errorText.c_str());
            else
            {
                gAchievementCache = copy;
                gAchievementCacheMade = true;
                for (size_t i = 0; i < copy.size(); ++i)
                {
                    const GKAchievementRecord& achievement = copy[i];
                    PrintfConsole("Nr %d: %s - %d - %.0f\n", static_cast<int>(i), achievement.identifier.c_str(),
                                  achievement.completed ? 1 : 0, achievement.lastReportedDate);
                    records.push_back({NewScriptString(achievement.identifier), achievement.percentComplete,
                                       achievement.completed ? 1 : 0, achievement.hidden ? 1 : 0,
                                       static_cast<int64_t>(achievement.lastReportedDate)});
                }
            }
            void* array = Bridge() != nullptr ? Bridge()->NewRecordArray(kAchievementType, records.data(), sizeof(GcAchievementData), records.size())
                                              : nullptr;
            InvokeGameCenterCallbackWithObject("AchievementCallbackWrapper", array);
        }));
}

void GameCenterReportProgress(const std::string& identifier, double percent)
{
    if (!GameCenterHasClass("GKAchievement"))
        return;
    if (gAchievementCacheMade)
    {
        ReportProgressWithCache(identifier, percent);
        return;
    }
    gGameKit->LoadAchievements([identifier, percent](const std::vector<GKAchievementRecord>& achievements, const char* error) {
        if (error != nullptr)
            return;
        std::vector<GKAchievementRecord> copy = achievements;
        OnMainThread([identifier, percent, copy] {
            if (!gAchievementCacheMade)
            {
                gAchievementCache = copy;
                gAchievementCacheMade = true;
            }
            ReportProgressWithCache(identifier, percent);
        });
    });
}

void GameCenterResetAllAchievements()
{
    if (!GameCenterHasClass("GKAchievement"))
        return;
    gGameKit->ResetAchievements([](const char* error) {
        QueueGameCenterCallback("TriggerResetAchievementCallback", error == nullptr ? 1 : 0);
    });
}

void GameCenterSetShowDefaultAchievementBanner(int32_t show)
{
    gShowCompletionBanner = show != 0;
}

void GameCenterShowAchievementsUI()
{
    ShowGameCenterView();
}

void GameCenterReportScore(int64_t value, const std::string& leaderboardIdentifier)
{
    if (!GameCenterHasClass("GKScore"))
        return;
    GKScoreRecord score;
    score.leaderboardIdentifier = leaderboardIdentifier;
    score.value = value;
    gGameKit->ReportScore(score, [](const char* error) { QueueGameCenterCallback("ScoreCallbackWrapper", error == nullptr ? 1 : 0); });
}

void GameCenterLoadScores(const std::string& leaderboardIdentifier)
{
    GKLeaderboardQuery query;
    query.identifier = leaderboardIdentifier;
    query.timeScope = 2;
    query.rangeLocation = 1;
    query.rangeLength = 1;
    LoadScores(query, nullptr);
}

void GameCenterShowLeaderboardUI()
{
    ShowGameCenterView();
}

void GameCenterShowSpecificLeaderboardUI(const std::string&, int32_t)
{
    ShowGameCenterView();
}

// --- GcLeaderboard

void GcLeaderboardLoadScores(void** handle, void* owner, const std::string& identifier, int32_t from, int32_t count,
                             int32_t playerScope, int32_t timeScope)
{
    GcLeaderboardDispose(handle);
    auto* native = new LeaderboardNative;
    native->owner = owner;
    native->query.identifier = identifier;
    native->query.timeScope = timeScope;
    native->query.playerScope = playerScope;
    native->query.rangeLocation = from;
    native->query.rangeLength = count;
    *handle = native;
    LoadScores(native->query, native);
}

void GcLeaderboardLoadScoresWithUsers(void** handle, void* owner, const std::string& identifier, int32_t timeScope,
                                      const std::vector<std::string>& playerIDs)
{
    GcLeaderboardDispose(handle);
    auto* native = new LeaderboardNative;
    native->owner = owner;
    native->query.identifier = identifier;
    native->query.timeScope = timeScope;
    native->query.playerScope = 0;
    native->query.rangeLocation = 1;
    native->query.rangeLength = 10;
    native->query.playerIDs = playerIDs;
    *handle = native;
    LoadScores(native->query, native);
}

int32_t GcLeaderboardIsLoading(void* handle)
{
    auto* native = static_cast<LeaderboardNative*>(handle);
    return native != nullptr && native->loading ? 1 : 0;
}

void GcLeaderboardDispose(void** handle)
{
    if (*handle == nullptr)
        return;
    auto* native = static_cast<LeaderboardNative*>(*handle);
    *native->alive = false;
    delete native;
    *handle = nullptr;
}

void SplitScoreValue(int64_t value, uint32_t& low, int32_t& high)
{
    const uint64_t bits = static_cast<uint64_t>(value);
    low = static_cast<uint32_t>(bits & 0xffffffffu);
    high = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}
