#pragma once
// A small scene kit for render-loop tests: a camera at the origin looking
// down +z, shaders made from source, materials, renderers that log every
// draw with the cull mode of the pass applied (passes tell themselves apart
// by it), the visible-renderer records culling would produce, and a recorder
// of the camera hook points. Runs on the recording fake device with a job
// queue (the process creates both: PrepareRenderLoopTestProcess).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"

class Material;

class CommandBufferLists;
// The camera's hook lists in its render-loop record, made on first use (no
// script binding adds camera command buffers; tests fill them here).
CommandBufferLists& GetCameraCommandBuffers(Camera& camera);

// The static initialisers (shader runtime, property names) and one job
// queue, once per process.
void PrepareRenderLoopTestProcess();
void EndRenderLoopTestProcess();
class Shader;

// One draw a test renderer saw.
struct LoggedDraw
{
    std::string renderer;
    int subset;
    int cullMode; // of the raster state applied: 2 back, 1 front, 0 off
    bool scissor;
    // The red spherical-harmonics vectors the programs read at the draw
    // (velmo_SHAr, velmo_SHBr) and the w of velmo_SHC.
    Vector4f shAr = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    Vector4f shBr = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    float shCw = 0.0f;
};
extern std::vector<LoggedDraw> g_LoggedDraws;
// Every draw and every custom renderable, in order, as "name" or "name/cull";
// a RenderMultiple call of test renderers as "name+name/cull".
extern std::vector<std::string> g_DrawOrder;

class RenderLoopTestRenderer : public BaseRenderer
{
public:
    explicit RenderLoopTestRenderer(const char* name) : BaseRenderer(kRendererTypeDefault), name(name) {}
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    // Set batchable before the first draw: a renderer answers it once.
    bool SupportsRenderMultiple() const override { return batchable; }
    void RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                        const ChannelAssigns& channels) override;
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return int(materials.size()); }
    InstanceID GetMaterial(int index) const override { return materials[size_t(index)]; }
    int GetSubsetIndex(int index) const override
    {
        return subsets.empty() ? index : subsets[size_t(index)];
    }
    void UpdateTransformInfo() override {}
    // The renderer's own matrix and bounds (what shadow casting tests and
    // draws it with), a box of half size extent at position.
    void Place(const Vector3f& position, const Vector3f& extent);

    std::string name;
    std::vector<InstanceID> materials;
    std::vector<int> subsets;
    bool batchable = false;
};

class ActiveLights;
class Light;
class QualitySettings;
struct SharedLightData;

// A light on a new active game object, reset to its defaults, placed and
// turned (euler angles, degrees; (90, 0, 0) shines down).
Light* MakeTestLight(const char* name, int type, int shadowType, const Vector3f& position, const Vector3f& euler);
// Appends a spot or point light as a visible local light covering the
// whole screen, able to cast shadows; counts it in its section.
void AppendTestLocalLight(ActiveLights& active, const SharedLightData& light);
// The current quality level as the shadow tests want it: hard shadows to
// 20 units, one cascade, stable fit (the settings classes must be registered).
QualitySettings* InstallTestShadowQuality();
void RemoveTestShadowQuality();
// A scene's light probes: four probes on the corners of one cell, (10, 0, 0),
// (0, 10, 0), (0, 0, 10) and the origin; probe i has the red coefficients
// k0 = i + 1 and k3 = 10 (i + 1), all others 0. Without the cell only the
// probe positions are there. New lightmap settings hold them in the manager
// context (the light-probe and lightmap-settings classes must be registered).
void InstallTestLightProbes(bool withCell);
// Ambient harmonics of the tests: coefficient i is 0.01 (i + 1).
void TestAmbientSH(float out[kSHCoefficientCount]);
void RemoveTestLightProbes();
// Light selection of the tests: one block whose main light is main and
// whose additive lights are the addCount records at adds (none when the
// subshader has no additive pass).
void AppendTestLightBlock(const ForwardLightSelectionInput& input, ForwardLightStorage& storage,
                          const ActiveLight* main, const ActiveLight* adds, int addCount);
// The forward path's light services: these three, and no light scissor.
void InstallTestLightServices(ForwardSelectLightsFunc select,
                              void (*setupBase)(const ForwardLightsBlock& block, ShaderPassContext& context),
                              void (*setupAdd)(const ActiveLight& light, float fade, ShaderPassContext& context));

class GraphicsSettings;
// Graphics settings for the render loops' own shaders: the services that
// read a shader's pass count and make and read its materials, and a new
// settings object in the manager context (the caller clears both).
GraphicsSettings* InstallTestGraphicsSettings();

// "Cull Back" 2, "Cull Front" 1, "Cull Off" 0.
std::string TestPassSource(const char* lightMode, const char* cull = "Back");

// One GLSL ES program of a test shader ("GpuProgramIndex i" is the i-th):
// the variant's keywords and the texture it samples at unit 0 (2D or cube),
// or, when samplers is not empty, those textures (name, dimension) at units
// 0, 1, ... in order.
struct TestShaderProgram
{
    std::string glsl;
    std::vector<std::string> keywords;
    std::string texture;
    int textureDimension = 2;
    std::vector<std::pair<std::string, int>> samplers = {};
};

class RenderLoopTest : public CameraTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void RegisterMoreClassCallbacks() override;

    // A shader whose every sub-program is the one GLSL text m_Glsl (a plain
    // white one when empty); under instanceID when it is not 0 (a stored
    // object's ID, as a loaded shader has).
    Shader* MakeShader(const std::string& source, const char* name = "", InstanceID instanceID = 0);
    Shader* MakeShaderWithPrograms(const std::string& source, const char* name,
                                   const std::vector<TestShaderProgram>& programs, InstanceID instanceID = 0);
    // A shader of one subshader with the given pass bodies and tags.
    Shader* MakeShaderWithPasses(const std::string& passes, const std::string& subShaderTags = "");
    Material* MakeMaterial(Shader* shader, int customQueue = -1);
    // A renderer with materials whose bounds are centred at position.
    RenderLoopTestRenderer& AddRenderer(const char* name, const Vector3f& position, std::vector<Material*> materials);
    // The visible-renderer records of every renderer added so far.
    void FillCullResults();
    void Run(int renderingPath = 1);
    std::vector<std::string> DrawnNames() const;

    Camera* m_Camera = nullptr;
    RenderLoop* m_Loop = nullptr;
    std::unique_ptr<CullResults> m_Results;
    std::vector<std::unique_ptr<RenderLoopTestRenderer>> m_Renderers;
    std::vector<Vector3f> m_Positions;
    std::vector<int> m_Hooks;
    std::string m_Glsl;
    std::string m_GlslTexture; // the 2D texture m_Glsl samples, bound to unit 0
};
