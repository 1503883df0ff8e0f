/*
 * Resolves named shader values and keeps the process-wide state around them. The getters search
 * two property sheets in turn and report through a packed location which source answered. For
 * floats, vectors, matrices and textures, a built-in name bypasses the sheets and reads the
 * main-thread device's arrays, whose time and colour-space vectors are filled here. Texture lookup
 * falls back further, to a default texture per dimension. Module set-up and clean-up are
 * registered as a static pair, but the parser stack and current shader name are also created on
 * first use.
 */
#include "Runtime/Shaders/ShaderRuntime.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Shaders/ShaderTags.h"

namespace
{
enum
{
    // Indices into the built-in vector array. Lookups take the index from the masked bits of a
    // built-in name, so both numberings must agree.
    kVectorTime = 70,
    kVectorSinTime = 71,
    kVectorCosTime = 72,
    kVectorPiTime = 73,
    kVectorDeltaTime = 74,
    kVectorColorSpaceGrey = 84,
    kVectorColorSpaceDouble = 85,
    kVectorColorSpaceLuminance = 86,
    kVectorColorSpaceDielectricSpec = 97,
    // Counted in stack entries, not bytes.
    kParserStackBlock = 512,
};

TextureID s_DefaultTextures[kTexDimCodeCount] = {0, 0, 0, 0, 0, 0};
// The largest int, so no LOD value exceeds the limit until a lower one is set.
int s_GlobalMaximumLOD = 2147483647;
bool s_MaximumLODInitialized = false;
core_string* s_CurrentShaderName = nullptr;
std::vector<Prismal::ParserState*>* s_ParserStates = nullptr;

// Keeps a delta within 0.005 to 0.2, so the reciprocal stored beside it stays between 5 and 200. A
// missing service gives 0, which becomes 0.005 and avoids a division by zero.
float ClampDelta(float dt)
{
    return std::min(std::max(dt, 0.005f), 0.2f);
}

core_string& CurrentShaderName()
{
    if (s_CurrentShaderName == nullptr)
        s_CurrentShaderName = VELMO_NEW(core_string, kMemShader)();
    return *s_CurrentShaderName;
}

void InitModule(void*)
{
    InitializeShaderRuntimeModule();
}

void CleanupModule(void*)
{
    CleanupShaderRuntimeModule();
}

// The comma expression yields 0 after the call; the variable exists so that the registration runs
// during static initialisation.
const int s_Registered = (RegisterStaticInitCleanup(&InitModule, &CleanupModule, 0), 0);

// The wildcard applies to the request alone: a request for a concrete dimension does not match a
// texture recorded as kTexDimAny.
bool TextureAccepts(int requested, int dimension)
{
    return requested == kTexDimAny || requested == dimension;
}

// The value -1 has every bit set, so its masked tag could otherwise pass for a texture
// environment.
bool IsTexEnvName(int32_t name)
{
    return name != -1 && (uint32_t(name) & kFastPropertyNameTagMask) == kFastPropertyNameTexEnvTag;
}
}

// Deltas come from the services even when the caller supplies a time, so an explicit time affects
// just the four vectors computed from t.
void SetBuiltinTimeAndColorSpaceParams(BuiltinShaderParamValues& values, float time)
{
    const ShaderServices& services = GetShaderServices();
    float t = time;
    if (t < 0.0f)
        t = services.getTime != nullptr ? float(services.getTime()) : 0.0f;
    const float dt = ClampDelta(services.getDeltaTime != nullptr ? services.getDeltaTime() : 0.0f);
    const float sdt = ClampDelta(services.getSmoothDeltaTime != nullptr ? services.getSmoothDeltaTime() : 0.0f);

    const float pi = 3.1415927f;
    // For t = 2 this stores (0.1, 2, 4, 6).
    values.vectors[kVectorTime] = Vector4f(t * 0.05f, t, 2.0f * t, 3.0f * t);
    values.vectors[kVectorSinTime] = Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    values.vectors[kVectorCosTime] = Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    // Remainders after division by pi: t = 2 gives about 2, 0.858, 2.858 and 1.717.
    values.vectors[kVectorPiTime] =
        Vector4f(std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi), std::fmod(4.0f * t, pi));
    values.vectors[kVectorDeltaTime] = Vector4f(dt, 1.0f / dt, sdt, 1.0f / sdt);

    const bool linear = IsActiveColorSpaceLinear();
    const float g = linear ? 0.21404114f : 0.5f;
    const float d = linear ? 4.594794f : 2.0f;
    const float s = linear ? 0.039999984f : 0.2209163f;
    values.vectors[kVectorColorSpaceGrey] = Vector4f(g, g, g, 0.5f);
    values.vectors[kVectorColorSpaceDouble] = Vector4f(d, d, d, 2.0f);
    // The fourth component is what s leaves of 1: in gamma, 1 - 0.2209163 = 0.7790837.
    values.vectors[kVectorColorSpaceDielectricSpec] = Vector4f(s, s, s, 1.0f - s);
    // The fourth component differs by colour space as well: 1 in linear, 0 in gamma.
    values.vectors[kVectorColorSpaceLuminance] = linear ? Vector4f(0.0396819f, 0.4580218f, 0.0060965f, 1.0f)
                                                        : Vector4f(0.22f, 0.707f, 0.071f, 0.0f);
}

