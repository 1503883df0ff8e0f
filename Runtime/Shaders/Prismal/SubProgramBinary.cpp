/*
 * Turns serialized program entries, or items gathered by a builder, into records whose lists, code
 * and names share one heap allocation. Both routes first count what the record will hold, then
 * place the parts through the same filler, so counting and placing must agree item for item.
 * Reading runs one walker twice with different sinks and registers keywords last. Copying a record
 * duplicates its block and shifts the pointers inside; moving takes the block over only when it is
 * an allocation of its own. The remaining functions look up entries in a blob's directory and
 * match platform text to a renderer kind.
 */
#include "Runtime/Shaders/Prismal/SubProgramBinary.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace Prismal
{
// Sizes of a record's lists and of the names they hold, known before the
// record's block is laid out.
struct SubProgramRecordSizes
{
    size_t code = 0;
    // Vectors and matrices are totals: the record's own and those of its constant buffers lie in
    // one shared run.
    size_t vectors = 0;
    size_t matrices = 0;
    size_t textures = 0;
    size_t buffers = 0;
    size_t constantBuffers = 0;
    size_t constantBufferBindings = 0;
    // A 3-byte name adds (3 + 4) & ~3 = 4, a 4-byte name adds 8, and an empty one still adds 4 for
    // its NUL.
    size_t nameBytes = 0;

    // A name takes its bytes and a NUL, rounded up to whole words.
    void Name(size_t length) { nameBytes += (length + 4) & ~size_t(3); }
};

namespace
{
constexpr size_t kRecordAlignment = 16;
// Rounded up so that the block behind the record is as aligned as the allocation: a record of 200
// bytes would put its block at 208.
constexpr size_t kRecordHeaderSize = (sizeof(SubProgramBinary) + kRecordAlignment - 1) & ~(kRecordAlignment - 1);

// Keeps the pointer's distance from the start of its block: one that lies 40 bytes into from comes
// out 40 bytes into to. The pointer must lie within the block at from, or just past its end.
template<class T>
T* Rebased(const T* pointer, const uint8_t* from, uint8_t* to)
{
    return reinterpret_cast<T*>(to + (reinterpret_cast<const uint8_t*>(pointer) - from));
}
}

// Lays out one allocation holding a record and its block, then places the
// record's contents in order. The block, front to back: vectors (the
// record's own, then each constant buffer's in turn), matrices likewise,
// textures, buffers, constant buffers, constant-buffer bindings, the code,
// the names each with a NUL.
class SubProgramRecordFiller
{
public:
    // The counts are the only bounds the placing methods have, so they must cover everything that
    // is placed later.
    explicit SubProgramRecordFiller(const SubProgramRecordSizes& sizes)
    {
        size_t at = 0;
        // A list without elements still gets an offset, the same as that of the part after it. Its
        // data pointer therefore lies in the block, and CopyFrom can shift it like the others.
        const size_t vectorsAt = Reserve(at, sizes.vectors * sizeof(SubProgramVectorParam));
        const size_t matricesAt = Reserve(at, sizes.matrices * sizeof(SubProgramMatrixParam));
        const size_t texturesAt = Reserve(at, sizes.textures * sizeof(SubProgramTextureParam));
        const size_t buffersAt = Reserve(at, sizes.buffers * sizeof(SubProgramNamedIndex));
        const size_t constantBuffersAt = Reserve(at, sizes.constantBuffers * sizeof(SubProgramConstantBuffer));
        const size_t bindingsAt = Reserve(at, sizes.constantBufferBindings * sizeof(SubProgramNamedIndex));
        const size_t codeAt = Reserve(at, sizes.code);
        const size_t namesAt = Reserve(at, sizes.nameBytes);

        void* memory = VELMO_MALLOC_ALIGNED(kMemShader, kRecordHeaderSize + at, kRecordAlignment);
        // m_OwnsBlock stays false here, so the record's own Release leaves the block alone and the
        // memory is freed once, together with the record.
        m_Record = new (memory) SubProgramBinary;
        uint8_t* block = static_cast<uint8_t*>(memory) + kRecordHeaderSize;
        m_Record->m_Block = block;
        m_Record->m_BlockSize = at;
        m_Record->m_InOneAllocation = true;

        m_Vectors = reinterpret_cast<SubProgramVectorParam*>(block + vectorsAt);
        m_Matrices = reinterpret_cast<SubProgramMatrixParam*>(block + matricesAt);
        m_Textures = reinterpret_cast<SubProgramTextureParam*>(block + texturesAt);
        m_Buffers = reinterpret_cast<SubProgramNamedIndex*>(block + buffersAt);
        m_ConstantBuffers = reinterpret_cast<SubProgramConstantBuffer*>(block + constantBuffersAt);
        m_Bindings = reinterpret_cast<SubProgramNamedIndex*>(block + bindingsAt);
        m_Code = block + codeAt;
        m_Names = reinterpret_cast<char*>(block + namesAt);

        // The list starts are fixed now, while the sizes stay zero and grow as elements are
        // placed. A half-filled record is thus consistent and can be destroyed at any point.
        m_Record->vectors.m_Data = m_Vectors;
        m_Record->matrices.m_Data = m_Matrices;
        m_Record->textures.m_Data = m_Textures;
        m_Record->buffers.m_Data = m_Buffers;
        m_Record->constantBuffers.m_Data = m_ConstantBuffers;
        m_Record->constantBufferBindings.m_Data = m_Bindings;
        m_Record->code.m_Data = m_Code;
    }
    // The filler owns the record until Release hands it out, so a second walk that fails frees it
    // here. After Release the pointer is null and nothing happens.
    ~SubProgramRecordFiller() { DestroySubProgramBinary(m_Record); }
    SubProgramRecordFiller(const SubProgramRecordFiller&) = delete;
    SubProgramRecordFiller& operator=(const SubProgramRecordFiller&) = delete;

    SubProgramBinary& Record() { return *m_Record; }
    SubProgramBinary* Release()
    {
        SubProgramBinary* record = m_Record;
        m_Record = nullptr;
        return record;
    }

    void Code(const void* code, size_t length)
    {
        // The test keeps memcpy away from a null source, which an empty array may give.
        if (length > 0)
            std::memcpy(m_Code, code, length);
        m_Record->code.m_Size = length;
    }
    // Counts the vector under the last constant buffer begun, or under the record when none has
    // begun. Only a size has to change, because the cursor already stands at the end of that list.
    // Once a buffer has begun there is no way back to the record's own list.
    void Vector(std::string_view name, int32_t dataType, int32_t index, int32_t components)
    {
        new (m_Vectors++) SubProgramVectorParam{Name(name), dataType, index, components};
        ++(m_LastConstantBuffer != nullptr ? m_LastConstantBuffer->vectors : m_Record->vectors).m_Size;
    }
    void Matrix(std::string_view name, int32_t dataType, int32_t index, int32_t rows)
    {
        new (m_Matrices++) SubProgramMatrixParam{Name(name), dataType, index, rows};
        ++(m_LastConstantBuffer != nullptr ? m_LastConstantBuffer->matrices : m_Record->matrices).m_Size;
    }
    // Both lists of the new buffer start at the current cursors, where the next Vector or Matrix
    // call will write. If 3 vectors were placed before, this buffer's vectors start at element 3
    // of the shared run, and two more calls give it elements 3 and 4.
    void ConstantBuffer(std::string_view name, int32_t byteSize)
    {
        m_LastConstantBuffer = new (m_ConstantBuffers++) SubProgramConstantBuffer;
        m_LastConstantBuffer->name = Name(name);
        m_LastConstantBuffer->vectors.m_Data = m_Vectors;
        m_LastConstantBuffer->matrices.m_Data = m_Matrices;
        m_LastConstantBuffer->byteSize = byteSize;
        ++m_Record->constantBuffers.m_Size;
    }
    void Texture(std::string_view name, int32_t unit, int32_t samplerIndex, int32_t dimension)
    {
        new (m_Textures++) SubProgramTextureParam{Name(name), unit, samplerIndex, dimension};
        ++m_Record->textures.m_Size;
    }
    void Buffer(std::string_view name, int32_t index)
    {
        new (m_Buffers++) SubProgramNamedIndex{Name(name), index};
        ++m_Record->buffers.m_Size;
    }
    void ConstantBufferBinding(std::string_view name, int32_t index)
    {
        new (m_Bindings++) SubProgramNamedIndex{Name(name), index};
        ++m_Record->constantBufferBindings.m_Size;
    }

private:
    // Room for size bytes at at, kept to the alignment of the lists.
    static size_t Reserve(size_t& at, size_t size)
    {
        // With an alignment of 8, asking for 20 bytes at offset 16 returns 16 and moves at to 40,
        // so the next part starts aligned too.
        const size_t start = at;
        at += (size + alignof(SubProgramConstantBuffer) - 1) & ~(alignof(SubProgramConstantBuffer) - 1);
        return start;
    }
    // The name's bytes up to the next whole word must be readable (entries
    // pad their strings, and so does the builder): names are short, and
    // copying them a word at a time beats a call to copy a few bytes.
    SubProgramName Name(std::string_view name)
    {
        // Locals: byte stores may alias the filler's own members.
        char* const out = m_Names;
        const char* const in = name.data();
        const size_t length = name.size();
        // A 5-byte name copies 8 bytes, has its NUL at out[5] and advances by 8. A 4-byte name
        // copies 4, has its NUL at out[4] and also advances by 8. The advance must match
        // SubProgramRecordSizes::Name, or the names would outgrow the room counted for them.
        const size_t padded = (length + 3) & ~size_t(3);
        for (size_t i = 0; i < padded; i += 4)
            std::memcpy(out + i, in + i, 4);
        // Comes after the copy, because the last word copied may have put a padding byte here.
        out[length] = '\0';
        m_Names = out + ((length + 4) & ~size_t(3));
        SubProgramName stored;
        stored.text = out;
        stored.length = uint32_t(length);
        return stored;
    }

    SubProgramBinary* m_Record = nullptr;
    SubProgramVectorParam* m_Vectors;
    SubProgramMatrixParam* m_Matrices;
    SubProgramTextureParam* m_Textures;
    SubProgramNamedIndex* m_Buffers;
    SubProgramConstantBuffer* m_ConstantBuffers;
    SubProgramConstantBuffer* m_LastConstantBuffer = nullptr;
    SubProgramNamedIndex* m_Bindings;
    uint8_t* m_Code;
    char* m_Names;
};

SubProgramBinary::SubProgramBinary(const SubProgramBinary& other)
{
    // CopyFrom expects a record with no block and empty lists. The member initialisers provide
    // that here, and Release provides it on assignment.
    CopyFrom(other);
}

SubProgramBinary::SubProgramBinary(SubProgramBinary&& other) noexcept
{
    TakeFrom(other);
}

SubProgramBinary& SubProgramBinary::operator=(const SubProgramBinary& other)
{
    // Without this test, assigning a record to itself would drop the block before it is copied.
    if (this != &other)
    {
        Release();
        CopyFrom(other);
    }
    return *this;
}

SubProgramBinary& SubProgramBinary::operator=(SubProgramBinary&& other) noexcept
{
    if (this != &other)
    {
        Release();
        TakeFrom(other);
    }
    return *this;
}

SubProgramBinary::~SubProgramBinary()
{
    Release();
}

// Drops the block and the lists that point into it, but keeps programType, blobIndex, bindings and
// keywords. m_InOneAllocation stays as well: it tells how the record itself was allocated, which
// new contents do not change.
void SubProgramBinary::Release()
{
    if (m_Block != nullptr && m_OwnsBlock)
        VELMO_FREE(kMemShader, m_Block);
    m_Block = nullptr;
    m_BlockSize = 0;
    m_OwnsBlock = false;
    code = {};
    vectors = {};
    matrices = {};
    textures = {};
    buffers = {};
    constantBuffers = {};
    constantBufferBindings = {};
}

void SubProgramBinary::CopyFrom(const SubProgramBinary& other)
{
    programType = other.programType;
    blobIndex = other.blobIndex;
    bindings = other.bindings;
    keywords = other.keywords;
    // Without a block the source has no list contents, so the lists here stay empty.
    if (other.m_Block == nullptr)
        return;

    // The same bytes in a block of our own; every list and name moves by
    // the distance between the blocks.
    m_Block = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemShader, other.m_BlockSize > 0 ? other.m_BlockSize : 1, kRecordAlignment));
    // Stays 0 for an empty block although one byte was allocated for it; that byte only gives the
    // record a block address to shift pointers to.
    m_BlockSize = other.m_BlockSize;
    m_OwnsBlock = true;
    if (m_BlockSize > 0)
        std::memcpy(m_Block, other.m_Block, m_BlockSize);
    const uint8_t* from = other.m_Block;
    // The copied elements still hold name pointers into the source's block, so each is shifted in
    // place. The spans give read-only access, hence the const_cast; the elements written to are
    // already those of our own block.
    auto moveList = [&](auto& list, const auto& source) {
        list.m_Data = Rebased(source.m_Data, from, m_Block);
        list.m_Size = source.m_Size;
        for (size_t i = 0; i < list.m_Size; ++i)
            const_cast<SubProgramName&>(list.m_Data[i].name).text = Rebased(list.m_Data[i].name.text, from, m_Block);
    };
    code.m_Data = Rebased(other.code.m_Data, from, m_Block);
    code.m_Size = other.code.m_Size;
    moveList(vectors, other.vectors);
    moveList(matrices, other.matrices);
    moveList(textures, other.textures);
    moveList(buffers, other.buffers);
    moveList(constantBufferBindings, other.constantBufferBindings);
    moveList(constantBuffers, other.constantBuffers);
    // The copied buffers still carry spans into the source's block, so their lists need a second
    // round of shifting. constantBuffers itself must have been moved first, since the loop takes
    // both its length and its elements from there.
    for (size_t i = 0; i < constantBuffers.m_Size; ++i)
    {
        SubProgramConstantBuffer& buffer = const_cast<SubProgramConstantBuffer&>(constantBuffers.m_Data[i]);
        const SubProgramConstantBuffer& source = other.constantBuffers.m_Data[i];
        moveList(buffer.vectors, source.vectors);
        moveList(buffer.matrices, source.matrices);
    }
}

