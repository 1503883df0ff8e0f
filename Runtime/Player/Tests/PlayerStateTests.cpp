#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerAccessors.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"

namespace
{
std::vector<std::string> s_StateEvents;

class StateRecordingAudio : public IAudio
{
public:
    void SetPausedSecondary(bool) override {}
    void SetPaused(bool paused) override { s_StateEvents.push_back(paused ? "audio paused" : "audio resumed"); }
    void FixedUpdate() override {}
    void Update() override {}
    void StopAllSources() override { s_StateEvents.push_back("audio stopped"); }
    void AfterSkinning() override {}
};

void OnPauseChanged(bool paused)
{
    s_StateEvents.push_back(paused ? "pause callback true" : "pause callback false");
}

// Pause, focus and quit wait for the build and player settings to be loaded.
void LoadSettingsManagers()
{
    // Fills empty slots only, so the second call from TearDown keeps the managers a test already
    // made. The class of each manager comes from the context's table, which PlayerTest::SetUp has
    // to fill first.
    for (int slot : {kBuildSettingsSlot, kPlayerSettingsSlot})
    {
        if (!IsManagerContextSlotSet(slot))
            SetManagerInContext(slot, ProduceObject(GetManagerContext().classIDs[slot], 0, kMemBaseObject, kCreateObjectDefault));
    }
}

class PlayerStateTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        s_StateEvents.clear();
        // The audio object is a member of the fixture and dies with it, so TearDown has to take
        // the pointer out again.
        SetIAudio(&m_Audio);
        GetGlobalEventCallbacks().pauseChanged.Register(&OnPauseChanged);
        SetQuitRequested(false);
    }
    void TearDown() override
    {
        // Leave the process-wide state as a fresh player has it.
        LoadSettingsManagers();
        // A pause change is ignored while the settings slots are empty, so they are filled before
        // this call; otherwise a test that ended suspended would hand that state to the next one.
        SetPlayerPause(kPlayerRunning, false);
        GetGlobalEventCallbacks().pauseChanged.Unregister(&OnPauseChanged);
        SetIAudio(nullptr);
        SetQuitRequested(false);
        PlayerTest::TearDown();
    }

    StateRecordingAudio m_Audio;
};

TEST_F(PlayerStateTest, PausingBeforeTheSettingsLoadDoesNothing)
{
    SetPlayerPause(kPlayerSuspended, true);
    EXPECT_EQ(GetPlayerPauseState(), kPlayerRunning);
    EXPECT_TRUE(s_StateEvents.empty());
}

TEST_F(PlayerStateTest, PauseTransitionsNotifyOnlyOnChange)
{
    LoadSettingsManagers();

    // Running advances: the time manager takes the small default step next.
    Time().ResetTime(true, 100.0);
    Time().Update(100.0);
    Time().Update(100.02);
    Time().Update(100.5);

    SetPlayerPause(kPlayerSuspended, true);
    EXPECT_EQ(GetPlayerPauseState(), kPlayerSuspended);
    EXPECT_EQ(s_StateEvents, (std::vector<std::string>{"audio paused", "pause callback true"}));
    // The clock goes from 100.5 to 130.0, a gap of 29.5, yet the game time may grow by 0.02 only:
    // the time spent suspended must not arrive as one huge step.
    const double before = Time().GetDynamicTime();
    Time().Update(130.0); // half a minute in the background
    EXPECT_NEAR(Time().GetDynamicTime() - before, 0.02, 1e-9);

    s_StateEvents.clear();
    SetPlayerPause(kPlayerSuspended, true); // the same state again
    SetPlayerPause(kPlayerPaused, true);    // paused is refused while suspended
    EXPECT_TRUE(s_StateEvents.empty());
    EXPECT_EQ(GetPlayerPauseState(), kPlayerSuspended);

    // The second argument governs the pause callback alone; the audio is resumed either way. The
    // events are not cleared after this check, so the next expected list begins with this same
    // "audio resumed".
    SetPlayerPause(kPlayerRunning, false); // without notification
    EXPECT_EQ(s_StateEvents, (std::vector<std::string>{"audio resumed"}));
    SetPlayerPause(kPlayerSuspended, true);
    SetPlayerPause(kPlayerRunning, true);
    EXPECT_EQ(s_StateEvents, (std::vector<std::string>{"audio resumed", "audio paused", "pause callback true", "audio resumed",
                                                  "pause callback false"}));
    EXPECT_EQ(GetPlayerPauseState(), kPlayerRunning);
}

