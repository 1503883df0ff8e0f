// The render-path shaders of the deferred paths: lights and the final copy
// of deferred shading, reflections and their compose, the light pre-pass
// lighting, and the combined depth-normals texture. Without HDR the
// lighting buffers hold exp2(-light), so lights multiply in (destination
// colour, zero) and the final pass decodes; with HDR lights add.
#include "tools/DataBuilder/BuiltinShaders.h"

#include <cstring>
#include <string>
#include <utility>

namespace
{
// Shared pieces: the ray to the pixel (the quad's texture coordinate, or the
// volume vertex in view space), the pixel's world position from depth.
const char* const kLightVertex = R"(
#ifdef VERTEX
in vec4 in_POSITION0;
in vec3 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform float _LightAsQuad;
out vec3 ray;
void main()
{
    gl_Position = glstate_matrix_mvp * in_POSITION0;
    ray = mix((glstate_matrix_modelview0 * in_POSITION0).xyz, in_TEXCOORD0, _LightAsQuad);
}
#endif
)";

// Undoes the projection: the depth sample becomes the eye distance, and ray is scaled until its z
// equals minus that distance. With ray (1, 0.5, -2) and eye 10 the factor is 5, giving (5, 2.5,
// -10). The matrix takes z growing forwards, so z is negated again. ray.z must be negative, or x
// and y come out mirrored. ray is declared here, so fragments joined to this text must not declare
// it again.
const char* const kWorldFromDepth = R"(
uniform sampler2D _CameraDepthTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
in vec3 ray;
vec3 PixelWorldPosition(vec2 uv)
{
    float d = texture(_CameraDepthTexture, uv).r;
    float eye = 1.0 / (_ZBufferParams.z * d + _ZBufferParams.w);
    vec3 view = ray * (eye / -ray.z);
    return (_CameraToWorld * vec4(view.xy, -view.z, 1.0)).xyz;
}
)";

// _LightPos.w multiplies a squared distance, so it acts as one over the range squared. With w =
// 0.01 and a distance of 5, r2 is 0.25 and atten is 0.75 / 7.25, about 0.10; at a distance of 10
// it reaches zero. The 1e-8 floor avoids a division by zero when the pixel lies on the light.
// Surfaces turned away get no light, since the dot product is clamped at zero.
const char* const kLightTerm = R"(
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
vec3 LightTerm(vec3 world, vec3 n)
{
#ifdef DIRECTIONAL
    vec3 l = -_LightDir.xyz;
    float atten = 1.0;
#else
    vec3 toLight = _LightPos.xyz - world;
    float distanceSq = dot(toLight, toLight);
    vec3 l = toLight * inversesqrt(max(distanceSq, 1e-8));
    // The falloff over the range the forward shaders use too.
    float r2 = distanceSq * _LightPos.w;
    float atten = clamp(1.0 - r2, 0.0, 1.0) / (1.0 + 25.0 * r2);
#endif
    return _LightColor.rgb * max(dot(n, l), 0.0) * atten;
}
)";

// GLSL ES accepts the version directive only at the very start, and the raw strings open with a
// newline, so it is put in front here. The bodies must therefore not bring their own.
std::string Glsl(const char* defines, const std::string& body)
{
    return std::string("#version 300 es\n") + defines + body;
}

// result is spliced in as the start of main and must declare vec3 light, which the closing lines
// read. The helpers come before main because GLSL needs functions declared before use. Encoding
// turns a product into a sum: lights of 1 and 2 store 0.5 and 0.25, which multiply to 0.125, or
// exp2(-3). PrePassLighting searches for the text of the colour assignment, so both places must
// change together.
std::string LightFragment(const char* samplers, const char* result)
{
    return std::string("#ifdef FRAGMENT\nprecision highp float;\n") + samplers + kWorldFromDepth +
           BUILTIN_GLSL_NORMAL_CODING + kLightTerm +
           "uniform float _SrcBlend;\nout vec4 color;\nvoid main()\n{\n" + result +
           "    // Destination-colour blending multiplies encoded light.\n"
           "    color = _SrcBlend == 2.0 ? vec4(exp2(-light), 1.0) : vec4(light, 1.0);\n}\n#endif\n";
}

