// "Hidden/Camera-DepthNormalTexture": the replacement shader of the camera's
// depth-normals texture. Opaque objects write their view-space normal
// (stereographic, in xy) and their linear depth as a fraction of the far
// plane (two 8-bit parts, in zw).
#include "tools/DataBuilder/BuiltinShaders.h"

namespace
{
const char* const kDepthNormalsProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec3 in_NORMAL0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform mat4 glstate_matrix_invtrans_modelview0;
uniform vec4 _ProjectionParams;
out vec4 normalDepth;
void main()
{
    gl_Position = glstate_matrix_mvp * in_POSITION0;
    normalDepth.xyz = (glstate_matrix_invtrans_modelview0 * vec4(in_NORMAL0, 0.0)).xyz;
    normalDepth.w = -(glstate_matrix_modelview0 * in_POSITION0).z * _ProjectionParams.w;
}
#endif
#ifdef FRAGMENT
precision highp float;
in vec4 normalDepth;
out vec4 color;
vec2 EncodeNormal(vec3 n)
{
    const float kScale = 1.7777;
    vec2 encoded = n.xy / (n.z + 1.0);
    return encoded / kScale * 0.5 + 0.5;
}
vec2 EncodeDepth(float depth)
{
    vec2 encoded = fract(vec2(1.0, 255.0) * depth);
    encoded.x -= encoded.y / 255.0;
    return encoded;
}
void main()
{
    // View space looks down -z: a surface facing the camera has n.z = +1.
    color = vec4(EncodeNormal(normalize(normalDepth.xyz)), EncodeDepth(clamp(normalDepth.w, 0.0, 0.999)));
}
#endif
)";
}

const char* DepthNormalsShaderProgram()
{
    return kDepthNormalsProgram;
}

std::string DepthNormalsShaderSource(const char* programs)
{
    return std::string("Shader \"Hidden/Camera-DepthNormalTexture\" { "
                       "SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { Cull Back ") +
           programs + "} } }";
}