void SubProgramBinary::TakeFrom(SubProgramBinary& other)
{
    // A block sharing its record's allocation cannot change hands.
    if (!other.m_OwnsBlock)
    {
        // A record that has no block at all comes this way too. The source keeps its contents in
        // both cases, unlike after a real move.
        CopyFrom(other);
        return;
    }
    programType = other.programType;
    blobIndex = other.blobIndex;
    bindings = other.bindings;
    keywords = other.keywords;
    code = other.code;
    vectors = other.vectors;
    matrices = other.matrices;
    textures = other.textures;
    buffers = other.buffers;
    constantBuffers = other.constantBuffers;
    constantBufferBindings = other.constantBufferBindings;
    m_Block = other.m_Block;
    m_BlockSize = other.m_BlockSize;
    m_OwnsBlock = true;
    // Cleared before Release, so that the block, now ours, is not freed. Release then empties the
    // source's lists, which would otherwise go on pointing into it.
    other.m_OwnsBlock = false;
    other.Release();
}

void DestroySubProgramBinary(SubProgramBinary* record)
{
    if (record == nullptr)
        return;
    // Records on the heap come from the reader or the builder only.
    VELMO_ASSERT(record->m_InOneAllocation);
    // After an assignment the record may own a separate block, which the destructor frees. The
    // original allocation starts at the record's address, so freeing that address takes the
    // trailing block with it.
    record->~SubProgramBinary();
    VELMO_FREE(kMemShader, record);
}

