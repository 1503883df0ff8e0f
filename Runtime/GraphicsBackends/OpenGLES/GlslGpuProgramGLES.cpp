/*
 * Turns one GLSL source text into a linked OpenGL ES program and feeds it its values at draw time.
 * The constructor splits the text into stages, compiles and links them with fixed attribute
 * locations, makes the program current and then reflects its uniforms into the caller's parameter
 * list. ApplyGpuProgram later walks a byte stream whose indices point into such a list, so list
 * and stream must agree in order. Plain vectors pass through a cache that skips repeated uploads,
 * while values in uniform blocks go to copies held by the device.
 */
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/ApiWrapperGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Shaders/ShaderSourceBlocks.h"

namespace
{
// Indexed by GlslStageGLES in CreateShaderGLES, and parallel to kStageNames. This order (vertex,
// hull, domain, geometry, fragment, compute) differs from the slots of m_Shaders, so an index of
// one must not be used for the other.
const GLenum kStageTypes[6] = {GL_VERTEX_SHADER,   GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                               GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER,     GL_COMPUTE_SHADER};
const char* const kStageNames[6] = {"vertex shader",
                                    "tessellation control shader",
                                    "tessellation evaluation shader",
                                    "geometry evaluation shader",
                                    "fragment evaluation shader",
                                    "compute evaluation shader"};

// Maps a GL shader type back to its index in kStageTypes, so that the failure report can name the
// stage. A type outside the table falls back to 0, which reads as the vertex shader.
int StageOfGLType(GLint type)
{
    for (int i = 0; i < 6; ++i)
        if (GLint(kStageTypes[i]) == type)
            return i;
    return 0;
}

// Prints text line by line (the console takes one formatted line per call).
void PrintLines(const std::string& text)
{
    // Empty lines are kept and a final newline adds no extra line: "a\n\nb\n" prints "a", "" and
    // "b". When no newline is left, end becomes the text size, start moves one past it and the
    // loop stops.
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        PrintfConsole("%s\n", text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

// SplitStageSources trims with this so that a stage holding only blanks becomes an empty string,
// which is what CompileAndLink tests to leave a stage out.
std::string Trim(const std::string& text)
{
    const char* blanks = " \n\t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" occurs twice in "aaa".
size_t CountOccurrences(const std::string& text, const char* word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// The engine channel of a vertex-input name; -1 for none.
int ShaderChannelFromName(const char* name)
{
    // The position in this table is the channel number, so the order matters: "TexCoord2" gives 5
    // and "Tangent" gives 7, the number BindAttributeLocations writes out for tangents.
    // "TexCoord4" and above, like the empty name, match nothing and give -1.
    static const char* const kNames[8] = {"Vertex", "Normal", "Color", "TexCoord", "TexCoord1", "TexCoord2",
                                          "TexCoord3", "Tangent"};
    for (int i = 0; i < 8; ++i)
        if (strcmp(kNames[i], name) == 0)
            return i;
    return -1;
}

// Uniform names the fixed-function emulation uses, registered under the
// engine's built-in names.
struct BuiltinUniformName
{
    const char* glslName;
    const char* engineName;
};
// FillParametersGLES compares the whole uniform name with the first column and registers the
// second in its place, so "_glesLightSource[1].diffuse" is listed as "glstate_light1_diffuse". GL
// is still asked for the location under the first name.
const BuiltinUniformName kBuiltinUniformNames[22] = {
    {"gl_ProjectionMatrix", "glstate_matrix_projection"},
    {"gl_ModelViewProjectionMatrix", "glstate_matrix_mvp"},
    {"gl_ModelViewMatrixTranspose", "glstate_matrix_transpose_modelview0"},
    {"gl_ModelViewMatrixInverseTranspose", "glstate_matrix_invtrans_modelview0"},
    {"gl_ModelViewMatrix", "glstate_matrix_modelview0"},
    {"_glesLightSource[0].diffuse", "glstate_light0_diffuse"},
    {"_glesLightSource[1].diffuse", "glstate_light1_diffuse"},
    {"_glesLightSource[2].diffuse", "glstate_light2_diffuse"},
    {"_glesLightSource[3].diffuse", "glstate_light3_diffuse"},
    {"_glesLightSource[0].position", "glstate_light0_position"},
    {"_glesLightSource[1].position", "glstate_light1_position"},
    {"_glesLightSource[2].position", "glstate_light2_position"},
    {"_glesLightSource[3].position", "glstate_light3_position"},
    {"_glesLightSource[0].spotDirection", "glstate_light0_spotDirection"},
    {"_glesLightSource[1].spotDirection", "glstate_light1_spotDirection"},
    {"_glesLightSource[2].spotDirection", "glstate_light2_spotDirection"},
    {"_glesLightSource[3].spotDirection", "glstate_light3_spotDirection"},
    {"_glesLightSource[0].atten", "glstate_light0_attenuation"},
    {"_glesLightSource[1].atten", "glstate_light1_attenuation"},
    {"_glesLightSource[2].atten", "glstate_light2_attenuation"},
    {"_glesLightSource[3].atten", "glstate_light3_attenuation"},
    {"_glesLightModel.ambient", "glstate_lightmodel_ambient"},
};

// These numbers are stored in the parameter list as the data type of a vector, and ApplyGpuProgram
// reads them back: 0 selects the float upload, any other value the integer one.
enum
{
    kDataFloat = 0,
    kDataInt = 1,
    kDataBool = 2,
    kDataUInt = 5,
};

}

// Splits a scalar or vector type into component type and width, for example GL_INT_VEC3 into
// kDataInt and 3. Matrices are not in the table; for them and other types it returns false and
// leaves both outputs as they were, so the caller sets them first.
bool GlslVectorType(uint32_t type, int& dataType, int& columns)
{
    struct Row
    {
        GLenum type;
        int dataType, columns;
    };
    static const Row kRows[] = {
        {GL_FLOAT, kDataFloat, 1},          {GL_FLOAT_VEC2, kDataFloat, 2},       {GL_FLOAT_VEC3, kDataFloat, 3},
        {GL_FLOAT_VEC4, kDataFloat, 4},     {GL_INT, kDataInt, 1},                {GL_INT_VEC2, kDataInt, 2},
        {GL_INT_VEC3, kDataInt, 3},         {GL_INT_VEC4, kDataInt, 4},           {GL_BOOL, kDataBool, 1},
        {GL_BOOL_VEC2, kDataBool, 2},       {GL_BOOL_VEC3, kDataBool, 3},         {GL_BOOL_VEC4, kDataBool, 4},
        {GL_UNSIGNED_INT, kDataUInt, 1},    {GL_UNSIGNED_INT_VEC2, kDataUInt, 2}, {GL_UNSIGNED_INT_VEC3, kDataUInt, 3},
        {GL_UNSIGNED_INT_VEC4, kDataUInt, 4},
    };
    for (const Row& row : kRows)
        if (row.type == type)
        {
            dataType = row.dataType;
            columns = row.columns;
            return true;
        }
    return false;
}

// Gives 2 for 2D, 3 for 3D and 4 for cube samplers, with shadow samplers counted as their plain
// shape. A result of -1 makes FillParametersGLES go on to its image and counter checks instead of
// assigning a texture unit.
int GlslSamplerDimension(uint32_t type)
{
    switch (type)
    {
        case GL_SAMPLER_2D:
        case GL_SAMPLER_2D_SHADOW: return 2;
        case GL_SAMPLER_3D: return 3;
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_CUBE_SHADOW: return 4;
        default: return -1;
    }
}

// Covers float, signed and unsigned images in four shapes. They are kept apart from samplers
// because FillParametersGLES reads an image's unit from the program, whereas it hands out the
// units of samplers itself.
bool IsGlslImageType(uint32_t type)
{
    switch (type)
    {
        case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_2D_ARRAY:
        case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_2D_ARRAY:
        case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D: case GL_UNSIGNED_INT_IMAGE_CUBE:
        case GL_UNSIGNED_INT_IMAGE_2D_ARRAY: return true;
        default: return false;
    }
}

namespace
{
// A shader's or program's info log (empty when there is none).
template<class GetLength, class GetLog>
std::string ReadInfoLog(GetLength getLength, GetLog getLog)
{
    // GL counts the terminating null in the length, so 1 means an empty log just as 0 does.
    GLint length = 0;
    getLength(&length);
    if (length <= 1)
        return std::string();
    std::string log(size_t(length), '\0');
    getLog(GLsizei(length), &log[0]);
    // Cuts the buffer at the first null, which drops the terminator and any padding the driver
    // left behind it.
    log.resize(strlen(log.c_str()));
    return log;
}

std::string DisplayName(const char* shaderName)
{
    return shaderName != nullptr && shaderName[0] != 0 ? shaderName : "<unknown>";
}
}

// --- Shader and program objects.


uint32_t CreateShaderGLES(ApiWrapperGLES& api, GlslStageGLES stage, const char* source)
{
    // The compile result is not read here; CheckShaderGLES does that. CompileAndLink can thus
    // start the compilation of all stages before it waits for the status of the first.
    const GLuint shader = GLES_CALL(api, glCreateShader, kStageTypes[stage]);
    const GLchar* sources[1] = {source};
    // A null length array tells GL that the source is null-terminated.
    GLES_CALL(api, glShaderSource, shader, GLsizei(1), sources, static_cast<const GLint*>(nullptr));
    GLES_CALL(api, glCompileShader, shader);
    return shader;
}

bool CheckShaderGLES(ApiWrapperGLES& api, uint32_t& shader)
{
    GLint status = 0;
    GLES_CALL(api, glGetShaderiv, GLuint(shader), GLenum(GL_COMPILE_STATUS), &status);
    if (status == 1)
        return true;
    // Both lambdas capture the shader by reference and run inside ReadInfoLog, so the log must be
    // fetched before the shader is deleted at the end.
    const std::string log = ReadInfoLog(
        [&](GLint* length) { GLES_CALL(api, glGetShaderiv, GLuint(shader), GLenum(GL_INFO_LOG_LENGTH), length); },
        [&](GLsizei size, char* text) {
            GLES_CALL(api, glGetShaderInfoLog, GLuint(shader), size, static_cast<GLsizei*>(nullptr), text);
        });
    if (log.empty())
        ErrorString("GLSL compilation failed, no infolog provided");
    else
    {
        GLint sourceLength = 0;
        GLES_CALL(api, glGetShaderiv, GLuint(shader), GLenum(GL_SHADER_SOURCE_LENGTH), &sourceLength);
        if (sourceLength >= 1)
        {
            // The source is read back from GL rather than passed in, so the printed text is what
            // the driver compiled, including a precision line added by PatchFragmentPrecision. Its
            // length counts the null terminator, which the resize below removes.
            std::string source(size_t(sourceLength), '\0');
            GLES_CALL(api, glGetShaderSource, GLuint(shader), GLsizei(sourceLength), static_cast<GLsizei*>(nullptr),
                      &source[0]);
            source.resize(strlen(source.c_str()));
            GLint type = 0;
            GLES_CALL(api, glGetShaderiv, GLuint(shader), GLenum(GL_SHADER_TYPE), &type);
            PrintfConsole("-------- Shader compilation failed\n");
            PrintLines(source);
            PrintfConsole("-------- failed compiling:\n");
            PrintLines(kStageNames[StageOfGLType(type)]);
            // The compiler's own words name the line that failed.
            PrintLines(log);
        }
    }
    api.DeleteShaderGL(shader);
    return false;
}

uint32_t CreateGraphicsProgramGLES(ApiWrapperGLES& api, uint32_t vertex, uint32_t hull, uint32_t domain,
                                   uint32_t geometry, uint32_t fragment)
{
    // Attaches the stages but does not link: attribute locations only take effect at the next
    // link, so BindAttributeLocations has to run between this call and LinkProgramGLES. Handles of
    // 0 and ~0u stand for absent stages and are skipped.
    const GLuint program = GLES_CALL(api, glCreateProgram);
    for (uint32_t shader : {vertex, hull, domain, geometry, fragment})
        if (shader != 0 && shader != ~0u)
            GLES_CALL(api, glAttachShader, program, GLuint(shader));
    return program;
}

// Links at once, since a compute program has no vertex attributes to bind first. The result still
// has to be checked with CheckProgramGLES.
uint32_t CreateComputeProgramGLES(ApiWrapperGLES& api, uint32_t compute)
{
    const GLuint program = GLES_CALL(api, glCreateProgram);
    GLES_CALL(api, glAttachShader, program, GLuint(compute));
    GLES_CALL(api, glLinkProgram, program);
    return program;
}

void LinkProgramGLES(ApiWrapperGLES& api, uint32_t program) { GLES_CALL(api, glLinkProgram, GLuint(program)); }

// Returns true for a linked program. Otherwise it reports the log and deletes the program, so
// after false the caller must no longer use the handle; CompileAndLink sets its member to 0.
bool CheckProgramGLES(ApiWrapperGLES& api, uint32_t& program)
{
    GLint status = 0;
    GLES_CALL(api, glGetProgramiv, GLuint(program), GLenum(GL_LINK_STATUS), &status);
    if (status == 1)
        return true;
    const std::string log = ReadInfoLog(
        [&](GLint* length) { GLES_CALL(api, glGetProgramiv, GLuint(program), GLenum(GL_INFO_LOG_LENGTH), length); },
        [&](GLsizei size, char* text) {
            GLES_CALL(api, glGetProgramInfoLog, GLuint(program), size, static_cast<GLsizei*>(nullptr), text);
        });
    if (!log.empty())
        ErrorStringFormat("-------- GLSL link error: %s\n\n", log.c_str());
    else
        ErrorString("-------- GLSL link failed, no info log provided.");
    DeleteProgramGLES(api, program);
    return false;
}

void DeleteProgramGLES(ApiWrapperGLES& api, uint32_t& program)
{
    // Makes the call harmless for a program that was never created or already reset to 0, which
    // the destructor relies on after a failed build.
    if (program == 0 || program == ~0u)
        return;
    // GL keeps a deleted program alive while it is current, so it is unbound first to let the
    // deletion take effect at once.
    if (api.GetCurrentProgram() == program)
        api.UseProgramGL(0);
    api.DeleteProgramGL(program);
}

// --- Sources.

GlslStageSources SplitStageSources(const char* source)
{
    // Each extraction passes on what it did not take as the input of the next, in the chain rest1
    // to rest4. What is left after the hull blocks is common, the text that belongs to no single
    // stage.
    core_string rest1, rest2, rest3, rest4, common;
    const core_string all(source);
    const core_string vertex = ExtractIfdefBlocks("VERTEX", all, &rest1);
    const core_string fragment = ExtractIfdefBlocks("FRAGMENT", rest1, &rest2);
    const core_string geometry = ExtractIfdefBlocks("GEOMETRY", rest2, &rest3);
    const core_string domain = ExtractIfdefBlocks("DOMAIN", rest3, &rest4);
    const core_string hull = ExtractIfdefBlocks("HULL", rest4, &common);
    // Optional stages take the shared text only when they have a body.
    auto optional = [&](const core_string& stage) {
        // Without the size test, the shared text alone would make each optional stage non-empty,
        // and CompileAndLink would try to build a geometry or tessellation shader that has no
        // body. A stage of one or two characters is passed through without the shared text, and
        // trimming empties it if it is blank.
        return Trim(std::string(stage.size() > 2 ? (common + stage).c_str() : stage.c_str()));
    };
    GlslStageSources out;
    out.vertex = Trim(std::string((common + vertex).c_str()));
    out.fragment = Trim(std::string((common + fragment).c_str()));
    out.geometry = optional(geometry);
    out.domain = optional(domain);
    out.hull = optional(hull);
    return out;
}

// GLSL ES fragment shaders have no default precision for float, so a source that declares none
// would fail to compile. The text is returned unchanged at levels other than 1, or when it already
// sets highp or mediump for float anywhere.
std::string PatchFragmentPrecision(int level, const std::string& fragment)
{
    if (level != 1)
        return fragment;
    if (fragment.find("precision highp float") != std::string::npos ||
        fragment.find("precision mediump float") != std::string::npos)
        return fragment;
    // Steps over the leading run of blank and preprocessor lines, because a #version line must
    // stay ahead of other statements. With "#version 100\n#define A 1\nvoid main()" the index ends
    // on the "v" of void, and the precision line goes in just before it. A comment also ends the
    // run.
    size_t at = 0;
    while (at < fragment.size())
    {
        while (at < fragment.size() && (fragment[at] == ' ' || fragment[at] == '\t' || fragment[at] == '\n' ||
                                         fragment[at] == '\r'))
            ++at;
        if (at >= fragment.size() || fragment[at] != '#')
            break;
        while (at < fragment.size() && fragment[at] != '\n' && fragment[at] != '\r')
            ++at;
    }
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const char* line = caps.isTegra || caps.isAdreno ? "precision highp float;\n" : "precision mediump float;\n";
    return fragment.substr(0, at) + line + fragment.substr(at);
}

// Ties the attribute names found in the vertex source to fixed locations and records the channels
// the shader reads. It must run before the link. Names are found by plain text search, so a
// mention in a comment or an inactive branch counts as well.
void BindAttributeLocations(ApiWrapperGLES& api, const std::string& vertexSource, ProgramVertexInputs& inputs,
                            uint32_t program)
{
    // The three tables run in parallel by slot: the two spellings a source may use for an input,
    // and the channel it reads. Slot 3 is a placeholder with no channel.
    static const char* const kLegacy[12] = {"_glesVertex", "_glesColor", "_glesNormal", "_gles_unused__",
                                            "_glesMultiTexCoord0", "_glesMultiTexCoord1", "_glesMultiTexCoord2",
                                            "_glesMultiTexCoord3", "_glesMultiTexCoord4", "_glesMultiTexCoord5",
                                            "_glesMultiTexCoord6", "_glesMultiTexCoord7"};
    static const char* const kTranslated[12] = {"in_POSITION0", "in_COLOR0", "in_NORMAL0", "_gles_unused__",
                                                "in_TEXCOORD0", "in_TEXCOORD1", "in_TEXCOORD2", "in_TEXCOORD3",
                                                "in_TEXCOORD4", "in_TEXCOORD5", "in_TEXCOORD6", "in_TEXCOORD7"};
    static const char* const kChannels[12] = {"Vertex", "Color", "Normal", "", "TexCoord", "TexCoord1",
                                              "TexCoord2", "TexCoord3", "TexCoord4", "TexCoord5", "TexCoord6",
                                              "TexCoord7"};
    const int maxAttributes = GetGraphicsCapsGLES().maxVertexAttributes;
    auto bind = [&](int slot, const char* name) {
        // The placeholder slot 3 takes no location, so later slots move down by one: slot 2 keeps
        // location 2, while slot 4 (TexCoord) gets location 3. With a limit of 8 attributes, slot
        // 8 still fits at location 7 and slot 9 is refused.
        const int location = slot >= 4 ? slot - 1 : slot;
        if (location >= maxAttributes)
        {
            ErrorString("Shader uses too many vertex attributes for this platform");
            return false;
        }
        GLES_CALL(api, glBindAttribLocation, GLuint(program), GLuint(location), name);
        // Only channels that ShaderChannelFromName knows are recorded as inputs. The location of
        // the attribute is bound in either case.
        const int channel = ShaderChannelFromName(kChannels[slot]);
        if (channel >= 0)
            inputs.Add(channel, slot);
        return true;
    };
    // A refused slot ends the whole function, so the slots after it, the patch position and the
    // tangent are not bound here, and the linker chooses their locations.
    for (int slot = 0; slot < 12; ++slot)
    {
        if (vertexSource.find(kLegacy[slot]) != std::string::npos && !bind(slot, kLegacy[slot]))
            return;
        if (vertexSource.find(kTranslated[slot]) != std::string::npos && !bind(slot, kTranslated[slot]))
            return;
    }
    if (CountOccurrences(vertexSource, "INTERNALTESSPOS") >= 2)
    {
        // The patch position is channel 0 at slot 0 and location 0, the same place that the vertex
        // position takes in the tables above.
        inputs.Add(0, 0);
        const bool translated = vertexSource.find("in_INTERNALTESSPOS0") != std::string::npos;
        GLES_CALL(api, glBindAttribLocation, GLuint(program), GLuint(0),
                  translated ? "in_INTERNALTESSPOS0" : "_glesInternalTessPos");
    }
    if (CountOccurrences(vertexSource, "TANGENT") >= 2)
    {
        // Tangents have no fixed slot; they take the first one from 6 on whose bit is clear in the
        // mask, so this must follow the loop that records the other inputs. With bits 4 and 5 set
        // the tangent gets slot 6 and location 5; if bit 6 is set too, it gets slot 7 and location
        // 6.
        for (int slot = 6; slot <= 26; ++slot)
        {
            if ((inputs.inputSlotMask & (1u << slot)) != 0)
                continue;
            inputs.Add(7, slot);
            const bool translated = vertexSource.find("in_TANGENT0") != std::string::npos;
            GLES_CALL(api, glBindAttribLocation, GLuint(program), GLuint(slot - 1),
                      translated ? "in_TANGENT0" : "_glesTANGENT");
            break;
        }
    }
}

// --- Reflection.

void FillParametersGLES(ApiWrapperGLES& api, uint32_t program, GpuProgramParameterList& list,
                        std::vector<GlslCounterInfo>* counters, std::vector<GlslImageInfo>* images)
{
    // The program must be linked and current when this runs: the queries need a linked program,
    // and glUniform1i below writes to whichever program is current. The constructor therefore
    // calls SetProgram first.
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const GLuint p = program;
    char name[1024];

    if (caps.hasUniformBuffers)
    {
        GLint blocks = 0;
        GLES_CALL(api, glGetProgramiv, p, GLenum(GL_ACTIVE_UNIFORM_BLOCKS), &blocks);
        for (GLint i = 0; i < blocks; ++i)
        {
            GLsizei length = 0;
            GLES_CALL(api, glGetActiveUniformBlockName, p, GLuint(i), GLsizei(sizeof(name)), &length, name);
            GLint size = 0;
            GLES_CALL(api, glGetActiveUniformBlockiv, p, GLuint(i), GLenum(GL_UNIFORM_BLOCK_DATA_SIZE), &size);
            list.AddConstantBuffer(name, size, i);
            // Block index and binding point are kept equal, so block 2 is served from binding 2.
            // The same index is the number under which the block is registered and which its
            // members report as their block.
            GLES_CALL(api, glUniformBlockBinding, p, GLuint(i), GLuint(i));
        }
    }

    // Holds the binding point of each atomic counter buffer, in the order of GL's resource
    // indices. A counter uniform reports only its buffer's index, which is looked up here further
    // down.
    std::vector<GLint> counterBindings;
    if (caps.hasComputeShaders)
    {
        GLint resources = 0;
        GLES_CALL(api, glGetProgramInterfaceiv, p, GLenum(GL_ATOMIC_COUNTER_BUFFER), GLenum(GL_ACTIVE_RESOURCES), &resources);
        for (GLint i = 0; i < resources; ++i)
        {
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = 0;
            GLES_CALL(api, glGetProgramResourceiv, p, GLenum(GL_ATOMIC_COUNTER_BUFFER), GLuint(i), GLsizei(1), &property,
                      GLsizei(1), static_cast<GLsizei*>(nullptr), &binding);
            counterBindings.push_back(binding);
        }
    }

    GLint uniforms = 0;
    GLES_CALL(api, glGetProgramiv, p, GLenum(GL_ACTIVE_UNIFORMS), &uniforms);
    int textureUnit = 0;
    for (GLint i = 0; i < uniforms; ++i)
    {
        GLsizei length = 0;
        GLint arraySize = 0;
        GLenum type = 0;
        GLES_CALL(api, glGetActiveUniform, p, GLuint(i), GLsizei(sizeof(name)), &length, &arraySize, &type, name);
        // GLSL reserves the gl_ prefix for its own variables; these get no parameter.
        if (strncmp(name, "gl_", 3) == 0)
            continue;
        std::string registered = name;
        bool builtin = false;
        for (const BuiltinUniformName& entry : kBuiltinUniformNames)
            if (registered == entry.glslName)
            {
                registered = entry.engineName;
                builtin = true;
                break;
            }
        // Drops the 11-character prefix so that the parameter is listed under the name that
        // follows it. Names already replaced from the built-in table are left alone.
        if (!builtin && registered.compare(0, 11, "hlslcc_zcmp") == 0)
            registered = registered.substr(11);
        bool endsWithIndex = false;
        // GL reports an array under the name of its first element, so "_Bones[0]" with a size
        // above 1 is registered as "_Bones". The last three characters are exactly that "[0]".
        if (IsArrayUniformName(registered.c_str(), registered.size(), int(arraySize), &endsWithIndex) && arraySize > 1 &&
            endsWithIndex)
            registered.resize(registered.size() - 3);

        // Asks with the name GL reported, not the registered one, since GL knows nothing of the
        // renaming above.
        GLint location = GLES_CALL(api, glGetUniformLocation, p, name);
        int block = -1;
        bool inBlock = false;
        GLint counterIndex = -1;
        // Members of uniform blocks and atomic counters have no location, so GL answers -1 for
        // them. For block members the byte offset inside the block takes its place, and the block
        // index tells later code which of the two meanings applies. A uniform outside any block
        // has block index -1 and is asked for its counter buffer instead.
        if (location == -1 && caps.hasUniformBuffers)
        {
            const GLuint index = GLuint(i);
            GLint offset = 0, blockIndex = -1;
            GLES_CALL(api, glGetActiveUniformsiv, p, GLsizei(1), &index, GLenum(GL_UNIFORM_OFFSET), &offset);
            GLES_CALL(api, glGetActiveUniformsiv, p, GLsizei(1), &index, GLenum(GL_UNIFORM_BLOCK_INDEX), &blockIndex);
            location = offset;
            if (blockIndex >= 0)
            {
                block = blockIndex;
                inBlock = true;
            }
            else if (caps.hasComputeShaders)
                GLES_CALL(api, glGetActiveUniformsiv, p, GLsizei(1), &index, GLenum(GL_ATOMIC_COUNTER_BUFFER_INDEX),
                          &counterIndex);
        }
        // Reports the oversized array and goes on with its first 99 elements, so at most the
        // indices 0 to 98 are registered below.
        if (arraySize >= 100)
        {
            ErrorString("GLSL: array sizes larger than 99 not supported");
            arraySize = 99;
        }

        int dataType = 0, columns = 0;
        if (GlslVectorType(type, dataType, columns) || type == GL_FLOAT_MAT3 || type == GL_FLOAT_MAT4)
        {
            const bool matrix = type == GL_FLOAT_MAT3 || type == GL_FLOAT_MAT4;
            const int rows = type == GL_FLOAT_MAT3 ? 3 : 4;
            auto add = [&](int at, const std::string& text) {
                if (matrix)
                    list.AddMatrixParam(at, kDataFloat, text.c_str(), rows, rows, block, nullptr);
                else
                    list.AddVectorParam(at, dataType, columns, text.c_str(), block, nullptr);
            };
            // The array is registered whole and then once per element, with the index appended
            // without brackets: "_Weights" of size 3 yields "_Weights", "_Weights0", "_Weights1"
            // and "_Weights2".
            add(location, registered);
            if (arraySize > 1)
                for (int e = 0; e < arraySize; ++e)
                {
                    int at;
                    if (inBlock)
                        at = location + 16 * e;
                    else
                    {
                        const std::string element = registered + "[" + std::to_string(e) + "]";
                        at = GLES_CALL(api, glGetUniformLocation, p, element.c_str());
                    }
                    add(at, registered + std::to_string(e));
                }
            continue;
        }
        const int dimension = GlslSamplerDimension(type);
        if (dimension >= 0)
        {
            // Units are handed out in the order in which GL lists the samplers: 0 for the first, 1
            // for the next. The number is both registered and stored in the sampler uniform, so
            // that texture binding and shader agree.
            list.AddTextureParam(textureUnit, -1, registered.c_str(), dimension, nullptr);
            GLES_CALL(api, glUniform1i, location, GLint(textureUnit));
            ++textureUnit;
            continue;
        }
        if (IsGlslImageType(type))
        {
            GLint unit = 0;
            // An image's unit is fixed in the shader source, so it is read here and not assigned.
            GLES_CALL(api, glGetUniformiv, p, location, &unit);
            if (images != nullptr)
                images->push_back({FastPropertyName::IndexOf(registered.c_str()), unit});
            continue;
        }
        // Counters are recognised by their type and the 8-character suffix "_counter".
        // "Particles_counter" is stored under "Particles", the name of the storage block that it
        // belongs to, and is matched with that block further down.
        if (type == GL_UNSIGNED_INT_ATOMIC_COUNTER && caps.hasComputeShaders && counters != nullptr &&
            registered.size() > 8 && registered.compare(registered.size() - 8, 8, "_counter") == 0)
        {
            const GLuint index = GLuint(i);
            GLint offset = 0;
            GLES_CALL(api, glGetActiveUniformsiv, p, GLsizei(1), &index, GLenum(GL_UNIFORM_OFFSET), &offset);
            // Turns the buffer's index into its binding point; an index outside the collected list
            // yields binding 0.
            const int binding = counterIndex >= 0 && size_t(counterIndex) < counterBindings.size()
                                    ? counterBindings[size_t(counterIndex)]
                                    : 0;
            const std::string base = registered.substr(0, registered.size() - 8);
            counters->push_back({FastPropertyName::IndexOf(base.c_str()), binding, offset});
        }
    }

    if (caps.hasComputeShaders)
    {
        // Runs after the uniform loop because that loop fills the counters searched here. A block
        // with no counter of its name is registered with counter binding -1 and offset 0.
        for (const GlslBlockBinding& block : ReadStorageBlocksGLES(api, program))
        {
            int counterBinding = -1, counterOffset = 0;
            if (counters != nullptr)
            {
                const int32_t id = FastPropertyName::IndexOf(block.name.c_str());
                for (const GlslCounterInfo& c : *counters)
                    if (c.name == id)
                    {
                        counterBinding = c.binding;
                        counterOffset = c.offset;
                    }
            }
            list.AddBufferParam(block.binding, block.name.c_str(), nullptr, counterBinding, counterOffset);
        }
    }
}

// Lists the shader storage blocks with the binding points the program assigns them. The program
// interface queries used here belong to ES 3.1, so FillParametersGLES calls this only when compute
// shaders are supported.
std::vector<GlslBlockBinding> ReadStorageBlocksGLES(ApiWrapperGLES& api, uint32_t program)
{
    std::vector<GlslBlockBinding> blocks;
    GLint count = 0;
    GLES_CALL(api, glGetProgramInterfaceiv, GLuint(program), GLenum(GL_SHADER_STORAGE_BLOCK), GLenum(GL_ACTIVE_RESOURCES),
              &count);
    for (GLint i = 0; i < count; ++i)
    {
        char name[1024];
        GLsizei length = 0;
        GLES_CALL(api, glGetProgramResourceName, GLuint(program), GLenum(GL_SHADER_STORAGE_BLOCK), GLuint(i),
                  GLsizei(sizeof(name)), &length, name);
        const GLenum property = GL_BUFFER_BINDING;
        GLint binding = 0;
        GLES_CALL(api, glGetProgramResourceiv, GLuint(program), GLenum(GL_SHADER_STORAGE_BLOCK), GLuint(i), GLsizei(1),
                  &property, GLsizei(1), static_cast<GLsizei*>(nullptr), &binding);
        blocks.push_back({name, binding});
    }
    return blocks;
}

// --- Uniform cache.

void UniformCacheGLES::Reset(int locationCount) { m_Values.assign(size_t(locationCount) * 4, ~0u); }

void UniformCacheGLES::SetUniform(ApiWrapperGLES& api, int components, bool integer, int location, const float* values)
{
    // Location -1 marks a uniform that the linked program does not have, and it must not be used
    // as an index into the cache.
    if (location < 0)
        return;
    // Locations beyond the cached range are still uploaded, only without the comparison. Only the
    // used components are compared and stored, as raw bytes, so 0.0 and -0.0 count as different.
    if (size_t(location) < m_Values.size() / 4)
    {
        uint32_t* cached = &m_Values[size_t(location) * 4];
        if (memcmp(cached, values, sizeof(float) * size_t(components)) == 0)
            return;
        memcpy(cached, values, sizeof(float) * size_t(components));
    }
    if (integer)
    {
        // Values arrive as floats in either case and are truncated toward zero here, so 2.9 is
        // sent as 2. The cache above holds the floats, not the converted integers.
        GLint ints[4] = {};
        for (int c = 0; c < components; ++c)
            ints[c] = GLint(values[c]);
        switch (components)
        {
            case 1: GLES_CALL(api, glUniform1iv, location, GLsizei(1), ints); break;
            case 2: GLES_CALL(api, glUniform2iv, location, GLsizei(1), ints); break;
            case 3: GLES_CALL(api, glUniform3iv, location, GLsizei(1), ints); break;
            default: GLES_CALL(api, glUniform4iv, location, GLsizei(1), ints); break;
        }
        return;
    }
    switch (components)
    {
        case 1: GLES_CALL(api, glUniform1fv, location, GLsizei(1), values); break;
        case 2: GLES_CALL(api, glUniform2fv, location, GLsizei(1), values); break;
        case 3: GLES_CALL(api, glUniform3fv, location, GLsizei(1), values); break;
        default: GLES_CALL(api, glUniform4fv, location, GLsizei(1), values); break;
    }
}

// --- Program.

GlslGpuProgramGLES::GlslGpuProgramGLES(GfxDeviceGLES& device, const char* source, const char* shaderName,
                                       GpuProgramParameterList& parameters, ProgramVertexInputs& vertexInputs)
    : m_Device(device), m_Parameters(&parameters)
{
    m_ImplementationCode = 6;
    if (source == nullptr || source[0] == 0)
        return;
    // Pessimistic until the end: the flag is cleared only after the build succeeded and the
    // texture count fits, so each early return leaves the program marked as unsupported.
    m_NotSupported = true;
    if (!CompileAndLink(SplitStageSources(source), vertexInputs))
    {
        PrintfConsole("Note: Creation of internal variant of shader '%s' failed.\n", DisplayName(shaderName).c_str());
        return;
    }
    // Reflection stores the sampler units with glUniform1i, which acts on the current program, so
    // the program has to be bound before FillParametersGLES.
    device.SetProgram(m_Program, HasTessellation(), m_PatchVertices);
    FillParametersGLES(device.Api(), m_Program, parameters, &m_Counters, &m_Images);
    for (const ConstantBufferParameters& block : parameters.GetConstantBuffers())
        device.SetConstantBufferInfo(block.name, block.byteSize);
    parameters.PrepareForUse();

    // Sizes the cache from the highest location of a plain vector: locations 0, 3 and 7 give 8
    // entries. Matrices and arrays are left out because ApplyGpuProgram uploads them without the
    // cache.
    int locations = 0;
    for (const ValueParameter& value : parameters.GetValueParams())
        if (value.isMatrix == 0 && value.arraySize <= 1 && value.location + 1 > locations)
            locations = value.location + 1;
    m_UniformCache.Reset(locations);

    if (int(parameters.GetTextureParams().size()) > GetGraphicsCapsGLES().maxTextureImageUnits)
        PrintfConsole("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n",
                      DisplayName(shaderName).c_str());
    else
        m_NotSupported = false;
}

// Shaders are kept for the life of the object and are released here together with the program,
// also after a failed build. The device is reached through a reference and must therefore outlive
// this object.
GlslGpuProgramGLES::~GlslGpuProgramGLES()
{
    ApiWrapperGLES& api = m_Device.Api();
    for (uint32_t& shader : m_Shaders)
        api.DeleteShaderGL(shader);
    DeleteProgramGLES(api, m_Program);
}

// The numbers 3, 4 and 5 match the slots of m_Shaders for geometry, hull and domain. The flags are
// set only after a successful link.
bool GlslGpuProgramGLES::HasStage(int shaderType) const
{
    switch (shaderType)
    {
        case kShaderVertex: return m_HasVertex;
        case kShaderFragment: return m_HasFragment;
        case 3: return m_HasGeometry;
        case 4: return m_HasHull;
        case 5: return m_HasDomain;
        default: return false;
    }
}

// Builds the stages the device supports and links them. On false m_Program is 0 and the
// constructor leaves the object unsupported; on true the stage flags, patch size and geometry
// topology describe the linked program.
bool GlslGpuProgramGLES::CompileAndLink(const GlslStageSources& stages, ProgramVertexInputs& inputs)
{
    ApiWrapperGLES& api = m_Device.Api();
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    const int level = m_Device.GetDeviceLevel();
    uint32_t& vertex = m_Shaders[1];
    uint32_t& fragment = m_Shaders[2];
    uint32_t& geometry = m_Shaders[3];
    uint32_t& hull = m_Shaders[4];
    uint32_t& domain = m_Shaders[5];
    if (!stages.vertex.empty())
    {
        if (!caps.hasVertexTextures && (stages.vertex.find("texture2D") != std::string::npos ||
                                        stages.vertex.find("tex2D") != std::string::npos))
            ErrorString("GLES20: vprog textures are used, but not supported.\n");
        else
            vertex = CreateShaderGLES(api, kGlslVertex, stages.vertex.c_str());
    }
    if (!stages.fragment.empty())
        fragment = CreateShaderGLES(api, kGlslFragment, PatchFragmentPrecision(level, stages.fragment).c_str());
    // A geometry or tessellation stage the device cannot run is left out without an error, and the
    // remaining stages are linked without it.
    if (!stages.geometry.empty() && caps.hasGeometryShaders)
        geometry = CreateShaderGLES(api, kGlslGeometry, stages.geometry.c_str());
    if (!stages.hull.empty() && caps.hasTessellation)
        hull = CreateShaderGLES(api, kGlslHull, stages.hull.c_str());
    if (!stages.domain.empty() && caps.hasTessellation)
        domain = CreateShaderGLES(api, kGlslDomain, stages.domain.c_str());

    // Each stage is checked even after one has failed, so a single attempt reports the errors of
    // all of them.
    bool compiled = true;
    for (int slot = 1; slot < 6; ++slot)
        if (m_Shaders[slot] != 0 && !CheckShaderGLES(api, m_Shaders[slot]))
            compiled = false;
    if (!compiled)
        return false;

    auto live = [](uint32_t shader) { return shader != 0 && shader != ~0u ? shader : 0u; };
    m_Program = CreateGraphicsProgramGLES(api, live(vertex), live(hull), live(domain), live(geometry), live(fragment));
    // Must stay between creating and linking the program: GL applies bound attribute locations
    // only when it links.
    BindAttributeLocations(api, stages.vertex, inputs, m_Program);
    LinkProgramGLES(api, m_Program);
    if (!CheckProgramGLES(api, m_Program))
    {
        m_Program = 0;
        return false;
    }
    m_HasVertex = live(vertex) != 0;
    m_HasFragment = live(fragment) != 0;
    m_HasGeometry = live(geometry) != 0;
    m_HasHull = live(hull) != 0;
    m_HasDomain = live(domain) != 0;
    // GL rejects this query for a program without a tessellation control stage. The count is
    // handed to SetProgram each time the program is bound.
    if (m_HasHull)
    {
        GLint count = 0;
        GLES_CALL(api, glGetProgramiv, GLuint(m_Program), GLenum(GL_TESS_CONTROL_OUTPUT_VERTICES), &count);
        m_PatchVertices = count;
    }
    // The input type tells which primitive the geometry shader expects. Types with no engine
    // counterpart here, such as the adjacency ones, fail the build and the linked program is
    // deleted again.
    if (m_HasGeometry)
    {
        GLint input = 0;
        GLES_CALL(api, glGetProgramiv, GLuint(m_Program), GLenum(GL_GEOMETRY_INPUT_TYPE), &input);
        switch (input)
        {
            case GL_POINTS: m_GeometryTopology = kPrimitivePoints; break;
            case GL_LINES: m_GeometryTopology = kPrimitiveLines; break;
            case GL_LINE_STRIP: m_GeometryTopology = kPrimitiveLineStrip; break;
            case GL_TRIANGLES: m_GeometryTopology = kPrimitiveTriangles; break;
            case GL_TRIANGLE_STRIP: m_GeometryTopology = kPrimitiveTriangleStrip; break;
            default:
                ErrorString("GLSL shader program has a geometry shader with unsupported primitive input type");
                DeleteProgramGLES(api, m_Program);
                m_Program = 0;
                return false;
        }
    }
    return true;
}

// Uses the list given to the constructor. Only its address is kept, so that list has to live as
// long as this object is applied.
void GlslGpuProgramGLES::ApplyGpuProgram(const uint8_t* parameterBuffer)
{
    if (m_Parameters != nullptr)
        ApplyGpuProgram(*m_Parameters, parameterBuffer);
}

// The stream holds, in order: plain values, one group of values for each constant buffer, texture
// bindings, and buffer bindings. Value and buffer groups consist of entries that start with an
// index and end with -1. Nothing checks the indices, so the stream must have been written for this
// same list.
void GlslGpuProgramGLES::ApplyGpuProgram(const GpuProgramParameterList& list, const uint8_t* buffer)
{
    if (m_Program == 0 || m_Program == ~0u)
        return;
    ApiWrapperGLES& api = m_Device.Api();
    m_Device.SetProgram(m_Program, HasTessellation(), m_PatchVertices);
    // With no stream the program is bound and its uniforms keep their earlier values.
    if (buffer == nullptr)
        return;
    // The lambda holds the cursor by reference, so each read also advances it for the code below.
    // The copy through memcpy allows values at unaligned addresses.
    auto readInt = [&buffer]() {
        int32_t value;
        memcpy(&value, buffer, sizeof(value));
        buffer += sizeof(value);
        return value;
    };
    // Plain uniforms.
    const dynamic_array<ValueParameter>& values = list.GetValueParams();
    for (int32_t index = readInt(); index != -1; index = readInt())
    {
        const ValueParameter& p = values[size_t(index)];
        // Such an entry takes 64 bytes in the stream and a plain vector 16, whatever its width.
        // The test has to match the writer, or all later reads would be shifted.
        if (p.isMatrix != 0 || p.arraySize > 1)
        {
            Matrix4x4f m;
            memcpy(&m, buffer, sizeof(m));
            buffer += sizeof(m);
            if (p.rows == 3)
            {
                // Takes the upper-left 3x3 part of a column-major 4x4 matrix by skipping the
                // fourth element of each column and the whole last column.
                const float m3[9] = {m.m_Data[0], m.m_Data[1], m.m_Data[2], m.m_Data[4], m.m_Data[5],
                                     m.m_Data[6], m.m_Data[8], m.m_Data[9], m.m_Data[10]};
                GLES_CALL(api, glUniformMatrix3fv, p.location, GLsizei(1), GLboolean(GL_FALSE), m3);
            }
            else
                GLES_CALL(api, glUniformMatrix4fv, p.location, GLsizei(1), GLboolean(GL_FALSE), m.m_Data);
            continue;
        }
        float v[4];
        memcpy(v, buffer, sizeof(v));
        buffer += sizeof(v);
        m_UniformCache.SetUniform(api, p.columns, p.dataType != kDataFloat, p.location, v);
    }
    // Values inside uniform blocks go to the blocks' CPU copies.
    ConstantBufferSetGLES& blocks = m_Device.DrawState().uniformBlocks;
    // Each constant buffer has its own group closed by -1, even when it holds no values, so the
    // loop must follow the order of the list.
    for (const ConstantBufferParameters& cb : list.GetConstantBuffers())
    {
        const int block = blocks.Find(cb.name, uint32_t(cb.byteSize), -1);
        for (int32_t index = readInt(); index != -1; index = readInt())
        {
            const ValueParameter& p = cb.values[size_t(index)];
            const bool matrix = p.isMatrix != 0 || p.arraySize > 1;
            const size_t bytes = matrix ? sizeof(Matrix4x4f) : sizeof(float) * 4;
            // A vector writes only its own columns: a three-component value at offset 16 fills
            // bytes 16 to 27 and leaves 28 to 31 to a scalar packed behind it. The cursor still
            // moves by the full 16 bytes, and it moves as well when the block was not found, so
            // that the next entry is read from the right place.
            if (block >= 0 && p.location >= 0)
                blocks.SetData(block, uint32_t(p.location), buffer, uint32_t(matrix ? bytes : sizeof(float) * p.columns));
            buffer += bytes;
        }
    }
    // Returns the position behind the texture section, where the buffer bindings begin.
    buffer = ApplyTextureBindingsFromStream(m_Device, kShaderVertex, buffer);
    const dynamic_array<BufferParameter>& buffers = list.GetBufferParams();
    for (int32_t index = readInt(); index != -1; index = readInt())
    {
        uint32_t id;
        memcpy(&id, buffer, sizeof(id));
        buffer += sizeof(id);
        const BufferParameter& b = buffers[size_t(index)];
        // An id of 0 binds nothing for this entry; its index and id have already been consumed, so
        // the loop goes on with the next one.
        if (id != 0)
            m_Device.BindComputeBufferForDispatch(id, b.bindingIndex, b.value0, b.value1, false, true, false);
    }
}
