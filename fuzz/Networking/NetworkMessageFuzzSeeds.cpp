// Writes the network-message fuzz target's session seeds (handshakes, states,
// calls, relayed messages, master answers) into a folder; the findings in
// seeds/ go beside them as a second corpus folder.
//   NetworkMessageFuzzSeeds <folder>
#include <cstdio>
#include <string>

#include "fuzz/Networking/NetworkMessageFuzzHarness.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::vector<std::vector<uint8_t>> seeds = MakeNetworkMessageSeeds();
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = std::string(argv[1]) + "/session-" + std::to_string(i) + ".bin";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size())
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            if (file != nullptr)
                std::fclose(file);
            return 1;
        }
        std::fclose(file);
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), argv[1]);
    return 0;
}