void SubProgramBinaryBuilder::SetCode(const char* code, size_t length)
{
    // Replaces code set by an earlier call rather than adding to it.
    m_Code.assign(code, code + length);
}

// The offset is noted before the name is appended, and offsets are kept instead of pointers
// because m_Names may move as it grows. Names of 5 and 2 bytes get the offsets 0 and 8 and leave
// m_Names 12 bytes long; nameLength stays unpadded.
void SubProgramBinaryBuilder::Add(ItemKind kind, const char* name, size_t nameLength, int32_t a, int32_t b, int32_t c)
{
    // Padded to whole words, as the record's filler reads names.
    m_Items.push_back(Item{kind, {a, b, c}, uint32_t(m_Names.size()), uint32_t(nameLength)});
    m_Names.insert(m_Names.end(), name, name + nameLength);
    m_Names.resize((m_Names.size() + 3) & ~size_t(3), '\0');
}

void SubProgramBinaryBuilder::AddVectorParam(const char* name, size_t nameLength, int dataType, int index, int components)
{
    Add(kItemVector, name, nameLength, dataType, index, components);
}

void SubProgramBinaryBuilder::AddMatrixParam(const char* name, size_t nameLength, int dataType, int index, int rows)
{
    Add(kItemMatrix, name, nameLength, dataType, index, rows);
}

