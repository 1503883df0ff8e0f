#include "Platform/UIKit/NSJSONSerialization.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

namespace
{
// Builds the objects on a stack of open containers; refuses nesting past the bound.
class ObjectBuilder
{
public:
    PlatformObjectRef Result() { return m_Result; }

    bool Null() { return Add(PlatformNull()); }
    bool Bool(bool value) { return Add(PlatformBool(value)); }
    bool Int(int value) { return Add(PlatformInteger(value)); }
    bool Uint(unsigned value) { return Add(PlatformInteger(value)); }
    bool Int64(int64_t value) { return Add(PlatformInteger(value)); }
    bool Uint64(uint64_t value)
    {
        return Add(value > uint64_t(INT64_MAX) ? PlatformDouble(double(value)) : PlatformInteger(int64_t(value)));
    }
    bool Double(double value) { return Add(PlatformDouble(value)); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType length, bool) { return Add(PlatformString(std::string(text, length))); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        m_Open.back().key = PlatformString(std::string(text, length));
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
    };

    bool Open(PlatformObjectKind kind)
    {
        if (m_Open.size() >= size_t(NSJSONSerialization::kMaxDepth))
            return false;
        auto container = std::make_shared<PlatformObject>();
        container->kind = kind;
        m_Open.push_back({container, nullptr});
        return true;
    }
    bool Close()
    {
        PlatformObjectRef done = std::move(m_Open.back().container);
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
        OpenContainer& top = m_Open.back();
        if (top.container->kind == PlatformObjectKind::Dictionary)
            top.container->entries.emplace_back(std::move(top.key), std::move(value));
        else
            top.container->elements.push_back(std::move(value));
        return true;
    }

    std::vector<OpenContainer> m_Open;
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
            if (object.text == "c")
                return writer.Bool(object.integer != 0);
            if (object.text == "f" || object.text == "d")
                return writer.Double(object.real);
            return writer.Int64(object.integer);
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
    ObjectBuilder builder;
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
