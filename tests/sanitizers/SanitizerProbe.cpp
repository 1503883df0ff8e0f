// Commits one fault a sanitizer reports, named by its argument, so that the
// tests beside it see how a sanitized process ends on a report:
//   leak       a block no pointer reaches at exit (address sanitizer)
//   undefined  a signed overflow (undefined-behaviour sanitizer)
//   race       two threads write one int unsynchronised (thread sanitizer)
//   none       nothing: the process must end with status 0
// It prints "probe: started" before the fault, as a passing test's line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
void* volatile g_Kept = nullptr;
int g_Shared = 0;

void Leak()
{
    // Dropped on a thread that then ends: no stack or register of a live
    // thread still holds the block's address when the checker runs at exit.
    std::thread([] {
        g_Kept = std::malloc(64);
        g_Kept = nullptr;
    }).join();
}

int Overflow()
{
    volatile int big = INT_MAX;
    return big + 1;
}

void Race()
{
    std::thread first([] { g_Shared = 1; });
    std::thread second([] { g_Shared = 2; });
    first.join();
    second.join();
    // Read, so that the compiler keeps both writes.
    std::printf("probe: %d\n", g_Shared);
}
}

int main(int argc, char** argv)
{
    const char* fault = argc > 1 ? argv[1] : "";
    std::printf("probe: started\n");
    std::fflush(stdout);
    if (std::strcmp(fault, "leak") == 0)
        Leak();
    else if (std::strcmp(fault, "undefined") == 0)
        std::printf("probe: %d\n", Overflow());
    else if (std::strcmp(fault, "race") == 0)
        Race();
    else if (std::strcmp(fault, "none") != 0)
    {
        std::fprintf(stderr, "usage: SanitizerProbe leak|undefined|race|none\n");
        return 2;
    }
    return 0;
}
