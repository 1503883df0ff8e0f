// Reading a shader whose stored form carries a 1 MiB LZ4 blob, through the
// shader's binary read transfer (temporary copy, size checks, inflate),
// against LZ4_decompress_safe of the same bytes into a ready buffer.
// Alongside: Material::SetPass (ApplyPass) per draw on the recording fake.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetClasses.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Called at the start of each benchmark here that produces a Shader. Google Benchmark may enter a
// benchmark function several times while it settles on an iteration count, so both calls can
// repeat within one process.
void PrepareClasses()
{
    PrepareShaderAssetClasses(&RegisterMaterialsClassCallbacks);
    InstallShaderAssetHooks();
}

// Inflated data that LZ4 compresses about 3:1, grown until the compressed block is 1 MiB.
struct BlobData
{
    // A raw LZ4 block does not record its own inflated size, so inflatedSize has to travel with
    // it.
    std::vector<uint8_t> compressed;
    uint32_t inflatedSize = 0;
    std::vector<uint8_t> stored; // the shader's stored fields
};

// The function-local static is built on the first call and then shared, so both blob benchmarks
// work on the same bytes and the pointers taken into its vectors stay valid until exit.
const BlobData& Data()
{
    static BlobData data = [] {
        BlobData made;
        // Program-like text: words from a small vocabulary in random order.
        static const char* const kWords[] = {"uniform ", "vec4 ", "float ", "mat4 ", "texture(", "_MainTex, ", "uv);\n",
                                             "gl_Position = ", "glstate_matrix_mvp * ", "in_POSITION0;\n", "precision ",
                                             "mediump ", "highp ", "return ", "color.rgb ", "* 0.5 + ", "vec2(", "1.0), "};
        std::vector<uint8_t> inflated;
        // The fixed seed gives the same word sequence, and so the same text, on each run.
        uint32_t state = 12345;
        // Each round appends 4096 more words and compresses the whole text again from the start.
        // The loop ends at the first round whose block reaches 1 << 20 = 1048576 bytes, so the
        // block can overshoot 1 MiB by what the last round added.
        while (true)
        {
            for (int i = 0; i < 4096; ++i)
            {
                // Unsigned arithmetic wraps modulo 2^32, which is well defined. The index uses the
                // upper 16 bits because the low bits of such a generator repeat with short
                // periods. The first step gives 3554416254; shifted right by 16 that is 54236, and
                // 54236 % 18 = 2 picks "float ".
                state = state * 1103515245u + 12345u;
                const char* word = kWords[(state >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
                inflated.insert(inflated.end(), word, word + std::strlen(word));
            }
            // LZ4_compressBound is the worst case for this input size, so the compression cannot
            // fail for lack of room.
            std::vector<uint8_t> out(size_t(LZ4_compressBound(int(inflated.size()))));
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(inflated.data()),
                                                  reinterpret_cast<char*>(out.data()), int(inflated.size()), int(out.size()));
            if (size >= (1 << 20))
            {
                // Cut the worst-case buffer to the bytes actually written: LZ4_decompress_safe
                // needs the exact block length, and trailing bytes would be read as more of the
                // block.
                out.resize(size_t(size));
                made.compressed = out;
                made.inflatedSize = uint32_t(inflated.size());
                break;
            }
        }
        StoredShaderFields fields;
        fields.name = "Bench/Blob";
        fields.script = "Shader \"Bench/Blob\" { SubShader { Pass { } } }";
        fields.decompressedSize = made.inflatedSize;
        fields.compressedBlob.assign(made.compressed.begin(), made.compressed.end());
        dynamic_array<uint8_t, kMemSerialization> bytes;
        WriteStoredShaderFields(fields, bytes);
        // The serialized bytes are copied out because the dynamic_array is local to this lambda.
        made.stored.assign(bytes.begin(), bytes.end());
        return made;
    }();
    return data;
}
}

static void BM_ShaderReadWithBlob_Transfer(benchmark::State& state)
{
    PrepareClasses();
    const BlobData& data = Data();
    // One shader serves the whole run, so its creation is not timed and each later iteration reads
    // over the fields left by the one before.
    Shader* shader = static_cast<Shader*>(ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault));
    MemoryCacherReadContiguous reader(data.stored.data(), int32_t(data.stored.size()));
    for (auto _ : state)
    {
        // A new transfer is begun at offset 0 in each iteration, so the whole stored range is read
        // again; its setup and End are part of the measured time.
        ReadTransfer read;
        read.Begin(reader, 0, data.stored.size());
        shader->TransferRead(read);
        read.End();
        benchmark::DoNotOptimize(shader->GetSubProgramBlob().data);
    }
    // Checked once after the loop, so it costs no measured time. A read that leaves the wrong blob
    // size is reported as an error instead of as a fast result. SkipWithError does not return from
    // the function, so the shader is still deleted.
    if (shader->GetSubProgramBlob().size != data.inflatedSize)
        state.SkipWithError("blob not inflated");
    DeleteObject(shader);
    // The rate counts inflated bytes, not stored ones, to match the plain LZ4 benchmark.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.inflatedSize));
}
BENCHMARK(BM_ShaderReadWithBlob_Transfer)->Unit(benchmark::kMicrosecond);

static void BM_ShaderReadWithBlob_LZ4DecompressSafe(benchmark::State& state)
{
    const BlobData& data = Data();
    // Allocated and zero-filled before timing, so the loop measures decompression without the cost
    // of obtaining memory.
    std::vector<uint8_t> out(data.inflatedSize);
    for (auto _ : state)
    {
        const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(data.compressed.data()),
                                                 reinterpret_cast<char*>(out.data()), int(data.compressed.size()),
                                                 int(out.size()));
        benchmark::DoNotOptimize(produced);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.inflatedSize));
}
BENCHMARK(BM_ShaderReadWithBlob_LZ4DecompressSafe)->Unit(benchmark::kMicrosecond);

static void BM_MaterialApplyPass_FakeDevice(benchmark::State& state)
{
    PrepareClasses();
    // Declared before the shader and material are made, and destroyed only at the end of the
    // function, after both have been deleted.
    ScopedFakeGfxDevice device;
    LogCapture quiet;
    Shader* shader = static_cast<Shader*>(ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault));
    // A minimal shader: one color property and a single pass with one vertex and one fragment
    // subprogram. The pass index 0 used in the loop refers to that pass.
    shader->UpdateScriptText("Shader \"Bench/Material\" { Properties { _Tint (\"Tint\", Color) = (1, 1, 1, 1) } "
                             "SubShader { Pass { Program \"vp\" { SubProgram { \"v\" } } "
                             "Program \"fp\" { SubProgram { \"f\" } } } } }");
    Material* material = Material::CreateMaterial(shader, 0);
    ShaderPassContext& context = GetShaderPassContext();
    for (auto _ : state)
        benchmark::DoNotOptimize(material->SetPass(0, context, 0));
    // The material was created from the shader, so it goes first.
    DeleteObject(material);
    DeleteObject(shader);
}
BENCHMARK(BM_MaterialApplyPass_FakeDevice);
