// The player on a data folder with script assemblies: the runtime starts with
// the player, the script manager opens the assemblies, a scene behaviour written
// by the data writer loads its script fields and runs its script, and shutdown leaves no engine object and
// no GC handle behind. One player per process: the script
// runtime cannot start twice.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "Classes/NativeMessageQueue.h"
#include "Classes/ScriptMessageDelivery.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

TEST(ScriptedPlayer, StartAndShutdownLeaveNoEngineObjectAndNoGCHandle)
{
    RuntimeInitialize();
    char folderTemplate[] = "/tmp/ScriptedPlayer.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path dataFolder = folder / "Data";
    {
        core_string error;
        dynamic_array<PlayerDataGameObject> roots(2);
        roots[0].name = "Salon chair";
        roots[1].name = "Greeter";
        roots[1].scripts.push_back({"SalonGreeter", "VelmoSample", "ScriptedPlayerSample.dll", {}});
        // The greeter's stored fields: the string "Welcome" (length, bytes,
        // padding), 3 chairs, and the seat: a reference to the scene's object
        // of path ID 2, the "Salon chair" game object (the script asset is 1).
        roots[1].scripts.back().fieldData = {7, 0, 0, 0, 'W', 'e', 'l', 'c', 'o', 'm', 'e', 0, 3, 0, 0, 0,
                                             0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
        PlayerDataOptions options;
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll");
        options.scriptAssemblies.push_back(SCRIPTED_PLAYER_SAMPLE_ASSEMBLY);
        ASSERT_TRUE(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options)) << error.c_str();
    }
    ASSERT_TRUE(std::filesystem::exists(dataFolder / "Managed" / "VelmoEngine.dll"));

    size_t problems = 0;
    {
        LogCapture log;
        ASSERT_TRUE(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        EXPECT_TRUE(IsScriptHostRunning());
        ScriptManager* manager = GetScriptManagerPtr();
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->GetAssemblyNames().size(), 2u);
        EXPECT_EQ(manager->GetAssemblyNames()[0], core_string("VelmoEngine.dll"));
        ASSERT_EQ(GetLoadedScriptImages().size(), 2u);
        EXPECT_NE(GetLoadedScriptImages()[0], nullptr);
        PlayerLoadFirstScene();
        // A message queued by native code reaches the behaviour through the frame.
        InstallScriptMessageReceiver();
        GetPlayerServices().deliverQueuedSendMessages = [] { DeliverQueuedSendMessages(GetNativeMessageQueue(), GetScriptMessageReceiver()); };
        QueueNativeSendMessage("Greeter", "Welcome", "native code");
        for (int frame = 0; frame < 3; ++frame)
            PlayerLoop(false, true, nullptr);

        // The scene's behaviour woke, started and updated once per frame.
        ScriptingInvocation calls("ScriptedPlayerSample.dll", "VelmoSample", "SalonGreeter", "Calls");
        EXPECT_EQ(scripting::ManagedStringToString(calls.Invoke()), core_string("Awake;OnEnable;Start;Update;Welcome guest;Welcome native code;Update;Resumed;Bowed;Bowed;Update;"));
        ScriptingInvocation fields("ScriptedPlayerSample.dll", "VelmoSample", "SalonGreeter", "Fields");
        dynamic_array<Object*> gameObjects;
        FindObjectsOfClassID(kClassGameObject, gameObjects, false);
        InstanceID chair = 0;
        for (Object* gameObject : gameObjects)
            if (core_string(gameObject->GetName()) == "Salon chair")
                chair = gameObject->GetInstanceID();
        ASSERT_NE(chair, 0);
        for (Object* gameObject : gameObjects)
        {
            if (core_string(gameObject->GetName()) != "Greeter")
                continue;
            // Three frames of the greeter's own steps through its transform proxy.
            const Transform* transform = static_cast<GameObject*>(gameObject)->GetTransformComponent();
            EXPECT_NEAR(transform->GetPosition().z, 3.0f, 1e-5f);
            EXPECT_NEAR(transform->GetLocalEulerAngles().y, 90.0f, 1e-3f);
        }
        EXPECT_EQ(scripting::ManagedStringToString(fields.Invoke()), FormatString("Welcome;3;%d", chair))
            << "fields and references read from the scene file";

        // Hand every engine object to the script world.
        dynamic_array<Object*> objects;
        FindObjectsOfClassID(kClassObject, objects, false);
        int wrapped = 0;
        for (Object* object : objects)
            wrapped += GetManagedWrapper(object) != nullptr ? 1 : 0;
        EXPECT_GT(wrapped, 2) << "the scene's game object, its transform and the managers";
        EXPECT_EQ(scripting::GetLiveGCHandleCount(), wrapped);

        GetPlayerServices().deliverQueuedSendMessages = nullptr;
        SetScriptMessageReceiver(nullptr);
        ASSERT_TRUE(PlayerCleanup(true));
        for (const LogCapture::Entry& entry : log.GetEntries())
        {
            if (entry.logType != kLogTypeLog)
            {
                ADD_FAILURE() << "logged: " << entry.message.c_str();
                ++problems;
            }
        }
    }
    EXPECT_EQ(problems, 0u);
    EXPECT_FALSE(IsScriptHostRunning());
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), 0);
    dynamic_array<Object*> left;
    FindObjectsOfClassID(kClassObject, left, false);
    EXPECT_TRUE(left.empty()) << left.size() << " engine objects left";
    RuntimeCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
