/*
 * Packs hand-written Metal sources into blob entries with EntryWriter, a vertex entry first and a
 * fragment entry second. kProgramsWithMetal picks these entries by position, so a caller has to
 * place them directly behind the GLSL entry at index 0. The writer calls restate by hand what each
 * source declares: vertex inputs, constant block layout, textures. A change to a source string
 * therefore needs the matching change in the function that packs it.
 */
#include "tools/DataBuilder/BuiltinShadersMetal.h"

#include <string>

#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"

namespace
{
enum
{
    kMetalVertexProgramType = 23,
    kMetalFragmentProgramType = 24,
    // A float4x4 is 16 floats of 4 bytes; the block sizes and matrix offsets below are multiples
    // of this.
    kMatrixBytes = 64,
};

// Output has to stay identical to the struct in both kMetalFragmentTextured and
// kMetalFragmentColor, because either one can be paired with this program.
const char* const kMetalVertex = R"(#include <metal_stdlib>
using namespace metal;
struct VGlobals { float4x4 glstate_matrix_mvp; };
struct Input { float4 position [[attribute(0)]]; float4 color [[attribute(1)]]; float2 uv [[attribute(2)]]; };
struct Output { float4 position [[position]]; float4 color; float2 uv; };
vertex Output xlatMtlMain(Input in [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out;
    out.position = globals.glstate_matrix_mvp * in.position;
    out.color = in.color;
    out.uv = in.uv;
    return out;
}
)";

const char* const kMetalFragmentTextured = R"(#include <metal_stdlib>
using namespace metal;
struct Output { float4 position [[position]]; float4 color; float2 uv; };
fragment half4 xlatMtlMain(Output in [[stage_in]], texture2d<half> _MainTex [[texture(0)]], sampler sampler_MainTex [[sampler(0)]])
{
    return _MainTex.sample(sampler_MainTex, in.uv) * half4(in.color);
}
)";

// The GUI clip programs: the point's GUI position through the clip-texture
// matrix gives the clip texel the output's alpha is multiplied by.
const char* const kMetalGUIClipVertex = R"(#include <metal_stdlib>
using namespace metal;
struct VGlobals { float4x4 glstate_matrix_mvp; float4x4 glstate_matrix_modelview0; float4x4 _GUIClipTextureMatrix; };
struct Input { float4 position [[attribute(0)]]; float4 color [[attribute(1)]]; float2 uv [[attribute(2)]]; };
struct Output { float4 position [[position]]; float4 color; float2 uv; float2 clipUV; };
vertex Output xlatMtlMain(Input in [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out;
    out.position = globals.glstate_matrix_mvp * in.position;
    out.color = in.color;
    out.uv = in.uv;
    out.clipUV = (globals._GUIClipTextureMatrix * (globals.glstate_matrix_modelview0 * in.position)).xy;
    return out;
}
)";

// The clip texel scales alpha and leaves rgb alone: a colour alpha of 0.8 under a clip alpha of
// 0.5 comes out as 0.4.
const char* const kMetalGUIClipFragment = R"(#include <metal_stdlib>
using namespace metal;
struct Output { float4 position [[position]]; float4 color; float2 uv; float2 clipUV; };
struct FGlobals { float4 _Color; };
fragment half4 xlatMtlMain(Output in [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                           texture2d<half> _MainTex [[texture(0)]], sampler sampler_MainTex [[sampler(0)]],
                           texture2d<half> _GUIClipTexture [[texture(1)]], sampler sampler_GUIClipTexture [[sampler(1)]])
{
    half4 c = _MainTex.sample(sampler_MainTex, in.uv) * half4(in.color) * half4(globals._Color);
    c.a *= _GUIClipTexture.sample(sampler_GUIClipTexture, in.clipUV).a;
    return c;
}
)";

// Keeps uv in its input although it does not read it, so that the struct still matches what
// kMetalVertex puts out.
const char* const kMetalFragmentColor = R"(#include <metal_stdlib>
using namespace metal;
struct Output { float4 position [[position]]; float4 color; float2 uv; };
fragment half4 xlatMtlMain(Output in [[stage_in]])
{
    return half4(in.color);
}
)";
}

