#pragma once
// The front end's entry point: parses a shader's source and builds the
// run-time shader from the parse tree (subshaders, passes with their render
// state, GPU program variants from the text or the precompiled blob).
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/Prismal/SubProgramBinary.h"

class SubProgram;

namespace Prismal
{
class Pass;
class PassState;
class Program;
class RuntimeShader;
class ShaderErrors;
class SubShader;
class ParserGrabPass;
class ParserPass;
struct ParsedShader;
struct ParsedSubShader;
struct ParserState;

// What the conversion reads of the shader asset whose source it parses.
struct ShaderAssetView
{
    const char* name = nullptr;
    int32_t instanceID = 0;
    // Loaded from a file (false: made at run time from a source string).
    bool persistent = true;
    // The inflated precompiled programs.
    SubProgramBlobView blob;
};

// Parses and converts. The parse tree is handed out through parsed whenever
// the parse produced one (the caller destroys it), also when the result is
// null. Null: parse failure, errors in the list, or no usable subshader
// (warned unless the source says "Fallback Off").
RuntimeShader* ParseShader(const char* text, size_t length, dynamic_array<int32_t>& dependencies, bool baked,
                           ParsedShader*& parsed, ShaderErrors& errors, int rendererKind, const ShaderAssetView* shader);

RuntimeShader* BuildRuntimeShader(const ParsedShader& parsed, dynamic_array<int32_t>& dependencies, bool baked,
                                  ShaderErrors& errors, const ShaderAssetView* shader);
SubShader* BuildSubShader(const ParsedSubShader& parsed, dynamic_array<int32_t>& dependencies, bool baked,
                          ShaderErrors& errors, const ShaderAssetView* shader);
Pass* BuildPass(const ParserPass& parsed, const ShaderAssetView* shader);
Pass* BuildGrabPass(const ParserGrabPass& parsed);
void ConvertPassState(const ParserState& parsed, PassState& state, UsedPropertyNames& usedNames);
Program* BuildProgram(const dynamic_array<SubProgramBinary*, kMemShader>& subPrograms, int stage, int gpuProgramID,
                      UsedPropertyNames& usedNames, const ShaderAssetView* shader);
// A variant from a record (through the blob entry it names, when it names
// one); null when its program type cannot run here.
SubProgram* BuildSubProgram(const SubProgramBinary& record, UsedPropertyNames* usedNames, const ShaderAssetView* shader);
}
