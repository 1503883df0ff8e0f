#pragma once
// The audio manager's two reusable script float arrays: one for script clip
// readers, one for script filter callbacks, each with its own lock (kit
// threads fill them). Arrays are kept alive by GC handles.
#include <cstddef>
#include <mutex>

#include "Runtime/Scripting/ScriptingTypes.h"

class AudioScriptBuffers
{
public:
    AudioScriptBuffers();
    ~AudioScriptBuffers();
    AudioScriptBuffers(const AudioScriptBuffers&) = delete;
    AudioScriptBuffers& operator=(const AudioScriptBuffers&) = delete;

    // (Re)makes both arrays, under both locks (filter lock first); the
    // handles of the earlier arrays are freed. Nothing without a kit or a
    // script runtime.
    void Allocate();
    // The kept array when it has exactly n elements, else a new one of n
    // holding the first elements of the kept one. The caller holds the lock.
    ScriptingObject* GetFilterArray(size_t n);
    ScriptingObject* GetReaderArray(size_t n);

    std::mutex& GetFilterLock() { return m_FilterLock; }
    std::mutex& GetReaderLock() { return m_ReaderLock; }
    int GetReaderLength() const { return m_ReaderLength; }
    int GetFilterLength() const { return m_FilterLength; }
    ScriptingGCHandle GetReaderHandle() const { return m_ReaderHandle; }

private:
    void FreeHandles();

    ScriptingObject* m_ReaderArray = nullptr;
    ScriptingGCHandle m_ReaderHandle = 0;
    int m_ReaderLength = 0;
    ScriptingObject* m_FilterArray = nullptr;
    ScriptingGCHandle m_FilterHandle = 0;
    int m_FilterLength = 0;
    std::mutex m_FilterLock;
    std::mutex m_ReaderLock;
};
