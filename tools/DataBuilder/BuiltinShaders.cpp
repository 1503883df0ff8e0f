#include "tools/DataBuilder/BuiltinShaders.h"
#include "tools/DataBuilder/BuiltinShadersGolden.h"
#include "tools/DataBuilder/BuiltinShadersMetal.h"

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "tools/DataBuilder/BuiltinShadersProbes.h"
#include "tools/DataBuilder/BuiltinShadersShadows.h"

namespace
{
// Flat opaque magenta, with no texture or vertex colour needed, so it draws with positions alone.
// Like the other programs here, the text holds both stages and expects VERTEX or FRAGMENT to be
// defined. GLSL allows only white space and comments before #version, so the raw string starts
// with it directly, and the stage define has to be inserted after that line.
const char* const kErrorProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0, 0.0, 1.0, 1.0); }
#endif
)";

// The clear colour arrives as a vertex colour, not a uniform. The same program serves all eight
// passes of ClearShaderSource, which differ only in their render state.
const char* const kClearProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
uniform mat4 glstate_matrix_mvp;
out vec4 tint;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; }
#endif
#ifdef FRAGMENT
precision mediump float;
in vec4 tint;
out vec4 color;
void main() { color = tint; }
#endif
)";

// The blit: the source texture's texels, unchanged.
const char* const kBlitCopyProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec2 uv;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
in vec2 uv;
out vec4 color;
void main() { color = texture(_MainTex, uv); }
#endif
)";

// Sprites and screen textures: the texture times the vertex colour.
const char* const kSpriteProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec4 tint;
out vec2 uv;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
in vec4 tint;
in vec2 uv;
out vec4 color;
void main() { color = texture(_MainTex, uv) * tint; }
#endif
)";

// Particles: the vertex colour (the particle's colour after its colour
// modules) times the texture at the corner's sheet coordinate.
const char* const kParticleProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec4 tint;
out vec2 uv;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
in vec4 tint;
in vec2 uv;
out vec4 color;
void main() { color = tint * texture(_MainTex, uv); }
#endif
)";

// UI graphics: (texture + _TextureSampleAdd) times the vertex colour, cut to
// _ClipRect (minimum and maximum corner in the canvas space the vertices are
// in; the default covers everything). Alpha-only textures get (1, 1, 1, 0)
// added so their colour reads white. With _AlphaClipOn (stencil masks set it
// on their copies, with the keyword VELMO_UI_ALPHA_CLIP) clear pixels are
// discarded, so they write no stencil.
const char* const kUIDefaultProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec4 tint;
out vec2 uv;
out vec2 canvasPosition;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; canvasPosition = in_POSITION0.xy; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _TextureSampleAdd;
uniform vec4 _ClipRect;
uniform float _AlphaClipOn;
in vec4 tint;
in vec2 uv;
in vec2 canvasPosition;
out vec4 color;
void main()
{
    vec4 c = (texture(_MainTex, uv) + _TextureSampleAdd) * tint;
    vec2 inside = step(_ClipRect.xy, canvasPosition) * step(canvasPosition, _ClipRect.zw);
    c.a *= inside.x * inside.y;
    // Stencil writers leave out what they do not show.
    if (_AlphaClipOn > 0.5 && c.a < 0.001)
        discard;
    color = c;
}
#endif
)";

// The GUI's clip materials: the texture (or, for text, the font texture's
// coverage in alpha) times the vertex colour and _Color, transparent where
// the clip texture, looked up through _GUIClipTextureMatrix at the point's
// GUI position, is 0.
const char* const kGUIClipProgramStart = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform mat4 _GUIClipTextureMatrix;
out vec4 tint;
out vec2 uv;
out vec2 clipUV;
void main()
{
    gl_Position = glstate_matrix_mvp * in_POSITION0;
    tint = in_COLOR0;
    uv = in_TEXCOORD0;
    clipUV = (_GUIClipTextureMatrix * (glstate_matrix_modelview0 * in_POSITION0)).xy;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform sampler2D _GUIClipTexture;
uniform vec4 _Color;
in vec4 tint;
in vec2 uv;
in vec2 clipUV;
out vec4 color;
)";

// The fragment programs' bodies after kGUIClipProgramStart's declarations.
const char* const kGUITextureClipFragment = R"(void main()
{
    vec4 c = texture(_MainTex, uv) * tint * _Color;
    c.a *= texture(_GUIClipTexture, clipUV).a;
    color = c;
}
#endif
)";

