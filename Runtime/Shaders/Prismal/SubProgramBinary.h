#pragma once
// One GPU program variant as the shader text or a precompiled blob entry
// describes it, the reader of blob entries (version 201509030) and the blob's
// directory.
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// A name inside a record's block: its bytes, then a NUL.
struct SubProgramName
{
    const char* text = "";
    uint32_t length = 0;

    const char* c_str() const { return text; }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    std::string_view view() const { return std::string_view(text, length); }
};

inline bool operator==(const SubProgramName& a, const SubProgramName& b) { return a.view() == b.view(); }
inline bool operator==(const SubProgramName& a, std::string_view b) { return a.view() == b; }
inline bool operator==(std::string_view a, const SubProgramName& b) { return a == b.view(); }
inline bool operator==(const SubProgramName& a, const char* b) { return a.view() == std::string_view(b); }
inline bool operator==(const char* a, const SubProgramName& b) { return std::string_view(a) == b.view(); }

// A read-only run of elements inside a record's block.
template<class T>
class SubProgramSpan
{
public:
    const T* data() const { return m_Data; }
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    const T& operator[](size_t index) const { return m_Data[index]; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    const T& front() const { return m_Data[0]; }
    const T& back() const { return m_Data[m_Size - 1]; }

private:
    friend struct SubProgramBinary;
    friend class SubProgramRecordFiller;

    const T* m_Data = nullptr;
    size_t m_Size = 0;
};

struct SubProgramVectorParam
{
    SubProgramName name;
    int32_t dataType;
    int32_t index;
    int32_t components;
};

struct SubProgramMatrixParam
{
    SubProgramName name;
    int32_t dataType;
    int32_t index;
    int32_t rows;
};

struct SubProgramTextureParam
{
    SubProgramName name;
    int32_t unit;
    int32_t samplerIndex;
    int32_t dimension;
};

// A buffer or a constant-buffer binding: (name, binding index).
struct SubProgramNamedIndex
{
    SubProgramName name;
    int32_t index;
};

struct SubProgramConstantBuffer
{
    SubProgramName name;
    SubProgramSpan<SubProgramMatrixParam> matrices;
    SubProgramSpan<SubProgramVectorParam> vectors;
    int32_t byteSize = 0;
};

// One variant's program. The code bytes, every list and every name live in
// one block the record owns, laid out once the sizes are known; a copy gets
// its own block.
struct SubProgramBinary
{
    int32_t programType = 0;
    SubProgramSpan<uint8_t> code;
    int32_t blobIndex = -1;
    ChannelBindings bindings;
    ShaderKeywordSet keywords;
    SubProgramSpan<SubProgramVectorParam> vectors;
    SubProgramSpan<SubProgramMatrixParam> matrices;
    SubProgramSpan<SubProgramTextureParam> textures;
    SubProgramSpan<SubProgramNamedIndex> buffers;
    SubProgramSpan<SubProgramConstantBuffer> constantBuffers;
    SubProgramSpan<SubProgramNamedIndex> constantBufferBindings;

    SubProgramBinary() = default;
    SubProgramBinary(const SubProgramBinary& other);
    SubProgramBinary(SubProgramBinary&& other) noexcept;
    SubProgramBinary& operator=(const SubProgramBinary& other);
    SubProgramBinary& operator=(SubProgramBinary&& other) noexcept;
    ~SubProgramBinary();

private:
    friend class SubProgramRecordFiller;
    friend void DestroySubProgramBinary(SubProgramBinary* record);

    void CopyFrom(const SubProgramBinary& other);
    void TakeFrom(SubProgramBinary& other);
    void Release();

    uint8_t* m_Block = nullptr;
    size_t m_BlockSize = 0;
    // False when the block follows the record in the record's own
    // allocation: it goes with the record, never on its own.
    bool m_OwnsBlock = false;
    // The record was made by a reader or builder, its block after it; it is
    // freed as one.
    bool m_InOneAllocation = false;
};

// A record under construction from shader text: its items in the order they
// came, packed into a record's block once the record is whole. Vectors and
// matrices go into the last constant buffer once one has begun.
class SubProgramBinaryBuilder
{
public:
    int32_t programType = 0;
    int32_t blobIndex = -1;
    ChannelBindings bindings;
    ShaderKeywordSet keywords;

    void SetCode(const char* code, size_t length);
    void AddVectorParam(const char* name, size_t nameLength, int dataType, int index, int components);
    void AddMatrixParam(const char* name, size_t nameLength, int dataType, int index, int rows);
    void BeginConstantBuffer(const char* name, size_t nameLength, int byteSize);
    void AddConstantBufferBinding(const char* name, size_t nameLength, int index);
    void AddBuffer(const char* name, size_t nameLength, int index);
    void AddTexture(const char* name, size_t nameLength, int unit, int samplerIndex, int dimension);
    size_t GetTextureCount() const { return m_Textures; }

    // A new record with everything added so far.
    SubProgramBinary* Build() const;

private:
    enum ItemKind : uint8_t
    {
        kItemVector,
        kItemMatrix,
        kItemConstantBuffer,
        kItemConstantBufferBinding,
        kItemBuffer,
        kItemTexture,
    };
    struct Item
    {
        ItemKind kind;
        int32_t values[3];
        uint32_t nameOffset;
        uint32_t nameLength;
    };
    void Add(ItemKind kind, const char* name, size_t nameLength, int32_t a, int32_t b, int32_t c);

    dynamic_array<char, kMemTempAlloc> m_Code;
    dynamic_array<char, kMemTempAlloc> m_Names;
    dynamic_array<Item, kMemTempAlloc> m_Items;
    size_t m_Textures = 0;
};

// Frees a record the reader or a builder made; null is ignored.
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
