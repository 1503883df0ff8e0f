/*
 * Builds small scenes for render-loop tests and records what the loop does with them. SetUp
 * installs fake program factories, empties the global logs and makes a camera with its render
 * loop; a test then adds shaders, materials and renderers, and Run turns the renderers into cull
 * results for DoRenderLoop. The loop calls back into RenderLoopTestRenderer and RecordHook, which
 * append to the logs. Shaders pass through their stored form on the way, so that they carry a
 * compressed program blob. Other helpers fill manager slots and service tables, which are
 * process-wide and keep their contents until cleared.
 */
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"

#include <gtest/gtest.h>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetTestSupport.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Camera/RenderNode.h"

CommandBufferLists& GetCameraCommandBuffers(Camera& camera)
{
    RenderLoop& loop = camera.GetRenderLoop();
    // The render loop keeps the pointer, so later calls return the same lists with whatever
    // earlier calls put in them.
    if (loop.commandBuffers == nullptr)
        loop.commandBuffers = VELMO_NEW(CommandBufferLists, kMemRenderer)(kCameraCommandBufferListCount);
    return *loop.commandBuffers;
}

// SetUp empties this, TearDown does not, so entries build up over several Run calls in one test.
// Only Render appends here; a batched RenderMultiple call shows up in g_DrawOrder alone.
std::vector<LoggedDraw> g_LoggedDraws;
std::vector<std::string> g_DrawOrder;

namespace
{
// RecordHook is a free function without a fixture to reach, so SetUp points this at the running
// test's m_Hooks and TearDown sets it back to null.
std::vector<int>* g_HookLog = nullptr;

void RecordHook(Camera&, int hookPoint)
{
    if (g_HookLog != nullptr)
        g_HookLog->push_back(hookPoint);
}

// Both stages name index 0, so a pass built from this text uses the first entry of the program
// blob.
std::string Programs()
{
    return "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } ";
}

// Writes and reads shaders through their stored form, so that they carry a
// compiled-program blob (its GLSL ES 3.0 entries, by program index).
class StoredShaderMaker : public ShaderAssetTest
{
public:
    // Google Test leaves TestBody pure virtual; the empty override lets this class be made as an
    // ordinary object, just to reach the helpers of its base.
    void TestBody() override {}

