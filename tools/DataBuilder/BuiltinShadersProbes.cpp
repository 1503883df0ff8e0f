// The hidden shaders of reflection probes (cube blending, copying and
// blurring), halos and lens flares: Prismal sources with their GLSL ES
// programs.
#include "tools/DataBuilder/BuiltinShadersProbes.h"

#include <cstring>

namespace
{
// Face quads carry the cube direction as their first texture coordinate.
#define VELMO_CUBE_VERTEX                                                                                              \
    "#ifdef VERTEX\n"                                                                                                  \
    "in vec4 in_POSITION0;\n"                                                                                          \
    "in vec3 in_TEXCOORD0;\n"                                                                                          \
    "uniform mat4 glstate_matrix_mvp;\n"                                                                               \
    "out vec3 direction;\n"                                                                                            \
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; direction = in_TEXCOORD0; }\n"                    \
    "#endif\n"

// _value is the share of _TexB: 0 shows _TexA alone, 1 shows _TexB alone, and 0.25 mixes three
// quarters of _TexA with one quarter of _TexB. Both cubes are read at the same explicit mip level.
// The version line stands before the shared vertex text because GLSL ES accepts it only at the
// very start of a source.
const char* const kCubeBlendProgram = "#version 300 es\n" VELMO_CUBE_VERTEX R"(#ifdef FRAGMENT
precision highp float;
uniform samplerCube _TexA;
uniform samplerCube _TexB;
uniform float _Level;
uniform float _value;
in vec3 direction;
out vec4 color;
void main() { color = mix(textureLod(_TexA, direction, _Level), textureLod(_TexB, direction, _Level), _value); }
#endif
)";

// textureLod reads exactly the level in _Level; an ordinary texture call would choose one from the
// screen-space derivatives instead. The direction needs no normalizing, as a cube lookup depends
// on its direction and not on its length.
const char* const kCubeCopyProgram = "#version 300 es\n" VELMO_CUBE_VERTEX R"(#ifdef FRAGMENT
precision highp float;
uniform samplerCube _MainTex;
uniform float _Level;
in vec3 direction;
out vec4 color;
void main() { color = textureLod(_MainTex, direction, _Level); }
#endif
)";

// A separable-looking square of samples around the direction, weighted by
// distance, at _Texel spacing times _Scale over _Radius texels each way.
const char* const kCubeBlurProgram = "#version 300 es\n" VELMO_CUBE_VERTEX R"(#ifdef FRAGMENT
precision highp float;
uniform samplerCube _MainTex;
uniform float _Level;
uniform float _Texel;
uniform float _Scale;
uniform float _Radius;
in vec3 direction;
out vec4 color;
void main()
{
    vec3 n = normalize(direction);
    vec3 helper = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 t1 = normalize(cross(helper, n));
    vec3 t2 = cross(n, t1);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    int radius = int(_Radius);
    for (int i = -radius; i <= radius; ++i)
        for (int j = -radius; j <= radius; ++j)
        {
            float w = exp(-float(i * i + j * j) / max(_Radius * _Radius * 0.5, 0.5));
            vec3 d = n + (float(i) * t1 + float(j) * t2) * _Texel * _Scale;
            sum += textureLod(_MainTex, d, _Level) * w;
            total += w;
        }
    color = sum / total;
}
#endif
)";

// Halos and flares: view-space vertices with a colour and a texture coordinate.
#define VELMO_TINTED_VERTEX                                                                                            \
    "#ifdef VERTEX\n"                                                                                                  \
    "in vec4 in_POSITION0;\n"                                                                                          \
    "in vec4 in_COLOR0;\n"                                                                                             \
    "in vec2 in_TEXCOORD0;\n"                                                                                          \
    "uniform mat4 glstate_matrix_mvp;\n"                                                                               \
    "out vec4 tint;\n"                                                                                                 \
    "out vec2 uv;\n"                                                                                                   \
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; }\n"         \
    "#endif\n"

// Halos: the vertex colour fading from the centre to the disc's edge.
const char* const kHaloProgram = "#version 300 es\n" VELMO_TINTED_VERTEX R"(#ifdef FRAGMENT
precision mediump float;
in vec4 tint;
in vec2 uv;
out vec4 color;
void main()
{
    float d = length(uv - vec2(0.5)) * 2.0;
    float falloff = clamp(1.0 - d, 0.0, 1.0);
    color = tint * falloff * falloff;
}
#endif
)";

