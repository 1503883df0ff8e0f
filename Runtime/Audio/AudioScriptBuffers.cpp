/*
 * Keeps two script float arrays, one for clip readers and one for filter callbacks, so that a
 * request of the usual length costs no new managed object. Allocate makes both and holds each by a
 * GC handle; the two getters then share one helper that hands out the kept array or a resized
 * copy. Lengths, arrays and handles are shared state, so callers take the matching lock around a
 * getter, and Allocate takes both.
 */
#include "Runtime/Audio/AudioScriptBuffers.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
ScriptingClass* FloatClass()
{
    ScriptManager* scripts = GetScriptManagerPtr();
    return scripts != nullptr ? scripts->GetCoreClasses().single : nullptr;
}

// A copy made here is not stored and gets no handle, so the kept array stays as it was. With 4096
// kept and 1024 asked, the first 1024 floats are copied.
ScriptingObject* ArrayOf(ScriptingObject* kept, size_t keptLength, size_t n)
{
    if (kept != nullptr && keptLength == n)
        return kept;
    ScriptingClass* floatClass = FloatClass();
    if (floatClass == nullptr)
        return nullptr;
    ScriptingObject* array = scripting::NewManagedArray(floatClass, n);
    if (array != nullptr && kept != nullptr)
    {
        const size_t count = std::min(n, keptLength);
        std::memcpy(scripting::ManagedArrayElementAddress(array, 0, sizeof(float)),
                    scripting::ManagedArrayElementAddress(kept, 0, sizeof(float)), count * sizeof(float));
    }
    return array;
}
}

AudioScriptBuffers::AudioScriptBuffers()
{
    Allocate();
}

AudioScriptBuffers::~AudioScriptBuffers()
{
    // The script manager may go first; the handles live as long as the
    // runtime, whose shutdown counts the ones left.
    if (scripting::IsScriptRuntimeInitialized())
        FreeHandles();
}

// Takes no lock: Allocate calls it with both held. The lengths stay set, which is harmless to
// ArrayOf because it tests the array for null first.
void AudioScriptBuffers::FreeHandles()
{
    if (m_ReaderHandle != 0)
        scripting::FreeGCHandle(m_ReaderHandle);
    if (m_FilterHandle != 0)
        scripting::FreeGCHandle(m_FilterHandle);
    m_ReaderHandle = m_FilterHandle = 0;
    m_ReaderArray = m_FilterArray = nullptr;
}

void AudioScriptBuffers::Allocate()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (IsAudioDisabled() || FloatClass() == nullptr)
        return;
    std::lock_guard<std::mutex> filterLock(m_FilterLock);
    std::lock_guard<std::mutex> readerLock(m_ReaderLock);
    // The arrays of an earlier domain are let go, not leaked.
    FreeHandles();
    m_ReaderLength = 4096;
    m_ReaderArray = scripting::NewManagedArray(FloatClass(), size_t(m_ReaderLength));
    m_ReaderHandle = m_ReaderArray != nullptr ? scripting::NewGCHandle(m_ReaderArray) : 0;
    unsigned bufferLength = 0;
    int outputChannels = 0, maxInputChannels = 0;
    manager->GetFMODSystem()->getDSPBufferSize(&bufferLength, nullptr);
    manager->GetFMODSystem()->getSoftwareFormat(nullptr, nullptr, &outputChannels, &maxInputChannels, nullptr, nullptr);
    // Sized for the wider of output and input: 1024 samples with 2 outputs and 6 inputs give 6144
    // floats.
    m_FilterLength = int(bufferLength) * std::max(outputChannels, maxInputChannels);
    m_FilterArray = scripting::NewManagedArray(FloatClass(), size_t(m_FilterLength));
    m_FilterHandle = m_FilterArray != nullptr ? scripting::NewGCHandle(m_FilterArray) : 0;
}

ScriptingObject* AudioScriptBuffers::GetFilterArray(size_t n)
{
    return ArrayOf(m_FilterArray, size_t(m_FilterLength), n);
}

ScriptingObject* AudioScriptBuffers::GetReaderArray(size_t n)
{
    return ArrayOf(m_ReaderArray, size_t(m_ReaderLength), n);
}
