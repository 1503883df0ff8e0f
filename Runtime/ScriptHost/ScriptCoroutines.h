#pragma once
// Coroutines: a script enumerator a script behaviour runs step by step across
// frames. Each step calls "MoveNext" then "get_Current"; the yielded value
// decides when the next step runs (next frame, after seconds, after the next
// fixed step, at the end of the frame, when another coroutine, a web request
// or an asynchronous operation finishes). Waits go through the delayed-call
// manager by the behaviour's instance ID, so a destroyed behaviour's
// continuations only run their clean-up.
//
// References: one for the creation step while it runs, one for a step being
// run, one per pending continuation and one for the link by which another
// coroutine waits for this one. The behaviour's list holds none. A record
// whose script handle still exists stays allocated until the handle is
// finalized. Main thread only, except Coroutine::ReleaseCoroutine, which the
// handle's finalizer calls on the runtime's finalizer thread: it is posted to
// the main thread.
#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

class AsyncOperation;
class Object;
class ScriptBehaviour;
struct CoroutineList;

struct Coroutine
{
    Coroutine* previous = nullptr;
    Coroutine* next = nullptr;
    CoroutineList* list = nullptr; // the list holding it, or null when unlinked
    ScriptingObject* enumerator = nullptr;
    ScriptingGCHandle enumeratorHandle = 0;
    ScriptingMethod* startedMethod = nullptr;
    ScriptingMethod* moveNext = nullptr;
    ScriptingMethod* current = nullptr;
    ScriptBehaviour* behaviour = nullptr; // null once stopped
    int32_t refCount = 0;
    int32_t referencedByHandle = 0;
    uint8_t done = 0;
    Coroutine* continuation = nullptr; // the one coroutine waiting for this one
    Coroutine* waitingFor = nullptr;
    AsyncOperation* asyncOperation = nullptr; // counted reference

    // One step; may free the record.
    static void Run(Coroutine* coroutine);
    // The callback of every continuation (object: the behaviour passed back).
    static void Continue(Object* object, void* coroutine);
    // Drops one reference; the last tears the record down.
    static void Release(void* coroutine);
    static void Stop(Coroutine* coroutine);
    // The script handle is being finalized; any thread.
    static void ReleaseCoroutine(Coroutine* coroutine);

    void ProcessCurrent();
    void ProcessYieldedValue(ScriptingObject* value);
};

// Null for null; else a new script "Coroutine" object pointing at the record.
ScriptingObject* MakeCoroutineHandle(Coroutine* coroutine);
// The record a script "Coroutine" object points at, or null.
Coroutine* GetCoroutineFromHandle(ScriptingObject* handle);

// Frees the records whose handles were finalized off the main thread. Main
// thread; the coroutine operations call it themselves.
void ProcessPendingCoroutineReleases();
// Records allocated and not freed yet (leak checks).
int GetLiveCoroutineRecordCount();

// The internal calls of "VelmoEngine.ScriptBehaviour" and "VelmoEngine.Coroutine".
void RegisterCoroutineInternalCalls();

// The core class IEnumerator (null before the runtime's assemblies load).
ScriptingClass* GetCoroutineEnumeratorClass();
