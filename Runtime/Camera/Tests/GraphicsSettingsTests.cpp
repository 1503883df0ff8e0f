// Graphics settings: stored form, defaults, preloading and render-path materials.
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"

namespace
{
typedef StandIn<kClassShaderVariantCollection, NamedObject> CollectionStandIn;
typedef StandIn<kClassShader, NamedObject> ShaderStandIn;

// Instance IDs in the order of the warm-up calls, so a test can check both the order and that
// nothing is warmed twice.
std::vector<InstanceID> gWarmedUp;
// SetUp does not reset this count, so a test that depends on it has to assign it first.
int gPassCount = 0;

class GraphicsSettingsTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        RegisterClass(kClassShaderVariantCollection, kClassNamedObject, "ShaderVariantCollection",
                      int32_t(sizeof(CollectionStandIn)), &ProduceObjectOfClass<CollectionStandIn>, false);
        RegisterClass(kClassShader, kClassNamedObject, "Shader", int32_t(sizeof(ShaderStandIn)),
                      &ProduceObjectOfClass<ShaderStandIn>, false);
        InitializeAllClasses();
        gWarmedUp.clear();
        GraphicsSettingsServices& services = GetGraphicsSettingsServices();
        services.warmUpCollection = [](Object* collection) { gWarmedUp.push_back(collection->GetInstanceID()); };
        services.getActivePassCount = [](Object*) { return gPassCount; };
        services.createMaterial = [](Object*) { return ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault); };
    }
    void TearDown() override
    {
        // Puts the empty service table back before the base class tears down, so no later test
        // reaches these lambdas.
        GetGraphicsSettingsServices() = GraphicsSettingsServices{};
        CameraTest::TearDown();
    }
    GraphicsSettings* MakeSettings()
    {
        Object* object = ProduceObject(kClassGraphicsSettings, 0, kMemBaseObject, kCreateObjectDefault);
        return static_cast<GraphicsSettings*>(object);
    }
    static std::vector<uint8_t> Write(GraphicsSettings& settings)
    {
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        WriteTransfer write(kNoTransferOptions);
        write.Begin(cache);
        settings.TransferWrite(write);
        // The transfer is ended before the length is read, so that the size and the copied bytes
        // cover everything written.
        write.End();
        std::vector<uint8_t> bytes(size_t(cache.GetLength()));
        cache.CopyTo(bytes.data());
        return bytes;
    }
};

TEST_F(GraphicsSettingsTest, PreloadWarmsEachCollectionOnceAndSkipsMissingOnes)
{
    GraphicsSettings* settings = MakeSettings();
    Object* a = ProduceObject(kClassShaderVariantCollection, 0, kMemBaseObject, kCreateObjectDefault);
    Object* b = ProduceObject(kClassShaderVariantCollection, 0, kMemBaseObject, kCreateObjectDefault);
    Object* notACollection = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
    // In order: a valid collection, a null ID, an ID without an object, an object of another
    // class, a repeat of the first, and a second valid collection. Two of the six may be warmed.
    settings->GetPreloadedShaders() = {a->GetInstanceID(), 0, 123456, notACollection->GetInstanceID(), a->GetInstanceID(),
                                       b->GetInstanceID()};
    settings->PreloadShaders();
    EXPECT_EQ(gWarmedUp, (std::vector<InstanceID>{a->GetInstanceID(), b->GetInstanceID()}));

    gWarmedUp.clear();
    // An empty list is a valid state and must cause no call at all.
    settings->GetPreloadedShaders().clear();
    settings->PreloadShaders();
    EXPECT_TRUE(gWarmedUp.empty());
}

TEST_F(GraphicsSettingsTest, ResetRestoresModesAndSwitchButKeepsReferences)
{
    GraphicsSettings* settings = MakeSettings();
    settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Mode = 0;
    settings->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Mode = 0;
    // 77 and 5 are bare instance IDs with no object produced for them, so the reset has to keep
    // references as stored, without resolving them.
    settings->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred).m_Shader = 77;
    settings->GetAlwaysIncludedShaders().push_back(5);
    settings->SetUseScreenSpaceShadows(true);
    settings->ResetToDefaults();
    // Two of the kinds were set to 0 above; the third was left alone and has to show the same
    // default of 1.
    for (int kind : {0, 1, 2})
        EXPECT_EQ(settings->GetBuiltinShaderSettings(kind).m_Mode, 1) << kind;
    EXPECT_EQ(settings->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred).m_Shader, 77);
    EXPECT_EQ(settings->GetAlwaysIncludedShaders().size(), 1u);
    EXPECT_FALSE(settings->GetUseScreenSpaceShadows());
    // Any other kind answers the deferred setting.
    EXPECT_EQ(&settings->GetBuiltinShaderSettings(9), &settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred));
}