    // Turns the programs into a blob, compresses it, writes it with the source as stored fields
    // and reads those into a new Shader. The order of programs fixes their indices: programs[1] is
    // what the source calls GpuProgramIndex 1.
    Shader* Make(const std::string& source, const std::string& name, const std::vector<TestShaderProgram>& programs,
                 InstanceID instanceID)
    {
        std::vector<std::vector<uint8_t>> entries;
        for (const TestShaderProgram& program : programs)
        {
            EntryWriter entry;
            entry.Header(kGlslES3ProgramType, program.keywords).Code(program.glsl).Bindings(0, {}).Word(0);
            // A count comes first, then that many resources. Two samplers give the count 2 and
            // units 0 and 1; samplers win over the single texture when both are set. The dimension
            // sits in the low byte below 24 set bits, so dimension 2 is written as 0xFFFFFF02.
            if (!program.samplers.empty())
            {
                entry.Word(uint32_t(program.samplers.size()));
                for (size_t unit = 0; unit < program.samplers.size(); ++unit)
                    entry.Resource(program.samplers[unit].first, 0, uint32_t(unit),
                                   0xFFFFFF00u | uint32_t(program.samplers[unit].second));
            }
            else if (!program.texture.empty())
                entry.Word(1).Resource(program.texture, 0, 0, 0xFFFFFF00u | uint32_t(program.textureDimension)); // unit 0, its own sampler
            else
                entry.Word(0);
            entries.push_back(entry.bytes);
        }
        const std::vector<uint8_t> blob = MakeBlob(entries);
        StoredShaderFields fields;
        fields.name = name.c_str();
        fields.script = source.c_str();
        UniqueLabelledPtr<ICompressor> compressor = CreateCompressor(kCompressionLz4, kMemTempAlloc);
        // The buffer starts at the worst-case size because the real one is unknown until Compress
        // has stored it in size; the second resize then cuts off the unused tail.
        size_t size = compressor->GetMaxCompressedSize(blob.size());
        fields.compressedBlob.resize(size);
        compressor->Compress(blob.data(), blob.size(), fields.compressedBlob.data(), &size, 1);
        fields.compressedBlob.resize(size);
        // A raw LZ4 block does not record its unpacked length, so the length is stored as a field
        // of its own.
        fields.decompressedSize = uint32_t(blob.size());
        dynamic_array<uint8_t, kMemSerialization> data;
        WriteStoredShaderFields(fields, data);

        // WriteStored wants an object of the class beside the raw bytes. This one serves that call
        // only and is gone before the real shader is made under instanceID.
        Object* typeSource = ProduceObject(kClassShader, 0, kMemBaseObject, kCreateObjectDefault);
        const StoredFileBytes bytes = WriteStored(kClassShader, data.data(), data.size(), *typeSource);
        DeleteObject(typeSource);
        Shader* shader = static_cast<Shader*>(ProduceObject(kClassShader, instanceID, kMemBaseObject, kCreateObjectDefault));
        // An ASSERT macro needs a function that returns void, so a failed read marks the test as
        // failed and Make still returns the object.
        EXPECT_TRUE(ReadFile(bytes, *shader));
        shader->SetName(name.c_str());
        // Reading leaves the parse to the load step: parse now, with the blob.
        shader->UpdateScriptText(source.c_str());
        return shader;
    }

    enum
    {
        kGlslES3ProgramType = 4,
    };
};

// Both stages share one text, told apart by the VERTEX and FRAGMENT macros. GLSL ES wants the
// version directive at the very start, so the raw string must not begin with a line break.
const char* const kDefaultGlsl = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
#endif
)";
}

void PrepareRenderLoopTestProcess()
{
    RunStaticInitializers();
    CreateJobQueue("Render Loop Tests", "Worker Thread");
}

void EndRenderLoopTestProcess()
{
    DestroyJobQueue();
}

Light* MakeTestLight(const char* name, int type, int shadowType, const Vector3f& position, const Vector3f& euler)
{
    GameObject* gameObject = CreateGameObject(name, nullptr);
    // The object stays inactive while it is put together, so that the light becomes active with
    // its final type, shadows and transform already set.
    gameObject->SetActive(false);
    AddComponentsByName(gameObject, "Transform", "Light", nullptr);
    Light* light = static_cast<Light*>(gameObject->FindComponentExactClassID(kClassLight));
    // The reset has to come before the setters, or it would overwrite what they set.
    light->ResetToDefaults();
    light->SetType(type);
    light->SetShadowType(shadowType);
    Transform* transform = gameObject->GetTransformComponent();
    transform->SetLocalPosition(position);
    transform->SetLocalEulerAngles(euler);
    gameObject->SetActive(true);
    return light;
}

void AppendTestLocalLight(ActiveLights& active, const SharedLightData& light)
{
    // Retain changes the reference count, which a const reference does not allow.
    SharedLightData& data = const_cast<SharedLightData&>(light);
    data.Retain(); // the record holds one reference
    ActiveLight& record = active.lights.emplace_back();
    record.lightData = &data;
    record.type = data.type;
    record.cullingMask = data.cullingMask;
    record.brightness = data.GetBrightness();
    record.isShadowCapable = true;
    record.isVisibleInPrepass = true;
    record.position = data.position;
    record.range = data.range;
    // The box takes half sizes: a light at the origin with range 5 spans -5 to 5 on each axis. A
    // spot light gets the same full cube, whatever its direction.
    record.boundingBox = AABB(data.position, Vector3f(data.range, data.range, data.range));
    record.screenRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    // Every type other than spot is counted as a point light, so callers must not pass a
    // directional light.
    if (data.type == kLightSpot)
        ++active.numSpotLights;
    else
        ++active.numPointLights;
}

