#pragma once
// Display names of a hand's muscles and finger bones with the side in front
// ("Left Index 2 Stretched", "Right Thumb Proximal"), as the human muscle and
// bone name lists use after the body entries. An index outside the hand's
// table gives the side prefix alone ("Left " or "Right ").
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

namespace kinetra
{
core_string FingerMuscleDisplayName(int32_t index, bool left);
core_string FingerBoneDisplayName(int32_t index, bool left);
}
