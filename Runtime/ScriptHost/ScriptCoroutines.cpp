/*
 * Runs script enumerators as coroutines, one step at a time, on reference-counted records.
 * CreateCoroutine makes a record and runs its first step; Run calls MoveNext, ProcessCurrent reads
 * the yielded value, and ProcessYieldedValue leaves a reference with whatever will resume the
 * record: a delayed call, a web request, an asynchronous operation or another coroutine. Continue,
 * or the end of the awaited coroutine, leads back into Run, and Release tears the record down at
 * count 0. Script handles keep only the memory, and those released off the main thread wait in a
 * locked queue.
 */
#include "Runtime/ScriptHost/ScriptCoroutines.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/WWW/WWW.h"

namespace
{
enum : int
{
    kNextFrameMode = kDelayedCallCoroutineFlags,
    kFixedStepMode = kDelayedCallFixedStep,
    kEndOfFrameMode = kDelayedCallEndOfFrame,
};

// The first field after the object header of the yield and handle classes.
template<class T>
T& FirstField(ScriptingObject* object)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize);
}

struct YieldClasses
{
    ScriptingClass* enumerator = nullptr;
    ScriptingMethod* moveNext = nullptr;
    ScriptingMethod* current = nullptr;
    ScriptingClass* www = nullptr;
    ScriptingClass* asyncOperation = nullptr;
};
YieldClasses g_Yield;

// Refilled after every assembly load.
void FindYieldClasses()
{
    // Each look-up may fail and leave null: IsA then answers false for that class, and without the
    // two enumerator methods CreateCoroutine starts nothing.
    g_Yield.enumerator = scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System.Collections", "IEnumerator");
    g_Yield.moveNext = g_Yield.enumerator != nullptr ? scripting::GetMethodByName(g_Yield.enumerator, "MoveNext", 0) : nullptr;
    g_Yield.current = g_Yield.enumerator != nullptr ? scripting::GetMethodByName(g_Yield.enumerator, "get_Current", 0) : nullptr;
    g_Yield.www = FindEngineManagedClassByName("WWW");
    g_Yield.asyncOperation = FindEngineManagedClassByName("AsyncOperation");
}

void ForgetYieldClasses()
{
    g_Yield = YieldClasses();
}

bool IsA(ScriptingClass* klass, ScriptingClass* base)
{
    return base != nullptr && scripting::ClassIsSubclassOf(klass, base);
}

std::atomic<int> g_LiveRecords{0};

// Handles finalized off the main thread: the records are not locked, so the
// release waits here for the main thread.
std::mutex g_PendingLock;
dynamic_array<Coroutine*, kMemScriptManager> g_PendingReleases;
// Lets the main thread skip the lock when nothing waits. It is written only under the lock, so it
// stays in step with the queue.
std::atomic<bool> g_HasPendingReleases{false};

void FreeRecord(Coroutine* coroutine)
{
    VELMO_DELETE(coroutine, kMemScriptManager);
    --g_LiveRecords;
}

// The handle and the count keep the record alive independently. At count 0 the coroutine is over
// and only the handle held the memory, so it is freed here; otherwise clearing the flag leaves the
// freeing to the last Release.
void ReleaseHandleOnMainThread(Coroutine* coroutine)
{
    if (!coroutine->referencedByHandle)
        return;
    if (coroutine->refCount == 0)
        FreeRecord(coroutine);
    else
        coroutine->referencedByHandle = 0;
}

void Unlink(Coroutine* coroutine)
{
    // The list pointer doubles as the mark for being linked, so a second Unlink does nothing; Stop
    // followed by Release relies on that. Where a neighbour is missing, the list's own first or
    // last pointer is changed instead.
    CoroutineList* list = coroutine->list;
    if (list == nullptr)
        return;
    (coroutine->previous != nullptr ? coroutine->previous->next : list->first) = coroutine->next;
    (coroutine->next != nullptr ? coroutine->next->previous : list->last) = coroutine->previous;
    coroutine->previous = coroutine->next = nullptr;
    coroutine->list = nullptr;
}

