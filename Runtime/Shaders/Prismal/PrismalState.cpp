/*
 * Keeps the shader parser's working state: a stack of heap-allocated render states plus helpers
 * for channel bindings and tag maps. Pushing duplicates the current top, so a nested block starts
 * from its parent's values, and popping discards whatever the block changed. The group copy
 * functions carry material, fog or stencil settings from one state to another without touching the
 * rest. Each push needs a matching pop, and reading the top needs at least one state on the stack.
 */
#include "Runtime/Shaders/Prismal/PrismalState.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderErrors.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace Prismal
{
void ChannelBindings::Clear()
{
    // Empty slots hold -1 because 0 is a valid channel.
    for (int32_t& slot : slots)
        slot = -1;
    inputMask = 0;
    channelMask = 0;
}

static bool IsFixedFunctionPair(int channel, int input)
{
    // Input -1 (no slot) and inputs 12 to 27 go with any channel; the lower inputs are restricted
    // by the checks below.
    if (input == -1 || (input >= 12 && input <= 27))
        return true;
    if (channel == 0 && input == 0)
        return true;
    // These two cross over: channel 1 pairs with input 2, and channel 2 with input 1.
    if ((channel == 1 && input == 2) || (channel == 2 && input == 1))
        return true;
    return channel >= 3 && channel <= 7 && input >= 3 && input <= 11;
}

// Returns false and leaves the bindings unchanged when the pair is rejected. The storage bounds
// are checked even with validate off; errors may be null.
bool ChannelBindings::Add(int channel, int input, bool validate, ShaderErrors* errors)
{
    // The masks are 32 bits and the table has 28 slots: anything outside
    // would write past them.
    const bool storable = channel >= 0 && channel < 32 && input >= -1 && input < kVertexInputSlotCount;
    if (!storable || (validate && !IsFixedFunctionPair(channel, input)))
    {
        if (errors != nullptr)
            errors->AddError(FormatString("Invalid channel binding (%d to %d)", channel, input), 0, false, false);
        return false;
    }
    // Input -1 marks the channel as used without giving it a slot. Otherwise, channel 3 on input 5
    // sets slots[5] to 3, inputMask bit 5 and channelMask bit 3.
    if (input != -1)
    {
        slots[input] = channel;
        inputMask |= 1u << input;
    }
    channelMask |= 1u << channel;
    return true;
}

// Bindings in the argument win where both sides fill a slot. Channels it recorded with input -1
// have no slot, so they are not carried over.
void ChannelBindings::Merge(const ChannelBindings& from)
{
    for (int input = 0; input < kVertexInputSlotCount; ++input)
    {
        const int channel = from.slots[input];
        if (channel == -1)
            continue;
        slots[input] = channel;
        inputMask |= 1u << input;
        channelMask |= 1u << channel;
    }
}

int ShaderChannelFromName(const char* name)
{
    // The position in this table is the channel number returned, so order matters: "texcoord1"
    // gives 4 in any letter case.
    static const char* const kNames[kShaderChannelNameCount] = {
        "VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TEXCOORD2", "TEXCOORD3", "TANGENT",
    };
    for (int i = 0; i < kShaderChannelNameCount; ++i)
    {
        if (StrICmp(name, kNames[i]) == 0)
            return i;
    }
    return -1;
}

void ParserState::CopyMaterialFrom(const ParserState& from)
{
    matDiffuse = from.matDiffuse;
    matAmbient = from.matAmbient;
    matSpecular = from.matSpecular;
    matEmission = from.matEmission;
    shininess = from.shininess;
}

void ParserState::CopyFogFrom(const ParserState& from)
{
    fogStart = from.fogStart;
    fogEnd = from.fogEnd;
    fogDensity = from.fogDensity;
    fogColor = from.fogColor;
    fogMode = from.fogMode;
}

void ParserState::CopyStencilFrom(const ParserState& from)
{
    stencilPass = from.stencilPass;
    stencilFail = from.stencilFail;
    stencilZFail = from.stencilZFail;
    stencilComp = from.stencilComp;
    stencilPassFront = from.stencilPassFront;
    stencilFailFront = from.stencilFailFront;
    stencilZFailFront = from.stencilZFailFront;
    stencilCompFront = from.stencilCompFront;
    stencilPassBack = from.stencilPassBack;
    stencilFailBack = from.stencilFailBack;
    stencilZFailBack = from.stencilZFailBack;
    stencilCompBack = from.stencilCompBack;
    stencilReadMask = from.stencilReadMask;
    stencilWriteMask = from.stencilWriteMask;
    stencilRef = from.stencilRef;
}

void InitParserStateDefaults(ParserState& state)
{
    // The full reset comes first, since it would wipe the literals set below.
    state = ParserState();
    state.zTest = StateValue::Literal(4.0f);
    state.zWrite = StateValue::Literal(1.0f);
    state.cullMode = StateValue::Literal(2.0f);
    state.blendSrcColor = StateValue::Literal(1.0f);
    state.blendSrcAlpha = StateValue::Literal(1.0f);
    state.colorMask = StateValue::Literal(15.0f);
    // The root colour's alpha is 1.1, not 1: what the root block has always held.
    state.color = ColorValue::Literal(0.0f, 0.0f, 0.0f, 1.1f);
    state.matDiffuse = state.matAmbient = state.matSpecular = state.matEmission = ColorValue::Literal(0.0f, 0.0f, 0.0f, 1.0f);
    state.stencilComp = state.stencilCompFront = state.stencilCompBack = StateValue::Literal(8.0f);
    state.stencilReadMask = state.stencilWriteMask = StateValue::Literal(255.0f);
    // Fog values get only a property index here; their other contents stay as the reset left them.
    state.fogStart.property = FastPropertyName::IndexOf("velmo_FogStart");
    state.fogEnd.property = FastPropertyName::IndexOf("velmo_FogEnd");
    state.fogDensity.property = FastPropertyName::IndexOf("velmo_FogDensity");
    state.fogColor.property = FastPropertyName::IndexOf("velmo_FogColor");
}

void PushParserStateCopy()
{
    ParserState* top = GetParserState();
    ParserState* copy = VELMO_NEW(ParserState, kMemShader)();
    // With an empty stack there is nothing to inherit, so the first push starts from the defaults.
    if (top != nullptr)
        *copy = *top;
    else
        InitParserStateDefaults(*copy);
    PushParserState(copy);
}

void PopParserStateCopy()
{
    ParserState* top = PopParserState();
    // Frees with the label used by the push, so references obtained from TopParserState to this
    // state end here.
    if (top != nullptr)
        VELMO_DELETE(top, kMemShader);
}

ParserState& TopParserState()
{
    return *GetParserState();
}

void AddMissingTags(ParsedTagMap& into, const ParsedTagMap& from)
{
    // Inserting leaves an existing key alone, so tags already in the destination take precedence.
    for (const auto& tag : from)
        into.insert(tag);
}
}
