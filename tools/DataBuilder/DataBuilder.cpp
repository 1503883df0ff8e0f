// Builds the player's sample data folder: DataBuilder <output folder>.
#include <cstdio>

#include "Runtime/Player/Player.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    RuntimeInitialize();
    bool written = false;
    {
        // Freed before the memory manager goes.
        core_string error;
        // The engine's script API runs in every player built from this data.
        PlayerDataOptions options;
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY);
        written = WritePlayerDataFolder(argv[1], error, {}, options);
        if (!written)
            std::fprintf(stderr, "DataBuilder: %s\n", error.c_str());
    }
    RuntimeCleanup();
    return written ? 0 : 1;
}