// Flares: the flare texture times the element colour, added.
const char* const kFlareProgram = "#version 300 es\n" VELMO_TINTED_VERTEX R"(#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _FlareTexture;
in vec4 tint;
in vec2 uv;
out vec4 color;
void main() { color = texture(_FlareTexture, uv) * tint; }
#endif
)";

// Both stages name entry 0 because one source holds both, split by the VERTEX and FRAGMENT
// conditionals.
const char* const kPrograms = "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
                              "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } ";

// Builds a shader whose single pass overwrites what it covers. The name and properties are pasted
// in unchanged, so properties must already be valid Prismal text with its own quotes and braces
// balanced.
std::string FullTargetShader(const char* name, const char* properties)
{
    // With the depth test always passing, no culling and no depth writes, a face quad is drawn
    // whatever its winding and whatever the depth buffer holds.
    return std::string("Shader \"") + name + "\" { Properties { " + properties +
           " } SubShader { Pass { ZTest Always Cull Off ZWrite Off " + kPrograms + "} } }";
}

// Like FullTargetShader, but the pass adds its colour to the target and the caller chooses the
// depth test. depthTest is pasted right after ZTest, so it has to be one of the comparison
// keywords.
std::string AdditiveShader(const char* name, const char* properties, const char* depthTest)
{
    // Blend One One sums source and target without looking at alpha, so a black pixel leaves the
    // target unchanged and fading out means fading to black.
    return std::string("Shader \"") + name + "\" { Properties { " + properties +
           " } SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { ZTest " + depthTest +
           " Cull Off ZWrite Off Blend One One " + kPrograms + "} } }";
}

} // namespace

// On success script receives newly built text and program points to a string constant, which the
// caller must not free. When it returns false, neither output has been touched.
bool GetProbesBuiltinShader(const char* file, std::string& script, const char*& program)
{
    // The comparison is exact and case-sensitive, extension included, and file must not be null.
    if (std::strcmp(file, "Internal-CubeBlend.shader") == 0)
    {
        // Just the two cubes are declared as properties; _Level and _value exist as uniforms
        // alone, so whoever draws has to set them.
        script = FullTargetShader("Hidden/CubeBlend", "_TexA (\"A\", Cube) = \"\" {} _TexB (\"B\", Cube) = \"\" {}");
        program = kCubeBlendProgram;
    }
    else if (std::strcmp(file, "Internal-CubeCopy.shader") == 0)
    {
        script = FullTargetShader("Hidden/CubeCopy", "_MainTex (\"Main\", Cube) = \"\" {}");
        program = kCubeCopyProgram;
    }
    else if (std::strcmp(file, "Internal-CubeBlur.shader") == 0)
    {
        script = FullTargetShader("Hidden/CubeBlur", "_MainTex (\"Main\", Cube) = \"\" {}");
        // The blur takes (2r + 1) squared samples, 25 for a _Radius of 2. There the weight divisor
        // is 2, so a direct neighbour weighs exp(-0.5), about 0.61, and a corner exp(-4), about
        // 0.02. Dividing by the summed weights keeps the brightness. The lower limit of 0.5 on the
        // divisor avoids a division by zero at radius 0, where one sample of weight 1 remains.
        program = kCubeBlurProgram;
    }
    else if (std::strcmp(file, "Internal-Halo.shader") == 0)
    {
        // LEqual lets nearer geometry hide a halo.
        script = AdditiveShader("Hidden/Internal-Halo", "", "LEqual");
        // The fade is squared: at uv (0.75, 0.5) d is 0.5, so a quarter of the tint is left, and
        // from d = 1 outwards nothing is added.
        program = kHaloProgram;
    }
    else if (std::strcmp(file, "Internal-Flare.shader") == 0)
    {
        // Always ignores the depth buffer, so scene geometry does not cut into a flare at this
        // point. The black default adds nothing while no flare texture is set.
        script = AdditiveShader("Hidden/Internal-Flare", "_FlareTexture (\"Flare\", 2D) = \"black\" {}", "Always");
        program = kFlareProgram;
    }
    else
        return false;
    return true;
}
