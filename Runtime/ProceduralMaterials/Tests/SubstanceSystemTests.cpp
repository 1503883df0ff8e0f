/*
 * Runs the substance system from end to end against a fake graphics device and checks what each
 * stage leaves behind. The fixture builds materials from a small text package; initialising one
 * queues a request, Update hands requests to the worker and takes its results back, and textures
 * then receive their images. Most checks read the pending generation count, the texture state, the
 * request queue and the runtime handle, so a test's meaning depends on how many updates or waits
 * have run before it looks. Later tests write materials to bytes and read them back, through the
 * fast path and through a type tree, and others check the memory and core budget given to a
 * handle.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterial.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterialsModule.h"
#include "Runtime/ProceduralMaterials/SubstanceSystem.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// The ids tie this text to the fixture: inputs 10, 11, 30 and 31 and outputs 20 and 40 appear
// again in Make. Output sizes are powers of two, so "3 3" gives an 8 by 8 texture and "2 2" gives
// 4 by 4. The checker's first colour starts with 200, which the first test looks for in the
// uploaded texels.
const char* kSystemPackage = R"(graph Bricks
input 10 $outputsize int2 3 3
input 11 $randomseed int1 0
output 20 checker 2 200 0 0 255 0 0 200 255
graph Wood
input 30 $outputsize int2 2 2
input 31 $time float1 0
output 40 gradient 0 0 0 255 255 255 255 255
)";

// Owns the fake device and starts a new substance system for each test. Tests reach the system
// through GetSubstanceSystem, since it is global and not a member here.
class SubstanceSystemTest : public ObjectModelTest
{
protected:
    // Order matters: the class callbacks are registered before InitializeAllClasses, and the
    // archive can be produced once its class is known. The system exists before a test makes its
    // first material, because initialising a material queues work on it.
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Device = std::make_unique<ScopedFakeGfxDevice>();
        GetGraphicsCapabilities().maxTextureSize = 4096;
        RegisterShaderAssetClassCallbacks();
        RegisterMaterialsClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterProceduralMaterialsClassCallbacks();
        InitializeAllClasses();
        CreateSubstanceSystem();
        m_Archive = static_cast<SubstanceArchive*>(ProduceObject(kClassSubstanceArchive, 0, kMemBaseObject, kCreateObjectDefault));
        m_Archive->SetAssembly(kSystemPackage);
    }
    void TearDown() override
    {
        // The system goes first, while the objects and the device it works with still exist. The
        // device goes last, after the object model has been torn down.
        DestroySubstanceSystem();
        // This switch is global, so it is put back to true for whichever test runs next. Loading
        // behaviour 3 depends on it.
        SetProceduralGameIsPlaying(true);
        ObjectModelTest::TearDown();
        m_Device.reset();
    }

    // Builds an input by hand as the package would declare it. The kinds passed in this fixture
    // pair with the declared types: 8 with int2, 4 with int1, 0 with float1 and 5 with image.
    static SubstanceInput Input(const char* name, uint32_t id, int kind, float value)
    {
        SubstanceInput input;
        input.name = name;
        input.internalIdentifier = id;
        input.internalType = kind;
        // Both leading scalars get the value, so a size of 3 becomes 3 by 3; an input of one
        // component has its value in the first.
        input.value.scalar[0] = input.value.scalar[1] = value;
        return input;
    }

    // A material of one prototype with one output texture, set up as loading
    // would leave it, then initialised (which queues it).
    ProceduralMaterial* Make(const char* prototype, int loadingBehavior, bool initialise = true)
    {
        auto* texture = static_cast<ProceduralTexture*>(ProduceObject(kClassProceduralTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->InitializeAfterLoad(kAwakeFromLoad);
        // Any prototype other than "Bricks" gets Wood's output id and inputs. A caller with a
        // third graph has to replace both before it initialises the material.
        const bool bricks = std::string(prototype) == "Bricks";
        // The output's id sits in the upper 32 bits of the texture's UID: 20 becomes 85899345920,
        // with the lower half zero.
        texture->GetInfo().textureUID = uint64_t(bricks ? 20 : 40) << 32;
        texture->GetInfo().format = 1;
        auto* material = static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        material->SetName(prototype);
        // Materials refer to their package and textures by instance ID, not by pointer, which is
        // why tests can clear a package with 0 and look textures up again after an object is gone.
        material->SetPackage(m_Archive->GetInstanceID());
        material->GetTextures().push_back(texture->GetInstanceID());
        material->SetLoadingBehavior(loadingBehavior);
        ProceduralMaterialData& data = material->GetData();
        data.prototypeName = prototype;
        data.flags = kProceduralApplyEverything;
        if (bricks)
            data.inputs = {Input("$outputsize", 10, 8, 3), Input("$randomseed", 11, 4, 0)};
        else
        {
            data.inputs = {Input("$outputsize", 30, 8, 2), Input("$time", 31, 0, 0)};
            // Altered textures are listed by the plain output id, 40, not by the shifted UID used
            // above. The Bricks inputs list none, so a test that wants the seed to alter the
            // checker adds 20 itself.
            data.inputs[1].alteredTexturesUID = {40};
        }
        // Passing false leaves time to change flags, inputs or the package, which must be in place
        // before initialisation reads them and queues the first request.
        if (initialise)
            material->InitializeAfterLoad(kAwakeFromLoad);
        return material;
    }

    // Looks the texture up afresh on each call, because a material's texture list can change, as
    // it does for a clone at its first generation. The result is null if the object is not a
    // ProceduralTexture; the index is not checked.
    ProceduralTexture* TextureOf(ProceduralMaterial& material, size_t i = 0)
    {
        return dynamic_cast<ProceduralTexture*>(FindObjectInMap(material.GetTextures()[i]));
    }

    // A material of a graph with one image input, reading a texture that is
    // not readable (a default 2D texture); not yet initialised.
    ProceduralMaterial* MakePhotoOfUnreadableTexture()
    {
        // This sets the text of the one archive the fixture shares, so it affects each material in
        // the test that points at that archive.
        m_Archive->SetAssembly(R"(graph Photo
input 50 $outputsize int2 1 1
input 51 photo image
output 60 image photo
)");
        auto* source = static_cast<Texture*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        source->ResetToDefaults();
        // Make falls into its Wood branch here, so the output id 40 and inputs 30 and 31 it fills
        // in are replaced below by 60, 50 and 51. Initialising inside Make would queue the
        // material with the wrong ids.
        ProceduralMaterial* material = Make("Photo", 1, false);
        TextureOf(*material)->GetInfo().textureUID = uint64_t(60) << 32;
        SubstanceInput image = Input("photo", 51, 5, 0);
        image.value.texture = source->GetInstanceID();
        material->GetData().inputs = {Input("$outputsize", 50, 8, 1), image};
        return material;
    }

    // One frame of the main thread, then the worker's batch run to its end.
    void Frame()
    {
        // What the worker posts during this call stays waiting until the next Update. A loaded
        // material therefore needs three frames: one hands over packing, one applies it and hands
        // over generation, and one integrates the outputs.
        SubstanceSystem& system = *GetSubstanceSystem();
        system.Update();
        // The wait is bounded, so a worker that never finishes cannot hang the test run. The loop
        // gives no sign of giving up, so a test that relies on an idle worker asserts it
        // afterwards.
        for (int i = 0; i < 5000 && !system.IsWorkerIdle(); ++i)
            Thread::Sleep(0.001);
    }

    FakeGfxDevice& Device() { return m_Device->Get(); }
    std::unique_ptr<ScopedFakeGfxDevice> m_Device;
    // Made through ProduceObject and not deleted here; the pointer is for the use of the helpers
    // during one test.
    SubstanceArchive* m_Archive = nullptr;
};
} // namespace

// Follows one material through the whole path, from the count taken at initialisation to texels on
// the device. The count is 1 before the worker has delivered anything and returns to 0 when the
// outputs are integrated.
TEST_F(SubstanceSystemTest, ALoadedMaterialIsPackedGeneratedAndIntegratedOnTheWorker)
{
    ProceduralMaterial* material = Make("Bricks", 1);
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    EXPECT_FALSE(material->IsBroken());
    SubstanceSystem& system = *GetSubstanceSystem();
    EXPECT_TRUE(system.IsBusy());
    system.WaitForCompletion();
    EXPECT_FALSE(system.IsBusy());
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    ASSERT_NE(material->GetRuntimeHandle(), nullptr);
    EXPECT_FALSE(material->GetData().flags & kProceduralPacked) << "the first results are integrated";

    ProceduralTexture* texture = TextureOf(*material);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetInfo().state, 4);
    EXPECT_EQ(texture->GetDataWidth(), 8);
    // A full chain for a width of 8 has the levels 8, 4, 2 and 1.
    EXPECT_EQ(texture->GetMipmapCount(), 4);
    const FakeTexture* gpu = Device().FindTexture(texture->GetTextureID());
    ASSERT_NE(gpu, nullptr);
    // Guards the reads of single bytes below, which would run past the end of a smaller buffer.
    ASSERT_GE(gpu->data.size(), 4u);
    EXPECT_EQ(gpu->data[0], 200); // the checker's first cell
    EXPECT_EQ(gpu->data[2], 0);
    EXPECT_EQ(system.GetFencesInFlight(), 0);
}

TEST_F(SubstanceSystemTest, ASecondRequestMergesIntoTheQueuedOneAndReleasesItsCount)
{
    ProceduralMaterial* material = Make("Bricks", 1);
    SubstanceSystem& system = *GetSubstanceSystem();
    // The load-time generation has to be finished first. Otherwise the material would have no
    // handle yet, and its own first request would mix with the two made below.
    system.WaitForCompletion();
    ASSERT_NE(material->GetRuntimeHandle(), nullptr);

    material->RebuildTexturesAsync();
    material->RebuildTexturesAsync();
    // Each request takes a count and merging gives one back, so two requests leave 1. If the
    // merged request kept its count, the final wait would leave 1 and the material would look busy
    // for good.
    EXPECT_EQ(material->GetPendingGenerations(), 1) << "the second request merged";
    int generations = 0;
    // No Update has run since the requests, so they are still in the queue and can be counted
    // there. The comparison adds 1 for a generation message and 0 for any other.
    for (const SubstanceMessage& message : system.GetRequestQueue())
        generations += message.kind == kSubstanceGenerate;
    EXPECT_EQ(generations, 1);
    system.WaitForCompletion();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
}

// With no input changed and every texture holding its image, the worker
// computes nothing and only releases the request.
TEST_F(SubstanceSystemTest, ARequestWithNothingChangedComputesNothingAndReleasesItsCount)
{
    ProceduralMaterial* material = Make("Bricks", 1);
    SubstanceSystem& system = *GetSubstanceSystem();
    system.WaitForCompletion();
    ASSERT_EQ(TextureOf(*material)->GetInfo().state, 4);
    // Both upload calls are summed, so the check holds whichever of the two the integration uses.
    auto uploadCount = [&] { return Device().CountCalls("UploadTexture2D") + Device().CountCalls("UploadTextureSubData2D"); };
    const int uploads = uploadCount();
    // Without this, the comparison of upload counts further down would also pass if nothing had
    // been uploaded at load.
    ASSERT_GT(uploads, 0);

    material->RebuildTexturesAsync();
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    system.WaitForCompletion();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_EQ(uploadCount(), uploads);

    // A changed input computes again what it alters.
    material->GetData().inputs[1].alteredTexturesUID = {20};
    material->SetInputValueByName("$randomseed", SubstanceValue{{5, 0, 0, 0}, 0});
    material->RebuildTexturesAsync();
    system.WaitForCompletion();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_GT(uploadCount(), uploads);
}

TEST_F(SubstanceSystemTest, OutputsForADestroyedMaterialAreFreedAndTheirCountReleased)
{
    ProceduralMaterial* material = Make("Bricks", 1);
    SubstanceSystem& system = *GetSubstanceSystem();
    // Packing, then generation: the outputs are posted but not integrated.
    Frame();
    // The second update applies the packing result and hands over the generation. Its outputs are
    // now posted, and the next update would integrate them, so the material is destroyed in
    // exactly that gap.
    Frame();
    ASSERT_TRUE(system.IsWorkerIdle());
    // The ID is copied out first because the material, and its texture list with it, is gone after
    // the next line.
    const InstanceID texture = material->GetTextures()[0];
    DestroySingleObject(material);
    system.WaitForCompletion();
    EXPECT_EQ(system.GetPendingOutputCount(), 0);
    EXPECT_EQ(system.GetCompletedMaterialCount(), 0u);
    // The texture is an object of its own and outlives the material. State 1 is what these tests
    // see on a texture that has not received a generated image; 4 is what they see once it has.
    ProceduralTexture* left = dynamic_cast<ProceduralTexture*>(FindObjectInMap(texture));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetInfo().state, 1) << "nothing was uploaded for a material that is gone";
}

// Pins the limit of 40 materials integrated in one frame. With 41 waiting, the third frame
// finishes 40 and leaves 1, and the fourth finishes that one. A change to the limit has to change
// the number of materials and the expected counts together.
TEST_F(SubstanceSystemTest, FortyOneWaitingMaterialsAreIntegratedOverTwoFrames)
{
    std::vector<ProceduralMaterial*> materials;
    for (int i = 0; i < 41; ++i)
        materials.push_back(Make("Bricks", 1));
    SubstanceSystem& system = *GetSubstanceSystem();
    Frame(); // packing request handed over; the worker packs
    Frame(); // packed records applied, generations handed over
    Frame(); // every output arrives: 40 materials integrated
    EXPECT_EQ(system.GetCompletedMaterialCount(), 1u);
    int done = 0;
    // Counts finished materials without saying which one is left over, so the test does not depend
    // on the order of integration.
    for (ProceduralMaterial* material : materials)
        done += material->GetPendingGenerations() == 0;
    EXPECT_EQ(done, 40);
    EXPECT_EQ(system.GetFencesInFlight(), 0) << "outputs are still pending: no fence yet";
    Frame();
    EXPECT_EQ(system.GetCompletedMaterialCount(), 0u);
    for (ProceduralMaterial* material : materials)
        EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_EQ(system.GetFencesInFlight(), 1) << "the frame that integrated the last output asks for a fence";
    system.WaitForCompletion();
    EXPECT_EQ(system.GetFencesInFlight(), 0);
}

TEST_F(SubstanceSystemTest, BakedMaterialsAndLazyMaterialsAreNotGeneratedAtLoad)
{
    // Loading behaviour 3 while the game plays: uploaded at load, never packed.
    ProceduralMaterial* baked = Make("Bricks", 3);
    EXPECT_EQ(baked->GetPendingGenerations(), 0);
    // Behaviour 0: not generated at load.
    ProceduralMaterial* lazy = Make("Wood", 0);
    SubstanceSystem& system = *GetSubstanceSystem();
    // The wait gives any queued work the chance to finish, so state 1 below means that nothing was
    // requested, not that a result is still on its way.
    system.WaitForCompletion();
    EXPECT_EQ(TextureOf(*baked)->GetInfo().state, 1);
    EXPECT_EQ(TextureOf(*lazy)->GetInfo().state, 1);
    // An explicit rebuild generates the lazy one after packing.
    lazy->RebuildTextures();
    system.WaitForCompletion();
    EXPECT_EQ(lazy->GetPendingGenerations(), 0);
    ProceduralTexture* rebuilt = TextureOf(*lazy);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetInfo().state, 4);
    // Wood's size of 2 gives a width of 4.
    EXPECT_EQ(rebuilt->GetDataWidth(), 4);
}

TEST_F(SubstanceSystemTest, TimeAnimationRegeneratesAtItsRate)
{
    ProceduralMaterial* material = Make("Wood", 1, false);
    // The flag and the rate are set before initialisation, and the system already counts the
    // material as animated straight after it, before any update.
    material->GetData().flags |= kProceduralAnimated;
    material->SetAnimationUpdateRate(100);
    material->InitializeAfterLoad(kAwakeFromLoad);
    SubstanceSystem& system = *GetSubstanceSystem();
    EXPECT_EQ(system.GetAnimatedMaterialCount(), 1u);
    system.WaitForCompletion();
    // Within the rate nothing is requested; past it "$time" is set and a
    // generation queued.
    system.Update(false, 0.05f);
    // The rate of 100 acts as milliseconds against a time in seconds: 0.05 is still inside the
    // interval, and 0.2 is past it.
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    system.Update(false, 0.2f);
    // The time passed to Update is a point in time, not a step: after calls with 0.05 and 0.2 the
    // input holds 0.2 and not 0.25. The exact comparison works because the value is stored
    // unchanged.
    EXPECT_EQ(material->GetData().FindInput("$time")->value.scalar[0], 0.2f);
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    system.WaitForCompletion();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    DestroySingleObject(material);
    // This update runs after its animated material has been destroyed, so it must cope with the
    // material being gone, and the count must be 0 afterwards.
    system.Update(false, 0.5f);
    EXPECT_EQ(system.GetAnimatedMaterialCount(), 0u);
}

TEST_F(SubstanceSystemTest, ChangingAFixedSeedDropsTheLinkAndPacksAgain)
{
    ProceduralMaterial* material = Make("Bricks", 1, false);
    // Has to be set before initialisation, so that the material is packed with its size and seed
    // held constant. That is what makes a later change of seed invalidate the link.
    material->GetData().flags |= kProceduralConstSizeAndSeed;
    material->InitializeAfterLoad(kAwakeFromLoad);
    SubstanceSystem& system = *GetSubstanceSystem();
    system.WaitForCompletion();
    ASSERT_NE(material->GetRuntimeHandle(), nullptr);
    SubstanceValue seed;
    seed.scalar[0] = 5;
    material->SetInputValueByName("$randomseed", seed);
    // The linked data was built around the old seed and cannot serve the new one. The material
    // drops its handle, loses the flag so that later changes are ordinary ones, and asks to be
    // packed again.
    EXPECT_EQ(material->GetRuntimeHandle(), nullptr);
    EXPECT_FALSE(material->GetData().flags & kProceduralConstSizeAndSeed);
    int packs = 0;
    // The queue is read before any Update, while the new packing request is still in it. Exactly
    // one is expected, because setting the value must not queue a second.
    for (const SubstanceMessage& message : system.GetRequestQueue())
        packs += message.kind == kSubstanceAddToPackList;
    EXPECT_EQ(packs, 1);
}

TEST_F(SubstanceSystemTest, CloningCopiesTheSettingsAndAFrozenMaterialRefuses)
{
    ProceduralMaterial* material = Make("Bricks", 1);
    GetSubstanceSystem()->WaitForCompletion();
    ProceduralMaterial* clone = material->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTextures(), material->GetTextures()) << "shared until its first generation";
    EXPECT_EQ(clone->GetData().inputs.size(), material->GetData().inputs.size());
    // The handle is not shared as the textures are: the clone has to be packed before it can
    // generate.
    EXPECT_EQ(clone->GetRuntimeHandle(), nullptr);
    EXPECT_TRUE(clone->GetData().flags & kProceduralRecreateTextures);
    EXPECT_TRUE(clone->GetData().flags & kProceduralKeepLinkedAssembly);
    // Its first request recreates its textures and packs it.
    clone->RebuildTexturesAsync();
    GetSubstanceSystem()->WaitForCompletion();
    // Had the clone kept the shared list, its generation would have written into the original's
    // textures.
    EXPECT_NE(clone->GetTextures(), material->GetTextures());
    EXPECT_EQ(TextureOf(*clone)->GetInfo().state, 4);

    material->GetData().flags |= kProceduralFrozen;
    // Capturing starts here, so messages from the earlier generations are not in the count.
    LogCapture log;
    EXPECT_EQ(material->Clone(), nullptr);
    EXPECT_EQ(log.CountContaining(
                  "ProceduralMaterial Bricks has been frozen with FreezeAndReleaseSourceData() and Clone() cannot be used anymore."),
              1u);
}

// Covers both causes apart: the first material has neither textures nor a package, the second has
// a texture but package 0. The third shows that a missing package is no fault for loading
// behaviour 3.
TEST_F(SubstanceSystemTest, AMaterialWithoutTexturesOrPackageIsBrokenAndNeverQueued)
{
    auto* bare = static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    bare->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_TRUE(bare->IsBroken());
    ProceduralMaterial* orphan = Make("Bricks", 1, false);
    orphan->SetPackage(0);
    orphan->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_TRUE(orphan->IsBroken());
    EXPECT_EQ(orphan->GetPendingGenerations(), 0);
    // Baked materials need no package.
    ProceduralMaterial* baked = Make("Bricks", 3, false);
    baked->SetPackage(0);
    baked->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_FALSE(baked->IsBroken());
    // Some messages carry no record, so they are compared as 0 instead of being read through a
    // null pointer.
    for (const SubstanceMessage& message : GetSubstanceSystem()->GetRequestQueue())
        EXPECT_NE(message.record != nullptr ? message.record->materialInstanceID : 0, orphan->GetInstanceID());
}

TEST_F(SubstanceSystemTest, WithoutASystemCallersDoNothing)
{
    // From here on GetSubstanceSystem has nothing to give, so loading and rebuilding must both get
    // by without it. No count may be taken, since nobody would be there to release it.
    DestroySubstanceSystem();
    ProceduralMaterial* material = Make("Bricks", 1);
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    material->RebuildTexturesAsync();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_EQ(TextureOf(*material)->GetInfo().state, 1);
    CreateSubstanceSystem(); // for TearDown
}

TEST_F(SubstanceSystemTest, AnUnreadableInputTextureGivesARedImageAndOneErrorNamingTheMaterial)
{
    ProceduralMaterial* material = MakePhotoOfUnreadableTexture();
    // Starts before initialisation, so the error is counted whether it is raised while queueing or
    // during the generation.
    LogCapture log;
    material->InitializeAfterLoad(kAwakeFromLoad);
    GetSubstanceSystem()->WaitForCompletion();
    EXPECT_EQ(log.CountContaining("ProceduralMaterial(Photo): Unexpected error (Texture input is not in RAM), try a reimport"), 1u);
    ProceduralTexture* output = TextureOf(*material);
    ASSERT_EQ(output->GetInfo().state, 4) << "generation went on with the red image";
    const FakeTexture* gpu = Device().FindTexture(output->GetTextureID());
    ASSERT_NE(gpu, nullptr);
    ASSERT_GE(gpu->data.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(gpu->data.begin(), gpu->data.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// A material gone while a generation of it was on the worker: the worker
// still registers it for its image inputs, after the material let go of its
// link. The linked data then goes with the generation's record, and
// nothing registered on it may stay for linked data made later (which can
// come at the same address).
TEST_F(SubstanceSystemTest, NothingStaysRegisteredForTheLinkOfAMaterialThatWentDuringItsGeneration)
{
    ProceduralMaterial* material = MakePhotoOfUnreadableTexture();
    LogCapture log; // the source is not readable: a red image and one error
    material->InitializeAfterLoad(kAwakeFromLoad);
    SubstanceSystem& system = *GetSubstanceSystem();
    system.WaitForCompletion();
    // One handle is registered after the first generation. This makes the zero checked after the
    // destruction a real change.
    ASSERT_EQ(system.GetRegisteredHandleCount(), 1u);

    // The next generation is on the worker when the material goes.
    system.SetWorkerPaused(true);
    material->RebuildTexturesAsync();
    system.Update();
    ASSERT_FALSE(system.IsWorkerIdle());
    DestroySingleObject(material);
    // The destruction removes the registration at once, without waiting for the worker. The second
    // check, after the worker has run on, is the one that catches a registration made again by the
    // running generation.
    EXPECT_EQ(system.GetRegisteredHandleCount(), 0u);
    system.SetWorkerPaused(false);
    system.WaitForCompletion();
    EXPECT_EQ(system.GetRegisteredHandleCount(), 0u);
}

namespace
{
// Writes the material's fields with no type information. The reference is not const because
// writing can change the material: an empty prototype name is filled in with the material's name.
std::vector<uint8_t> WriteMaterial(ProceduralMaterial& material)
{
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer transfer;
    transfer.Begin(cache);
    material.TransferWrite(transfer);
    transfer.End();
    // The length is final after End, so the buffer is sized here and not earlier.
    std::vector<uint8_t> bytes(size_t(cache.GetLength()));
    cache.CopyTo(bytes.data());
    return bytes;
}

// The fast read trusts the bytes to follow the current field layout exactly, so it suits the
// output of WriteMaterial. Bytes with a field cut out have to go through SafeReadMaterial.
void ReadMaterial(const std::vector<uint8_t>& bytes, ProceduralMaterial& material)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    ReadTransfer transfer;
    transfer.Begin(cache, 0, bytes.size());
    material.TransferRead(transfer);
    transfer.End();
}
} // namespace

TEST_F(SubstanceSystemTest, TheStoredFormKeepsInputsAndTexturesAndMarksEverythingForTheNextGeneration)
{
    ProceduralMaterial* source = Make("Bricks", 4, false);
    ProceduralMaterialData& data = source->GetData();
    data.prototypeName.clear(); // an empty prototype takes the material's name
    data.flags = kProceduralCacheBypassed | kProceduralReadable;
    data.inputs[1].alteredTexturesUID = {20, 21};
    data.inputs[1].enumValues = {SubstanceEnumItem{3, "three"}};
    // The two bits fare differently: the clamp is kept, while the hint request is dropped and a
    // must-apply bit is added on reading. That is why the flags checked below are not the ones set
    // here.
    data.inputs[1].flags = kInputHintRequested | kInputClamp;
    data.hash.hashData.bytes[5] = 0x5a;
    source->SetAnimationUpdateRate(7);
    const std::vector<uint8_t> bytes = WriteMaterial(*source);
    // The write itself put the name in, so the source has changed too and not just the stored
    // bytes.
    EXPECT_EQ(source->GetData().prototypeName, "Bricks");

    auto* loaded = static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    ReadMaterial(bytes, *loaded);
    const ProceduralMaterialData& read = loaded->GetData();
    EXPECT_EQ(loaded->GetTextures(), source->GetTextures());
    EXPECT_EQ(loaded->GetPackage(), source->GetPackage());
    EXPECT_EQ(read.loadingBehavior, 4);
    EXPECT_EQ(read.prototypeName, "Bricks");
    EXPECT_EQ(loaded->GetAnimationUpdateRate(), 7);
    EXPECT_EQ(read.hash.hashData.bytes[5], 0x5a);
    ASSERT_EQ(read.inputs.size(), 2u);
    EXPECT_EQ(read.inputs[1].alteredTexturesUID, (std::set<uint32_t>{20, 21}));
    ASSERT_EQ(read.inputs[1].enumValues.size(), 1u);
    EXPECT_EQ(read.inputs[1].enumValues[0].text, "three");
    EXPECT_EQ(read.inputs[1].value.scalar[0], data.inputs[1].value.scalar[0]);
    // Every read asks for a full generation; the cache bypass does not survive.
    EXPECT_EQ(read.inputs[1].flags, uint32_t(kInputClamp | kInputMustApply));
    EXPECT_TRUE(read.flags & kProceduralApplyEverything);
    EXPECT_TRUE(read.flags & kProceduralReadable);
    EXPECT_FALSE(read.flags & kProceduralCacheBypassed);
}


namespace
{
// Reads through a tree that describes the bytes. The two have to agree: a field removed from one
// must be removed from the other, or what follows is read from the wrong place.
void SafeReadMaterial(const std::vector<uint8_t>& bytes, const TypeTree& tree, ProceduralMaterial& material)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, tree, 0, bytes.size());
    material.TransferSafeRead(transfer);
    transfer.End();
}

// Removes a field of the root, with everything under it, from a stored tree.
void EraseRootField(TypeTree& tree, const char* name)
{
    const int node = tree.FindChildByPath(0, name);
    // A failed ASSERT leaves this helper and not the calling test, which goes on with the tree
    // unchanged.
    ASSERT_NE(node, TypeTree::kNone) << name;
    auto& nodes = tree.GetNodes();
    // Nodes lie in depth-first order, so a field's subtree is the run of deeper nodes right after
    // it. For levels 1, 2, 2, 1 starting at the first node, the loop stops at the second 1 and
    // three nodes are removed.
    size_t end = size_t(node) + 1;
    while (end < nodes.size() && nodes[end].m_Level > nodes[size_t(node)].m_Level)
        ++end;
    nodes.erase(nodes.begin() + node, nodes.begin() + static_cast<long>(end));
}

// Copies four bytes in the machine's own byte order. The copy avoids an unaligned read, since the
// offset can be any number; the caller must make sure that four bytes follow it.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}
} // namespace

// A material of two textures and inputs with labels and enumeration texts,
// read through its own type tree, gives what the fast read gives.
TEST_F(SubstanceSystemTest, TheTypeCheckedReadOfTheStoredFormAgreesWithTheFastRead)
{
    ProceduralMaterial* source = Make("Bricks", 4, false);
    // The second Wood material serves as a source for one more texture, so the stored list has two
    // entries and a wrong element size would show.
    source->GetTextures().push_back(Make("Wood", 4, false)->GetTextures()[0]);
    ProceduralMaterialData& data = source->GetData();
    data.flags = kProceduralReadable | kProceduralAnimated;
    data.inputs[0].label = "Size";
    data.inputs[0].group = "Out";
    // Texts of 3 and 10 characters make a wrong length or padding step shift everything read after
    // them.
    data.inputs[1].enumValues = {SubstanceEnumItem{1, "one"}, SubstanceEnumItem{22, "twenty-two"}};
    data.inputs[1].componentLabels = {"x"};
    data.hash.hashData.bytes[15] = 0xa7;
    source->SetAnimationUpdateRate(33);
    TypeTree tree;
    // Generated with the same options that SafeReadMaterial passes to its transfer, so the tree
    // matches the way the bytes are read.
    GenerateTypeTree(*source, 0, tree, kNoTransferOptions);
    const std::vector<uint8_t> bytes = WriteMaterial(*source);

    auto* fast = static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    auto* safe = static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    ReadMaterial(bytes, *fast);
    SafeReadMaterial(bytes, tree, *safe);
    for (ProceduralMaterial* read : {fast, safe})
    {
        SCOPED_TRACE(read == fast ? "fast" : "type-checked");
        EXPECT_EQ(read->GetTextures(), source->GetTextures());
        EXPECT_EQ(read->GetPackage(), source->GetPackage());
        EXPECT_EQ(read->GetLoadingBehavior(), 4);
        // Reading adds the apply-everything bits, as the test above shows, so they are masked out
        // before the comparison with what was stored.
        EXPECT_EQ(read->GetData().flags & ~uint32_t(kProceduralApplyEverything), data.flags);
        ASSERT_EQ(read->GetData().inputs.size(), 2u);
        EXPECT_EQ(read->GetData().inputs[0].name, "$outputsize");
        EXPECT_EQ(read->GetData().inputs[0].label, "Size");
        EXPECT_EQ(read->GetData().inputs[0].group, "Out");
        ASSERT_EQ(read->GetData().inputs[1].enumValues.size(), 2u);
        EXPECT_EQ(read->GetData().inputs[1].enumValues[1].value, 22);
        EXPECT_EQ(read->GetData().inputs[1].enumValues[1].text, "twenty-two");
        EXPECT_EQ(read->GetData().inputs[1].componentLabels, std::vector<std::string>{"x"});
        EXPECT_EQ(read->GetData().prototypeName, "Bricks");
        EXPECT_EQ(read->GetAnimationUpdateRate(), 33);
        EXPECT_EQ(read->GetData().hash.hashData.bytes[15], 0xa7);
    }
}

// Older stored forms, cut out of the current one: a single size before
// version 3, no mipmap switch, no stored loading behaviour.
TEST_F(SubstanceSystemTest, OlderStoredFormsReadIntoTheCurrentFields)
{
    // One stored form with the values expected after reading it. The name is more than a label:
    // its beginning selects which fields are cut out below, and a name that matches neither prefix
    // takes the loading behaviour case.
    struct Case
    {
        const char* name;
        uint32_t storedFlags;
        int expectedWidth, expectedHeight;
        int expectedBehavior;
    };
    // When the loading behaviour is missing it comes from the old flag bit: set gives 1, clear
    // gives 0. In the other rows the stored 4 is kept. The size 9 is what these materials hold
    // without being given one, so 64 can come from the rewritten field alone.
    const Case cases[] = {
        {"version 2: one size for both", 0, 64, 64, 4},
        {"no mipmap switch: on", 0, 9, 9, 4},
        {"no loading behaviour, generate-at-load bit", kProceduralLegacyGenerateAtLoad | kProceduralReadable, 9, 9, 1},
        {"no loading behaviour, bit clear", kProceduralReadable, 9, 9, 0},
    };
    const std::string plainName = "Bricks";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProceduralMaterial* source = Make("Bricks", 4, false);
        source->GetData().flags = c.storedFlags;
        TypeTree tree;
        GenerateTypeTree(*source, 0, tree, kNoTransferOptions);
        std::vector<uint8_t> bytes = WriteMaterial(*source);

        // The material part ends where the sizes start.
        auto* plain = static_cast<Material*>(ProduceObject(kClassMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        plain->SetName(plainName.c_str());
        BlockMemoryCacheWriter plainCache(kMemTempAlloc);
        WriteTransfer plainWrite;
        plainWrite.Begin(plainCache);
        plain->TransferWrite(plainWrite);
        plainWrite.End();
        const size_t sizesAt = size_t(plainCache.GetLength());
        // Three words for width, height and the mipmap switch take 12 bytes, the texture count
        // takes 4 and each texture reference 12. With one texture the flags start 28 bytes after
        // the sizes, and the loading behaviour follows 4 bytes later.
        const size_t flagsAt = sizesAt + 12 + 4 + 12 * source->GetTextures().size();
        // These three checks confirm the computed offsets against known values before any bytes
        // are cut. If the stored layout changes, the test stops here and does not cut in the wrong
        // place.
        ASSERT_EQ(WordAt(bytes, sizesAt), 9u);
        ASSERT_EQ(WordAt(bytes, flagsAt), c.storedFlags);
        ASSERT_EQ(WordAt(bytes, flagsAt + 4), 4u);

        // The reader starts from a material whose mipmap switch is off.
        auto* read = static_cast<ProceduralMaterial*>(ProduceObject(kClassProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        std::vector<uint8_t> withoutMipmaps = bytes;
        // With the switch turned off beforehand, finding it on at the end proves that the
        // type-checked read set it, and did not merely leave an old value alone.
        withoutMipmaps[sizesAt + 8] = 0;
        ReadMaterial(withoutMipmaps, *read);
        ASSERT_FALSE(read->GetGenerateMipmaps());

        const std::string name = c.name;
        if (name.starts_with("version 2"))
        {
            // The tree gets the old field name and version, and the bytes lose the same two
            // fields: 8 bytes, for height and the switch. The remaining word is then overwritten
            // with 64, which has to come out as both width and height.
            tree.SetFieldName(tree.FindChildByPath(0, "m_Width"), "m_MaximumSize");
            EraseRootField(tree, "m_Height");
            EraseRootField(tree, "m_GenerateMipmaps");
            tree.NodeAt(0).m_Version = 2;
            bytes.erase(bytes.begin() + static_cast<long>(sizesAt + 4), bytes.begin() + static_cast<long>(sizesAt + 12));
            const uint32_t maximum = 64;
            std::memcpy(bytes.data() + sizesAt, &maximum, 4);
        }
        else if (name.starts_with("no mipmap"))
        {
            EraseRootField(tree, "m_GenerateMipmaps");
            // The switch is cut as 4 bytes, the whole space it takes up in the stored form, so
            // that the texture count moves up to where the size fields now end.
            bytes.erase(bytes.begin() + static_cast<long>(sizesAt + 8), bytes.begin() + static_cast<long>(sizesAt + 12));
        }
        else
        {
            EraseRootField(tree, "m_LoadingBehavior");
            bytes.erase(bytes.begin() + static_cast<long>(flagsAt + 4), bytes.begin() + static_cast<long>(flagsAt + 8));
        }

        // Reads into the material prepared above, so a field missing from the tree shows whether
        // it gets a default or keeps its earlier value.
        SafeReadMaterial(bytes, tree, *read);
        EXPECT_EQ(read->GetWidth(), c.expectedWidth);
        EXPECT_EQ(read->GetHeight(), c.expectedHeight);
        EXPECT_TRUE(read->GetGenerateMipmaps());
        EXPECT_EQ(read->GetLoadingBehavior(), c.expectedBehavior);
        EXPECT_EQ(read->GetData().flags & kProceduralLegacyGenerateAtLoad, 0u) << "the old bit is cleared on read";
        EXPECT_EQ(read->GetData().flags & kProceduralReadable, c.storedFlags & kProceduralReadable);
        // What follows the cut is where it belongs.
        EXPECT_EQ(read->GetTextures(), source->GetTextures());
        EXPECT_EQ(read->GetPackage(), source->GetPackage());
        ASSERT_EQ(read->GetData().inputs.size(), 2u);
        EXPECT_EQ(read->GetData().inputs[1].name, "$randomseed");
        EXPECT_EQ(read->GetData().prototypeName, "Bricks");
        // Never set in this test, so 42 is the rate a new material starts with. It is a useful
        // last check, because a wrong shift earlier in the bytes would disturb it.
        EXPECT_EQ(read->GetAnimationUpdateRate(), 42);
    }
}

TEST(SubstanceBudget, LevelsGiveTheByteBudgetAndTheModeTheFullCores)
{
    constexpr uint64_t kMB = 1024 * 1024;
    // Levels 0, 1 and 2 give 64, 128 and 256 MB, and level 3 gives 0. Level 4 gives 64 MB while
    // generating and 1 byte otherwise, and -1 gives 1 byte in its idle row. Mode 0 fills 32 cores
    // and mode 1 a single one. Mode 2 takes half the processors, rounded down, but at least 1 and
    // at most 32: 8 gives 4, 3 gives 1, 1 gives 1 and 80 gives 32.
    const struct
    {
        int mode, processors, level;
        bool generating;
        uint64_t bytes;
        int fullCores;
    } kCases[] = {
        {0, 8, 0, true, 64 * kMB, 32},  {0, 8, 1, true, 128 * kMB, 32}, {0, 8, 2, false, 256 * kMB, 32},
        {0, 8, 3, true, 0, 32},         {0, 8, 4, false, 1, 32},         {0, 8, 4, true, 64 * kMB, 32},
        {0, 8, -1, false, 1, 32},       {1, 8, 0, true, 64 * kMB, 1},    {2, 8, 4, false, 1, 4},
        {2, 1, 0, true, 64 * kMB, 1},   {2, 3, 0, true, 64 * kMB, 1},    {2, 80, 0, true, 64 * kMB, 32},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " processors " << c.processors << " level " << c.level);
        const ProceduralKit::Budget budget = MakeSubstanceBudget(c.mode, c.processors, c.level, c.generating);
        EXPECT_EQ(budget.bytes, c.bytes);
        // Checks the whole array, so entries past the full cores must hold exactly 1 and cannot be
        // left at some other value.
        for (int core = 0; core < 32; ++core)
            EXPECT_EQ(budget.cores[core], core < c.fullCores ? 9 : 1) << core;
    }
}

// Each computation takes the generating budget from whoever held it; the
// flush after a load-time generation puts the handle back to 1 byte.
TEST_F(SubstanceSystemTest, AComputationTakesTheGeneratingBudgetAndTheFlushGivesItBack)
{
    // 64 times 1024 times 1024, the bytes that level 4 gives while generating.
    constexpr uint64_t kGenerating = 67108864;
    SubstanceSystem& system = *GetSubstanceSystem();
    ProceduralMaterial* bricks = Make("Bricks", 1);
    system.WaitForCompletion();
    ASSERT_NE(bricks->GetRuntimeHandle(), nullptr);
    // A reference into the handle, not a copy, so the later checks see the budget change. It stays
    // usable because the material keeps the same handle throughout the test.
    const ProceduralKit::Budget& bricksBudget = bricks->GetRuntimeHandle()->GetBudget();
    EXPECT_EQ(bricksBudget.bytes, 1u);
    // Built from the processor count of the machine running the test, so the expected cores are
    // right on any machine.
    const ProceduralKit::Budget expectedCores = MakeSubstanceBudget(2, GetProcessorCount(), 4, false);
    EXPECT_EQ(std::vector<uint8_t>(bricksBudget.cores, bricksBudget.cores + 32),
              std::vector<uint8_t>(expectedCores.cores, expectedCores.cores + 32));

    // No input has changed since the load, yet the rebuild takes the generating budget. Unlike the
    // load, it is not followed by a flush, so the budget is still held after the wait.
    bricks->RebuildTexturesAsync();
    system.WaitForCompletion();
    EXPECT_EQ(bricksBudget.bytes, kGenerating);

    ProceduralMaterial* wood = Make("Wood", 1);
    system.WaitForCompletion();
    ASSERT_NE(wood->GetRuntimeHandle(), nullptr);
    // The two materials were packed in separate runs and must not share a handle; with a shared
    // one, the budget could not be seen to move between them.
    ASSERT_NE(wood->GetRuntimeHandle(), bricks->GetRuntimeHandle());
    const ProceduralKit::Budget& woodBudget = wood->GetRuntimeHandle()->GetBudget();
    EXPECT_EQ(bricksBudget.bytes, 1u) << "the holder went idle when another handle computed";
    EXPECT_EQ(woodBudget.bytes, 1u) << "flushed after its load-time generation";

    // Ownership now passes to Wood and back to Bricks. At each step the one that computed last
    // holds 64 MB, and at the end the other has fallen back to 1 byte.
    wood->RebuildTexturesAsync();
    system.WaitForCompletion();
    EXPECT_EQ(woodBudget.bytes, kGenerating);
    bricks->RebuildTexturesAsync();
    system.WaitForCompletion();
    EXPECT_EQ(bricksBudget.bytes, kGenerating);
    EXPECT_EQ(woodBudget.bytes, 1u);
}

TEST_F(SubstanceSystemTest, AHandleDroppedWhileTheWorkerRunsIsReleasedByTheWorker)
{
    SubstanceSystem& system = *GetSubstanceSystem();
    // Packed in separate runs, so each has a handle of its own.
    ProceduralMaterial* bricks = Make("Bricks", 1);
    system.WaitForCompletion();
    ProceduralMaterial* wood = Make("Wood", 1);
    system.WaitForCompletion();
    // Kept for comparing identity. After the material is destroyed, the handle is reached through
    // the release message that holds it.
    const ProceduralKit::Runtime* handle = bricks->GetRuntimeHandle();
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle, wood->GetRuntimeHandle());

    system.SetWorkerPaused(true);
    wood->RebuildTexturesAsync();
    system.Update();
    ASSERT_FALSE(system.IsWorkerIdle());
    // The worker is busy with Wood's generation, so the handle of Bricks cannot be released on the
    // spot. It goes into the queue as a message, to be released in turn with the worker's other
    // work.
    DestroySingleObject(bricks);
    int releases = 0;
    for (const SubstanceMessage& message : system.GetRequestQueue())
        if (message.kind == kSubstanceReleaseHandle)
        {
            ++releases;
            EXPECT_EQ(message.runtime.get(), handle);
        }
    // Exactly one message: none would mean that the handle was released beside a running worker,
    // and two that it was released twice.
    EXPECT_EQ(releases, 1);
    system.SetWorkerPaused(false);
    system.WaitForCompletion();
    EXPECT_TRUE(system.GetRequestQueue().empty());
    // The release message counts as pending until it has been dealt with, so an empty queue alone
    // would not show that the worker is done with it.
    EXPECT_EQ(system.GetPendingMessageCount(), 0);

    // With the worker idle the handle is released at once.
    DestroySingleObject(wood);
    EXPECT_TRUE(system.GetRequestQueue().empty());
    EXPECT_EQ(system.GetPendingMessageCount(), 0);
}
