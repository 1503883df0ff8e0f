/*
 * Runs a script runtime on private copies of an engine and a probe assembly, writes probe
 * behaviours out as serialized seed files, and reads arbitrary bytes back into such behaviours, as
 * a serialized file or as JSON text. Initialization has to succeed before seeds are made or input
 * is read, because both look up managed classes and create instances of them. An object's path ID
 * picks the class it is read as, so the seed writer chooses its path IDs to match ClassForPathID.
 */
#include "fuzz/ScriptHost/ScriptFieldFuzzHarness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "Runtime/ScriptBindings/ScriptBindings.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

namespace
{
// The probe classes a file's behaviours are read as, by path ID modulo the count.
const char* const kClasses[] = {"AllKinds", "SafeNew", "TypedReference", "IntList", "DepthRoot", "Callbacks", "ShortArray", "Text"};
constexpr int kClassCount = static_cast<int>(sizeof(kClasses) / sizeof(kClasses[0]));

ScriptingClass* ClassForPathID(int64_t pathID)
{
    // The remainder takes the sign of the path ID, so the count is added and the remainder taken
    // again to land in 0 to 7. Path ID -3 gives -3, then 5, which is "Callbacks"; 17 gives 1,
    // which is "SafeNew".
    const int64_t index = ((pathID % kClassCount) + kClassCount) % kClassCount;
    return FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", kClasses[index]);
}

bool QuietConsole(int, const char*, va_list)
{
    return false;
}

// The assemblies' copies, one folder per process.
std::filesystem::path FuzzFolder()
{
    // Built from the process ID on each call, so shutdown finds the folder that initialization
    // filled.
    return std::filesystem::temp_directory_path() / ("ScriptFieldFuzz." + std::to_string(getpid()));
}

// The caller owns the result and ends it with DestroySingleObject, or leaves it to
// DestroyAllObjects at shutdown.
ScriptBehaviour* NewBehaviour(ScriptingClass* klass)
{
    Object* object = ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault);
    ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(object);
    behaviour->ResetToDefaults();
    behaviour->SetScriptFromClass(klass);
    return behaviour;
}
}

bool InitializeScriptFieldFuzzing(const char* engineAssembly, const char* probeAssembly)
{
    RuntimeInitialize();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    RegisterAllConversions();
    std::error_code failed;
    const std::filesystem::path folder = FuzzFolder();
    std::filesystem::create_directories(folder, failed);
    std::filesystem::copy_file(engineAssembly, folder / "VelmoEngine.dll", std::filesystem::copy_options::overwrite_existing, failed);
    std::filesystem::copy_file(probeAssembly, folder / "ScriptHostProbe.dll", std::filesystem::copy_options::overwrite_existing, failed);
    // The engine's bodies first, as the player registers them: the probe's
    // fields construct engine handle objects.
    RegisterScriptBindings();
    if (failed || !InitializeScriptHost(folder.c_str()))
        return false;
    ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
    if (manager == nullptr)
        return false;
    dynamic_array<core_string> names;
    names.push_back("VelmoEngine.dll");
    names.push_back("ScriptHostProbe.dll");
    manager->SetAssemblyNames(names);
    manager->InitializeAfterLoad(kAwakeDefault);
    // Finding the first probe class shows that the probe assembly was loaded; the other class
    // names are not checked here.
    return ClassForPathID(0) != nullptr;
}

void ShutdownScriptFieldFuzzing()
{
    // Objects go while the script host still runs, since behaviours have managed instances. The
    // folder goes last, after the host that was given it has shut down.
    DestroyAllObjects();
    ShutdownScriptHost();
    RuntimeCleanup();
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder(), ignored);
}

void InitializeScriptFuzzTarget(const char* engineAssembly, const char* probeAssembly)
{
    // Set before initialization, so that messages logged during it reach the hook too.
    SetConsoleOutputHook(&QuietConsole);
    if (!InitializeScriptFieldFuzzing(engineAssembly, probeAssembly))
        std::abort();
    // Script objects hold their native records (curves, gradients, offsets)
    // from the runtime's heap, which the leak checker does not scan: only
    // after the runtime has finalized every object can it tell a record no
    // one frees. The checker runs at exit after this (its handler was
    // registered first).
    std::atexit(&ShutdownScriptFieldFuzzing);
}

