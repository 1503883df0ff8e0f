// libFuzzer target: any bytes as an inflated program blob (directory, then
// entries) and as one entry on their own. Every entry the directory names is
// read; a crash, sanitizer report or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Shaders/Prismal/SubProgramBinary.h"

using namespace Prismal;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The keyword registry the reader interns names into.
    RunStaticInitializers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DestroySubProgramBinary(ReadSubProgramBinary(data, size));
    PeekSubProgramType(data, size);
    SubProgramBlobView blob{data, size};
    const uint8_t* entry = nullptr;
    size_t entrySize = 0;
    // The directory's count is not trusted: reading stops at the first index it refuses.
    for (int index = 0; blob.GetEntry(index, entry, entrySize); ++index)
        DestroySubProgramBinary(ReadSubProgramBinary(entry, entrySize));
    return 0;
}