void SubProgramBinaryBuilder::BeginConstantBuffer(const char* name, size_t nameLength, int byteSize)
{
    // Vectors and matrices added after this item end up in this buffer when Build replays the
    // list, so the order of the calls matters.
    Add(kItemConstantBuffer, name, nameLength, byteSize, 0, 0);
}

void SubProgramBinaryBuilder::AddConstantBufferBinding(const char* name, size_t nameLength, int index)
{
    Add(kItemConstantBufferBinding, name, nameLength, index, 0, 0);
}

void SubProgramBinaryBuilder::AddBuffer(const char* name, size_t nameLength, int index)
{
    Add(kItemBuffer, name, nameLength, index, 0, 0);
}

void SubProgramBinaryBuilder::AddTexture(const char* name, size_t nameLength, int unit, int samplerIndex, int dimension)
{
    Add(kItemTexture, name, nameLength, unit, samplerIndex, dimension);
    ++m_Textures;
}

// Counts the items, then replays them in the order they were added, which is what sorts vectors
// and matrices into their constant buffers. The builder is left unchanged, so a second call makes
// a second, separate record.
SubProgramBinary* SubProgramBinaryBuilder::Build() const
{
    SubProgramRecordSizes sizes;
    sizes.code = m_Code.size();
    for (const Item& item : m_Items)
    {
        sizes.Name(item.nameLength);
        switch (item.kind)
        {
            case kItemVector: ++sizes.vectors; break;
            case kItemMatrix: ++sizes.matrices; break;
            case kItemConstantBuffer: ++sizes.constantBuffers; break;
            case kItemConstantBufferBinding: ++sizes.constantBufferBindings; break;
            case kItemBuffer: ++sizes.buffers; break;
            case kItemTexture: ++sizes.textures; break;
        }
    }

    SubProgramRecordFiller filler(sizes);
    SubProgramBinary& record = filler.Record();
    record.programType = programType;
    record.blobIndex = blobIndex;
    record.bindings = bindings;
    record.keywords = keywords;
    filler.Code(m_Code.data(), m_Code.size());
    for (const Item& item : m_Items)
    {
        const std::string_view name(m_Names.data() + item.nameOffset, item.nameLength);
        const int32_t* v = item.values;
        switch (item.kind)
        {
            case kItemVector: filler.Vector(name, v[0], v[1], v[2]); break;
            case kItemMatrix: filler.Matrix(name, v[0], v[1], v[2]); break;
            case kItemConstantBuffer: filler.ConstantBuffer(name, v[0]); break;
            case kItemConstantBufferBinding: filler.ConstantBufferBinding(name, v[0]); break;
            case kItemBuffer: filler.Buffer(name, v[0]); break;
            case kItemTexture: filler.Texture(name, v[0], v[1], v[2]); break;
        }
    }
    return filler.Release();
}

