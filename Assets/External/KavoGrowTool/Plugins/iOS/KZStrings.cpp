/*
 * Turns C strings into std::string and back, the way back through malloc.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZStrings.h"

#include <cstdlib>
#include <cstring>

std::string KZMakeNSString(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

char* KZCopyUTF8String(const std::string& text)
{
    // One byte more for the closing zero: "abc" takes 4.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
