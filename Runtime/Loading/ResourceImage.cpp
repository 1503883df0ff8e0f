/*
 * Reads a whole file into one labelled heap block that the image owns and frees in its destructor.
 * CreateResourceImage hands out only images whose Load succeeded, and DestroyResourceImage takes
 * them back.
 */
#include "Runtime/Loading/ResourceImage.h"

#include <cinttypes>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"

ResourceImage::~ResourceImage()
{
    if (m_Data != nullptr)
        VELMO_FREE(kMemResource, m_Data);
}

bool ResourceImage::Load(const char* path)
{
    const uint64_t length = GetFileLength(path);
    if (length == 0)
        return true;
    // The whole file lives in memory; a size the address space cannot hold
    // is refused instead of truncated.
    if (length > SIZE_MAX / 2)
        return false;
    uint8_t* data = static_cast<uint8_t*>(VELMO_MALLOC_NULL(kMemResource, static_cast<size_t>(length)));
    if (data == nullptr)
        return false;
    if (!ReadFromFile(path, data, 0, length))
    {
        VELMO_FREE(kMemResource, data);
        return false;
    }
    // The members are set only after the full read, so a failed load leaves them as they were.
    m_Data = data;
    m_Size = static_cast<size_t>(length);
    return true;
}

ResourceImage* CreateResourceImage(const char* path)
{
    UniqueLabelledPtr<ResourceImage> image = MakeUniqueLabelled<ResourceImage>(kMemResource);
    // Detach passes ownership to the caller; on failure the unique pointer destroys the image on
    // return.
    if (image->Load(path))
        return image.Detach();
    ErrorStringFormat("Could not read the resource file '%s' into memory", path);
    return nullptr;
}

void DestroyResourceImage(ResourceImage* image)
{
    VELMO_DELETE(image, kMemResource);
}
