#pragma once
// Asynchronous texture upload. A texture whose pixels lie in a stream file
// hands an upload request to the manager: the bytes are read in the
// background into one shared ring, optionally converted by a job, and the
// device uploads finished requests in short time slices once per frame
// (GfxDevice::AsyncResourceUpload). The ring exists only while there is work.
//
// Requests may be queued from any thread (the loading thread does); time
// slices run on the thread that owns the device.
#include <atomic>
#include <cstdint>
#include <deque>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Base/Mutex.h"

class GfxDevice;

// Flags word of a request.
enum AsyncUploadFlags : uint32_t
{
    kAsyncUploadMipCountMask = 0xFFu,        // bits 0-7
    kAsyncUploadAnisoShift = 8,              // bits 8-13
    kAsyncUploadDimensionShift = 14,         // bits 14-17: 2 two-dimensional, 4 cube map
    kAsyncUploadUsageShift = 18,             // bits 18-21: 6 selects the second image
    kAsyncUploadFilterShift = 22,            // bits 22-24
    kAsyncUploadWrapShift = 25,              // bits 25-26
    kAsyncUploadColorSpaceShift = 27,        // bits 27-28
    kAsyncUploadConvert = 1u << 29,          // a job converts the data before upload
    kAsyncUploadSecondTexture = 1u << 30,    // the same data goes to a second texture
    kAsyncUploadHasMipMaps = 1u << 31,
};

// An image the conversion job writes and the upload reads.
struct AsyncUploadImage
{
    uint8_t* data = nullptr; // inside the request's ring block, after the main data
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    TextureFormat format = 0;
    int32_t mipCount = 1;
};

struct AsyncUploadRequest
{
    // Filled by the texture.
    void* texture = nullptr;
    TextureID textureID = 0;
    TextureID secondTextureID = 0;
    int32_t width = 0;
    int32_t height = 0;
    TextureFormat format = 0;
    uint32_t flags = 0;
    float mipBias = 0.0f;
    core_string path;
    core_string assetName;
    uint64_t fileOffset = 0;
    uint32_t dataSize = 0;     // bytes read from the file (every mip level, every face)
    int32_t faceDataSize = 0;  // cube maps: bytes of one face
    AsyncUploadImage images[2]; // sizes and shapes of the converted images (flag bit 29)
    uint8_t* ownedCopy = nullptr; // a separately allocated copy to upload in place of the ring data
    uint32_t ownedCopySize = 0;

    // Filled by the manager.
    uint32_t reservedBytes = 0;
    uint8_t* data = nullptr; // destination in the ring
    JobFence fence;
    bool conversionStarted = false;
    std::atomic<uint32_t> completion{1}; // grows by one each time the request finishes

    uint32_t GetDimension() const { return (flags >> kAsyncUploadDimensionShift) & 0xFu; }
    uint32_t GetUsage() const { return (flags >> kAsyncUploadUsageShift) & 0xFu; }
};

// The texture side of the upload: the texture code installs these. Without
// an upload function the device's UploadTexture2D is called directly (no
// quality limit); without a converter requests with flag bit 29 fail.
struct AsyncUploadTextureHooks
{
    // Uploads one image to a texture, honouring the texture quality limit.
    void (*uploadTexture2DData)(GfxDevice& device, const AsyncUploadRequest& request, TextureID texture,
                                const AsyncUploadImage& image) = nullptr;
    // The conversion job (flag bit 29): fills request.images from the data.
    void (*convert)(AsyncUploadRequest& request) = nullptr;
};

VELMO_SERVICE_RECORD(AsyncUploadTextureHooks,
                     VELMO_SLOT(AsyncUploadTextureHooks, uploadTexture2DData, kSlotDevice),
                     VELMO_SLOT(AsyncUploadTextureHooks, convert, kSlotDevice));
AsyncUploadTextureHooks& GetAsyncUploadTextureHooks();

