#pragma once
// The engine's own builtin shaders that the built-in resources file carries
// with their source and precompiled GLSL ES programs.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

class SerializedFileWriter;

// Writes the shader named name at pathID when it is one of ours; false when
// the name is not one of them.
bool WriteBuiltinShader(SerializedFileWriter& writer, int64_t pathID, const char* name);
