/*
 * Builds the text and the GLSL programs of a lit, a transparent and a skybox shader.
 * FillGoldenShader picks one by file name, stores its ShaderLab source in the fields and passes
 * the programs to CompressBuiltinPrograms. The two halves meet through numbers: each
 * GpuProgramIndex in a source is a position in the program list, so passes and lists must change
 * together. The GLSL is put together at compile time from string macros, which lets the lit
 * variants share one vertex stage and one surface calculation.
 */
#include "tools/DataBuilder/BuiltinShadersGolden.h"

#include <cstring>
#include <string>

#include "Runtime/Shaders/Asset/Shader.h"
#include "tools/DataBuilder/BuiltinShaders.h"

namespace
{
// Shared by the lit and transparent programs: linear fog by the distance to
// the camera. Without fog the engine sets the start and end far beyond the
// scene, so the factor stays 1.
#define GOLDEN_FOG                                                                                                \
    "uniform vec4 velmo_FogStart;\nuniform vec4 velmo_FogEnd;\nuniform vec4 velmo_FogColor;\n"                    \
    "uniform vec4 _WorldSpaceCameraPos;\n"                                                                        \
    "float FogFactor(vec3 p) {\n"                                                                                 \
    "  float d = length(p - _WorldSpaceCameraPos.xyz);\n"                                                         \
    "  return clamp((velmo_FogEnd.x - d) / max(velmo_FogEnd.x - velmo_FogStart.x, 0.0001), 0.0, 1.0);\n"          \
    "}\n"

// Shared by the lit programs for all passes but the shadow caster. The version line has to come
// before it, which is why each user writes that line first. screenPos keeps the undivided clip
// position: dividing by w here would make the interpolated value wrong across a triangle in
// perspective, so the fragment stage divides. worldNormal takes on the object's scale and is
// normalised per pixel.
#define GOLDEN_LIT_VERTEX                                                                                         \
    "#ifdef VERTEX\n"                                                                                             \
    "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec2 in_TEXCOORD0;\n"                                         \
    "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"                                             \
    "out vec3 worldPos;\nout vec3 worldNormal;\nout vec2 uv;\nout vec4 screenPos;\n"                              \
    "void main() {\n"                                                                                             \
    "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"                                                        \
    "  worldPos = (_Object2World * in_POSITION0).xyz;\n"                                                          \
    "  worldNormal = mat3(_Object2World) * in_NORMAL0;\n"                                                         \
    "  uv = in_TEXCOORD0;\n"                                                                                      \
    "  screenPos = gl_Position;\n"                                                                                \
    "}\n"                                                                                                         \
    "#endif\n"

// Leaves the FRAGMENT block open, so the user adds main and the closing endif. The precision line
// stands before the fog code because that declares float uniforms and a float function. Used by
// the two forward passes; the deferred and pre-pass programs need neither light nor fog uniforms
// and write their own head.
#define GOLDEN_LIT_FRAGMENT_HEAD                                                                                  \
    "#ifdef FRAGMENT\n"                                                                                           \
    "precision highp float;\n"                                                                                    \
    "uniform sampler2D _MainTex;\nuniform vec4 _Color;\n"                                                         \
    "uniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n" GOLDEN_FOG                                 \
    "in vec3 worldPos;\nin vec3 worldNormal;\nin vec2 uv;\nin vec4 screenPos;\nout vec4 color;\n"

// The surface every lit program starts from: normal, albedo and the ambient
// light of the harmonics.
#define GOLDEN_SH_UNIFORMS "uniform vec4 velmo_SHAr;\nuniform vec4 velmo_SHAg;\nuniform vec4 velmo_SHAb;\n"
// Goes inside main and leaves n, albedo and ambient behind for the lines after it; the user must
// have declared the harmonics, the texture and the colour. Each harmonics vector holds a direction
// part in xyz and a constant in w. With (0, 0.5, 0, 0.3) a normal facing up gets 0.8, and one
// facing down gets -0.2, which the clamp turns into 0 so that ambient never darkens. The forward
// add program leaves this out, or ambient would be added again for each extra light.
#define GOLDEN_LIT_SURFACE                                                                                        \
    "  vec3 n = normalize(worldNormal);\n"                                                                        \
    "  vec4 albedo = texture(_MainTex, uv) * _Color;\n"                                                           \
    "  vec4 n1 = vec4(n, 1.0);\n"                                                                                 \
    "  vec3 ambient = max(vec3(dot(velmo_SHAr, n1), dot(velmo_SHAg, n1), dot(velmo_SHAb, n1)), vec3(0.0));\n"

// Forward base: ambient harmonics plus the main (directional) light; with
// screen-space shadows, the collected shadow term dims the light.
#define GOLDEN_LIT_BASE(shadowTerm, shadowDeclarations)                                                           \
    "#version 300 es\n" GOLDEN_LIT_VERTEX GOLDEN_LIT_FRAGMENT_HEAD                                                \
    GOLDEN_SH_UNIFORMS shadowDeclarations                                                                         \
    "void main() {\n"                                                                                             \
    GOLDEN_LIT_SURFACE                                                                                            \
    "  float shadow = " shadowTerm ";\n"                                                                          \
    "  vec3 lit = albedo.rgb * (ambient + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * shadow);\n" \
    "  color = vec4(mix(velmo_FogColor.rgb, lit, FogFactor(worldPos)), albedo.a);\n"                             \
    "}\n"                                                                                                         \
    "#endif\n"

// A shadow factor of 1.0 leaves the main light undimmed, so this variant needs no shadow texture.
const char* const kLitBaseProgram = GOLDEN_LIT_BASE("1.0", "");
// The divide by w gives device coordinates from -1 to 1, and the scale and offset bring them to 0
// to 1 for the lookup. A clip position of (1, -1) with w = 2 becomes (0.5, -0.5) and then (0.75,
// 0.25). The shadow dims only the main light, not the ambient part.
const char* const kLitBaseShadowedProgram =
    GOLDEN_LIT_BASE("texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r",
                    "uniform sampler2D _ShadowMapTexture;\n");

// Forward add: one more light, added; a point light fades with distance over
// its range (the light matrix scales by the inverse range). Fog fades the
// addition away.
const char* const kLitAddProgram = "#version 300 es\n" GOLDEN_LIT_VERTEX GOLDEN_LIT_FRAGMENT_HEAD
                                   "uniform mat4 _LightMatrix0;\n"
                                   "void main() {\n"
                                   "  vec3 n = normalize(worldNormal);\n"
                                   "  vec4 albedo = texture(_MainTex, uv) * _Color;\n"
                                   "  vec3 toLight = _WorldSpaceLightPos0.xyz - worldPos * _WorldSpaceLightPos0.w;\n"
                                   "  vec3 lc = (_LightMatrix0 * vec4(worldPos, 1.0)).xyz;\n"
                                   "  float r2 = dot(lc, lc);\n"
                                   "  float atten = _WorldSpaceLightPos0.w == 0.0 ? 1.0 : clamp(1.0 - r2, 0.0, 1.0) / (1.0 + 25.0 * r2);\n"
                                   "  vec3 lit = albedo.rgb * _LightColor0.rgb * max(0.0, dot(n, normalize(toLight))) * atten;\n"
                                   "  color = vec4(lit * FogFactor(worldPos), 0.0);\n"
                                   "}\n"
                                   "#endif\n";

// Deferred: the geometry buffers (albedo, no specular, normal, and the
// ambient light as the lighting buffer's start). Without HDR the lighting
// buffer holds exp2(-light), as the deferred lights expect.
#define GOLDEN_LIT_DEFERRED(emission)                                                                             \
    "#version 300 es\n" GOLDEN_LIT_VERTEX                                                                         \
    "#ifdef FRAGMENT\n"                                                                                           \
    "precision highp float;\n"                                                                                    \
    "uniform sampler2D _MainTex;\nuniform vec4 _Color;\n"                                                         \
    GOLDEN_SH_UNIFORMS                                                                                            \
    "in vec3 worldPos;\nin vec3 worldNormal;\nin vec2 uv;\nin vec4 screenPos;\n"                                  \
    "layout(location = 0) out vec4 gbuffer0;\nlayout(location = 1) out vec4 gbuffer1;\n"                          \
    "layout(location = 2) out vec4 gbuffer2;\nlayout(location = 3) out vec4 gbuffer3;\n"                          \
    BUILTIN_GLSL_NORMAL_CODING                                                                                    \
    "void main() {\n"                                                                                             \
    GOLDEN_LIT_SURFACE                                                                                            \
    "  vec3 light = albedo.rgb * ambient;\n"                                                                      \
    "  gbuffer0 = vec4(albedo.rgb, 1.0);\n"                                                                       \
    "  gbuffer1 = vec4(0.0);\n"                                                                                   \
    "  gbuffer2 = vec4(EncodeNormal(n), 1.0);\n"                                                                 \
    "  gbuffer3 = vec4(" emission ", 1.0);\n"                                                                     \
    "}\n"                                                                                                         \
    "#endif\n"

// The fourth buffer has to start in the form the lights will blend into. With no ambient light it
// starts at exp2(0) = 1, which changes nothing when lights multiply in.
const char* const kLitDeferredProgram = GOLDEN_LIT_DEFERRED("exp2(-light)");
// Here lights are added, so the plain value is stored, and no ambient light means a start of 0.
const char* const kLitDeferredHDRProgram = GOLDEN_LIT_DEFERRED("light");

// Light pre-pass: the normals first; then, over the light buffer the
// lights were summed into, the object's colour (without HDR the buffer holds
// exp2(-light)).
const char* const kLitPrePassBaseProgram = "#version 300 es\n" GOLDEN_LIT_VERTEX
                                           "#ifdef FRAGMENT\n"
                                           "precision highp float;\n"
                                           "in vec3 worldPos;\nin vec3 worldNormal;\nin vec2 uv;\nin vec4 screenPos;\n"
                                           "out vec4 color;\n" BUILTIN_GLSL_NORMAL_CODING
                                           "void main() { color = vec4(EncodeNormal(normalize(worldNormal)), 0.0); }\n"
                                           "#endif\n";

// decode is an expression over encoded, the raw sample of the light buffer, and is spliced into
// the sum. The buffer is read at the pixel's own place, so it must have the size of the target. It
// holds lights without ambient or albedo, hence both are applied here: albedo * (ambient + light).
#define GOLDEN_LIT_PREPASS_FINAL(decode)                                                                          \
    "#version 300 es\n" GOLDEN_LIT_VERTEX                                                                         \
    "#ifdef FRAGMENT\n"                                                                                           \
    "precision highp float;\n"                                                                                    \
    "uniform sampler2D _MainTex;\nuniform vec4 _Color;\nuniform sampler2D _LightBuffer;\n"                        \
    GOLDEN_SH_UNIFORMS                                                                                            \
    "in vec3 worldPos;\nin vec3 worldNormal;\nin vec2 uv;\nin vec4 screenPos;\nout vec4 color;\n"                 \
    "void main() {\n"                                                                                             \
    GOLDEN_LIT_SURFACE                                                                                            \
    "  vec3 encoded = texture(_LightBuffer, gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0))).rgb;\n"         \
    "  color = vec4(albedo.rgb * (ambient + " decode "), albedo.a);\n"                                            \
    "}\n"                                                                                                         \
    "#endif\n"

// Turns the product of encoded lights back into their sum: 0.25 gives 2. The floor keeps log2 from
// running to infinity where the buffer reached 0, and limits the light to about 19.9.
const char* const kLitPrePassFinalProgram = GOLDEN_LIT_PREPASS_FINAL("-log2(max(encoded, vec3(1e-6)))");
// The HDR buffer already holds the plain sum, so the sample is used as it is.
const char* const kLitPrePassFinalHDRProgram = GOLDEN_LIT_PREPASS_FINAL("encoded");

// Shadow caster: depth only, pushed away from the light by the light's bias
// so a surface does not shadow itself.
const char* const kShadowCasterProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
uniform vec4 velmo_LightShadowBias;
void main()
{
    gl_Position = glstate_matrix_mvp * in_POSITION0;
    gl_Position.z += velmo_LightShadowBias.x * gl_Position.w;
}
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(0.0); }
#endif
)";