// Unlike the texture variant, the font texture gives only alpha here; its rgb is ignored. With a
// vertex alpha of 0.8, a _Color alpha of 0.5 and a coverage of 0.5 the result is 0.2, which the
// clip texture's alpha then scales. The final #endif closes the #ifdef FRAGMENT left open by
// kGUIClipProgramStart, so the two strings compile only when joined.
const char* const kGUITextClipFragment = R"(void main()
{
    vec4 c = vec4(tint.rgb * _Color.rgb, tint.a * _Color.a * texture(_MainTex, uv).a);
    c.a *= texture(_GUIClipTexture, clipUV).a;
    color = c;
}
#endif
)";

// Text: the vertex colour with its alpha times the glyph coverage, which the
// single-channel font texture holds in alpha.
const char* const kFontProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec4 tint;
out vec2 uv;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
in vec4 tint;
in vec2 uv;
out vec4 color;
void main() { color = vec4(tint.rgb, tint.a * texture(_MainTex, uv).a); }
#endif
)";

// The program block that the source builders below paste into each Pass. It goes with blobs made
// of one GLSL entry followed by the Metal entries, as CompressProgram and CompressGUIClipProgram
// build them. Sample/GILit has keyword variants and a second pass, so it spells out its own block
// instead.
const char* const kPrograms = kProgramsWithMetal;

// Cull Off shows the error colour on back faces too. No depth state is given, so the object keeps
// the language's default depth test and is hidden by nearer surfaces as usual.
std::string ErrorShaderSource()
{
    // The first literal is made a std::string because two character pointers cannot be added; the
    // other builders that append kPrograms do the same.
    return std::string("Shader \"Hidden/InternalErrorShader\" { SubShader { Pass { Cull Off ") + kPrograms + "} } }";
}

// A straight copy of the source: no blending, and neither depth nor facing can reject a pixel or
// be changed by the draw.
std::string BlitCopyShaderSource()
{
    return std::string("Shader \"Hidden/BlitCopy\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } "
                       "SubShader { Pass { ZTest Always Cull Off ZWrite Off ") +
           kPrograms + "} } }";
}

// Cull Off keeps sprites visible when a negative scale flips their winding. ZWrite Off leaves the
// order of overlapping sprites to the draw order, not to depth.
std::string SpriteShaderSource()
{
    // The blend expects colour that is not premultiplied: a source alpha of 0.25 gives 0.25 of the
    // sprite plus 0.75 of what is already there.
    return std::string("Shader \"Sprites/Default\" { Properties { _MainTex (\"Sprite Texture\", 2D) = \"white\" } "
                       "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
                       "Pass { Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha ") +
           kPrograms + "} } }";
}

// The sample's lit surfaces: a flat colour under the ambient harmonics and
// the main directional light. The realtime-lightmap variant takes all its
// light from the GI atlas, whose solve holds the lights, the sky and the
// bounce; the atlas holds RGBM of range 8.
#define SAMPLE_GI_LIT_PROGRAM(giUniforms, light)                                                                  \
    "#version 300 es\n"                                                                                           \
    "#ifdef VERTEX\n"                                                                                             \
    "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec2 in_TEXCOORD0;\n"                                         \
    "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\nuniform vec4 velmo_DynamicLightmapST;\n"      \
    "out vec3 worldNormal;\nout vec2 lightmapUV;\n"                                                               \
    "void main() {\n"                                                                                             \
    "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"                                                        \
    "  worldNormal = mat3(_Object2World) * in_NORMAL0;\n"                                                         \
    "  lightmapUV = in_TEXCOORD0 * velmo_DynamicLightmapST.xy + velmo_DynamicLightmapST.zw;\n"                   \
    "}\n"                                                                                                         \
    "#endif\n"                                                                                                    \
    "#ifdef FRAGMENT\n"                                                                                           \
    "precision highp float;\n"                                                                                    \
    "uniform vec4 _Color;\nuniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n"                      \
    "uniform vec4 velmo_SHAr;\nuniform vec4 velmo_SHAg;\nuniform vec4 velmo_SHAb;\n"                              \
    "in vec3 worldNormal;\nin vec2 lightmapUV;\nout vec4 color;\n" giUniforms                                     \
    "vec3 DirectAndAmbient(vec3 n) {\n"                                                                           \
    "  vec4 n1 = vec4(n, 1.0);\n"                                                                                 \
    "  vec3 ambient = max(vec3(dot(velmo_SHAr, n1), dot(velmo_SHAg, n1), dot(velmo_SHAb, n1)), vec3(0.0));\n"     \
    "  return ambient + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));\n"                         \
    "}\n"                                                                                                         \
    "void main() {\n"                                                                                             \
    "  vec3 n = normalize(worldNormal);\n"                                                                        \
    "  color = vec4(_Color.rgb * " light ", 1.0);\n"                                                              \
    "}\n"                                                                                                         \
    "#endif\n"

