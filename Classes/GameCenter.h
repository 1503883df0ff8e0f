#pragma once
// The engine's side of the game service: the local player, friends and other
// players, achievements and leaderboards over the host framework (looked up
// at run time; without it every call answers neutral values at once), and the
// two roads results take to the script class GameCenterPlatform: an immediate
// call, or a queued callback the frame loop delivers, one per frame.
#include <cstdint>
#include <string>
#include <vector>

class GKFramework;
class Texture2D;

constexpr int32_t kGameCenterNoArgument = -1000;
extern const char* const kGameCenterPlatformClass;

// --- Framework classes: looked up once; a failed load is not retried.
GKFramework* GameCenterFramework(); // null when the framework or its local-player class is missing
bool GameCenterHasClass(const char* name);
// Tests: forget the loaded framework, the local user, caches and the queue.
void GameCenterResetForTests();

// --- Callbacks into scripts
void InvokeGameCenterCallback(const char* method);
void InvokeGameCenterCallback(const char* method, int32_t value);
void InvokeGameCenterCallbackWithObject(const char* method, void* object);
void InvokeGameCenterCallbackWithObject(const char* method, void* object, int32_t value);
// Queued from any thread; kGameCenterNoArgument calls without an argument.
void QueueGameCenterCallback(const char* method, int32_t value = kGameCenterNoArgument);
// Once per frame on the main thread: first the framework results that arrived
// on other threads, then the oldest queued callback. Answers whether one ran.
bool DispatchQueuedGameCenterCallback();
size_t QueuedGameCenterCallbackCount();

// --- Images: run-time textures in ARGB32, as script objects.
Texture2D* CreateRuntimeTexture2D(int mode);
void* CreateBlankUserImage(); // 76 by 76
// A texture of the image's size with its PNG decoded into it.
void* TextureFromImage(int width, int height, const std::vector<uint8_t>& png);

// --- GameCenterPlatform internal calls
void GameCenterAuthenticate();
int32_t GameCenterIsAuthenticated();
void* GameCenterGetUserName();
void* GameCenterGetUserId();
int32_t GameCenterIsUnderage();
void* GameCenterGetUserImage();
void GameCenterLoadFriends();
void GameCenterLoadUsers(const std::vector<std::string>& playerIDs);
void GameCenterLoadAchievementDescriptions();
void GameCenterLoadAchievements();
void GameCenterReportProgress(const std::string& identifier, double percent);
void GameCenterResetAllAchievements();
void GameCenterSetShowDefaultAchievementBanner(int32_t show);
void GameCenterShowAchievementsUI();
void GameCenterReportScore(int64_t value, const std::string& leaderboardIdentifier);
void GameCenterLoadScores(const std::string& leaderboardIdentifier);
void GameCenterShowLeaderboardUI();
void GameCenterShowSpecificLeaderboardUI(const std::string& identifier, int32_t timeScope);

// --- GcLeaderboard internal calls (`handle`: the script object's native field)
void GcLeaderboardLoadScores(void** handle, void* owner, const std::string& identifier, int32_t from, int32_t count,
                             int32_t playerScope, int32_t timeScope);
void GcLeaderboardLoadScoresWithUsers(void** handle, void* owner, const std::string& identifier, int32_t timeScope,
                                      const std::vector<std::string>& playerIDs);
int32_t GcLeaderboardIsLoading(void* handle);
void GcLeaderboardDispose(void** handle);

// --- Script records filled here (fields in stored order)
struct GcUserProfileData
{
    void* userName;
    void* userID;
    int32_t isFriend;
    void* image;
};
struct GcAchievementData
{
    void* identifier;
    double percentCompleted;
    int32_t completed;
    int32_t hidden;
    int64_t lastReportedDate; // whole seconds since 1970 (64 bits: past 2038)
};
struct GcAchievementDescriptionData
{
    void* identifier;
    void* title;
    void* image;
    void* achievedDescription;
    void* unachievedDescription;
    int32_t hidden;
    int32_t points;
};
struct GcScoreData
{
    void* category;
    uint32_t valueLow;
    int32_t valueHigh;
    int64_t date; // whole seconds since 1970
    void* formattedValue;
    void* playerID;
    int32_t rank;
};
// Scores split into halves, low half first.
void SplitScoreValue(int64_t value, uint32_t& low, int32_t& high);
