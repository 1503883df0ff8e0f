/*
 * Keeps shader property values in one byte buffer, indexed by parallel name, offset and flag
 * arrays that are grouped by kind, with a bounds table marking where each kind starts. Setters
 * look a name up in its kind's range, append a zeroed value through AddProperty when it is absent,
 * then copy the bytes in. A value's byte offset stays fixed until the sheet is cleared or
 * replaced, while its position in the arrays moves as properties are inserted, so texture records
 * refer to their companion vectors by offset. ComputeHash, WriteFlat and AttachFlat work on these
 * arrays directly. The code also owns the global pass context, created on demand and destroyed by
 * a registered cleanup.
 */
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cmath>
#include <cstring>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/TextureDecodeValues.h"
#include "Runtime/Utilities/Hashes.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Starts the hash chain in ComputeHash; a different seed changes the hashes that WriteFlat stores
// in its blocks.
const uint32_t kSheetHashSeed = 0x9747B28Cu;
const float kScaleOffsetEpsilon = 0.000001f;

// Rounds up to a multiple of 4 so that what follows the flags in a flat block stays word-aligned:
// 5 flags take (5 + 3) / 4 * 4 = 8 bytes, and 0 flags take none.
size_t PaddedFlagsSize(size_t count)
{
    return (count + 3) / 4 * 4;
}

Vector4f DefaultDecodeValues()
{
    return GetTextureDecodeValues(0, false);
}
}

// An out-of-range code gives "NONE" instead of reading past the table, so the result can go
// straight into a message.
const char* GetTextureDimensionName(int dimension)
{
    static const char* const kNames[kTexDimCodeCount] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
    return dimension >= 0 && dimension < kTexDimCodeCount ? kNames[dimension] : "NONE";
}

void SetTexturePropertyChecked(ShaderTextureRecord& record, TextureID textureID, int dimension, int32_t name)
{
    record.textureID = int32_t(textureID);
    record.dimension = dimension;
    // ID 0 with dimension 0 means no texture is bound, which suits a property of any declared
    // dimension, so nothing is logged.
    if (textureID == 0 && dimension == 0)
        return;
    if (record.declaredDimension != kTexDimAny && record.declaredDimension != dimension)
    {
        ErrorStringFormat("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                          GetTextureDimensionName(dimension), GetTextureDimensionName(record.declaredDimension),
                          FastPropertyName::GetName(name));
    }
}

// Follows the sRGB curve below 1 and a plain 2.2 power above it, so values brighter than 1 keep
// growing: 0.5 gives about 0.214 and 2 gives about 4.59. Negative input takes the straight segment
// and keeps its sign.
float GammaToLinearSpace(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    // Returned without pow, so full white stays exactly 1.
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 2.2f);
}

// Reverses GammaToLinearSpace for positive values, up to float rounding. Zero and negative input
// give 0, so here the two functions do not mirror each other.
float LinearToGammaSpace(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return v * 12.92f;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 0.45454547f);
}

ShaderPropertySheet::ShaderPropertySheet(MemoryLabel label)
    : m_Names(dynamic_array<int32_t>::allocator_type(label)), m_Offsets(dynamic_array<int32_t>::allocator_type(label)),
      m_Flags(dynamic_array<uint8_t>::allocator_type(label)), m_Values(dynamic_array<uint8_t>::allocator_type(label))
{
}

ShaderPropertySheet::ShaderPropertySheet(MemoryLabel label, const ShaderPropertySheet& other)
    : ShaderPropertySheet(label)
{
    CopyFrom(other);
}

ShaderPropertySheet::~ShaderPropertySheet() = default;

// Replaces the whole content, including the cached hash, so the copy reports the same GetHash
// without a new ComputeHash.
void ShaderPropertySheet::CopyFrom(const ShaderPropertySheet& other)
{
    // Assigning an array from its own range is not allowed, so a self-copy stops here.
    if (&other == this)
        return;
    std::memcpy(m_Bounds, other.m_Bounds, sizeof(m_Bounds));
    m_Names.assign(other.m_Names.begin(), other.m_Names.end());
    m_Offsets.assign(other.m_Offsets.begin(), other.m_Offsets.end());
    m_Flags.assign(other.m_Flags.begin(), other.m_Flags.end());
    m_Values.assign(other.m_Values.begin(), other.m_Values.end());
    m_Hash = other.m_Hash;
}