// Both macro arguments are pasted between adjacent string literals, so they have to be literals
// themselves. The empty first argument adds no declarations, which leaves this variant without a
// sampler.
const char* const kSampleGILitProgram = SAMPLE_GI_LIT_PROGRAM("", "DirectAndAmbient(n)");
// RGBM stores a shared multiplier in alpha. A texel of (0.5, 0.25, 0, 0.5) decodes to 0.5 * 0.5 *
// 8 = 2 in red, 1 in green and 0 in blue. The 8 has to equal the range the atlas was encoded with,
// or the bounce light is scaled wrongly.
const char* const kSampleGILitRealtimeProgram = SAMPLE_GI_LIT_PROGRAM(
    "uniform sampler2D velmo_DynamicLightmap;\n"
    "vec3 RealtimeLight() { vec4 rgbm = texture(velmo_DynamicLightmap, lightmapUV); return rgbm.rgb * rgbm.a * 8.0; }\n",
    "RealtimeLight()");

// The meta pass: the surface laid out in its realtime-lightmap UVs (drawn
// under a projection of the unit square), its albedo when the fragment
// control's x is set, its emission (none: black) when its y is.
const char* const kSampleGILitMetaProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
uniform vec4 velmo_DynamicLightmapST;
void main() { gl_Position = glstate_matrix_mvp * vec4(in_TEXCOORD0 * velmo_DynamicLightmapST.xy + velmo_DynamicLightmapST.zw, 0.0, 1.0); }
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 _Color;
uniform vec4 velmo_MetaFragmentControl;
uniform float velmo_OneOverOutputBoost;
uniform float velmo_MaxOutputValue;
out vec4 color;
void main()
{
    vec3 albedo = clamp(pow(_Color.rgb, vec3(velmo_OneOverOutputBoost)), vec3(0.0), vec3(velmo_MaxOutputValue));
    color = velmo_MetaFragmentControl.x > 0.0 ? vec4(albedo, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}
#endif
)";

// Two passes over three programs: FORWARD picks index 0, or index 1 when DYNAMICLIGHTMAP_ON is
// set, and META uses index 2. The order has to match the list in CompressSampleGILitPrograms.
std::string SampleGILitShaderSource()
{
    // Each variant is listed under both "vp" and "fp" with the same index, because one GLSL text
    // holds both stages. META has Cull Off since triangles laid out by their UVs may face either
    // way.
    return "Shader \"Sample/GILit\" { Properties { _Color (\"Color\", Color) = (1,1,1,1) } "
           "SubShader { Tags { \"RenderType\" = \"Opaque\" } "
           "Pass { Name \"FORWARD\" Tags { \"LightMode\" = \"ForwardBase\" } "
           "Program \"vp\" { SubProgram { GpuProgramIndex 0 } SubProgram { Keywords { \"DYNAMICLIGHTMAP_ON\" } "
           "GpuProgramIndex 1 } } "
           "Program \"fp\" { SubProgram { GpuProgramIndex 0 } SubProgram { Keywords { \"DYNAMICLIGHTMAP_ON\" } "
           "GpuProgramIndex 1 } } } "
           "Pass { Name \"META\" Tags { \"LightMode\" = \"Meta\" } Cull Off "
           "Program \"vp\" { SubProgram { GpuProgramIndex 2 } } Program \"fp\" { SubProgram { GpuProgramIndex 2 } } } } }";
}

// Fills the blob for SampleGILitShaderSource: entry 0 is the plain lit program, entry 1 the
// realtime-lightmap variant and entry 2 the meta pass. No Metal entries are added, as that source
// names only these three indices.
bool CompressSampleGILitPrograms(StoredShaderFields& fields)
{
    // Only this variant samples a texture, so it alone lists a sampler; the 2 is the texture
    // dimension, 2D.
    BuiltinProgramText realtime{kSampleGILitRealtimeProgram, {{"velmo_DynamicLightmap", 2}}};
    // Has to be spelled exactly as in the Keywords block of the shader source, so that the entry
    // and the SubProgram describe the same variant.
    realtime.keywords = {"DYNAMICLIGHTMAP_ON"};
    return CompressBuiltinPrograms({BuiltinProgramText{kSampleGILitProgram, {}}, realtime, BuiltinProgramText{kSampleGILitMetaProgram, {}}},
                                   fields);
}

