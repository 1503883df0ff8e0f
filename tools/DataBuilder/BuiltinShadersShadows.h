#pragma once
// "Hidden/Internal-PrePassCollectShadows": the screen-space shadow
// collection, a plain subshader and a "PCF_5x5" filtered one.
#include <cstdint>
#include <string>
#include <vector>

std::string CollectShadowsShaderSource();
// The two GLSL ES programs (plain, then filtered), one blob entry each.
std::vector<uint8_t> CollectShadowsProgramBlob();
