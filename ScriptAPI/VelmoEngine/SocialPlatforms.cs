using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

namespace VelmoEngine.SocialPlatforms
{
    // The texts new social objects carry until the service fills them in.
    internal static class SocialPlaceholders
    {
        // One text for new profiles and new scores: the local user compares against it.
        internal const string UserID = "unknown-player";
        internal const string UserName = "Unknown player";
        internal const string AchievementID = "unknown-achievement";
        internal const string Leaderboard = "unknown-leaderboard";
    }

    public struct Range
    {
        public int from;
        public int count;

        public Range(int fromValue, int valueCount)
        {
            from = fromValue;
            count = valueCount;
        }
    }

    public class UserProfile
    {
        protected string m_UserName;
        protected string m_ID;
        protected bool m_IsFriend;
        protected int m_State;
        protected Texture2D m_Image;

        public UserProfile()
        {
            m_UserName = SocialPlaceholders.UserName;
            m_ID = SocialPlaceholders.UserID;
            m_IsFriend = false;
            m_State = 3;
            m_Image = new Texture2D(32, 32);
        }

        public UserProfile(string name, string id, bool friend, int state, Texture2D image)
        {
            m_UserName = name;
            m_ID = id;
            m_IsFriend = friend;
            m_State = state;
            m_Image = image;
        }

        public string userName { get { return m_UserName; } }
        public string id { get { return m_ID; } }
        public bool isFriend { get { return m_IsFriend; } }
        public int state { get { return m_State; } }
        public Texture2D image { get { return m_Image; } }

        internal void SetUserName(string name) { m_UserName = name; }
        internal void SetUserID(string id) { m_ID = id; }
        internal void SetImage(Texture2D image) { m_Image = image; }

        public override string ToString()
        {
            return "ID: " + m_ID + " Name: " + m_UserName + " Friend: " + m_IsFriend + " State: " + m_State;
        }
    }

    public class LocalUser : UserProfile
    {
        UserProfile[] m_Friends = new UserProfile[0];
        bool m_Authenticated;
        bool m_Underage;

        public UserProfile[] friends { get { return m_Friends; } }
        public bool authenticated { get { return m_Authenticated; } }
        public bool underage { get { return m_Underage; } }

        internal void SetFriends(UserProfile[] friends) { m_Friends = friends; }
        internal void SetAuthenticated(bool value) { m_Authenticated = value; }
        internal void SetUnderage(bool value) { m_Underage = value; }
    }

    public class Achievement
    {
        bool m_Completed;
        bool m_Hidden;
        DateTime m_LastReportedDate;
        public string id;
        public double percentCompleted;

        public Achievement(string id, double percentCompleted)
        {
            this.id = id;
            this.percentCompleted = percentCompleted;
            m_Completed = false;
            m_Hidden = false;
            m_LastReportedDate = DateTime.MinValue;
        }

        public Achievement() : this(SocialPlaceholders.AchievementID, 0.0) {}

        public Achievement(string id, double percent, bool completed, bool hidden, DateTime lastReportedDate)
        {
            this.id = id;
            percentCompleted = percent;
            m_Completed = completed;
            m_Hidden = hidden;
            m_LastReportedDate = lastReportedDate;
        }

        public bool completed { get { return m_Completed; } }
        public bool hidden { get { return m_Hidden; } }
        public DateTime lastReportedDate { get { return m_LastReportedDate; } }

        public override string ToString()
        {
            return id + " - " + percentCompleted + " - " + m_Completed + " - " + m_Hidden + " - " + m_LastReportedDate;
        }
    }

    public class AchievementDescription
    {
        string m_Title;
        Texture2D m_Image;
        string m_AchievedDescription;
        string m_UnachievedDescription;
        bool m_Hidden;
        int m_Points;
        public string id;

