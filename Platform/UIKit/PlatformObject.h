#pragma once
// Platform objects of the kinds notification payloads and user information
// and JSON texts carry: dictionaries (keys in insertion order, any object as key), arrays,
// texts, data, dates (seconds since 1 January 2001, UTC) and numbers with
// their one-character type encoding ("c" bool, "i" int, "q" 64-bit int,
// "f" float, "d" double). Immutable once made; shared by reference.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct PlatformObject;
typedef std::shared_ptr<const PlatformObject> PlatformObjectRef;

enum class PlatformObjectKind
{
    Dictionary,
    Array,
    String,
    Data,
    Date,
    Number,
    Null,  // JSON's null
    Other, // a kind no conversion knows (a URL, a colour, ...)
};

struct PlatformObject
{
    PlatformObjectKind kind = PlatformObjectKind::Other;
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> entries; // dictionary
    std::vector<PlatformObjectRef> elements;                             // array
    std::string text;                                                    // string, or the number's encoding
    std::vector<uint8_t> bytes;                                          // data
    double seconds = 0;                                                  // date: since the reference date
    int64_t integer = 0;                                                 // number: "c", "i", "q"
    double real = 0;                                                     // number: "f", "d"

    // The value of a dictionary under a text key; null when absent.
    PlatformObjectRef ObjectForKey(const char* key) const;
};

PlatformObjectRef PlatformString(const std::string& text);
PlatformObjectRef PlatformData(std::vector<uint8_t> bytes);
PlatformObjectRef PlatformDate(double secondsSinceReferenceDate);
PlatformObjectRef PlatformBool(bool value);
PlatformObjectRef PlatformInt(int32_t value);
PlatformObjectRef PlatformInteger(int64_t value);
PlatformObjectRef PlatformFloat(float value);
PlatformObjectRef PlatformDouble(double value);
PlatformObjectRef PlatformNumberWithEncoding(const std::string& encoding, int64_t integer, double real);
PlatformObjectRef PlatformOther();
// The one null object (JSON's null).
PlatformObjectRef PlatformNull();
PlatformObjectRef PlatformArray(std::vector<PlatformObjectRef> elements);
PlatformObjectRef PlatformDictionary(std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> entries);
// A dictionary with text keys.
PlatformObjectRef PlatformDictionaryWithTextKeys(std::vector<std::pair<std::string, PlatformObjectRef>> entries);
// A number's value as a bool, a 64-bit integer or a double, whatever its encoding.
bool PlatformNumberBool(const PlatformObject& number);
int64_t PlatformNumberInteger(const PlatformObject& number);
double PlatformNumberDouble(const PlatformObject& number);