// The realtime GI overlay: a flat colour, a GI texture decoded for display
// and a renderer's realtime-lightmap UVs drawn as positions.
const char* const kUnlitColorProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 _Color;
out vec4 color;
void main() { color = _Color; }
#endif
)";

// RGBM textures (_Decode_HDR.x above 0) decode with that range.
const char* const kGIDebugTextureUVProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec2 uv;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _Decode_HDR;
uniform float _ConvertToLinearSpace;
in vec2 uv;
out vec4 color;
void main()
{
    vec4 texel = texture(_MainTex, uv);
    vec3 rgb = _Decode_HDR.x > 0.0 ? texel.rgb * texel.a * _Decode_HDR.x : texel.rgb;
    if (_ConvertToLinearSpace > 0.0)
        rgb = pow(max(rgb, vec3(0.0)), vec3(2.2));
    color = vec4(rgb, 1.0);
}
#endif
)";

// Draws a mesh flat in its lightmap layout by using the transformed UV as the position. _StaticUV1
// above 0 takes the second UV set with the static lightmap's scale and offset; otherwise the first
// set is used with the dynamic one. With an ST of (0.5, 0.5, 0.25, 0), the UV (1, 1) lands at
// (0.75, 0.5).
const char* const kGIDebugUVPositionsProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec2 in_TEXCOORD1;
uniform mat4 glstate_matrix_mvp;
uniform vec4 velmo_LightmapST;
uniform vec4 velmo_DynamicLightmapST;
uniform float _StaticUV1;
void main()
{
    vec2 uv = _StaticUV1 > 0.0 ? in_TEXCOORD1 * velmo_LightmapST.xy + velmo_LightmapST.zw
                               : in_TEXCOORD0 * velmo_DynamicLightmapST.xy + velmo_DynamicLightmapST.zw;
    gl_Position = glstate_matrix_mvp * vec4(uv, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 _Color;
out vec4 color;
void main() { color = _Color; }
#endif
)";

// Shared by the three overlay shaders, which differ in name, properties and blending. The blend
// text is followed directly by the program block, so it is either empty or has to end with a
// space.
std::string GIOverlayShaderSource(const char* name, const char* properties, const char* blend)
{
    return std::string("Shader \"") + name + "\" { Properties { " + properties + " } SubShader { Pass { ZTest Always Cull Off ZWrite Off " +
           blend + kPrograms + "} } }";
}

// The same transparent state as Sprites/Default: unsorted by depth, visible from both sides, and
// blended by the alpha of texture times particle colour.
std::string ParticleShaderSource()
{
    return std::string("Shader \"Sample/Particle\" { Properties { _MainTex (\"Particle Texture\", 2D) = \"white\" {} } "
                       "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
                       "Pass { Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha ") +
           kPrograms + "} } }";
}

// The depth test stays at its default here, so text placed in the scene can be hidden by geometry
// in front of it, although it writes no depth itself.
std::string FontShaderSource()
{
    return std::string("Shader \"Text/Font\" { Properties { _MainTex (\"Font Texture\", 2D) = \"white\" {} } "
                       "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
                       "Pass { Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha ") +
           kPrograms + "} } }";
}

// The canvas draws set velmo_GUIZTestMode: always for overlays, less-equal in cameras.
std::string UIDefaultShaderSource()
{
    // The bracketed states take their values from properties when drawing, so a material copy can
    // change stencil or colour mask without another shader. The defaults of 255 keep all eight
    // stencil bits in both masks, and the clip rectangle covers -32767 to 32767 on both axes.
    // velmo_GUIZTestMode is not among the properties, so it has to be set from outside the
    // material.
    return std::string("Shader \"UI/Default\" { Properties { _MainTex (\"Sprite Texture\", 2D) = \"white\" {} "
                       "_ClipRect (\"Clip Rect\", Vector) = (-32767, -32767, 32767, 32767) "
                       "_StencilRef (\"Stencil Reference\", Float) = 0 _StencilCompare (\"Stencil Comparison\", Float) = 8 "
                       "_StencilPass (\"Stencil Operation\", Float) = 0 _StencilReadBits (\"Stencil Read Mask\", Float) = 255 "
                       "_StencilWriteBits (\"Stencil Write Mask\", Float) = 255 _ColourWriteMask (\"Colour Write Mask\", Float) = 15 "
                       "_AlphaClipOn (\"Alpha Clip\", Float) = 0 } "
                       "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
                       "Pass { Cull Off ZWrite Off ZTest [velmo_GUIZTestMode] Blend SrcAlpha OneMinusSrcAlpha "
                       "Stencil { Ref [_StencilRef] Comp [_StencilCompare] Pass [_StencilPass] ReadMask [_StencilReadBits] "
                       "WriteMask [_StencilWriteBits] } ColorMask [_ColourWriteMask] ") +
           kPrograms + "} } }";
}

// Screen textures: the texture times the vertex colour, blended, over everything.
std::string GUITextureShaderSource()
{
    // Runs the same kSpriteProgram as Sprites/Default; what differs is ZTest Always, which puts it
    // over the scene, and the missing queue tags.
    return std::string("Shader \"Hidden/Internal-GUITexture\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } "
                       "SubShader { "
                       "Pass { ZTest Always Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha ") +
           kPrograms + "} } }";
}

// The GUI's two clip shaders: blended over everything, no culling.
std::string GUIClipShaderSource(const char* name)
{
    // The given name only completes the "Hidden/" path. Both clip shaders share this text and
    // differ in the fragment program put into their blobs. The white default of _Color leaves the
    // texture's colour unchanged.
    return std::string("Shader \"Hidden/") + name +
           "\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} _Color (\"Color\", Color) = (1, 1, 1, 1) } "
           "SubShader { Pass { ZTest Always Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha " +
           kPrograms + "} } }";
}

// One pass per combination of the clear bits: colour (1), depth (2), stencil (4).
std::string ClearShaderSource()
{
    std::string source = "Shader \"Hidden/InternalClear\" { SubShader { ";
    // The pass index is the flag value itself, so a clear can select its pass directly. Pass 0
    // writes nothing but has to stay, or each later index would shift by one. For flags 5 (colour
    // and stencil) the pass gets ColorMask RGBA, ZWrite Off and the Stencil block.
    for (int flags = 0; flags < 8; ++flags)
    {
        // The clear has to reach each covered pixel whatever depth is stored there and whichever
        // way the geometry faces.
        source += "Pass { ZTest Always Cull Off ";
        // Masks colour writes instead of dropping the fragment program, so the eight passes can
        // share one program block.
        source += (flags & 1) != 0 ? "ColorMask RGBA " : "ColorMask 0 ";
        source += (flags & 2) != 0 ? "ZWrite On " : "ZWrite Off ";
        // Without this block the stencil buffer is left as it was; with it, each covered pixel's
        // stencil becomes the reference value 0.
        if ((flags & 4) != 0)
            source += "Stencil { Ref 0 Comp Always Pass Replace } ";
        // The block is repeated per pass, but its indices are the same each time, so the blob
        // holds the programs only once.
        source += kPrograms;
        source += "} ";
    }
    return source + "} }";
}

// A program blob compressed as the shader asset stores it.
bool CompressBlob(const std::vector<uint8_t>& blob, StoredShaderFields& fields)
{
    // Temporary memory is enough because the compressor lives only for this call, while its output
    // goes into the fields.
    UniqueLabelledPtr<ICompressor> compressor = CreateCompressor(kCompressionLz4, kMemTempAlloc);
    if (!compressor)
        return false;
    // The buffer is first sized for the worst case, since incompressible input can grow. size goes
    // in as the capacity and comes back as the number of bytes written, which the second resize
    // trims to.
    size_t size = compressor->GetMaxCompressedSize(blob.size());
    fields.compressedBlob.resize(size);
    // On failure the fields still hold the oversized buffer and no valid decompressed size, so
    // callers have to give up on them, as those here do by returning false.
    if (!compressor->Compress(blob.data(), blob.size(), fields.compressedBlob.data(), &size, 1))
        return false;
    fields.compressedBlob.resize(size);
    // An LZ4 block does not record its decoded length, so the loader needs this number to size its
    // output.
    fields.decompressedSize = uint32_t(blob.size());
    return true;
}

// The blob of one GLSL entry and, beside it, the second GPU API's programs.
bool CompressProgram(const char* program, StoredShaderFields& fields, const char* texture = nullptr)
{
    BuiltinProgramText text{program, {}};
    if (texture != nullptr)
        text.samplers.push_back({texture, 2}); // unit 0, its own sampler, 2D
    // The GLSL entry goes first and the Metal entries after it, the order that the indices in
    // kPrograms rely on.
    std::vector<std::vector<uint8_t>> entries = {GlslProgramEntry(text)};
    // The Metal side has a textured and an untextured set of programs; whether a texture name was
    // passed decides between them, so leaving the name out changes more than the GLSL sampler
    // list.
    for (std::vector<uint8_t>& metal : MetalProgramEntries(texture != nullptr))
        entries.push_back(std::move(metal));
    return CompressBlob(MakeBlob(entries), fields);
}

// The clip programs' blob: GLSL with the texture at unit 0 and the clip
// texture at unit 1, then the second API's programs.
bool CompressGUIClipProgram(const char* fragment, StoredShaderFields& fields)
{
    // The sampler order sets the texture units: _MainTex is unit 0 and _GUIClipTexture unit 1. The
    // joined text is complete only with one of the two clip fragment bodies.
    BuiltinProgramText text{std::string(kGUIClipProgramStart) + fragment, {{"_MainTex", 2}, {"_GUIClipTexture", 2}}};
    std::vector<std::vector<uint8_t>> entries = {GlslProgramEntry(text)};
    for (std::vector<uint8_t>& metal : MetalGUIClipProgramEntries())
        entries.push_back(std::move(metal));
    return CompressBlob(MakeBlob(entries), fields);
}
}

