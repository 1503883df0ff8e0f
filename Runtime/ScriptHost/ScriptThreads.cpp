/*
 * Tracks which threads are attached to the script runtime and counts nested attaches per thread,
 * so the runtime is entered on a thread's first attach and left on its matching last detach. The
 * slot table is shared by the whole process, and RegistryLock guards its reads and writes.
 * ScriptThreadAttachScope wraps the pair: its constructor decides whether scripts may be called,
 * and its destructor undoes an attach it made itself.
 */
#include "Runtime/ScriptHost/ScriptThreads.h"

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// A count of 0 marks the slot free; thread and record have meaning only above that, so count is
// tested before thread.
struct Slot
{
    ThreadID thread;
    ScriptingThread* record;
    int count;
};

// Constant-initialised slots; the lock is made on first use and kept to the end.
Slot g_Slots[kScriptThreadSlotCount] = {};

Mutex& RegistryLock()
{
    static Mutex* lock = new Mutex();
    return *lock;
}
}

ScriptingThread* AttachCurrentThreadToScripts(ScriptingDomain* domain)
{
    const ThreadID self = GetCurrentThreadID();
    Mutex::AutoLock lock(RegistryLock());
    // The search for the thread's own slot comes first, or a nested attach would take a second
    // slot. Two attaches give count 2; the first detach leaves 1 and the record stays in use.
    for (Slot& slot : g_Slots)
        if (slot.count > 0 && pthread_equal(slot.thread, self))
        {
            ++slot.count;
            return slot.record;
        }
    for (Slot& slot : g_Slots)
        if (slot.count == 0)
        {
            slot.thread = self;
            slot.record = scripting::AttachScriptThread(domain);
            slot.count = 1;
            return slot.record;
        }
    ErrorString("A thread could not be attached to the script runtime: every script thread slot is taken; it will not call scripts");
    return nullptr;
}

bool DetachCurrentThreadFromScripts()
{
    const ThreadID self = GetCurrentThreadID();
    Mutex::AutoLock lock(RegistryLock());
    for (Slot& slot : g_Slots)
    {
        if (slot.count == 0 || !pthread_equal(slot.thread, self))
            continue;
        if (--slot.count == 0)
        {
            scripting::DetachScriptThread(slot.record);
            slot = Slot{};
        }
        return true;
    }
    return false;
}

// Counts threads, not attaches: one thread that attached three times adds 1.
int GetAttachedScriptThreadCount()
{
    Mutex::AutoLock lock(RegistryLock());
    int count = 0;
    for (const Slot& slot : g_Slots)
        count += slot.count > 0 ? 1 : 0;
    return count;
}

ScriptThreadAttachScope::ScriptThreadAttachScope()
{
    if (IsMainThread())
    {
        m_CanCall = true;
        return;
    }
    if (!scripting::IsScriptRuntimeInitialized())
        return;
    // A thread the runtime already knows (one that scripts started) stays
    // attached: detaching it here would pull it from under its own script code.
    if (scripting::GetCurrentScriptThread() != nullptr)
    {
        m_CanCall = true;
        return;
    }
    // A refused attach leaves both flags false, so the destructor does not detach.
    m_Attached = AttachCurrentThreadToScripts(scripting::GetScriptDomain()) != nullptr;
    m_CanCall = m_Attached;
}

ScriptThreadAttachScope::~ScriptThreadAttachScope()
{
    if (m_Attached)
        DetachCurrentThreadFromScripts();
}
