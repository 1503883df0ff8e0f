// Cube blending and convolution, and a halo, drawn on Mesa's OpenGL ES with
// the built-in hidden shaders; cube faces and mips, and the back buffer, read
// back.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/ReflectionCubemap.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/Meshes/Tests/MeshMesaPrograms.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture.h"
#include "tools/DataBuilder/BuiltinShadersProbes.h"

namespace
{
// The hidden materials as programs of the built-in shaders, bound by the
// camera rendering services' pass call.
struct ProbesMesaPrograms
{
    MeshMesaPrograms programs;
    std::map<InstanceID, int> keys; // material -> program key
    // Only these three shader names get a material; MakeProgramMaterial returns null for others.
    std::map<std::string, std::string> files = {{"Hidden/CubeBlend", "Internal-CubeBlend.shader"},
                                                {"Hidden/CubeCopy", "Internal-CubeCopy.shader"},
                                                {"Hidden/CubeBlur", "Internal-CubeBlur.shader"}};
};
// The service callbacks have no context argument, so they reach the current fixture's programs
// through this pointer. It is set in SetUp and cleared in TearDown.
ProbesMesaPrograms* g_Programs = nullptr;

// The returned object is really a RenderTexture, used only for its instance ID: SetProgramPass
// looks that ID up to find the program to bind. An unknown shader name or a missing built-in gives
// null.
Object* MakeProgramMaterial(const char* shader)
{
    auto file = g_Programs->files.find(shader);
    if (file == g_Programs->files.end())
        return nullptr;
    std::string script;
    const char* glsl = nullptr;
    if (!GetProbesBuiltinShader(file->second.c_str(), script, glsl))
        return nullptr;
    Object* material = ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault);
    // Taken before the new entry is inserted, so the keys run 0, 1, 2. Entries are not erased,
    // which keeps the keys unique.
    const int key = int(g_Programs->keys.size());
    g_Programs->keys[material->GetInstanceID()] = key;
    EXPECT_TRUE(g_Programs->programs.Add(key, glsl)) << shader;
    return material;
}

// The pass index and the context are ignored, since each material has one program. A material that
// was not made above fails the lookup, and the call returns false without touching the iterator.
bool SetProgramPass(InstanceID material, int, ShaderPassContext&, ChannelAssigns& channels)
{
    auto it = g_Programs->keys.find(material);
    return it != g_Programs->keys.end() && g_Programs->programs.Bind(it->second, channels);
}