// Packs GLSL only, keeping the order given: a list of three becomes entries 0, 1 and 2. A source
// used with this blob must not name an index past the last of them.
bool CompressBuiltinPrograms(const std::vector<BuiltinProgramText>& programs, StoredShaderFields& fields)
{
    std::vector<std::vector<uint8_t>> entries;
    for (const BuiltinProgramText& program : programs)
        entries.push_back(GlslProgramEntry(program));
    return CompressBlob(MakeBlob(entries), fields);
}

// Wraps each plain text in a BuiltinProgramText and passes the list to the other overload. A
// texture name applies to all the programs alike; those with different samplers or keywords need
// the other overload.
bool CompressBuiltinPrograms(const std::vector<const char*>& programs, StoredShaderFields& fields, const char* texture)
{
    std::vector<BuiltinProgramText> texts;
    for (const char* program : programs)
    {
        texts.push_back(BuiltinProgramText{program, {}});
        if (texture != nullptr)
            texts.back().samplers.push_back({texture, 2}); // unit 0, its own sampler, 2D
    }
    return CompressBuiltinPrograms(texts, fields);
}

// Picks source and programs by exact, case-sensitive row name, then writes the object. False means
// an unknown name or a failed step, and the caller can't tell which. No type or object is added to
// the writer before a false return, so the caller may then handle the row in another way.
bool WriteBuiltinShader(SerializedFileWriter& writer, int64_t pathID, const char* name)
{
    StoredShaderFields fields;
    std::string probesScript;
    const char* probesProgram = nullptr;
    std::string deferredSource;
    std::vector<BuiltinProgramText> deferredPrograms;
    // Tried before the fixed names, so a name that the deferred set knows never reaches the
    // branches below.
    if (GetDeferredBuiltinShader(name, deferredSource, deferredPrograms))
    {
        fields.script = deferredSource.c_str();
        if (!CompressBuiltinPrograms(deferredPrograms, fields))
            return false;
    }
    else if (std::strcmp(name, "Internal-ErrorShader.shader") == 0)
    {
        fields.script = ErrorShaderSource().c_str();
        if (!CompressProgram(kErrorProgram, fields))
            return false;
    }
    else if (std::strcmp(name, "Internal-Clear.shader") == 0)
    {
        fields.script = ClearShaderSource().c_str();
        if (!CompressProgram(kClearProgram, fields))
            return false;
    }
    else if (std::strcmp(name, "Internal-BlitCopy.shader") == 0)
    {
        fields.script = BlitCopyShaderSource().c_str();
        if (!CompressProgram(kBlitCopyProgram, fields))
            return false;
    }
    else if (std::strcmp(name, "Internal-GUITexture.shader") == 0)
    {
        fields.script = GUITextureShaderSource().c_str();
        if (!CompressProgram(kSpriteProgram, fields, "_MainTex"))
            return false;
    }
    else if (std::strcmp(name, "Internal-GUITextureClip.shader") == 0)
    {
        // The name passed here has no ".shader" ending, as it becomes part of the shader's own
        // path, "Hidden/Internal-GUITextureClip".
        fields.script = GUIClipShaderSource("Internal-GUITextureClip").c_str();
        if (!CompressGUIClipProgram(kGUITextureClipFragment, fields))
            return false;
    }
    else if (std::strcmp(name, "Internal-GUITextureClipText.shader") == 0)
    {
        fields.script = GUIClipShaderSource("Internal-GUITextureClipText").c_str();
        if (!CompressGUIClipProgram(kGUITextClipFragment, fields))
            return false;
    }
    else if (std::strcmp(name, "Internal-PrePassCollectShadows.shader") == 0)
    {
        fields.script = CollectShadowsShaderSource().c_str();
        if (!CompressBlob(CollectShadowsProgramBlob(), fields))
            return false;
    }
    else if (std::strcmp(name, "Camera-DepthNormalTexture.shader") == 0)
    {
        // The source builder wraps its pass around the program block it is given, so it gets the
        // same kPrograms that matches CompressProgram's blob.
        fields.script = DepthNormalsShaderSource(kPrograms).c_str();
        if (!CompressProgram(DepthNormalsShaderProgram(), fields))
            return false;
    }
    else if (std::strcmp(name, "Sprites-Default.shader") == 0)
    {
        fields.script = SpriteShaderSource().c_str();
        if (!CompressProgram(kSpriteProgram, fields, "_MainTex"))
            return false;
    }
    else if (std::strcmp(name, "Sample-Particle.shader") == 0)
    {
        fields.script = ParticleShaderSource().c_str();
        if (!CompressProgram(kParticleProgram, fields, "_MainTex"))
            return false;
    }
    else if (std::strcmp(name, "Unlit-Color.shader") == 0)
    {
        // Built as an overlay, so this "Unlit/Color" draws over everything and writes no depth,
        // unlike an ordinary unlit surface shader.
        fields.script = GIOverlayShaderSource("Unlit/Color", "_Color (\"Main Color\", Color) = (1,1,1,1)", "").c_str();
        if (!CompressProgram(kUnlitColorProgram, fields))
            return false;
    }
    else if (std::strcmp(name, "GIDebug-TextureUV.shader") == 0)
    {
        // _Decode_HDR and _ConvertToLinearSpace are not listed as properties, so the drawing code
        // has to supply them. With both at 0 the texel's rgb is shown unchanged.
        fields.script = GIOverlayShaderSource("Hidden/GIDebug/TextureUV", "_MainTex (\"Texture\", 2D) = \"white\" {}", "").c_str();
        if (!CompressProgram(kGIDebugTextureUVProgram, fields, "_MainTex"))
            return false;
    }
    else if (std::strcmp(name, "GIDebug-UV1sAsPositions.shader") == 0)
    {
        // The only overlay with blending, so the alpha of _Color decides how much of the picture
        // below shows through the UV layout.
        fields.script = GIOverlayShaderSource("Hidden/GIDebug/UV1sAsPositions", "_Color (\"Color\", Color) = (1,1,1,1)",
                                              "Blend SrcAlpha OneMinusSrcAlpha ")
                            .c_str();
        if (!CompressProgram(kGIDebugUVPositionsProgram, fields))
            return false;
    }
    else if (std::strcmp(name, "Sample-GILit.shader") == 0)
    {
        fields.script = SampleGILitShaderSource().c_str();
        if (!CompressSampleGILitPrograms(fields))
            return false;
    }
    else if (std::strcmp(name, "Font.shader") == 0)
    {
        fields.script = FontShaderSource().c_str();
        if (!CompressProgram(kFontProgram, fields, "_MainTex"))
            return false;
    }
    else if (std::strcmp(name, "UI/UI-Default.shader") == 0)
    {
        fields.script = UIDefaultShaderSource().c_str();
        if (!CompressProgram(kUIDefaultProgram, fields, "_MainTex"))
            return false;
    }
    else if (IsGoldenShaderName(name))
    {
        if (!FillGoldenShader(name, fields))
            return false;
    }
    else if (GetProbesBuiltinShader(name, probesScript, probesProgram))
    {
        fields.script = probesScript.c_str();
        if (!CompressProgram(probesProgram, fields))
            return false;
    }
    else
        return false;
    // Without a registered shader class no default object could be made for the type tree below.
    if (LookupClassRecord(kClassShader) == nullptr)
        return false;
    // Set after the branches, so they hold whichever branch filled the rest. The name is the
    // row's, such as "Sprites-Default.shader", not the "Sprites/Default" written in the source.
    fields.name = name;
    fields.baked = true;

    // The type is described once per file: the first shader written adds it and later ones reuse
    // it.
    if (!writer.HasType(kClassShader))
    {
        // A default shader made only so that its type tree can be generated; it is deleted again
        // and never written itself.
        Object* shader = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
        if (shader == nullptr)
            return false;
        TypeTree tree;
        GenerateTypeTree(*shader, tree, kNoTransferOptions);
        writer.AddType(kClassShader, &tree);
        DeleteObject(shader);
    }
    dynamic_array<uint8_t, kMemSerialization> bytes;
    // The object's bytes come straight from the stored fields, not from a live Shader, so their
    // layout has to agree with the type tree added above.
    WriteStoredShaderFields(fields, bytes);
    writer.AddObjectData(pathID, kClassShader, kClassShader, bytes.data(), uint32_t(bytes.size()));
    return true;
}

