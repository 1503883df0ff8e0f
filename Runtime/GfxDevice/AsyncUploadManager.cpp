/*
 * Streams texture data from files to the graphics device in time slices, through a fixed set of
 * read slots and one ring buffer. QueueAsyncUpload hands a request over and returns a fence;
 * TimeSlice collects finished reads, uploads within its budget, resizes the ring and starts new
 * reads. A request holds its ring block from TryStartRead to Finish, which returns the block,
 * moves the completion count and puts the record into the pool. Only the incoming queue and the
 * pool are locked, so TimeSlice calls must not overlap.
 */
#include "Runtime/GfxDevice/AsyncUploadManager.h"

#include <bit>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Clock.h"

namespace
{
AsyncUploadManager* s_Manager = nullptr;

void CreateAsyncUploadManager(void*)
{
    if (s_Manager == nullptr)
        s_Manager = VELMO_NEW(AsyncUploadManager, kMemDefault)();
}

void DestroyAsyncUploadManager(void*)
{
    VELMO_DELETE(s_Manager, kMemDefault);
    s_Manager = nullptr;
}

int s_Registered = (RegisterStaticInitCleanup(&CreateAsyncUploadManager, &DestroyAsyncUploadManager, 0), 0);

AsyncUploadTextureHooks s_TextureHooks;

// Without a convert hook the job does nothing, and Upload later reports a 2D request as failed.
void ConvertJob(void* userData)
{
    AsyncUploadRequest& request = *static_cast<AsyncUploadRequest*>(userData);
    if (s_TextureHooks.convert != nullptr)
        s_TextureHooks.convert(request);
}

void UploadImage(GfxDevice& device, const AsyncUploadRequest& request, TextureID texture, const AsyncUploadImage& image)
{
    if (s_TextureHooks.uploadTexture2DData != nullptr)
    {
        s_TextureHooks.uploadTexture2DData(device, request, texture, image);
        return;
    }
    const TextureColorSpace colorSpace = TextureColorSpace((request.flags >> kAsyncUploadColorSpaceShift) & 3u);
    device.UploadTexture2D(texture, 2, image.data, image.size, image.width, image.height, image.format,
                           image.mipCount, 0, TextureUsageMode(request.GetUsage()), colorSpace);
}

void SetParams(GfxDevice& device, const AsyncUploadRequest& request, TextureID texture, TextureDimension dimension)
{
    const uint32_t f = request.flags;
    device.SetTextureParams(texture, dimension, int((f >> kAsyncUploadFilterShift) & 7u),
                            int((f >> kAsyncUploadWrapShift) & 3u), int((f >> kAsyncUploadAnisoShift) & 0x3Fu),
                            (f & kAsyncUploadHasMipMaps) != 0,
                            TextureColorSpace((f >> kAsyncUploadColorSpaceShift) & 3u), request.mipBias);
}
}

AsyncUploadTextureHooks& GetAsyncUploadTextureHooks() { return s_TextureHooks; }

AsyncUploadManager& GetAsyncUploadManager()
{
    CreateAsyncUploadManager(nullptr);
    return *s_Manager;
}

// The fence is the completion count read when the request was queued, and Finish adds one. A fence
// of 5 is complete at 6 and stays so when the pooled record is reused and reaches 7, which is why
// this tests for difference. A null request counts as complete.
bool IsAsyncUploadComplete(const AsyncUploadRequest* request, uint32_t fence)
{
    return request == nullptr || request->completion.load() != fence;
}

// Run inline, the function has finished before this returns and the fence is left untouched, so a
// later fence test finds nothing new outstanding.
void RunJobOrInline(JobFence& fence, JobFunc function, void* userData)
{
    if (GetJobQueue() == nullptr || GetJobQueueThreadCount() == 0)
    {
        function(userData);
        return;
    }
    ScheduleJob(fence, function, userData);
}

// --- Ring.

