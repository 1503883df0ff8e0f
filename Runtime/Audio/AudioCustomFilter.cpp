/*
 * Runs a script behaviour's audio filter method within the kit's mixing. Each filter owns at most
 * one DSP unit, whose read callback copies the input block into a script array, invokes the method
 * on it and copies the array to the output. Filters link themselves into one process-wide list, so
 * that all units can be released together while the filters live on and make new units on demand.
 * The script host gets at all this through a small module object, installed and removed at the
 * end, which forwards each request to the audio interface.
 */
#include "Runtime/Audio/AudioCustomFilter.h"

#include <cstring>
#include <mutex>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioScriptBuffers.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"
#include "Runtime/ScriptHost/ScriptThreads.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
const char* const kFilterSourcePath = "Runtime/Audio/AudioCustomFilter";

// A macro rather than a function so that __LINE__ gives the line of the failing call. The argument
// is evaluated once, and the local has an unusual name because callers pass a variable called
// result, which a local of the same name would hide.
#define FILTER_LOGGED(text, call)                                                                                   \
    do                                                                                                              \
    {                                                                                                               \
        const AudioKit::Result loggedResult_ = (call);                                                              \
        if (loggedResult_ != AudioKit::OK)                                                                          \
            ErrorStringFormat("%s(%d) : Error executing %s (%s)", kFilterSourcePath, __LINE__, text,                \
                              AudioKit::ResultText(loggedResult_));                                              \
    } while (0)

// Head of a doubly linked list threaded through the filters themselves. It has no lock, so
// creating, destroying and walking filters must not overlap between threads.
AudioCustomFilter* s_Filters = nullptr;

// Marks the callback as running for as long as it is in the script.
struct InCallbackScope
{
    std::atomic<bool>& flag;
    explicit InCallbackScope(std::atomic<bool>& f) : flag(f) { flag.store(true, std::memory_order_release); }
    ~InCallbackScope() { flag.store(false, std::memory_order_release); }
};
} // namespace

// The method and the enabled state are read from the behaviour once, here. The filter goes in at
// the head: with A listed, adding B gives B, then A. It stays listed even when Init makes no unit.
AudioCustomFilter::AudioCustomFilter(ScriptBehaviour& behaviour)
    : m_Behaviour(behaviour)
    , m_Method(behaviour.GetMethodInSlot(kSlotOnAudioFilterRead))
    , m_ScriptEnabled(behaviour.GetEnabled())
{
    m_Next = s_Filters;
    if (m_Next != nullptr)
        m_Next->m_Previous = this;
    s_Filters = this;
    Init();
}

AudioCustomFilter::~AudioCustomFilter()
{
    // The unit goes before anything else, since its user data points at this object. Unlinking
    // follows; a filter without a predecessor is the head, so the head moves on to its successor.
    Cleanup();
    if (m_Previous != nullptr)
        m_Previous->m_Next = m_Next;
    else
        s_Filters = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Previous = m_Previous;
}

// Releases units, not filters. Cleanup leaves the links alone, so the walk can go on from the same
// filter, and GetOrCreateDSP can build a new unit afterwards.
void ReleaseScriptFilterUnits()
{
    for (AudioCustomFilter* filter = s_Filters; filter != nullptr; filter = filter->m_Next)
        filter->Cleanup();
}

void AudioCustomFilter::Init()
{
    // The disabled check comes first because the code below needs a started kit. An existing unit
    // is kept, so repeated calls do not make a second one.
    if (IsAudioDisabled() || m_DSP != nullptr)
        return;
    AudioManager& manager = GetAudioManager();
    // Made here, on the main thread, so the mixing thread only ever reads it.
    manager.GetScriptBuffers();
    AudioKit::DSPDescription description{};
    description.read = &AudioCustomFilter::ReadCallback;
    // The cast to the base comes before the loss of type in void*. FromDSP casts back through the
    // same base; leaving it out on one side could give a wrong address if the base does not sit at
    // the start of the object.
    description.userdata = static_cast<AudioFilterUnit*>(this);
    AudioKit::DSP* dsp = nullptr;
    const AudioKit::Result result = manager.GetFMODSystem()->createDSP(&description, &dsp);
    FILTER_LOGGED("GetAudioManager().GetFMODSystem()->createDSP(&dspdesc, &m_DSP)", result);
    if (result != AudioKit::OK)
        return;
    m_DSP = dsp;
    // A new unit starts bypassed, so the script is not heard until bypass is turned off.
    FILTER_LOGGED("m_DSP->setBypass(true)", m_DSP->setBypass(true));
}

AudioKit::DSP* AudioCustomFilter::GetOrCreateDSP()
{
    if (m_DSP == nullptr)
        Init();
    // Still null when audio is disabled or creation failed; the next call tries again.
    return m_DSP;
}

