/*
 * Turns effect definitions into kit unit descriptions and forwards the kit's unit callbacks to the
 * definition's own. A wrapper builds one reference-counted description; each unit made from it
 * gets a state that travels as the unit's user data and holds a reference, so the description
 * outlives the wrapper while units remain. The kit calls a forwarder, which fetches the state,
 * calls the definition's callback if there is one and maps its answer to a kit result. Tracked
 * states also sit in a ring that the wrapper's destructor empties. The list of native libraries at
 * the end is independent of this.
 */
#include "Runtime/Audio/AudioEffects.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kHostVersion = 0x10300;
// The part of EffectState that a definition's callbacks may see; the ring links, description and
// unit lie after it.
constexpr uint32_t kStateRecordSize = 80;
// Room for 38 floats: two 4x4 matrices take the first 32, and the last 6 start at zero.
constexpr size_t kSpatializerDataSize = 152;

// Callbacks answer zero for success; any other number becomes the same kit error, so the exact
// code is lost here.
AudioKit::Result ToKitResult(int answer)
{
    return answer == 0 ? AudioKit::OK : AudioKit::ERR_UNSUPPORTED;
}

void Retain(EffectDescriptionRecord* record)
{
    record->references.fetch_add(1, std::memory_order_relaxed);
}

// Drops one reference; the last one frees the record. Wrapper and states may let go in any order.
void Release(EffectDescriptionRecord* record)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
    // Acquire-release ordering makes the other holders' writes visible before the deletes.
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // These texts come from strdup, hence free and not delete. The count is zero whenever the
    // tables are null, so the loop is then skipped.
    for (uint32_t i = 0; i < record->definition.parameterCount; ++i)
        std::free(const_cast<char*>(record->kitParameters[i].description));
    delete[] record->kitParameters;
    delete[] record->parameters;
    delete record;
}

// Copies the shared host record into the state, so that callbacks read plain fields. Without a
// host the fields keep their values.
void RefreshFromHost(EffectState& state)
{
    if (state.host == nullptr)
        return;
    // The main thread may set other bits of the word meanwhile (a mixer's mute): keep them.
    const uint32_t host = state.host->flags.load(std::memory_order_relaxed) & 3u;
    // The field is a plain integer because plug-ins see the struct, so atomic access is layered on
    // it here.
    std::atomic_ref<uint32_t> flags(state.flags);
    uint32_t seen = flags.load(std::memory_order_relaxed);
    // Replaces bits 0 and 1 and retries if another thread changed the word; a failed exchange
    // reloads seen. With flags 9 (binary 1001) and host 2 (10), the result is 10 (1010): bit 3
    // survives.
    while ((seen & 3u) != host && !flags.compare_exchange_weak(seen, (seen & ~3u) | host, std::memory_order_relaxed))
    {
    }
    state.currentTick = state.host->dspTick.load(std::memory_order_relaxed);
    state.sampleRate = state.host->sampleRate.load(std::memory_order_relaxed);
    state.bufferLength = state.host->bufferLength.load(std::memory_order_relaxed);
}

// Takes the state out of its wrapper's ring. Null links mean it was not tracked or has already
// been unlinked, so a second call does nothing.
void Unlink(EffectState& state)
{
    if (state.ringNext == nullptr)
        return;
    state.ringPrevious->ringNext = state.ringNext;
    state.ringNext->ringPrevious = state.ringPrevious;
    state.ringPrevious = state.ringNext = nullptr;
}

// Ends a state that has no unit any more. Releasing the description may delete it, so callers must
// be done with the definition by now.
void FreeState(EffectState* state)
{
    Unlink(*state);
    std::free(state->spatializerData);
    if (state->description != nullptr)
        Release(state->description);
    delete state;
}

// Every forwarder finds its state through the unit's user data.
AudioKit::Result FetchState(AudioKit::DSPState* kitState, EffectState*& state)
{
    void* userData = nullptr;
    // The state stays unset on failure, so forwarders return before touching it. Null user data,
    // as ForwardRelease leaves it, counts as an invalid handle.
    const AudioKit::Result result = kitState->instance->getUserData(&userData);
    if (result != AudioKit::OK)
        return result;
    state = static_cast<EffectState*>(userData);
    return state != nullptr ? AudioKit::OK : AudioKit::ERR_INVALID_HANDLE;
}