uint8_t* AsyncRingBuffer::Allocate(uint32_t n)
{
    // m_Lap is 0 while live data lies between m_Read and m_Write, and 1 once writing has restarted
    // at the front. In lap 1 the space stops one byte short of m_Read.
    uint32_t position = m_Write, space = 0;
    if (m_Lap == 1)
        space = m_Read > m_Write ? m_Read - m_Write - 1 : 0;
    else if (m_Read > m_Write)
        space = 0;
    else
    {
        // The tail is preferred; the front is used only when the tail is too short. With capacity
        // 64, m_Read 32 and m_Write 56, a request for 16 finds 8 at the tail and 32 in front, so
        // it goes to position 0.
        const uint32_t tail = m_Capacity - m_Write;
        const uint32_t front = m_Read < m_Write ? m_Read : m_Capacity;
        if (tail >= n || front < n)
            space = tail;
        else
        {
            position = 0;
            space = front;
        }
    }
    if (space < n)
        return nullptr;
    if (position == 0 && m_Write != 0)
    {
        // Remembers where the older data ends, 56 in that case, since the bytes from there to the
        // capacity are skipped and Release must know when to jump to 0.
        m_WrapMark = m_Write;
        m_Write = 0;
        ++m_Lap;
    }
    m_Write = position + n;
    m_Blocks.push_back(Block{position, n, false});
    return m_Storage + position;
}

void AsyncRingBuffer::Release(const uint8_t* block, uint32_t n)
{
    // A block may come back before older ones (a failed read while earlier
    // reads wait for upload): the read position only moves over the oldest
    // run of given-back blocks, so no live data is handed out again.
    const uint32_t position = uint32_t(block - m_Storage);
    for (Block& b : m_Blocks)
        if (b.position == position && b.size == n && !b.released)
        {
            b.released = true;
            break;
        }
    while (!m_Blocks.empty() && m_Blocks.front().released)
    {
        const Block oldest = m_Blocks.front();
        m_Blocks.pop_front();
        // Happens when the ring was empty at the wrap. With capacity 64 and both positions at 40,
        // a block of 50 goes to 0 while m_Read stays 40; its release first brings m_Read to 0,
        // then to 50, level with m_Write.
        if (oldest.position != m_Read && m_Lap == 1)
        {
            // The oldest block lies after the wrap.
            m_Read = 0;
            m_Lap = 0;
        }
        m_Read = oldest.position + oldest.size;
        if (m_Lap == 1 && m_Read == m_WrapMark)
        {
            m_Read = 0;
            m_Lap = 0;
        }
    }
}

// --- Manager.

AsyncUploadManager::AsyncUploadManager()
{
    m_Pool.reserve(kPoolSize);
    for (int i = 0; i < kPoolSize; ++i)
        m_Pool.push_back(VELMO_NEW(AsyncUploadRequest, kMemGfxDevice)());
}

AsyncUploadManager::~AsyncUploadManager()
{
    // Reads still in flight write into the ring: wait for them first.
    for (Slot& slot : m_Slots)
    {
        WaitForAsyncRead(slot.command);
        if (slot.request != nullptr)
            m_Pool.push_back(slot.request);
    }
    for (AsyncUploadRequest* request : m_Ready)
        m_Pool.push_back(request);
    for (AsyncUploadRequest* request : m_Incoming)
        m_Pool.push_back(request);
    if (m_Pending != nullptr)
        m_Pool.push_back(m_Pending);
    for (AsyncUploadRequest* request : m_Pool)
        VELMO_DELETE(request, kMemGfxDevice);
    FreeRing();
}

bool AsyncUploadManager::IsIdle() const
{
    return m_Queued.load() == m_UploadsFinished && m_ReadsStarted == m_UploadsFinished;
}

