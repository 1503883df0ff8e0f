// GoldenCompare <reference.png> <frame.png> <difference.png> [tolerance]:
// exits 0 when every channel of every pixel is within the tolerance (default
// 2), else 1 with the reason; a failed comparison leaves the difference image.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/GoldenCompare/GoldenCompare.h"

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: %s <reference.png> <frame.png> <difference.png> [tolerance]\n", argv[0]);
        return 2;
    }
    int tolerance = 2;
    if (argc == 5)
    {
        char* end = nullptr;
        const long value = std::strtol(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || value < 0 || value > 255)
        {
            std::fprintf(stderr, "GoldenCompare: tolerance must be 0-255, not %s\n", argv[4]);
            return 2;
        }
        tolerance = int(value);
    }
    const GoldenComparison result = CompareGoldenFrames(argv[1], argv[2], tolerance, argv[3]);
    std::printf("GoldenCompare %s: %s\n", argv[2], result.message.c_str());
    if (!result.passed && std::getenv("VELMO_MESA_VERSION") != nullptr)
        std::printf("GoldenCompare: Mesa %s\n", std::getenv("VELMO_MESA_VERSION"));
    return result.passed ? 0 : 1;
}