BuiltinShaderReferences::~BuiltinShaderReferences()
{
    if (standIn != nullptr)
        DeleteObject(standIn);
    for (Object* object : rowStandIns)
        DeleteObject(object);
}

// Each call makes a new object, even for a row asked for before; such duplicates resolve to the
// same file ID. The caller gets a borrowed pointer that is valid only as long as these references.
// Null also results when the object can't be produced.
Shader* BuiltinShaderReferences::MakeShaderStandIn(const char* shaderRow)
{
    size_t count = 0;
    const BuiltinResourceDescription* table = GetBuiltinResourceTable(&count);
    for (size_t i = 0; i < count; ++i)
    {
        // The class is checked as well as the name, since the table holds rows of other classes
        // too.
        if (table[i].classID != kClassShader || std::strcmp(table[i].name, shaderRow) != 0)
            continue;
        Object* shader = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
        if (shader == nullptr)
            return nullptr;
        // Stored only after the null check, so the destructor meets no null from here, and
        // recorded in localObjects so that writing a pointer to it yields the row's file ID.
        rowStandIns.push_back(shader);
        localObjects[shader->GetInstanceID()] = table[i].fileID;
        return static_cast<Shader*>(shader);
    }
    return nullptr;
}

// Turns a pointer met while writing into a path ID: if instance ID 40 was recorded with file ID
// 700, the reference gets pathID 700. Only pathID is filled in, and an unknown ID leaves the
// reference in its initial state.
FileReference BuiltinShaderReferences::InstanceIDToFileReference(InstanceID instanceID)
{
    FileReference reference = {};
    if (standIn != nullptr && instanceID == standIn->GetInstanceID())
        reference.pathID = pathID;
    // Looked up second, so an entry in localObjects wins if the same ID is also that of standIn.
    auto local = localObjects.find(instanceID);
    if (local != localObjects.end())
        reference.pathID = local->second;
    return reference;
}

