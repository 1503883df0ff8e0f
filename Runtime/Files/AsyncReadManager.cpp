/*
 * Runs file reads on one background thread, fed by a queue of borrowed request pointers. Request
 * queues under the mutex and signals the thread, which takes the whole queue at once, handles it
 * unlocked and then stores each status under the mutex again. Waiters use that same mutex to
 * announce themselves, so a completion cannot slip past them. The cache of open files belongs to
 * the read thread, and closing a cached file is therefore itself a queued request.
 */
#include "Runtime/Files/AsyncReadManager.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Files/File.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Threads/Thread.h"

namespace
{
AsyncReadManager* gAsyncReadManager = nullptr;

// A nonzero stamp means that file is open and path names it. CloseSlot restores the empty state.
struct CachedFile
{
    File file;
    core_string path;
    uint32_t stamp = 0; // last use; 0 for an empty slot
};
}

// The mutex guards queue and the completion handshake, not cache, useCounter or failedPaths, which
// the read thread uses without a lock.
struct AsyncReadManager::Impl
{
    dynamic_array<AsyncReadCommand*, kMemDynamicArray> queue;
    Mutex mutex;
    Semaphore wake;
    Thread thread;
    CachedFile cache[kCachedFileCount];
    uint32_t useCounter = 0;
    // Paths whose opening failed and was logged; a path leaves the list when
    // it opens. Readers that ask again for a file that cannot be opened
    // (every lookup of an unreadable file) log it once. Read thread only.
    dynamic_array<core_string, kMemFile> failedPaths;

    static void* ThreadEntry(void* self);
    void RunLoop();
    void Handle(AsyncReadCommand& request);
    File* GetCachedFile(const core_string& path);
    void CloseSlot(CachedFile& slot);
    void Finish(AsyncReadCommand& request, int32_t status);
};

void* AsyncReadManager::Impl::ThreadEntry(void* self)
{
    static_cast<Impl*>(self)->RunLoop();
    return nullptr;
}

void AsyncReadManager::Impl::RunLoop()
{
    dynamic_array<AsyncReadCommand*, kMemFile> batch;
    batch.reserve(16);
    while (!thread.IsQuitSignaled())
    {
        // One pass can take several requests, so a later wake may find the queue empty; the pass
        // then does nothing.
        wake.WaitForSignal();
        {
            Mutex::AutoLock lock(mutex);
            // Copying the pointers out keeps the lock short: callers can queue more while the
            // files are being read, and Finish can take the mutex itself.
            batch.assign(queue.begin(), queue.end());
            queue.clear();
        }
        for (AsyncReadCommand* request : batch)
            Handle(*request);
        // Finished requests may already have been freed by their owners, so their pointers are not
        // kept.
        batch.clear();
    }
}

void AsyncReadManager::Impl::Handle(AsyncReadCommand& request)
{
    switch (request.command)
    {
        case kAsyncReadCommandCloseAll:
            for (CachedFile& slot : cache)
                CloseSlot(slot);
            Finish(request, kAsyncReadDone);
            return;
        case kAsyncReadCommandCloseFile:
            for (CachedFile& slot : cache)
            {
                if (slot.stamp != 0 && slot.path == request.path)
                    CloseSlot(slot);
            }
            Finish(request, kAsyncReadDone);
            return;
        case kAsyncReadCommandRead:
        {
            File* file = GetCachedFile(request.path);
            if (file == nullptr)
            {
                Finish(request, kAsyncReadFailed);
                return;
            }
            uint64_t read = file->Read(request.offset, request.buffer, request.size);
            // A short read counts as failed, so a range that runs past the end of the file fails
            // even though some bytes may have reached the buffer.
            Finish(request, read == request.size ? kAsyncReadDone : kAsyncReadFailed);
            return;
        }
        default:
            Finish(request, kAsyncReadFailed);
            return;
    }
}

// Returns an open file for the path, reusing its slot or replacing the least recently used one.
// The pointer belongs to the cache and holds only until the slot is closed or reused. Null when
// the file cannot be opened.
File* AsyncReadManager::Impl::GetCachedFile(const core_string& path)
{
    // Incremented before use, so the first stamp is 1 and 0 stays free to mean an empty slot.
    ++useCounter;
    for (CachedFile& slot : cache)
    {
        if (slot.stamp != 0 && slot.path == path)
        {
            slot.stamp = useCounter;
            return &slot.file;
        }
    }
    CachedFile* oldest = &cache[0];
    for (CachedFile& slot : cache)
    {
        // Empty slots carry 0 and win over used ones. With stamps 7, 3, 9, 0, 5 the fourth slot is
        // taken; with 7, 3, 9, 6, 5 the second, whose file was used longest ago.
        if (slot.stamp < oldest->stamp)
            oldest = &slot;
    }
    // The slot is emptied before the open, so after a failed open it is left empty instead of
    // naming a file it no longer holds.
    CloseSlot(*oldest);
    auto failed = std::find(failedPaths.begin(), failedPaths.end(), path);
    if (!oldest->file.Open(path.c_str(), kReadPermission))
    {
        if (failed == failedPaths.end())
        {
            failedPaths.push_back(path);
            FilesInternal::LogError("Could not open file %s for read", path.c_str());
        }
        return nullptr;
    }
    // Forgetting the path here means that a later failure of the same file is logged again.
    if (failed != failedPaths.end())
        failedPaths.erase(failed);
    oldest->path = path;
    oldest->stamp = useCounter;
    return &oldest->file;
}

