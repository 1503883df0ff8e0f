#pragma once
// Splits a program text holding all stages: the bodies of the top-level
// "#ifdef SYMBOL" blocks, and the text outside them. A plain scan: no
// condition is evaluated.
#include "Runtime/Allocator/StlAllocator.h"

core_string ExtractIfdefBlocks(const char* symbol, const core_string& source, core_string* remainder);
