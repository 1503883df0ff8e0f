#pragma once
// The container of shader property values: floats, vectors, matrices,
// textures and buffer handles keyed by FastPropertyName index, kept
// contiguous by kind. Texture properties carry companion "_ST",
// "_TexelSize" and "_HDR" vectors. Colour-marked values are converted to
// linear space on write and back on read when the project renders linear.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

class Texture;

enum ShaderPropertyKind
{
    kShaderPropFloat = 0,
    kShaderPropVector = 1,
    kShaderPropMatrix = 2,
    kShaderPropTexture = 3,
    kShaderPropBuffer = 4,
    kShaderPropKindCount = 5,
};

enum ShaderPropertyFlags : uint8_t
{
    kShaderPropFlagGamma = 1,
    kShaderPropFlagTextureAux = 2,
};

const char* GetTextureDimensionName(int dimension);

// Seven words of a texture property's value.
struct ShaderTextureRecord
{
    int32_t textureID = 0;
    int32_t dimension = 0;
    int32_t declaredDimension = kTexDimAny;
    int32_t defaultTextureName = -1; // FastPropertyName of "white", "bump", ...
    int32_t scaleOffsetOffset = -1;  // value offsets of "_ST", "_TexelSize", "_HDR"
    int32_t texelSizeOffset = -1;
    int32_t hdrOffset = -1;
};
static_assert(sizeof(ShaderTextureRecord) == 28, "texture record is seven words");

// What a shader declares of a texture property (words 0-3 of a record).
struct TexturePropertyDescription
{
    int32_t textureID = 0;
    int32_t dimension = 0;
    int32_t declaredDimension = kTexDimAny;
    int32_t defaultTextureName = -1;
};

// Stores ID and dimension; a dimension the property does not accept is
// stored anyway and logged.
void SetTexturePropertyChecked(ShaderTextureRecord& record, TextureID textureID, int dimension, int32_t name);

// sRGB curve used on colour-marked values.
float GammaToLinearSpace(float value);
float LinearToGammaSpace(float value);

class ShaderPropertySheet : public ThreadSharedObject
{
public:
    explicit ShaderPropertySheet(MemoryLabel label);
    ShaderPropertySheet(MemoryLabel label, const ShaderPropertySheet& other);
    ~ShaderPropertySheet() override;

    void CopyFrom(const ShaderPropertySheet& other);
    void Clear(bool keepStorage);
    void Reserve(int count);

    // Positions in the parallel arrays.
    int GetKindBegin(int kind) const { return m_Bounds[kind]; }
    int GetKindEnd(int kind) const { return m_Bounds[kind + 1]; }
    int GetPropertyCount() const { return m_Bounds[kShaderPropKindCount]; }
    int32_t GetNameAt(int position) const { return m_Names[size_t(position)]; }
    int32_t GetOffsetAt(int position) const { return m_Offsets[size_t(position)]; }
    uint8_t GetFlagsAt(int position) const { return m_Flags[size_t(position)]; }
    size_t GetValueBufferSize() const { return m_Values.size(); }

    // Byte offset of the value, or -1.
    int FindFloat(int32_t name) const { return Find(kShaderPropFloat, name); }
    int FindVector(int32_t name) const { return Find(kShaderPropVector, name); }
    int FindMatrix(int32_t name) const { return Find(kShaderPropMatrix, name); }
    int FindTexture(int32_t name) const { return Find(kShaderPropTexture, name); }
    int FindBuffer(int32_t name) const { return Find(kShaderPropBuffer, name); }
    // Position of a name in a kind's range, or -1.
    int FindPosition(int kind, int32_t name) const;
    bool HasProperty(int32_t name) const;

    // Values as the setter was given them (converted back to gamma space).
    float GetFloatAt(int position) const;
    Vector4f GetVectorAt(int position) const;
    // (1, 1, 0, 0) for a negative offset.
    Vector4f GetScaleAndOffsetAt(int offset) const;

    // Stored values by byte offset.
    float GetFloatValue(int offset) const;
    Vector4f GetVectorValue(int offset) const;
    Matrix4x4f GetMatrixValue(int offset) const;
    ShaderTextureRecord GetTextureRecord(int offset) const;
    uint32_t GetBufferValue(int offset) const;

    void SetFloat(int32_t name, bool markGamma, float value);
    void SetVector(int32_t name, const Vector4f& vector, bool markGamma);
    void SetVectorComponent(int32_t name, int component, const Vector4f& initialVector, bool markGamma, float value);
    void SetMatrix(int32_t name, const Matrix4x4f& matrix);

    void SetTexture(int32_t name, const Texture* texture);
    void SetTextureWithScaleAndOffset(int32_t name, const Texture* texture, const Vector2f& scale, const Vector2f& offset);
    void SetTextureWithExplicitSize(int32_t name, TextureID textureID, int width, int height, float texelWidth,
                                    float texelHeight);
    void SetTextureScaleAndOffset(int32_t name, const Vector2f& scale, const Vector2f& offset);
    void SetTextureScaleAndOffsetComponent(int32_t name, int component, float value);

    // A bare texture record (no companion vectors); offset of the record.
    int AddTextureProperty(int32_t name, TextureID textureID, int dimension);
    // Companion vectors and a record, as a shader's defaults are built.
    int AddTextureFromShaderProperty(int32_t name, const TexturePropertyDescription* description);
    int GetOrAddTextureProperty(int32_t name);

    uint32_t ComputeHash();
    uint32_t GetHash() const { return m_Hash; }

    // One block: bounds, names, offsets, flags padded to 4, values, hash.
    size_t GetFlatSize() const;
    void WriteFlat(void* destination) const;
    // Reads a block WriteFlat made; false (sheet untouched) when the block is
    // malformed.
    bool AttachFlat(const void* source, size_t size);

private:
    int Find(int kind, int32_t name) const;
    int AddProperty(int kind, int32_t name, int size, uint8_t flags);
    int GetOrAddAuxiliaryVector(int32_t name, const char* suffix);
    void WriteVector(int offset, const Vector4f& value);
    void BindTexture(int32_t name, const Texture* texture);
    void WriteScaleAndOffset(int recordOffset, float sx, float sy, float ox, float oy);
    int FindTexturePositionByOffset(int recordOffset) const;
    // Values are packed without alignment: read them by copy.
    template<class T>
    T ReadValue(int offset) const
    {
        T value;
        std::memcpy(&value, &m_Values[size_t(offset)], sizeof(value));
        return value;
    }
    ShaderTextureRecord& RecordAt(int offset) { return *reinterpret_cast<ShaderTextureRecord*>(&m_Values[size_t(offset)]); }

    int32_t m_Bounds[kShaderPropKindCount + 1] = {0, 0, 0, 0, 0, 0};
    dynamic_array<int32_t> m_Names;
    dynamic_array<int32_t> m_Offsets;
    dynamic_array<uint8_t> m_Flags;
    dynamic_array<uint8_t> m_Values;
    uint32_t m_Hash = 0;
};

// The one global pass context: current keywords, the global property sheet
// and the flags pass application reads.
struct ShaderPassContext
{
    ShaderPassContext();

    ShaderKeywordSet keywords;
    ShaderPropertySheet properties;
    int32_t applyStencilState = 1;
};

// Creates the context on first call (the order -1 initialiser).
ShaderPassContext& GetShaderPassContext();
