// The game service layer: neutral answers without the framework, the queued
// callbacks one per frame, sign-in, players, achievements and scores through
// a framework double.
#include <gtest/gtest.h>

#include <thread>

#include "Classes/GameCenter.h"
#include "Classes/Tests/RecordingScriptBridge.h"
#include "Platform/GameKit/GameKit.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

namespace
{
// Answers requests by calling the handler before the request returns, so a test sees the layer's
// reaction without waiting. Two flags change that for photos and scores: the handler is kept, and
// the test calls it later, from another thread or after a dispose. The public fields hold both
// what the double answers and what it was asked.
class FakeGameKit final : public GKFramework
{
public:
    bool HasClass(const char* name) override { return missingClass != name; }
    bool IsAuthenticated() override { return authenticated; }
    bool IsUnderage() override { return false; }
    GKPlayerRecord LocalPlayer() override { return {"Mia", "G:1"}; }
    // Sets the state before calling the handler, and passes false with a null error even when the
    // sign-in succeeds. The layer therefore has to take the outcome from IsAuthenticated, not from
    // the handler's first argument: the sign-in test still expects a queued 1.
    void Authenticate(std::function<void(bool, const char*)> handler) override
    {
        ++authenticateCalls;
        authenticated = signInSucceeds;
        handler(false, nullptr);
    }
    void LoadPhoto(const std::string& playerID, std::function<void(const GKImage*, const char*)> handler) override
    {
        // Recorded before the branch, so a request whose answer is held back is counted too. Held
        // handlers keep the order of the requests, which lets a test pick one by index.
        photoRequests.push_back(playerID);
        if (photosFromOtherThread)
        {
            pendingPhotos.push_back(handler);
            return;
        }
        handler(&photo, nullptr);
    }
    void LoadFriendPlayers(std::function<void(const std::vector<GKPlayerRecord>&, const char*)> handler) override
    {
        handler(friends, nullptr);
    }
    void LoadPlayers(const std::vector<std::string>& ids,
                     std::function<void(const std::vector<GKPlayerRecord>&, const char*)> handler) override
    {
        std::vector<GKPlayerRecord> players;
        // Every id resolves, in the order asked, with an alias made from the id: "G:9" becomes
        // "Alias G:9".
        for (const std::string& id : ids)
            players.push_back({"Alias " + id, id});
        handler(players, nullptr);
    }
    void LoadAchievements(std::function<void(const std::vector<GKAchievementRecord>&, const char*)> handler) override
    {
        // Counts real loads, so the progress test can tell an answer from the layer's cache from a
        // second trip to the framework.
        ++achievementLoads;
        handler(achievements, nullptr);
    }
    void LoadAchievementDescriptions(std::function<void(const std::vector<GKAchievementDescriptionRecord>&, const char*)> handler) override
    {
        handler(descriptions, nullptr);
    }
    void LoadDescriptionImage(const std::string&, std::function<void(const GKImage*, const char*)> handler) override
    {
        handler(&photo, nullptr);
    }
    void ReportAchievement(const GKAchievementRecord& achievement, std::function<void(const char*)> handler) override
    {
        reported.push_back(achievement);
        handler(nullptr);
    }
    // Resetting fails in this double, which is why the progress test ends with a 0 in its reset
    // callback.
    void ResetAchievements(std::function<void(const char*)> handler) override { handler("offline"); }
    void ReportScore(const GKScoreRecord& score, std::function<void(const char*)> handler) override
    {
        scoresReported.push_back(score);
        handler(nullptr);
    }
    void LoadScores(const GKLeaderboardQuery& query, std::function<void(const GKLeaderboardResult&, const char*)> handler) override
    {
        // The query is noted before the hold is looked at, so a test can check what was asked
        // while the answer is still outstanding.
        queries.push_back(query);
        if (holdScores)
        {
            pendingScores.push_back(handler);
            return;
        }
        handler(leaderboard, nullptr);
    }
    bool PresentGameCenterView(std::function<void()> didFinish) override
    {
        viewFinish = didFinish;
        return true;
    }