void Append(CoroutineList& list, Coroutine* coroutine)
{
    // Expects a record that is in no list, since existing links are overwritten.
    coroutine->list = &list;
    coroutine->previous = list.last;
    coroutine->next = nullptr;
    (list.last != nullptr ? list.last->next : list.first) = coroutine;
    list.last = coroutine;
}

InstanceID ContextOf(const Coroutine& coroutine)
{
    // A stopped coroutine has no behaviour any more and reports 0.
    return coroutine.behaviour != nullptr ? coroutine.behaviour->GetInstanceID() : 0;
}

// The reference this continuation holds was added by the caller. A
// coroutine stopped by script code run while reading its value (a custom
// enumerator's "Current") is not scheduled: the reference goes at once.
void ScheduleContinuation(Coroutine* coroutine, int mode, float delay)
{
    if (coroutine->behaviour == nullptr)
    {
        Coroutine::Release(coroutine);
        return;
    }
    // Release goes along as the clean-up function, which hands the caller's reference over to the
    // delayed call.
    ScheduleDelayedCall(&Coroutine::Continue, coroutine->behaviour->GetInstanceID(), coroutine, &Coroutine::Release, mode, delay, 0.0f);
}

bool StartedMethodNamed(void* callUserData, void* name)
{
    Coroutine* coroutine = static_cast<Coroutine*>(callUserData);
    // Coroutines started from an enumerator have no method and never match a name.
    return coroutine->startedMethod != nullptr &&
           std::strcmp(scripting::GetMethodName(coroutine->startedMethod), static_cast<const char*>(name)) == 0;
}

bool RunsEnumerator(void* callUserData, void* enumerator)
{
    return static_cast<Coroutine*>(callUserData)->enumerator == enumerator;
}

bool IsRecord(void* callUserData, void* record)
{
    return callUserData == record;
}
}

void ProcessPendingCoroutineReleases()
{
    if (!g_HasPendingReleases.load(std::memory_order_acquire))
        return;
    dynamic_array<Coroutine*, kMemScriptManager> pending;
    {
        std::lock_guard<std::mutex> lock(g_PendingLock);
        // Swapped out so that the releases below run without the lock. The flag is cleared inside
        // it, so a handle queued afterwards sets it again.
        pending.swap(g_PendingReleases);
        g_HasPendingReleases.store(false, std::memory_order_release);
    }
    for (Coroutine* coroutine : pending)
        ReleaseHandleOnMainThread(coroutine);
}

int GetLiveCoroutineRecordCount()
{
    return g_LiveRecords.load();
}

void Coroutine::Run(Coroutine* coroutine)
{
    // Run's own reference keeps the record readable while the script code may stop this very
    // coroutine.
    ++coroutine->refCount;
    ScriptingInvocation step(coroutine->moveNext);
    step.object = coroutine->enumerator;
    step.objectInstanceIDContextForException = ContextOf(*coroutine);
    const bool more = step.InvokeBoolean();
    // After an exception nothing is scheduled, so the coroutine ends when its remaining holders
    // let go; Release then drops a waiter without resuming it.
    const bool threw = step.exception != nullptr;
    // Read before Release, because the record may not exist afterwards. In a first step it is
    // typically 2: one reference of CreateCoroutine and one of Run.
    const int count = coroutine->refCount;
    Release(coroutine);
    // Count 1: every other holder let go during the step (stopped, or the
    // behaviour destroyed); the record is gone.
    if (count == 1 || threw)
        return;
    if (!more)
    {
        if (Coroutine* waiter = coroutine->continuation)
        {
            // Both ends of the link are cut before the waiter runs, since its next step may begin
            // another wait, and since the final Release of this record would otherwise drop the
            // waiter a second time.
            waiter->waitingFor = nullptr;
            coroutine->continuation = nullptr;
            // A stopped waiter is not run, but the link's reference is released all the same. That
            // release comes after Run, so the waiter stays alive during its step.
            if (waiter->behaviour != nullptr)
                Run(waiter);
            Release(waiter);
        }
        return;
    }
    // A step can stop its own coroutine; its yielded value is then not read.
    if (coroutine->behaviour != nullptr)
        coroutine->ProcessCurrent();
}