namespace
{
// Reads an entry front to back; every read checks what remains first, so a
// cut or lying count ends in failure, never past the end.
class EntryReader
{
public:
    EntryReader(const uint8_t* begin, size_t size) : m_Position(begin), m_Remaining(size) {}

    [[gnu::always_inline]] bool Word(uint32_t& value)
    {
        if (m_Remaining < 4)
            return false;
        std::memcpy(&value, m_Position, 4);
        m_Position += 4;
        m_Remaining -= 4;
        return true;
    }
    // Count words with one check of what remains; they are read where they
    // lie (see WordAt), not copied out first.
    [[gnu::always_inline]] bool Words(size_t count, const uint8_t*& words)
    {
        // Dividing what remains cannot overflow, whereas multiplying a large count could. With 27
        // bytes left, 6 words pass and 7 do not.
        if (m_Remaining / 4 < count)
            return false;
        words = m_Position;
        m_Position += count * 4;
        m_Remaining -= count * 4;
        return true;
    }
    [[gnu::always_inline]] bool Skip(uint32_t count)
    {
        if (m_Remaining / 4 < count)
            return false;
        m_Position += size_t(count) * 4;
        m_Remaining -= size_t(count) * 4;
        return true;
    }
    // Length, bytes and padding to a multiple of 4.
    [[gnu::always_inline]] bool Bytes(const uint8_t*& bytes, uint32_t& length)
    {
        if (!Word(length))
            return false;
        // Done in 64 bits because a 32-bit sum would wrap: 0xFFFFFFFF + 3 becomes 2, rounds down
        // to 0 and would pass the check. A length of 5 takes 8 bytes and all 8 must be present,
        // which the record filler relies on when it copies names by whole words.
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        if (padded > m_Remaining)
            return false;
        bytes = m_Position;
        m_Position += padded;
        m_Remaining -= size_t(padded);
        return true;
    }
    // The text points into the entry and is not terminated, so it is good only while the entry's
    // bytes are.
    [[gnu::always_inline]] bool String(std::string_view& text)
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

// Word index of words the reader has checked.
inline uint32_t WordAt(const uint8_t* words, size_t index)
{
    uint32_t value;
    // Copied out instead of read through a pointer, as the entry may start at any address.
    std::memcpy(&value, words + index * 4, 4);
    return value;
}

// The words after a parameter's name.
enum
{
    // The order is that of the words in the entry. kParamWords counts the six before it and is the
    // number WalkEntry asks the reader for.
    kParamDataType,
    kParamRows,
    kParamColumns,
    kParamMatrixFlag,
    kParamUnused,
    kParamIndex,
    kParamWords
};

// Walks an entry front to back and hands each part to the sink; false for a
// foreign or cut entry or one the sink refuses. The reader runs it twice:
// once counting (nothing allocated, so a bad entry costs nothing), once
// filling a record sized by the counts.
template<class Sink>
bool WalkEntry(EntryReader in, Sink& sink)
{
    // The reader comes in by value, so each walk starts from the front and leaves the caller's
    // copy where it was.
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
    // A false count cannot keep this loop going: a string takes at least its 4-byte length word,
    // so the entry soon runs out. No memory is reserved from the bare count either.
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
        // In practice the counting sink is the one that can refuse; the filling sink accepts
        // whatever the first walk let through.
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
        // Group 0 holds the record's own parameters, and its name and size are read but dropped. A
        // later group must begin its constant buffer before its parameters arrive, since the
        // filler puts them under the last buffer begun.
        if (group > 0)
            sink.ConstantBuffer(groupName, int32_t(byteSize));
        if (!in.Word(paramCount))
            return false;
        for (uint32_t p = 0; p < paramCount; ++p)
        {
            std::string_view name;
            const uint8_t* fields;
            if (!in.String(name) || !in.Words(kParamWords, fields))
                return false;
            sink.Param(name, fields);
        }
    }

