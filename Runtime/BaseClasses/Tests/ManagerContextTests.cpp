/*
 * Tests the manager context, the table of slots holding the game managers, and the start-up steps
 * that fill it. Small manager classes are registered under the names the slots expect, and
 * FakeManagerFiles answers for the data files. A load asks it for the instance ID of a path and
 * local ID, then for the object behind that ID, and puts the object into its slot if the class
 * fits. Tests damage the pretended contents or the slot class IDs and check the error text, the
 * slots and the instance-ID floors.
 */
#include <cstring>
#include <map>
#include <string>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Stand-ins for the settings managers of other modules, under their names.
#define TEST_GLOBAL_MANAGER(Name, ID)                                      \
    class Name : public GlobalGameManager                                  \
    {                                                                      \
        VELMO_OBJECT_CLASS(Name, GlobalGameManager, ID, false);           \
        explicit Name(MemoryLabel label) : GlobalGameManager(label) {}     \
    };                                                                     \
    template<class TransferFunction>                                       \
    void Name::Transfer(TransferFunction& transfer) { Super::Transfer(transfer); } \
    VELMO_IMPLEMENT_OBJECT_TRANSFERS(Name)

// The number is the class ID. Each line defines a complete class that can be produced, so the
// loader's class and name checks run against real objects.
TEST_GLOBAL_MANAGER(PlayerSettings, 129)
TEST_GLOBAL_MANAGER(InputManager, 13)
TEST_GLOBAL_MANAGER(BuildSettings, 141)
TEST_GLOBAL_MANAGER(GraphicsSettings, 30)
TEST_GLOBAL_MANAGER(QualitySettings, 47)
TEST_GLOBAL_MANAGER(RuntimeInitializeOnLoadManager, 300)
TEST_GLOBAL_MANAGER(AudioManager, 11)
#undef TEST_GLOBAL_MANAGER

class PreloadData : public NamedObject
{
    VELMO_OBJECT_CLASS(PreloadData, NamedObject, kClassPreloadData, false);
    explicit PreloadData(MemoryLabel label) : NamedObject(label) {}
};
template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
VELMO_IMPLEMENT_OBJECT_TRANSFERS(PreloadData)

// A pretend persistence layer over two files: each (file, local ID) names a
// class; dereferencing produces an object of it under a positive ID.
class FakeManagerFiles : public PersistentObjectServices
{
public:
    // What the files store; tests edit this map to remove or damage entries.
    std::map<std::pair<std::string, int64_t>, ClassID> contents;
    // The IDs handed out so far, so that asking twice for the same place gives the same ID.
    std::map<std::pair<std::string, int64_t>, InstanceID> ids;
    // Filled only for places with stored contents, so it also tells which IDs can be loaded.
    std::map<InstanceID, ClassID> classOfID;
    // Grows in steps of 2 and stays positive, apart from the negative run-time IDs.
    InstanceID nextID = 2;
    // The last floor the code under test passed in; 0 means it was not raised.
    InstanceID floor = 0;
    // The answer the preload step gets; a test sets it to a failure to reach that error path.
    LoadFileResult preloadResult = kLoadFileSuccess;
    // The object handed to the preload step, kept so that its class can be checked.
    Object* preloadSeen = nullptr;

    Object* LoadPersistentObject(InstanceID id) override
    {
        auto found = classOfID.find(id);
        if (found == classOfID.end())
            return nullptr;
        // Producing under the given ID also registers the object, so later lookups by this ID find
        // it. The result is null when the stored class cannot be produced, for example -1.
        Object* object = ProduceObject(found->second, id, kMemBaseObject, kCreateObjectDefault);
        if (object != nullptr)
            object->SetIsPersistent(true);
        return object;
    }
    Object* FindReadButNotIntegrated(InstanceID) override { return nullptr; }
    Object* ResolveInstanceIDOnLoadingThread(InstanceID) override { return nullptr; }
    bool IsInstanceIDLoadable(InstanceID id) override { return classOfID.count(id) != 0; }
    void MakeObjectUnpersistent(InstanceID, bool) override {}
    // An ID is given out even when nothing is stored at the place. The gap shows only later, when
    // LoadPersistentObject finds no class for the ID and returns null.
    InstanceID GetInstanceIDFromPathAndLocalID(const char* path, int64_t localID) override
    {
        auto key = std::make_pair(std::string(path), localID);
        auto found = ids.find(key);
        if (found != ids.end())
            return found->second;
        const InstanceID id = nextID;
        nextID += 2;
        ids[key] = id;
        auto stored = contents.find(key);
        if (stored != contents.end())
            classOfID[id] = stored->second;
        return id;
    }
    void RaisePersistentInstanceIDFloor(InstanceID value) override { floor = value; }
    LoadFileResult LoadPreloadDataAndRemainingObjects(Object* preloadData, const char*) override
    {
        preloadSeen = preloadData;
        return preloadResult;
    }
};