// Dividing gl_FragCoord by the buffer size gives the right texel only while the target and the
// geometry buffers have the same size. The albedo is multiplied in here, so the lighting buffer
// already holds the surface's lit colour.
const char* const kDeferredLightResult = R"(
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraGBufferTexture0, 0));
    vec3 world = PixelWorldPosition(uv);
    vec3 n = DecodeNormal(texture(_CameraGBufferTexture2, uv).xyz);
    vec3 light = texture(_CameraGBufferTexture0, uv).rgb * LightTerm(world, n);
#ifdef SHADOWS_SCREEN
    light *= texture(_ShadowMapTexture, uv).r;
#endif
)";

// No albedo is applied here: the buffer gathers bare light, and the object's own later pass
// multiplies its colour in.
const char* const kPrePassLightResult = R"(
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraNormalsTexture, 0));
    vec3 world = PixelWorldPosition(uv);
    vec3 n = DecodeNormal(texture(_CameraNormalsTexture, uv).xyz);
    vec3 light = LightTerm(world, n);
#ifdef SHADOWS_SCREEN
    light *= texture(_ShadowMapTexture, uv).r;
#endif
)";

// Full-screen passes: the position is already in clip space of the ortho
// projection; the texture coordinate is not needed.
const char* const kScreenVertex = R"(
#ifdef VERTEX
in vec4 in_POSITION0;
in vec3 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec3 ray;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; ray = in_TEXCOORD0; }
#endif
)";

// The inverse of exp2(-light): a stored 0.125 decodes to 3. The 1e-6 floor keeps log2 away from
// zero and so caps the decoded light at about 19.9. Alpha passes through unchanged, because the
// pass blends by it.
const char* const kFinalFragment = R"(
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _LightBuffer;
in vec3 ray;
out vec4 color;
void main()
{
    vec4 encoded = texture(_LightBuffer, gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0)));
    color = vec4(-log2(max(encoded.rgb, vec3(1e-6))), encoded.a);
}
#endif
)";

// The probe's cube in the reflection direction, faded out over the blend
// distance outside its box; alpha is the weight the blend uses.
const char* const kReflectionFragment = R"(
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _CameraGBufferTexture1;
uniform sampler2D _CameraGBufferTexture2;
uniform samplerCube velmo_SpecCube0;
uniform vec4 velmo_SpecCube0_HDR;
uniform vec4 velmo_SpecCube0_BoxMin;
uniform vec4 velmo_SpecCube0_BoxMax;
uniform vec4 velmo_SpecCube1_ProbePosition;
uniform vec4 _WorldSpaceCameraPos;
out vec4 color;
)" BUILTIN_GLSL_NORMAL_CODING R"(
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraGBufferTexture2, 0));
    vec3 world = PixelWorldPosition(uv);
    vec3 n = DecodeNormal(texture(_CameraGBufferTexture2, uv).xyz);
    vec3 r = reflect(normalize(world - _WorldSpaceCameraPos.xyz), n);
    vec3 outside = max(max(velmo_SpecCube0_BoxMin.xyz - world, world - velmo_SpecCube0_BoxMax.xyz), vec3(0.0));
    float weight = clamp(1.0 - length(outside) / velmo_SpecCube1_ProbePosition.w, 0.0, 1.0);
    vec3 specular = texture(_CameraGBufferTexture1, uv).rgb;
    color = vec4(texture(velmo_SpecCube0, r).rgb * velmo_SpecCube0_HDR.x * specular, weight);
}
#endif
)";

