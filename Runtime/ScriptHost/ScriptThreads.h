#pragma once
// Threads other than the main thread attach themselves to the script runtime
// before they call script code, through one process-wide registry of four
// slots (thread, runtime record, count). A thread beyond the four is refused:
// it gets null and must not call scripts.
#include "Runtime/Scripting/ScriptingTypes.h"

enum { kScriptThreadSlotCount = 4 };

// The calling thread's record (attached on its first call); null when every
// slot belongs to another thread, after logging that.
ScriptingThread* AttachCurrentThreadToScripts(ScriptingDomain* domain);
// True when the calling thread held a slot; the last detach leaves the runtime.
bool DetachCurrentThreadFromScripts();
int GetAttachedScriptThreadCount();

// For native callbacks that may run on any thread: attaches off the main
// thread, detaches on exit when it attached.
class ScriptThreadAttachScope
{
public:
    ScriptThreadAttachScope();
    ~ScriptThreadAttachScope();
    ScriptThreadAttachScope(const ScriptThreadAttachScope&) = delete;
    ScriptThreadAttachScope& operator=(const ScriptThreadAttachScope&) = delete;
    // False when scripts must not be called from here.
    bool CanCallScripts() const { return m_CanCall; }

private:
    bool m_Attached = false;
    bool m_CanCall = false;
};
