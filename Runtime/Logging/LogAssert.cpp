#include "Runtime/Logging/LogAssert.h"

#include <cstdio>
#include <cstring>

// Minimal writer; the full log entry (hooks, callbacks, console levels,
// log-once set) replaces this.
void LogMessageToFile(const char* message, int errorNum, const char* file, int line, int mode,
                      int, int, uint64_t)
{
    if (message == nullptr)
        message = "";
    if (file == nullptr)
        file = "";
    if (errorNum != 0)
        std::printf("%s (Error: %i Filename: %s Line: %i)\n", message, errorNum, file, line);
    else if (mode & (kLogModeLog | kLogModeScriptingLog))
        std::printf("%s\n", message);
    else
        std::printf("%s \n(Filename: %s Line: %i)\n\n", message, file, line);
    std::fflush(stdout);
}

void LogMessageOnce(const char* message, int mode, int instanceID)
{
    LogMessageToFile(message, 0, "", 0, mode, instanceID);
}
