#include "Runtime/ImmediateGUI/Clipboard.h"

namespace
{
// Made on first use, so no static constructor allocates.
core_string& Text()
{
    static core_string* text = new core_string();
    return *text;
}
}

const core_string& GetClipboardText()
{
    return Text();
}

void SetClipboardText(const core_string& text)
{
    Text() = text;
}