void AudioCustomFilter::Cleanup()
{
    if (m_DSP == nullptr)
        return;
    // The source is stopped while the unit still exists, and its pointer is dropped so that a
    // later unit does not start out tied to it. Without a unit, Cleanup returns early and touches
    // neither.
    if (playingSource != nullptr)
        playingSource->Stop();
    playingSource = nullptr;
    FILTER_LOGGED("m_DSP->release()", m_DSP->release());
    m_DSP = nullptr;
}

// The casts are unchecked, so the user data must be what Init stored or null.
AudioCustomFilter* AudioCustomFilter::FromDSP(AudioKit::DSP* dsp)
{
    void* data = nullptr;
    if (dsp == nullptr || dsp->getUserData(&data) != AudioKit::OK || data == nullptr)
        return nullptr;
    return static_cast<AudioCustomFilter*>(static_cast<AudioFilterUnit*>(data));
}

AudioKit::Result AudioCustomFilter::ReadCallback(AudioKit::DSPState* state, float* in, float* out, unsigned length,
                                                 int inChannels, int)
{
    AudioCustomFilter* filter = state != nullptr ? FromDSP(state->instance) : nullptr;
    // A disabled behaviour or one without the method leaves the output unwritten and never enters
    // the script.
    if (filter == nullptr || !filter->m_ScriptEnabled.load(std::memory_order_acquire) || filter->m_Method == nullptr)
        return AudioKit::OK;
    InCallbackScope running(filter->m_InCallback);
    ScriptThreadAttachScope attach;
    AudioManager* manager = GetAudioManagerPtr();
    if (!attach.CanCallScripts() || manager == nullptr)
        return AudioKit::OK;
    AudioScriptBuffers& buffers = manager->GetScriptBuffers();
    // The script array is shared, so the lock covers filling it, the script call and the copy back
    // out.
    std::lock_guard<std::mutex> lock(buffers.GetFilterLock());
    // Length counts frames, not floats: 1024 frames of 2 channels make 2048 values.
    const size_t count = size_t(length) * size_t(inChannels);
    ScriptingObject* array = buffers.GetFilterArray(count);
    ScriptingObject* instance = filter->m_Behaviour.GetInstance();
    if (array == nullptr || instance == nullptr)
        return AudioKit::OK;
    // Points into the script array itself, so the script's edits in place are what the final copy
    // reads.
    float* data = static_cast<float*>(scripting::ManagedArrayElementAddress(array, 0, sizeof(float)));
    std::memcpy(data, in, count * sizeof(float));
    ScriptingInvocation invocation(filter->m_Method);
    invocation.object = instance;
    // The invocation does not log; the exception is logged below with the behaviour's ID, and only
    // once.
    invocation.logException = false;
    invocation.arguments.AddArray(array);
    invocation.arguments.AddInt(inChannels);
    invocation.Invoke();
    // A block the script failed on keeps the kit's copy of the input.
    if (invocation.exception != nullptr)
    {
        LogManagedException(invocation.exception, filter->m_Behaviour.GetInstanceID());
        return AudioKit::OK;
    }
    std::memcpy(out, data, count * sizeof(float));
    return AudioKit::OK;
}

// --- The script host's side of the audio module's filter slots

namespace
{
// The script host reaches filters only through the audio module's slots.
class ScriptAudioFilters final : public ScriptAudioModule
{
public:
    // Filters cross this boundary as void*. Without an audio interface, the slots that return
    // something give null and the others do nothing.
    void* CreateScriptFilter(ScriptBehaviour& behaviour) override
    {
        IAudio* audio = GetIAudio();
        return audio != nullptr ? audio->CreateAudioCustomFilter(&behaviour) : nullptr;
    }
    void ReleaseScriptFilter(void* filter) override
    {
        if (IAudio* audio = GetIAudio())
            audio->DestroyAudioCustomFilter(filter);
    }
    void* GetFilterDSP(void* filter) override
    {
        IAudio* audio = GetIAudio();
        return audio != nullptr ? audio->GetOrCreateFilterDSP(filter) : nullptr;
    }
    // Calls GetFilterDSP, where the slot above asks for the variant that may create the unit.
    void* GetFilterDSPSide(void* filter) override
    {
        IAudio* audio = GetIAudio();
        return audio != nullptr ? audio->GetFilterDSP(filter) : nullptr;
    }
    void SetDSPBypass(void* dsp, bool bypass) override
    {
        if (IAudio* audio = GetIAudio())
            audio->SetFilterBypass(dsp, bypass);
    }
};
ScriptAudioFilters s_ScriptAudioFilters;
} // namespace

void InstallScriptAudioFilters()
{
    SetScriptAudioModule(&s_ScriptAudioFilters);
}

void RemoveScriptAudioFilters()
{
    // Clears the slot only while it still holds this object, so a module installed in its place
    // since then is left alone.
    if (GetScriptAudioModule() == &s_ScriptAudioFilters)
        SetScriptAudioModule(nullptr);
}
