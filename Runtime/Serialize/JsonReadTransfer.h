#pragma once
// Reads values out of a JSON text. The text is parsed once, in place, into a
// document tree; each named transfer looks its member up in the current node,
// converts it into the destination and records whether it was there. Wrong
// kinds give neutral values; nothing here ever fails a read.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Serialize/JsonParseStack.h"

#include <rapidjson/document.h>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/SerializeTypes.h"

class JsonReadTransfer
{
public:
    typedef rapidjson::Value Node;
    static constexpr bool kIsJsonReadTransfer = true;
    static constexpr TransferOptions kDefaultFlags = 0x4000;

    // Parses text in place; the buffer must outlive the reader. Small enough
    // to live on the stack: a short text's values fit in the reader itself.
    JsonReadTransfer(char* text, TransferOptions flags);
    JsonReadTransfer(const JsonReadTransfer&) = delete;
    JsonReadTransfer& operator=(const JsonReadTransfer&) = delete;

    // The parser's error code (0 when the text parsed).
    int GetParseErrorCode() const { return static_cast<int>(m_Document.GetParseError()); }
    bool RootIsObject() const { return !m_Document.HasParseError() && m_Document.IsObject(); }
    // Whether the text parsed into an object; otherwise the message in error
    // (a parse error, or a root that is not an object).
    bool ParsedAnObject(core_string& error) const;

    static constexpr bool IsTypeTreeTransfer() { return false; }
    static constexpr bool ConvertEndianess() { return false; }
    TransferOptions GetFlags() const { return m_Flags; }
    bool DidReadLastProperty() const { return m_DidRead; }
    void SetVersion(int version) { m_DeclaredVersion = version; }
    // The stored version of the value being read: "serializedVersion", else 1.
    int GetVersion();

    // A member of an object by name (first match); for an array the element
    // at that array's own position, which then moves on.
    const Node* FindChild(const Node* node, const char* name)
    {
        if (node != nullptr && node->IsObject())
            return FindMember(node, name);
        return FindElement(node);
    }
    const Node* FindChildOrFormerName(const Node* node, const char* name)
    {
        if (const Node* child = FindChild(node, name))
            return child;
        return FindFormerName(node, name);
    }

    const Node* GetCurrentNode() const { return m_Current; }
    void SetCurrentNode(const Node* node) { m_Current = node; }
    void SetCurrentTypeName(const char* typeName) { m_TypeName = typeName; }

    // The frame of every named read: finds the member, makes it the current
    // node under typeName and runs body on it. Answers whether it was found.
    template<class Body>
    bool TransferNamed(const char* name, const char* typeName, FieldMetaFlags metaFlags, Body body)
    {
        m_DidRead = false;
        const Node* savedNode = m_Current;
        const char* savedType = m_TypeName;
        const Node* child = FindChildOrFormerName(m_Current, name);
        m_Current = child;
        m_TypeName = typeName;
        if (child != nullptr)
        {
            const VersionLevel savedLevel = m_Level;
            m_Level = VersionLevel{-1, metaFlags | savedLevel.metaFlags};
            if (child->IsObject() || child->IsArray())
            {
                // The body looks members up inside the child; the parent's
                // place in its own members is taken up again afterwards.
                const MemberCursor savedCursor = m_Cursor;
                body(*child);
                m_Cursor = savedCursor;
            }
            else
                body(*child);
            m_Level = savedLevel;
        }
        m_Current = savedNode;
        m_TypeName = savedType;
        m_DidRead = child != nullptr;
        return child != nullptr;
    }

    // The same for a body that reads the node it is given and nothing else
    // of the reader (the basic conversions): the frame the other reads need
    // would be set up and taken down for nothing.
    template<class Body>
    bool TransferLeaf(const char* name, Body body)
    {
        const Node* child = FindChildOrFormerName(m_Current, name);
        if (child != nullptr)
            body(*child);
        m_DidRead = child != nullptr;
        return child != nullptr;
    }