    uint32_t resourceCount;
    if (!in.Word(resourceCount))
        return false;
    for (uint32_t i = 0; i < resourceCount; ++i)
    {
        // Name, then kind, index and the extra word.
        std::string_view name;
        const uint8_t* fields;
        if (!in.String(name) || !in.Words(3, fields))
            return false;
        sink.Resource(name, WordAt(fields, 0), int32_t(WordAt(fields, 1)), WordAt(fields, 2));
    }
    // Bytes left over after the resources are ignored.
    return true;
}

// The first walk: the sizes of the record's lists and names, the keyword
// count, and the bindings (checked here, so the second walk takes them as
// they are).
class EntryCounts
{
public:
    void ProgramType(int32_t) {}
    void Keyword(std::string_view) { ++keywords; }
    void Code(const uint8_t*, uint32_t length) { sizes.code = length; }
    // No error list is passed, so a refused pair is not reported; it just ends the walk before a
    // record is allocated.
    bool Binding(int32_t channel, int32_t input) { return bindings.Add(channel, input, false, nullptr); }
    void ExtraChannels(uint32_t mask) { bindings.channelMask |= mask; }
    void ConstantBuffer(std::string_view name, int32_t)
    {
        sizes.Name(name.size());
        ++sizes.constantBuffers;
    }
    void Param(std::string_view name, const uint8_t* fields)
    {
        sizes.Name(name.size());
        // Counted without a branch: vectors and matrices mix in any order.
        const size_t matrix = WordAt(fields, kParamMatrixFlag) != 0;
        sizes.matrices += matrix;
        sizes.vectors += 1 - matrix;
    }
    void Resource(std::string_view name, uint32_t kind, int32_t, uint32_t)
    {
        // Other kinds are skipped without taking room. EntryFiller::Resource places nothing for
        // them either, and the two must stay in step.
        if (kind >= 3)
            return;
        sizes.Name(name.size());
        ++(kind == 0 ? sizes.textures : kind == 1 ? sizes.constantBufferBindings : sizes.buffers);
    }