// The two paths are only keys into the pretended contents; no file is opened.
const char* const kManagers = "globalgamemanagers";
const char* const kAssets = "globalgamemanagers.assets";

class ManagerContextTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The first registration of a class ID stays, so these classes go in before the engine
        // table and keep their factories whatever that table lists.
        RegisterObjectClass<PlayerSettings>();
        RegisterObjectClass<InputManager>();
        RegisterObjectClass<BuildSettings>();
        RegisterObjectClass<GraphicsSettings>();
        RegisterObjectClass<QualitySettings>();
        RegisterObjectClass<RuntimeInitializeOnLoadManager>();
        RegisterObjectClass<AudioManager>();
        RegisterObjectClass<PreloadData>();
        RegisterEngineClassTable();
        // Takes the slot class IDs from the registry, so it has to follow the registrations. The
        // loop below reads its result.
        InitializeManagerContextClassIDs();
        SetPersistentObjectServices(&m_Files);

        // A complete pair of files: every global manager this program has.
        for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
            m_Files.contents[{kManagers, slot + 1}] = GetManagerContext().classIDs[slot];
        // The loop above stores slot n at local ID n + 1, so BuildSettings in slot 10 lies at 11.
        // Slots whose class is not registered store -1, which cannot be produced.
        m_Files.contents[{kAssets, 1}] = kClassPreloadData;
    }

    FakeManagerFiles m_Files;
};

TEST_F(ManagerContextTest, SlotClassIDsFollowTheRegistry)
{
    const ManagerContext& context = GetManagerContext();
    EXPECT_EQ(context.classIDs[kPlayerSettingsSlot], 129);
    EXPECT_EQ(context.classIDs[kTagManagerSlot], kClassTagManager);
    EXPECT_EQ(context.classIDs[kBuildSettingsSlot], 141);
    EXPECT_EQ(context.classIDs[kRenderSettingsSlot], kClassRenderSettings);
    // No class is registered for these slots, so they keep -1, and the loader can tell them from a
    // damaged file.
    for (int slot : {15, 17, 18, 20, 21, 22, 23, 26})
        EXPECT_EQ(context.classIDs[slot], -1) << GetManagerContextSlotClassName(slot);
}

// The list follows the order in which slots are filled rather than their numbers. Comparing class
// names with slot names catches a manager placed in the wrong slot.
TEST_F(ManagerContextTest, EarlyManagersLoadIntoTheirSlots)
{
    EXPECT_EQ(LoadEarlyGameManagers(kManagers), "");
    for (int slot : {0, 1, 10, 6, 11, 19})
    {
        SCOPED_TRACE(GetManagerContextSlotClassName(slot));
        Object* manager = GetManagerFromContext(slot);
        ASSERT_NE(manager, nullptr);
        EXPECT_STREQ(manager->GetClassName(), GetManagerContextSlotClassName(slot));
        EXPECT_STREQ(manager->GetName(), GetManagerContextSlotClassName(slot));
    }
    EXPECT_FALSE(IsManagerContextSlotSet(kTagManagerSlot)); // not an early manager
}

// One way to damage a single entry of the managers file.
struct EarlyFailureCase
{
    int64_t localID;
    ClassID storedClass; // -1: nothing stored
};

