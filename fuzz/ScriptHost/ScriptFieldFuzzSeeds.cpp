// Writes the seed corpus of the script-field fuzzer:
//   ScriptFieldFuzzSeeds <folder>
#include <cstdio>
#include <string>

#include "fuzz/ScriptHost/ScriptFieldFuzzHarness.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    if (!InitializeScriptFieldFuzzing(VELMO_ENGINE_ASSEMBLY, SCRIPT_HOST_PROBE_ASSEMBLY))
        return 1;
    const dynamic_array<FuzzFileBytes> seeds = MakeScriptFieldSeeds();
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = std::string(argv[1]) + "/script-fields-" + std::to_string(i);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size() || std::fclose(file) != 0)
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%d seeds written\n", static_cast<int>(seeds.size()));
    return 0;
}
