#include "Runtime/Serialize/JsonReadTransfer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Iterative parsing keeps deep nesting off the native stack; the recursive
// parse is faster and takes texts that cannot nest deeply.
constexpr unsigned kIterativeParseFlags = rapidjson::kParseIterativeFlag;
constexpr unsigned kRecursiveParseFlags = 0;
// Nesting can be no deeper than the text has opening brackets.
constexpr size_t kMostRecursiveOpenings = 128;

// The '{' and '[' bytes of text (they differ only in bit 0x20), sixteen at
// a time.
size_t CountOpenings(const char* text, size_t length)
{
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    size_t count = 0;
    size_t i = 0;
    // Four blocks a step while the text lasts: each lane then counts at
    // most four a step.
    while (i + 4 * sizeof(Bytes) <= length)
    {
        Bytes lanes = {};
        for (int step = 0; step < 63 && i + 4 * sizeof(Bytes) <= length; ++step, i += 4 * sizeof(Bytes))
        {
            Bytes a, b, c, d;
            std::memcpy(&a, text + i, sizeof(a));
            std::memcpy(&b, text + i + sizeof(a), sizeof(b));
            std::memcpy(&c, text + i + 2 * sizeof(a), sizeof(c));
            std::memcpy(&d, text + i + 3 * sizeof(a), sizeof(d));
            lanes -= reinterpret_cast<Bytes>((a | 0x20) == '{') + reinterpret_cast<Bytes>((b | 0x20) == '{') +
                     reinterpret_cast<Bytes>((c | 0x20) == '{') + reinterpret_cast<Bytes>((d | 0x20) == '{');
        }
        for (size_t lane = 0; lane < sizeof(Bytes); ++lane)
            count += lanes[lane];
    }
    while (i + sizeof(Bytes) <= length)
    {
        // Each lane counts to at most 255 before the lanes are summed.
        Bytes lanes = {};
        for (int block = 0; block < 255 && i + sizeof(Bytes) <= length; ++block, i += sizeof(Bytes))
        {
            Bytes bytes;
            std::memcpy(&bytes, text + i, sizeof(bytes));
            lanes -= reinterpret_cast<Bytes>((bytes | 0x20) == '{');
        }
        for (size_t lane = 0; lane < sizeof(Bytes); ++lane)
            count += lanes[lane];
    }
    for (; i < length; ++i)
        count += (text[i] | 0x20) == '{';
    return count;
}

// The iterative parse reads through a stream type of its own: sharing the
// library's stream with the recursive parse, the compiler keeps the shared
// scanning helpers out of line and the recursive parse runs a fifth slower.
struct DeepTextStream : rapidjson::InsituStringStream
{
    explicit DeepTextStream(char* text) : rapidjson::InsituStringStream(text) {}
};

// The two parses agree on every text whose root starts as an object; they
// name the error differently when a text starts with a stray ',' ':' ']' or
// '}', so those keep the iterative parse.
bool FitsRecursiveParse(const char* text)
{
    const char* start = text;
    while (*start == ' ' || *start == '\n' || *start == '\r' || *start == '\t')
        ++start;
    if (*start != '{')
        return false;
    return CountOpenings(start, std::strlen(start)) <= kMostRecursiveOpenings;
}
}

namespace rapidjson
{
template<>
struct StreamTraits<DeepTextStream>
{
    enum
    {
        copyOptimization = 1
    };
};

namespace internal
{
void Stack<JsonStackAllocator>::Grow(size_t bytes)
{
    const size_t size = GetSize();
    size_t capacity = m_Bottom != nullptr ? GetCapacity() + (GetCapacity() + 1) / 2 : m_InitialCapacity;
    if (capacity < size + bytes)
        capacity = size + bytes;
    if (m_Bottom != nullptr && m_Bottom == m_Allocator.firstBlock)
    {
        // The first block is its owner's: the values move out of it.
        char* block = static_cast<char*>(VELMO_MALLOC(kMemSerialization, capacity));
        std::memcpy(block, m_Bottom, size);
        m_Bottom = block;
    }
    else
        m_Bottom = static_cast<char*>(VELMO_REALLOC(kMemSerialization, m_Bottom, capacity));
    m_Top = m_Bottom + size;
    m_End = m_Bottom + capacity;
}

void Stack<JsonStackAllocator>::Release()
{
    if (m_Bottom != nullptr && m_Bottom != m_Allocator.firstBlock)
        VELMO_FREE(kMemSerialization, m_Bottom);
    UseFirstBlock();
}
} // namespace internal
} // namespace rapidjson