// Without a main-thread device there is no array to fill, and the call does nothing.
void SetBuiltinTimeAndColorSpaceParams(float time)
{
    if (HasMainThreadGfxDevice())
        SetBuiltinTimeAndColorSpaceParams(GetGfxDevice().GetBuiltinParamValues(), time);
}

namespace
{
const BuiltinShaderParamValues* Builtins()
{
    return HasMainThreadGfxDevice() ? &GetGfxDevice().GetBuiltinParamValues() : nullptr;
}

// Answers zeros when there is no device or the index lies past the array. The name's tag is not
// examined, so the caller must already know that the name is built-in.
Vector4f BuiltinVector(int32_t name)
{
    const BuiltinShaderParamValues* values = Builtins();
    const uint32_t index = uint32_t(name) & kFastPropertyNameIndexMask;
    if (values == nullptr || index >= uint32_t(kBuiltinVectorCount))
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    return values->vectors[index];
}
}

// The float, vector and matrix getters share this order: no name, built-in, first sheet, second
// sheet. A null sheet is skipped. The location is written on every path, so its source tells a
// stored 0 from a missing value.
float GetShaderFloat(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                     ShaderValueLocation& location)
{
    if (name == -1)
    {
        location = MakeShaderValueLocation(kShaderValueNoName, 0);
        return 0.0f;
    }
    if (IsBuiltinPropertyName(name))
    {
        // A float always reads the vector array, whatever the tag.
        location = MakeShaderValueLocation(kShaderValueBuiltin, uint32_t(name) & kFastPropertyNameIndexMask);
        return BuiltinVector(name).x;
    }
    const ShaderPropertySheet* sheets[2] = {a, b};
    for (int i = 0; i < 2; ++i)
    {
        const int offset = sheets[i] != nullptr ? sheets[i]->FindFloat(name) : -1;
        // Offset 0 is a valid hit; a negative offset means a miss or a null sheet.
        if (offset >= 0)
        {
            // The loop index doubles as the source, because 0 and 1 equal kShaderValueFirstSheet
            // and kShaderValueSecondSheet. Offset 12 in the second sheet packs to
            // 0x000000010000000C.
            location = MakeShaderValueLocation(i, uint32_t(offset));
            return sheets[i]->GetFloatValue(offset);
        }
    }
    location = MakeShaderValueLocation(kShaderValueNotFound, 0xFFFFFFFFu);
    return 0.0f;
}