// Runs the cube functions on a real OpenGL ES device, with the camera rendering services pointed
// at the programs above. Tests make cubes with MakeCube, colour them with Fill and compare the
// results with ExpectFaceColor.
class ReflectionCubemapMesaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterTexturesClassCallbacks();
        InitializeAllClasses();
        m_GL = std::make_unique<MeshMesaDevice>();
        // A failure here leaves SetUp at once but TearDown still runs, so TearDown has to cope
        // with a device that is not open and with programs that were not made.
        ASSERT_TRUE(m_GL->IsOpen()) << m_GL->GetError();
        m_Programs = std::make_unique<ProbesMesaPrograms>();
        g_Programs = m_Programs.get();
        CameraRenderingServices& services = GetCameraRenderingServices();
        services.createMaterialForShader = &MakeProgramMaterial;
        services.setPass = &SetProgramPass;
        GetGfxDevice().BeginFrame();
        MeshMesaPrograms::SetNeutralStates();
    }
    // Textures and programs are released while the device still exists, and the classes and object
    // model go last because the objects depend on them.
    void TearDown() override
    {
        if (m_GL && m_GL->IsOpen())
        {
            EXPECT_EQ(0, m_GL->GetGLErrorCount());
            GetGfxDevice().EndFrame();
        }
        for (RenderTexture* texture : m_Textures)
            DeleteObject(texture);
        // A material remembered past this test would be missing from the next test's key map, and
        // SetProgramPass would refuse it.
        ForgetReflectionCubemapMaterials();
        GetCameraRenderingServices() = CameraRenderingServices{};
        // The programs belong to the device: they go first.
        m_Programs.reset();
        g_Programs = nullptr;
        m_GL.reset();
        CleanupRenderManager();
        CleanupAllClasses();
        CleanupObjectModelStatics();
    }
    // Makes a colour-only cube with a full mip chain, owned by m_Textures and deleted in TearDown.
    // The settings have to be complete before Create, which makes the texture from them.
    RenderTexture* MakeCube(int size)
    {
        RenderTexture* texture =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->SetWidth(size);
        texture->SetHeight(size);
        texture->SetDimension(kTexDimCube);
        texture->SetColorFormat(kRTFormatARGB32);
        texture->SetDepthFormat(kDepthFormatNone);
        texture->SetMipMap(true);
        // Mips are not filled in automatically, so a level holds just what a test or the function
        // under test wrote to it.
        texture->SetGenerateMips(false);
        texture->InitializeAfterLoad(kAwakeCreated);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded
        // and the test goes on.
        EXPECT_TRUE(texture->Create());
        m_Textures.push_back(texture);
        return texture;
    }
    // Counts the levels down to a single pixel: 16 gives 16, 8, 4, 2 and 1, so 5. A size of 0
    // gives 0.
    static int MipCount(int size)
    {
        int count = 0;
        while ((size >> count) > 0)
            ++count;
        return count;
    }
    // Clears the first mips levels of one face. The default of 99 is cut down to the cube's own
    // level count, so it means the whole chain; 1 touches only the top level. The last level
    // cleared stays the current target.
    void Fill(RenderTexture* cube, int face, const ColorRGBAf& color, int mips = 99)
    {
        for (int mip = 0; mip < std::min(mips, MipCount(cube->GetWidth())); ++mip)
        {
            RenderTexture::MakeCurrentTarget(cube, mip, face);
            const int size = cube->GetWidth() >> mip;
            GetGfxDevice().SetViewport(RectInt{0, 0, size, size});
            GetGfxDevice().Clear(kGfxClearColor, color, 1.0f, 0);
        }
    }
    // RGBA of pixel (x, y) of a face at a mip.
    std::vector<uint8_t> Read(RenderTexture* cube, int face, int mip)
    {
        RenderTexture::MakeCurrentTarget(cube, mip, face);
        const int size = cube->GetWidth() >> mip;
        std::vector<uint8_t> pixels = MeshMesaPrograms::ReadActiveTarget(size, size);
        // Leaves the cube as current target no longer than the read needs.
        RenderTexture::MakeCurrentTarget(nullptr);
        return pixels;
    }
    // Compares a grid of nine pixels: the corners, the edge middles and the centre, so 0, 8 and 15
    // each way at size 16. At size 1 all nine are the same pixel. Alpha is not compared.
    void ExpectFaceColor(RenderTexture* cube, int face, int mip, const uint8_t rgb[3], int tolerance)
    {
        const std::vector<uint8_t> pixels = Read(cube, face, mip);
        const int size = cube->GetWidth() >> mip;
        for (int y : {0, size / 2, size - 1})
            for (int x : {0, size / 2, size - 1})
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(pixels[(size_t(y) * size + x) * 4 + c], rgb[c], tolerance)
                        << "face " << face << " mip " << mip << " at " << x << "," << y << " channel " << c;
    }

    // Declared before m_Programs, so that even without the explicit resets in TearDown the
    // programs would be destroyed before their device.
    std::unique_ptr<MeshMesaDevice> m_GL;
    std::unique_ptr<ProbesMesaPrograms> m_Programs;
    std::vector<RenderTexture*> m_Textures;
};