// Makes the same choice as the lights, so that reflections can join a lighting buffer of either
// kind: encoded to be multiplied in, plain otherwise.
const char* const kComposeFragment = R"(
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _CameraReflectionsTexture;
uniform float _SrcBlend;
in vec3 ray;
out vec4 color;
void main()
{
    vec3 reflection = texture(_CameraReflectionsTexture,
                              gl_FragCoord.xy / vec2(textureSize(_CameraReflectionsTexture, 0))).rgb;
    color = _SrcBlend == 2.0 ? vec4(exp2(-reflection), 1.0) : vec4(reflection, 1.0);
}
#endif
)";

// View-space normal in xy (stereographic) and depth in two 8-bit halves.
const char* const kCombineFragment = R"(
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
uniform vec4 _ZBufferParams;
uniform vec4 _ProjectionParams;
uniform mat4 _WorldToCamera;
in vec3 ray;
out vec4 color;
)" BUILTIN_GLSL_NORMAL_CODING R"(
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraNormalsTexture, 0));
    float d = texture(_CameraDepthTexture, uv).r;
    float linear01 = 1.0 / (_ZBufferParams.x * d + _ZBufferParams.y);
    vec3 n = mat3(_WorldToCamera) * DecodeNormal(texture(_CameraNormalsTexture, uv).xyz);
    n.z = -n.z;
    vec2 encodedNormal = n.xy / (n.z + 1.0) / 1.7777 * 0.5 + 0.5;
    vec2 encodedDepth = fract(vec2(1.0, 255.0) * linear01);
    encodedDepth.x -= encodedDepth.y / 255.0;
    color = d >= 1.0 ? vec4(0.5, 0.5, 1.0, 1.0) : vec4(encodedNormal, encodedDepth);
}
#endif
)";

const char* const kNoDefines = "";
// Each define ends in a newline, because Glsl joins the pieces without a separator and a directive
// needs its own line.
const char* const kDirectional = "#define DIRECTIONAL 1\n";
// The shadowed variant needs DIRECTIONAL as well, or LightTerm would take its point light branch.
const char* const kDirectionalShadowed = "#define DIRECTIONAL 1\n#define SHADOWS_SCREEN 1\n";

// Point (program first) and directional (first + 1) variants of a light
// pass; with shadowed, the directional light with its screen-space shadow
// too (first + 2). The programs carry the same keywords.
std::string LightPrograms(int first, bool shadowed = false)
{
    // Both stages get the same list, since one program text holds the vertex and the fragment
    // part. With first = 3 and shadowed set, the indices are 3, 4 and 5, which are positions in
    // the caller's programs list.
    std::string variants = "SubProgram { GpuProgramIndex " + std::to_string(first) +
                           " } SubProgram { Keywords { \"DIRECTIONAL\" } GpuProgramIndex " + std::to_string(first + 1) +
                           " } ";
    if (shadowed)
        variants += "SubProgram { Keywords { \"DIRECTIONAL\" \"SHADOWS_SCREEN\" } GpuProgramIndex " +
                    std::to_string(first + 2) + " } ";
    return "Program \"vp\" { " + variants + "} Program \"fp\" { " + variants + "} ";
}

// Works on its own copy, so a program can be tagged in place inside an initializer list. The
// keywords must match those LightPrograms writes for the same index.
BuiltinProgramText WithKeywords(BuiltinProgramText program, std::vector<std::string> keywords)
{
    program.keywords = std::move(keywords);
    return program;
}

std::string OnePrograms(int index)
{
    const std::string n = std::to_string(index);
    return "Program \"vp\" { SubProgram { GpuProgramIndex " + n + " } } Program \"fp\" { SubProgram { GpuProgramIndex " +
           n + " } } ";
}

// Light volumes and quads: no depth writes; the render loop sets stencil,
// culling and depth compare per light.
const char* const kLightState = "ZWrite Off ";

