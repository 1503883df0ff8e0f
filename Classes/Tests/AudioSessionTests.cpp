// The host's audio session switch: deactivating closes the engine's audio
// kit, activating closes it and starts it again.
#include <gtest/gtest.h>

#include "Classes/VelmoInterface.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/GameObjectsModule.h"

// Runs without the player: the class registry and manager context are built by hand first, because
// ProduceObject and SetManagerInContext depend on them.
TEST(AudioSession, DeactivationClosesTheKitAndActivationStartsItAgain)
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterBehavioursClassCallbacks();
    RegisterAudioClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    VelmoSetAudioSessionActive(0); // no audio manager: nothing to do

    // Chosen before InitializeAfterLoad starts the kit, so the test needs no sound hardware.
    AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
    AudioManager* manager = static_cast<AudioManager*>(ProduceObject(kClassAudioManager, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(manager, nullptr);
    manager->ResetToDefaults();
    // VelmoSetAudioSessionActive is handed no manager, so the one under test has to sit in the
    // context slot before the switch is used.
    SetManagerInContext(kAudioManagerSlot, manager);
    manager->InitializeAfterLoad(kAwakeFromLoad);
    ASSERT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);

    VelmoSetAudioSessionActive(0);
    EXPECT_NE(manager->GetFMODSystem(), nullptr); // closed, kept for the restart
    // Both pointers drop to null on closing while the system object stays, which is how the test
    // tells a closed kit from a destroyed one.
    EXPECT_EQ(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    EXPECT_EQ(manager->GetSoundManager(), nullptr);
    VelmoSetAudioSessionActive(1);
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);
    EXPECT_NE(manager->GetSoundManager(), nullptr);
    VelmoSetAudioSessionActive(1); // active again: a second restart
    EXPECT_NE(manager->GetChannelGroup_FX_UseVolume(), nullptr);

    // The slot is emptied before the deletion so the context does not keep a pointer to a freed
    // manager.
    SetManagerInContext(kAudioManagerSlot, nullptr);
    DeleteObject(manager);
    // The output choice is static and would otherwise carry over into later tests of the same
    // process.
    AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_AUTODETECT, nullptr);
    CleanupAllClasses();
    ResetManagerContext();
    CleanupObjectModelStatics();
}