AsyncUploadRequest* AsyncUploadManager::AcquireRequest()
{
    AsyncUploadRequest* request = nullptr;
    {
        Mutex::AutoLock lock(m_PoolLock);
        if (!m_Pool.empty())
        {
            request = m_Pool.back();
            m_Pool.pop_back();
        }
    }
    if (request == nullptr)
        request = VELMO_NEW(AsyncUploadRequest, kMemGfxDevice)();
    // Keeps 0 from being handed out as a fence. Other fields, such as flags, still hold values
    // from the last use, so the caller must fill them in.
    if (request->completion.load() == 0)
        request->completion.store(1);
    return request;
}

uint32_t AsyncUploadManager::QueueAsyncUpload(AsyncUploadRequest* request)
{
    // Read before the push: afterwards another thread may finish the request, and the caller would
    // get the count from after completion and wait for one more.
    const uint32_t fence = request->completion.load();
    {
        Mutex::AutoLock lock(m_IncomingLock);
        m_Incoming.push_back(request);
    }
    m_Queued.fetch_add(1);
    return fence;
}

AsyncUploadRequest* AsyncUploadManager::DequeueIncoming()
{
    Mutex::AutoLock lock(m_IncomingLock);
    if (m_Incoming.empty())
        return nullptr;
    AsyncUploadRequest* request = m_Incoming.front();
    m_Incoming.pop_front();
    return request;
}

void AsyncUploadManager::FreeRing()
{
    if (m_Ring == nullptr)
        return;
    VELMO_FREE(kMemGfxDevice, m_Ring->GetStorage());
    VELMO_DELETE(m_Ring, kMemGfxDevice);
    m_Ring = nullptr;
}

void AsyncUploadManager::Finish(AsyncUploadRequest& request)
{
    if (m_Ring != nullptr && request.data != nullptr)
        m_Ring->Release(request.data, request.reservedBytes);
    request.data = nullptr;
    request.reservedBytes = 0;
    request.conversionStarted = false;
    // Pooled records keep no heap memory of the request they served.
    core_string().swap(request.path);
    core_string().swap(request.assetName);
    ++m_UploadsFinished;
    // Comes before the record returns to the pool; otherwise another thread could acquire it and
    // take the old count as its fence, which this step would then complete early.
    request.completion.fetch_add(1);
    Mutex::AutoLock lock(m_PoolLock);
    m_Pool.push_back(&request);
}

// Returns false only while a conversion is running. The slot then stays occupied and is looked at
// again in the next slice, with conversionStarted preventing a second job.
bool AsyncUploadManager::CollectRead(Slot& slot)
{
    AsyncUploadRequest& request = *slot.request;
    const int32_t status = slot.command.status.load();
    if (status == kAsyncReadDone)
    {
        if ((request.flags & kAsyncUploadConvert) != 0)
        {
            if (!request.conversionStarted)
            {
                request.conversionStarted = true;
                RunJobOrInline(request.fence, &ConvertJob, &request);
            }
            if (!IsFenceDone(request.fence))
                return false;
        }
        m_Ready.push_back(&request);
    }
    else
    {
        SyncFence(request.fence);
        PrintfConsole("async texture load: failed to load %s from %s\n", request.assetName.c_str(),
                      request.path.c_str());
        Finish(request);
    }
    slot.request = nullptr;
    core_string().swap(slot.command.path);
    slot.command.status.store(kAsyncReadNotSubmitted);
    return true;
}

