#include "Platform/UIKit/NSJSONSerialization.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

namespace
{
// The objects of one parse come from blocks of their own: a text makes many
// small objects, and one allocation per block instead of per object is most
// of the speed. The arena counts its live objects and frees its blocks with
// the last one; while the parse runs the builder holds it (a bias on the count).
class ParseArena
{
public:
    explicit ParseArena(size_t blockSize) : m_BlockSize(blockSize) {}
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    void* Allocate(size_t size, size_t alignment)
    {
        ++m_Made;
        size_t padding = (alignment - reinterpret_cast<uintptr_t>(m_Next) % alignment) % alignment;
        if (m_Next == nullptr || padding + size > m_Left)
        {
            const size_t blockSize = std::max(m_BlockSize, size + alignment);
            m_Next = static_cast<char*>(::operator new(blockSize));
            m_Blocks.push_back(m_Next);
            m_Left = blockSize;
            padding = (alignment - reinterpret_cast<uintptr_t>(m_Next) % alignment) % alignment;
        }
        void* memory = m_Next + padding;
        m_Next += padding + size;
        m_Left -= padding + size;
        return memory;
    }
    // One object gone (any thread).
    void Release()
    {
        if (m_Live.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // The parse is over: the objects made count from now on instead of the
    // builder's hold (objects released meanwhile already counted down).
    void EndParse()
    {
        m_Live.fetch_add(int64_t(m_Made), std::memory_order_relaxed);
        Release();
    }

private:
    ~ParseArena()
    {
        for (void* block : m_Blocks)
            ::operator delete(block);
    }

    std::vector<void*> m_Blocks;
    char* m_Next = nullptr;
    size_t m_Left = 0;
    size_t m_BlockSize;
    size_t m_Made = 0;                // by the parse, on its thread
    std::atomic<int64_t> m_Live{1};   // the builder's hold, then the live objects
};

template<typename T>
struct ArenaAllocator
{
    typedef T value_type;
    explicit ArenaAllocator(ParseArena* arena) : arena(arena) {}
    template<typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena)
    {
    }
    T* allocate(size_t count) { return static_cast<T*>(arena->Allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) { arena->Release(); }
    template<typename U>
    bool operator==(const ArenaAllocator<U>& other) const
    {
        return arena == other.arena;
    }
    ParseArena* arena;
};

// Builds the objects on a stack of open containers; refuses nesting past the bound.
class ObjectBuilder
{
public:
    explicit ObjectBuilder(size_t textLength) : m_Allocator(new ParseArena(std::max<size_t>(4096, textLength * 24)))
    {
        m_Members.reserve(64);
    }
    ~ObjectBuilder()
    {
        // Before the open containers and the result go.
        m_Allocator.arena->EndParse();
    }
    ObjectBuilder(const ObjectBuilder&) = delete;
    ObjectBuilder& operator=(const ObjectBuilder&) = delete;

    PlatformObjectRef Result() { return m_Result; }

    bool Null() { return Add(PlatformNull()); }
    bool Bool(bool value) { return Add(Number("c", value ? 1 : 0, 0)); }
    bool Int(int value) { return Add(Number("q", value, 0)); }
    bool Uint(unsigned value) { return Add(Number("q", value, 0)); }
    bool Int64(int64_t value) { return Add(Number("q", value, 0)); }
    bool Uint64(uint64_t value)
    {
        return Add(value > uint64_t(INT64_MAX) ? Number("d", 0, double(value)) : Number("q", int64_t(value), 0));
    }
    bool Double(double value) { return Add(Number("d", 0, value)); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType length, bool) { return Add(Text(text, length)); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        m_Open.back().key = Text(text, length);
        return true;
    }
    bool StartObject() { return Open(PlatformObjectKind::Dictionary); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(PlatformObjectKind::Array); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

private:
    struct OpenContainer
    {
        std::shared_ptr<PlatformObject> container;
        PlatformObjectRef key;
        size_t firstMember; // in m_Members
    };

    std::shared_ptr<PlatformObject> Make(PlatformObjectKind kind)
    {
        auto object = std::allocate_shared<PlatformObject>(m_Allocator);
        object->kind = kind;
        return object;
    }
    PlatformObjectRef Number(const char* encoding, int64_t integer, double real)
    {
        auto number = Make(PlatformObjectKind::Number);
        number->text.assign(encoding, 1);
        number->integer = integer;
        number->real = real;
        return number;
    }
    PlatformObjectRef Text(const char* text, size_t length)
    {
        auto string = Make(PlatformObjectKind::String);
        string->text.assign(text, length);
        return string;
    }

    // A container's members wait on one scratch stack shared by every level
    // and move into the container at its end: one allocation of the right size.
    bool Open(PlatformObjectKind kind)
    {
        if (m_Open.size() >= size_t(NSJSONSerialization::kMaxDepth))
            return false;
        m_Open.push_back({Make(kind), nullptr, m_Members.size()});
        return true;
    }
    bool Close()
    {
        OpenContainer& top = m_Open.back();
        const auto first = m_Members.begin() + std::ptrdiff_t(top.firstMember);
        if (top.container->kind == PlatformObjectKind::Dictionary)
            top.container->entries.assign(std::make_move_iterator(first), std::make_move_iterator(m_Members.end()));
        else
        {
            top.container->elements.reserve(size_t(m_Members.end() - first));
            for (auto member = first; member != m_Members.end(); ++member)
                top.container->elements.push_back(std::move(member->second));
        }
        m_Members.erase(first, m_Members.end());
        PlatformObjectRef done = std::move(top.container);
        m_Open.pop_back();
        return Add(std::move(done));
    }
    bool Add(PlatformObjectRef value)
    {
        if (m_Open.empty())
        {
            m_Result = std::move(value);
            return true;
        }
        m_Members.emplace_back(std::move(m_Open.back().key), std::move(value));
        return true;
    }

    ArenaAllocator<PlatformObject> m_Allocator;
    std::vector<OpenContainer> m_Open;
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> m_Members; // key (null in arrays), value
    PlatformObjectRef m_Result;
};

typedef rapidjson::Writer<rapidjson::StringBuffer> JsonWriter;

bool Write(const PlatformObject& object, JsonWriter& writer)
{
    switch (object.kind)
    {
        case PlatformObjectKind::Dictionary:
            writer.StartObject();
            for (const auto& entry : object.entries)
            {
                if (!entry.first || entry.first->kind != PlatformObjectKind::String)
                    continue;
                writer.Key(entry.first->text.data(), rapidjson::SizeType(entry.first->text.size()));
                if (!(entry.second ? Write(*entry.second, writer) : writer.Null()))
                    return false;
            }
            return writer.EndObject();
        case PlatformObjectKind::Array:
            writer.StartArray();
            for (const PlatformObjectRef& element : object.elements)
                if (!(element ? Write(*element, writer) : writer.Null()))
                    return false;
            return writer.EndArray();
        case PlatformObjectKind::String: return writer.String(object.text.data(), rapidjson::SizeType(object.text.size()));
        case PlatformObjectKind::Number:
        {
            const char encoding = object.text.size() == 1 ? object.text[0] : 0;
            if (encoding == 'c')
                return writer.Bool(object.integer != 0);
            if (encoding == 'f' || encoding == 'd')
                return writer.Double(object.real);
            return writer.Int64(object.integer);
        }
        case PlatformObjectKind::Data:
        case PlatformObjectKind::Date:
        case PlatformObjectKind::Null:
        case PlatformObjectKind::Other: return writer.Null();
    }
    return false;
}
}

namespace NSJSONSerialization
{
PlatformObjectRef JSONObjectWithData(const char* text, size_t length, bool fragmentsAllowed)
{
    if (text == nullptr)
        return nullptr;
    ObjectBuilder builder(length);
    rapidjson::MemoryStream stream(text, length);
    rapidjson::Reader reader;
    if (reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream, builder).IsError())
        return nullptr;
    // Only whitespace may follow the value.
    while (stream.Tell() < length)
    {
        const char c = stream.Take();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return nullptr;
    }
    PlatformObjectRef result = builder.Result();
    if (result && !fragmentsAllowed && result->kind != PlatformObjectKind::Dictionary && result->kind != PlatformObjectKind::Array)
        return nullptr;
    return result;
}

bool DataWithJSONObject(const PlatformObject& object, std::string& outText)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    if (!Write(object, writer))
    {
        outText.clear();
        return false;
    }
    outText.assign(buffer.GetString(), buffer.GetSize());
    return true;
}
}