// Six different colours, so a face copied to the wrong place shows. Their channels are 0 or 255,
// which 8-bit storage holds exactly.
const uint8_t kFaceColors[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

ColorRGBAf FaceColor(int face)
{
    return ColorRGBAf(kFaceColors[face][0] / 255.0f, kFaceColors[face][1] / 255.0f, kFaceColors[face][2] / 255.0f, 1.0f);
}

TEST_F(ReflectionCubemapMesaTest, CubeBlendCopiesEveryFaceAndMip)
{
    RenderTexture* source = MakeCube(16);
    RenderTexture* destination = MakeCube(16);
    for (int face = 0; face < 6; ++face)
    {
        Fill(source, face, FaceColor(face));
        // Grey differs from all the face colours, so a face or mip that the blend leaves out fails
        // the comparison.
        Fill(destination, face, ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    }
    // Both inputs are the same cube, so the mix equals the source and the blend acts as a plain
    // copy.
    ASSERT_TRUE(CubeBlend(source, source, destination, 1.0f));
    for (int face = 0; face < 6; ++face)
        for (int mip = 0; mip < MipCount(16); ++mip)
            ExpectFaceColor(destination, face, mip, kFaceColors[face], 1);
}

TEST_F(ReflectionCubemapMesaTest, CubeBlendClampsTheMix)
{
    RenderTexture* a = MakeCube(8);
    RenderTexture* b = MakeCube(8);
    RenderTexture* destination = MakeCube(8);
    for (int face = 0; face < 6; ++face)
    {
        Fill(a, face, ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
        Fill(b, face, ColorRGBAf(0.25f, 0.25f, 0.25f, 1.0f));
    }
    // Unclamped, 1.5 would reach 0.125; clamped it gives B.
    ASSERT_TRUE(CubeBlend(a, b, destination, 1.5f));
    // 0.25 * 255 is 63.75, stored as 64. The unclamped 0.125 would give about 32, far outside the
    // tolerance.
    const uint8_t quarter[3] = {64, 64, 64};
    for (int face = 0; face < 6; ++face)
        ExpectFaceColor(destination, face, 0, quarter, 1);
    ASSERT_TRUE(CubeBlend(a, b, destination, 0.5f));
    // Halfway between 0.5 and 0.25 is 0.375, or about 96. The destination still holds 64 from the
    // first blend, so a second blend that wrote nothing would fail. The tolerance is wider because
    // the inputs were already rounded when they were stored.
    const uint8_t between[3] = {96, 96, 96};
    ExpectFaceColor(destination, 3, 1, between, 2);
}

// Averaging a single colour gives that colour back whatever the weights, so each level can be
// checked against one value without knowing the filter.
TEST_F(ReflectionCubemapMesaTest, ConvolutionKeepsAUniformColourAtEveryMip)
{
    RenderTexture* source = MakeCube(16);
    RenderTexture* temp = MakeCube(16);
    const ColorRGBAf color(0.2f, 0.6f, 0.4f, 1.0f);
    // Only mip 0 holds the capture: every other level must come from the chain.
    for (int face = 0; face < 6; ++face)
    {
        // Black goes into all levels first, then the colour into the top one; a level that the
        // convolution misses stays black and fails.
        Fill(source, face, ColorRGBAf(0, 0, 0, 1));
        Fill(source, face, color, 1);
        Fill(temp, face, ColorRGBAf(0, 0, 0, 1));
    }
    // The work is spread over two calls on the same pair of cubes: the first returns 0, and the
    // second, which finishes it, returns 1. The result ends up in the source.
    EXPECT_EQ(ConvolveReflectionCubemap(source, temp, 63, 1, 1, false), 0);
    EXPECT_EQ(ConvolveReflectionCubemap(source, temp, 63, 2, -1, true), 1);
    EXPECT_EQ(source->GetFilterMode(), 2) << "trilinear once finished";
    // The colour in bytes: 0.2, 0.6 and 0.4 times 255.
    const uint8_t rgb[3] = {51, 153, 102};
    for (int face = 0; face < 6; ++face)
        for (int mip = 0; mip < MipCount(16); ++mip)
            ExpectFaceColor(source, face, mip, rgb, 2);
}
} // namespace


namespace
{
// Gives the setPass lambda below access to the device, since it captures nothing.
MeshMesaDevice* g_HaloGL = nullptr;

// Takes the camera fixture but swaps its recording device for a real one, so that the halo's
// pixels can be read back.
class HaloMesaTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        m_Device.reset(); // the Mesa device instead of the recording one
        m_GL = std::make_unique<MeshMesaDevice>();
        g_HaloGL = m_GL.get();
        CameraRenderingServices& services = GetCameraRenderingServices();
        // The halo only needs some object as its material; the program that draws it is the one
        // the test passes to BeginDraw.
        services.createMaterialForShader = [](const char*) -> Object* { return ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault); };
        // Accepts any material and pass, and reports the vertex channels of the device in use.
        services.setPass = [](InstanceID, int, ShaderPassContext&, ChannelAssigns& channels) {
            channels = g_HaloGL->GetChannels();
            return true;
        };
    }
    // The services go first, because the pass callback uses the device through g_HaloGL.
    void TearDown() override
    {
        GetCameraRenderingServices() = CameraRenderingServices{};
        g_HaloGL = nullptr;
        m_GL.reset();
        CameraTest::TearDown();
    }
    std::unique_ptr<MeshMesaDevice> m_GL;
};