// Unlit: the texture times the colour, then fog. Fog changes the colour but leaves alpha alone, so
// in full fog the surface becomes fog colour still blended by its own alpha. With an alpha of
// 0.25, a quarter of the fog colour covers what lies behind.
const char* const kTransparentProgram = "#version 300 es\n"
                                        "#ifdef VERTEX\n"
                                        "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\n"
                                        "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
                                        "out vec3 worldPos;\nout vec2 uv;\n"
                                        "void main() {\n"
                                        "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
                                        "  worldPos = (_Object2World * in_POSITION0).xyz;\n"
                                        "  uv = in_TEXCOORD0;\n"
                                        "}\n"
                                        "#endif\n"
                                        "#ifdef FRAGMENT\n"
                                        "precision highp float;\n"
                                        "uniform sampler2D _MainTex;\nuniform vec4 _Color;\n" GOLDEN_FOG
                                        "in vec3 worldPos;\nin vec2 uv;\nout vec4 color;\n"
                                        "void main() {\n"
                                        "  vec4 c = texture(_MainTex, uv) * _Color;\n"
                                        "  color = vec4(mix(velmo_FogColor.rgb, c.rgb, FogFactor(worldPos)), c.a);\n"
                                        "}\n"
                                        "#endif\n";

// One skybox face: its texture.
#define GOLDEN_SKY_FACE(texture)                                                                                  \
    "#version 300 es\n"                                                                                           \
    "#ifdef VERTEX\n"                                                                                             \
    "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\n"                                                              \
    "uniform mat4 glstate_matrix_mvp;\nout vec2 uv;\n"                                                            \
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }\n"                       \
    "#endif\n"                                                                                                    \
    "#ifdef FRAGMENT\n"                                                                                           \
    "precision mediump float;\nuniform sampler2D " texture ";\nin vec2 uv;\nout vec4 color;\n"                    \
    "void main() { color = texture(" texture ", uv); }\n"                                                         \
    "#endif\n"