TEST_F(ManagerContextTest, AMissingOrWrongEarlyManagerStopsStartUp)
{
    // Local ID 11 is BuildSettings, slot 10. A missing object and one of the wrong class must give
    // the same error.
    const EarlyFailureCase cases[] = {{11, -1}, {11, kClassTagManager}};
    for (const EarlyFailureCase& c : cases)
    {
        SCOPED_TRACE(c.storedClass);
        // Without the reset, managers loaded in the previous case would still fill their slots and
        // hide where the load stopped. The class IDs are filled in again afterwards.
        ResetManagerContext();
        InitializeManagerContextClassIDs();
        FakeManagerFiles files;
        files.contents = m_Files.contents;
        // Keeps these IDs apart from those of m_Files, which count from 2.
        files.nextID = 1000;
        if (c.storedClass == -1)
            files.contents.erase({kManagers, c.localID});
        else
            files.contents[{kManagers, c.localID}] = c.storedClass;
        SetPersistentObjectServices(&files);

        // The message names the slot number, 10, not the local ID, 11.
        EXPECT_EQ(LoadEarlyGameManagers(kManagers),
                  "Failed to load BuildSettings (internal index #10).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.");
        EXPECT_TRUE(IsManagerContextSlotSet(kPlayerSettingsSlot)); // loaded before the failure
        EXPECT_TRUE(IsManagerContextSlotSet(kInputManagerSlot));
        EXPECT_FALSE(IsManagerContextSlotSet(kBuildSettingsSlot));
        EXPECT_FALSE(IsManagerContextSlotSet(kGraphicsSettingsSlot)); // never reached
        // The local files object ends with this pass of the loop, so the services must point back
        // to the longer-lived member first.
        SetPersistentObjectServices(&m_Files);
    }
}

