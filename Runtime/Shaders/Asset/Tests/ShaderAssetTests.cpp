/*
 * Checks how shader assets come through storage and which runtime shader they end up with. Some
 * tests build stored bytes, sound or damaged, read them into fresh shaders and compare source,
 * names and program blob. Others supply source text or change the graphics capabilities, then
 * check whether a shader keeps its own runtime shader or switches to the default one. Tests that
 * compare against the default install an error shader first, since there would be nothing to
 * compare with otherwise.
 */
#include <lz4.h>

#include <cstring>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetTestSupport.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "Runtime/Shaders/RuntimeShader.h"

namespace
{
class ShaderAsset : public ShaderAssetTest
{
protected:
    // The stored bytes of a shader with this compressed blob.
    StoredFileBytes StoredWithBlob(const std::vector<uint8_t>& compressed, uint32_t decompressedSize)
    {
        // Filling the fields by hand lets the compressed bytes and the claimed size disagree.
        StoredShaderFields fields;
        fields.name = "Test/Blob";
        fields.script = TestShaderSource("Test/Blob").c_str();
        fields.decompressedSize = decompressedSize;
        fields.compressedBlob.assign(compressed.begin(), compressed.end());
        dynamic_array<uint8_t, kMemSerialization> data;
        WriteStoredShaderFields(fields, data);
        // This shader only lends its type tree; its own contents are not stored.
        Shader* typeSource = Make<Shader>();
        return WriteStored(kClassShader, data.data(), data.size(), *typeSource);
    }

    static std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes)
    {
        // LZ4_compressBound gives the worst-case size, so the compressor cannot run out of room
        // even when the input does not shrink. The vector is then cut to the bytes really written.
        std::vector<uint8_t> out(size_t(LZ4_compressBound(int(bytes.size()))));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(bytes.data()), reinterpret_cast<char*>(out.data()),
                                              int(bytes.size()), int(out.size()));
        out.resize(size_t(size));
        return out;
    }
};

TEST_F(ShaderAsset, WrittenShaderReadsBackWithSourceAndDependenciesBakedAndWithoutBlob)
{
    MakeErrorShader();
    const std::string source = TestShaderSource("Test/Written");
    Shader* written = MakeShader(source, "Written");
    written->GetDependencies().assign({11, 22, 33});
    // The source is marked as not baked, yet the copy is expected to be baked, so the flag cannot
    // have come from the source's state.
    written->SetBaked(false);

    Shader* read = Make<Shader>();
    // What the object held before is replaced, not appended to.
    read->GetDependencies().assign({1, 2, 3, 4, 5});
    CopyThroughStream(*written, *read);
    EXPECT_EQ(source, read->GetScriptText().c_str());
    EXPECT_STREQ("Written", read->GetName());
    ASSERT_EQ(3u, read->GetDependencies().size());
    EXPECT_EQ(11, read->GetDependencies()[0]);
    EXPECT_EQ(33, read->GetDependencies()[2]);
    EXPECT_TRUE(read->IsBaked());
    EXPECT_EQ(0u, read->GetSubProgramBlob().size);
}

