// The plug-in's messages reaching a script of the object "KavoGrowTool" in a
// started player, in the order sent, and its pause reaching the scripts before
// the engine stops. One player per process: the script runtime starts once.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZEntryPoints.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZStrings.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KavoGrowTool.h"
#include "Platform/AVFoundation/MovieWriter.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/UIApplication.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZVelmo.h"
#include "Classes/NativeMessageQueue.h"
#include "Classes/PlayerPrefs.h"
#include "Classes/ScriptMessageDelivery.h"
#include "Classes/VelmoInterface.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

// The probe script keeps a running text of the calls it gets, and its static Calls method hands
// that text back. Each check compares the whole text so far, so a lost, doubled or reordered call
// fails at the next comparison, and every expected string repeats the one before it.
TEST(PluginPlayer, MessagesOfOneFrameReachTheScriptInOrderAndPauseComesFirstToTheScripts)
{
    RuntimeInitialize();
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folderTemplate[] = "/tmp/PluginPlayer.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path dataFolder = folder / "Data";
    {
        core_string error;
        dynamic_array<PlayerDataGameObject> roots(1);
        roots[0].name = "KavoGrowTool";
        // These three names must match the ones given to the ScriptingInvocation below, and the
        // root's name is the one the messages are addressed to.
        roots[0].scripts.push_back({"PluginMessageProbe", "VelmoSample", "PluginMessageProbe.dll", {}});
        PlayerDataOptions options;
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll");
        options.scriptAssemblies.push_back(PLUGIN_MESSAGE_PROBE_ASSEMBLY);
        ASSERT_TRUE(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options)) << error.c_str();
    }
    InstallPlayerPrefs("");
    ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    PlayerLoadFirstScene();
    InstallScriptMessageReceiver();
    PlayerServices& services = GetPlayerServices();
    // The queue and the receiver are looked up on each delivery, not captured here.
    services.deliverQueuedSendMessages = [] { DeliverQueuedSendMessages(GetNativeMessageQueue(), GetScriptMessageReceiver()); };
    services.deliverPendingPlatformEvents = &DeliverPendingPlatformEvents;
    // A frame before anything is sent, so the empty text below shows that start-up adds no calls
    // of its own.
    PlayerLoop(false, true, nullptr);
    ScriptingInvocation calls("PluginMessageProbe.dll", "VelmoSample", "PluginMessageProbe", "Calls");
    EXPECT_EQ(scripting::ManagedStringToString(calls.Invoke()), core_string(""));

    KZVelmo::sendMessageToGameObject("KavoGrowTool", "OnWebViewCustomLink", "kavo://first");
    KZVelmo::sendMessageToGameObject("KavoGrowTool", "OnParentsTap", "");
    // A null C string goes through KZMakeNSString here; the script is still called, logged with
    // nothing between the parentheses.
    KZVelmo::sendMessageToGameObject("KavoGrowTool", "OnParentsDeferred", KZMakeNSString(nullptr));
    EXPECT_EQ(scripting::ManagedStringToString(calls.Invoke()), core_string("")) << "delivered on a later frame";
    PlayerLoop(false, true, nullptr);
    EXPECT_EQ(scripting::ManagedStringToString(calls.Invoke()),
              core_string("OnWebViewCustomLink(kavo://first);OnParentsTap;OnParentsDeferred();"));

    // The flag changes within the call itself, while the script's log is compared only after a
    // frame for the pause and another for the resume.
    KZVelmo::pause();
    EXPECT_TRUE(KZVelmo::isPaused());
    PlayerLoop(false, true, nullptr);
    KZVelmo::resume();
    EXPECT_FALSE(KZVelmo::isPaused());
    PlayerLoop(false, true, nullptr);
    EXPECT_EQ(scripting::ManagedStringToString(calls.Invoke()),
              core_string("OnWebViewCustomLink(kavo://first);OnParentsTap;OnParentsDeferred();OnApplicationPause(True);"
                          "OnApplicationPause(False);"));

    // A movie keeps the engine paused until it ends, then resumes it once.
    std::filesystem::create_directories(folder / "Data" / "Raw");
    std::string movieError;
    ASSERT_TRUE(AVStandInWriteGreyMovie((folder / "Data" / "Raw" / "intro.mp4").string(), 32, 32, 10, 10, movieError))
        << movieError;
    // The movie is asked for by bare name, so the bundle has to point at the folder holding
    // Data/Raw/intro.mp4 before playback starts.
    NSBundle::MainBundle().SetBundlePath(folder.string());
    KZPlayIntroMovie("intro");
    EXPECT_TRUE(KZVelmo::isPaused());
    PlayerLoop(false, true, nullptr);
    UIApplication& application = UIApplication::SharedApplication();
    // The clock is moved by hand, so no real time is waited for: 50 turns of 1/60 s make about
    // 0.83 s, short of the movie's one second.
    for (int turn = 0; turn < 50; ++turn)
    {
        application.AdvanceClock(1.0 / 60);
        application.RunQueuedWork();
    }
    EXPECT_TRUE(KZVelmo::isPaused()) << "the one-second movie still plays";
    // 12 more turns make 62, about 1.03 s, just past the end.
    for (int turn = 0; turn < 12; ++turn)
    {
        application.AdvanceClock(1.0 / 60);
        application.RunQueuedWork();
    }
    EXPECT_FALSE(KZVelmo::isPaused()) << "resumed at the movie's end";
    // The second frame gives a repeated resume the chance to show up as an extra
    // OnApplicationPause(False).
    PlayerLoop(false, true, nullptr);
    PlayerLoop(false, true, nullptr);
    EXPECT_EQ(scripting::ManagedStringToString(calls.Invoke()),
              core_string("OnWebViewCustomLink(kavo://first);OnParentsTap;OnParentsDeferred();OnApplicationPause(True);"
                          "OnApplicationPause(False);OnApplicationPause(True);OnApplicationPause(False);"));
    KavoGrowTool::sharedInstance().ResetForTests();
    NSBundle::MainBundle().SetBundlePath("");

    // The hooks and the receiver are cleared before the player shuts down, so nothing is delivered
    // through them during the clean-up. The folder goes last, after the player that was started on
    // it.
    services.deliverQueuedSendMessages = nullptr;
    services.deliverPendingPlatformEvents = nullptr;
    SetScriptMessageReceiver(nullptr);
    ASSERT_TRUE(PlayerCleanup(true));
    RuntimeCleanup();
    std::filesystem::remove_all(folder);
}
