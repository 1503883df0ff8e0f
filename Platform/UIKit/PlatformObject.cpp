#include "Platform/UIKit/PlatformObject.h"

namespace
{
std::shared_ptr<PlatformObject> Make(PlatformObjectKind kind)
{
    auto object = std::make_shared<PlatformObject>();
    object->kind = kind;
    return object;
}
}

PlatformObjectRef PlatformObject::ObjectForKey(const char* key) const
{
    if (kind != PlatformObjectKind::Dictionary)
        return nullptr;
    for (const auto& entry : entries)
        if (entry.first && entry.first->kind == PlatformObjectKind::String && entry.first->text == key)
            return entry.second;
    return nullptr;
}

PlatformObjectRef PlatformString(const std::string& text)
{
    auto object = Make(PlatformObjectKind::String);
    object->text = text;
    return object;
}

PlatformObjectRef PlatformData(std::vector<uint8_t> bytes)
{
    auto object = Make(PlatformObjectKind::Data);
    object->bytes = std::move(bytes);
    return object;
}

PlatformObjectRef PlatformDate(double secondsSinceReferenceDate)
{
    auto object = Make(PlatformObjectKind::Date);
    object->seconds = secondsSinceReferenceDate;
    return object;
}

PlatformObjectRef PlatformNumberWithEncoding(const std::string& encoding, int64_t integer, double real)
{
    auto object = Make(PlatformObjectKind::Number);
    object->text = encoding;
    object->integer = integer;
    object->real = real;
    return object;
}

PlatformObjectRef PlatformBool(bool value) { return PlatformNumberWithEncoding("c", value ? 1 : 0, 0); }
PlatformObjectRef PlatformInt(int32_t value) { return PlatformNumberWithEncoding("i", value, 0); }
PlatformObjectRef PlatformInteger(int64_t value) { return PlatformNumberWithEncoding("q", value, 0); }
PlatformObjectRef PlatformFloat(float value) { return PlatformNumberWithEncoding("f", 0, value); }
PlatformObjectRef PlatformDouble(double value) { return PlatformNumberWithEncoding("d", 0, value); }
PlatformObjectRef PlatformOther() { return Make(PlatformObjectKind::Other); }

PlatformObjectRef PlatformNull()
{
    static const PlatformObjectRef null = Make(PlatformObjectKind::Null);
    return null;
}

PlatformObjectRef PlatformArray(std::vector<PlatformObjectRef> elements)
{
    auto object = Make(PlatformObjectKind::Array);
    object->elements = std::move(elements);
    return object;
}

PlatformObjectRef PlatformDictionary(std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> entries)
{
    auto object = Make(PlatformObjectKind::Dictionary);
    object->entries = std::move(entries);
    return object;
}

PlatformObjectRef PlatformDictionaryWithTextKeys(std::vector<std::pair<std::string, PlatformObjectRef>> entries)
{
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> pairs;
    for (auto& entry : entries)
        pairs.emplace_back(PlatformString(entry.first), std::move(entry.second));
    return PlatformDictionary(std::move(pairs));
}

bool PlatformNumberBool(const PlatformObject& number)
{
    return number.text == "f" || number.text == "d" ? number.real != 0 : number.integer != 0;
}

int64_t PlatformNumberInteger(const PlatformObject& number)
{
    return number.text == "f" || number.text == "d" ? static_cast<int64_t>(number.real) : number.integer;
}

double PlatformNumberDouble(const PlatformObject& number)
{
    return number.text == "f" || number.text == "d" ? number.real : static_cast<double>(number.integer);
}
