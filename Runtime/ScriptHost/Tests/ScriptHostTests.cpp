/*
 * Checks the script host against a real scripting runtime that is started once and shared by the
 * tests below. An environment registers the engine classes, lays out a folder with the engine and
 * probe assemblies, binds a few native functions as internal calls and loads a script manager over
 * that folder. The tests then drive both directions: native code calls probe methods through
 * invocations, and those methods call back into the bound functions. Since the manager is global
 * state, a test that changes its assembly names or makes other managers has to put the shared one
 * back. Comparing live handle counts before and after shows which wrappers are still held.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// A component class that exists only natively.
class NativeOnlyComponent : public Component
{
    // SetUp registers this class by hand next to the engine's own, which lets the tests produce
    // instances through kClassID like those of a built-in component.
    VELMO_OBJECT_CLASS(NativeOnlyComponent, Component, 323, false);
    explicit NativeOnlyComponent(MemoryLabel label) : Component(label) {}
};
template<class TransferFunction>
void NativeOnlyComponent::Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
VELMO_IMPLEMENT_OBJECT_TRANSFERS(NativeOnlyComponent)

ScriptingObject* WrapperOf(int32_t instanceID)
{
    return GetManagedWrapperFromInstanceID(instanceID);
}

int32_t NativeInstanceIDOf(ScriptingObject* target)
{
    // The wrapper can outlive its engine object. Its cached pointer is then null, and the script
    // gets a null reference exception instead of an ID.
    Object* object = GetCachedPtrFromScriptingObject(target);
    if (object == nullptr)
    {
        RaiseNullObjectException(target);
        return 0;
    }
    return object->GetInstanceID();
}

void NativeLog(ScriptingObject* text, int32_t mode)
{
    LogMessageToFile(scripting::ManagedStringToString(text).c_str(), 0, "hair.cpp", 12, mode);
}

int32_t NativeTagFromName(ScriptingObject* name)
{
    // Null and empty strings must stay apart: a null argument goes on as nullptr and raises "tag
    // name is null", while text, even an empty one, goes on as characters. The local copy keeps
    // those characters alive during the call.
    const ManagedStringArg argument = {name};
    const core_string text = argument.ToString();
    return TagFromName(argument.IsNull() ? nullptr : text.c_str());
}

// Made in SetUp and deleted in TearDown, so it is valid for the whole run of the tests. They share
// its state, and what one of them changes the next one sees.
ScriptManager* g_Manager = nullptr;

// The runtime starts once per process; the engine classes, the script host
// and a script manager over a folder with the engine and probe assemblies are
// shared by every test of this binary.
class ScriptHostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        // Has to come before InitializeAllClasses, so that the extra class is initialized in the
        // same pass as the engine's.
        RegisterClassCallbacks(NativeOnlyComponent::kClassID, &RegisterObjectClass<NativeOnlyComponent>, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        InitializeManagerContextClassIDs();

        // A death test's child runs this again and dies without TearDown:
        // it uses the folder of the process that started it, which removes
        // it. Nor does its abort make the runtime write a debugger script
        // into /tmp and run the debugger.
        setenv("MONO_DEBUG", "no-gdb-backtrace", 0);
        // With an inherited folder m_OwnsFolder stays false, and the copying below is skipped
        // because the assemblies are already there.
        if (const char* inherited = std::getenv(kFolderVariable))
            m_Folder = inherited;
        else
        {
            // A writable array, not a literal pointer: mkdtemp replaces the six X characters in
            // place, and the result is read back from the same array.
            char folderTemplate[] = "/tmp/ScriptHostTests.XXXXXX";
            ASSERT_NE(mkdtemp(folderTemplate), nullptr);
            m_Folder = folderTemplate;
            m_OwnsFolder = true;
            // Puts the folder into this process's environment, from which child processes inherit
            // it and take the branch above.
            setenv(kFolderVariable, folderTemplate, 1);
            std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", m_Folder / "VelmoEngine.dll");
            std::filesystem::copy_file(SCRIPT_HOST_PROBE_ASSEMBLY, m_Folder / "ScriptHostProbe.dll");
        }

        RegisterScriptBindings();
        // A failed ASSERT returns from SetUp at once, so the steps below can count on a running
        // host.
        ASSERT_TRUE(InitializeScriptHost(m_Folder.c_str()));
        // The casts drop the function types, so the compiler can't check them: each signature must
        // be kept in step by hand with the probe's declaration of the same name. Strings and
        // objects arrive as ScriptingObject pointers.
        scripting::RegisterInternalCall("VelmoProbe.Engine::WrapperOf", reinterpret_cast<const void*>(&WrapperOf));
        scripting::RegisterInternalCall("VelmoProbe.Engine::NativeTagFromName", reinterpret_cast<const void*>(&NativeTagFromName));
        scripting::RegisterInternalCall("VelmoProbe.Engine::NativeLog", reinterpret_cast<const void*>(&NativeLog));
        scripting::RegisterInternalCall("VelmoProbe.Engine::NativeInstanceIDOf", reinterpret_cast<const void*>(&NativeInstanceIDOf));
        g_Manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        ASSERT_NE(g_Manager, nullptr);
        // The empty name keeps its place with a null image.
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("");
        // Lands at index 2 because the empty name before it takes up index 1. Tests that read the
        // loaded images or ask for an image index rely on this order.
        names.push_back("ScriptHostProbe.dll");
        g_Manager->SetAssemblyNames(names);
        // Starts only here, so that the loop below turns just the messages of InitializeAfterLoad
        // into failures and not those of the earlier start-up.
        LogCapture log;
        g_Manager->InitializeAfterLoad(kAwakeDefault);
        // Every class and method the engine looks up exists.
        for (const LogCapture::Entry& entry : log.GetEntries())
            ADD_FAILURE() << entry.message.c_str();
    }
    void TearDown() override
    {
        DeleteObject(g_Manager);
        g_Manager = nullptr;
        // A process that inherited the folder must leave it alone, since the one that made it may
        // still be using it.
        if (m_OwnsFolder)
        {
            std::error_code ignored;
            // The overload with an error code doesn't throw, so a folder that can't be removed
            // doesn't stop the rest of the clean-up.
            std::filesystem::remove_all(m_Folder, ignored);
            unsetenv(kFolderVariable);
        }
        // The runtime's own clean-up is left to the process exit (it waits
        // two seconds for threads); the player test covers the shutdown. The
        // native records of dead script objects (curves, coroutines) are
        // freed by their finalizers here.
        scripting::FinalizeScriptGarbage();
        // Comes after the finalizers, so that coroutine releases they leave pending are handled
        // too.
        ProcessPendingCoroutineReleases();
        // As the host's shutdown does: the former field names the script
        // classes registered are the host's to give back.
        ReleaseScriptFormerFieldNames();
    }

private:
    static constexpr const char* kFolderVariable = "VELMO_SCRIPT_HOST_TEST_FOLDER";
    std::filesystem::path m_Folder;
    bool m_OwnsFolder = false;
};
// The initializer registers the environment before RUN_ALL_TESTS can run. GoogleTest takes
// ownership and deletes it, so nothing here may do so; the variable exists only to have an
// initializer.
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new ScriptHostEnvironment);

// Passes on the lookup's result unchecked, so a misspelt name shows up only in the test that uses
// the class.
ScriptingClass* ProbeClass(const char* nameSpace, const char* name)
{
    return FindManagedClass("ScriptHostProbe.dll", nameSpace, name);
}

// Passes a wrapper through the probe, which answers in text: "ok|" and the instance ID for a live
// object, or the exception's full type name, its message and a last number, as in
// "System.NullReferenceException||0", where the message is empty.
core_string CallOn(ScriptingObject* wrapper)
{
    ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Engine", "CallOn");
    invocation.arguments.AddObject(wrapper);
    return scripting::ManagedStringToString(invocation.Invoke());
}

// The caller has to end the object with DeleteObject; nothing here tracks it.
Object* Produce(ClassID classID)
{
    return ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
}
}

TEST(ScriptManager, OpensAssembliesInOrderAndKeepsEmptyNamesInPlace)
{
    const dynamic_array<ScriptingImage*>& images = GetLoadedScriptImages();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_NE(images[0], nullptr);
    EXPECT_EQ(images[1], nullptr);
    EXPECT_NE(images[2], nullptr);
    // The index counts the empty place: the probe is the second assembly opened but has index 2,
    // not 1.
    EXPECT_EQ(GetAssemblyImageIndex(scripting::GetClassImage(ProbeClass("VelmoProbe", "EmptyBehaviour"))), 2);
    EXPECT_EQ(g_Manager->GetCoreClasses().engineImage, images[0]);
    EXPECT_NE(g_Manager->GetCoreClasses().floatSingleArray, nullptr);
    EXPECT_NE(g_Manager->GetCoreClasses().iEnumeratorMoveNext, nullptr);
    EXPECT_EQ(GetScriptManagerPtr(), g_Manager);
}

// The names come from the data: one that leaves the Managed folder opens
// nothing, even where it leads to an assembly.
TEST(ScriptManager, NamesOutsideTheAssemblyFolderAreRefused)
{
    // A copy, because the loop replaces the manager's list and the original names are needed again
    // at the end.
    const dynamic_array<core_string> kept = g_Manager->GetAssemblyNames();
    const std::string folderName = std::filesystem::path(GetScriptAssemblyFolder().c_str()).filename().string();
    // The first and last names lead to the real probe assembly: with a folder called "X",
    // "../X/ScriptHostProbe.dll" goes up and straight back in. A check that merely asked whether
    // the file exists would open them, so the refusal must come from the form of the name.
    const std::string outside[] = {"../" + folderName + "/ScriptHostProbe.dll", "..", ".", "sub\\ScriptHostProbe.dll",
                                   std::string(GetScriptAssemblyFolder().c_str()) + "/ScriptHostProbe.dll"};
    for (const std::string& name : outside)
    {
        SCOPED_TRACE(name);
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back(name.c_str());
        g_Manager->SetAssemblyNames(names);
        LogCapture log;
        g_Manager->OpenScriptAssemblies();
        // The refused name still takes up its place, holding a null image, just as an empty name
        // does.
        EXPECT_EQ(GetLoadedScriptImages()[1], nullptr);
        ASSERT_EQ(g_Manager->GetUnopenedAssemblies().size(), 1u);
        ASSERT_EQ(log.GetEntries().size(), 1u);
        EXPECT_NE(log.GetEntries()[0].message.find("its name is no file name of"), core_string::npos);
    }
    g_Manager->SetAssemblyNames(kept);
    // Setting the names doesn't reload anything by itself here; the images are opened again so
    // that later tests find the probe back at index 2.
    g_Manager->OpenScriptAssemblies();
    EXPECT_TRUE(g_Manager->GetUnopenedAssemblies().empty());
    EXPECT_NE(GetLoadedScriptImages()[2], nullptr);
}

TEST(ScriptManager, ClassTablesMapEngineClassesBothWays)
{
    struct Case { ClassID classID; const char* scriptClass; };
    // NativeOnlyComponent has no script class of its own, so its ID answers with that of its base,
    // Component.
    const Case cases[] = {
        {kClassObject, "Object"},
        {kClassComponent, "Component"},
        {kClassBehaviour, "Behaviour"},
        {NativeOnlyComponent::kClassID, "Component"},
        // The engine assembly's own GameObject; the probe's is not an engine object.
        {kClassGameObject, "GameObject"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.classID);
        ScriptingClass* klass = g_Manager->GetManagedClassForClassID(c.classID);
        ASSERT_NE(klass, nullptr);
        EXPECT_STREQ(scripting::GetClassName(klass), c.scriptClass);
        EXPECT_STREQ(scripting::GetClassNamespace(klass), "VelmoEngine");
    }
    ScriptingClass* component = FindEngineManagedClassByName("Component");
    // The way back isn't a plain inverse: Component answers with its own ID, although
    // NativeOnlyComponent's ID maps to the same script class.
    EXPECT_EQ(g_Manager->GetClassIDForManagedClass(component), kClassComponent);
    EXPECT_EQ(g_Manager->GetClassIDForManagedClass(g_Manager->GetCoreClasses().int32), kScriptInt32ClassID);
    EXPECT_EQ(g_Manager->GetClassIDForManagedClass(g_Manager->GetCoreClasses().boolean), kScriptBooleanClassID);
    EXPECT_EQ(g_Manager->GetClassIDForManagedClass(g_Manager->GetCoreClasses().single), kScriptSingleClassID);
    // Sharing the name GameObject isn't enough; the probe's class lies outside the engine's and
    // gets -1, as string does.
    EXPECT_EQ(g_Manager->GetClassIDForManagedClass(ProbeClass("VelmoProbe", "GameObject")), -1);
    EXPECT_EQ(g_Manager->GetClassIDForManagedClass(g_Manager->GetCoreClasses().string), -1);
}

TEST(ScriptManager, ScriptsAreASetAndReadingReplacesThem)
{
    ScriptManager* written = static_cast<ScriptManager*>(Produce(kClassScriptManager));
    ScriptManager* read = static_cast<ScriptManager*>(Produce(kClassScriptManager));
    // The repeated -20 must collapse, leaving two scripts from three calls.
    written->AddScript(-20);
    written->AddScript(-10);
    written->AddScript(-20);
    dynamic_array<core_string> names;
    names.push_back("VelmoEngine.dll");
    names.push_back("Game.dll");
    written->SetAssemblyNames(names);
    EXPECT_EQ(written->GetScripts().size(), 2u);

    // An entry that the written data lacks. If reading merged instead of replacing, there would be
    // three scripts and -30 would come first.
    read->AddScript(-30);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*written, kNoTransferOptions);
    ReadObjectBytes(*read, bytes, kNoTransferOptions);
    ASSERT_EQ(read->GetScripts().size(), 2u);
    // The set is ordered by ascending ID, so -20 comes before -10 although a different order of
    // adding would give the same result.
    EXPECT_EQ(read->GetScripts().begin()->GetInstanceID(), -20);
    EXPECT_EQ(read->GetAssemblyNames(), names);
    // The manager of these tests stays the one in the slot.
    DeleteObject(written);
    DeleteObject(read);
    SetManagerInContext(kScriptManagerSlot, g_Manager);
}

TEST(ScriptObjects, SameEngineObjectGivesSameWrapper)
{
    Object* component = Produce(NativeOnlyComponent::kClassID);
    ScriptingObject* first = GetManagedWrapper(component);
    ASSERT_NE(first, nullptr);
    // Asking by pointer or by ID must lead to the same script object, otherwise reference
    // comparison in scripts would fail for one and the same engine object.
    EXPECT_EQ(GetManagedWrapper(component), first);
    EXPECT_EQ(GetManagedWrapperFromInstanceID(component->GetInstanceID()), first);
    EXPECT_EQ(GetCachedPtrFromScriptingObject(first), component);
    EXPECT_EQ(GetInstanceIDFromScriptingObject(first), component->GetInstanceID());
    // A native-only class is wrapped by its nearest scripted base.
    EXPECT_STREQ(scripting::GetClassName(scripting::GetObjectClass(first)), "Component");
    // Through a script call too.
    EXPECT_EQ(CallOn(first), core_string("ok|") + std::to_string(component->GetInstanceID()).c_str());
    EXPECT_EQ(GetManagedWrapper(nullptr), nullptr);
    EXPECT_EQ(GetManagedWrapperFromInstanceID(0), nullptr);
    DeleteObject(component);
}

TEST(ScriptObjects, RacingThreadsGetTheSameWrapper)
{
    // The outcome depends on thread timing, so one round proves little; repeating it gives the
    // race more chances to occur.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        Object* component = Produce(kClassComponent);
        // Counted after the component exists but before it has a wrapper, so the difference is
        // exactly the handles that wrapping adds.
        const int handlesBefore = scripting::GetLiveGCHandleCount();
        ScriptingObject* results[2] = {};
        std::atomic<int> ready{0};
        auto ask = [&](int index) {
            // A native thread must be attached to the runtime before it creates or touches script
            // objects, and detached before it ends.
            ScriptingThread* thread = scripting::AttachScriptThread(scripting::GetScriptDomain());
            ++ready;
            // Both threads spin until the counter reaches 2, so neither asks for the wrapper
            // before the other has finished attaching.
            while (ready.load() < 2) {}
            results[index] = GetManagedWrapper(component);
            scripting::DetachScriptThread(thread);
        };
        std::thread a(ask, 0);
        std::thread b(ask, 1);
        a.join();
        b.join();
        ASSERT_NE(results[0], nullptr);
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(component->GetScriptObject(), results[0]);
        EXPECT_EQ(scripting::GetLiveGCHandleCount(), handlesBefore + 1) << "one handle: the other wrapper was never bound";
        DeleteObject(component);
        // Deleting the component gives back its one handle; a handle left by the losing thread
        // would show up here.
        EXPECT_EQ(scripting::GetLiveGCHandleCount(), handlesBefore);
    }
}

TEST(ScriptObjects, DestroyedObjectGivesNullReferenceWithEmptyMessageAndIDZero)
{
    Object* component = Produce(NativeOnlyComponent::kClassID);
    ScriptingObject* wrapper = GetManagedWrapper(component);
    ASSERT_NE(wrapper, nullptr);
    // Deleting the component drops the engine's own handle. Without this second one the wrapper
    // could be collected while the lines below still use it.
    const ScriptingGCHandle keep = scripting::NewGCHandle(wrapper); // the script's own reference
    // Taken after the extra handle was made, so the drop by one below can only be the component's
    // own.
    const int handlesBefore = scripting::GetLiveGCHandleCount();
    DeleteObject(component);
    EXPECT_EQ(scripting::GetLiveGCHandleCount(), handlesBefore - 1);
    EXPECT_EQ(GetCachedPtrFromScriptingObject(wrapper), nullptr);
    EXPECT_EQ(GetInstanceIDFromScriptingObject(wrapper), 0);
    EXPECT_EQ(CallOn(wrapper), core_string("System.NullReferenceException||0"));
    scripting::FreeGCHandle(keep);
}

TEST(ScriptObjects, TrackedRecordMakesANewObjectWhenItsTargetIsGone)
{
    // A zero handle means that no script object has been made yet; the first call makes one and
    // stores its handle here.
    TrackedReferenceRecord record = {0};
    ScriptingClass* klass = ProbeClass("VelmoProbe", "GameObject");
    ScriptingObject* first = GetManagedWrapperViaHandle(&record, klass);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(record.handle, 0u);
    EXPECT_EQ(GetManagedWrapperViaHandle(&record, klass), first);
    // The script object holds its record's address 16 bytes in, so the probe class must keep a
    // pointer-sized place at that offset.
    EXPECT_EQ(*reinterpret_cast<TrackedReferenceRecord**>(reinterpret_cast<char*>(first) + 16), &record);
    // A stale handle: freed and replaced.
    scripting::FreeGCHandle(record.handle);
    record.handle = scripting::NewGCHandle(scripting::NewManagedObject(klass));
    const ScriptingGCHandle stale = record.handle;
    EXPECT_NE(GetManagedWrapperViaHandle(&record, klass), nullptr);
    EXPECT_EQ(record.handle, stale) << "a live target is kept";
    // The record is a plain local that frees nothing itself, so the test has to give the handle
    // back.
    scripting::FreeGCHandle(record.handle);
    EXPECT_EQ(GetManagedWrapperViaHandle(nullptr, klass), nullptr);
}

TEST(ScriptHostServices, ComponentServicesAnswerFromTheScriptWorld)
{
    ComponentScriptServices* services = GetComponentScriptServices();
    ASSERT_NE(services, nullptr);
    ScriptingClass* behaviour = ProbeClass("VelmoProbe", "EmptyBehaviour");
    EXPECT_TRUE(services->IsScriptBehaviourClass(behaviour));
    EXPECT_FALSE(services->IsScriptBehaviourClass(ProbeClass("VelmoProbe", "GameObject")));
    EXPECT_EQ(services->GetManagedClassOfEngineClass(kClassComponent), FindEngineManagedClassByName("Component"));
    // An ID that no class uses gives null and doesn't fall back to a base class.
    EXPECT_EQ(services->GetManagedClassOfEngineClass(2000), nullptr);
    EXPECT_EQ(services->GetClassFromTypeObject(scripting::GetTypeObjectOfClass(behaviour)), behaviour);
    EXPECT_STREQ(services->GetClassNamespace(behaviour), "VelmoProbe");
}

TEST(ScriptHostServices, EngineLogMessagesGetTheScriptStackTraceOnTheMainThreadOnly)
{
    struct Case { int mode; bool hasTrace; bool hasSuffix; };
    // Plain errors get the trace and the file suffix. Adding 0x4000 keeps the trace but drops the
    // suffix, and adding 0x40000 drops both.
    const Case cases[] = {{kLogModeError, true, true}, {kLogModeError | 0x4000, true, false}, {kLogModeError | 0x40000, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        LogCapture log;
        ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Engine", "LogFromScript");
        invocation.arguments.AddString("comb broke");
        invocation.arguments.AddInt(c.mode);
        invocation.Invoke();
        // Has to be fatal, because the next line indexes the first entry.
        ASSERT_EQ(log.GetCount(), 1u);
        const core_string trace = log.GetEntries()[0].stackTrace;
        EXPECT_EQ(trace.find("VelmoProbe.Engine:LogFromScript") != core_string::npos, c.hasTrace) << trace.c_str();
        EXPECT_EQ(trace.find("[hair.cpp line 12]") != core_string::npos, c.hasSuffix) << trace.c_str();
    }
    // A worker thread's message gets none, even while attached.
    LogCapture log;
    // Being attached, the worker could have a script stack, so the empty trace shows that the
    // thread decides and not a missing runtime.
    std::thread worker([] {
        ScriptingThread* thread = scripting::AttachScriptThread(scripting::GetScriptDomain());
        ErrorString("worker error");
        scripting::DetachScriptThread(thread);
    });
    worker.join();
    ASSERT_EQ(log.GetCount(), 1u);
    EXPECT_TRUE(log.GetEntries()[0].stackTrace.empty());
}

TEST(ScriptHostServices, GameObjectUtilityRaisesIntoTheCallingScript)
{
    struct Case { const char* name; const char* expected; };
    const Case cases[] = {
        {nullptr, "System.NullReferenceException|Tag: tag name is null."},
        {"Hairdryer", "VelmoEngine.VelmoException|Tag: Hairdryer is not defined."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Engine", "TagOf");
        // Passed as an object, since a null name has to reach the script as a null reference and
        // not as an empty string.
        invocation.arguments.AddObject(c.name != nullptr ? scripting::NewManagedString(c.name) : nullptr);
        EXPECT_EQ(scripting::ManagedStringToString(invocation.Invoke()), core_string(c.expected));
    }
}

TEST(ScriptHostServices, AThrownExceptionIsLoggedAndGoesNoFurther)
{
    LogCapture log;
    ScriptingInvocation thrower("ScriptHostProbe.dll", "VelmoProbe", "Engine", "Throw");
    thrower.arguments.AddString("scissors dropped");
    // The log entry must carry this ID, which ties the exception to an object; -8 only has to be
    // recognizable further down.
    thrower.objectInstanceIDContextForException = -8;
    // The exception ends at the invocation: native code sees a null result and a log entry,
    // nothing thrown.
    EXPECT_EQ(thrower.Invoke(), nullptr);
    ASSERT_EQ(log.GetCount(), 1u);
    // The logged text has the type's short name, without "System.", unlike the full name in the
    // probe's own answers.
    EXPECT_EQ(log.GetEntries()[0].message, core_string("InvalidOperationException: scissors dropped"));
    EXPECT_EQ(log.GetEntries()[0].instanceID, -8);
}
