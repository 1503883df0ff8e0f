#pragma once
// The plug-in's debug log switch (off at start). Debug lines go to the system
// log as "KavoGrowTool.Native -> <text>" only while it is on. Main thread.
#include <string>

namespace KZDebug
{
void setEnabled(bool enabled);
bool isEnabled();
void log(const std::string& text);
}