        public AchievementDescription(string id, string title, Texture2D image, string achievedDescription,
                                      string unachievedDescription, bool hidden, int points)
        {
            this.id = id;
            m_Title = title;
            m_Image = image;
            m_AchievedDescription = achievedDescription;
            m_UnachievedDescription = unachievedDescription;
            m_Hidden = hidden;
            m_Points = points;
        }

        public string title { get { return m_Title; } }
        public Texture2D image { get { return m_Image; } }
        public string achievedDescription { get { return m_AchievedDescription; } }
        public string unachievedDescription { get { return m_UnachievedDescription; } }
        public bool hidden { get { return m_Hidden; } }
        public int points { get { return m_Points; } }

        internal void SetImage(Texture2D image) { m_Image = image; }

        public override string ToString()
        {
            return id + " - " + m_Title + " - " + m_AchievedDescription + " - " + m_UnachievedDescription + " - " + m_Points + " - " + m_Hidden;
        }
    }

    public class Score
    {
        DateTime m_Date;
        string m_FormattedValue;
        string m_UserID;
        int m_Rank;
        public string leaderboardID;
        public long value;

        public Score() : this(SocialPlaceholders.Leaderboard, 0L) {}

        public Score(string leaderboardID, long value)
            : this(leaderboardID, value, SocialPlaceholders.UserID, DateTime.Now, "", -1) {}

        public Score(string leaderboardID, long value, string userID, DateTime date, string formattedValue, int rank)
        {
            this.leaderboardID = leaderboardID;
            this.value = value;
            m_UserID = userID;
            m_Date = date;
            m_FormattedValue = formattedValue;
            m_Rank = rank;
        }

        public DateTime date { get { return m_Date; } }
        public string formattedValue { get { return m_FormattedValue; } }
        public string userID { get { return m_UserID; } }
        public int rank { get { return m_Rank; } }

        public override string ToString()
        {
            return "Rank: '" + m_Rank + "' Value: '" + value + "' Category: '" + leaderboardID + "' PlayerID: '" + m_UserID + "' Date: '" + m_Date;
        }
    }

    public class Leaderboard
    {
        bool m_Loading;
        Score m_LocalUserScore;
        uint m_MaxRange;
        Score[] m_Scores;
        string m_Title;
        string[] m_UserIDs;
        public string id;
        public int userScope;
        public Range range;
        public int timeScope;

        public Leaderboard()
        {
            id = SocialPlaceholders.Leaderboard;
            range = new Range(1, 10);
            userScope = 0;
            timeScope = 2;
            m_Loading = false;
            m_LocalUserScore = new Score(SocialPlaceholders.Leaderboard, 0L);
            m_MaxRange = 0;
            m_Scores = new Score[0];
            m_Title = SocialPlaceholders.Leaderboard;
            m_UserIDs = new string[0];
        }

        public bool loading { get { return m_Loading; } }
        public Score localUserScore { get { return m_LocalUserScore; } }
        public uint maxRange { get { return m_MaxRange; } }
        public Score[] scores { get { return m_Scores; } }
        public string title { get { return m_Title; } }

        public void SetUserFilter(string[] userIDs) { m_UserIDs = userIDs; }
        public string[] GetUserFilter() { return m_UserIDs; }

        internal void SetLoading(bool value) { m_Loading = value; }
        internal void SetLocalUserScore(Score score) { m_LocalUserScore = score; }
        internal void SetMaxRange(uint maxRange) { m_MaxRange = maxRange; }
        internal void SetScores(Score[] scores) { m_Scores = scores; }
        internal void SetTitle(string title) { m_Title = title; }

        public override string ToString()
        {
            return "ID: '" + id + "' Title: '" + m_Title + "' Loading: '" + m_Loading + "' Range: [" + range.from + "," + range.count
                + "] MaxRange: '" + m_MaxRange + "' Scores: '" + m_Scores.Length + "' UserScope: '" + userScope + "' TimeScope: '"
                + timeScope + "' UserFilter: '" + m_UserIDs.Length;
        }
    }
}

