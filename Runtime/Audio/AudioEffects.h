#pragma once
// Effect definitions: the record through which the engine's own effects and
// native plug-ins describe an audio effect, the wrapper that turns one into a
// kit unit description, and the units made from it. Wrappers, the registry
// and unit creation belong to the main thread; the forwarding callbacks run
// on the kit's mixing thread.
#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"

struct EffectState;

// The audio manager's process-wide record every engine unit reads. The tick
// is written by the mixing thread, the rest by the main thread: all atomics.
struct EffectHostRecord
{
    std::atomic<uint64_t> dspTick{0};
    std::atomic<uint32_t> flags{0}; // bit 0: updated; bit 1: the player is paused
    std::atomic<uint32_t> sampleRate{0};
    std::atomic<uint32_t> bufferLength{0};
};

typedef int (*EffectCallback)(EffectState* state);
typedef int (*EffectProcessCallback)(EffectState* state, float* in, float* out, unsigned length, int inChannels,
                                     int outChannels);
typedef int (*EffectSetPositionCallback)(EffectState* state, unsigned position);
typedef int (*EffectSetFloatCallback)(EffectState* state, int index, float value);
typedef int (*EffectGetFloatCallback)(EffectState* state, int index, float* value, char* valueText);

struct EffectParameterDefinition
{
    char name[16];
    char unit[16];
    const char* description;
    float minimum, maximum, defaultValue, displayScale, displayExponent;
    uint32_t padding;
};
static_assert(sizeof(EffectParameterDefinition) == 64, "plug-in parameter records are 64 bytes");

enum EffectDefinitionFlags : uint64_t
{
    kEffectSideChainTarget = 1u << 0,
    kEffectSpatializer = 1u << 1,
};

struct EffectDefinition
{
    uint32_t recordSize;
    uint32_t parameterRecordSize;
    uint32_t reserved[3];
    uint32_t parameterCount;
    uint64_t flags;
    char name[32];
    EffectCallback create;
    EffectCallback release;
    EffectCallback reset;
    EffectProcessCallback process;
    EffectSetPositionCallback setPosition;
    EffectParameterDefinition* parameters;
    EffectSetFloatCallback setFloatParameter;
    EffectGetFloatCallback getFloatParameter;
    void* getFloatBuffer;
};
static_assert(sizeof(EffectDefinition) == 136, "plug-in definition records are 136 bytes");

// What a definition's callbacks see (the first 80 bytes), then engine fields.
struct EffectState
{
    uint32_t recordSize;
    uint32_t sampleRate;
    uint64_t currentTick;
    uint64_t previousTick;
    float* sideChainBuffer;
    void* effectData;
    uint32_t flags;
    uint32_t padding;
    EffectHostRecord* host;
    void* spatializerData;
    uint32_t bufferLength;
    uint32_t hostVersion;
    uint8_t reserved[8];
    // Engine side.
    EffectState* ringPrevious;
    EffectState* ringNext;
    struct EffectDescriptionRecord* description;
    AudioKit::DSP* unit;
};

struct EffectDescriptionRecord
{
    AudioKit::DSPDescription kitDescription;
    EffectDefinition definition;
    EffectParameterDefinition* parameters;
    AudioKit::DSPParameterDesc* kitParameters;
    std::atomic<int32_t> references;
};

class EffectWrapper
{
public:
    EffectWrapper(const EffectDefinition& definition, bool trackInstances);
    ~EffectWrapper();
    EffectWrapper(const EffectWrapper&) = delete;
    EffectWrapper& operator=(const EffectWrapper&) = delete;

    const EffectDefinition& GetDefinition() const { return m_Description->definition; }
    EffectDescriptionRecord* GetDescription() const { return m_Description; }
    // Head of the ring of states made from this wrapper; null without tracking.
    EffectState* GetRing() const { return m_Ring; }
    int CountInstances() const;

    bool seen = false;

private:
    EffectDescriptionRecord* m_Description;
    EffectState* m_Ring;
};

// A new kit unit for the wrapper's definition, or null.
AudioKit::DSP* CreateEffectDSP(EffectWrapper& wrapper, AudioKit::System* system, EffectHostRecord* host,
                               void* effectData, float* sideChainBuffer, void** outSpatializerData = nullptr);

// The native plug-ins' definitions: each library hands out an array of
// definition pointers. Empty in the player; tests add their own.
typedef int (*EffectLibraryEnumerator)(EffectDefinition*** outDefinitions);
void RegisterNativeEffectLibrary(EffectLibraryEnumerator enumerate);
void UnregisterNativeEffectLibrary(EffectLibraryEnumerator enumerate);
int GetNativeEffectLibraryCount();
EffectLibraryEnumerator GetNativeEffectLibrary(int index);