JsonReadTransfer::JsonReadTransfer(char* text, TransferOptions flags)
    : m_Flags(flags), m_Values(m_ValueBuffer, sizeof(m_ValueBuffer)), m_ParseStack{m_ParseStackBuffer, sizeof(m_ParseStackBuffer)},
      m_Document(&m_Values, kParseStackBytes, &m_ParseStack)
{
    if (FitsRecursiveParse(text))
        m_Document.ParseInsitu<kRecursiveParseFlags>(text);
    else
    {
        DeepTextStream stream(text);
        m_Document.ParseStream<rapidjson::kParseInsituFlag | kIterativeParseFlags>(stream);
    }
    m_Current = &m_Document;
}

bool JsonReadTransfer::ParsedAnObject(core_string& error) const
{
    if (const int code = GetParseErrorCode(); code != 0)
    {
        error = FormatString("JSON parse error: %s", GetJsonParseErrorText(code));
        return false;
    }
    if (!RootIsObject())
    {
        error = "JSON must represent an object type.";
        return false;
    }
    return true;
}

int JsonReadTransfer::GetVersion()
{
    VersionLevel& level = m_Level;
    if (level.version != -1)
        return level.version;
    int version = 1;
    if (const Node* member = FindChild(m_Current, "serializedVersion"))
        version = ToInteger<int32_t>(*member);
    level.version = version;
    return version;
}

const JsonReadTransfer::Node* JsonReadTransfer::FindElement(const Node* node)
{
    if (node == nullptr || !node->IsArray())
        return nullptr;
    // Each array node keeps its own position, so two array-shaped values of
    // one document both start at their first element.
    uint32_t* position = nullptr;
    for (auto& entry : m_ArrayPositions)
        if (entry.first == node)
            position = &entry.second;
    if (position == nullptr)
    {
        m_ArrayPositions.push_back({node, 0});
        position = &m_ArrayPositions.back().second;
    }
    if (*position >= node->Size())
        return nullptr;
    return &(*node)[(*position)++];
}

namespace
{
inline bool SameName(const rapidjson::Value& memberName, const char* name, size_t length)
{
    return memberName.GetStringLength() == length &&
           (length == 0 || (memberName.GetString()[0] == name[0] && std::memcmp(memberName.GetString(), name, length) == 0));
}
}

const JsonReadTransfer::Node* JsonReadTransfer::SearchMember(const Node* object, const char* name)
{
    // The first member of the name, as a scan from the start would find it.
    const size_t length = std::strlen(name);
    if (m_Cursor.object != object)
        m_Cursor = MemberCursor{};
    m_Cursor.object = object;
    const auto begin = object->MemberBegin();
    const uint32_t count = object->MemberCount();
    const uint32_t slot = NameSlot(name, length);
    const uint32_t word = slot >> 6;
    const uint64_t bit = uint64_t(1) << (slot & 63);
    // With the name's bit clear no member before the cursor has the name.
    if ((m_Cursor.seen[word] & bit) != 0)
    {
        if ((m_Cursor.taken[word] & bit) == 0 && m_Cursor.passedCount <= MemberCursor::kMostPassed)
        {
            // Only a member jumped over can have it.
            for (uint32_t k = 0; k < m_Cursor.passedCount; ++k)
                if (SameName(begin[m_Cursor.passed[k]].name, name, length))
                {
                    m_Cursor.taken[word] |= bit;
                    return &begin[m_Cursor.passed[k]].value;
                }
        }
        else
        {
            for (uint32_t i = 0; i < m_Cursor.next; ++i)
                if (SameName(begin[i].name, name, length))
                {
                    m_Cursor.taken[word] |= bit;
                    return &begin[i].value;
                }
        }
    }
    for (uint32_t i = m_Cursor.next; i < count; ++i)
    {
        if (!SameName(begin[i].name, name, length))
            continue;
        // Members jumped over join the filter, so the cursor can carry on
        // after this one.
        for (; m_Cursor.next < i; ++m_Cursor.next)
        {
            const Node& passed = begin[m_Cursor.next].name;
            const uint32_t passedSlot = NameSlot(passed.GetString(), passed.GetStringLength());
            m_Cursor.seen[passedSlot >> 6] |= uint64_t(1) << (passedSlot & 63);
            if (m_Cursor.passedCount < MemberCursor::kMostPassed)
                m_Cursor.passed[m_Cursor.passedCount] = m_Cursor.next;
            if (m_Cursor.passedCount <= MemberCursor::kMostPassed)
                ++m_Cursor.passedCount;
        }
        m_Cursor.seen[word] |= bit;
        m_Cursor.taken[word] |= bit;
        m_Cursor.next = i + 1;
        return &begin[i].value;
    }
    return nullptr;
}