// Pass 0 draws the lights with programs 0 to 2, pass 1 is the final decoding copy with program 3.
// Both outputs are overwritten.
void DeferredShading(std::vector<BuiltinProgramText>& programs, std::string& source)
{
    const std::string fragment = LightFragment("uniform sampler2D _CameraGBufferTexture0;\n"
                                               "uniform sampler2D _CameraGBufferTexture2;\n"
                                               "uniform sampler2D _ShadowMapTexture;\n",
                                               kDeferredLightResult);
    source = "Shader \"Hidden/Internal-DeferredShading\" { Properties { _SrcBlend (\"\", Float) = 1 _DstBlend (\"\", "
             "Float) = 1 } SubShader { Pass { " +
             std::string(kLightState) + "Blend [_SrcBlend] [_DstBlend] " + LightPrograms(0, true) +
             "} Pass { ZTest Always Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha " + OnePrograms(3) + "} } }";
    const std::vector<std::pair<std::string, int>> lightSamplers = {
        {"_CameraGBufferTexture0", 2}, {"_CameraGBufferTexture2", 2}, {"_CameraDepthTexture", 2}};
    std::vector<std::pair<std::string, int>> shadowedSamplers = lightSamplers;
    // The sampler is declared in the text of each light variant, but read only under
    // SHADOWS_SCREEN, so just that variant lists it.
    shadowedSamplers.push_back({"_ShadowMapTexture", 2});
    // The order is fixed by the indices in the source above: point, directional, shadowed
    // directional, final copy.
    programs = {{Glsl(kNoDefines, kLightVertex + fragment), lightSamplers},
                WithKeywords({Glsl(kDirectional, kLightVertex + fragment), lightSamplers}, {"DIRECTIONAL"}),
                WithKeywords({Glsl(kDirectionalShadowed, kLightVertex + fragment), shadowedSamplers},
                             {"DIRECTIONAL", "SHADOWS_SCREEN"}),
                {Glsl(kNoDefines, std::string(kScreenVertex) + kFinalFragment), {{"_LightBuffer", 2}}}};
}

// Pass 0 draws a probe into the reflections, pass 1 composes them into the lighting. Both take
// their blend factors from the same two properties, and the compose shader also reads _SrcBlend to
// pick its encoding, so blend and encoding stay in step.
void DeferredReflections(std::vector<BuiltinProgramText>& programs, std::string& source)
{
    source = "Shader \"Hidden/Internal-DeferredReflections\" { Properties { _SrcBlend (\"\", Float) = 1 _DstBlend "
             "(\"\", Float) = 0 } SubShader { Pass { ZWrite Off Blend [_SrcBlend] [_DstBlend] " +
             OnePrograms(0) + "} Pass { ZTest Always Cull Off ZWrite Off Blend [_SrcBlend] [_DstBlend] " +
             OnePrograms(1) + "} } }";
    // kReflectionFragment opens its own FRAGMENT block and calls PixelWorldPosition, so the helper
    // goes before it in a separate block. That block needs its own precision line, as fragment
    // shaders have no default for float.
    const std::string probe = std::string(kLightVertex) + "#ifdef FRAGMENT\nprecision highp float;\n" +
                              kWorldFromDepth + "#endif\n" + kReflectionFragment;
    programs = {{Glsl(kNoDefines, probe),
                                     {{"_CameraGBufferTexture1", 2},
                                      {"_CameraGBufferTexture2", 2},
                                      {"_CameraDepthTexture", 2},
                                      {"velmo_SpecCube0", 4}}},
                                    {Glsl(kNoDefines, std::string(kScreenVertex) + kComposeFragment),
                                     {{"_CameraReflectionsTexture", 2}}}};
}