    template<class T>
    void Transfer(T& data, const char* name, FieldMetaFlags metaFlags = 0)
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, core_string>)
            TransferLeaf(name, [&](const Node& node) { ReadNode(node, data); });
        else
            TransferNamed(name, TypeName<T>(), metaFlags, [&](const Node& node) { ReadNode(node, data); });
    }

    // Reads the current node into a growable array: null empties it, another
    // kind than an array logs and leaves it.
    template<class Array>
    void TransferArray(Array& array)
    {
        const Node* node = m_Current;
        if (node == nullptr || node->IsNull())
        {
            array.clear();
            return;
        }
        if (!node->IsArray())
        {
            ReportUnexpectedNode();
            return;
        }
        typedef typename Array::value_type Element;
        array.resize(node->Size());
        const char* elementType = TypeName<Element>();
        for (rapidjson::SizeType i = 0; i < node->Size(); ++i)
        {
            m_Current = &(*node)[i];
            m_TypeName = elementType;
            if constexpr (std::is_same_v<Element, bool>)
                array[i] = ToBool(*m_Current); // packed bit containers give no bool&
            else
                ReadNode(*m_Current, array[i]);
        }
        m_Current = node;
    }

    // An engine-object reference: {"m_FileID": instance ID, "m_PathID": ignored}.
    void TransferPPtr(InstanceID& id);

    // The conversion rules of the basic kinds.
    static bool ToBool(const Node& node);
    static int64_t ToInt64(const Node& node);
    static double ToDouble(const Node& node);
    static float ToFloat(const Node& node);
    static core_string ToString(const Node& node);
    template<class T>
    static T ToInteger(const Node& node)
    {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        constexpr bool kSigned = std::is_signed_v<T>;
        if (kSigned ? node.IsInt() : node.IsUint())
            return static_cast<T>(kSigned ? static_cast<uint32_t>(node.GetInt()) : node.GetUint());
        if (node.IsNumber())
        {
            // Toward zero, held to the destination's range.
            const double value = node.GetDouble();
            constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
            constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
            if (!(value > low))
                return std::numeric_limits<T>::min();
            if (!(value < high))
                return std::numeric_limits<T>::max();
            return static_cast<T>(value);
        }
        if (node.IsString())
            return static_cast<T>(static_cast<uint64_t>(ParseLeadingInteger(node.GetString())));
        return 0;
    }

    template<class T>
    static constexpr bool IsArrayType()
    {
        return !std::is_same_v<T, core_string> && requires(T& a) {
            typename T::value_type;
            a.resize(size_t());
            a.clear();
        };
    }

    template<class T>
    static const char* TypeName()
    {
        if constexpr (std::is_same_v<T, bool>)
            return "bool";
        else if constexpr (std::is_same_v<T, int8_t>)
            return "SInt8";
        else if constexpr (std::is_same_v<T, uint8_t>)
            return "UInt8";
        else if constexpr (std::is_same_v<T, int16_t>)
            return "SInt16";
        else if constexpr (std::is_same_v<T, uint16_t>)
            return "UInt16";
        else if constexpr (std::is_same_v<T, int32_t>)
            return "int";
        else if constexpr (std::is_same_v<T, uint32_t>)
            return "unsigned int";
        else if constexpr (std::is_same_v<T, int64_t>)
            return "SInt64";
        else if constexpr (std::is_same_v<T, uint64_t>)
            return "UInt64";
        else if constexpr (std::is_same_v<T, float>)
            return "float";
        else if constexpr (std::is_same_v<T, double>)
            return "double";
        else if constexpr (std::is_same_v<T, core_string>)
            return "string";
        else if constexpr (IsArrayType<T>())
            return "vector";
        else
            return T::GetTypeString();
    }

