#pragma once
// The hidden shaders of reflection probes, halos and flares that the
// built-in resources file carries.
#include <string>

// The Prismal source and GLSL ES program of the built-in row named file;
// false when the row is not one of these.
bool GetProbesBuiltinShader(const char* file, std::string& script, const char*& program);