// The blend factors are fixed in the pass text, so the run-time test on _SrcBlend is replaced by a
// fixed assignment in each of the two bodies.
void PrePassLighting(std::vector<BuiltinProgramText>& programs, std::string& source)
{
    // Pass 0 for cameras without HDR (encoded, multiplied in), pass 1 for HDR.
    source = "Shader \"Hidden/Internal-PrePassLighting\" { SubShader { Pass { " + std::string(kLightState) +
             "Blend DstColor Zero " + LightPrograms(0, true) + "} Pass { " + kLightState + "Blend One One " +
             LightPrograms(3, true) + "} } }";
    const std::string ldr = LightFragment("uniform sampler2D _CameraNormalsTexture;\n"
                                          "uniform sampler2D _ShadowMapTexture;\n",
                                          kPrePassLightResult);
    const std::vector<std::pair<std::string, int>> samplers = {{"_CameraNormalsTexture", 2}, {"_CameraDepthTexture", 2}};
    std::vector<std::pair<std::string, int>> shadowedSamplers = samplers;
    shadowedSamplers.push_back({"_ShadowMapTexture", 2});
    // The pre-pass sets no blend properties: pass 0 always encodes, pass 1 never.
    std::string ldrBody = kLightVertex + ldr;
    // Must equal the assignment in LightFragment character for character. If find misses, it
    // returns npos and replace throws std::out_of_range.
    const std::string select = "color = _SrcBlend == 2.0 ? vec4(exp2(-light), 1.0) : vec4(light, 1.0);";
    std::string ldrEncoded = ldrBody;
    ldrEncoded.replace(ldrEncoded.find(select), select.size(), "color = vec4(exp2(-light), 1.0);");
    std::string hdrBody = ldrBody;
    hdrBody.replace(hdrBody.find(select), select.size(), "color = vec4(light, 1.0);");
    // Programs 0 to 2 encode for pass 0 and 3 to 5 stay plain for pass 1, matching the first
    // indices given to LightPrograms.
    programs = {{Glsl(kNoDefines, ldrEncoded), samplers},
                WithKeywords({Glsl(kDirectional, ldrEncoded), samplers}, {"DIRECTIONAL"}),
                WithKeywords({Glsl(kDirectionalShadowed, ldrEncoded), shadowedSamplers}, {"DIRECTIONAL", "SHADOWS_SCREEN"}),
                {Glsl(kNoDefines, hdrBody), samplers},
                WithKeywords({Glsl(kDirectional, hdrBody), samplers}, {"DIRECTIONAL"}),
                WithKeywords({Glsl(kDirectionalShadowed, hdrBody), shadowedSamplers}, {"DIRECTIONAL", "SHADOWS_SCREEN"})};
}

void CombineDepthNormals(std::vector<BuiltinProgramText>& programs, std::string& source)
{
    source = "Shader \"Hidden/Internal-CombineDepthNormals\" { SubShader { Pass { ZTest Always Cull Off ZWrite Off " +
             OnePrograms(0) + "} } }";
    programs = {{Glsl(kNoDefines, std::string(kScreenVertex) + kCombineFragment),
                                     {{"_CameraDepthTexture", 2}, {"_CameraNormalsTexture", 2}}}};
}
}

// Returns false for a name not in the table and leaves both outputs untouched; on a match both are
// replaced. name must not be null, as it goes straight to strcmp.
bool GetDeferredBuiltinShader(const char* name, std::string& source, std::vector<BuiltinProgramText>& programs)
{
    static const struct
    {
        // The file name with its extension, not the Hidden/ name inside the shader source; the
        // match is exact and case-sensitive.
        const char* name;
        void (*make)(std::vector<BuiltinProgramText>& programs, std::string& source);
    } kShaders[] = {{"Internal-DeferredShading.shader", &DeferredShading},
                    {"Internal-DeferredReflections.shader", &DeferredReflections},
                    {"Internal-PrePassLighting.shader", &PrePassLighting},
                    {"Internal-CombineDepthNormals.shader", &CombineDepthNormals}};
    for (const auto& shader : kShaders)
    {
        if (std::strcmp(shader.name, name) == 0)
        {
            shader.make(programs, source);
            return true;
        }
    }
    return false;
}