namespace VelmoEngine.SocialPlatforms.GameCenter
{
    // The records the platform layer delivers, laid out as the engine writes them.
    [StructLayout(LayoutKind.Sequential)]
    internal struct GcUserProfileData
    {
        public string userName;
        public string userID;
        public int isFriend;
        public Texture2D image;

        public UserProfile ToUserProfile()
        {
            return new UserProfile(userName, userID, isFriend == 1, 3, image);
        }
    }

    // Dates are 64-bit seconds since 1970, so they do not wrap in 2038.
    [StructLayout(LayoutKind.Sequential)]
    internal struct GcAchievementData
    {
        public string identifier;
        public double percentCompleted;
        public int completed;
        public int hidden;
        public long lastReportedDate;

        public Achievement ToAchievement()
        {
            return new Achievement(identifier, percentCompleted, completed != 0, hidden != 0,
                                   GameCenterPlatform.DateFromSeconds(lastReportedDate));
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct GcAchievementDescriptionData
    {
        public string identifier;
        public string title;
        public Texture2D image;
        public string achievedDescription;
        public string unachievedDescription;
        public int hidden;
        public int points;

        public AchievementDescription ToAchievementDescription()
        {
            return new AchievementDescription(identifier, title, image, achievedDescription, unachievedDescription, hidden != 0, points);
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct GcScoreData
    {
        public string category;
        public uint valueLow;
        public int valueHigh;
        public long date;
        public string formattedValue;
        public string playerID;
        public int rank;

        public Score ToScore()
        {
            long value = ((long)valueHigh << 32) + valueLow;
            return new Score(category, value, playerID, GameCenterPlatform.DateFromSeconds(date), formattedValue, rank);
        }
    }

    // One leaderboard query and the native query object behind it.
    [StructLayout(LayoutKind.Sequential)]
    public class GcLeaderboard
    {
        IntPtr m_InternalLeaderboard;
        Leaderboard m_GenericLeaderboard;

        internal GcLeaderboard(Leaderboard board)
        {
            m_GenericLeaderboard = board;
        }

        ~GcLeaderboard()
        {
            Dispose();
        }

        internal bool Contains(Leaderboard board)
        {
            return ReferenceEquals(m_GenericLeaderboard, board);
        }

        internal bool SameBoardAs(GcLeaderboard other)
        {
            return ReferenceEquals(m_GenericLeaderboard, other.m_GenericLeaderboard);
        }

        internal void SetScores(GcScoreData[] scoreDatas)
        {
            if (m_GenericLeaderboard == null)
                return;
            Score[] scores = new Score[scoreDatas.Length];
            for (int i = 0; i < scoreDatas.Length; ++i)
                scores[i] = scoreDatas[i].ToScore();
            m_GenericLeaderboard.SetScores(scores);
        }

        internal void SetLocalScore(GcScoreData scoreData)
        {
            if (m_GenericLeaderboard != null)
                m_GenericLeaderboard.SetLocalUserScore(scoreData.ToScore());
        }

        internal void SetMaxRange(uint maxRange)
        {
            if (m_GenericLeaderboard != null)
                m_GenericLeaderboard.SetMaxRange(maxRange);
        }

        internal void SetTitle(string title)
        {
            if (m_GenericLeaderboard != null)
                m_GenericLeaderboard.SetTitle(title);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void Internal_LoadScores(string category, int from, int count, int userScope, int timeScope);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void Internal_LoadScoresWithUsers(string category, int timeScope, string[] userIDs);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool Loading();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void Dispose();
    }

    // The social platform over the device's game service. Every request is
    // answered later: the engine calls the static methods below by name.
    public class GameCenterPlatform
    {
        public delegate void FlagCallback(bool success);

        static FlagCallback s_AuthenticateCallback;
        static FlagCallback s_FriendsCallback;
        static Action<AchievementDescription[]> s_AchievementDescriptionLoaderCallback;
        static Action<Achievement[]> s_AchievementLoaderCallback;
        static FlagCallback s_ProgressCallback;
        static FlagCallback s_ScoreCallback;
        static Action<Score[]> s_ScoreLoaderCallback;
        static FlagCallback s_LeaderboardCallback;
        static Action<UserProfile[]> s_UsersCallback;
        static AchievementDescription[] s_AchievementDescriptions = new AchievementDescription[0];
        static UserProfile[] s_Friends = new UserProfile[0];
        static UserProfile[] s_Users = new UserProfile[0];
        static FlagCallback s_ResetAchievements;
        static LocalUser m_LocalUser;
        static List<GcLeaderboard> m_GcBoards = new List<GcLeaderboard>();

        static readonly DateTime s_Epoch = new DateTime(1970, 1, 1, 0, 0, 0, 0);

        internal static DateTime DateFromSeconds(long seconds)
        {
            return s_Epoch.AddSeconds(seconds);
        }

        // --- Engine-called answers

        static void AuthenticateCallbackWrapper(int result)
        {
            PopulateLocalUser();
            if (s_AuthenticateCallback != null)
            {
                FlagCallback callback = s_AuthenticateCallback;
                s_AuthenticateCallback = null;
                callback(result == 1);
            }
        }

        static void PopulateLocalUser()
        {
            LocalUser user = EnsureLocalUser();
            user.SetAuthenticated(Internal_Authenticated());
            user.SetUserName(Internal_UserName());
            user.SetUserID(Internal_UserID());
            user.SetUnderage(Internal_Underage());
            user.SetImage(Internal_UserImage());
        }

        static void ClearFriends(int size) { ResetProfiles(ref s_Friends, size); }
        static void ClearUsers(int size) { ResetProfiles(ref s_Users, size); }

        static void ResetProfiles(ref UserProfile[] array, int size)
        {
            if (array == null || array.Length != size)
                array = new UserProfile[size];
        }

        static void SetFriends(GcUserProfileData data, int index) { StoreProfile(s_Friends, data, index); }
        static void SetUser(GcUserProfileData data, int index) { StoreProfile(s_Users, data, index); }

        static void StoreProfile(UserProfile[] array, GcUserProfileData data, int index)
        {
            if (index < 0 || index >= array.Length)
            {
                Debug.Log("Game service: profile index " + index + " is outside the " + array.Length + " profiles");
                return;
            }
            array[index] = data.ToUserProfile();
        }

        static void SetFriendImage(Texture2D texture, int index) { SafeSetUserImage(ref s_Friends, texture, index); }
        static void SetUserImage(Texture2D texture, int index) { SafeSetUserImage(ref s_Users, texture, index); }

        static void SafeSetUserImage(ref UserProfile[] array, Texture2D texture, int index)
        {
            if (array.Length <= index || index < 0)
            {
                Debug.Log("Game service: no profile " + index + " for its image");
                Debug.Log("Game service: " + array.Length + " profiles are loaded");
                return;
            }
            array[index].SetImage(texture);
        }

        static void TriggerFriendsCallbackWrapper(int result)
        {
            if (s_Friends != null)
                EnsureLocalUser().SetFriends(s_Friends);
            if (s_FriendsCallback != null)
                s_FriendsCallback(result == 1);
        }

        static void TriggerUsersCallbackWrapper()
        {
            if (s_UsersCallback != null)
                s_UsersCallback(s_Users);
        }

        static void ClearAchievementDescriptions(int size)
        {
            if (s_AchievementDescriptions == null || s_AchievementDescriptions.Length != size)
                s_AchievementDescriptions = new AchievementDescription[size];
        }

        static void SetAchievementDescription(GcAchievementDescriptionData data, int index)
        {
            s_AchievementDescriptions[index] = data.ToAchievementDescription();
        }

        static void SetAchievementDescriptionImage(Texture2D texture, int index)
        {
            if (index < 0 || index >= s_AchievementDescriptions.Length)
            {
                Debug.Log("Game service: no achievement description " + index + " for its image");
                return;
            }
            s_AchievementDescriptions[index].SetImage(texture);
        }

        static void TriggerAchievementDescriptionCallback()
        {
            if (s_AchievementDescriptionLoaderCallback == null || s_AchievementDescriptions == null)
                return;
            if (s_AchievementDescriptions.Length == 0)
                Debug.Log("Game service: no achievement descriptions were returned");
            s_AchievementDescriptionLoaderCallback(s_AchievementDescriptions);
        }

        static void AchievementCallbackWrapper(GcAchievementData[] result)
        {
            if (s_AchievementLoaderCallback == null)
                return;
            if (result.Length == 0)
                Debug.Log("Game service: no achievements were returned");
            Achievement[] achievements = new Achievement[result.Length];
            for (int i = 0; i < result.Length; ++i)
                achievements[i] = result[i].ToAchievement();
            s_AchievementLoaderCallback(achievements);
        }

        static void ProgressCallbackWrapper(bool success) { if (s_ProgressCallback != null) s_ProgressCallback(success); }
        static void ScoreCallbackWrapper(bool success) { if (s_ScoreCallback != null) s_ScoreCallback(success); }
        static void LeaderboardCallbackWrapper(bool success)
        {
            DropFinishedQueries();
            if (s_LeaderboardCallback != null)
                s_LeaderboardCallback(success);
        }
        static void TriggerResetAchievementCallback(bool success) { if (s_ResetAchievements != null) s_ResetAchievements(success); }

        static void ScoreLoaderCallbackWrapper(GcScoreData[] result)
        {
            if (s_ScoreLoaderCallback == null)
                return;
            Score[] scores = new Score[result.Length];
            for (int i = 0; i < result.Length; ++i)
                scores[i] = result[i].ToScore();
            s_ScoreLoaderCallback(scores);
        }

        // --- Requests

        public void Authenticate(LocalUser user, FlagCallback callback)
        {
            s_AuthenticateCallback = callback;
            Internal_Authenticate();
        }

        public void LoadFriends(LocalUser user, FlagCallback callback)
        {
            s_FriendsCallback = callback;
            Internal_LoadFriends();
        }

        public LocalUser localUser
        {
            get
            {
                LocalUser user = EnsureLocalUser();
                if (Internal_Authenticated() && user.id == SocialPlaceholders.UserID)
                    PopulateLocalUser();
                return user;
            }
        }

        static LocalUser EnsureLocalUser()
        {
            if (m_LocalUser == null)
                m_LocalUser = new LocalUser();
            return m_LocalUser;
        }

        public void LoadAchievementDescriptions(Action<AchievementDescription[]> callback)
        {
            if (!VerifyAuthentication())
            {
                if (callback != null)
                    callback(new AchievementDescription[0]);
                return;
            }
            s_AchievementDescriptionLoaderCallback = callback;
            Internal_LoadAchievementDescriptions();
        }

        public void LoadAchievements(Action<Achievement[]> callback)
        {
            if (!VerifyAuthentication())
            {
                if (callback != null)
                    callback(new Achievement[0]);
                return;
            }
            s_AchievementLoaderCallback = callback;
            Internal_LoadAchievements();
        }

        public void ReportProgress(string id, double progress, FlagCallback callback)
        {
            if (!VerifyAuthentication())
            {
                Fail(callback);
                return;
            }
            s_ProgressCallback = callback;
            Internal_ReportProgress(id, progress);
        }

        public void ReportScore(long score, string board, FlagCallback callback)
        {
            if (!VerifyAuthentication())
            {
                Fail(callback);
                return;
            }
            s_ScoreCallback = callback;
            Internal_ReportScore(score, board);
        }

        public void LoadScores(string category, Action<Score[]> callback)
        {
            if (!VerifyAuthentication())
            {
                if (callback != null)
                    callback(new Score[0]);
                return;
            }
            s_ScoreLoaderCallback = callback;
            Internal_LoadScores(category);
        }

        public void LoadScores(Leaderboard board, FlagCallback callback)
        {
            if (!VerifyAuthentication())
            {
                Fail(callback);
                return;
            }
            s_LeaderboardCallback = callback;
            GcLeaderboard query = new GcLeaderboard(board);
            m_GcBoards.Add(query);
            DropFinishedQueries();
            string[] filter = board.GetUserFilter();
            if (filter == null || filter.Length == 0)
                query.Internal_LoadScores(board.id, board.range.from, board.range.count, board.userScope, board.timeScope);
            else
                query.Internal_LoadScoresWithUsers(board.id, board.timeScope, filter);
        }

        // The newest query of the leaderboard answers.
        public bool GetLoading(Leaderboard board)
        {
            if (!VerifyAuthentication())
                return false;
            for (int i = m_GcBoards.Count - 1; i >= 0; --i)
                if (m_GcBoards[i].Contains(board))
                    return m_GcBoards[i].Loading();
            return false;
        }

        // A finished query that a newer one of the same leaderboard replaced
        // is released: its answers can no longer matter.
        static void DropFinishedQueries()
        {
            for (int i = m_GcBoards.Count - 1; i >= 0; --i)
            {
                GcLeaderboard query = m_GcBoards[i];
                if (query.Loading() || !HasNewerQuery(i))
                    continue;
                query.Dispose();
                m_GcBoards.RemoveAt(i);
            }
        }

        static bool HasNewerQuery(int index)
        {
            for (int j = index + 1; j < m_GcBoards.Count; ++j)
                if (m_GcBoards[j].SameBoardAs(m_GcBoards[index]))
                    return true;
            return false;
        }

        public void LoadUsers(string[] userIDs, Action<UserProfile[]> callback)
        {
            if (!VerifyAuthentication())
            {
                if (callback != null)
                    callback(new UserProfile[0]);
                return;
            }
            s_UsersCallback = callback;
            Internal_LoadUsers(userIDs);
        }

        public void ShowAchievementsUI() { Internal_ShowAchievementsUI(); }
        public void ShowLeaderboardUI() { Internal_ShowLeaderboardUI(); }
        public static void ShowLeaderboardUI(string leaderboardID, int timeScope) { Internal_ShowSpecificLeaderboardUI(leaderboardID, timeScope); }

        public static void ResetAllAchievements(FlagCallback callback)
        {
            s_ResetAchievements = callback;
            Internal_ResetAllAchievements();
        }

        public static void ShowDefaultAchievementCompletionBanner(bool value) { Internal_ShowDefaultAchievementBanner(value); }

        public Leaderboard CreateLeaderboard() { return new Leaderboard(); }
        public Achievement CreateAchievement() { return new Achievement(); }

        // Loads and reports need a signed-in player; without one they answer
        // at once. A null callback is never called.
        bool VerifyAuthentication()
        {
            if (localUser.authenticated)
                return true;
            Debug.Log("Game service: not signed in; sign in first (Authenticate) before loading or reporting");
            return false;
        }

        static void Fail(FlagCallback callback)
        {
            if (callback != null)
                callback(false);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_Authenticate();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Internal_Authenticated();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string Internal_UserName();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string Internal_UserID();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool Internal_Underage();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Texture2D Internal_UserImage();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_LoadFriends();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_LoadUsers(string[] userIDs);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_LoadAchievementDescriptions();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_LoadAchievements();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ReportProgress(string id, double progress);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ResetAllAchievements();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ShowDefaultAchievementBanner(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ShowAchievementsUI();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ReportScore(long score, string category);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_LoadScores(string category);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ShowLeaderboardUI();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ShowSpecificLeaderboardUI(string leaderboardID, int timeScope);
    }
}
