// The sample-texture checks of the scene-load tests.
#include "Runtime/Player/Tests/PlayerSampleTextureChecks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/SampleTextures.h"

namespace
{
// A streamed texture keeps no CPU pixels once uploaded: its stream must hold
// exactly the built pixels, and it must have reached the device.
std::string CheckStreamedSample(const Texture2D& loaded, const Texture2D& built)
{
    // Every message of this function begins with this text, and an empty string means that the
    // texture matches.
    const std::string name = std::string("the streamed sample texture \"") + loaded.GetName() + "\"";
    const StreamingInfo& stream = loaded.GetStreamData();
    const SharedTextureData* expected = built.GetSharedData();
    // The null test stands before the size test, which reads through the pointer. Both factors are
    // widened to size_t before the multiplication, so a large texture does not overflow a narrower
    // type.
    if (stream.path != kSampleStreamFile || expected == nullptr ||
        stream.size != size_t(expected->m_ImageSize) * size_t(expected->m_ImageCount))
        return name + " does not point at its stream data";
    if (loaded.GetSharedData() != nullptr || loaded.IsReadable())
        return name + " kept CPU pixels";
    // An upload can only be asked for when there is a device to upload to. Without one the pixels
    // are still compared through the file.
    if (HasMainThreadGfxDevice() && !loaded.IsUploaded())
        return name + " was not uploaded";
    // The size was found equal to that of the built pixel block above, so the comparison below
    // stays inside both buffers.
    std::vector<uint8_t> bytes(stream.size);
    // The data folder is the file system's current directory.
    FILE* file = std::fopen(GetFileSystem().ToAbsolute(kSampleStreamFile).c_str(), "rb");
    // The chain stops at the first failure: a file that did not open is never sought in or read,
    // and a short read counts as a failure too.
    const bool read = file != nullptr && std::fseek(file, long(stream.offset), SEEK_SET) == 0 &&
                      std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr)
        std::fclose(file);
    if (!read || std::memcmp(bytes.data(), expected->GetData(), bytes.size()) != 0)
        return name + "'s stream file holds other pixels";
    return std::string();
}
}

std::string CheckSampleTexturesLoaded(const char* sharedAssets, size_t firstPathID)
{
    PersistentManager& manager = GetPersistentManager();
    for (size_t i = 0; i < kSampleTextureCount; ++i)
    {
        const SampleTexture& sample = kSampleTextures[i];
        // The textures lie in the file one after another in the order of the sample table. With a
        // first path ID of 7, the texture at i = 2 has path ID 9.
        const InstanceID id = manager.GetInstanceIDForPath(sharedAssets, LocalIdentifierInFileType(firstPathID + i));
        const Texture2D* loaded = dynamic_cast<Texture2D*>(FindObjectInMap(id));
        if (loaded == nullptr || std::string(loaded->GetName()) != sample.name)
            return std::string("the sample texture \"") + sample.name + "\" is not loaded";
        // From here on a failure is only noted, not returned, so that the built texture is deleted
        // on every path before the function leaves.
        Texture2D* built = static_cast<Texture2D*>(ProduceObject(ClassID(sample.classID), 0, kMemBaseObject, kCreateObjectDefault));
        sample.build(*built);
        // Every image and level: the whole pixel block.
        const SharedTextureData* a = built->GetSharedData();
        // Null for a streamed texture after its upload. That case is taken by an earlier branch,
        // so the pointer is only needed for the others.
        const SharedTextureData* b = loaded->GetSharedData();
        std::string failure;
        // Class, size and mip count come first, since pixels of differently shaped textures cannot
        // be compared. The image count is left out for streamed samples, whose pixels are checked
        // against the stream file.
        if (loaded->GetClassID() != built->GetClassID() || loaded->GetDataWidth() != built->GetDataWidth() ||
            loaded->GetDataHeight() != built->GetDataHeight() || loaded->GetMipmapCount() != built->GetMipmapCount() ||
            (!sample.streamed && loaded->GetImageCount() != built->GetImageCount()))
            failure = std::string("the sample texture \"") + sample.name + "\" has another class, size, mip or image count";
        else if (sample.streamed)
            failure = CheckStreamedSample(*loaded, *built);
        else if (a == nullptr || b == nullptr || a->GetDataSize() != b->GetDataSize() ||
                 std::memcmp(a->GetData(), b->GetData(), a->GetDataSize()) != 0)
            failure = std::string("the sample texture \"") + sample.name + "\" holds other pixels";
        DeleteObject(built);
        if (!failure.empty())
            return failure;
    }
    return std::string();
}