AudioKit::Result ForwardCreate(AudioKit::DSPState* kitState)
{
    EffectState* state = nullptr;
    if (const AudioKit::Result result = FetchState(kitState, state); result != AudioKit::OK)
        return result;
    // Done before the create callback, so that it already sees the sample rate and buffer length.
    RefreshFromHost(*state);
    const EffectDefinition& definition = state->description->definition;
    if ((definition.flags & kEffectSpatializer) != 0 && state->spatializerData == nullptr)
    {
        // Allocated with calloc to match the free in FreeState, and zeroed so that just the
        // diagonals need writing.
        float* data = static_cast<float*>(std::calloc(1, kSpatializerDataSize));
        // Sets two identity matrices: i * 5 steps down the diagonal of a 4x4 matrix, giving floats
        // 0, 5, 10, 15 and, for the second, 16, 21, 26, 31.
        for (int m = 0; m < 2; ++m)
            for (int i = 0; i < 4; ++i)
                data[m * 16 + i * 5] = 1.0f;
        state->spatializerData = data;
    }
    int answer = definition.create != nullptr ? definition.create(state) : 0;
    kitState->plugindata = state;
    return ToKitResult(answer);
}

// Ends the unit's state, whether the wrapper's destructor or another owner released the unit.
AudioKit::Result ForwardRelease(AudioKit::DSPState* kitState)
{
    EffectState* state = nullptr;
    if (const AudioKit::Result result = FetchState(kitState, state); result != AudioKit::OK)
        return result;
    // Detached first, so that a later callback on this unit gets an error and not a freed state.
    kitState->instance->setUserData(nullptr);
    const EffectDefinition& definition = state->description->definition;
    // The answer is kept in a local because FreeState destroys the state and perhaps the
    // definition too.
    const int answer = definition.release != nullptr ? definition.release(state) : 0;
    FreeState(state);
    return ToKitResult(answer);
}

AudioKit::Result ForwardReset(AudioKit::DSPState* kitState)
{
    EffectState* state = nullptr;
    if (const AudioKit::Result result = FetchState(kitState, state); result != AudioKit::OK)
        return result;
    const EffectDefinition& definition = state->description->definition;
    // A missing callback counts as success, as in the other forwarders.
    return ToKitResult(definition.reset != nullptr ? definition.reset(state) : 0);
}

AudioKit::Result ForwardSetPosition(AudioKit::DSPState* kitState, unsigned position)
{
    EffectState* state = nullptr;
    if (const AudioKit::Result result = FetchState(kitState, state); result != AudioKit::OK)
        return result;
    const EffectDefinition& definition = state->description->definition;
    return ToKitResult(definition.setPosition != nullptr ? definition.setPosition(state, position) : 0);
}

AudioKit::Result ForwardSetParameter(AudioKit::DSPState* kitState, int index, float value)
{
    EffectState* state = nullptr;
    if (const AudioKit::Result result = FetchState(kitState, state); result != AudioKit::OK)
        return result;
    const EffectDefinition& definition = state->description->definition;
    return ToKitResult(definition.setFloatParameter != nullptr ? definition.setFloatParameter(state, index, value) : 0);
}

AudioKit::Result ForwardGetParameter(AudioKit::DSPState* kitState, int index, float* value, char* valueText)
{
    EffectState* state = nullptr;
    if (const AudioKit::Result result = FetchState(kitState, state); result != AudioKit::OK)
        return result;
    const EffectDefinition& definition = state->description->definition;
    return ToKitResult(definition.getFloatParameter != nullptr
                           ? definition.getFloatParameter(state, index, value, valueText)
                           : 0);
}