// Faces in the order the skybox draws its passes: +Z, -Z, +X, -X, +Y, -Y.
const char* const kSkyFaceTextures[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
// Must keep the order of kSkyFaceTextures, because SkyboxSource uses the position here as both
// pass and program number. The names are written out again since the macro joins string literals
// at compile time and cannot take an array element. A mismatch would make a face sample another
// face's texture.
const char* const kSkyFacePrograms[6] = {GOLDEN_SKY_FACE("_FrontTex"), GOLDEN_SKY_FACE("_BackTex"),
                                         GOLDEN_SKY_FACE("_LeftTex"),  GOLDEN_SKY_FACE("_RightTex"),
                                         GOLDEN_SKY_FACE("_UpTex"),    GOLDEN_SKY_FACE("_DownTex")};

// Writes the program blocks of a pass with one variant. The vertex and the fragment block name the
// same index, since one text holds both stages and the VERTEX and FRAGMENT defines select between
// them. Programs(2) gives both blocks a SubProgram with GpuProgramIndex 2.
std::string Programs(int index, const char* keywords = nullptr)
{
    // keywords goes between the braces as it stands, so it must bring its own quotes, with spaces
    // between several. Null leaves the whole Keywords block out, which makes the variant the plain
    // one.
    const std::string keywordBlock = keywords != nullptr ? std::string("Keywords { ") + keywords + " } " : std::string();
    const std::string sub = "SubProgram { " + keywordBlock + "GpuProgramIndex " + std::to_string(index) + " } ";
    return "Program \"vp\" { " + sub + "} Program \"fp\" { " + sub + "} ";
}

// The indices follow the list in FillGoldenShader: 0 and 1 forward base without and with shadows,
// 2 forward add, 3 shadow caster, 4 and 5 deferred without and with HDR, 6 pre-pass normals, 7 and
// 8 pre-pass final without and with HDR. Passes with two variants are written out by hand, because
// Programs makes only one.
std::string LitSource()
{
    // The add pass blends One One over the base pass and leaves depth as the base pass wrote it;
    // its program outputs alpha 0, so the stored alpha stays as it was. The pre-pass final also
    // writes no depth, since the normals pass before it did. Both pre-pass passes carry the name
    // PREPASS, so LightMode is what tells them apart.
    return "Shader \"Golden/Lit\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) "
           "_MainTex (\"Albedo\", 2D) = \"white\" {} } "
           "SubShader { Tags { \"RenderType\" = \"Opaque\" } "
           "Pass { Name \"FORWARD\" Tags { \"LightMode\" = \"ForwardBase\" } "
           "Program \"vp\" { SubProgram { GpuProgramIndex 0 } SubProgram { Keywords { \"SHADOWS_SCREEN\" } "
           "GpuProgramIndex 1 } } "
           "Program \"fp\" { SubProgram { GpuProgramIndex 0 } SubProgram { Keywords { \"SHADOWS_SCREEN\" } "
           "GpuProgramIndex 1 } } } "
           "Pass { Name \"FORWARD_DELTA\" Tags { \"LightMode\" = \"ForwardAdd\" } ZWrite Off Blend One One " +
           Programs(2) + "} Pass { Name \"SHADOWCASTER\" Tags { \"LightMode\" = \"ShadowCaster\" } " + Programs(3) +
           "} Pass { Name \"DEFERRED\" Tags { \"LightMode\" = \"Deferred\" } "
           "Program \"vp\" { SubProgram { GpuProgramIndex 4 } SubProgram { Keywords { \"VELMO_HDR_ON\" } "
           "GpuProgramIndex 5 } } "
           "Program \"fp\" { SubProgram { GpuProgramIndex 4 } SubProgram { Keywords { \"VELMO_HDR_ON\" } "
           "GpuProgramIndex 5 } } } "
           "Pass { Name \"PREPASS\" Tags { \"LightMode\" = \"PrePassBase\" } " + Programs(6) +
           "} Pass { Name \"PREPASS\" Tags { \"LightMode\" = \"PrePassFinal\" } ZWrite Off "
           "Program \"vp\" { SubProgram { GpuProgramIndex 7 } SubProgram { Keywords { \"VELMO_HDR_ON\" } "
           "GpuProgramIndex 8 } } "
           "Program \"fp\" { SubProgram { GpuProgramIndex 7 } SubProgram { Keywords { \"VELMO_HDR_ON\" } "
           "GpuProgramIndex 8 } } } } }";
}

// Cull Off shows both sides of a surface. Depth is not written, so a transparent surface does not
// hide others drawn after it, and the Transparent queue places it after opaque objects, whose
// colour it blends over.
std::string TransparentSource()
{
    return "Shader \"Golden/Transparent\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) "
           "_MainTex (\"Texture\", 2D) = \"white\" {} } "
           "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
           "Pass { Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha " +
           Programs(0) + "} } }";
}

// Builds one texture property and one pass for each face, six of each.
std::string SkyboxSource()
{
    std::string source = "Shader \"Golden/Skybox\" { Properties { ";
    // The property names come from the same strings the samplers use, which is how a material's
    // texture reaches the right face. A face without a texture falls back to grey.
    for (const char* texture : kSkyFaceTextures)
        source += std::string(texture) + " (\"Face\", 2D) = \"grey\" {} ";
    source += "} SubShader { Tags { \"Queue\" = \"Background\" \"RenderType\" = \"Background\" } ";
    // Pass number, program index and face are the same number here. The count of 6 must agree with
    // the length of both face arrays. No pass writes depth, so the sky cannot hide geometry drawn
    // later.
    for (int face = 0; face < 6; ++face)
        source += "Pass { Cull Off ZWrite Off " + Programs(face) + "} ";
    return source + "} }";
}
} // namespace

