#pragma once
// What a compiled program reads: value parameters (outside and inside
// constant buffers), textures, buffers and per-object matrices; sorted once
// and turned into the value stream a back end applies.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"

class GfxDevice;
class ShaderPropertySheet;

struct ValueParameter
{
    int32_t name = -1;
    int32_t location = -1; // uniform location or constant-buffer offset
    int32_t arraySize = 1;
    int32_t dataType = 0;
    uint8_t rows = 1;
    uint8_t columns = 1;
    uint8_t isMatrix = 0;
};

struct TextureParameter
{
    int32_t name = -1;
    int32_t textureUnit = -1;
    int32_t samplerIndex = -1;
    int32_t dimension = 5; // 5 accepts any dimension
};

struct BufferParameter
{
    int32_t name = -1;
    int32_t bindingIndex = 0;
    int32_t value0 = -1;
    int32_t value1 = -1;
};

struct ConstantBufferParameters
{
    int32_t name = -1;
    dynamic_array<ValueParameter> values;
    int32_t byteSize = 0; // rounded up to 16
    int32_t bindSlot = -1;
};

struct PerObjectMatrixSlot
{
    int32_t location = -1;
    int16_t rows = 0;
    int16_t columns = 0;
    int32_t constantBufferInfo = 0;
};

struct PreparedValueBinding
{
    int32_t sourceIndex;
    int32_t name;
    int64_t streamOffset;
    int32_t textureUnit;
    int32_t samplerIndex;
};

struct PreparedValueBindings
{
    dynamic_array<PreparedValueBinding> floats, vectors, matrices, textures, buffers;
};

// Sorted unique names a caller collects across programs.
typedef dynamic_array<int32_t> UsedPropertyNames;

class GpuProgramParameterList
{
public:
    enum State
    {
        kStateNew = 0,
        kStateChanged = 1,
        kStatePrepared = 2,
    };
    enum
    {
        kMainListIndex = 0xFFFF,
        // Buffer bindings come from file data; larger ones are refused.
        kMaxBufferBinding = 1023,
    };

    void AddVectorParam(int location, int dataType, int columns, const char* name, int constantBuffer,
                        UsedPropertyNames* usedNames);
    void AddMatrixParam(int location, int dataType, const char* name, int rows, int columns, int constantBuffer,
                        UsedPropertyNames* usedNames);
    void AddTextureParam(int textureUnit, int samplerIndex, const char* name, int dimension, UsedPropertyNames* usedNames);
    void AddBufferParam(int bindingIndex, const char* name, UsedPropertyNames* usedNames, int value0, int value1);
    // A constant buffer the variant reader declares; its index.
    int AddConstantBuffer(const char* name, int byteSize, int bindSlot);

    void PrepareForUse();
    void PrepareForUseIfChanged()
    {
        if (m_State == kStateChanged)
            PrepareForUse();
    }

    void PrepareValues(const ShaderPropertySheet* local, const ShaderPropertySheet* global,
                       dynamic_array<uint8_t>& stream, int64_t baseOffset, PreparedValueBindings* bindings,
                       bool* missingTexture);
    void PrepareOverrideValues(const ShaderPropertySheet& sheet, dynamic_array<uint8_t>& stream);

    const dynamic_array<ValueParameter>& GetValueParams() const { return m_Values; }
    const dynamic_array<uint64_t>& GetSortKeys() const { return m_SortKeys; }
    const dynamic_array<TextureParameter>& GetTextureParams() const { return m_Textures; }
    const dynamic_array<BufferParameter>& GetBufferParams() const { return m_Buffers; }
    const dynamic_array<ConstantBufferParameters>& GetConstantBuffers() const { return m_ConstantBuffers; }
    const PerObjectMatrixSlot& GetPerObjectMatrix(int index) const { return m_PerObjectMatrices[index]; }
    int GetState() const { return m_State; }

private:
    dynamic_array<ValueParameter>& ListFor(int constantBuffer);
    void WriteValueSection(const ShaderPropertySheet* local, const ShaderPropertySheet* global,
                           dynamic_array<uint8_t>& stream, int64_t baseOffset, PreparedValueBindings* bindings,
                           const dynamic_array<ValueParameter>& list);

    dynamic_array<ValueParameter> m_Values;
    dynamic_array<uint64_t> m_SortKeys;
    dynamic_array<TextureParameter> m_Textures;
    dynamic_array<BufferParameter> m_Buffers;
    dynamic_array<ConstantBufferParameters> m_ConstantBuffers;
    PerObjectMatrixSlot m_PerObjectMatrices[kBuiltinPerObjectMatrixCount];
    int32_t m_State = kStateNew;
};

// Destroys a list a CreateGpuProgramOutput owns.
void DestroyGpuProgramParameterList(GpuProgramParameterList* list);
// The record's parameter list, made on first request.
class CreateGpuProgramOutput;
GpuProgramParameterList& GetOrCreateParameters(CreateGpuProgramOutput& output);

// Reads a texture section at position; binds its textures on stage. The
// position after the section.
const uint8_t* ApplyTextureBindingsFromStream(GfxDevice& device, ShaderType stage, const uint8_t* position);

// True for a name ending in "[0]" (endsWithIndex) or an array size above 1.
bool IsArrayUniformName(const char* name, size_t length, int arraySize, bool* endsWithIndex);
