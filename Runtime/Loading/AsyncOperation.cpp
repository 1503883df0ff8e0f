/*
 * Keeps one pending completion callback and the reference count that decides how long an operation
 * lives. Invoking and cancelling both copy the callback's fields to locals and reset them before
 * any outside code runs, so a nested call finds nothing pending and the clean-up cannot run twice.
 */
#include "Runtime/Loading/AsyncOperation.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"

AsyncOperation::AsyncOperation(MemoryLabel label)
    : m_Label(label)
{
}

AsyncOperation::~AsyncOperation()
{
}

void AsyncOperation::SetCompletionCallback(CompletionCallback callback, Object* target, void* userData, CompletionCleanup cleanup)
{
    // Overwrites a pending callback without running its clean-up; to have that run, call
    // CancelCompletionCallback first.
    m_Callback = callback;
    m_Cleanup = cleanup;
    m_UserData = userData;
    m_Target = target != nullptr ? target->GetInstanceID() : 0;
}

void AsyncOperation::InvokeCompletionCallback()
{
    if (m_Callback == nullptr)
        return;
    // Cleared first: the callback may set a new one or release the operation's
    // other holders.
    CompletionCallback callback = m_Callback;
    CompletionCleanup cleanup = m_Cleanup;
    void* userData = m_UserData;
    const InstanceID target = m_Target;
    m_Callback = nullptr;
    m_Cleanup = nullptr;
    m_UserData = nullptr;
    m_Target = 0;
    if (Object* object = DereferenceInstanceID(target))
        callback(object, userData);
    // Runs even when the target is gone, so the user data is released either way.
    if (cleanup != nullptr)
        cleanup(userData);
}

void AsyncOperation::CancelCompletionCallback()
{
    if (m_Callback == nullptr)
        return;
    CompletionCleanup cleanup = m_Cleanup;
    void* userData = m_UserData;
    m_Callback = nullptr;
    m_Cleanup = nullptr;
    m_UserData = nullptr;
    m_Target = 0;
    if (cleanup != nullptr)
        cleanup(userData);
}

void RetainAsyncOperation(AsyncOperation* operation)
{
    if (operation != nullptr)
        operation->m_RefCount.fetch_add(1, std::memory_order_seq_cst);
}

void ReleaseAsyncOperation(AsyncOperation* operation)
{
    if (operation == nullptr)
        return;
    if (operation->m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
    {
        // fetch_sub returns the count before the subtraction, so 1 means the last holder. The
        // label is copied now because members cannot be read after the destructor.
        const MemoryLabel label = operation->m_Label;
        operation->~AsyncOperation();
        DeleteWithLabel(operation, label);
    }
}