private:
    struct VersionLevel
    {
        int32_t version;
        FieldMetaFlags metaFlags;
    };

    // Where the last look-up in an object stopped. Members are usually read
    // in the order they were written, so the member after it is tried first.
    // It is the first member of that name only when no earlier member has the
    // name; seen holds a bit per name of every member before next (a filter:
    // a name whose bit is clear is certainly not among them), taken the same
    // for every member a look-up gave. The members a look-up jumped over, in
    // their order, are listed while they are few: a name none of the given
    // members can have is first found among them, if it is before next.
    struct MemberCursor
    {
        static constexpr uint32_t kMostPassed = 8;
        const Node* object = nullptr;
        uint32_t next = 0;
        uint32_t passedCount = 0; // past kMostPassed: more than were listed
        uint64_t seen[2] = {0, 0};
        uint64_t taken[2] = {0, 0};
        uint32_t passed[kMostPassed] = {};
    };

    // A name's bit in the member cursor's filter, from its length and its
    // first, second, middle and last bytes, mixed: names of one length that
    // share their ends (style, scale) seldom share a bit.
    static uint32_t NameSlot(const char* name, size_t length)
    {
        if (length == 0)
            return 0;
        const auto byte = [name](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(name[i])); };
        const uint32_t key = (byte(0) | byte(length > 1 ? 1 : 0) << 8 | byte(length / 2) << 16 | byte(length - 1) << 24) ^
                             (static_cast<uint32_t>(length) * 0x9E37u);
        return (key * 0x9E3779B1u) >> 25;
    }
    // Whether the C string name is the length bytes at text. Its length is
    // taken first and the bytes then compared in a few overlapping words: a
    // byte loop would end at a different step for every name, which the
    // branch predictor keeps getting wrong.
    static bool IsName(const char* text, size_t length, const char* name)
    {
        if (std::strlen(name) != length)
            return false;
        const auto word8 = [](const char* at) { uint64_t word; std::memcpy(&word, at, sizeof(word)); return word; };
        const auto word4 = [](const char* at) { uint32_t word; std::memcpy(&word, at, sizeof(word)); return word; };
        if (length >= 8)
            return length <= 16 ? ((word8(text) ^ word8(name)) | (word8(text + length - 8) ^ word8(name + length - 8))) == 0
                                : std::memcmp(text, name, length) == 0;
        if (length >= 4)
            return ((word4(text) ^ word4(name)) | (word4(text + length - 4) ^ word4(name + length - 4))) == 0;
        return length == 0 || ((text[0] ^ name[0]) | (text[length / 2] ^ name[length / 2]) | (text[length - 1] ^ name[length - 1])) == 0;
    }
    const Node* FindMember(const Node* object, const char* name)
    {
        // The member at the cursor, when it has the name and no member
        // before it may have it. A cursor of another object starts over at
        // this one's first member.
        if (m_Cursor.object != object)
        {
            m_Cursor = MemberCursor{};
            m_Cursor.object = object;
        }
        if (m_Cursor.next < object->MemberCount())
        {
            const Node& candidate = object->MemberBegin()[m_Cursor.next].name;
            const size_t length = candidate.GetStringLength();
            if (IsName(candidate.GetString(), length, name))
            {
                const uint32_t slot = NameSlot(name, length);
                const uint64_t bit = uint64_t(1) << (slot & 63);
                if ((m_Cursor.seen[slot >> 6] & bit) == 0)
                {
                    m_Cursor.seen[slot >> 6] |= bit;
                    m_Cursor.taken[slot >> 6] |= bit;
                    return &object->MemberBegin()[m_Cursor.next++].value;
                }
            }
        }
        return SearchMember(object, name);
    }
    const Node* SearchMember(const Node* object, const char* name);
    // For an array the element at its own position, which then moves on;
    // null for other kinds.
    const Node* FindElement(const Node* node);
    const Node* FindFormerName(const Node* node, const char* name);
    static long long ParseLeadingInteger(const char* text);
    static void ReportUnexpectedNode();

    // One value from its node: basic kinds by their rule, arrays element by
    // element, other types by their own named reads inside the node.
    template<class T>
    void ReadNode(const Node& node, T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
            data = ToBool(node);
        else if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
            data = static_cast<T>(ToInt64(node));
        else if constexpr (std::is_integral_v<T>)
            data = ToInteger<T>(node);
        else if constexpr (std::is_same_v<T, float>)
            data = ToFloat(node);
        else if constexpr (std::is_same_v<T, double>)
            data = ToDouble(node);
        else if constexpr (std::is_same_v<T, core_string>)
            data = ToString(node);
        else if constexpr (IsArrayType<T>())
            TransferArray(data);
        else
            data.Transfer(*this);
    }

    TransferOptions m_Flags;
    int32_t m_DeclaredVersion = 0;
    const char* m_TypeName = nullptr;
    bool m_DidRead = false;
    const Node* m_Current = nullptr;
    VersionLevel m_Level = {-1, 0};
    MemberCursor m_Cursor;
    // The next element each array node gives to lookups by name.
    dynamic_array<std::pair<const Node*, uint32_t>, kMemTempAlloc> m_ArrayPositions;
    // The document's values go here first and only spill into allocated
    // blocks for long texts.
    static constexpr size_t kValueBufferBytes = 4096;
    alignas(16) char m_ValueBuffer[kValueBufferBytes];
    rapidjson::MemoryPoolAllocator<> m_Values;
    // The parse's value stack starts here too (an object of some sixty
    // members fits) and only moves to an allocated block past it.
    static constexpr size_t kParseStackBytes = 2048;
    alignas(16) char m_ParseStackBuffer[kParseStackBytes];
    JsonStackAllocator m_ParseStack;
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, JsonStackAllocator> m_Document;
};

// The message of a parser error code; "Unknown error." past the table.
const char* GetJsonParseErrorText(int code);

// The reader on the root object of text, or null with the message in error
// (a parse error, or a root that is not an object). Free it with
// DestroyJsonReadTransfer.
JsonReadTransfer* CreateJsonReadTransfer(char* text, core_string& error);
void DestroyJsonReadTransfer(JsonReadTransfer* transfer);