void Coroutine::ProcessCurrent()
{
    ScriptingInvocation read(current);
    read.object = enumerator;
    read.objectInstanceIDContextForException = ContextOf(*this);
    ScriptingObject* value = read.Invoke();
    // As with a throwing step, no reference is taken and nothing will resume the coroutine.
    if (read.exception != nullptr)
        return;
    if (value == nullptr)
    {
        // A yielded null waits for the next frame. The reference is added first because
        // ScheduleContinuation either passes it on or releases it.
        ++refCount;
        ScheduleContinuation(this, kNextFrameMode, 0.0f);
        return;
    }
    ProcessYieldedValue(value);
}

// Each branch that waits adds one reference for whatever resumes the coroutine; a return without
// one lets it end, except for an awaited coroutine that is already done, where the next step runs
// at once. The tests run in order, so a value that fits several classes is handled by the first.
void Coroutine::ProcessYieldedValue(ScriptingObject* value)
{
    // Stopped while its value was read: nothing more to schedule.
    if (behaviour == nullptr)
        return;
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    ScriptingClass* klass = scripting::GetObjectClass(value);
    if (IsA(klass, common.waitForSeconds))
    {
        ++refCount;
        // The waiting time is the object's first field: 2.5 there becomes a delay of 2.5.
        ScheduleContinuation(this, kNextFrameMode, FirstField<float>(value));
        return;
    }
    if (IsA(klass, common.waitForFixedUpdate))
    {
        ++refCount;
        ScheduleContinuation(this, kFixedStepMode, 0.0f);
        return;
    }
    if (IsA(klass, common.waitForEndOfFrame))
    {
        ++refCount;
        ScheduleContinuation(this, kEndOfFrameMode, -1.0f);
        return;
    }
    if (IsA(klass, g_Yield.enumerator))
    {
        // The reference belongs to the link, or to the next-frame call.
        ++refCount;
        // Creating the nested coroutine also runs its first step. If it ends in that step, null
        // comes back and there is nothing to wait for, so this one goes on in the next frame;
        // otherwise the reference stays with the link, and the nested coroutine's end resumes this
        // one.
        if (Coroutine* nested = behaviour->CreateCoroutine(value, nullptr))
        {
            nested->continuation = this;
            waitingFor = nested;
            return;
        }
        ScheduleContinuation(this, kNextFrameMode, 0.0f);
        return;
    }
    if (IsA(klass, common.coroutine))
    {
        Coroutine* awaited = FirstField<Coroutine*>(value);
        // A handle keeps the record of a finished coroutine readable. The wait is already over, so
        // the next step runs immediately and not in the next frame.
        if (awaited != nullptr && awaited->done)
        {
            Continue(behaviour, this);
            return;
        }
        // A record has room for one continuation. A second waiter takes no reference and is not
        // scheduled, so it goes no further.
        if (awaited != nullptr && awaited->continuation != nullptr)
        {
            LogStringObject("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!",
                            ContextOf(*this));
            return;
        }
        ++refCount;
        if (awaited == nullptr)
        {
            ScheduleContinuation(this, kNextFrameMode, 0.0f);
            return;
        }
        awaited->continuation = this;
        waitingFor = awaited;
        return;
    }
    if (IsA(klass, g_Yield.www))
    {
        WWW* request = FirstField<WWW*>(value);
        // Without a native request nothing is scheduled, and the coroutine goes no further.
        if (request == nullptr)
            return;
        ++refCount;
        WWW::CallWhenDone(request, &Continue, behaviour, this, &Release);
        return;
    }
    if (IsA(klass, g_Yield.asyncOperation))
    {
        ++refCount;
        AsyncOperation* operation = FirstField<AsyncOperation*>(value);
        // Only an unfinished operation with a free callback is waited for. A null or finished one,
        // or one that already has a callback (after an error message), falls through to the next
        // frame.
        if (operation != nullptr && !operation->IsDone())
        {
            if (!operation->HasCompletionCallback())
            {
                operation->SetCompletionCallback(&Continue, behaviour, this, &Release);
                // The operation of an earlier wait stays retained until it is replaced here or the
                // record is torn down.
                if (asyncOperation != nullptr)
                    ReleaseAsyncOperation(asyncOperation);
                RetainAsyncOperation(operation);
                asyncOperation = operation;
                return;
            }
            ErrorString("This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be "
                        "yielded once.");
        }
        ScheduleContinuation(this, kNextFrameMode, 0.0f);
        return;
    }
    // Any other object counts like null and waits one frame.
    ++refCount;
    ScheduleContinuation(this, kNextFrameMode, 0.0f);
}

