#pragma once
// The texture side of asynchronous uploads: the request a 2D texture or cube
// map fills for pixel data kept in a stream file, the uploader interface the
// asynchronous upload manager implements, and what a texture does when no
// manager is installed (reads the stream file itself and uploads at once).
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Textures/TextureFormat.h"

class Texture2D;
class SharedTextureData;
class ImageReference;

enum : uint8_t
{
    // The request asks for a prepared (scaled and padded) copy as well.
    kAsyncUploadPreparedCopy = 1 << 5,
};

struct AsyncUploadRequestInfo
{
    core_string path; // resolved stream file
    uint32_t offset = 0;
    uint32_t size = 0;
    core_string name;
    int dataWidth = 0;
    int dataHeight = 0;
    int mipCount = 1;
    int lightmapFormat = 0;
    int colorSpace = 0;
    int dimension = 2;
    bool mipmapped = false;
    int uploadMode = 3; // 1 already uploaded, 3 new; 5 and 7 with creation flag 0x08
    Texture2D* texture = nullptr;
    // FillAsyncUploadRequest.
    TextureFormat format = 0;
    int imageSize = 0;
    int imageCount = 1;
    int totalSize = 0;
    int wrapMode = 0;
    int glWidth = 0;
    int glHeight = 0;
    TextureFormat scaledFormat = 0; // the scaled buffer (RGBA32 for compressed formats)
    int scaledMipCount = 1;
    int paddedMipCount = 1;
    uint8_t flags = 0;
    TextureID secondaryTextureID = 0;
    int filterMode = 1;
    int anisoLevel = 1;
    float mipBias = 0.0f;
    TextureID textureID = 0;
};

// The manager as textures see it.
class IAsyncTextureUploader
{
public:
    virtual ~IAsyncTextureUploader() = default;
    // Queues the request; the handle names it later.
    virtual uint64_t QueueRequest(const AsyncUploadRequestInfo& request) = 0;
    // Steps the manager until the request is uploaded.
    virtual void WaitForUpload(TextureID texture, uint64_t handle, int timeSliceMs) = 0;
};
void SetAsyncTextureUploader(IAsyncTextureUploader* uploader);
IAsyncTextureUploader* GetAsyncTextureUploader();

// Where a stored stream path may point: relative paths inside the data folder
// (the file system's current directory; no ".." part) and "archive:/" paths inside a mounted archive. Anything else
// (absolute paths, escapes) is refused. Answers the path to open.
bool ResolveTextureStreamPath(const core_string& stored, core_string& resolved);

// The pending upload handle a loaded object holds: the texture's own when it
// is a Texture2D (or derived) with a queued request, else false.
class Object;
bool GetTexture2DPendingUpload(Object* object, uint64_t& handle);

// Called by Texture2D while loading.
void QueueStreamedTextureUpload(Texture2D& texture);
void WaitForStreamedTextureUpload(Texture2D& texture);
void FillTexture2DUploadRequest(const Texture2D& texture, AsyncUploadRequestInfo& request);
