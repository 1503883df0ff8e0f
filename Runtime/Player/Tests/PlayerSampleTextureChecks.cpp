// Kept apart from the scene-load tests: the texture and mesh headers cannot
// share a file yet.
#include "Runtime/Player/Tests/PlayerSampleTextureChecks.h"

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Math/Color.h"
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
        Texture2D* built = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        sample.build(*built);
        std::string failure;
        if (loaded->GetDataWidth() != built->GetDataWidth() || loaded->GetDataHeight() != built->GetDataHeight() ||
            loaded->CountDataMipmaps() != built->CountDataMipmaps())
            failure = std::string("the sample texture \"") + sample.name + "\" has another size or mip count";
        for (int level = 0; failure.empty() && level < built->CountDataMipmaps(); ++level)
        {
            const int w = std::max(1, built->GetDataWidth() >> level);
            const int h = std::max(1, built->GetDataHeight() >> level);
            std::vector<ColorRGBA32> a(size_t(w) * h), b(size_t(w) * h);
            const bool read = built->GetPixels32(level, a.data(), int(a.size())) && loaded->GetPixels32(level, b.data(), int(b.size()));
            bool same = read;
            for (size_t p = 0; same && p < a.size(); ++p)
                same = a[p].r == b[p].r && a[p].g == b[p].g && a[p].b == b[p].b && a[p].a == b[p].a;
            if (!same)
                failure = std::string("the sample texture \"") + sample.name + "\" reads other pixels at level " + std::to_string(level);
        }
        DeleteObject(built);
        if (!failure.empty())
            return failure;
    }
    return std::string();
}