TEST_F(GraphicsSettingsTest, StoredFormRoundTripsThroughBothReaders)
{
    GraphicsSettings* source = MakeSettings();
    // Both values differ from the defaults, so finding them in a new object proves that they were
    // read. The deferred mode stays at 1 to show that neighbouring settings are not mixed up.
    source->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Mode = 0;
    source->SetUseScreenSpaceShadows(true);
    const std::vector<uint8_t> bytes = Write(*source);
    // Three settings of 4 + 12 bytes, two empty arrays, the bool aligned to 4.
    EXPECT_EQ(bytes.size(), 3u * 16u + 4u + 4u + 4u);

    TypeTree tree;
    // The tree comes from the object that was written, so it describes exactly the layout of the
    // bytes the safe reader gets.
    GenerateTypeTree(*source, int32_t(sizeof(GraphicsSettings)), tree, kNoTransferOptions);
    ASSERT_NE(tree.FindChildByPath(0, "m_ShaderSettings.useScreenSpaceShadows"), TypeTree::kNone);
    ASSERT_NE(tree.FindChildByPath(0, "m_PreloadedShaders.Array.data"), TypeTree::kNone);
    // The element type name is part of the stored form: the safe reader works from the tree, so a
    // changed name is a change of format.
    EXPECT_STREQ(tree.TypeName(tree.FindChildByPath(0, "m_PreloadedShaders.Array.data")), "PPtr<ShaderVariantCollection>");

    for (bool safe : {false, true})
    {
        GraphicsSettings* back = MakeSettings();
        MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 64);
        if (safe)
        {
            SafeReadTransfer transfer(kNoTransferOptions);
            // The safe reader gets the tree and finds the fields through it; the plain reader
            // below gets the bytes alone and depends on reading fields in the order they were
            // written.
            transfer.Begin(cache, tree, 0, bytes.size());
            back->TransferSafeRead(transfer);
            transfer.End();
        }
        else
        {
            ReadTransfer transfer(kNoTransferOptions);
            transfer.Begin(cache, 0, bytes.size());
            back->TransferRead(transfer);
            transfer.End();
        }
        EXPECT_EQ(back->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Mode, 0) << safe;
        EXPECT_EQ(back->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Mode, 1) << safe;
        EXPECT_TRUE(back->GetUseScreenSpaceShadows()) << safe;
    }
}

TEST_F(GraphicsSettingsTest, RenderPathShaderWithTooFewPassesIsReported)
{
    Object* shader = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
    // Only the shader is filled in; the mode stays at its default, which has to be one that uses
    // the shader.
    BuiltinShaderSettings setting;
    setting.m_Shader = shader->GetInstanceID();
    Object* material = nullptr;
    // One pass against the two required below, which is the failing side of the limit.
    gPassCount = 1;
    {
        LogCapture log;
        EXPECT_FALSE(EnsureRenderPathMaterial(setting, material, 2));
        EXPECT_EQ(log.CountMessage("This custom render path shader needs to have at least 2 passes."), 1u);
        // A rejected shader must leave no material behind, so a caller can tell by the null
        // pointer that there is nothing to draw with.
        EXPECT_EQ(material, nullptr);
    }
    gPassCount = 2;
    // Exactly the required number is enough. The same setting succeeds after its earlier failure,
    // so the failure is not remembered.
    EXPECT_TRUE(EnsureRenderPathMaterial(setting, material, 2));
    EXPECT_NE(material, nullptr);
    // Without a shader nothing happens.
    Object* kept = material;
    // A setting without a shader counts as success and leaves the caller's material as it is,
    // neither cleared nor replaced.
    EXPECT_TRUE(EnsureRenderPathMaterial(BuiltinShaderSettings{}, material, 2));
    EXPECT_EQ(material, kept);
}
}
