#pragma once
// One GPU program variant as the shader text or a precompiled blob entry
// describes it, the reader of blob entries (version 201509030) and the blob's
// directory.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Shaders/Prismal/PrismalState.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace Prismal
{
enum
{
    kSubProgramBinaryVersion = 201509030,
};

// Data types of parameters.
enum
{
    kShaderParamFloat = 0,
    kShaderParamInt = 1,
    kShaderParamBool = 2,
    kShaderParamHalf = 3,
    kShaderParamShort = 4,
};

struct SubProgramVectorParam
{
    ShaderString name;
    int32_t dataType;
    int32_t index;
    int32_t components;
};

struct SubProgramMatrixParam
{
    ShaderString name;
    int32_t dataType;
    int32_t index;
    int32_t rows;
};

struct SubProgramTextureParam
{
    ShaderString name;
    int32_t unit;
    int32_t samplerIndex;
    int32_t dimension;
};

// A buffer or a constant-buffer binding: (name, binding index).
struct SubProgramNamedIndex
{
    ShaderString name;
    int32_t index;
};

struct SubProgramConstantBuffer
{
    ShaderString name;
    dynamic_array<SubProgramMatrixParam, kMemShader> matrices;
    dynamic_array<SubProgramVectorParam, kMemShader> vectors;
    int32_t byteSize = 0;
};

struct SubProgramBinary
{
    int32_t programType = 0;
    dynamic_array<uint8_t> code;
    int32_t blobIndex = -1;
    ChannelBindings bindings;
    ShaderKeywordSet keywords;
    dynamic_array<SubProgramVectorParam, kMemShader> vectors;
    dynamic_array<SubProgramMatrixParam, kMemShader> matrices;
    dynamic_array<SubProgramTextureParam, kMemShader> textures;
    dynamic_array<SubProgramNamedIndex, kMemShader> buffers;
    dynamic_array<SubProgramConstantBuffer, kMemShader> constantBuffers;
    dynamic_array<SubProgramNamedIndex, kMemShader> constantBufferBindings;

    // Room for this many of the record's own vectors, matrices and textures
    // (a record the text fills gets a few of each).
    SubProgramBinary(size_t vectorRoom = 8, size_t matrixRoom = 4, size_t textureRoom = 4);

    // Into the last constant buffer when one exists, else the record's own lists.
    void AddVectorParam(const char* name, size_t nameLength, int dataType, int index, int components);
    void AddMatrixParam(const char* name, size_t nameLength, int dataType, int index, int rows);
    void BeginConstantBuffer(const char* name, size_t nameLength, int byteSize);
};

SubProgramBinary* CreateSubProgramBinary(size_t vectorRoom = 8, size_t matrixRoom = 4, size_t textureRoom = 4);
void DestroySubProgramBinary(SubProgramBinary* record);

// The program type of an entry: the second word when the entry has at least
// 8 bytes and starts with the version, else 0.
int32_t PeekSubProgramType(const void* bytes, size_t size);
// A new record with the entry's contents, or null for a foreign or cut entry
// or a binding outside the input and channel ranges. Keyword names are
// registered only once the whole entry has been read.
SubProgramBinary* ReadSubProgramBinary(const void* bytes, size_t size);

// The inflated blob: entry count, then (offset, size) per entry.
struct SubProgramBlobView
{
    const uint8_t* data = nullptr;
    size_t size = 0;

    // False for an index past the directory or an entry outside the blob.
    bool GetEntry(int index, const uint8_t*& entry, size_t& entrySize) const;
};

// Whether a "SubProgram" block's platform text leaves the block out for the
// renderer kind; GL-family kinds test the platform names of the context
// level (see GetGLPlatformNames).
bool PlatformMismatch(int rendererKind, const char* platform);
// "gles " (ES 2), "gles3 " (ES 3.x) or "glcore " (desktop) for the level of
// the OpenGL ES device's capabilities; empty before a device reported one.
const char* GetGLPlatformNames(int level);
}
