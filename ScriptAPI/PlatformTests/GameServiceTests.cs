using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using VelmoEngine;
using VelmoEngine.SocialPlatforms;
using VelmoEngine.SocialPlatforms.GameCenter;

namespace VelmoEngineTests
{
    // The host's game-service framework double and its log capture.
    static class GameServiceNative
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UseGameServiceDouble(bool use);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int DeliverGameServiceAnswers();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AnswerLeaderboardLoad(string title);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LastLeaderboardQuery(out int from, out int count, out int playerScope);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int LeaderboardReleases();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AddDoubleAchievement(string identifier, double lastReported);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void HoldAchievementLoads();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AnswerAchievementLoad();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int FrameworkRequests();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BeginLogCapture();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string EndLogCapture();
    }

    static class GameServiceTests
    {
        const BindingFlags StaticMember = BindingFlags.Static | BindingFlags.NonPublic;

        // The platform's static state back to its start, over the double or
        // over no framework at all.
        static GameCenterPlatform Fresh(bool withDouble)
        {
            // Earlier tests' queries are released now, not by a finaliser later.
            List<GcLeaderboard> earlier = (List<GcLeaderboard>)Field("m_GcBoards");
            foreach (GcLeaderboard query in earlier)
                query.Dispose();
            GameServiceNative.UseGameServiceDouble(withDouble);
            foreach (FieldInfo field in typeof(GameCenterPlatform).GetFields(StaticMember))
            {
                if (field.IsInitOnly || field.IsLiteral)
                    continue;
                if (field.FieldType == typeof(UserProfile[]))
                    field.SetValue(null, new UserProfile[0]);
                else if (field.FieldType == typeof(AchievementDescription[]))
                    field.SetValue(null, new AchievementDescription[0]);
                else if (field.FieldType == typeof(List<GcLeaderboard>))
                    field.SetValue(null, new List<GcLeaderboard>());
                else
                    field.SetValue(null, null);
            }
            return new GameCenterPlatform();
        }

        static GameCenterPlatform SignedIn()
        {
            GameCenterPlatform platform = Fresh(true);
            bool answer = false;
            platform.Authenticate(platform.localUser, ok => answer = ok);
            GameServiceNative.DeliverGameServiceAnswers();
            Assert.IsTrue(answer, "the double signs in");
            return platform;
        }

        static object Call(string method, params object[] arguments)
        {
            return typeof(GameCenterPlatform).GetMethod(method, StaticMember).Invoke(null, arguments);
        }

        static object Field(string name)
        {
            return typeof(GameCenterPlatform).GetField(name, StaticMember).GetValue(null);
        }

        static int Lines(string log)
        {
            return log.Length == 0 ? 0 : log.Split('\n').Length - 1;
        }

        [Test]
        static void SigningInFillsTheLocalUserAndFriendsArriveWithTheirPhotos()
        {
            GameCenterPlatform platform = Fresh(true);
            LocalUser user = platform.localUser;
            Assert.AreEqual("", GameCenterPlatform.Internal_UserName(), "no name before the sign-in");
            Assert.IsTrue(!user.authenticated, "signed out at first");
            bool? signedIn = null;
            platform.Authenticate(user, ok => signedIn = ok);
            Assert.AreEqual(1, GameServiceNative.DeliverGameServiceAnswers(), "one queued answer");
            Assert.AreEqual(true, signedIn, "the callback's answer");
            Assert.IsTrue(user.authenticated && user.userName == "Mia" && user.id == "G:1", "the local user: " + user);
            Assert.IsTrue(Field("s_AuthenticateCallback") == null, "the slot is cleared");

            bool? friendsLoaded = null;
            platform.LoadFriends(user, ok => friendsLoaded = ok);
            GameServiceNative.DeliverGameServiceAnswers();
            Assert.AreEqual(true, friendsLoaded, "friends loaded");
            Assert.AreEqual(2, user.friends.Length, "two friends");
            Assert.AreEqual("Noor", user.friends[0].userName, "first friend");
            Assert.IsTrue(user.friends[0].isFriend && user.friends[0].state == 3, "a friend's flags");
            Assert.AreEqual(8, user.friends[0].image.width, "the photo's size");
            Assert.AreEqual(76, user.friends[1].image.width, "no photo: the blank image");
        }

        [Test]
        static void AFailedSignInAnswersFalseClearsTheSlotAndRefreshesTheUser()
        {
            GameCenterPlatform platform = Fresh(false);
            LocalUser user = platform.localUser;
            Assert.AreEqual("Unknown player", user.userName, "the placeholder name");
            bool? answer = null;
            platform.Authenticate(user, ok => answer = ok);
            Assert.AreEqual(false, answer, "answered at once with false");
            Assert.IsTrue(Field("s_AuthenticateCallback") == null, "the slot is cleared");
            Assert.AreEqual("", user.userName, "refreshed from the service");
            Assert.AreEqual("", GameCenterPlatform.Internal_UserName(), "no text but not null");
            // Signed out, a friends load answers false at once through the script's own answer.
            bool? friends = null;
            platform.LoadFriends(user, ok => friends = ok);
            Assert.AreEqual(false, friends, "friends without a player");
            // A null callback is never called, on either road.
            platform.Authenticate(user, null);
            Call("AuthenticateCallbackWrapper", 1);
        }

        [Test]
        static void SignedOutRequestsAnswerAtOnceWithOneLogLineAndNoRequest()
        {
            GameCenterPlatform platform = Fresh(true);
            Leaderboard board = platform.CreateLeaderboard();
            int answers = 0;
            Action[] requests = {
                () => platform.LoadAchievementDescriptions(list => { Assert.AreEqual(0, list.Length, "descriptions"); ++answers; }),
                () => platform.LoadAchievements(list => { Assert.AreEqual(0, list.Length, "achievements"); ++answers; }),
                () => platform.ReportProgress("a", 5.0, ok => { Assert.IsTrue(!ok, "progress"); ++answers; }),
                () => platform.ReportScore(7, "b", ok => { Assert.IsTrue(!ok, "score"); ++answers; }),
                () => platform.LoadScores("b", list => { Assert.AreEqual(0, list.Length, "scores"); ++answers; }),
                () => platform.LoadScores(board, ok => { Assert.IsTrue(!ok, "leaderboard"); ++answers; }),
                () => platform.LoadUsers(new[] {"G:2"}, list => { Assert.AreEqual(0, list.Length, "users"); ++answers; }),
            };
            for (int i = 0; i < requests.Length; ++i)
            {
                GameServiceNative.BeginLogCapture();
                requests[i]();
                string log = GameServiceNative.EndLogCapture();
                Assert.AreEqual(i + 1, answers, "request " + i + " answered at once");
                Assert.AreEqual(1, Lines(log), "request " + i + " logs one line: " + log);
            }
            // The same with null callbacks: nothing is called, nothing raises.
            platform.LoadAchievements(null);
            platform.ReportScore(1, "b", null);
            platform.LoadScores(board, null);
            Assert.AreEqual(0, GameServiceNative.FrameworkRequests(), "no request reached the service");
            Assert.IsTrue(!platform.GetLoading(board), "not loading");
        }

        [Test]
        static void TwoAchievementLoadsBeforeTheAnswerRunOnlyTheSecondCallbackOnce()
        {
            GameCenterPlatform platform = SignedIn();
            GameServiceNative.HoldAchievementLoads();
            int first = 0, second = 0;
            platform.LoadAchievements(list => ++first);
            platform.LoadAchievements(list => ++second);
            Assert.IsTrue(GameServiceNative.AnswerAchievementLoad(), "one answer");
            Assert.AreEqual(0, first, "the replaced callback");
            Assert.AreEqual(1, second, "the latest callback");
        }

        [Test]
        static void DatesPast2038ArriveWhole()
        {
            GameCenterPlatform platform = SignedIn();
            GameServiceNative.AddDoubleAchievement("curls", 2208988800.0); // 2040-01-01
            Achievement[] loaded = null;
            platform.LoadAchievements(list => loaded = list);
            Assert.IsTrue(loaded != null && loaded.Length == 1, "one achievement");
            Assert.AreEqual(new DateTime(2040, 1, 1), loaded[0].lastReportedDate, "its date");
            Assert.AreEqual("curls", loaded[0].id, "its name");
        }

        [Test]
        static void ReportedScoresLoadBackEqualWithTheLeaderboardsFields()
        {
            GameCenterPlatform platform = SignedIn();
            long[] values = {2147483648L, -1L, 4294967301L, 0L, long.MinValue};
            foreach (long value in values)
            {
                bool? reported = null;
                platform.ReportScore(value, "salon", ok => reported = ok);
                GameServiceNative.DeliverGameServiceAnswers();
                Assert.AreEqual(true, reported, "reported " + value);
            }
            Leaderboard board = platform.CreateLeaderboard();
            board.id = "salon";
            bool? loaded = null;
            platform.LoadScores(board, ok => loaded = ok);
            Assert.IsTrue(platform.GetLoading(board), "loading until the answer");
            Assert.IsTrue(GameServiceNative.AnswerLeaderboardLoad("Best cuts"), "the answer");
            Assert.IsTrue(loaded == null, "the callback waits for the frame");
            GameServiceNative.DeliverGameServiceAnswers();
            Assert.AreEqual(true, loaded, "called back true");
            Assert.IsTrue(!platform.GetLoading(board), "no longer loading");
            Assert.AreEqual(values.Length, board.scores.Length, "every score");
            for (int i = 0; i < values.Length; ++i)
                Assert.AreEqual(values[i], board.scores[i].value, "score " + i);
            Assert.AreEqual(values[0], board.localUserScore.value, "the local user's score");
            Assert.AreEqual(100u, board.maxRange, "maximum range");
            Assert.AreEqual("Best cuts", board.title, "title");
            Assert.AreEqual(new DateTime(2040, 1, 1), board.scores[1].date, "a 2040 score date");
            Assert.AreEqual(2, board.scores[1].rank, "rank");
        }

        [Test]
        static void AQueryForGivenPlayersAsksTheFirstTenOfEveryone()
        {
            GameCenterPlatform platform = SignedIn();
            Leaderboard board = platform.CreateLeaderboard();
            board.range = new VelmoEngine.SocialPlatforms.Range(5, 3);
            board.userScope = 1;
            board.SetUserFilter(new[] {"G:2", "G:3"});
            platform.LoadScores(board, null);
            int from, count, scope;
            GameServiceNative.LastLeaderboardQuery(out from, out count, out scope);
            Assert.AreEqual(1, from, "range start");
            Assert.AreEqual(10, count, "range length");
            Assert.AreEqual(0, scope, "player scope");
            board.SetUserFilter(new string[0]);
            platform.LoadScores(board, null);
            GameServiceNative.LastLeaderboardQuery(out from, out count, out scope);
            Assert.IsTrue(from == 5 && count == 3 && scope == 1, "without a filter the board's own range and scope");
        }

        [Test]
        static void ALeaderboardLoadedTwiceAnswersFromTheNewestAndDropsTheFinishedOne()
        {
            GameCenterPlatform platform = SignedIn();
            Leaderboard board = platform.CreateLeaderboard();
            platform.LoadScores(board, null);
            GameServiceNative.AnswerLeaderboardLoad("first");
            GameServiceNative.DeliverGameServiceAnswers();
            Assert.IsTrue(!platform.GetLoading(board), "the first load finished");
            platform.LoadScores(board, null);
            Assert.IsTrue(platform.GetLoading(board), "the newer query answers");
            List<GcLeaderboard> queries = (List<GcLeaderboard>)Field("m_GcBoards");
            Assert.AreEqual(1, queries.Count, "the finished query is dropped");
            Assert.AreEqual(1, GameServiceNative.LeaderboardReleases(), "and released");
        }

        [Test]
        static void DisposingTwiceReleasesOnce()
        {
            GameCenterPlatform platform = SignedIn();
            Leaderboard board = platform.CreateLeaderboard();
            platform.LoadScores(board, null);
            List<GcLeaderboard> queries = (List<GcLeaderboard>)Field("m_GcBoards");
            queries[0].Dispose();
            queries[0].Dispose();
            Assert.AreEqual(1, GameServiceNative.LeaderboardReleases(), "one release");
            Assert.IsTrue(!queries[0].Loading(), "a released query is not loading");
            // A second load of one query releases the first platform query first.
            GcLeaderboard query = new GcLeaderboard(board);
            query.Internal_LoadScores("x", 1, 10, 0, 2);
            query.Internal_LoadScores("x", 1, 10, 0, 2);
            Assert.AreEqual(2, GameServiceNative.LeaderboardReleases(), "the replaced query released");
            query.Dispose();
        }

        [Test]
        static void ProfileArraysKeepOrReplaceAndRefuseIndicesOutside()
        {
            Fresh(false);
            Call("ClearFriends", 3);
            object kept = Field("s_Friends");
            Call("ClearFriends", 3);
            Assert.IsTrue(ReferenceEquals(kept, Field("s_Friends")), "the same length keeps the array");
            Call("ClearFriends", 2);
            Assert.AreEqual(2, ((UserProfile[])Field("s_Friends")).Length, "another length replaces it");
            Assert.IsTrue(!ReferenceEquals(kept, Field("s_Friends")), "a new array");

            Call("ClearUsers", 2);
            GcUserProfileData data = new GcUserProfileData();
            data.userName = "Noor";
            data.userID = "G:2";
            data.isFriend = 1;
            GameServiceNative.BeginLogCapture();
            Call("SetUser", data, 2);
            Call("SetUser", data, -1);
            string log = GameServiceNative.EndLogCapture();
            Assert.AreEqual(2, Lines(log), "one line each: " + log);
            UserProfile[] users = (UserProfile[])Field("s_Users");
            Assert.IsTrue(users[0] == null && users[1] == null, "unchanged");
            Call("SetUser", data, 1);
            Assert.AreEqual("Noor", users[1].userName, "stored inside");
            Assert.IsTrue(users[1].isFriend, "friend flag from 1");
        }
    }
}
