#pragma once
// Stand-in of the host's game-service framework (players, achievements,
// leaderboards, its view controller), loaded at run time as a bundle. No
// framework exists here: loading answers null and every class is missing,
// unless a test installs a framework (a double that drives sign-in, scores
// and loads). Completion handlers may run on any thread, at once or later;
// error texts are null when the operation succeeded.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GKImage
{
    int width = 0, height = 0;
    std::vector<uint8_t> png; // the image's PNG representation
};

struct GKPlayerRecord
{
    std::string alias, playerID;
    bool hasAlias = true, hasPlayerID = true;
    bool isFriend = false;
};

struct GKAchievementRecord
{
    std::string identifier;
    double percentComplete = 0;
    bool completed = false, hidden = false;
    double lastReportedDate = 0; // seconds since 1970
    bool showsCompletionBanner = false;
};

struct GKAchievementDescriptionRecord
{
    std::string identifier, title, achievedDescription, unachievedDescription;
    bool hidden = false;
    int maximumPoints = 0;
};

struct GKScoreRecord
{
    std::string leaderboardIdentifier;
    int64_t value = 0;
    double date = 0; // seconds since 1970
    std::string formattedValue, playerID;
    int rank = 0;
};

struct GKLeaderboardQuery
{
    std::string identifier;
    int timeScope = 0, playerScope = 0;
    int rangeLocation = 1, rangeLength = 10;
    std::vector<std::string> playerIDs; // a leaderboard for given players
};

struct GKLeaderboardResult
{
    std::vector<GKScoreRecord> scores;
    bool hasLocalPlayerScore = false;
    GKScoreRecord localPlayerScore;
    uint32_t maxRange = 0;
    bool hasTitle = false;
    std::string title;
};

class GKFramework
{
public:
    virtual ~GKFramework();
    // Whether the framework has the class ("GKLocalPlayer", "GKScore", ...).
    virtual bool HasClass(const char* name) = 0;

    // --- The local player
    virtual bool IsAuthenticated() = 0;
    virtual bool IsUnderage() = 0;
    virtual GKPlayerRecord LocalPlayer() = 0;
    // The handler gets whether a sign-in view must be shown, and an error.
    virtual void Authenticate(std::function<void(bool signInView, const char* error)> handler) = 0;
    virtual void LoadPhoto(const std::string& playerID, std::function<void(const GKImage* photo, const char* error)> handler) = 0;
    virtual void LoadFriendPlayers(std::function<void(const std::vector<GKPlayerRecord>&, const char* error)> handler) = 0;
    virtual void LoadPlayers(const std::vector<std::string>& playerIDs,
                             std::function<void(const std::vector<GKPlayerRecord>&, const char* error)> handler) = 0;

    // --- Achievements
    virtual void LoadAchievements(std::function<void(const std::vector<GKAchievementRecord>&, const char* error)> handler) = 0;
    virtual void LoadAchievementDescriptions(
        std::function<void(const std::vector<GKAchievementDescriptionRecord>&, const char* error)> handler) = 0;
    virtual void LoadDescriptionImage(const std::string& identifier,
                                      std::function<void(const GKImage* image, const char* error)> handler) = 0;
    virtual void ReportAchievement(const GKAchievementRecord& achievement, std::function<void(const char* error)> handler) = 0;
    virtual void ResetAchievements(std::function<void(const char* error)> handler) = 0;

    // --- Leaderboards
    virtual void ReportScore(const GKScoreRecord& score, std::function<void(const char* error)> handler) = 0;
    virtual void LoadScores(const GKLeaderboardQuery& query,
                            std::function<void(const GKLeaderboardResult&, const char* error)> handler) = 0;

    // --- The framework's view controller, presented modally; didFinish runs
    // when the player closes it. False when it cannot be made.
    virtual bool PresentGameCenterView(std::function<void()> didFinish) = 0;
};

// Opens the framework bundle at the path; null when it does not load.
GKFramework* GKLoadBundle(const char* path);
// Tests: the framework the bundle load finds (null: none, as on this host).
void GameKitStandInInstall(GKFramework* framework);
