#pragma once
// Built-in time and colour-space parameters, lookup of a named parameter
// (first sheet, second sheet, built-ins), default textures, and the small
// process-wide state of the shader runtime.
#include <cstdint>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class GfxDevice;

// Where a looked-up value came from: low 32 bits an index or value offset,
// high 32 bits the source.
typedef uint64_t ShaderValueLocation;
enum ShaderValueSource
{
    kShaderValueFirstSheet = 0,
    kShaderValueSecondSheet = 1,
    kShaderValueBuiltin = 2,
    kShaderValueNoName = 3,
    kShaderValueNotFound = 4,
};
inline ShaderValueLocation MakeShaderValueLocation(int source, uint32_t low)
{
    return (uint64_t(uint32_t(source)) << 32) | low;
}
inline int GetShaderValueSource(ShaderValueLocation location) { return int(location >> 32); }
inline uint32_t GetShaderValueIndex(ShaderValueLocation location) { return uint32_t(location); }

// A texture as lookups answer it.
struct ShaderTextureEntry
{
    TextureID textureID = 0;
    int32_t dimension = 0;
    int32_t unused0 = 0;
    int32_t unused1 = 0;
};

// A negative time asks the time manager. Writes time, delta-time and
// colour-space vectors into the main-thread device's built-ins.
void SetBuiltinTimeAndColorSpaceParams(float time);
void SetBuiltinTimeAndColorSpaceParams(BuiltinShaderParamValues& values, float time);

float GetShaderFloat(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name, ShaderValueLocation& location);
Vector4f GetShaderVector(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                         ShaderValueLocation& location);
Matrix4x4f GetShaderMatrix(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                           ShaderValueLocation& location);
ShaderTextureEntry GetShaderTexture(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                                    int dimension, ShaderValueLocation& location);
uint32_t GetShaderBuffer(const ShaderPropertySheet* a, const ShaderPropertySheet* b, int32_t name,
                         ShaderValueLocation& location);
// The device's texture environment of a built-in name when it is set and of
// an accepted dimension.
bool GetBuiltinTexEnvValue(int32_t name, int dimension, ShaderTextureEntry& entry);

// (unit, sampler, ID); ID 0 binds the default texture of the entry's dimension.
void ResolveTextureBinding(const ShaderTextureEntry& entry, int textureUnit, int samplerIndex, GfxTextureBinding& binding);

// The default texture of each dimension code, which the texture code fills.
void SetDefaultTextureForDimension(int dimension, TextureID textureID);
TextureID GetDefaultTextureForDimension(int dimension);

// A parsed texture property's declared dimension and default texture name.
TexturePropertyDescription MakeTexturePropertyDescription(int declaredDimension, const char* defaultTextureName);

// The module's static pair (order 0): light keywords, tags, parser stack.
void InitializeShaderRuntimeModule();
void CleanupShaderRuntimeModule();

void InitGlobalMaximumShaderLOD();
int GetGlobalMaximumShaderLOD();
void SetGlobalMaximumShaderLOD(int lod);
void ResetShaderRuntimeGlobals();
const char* GetCurrentShaderName();
void SetCurrentShaderName(const char* name);

// The parser's state stack.
namespace Prismal
{
struct ParserState;
void PushParserState(ParserState* state);
ParserState* PopParserState();
ParserState* GetParserState();
size_t GetParserStateCount();
void ClearParserStates();
}
