#pragma once
// The base of every piece of background work that finishes later (scene and
// asset loads, asset-bundle loads, unloading unused assets). Reference
// counted so that its creator, the loading queue, a script handle and a
// waiting coroutine hold it independently; the last release destroys it.
//
// The completion callback is set, run and cancelled on the main thread only;
// it runs at most once.
#include <atomic>
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"

class AsyncOperation
{
public:
    typedef void (*CompletionCallback)(Object* target, void* userData);
    typedef void (*CompletionCleanup)(void* userData);

    // Reference count 1, no callback. label is the memory the operation was
    // allocated with (VELMO_NEW); the last release frees it there.
    explicit AsyncOperation(MemoryLabel label);
    virtual ~AsyncOperation();
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    virtual bool IsDone() const = 0;
    // 0 to 1.
    virtual float GetProgress() const = 0;
    virtual int GetPriority() const { return 0; }
    virtual void SetPriority(int) {}
    virtual bool GetAllowSceneActivation() const { return true; }
    virtual void SetAllowSceneActivation(bool) {}

    // Stores the callback, the target (kept as its instance ID; null for
    // none), the user data and the clean-up. All nulls clear a pending
    // callback without running anything.
    void SetCompletionCallback(CompletionCallback callback, Object* target, void* userData, CompletionCleanup cleanup);
    // When a callback is pending: runs it with the target, when the target
    // still exists, then the clean-up; clears it.
    void InvokeCompletionCallback();
    // When a callback is pending: runs only the clean-up; clears it.
    void CancelCompletionCallback();
    bool HasCompletionCallback() const { return m_Callback != nullptr; }

    int GetReferenceCount() const { return m_RefCount.load(std::memory_order_relaxed); }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

private:
    friend void RetainAsyncOperation(AsyncOperation* operation);
    friend void ReleaseAsyncOperation(AsyncOperation* operation);

    std::atomic<int32_t> m_RefCount{1};
    CompletionCallback m_Callback = nullptr;
    CompletionCleanup m_Cleanup = nullptr;
    void* m_UserData = nullptr;
    InstanceID m_Target = 0;
    MemoryLabel m_Label;
};

// Atomic with full barriers, from any thread. Null does nothing.
void RetainAsyncOperation(AsyncOperation* operation);
// The last release destroys the operation and frees its memory.
void ReleaseAsyncOperation(AsyncOperation* operation);