TEST_F(HaloMesaTest, HaloIsBrightAtItsCentreAndStopsAtItsSize)
{
    ASSERT_TRUE(m_GL->IsOpen()) << m_GL->GetError();
    std::string script;
    const char* glsl = nullptr;
    ASSERT_TRUE(GetProbesBuiltinShader("Internal-Halo.shader", script, glsl));
    Camera* camera = MakeCamera("Camera");
    // A square view makes the halo equally wide and high in pixels, so one size serves for both
    // directions.
    camera->SetAspect(1.0f);
    HaloManager manager;
    // Five units ahead: one unit covers 32 * P00 / 5 pixels.
    const int32_t handle = manager.AddHalo();
    manager.UpdateHalo(handle, Vector3f(0, 0, 5), ColorRGBA32(255, 255, 255, 255), 1, nullptr, 1.0f);
    ASSERT_TRUE(m_GL->BeginDraw(glsl));
    GetGfxDevice().SetProjectionMatrix(camera->GetProjectionMatrix());
    // A replacement render (any shader object in its culling) draws no halos.
    CullResults results;
    // The camera is only a handy non-null object here.
    results.replacementShader = camera;
    manager.RenderRenderable(*camera, results);
    // Pixel reads the image taken by the last ReadBack, so each render needs its own before the
    // checks.
    m_GL->ReadBack();
    // This also shows that the background is black, so what is lit after the second render comes
    // from the halo.
    EXPECT_EQ(0, m_GL->Pixel(32, 32)[0]) << "nothing for a replacement render";
    results.replacementShader = nullptr;
    manager.RenderRenderable(*camera, results);
    m_GL->ReadBack();
    EXPECT_GT(m_GL->Pixel(32, 32)[0], 200) << "bright at the centre";
    EXPECT_GT(m_GL->Pixel(32, 32)[0], m_GL->Pixel(35, 32)[0]) << "fading outwards";
    // Rounds to the nearest pixel. If P00 were 1.73, for example, 32 * 1.73 / 5 is 11.07 and the
    // size 11, with the dark checks at 13 and 17 pixels from the centre.
    const int size = int(32.0f * camera->GetProjectionMatrix().Get(0, 0) / 5.0f + 0.5f);
    // Above 4, the probe 3 pixels from the centre lies inside the halo; the upper bound keeps the
    // furthest probes, at 32 plus or minus (size + 6), within the image.
    ASSERT_GT(size, 4);
    ASSERT_LT(size + 6, 32);
    EXPECT_GT(m_GL->Pixel(32 + size / 2, 32)[0], 0) << "lit inside its size";
    for (const int offset : {size + 2, size + 6})
    {
        EXPECT_EQ(m_GL->Pixel(32 + offset, 32)[0], 0) << offset;
        EXPECT_EQ(m_GL->Pixel(32, 32 - offset)[0], 0) << offset;
    }
    m_GL->EndDraw();
    // Checked here because this fixture's TearDown does not look at the error count.
    EXPECT_EQ(0, m_GL->GetGLErrorCount());
}
} // namespace
