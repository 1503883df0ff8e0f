#pragma once
// The Prismal grammar and its parse tree: one shader's name, properties,
// subshaders with their passes, fallback and dependencies.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Shaders/Prismal/PrismalState.h"
#include "Runtime/Shaders/Prismal/SubProgramBinary.h"

namespace Prismal
{
class ShaderErrors;

enum ParsedPropertyType
{
    kParsedPropertyColor = 0,
    kParsedPropertyVector = 1,
    kParsedPropertyFloat = 2,
    kParsedPropertyRange = 3,
    kParsedPropertyTexture = 4,
};

enum ParsedPropertyFlags
{
    kPropertyHideInInspector = 1,
    kPropertyPerRendererData = 2,
    kPropertyNoScaleOffset = 4,
    kPropertyNormal = 8,
    kPropertyHDR = 16,
    kPropertyGamma = 32,
};

struct ParsedProperty
{
    ShaderString name;
    ShaderString description;
    dynamic_array<ShaderString, kMemShader> attributes;
    uint32_t flags = 0;
    int32_t type = kParsedPropertyFloat;
    // Colour and vector: the components; float: [0]; range: default, min, max.
    float defaultValue[4] = {0, 0, 0, 0};
    ShaderString textureDefault;
    int32_t textureDimension = 5;
};

enum ParserPassKind
{
    kParserPassNormal = 0,
    kParserPassUse = 1,
    kParserPassGrab = 2,
};

class ParserBasePass
{
public:
    explicit ParserBasePass(int kind) : m_Kind(kind) {}
    virtual ~ParserBasePass() = default;
    ParserBasePass(const ParserBasePass&) = delete;
    ParserBasePass& operator=(const ParserBasePass&) = delete;
    int GetKind() const { return m_Kind; }

private:
    int m_Kind;
};

typedef dynamic_array<SubProgramBinary*, kMemShader> SubProgramList;
void DestroySubProgramList(SubProgramList* list);

enum
{
    kProgramSlotCount = 6, // 1 vertex, 2 fragment, 3 geometry, 4 hull, 5 domain
};

class ParserPass : public ParserBasePass
{
public:
    ParserPass() : ParserBasePass(kParserPassNormal) {}
    ~ParserPass() override;

    // Name, state fields, tags and LOD of the pass's scope at its end.
    ParserState state;
    dynamic_array<ParsedTextureStage, kMemShader> textureStages;
    SubProgramList* programs[kProgramSlotCount] = {};
};

class ParserUsePass : public ParserBasePass
{
public:
    ParserUsePass() : ParserBasePass(kParserPassUse) {}
    ShaderString reference; // "ShaderName/PASSNAME"
};

class ParserGrabPass : public ParserBasePass
{
public:
    ParserGrabPass() : ParserBasePass(kParserPassGrab) {}
    ShaderString name;
    ShaderString textureName;
    ParsedTagMap tags;
};

struct ParsedSubShader
{
    dynamic_array<ParserBasePass*, kMemShader> passes;
    ParsedTagMap tags;
    int32_t lod = 0;

    ParsedSubShader() = default;
    ParsedSubShader(const ParsedSubShader&) = delete;
    ParsedSubShader& operator=(const ParsedSubShader&) = delete;
    ~ParsedSubShader();
};

struct ParsedShader
{
    dynamic_array<ParsedProperty, kMemShader> properties;
    dynamic_array<ParsedSubShader*, kMemShader> subShaders;
    ShaderString name;
    ShaderString customEditor;
    ShaderString fallback;
    bool fallbackOff = false;
    dynamic_array<std::pair<ShaderString, ShaderString>, kMemShader> dependencies;

    ParsedShader() = default;
    ParsedShader(const ParsedShader&) = delete;
    ParsedShader& operator=(const ParsedShader&) = delete;
    ~ParsedShader();
};

enum
{
    // States the parser may stack; deeper nesting fails with "memory exhausted".
    kMaxParserStackStates = 10000,
    kParseStringBlockSize = 32 * 1024,
};

// Parses one shader text. Null when the parse fails (syntax error, memory
// exhausted); messages, errors included, go to errors.
ParsedShader* ParseShaderText(const char* text, size_t length, int rendererKind, ShaderErrors& errors);
void DestroyParsedShader(ParsedShader* shader);
}