// One contiguous ring handed out in order and given back in the same order.
class AsyncRingBuffer
{
public:
    AsyncRingBuffer(uint8_t* storage, uint32_t capacity) : m_Storage(storage), m_Capacity(capacity) {}
    // Null when n bytes do not fit.
    uint8_t* Allocate(uint32_t n);
    // Gives back the oldest block (its start and size).
    void Release(const uint8_t* block, uint32_t n);
    uint8_t* GetStorage() const { return m_Storage; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetReadPosition() const { return m_Read; }
    uint32_t GetWritePosition() const { return m_Write; }
    uint32_t GetLap() const { return m_Lap; }

private:
    uint8_t* m_Storage;
    uint32_t m_Capacity;
    uint32_t m_Read = 0;
    uint32_t m_Write = 0;
    uint32_t m_Lap = 0; // 1 while the writer has wrapped and the reader has not
    uint32_t m_WrapMark = 0;
    struct Block
    {
        uint32_t position;
        uint32_t size;
        bool released;
    };
    std::deque<Block> m_Blocks; // handed out, oldest first
};

class AsyncUploadManager
{
public:
    enum { kReadSlotCount = 32, kPoolSize = 32 };

    AsyncUploadManager();
    ~AsyncUploadManager();
    AsyncUploadManager(const AsyncUploadManager&) = delete;
    AsyncUploadManager& operator=(const AsyncUploadManager&) = delete;

    // From the pool, or a new record; its completion counter is never 0.
    AsyncUploadRequest* AcquireRequest();
    // Appends to the incoming queue; returns the fence to wait on (the
    // request's completion counter now; it only grows, so the test stays
    // valid after the record returns to the pool).
    uint32_t QueueAsyncUpload(AsyncUploadRequest* request);

    // One slice: collect finished reads, upload within the budget, size the
    // ring, start reads.
    void TimeSlice(GfxDevice& device, int timeSliceMs, int bufferSizeMB);
    void ResizeRingBuffer(int bufferSizeMB);
    void ScheduleReads();

    // Nothing queued, reading or waiting for upload.
    bool IsIdle() const;
    // For tests and diagnostics.
    uint32_t GetRingCapacity() const { return m_Ring != nullptr ? m_Ring->GetCapacity() : 0; }
    uint32_t GetLargestRingSize() const { return m_LargestRingSize; }
    uint32_t GetReadsStarted() const { return m_ReadsStarted; }
    bool HasPendingRequest() const { return m_Pending != nullptr; }
    size_t GetReadyCount() const { return m_Ready.size(); }
    // Points reads at another reader (tests); null restores the engine's.
    void SetReadManager(AsyncReadManager* reader) { m_Reader = reader; }

private:
    struct Slot
    {
        AsyncReadCommand command;
        AsyncUploadRequest* request = nullptr;
    };

    bool TryStartRead(AsyncUploadRequest* request, Slot* slot);
    bool CollectRead(Slot& slot);
    void Upload(GfxDevice& device, AsyncUploadRequest& request);
    void Finish(AsyncUploadRequest& request);
    void FreeRing();
    AsyncUploadRequest* DequeueIncoming();

    uint32_t m_ReadsStarted = 0;
    uint32_t m_UploadsFinished = 0;
    std::atomic<uint32_t> m_Queued{0};
    uint32_t m_RingSize = 0;
    uint32_t m_RequiredSize = 0;
    uint32_t m_NextCompletedSlot = 0;
    uint32_t m_NextReadSlot = 0;
    uint32_t m_LargestRingSize = 0;
    Mutex m_IncomingLock;
    std::deque<AsyncUploadRequest*> m_Incoming;
    std::deque<AsyncUploadRequest*> m_Ready;
    AsyncUploadRequest* m_Pending = nullptr;
    Slot m_Slots[kReadSlotCount];
    AsyncRingBuffer* m_Ring = nullptr;
    Mutex m_PoolLock;
    dynamic_array<AsyncUploadRequest*, kMemGfxDevice> m_Pool;
    AsyncReadManager* m_Reader = nullptr;
};

AsyncUploadManager& GetAsyncUploadManager();
// The request's completion counter differs from the fence.
bool IsAsyncUploadComplete(const AsyncUploadRequest* request, uint32_t fence);
// Calls function(userData) at once when the job system has no workers, else
// schedules it as a job on the fence.
void RunJobOrInline(JobFence& fence, JobFunc function, void* userData);