void AsyncUploadManager::Upload(GfxDevice& device, AsyncUploadRequest& request)
{
    SyncFence(request.fence);
    bool ok = true;
    const uint32_t dimension = request.GetDimension();
    const bool second = (request.flags & kAsyncUploadSecondTexture) != 0;
    if (dimension == 2 && (request.flags & kAsyncUploadConvert) == 0)
    {
        AsyncUploadImage image;
        image.data = request.ownedCopy != nullptr ? request.ownedCopy : request.data;
        image.size = request.ownedCopy != nullptr ? request.ownedCopySize : request.dataSize;
        image.width = request.width;
        image.height = request.height;
        image.format = request.format;
        image.mipCount = int32_t(request.flags & kAsyncUploadMipCountMask);
        UploadImage(device, request, request.textureID, image);
        SetParams(device, request, request.textureID, 2);
        if (second)
        {
            UploadImage(device, request, request.secondTextureID, image);
            SetParams(device, request, request.secondTextureID, 2);
        }
    }
    else if (dimension == 2)
    {
        if (s_TextureHooks.convert == nullptr)
            ok = false;
        else if (request.GetUsage() == 6)
        {
            UploadImage(device, request, request.textureID, request.images[1]);
            SetParams(device, request, request.textureID, 2);
        }
        else
        {
            UploadImage(device, request, request.textureID, request.images[0]);
            SetParams(device, request, request.textureID, 2);
            if (second)
            {
                UploadImage(device, request, request.secondTextureID, request.images[1]);
                SetParams(device, request, request.secondTextureID, 2);
            }
        }
    }
    else if (dimension == 4)
    {
        const uint8_t* data = request.ownedCopy != nullptr ? request.ownedCopy : request.data;
        const uint32_t size = request.ownedCopy != nullptr ? request.ownedCopySize : request.dataSize;
        const int mipCount = int(request.flags & kAsyncUploadMipCountMask);
        const TextureColorSpace colorSpace = TextureColorSpace((request.flags >> kAsyncUploadColorSpaceShift) & 3u);
        device.UploadTextureCube(request.textureID, data, size, request.faceDataSize, request.width, request.format,
                                 mipCount, 0, colorSpace);
        SetParams(device, request, request.textureID, 4);
    }
    else
        ok = false;
    if (request.ownedCopy != nullptr)
        VELMO_FREE(kMemTempJobAlloc, request.ownedCopy);
    request.ownedCopy = nullptr;
    request.ownedCopySize = 0;
    // A failure is only logged; the request still goes through Finish, so its ring space comes
    // back and waiters on the fence are let go.
    if (!ok)
        ErrorString("AsyncResourceUpload failed.");
    if (!request.assetName.empty())
        device.SetTextureName(request.textureID, request.assetName.c_str());
    Finish(request);
}

void AsyncUploadManager::TimeSlice(GfxDevice& device, int timeSliceMs, int bufferSizeMB)
{
    const double start = GetTimeSinceStartup();
    const double budget = double(timeSliceMs) / 1000.0;

    // Slots are taken in ring order up to the first unfinished one, so a later read that finished
    // early waits and uploads keep the order of the reads.
    for (int i = 0; i < kReadSlotCount; ++i)
    {
        Slot& slot = m_Slots[m_NextCompletedSlot];
        const int32_t status = slot.command.status.load();
        if (slot.request == nullptr || (status != kAsyncReadDone && status != kAsyncReadFailed))
            break;
        if (!CollectRead(slot))
            break;
        m_NextCompletedSlot = (m_NextCompletedSlot + 1) % kReadSlotCount;
    }

    // The budget is tested before each upload, so one slow upload can overrun it, and a budget of
    // 0 uploads nothing.
    while (GetTimeSinceStartup() - start < budget && !m_Ready.empty())
    {
        AsyncUploadRequest* request = m_Ready.front();
        m_Ready.pop_front();
        Upload(device, *request);
    }

    ResizeRingBuffer(bufferSizeMB);
    ScheduleReads();
}