// Mixing thread: no allocation, no lock.
AudioKit::Result ForwardRead(AudioKit::DSPState* kitState, float* in, float* out, unsigned length, int inChannels,
                             int outChannels)
{
    EffectState* state = nullptr;
    if (const AudioKit::Result result = FetchState(kitState, state); result != AudioKit::OK)
        return result;
    // Brings in the current tick, which the side chain test below depends on.
    RefreshFromHost(*state);
    const EffectDefinition& definition = state->description->definition;
    const bool sideChain = (definition.flags & kEffectSideChainTarget) != 0 && state->sideChainBuffer != nullptr;
    // For 1024 frames of 2 channels this is 1024 * 2 * 4 = 8192 bytes; the buffer must hold at
    // least that many.
    const size_t sideChainBytes = size_t(length) * size_t(inChannels) * sizeof(float);
    bool clearAfter = false;
    if (sideChain)
    {
        // A block that does not follow the last by exactly one length sees no stale side chain.
        if (state->currentTick - state->previousTick != length)
            std::memset(state->sideChainBuffer, 0, sideChainBytes);
        else
            clearAfter = true;
    }
    // Without a process callback the kit's copy of the input passes on.
    const int answer =
        definition.process != nullptr ? definition.process(state, in, out, length, inChannels, outChannels) : 0;
    // The block has been consumed; zeroing it lets the next one start from silence.
    if (clearAfter)
        std::memset(state->sideChainBuffer, 0, sideChainBytes);
    // Set after the process callback, which can therefore still compare both ticks.
    state->previousTick = state->currentTick;
    return ToKitResult(answer);
}

std::vector<EffectLibraryEnumerator>& NativeLibraries()
{
    // A function-local static is built on first use, so registering works even during static
    // initialisation.
    static std::vector<EffectLibraryEnumerator> libraries;
    return libraries;
}
}

// Builds the description that all units of this wrapper share. The definition and its parameter
// array are copied, so the caller's array need not stay alive.
EffectWrapper::EffectWrapper(const EffectDefinition& definition, bool trackInstances)
    : m_Description(new EffectDescriptionRecord()), m_Ring(nullptr)
{
    EffectDescriptionRecord& record = *m_Description;
    AudioKit::DSPDescription& kit = record.kitDescription;
    std::memset(&kit, 0, sizeof(kit));
    std::memcpy(kit.name, definition.name, std::min(sizeof(kit.name), sizeof(definition.name)));
    // A name that fills its field carries no terminator, so the last byte is forced to zero.
    kit.name[sizeof(kit.name) - 1] = '\0';
    kit.numparameters = int(definition.parameterCount);
    kit.create = &ForwardCreate;
    kit.release = &ForwardRelease;
    kit.reset = &ForwardReset;
    kit.read = &ForwardRead;
    kit.setposition = &ForwardSetPosition;
    kit.setparameter = &ForwardSetParameter;
    kit.getparameter = &ForwardGetParameter;

    record.definition = definition;
    // A count without an array is treated as zero, which keeps the loops here and in Release off
    // null tables.
    const uint32_t count = definition.parameters != nullptr ? definition.parameterCount : 0;
    record.definition.parameterCount = count;
    record.parameters = count != 0 ? new EffectParameterDefinition[count] : nullptr;
    record.kitParameters = count != 0 ? new AudioKit::DSPParameterDesc[count] : nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const EffectParameterDefinition& source = definition.parameters[i];
        record.parameters[i] = source;
        AudioKit::DSPParameterDesc& target = record.kitParameters[i];
        std::memset(&target, 0, sizeof(target));
        target.min = source.minimum;
        target.max = source.maximum;
        target.defaultval = source.defaultValue;
        std::memcpy(target.name, source.name, sizeof(target.name));
        target.name[sizeof(target.name) - 1] = '\0';
        std::memcpy(target.label, source.unit, sizeof(target.label));
        target.label[sizeof(target.label) - 1] = '\0';
        // The kit's table owns this copy; Release frees it.
        target.description = source.description != nullptr ? strdup(source.description) : nullptr;
    }
    // The struct copy above still pointed at the caller's array; from here it points at the
    // record's own.
    record.definition.parameters = record.parameters;
    kit.numparameters = int(count);
    kit.paramdesc = record.kitParameters;
    // This first reference belongs to the wrapper and is dropped in its destructor.
    record.references.store(1);

    if (trackInstances)
    {
        // The head is a sentinel, not an instance: it has no unit, and when the ring is empty it
        // links to itself.
        m_Ring = new EffectState();
        m_Ring->ringPrevious = m_Ring->ringNext = m_Ring;
    }
}