// With keepStorage the arrays keep their capacity, so a sheet that is refilled often need not
// allocate again. Byte offsets obtained before the call no longer refer to anything.
void ShaderPropertySheet::Clear(bool keepStorage)
{
    std::memset(m_Bounds, 0, sizeof(m_Bounds));
    m_Hash = 0;
    m_Names.clear();
    m_Offsets.clear();
    m_Flags.clear();
    m_Values.clear();
    if (!keepStorage)
    {
        m_Names.shrink_to_fit();
        m_Offsets.shrink_to_fit();
        m_Flags.shrink_to_fit();
        m_Values.shrink_to_fit();
    }
}

// Makes room in the three index arrays only; the bytes needed for values depend on the kinds
// added, and AddProperty reserves those itself.
void ShaderPropertySheet::Reserve(int count)
{
    m_Names.reserve(size_t(count));
    m_Offsets.reserve(size_t(count));
    m_Flags.reserve(size_t(count));
}

// Linear search limited to one kind, so the same name may exist as, say, a float and a texture
// without the two being confused.
int ShaderPropertySheet::FindPosition(int kind, int32_t name) const
{
    for (int i = m_Bounds[kind]; i < m_Bounds[kind + 1]; ++i)
    {
        if (m_Names[size_t(i)] == name)
            return i;
    }
    return -1;
}

// Turns the position into a byte offset. Callers may hold on to the offset across later additions,
// but not the position.
int ShaderPropertySheet::Find(int kind, int32_t name) const
{
    const int position = FindPosition(kind, name);
    return position < 0 ? -1 : m_Offsets[size_t(position)];
}

// Searches across the kinds, unlike FindPosition, so a match says nothing about the type of the
// value.
bool ShaderPropertySheet::HasProperty(int32_t name) const
{
    for (int i = 0; i < GetPropertyCount(); ++i)
    {
        if (m_Names[size_t(i)] == name)
            return true;
    }
    return false;
}

// The offset is used unchecked, here and in the other getters by offset, so the caller must rule
// out the -1 of a failed Find first.
float ShaderPropertySheet::GetFloatValue(int offset) const
{
    return ReadValue<float>(offset);
}

Vector4f ShaderPropertySheet::GetVectorValue(int offset) const
{
    return ReadValue<Vector4f>(offset);
}

Matrix4x4f ShaderPropertySheet::GetMatrixValue(int offset) const
{
    return ReadValue<Matrix4x4f>(offset);
}

ShaderTextureRecord ShaderPropertySheet::GetTextureRecord(int offset) const
{
    return ReadValue<ShaderTextureRecord>(offset);
}

uint32_t ShaderPropertySheet::GetBufferValue(int offset) const
{
    return ReadValue<uint32_t>(offset);
}

// Takes a position, not a byte offset. Only a value marked gamma is converted back, under the same
// condition SetFloat uses to convert it on write.
float ShaderPropertySheet::GetFloatAt(int position) const
{
    const float value = GetFloatValue(m_Offsets[size_t(position)]);
    if ((m_Flags[size_t(position)] & kShaderPropFlagGamma) != 0 && IsActiveColorSpaceLinear())
        return LinearToGammaSpace(value);
    return value;
}

// Converts x, y and z back and leaves w as stored, matching SetVector, which never converts w.
Vector4f ShaderPropertySheet::GetVectorAt(int position) const
{
    Vector4f value = GetVectorValue(m_Offsets[size_t(position)]);
    if ((m_Flags[size_t(position)] & kShaderPropFlagGamma) != 0 && IsActiveColorSpaceLinear())
    {
        value.x = LinearToGammaSpace(value.x);
        value.y = LinearToGammaSpace(value.y);
        value.z = LinearToGammaSpace(value.z);
    }
    return value;
}

// A negative offset marks a texture record without an "_ST" vector yet; it reads as scale 1 and
// offset 0.
Vector4f ShaderPropertySheet::GetScaleAndOffsetAt(int offset) const
{
    if (offset < 0)
        return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    return GetVectorValue(offset);
}

