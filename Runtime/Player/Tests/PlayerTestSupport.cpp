/*
 * Builds the object model up before each player test and takes it down afterwards, and holds the
 * helpers for checks that run the whole engine in one process. Those checks share two process-wide
 * values, a count of failed checks and a flag for leak messages, which are set along the way and
 * read at the end. For the allocation counts, whatever stays for the life of the process has to be
 * made before the first snapshot, or it would show up as a difference in the second.
 */
#include "Runtime/Player/Tests/PlayerTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/Prismal/PrismalConvert.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

// The order matters: the classes are registered and initialized before any object is produced, and
// the context's class IDs are set before managers are made from them. The hook and service tables
// start empty, so nothing an earlier test put there is called.
void PlayerTest::SetUp()
{
    InitializeObjectModelStatics();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    GetPlayerLoopCallbacks() = PlayerLoopCallbacks{};
    GetPlayerServices() = PlayerServices{};

    m_TimeManager = static_cast<TimeManager*>(ProduceObject(kClassTimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    // A failure here leaves SetUp before a null manager reaches the context slot; the test body is
    // then skipped, while TearDown still runs.
    ASSERT_NE(m_TimeManager, nullptr);
    SetManagerInContext(kTimeManagerSlot, m_TimeManager);
}

void PlayerTest::TearDown()
{
    GetPlayerLoopCallbacks() = PlayerLoopCallbacks{};
    GetPlayerServices() = PlayerServices{};
    SetGlobalManagersLoaded(false);
    dynamic_array<Object*> remaining;
    // The pointers are copied out first, so that no object is deleted while ForEach walks the map.
    // Without a map there is nothing to delete. The objects have to go before CleanupAllClasses
    // takes down the classes they belong to.
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    CleanupAllClasses();
    CleanupObjectModelStatics();
}

namespace
{
int s_ProcessCheckFailures = 0;
bool s_LeakReported = false;

void RememberLeakReports(const char* message, const char*, int, bool)
{
    // The match is case-sensitive: "memory leak" sets the flag, "Leaked" does not. Once set it
    // stays set, so one report among many messages is enough.
    if (std::strstr(message, "leak") != nullptr)
        s_LeakReported = true;
}
}

// A failed check is counted and the run goes on, so one run can report several failures. The count
// decides the result of FinishProcessChecks, which therefore has to come after the last check.
void ProcessCheck(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    ++s_ProcessCheckFailures;
}

int FinishProcessChecks()
{
    std::fprintf(stderr, s_ProcessCheckFailures == 0 ? "LIFECYCLE OK\n" : "LIFECYCLE FAILED\n");
    return s_ProcessCheckFailures == 0 ? 0 : 1;
}

std::string MakeTempFolder()
{
    // A writable array, because mkdtemp puts the final name into it. The pointer it returns leads
    // into this local array, so the name is copied into a string before returning.
    char pattern[] = "/tmp/velmo-player-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::string(made) : std::string();
}

void MakeShaderFrontEndTables()
{
    // The longest name the builtin shaders declare, so that the kept name
    // storage does not grow later.
    // The default sprite shader's property and tags are interned for the
    // process as graphics start-up loads the default sprite material.
    const std::string source = "Shader \"Hidden/Front End Tables Made Before Counting\" { "
                               "Properties { _MainTex (\"t\", 2D) = \"white\" } "
                               "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
                               "Pass { } } }";
    dynamic_array<int32_t> dependencies;
    Prismal::ParsedShader* parsed = nullptr;
    Prismal::ShaderErrors errors;
    LogCapture quiet;
    Prismal::RuntimeShader* runtime = Prismal::ParseShader(source.data(), source.size(), dependencies, false, parsed,
                                                           errors, kGfxRendererNone, nullptr);
    // Both results of the parse are released again; what remains is the tables and interned names
    // made along the way, which are the point of the call.
    Prismal::DestroyParsedShader(parsed);
    VELMO_DELETE(runtime, kMemShader);
}

void MakeRenderSettingsGlobals()
{
    // The values do not matter here. Setting a null texture and a zero makes the entries and
    // registers the names, so that later sets find them in place.
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    for (const char* name : {"_LightTextureB0", "_HaloFalloff"})
        globals.SetTexture(FastPropertyName::IndexOf(name), nullptr);
    // The canvas frame hooks set it every frame.
    globals.SetFloat(FastPropertyName::IndexOf("velmo_GUIZTestMode"), false, 0.0f);
}

std::vector<int> SnapshotAllocationCounts()
{
    std::vector<int> counts;
    MemoryManager& manager = GetMemoryManager();
    // The position in the list is the allocator's index, which CompareAllocationCounts uses to
    // look up its name.
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
        counts.push_back(manager.GetAllocator(i)->GetNumberOfAllocations());
    return counts;
}

bool CompareAllocationCounts(const std::vector<int>& before, const std::vector<int>& after)
{
    // Only indexes present in both lists are printed, but the final comparison covers the lengths
    // too: {3, 5} against {3, 5, 1} prints nothing and still answers false.
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    {
        if (before[i] != after[i])
            std::fprintf(stderr, "allocator %zu (%s): %d allocations before start-up, %d after shutdown\n", i, GetMemoryManager().GetAllocator(int(i))->GetName(), before[i],
                         after[i]);
    }
    return before == after;
}

void WatchForLeakReports()
{
    GetGlobalEventCallbacks().logMessage.Register(&RememberLeakReports);
}

bool WasLeakReported()
{
    return s_LeakReported;
}
