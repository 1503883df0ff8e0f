/*
 * Turns texture upload requests into work for the asynchronous upload manager and lets callers
 * wait for the result by handle. QueueRequest fills a manager request, queues it and files the
 * request with its fence under a new handle; WaitForUpload takes that entry out and syncs with the
 * device, while GetPending only reads it. Two hooks serve the manager: ConvertRequest builds the
 * scaled and padded copies, and UploadRequestImage passes one image to the device. Installing
 * registers the uploader and both hooks; uninstalling withdraws them before the uploader is
 * deleted.
 */
#include "Runtime/Textures/RingTextureUploader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Runtime/Base/Mutex.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Textures/AsyncTextureUpload.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
struct Ticket
{
    AsyncUploadRequest* request;
    uint32_t fence;
};

// Packs the sampler and shape settings into one word, with the mip count in the lowest bits. Mip
// count and anisotropy are clamped, so a mip count of 0 becomes 1; the other numbers are masked to
// their field width, so an oversized value wraps (a filterMode of 9 becomes 1) but cannot spill
// into a neighbouring field.
uint32_t PackRequestFlags(const AsyncUploadRequestInfo& info, bool convert, bool second)
{
    uint32_t flags = uint32_t(std::clamp(info.mipCount, 1, 255));
    flags |= uint32_t(std::clamp(info.anisoLevel, 0, 63)) << kAsyncUploadAnisoShift;
    flags |= uint32_t(info.dimension & 0xF) << kAsyncUploadDimensionShift;
    flags |= uint32_t(info.lightmapFormat & 0xF) << kAsyncUploadUsageShift;
    flags |= uint32_t(info.filterMode & 7) << kAsyncUploadFilterShift;
    flags |= uint32_t(info.wrapMode & 3) << kAsyncUploadWrapShift;
    flags |= uint32_t(info.colorSpace & 3) << kAsyncUploadColorSpaceShift;
    if (convert)
        flags |= kAsyncUploadConvert;
    if (second)
        flags |= kAsyncUploadSecondTexture;
    if (info.mipmapped)
        flags |= kAsyncUploadHasMipMaps;
    return flags;
}

// The size is one full mip chain times imageCount. The data pointer is not set here.
AsyncUploadImage DescribeImage(int width, int height, TextureFormat format, int mipCount, int imageCount)
{
    AsyncUploadImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.mipCount = mipCount;
    image.size = uint32_t(CalculateImageMipMapSize(width, height, format, mipCount)) * uint32_t(imageCount);
    return image;
}

class RingTextureUploader final : public IAsyncTextureUploader
{
public:
    explicit RingTextureUploader(int (*bufferSizeMB)()) : m_BufferSizeMB(bufferSizeMB) {}

    uint64_t QueueRequest(const AsyncUploadRequestInfo& info) override
    {
        AsyncUploadManager& manager = GetAsyncUploadManager();
        AsyncUploadRequest* request = manager.AcquireRequest();
        // Conversion needs both the prepared-copy flag and a 2D texture. Without it the secondary
        // texture ID stays 0 and both image descriptions stay at their defaults.
        const bool convert = (info.flags & kAsyncUploadPreparedCopy) != 0 && info.dimension == 2;
        request->texture = info.texture;
        request->textureID = info.textureID;
        request->secondTextureID = convert ? info.secondaryTextureID : 0;
        request->width = info.dataWidth;
        request->height = info.dataHeight;
        request->format = info.format;
        request->flags = PackRequestFlags(info, convert, convert && info.secondaryTextureID != 0);
        request->mipBias = info.mipBias;
        request->path = info.path;
        request->assetName = info.name;
        request->fileOffset = info.offset;
        request->dataSize = info.size;
        request->faceDataSize = info.imageSize;
        request->images[0] = AsyncUploadImage();
        request->images[1] = AsyncUploadImage();
        if (convert)
        {
            // Slot 0 is the scaled copy and slot 1 the padded one; ConvertRequest relies on this
            // order when it passes its copies to the converter.
            request->images[0] =
                DescribeImage(info.glWidth, info.glHeight, info.scaledFormat, info.scaledMipCount, info.imageCount);
            request->images[1] =
                DescribeImage(info.glWidth, info.glHeight, info.format, info.paddedMipCount, info.imageCount);
        }
        const uint32_t fence = manager.QueueAsyncUpload(request);
        Mutex::AutoLock lock(m_Lock);
        // Incremented before use, so the first handle is 1 and 0 never matches a ticket.
        const uint64_t handle = ++m_NextHandle;
        m_Tickets[handle] = Ticket{request, fence};
        return handle;
    }

    void WaitForUpload(TextureID, uint64_t handle, int) override
    {
        Ticket ticket;
        {
            // The ticket is copied and erased under the lock, but the sync below runs outside it,
            // so a long wait does not block threads that queue or look up other uploads. A second
            // wait on the same handle finds nothing and returns at once.
            Mutex::AutoLock lock(m_Lock);
            auto found = m_Tickets.find(handle);
            if (found == m_Tickets.end())
                return;
            ticket = found->second;
            m_Tickets.erase(found);
        }
        if (HasMainThreadGfxDevice())
            GetGfxDevice().SyncAsyncResourceUpload(ticket.request, int(ticket.fence), BufferSizeMB());
    }