void Coroutine::Continue(Object* object, void* userData)
{
    ProcessPendingCoroutineReleases();
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    // Stopping clears the record's behaviour, so a resumption that still arrives fails this
    // comparison and runs no step.
    if (object == nullptr || object != coroutine->behaviour)
    {
        ErrorString("Coroutine continue failure");
        return;
    }
    Run(coroutine);
}

void Coroutine::Release(void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    if (--coroutine->refCount > 0)
        return;
    coroutine->done = 1;
    // A waiter still linked here was not resumed by Run, for example because this coroutine was
    // stopped or threw. It loses the link's reference without being run. The pointer is cleared
    // first, because the waiter's own teardown reaches back to this record through waitingFor.
    if (Coroutine* waiter = coroutine->continuation)
    {
        coroutine->continuation = nullptr;
        Release(waiter);
    }
    if (Coroutine* awaited = coroutine->waitingFor)
    {
        // Keeps the awaited coroutine from resuming a record that is about to go.
        awaited->continuation = nullptr;
        coroutine->waitingFor = nullptr;
    }
    Unlink(coroutine);
    if (AsyncOperation* operation = coroutine->asyncOperation)
    {
        // Clears the callback without running its clean-up (this release).
        operation->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
        coroutine->asyncOperation = nullptr;
        ReleaseAsyncOperation(operation);
    }
    if (coroutine->enumeratorHandle != 0)
    {
        scripting::FreeGCHandle(coroutine->enumeratorHandle);
        coroutine->enumeratorHandle = 0;
    }
    // While a handle exists the record outlives the coroutine, so that a later yield on the handle
    // can still read done; ReleaseHandleOnMainThread frees it then.
    if (!coroutine->referencedByHandle)
        FreeRecord(coroutine);
}

// Marks the coroutine as stopped by clearing its behaviour, which Run, ProcessYieldedValue and
// Continue test. Delayed calls are not touched here; the stopping methods of the behaviour cancel
// those first. A wait on another coroutine ends by cutting the link both ways and releasing the
// reference it held, which may free the record.
void Coroutine::Stop(Coroutine* coroutine)
{
    Unlink(coroutine);
    coroutine->behaviour = nullptr;
    if (Coroutine* awaited = coroutine->waitingFor)
    {
        awaited->continuation = nullptr;
        coroutine->waitingFor = nullptr;
        Release(coroutine);
    }
    else if (coroutine->asyncOperation != nullptr)
        Release(coroutine);
}

void Coroutine::ReleaseCoroutine(Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    if (!IsMainThread())
    {
        std::lock_guard<std::mutex> lock(g_PendingLock);
        g_PendingReleases.push_back(coroutine);
        g_HasPendingReleases.store(true, std::memory_order_release);
        return;
    }
    ReleaseHandleOnMainThread(coroutine);
}

