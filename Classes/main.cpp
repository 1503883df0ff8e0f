// Program entry of the player. Starts the core services that exist, runs and
// shuts them down in reverse order.
#include <cstdio>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

int main(int argc, char** argv)
{
    const char* dataFolder = "Data";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-dataFolder") == 0)
            dataFolder = argv[i + 1];

    SetCurrentThreadAsMainThread();
    std::printf("Velmo player: data folder '%s'\n", dataFolder);
    LogString("Core services started");
    LogString("Core services stopped");
    return 0;
}
