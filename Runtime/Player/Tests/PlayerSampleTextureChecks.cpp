// Kept apart from the scene-load tests: the texture and mesh headers cannot
// share a file yet.
#include "Runtime/Player/Tests/PlayerSampleTextureChecks.h"

#include <cstring>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/SampleTextures.h"

std::string CheckSampleTexturesLoaded(const char* sharedAssets, size_t firstPathID)
{
    PersistentManager& manager = GetPersistentManager();
    for (size_t i = 0; i < kSampleTextureCount; ++i)
    {
        const SampleTexture& sample = kSampleTextures[i];
        const InstanceID id = manager.GetInstanceIDForPath(sharedAssets, LocalIdentifierInFileType(firstPathID + i));
        const Texture2D* loaded = dynamic_cast<Texture2D*>(FindObjectInMap(id));
        if (loaded == nullptr || std::string(loaded->GetName()) != sample.name)
            return std::string("the sample texture \"") + sample.name + "\" is not loaded";
        Texture2D* built = static_cast<Texture2D*>(ProduceObject(ClassID(sample.classID), 0, kMemBaseObject, kCreateObjectDefault));
        sample.build(*built);
        // Every image and level: the whole pixel block.
        const SharedTextureData* a = built->GetSharedData();
        const SharedTextureData* b = loaded->GetSharedData();
        std::string failure;
        if (loaded->GetClassID() != built->GetClassID() || loaded->GetDataWidth() != built->GetDataWidth() ||
            loaded->GetDataHeight() != built->GetDataHeight() || loaded->CountDataMipmaps() != built->CountDataMipmaps() ||
            loaded->GetImageCount() != built->GetImageCount())
            failure = std::string("the sample texture \"") + sample.name + "\" has another class, size, mip or image count";
        else if (a == nullptr || b == nullptr || a->GetDataSize() != b->GetDataSize() ||
                 std::memcmp(a->GetData(), b->GetData(), a->GetDataSize()) != 0)
            failure = std::string("the sample texture \"") + sample.name + "\" holds other pixels";
        DeleteObject(built);
        if (!failure.empty())
            return failure;
    }
    return std::string();
}