// A coroutine that ended in its first step gets no handle, since CreateCoroutine answers null for
// it. The handle is noted as a flag and not in the count: it keeps the memory, not the coroutine.
// The flag is set only once the script object exists, so a failed allocation leaves the record to
// its references.
ScriptingObject* MakeCoroutineHandle(Coroutine* coroutine)
{
    ScriptingClass* klass = GetCommonScriptingClasses().coroutine;
    if (coroutine == nullptr || klass == nullptr)
        return nullptr;
    ScriptingObject* handle = scripting::NewManagedObject(klass);
    if (handle == nullptr)
        return nullptr;
    coroutine->referencedByHandle = 1;
    FirstField<Coroutine*>(handle) = coroutine;
    return handle;
}

Coroutine* GetCoroutineFromHandle(ScriptingObject* handle)
{
    return handle != nullptr ? FirstField<Coroutine*>(handle) : nullptr;
}

// --- The behaviour's side

Coroutine* ScriptBehaviour::CreateCoroutine(ScriptingObject* enumerator, ScriptingMethod* startedMethod)
{
    ProcessPendingCoroutineReleases();
    ScriptingMethod* moveNext = nullptr;
    ScriptingMethod* current = nullptr;
    if (enumerator != nullptr && g_Yield.moveNext != nullptr && g_Yield.current != nullptr)
    {
        // Resolves the enumerator's own implementations of the two interface methods once; later
        // steps use the stored ones.
        moveNext = scripting::GetVirtualMethodOverride(enumerator, g_Yield.moveNext);
        current = scripting::GetVirtualMethodOverride(enumerator, g_Yield.current);
    }
    if (moveNext == nullptr || current == nullptr)
    {
        if (startedMethod != nullptr)
            LogStringObjectFormat(GetInstanceID(), "Coroutine '%s' couldn't be started!", scripting::GetMethodName(startedMethod));
        else
            LogStringObject("Coroutine couldn't be started!", GetInstanceID());
        return nullptr;
    }
    Coroutine* coroutine = VELMO_NEW(Coroutine, kMemScriptManager)();
    ++g_LiveRecords;
    coroutine->enumerator = enumerator;
    // The raw pointer above does not keep the script object alive; this handle does, until Release
    // frees it.
    coroutine->enumeratorHandle = scripting::NewGCHandle(enumerator);
    coroutine->startedMethod = startedMethod;
    coroutine->moveNext = moveNext;
    coroutine->current = current;
    coroutine->behaviour = this;
    // The creator's reference. A first step that yields null takes the count to 2 in Run, back to
    // 1, then to 2 for the delayed call, so 2 is read below and the record is returned. A first
    // step that ends the enumerator leaves 1, and the Release below tears the record down.
    coroutine->refCount = 1;
    Append(m_ActiveCoroutines, coroutine);

    Coroutine::Run(coroutine);
    const int count = coroutine->refCount;
    Coroutine::Release(coroutine);
    // Decided on the saved count, as the record may be gone after Release.
    return count < 2 ? nullptr : coroutine;
}

namespace
{
bool ActiveInHierarchy(ScriptBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}
}

ScriptingObject* ScriptBehaviour::StartCoroutine(ScriptingObject* enumerator)
{
    if (!ActiveInHierarchy(*this))
    {
        ErrorStringObjectFormat(GetInstanceID(), "Coroutine couldn't be started because the the game object '%s' is inactive!", GetName());
        return nullptr;
    }
    return MakeCoroutineHandle(CreateCoroutine(enumerator, nullptr));
}

ScriptingObject* ScriptBehaviour::StartCoroutine(const char* methodName, ScriptingObject* argument)
{
    if (!ActiveInHierarchy(*this))
    {
        ErrorStringObjectFormat(GetInstanceID(), "Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", methodName,
                                GetName());
        return nullptr;
    }
    ScriptingMethod* method = FindMethodByName(methodName);
    if (method == nullptr)
    {
        ErrorStringObjectFormat(GetInstanceID(), "Coroutine '%s' couldn't be started!", methodName);
        return nullptr;
    }
    return MakeCoroutineHandle(CallMethodOrCoroutine(*this, method, argument));
}

