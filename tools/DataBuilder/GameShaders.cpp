/*
 * Builds the game's shaders as asset objects for the data files, from GLSL and shader text held
 * here as strings. MakeGameShader asks Describe for a shader's name, shader text, GLSL program and
 * optional texture, compresses the program into a set of stored fields and writes those to bytes
 * kept with a new shader object. Shader text is pieced together from shared fragments, so brace
 * counts and property names have to agree across separate strings. The frame-rate graph's program
 * and properties are generated in loops over the same sample count; the other programs are fixed
 * text.
 */
#include "tools/DataBuilder/GameShaders.h"

#include <string>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "tools/DataBuilder/BuiltinShaders.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// A macro, not a constant, so that it joins the literals after it at compile time. It leaves
// #ifdef VERTEX open: each program closes it with its own #endif before starting the FRAGMENT
// half. The #version directive has to stay first, as GLSL allows only white space and comments
// before it.
#define GAME_PROGRAM_HEAD "#version 300 es\n#ifdef VERTEX\nuniform mat4 glstate_matrix_mvp;\n"

const char* const kUnlitColourProgram = GAME_PROGRAM_HEAD
    "in vec4 in_POSITION0;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\nprecision highp float;\nuniform vec4 _Color;\nout vec4 color;\n"
    "void main() { color = _Color; }\n"
    "#endif\n";

const char* const kTextureProgram = GAME_PROGRAM_HEAD
    "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nout vec2 uv;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\nprecision highp float;\nuniform sampler2D _MainTex;\nuniform vec4 _Color;\nin vec2 uv;\n"
    "out vec4 color;\n"
    "void main() { color = texture(_MainTex, uv) * _Color; }\n"
    "#endif\n";

// Shared by kRibbon and kVertexColour, which differ only in the pass state around it, so a change
// here alters both.
const char* const kRibbonProgram = GAME_PROGRAM_HEAD
    "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 tint;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\nprecision highp float;\nuniform vec4 _Color;\nin vec4 tint;\nout vec4 color;\n"
    "void main() { color = tint * _Color; }\n"
    "#endif\n";

const char* const kSpriteProgram = GAME_PROGRAM_HEAD
    "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\nout vec4 tint;\nout vec2 uv;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\nprecision highp float;\nuniform sampler2D _MainTex;\nuniform vec4 _Color;\nin vec4 tint;\nin vec2 uv;\n"
    "out vec4 color;\n"
    "void main() { color = texture(_MainTex, uv) * tint * _Color; }\n"
    "#endif\n";

// _Fade scales alpha alone. Under the SrcAlpha blend that is enough to fade the picture out: at 0
// the target keeps its colour.
const char* const kTintedFadeProgram = GAME_PROGRAM_HEAD
    "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nout vec2 uv;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\nprecision highp float;\nuniform sampler2D _MainTex;\nuniform vec4 _Color;\nuniform float _Fade;\n"
    "in vec2 uv;\nout vec4 color;\n"
    "void main() { vec4 c = texture(_MainTex, uv) * _Color; color = vec4(c.rgb, c.a * _Fade); }\n"
    "#endif\n";

// Both stages name index 0 because one GLSL text holds the vertex and fragment halves, and
// MakeGameShader passes just that one program.
const char kPrograms[] = "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
                         "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } ";
// Leaves SubShader and Pass open so that a caller can add state such as Cull Off before the
// programs. With the Shader block itself that makes three braces to close, hence the "} } }" at
// the end of each text.
const char kBlended[] = "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
                        "Pass { ZWrite Off Blend SrcAlpha OneMinusSrcAlpha ";

// The frame-rate graph: one float property a sample, drawn as bars across
// the quad (full height at 60 frames a second, a line at 30).
const std::string& FrameRateGraphProgram()
{
    // Built on the first call and kept until exit. Describe hands out c_str() of this string,
    // which would dangle if the text were a local.
    static const std::string text = [] {
        std::string program = GAME_PROGRAM_HEAD
            "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nout vec2 uv;\n"
            "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }\n"
            "#endif\n"
            "#ifdef FRAGMENT\nprecision highp float;\nuniform vec4 _Color;\nin vec2 uv;\nout vec4 color;\n";
        for (int i = 0; i < kFrameRateGraphSamples; ++i)
            program += "uniform float _Sample" + std::to_string(i) + ";\n";
        // GLSL has no array here to index, since each sample is a uniform of its own, so a chain
        // of tests picks one.
        program += "float SampleAt(int i) {\n";
        for (int i = 0; i < kFrameRateGraphSamples - 1; ++i)
            program += "  if (i == " + std::to_string(i) + ") return _Sample" + std::to_string(i) + ";\n";
        // The last sample is returned without a test, so every path gives a value. With 3 samples
        // the loop tests 0 and 1, and anything else gives _Sample2.
        program += "  return _Sample" + std::to_string(kFrameRateGraphSamples - 1) + ";\n}\n";
        // The clamp keeps the right edge inside the range: with 50 samples, uv.x = 1 gives
        // int(49.995) = 49, not 50. The ".0" makes the count a float literal, as GLSL ES does not
        // convert int to float by itself. A sample of 30 gives top = 0.5, level with the white
        // line, which is drawn last, over bar and background, and is not tinted by _Color.
        program += "void main() {\n"
                   "  int i = int(clamp(uv.x, 0.0, 0.9999) * " + std::to_string(kFrameRateGraphSamples) + ".0);\n"
                   "  float top = clamp(SampleAt(i) / 60.0, 0.0, 1.0);\n"
                   "  vec4 bar = mix(vec4(0.9, 0.2, 0.2, 0.85), vec4(0.2, 0.9, 0.3, 0.85), top);\n"
                   "  color = (uv.y <= top ? bar : vec4(0.0, 0.0, 0.0, 0.4)) * _Color;\n"
                   "  if (abs(uv.y - 0.5) < 0.01) color = vec4(1.0, 1.0, 1.0, 0.8);\n"
                   "}\n#endif\n";
        return program;
    }();
    return text;
}