void AsyncUploadManager::ResizeRingBuffer(int bufferSizeMB)
{
    // A started request that is not finished still has its data in the ring, which therefore
    // cannot be replaced.
    if (m_ReadsStarted != m_UploadsFinished)
        return;
    uint32_t expected = m_ReadsStarted;
    // Succeeds only if all counted requests are finished, with none added meanwhile; then the ring
    // is freed and counting restarts. With 5 started and 6 queued the exchange fails, and the ring
    // is kept or enlarged.
    if (m_Queued.compare_exchange_strong(expected, 0))
    {
        FreeRing();
        m_RingSize = 0;
        m_RequiredSize = 0;
        m_ReadsStarted = 0;
        m_UploadsFinished = 0;
        return;
    }
    const uint32_t configured = uint32_t(bufferSizeMB > 0 ? bufferSizeMB : 0) << 20;
    if (configured > m_RequiredSize)
        m_RequiredSize = configured;
    if (m_RequiredSize <= m_RingSize)
        return;
    FreeRing();
    m_RingSize = m_RequiredSize;
    if (m_RingSize > m_LargestRingSize)
        m_LargestRingSize = m_RingSize;
    // The capacity is rounded up to a power of two while m_RingSize keeps the wanted size: 5 MB
    // gives a ring of 8 MB.
    const uint32_t capacity = std::bit_ceil(m_RingSize);
    uint8_t* storage = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemGfxDevice, capacity, 16));
    m_Ring = VELMO_NEW(AsyncRingBuffer, kMemGfxDevice)(storage, capacity);
}

void AsyncUploadManager::ScheduleReads()
{
    if (m_Ring == nullptr)
        return;
    AsyncUploadRequest* request = m_Pending != nullptr ? m_Pending : DequeueIncoming();
    while (request != nullptr)
    {
        Slot& slot = m_Slots[m_NextReadSlot];
        const bool free = slot.request == nullptr && slot.command.status.load() == kAsyncReadNotSubmitted;
        if (!TryStartRead(request, free ? &slot : nullptr))
            return;
        m_NextReadSlot = (m_NextReadSlot + 1) % kReadSlotCount;
        m_Pending = nullptr;
        request = DequeueIncoming();
    }
}

// False means the request was parked in m_Pending for a later slice, because no slot or no ring
// space was free.
bool AsyncUploadManager::TryStartRead(AsyncUploadRequest* request, Slot* slot)
{
    if (slot == nullptr)
    {
        m_Pending = request;
        return false;
    }
    // Summed in 64 bits because the sizes together can exceed 32 bits. A converting request
    // reserves file data and both images in a row: 100, 50 and 20 bytes make 170, rounded up to
    // 172, with the images at offsets 100 and 150.
    uint64_t total = request->dataSize;
    if ((request->flags & kAsyncUploadConvert) != 0)
        total += uint64_t(request->images[0].size) + request->images[1].size;
    total = (total + 3) & ~uint64_t(3);
    if (total > 0xFFFFFFFFull)
    {
        // Nothing can hold it: fail the request at once.
        PrintfConsole("async texture load: failed to load %s from %s\n", request->assetName.c_str(),
                      request->path.c_str());
        ++m_ReadsStarted;
        Finish(*request);
        return true;
    }
    const uint32_t need = uint32_t(total);
    // Asks for a larger ring, which ResizeRingBuffer builds once outstanding uploads have
    // finished; until then a request that does not fit stays parked.
    if (need >= m_RingSize && need > m_RequiredSize)
        m_RequiredSize = need;
    // An empty request still takes 4 bytes, so its block does not share a position with the next
    // one.
    uint8_t* block = m_Ring->Allocate(need != 0 ? need : 4);
    if (block == nullptr)
    {
        m_Pending = request;
        return false;
    }
    request->reservedBytes = need != 0 ? need : 4;
    request->data = block;
    if ((request->flags & kAsyncUploadConvert) != 0)
    {
        request->images[0].data = block + request->dataSize;
        request->images[1].data = request->images[0].data + request->images[0].size;
    }
    slot->request = request;
    slot->command.path = request->path;
    slot->command.buffer = block;
    slot->command.size = request->dataSize;
    slot->command.offset = request->fileOffset;
    slot->command.command = kAsyncReadCommandRead;
    (m_Reader != nullptr ? *m_Reader : GetAsyncReadManager()).Request(slot->command);
    ++m_ReadsStarted;
    return true;
}
