#include "Runtime/Shaders/Prismal/SubProgramBinary.h"

#include <cstring>
#include <string_view>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace Prismal
{
SubProgramBinary::SubProgramBinary()
{
    vectors.reserve(8);
    matrices.reserve(4);
    textures.reserve(4);
}

void SubProgramBinary::AddVectorParam(const char* name, size_t nameLength, int dataType, int index, int components)
{
    auto& list = constantBuffers.empty() ? vectors : constantBuffers.back().vectors;
    list.push_back(SubProgramVectorParam{ShaderString(name, nameLength), dataType, index, components});
}

void SubProgramBinary::AddMatrixParam(const char* name, size_t nameLength, int dataType, int index, int rows)
{
    auto& list = constantBuffers.empty() ? matrices : constantBuffers.back().matrices;
    list.push_back(SubProgramMatrixParam{ShaderString(name, nameLength), dataType, index, rows});
}

void SubProgramBinary::BeginConstantBuffer(const char* name, size_t nameLength, int byteSize)
{
    constantBuffers.emplace_back();
    SubProgramConstantBuffer& buffer = constantBuffers.back();
    buffer.name.assign(name, nameLength);
    buffer.byteSize = byteSize;
    buffer.vectors.reserve(8);
    buffer.matrices.reserve(4);
}

SubProgramBinary* CreateSubProgramBinary()
{
    return VELMO_NEW(SubProgramBinary, kMemNewDelete)();
}

void DestroySubProgramBinary(SubProgramBinary* record)
{
    if (record != nullptr)
        VELMO_DELETE(record, kMemNewDelete);
}

namespace
{
// Reads an entry front to back; every read checks what remains first, so a
// cut or lying count ends in failure, never past the end.
class EntryReader
{
public:
    EntryReader(const uint8_t* begin, size_t size) : m_Position(begin), m_Remaining(size) {}

    bool Word(uint32_t& value)
    {
        if (m_Remaining < 4)
            return false;
        std::memcpy(&value, m_Position, 4);
        m_Position += 4;
        m_Remaining -= 4;
        return true;
    }
    bool Skip(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t ignored;
            if (!Word(ignored))
                return false;
        }
        return true;
    }
    // Length, bytes and padding to a multiple of 4.
    bool Bytes(const uint8_t*& bytes, uint32_t& length)
    {
        if (!Word(length))
            return false;
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        if (padded > m_Remaining)
            return false;
        bytes = m_Position;
        m_Position += padded;
        m_Remaining -= size_t(padded);
        return true;
    }
    bool String(std::string_view& text)
    {
        const uint8_t* bytes;
        uint32_t length;
        if (!Bytes(bytes, length))
            return false;
        text = std::string_view(reinterpret_cast<const char*>(bytes), length);
        return true;
    }

private:
    const uint8_t* m_Position;
    size_t m_Remaining;
};

// Keyword names seen while reading; registered once the entry is whole.
class KeywordNames
{
public:
    void push_back(std::string_view name)
    {
        if (m_Count < kInline)
            m_Inline[m_Count] = name;
        else
            m_More.push_back(name);
        ++m_Count;
    }
    size_t size() const { return m_Count; }
    std::string_view operator[](size_t i) const { return i < kInline ? m_Inline[i] : m_More[i - kInline]; }

private:
    enum { kInline = 16 };
    std::string_view m_Inline[kInline];
    dynamic_array<std::string_view, kMemTempAlloc> m_More;
    size_t m_Count = 0;
};

bool ReadEntryBody(EntryReader& in, SubProgramBinary& record, KeywordNames& keywords)
{
    uint32_t word;
    if (!in.Word(word) || word != uint32_t(kSubProgramBinaryVersion))
        return false;
    if (!in.Word(word))
        return false;
    record.programType = int32_t(word);
    if (!in.Skip(3))
        return false;

    uint32_t keywordCount;
    if (!in.Word(keywordCount))
        return false;
    for (uint32_t i = 0; i < keywordCount; ++i)
    {
        std::string_view name;
        if (!in.String(name))
            return false;
        keywords.push_back(name);
    }

    const uint8_t* code;
    uint32_t codeLength;
    if (!in.Bytes(code, codeLength))
        return false;
    // Sized exactly to the code; one block copy.
    record.code.resize(codeLength);
    if (codeLength > 0)
        std::memcpy(record.code.data(), code, codeLength);

    uint32_t extraChannels, bindingCount;
    if (!in.Word(extraChannels) || !in.Word(bindingCount))
        return false;
    for (uint32_t i = 0; i < bindingCount; ++i)
    {
        uint32_t channel, input;
        if (!in.Word(channel) || !in.Word(input))
            return false;
        if (!record.bindings.Add(int32_t(channel), int32_t(input), false, nullptr))
            return false;
    }
    record.bindings.channelMask |= extraChannels;

    uint32_t groupCount;
    if (!in.Word(groupCount))
        return false;
    for (uint32_t group = 0; group < groupCount; ++group)
    {
        std::string_view groupName;
        uint32_t byteSize, paramCount;
        if (!in.String(groupName) || !in.Word(byteSize))
            return false;
        if (group > 0)
            record.BeginConstantBuffer(groupName.data(), groupName.size(), int32_t(byteSize));
        if (!in.Word(paramCount))
            return false;
        for (uint32_t p = 0; p < paramCount; ++p)
        {
            std::string_view name;
            uint32_t dataType, rows, columns, isMatrix, unused, index;
            if (!in.String(name) || !in.Word(dataType) || !in.Word(rows) || !in.Word(columns) || !in.Word(isMatrix) ||
                !in.Word(unused) || !in.Word(index))
                return false;
            if (isMatrix != 0)
                record.AddMatrixParam(name.data(), name.size(), int32_t(dataType), int32_t(index), int32_t(rows));
            else
                record.AddVectorParam(name.data(), name.size(), int32_t(dataType), int32_t(index), int32_t(columns));
        }
    }

    uint32_t resourceCount;
    if (!in.Word(resourceCount))
        return false;
    for (uint32_t i = 0; i < resourceCount; ++i)
    {
        std::string_view name;
        uint32_t kind, index, extra;
        if (!in.String(name) || !in.Word(kind) || !in.Word(index) || !in.Word(extra))
            return false;
        switch (kind)
        {
            case 0:
            {
                const int32_t sampler = extra >= 0xFFFFFF00u ? -1 : int32_t(extra >> 8);
                record.textures.push_back(
                    SubProgramTextureParam{ShaderString(name), int32_t(index), sampler, int32_t(extra & 0xFF)});
                break;
            }
            case 1:
                record.constantBufferBindings.push_back(SubProgramNamedIndex{ShaderString(name), int32_t(index)});
                break;
            case 2:
                record.buffers.push_back(SubProgramNamedIndex{ShaderString(name), int32_t(index)});
                break;
            default:
                break;
        }
    }
    return true;
}
}