// Inserts the name at the end of its kind's range and appends zeroed bytes to the value buffer.
// With bounds {0, 2, 3, 3, 3, 3}, a new float goes to position 2 and the bounds become {0, 3, 4,
// 4, 4, 4}. Existing byte offsets stay valid, but positions of later kinds shift and references
// into m_Values may dangle. It does not look for duplicates, so callers search first. Sizes must
// be multiples of 4, because AttachFlat rejects other offsets.
int ShaderPropertySheet::AddProperty(int kind, int32_t name, int size, uint8_t flags)
{
    const int position = m_Bounds[kind + 1];
    for (int k = kind + 1; k <= kShaderPropKindCount; ++k)
        ++m_Bounds[k];
    const int32_t offset = int32_t(m_Values.size());
    m_Names.insert(m_Names.begin() + position, name);
    m_Offsets.insert(m_Offsets.begin() + position, offset);
    m_Flags.insert(m_Flags.begin() + position, flags);
    // Exact growth: the value buffer is sized, not doubled.
    m_Values.reserve(m_Values.size() + size_t(size));
    m_Values.resize(m_Values.size() + size_t(size), 0);
    return offset;
}

void ShaderPropertySheet::WriteVector(int offset, const Vector4f& value)
{
    std::memcpy(&m_Values[size_t(offset)], &value, sizeof(value));
}

// The gamma mark is sticky: once set, a later call with markGamma false still converts the value,
// because the decision reads the stored flag and not the argument.
void ShaderPropertySheet::SetFloat(int32_t name, bool markGamma, float value)
{
    int position = FindPosition(kShaderPropFloat, name);
    int offset;
    if (position >= 0)
    {
        if (markGamma)
            m_Flags[size_t(position)] |= kShaderPropFlagGamma;
        offset = m_Offsets[size_t(position)];
    }
    else
    {
        offset = AddProperty(kShaderPropFloat, name, 4, markGamma ? kShaderPropFlagGamma : 0);
        // AddProperty returns the byte offset, so the position needed for the flag test is looked
        // up again.
        position = FindPosition(kShaderPropFloat, name);
    }
    if ((m_Flags[size_t(position)] & kShaderPropFlagGamma) != 0 && IsActiveColorSpaceLinear())
        value = GammaToLinearSpace(value);
    std::memcpy(&m_Values[size_t(offset)], &value, sizeof(value));
}

// Works like SetFloat, including the sticky gamma mark, but converts only x, y and z; w is stored
// as given.
void ShaderPropertySheet::SetVector(int32_t name, const Vector4f& vector, bool markGamma)
{
    int position = FindPosition(kShaderPropVector, name);
    int offset;
    if (position >= 0)
    {
        if (markGamma)
            m_Flags[size_t(position)] |= kShaderPropFlagGamma;
        offset = m_Offsets[size_t(position)];
    }
    else
    {
        offset = AddProperty(kShaderPropVector, name, 16, markGamma ? kShaderPropFlagGamma : 0);
        position = FindPosition(kShaderPropVector, name);
    }
    Vector4f value = vector;
    if ((m_Flags[size_t(position)] & kShaderPropFlagGamma) != 0 && IsActiveColorSpaceLinear())
    {
        value.x = GammaToLinearSpace(value.x);
        value.y = GammaToLinearSpace(value.y);
        value.z = GammaToLinearSpace(value.z);
    }
    WriteVector(offset, value);
}

// Changes one component in place. A missing vector is first created from initialVector, which
// supplies the other three components; for an existing vector that argument is ignored. A
// component outside 0-3 is ignored and creates nothing.
void ShaderPropertySheet::SetVectorComponent(int32_t name, int component, const Vector4f& initialVector,
                                             bool markGamma, float value)
{
    if (component < 0 || component > 3)
        return;
    int position = FindPosition(kShaderPropVector, name);
    if (position < 0)
    {
        SetVector(name, initialVector, markGamma);
        position = FindPosition(kShaderPropVector, name);
    }
    else if (markGamma)
        m_Flags[size_t(position)] |= kShaderPropFlagGamma;
    // Component 3 is w, which stays unconverted as in SetVector.
    if (component < 3 && (m_Flags[size_t(position)] & kShaderPropFlagGamma) != 0 && IsActiveColorSpaceLinear())
        value = GammaToLinearSpace(value);
    // Components are 4-byte floats in a row, so component 2 lies 8 bytes after the vector's
    // offset.
    std::memcpy(&m_Values[size_t(m_Offsets[size_t(position)]) + size_t(component) * 4], &value, sizeof(value));
}