    SubProgramRecordSizes sizes;
    uint32_t keywords = 0;
    ChannelBindings bindings;
};

// The second walk: places each part in the record laid out from the counts.
class EntryFiller
{
public:
    EntryFiller(SubProgramRecordFiller& filler, std::string_view* keywords) : m_Filler(filler), m_Keywords(keywords) {}

    void ProgramType(int32_t type) { m_Filler.Record().programType = type; }
    void Keyword(std::string_view name) { *m_Keywords++ = name; }
    void Code(const uint8_t* code, uint32_t length) { m_Filler.Code(code, length); }
    // Nothing to store here: ReadSubProgramBinary copies the bindings and the channel mask over
    // from the counts.
    bool Binding(int32_t, int32_t) { return true; }
    void ExtraChannels(uint32_t) {}
    void ConstantBuffer(std::string_view name, int32_t byteSize) { m_Filler.ConstantBuffer(name, byteSize); }
    // The flag must be tested just as EntryCounts::Param tests it; if they differed, one of the
    // lists would receive more elements than it has room for.
    void Param(std::string_view name, const uint8_t* fields)
    {
        const int32_t dataType = int32_t(WordAt(fields, kParamDataType));
        const int32_t index = int32_t(WordAt(fields, kParamIndex));
        if (WordAt(fields, kParamMatrixFlag) != 0)
            m_Filler.Matrix(name, dataType, index, int32_t(WordAt(fields, kParamRows)));
        else
            m_Filler.Vector(name, dataType, index, int32_t(WordAt(fields, kParamColumns)));
    }
    void Resource(std::string_view name, uint32_t kind, int32_t index, uint32_t extra)
    {
        switch (kind)
        {
            case 0:
            {
                // The low byte is the dimension and the upper 24 bits are the sampler: 0x00000302
                // gives sampler 3 and dimension 2. When all upper 24 bits are set, as in
                // 0xFFFFFF02, the sampler is -1 and the dimension is still 2.
                const int32_t sampler = extra >= 0xFFFFFF00u ? -1 : int32_t(extra >> 8);
                m_Filler.Texture(name, index, sampler, int32_t(extra & 0xFF));
                break;
            }
            case 1: m_Filler.ConstantBufferBinding(name, index); break;
            case 2: m_Filler.Buffer(name, index); break;
            default: break;
        }
    }

private:
    SubProgramRecordFiller& m_Filler;
    // The keyword names, for the registry once the record is whole.
    std::string_view* m_Keywords;
};
}