Vector4f GetShaderVector(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                         ShaderValueLocation& location)
{
    if (name == -1)
    {
        location = MakeShaderValueLocation(kShaderValueNoName, 0);
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (IsBuiltinPropertyName(name))
    {
        // The source reads as built-in even when BuiltinVector has no device and answers zeros.
        location = MakeShaderValueLocation(kShaderValueBuiltin, uint32_t(name) & kFastPropertyNameIndexMask);
        return BuiltinVector(name);
    }
    const ShaderPropertySheet* sheets[2] = {a, b};
    for (int i = 0; i < 2; ++i)
    {
        const int offset = sheets[i] != nullptr ? sheets[i]->FindVector(name) : -1;
        if (offset >= 0)
        {
            location = MakeShaderValueLocation(i, uint32_t(offset));
            return sheets[i]->GetVectorValue(offset);
        }
    }
    location = MakeShaderValueLocation(kShaderValueNotFound, 0xFFFFFFFFu);
    return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
}

Matrix4x4f GetShaderMatrix(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                           ShaderValueLocation& location)
{
    // A miss answers identity rather than zeros, so transforming by an unset matrix changes
    // nothing.
    Matrix4x4f identity;
    identity.SetIdentity();
    if (name == -1)
    {
        location = MakeShaderValueLocation(kShaderValueNoName, 0);
        return identity;
    }
    if (IsBuiltinPropertyName(name))
    {
        const uint32_t index = uint32_t(name) & kFastPropertyNameIndexMask;
        location = MakeShaderValueLocation(kShaderValueBuiltin, index);
        const BuiltinShaderParamValues* values = Builtins();
        if (values == nullptr || index >= uint32_t(kBuiltinMatrixCount))
            return identity;
        return values->matrices[index];
    }
    const ShaderPropertySheet* sheets[2] = {a, b};
    for (int i = 0; i < 2; ++i)
    {
        const int offset = sheets[i] != nullptr ? sheets[i]->FindMatrix(name) : -1;
        if (offset >= 0)
        {
            location = MakeShaderValueLocation(i, uint32_t(offset));
            return sheets[i]->GetMatrixValue(offset);
        }
    }
    location = MakeShaderValueLocation(kShaderValueNotFound, 0xFFFFFFFFu);
    return identity;
}

// There is no built-in branch here: every name other than -1 is looked up in the sheets.
uint32_t GetShaderBuffer(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                         ShaderValueLocation& location)
{
    if (name == -1)
    {
        location = MakeShaderValueLocation(kShaderValueNoName, 0);
        return 0;
    }
    const ShaderPropertySheet* sheets[2] = {a, b};
    for (int i = 0; i < 2; ++i)
    {
        const int offset = sheets[i] != nullptr ? sheets[i]->FindBuffer(name) : -1;
        // A zero buffer counts as unset, so the search moves on to the second sheet. The float
        // getter, by contrast, stops at the first sheet that has the name, even if its value is 0.
        if (offset >= 0 && sheets[i]->GetBufferValue(offset) != 0)
        {
            location = MakeShaderValueLocation(i, uint32_t(offset));
            return sheets[i]->GetBufferValue(offset);
        }
    }
    location = MakeShaderValueLocation(kShaderValueNotFound, 0xFFFFFFFFu);
    return 0;
}

// Writes entry on success alone, so a caller can go on to another source after false.
bool GetBuiltinTexEnvValue(int32_t name, int dimension, ShaderTextureEntry& entry)
{
    const BuiltinShaderParamValues* values = Builtins();
    const uint32_t index = uint32_t(name) & kFastPropertyNameIndexMask;
    if (values == nullptr || index >= uint32_t(kBuiltinTexEnvCount))
        return false;
    const BuiltinTexEnv& env = values->texEnvs[index];
    if (env.texture == 0 || !TextureAccepts(dimension, env.dimension))
        return false;
    entry.textureID = env.texture;
    entry.dimension = env.dimension;
    entry.unused0 = 0;
    // Despite its name, this field carries the environment's default index; entries taken from a
    // sheet leave it at 0.
    entry.unused1 = env.defaultIndex;
    return true;
}

ShaderTextureEntry GetShaderTexture(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                                    int dimension, ShaderValueLocation& location)
{
    ShaderTextureEntry entry;
    if (IsBuiltinPropertyName(name))
    {
        if (GetBuiltinTexEnvValue(name, dimension, entry))
        {
            location = MakeShaderValueLocation(kShaderValueBuiltin, uint32_t(name) & kFastPropertyNameIndexMask);
            return entry;
        }
    }
    else if (name != -1)
    {
        const ShaderPropertySheet* sheets[2] = {a, b};
        for (int i = 0; i < 2; ++i)
        {
            const int offset = sheets[i] != nullptr ? sheets[i]->FindTexture(name) : -1;
            if (offset < 0)
                continue;
            const ShaderTextureRecord record = sheets[i]->GetTextureRecord(offset);
            // A texture of an unaccepted dimension is treated like an unset one, and the fallbacks
            // below get their turn.
            if (record.textureID != 0 && TextureAccepts(dimension, record.dimension))
            {
                entry.textureID = TextureID(record.textureID);
                entry.dimension = record.dimension;
                location = MakeShaderValueLocation(i, uint32_t(offset));
                return entry;
            }
            // The record's default name is tried before the next sheet, so a usable default in the
            // first sheet wins over a real texture in the second. The location then names the
            // built-in slot, not the sheet.
            if (IsTexEnvName(record.defaultTextureName) &&
                GetBuiltinTexEnvValue(record.defaultTextureName, dimension, entry))
            {
                location = MakeShaderValueLocation(kShaderValueBuiltin,
                                                   uint32_t(record.defaultTextureName) & kFastPropertyNameIndexMask);
                return entry;
            }
        }
    }
    entry = ShaderTextureEntry();
    entry.dimension = dimension;
    entry.textureID = GetDefaultTextureForDimension(dimension);
    // A missing name carries the index 0xFFFFFFFF here, while the other getters pair it with 0.
    // Compare the source, not the whole location.
    location = MakeShaderValueLocation(name == -1 ? kShaderValueNoName : kShaderValueNotFound, 0xFFFFFFFFu);
    return entry;
}

void ResolveTextureBinding(const ShaderTextureEntry& entry, int textureUnit, int samplerIndex, GfxTextureBinding& binding)
{
    binding.textureUnit = textureUnit;
    binding.samplerUnit = samplerIndex;
    binding.texture = entry.textureID != 0 ? entry.textureID : GetDefaultTextureForDimension(entry.dimension);
}

// Codes outside the array are ignored here and answered with 0 by the getter.
void SetDefaultTextureForDimension(int dimension, TextureID textureID)
{
    if (dimension >= 0 && dimension < kTexDimCodeCount)
        s_DefaultTextures[dimension] = textureID;
}

TextureID GetDefaultTextureForDimension(int dimension)
{
    return dimension >= 0 && dimension < kTexDimCodeCount ? s_DefaultTextures[dimension] : 0;
}

TexturePropertyDescription MakeTexturePropertyDescription(int declaredDimension, const char* defaultTextureName)
{
    TexturePropertyDescription description;
    description.textureID = 0;
    description.declaredDimension = declaredDimension;
    FastPropertyName name;
    // A null or empty text leaves the index as FastPropertyName's constructor set it.
    if (defaultTextureName != nullptr && defaultTextureName[0] != '\0')
        name.SetFromString(defaultTextureName);
    description.defaultTextureName = name.index;
    return description;
}

void InitializeShaderRuntimeModule()
{
    CreateShaderKeywordRegistry();
    InitShaderTags();
    // A push may have created the stack before this runs; the test keeps its entries.
    if (s_ParserStates == nullptr)
        s_ParserStates = VELMO_NEW(std::vector<Prismal::ParserState*>, kMemShader)();
}

// Frees the stack but not the parser states it points to. The pointers are nulled so that a second
// call deletes nothing and a later use allocates afresh.
void CleanupShaderRuntimeModule()
{
    if (s_ParserStates != nullptr)
        VELMO_DELETE(s_ParserStates, kMemShader);
    s_ParserStates = nullptr;
    DestroyShaderKeywordRegistry();
    CleanupShaderTags();
    if (s_CurrentShaderName != nullptr)
        VELMO_DELETE(s_CurrentShaderName, kMemShader);
    s_CurrentShaderName = nullptr;
}

// Works once until ResetShaderRuntimeGlobals clears the flag. SetGlobalMaximumShaderLOD does not
// set the flag, so a limit set before the first call here is overwritten.
void InitGlobalMaximumShaderLOD()
{
    if (s_MaximumLODInitialized)
        return;
    s_MaximumLODInitialized = true;
    s_GlobalMaximumLOD = 2147483647;
}

int GetGlobalMaximumShaderLOD()
{
    return s_GlobalMaximumLOD;
}

void SetGlobalMaximumShaderLOD(int lod)
{
    s_GlobalMaximumLOD = lod;
}

// The LOD limit stays in force after this; the cleared flag lets the next
// InitGlobalMaximumShaderLOD restore the largest int.
void ResetShaderRuntimeGlobals()
{
    s_MaximumLODInitialized = false;
    CurrentShaderName().clear();
}

// The pointer refers to the stored string and goes stale when the name changes or the module is
// cleaned up, so copy the text to keep it.
const char* GetCurrentShaderName()
{
    return CurrentShaderName().c_str();
}

void SetCurrentShaderName(const char* name)
{
    CurrentShaderName() = name != nullptr ? name : "";
}

namespace Prismal
{
static std::vector<ParserState*>& ParserStates()
{
    if (s_ParserStates == nullptr)
        s_ParserStates = VELMO_NEW(std::vector<ParserState*>, kMemShader)();
    return *s_ParserStates;
}

// Stores the pointer without taking ownership. Full storage grows by a fixed block, so the first
// push reserves 512 entries and the 513th asks for 1024.
void PushParserState(ParserState* state)
{
    std::vector<ParserState*>& states = ParserStates();
    if (states.size() == states.capacity())
        states.reserve(states.capacity() + kParserStackBlock);
    states.push_back(state);
}

ParserState* PopParserState()
{
    std::vector<ParserState*>& states = ParserStates();
    if (states.empty())
        return nullptr;
    ParserState* top = states.back();
    states.pop_back();
    // Give a block back once more than two blocks stand free.
    if (states.capacity() - states.size() > 2 * kParserStackBlock)
    {
        std::vector<ParserState*> smaller;
        // Leaves room for at least one more push. With 511 entries left and a capacity of 1536,
        // 1025 stand free, and (0 + 1) * 512 reserves 512.
        smaller.reserve((states.size() / kParserStackBlock + 1) * kParserStackBlock);
        smaller.assign(states.begin(), states.end());
        // The local vector takes over the larger storage and frees it at the end of the block.
        states.swap(smaller);
    }
    return top;
}

ParserState* GetParserState()
{
    std::vector<ParserState*>& states = ParserStates();
    return states.empty() ? nullptr : states.back();
}

size_t GetParserStateCount()
{
    return ParserStates().size();
}

// Drops the pointers without deleting the states, and keeps the capacity; shrinking happens in
// PopParserState.
void ClearParserStates()
{
    ParserStates().clear();
}
}