void ScriptBehaviour::StopCoroutine(const char* methodName)
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelCalls(GetInstanceID(), &Coroutine::Continue, &StartedMethodNamed, const_cast<char*>(methodName));
    for (Coroutine* coroutine = m_ActiveCoroutines.first; coroutine != nullptr; coroutine = coroutine->next)
        if (StartedMethodNamed(coroutine, const_cast<char*>(methodName)))
        {
            // Stop may free the record, so the loop must not go on to read its next pointer.
            Coroutine::Stop(coroutine);
            return;
        }
}

void ScriptBehaviour::StopCoroutineViaEnumerator(ScriptingObject* enumerator)
{
    if (enumerator == nullptr)
        return;
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelCalls(GetInstanceID(), &Coroutine::Continue, &RunsEnumerator, enumerator);
    for (Coroutine* coroutine = m_ActiveCoroutines.first; coroutine != nullptr; coroutine = coroutine->next)
        if (coroutine->enumerator == enumerator)
        {
            Coroutine::Stop(coroutine);
            return;
        }
}

void ScriptBehaviour::StopCoroutineByHandle(Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelCalls(GetInstanceID(), &Coroutine::Continue, &IsRecord, coroutine);
    Coroutine::Stop(coroutine);
}

void ScriptBehaviour::StopAllCoroutines()
{
    if (m_ActiveCoroutines.IsEmpty())
        return;
    // Web-request waits are not delayed calls here; a stopped one finds no
    // behaviour when its request completes.
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelCalls(GetInstanceID(), &Coroutine::Continue);
    // Stop unlinks the record, so every pass shortens the list. The loop starts from the first
    // again because one Stop can also tear down other records, such as a waiter.
    while (!m_ActiveCoroutines.IsEmpty())
        Coroutine::Stop(m_ActiveCoroutines.first);
}

// --- Internal calls

namespace
{
// A null or dead object raises the null exception, a live object of another type an argument
// exception with the given text; both answer null.
ScriptBehaviour* CoroutineOwner(ScriptingObject* self, const char* misuse)
{
    Object* object = GetCachedPtrFromScriptingObject(self);
    if (object == nullptr)
    {
        RaiseNullObjectException(self);
        return nullptr;
    }
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(object);
    if (behaviour == nullptr)
        RaiseArgumentException("%s", misuse);
    return behaviour;
}

const char* const kStartMisuse = "Coroutines can only be started from a ScriptBehaviour";
const char* const kStopMisuse = "Coroutines can only be stopped on a ScriptBehaviour";

ScriptingObject* StartCoroutine_Auto(ScriptingObject* self, ScriptingObject* routine)
{
    if (RequireNonNullPointer(routine) == nullptr)
        return nullptr;
    ScriptBehaviour* behaviour = CoroutineOwner(self, kStartMisuse);
    return behaviour != nullptr ? behaviour->StartCoroutine(routine) : nullptr;
}

ScriptingObject* StartCoroutineByName(ScriptingObject* self, ScriptingObject* methodName, ScriptingObject* value)
{
    if (RequireNonNullPointer(methodName) == nullptr)
        return nullptr;
    ScriptBehaviour* behaviour = CoroutineOwner(self, kStartMisuse);
    return behaviour != nullptr ? behaviour->StartCoroutine(scripting::ManagedStringToString(methodName).c_str(), value) : nullptr;
}

void StopCoroutineByName(ScriptingObject* self, ScriptingObject* methodName)
{
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(GetCachedPtrFromScriptingObject(self));
    if (behaviour == nullptr)
    {
        RaiseNullObjectException(self);
        return;
    }
    behaviour->StopCoroutine(scripting::ManagedStringToString(methodName).c_str());
}

void StopCoroutineViaEnumerator_Auto(ScriptingObject* self, ScriptingObject* routine)
{
    if (RequireNonNullPointer(routine) == nullptr)
        return;
    if (ScriptBehaviour* behaviour = CoroutineOwner(self, kStopMisuse))
        behaviour->StopCoroutineViaEnumerator(routine);
}

void StopCoroutine_Auto(ScriptingObject* self, ScriptingObject* routine)
{
    // A null handle and a handle without a record both give null here, so one check covers them.
    Coroutine* coroutine = static_cast<Coroutine*>(RequireNonNullPointer(GetCoroutineFromHandle(routine)));
    if (coroutine == nullptr)
        return;
    if (ScriptBehaviour* behaviour = CoroutineOwner(self, kStopMisuse))
        behaviour->StopCoroutineByHandle(coroutine);
}

void StopAllCoroutinesCall(ScriptingObject* self)
{
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(GetCachedPtrFromScriptingObject(self));
    if (behaviour == nullptr)
    {
        RaiseNullObjectException(self);
        return;
    }
    behaviour->StopAllCoroutines();
}

// Called by the handle's finaliser on the collector's thread: the record is
// only queued there and freed on the main thread.
void ReleaseCoroutineCall(ScriptingObject* handle)
{
    Coroutine::ReleaseCoroutine(GetCoroutineFromHandle(handle));
}

bool GetUseGUILayout(ScriptingObject* self)
{
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(GetCachedPtrFromScriptingObject(self));
    if (behaviour == nullptr)
    {
        RaiseNullObjectException(self);
        return false;
    }
    return behaviour->GetUseGUILayout();
}

void SetUseGUILayout(ScriptingObject* self, ScriptingBool use)
{
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(GetCachedPtrFromScriptingObject(self));
    if (behaviour == nullptr)
    {
        RaiseNullObjectException(self);
        return;
    }
    behaviour->SetUseGUILayout(use != 0);
}
}

