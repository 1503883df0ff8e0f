/*
 * Produces the shader text and the program blob of the screen-space shadow collection, which have
 * to be used as a pair. Both variants share one GLSL body, and a define placed ahead of it turns
 * on the filtering. The shader text refers to the blob entries by index, plain as 0 and filtered
 * as 1, so the order in CollectShadowsProgramBlob must match the Pass calls.
 */
#include "tools/DataBuilder/BuiltinShadersShadows.h"

#include <string>
#include <vector>

#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"

namespace
{
enum
{
    kGlslES3ProgramType = 4,
    kTexture2DNoSampler = 0xFFFFFF02u,
};

// The screen-space collection: each pixel's camera depth is turned back
// into a world position along the ray to the far plane (the normal), looked
// up in the cascade its view depth falls in, compared with the map and
// faded towards the shadow distance. FILTER_PCF_5X5 averages 25 texels.
const char* const kCollectShadowsBody = R"(
#ifdef VERTEX
in vec4 in_POSITION0;
in vec3 in_NORMAL0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec2 uv;
out vec3 ray;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; ray = in_NORMAL0; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _ShadowMapTexture;
uniform sampler2D _CameraDepthTexture;
uniform vec4 _ZBufferParams;
uniform mat4 _CameraToWorld;
uniform mat4 _World2Shadow;
uniform mat4 _World2Shadow1;
uniform mat4 _World2Shadow2;
uniform mat4 _World2Shadow3;
uniform vec4 _LightSplitsNear;
uniform vec4 _LightSplitsFar;
uniform vec4 _LightShadowData;
in vec2 uv;
in vec3 ray;
out vec4 color;
float Lit(vec2 at, float depth) { return texture(_ShadowMapTexture, at).r < depth ? _LightShadowData.x : 1.0; }
void main()
{
    float d = texture(_CameraDepthTexture, uv).r;
    float linear01 = 1.0 / (_ZBufferParams.x * d + _ZBufferParams.y);
    // The ray and _CameraToWorld both look along +z.
    vec3 view = ray * linear01;
    vec4 world = _CameraToWorld * vec4(view, 1.0);
    float z = view.z;
    vec4 weights = vec4(greaterThanEqual(vec4(z), _LightSplitsNear)) * vec4(lessThan(vec4(z), _LightSplitsFar));
    vec4 coord = (_World2Shadow * world) * weights.x + (_World2Shadow1 * world) * weights.y +
                 (_World2Shadow2 * world) * weights.z + (_World2Shadow3 * world) * weights.w;
#ifdef FILTER_PCF_5X5
    vec2 texel = 1.0 / vec2(textureSize(_ShadowMapTexture, 0));
    float lit = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            lit += Lit(coord.xy + vec2(float(x), float(y)) * texel, coord.z);
    lit /= 25.0;
#else
    float lit = Lit(coord.xy, coord.z);
#endif
    float fade = clamp(z * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
    color = vec4(clamp(lit + fade, 0.0, 1.0));
}
#endif
)";

// Packs one variant with both its stages. In the filtered one each texel is compared before
// averaging: if 10 of 25 are shadowed and _LightShadowData.x is 0.5, the result is (15 + 10 * 0.5)
// / 25 = 0.8.
std::vector<uint8_t> CollectEntry(bool pcf)
{
    // The version line must come first and the define before the body, whose #ifdef tests it.
    const std::string code =
        std::string("#version 300 es\n") + (pcf ? "#define FILTER_PCF_5X5 1\n" : "") + kCollectShadowsBody;
    EntryWriter entry;
    entry.Header(kGlslES3ProgramType, {}).Code(code).Bindings(0, {}).Word(0);
    // The count of two covers the shadow map at unit 0 and the camera depth at unit 1.
    entry.Word(2)
        .Resource("_ShadowMapTexture", 0, 0, kTexture2DNoSampler)
        .Resource("_CameraDepthTexture", 0, 1, kTexture2DNoSampler);
    return entry.bytes;
}

// Writes a pass that uses the same blob entry for both stages, since CollectEntry keeps them in
// one source.
std::string Pass(int program)
{
    const std::string index = std::to_string(program);
    return "Pass { ZTest Always Cull Off ZWrite Off Program \"vp\" { SubProgram { GpuProgramIndex " + index +
           " } } Program \"fp\" { SubProgram { GpuProgramIndex " + index + " } } } ";
}
}

std::string CollectShadowsShaderSource()
{
    // The subshaders differ in their tag and entry index; the ShadowmapFilter tag is what tells
    // the filtered one apart.
    return "Shader \"Hidden/Internal-PrePassCollectShadows\" { Properties { _ShadowMapTexture (\"\", any) = \"\" {} } "
           "SubShader { " + Pass(0) + "} "
           "SubShader { Tags { \"ShadowmapFilter\" = \"PCF_5x5\" } " + Pass(1) + "} "
           "Fallback Off }";
}

std::vector<uint8_t> CollectShadowsProgramBlob()
{
    // Entry 0 is the plain program and entry 1 the filtered one; swapping them would give each
    // subshader the other's program.
    return MakeBlob({CollectEntry(false), CollectEntry(true)});
}
