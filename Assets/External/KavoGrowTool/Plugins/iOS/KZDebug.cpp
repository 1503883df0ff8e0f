/*
 * A single process-wide flag decides whether debug lines reach the log.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"

#include "Runtime/Logging/LogAssert.h"

namespace
{
bool g_DebugEnabled = false;
}

namespace KZDebug
{
void setEnabled(bool enabled)
{
    g_DebugEnabled = enabled;
}

bool isEnabled()
{
    return g_DebugEnabled;
}

void log(const std::string& text)
{
    // The text is an argument to "%s", so percent signs in it print literally.
    if (g_DebugEnabled)
        LogStringFormat("KavoGrowTool.Native -> %s", text.c_str());
}
}