TEST_F(ShaderAsset, StoredBlobIsInflatedOnlyWhenItsSizesAreSound)
{
    // The blob holds a single entry, so index 0 must resolve and index 1 must be refused.
    EntryWriter entry;
    entry.Header(5, {}).Code("void main(){}").Bindings(0, {}).Word(0).Word(0);
    const std::vector<uint8_t> blob = MakeBlob({entry.bytes});
    const std::vector<uint8_t> compressed = Compress(blob);
    std::vector<uint8_t> corrupt = compressed;
    corrupt[0] = 0xFF; // a literal run longer than the block
    // Half of the stream is dropped as well, so the input also ends early.
    corrupt.resize(corrupt.size() / 2);

    // The two flags are separate because a missing size or missing bytes just means that there is
    // no blob: nothing is inflated, but nothing is reported as damaged either.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> compressed;
        uint32_t decompressedSize;
        bool inflated;
        bool reported;
    };
    // The ratio limit is 255 inflated bytes for each compressed one. With 100 compressed bytes the
    // fifth case would claim 25501, one more than 100 * 255. The last case stays under that limit
    // but claims 16 bytes more than the stream yields, so a short result has to be refused too.
    const Case cases[] = {
        {"sound blob", compressed, uint32_t(blob.size()), true, false},
        {"no inflated size", compressed, 0, false, false},
        {"no compressed bytes", {}, uint32_t(blob.size()), false, false},
        {"corrupt LZ4 stream", corrupt, uint32_t(blob.size()), false, true},
        {"size claim past the ratio limit", compressed, uint32_t(compressed.size() * 255 + 1), false, true},
        {"size claim larger than produced", compressed, uint32_t(blob.size() + 16), false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const StoredFileBytes bytes = StoredWithBlob(c.compressed, c.decompressedSize);
        Shader* shader = Make<Shader>();
        // The capture starts after the file is built and the shader is made, so it counts messages
        // from the read alone.
        LogCapture log;
        ASSERT_TRUE(ReadFile(bytes, *shader));
        EXPECT_EQ(c.reported ? 1u : 0u, log.CountContaining("precompiled programs are damaged"));
        const uint8_t* data = nullptr;
        size_t size = 0;
        const Prismal::SubProgramBlobView inflated = shader->GetSubProgramBlob();
        // In the failing cases this also shows that an empty view refuses entry 0.
        EXPECT_EQ(c.inflated, inflated.GetEntry(0, data, size));
        if (c.inflated)
        {
            EXPECT_EQ(blob, std::vector<uint8_t>(inflated.data, inflated.data + inflated.size));
            EXPECT_EQ(entry.bytes.size(), size);
            EXPECT_FALSE(inflated.GetEntry(1, data, size));
        }
        else
            EXPECT_EQ(0u, shader->GetSubProgramBlob().size);
    }
}

TEST_F(ShaderAsset, BlobEntryOutsideTheBlobIsRefused)
{
    // The directory names one entry of 64 bytes at offset 12 in a 16-byte blob.
    std::vector<uint8_t> blob(16, 0);
    // Offset 12 is just behind the three 4-byte words and still inside the blob, but 12 + 64 = 76
    // is past its 16 bytes. A check of the offset alone would let the entry through.
    const uint32_t words[3] = {1, 12, 64};
    std::memcpy(blob.data(), words, sizeof(words));
    // The blob is compressed correctly and its size is true, so it inflates, and the refusal has
    // to come from the entry lookup.
    const StoredFileBytes bytes = StoredWithBlob(Compress(blob), uint32_t(blob.size()));
    Shader* shader = Make<Shader>();
    ASSERT_TRUE(ReadFile(bytes, *shader));
    ASSERT_EQ(16u, shader->GetSubProgramBlob().size);
    const uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_FALSE(shader->GetSubProgramBlob().GetEntry(0, data, size));
}

TEST_F(ShaderAsset, RejectedSourceWarnsAndUsesTheDefaultUntilValidTextArrives)
{
    Shader* error = MakeErrorShader();
    // Without this check the later comparison with the default could pass on two null pointers.
    ASSERT_NE(nullptr, GetDefaultRuntimeShader());
    EXPECT_EQ(error, GetErrorShader());

    LogCapture log;
    // MakeShader drops the result of UpdateScriptText, so the rejection has to be seen in the log
    // and in IsSupported.
    Shader* shader = MakeShader("Shader \"Test/Broken\" { SubShader { Pass { NotAState } } }", "Broken");
    const core_string console = log.GetConsoleText();
    // The message is searched in two halves, so the text between the quotes is not checked.
    EXPECT_NE(std::string::npos, std::string(console.c_str()).find("WARNING: Shader Unsupported: '"));
    EXPECT_NE(std::string::npos, std::string(console.c_str()).find("' - Setting to default shader.\n"));
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(GetDefaultRuntimeShader(), shader->GetRuntimeShader());

    // The same object takes the new text, which shows that a rejected shader can recover without
    // being made again.
    EXPECT_TRUE(shader->UpdateScriptText(TestShaderSource("Test/Mended").c_str()));
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_EQ("Test/Mended", shader->GetDeclaredName());
    EXPECT_NE(GetDefaultRuntimeShader(), shader->GetRuntimeShader());
}

