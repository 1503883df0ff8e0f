/*
 * Packs one built-in GLSL program into entry bytes: header with keywords, code, then the samplers
 * after their count.
 */
#include "tools/DataBuilder/BuiltinShaders.h"

#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"

namespace
{
// GLSL ES 3.0 programs: every stage in one text, as the device expects.
enum
{
    kGlslES3ProgramType = 4,
};
}

std::vector<uint8_t> GlslProgramEntry(const BuiltinProgramText& program)
{
    EntryWriter entry;
    entry.Header(kGlslES3ProgramType, program.keywords).Code(program.code).Bindings(0, {}).Word(0);
    entry.Word(uint32_t(program.samplers.size()));
    // A sampler's list position is its unit; a second value of 2 gives the last word 0xFFFFFF02.
    for (size_t unit = 0; unit < program.samplers.size(); ++unit)
        entry.Resource(program.samplers[unit].first, 0, uint32_t(unit), 0xFFFFFF00u | uint32_t(program.samplers[unit].second));
    return entry.bytes;
}
