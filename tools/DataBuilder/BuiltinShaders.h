#pragma once
#include <map>
// The engine's own builtin shaders that the built-in resources file carries
// with their source and precompiled GLSL ES programs.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"

class Object;
class Shader;
class SerializedFileWriter;
struct StoredShaderFields;

// Compresses GLSL ES 3 programs (every stage in one text) into the blob a
// shader asset stores: program i is "GpuProgramIndex i" of the source. A
// texture name gives each entry that texture at unit 0.
bool CompressBuiltinPrograms(const std::vector<const char*>& programs, StoredShaderFields& fields,
                             const char* texture = nullptr);

// Writes the shader named name at pathID when it is one of ours; false when
// the name is not one of them.
bool WriteBuiltinShader(SerializedFileWriter& writer, int64_t pathID, const char* name);

// The depth-normals replacement shader: its source around the given program
// block, and its GLSL ES program.
std::string DepthNormalsShaderSource(const char* programs);
const char* DepthNormalsShaderProgram();

// The built-in font material's GLSL ES program: the vertex colour, its alpha
// times the font texture's coverage (alpha).
const char* FontShaderProgram();
// The GLSL ES program of "Hidden/BlitCopy".
const char* BlitCopyShaderProgram();

// One GLSL ES 3.0 program of a builtin shader and its samplers (name,
// texture dimension), unit by unit.
struct BuiltinProgramText
{
    std::string code;
    std::vector<std::pair<std::string, int>> samplers;
    std::vector<std::string> keywords = {}; // the variant's keywords
};
// One GLSL ES 3 entry of a program blob: its samplers each on their own
// unit with their own sampler state.
std::vector<uint8_t> GlslProgramEntry(const BuiltinProgramText& program);
// The programs in one compressed blob, GpuProgramIndex 0, 1, ... in order.
bool CompressBuiltinPrograms(const std::vector<BuiltinProgramText>& programs, StoredShaderFields& fields);

// GLSL for the normals the deferred paths store in colour buffers: a zero
// component must survive an 8-bit buffer exactly (0.5 lies between two
// codes, which tilts every axis-aligned surface), so zero maps to 128/255
// and the unit range to 127 codes either side; a 10-bit buffer loses no more
// than with the plain half-and-half mapping.
#define BUILTIN_GLSL_NORMAL_CODING                                                                              \
    "vec3 EncodeNormal(vec3 n) { return n * (127.0 / 255.0) + 128.0 / 255.0; }\n"                               \
    "vec3 DecodeNormal(vec3 e) { return normalize(e * (255.0 / 127.0) - 128.0 / 127.0); }\n"

// The deferred paths' shaders (BuiltinShadersDeferred.cpp, which needs
// nothing but this header): the source and the programs; false for other
// names.
bool GetDeferredBuiltinShader(const char* name, std::string& source, std::vector<BuiltinProgramText>& programs);

// Writes one stand-in shader object as the path ID of a shader row, so a
// built-in material written through it refers to that row.
class BuiltinShaderReferences : public PersistentReferenceResolver
{
public:
    ~BuiltinShaderReferences() override;
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType) override { return 0; }
    FileReference InstanceIDToFileReference(InstanceID instanceID) override;

    // A further stand-in written as the path ID of the named shader row
    // (deleted with the references); null when there is no such row.
    Shader* MakeShaderStandIn(const char* shaderRow);

    Object* standIn = nullptr; // deleted with the references
    LocalIdentifierInFileType pathID = 0;
    std::vector<Object*> rowStandIns;
    // Objects written into the same file, by instance ID (not owned).
    std::map<InstanceID, LocalIdentifierInFileType> localObjects;
};

// A material row whose base name is that of a shader row ("Sprites-Default.mat"
// and "Sprites-Default.shader") is given that shader; other objects and a
// second such material are left alone.
void LinkBuiltinMaterialToShaderRow(Object& object, const char* name, BuiltinShaderReferences& references);
