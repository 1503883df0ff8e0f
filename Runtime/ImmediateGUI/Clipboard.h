#pragma once
// The engine's process-wide clipboard text: empty at start; nothing is
// exchanged with a system pasteboard. Main thread only.
#include "Runtime/Allocator/StlAllocator.h"

const core_string& GetClipboardText();
void SetClipboardText(const core_string& text);