void ShaderPropertySheet::SetMatrix(int32_t name, const Matrix4x4f& matrix)
{
    int offset = FindMatrix(name);
    if (offset < 0)
        offset = AddProperty(kShaderPropMatrix, name, 64, 0);
    std::memcpy(&m_Values[size_t(offset)], &matrix, sizeof(Matrix4x4f));
}

// Finds or creates the companion vector: "_MainTex" with "_ST" gives the name "_MainTex_ST". It is
// an ordinary vector property, so SetVector on that name writes the same bytes the texture record
// points to. An existing vector keeps its value and gains the auxiliary flag; a new one holds
// zeros until the caller writes it.
int ShaderPropertySheet::GetOrAddAuxiliaryVector(int32_t name, const char* suffix)
{
    core_string text(FastPropertyName::GetName(name));
    text += suffix;
    FastPropertyName aux;
    aux.SetFromString(text.c_str());
    const int position = FindPosition(kShaderPropVector, aux.index);
    if (position >= 0)
    {
        m_Flags[size_t(position)] |= kShaderPropFlagTextureAux;
        return m_Offsets[size_t(position)];
    }
    return AddProperty(kShaderPropVector, aux.index, 16, kShaderPropFlagTextureAux);
}

int ShaderPropertySheet::AddTextureProperty(int32_t name, TextureID textureID, int dimension)
{
    int offset = FindTexture(name);
    if (offset < 0)
    {
        offset = AddProperty(kShaderPropTexture, name, int(sizeof(ShaderTextureRecord)), 0);
        // The new bytes are zero, and 0 would count as a valid companion offset and a declared
        // dimension; the default record puts -1 and kTexDimAny there instead.
        RecordAt(offset) = ShaderTextureRecord();
    }
    SetTexturePropertyChecked(RecordAt(offset), textureID, dimension, name);
    return offset;
}

