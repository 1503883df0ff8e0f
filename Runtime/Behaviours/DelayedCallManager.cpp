/*
 * Keeps callbacks in a map sorted by due time and runs the due ones when the frame loop makes a
 * pass in a matching mode. Scheduling turns flags and delay into a due time from the clocks in the
 * service record; a pass walks from the earliest entry and stops at the first one not yet due.
 * Callbacks can change the map during that walk, so the next position is a member, and calls are
 * erased through Remove, which moves it on. Records are copied out and erased before their
 * callback or clean-up runs.
 */
#include "Runtime/Behaviours/DelayedCallManager.h"

#include <iterator>
#include <limits>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
DelayedCallTimeServices gTimeServices = {};

DelayedCallTime ReadTime()
{
    return gTimeServices.clocks != nullptr ? gTimeServices.clocks() : DelayedCallTime{};
}
}

DelayedCallTimeServices& GetDelayedCallTimeServices()
{
    return gTimeServices;
}

DelayedCallManager::DelayedCallManager(MemoryLabel label)
    : GlobalGameManager(label)
    , m_Calls(CallMap::allocator_type(kMemManager))
{
    // The end iterator of a map stays valid through inserts and erases, so it can stand for having
    // no next position; no removed entry ever equals it.
    m_NextIterator = m_Calls.end();
}

void DelayedCallManager::CleanupBeforeDestroy()
{
    ClearAll();
    Super::CleanupBeforeDestroy();
}

