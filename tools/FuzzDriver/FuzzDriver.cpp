// The plain driver of a fuzz target outside the libFuzzer build: it runs the
// target's LLVMFuzzerTestOneInput once on each file named on its command
// line and on each file under each folder named there (in name order), after
// LLVMFuzzerInitialize when the target has one. So every fuzz target is
// built with the rest of the tree, and its seeds and past findings replay as
// a test. Arguments starting with '-' are libFuzzer flags and are ignored,
// except -address_space_mb=N: the run's address space is limited to N MB
// (not under a sanitizer, which reserves far more), so an input that makes
// the code under test ask for gigabytes is refused them instead of taking
// the machine's memory. (Only the libFuzzer build's -malloc_limit_mb and the
// sanitizers report such a request as a finding.)
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace
{
bool LimitAddressSpace(const char* megabytes)
{
#if defined(VELMO_SANITIZE)
    (void)megabytes;
    return true;
#else
    const rlim_t bytes = rlim_t(std::strtoull(megabytes, nullptr, 10)) << 20;
    const rlimit limit = {bytes, bytes};
    return bytes != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}
}

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (std::strncmp(argument, "-address_space_mb=", 18) == 0)
        {
            if (!LimitAddressSpace(argument + 18))
            {
                std::fprintf(stderr, "%s: cannot limit the address space to %s MB\n", argv[0], argument + 18);
                return 2;
            }
            continue;
        }
        if (argument[0] == '-')
            continue;
        std::error_code error;
        if (std::filesystem::is_directory(argument, error))
        {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argument, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        }
        else if (std::filesystem::is_regular_file(argument, error))
            inputs.push_back(argument);
        else
        {
            std::fprintf(stderr, "%s: no input file or folder %s\n", argv[0], argument);
            return 2;
        }
    }
    // An empty replay proves nothing: the seeds went missing.
    if (inputs.empty())
    {
        std::fprintf(stderr, "usage: %s [-address_space_mb=N] <input file or folder>...\n(no inputs found)\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const std::filesystem::path& input : inputs)
    {
        // Named first: a crash then shows which input made it.
        std::printf("%s\n", input.c_str());
        std::fflush(stdout);
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof())
        {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
            return 2;
        }
        // libFuzzer hands over a buffer of exactly the input's size.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        uint8_t* data = exact.empty() ? nullptr : exact.data();
        LLVMFuzzerTestOneInput(data, exact.size());
    }
    std::printf("%s: %zu inputs run\n", argv[0], inputs.size());
    return 0;
}