EffectWrapper::~EffectWrapper()
{
    if (m_Ring != nullptr)
    {
        // Releasing a unit runs its release callback, which unlinks its state.
        while (m_Ring->ringNext != m_Ring)
        {
            EffectState* state = m_Ring->ringNext;
            AudioKit::DSP* unit = state->unit;
            // If there is no unit or its release fails, the state is freed directly; otherwise it
            // would stay in the ring and the loop would not end.
            if (unit == nullptr || unit->release() != AudioKit::OK)
                FreeState(state);
        }
        delete m_Ring;
    }
    // Untracked units may still be alive here; their own references keep the callbacks' definition
    // valid.
    Release(m_Description);
}

int EffectWrapper::CountInstances() const
{
    int count = 0;
    if (m_Ring != nullptr)
        for (EffectState* s = m_Ring->ringNext; s != m_Ring; s = s->ringNext)
            ++count;
    return count;
}

AudioKit::DSP* CreateEffectDSP(EffectWrapper& wrapper, AudioKit::System* system, EffectHostRecord* host,
                               void* effectData, float* sideChainBuffer, void** outSpatializerData)
{
    if (system == nullptr)
        return nullptr;
    EffectDescriptionRecord* description = wrapper.GetDescription();
    // The parentheses zero the fields, so links, ticks and spatializer data start empty.
    EffectState* state = new EffectState();
    state->recordSize = kStateRecordSize;
    state->effectData = effectData;
    state->sideChainBuffer = sideChainBuffer;
    state->host = host;
    state->hostVersion = kHostVersion;
    // RefreshFromHost touches just bits 0 and 1, so this mark lasts.
    if ((description->definition.flags & kEffectSideChainTarget) != 0)
        state->flags |= 1u << 3;
    Retain(description);
    state->description = description;
    if (EffectState* ring = wrapper.GetRing())
    {
        // Inserts before the head, which is the end of the ring: head, A, B becomes head, A, B, C.
        state->ringPrevious = ring->ringPrevious;
        state->ringNext = ring;
        ring->ringPrevious->ringNext = state;
        ring->ringPrevious = state;
    }
    // The kit passes this on as the unit's user data, where ForwardCreate looks for it, so it must
    // be set before createDSP.
    description->kitDescription.userdata = state;
    AudioKit::DSP* unit = nullptr;
    const AudioKit::Result result = system->createDSP(&description->kitDescription, &unit);
    // The description is shared, so the pointer must not linger for the next unit.
    description->kitDescription.userdata = nullptr;
    if (result != AudioKit::OK || unit == nullptr)
    {
        FreeState(state);
        return nullptr;
    }
    // Known once createDSP returns; the definition's create callback runs with this field still
    // null.
    state->unit = unit;
    // ForwardCreate allocated the data, which the state owns. For other effects the caller's
    // variable is left as it was.
    if (outSpatializerData != nullptr && state->spatializerData != nullptr)
        *outSpatializerData = state->spatializerData;
    return unit;
}

void RegisterNativeEffectLibrary(EffectLibraryEnumerator enumerate)
{
    NativeLibraries().push_back(enumerate);
}

void UnregisterNativeEffectLibrary(EffectLibraryEnumerator enumerate)
{
    auto& libraries = NativeLibraries();
    // Removes every entry equal to the function; an unknown one changes nothing. Later libraries
    // move down, so indices held from before may no longer match.
    libraries.erase(std::remove(libraries.begin(), libraries.end(), enumerate), libraries.end());
}

int GetNativeEffectLibraryCount()
{
    return int(NativeLibraries().size());
}

EffectLibraryEnumerator GetNativeEffectLibrary(int index)
{
    // The index must be from 0 to the count minus 1.
    return NativeLibraries()[size_t(index)];
}