void DelayedCallManager::ClearAll()
{
    // Each call leaves the map before its callback runs, so callbacks may
    // cancel or schedule freely; calls they schedule are cleared as well.
    while (!m_Calls.empty())
    {
        CallMap::iterator first = m_Calls.begin();
        // Copied because Remove frees the entry; the callback and clean-up below work from this
        // copy.
        const CallRecord call = first->second;
        Remove(first);
        if ((call.flags & kDelayedCallRunOnClear) != 0)
        {
            if (Object* object = FindObjectInMap(call.instanceID))
                call.callback(object, call.userData);
        }
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
    m_NextIterator = m_Calls.end();
}

void DelayedCallManager::Schedule(Callback callback, InstanceID instanceID, void* userData, CleanupFunction cleanup,
                                  int flags, float delay, float repeatRate)
{
    const DelayedCallTime time = ReadTime();
    double base = std::numeric_limits<double>::max();
    if ((flags & kDelayedCallFixedStep) != 0)
        base = time.fixedTime;
    // With both bits set the earlier clock counts: at fixed time 1.0 and frame time 0.75, flags 3
    // and delay 0 give 0.75, so the later clock does not hold the call back.
    if ((flags & kDelayedCallAfterUpdate) != 0 && time.frameTime < base)
        base = time.frameTime;
    if ((flags & (kDelayedCallFixedStep | kDelayedCallAfterUpdate)) == 0)
        base = time.activeTime;

    CallRecord call;
    // Scheduled in frame 5 with the flag, the call is passed over until frame 6; -1 sets no limit.
    call.earliestFrame = (flags & kDelayedCallNextFrame) != 0 ? time.frameCount + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeating = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.instanceID = instanceID;
    call.flags = flags;
    // Update raises the counter before it walks, so a call made inside a callback carries the
    // running pass's number and waits for a later pass, even if already due.
    call.schedulingPass = m_PassCounter;
    // A multimap inserts after the calls already due at the same time.
    m_Calls.insert(std::make_pair(base + static_cast<double>(delay), call));
}

void DelayedCallManager::Remove(CallMap::iterator call)
{
    if (call == m_NextIterator)
        ++m_NextIterator;
    m_Calls.erase(call);
}

void DelayedCallManager::Update(int mode)
{
    const DelayedCallTime time = ReadTime();
    const double now = time.activeTime;
    const int32_t pass = ++m_PassCounter;

    CallMap::iterator current = m_Calls.begin();
    while (current != m_Calls.end() && current->first <= now)
    {
        m_NextIterator = std::next(current);
        const CallRecord call = current->second;
        // A skipped call stays in the map, as its mode, pass or frame may match later.
        if ((call.flags & mode) == 0 || call.schedulingPass == pass || call.earliestFrame > time.frameCount)
        {
            current = m_NextIterator;
            continue;
        }

        Object* object = FindObjectInMap(call.instanceID);
        if (object == nullptr)
        {
            Remove(current);
            if (call.cleanup != nullptr)
                call.cleanup(call.userData);
        }
        else if (call.repeating)
        {
            // The copy keeps the old schedulingPass, which lets it run again in this same pass.
            // Due at 0.1 with rate 0.5 and now 2.0, it runs for 0.1, 0.6, 1.1 and 1.6, and the
            // copy due at 2.1 stays.
            CallRecord again = call;
            const double due = current->first + static_cast<double>(call.repeatRate);
            if ((call.flags & kDelayedCallNextFrame) != 0)
                again.earliestFrame = time.frameCount + 1;
            CallMap::iterator inserted = m_Calls.insert(std::make_pair(due, again));
            // A copy due before the next position is visited by this walk, so
            // missed periods are caught up. Only a copy that moved forward
            // qualifies: a rate that does not advance the due time would
            // otherwise run forever.
            if (due > current->first && (m_NextIterator == m_Calls.end() || due < m_NextIterator->first))
                m_NextIterator = inserted;
            // The copy is already in the map when the callback runs, so a callback that cancels
            // its own call removes the copy and no further run follows.
            Remove(current);
            call.callback(object, call.userData);
        }
        else
        {
            Remove(current);
            call.callback(object, call.userData);
            if (call.cleanup != nullptr)
                call.cleanup(call.userData);
        }
        current = m_NextIterator;
    }
    m_NextIterator = m_Calls.end();
}

void DelayedCallManager::CancelCalls(InstanceID instanceID, Callback callback, MatchFunction match, void* matchData)
{
    // Clean-ups run after the walk: one that cancels further calls must not
    // pull the walk's own position away.
    dynamic_array<CallRecord, kMemTempAlloc> removed;
    for (CallMap::iterator call = m_Calls.begin(); call != m_Calls.end();)
    {
        // Taken before the removal, which invalidates call. An Update further up the stack keeps
        // its own position through Remove.
        CallMap::iterator next = std::next(call);
        const CallRecord& record = call->second;
        if (record.instanceID == instanceID && record.callback == callback &&
            (match == nullptr || match(record.userData, matchData)))
        {
            removed.push_back(record);
            Remove(call);
        }
        call = next;
    }
    for (const CallRecord& record : removed)
    {
        if (record.cleanup != nullptr)
            record.cleanup(record.userData);
    }
}

bool DelayedCallManager::HasDelayedCall(InstanceID instanceID, Callback callback, MatchFunction match,
                                        void* matchData) const
{
    for (const auto& entry : m_Calls)
    {
        const CallRecord& record = entry.second;
        if (record.instanceID == instanceID && record.callback == callback &&
            (match == nullptr || match(record.userData, matchData)))
            return true;
    }
    return false;
}

template<class TransferFunction>
void DelayedCallManager::Transfer(TransferFunction& transfer)
{
    // Pending calls are not transferred: they hold raw function and data pointers, which mean
    // nothing outside this process.
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(DelayedCallManager)

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return ObjectCast<DelayedCallManager>(GetManagerFromContext(kDelayedCallManagerSlot));
}

void ScheduleDelayedCall(DelayedCallManager::Callback callback, InstanceID instanceID, void* userData,
                         DelayedCallManager::CleanupFunction cleanup, int flags, float delay, float repeatRate)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
    {
        manager->Schedule(callback, instanceID, userData, cleanup, flags, delay, repeatRate);
        return;
    }
    ErrorString("ScheduleDelayedCall: there is no DelayedCallManager; the call is dropped.");
    if (cleanup != nullptr)
        cleanup(userData);
}

void CallDelayedCalls(int mode)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->Update(mode);
}