// Adds a record without checking for an existing one, so the name must not have a texture property
// yet; GetOrAddTextureProperty makes that check. From the description it takes only the declared
// dimension and default texture name, and a null description leaves those at kTexDimAny and -1.
int ShaderPropertySheet::AddTextureFromShaderProperty(int32_t name, const TexturePropertyDescription* description)
{
    ShaderTextureRecord record;
    if (description != nullptr)
    {
        record.declaredDimension = description->declaredDimension;
        record.defaultTextureName = description->defaultTextureName;
    }
    // The record is filled in a local and stored last, because each added vector can reallocate
    // the value buffer and would invalidate a reference into it.
    record.scaleOffsetOffset = GetOrAddAuxiliaryVector(name, "_ST");
    WriteVector(record.scaleOffsetOffset, Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
    record.texelSizeOffset = GetOrAddAuxiliaryVector(name, "_TexelSize");
    WriteVector(record.texelSizeOffset, Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    record.hdrOffset = GetOrAddAuxiliaryVector(name, "_HDR");
    WriteVector(record.hdrOffset, DefaultDecodeValues());
    const int offset = AddProperty(kShaderPropTexture, name, int(sizeof(ShaderTextureRecord)), 0);
    RecordAt(offset) = record;
    return offset;
}

int ShaderPropertySheet::GetOrAddTextureProperty(int32_t name)
{
    const int offset = FindTexture(name);
    return offset >= 0 ? offset : AddTextureFromShaderProperty(name, nullptr);
}

// Stores the texture's ID and dimension and refreshes "_TexelSize" and "_HDR", leaving "_ST"
// alone. A null texture clears the ID and dimension but keeps the declared dimension, and resets
// both vectors to their defaults.
void ShaderPropertySheet::BindTexture(int32_t name, const Texture* texture)
{
    const int recordOffset = GetOrAddTextureProperty(name);
    Vector4f texelSize(1.0f, 1.0f, 1.0f, 1.0f);
    Vector4f decode = DefaultDecodeValues();
    if (texture == nullptr)
        SetTexturePropertyChecked(RecordAt(recordOffset), 0, 0, name);
    else
    {
        SetTexturePropertyChecked(RecordAt(recordOffset), texture->GetTextureID(), texture->GetDimension(), name);
        // The layout is texel width, texel height, storage width, storage height.
        texelSize = Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(), float(texture->GetStorageWidth()),
                             float(texture->GetStorageHeight()));
        const bool linear = IsActiveColorSpaceLinear() && texture->GetColorSpace() != 0;
        decode = GetTextureDecodeValues(texture->GetLightmapFormat(), linear);
    }
    // A record made by AddTextureProperty has no companions, so they are added on first bind.
    if (RecordAt(recordOffset).texelSizeOffset < 0)
    {
        // The offset goes through a local, and the record is fetched again afterwards, because
        // adding the vector can move the value buffer.
        const int aux = GetOrAddAuxiliaryVector(name, "_TexelSize");
        RecordAt(recordOffset).texelSizeOffset = aux;
    }
    WriteVector(RecordAt(recordOffset).texelSizeOffset, texelSize);
    if (RecordAt(recordOffset).hdrOffset < 0)
    {
        const int aux = GetOrAddAuxiliaryVector(name, "_HDR");
        RecordAt(recordOffset).hdrOffset = aux;
    }
    WriteVector(RecordAt(recordOffset).hdrOffset, decode);
}

// An existing scale and offset survive the change of texture.
void ShaderPropertySheet::SetTexture(int32_t name, const Texture* texture)
{
    BindTexture(name, texture);
}

void ShaderPropertySheet::SetTextureWithScaleAndOffset(int32_t name, const Texture* texture, const Vector2f& scale,
                                                       const Vector2f& offset)
{
    BindTexture(name, texture);
    // BindTexture has already created the record if needed, so this lookup cannot return -1.
    WriteScaleAndOffset(FindTexture(name), scale.x, scale.y, offset.x, offset.y);
}

// For a texture known only by its ID: the caller supplies the sizes, the dimension is taken as 2D,
// and "_HDR" gets the default decode values. An ID of 0 unbinds as a null texture does, and the
// given sizes are ignored.
void ShaderPropertySheet::SetTextureWithExplicitSize(int32_t name, TextureID textureID, int width, int height,
                                                     float texelWidth, float texelHeight)
{
    const int recordOffset = GetOrAddTextureProperty(name);
    Vector4f texelSize(1.0f, 1.0f, 1.0f, 1.0f);
    if (textureID == 0)
        SetTexturePropertyChecked(RecordAt(recordOffset), 0, 0, name);
    else
    {
        SetTexturePropertyChecked(RecordAt(recordOffset), textureID, kTexDim2D, name);
        texelSize = Vector4f(texelWidth, texelHeight, float(width), float(height));
    }
    if (RecordAt(recordOffset).texelSizeOffset < 0)
    {
        const int aux = GetOrAddAuxiliaryVector(name, "_TexelSize");
        RecordAt(recordOffset).texelSizeOffset = aux;
    }
    WriteVector(RecordAt(recordOffset).texelSizeOffset, texelSize);
    if (RecordAt(recordOffset).hdrOffset < 0)
    {
        const int aux = GetOrAddAuxiliaryVector(name, "_HDR");
        RecordAt(recordOffset).hdrOffset = aux;
    }
    WriteVector(RecordAt(recordOffset).hdrOffset, DefaultDecodeValues());
}

// Expects the offset of an existing texture record and creates its "_ST" vector if it has none.
void ShaderPropertySheet::WriteScaleAndOffset(int recordOffset, float sx, float sy, float ox, float oy)
{
    // Values within the epsilon of identity are snapped, so rounding noise does not alter the
    // bytes ComputeHash reads. Both halves of a pair must be close: scale (1.0000005, 1) becomes
    // (1, 1), but (1.0000005, 2) is stored as given.
    if (std::fabs(sx - 1.0f) <= kScaleOffsetEpsilon && std::fabs(sy - 1.0f) <= kScaleOffsetEpsilon)
        sx = sy = 1.0f;
    if (std::fabs(ox) <= kScaleOffsetEpsilon && std::fabs(oy) <= kScaleOffsetEpsilon)
        ox = oy = 0.0f;
    if (RecordAt(recordOffset).scaleOffsetOffset < 0)
    {
        // The name is copied before the vector is added, since vectors precede textures in the
        // arrays and the insertion shifts this texture's position.
        const int32_t name = m_Names[size_t(FindTexturePositionByOffset(recordOffset))];
        const int aux = GetOrAddAuxiliaryVector(name, "_ST");
        RecordAt(recordOffset).scaleOffsetOffset = aux;
    }
    WriteVector(RecordAt(recordOffset).scaleOffsetOffset, Vector4f(sx, sy, ox, oy));
}

void ShaderPropertySheet::SetTextureScaleAndOffset(int32_t name, const Vector2f& scale, const Vector2f& offset)
{
    WriteScaleAndOffset(GetOrAddTextureProperty(name), scale.x, scale.y, offset.x, offset.y);
}

// Components 0-3 are scale x, scale y, offset x and offset y; others are ignored. The current four
// values are read, one is replaced, and all are written back: (2, 2, 0, 0) with component 2 set to
// 0.5 becomes (2, 2, 0.5, 0).
void ShaderPropertySheet::SetTextureScaleAndOffsetComponent(int32_t name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    const int recordOffset = GetOrAddTextureProperty(name);
    Vector4f st = GetScaleAndOffsetAt(RecordAt(recordOffset).scaleOffsetOffset);
    (&st.x)[component] = value;
    WriteScaleAndOffset(recordOffset, st.x, st.y, st.z, st.w);
}

// Goes from a record's byte offset back to its position, through which its name can be read.
int ShaderPropertySheet::FindTexturePositionByOffset(int recordOffset) const
{
    for (int i = m_Bounds[kShaderPropTexture]; i < m_Bounds[kShaderPropTexture + 1]; ++i)
    {
        if (m_Offsets[size_t(i)] == recordOffset)
            return i;
    }
    return -1;
}

// Chains the four arrays, each hash seeding the next, and caches the result for GetHash and
// WriteFlat. Setters do not refresh the cache, so call this after the last change. Order of
// insertion counts: the same two floats added in reverse order give different name arrays and so
// different input to the hash.
uint32_t ShaderPropertySheet::ComputeHash()
{
    if (GetPropertyCount() == 0)
    {
        m_Hash = 0;
        return 0;
    }
    uint32_t hash = MurmurHash2A(m_Names.data(), m_Names.size() * 4, kSheetHashSeed);
    hash = MurmurHash2A(m_Offsets.data(), m_Offsets.size() * 4, hash);
    hash = MurmurHash2A(m_Flags.data(), m_Flags.size(), hash);
    hash = MurmurHash2A(m_Values.data(), m_Values.size(), hash);
    m_Hash = hash;
    return hash;
}

size_t ShaderPropertySheet::GetFlatSize() const
{
    const size_t n = size_t(GetPropertyCount());
    // The 28 bytes are six bounds words plus the trailing hash, and the 8 per property are its
    // name and offset. One float takes 28 + 8 + 4 + 4 = 44 bytes.
    return 28 + 8 * n + PaddedFlagsSize(n) + m_Values.size();
}

// The destination must hold GetFlatSize() bytes. The hash is written as cached, so ComputeHash has
// to run first if the sheet has changed.
void ShaderPropertySheet::WriteFlat(void* destination) const
{
    const size_t n = size_t(GetPropertyCount());
    uint8_t* out = static_cast<uint8_t*>(destination);
    std::memcpy(out, m_Bounds, 24);
    out += 24;
    std::memcpy(out, m_Names.data(), 4 * n);
    out += 4 * n;
    std::memcpy(out, m_Offsets.data(), 4 * n);
    out += 4 * n;
    std::memcpy(out, m_Flags.data(), n);
    // Padding is zeroed so that equal sheets produce identical blocks.
    std::memset(out + n, 0, PaddedFlagsSize(n) - n);
    out += PaddedFlagsSize(n);
    if (!m_Values.empty())
        std::memcpy(out, m_Values.data(), m_Values.size());
    out += m_Values.size();
    std::memcpy(out, &m_Hash, 4);
}

// Checks the bounds, the sizes and each property's offset before touching a member, which is what
// leaves the sheet unchanged on failure.
bool ShaderPropertySheet::AttachFlat(const void* source, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    if (size < 28)
        return false;
    int32_t bounds[kShaderPropKindCount + 1];
    std::memcpy(bounds, in, 24);
    if (bounds[0] != 0)
        return false;
    // Bounds that start at 0 and never decrease guarantee a non-negative property count and proper
    // kind ranges, so the conversions to size_t below cannot wrap.
    for (int k = 0; k < kShaderPropKindCount; ++k)
    {
        if (bounds[k + 1] < bounds[k])
            return false;
    }
    const size_t n = size_t(bounds[kShaderPropKindCount]);
    const size_t header = 28 + 8 * n + PaddedFlagsSize(n);
    if (header > size)
        return false;
    // The block does not store the value size; it is whatever remains. A 44-byte block with one
    // property has a header of 28 + 8 + 4 = 40 bytes, leaving 4 for values.
    const size_t valueSize = size - header;
    const uint8_t* names = in + 24;
    const uint8_t* offsets = names + 4 * n;
    // Value sizes in the order of ShaderPropertyKind; a change to the enum or to a stored type
    // must be repeated here.
    static const size_t kKindSizes[kShaderPropKindCount] = {4, 16, 64, sizeof(ShaderTextureRecord), 4};
    for (int kind = 0; kind < kShaderPropKindCount; ++kind)
    {
        for (size_t i = size_t(bounds[kind]); i < size_t(bounds[kind + 1]); ++i)
        {
            int32_t offset;
            std::memcpy(&offset, offsets + 4 * i, 4);
            // The whole value must fit: in a 20-byte buffer a vector may start at 4 (4 + 16 = 20)
            // but not at 8.
            if (offset < 0 || (offset & 3) != 0 || size_t(offset) + kKindSizes[kind] > valueSize)
                return false;
        }
    }
    std::memcpy(m_Bounds, bounds, sizeof(m_Bounds));
    m_Names.resize(n);
    m_Offsets.resize(n);
    m_Flags.resize(n);
    std::memcpy(m_Names.data(), names, 4 * n);
    std::memcpy(m_Offsets.data(), offsets, 4 * n);
    std::memcpy(m_Flags.data(), offsets + 4 * n, n);
    // Values lie between the padded flags and the last four bytes, which hold the hash. In the
    // 44-byte example they are bytes 36 to 39.
    m_Values.assign(in + 24 + 8 * n + PaddedFlagsSize(n), in + size - 4);
    // The hash is taken from the block as it stands, not recomputed.
    std::memcpy(&m_Hash, in + size - 4, 4);
    return true;
}

ShaderPassContext::ShaderPassContext() : properties(kMemShader) {}

namespace
{
// Initialised to a constant, so it is already null when start-up code in another source file calls
// GetShaderPassContext.
ShaderPassContext* s_PassContext = nullptr;

void InitPassContext(void*)
{
    GetShaderPassContext();
}

// Resetting the pointer lets a later GetShaderPassContext build a fresh context; references handed
// out earlier are invalid from here on.
void CleanupPassContext(void*)
{
    if (s_PassContext != nullptr)
    {
        s_PassContext->properties.Clear(false);
        VELMO_DELETE(s_PassContext, kMemShader);
        s_PassContext = nullptr;
    }
}

// The comma expression runs the registration while this file's static objects are initialised; the
// stored 0 only gives the call a place to happen.
const int s_PassContextRegistered = (RegisterStaticInitCleanup(&InitPassContext, &CleanupPassContext, -1), 0);
}

// Returns the same object until CleanupPassContext deletes it.
ShaderPassContext& GetShaderPassContext()
{
    if (s_PassContext == nullptr)
        s_PassContext = VELMO_NEW(ShaderPassContext, kMemShader)();
    return *s_PassContext;
}