    // Leaves the ticket in place, so a later WaitForUpload still finds it. On false the outputs
    // are untouched.
    bool GetPending(uint64_t handle, void** command, uint32_t* fence)
    {
        Mutex::AutoLock lock(m_Lock);
        auto found = m_Tickets.find(handle);
        if (found == m_Tickets.end())
            return false;
        *command = found->second.request;
        *fence = found->second.fence;
        return true;
    }

private:
    // Asks the callback on every wait, so a changed setting applies from the next one.
    int BufferSizeMB() const { return m_BufferSizeMB != nullptr ? m_BufferSizeMB() : 4; }

    int (*m_BufferSizeMB)();
    Mutex m_Lock;
    uint64_t m_NextHandle = 0;
    std::unordered_map<uint64_t, Ticket> m_Tickets;
};

RingTextureUploader* s_Uploader = nullptr;

// The manager's upload step for one image: the same level skipping and
// size limits as a synchronous upload.
void UploadRequestImage(GfxDevice& device, const AsyncUploadRequest& request, TextureID texture,
                        const AsyncUploadImage& image)
{
    // Reads the colour space back with the same shift and two-bit mask that PackRequestFlags used
    // to store it.
    UploadTexture2DData(device, texture, image.data, image.size, image.width, image.height, image.mipCount, image.format,
                        kUploadFlagCreate | kUploadFlagForce, int(request.GetUsage()),
                        int((request.flags >> kAsyncUploadColorSpaceShift) & 3u), Texture::GetMasterTextureLimit());
}

// The conversion job: the ring bytes become the scaled and padded copies
// behind them in the same block.
void ConvertRequest(AsyncUploadRequest& request)
{
    // One image: the stream holds exactly the texture's image bytes. The
    // slack behind them is filled as a loaded texture's is (an NPOT chain's
    // last level can reach into it).
    const int mipCount = int(request.flags & kAsyncUploadMipCountMask);
    const int imageSize = int(request.dataSize);
    if (request.data == nullptr || imageSize <= 0)
        return;
    SharedTextureData* source = VELMO_NEW(SharedTextureData, kMemTexture)(
        kMemTexture, request.width, request.height, request.format, imageSize, 1, mipCount, kTextureDataAllocateAndFill);
    std::memcpy(source->GetData(), request.data, size_t(imageSize));
    SharedTextureData* copies[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        const AsyncUploadImage& image = request.images[i];
        copies[i] = VELMO_NEW(SharedTextureData, kMemTexture)(
            kMemTexture, image.width, image.height, image.format,
            CalculateImageMipMapSize(image.width, image.height, image.format, image.mipCount), 1, image.mipCount,
            kTextureDataAllocate);
    }
    ConvertTexture2DUploadData(*source, copies[0], copies[1]);
    for (int i = 0; i < 2; ++i)
    {
        AsyncUploadImage& image = request.images[i];
        // Bounded by both the room described when the request was queued and the bytes the copy
        // holds, so neither buffer is overrun. An image without ring memory is skipped, but its
        // copy is still released.
        if (image.data != nullptr)
            std::memcpy(image.data, copies[i]->GetData(), std::min<size_t>(image.size, size_t(copies[i]->m_ImageSize)));
        ThreadSharedObject::Release(copies[i], kMemTexture);
    }
    ThreadSharedObject::Release(source, kMemTexture);
}
}

void InstallRingTextureUploader(int (*bufferSizeMB)())
{
    // A second install changes nothing: the first uploader and its size callback stay in use.
    if (s_Uploader != nullptr)
        return;
    s_Uploader = VELMO_NEW(RingTextureUploader, kMemTexture)(bufferSizeMB);
    SetAsyncTextureUploader(s_Uploader);
    AsyncUploadTextureHooks& hooks = GetAsyncUploadTextureHooks();
    hooks.uploadTexture2DData = &UploadRequestImage;
    hooks.convert = &ConvertRequest;
}

void UninstallRingTextureUploader()
{
    if (s_Uploader == nullptr)
        return;
    if (GetAsyncTextureUploader() == s_Uploader)
        SetAsyncTextureUploader(nullptr);
    AsyncUploadTextureHooks& hooks = GetAsyncUploadTextureHooks();
    // The convert hook stands for both: if another owner has replaced it, neither hook is cleared.
    if (hooks.convert == &ConvertRequest)
    {
        hooks.uploadTexture2DData = nullptr;
        hooks.convert = nullptr;
    }
    // Tickets not yet waited for vanish with the map; the requests they point to are not touched.
    VELMO_DELETE(s_Uploader, kMemTexture);
    s_Uploader = nullptr;
}

bool GetPendingRingTextureUpload(Object& texture, void** command, uint32_t* fence)
{
    uint64_t handle = 0;
    if (s_Uploader == nullptr || !GetTexture2DPendingUpload(&texture, handle))
        return false;
    return s_Uploader->GetPending(handle, command, fence);
}
