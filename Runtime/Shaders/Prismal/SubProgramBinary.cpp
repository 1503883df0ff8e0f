#include "Runtime/Shaders/Prismal/SubProgramBinary.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace Prismal
{
SubProgramBinary::SubProgramBinary(size_t vectorRoom, size_t matrixRoom, size_t textureRoom)
{
    vectors.reserve(vectorRoom);
    matrices.reserve(matrixRoom);
    textures.reserve(textureRoom);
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

SubProgramBinary* CreateSubProgramBinary(size_t vectorRoom, size_t matrixRoom, size_t textureRoom)
{
    return VELMO_NEW(SubProgramBinary, kMemNewDelete)(vectorRoom, matrixRoom, textureRoom);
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
    // Count words with one check of what remains (a fixed count, so the
    // copy is a few moves).
    template<size_t Count>
    bool Words(uint32_t (&values)[Count])
    {
        if (m_Remaining < Count * 4)
            return false;
        std::memcpy(values, m_Position, Count * 4);
        m_Position += Count * 4;
        m_Remaining -= Count * 4;
        return true;
    }
    bool Skip(uint32_t count)
    {
        if (m_Remaining / 4 < count)
            return false;
        m_Position += size_t(count) * 4;
        m_Remaining -= size_t(count) * 4;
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

// Walks an entry front to back and hands each part to the sink; false for a
// foreign or cut entry or one the sink refuses. The reader runs it twice:
// once counting (nothing allocated, so a bad entry costs nothing), once
// filling a record sized by the counts.
template<class Sink>
bool WalkEntry(EntryReader in, Sink& sink)
{
    uint32_t word;
    if (!in.Word(word) || word != uint32_t(kSubProgramBinaryVersion))
        return false;
    if (!in.Word(word))
        return false;
    sink.ProgramType(int32_t(word));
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
        sink.Keyword(name);
    }

    const uint8_t* code;
    uint32_t codeLength;
    if (!in.Bytes(code, codeLength))
        return false;
    sink.Code(code, codeLength);

    uint32_t extraChannels, bindingCount;
    if (!in.Word(extraChannels) || !in.Word(bindingCount))
        return false;
    for (uint32_t i = 0; i < bindingCount; ++i)
    {
        uint32_t channel, input;
        if (!in.Word(channel) || !in.Word(input))
            return false;
        if (!sink.Binding(int32_t(channel), int32_t(input)))
            return false;
    }
    sink.ExtraChannels(extraChannels);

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
            sink.ConstantBuffer(groupName, int32_t(byteSize));
        if (!in.Word(paramCount))
            return false;
        for (uint32_t p = 0; p < paramCount; ++p)
        {
            // Name, then data type, rows, columns, matrix flag, an unused word and the index.
            std::string_view name;
            uint32_t fields[6];
            if (!in.String(name) || !in.Words(fields))
                return false;
            if (fields[3] != 0)
                sink.Matrix(name, int32_t(fields[0]), int32_t(fields[5]), int32_t(fields[1]));
            else
                sink.Vector(name, int32_t(fields[0]), int32_t(fields[5]), int32_t(fields[2]));
        }
    }

    uint32_t resourceCount;
    if (!in.Word(resourceCount))
        return false;
    for (uint32_t i = 0; i < resourceCount; ++i)
    {
        // Name, then kind, index and the extra word.
        std::string_view name;
        uint32_t fields[3];
        if (!in.String(name) || !in.Words(fields))
            return false;
        sink.Resource(name, fields[0], int32_t(fields[1]), fields[2]);
    }
    return true;
}

// The first walk: how many of each list the record will hold, and the
// bindings checked.
class EntryCounts
{
public:
    enum { kMaxCountedBuffers = 16 };

    void ProgramType(int32_t) {}
    void Keyword(std::string_view) { ++keywords; }
    void Code(const uint8_t*, uint32_t) {}
    bool Binding(int32_t channel, int32_t input) { return m_Bindings.Add(channel, input, false, nullptr); }
    void ExtraChannels(uint32_t) {}
    void ConstantBuffer(std::string_view, int32_t)
    {
        if (constantBuffers < kMaxCountedBuffers)
        {
            bufferVectors[constantBuffers] = 0;
            bufferMatrices[constantBuffers] = 0;
        }
        ++constantBuffers;
    }
    void Vector(std::string_view, int32_t, int32_t, int32_t) { ++(constantBuffers == 0 ? vectors : CurrentBufferCount(bufferVectors)); }
    void Matrix(std::string_view, int32_t, int32_t, int32_t) { ++(constantBuffers == 0 ? matrices : CurrentBufferCount(bufferMatrices)); }
    void Resource(std::string_view, uint32_t kind, int32_t, uint32_t)
    {
        if (kind < 3)
            ++resources[kind];
    }

    uint32_t keywords = 0;
    uint32_t vectors = 0;
    uint32_t matrices = 0;
    uint32_t constantBuffers = 0;
    uint32_t resources[3] = {0, 0, 0}; // textures, constant-buffer bindings, buffers
    // Per constant buffer, for the first kMaxCountedBuffers.
    uint32_t bufferVectors[kMaxCountedBuffers];
    uint32_t bufferMatrices[kMaxCountedBuffers];

private:
    uint32_t& CurrentBufferCount(uint32_t* counts)
    {
        return constantBuffers <= kMaxCountedBuffers ? counts[constantBuffers - 1] : m_Uncounted;
    }

    ChannelBindings m_Bindings;
    uint32_t m_Uncounted = 0;
};

// The second walk: fills the record, its lists reserved from the counts.
class EntryFiller
{
public:
    // The record was created with room for its own vectors, matrices and
    // textures.
    EntryFiller(SubProgramBinary& record, const EntryCounts& counts) : m_Record(record), m_Counts(counts)
    {
        record.constantBuffers.reserve(counts.constantBuffers);
        record.constantBufferBindings.reserve(counts.resources[1]);
        record.buffers.reserve(counts.resources[2]);
    }

    void ProgramType(int32_t type) { m_Record.programType = type; }
    void Keyword(std::string_view name) { m_Keywords[m_KeywordCount++] = name; }
    void Code(const uint8_t* code, uint32_t length)
    {
        // Sized exactly to the code; one block copy.
        m_Record.code.resize(length);
        if (length > 0)
            std::memcpy(m_Record.code.data(), code, length);
    }
    bool Binding(int32_t channel, int32_t input) { return m_Record.bindings.Add(channel, input, false, nullptr); }
    void ExtraChannels(uint32_t mask) { m_Record.bindings.channelMask |= mask; }
    void ConstantBuffer(std::string_view name, int32_t byteSize)
    {
        const size_t index = m_Record.constantBuffers.size();
        m_Record.constantBuffers.emplace_back();
        SubProgramConstantBuffer& buffer = m_Record.constantBuffers.back();
        buffer.name.assign(name.data(), name.size());
        buffer.byteSize = byteSize;
        if (index < EntryCounts::kMaxCountedBuffers)
        {
            buffer.vectors.reserve(m_Counts.bufferVectors[index]);
            buffer.matrices.reserve(m_Counts.bufferMatrices[index]);
        }
    }
    void Vector(std::string_view name, int32_t dataType, int32_t index, int32_t components)
    {
        m_Record.AddVectorParam(name.data(), name.size(), dataType, index, components);
    }
    void Matrix(std::string_view name, int32_t dataType, int32_t index, int32_t rows)
    {
        m_Record.AddMatrixParam(name.data(), name.size(), dataType, index, rows);
    }
    void Resource(std::string_view name, uint32_t kind, int32_t index, uint32_t extra)
    {
        switch (kind)
        {
            case 0:
            {
                const int32_t sampler = extra >= 0xFFFFFF00u ? -1 : int32_t(extra >> 8);
                m_Record.textures.push_back(SubProgramTextureParam{ShaderString(name), index, sampler, int32_t(extra & 0xFF)});
                break;
            }
            case 1:
                m_Record.constantBufferBindings.push_back(SubProgramNamedIndex{ShaderString(name), index});
                break;
            case 2:
                m_Record.buffers.push_back(SubProgramNamedIndex{ShaderString(name), index});
                break;
            default:
                break;
        }
    }

    // The keyword names, for the registry once the record is whole; the
    // counting walk gave their number.
    std::string_view* m_Keywords = nullptr;

private:
    SubProgramBinary& m_Record;
    const EntryCounts& m_Counts;
    uint32_t m_KeywordCount = 0;
};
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
    const EntryReader in(static_cast<const uint8_t*>(bytes), size);
    EntryCounts counts;
    if (!WalkEntry(in, counts))
        return nullptr;

    SubProgramBinary* record = CreateSubProgramBinary(counts.vectors, counts.matrices, counts.resources[0]);
    EntryFiller filler(*record, counts);
    // Keyword names point into the entry; a few live on the stack.
    std::string_view inlineNames[16];
    dynamic_array<std::string_view, kMemTempAlloc> moreNames;
    if (counts.keywords <= 16)
        filler.m_Keywords = inlineNames;
    else
    {
        moreNames.resize(counts.keywords);
        filler.m_Keywords = moreNames.data();
    }
    if (!WalkEntry(in, filler))
    {
        // The same bytes read the same way the second time.
        DestroySubProgramBinary(record);
        return nullptr;
    }
    // Keywords are registered only for a record that was read whole: a cut
    // entry must not use up keyword numbers.
    int numbers[16];
    dynamic_array<int, kMemTempAlloc> moreNumbers;
    int* keywordNumbers = numbers;
    if (counts.keywords > 16)
    {
        moreNumbers.resize(counts.keywords);
        keywordNumbers = moreNumbers.data();
    }
    GetOrCreateShaderKeywords(filler.m_Keywords, counts.keywords, keywordNumbers);
    for (uint32_t i = 0; i < counts.keywords; ++i)
    {
        if (keywordNumbers[i] >= 0)
            record->keywords.Enable(keywordNumbers[i]);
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