// Only graphics settings may be absent from the build; any other early class
// that is not registered stops the start-up.
TEST_F(ManagerContextTest, OnlyGraphicsSettingsMayBeMissingFromTheBuild)
{
    struct Case
    {
        // The slot whose class ID is wiped; its entry in the file stays intact.
        int unregisteredSlot;
        const char* error; // "" success
    };
    const Case cases[] = {
        {kInputManagerSlot, "Failed to load InputManager (internal index #1)."},
        {kGraphicsSettingsSlot, ""},
        {kPlayerSettingsSlot, "Failed to load PlayerSettings (internal index #0)."},
        {kBuildSettingsSlot, "Failed to load BuildSettings (internal index #10)."},
        {kQualitySettingsSlot, "Failed to load QualitySettings (internal index #11)."},
        {kRuntimeInitializeOnLoadManagerSlot, "Failed to load RuntimeInitializeOnLoadManager (internal index #19)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(GetManagerContextSlotClassName(c.unregisteredSlot));
        ResetManagerContext();
        InitializeManagerContextClassIDs();
        // Done after the class IDs were filled in, which would otherwise overwrite it. The slot
        // now looks as if its class had never been registered.
        GetManagerContext().classIDs[c.unregisteredSlot] = kNoClassID;
        const std::string error = LoadEarlyGameManagers(kManagers).c_str();
        // Only the beginning is compared, because the message goes on with further lines. An empty
        // expectation matches any text, so the next check is what tells success from failure.
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
        EXPECT_EQ(error.empty(), c.error[0] == '\0');
        EXPECT_FALSE(IsManagerContextSlotSet(c.unregisteredSlot));
    }
}

TEST_F(ManagerContextTest, GlobalManagersSkipClassesThisProgramLacks)
{
    // The file stores objects at the local IDs of absent classes too.
    for (int slot : {15, 17, 18, 20, 21, 22})
        m_Files.contents[{kManagers, slot + 1}] = kClassAudioManager;
    // A damaged entry of the wrong class is kept out of its slot.
    m_Files.contents[{kManagers, kTagManagerSlot + 1}] = kClassAudioManager;

    LogCapture log;
    // The mask has all bits set. Unlike an early manager, a global one of the wrong class does not
    // stop the load: it is logged, its slot stays empty and the result is still "".
    EXPECT_EQ(LoadGlobalGameManagers(kManagers, kAssets, 0xFFFFFFFFu), "");
    EXPECT_EQ(log.CountMessage("Global game manager TagManager (internal index #2) has the wrong class AudioManager"), 1u);
    EXPECT_TRUE(IsManagerContextSlotSet(kAudioManagerSlot));
    EXPECT_TRUE(IsManagerContextSlotSet(kBuildSettingsSlot));
    EXPECT_FALSE(IsManagerContextSlotSet(kTagManagerSlot));
    // The file holds producible objects at these places, so a loader that tried them despite the
    // missing class would fill the slots or report a wrong class.
    for (int slot : {15, 17, 18, 20, 21, 22})
        EXPECT_FALSE(IsManagerContextSlotSet(slot)) << slot;
    ASSERT_NE(m_Files.preloadSeen, nullptr);
    // Local ID 1 of the assets file must reach the preload step as an object of this class. Both
    // floors move afterwards: 10000 for persistent IDs, and -10000 for the run-time counter.
    EXPECT_EQ(m_Files.preloadSeen->GetClassID(), kClassPreloadData);
    // The instance-ID floors were raised.
    EXPECT_EQ(m_Files.floor, 10000);
    EXPECT_LT(GetNextRuntimeInstanceID(), -10000);
}

TEST_F(ManagerContextTest, MaskSelectsTheGlobalSlots)
{
    // Bit n selects slot n, so this mask loads slot 2 alone and leaves the audio manager out
    // although the file stores it.
    EXPECT_EQ(LoadGlobalGameManagers(kManagers, kAssets, 1u << kTagManagerSlot), "");
    EXPECT_TRUE(IsManagerContextSlotSet(kTagManagerSlot));
    EXPECT_FALSE(IsManagerContextSlotSet(kAudioManagerSlot));
    EXPECT_NE(GetTagManager(), nullptr);
}

TEST_F(ManagerContextTest, PreloadFailuresStopStartUpWithTheirTexts)
{
    m_Files.contents[{kAssets, 1}] = kClassAudioManager; // not a PreloadData
    // An object of another class at this place counts as missing.
    EXPECT_EQ(LoadGlobalGameManagers(kManagers, kAssets, 0xFFFFFFFFu), "PreloadData is missing. It should always be there.");

    FakeManagerFiles files;
    files.contents = m_Files.contents;
    files.contents[{kAssets, 1}] = kClassPreloadData;
    // The first attempt already drew IDs from m_Files, from 2 upwards, so the second set of files
    // starts well away from them.
    files.nextID = 5000;
    files.preloadResult = kLoadFileFailed;
    SetPersistentObjectServices(&files);
    // Asking for the ID uses it up, so an untouched counter gives the next lower one, two less, at
    // the end.
    const InstanceID next = GetNextRuntimeInstanceID();
    EXPECT_EQ(LoadGlobalGameManagers(kManagers, kAssets, 0xFFFFFFFFu), "PlayerInitEngineGraphics: Loading game manager assets failed");
    EXPECT_EQ(files.floor, 0);
    EXPECT_EQ(GetNextRuntimeInstanceID(), next - 2); // floors untouched on failure
}

TEST_F(ManagerContextTest, DeletingAManagerClearsExactlyItsSlots)
{
    Object* shared = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);
    Object* other = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);
    // Setting a slot does not check the class, so one object can occupy two slots, even one meant
    // for another manager.
    SetManagerInContext(kTagManagerSlot, shared);
    SetManagerInContext(kRenderSettingsSlot, shared);
    SetManagerInContext(kTimeManagerSlot, other);
    // Deletion must clear both slots that hold this pointer; otherwise GetManagerFromContext would
    // return freed memory. The slot with the other object of the same class stays as it is.
    DeleteObject(shared);
    EXPECT_FALSE(IsManagerContextSlotSet(kTagManagerSlot));
    EXPECT_FALSE(IsManagerContextSlotSet(kRenderSettingsSlot));
    EXPECT_EQ(GetManagerFromContext(kTimeManagerSlot), other);
}

TEST_F(ManagerContextTest, SlotNumbersOutsideTheContextAreRefused)
{
    Object* manager = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);
    LogCapture log;
    // The slot count is 27, so it is the first number past the end; -1 is the first below the
    // start.
    SetManagerInContext(kManagerContextSlotCount, manager);
    SetManagerInContext(-1, manager);
    EXPECT_EQ(log.CountMessage("SetManagerInContext: slot 27 is outside 0-26"), 1u);
    EXPECT_EQ(log.CountMessage("SetManagerInContext: slot -1 is outside 0-26"), 1u);
    // Reading with the same numbers gives null, and so does asking for a class name.
    EXPECT_EQ(GetManagerFromContext(kManagerContextSlotCount), nullptr);
    EXPECT_EQ(GetManagerFromContext(-1), nullptr);
    EXPECT_EQ(GetManagerContextSlotClassName(27), nullptr);
    // Makes sure that neither refused call wrote into a neighbouring slot.
    for (int slot = 0; slot < kManagerContextSlotCount; ++slot)
        EXPECT_FALSE(IsManagerContextSlotSet(slot));
}
}