QualitySettings* InstallTestShadowQuality()
{
    QualitySettings* quality =
        static_cast<QualitySettings*>(ProduceObject(kClassQualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
    quality->ResetToDefaults();
    // This is a reference into the settings object, so the edits below change level 0 itself,
    // which SetCurrentIndex(0) then selects. The object enters the manager context only when its
    // values are complete.
    QualitySetting& level = quality->GetLevelsForEdit()[0];
    level.shadows = 1;
    level.shadowDistance = 20.0f;
    level.shadowCascades = 1;
    level.shadowProjection = 1;
    quality->SetCurrentIndex(0);
    SetManagerInContext(kQualitySettingsSlot, quality);
    return quality;
}

// Only empties the slot. The settings object is left to RenderLoopTest::TearDown, which deletes
// whatever the instance map still holds.
void RemoveTestShadowQuality()
{
    SetManagerInContext(kQualitySettingsSlot, nullptr);
}

void InstallTestLightProbes(bool withCell)
{
    LightProbeData data;
    data.m_Positions = {Vector3f(10, 0, 0), Vector3f(0, 10, 0), Vector3f(0, 0, 10), Vector3f(0, 0, 0)};
    if (withCell)
    {
        // The inverse of the edge columns from the last corner: a tenth on the diagonal.
        Tetrahedron cell;
        // Corner k of the cell is probe k, so the last corner, from which the matrix measures, is
        // the probe at the origin.
        for (int k = 0; k < 4; ++k)
            cell.indices[k] = k;
        // Multiplied by an offset from the last corner, the rows give the weights of corners 0 to
        // 2. The point (5, 0, 0) yields 0.5, 0 and 0, which leaves 0.5 for the corner at the
        // origin.
        for (int r = 0; r < 3; ++r)
            cell.Set(r, r, 0.1f);
        data.m_Tetrahedra.push_back(cell);
    }
    dynamic_array<SphericalHarmonicsL2, kMemRenderer> coefficients(4);
    for (int i = 0; i < 4; ++i)
    {
        // Only two coefficients are set below, so the others must be zeroed first. Halfway between
        // probes 0 and 3, at (5, 0, 0), blending gives 0.5 * 1 + 0.5 * 4 = 2.5 for sh[0] and 25
        // for sh[3].
        coefficients[size_t(i)].SetZero();
        coefficients[size_t(i)].sh[0] = float(i + 1);
        coefficients[size_t(i)].sh[3] = 10.0f * float(i + 1);
    }
    auto* probes = static_cast<LightProbes*>(ProduceObject(kClassLightProbes, 0, kMemBaseObject, kCreateObjectDefault));
    // On failure this leaves only the helper, before any lightmap settings are installed; the
    // calling test runs on.
    ASSERT_TRUE(probes->SetData(data, coefficients));
    auto* settings =
        static_cast<LightmapSettings*>(ProduceObject(kClassLightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
    settings->SetLightProbesReference(probes->GetInstanceID());
    SetManagerInContext(kLightmapSettingsSlot, settings);
}

void TestAmbientSH(float out[kSHCoefficientCount])
{
    // No two coefficients are equal, so a swapped index shows in a result: index 0 holds 0.01 and
    // index 3 holds 0.04.
    for (int i = 0; i < kSHCoefficientCount; ++i)
        out[i] = 0.01f * float(i + 1);
}

void RemoveTestLightProbes()
{
    SetManagerInContext(kLightmapSettingsSlot, nullptr);
}

// The matrix is a pure translation, so the world box is the local box moved: position (2, 0, 0)
// with extent 0.5 spans 1.5 to 2.5 in x.
void RenderLoopTestRenderer::Place(const Vector3f& position, const Vector3f& extent)
{
    m_WorldMatrix.SetTranslate(position);
    m_LocalAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), extent);
    m_WorldAABB = AABB(position, extent);
    // With the flags cleared the matrix and boxes count as up to date. Nothing here could
    // recompute them, as UpdateTransformInfo is empty.
    m_TransformDirty = 0;
    m_BoundsDirty = 0;
}

namespace
{
// Works only while the fake device is the current one, since the cast is unchecked. The result is
// -1 when no raster state is applied, which keeps that case apart from 0 for Cull Off.
int CurrentCullMode()
{
    const GfxRasterState* raster = static_cast<FakeGfxDevice&>(GetGfxDevice()).GetCurrentRaster();
    return raster != nullptr ? raster->cullMode : -1;
}

// Reads the value in force at the moment of the call, so it has to be called from within the draw
// that is being logged.
Vector4f ProgramVector(const char* name)
{
    ShaderValueLocation location;
    return GetShaderVector(nullptr, nullptr, FastPropertyName::IndexOf(name), location);
}
} // namespace

// Issues no geometry; it only samples the state the loop has set up for this draw. The subset goes
// into g_LoggedDraws but not into g_DrawOrder, where two subsets of one renderer in the same pass
// look alike.
void RenderLoopTestRenderer::Render(int subsetIndex, const ChannelAssigns&)
{
    const int cull = CurrentCullMode();
    g_LoggedDraws.push_back(LoggedDraw{name, subsetIndex, cull, GetGfxDevice().IsScissorEnabled(),
                                       ProgramVector("velmo_SHAr"), ProgramVector("velmo_SHBr"),
                                       ProgramVector("velmo_SHC").w});
    g_DrawOrder.push_back(name + "/" + std::to_string(cull));
}

void RenderLoopTestRenderer::RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                                            const ChannelAssigns&)
{
    std::string names;
    for (int i = 0; i < count; ++i)
    {
        // The cast is unchecked: a batch may hold only nodes whose renderer is a
        // RenderLoopTestRenderer.
        const auto* renderer = static_cast<const RenderLoopTestRenderer*>(queue.GetNode(nodeIndices[i]).renderer);
        names += (i > 0 ? "+" : "") + renderer->name;
    }
    // The cull mode is read once, as a batch shares one state. Renderers A and B under Cull Back
    // give "A+B/2".
    g_DrawOrder.push_back(names + "/" + std::to_string(CurrentCullMode()));
}

void AppendTestLightBlock(const ForwardLightSelectionInput& input, ForwardLightStorage& storage,
                          const ActiveLight* main, const ActiveLight* adds, int addCount)
{
    ForwardLightsBlock block = {};
    block.mainLight = main;
    // The loop below runs on this count too, so without additive lights neither the count nor any
    // pointer is written.
    block.addLightCount = input.allowAdditive ? addCount : 0;
    block.lastAddLightBlend = 1.0f;
    block.lastVertexLightBlend = 1.0f;
    // The storage is a flat run of bytes: the block first, then one pointer for each additive
    // light directly behind it. With two lights on a 64-bit platform, 16 bytes follow the block.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
    storage.insert(storage.end(), bytes, bytes + sizeof(block));
    for (int i = 0; i < block.addLightCount; ++i)
    {
        // The address of the record is stored, not the record, so the array at adds must stay in
        // place for as long as the storage is read.
        const ActiveLight* light = &adds[i];
        const uint8_t* pointer = reinterpret_cast<const uint8_t*>(&light);
        storage.insert(storage.end(), pointer, pointer + sizeof(light));
    }
}

void InstallTestLightServices(ForwardSelectLightsFunc select,
                              void (*setupBase)(const ForwardLightsBlock& block, ShaderPassContext& context),
                              void (*setupAdd)(const ActiveLight& light, float fade, ShaderPassContext& context))
{
    // The table is global; RenderLoopTest::TearDown puts an empty one back, so tests on that
    // fixture need not undo this.
    ForwardLightServices& lights = GetForwardLightServices();
    lights.selectLights = select;
    lights.setupBaseLights = setupBase;
    lights.setupAddLight = setupAdd;
    lights.setLightScissor = [](const ActiveLight&, Camera&) { return false; };
}

GraphicsSettings* InstallTestGraphicsSettings()
{
    GraphicsSettingsServices& services = GetGraphicsSettingsServices();
    // The result is -1 when the object is no shader, has no run-time shader or has no subshader,
    // which differs from a subshader with 0 passes.
    services.getActivePassCount = [](Object* object) -> int {
        Shader* shader = ObjectCast<Shader>(object);
        Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
        return runtime != nullptr && runtime->GetSubShaderCount() > 0 ? runtime->GetActiveSubShader().GetPassCount()
                                                                      : -1;
    };
    services.createMaterial = [](Object* shader) -> Object* {
        return Material::CreateMaterial(ObjectCast<Shader>(shader), 61);
    };
    services.getMaterialShader = [](Object* material) -> Object* {
        return static_cast<Material*>(material)->GetShader();
    };
    services.setMaterialShader = [](Object* material, Object* shader) {
        static_cast<Material*>(material)->SetShader(ObjectCast<Shader>(shader));
    };
    GraphicsSettings* settings =
        static_cast<GraphicsSettings*>(ProduceObject(kClassGraphicsSettings, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kGraphicsSettingsSlot, settings);
    return settings;
}

std::string TestPassSource(const char* lightMode, const char* cull)
{
    // The trailing space lets several passes be joined into one string. A null lightMode leaves
    // the Tags block out altogether.
    std::string body = "Pass { " + Programs();
    if (lightMode != nullptr)
        body += std::string("Tags { \"LightMode\" = \"") + lightMode + "\" } ";
    return body + "Cull " + cull + " } ";
}

void RenderLoopTest::RegisterMoreClassCallbacks()
{
    // ProduceObject makes objects by class ID, so both classes must be registered before SetUp
    // makes its first shader.
    RegisterShaderAssetClassCallbacks();
    RegisterMaterialsClassCallbacks();
}

void RenderLoopTest::SetUp()
{
    CameraTest::SetUp();
    // The hooks and the fake factories must be in place before the first MakeShader call, which is
    // the error shader below.
    InstallShaderAssetHooks();
    InstallFakeGpuProgramFactories(true);
    g_LoggedDraws.clear();
    g_DrawOrder.clear();
    GetForwardPassSettings() = ForwardPassSettings();
    GetRenderLoopServices() = RenderLoopServices{};
    GetRenderLoopServices().executeCameraHook = &RecordHook;
    g_HookLog = &m_Hooks;
    InstallErrorShader(MakeShader("Shader \"Hidden/TestError\" { SubShader { " + TestPassSource(nullptr) + "} }"));
    m_Camera = MakeCamera("Main Camera");
    m_Loop = CreateRenderLoop(*m_Camera);
    m_Results = std::make_unique<CullResults>();
}

void RenderLoopTest::TearDown()
{
    // The cull results hold raw pointers to the renderers, so they go first, and the renderers
    // stay until the render loop is deleted.
    m_Results.reset();
    DeleteRenderLoop(m_Loop);
    m_Renderers.clear();
    g_HookLog = nullptr;
    GetRenderLoopServices() = RenderLoopServices{};
    GetForwardLightServices() = ForwardLightServices{};
    ProcessPendingShaderFallbacks();
    // Shaders go before the default run-time shader they may share.
    dynamic_array<Object*> remaining;
    // The objects are collected first and deleted afterwards, because deleting while walking the
    // map would change it under the iteration.
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    InstallErrorShader(nullptr);
    ReleaseDefaultShader();
    // The hooks and factories stay installed until the last shader has been deleted.
    SetShaderAssetHooks(nullptr);
    RemoveFakeGpuProgramFactories();
    CameraTest::TearDown();
}

Shader* RenderLoopTest::MakeShader(const std::string& source, const char* name, InstanceID instanceID)
{
    // The text is read at the time of the call, so a test sets m_Glsl and m_GlslTexture before it
    // makes the shader; later changes do not reach it.
    return MakeShaderWithPrograms(source, name, {TestShaderProgram{m_Glsl.empty() ? kDefaultGlsl : m_Glsl, {}, m_GlslTexture}},
                                  instanceID);
}

Shader* RenderLoopTest::MakeShaderWithPrograms(const std::string& source, const char* name,
                                               const std::vector<TestShaderProgram>& programs, InstanceID instanceID)
{
    StoredShaderMaker maker;
    return maker.Make(source, name, programs, instanceID);
}

Shader* RenderLoopTest::MakeShaderWithPasses(const std::string& passes, const std::string& subShaderTags)
{
    // The counter runs on across all tests of the process, which keeps names unique; a test should
    // not rely on a particular number.
    static int counter = 0;
    const std::string name = "Test/Shader" + std::to_string(++counter);
    std::string tags = subShaderTags.empty() ? "" : "Tags { " + subShaderTags + " } ";
    return MakeShader("Shader \"" + name + "\" { SubShader { " + tags + passes + "} }", name.c_str());
}

Material* RenderLoopTest::MakeMaterial(Shader* shader, int customQueue)
{
    Material* material = Material::CreateMaterial(shader, 0);
    material->SetCustomRenderQueue(customQueue);
    return material;
}

RenderLoopTestRenderer& RenderLoopTest::AddRenderer(const char* name, const Vector3f& position, std::vector<Material*> materials)
{
    // Each renderer has its own allocation, so the returned reference stays valid while later
    // calls grow the vector.
    m_Renderers.push_back(std::make_unique<RenderLoopTestRenderer>(name));
    RenderLoopTestRenderer& renderer = *m_Renderers.back();
    // A null material becomes ID 0, which lets a test give a renderer an empty material slot.
    for (Material* material : materials)
        renderer.materials.push_back(material != nullptr ? material->GetInstanceID() : 0);
    // Positions run parallel to m_Renderers: FillCullResults pairs them by index, so both must
    // grow together.
    m_Positions.push_back(position);
    return renderer;
}

void RenderLoopTest::FillCullResults()
{
    // Starting from empty lets Run be called repeatedly without doubling the nodes.
    m_Results->nodes.clear();
    for (size_t i = 0; i < m_Renderers.size(); ++i)
    {
        VisibleNode node;
        node.worldMatrix.SetIdentity();
        node.worldMatrix.SetPosition(m_Positions[i]);
        // The half size is fixed at 0.5, so a renderer at (0, 0, 5) spans 4.5 to 5.5 in z. Bounds
        // given through Place are not used here.
        node.worldAABB = AABB(m_Positions[i], Vector3f(0.5f, 0.5f, 0.5f));
        node.localAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
        node.transformType = 0;
        node.renderer = m_Renderers[i].get();
        node.lodFade = 0.0f;
        m_Results->nodes.push_back(node);
    }
}

void RenderLoopTest::Run(int renderingPath)
{
    // The records are rebuilt on every run, so renderers added since the last one take part. Edits
    // a test makes to the nodes beforehand are lost.
    FillCullResults();
    m_Results->renderingPath = renderingPath;
    DoRenderLoop(*m_Loop, renderingPath, *m_Results, nullptr, false);
}

std::vector<std::string> RenderLoopTest::DrawnNames() const
{
    // Has one name for each Render call, so a renderer drawn in two passes appears twice and
    // batched draws are missing.
    std::vector<std::string> names;
    for (const LoggedDraw& draw : g_LoggedDraws)
        names.push_back(draw.renderer);
    return names;
}
