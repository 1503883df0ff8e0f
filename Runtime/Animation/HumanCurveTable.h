#pragma once
// The 155 humanoid curve names in the animator's order (0-6 motion, 7-13
// root, 14-41 goals, 42-93 body muscles, 94-133 hand muscles, 134-154
// translation degrees of freedom), each with its id, the CRC-32 of the name.
#include <cstdint>

inline constexpr int kHumanCurveCount = 155;

// The name of entry index (0-154).
const char* GetHumanCurveName(int index);
// The index of the entry whose id is id, or -1.
int HumanCurveIndexFromId(uint32_t id);
