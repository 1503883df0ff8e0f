#pragma once
// Texts across the script boundary: zero-terminated UTF-8 both ways. A null
// pointer from scripts reads as the empty text; texts handed to scripts are
// copies from the system allocator, which the receiver frees with free().
#include <string>

std::string KZMakeNSString(const char* text);
// Never null: an empty text gives a copy of "".
char* KZCopyUTF8String(const std::string& text);