void RegisterCoroutineInternalCalls()
{
    // The class callbacks are registered once, however often this function is called; the internal
    // calls below are registered each time.
    static bool s_LookupsRegistered = false;
    if (!s_LookupsRegistered)
    {
        RegisterScriptingClassCallbacks(&FindYieldClasses, &ForgetYieldClasses);
        s_LookupsRegistered = true;
    }
    struct Entry
    {
        const char* name;
        const void* function;
    };
    static const Entry kCalls[] = {
        {"VelmoEngine.ScriptBehaviour::StartCoroutine_Auto", reinterpret_cast<const void*>(&StartCoroutine_Auto)},
        {"VelmoEngine.ScriptBehaviour::StartCoroutine", reinterpret_cast<const void*>(&StartCoroutineByName)},
        {"VelmoEngine.ScriptBehaviour::StopCoroutine", reinterpret_cast<const void*>(&StopCoroutineByName)},
        {"VelmoEngine.ScriptBehaviour::StopCoroutineViaEnumerator_Auto", reinterpret_cast<const void*>(&StopCoroutineViaEnumerator_Auto)},
        {"VelmoEngine.ScriptBehaviour::StopCoroutine_Auto", reinterpret_cast<const void*>(&StopCoroutine_Auto)},
        {"VelmoEngine.ScriptBehaviour::StopAllCoroutines", reinterpret_cast<const void*>(&StopAllCoroutinesCall)},
        {"VelmoEngine.ScriptBehaviour::get_useGUILayout", reinterpret_cast<const void*>(&GetUseGUILayout)},
        {"VelmoEngine.ScriptBehaviour::set_useGUILayout", reinterpret_cast<const void*>(&SetUseGUILayout)},
        {"VelmoEngine.Coroutine::ReleaseCoroutine", reinterpret_cast<const void*>(&ReleaseCoroutineCall)},
    };
    for (const Entry& entry : kCalls)
        scripting::RegisterInternalCall(entry.name, entry.function);
}

ScriptingClass* GetCoroutineEnumeratorClass()
{
    return g_Yield.enumerator;
}
