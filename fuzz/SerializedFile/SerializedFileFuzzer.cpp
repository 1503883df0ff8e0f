// Feeds arbitrary bytes to the serialized-file reader as a file in memory and,
// when it opens, reads every object of a known class with whichever back end
// the file selects (the probe, meshes, animation clips, audio mixers and
// animator controllers, plain, compressed and of older layouts). Any crash, sanitizer report or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "fuzz/SerializedFile/FuzzProbe.h"



namespace
{
bool QuietConsole(int, const char*, va_list)
{
    return false;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetConsoleOutputHook(&QuietConsole);
    InitializeFuzzObjectModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    // A small block size makes reads cross block edges often.
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(data, static_cast<int32_t>(size), 64);
    if (file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions) == kSerializedFileSuccess)
    {
        for (const SerializedObjectInfo& info : file->GetObjects())
        {
            if (info.classID != FuzzProbe::kClassID && info.classID != kClassMesh && info.classID != kClassAnimationClip &&
                info.classID != kClassAudioMixer &&
                info.classID != kClassAnimatorController)
                continue;
            Object* object = ProduceObject(info.classID, 0, kMemBaseObject, kCreateObjectDefault);
            const TypeTree* tree = nullptr;
            bool usedTypeTree = false;
            file->ReadObject(info.pathID, true, &tree, &usedTypeTree, *object);
            DeleteObject(object);
        }
    }
    return 0;
}
