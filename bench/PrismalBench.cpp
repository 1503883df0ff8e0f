// Reading a precompiled variant against copying its bytes: ReadSubProgramBinary
// of an entry with 8 KiB of code, 6 keywords and 24 parameters against memcpy
// of the same entry. Run with --benchmark_repetitions and compare medians; the
// two cases interleave per repetition. Alongside: parsing a 64 KiB shader text,
// reported in bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Shaders/Prismal/PrismalParser.h"
#include "Runtime/Shaders/Prismal/SubProgramBinary.h"
#include "Runtime/Shaders/ShaderErrors.h"

namespace
{
// Builds two inputs in memory, one binary entry and one long shader text, and times how fast
// Prismal reads them. PutWord and PutString append the entry's fields in the order the reader
// takes them, so a change to that layout has to be made in Entry as well. The entry is built once
// and shared by the read case and its memcpy peer, so both handle the same bytes. The two cases
// that call into Prismal go through EnsureRegistries before their timed loops.
void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(&out[at], &value, 4);
}

// Writes the unpadded length, then the characters, then zeros until the whole buffer is a multiple
// of 4 long. "DIRECTIONAL" has 11 characters, so its 4 + 11 = 15 bytes grow to 16 and the next
// word starts aligned. An empty text is just its length word of 0.
void PutString(std::vector<uint8_t>& out, const std::string& text)
{
    PutWord(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
}

const std::vector<uint8_t>& Entry()
{
    static const std::vector<uint8_t> entry = [] {
        std::vector<uint8_t> out;
        PutWord(out, Prismal::kSubProgramBinaryVersion);
        PutWord(out, 5);
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, 0);
        const char* keywords[] = {"DIRECTIONAL", "SHADOWS_SCREEN", "LIGHTMAP_OFF", "DIRLIGHTMAP_OFF", "FOG_LINEAR",
                                  "VERTEXLIGHT_ON"};
        PutWord(out, 6);
        for (const char* keyword : keywords)
            PutString(out, keyword);
        // 8192 is a multiple of 4, so the code gets no padding bytes.
        PutString(out, std::string(8192, 'c'));
        PutWord(out, 0);
        PutWord(out, 2);
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, 2);
        PutWord(out, 1);
        PutWord(out, 2); // groups: globals, one constant buffer
        for (int group = 0; group < 2; ++group)
        {
            PutString(out, group == 0 ? "" : "PerMaterial");
            PutWord(out, 256);
            PutWord(out, 12);
            // Names run from _Parameter0 to _Parameter23 over both groups, since the second group
            // starts at 12. The test i % 6 == 5 picks i = 5 and i = 11, so each group holds 2
            // matrices and 10 other parameters.
            for (int i = 0; i < 12; ++i)
            {
                PutString(out, "_Parameter" + std::to_string(group * 12 + i));
                const bool matrix = i % 6 == 5;
                PutWord(out, 0);
                PutWord(out, matrix ? 4 : 1);
                PutWord(out, 4);
                PutWord(out, matrix ? 1 : 0);
                PutWord(out, 0);
                PutWord(out, uint32_t(i * 16));
            }
        }
        PutWord(out, 0);
        return out;
    }();
    return entry;
}

std::string ShaderText64K()
{
    std::string text = "Shader \"Bench/Parse\" {\nProperties {\n _MainTex (\"Base\", 2D) = \"white\" {}\n"
                       " _Color (\"Tint\", Color) = (1, 1, 1, 1)\n}\n";
    int pass = 0;
    // One SubShader block is about 550 characters and the closing text is 21. Stopping 600 short
    // of 64 KiB lets the last block run past this mark while the whole text stays just below
    // 65,536.
    while (text.size() < 64 * 1024 - 600)
    {
        text += "SubShader { Tags { \"Queue\" = \"Geometry\" \"RenderType\" = \"Opaque\" } LOD 200\n"
                " Pass { Name \"P" + std::to_string(pass++) + "\" Tags { \"LightMode\" = \"ForwardBase\" }\n"
                "  Blend SrcAlpha OneMinusSrcAlpha ZWrite Off Cull Back ColorMask RGB\n"
                "  Stencil { Ref [_Ref] Comp Always Pass Replace }\n"
                "  Program \"vp\" { SubProgram \"gles3 \" { Keywords { \"DIRECTIONAL\" } GpuProgramIndex 0\n"
                "   Bind \"vertex\" Vertex Bind \"texcoord\" TexCoord0 Vector 0 [_MainTex_ST] Matrix 16 [_Object2World] } }\n"
                "  Program \"fp\" { SubProgram \"gles3 \" { GpuProgramIndex 1 Vector 0 [_Color] SetTexture 0 [_MainTex] 2D 0 } }\n"
                " }\n}\n";
    }
    text += "Fallback \"Diffuse\"\n}\n";
    return text;
}

void EnsureRegistries()
{
    // The comma expression runs the initializers and yields true; the static makes that happen
    // once, however often the library calls the benchmark functions.
    static const bool done = (RunStaticInitializers(), true);
    (void)done;
}
}

static void BM_ReadSubProgramBinary(benchmark::State& state)
{
    EnsureRegistries();
    const std::vector<uint8_t>& entry = Entry();
    for (auto _ : state)
    {
        // The record is created and destroyed inside the timed loop, so the figure includes its
        // release.
        Prismal::SubProgramBinary* record = Prismal::ReadSubProgramBinary(entry.data(), entry.size());
        benchmark::DoNotOptimize(record);
        Prismal::DestroySubProgramBinary(record);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry.size()));
}

static void BM_ReadSubProgramBinary_MemcpyPeer(benchmark::State& state)
{
    const std::vector<uint8_t>& entry = Entry();
    std::vector<uint8_t> copy(entry.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), entry.data(), entry.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry.size()));
}

static void BM_ParseShaderText64K(benchmark::State& state)
{
    EnsureRegistries();
    const std::string text = ShaderText64K();
    for (auto _ : state)
    {
        Prismal::ShaderErrors errors;
        Prismal::ParsedShader* shader = Prismal::ParseShaderText(text.data(), text.size(), 11, errors);
        if (shader == nullptr)
            state.SkipWithError("the benchmark text did not parse");
        Prismal::DestroyParsedShader(shader);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_ReadSubProgramBinary);
BENCHMARK(BM_ReadSubProgramBinary_MemcpyPeer);
BENCHMARK(BM_ParseShaderText64K);