// Holds the same three names as FillGoldenShader, and a new shader has to be added to both. The
// comparison is exact, extension included, and name must not be null.
bool IsGoldenShaderName(const char* name)
{
    return std::strcmp(name, "Golden-Lit.shader") == 0 || std::strcmp(name, "Golden-Transparent.shader") == 0 ||
           std::strcmp(name, "Golden-Skybox.shader") == 0;
}

// Returns false for an unknown name, with fields left untouched, and otherwise whatever
// CompressBuiltinPrograms reports. False alone therefore does not tell an unknown name from failed
// compression; IsGoldenShaderName answers the first question. The script is stored before
// compression, so it is already set if that step fails.
bool FillGoldenShader(const char* name, StoredShaderFields& fields)
{
    if (std::strcmp(name, "Golden-Lit.shader") == 0)
    {
        fields.script = LitSource().c_str();
        // The shadowed variant carries its keyword (variants are chosen by
        // the keywords of their program entries) and both of its textures.
        BuiltinProgramText shadowed{kLitBaseShadowedProgram, {{"_MainTex", 2}, {"_ShadowMapTexture", 2}}};
        // Must be spelled as in the Keywords block that LitSource writes for program 1.
        shadowed.keywords = {"SHADOWS_SCREEN"};
        // Same pairing for the HDR variants: VELMO_HDR_ON belongs to programs 5 and 8 in the
        // source. Without the keyword on the entry nothing would set them apart from 4 and 7.
        BuiltinProgramText deferredHDR{kLitDeferredHDRProgram, {}};
        deferredHDR.keywords = {"VELMO_HDR_ON"};
        BuiltinProgramText prePassFinalHDR{kLitPrePassFinalHDRProgram, {{"_MainTex", 2}, {"_LightBuffer", 2}}};
        prePassFinalHDR.keywords = {"VELMO_HDR_ON"};
        // List order is the index order used in LitSource, so inserting a program anywhere but at
        // the end shifts the numbers after it. Programs that sample two textures name both, while
        // those with one texture or none pass an empty list.
        return CompressBuiltinPrograms({BuiltinProgramText{kLitBaseProgram, {}}, shadowed,
                                        BuiltinProgramText{kLitAddProgram, {}}, BuiltinProgramText{kShadowCasterProgram, {}},
                                        BuiltinProgramText{kLitDeferredProgram, {}}, deferredHDR,
                                        BuiltinProgramText{kLitPrePassBaseProgram, {}},
                                        BuiltinProgramText{kLitPrePassFinalProgram, {{"_MainTex", 2}, {"_LightBuffer", 2}}},
                                        prePassFinalHDR},
                                       fields);
    }
    if (std::strcmp(name, "Golden-Transparent.shader") == 0)
    {
        fields.script = TransparentSource().c_str();
        // A single program without variants, so the bare text is enough; it is index 0, as
        // TransparentSource expects.
        return CompressBuiltinPrograms({kTransparentProgram}, fields);
    }
    if (std::strcmp(name, "Golden-Skybox.shader") == 0)
    {
        fields.script = SkyboxSource().c_str();
        // The pointer pair copies all six array entries in order, so that face numbers and program
        // indices stay equal. The end offset has to follow the array's length.
        return CompressBuiltinPrograms(std::vector<const char*>(kSkyFacePrograms, kSkyFacePrograms + 6), fields);
    }
    // Reached only when none of the three names matched.
    return false;
}