dynamic_array<FuzzFileBytes> MakeScriptFieldSeeds()
{
    dynamic_array<ScriptBehaviour*> behaviours;
    for (int i = 0; i < kClassCount; ++i)
        behaviours.push_back(NewBehaviour(ClassForPathID(i)));
    // Fill is looked up with one parameter, matched by the single null argument below. It runs
    // before any writing, so AllKinds is stored as Fill leaves it, the other classes as
    // NewBehaviour made them.
    ScriptingInvocation fill(scripting::GetMethodByName(ClassForPathID(0), "Fill", 1));
    fill.object = behaviours[0]->GetInstance();
    fill.Arguments().AddObject(nullptr);
    fill.Invoke();

    dynamic_array<FuzzFileBytes> seeds;
    // Version 9 gives two files, one per byte order, both with type trees. A current version of 11
    // or later gives four.
    for (int version : {9, static_cast<int>(kCurrentSerializedFileVersion)})
        for (bool bigEndian : {false, true})
            for (bool trees : {true, false})
            {
                // Below version 11 script types come from the type trees.
                if (version < 11 && !trees)
                    continue;
                SerializedFileWriter writer(version, bigEndian);
                writer.SetTypeTreesEnabled(trees);
                // Path IDs run from 8 to 15, and 8 + i modulo 8 is i, so each object is read back
                // as the class it was written from.
                for (int i = 0; i < kClassCount; ++i)
                    writer.AddObject(kClassCount + i, *behaviours[static_cast<size_t>(i)], kNoTransferOptions);
                seeds.emplace_back();
                writer.WriteToMemory(seeds.back());
            }
    // A stored layout of another class under a path ID of the first: the safe read runs.
    SerializedFileWriter shifted;
    // Behaviour 0 (AllKinds) gets path ID 9 and is read as SafeNew; behaviour 7 (Text) wraps round
    // to path ID 8 and is read as AllKinds.
    for (int i = 0; i < kClassCount; ++i)
        shifted.AddObject(kClassCount + (i + 1) % kClassCount, *behaviours[static_cast<size_t>(i)], kNoTransferOptions);
    seeds.emplace_back();
    shifted.WriteToMemory(seeds.back());

    // The writers were handed the behaviours by reference, so these are destroyed only after the
    // last file is written.
    for (ScriptBehaviour* behaviour : behaviours)
        DestroySingleObject(behaviour);
    return seeds;
}

// Returns how many behaviours were handed to ReadObject, whatever it reported; 0 also stands for a
// file that could not be opened.
int ReadScriptFieldFile(const uint8_t* data, size_t size)
{
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    // A small block size makes reads cross block edges often.
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(data, static_cast<int32_t>(size), 64);
    if (file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions) != kSerializedFileSuccess)
        return 0;
    int read = 0;
    for (const SerializedObjectInfo& info : file->GetObjects())
    {
        if (info.classID != kClassScriptBehaviour)
            continue;
        // A fresh behaviour for each object keeps one object's fields out of the next, and
        // destroying it at once keeps a file with many entries from piling them up.
        ScriptBehaviour* behaviour = NewBehaviour(ClassForPathID(info.pathID));
        file->ReadObject(info.pathID, false, nullptr, nullptr, *behaviour);
        DestroySingleObject(behaviour);
        ++read;
    }
    return read;
}

// True only when all three new objects and the overwrite succeed. The error is cleared before each
// read, so on return it holds only what the overwrite left.
bool ReadScriptJson(const uint8_t* data, size_t size, core_string& error)
{
    // Created on the first call, so initialization must come before it, and unusable once shutdown
    // has destroyed all objects. The same instance is overwritten by every input, on top of what
    // earlier ones left in it.
    static ScriptBehaviour* const allKinds = NewBehaviour(ClassForPathID(0));
    static ScriptingClass* const plainClasses[] = {FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "Item"),
                                                   FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "Node"),
                                                   FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "BenchRecords")};
    // Each read parses its own copy in place.
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    // The text ends at the first zero byte or at size, so the input needs no terminator: {"a":1}
    // followed by a zero and more bytes is read as 7 characters.
    core_string text(reinterpret_cast<const char*>(data), length);
    bool taken = true;
    for (ScriptingClass* klass : plainClasses)
    {
        error.clear();
        text.assign(reinterpret_cast<const char*>(data), length);
        // The call stands before taken, so a class that fails does not keep the later ones from
        // being read; the overwrite below is ordered the same way.
        taken = FromJsonNewObject(text.data(), klass, error) != nullptr && taken;
    }
    error.clear();
    text.assign(reinterpret_cast<const char*>(data), length);
    return FromJsonOverwriteObject(text.data(), allKinds->GetInstance(), error) && taken;
}