TEST_F(PlayerStateTest, PausedIsAStateWithoutCallbacks)
{
    LoadSettingsManagers();
    // Notification is asked for here, yet only the audio hears of it: the pause callback belongs
    // to the suspended state.
    SetPlayerPause(kPlayerPaused, true);
    EXPECT_EQ(GetPlayerPauseState(), kPlayerPaused);
    EXPECT_EQ(s_StateEvents, (std::vector<std::string>{"audio paused"}));
}

std::vector<std::string> s_Messages;
bool s_ScriptCancelsQuit = false;

// Writes a message as its name plus its value if it has one: "OnApplicationFocus" with false
// becomes "OnApplicationFocus(false)", a message without a bool stays the bare name. It also plays
// the script that refuses to quit, by clearing the quit request while the message is being sent.
void RecordApplicationMessage(const char* name, bool hasBool, bool value)
{
    s_Messages.push_back(std::string(name) + (hasBool ? (value ? "(true)" : "(false)") : ""));
    if (std::string(name) == "OnApplicationQuit" && s_ScriptCancelsQuit)
        SetQuitRequested(false);
}

TEST_F(PlayerStateTest, AScriptCanCancelAQuitThatIsNotForced)
{
    LoadSettingsManagers();
    GetPlayerServices().sendApplicationMessage = &RecordApplicationMessage;
    struct Case
    {
        bool scriptCancels;
        bool forced;
        bool quits;
    };
    // A refusal counts only when the quit is not forced: cancelling gives false for an unforced
    // quit and true for a forced one. The message is sent in all three cases, but the audio stops
    // only when the quit goes ahead.
    for (const Case& c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}})
    {
        SCOPED_TRACE(testing::Message() << "cancels " << c.scriptCancels << " forced " << c.forced);
        s_Messages.clear();
        s_StateEvents.clear();
        s_ScriptCancelsQuit = c.scriptCancels;
        SetQuitRequested(false);
        EXPECT_EQ(PlayerQuit(c.forced), c.quits);
        EXPECT_EQ(s_Messages, std::vector<std::string>{"OnApplicationQuit"});
        EXPECT_EQ(s_StateEvents, c.quits ? std::vector<std::string>{"audio stopped"} : std::vector<std::string>{});
    }
    // The fixture does not reset this flag; left true, it would cancel the quits of later tests
    // that record messages.
    s_ScriptCancelsQuit = false;
}

TEST_F(PlayerStateTest, ACancelledCleanupKeepsThePlayerRunning)
{
    LoadSettingsManagers();
    GetPlayerServices().sendApplicationMessage = &RecordApplicationMessage;
    s_ScriptCancelsQuit = true;
    // An unforced cleanup asks the scripts first. When they refuse it answers false, and both the
    // pause state and the quit request are as they were before the call.
    EXPECT_FALSE(PlayerCleanup(false));
    EXPECT_EQ(GetPlayerPauseState(), kPlayerRunning);
    EXPECT_FALSE(IsQuitRequested());
    s_ScriptCancelsQuit = false;
}

TEST_F(PlayerStateTest, QuitBeforeTheSettingsLoadSendsNothing)
{
    GetPlayerServices().sendApplicationMessage = &RecordApplicationMessage;
    s_Messages.clear();
    // With the settings slots empty the quit is granted at once, and no script gets the chance to
    // refuse it.
    EXPECT_TRUE(PlayerQuit(false));
    EXPECT_TRUE(s_Messages.empty());
}

TEST_F(PlayerStateTest, FocusMessagesFollowTheContentVersion)
{
    LoadSettingsManagers();
    GetPlayerServices().sendApplicationMessage = &RecordApplicationMessage;
    // Static, so that the lambda can count without a capture. One loss and one gain of focus must
    // leave it at 1, as the hook is for the loss alone.
    static int s_FocusLost = 0;
    GetPlayerServices().platformFocusLostHook = [] { ++s_FocusLost; };
    s_Messages.clear();
    SendApplicationFocus(false);
    SendApplicationFocus(true);
    EXPECT_EQ(s_Messages, (std::vector<std::string>{"OnApplicationFocus(false)", "OnApplicationFocus(true)"}));
    EXPECT_EQ(s_FocusLost, 1);
}

TEST_F(PlayerTest, ActiveColorSpaceIsMinusOneWithoutPlayerSettings)
{
    // The service offers 1, so an answer of -1 shows that missing player settings win over the
    // desired colour space.
    GetPlayerServices().getDesiredColorSpace = [] { return 1; };
    EXPECT_EQ(GetActiveColorSpace(), -1);
    EXPECT_EQ(GetCachedActiveColorSpace(), -1);
}

}