int32_t PeekSubProgramType(const void* bytes, size_t size)
{
    // The result 0 also covers entries that are too short, so a caller cannot tell those from an
    // entry whose type is 0.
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

    // Keyword names point into the entry; a few live on the stack (left
    // unset: the second walk sets every one that is read).
    union InlineNames
    {
        InlineNames() {}
        std::string_view names[16];
    } inlineNames;
    dynamic_array<std::string_view, kMemTempAlloc> moreNames;
    std::string_view* keywordNames = inlineNames.names;
    if (counts.keywords > 16)
    {
        // The second walk writes through a bare pointer, so the array needs its full size
        // beforehand. Up to 16 keywords stay on the stack; 17 come here.
        moreNames.resize(counts.keywords);
        keywordNames = moreNames.data();
    }
    SubProgramRecordFiller filler(counts.sizes);
    filler.Record().bindings = counts.bindings;
    EntryFiller entryFiller(filler, keywordNames);
    // The same bytes read the same way the second time.
    if (!WalkEntry(in, entryFiller))
        return nullptr;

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
    // The names still point into the caller's bytes at this moment, so those must stay in place
    // until this call is done.
    GetOrCreateShaderKeywords(keywordNames, counts.keywords, keywordNumbers);
    SubProgramBinary& record = filler.Record();
    for (uint32_t i = 0; i < counts.keywords; ++i)
    {
        // A keyword that came back with a negative number is left out of the set, and the record
        // is returned all the same.
        if (keywordNumbers[i] >= 0)
            record.keywords.Enable(keywordNumbers[i]);
    }
    return filler.Release();
}

// entry and entrySize are written only on success, and entry then points into the blob without
// owning anything.
bool SubProgramBlobView::GetEntry(int index, const uint8_t*& entry, size_t& entrySize) const
{
    if (data == nullptr || size < 4 || index < 0)
        return false;
    uint32_t count;
    std::memcpy(&count, data, 4);
    // The count comes from the data and may claim more than is there, so the pair itself must fit
    // too. Index 2 has its pair at bytes 20 to 27 and needs a size of at least 28.
    if (uint32_t(index) >= count || 4 + (uint64_t(index) + 1) * 8 > size)
        return false;
    uint32_t offset, length;
    std::memcpy(&offset, data + 4 + size_t(index) * 8, 4);
    std::memcpy(&length, data + 8 + size_t(index) * 8, 4);
    // Offsets count from the start of the blob. The sum is taken in 64 bits, as an offset of
    // 0xFFFFFFF0 with a length of 0x20 would wrap to 0x10 in 32. An entry of length 0 is accepted.
    if (uint64_t(offset) + length > size)
        return false;
    entry = data + offset;
    entrySize = length;
    return true;
}

// The trailing space takes part in the match: it keeps "gles " from being found inside "gles3 ". A
// platform text must therefore have a space after such a name.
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

// True means the block is left out. Null text and renderer kinds not listed below exclude nothing.
// The test is a plain substring search, so the text "d3d9 d3d11" suits both kind 1 and kind 2.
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
            // An empty name needs its own test, because strstr finds it in any text and the block
            // would be kept.
            return names[0] == '\0' || std::strstr(platform, names) == nullptr;
        }
        default: return false;
    }
    return std::strstr(platform, name) == nullptr;
}
}