    std::string missingClass;
    bool authenticated = false, signInSucceeds = true, photosFromOtherThread = false, holdScores = false;
    int authenticateCalls = 0, achievementLoads = 0;
    GKImage photo; // no PNG: a blank texture of its size
    std::vector<GKPlayerRecord> friends;
    std::vector<std::string> photoRequests;
    std::vector<std::function<void(const GKImage*, const char*)>> pendingPhotos;
    std::vector<GKAchievementRecord> achievements, reported;
    std::vector<GKAchievementDescriptionRecord> descriptions;
    std::vector<GKScoreRecord> scoresReported;
    std::vector<GKLeaderboardQuery> queries;
    GKLeaderboardResult leaderboard;
    std::vector<std::function<void(const GKLeaderboardResult&, const char*)>> pendingScores;
    std::function<void()> viewFinish;
};

class GameCenterTest : public TextureObjectTest
{
protected:
    // The layer keeps its state outside the fixture, so it is reset before each test. The photo is
    // 8 by 4 because the blank texture given without a photo is 76 by 76: the width alone tells
    // the two apart.
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        GameCenterResetForTests();
        fake.photo.width = 8;
        fake.photo.height = 4;
    }
    void TearDown() override
    {
        // The framework pointer is withdrawn first, because the double is a member of the fixture
        // and is destroyed right after this. The reset then runs without a framework installed.
        GameKitStandInInstall(nullptr);
        GameCenterResetForTests();
        TextureObjectTest::TearDown();
    }
    // Left to each test instead of SetUp, so that a test which never calls it runs the layer
    // without a framework.
    void Install() { GameKitStandInInstall(&fake); }
    // Runs frames until the queue is empty; answers the calls they made.
    std::vector<std::string> RunFrames(int frames)
    {
        // Remembers how many calls were there already, so the answer holds just those made by
        // these frames. It runs exactly the given number of dispatches; one that finds the queue
        // empty adds nothing.
        const size_t before = bridge.calls.size();
        for (int i = 0; i < frames; ++i)
            DispatchQueuedGameCenterCallback();
        return std::vector<std::string>(bridge.calls.begin() + static_cast<long>(before), bridge.calls.end());
    }
    // The cast is unchecked, so pass only wrappers of textures, such as the one from
    // GameCenterGetUserImage. A wrapper without a native object gives null.
    Texture2D* TextureOf(void* wrapper) { return static_cast<Texture2D*>(RecordingScriptBridge::Value(wrapper)->native); }

    RecordingScriptBridge bridge;
    FakeGameKit fake;
};

TEST_F(GameCenterTest, WithoutTheFrameworkAnswersAreNeutralAndImmediate)
{
    GameCenterAuthenticate();
    // The answer is already here with no frame run: without a framework the layer calls the script
    // directly and leaves the queue alone.
    ASSERT_EQ(bridge.calls, (std::vector<std::string>{"AuthenticateCallbackWrapper(0)"}));
    EXPECT_EQ(bridge.callClasses[0], "VelmoEngine.SocialPlatforms.GameCenter.GameCenterPlatform");
    EXPECT_EQ(GameCenterIsAuthenticated(), 0);
    EXPECT_EQ(GameCenterIsUnderage(), 0);
    EXPECT_EQ(bridge.StringValue(GameCenterGetUserName()), "");
    GameCenterLoadFriends();
    EXPECT_EQ(bridge.calls.back(), "TriggerFriendsCallbackWrapper(0)");
    GameCenterReportScore(5, "board");
    GameCenterLoadAchievements();
    // Taken after all the requests above, so none of them, the score report and the achievement
    // load included, left a callback for a later frame.
    EXPECT_EQ(QueuedGameCenterCallbackCount(), 0u);

    // A 76 by 76 blank texture, a new one on every call before sign-in.
    void* image = GameCenterGetUserImage();
    Texture2D* texture = TextureOf(image);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDataWidth(), 76);
    EXPECT_EQ(texture->GetDataHeight(), 76);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_NE(TextureOf(GameCenterGetUserImage()), texture);
}

TEST_F(GameCenterTest, QueuedCallbacksArriveOnePerFrameInOrder)
{
    QueueGameCenterCallback("ScoreCallbackWrapper", 1);
    QueueGameCenterCallback("TriggerUsersCallbackWrapper");
    QueueGameCenterCallback("ProgressCallbackWrapper", 0);
    QueueGameCenterCallback("LeaderboardCallbackWrapper", -3);
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"ScoreCallbackWrapper(1)"}));
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"TriggerUsersCallbackWrapper()"}));
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"ProgressCallbackWrapper(0)"}));
    // Two frames for the one callback left: the second finds an empty queue and makes no call.
    EXPECT_EQ(RunFrames(2), (std::vector<std::string>{"LeaderboardCallbackWrapper(-3)"}));
    EXPECT_FALSE(DispatchQueuedGameCenterCallback());
}