int32_t PeekSubProgramType(const void* bytes, size_t size)
{
    if (bytes == nullptr || size < 8)
        return 0;
    uint32_t words[2];
    std::memcpy(words, bytes, 8);
    return words[0] == uint32_t(kSubProgramBinaryVersion) ? int32_t(words[1]) : 0;
}

SubProgramBinary* ReadSubProgramBinary(const void* bytes, size_t size)
{
    if (bytes == nullptr)
        return nullptr;
    SubProgramBinary* record = CreateSubProgramBinary();
    KeywordNames keywords;
    EntryReader in(static_cast<const uint8_t*>(bytes), size);
    if (!ReadEntryBody(in, *record, keywords))
    {
        DestroySubProgramBinary(record);
        return nullptr;
    }
    // Keywords are registered only for a record that was read whole: a cut
    // entry must not use up keyword numbers.
    char small[128];
    for (size_t i = 0; i < keywords.size(); ++i)
    {
        const std::string_view name = keywords[i];
        int keyword;
        if (name.size() < sizeof(small))
        {
            std::memcpy(small, name.data(), name.size());
            small[name.size()] = '\0';
            keyword = GetOrCreateShaderKeyword(small);
        }
        else
        {
            keyword = GetOrCreateShaderKeyword(core_string(name).c_str());
        }
        if (keyword >= 0)
            record->keywords.Enable(keyword);
    }
    return record;
}

bool SubProgramBlobView::GetEntry(int index, const uint8_t*& entry, size_t& entrySize) const
{
    if (data == nullptr || size < 4 || index < 0)
        return false;
    uint32_t count;
    std::memcpy(&count, data, 4);
    if (uint32_t(index) >= count || 4 + (uint64_t(index) + 1) * 8 > size)
        return false;
    uint32_t offset, length;
    std::memcpy(&offset, data + 4 + size_t(index) * 8, 4);
    std::memcpy(&length, data + 8 + size_t(index) * 8, 4);
    if (uint64_t(offset) + length > size)
        return false;
    entry = data + offset;
    entrySize = length;
    return true;
}

const char* GetGLPlatformNames(int level)
{
    if (level == 1)
        return "gles ";
    if (level >= 2 && level <= 5)
        return "gles3 ";
    if (level >= 6)
        return "glcore ";
    return "";
}

bool PlatformMismatch(int rendererKind, const char* platform)
{
    if (platform == nullptr)
        return false;
    const char* name = nullptr;
    switch (rendererKind)
    {
        case 0: name = "opengl"; break;
        case 1: name = "d3d9"; break;
        case 2: name = "d3d11"; break;
        case 3: name = "ps3"; break;
        case 6: name = "xbox360"; break;
        case 12: name = "psp2"; break;
        case 13: name = "ps4"; break;
        case 14: name = "xboxone"; break;
        case 8:
        case 11:
        case 17:
        {
            const char* names = GetGLPlatformNames(GetGraphicsCapabilities().level);
            return names[0] == '\0' || std::strstr(platform, names) == nullptr;
        }
        default: return false;
    }
    return std::strstr(platform, name) == nullptr;
}
}