TEST_F(ShaderAsset, LoadedShaderParsesAfterTheThreadedStep)
{
    MakeErrorShader();
    Shader* source = MakeShader(TestShaderSource("Test/Loaded"), "Loaded");
    const StoredFileBytes bytes = WriteFile(*source);
    // Make has no parameter for the creation mode, so the object is produced directly. TearDown
    // does not know about it, and the test deletes it itself.
    Shader* loaded = static_cast<Shader*>(ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectFromNonMainThread));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(GetDefaultRuntimeShader(), loaded->GetRuntimeShader());
    ASSERT_TRUE(ReadFile(bytes, *loaded));
    // The threaded step only marks the shader for a parse. Until InitializeAfterLoad has run, the
    // shader has no runtime shader at all, not even the default it answered with before the read.
    loaded->InitializeAfterLoadThreaded();
    EXPECT_TRUE(loaded->NeedsParse());
    EXPECT_EQ(nullptr, loaded->GetRuntimeShader());
    loaded->InitializeAfterLoad(kAwakeDefault);
    EXPECT_TRUE(loaded->IsSupported());
    EXPECT_EQ("Test/Loaded", loaded->GetDeclaredName());
    // Produced with a runtime instance ID, so in the object map like any other.
    DeleteObject(loaded);
}

TEST_F(ShaderAsset, RecheckRunsBeforeTheFallbackAndSwitchesOnce)
{
    MakeErrorShader();
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    // The capabilities are shared with later tests, so the old value is kept and put back before
    // the results are checked.
    const bool blendSquare = caps.hasBlendSquare;
    caps.hasBlendSquare = true;
    // Blend SrcColor Zero multiplies the source colour by itself, which is the squared factor that
    // needs hasBlendSquare.
    Shader* squared = MakeShader(TestShaderSource("Test/Squared", TestPass("Blend SrcColor Zero")), "Squared");
    Shader* plain = MakeShader(TestShaderSource("Test/Plain"), "Plain");
    ASSERT_TRUE(squared->IsSupported());
    ASSERT_TRUE(plain->IsSupported());
    Prismal::RuntimeShader* plainRuntime = plain->GetRuntimeShader();

    // The device turns out not to blend with squared factors.
    caps.hasBlendSquare = false;
    // The first shader goes on both lists and the plain one only on the check list. Null is queued
    // as well, to show that it is tolerated.
    QueueShaderForSubShaderCheck(squared);
    QueueShaderForErrorFallback(squared);
    QueueShaderForSubShaderCheck(plain);
    QueueShaderForErrorFallback(nullptr);
    ProcessPendingShaderFallbacks();
    caps.hasBlendSquare = blendSquare;

    EXPECT_FALSE(squared->IsSupported());
    EXPECT_EQ(GetDefaultRuntimeShader(), squared->GetRuntimeShader());
    EXPECT_EQ(nullptr, squared->GetShadowCasterPass());
    // The pointer is unchanged, so a check that succeeds keeps the existing runtime shader and
    // does not build a new one.
    EXPECT_EQ(plainRuntime, plain->GetRuntimeShader());
    EXPECT_EQ(1, plainRuntime->GetSubShaderCount());
    // Both lists are empty now: another call changes nothing.
    ProcessPendingShaderFallbacks();
    EXPECT_EQ(plainRuntime, plain->GetRuntimeShader());
}

TEST_F(ShaderAsset, ShadowCasterPassIsFoundWhateverTheCaseOfItsLightMode)
{
    MakeErrorShader();
    const struct
    {
        const char* lightMode;
        bool found;
    } cases[] = {{"ShadowCaster", true}, {"SHADOWCASTER", true}, {"shadowcaster", true}, {"ForwardBase", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lightMode);
        const std::string tags = std::string("Tags { \"LightMode\" = \"") + c.lightMode + "\" }";
        // The untagged pass comes first, so a shadow caster is found at index 1. A shader without
        // one reports index 0, which is also a real pass, and so the pass pointer is tested too.
        Shader* shader =
            MakeShader(TestShaderSource("Test/Shadow", TestPass() + TestPass(tags)), "Shadow");
        EXPECT_EQ(c.found, shader->GetShadowCasterPass() != nullptr);
        EXPECT_EQ(c.found ? 1 : 0, shader->GetShadowCasterPassIndex());
    }
}
}