TEST_F(GameCenterTest, SignInLoadsThePhotoAndQueuesTheResult)
{
    Install();
    GameCenterAuthenticate();
    // The double has already answered inside GameCenterAuthenticate, yet scripts hear nothing
    // until a frame dispatches the queue.
    EXPECT_TRUE(bridge.calls.empty());
    // "G:1" is the id of the double's local player, so the photo is asked for as part of the
    // sign-in and not when a script first wants the image.
    EXPECT_EQ(fake.photoRequests, (std::vector<std::string>{"G:1"}));
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"AuthenticateCallbackWrapper(1)"}));
    EXPECT_EQ(bridge.StringValue(GameCenterGetUserName()), "Mia");
    void* image = GameCenterGetUserImage();
    EXPECT_EQ(GameCenterGetUserImage(), image); // cached once signed in
    EXPECT_EQ(TextureOf(image)->GetDataWidth(), 8);

    // Signed in already: 1 at once, without asking the framework.
    GameCenterAuthenticate();
    EXPECT_EQ(bridge.calls.back(), "AuthenticateCallbackWrapper(1)");
    EXPECT_EQ(fake.authenticateCalls, 1);

    // The reset forgets the sign-in kept by the layer, and the double's own flag has to be cleared
    // as well. If it stayed true, the next call would count as signed in already and would never
    // reach the refusing Authenticate.
    GameCenterResetForTests();
    fake.authenticated = false;
    fake.signInSucceeds = false;
    GameCenterAuthenticate();
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"AuthenticateCallbackWrapper(0)"}));
}

// A photo with its PNG bytes is decoded into the texture and uploaded, so
// the script side can show it.
TEST_F(GameCenterTest, APhotosPictureIsDecodedAndUploaded)
{
    // All 32 pixels get the same colour, so the check at the end holds whichever way up the rows
    // are stored. It proves the decoding, not the row order.
    Image picture(8, 4, kTexFormatRGBA32);
    for (int i = 0; i < 8 * 4; ++i)
    {
        uint8_t* pixel = picture.GetImageData() + 4 * i;
        pixel[0] = 200, pixel[1] = 10, pixel[2] = 20, pixel[3] = 255;
    }
    dynamic_array<uint8_t> png;
    ASSERT_TRUE(EncodeImagePNG(picture, png));
    fake.photo.png.assign(png.begin(), png.end());
    // Taken before the sign-in, so the comparison below counts the uploads made from here on. It
    // asks for more than before, not for an exact number.
    const int uploads = Device().CountCalls("UploadTexture2D");
    Install();
    GameCenterAuthenticate();
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"AuthenticateCallbackWrapper(1)"}));
    Texture2D* texture = TextureOf(GameCenterGetUserImage());
    ASSERT_NE(texture, nullptr);
    EXPECT_GT(Device().CountCalls("UploadTexture2D"), uploads) << "the decoded photo reaches the device";
    EXPECT_EQ(texture->GetDataWidth(), 8);
    std::vector<ColorRGBA32> pixels(8 * 4);
    ASSERT_TRUE(texture->GetPixels32(0, pixels.data(), int(pixels.size())));
    EXPECT_EQ(pixels[0].r, 200);
}

TEST_F(GameCenterTest, FriendsWithoutAnyEndTheLoadWithoutPhotos)
{
    Install();
    // Set directly instead of signing in, because a sign-in would ask for the local player's photo
    // and photoRequests would not be empty.
    fake.authenticated = true;
    GameCenterLoadFriends();
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"ClearFriends(0)"}));
    EXPECT_TRUE(fake.photoRequests.empty());
    // The end of a load normally follows its last photo. With no friends there is no photo to wait
    // for, so the trigger has to be queued without one, or the script would never learn that the
    // load ended.
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"TriggerFriendsCallbackWrapper(1)"}));
}

