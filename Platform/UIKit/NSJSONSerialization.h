#pragma once
// JSON texts into platform objects and back, over RapidJSON. Objects become
// dictionaries (keys in text order), arrays arrays, texts texts, integers
// 64-bit numbers ("q"), other numbers doubles ("d"), true and false bools
// ("c") and null the null object. Parsing is iterative and nesting deeper
// than kMaxDepth fails, so no text can exhaust the stack.
#include <cstddef>
#include <string>

#include "Platform/UIKit/PlatformObject.h"

namespace NSJSONSerialization
{
enum : int
{
    kMaxDepth = 512,
};

// Null when the text is no JSON, has more than one value, nests deeper than
// kMaxDepth, or (without fragmentsAllowed) its top value is neither object nor array.
PlatformObjectRef JSONObjectWithData(const char* text, size_t length, bool fragmentsAllowed);
// Compact JSON (no spaces), keys in the dictionary's order. Dictionary keys
// that are no texts are left out, and data, dates and other objects are
// written as null. False (and outText empty) for numbers JSON cannot hold
// (infinities, NaN).
bool DataWithJSONObject(const PlatformObject& object, std::string& outText);
}
