#pragma once
// Reads byte ranges of files on a thread of its own ("AsyncReadManager").
// Requests are owned by the caller; the manager borrows them while pending,
// reads them in arrival order through a cache of five open files and marks
// each done or failed. A caller that needs the result waits on the request.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Threads/Semaphore.h"

enum AsyncReadStatus : int32_t
{
    kAsyncReadDone = 0,
    kAsyncReadPending = 1,
    kAsyncReadFailed = 2,
    kAsyncReadNotSubmitted = 3,
};

enum AsyncReadCommandKind : int32_t
{
    kAsyncReadCommandRead = 0,
    kAsyncReadCommandCloseFile = 1, // close the cached file of this path
    kAsyncReadCommandCloseAll = 2,  // close every cached file
};

// The caller must not change or free path, offset, size or buffer while the
// request is pending. It may be submitted again once it is not pending.
struct AsyncReadCommand
{
    core_string path;
    uint64_t offset = 0;
    uint64_t size = 0;
    void* buffer = nullptr; // at least size bytes, owned by the caller
    std::atomic<int32_t> status{kAsyncReadNotSubmitted}; // AsyncReadStatus
    int32_t command = kAsyncReadCommandRead;
    uint64_t userValue = 0; // the caller's own; never touched
    std::atomic<bool> waiting{false}; // a caller waits for this request
    Semaphore completion;
    class AsyncReadManager* manager = nullptr; // the one it was last submitted to
};

class AsyncReadManager
{
public:
    enum { kCachedFileCount = 5 };

    AsyncReadManager();
    // Stops the thread; requests still queued end failed and their waiters
    // are woken.
    ~AsyncReadManager();
    AsyncReadManager(const AsyncReadManager&) = delete;
    AsyncReadManager& operator=(const AsyncReadManager&) = delete;

    // Queues the request (status becomes pending) and wakes the thread.
    void Request(AsyncReadCommand& request);
    // Afterwards the manager holds no open file for the path.
    void CloseCachedFile(const char* path);

    // Paths of the cached files, for diagnostics and tests (read-thread
    // state; only meaningful while no request is pending).
    void GetCachedPaths(dynamic_array<core_string>& outPaths);

    struct Impl;

private:
    friend void WaitForAsyncRead(AsyncReadCommand& request);
    UniqueLabelledPtr<Impl> m_Impl;
};

void CreateAsyncReadManager();
void DestroyAsyncReadManager();
AsyncReadManager& GetAsyncReadManager();

// Returns at once unless the request is pending; otherwise waits for it.
void WaitForAsyncRead(AsyncReadCommand& request);