TEST_F(GameCenterTest, PhotosFromOtherThreadsCountPerLoadOnTheMainThread)
{
    Install();
    fake.authenticated = true;
    fake.photosFromOtherThread = true;
    fake.friends = {{"A", "G:2"}, {"B", "G:3"}};
    // Two loads overlap here, with two photos outstanding for the friends and one for the user.
    // Each load has to count its own, or one would end on the other's photos.
    GameCenterLoadFriends();
    GameCenterLoadUsers({"G:9"});
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"ClearFriends(2)", "SetFriends(GcUserProfileData,0)",
                                                      "SetFriends(GcUserProfileData,1)", "ClearUsers(1)",
                                                      "SetUser(GcUserProfileData,0)"}));
    // callArguments runs parallel to calls: index 1 is the first SetFriends and index 4 the
    // SetUser. The profiles reach scripts at once, before any photo has arrived.
    const auto profile = bridge.RecordAt<GcUserProfileData>(bridge.callArguments[1][0].object);
    EXPECT_EQ(bridge.StringValue(profile.userName), "A");
    EXPECT_EQ(profile.isFriend, 1);
    const auto user = bridge.RecordAt<GcUserProfileData>(bridge.callArguments[4][0].object);
    EXPECT_EQ(user.isFriend, 0); // not among the friends
    ASSERT_EQ(fake.pendingPhotos.size(), 3u);

    // The photos arrive on another thread, the user's first.
    std::thread worker([&] {
        // Handlers 0 and 1 belong to the friends and 2 to the user, in the order of the requests.
        // The failed photo of friend 0 still leads to a SetFriendImage below and counts towards
        // the end of its load.
        fake.pendingPhotos[2](&fake.photo, nullptr);
        fake.pendingPhotos[0](nullptr, "no photo");
        fake.pendingPhotos[1](&fake.photo, nullptr);
    });
    // Joined before anything is checked, so the main thread does not read what the worker may
    // still be writing.
    worker.join();
    const size_t before = bridge.calls.size();
    EXPECT_EQ(bridge.calls.size(), before); // nothing reached scripts from the worker
    // One frame runs the arrived work and then the first queued callback.
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"SetUserImage(texture,0)", "SetFriendImage(texture,0)",
                                                      "SetFriendImage(texture,1)", "TriggerUsersCallbackWrapper()"}));
    // Both loads finished in the same frame, but only one queued callback goes out per frame. The
    // user's photo came first, so the friends' trigger waits for this one.
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"TriggerFriendsCallbackWrapper(1)"}));
    EXPECT_EQ(QueuedGameCenterCallbackCount(), 0u);
}

TEST_F(GameCenterTest, ProgressIsReportedOnlyWhenItGrows)
{
    Install();
    GKAchievementRecord cached;
    cached.identifier = "first_cut";
    cached.percentComplete = 50;
    fake.achievements = {cached};
    GameCenterSetShowDefaultAchievementBanner(1);

    GameCenterReportProgress("first_cut", 50); // loads the cache first
    EXPECT_EQ(fake.achievementLoads, 1);
    EXPECT_TRUE(fake.reported.empty());
    // A report that is not sent still gets its callback, with 0, so the script is not left
    // waiting. Here 50 is no growth over the cached 50.
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"ProgressCallbackWrapper(0)"}));

    GameCenterReportProgress("first_cut", 60);
    ASSERT_EQ(fake.reported.size(), 1u);
    EXPECT_EQ(fake.reported[0].percentComplete, 60);
    EXPECT_TRUE(fake.reported[0].showsCompletionBanner);
    GameCenterReportProgress("new_style", 10); // not cached: made and added
    ASSERT_EQ(fake.reported.size(), 2u);
    EXPECT_EQ(fake.reported[1].identifier, "new_style");
    // Not sent, because the first report of 10 went into the cache and 10 is no growth over 10.
    // The layer learns this without loading the achievements again.
    GameCenterReportProgress("new_style", 10);
    EXPECT_EQ(fake.reported.size(), 2u);
    EXPECT_EQ(fake.achievementLoads, 1);
    // One callback for each report since the last frame, in order: 60 over 50 was sent, 10 for the
    // new achievement was sent, and the repeated 10 was not.
    EXPECT_EQ(RunFrames(3), (std::vector<std::string>{"ProgressCallbackWrapper(1)", "ProgressCallbackWrapper(1)",
                                                      "ProgressCallbackWrapper(0)"}));

    GameCenterResetAllAchievements();
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"TriggerResetAchievementCallback(0)"}));
}