const JsonReadTransfer::Node* JsonReadTransfer::FindFormerName(const Node* node, const char* name)
{
    if (m_TypeName == nullptr || node == nullptr || !node->IsObject())
        return nullptr;
    const FormerNameList formerNames = FindFormerNames(nullptr, m_TypeName, name);
    for (size_t i = 0; i < formerNames.Count(); ++i)
        if (const Node* child = FindChild(node, formerNames.NameAt(i)))
            return child;
    return nullptr;
}

void JsonReadTransfer::TransferPPtr(InstanceID& id)
{
    Transfer(id, "m_FileID", 1);
    int64_t pathID = 0;
    Transfer(pathID, "m_PathID", 1);
}

bool JsonReadTransfer::ToBool(const Node& node)
{
    if (node.IsBool())
        return node.GetBool();
    if (node.IsString())
        return StrICmp(node.GetString(), "true") == 0;
    if (node.IsNumber())
        return node.GetDouble() != 0.0;
    return false;
}

int64_t JsonReadTransfer::ToInt64(const Node& node)
{
    if (node.IsInt64())
        return node.GetInt64();
    if (node.IsUint64())
        return static_cast<int64_t>(node.GetUint64());
    if (node.IsNumber())
    {
        const double value = node.GetDouble();
        if (!(value > -9223372036854775808.0))
            return INT64_MIN;
        if (!(value < 9223372036854775808.0))
            return INT64_MAX;
        return static_cast<int64_t>(value);
    }
    if (node.IsString())
        return ParseLeadingInteger(node.GetString());
    return 0;
}

double JsonReadTransfer::ToDouble(const Node& node)
{
    if (node.IsNumber())
        return node.GetDouble();
    if (node.IsString())
        return StringToDouble(node.GetString());
    return 0.0;
}

float JsonReadTransfer::ToFloat(const Node& node)
{
    if (node.IsNumber())
        return static_cast<float>(node.GetDouble());
    if (node.IsString())
        return StringToFloat(node.GetString());
    return 0.0f;
}

core_string JsonReadTransfer::ToString(const Node& node)
{
    if (node.IsString())
        return core_string(node.GetString());
    if (node.IsBool())
        return node.GetBool() ? "true" : "false";
    if (!node.IsNumber())
        return core_string();
    if (node.IsInt())
        return IntToString(node.GetInt());
    if (node.IsUint())
        return UnsignedToString(node.GetUint());
    if (node.IsInt64())
        return Int64ToString(node.GetInt64());
    if (node.IsUint64())
        return UInt64ToString(node.GetUint64());
    return DoubleToString(node.GetDouble());
}

long long JsonReadTransfer::ParseLeadingInteger(const char* text)
{
    // Saturates instead of overflowing; the low bits are kept by the caller.
    return std::strtoll(text, nullptr, 10);
}

void JsonReadTransfer::ReportUnexpectedNode()
{
    ErrorString("Unexpected node type.");
}

const char* GetJsonParseErrorText(int code)
{
    static const char* const kTexts[] = {
        "No error.",
        "The document is empty.",
        "The document root must not follow by other values.",
        "Invalid value.",
        "Missing a name for object member.",
        "Missing a colon after a name of object member.",
        "Missing a comma or '}' after an object member.",
        "Missing a comma or ']' after an array element.",
        "Incorrect hex digit after \\u escape in string.",
        "The surrogate pair in string is invalid.",
        "Invalid escape character in string.",
        "Missing a closing quotation mark in string.",
        "Invalid encoding in string.",
        "Number too big to be stored in double.",
        "Miss fraction part in number.",
        "Miss exponent in number.",
        "Terminate parsing due to Handler error.",
        "Unspecific syntax error.",
    };
    if (code < 0 || code >= static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])))
        return "Unknown error.";
    return kTexts[code];
}

JsonReadTransfer* CreateJsonReadTransfer(char* text, core_string& error)
{
    JsonReadTransfer* transfer = VELMO_NEW(JsonReadTransfer, kMemTempAlloc)(text, JsonReadTransfer::kDefaultFlags);
    if (!transfer->ParsedAnObject(error))
    {
        DestroyJsonReadTransfer(transfer);
        return nullptr;
    }
    return transfer;
}

void DestroyJsonReadTransfer(JsonReadTransfer* transfer)
{
    VELMO_DELETE(transfer, kMemTempAlloc);
}
