// Writes the seed corpora of the shader front-end fuzzers:
//   PrismalFuzzSeeds <blob folder> <text folder>
// Blobs: the deferred-path programs as the data builder packs them (one GLSL
// entry each, samplers on their own units), and one entry of every kind of
// parameter list. Texts: the deferred-path shader sources and a shader with
// properties, state blocks, tags, a grab pass and a use pass.
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "tools/DataBuilder/BuiltinShaders.h"

namespace
{
const char* const kDeferredShaders[] = {"Internal-DeferredShading.shader", "Internal-DeferredReflections.shader",
                                        "Internal-PrePassLighting.shader", "Internal-CombineDepthNormals.shader"};

const char* const kStateShader = R"(Shader "Fuzz/States" {
Properties {
  _Color ("Tint", Color) = (1, 0.5, 0, 1)
  [NoScaleOffset] _MainTex ("Base", 2D) = "white" {}
  _Cutoff ("Cut", Range(0, 1)) = 0.5
  _Offset ("Offset", Vector) = (1, 2, 3, 4)
}
SubShader {
  Tags { "Queue" = "Transparent" "RenderType" = "Transparent" }
  LOD 200
  GrabPass { "_Behind" }
  Pass {
    Name "BASE"
    Tags { "LightMode" = "ForwardBase" }
    Blend SrcAlpha OneMinusSrcAlpha, One Zero
    ZWrite Off ZTest LEqual Cull Back ColorMask RGB
    Offset -1, -1
    Stencil { Ref 2 Comp Always Pass Replace }
    Fog { Mode Off }
    AlphaTest Greater [_Cutoff]
    SetTexture [_MainTex] { constantColor [_Color] combine texture * constant, previous alpha }
    Program "vp" { SubProgram "gles3 " { Keywords { "SHADOWS_OFF" } GpuProgramIndex 0 } }
    Program "fp" { SubProgram "gles3 " { GpuProgramIndex 1 } }
  }
  UsePass "Fuzz/Other/BASE"
}
Fallback "Diffuse"
}
)";

bool Save(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// Vectors and matrices globally and in a constant buffer, channel bindings,
// textures, buffers and constant-buffer bindings.
std::vector<uint8_t> EveryListEntry()
{
    EntryWriter entry;
    entry.Header(5, {"FOG_LINEAR", "_ALPHATEST_ON"}).Code("void main() {}").Bindings(3, {{0, 0}, {3, 4}, {5, 2}});
    entry.Word(2);
    entry.String("").Word(0).Word(2).Param("_Color", 0, 1, 4, false, 0).Param("_World", 0, 4, 4, true, 16);
    entry.String("PerDraw").Word(96).Word(2).Param("_Scale", 3, 1, 2, false, 0).Param("_Bones", 0, 4, 3, true, 32);
    entry.Word(4);
    entry.Resource("_MainTex", 0, 0, 0xFFFFFF02u).Resource("_Lights", 1, 1, 0).Resource("PerDraw", 2, 3, 0);
    entry.Resource("_Cube", 0, 2, 0x00000104u);
    return entry.bytes;
}
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <blob folder> <text folder>\n", argv[0]);
        return 2;
    }
    const std::string blobs = argv[1];
    const std::string texts = argv[2];
    int written = 0;
    auto save = [&](const std::string& path, const void* bytes, size_t size) {
        if (!Save(path, bytes, size))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
        ++written;
        return true;
    };
    for (const char* name : kDeferredShaders)
    {
        std::string source;
        std::vector<BuiltinProgramText> programs;
        if (!GetDeferredBuiltinShader(name, source, programs))
            return 1;
        std::vector<std::vector<uint8_t>> entries;
        for (const BuiltinProgramText& program : programs)
            entries.push_back(GlslProgramEntry(program));
        const std::vector<uint8_t> blob = MakeBlob(entries);
        if (!save(blobs + "/" + name + ".blob", blob.data(), blob.size()) || !save(texts + "/" + name, source.data(), source.size()))
            return 1;
    }
    const std::vector<uint8_t> every = MakeBlob({EveryListEntry(), EveryListEntry()});
    if (!save(blobs + "/every-list.blob", every.data(), every.size()) ||
        !save(texts + "/states.shader", kStateShader, std::char_traits<char>::length(kStateShader)))
        return 1;
    std::printf("%d seeds written\n", written);
    return 0;
}