// Declares a property for each uniform of FrameRateGraphProgram. The _Sample names and the count
// must match there, or a value set on the material would not reach its bar.
std::string FrameRateGraphProperties()
{
    std::string properties = "_Color (\"Color\", Color) = (1,1,1,1) ";
    for (int i = 0; i < kFrameRateGraphSamples; ++i)
        properties += "_Sample" + std::to_string(i) + " (\"Sample " + std::to_string(i) + "\", Float) = 0 ";
    return properties;
}

// Owns only the shader text, which Describe assembles on each call. The other pointers refer to
// literals or to the graph's static string, so they outlive the struct.
struct GameShaderText
{
    const char* name;
    std::string source;
    const char* program;
    const char* texture; // sampled at unit 0, or null
};

// The name appears twice in each case, once as the field and once inside the shader text, and the
// two are kept equal. A property in the text needs the same spelling as the uniform in the program
// beside it.
GameShaderText Describe(GameShader shader)
{
    switch (shader)
    {
    case GameShader::kUnlitColour:
        return {"Game/Unlit Colour",
                std::string("Shader \"Game/Unlit Colour\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) } "
                            "SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { ") +
                    kPrograms + "} } }",
                kUnlitColourProgram, nullptr};
    case GameShader::kUnlitTextureAlpha:
        return {"Game/Unlit Texture Alpha",
                std::string("Shader \"Game/Unlit Texture Alpha\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) "
                            "_MainTex (\"Texture\", 2D) = \"white\" {} } ") +
                    kBlended + kPrograms + "} } }",
                kTextureProgram, "_MainTex"};
    // Cull Off shows the ribbon from both sides; without it the faces turned away from the camera
    // would be dropped.
    case GameShader::kRibbon:
        return {"Game/Ribbon",
                std::string("Shader \"Game/Ribbon\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) } ") + kBlended +
                    "Cull Off " + kPrograms + "} } }",
                kRibbonProgram, nullptr};
    case GameShader::kTintedFade:
        return {"Game/Tinted Fade",
                std::string("Shader \"Game/Tinted Fade\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) "
                            "_MainTex (\"Texture\", 2D) = \"white\" {} _Fade (\"Fade\", Range(0, 1)) = 1 } ") +
                    kBlended + kPrograms + "} } }",
                kTintedFadeProgram, "_MainTex"};
    case GameShader::kSprite:
        return {"Game/Sprite",
                std::string("Shader \"Game/Sprite\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) "
                            "_MainTex (\"Texture\", 2D) = \"white\" {} } ") +
                    kBlended + "Cull Off " + kPrograms + "} } }",
                kSpriteProgram, "_MainTex"};
    case GameShader::kVertexColour:
        return {"Game/Vertex Colour",
                std::string("Shader \"Game/Vertex Colour\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) } "
                            "SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { ") +
                    kPrograms + "} } }",
                // The ribbon's program, drawn opaque and one-sided.
                kRibbonProgram, nullptr};
    case GameShader::kFrameRateGraph:
        return {"Game/Frame Rate Graph",
                std::string("Shader \"Game/Frame Rate Graph\" { Properties { ") + FrameRateGraphProperties() + "} " +
                    kBlended + "Cull Off " + kPrograms + "} } }",
                FrameRateGraphProgram().c_str(), nullptr};
    }
    // Reached for a value with no case above. The null program is what MakeGameShader tests for.
    return {"", "", nullptr, nullptr};
}
} // namespace

// Returns the new shader object, also appended to assets, or null when the shader has no
// description, its program fails to compress or the object cannot be made. On those failures
// assets is left as it was.
Object* MakeGameShader(GameShader shader, dynamic_array<Object*>& assets)
{
    // Stays alive to the end of the function, so the pointers taken from it below are still valid
    // when the fields are written out.
    const GameShaderText text = Describe(shader);
    if (text.program == nullptr)
        return nullptr;
    StoredShaderFields fields;
    fields.script = text.source.c_str();
    // The list's single entry is the index 0 that kPrograms refers to. The texture name is null
    // for programs that sample nothing.
    if (!CompressBuiltinPrograms({text.program}, fields, text.texture))
        return nullptr;
    fields.name = text.name;
    fields.baked = true;
    // The object carries the class and name, while its content is the bytes written from fields
    // and stored with it below, not state set on a live shader.
    Object* standIn = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
    if (standIn == nullptr)
        return nullptr;
    standIn->SetName(text.name);
    dynamic_array<uint8_t, kMemSerialization> bytes;
    WriteStoredShaderFields(fields, bytes);
    PlayerDataStoreRawObject(*standIn, bytes);
    assets.push_back(standIn);
    return standIn;
}