void LinkBuiltinMaterialToShaderRow(Object& object, const char* name, BuiltinShaderReferences& references)
{
    Material* material = ObjectCast<Material>(&object);
    const char* dot = std::strrchr(name, '.');
    if (material == nullptr || dot == nullptr || references.standIn != nullptr)
        return;
    // Cuts at the last dot: in "Sprites-Default.mat" it is at index 15, so the first 15 characters
    // are kept and the result is "Sprites-Default.shader".
    const std::string shaderName = std::string(name, size_t(dot - name)) + ".shader";
    size_t count = 0;
    const BuiltinResourceDescription* table = GetBuiltinResourceTable(&count);
    for (size_t i = 0; i < count; ++i)
    {
        if (table[i].classID != kClassShader || shaderName != table[i].name)
            continue;
        references.standIn = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
        if (references.standIn == nullptr)
            return;
        references.pathID = table[i].fileID;
        material->SetShader(static_cast<Shader*>(references.standIn));
        return;
    }
}

// Hands out the constant text that the Font.shader row is built from, so other users draw with the
// same program. The pointer refers to static storage and must not be freed.
const char* FontShaderProgram()
{
    return kFontProgram;
}

// Shares the text used for the Internal-BlitCopy.shader row; an edit to kBlitCopyProgram therefore
// also reaches the callers of this function.
const char* BlitCopyShaderProgram()
{
    return kBlitCopyProgram;
}