void AsyncReadManager::Impl::CloseSlot(CachedFile& slot)
{
    if (slot.file.IsOpen())
        slot.file.Close();
    slot.path.clear();
    slot.stamp = 0;
}

namespace
{
// Call with the manager's mutex held. Once the status is stored a caller that
// does not wait may free the request, so only a waiting caller's request (which
// stays alive until it is signalled) is touched after that.
void CompleteLocked(AsyncReadCommand& request, int32_t status)
{
    // Both are read before the status is stored, because the request may be gone right after that.
    bool waiting = request.waiting;
    Semaphore& completion = request.completion;
    request.status = status;
    if (waiting)
        completion.Signal();
}
}

void AsyncReadManager::Impl::Finish(AsyncReadCommand& request, int32_t status)
{
    Mutex::AutoLock lock(mutex);
    CompleteLocked(request, status);
}

AsyncReadManager::AsyncReadManager()
    : m_Impl(MakeUniqueLabelled<Impl>(kMemFile))
{
    m_Impl->queue.reserve(16);
    m_Impl->thread.SetName("AsyncReadManager");
    m_Impl->thread.Run(&Impl::ThreadEntry, m_Impl.Get());
}

AsyncReadManager::~AsyncReadManager()
{
    // The quit flag must be set before the wake signal, or the thread could wake, see no flag and
    // sleep again. A batch already taken is still finished.
    m_Impl->thread.SignalQuit();
    m_Impl->wake.Signal();
    m_Impl->thread.WaitForExit();
    {
        // Nobody will read these any more; a waiter must not hang on them.
        Mutex::AutoLock lock(m_Impl->mutex);
        for (AsyncReadCommand* request : m_Impl->queue)
            CompleteLocked(*request, kAsyncReadFailed);
        m_Impl->queue.clear();
    }
    // The cache may be touched from this thread only because the read thread has exited.
    for (CachedFile& slot : m_Impl->cache)
        m_Impl->CloseSlot(slot);
}

void AsyncReadManager::Request(AsyncReadCommand& request)
{
    {
        Mutex::AutoLock lock(m_Impl->mutex);
        // Set under the mutex before the pointer is queued; otherwise the thread could finish the
        // request first and pending would overwrite its result.
        request.status = kAsyncReadPending;
        request.manager = this;
        m_Impl->queue.push_back(&request);
    }
    m_Impl->wake.Signal();
}

// The request lives on this stack, so the wait is also what keeps it alive until the thread is
// done with it. Never call this on the read thread, which would wait for itself.
void AsyncReadManager::CloseCachedFile(const char* path)
{
    AsyncReadCommand request;
    request.path = path ? path : "";
    request.command = kAsyncReadCommandCloseFile;
    Request(request);
    WaitForAsyncRead(request);
}

void AsyncReadManager::GetCachedPaths(dynamic_array<core_string>& outPaths)
{
    outPaths.clear();
    for (const CachedFile& slot : m_Impl->cache)
    {
        if (slot.stamp != 0)
            outPaths.push_back(slot.path);
    }
}

void WaitForAsyncRead(AsyncReadCommand& request)
{
    if (request.status != kAsyncReadPending || request.manager == nullptr)
        return;
    Mutex& mutex = request.manager->m_Impl->mutex;
    {
        Mutex::AutoLock lock(mutex);
        // Checked again under the mutex that Finish holds: either the status has already changed
        // and no signal will come, or waiting is set in time for the thread to see it and signal.
        if (request.status != kAsyncReadPending)
            return;
        request.waiting = true;
    }
    request.completion.WaitForSignal();
    // Not under the manager's mutex: the request is finished, so the read
    // thread no longer looks at it, and the manager may already be gone.
    request.waiting = false;
}

void CreateAsyncReadManager()
{
    if (gAsyncReadManager == nullptr)
        gAsyncReadManager = VELMO_NEW(AsyncReadManager, kMemFile)();
}

void DestroyAsyncReadManager()
{
    VELMO_DELETE(gAsyncReadManager, kMemFile);
    gAsyncReadManager = nullptr;
}

// Valid only between CreateAsyncReadManager and DestroyAsyncReadManager, as the pointer is not
// checked.
AsyncReadManager& GetAsyncReadManager()
{
    return *gAsyncReadManager;
}
