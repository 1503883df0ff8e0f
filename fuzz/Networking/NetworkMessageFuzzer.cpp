// libFuzzer target: network messages as peers send them, into a network
// manager that is a server or a client with views (NetworkMessageFuzzHarness.h
// has the input's form). A crash, a sanitizer report, a runaway allocation or
// a broken invariant (a server no longer a server, batches whose identifiers
// cannot be written, a player from nowhere) is a bug.
// Inputs name any endpoint (a redirect, a punchthrough target), so the
// process first takes a network namespace of its own with only its loopback
// up: nothing it sends can reach another process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/Networking/NetworkMessageFuzzHarness.h"

namespace
{
bool WriteFile(const char* path, const char* text)
{
    const int file = open(path, O_WRONLY);
    if (file < 0)
        return false;
    const ssize_t length = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(file, text, static_cast<size_t>(length)) == length;
    close(file);
    return written;
}

bool IsolateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
    {
        // Without the privilege, as the owner of a user namespace of its own.
        char map[64];
        const unsigned uid = getuid(), gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        std::snprintf(map, sizeof(map), "0 %u 1", uid);
        if (!WriteFile("/proc/self/setgroups", "deny") || !WriteFile("/proc/self/uid_map", map))
            return false;
        std::snprintf(map, sizeof(map), "0 %u 1", gid);
        if (!WriteFile("/proc/self/gid_map", map))
            return false;
    }
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return false;
    ifreq request = {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(probe, SIOCSIFFLAGS, &request) == 0;
    close(probe);
    return up;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!IsolateNetwork())
    {
        std::fprintf(stderr, "NetworkMessageFuzzer needs a network namespace of its own (root, or user namespaces allowed)\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NetworkFuzzOutcome outcome = RunNetworkMessages(data, size);
    if (!outcome.violation.empty())
    {
        std::fprintf(stderr, "broken invariant: %s\n", outcome.violation.c_str());
        std::abort();
    }
    return 0;
}