TEST_F(GameCenterTest, DescriptionsWithoutAnyQueueTheTriggerAtOnce)
{
    Install();
    GameCenterLoadAchievementDescriptions();
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"ClearAchievementDescriptions(0)"}));
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"TriggerAchievementDescriptionCallback()"}));

    fake.descriptions = {{"a", "Title A", "done", "todo", false, 10}, {"b", "Title B", "", "", true, 5}};
    GameCenterLoadAchievementDescriptions();
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"TriggerAchievementDescriptionCallback()"}));
    // Calls 0 and 1 are the empty load's clear and trigger, and 2 is the second load's clear. The
    // descriptions follow at 3 and 4, so this is the second one.
    const auto record = bridge.RecordAt<GcAchievementDescriptionData>(bridge.callArguments[4][0].object);
    EXPECT_EQ(bridge.StringValue(record.title), "Title B");
    EXPECT_EQ(record.hidden, 1);
    EXPECT_EQ(record.points, 5);
}

TEST_F(GameCenterTest, ScoresSplitIntoHalvesAndReachTheirLeaderboard)
{
    uint32_t low = 0;
    int32_t high = 0;
    // The value needs more than 32 bits, so it shows whether both halves are carried: 4294967301
    // is 1 times 2 to the 32nd plus 5, giving high 1 and low 5.
    SplitScoreValue((int64_t(1) << 32) + 5, low, high);
    EXPECT_EQ(low, 5u);
    EXPECT_EQ(high, 1);

    Install();
    GKScoreRecord score;
    score.leaderboardIdentifier = "styles";
    score.value = (int64_t(1) << 32) + 5;
    score.playerID = "G:1";
    score.rank = 2;
    fake.leaderboard.scores = {score};
    fake.leaderboard.maxRange = 40;
    GameCenterLoadScores("styles");
    ASSERT_EQ(fake.queries.size(), 1u);
    // The call names only the leaderboard, so the time scope and the range length checked here are
    // the layer's own choice.
    EXPECT_EQ(fake.queries[0].timeScope, 2);
    EXPECT_EQ(fake.queries[0].rangeLength, 1);
    // No frame has run yet: these scores go to the script directly, unlike the result of a
    // leaderboard object further down.
    ASSERT_EQ(bridge.calls, (std::vector<std::string>{"ScoreLoaderCallbackWrapper(GcScoreData[])"}));
    void* array = bridge.callArguments[0][0].object;
    ASSERT_EQ(RecordingScriptBridge::Value(array)->recordCount, 1u);
    const auto data = bridge.RecordAt<GcScoreData>(array);
    EXPECT_EQ(data.valueLow, 5u);
    EXPECT_EQ(data.valueHigh, 1);
    EXPECT_EQ(data.rank, 2);

    GameCenterReportScore(7, "styles");
    EXPECT_EQ(fake.scoresReported.at(0).value, 7);
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"ScoreCallbackWrapper(1)"}));

    // A leaderboard object: owner calls, then the queued result.
    void* handle = nullptr;
    // Only its address is passed on, so a plain int can take the place of the script object that
    // owns the leaderboard.
    int owner = 0;
    GcLeaderboardLoadScores(&handle, &owner, "styles", 1, 25, 0, 1);
    EXPECT_EQ(bridge.instanceCalls, (std::vector<std::string>{"SetScores", "SetMaxRange", "SetTitle"}));
    EXPECT_EQ(RunFrames(1), (std::vector<std::string>{"LeaderboardCallbackWrapper(1)"}));
    // Dispose works through the address of the handle and sets it to null, which is what makes the
    // second call harmless.
    GcLeaderboardDispose(&handle);
    EXPECT_EQ(handle, nullptr);
    GcLeaderboardDispose(&handle); // twice: nothing
}

TEST_F(GameCenterTest, ResultsForADisposedLeaderboardAreDropped)
{
    Install();
    // Keeps the request open, so the leaderboard can be disposed of between the question and the
    // answer.
    fake.holdScores = true;
    void* handle = nullptr;
    int owner = 0;
    GcLeaderboardLoadScoresWithUsers(&handle, &owner, "styles", 0, {"G:4"});
    EXPECT_EQ(GcLeaderboardIsLoading(handle), 1);
    ASSERT_EQ(fake.queries.size(), 1u);
    EXPECT_EQ(fake.queries[0].playerIDs, (std::vector<std::string>{"G:4"}));
    EXPECT_EQ(fake.queries[0].rangeLength, 10);
    GcLeaderboardDispose(&handle);
    // The framework may still call a handler it was given before the dispose. That handler has to
    // notice that its leaderboard is gone: no call to the owner, and nothing queued for a later
    // frame.
    fake.pendingScores[0](fake.leaderboard, nullptr);
    EXPECT_TRUE(bridge.instanceCalls.empty());
    EXPECT_EQ(QueuedGameCenterCallbackCount(), 0u);
}
}
