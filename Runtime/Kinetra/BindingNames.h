#pragma once
// The 103 well-known binding names (vector lanes, graph inputs and outputs,
// state-machine and root-motion quantities, transform attribute names) with
// their identifiers, the reflected CRC-32 of the text (as StringToHash).
#include <cstdint>

namespace kinetra
{
struct BindingNameEntry
{
    uint32_t id;
    const char* name;
};

inline constexpr int32_t kBindingNameCount = 103;
// The index of "GravityWeight", the value a clip's gravity-weight curve drives.
inline constexpr int32_t kGravityWeightBindingName = 43;

// Built on the first call (other threads asking meanwhile wait), never freed;
// the same kBindingNameCount entries on every call.
const BindingNameEntry* GetBindingNameTable();
// The identifier of entry `index`; outside 0-102 asserts and answers 0.
uint32_t BindingNameID(int32_t index);
}