// A const pointer at namespace scope would be local to this file; the extern declaration in the
// included header is what makes it visible to others. Index 0 appears in both stages, while 1 and
// 2 are the vertex and fragment entries.
const char* const kProgramsWithMetal = "Program \"vp\" { SubProgram { GpuProgramIndex 0 } SubProgram { GpuProgramIndex 1 } } "
                                       "Program \"fp\" { SubProgram { GpuProgramIndex 0 } SubProgram { GpuProgramIndex 2 } } ";

std::vector<std::vector<uint8_t>> MetalProgramEntries(bool textured)
{
    // Channels 0 position, 2 colour, 3 first texture coordinate.
    EntryWriter vertex;
    // Each pair is a channel and its input slot, so position goes to 12, colour to 13 and the
    // texture coordinate to 14.
    vertex.Header(kMetalVertexProgramType, {}).Code(kMetalVertex).Bindings(0, {{0, 12}, {2, 13}, {3, 14}});
    // Counts the two blocks written next; it must change together with them, since a reader has
    // only the count to go by.
    vertex.Word(2);
    vertex.String("").Word(0).Word(0);
    // The block is 64 bytes long with one parameter, a 4 by 4 matrix at byte offset 0.
    vertex.String("VGlobals").Word(kMatrixBytes).Word(1).Param("glstate_matrix_mvp", 0, 4, 4, true, 0);
    vertex.Word(1).Resource("VGlobals", 1, 0, 0);

    EntryWriter fragment;
    fragment.Header(kMetalFragmentProgramType, {}).Code(textured ? kMetalFragmentTextured : kMetalFragmentColor).Bindings(0, {});
    fragment.Word(1);
    fragment.String("").Word(0).Word(0);
    // The resource count is written in both cases; leaving out the 0 for the colour program would
    // cut the entry short.
    if (textured)
        fragment.Word(1).Resource("_MainTex", 0, 0, 0xFFFFFF02u); // unit 0, its own sampler, 2D
    else
        fragment.Word(0);
    // The order decides the blob indices: vertex becomes 1 and fragment 2.
    return {vertex.bytes, fragment.bytes};
}

std::vector<std::vector<uint8_t>> MetalGUIClipProgramEntries()
{
    EntryWriter vertex;
    vertex.Header(kMetalVertexProgramType, {}).Code(kMetalGUIClipVertex).Bindings(0, {{0, 12}, {2, 13}, {3, 14}});
    vertex.Word(2);
    vertex.String("").Word(0).Word(0);
    // Three matrices make 3 * 64 = 192 bytes. Their offsets 0, 64 and 128 follow the member order
    // of VGlobals in kMetalGUIClipVertex, so reordering that struct means reordering these.
    vertex.String("VGlobals").Word(3 * kMatrixBytes).Word(3);
    vertex.Param("glstate_matrix_mvp", 0, 4, 4, true, 0);
    vertex.Param("glstate_matrix_modelview0", 0, 4, 4, true, kMatrixBytes);
    vertex.Param("_GUIClipTextureMatrix", 0, 4, 4, true, 2 * kMatrixBytes);
    vertex.Word(1).Resource("VGlobals", 1, 0, 0);

    EntryWriter fragment;
    fragment.Header(kMetalFragmentProgramType, {}).Code(kMetalGUIClipFragment).Bindings(0, {});
    fragment.Word(2);
    fragment.String("").Word(0).Word(0);
    // _Color is one row of four floats, which gives the block its 16 bytes.
    fragment.String("FGlobals").Word(16).Word(1).Param("_Color", 0, 1, 4, false, 0);
    // Three resources follow: the constant block and two textures. The block and _MainTex can both
    // use index 0 because Metal numbers buffers and textures separately.
    fragment.Word(3).Resource("FGlobals", 1, 0, 0);
    fragment.Resource("_MainTex", 0, 0, 0xFFFFFF02u);        // unit 0, its own sampler, 2D
    fragment.Resource("_GUIClipTexture", 0, 1, 0xFFFFFF02u); // unit 1
    return {vertex.bytes, fragment.bytes};
}
