/*
 * Checks which passes the forward path draws, in what order and with which values, from a log
 * instead of pixels. The first tests call the filter, the harmonics cache and the shadow offsets
 * directly. The others fill a scene with AddRenderer, call Run and compare g_DrawOrder or
 * g_LoggedDraws, which are global and must be cleared before a second Run in the same test. An
 * entry such as "a/2" is a renderer's name and the cull mode of the pass, so test shaders give
 * their passes different cull modes to tell them apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace
{
// A missing property fails the test and returns -99 in each component, so the comparison that
// follows fails too and no negative offset is ever read.
Vector4f VectorOf(const ShaderPropertySheet& sheet, const char* name)
{
    const int offset = sheet.FindVector(FastPropertyName::IndexOf(name));
    EXPECT_GE(offset, 0) << name;
    return offset >= 0 ? sheet.GetVectorValue(offset) : Vector4f(-99.0f, -99.0f, -99.0f, -99.0f);
}

// Compares within a few units in the last place, so expected values may be written as arithmetic,
// such as 0.5f - 3.5f.
void ExpectVector(const Vector4f& expected, const Vector4f& actual, const char* what)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x) << what;
    EXPECT_FLOAT_EQ(expected.y, actual.y) << what;
    EXPECT_FLOAT_EQ(expected.z, actual.z) << what;
    EXPECT_FLOAT_EQ(expected.w, actual.w) << what;
}

// In vertex-lit mode the choice falls between three light modes: Vertex for objects without a
// lightmap, VertexLM with one, and VertexLMRGBM with one when rgbm is set. Outside that mode
// ForwardBase runs, ForwardAdd needs an additive light, and Vertex is left out. A pass that
// requires soft vegetation is dropped when the setting is off, whatever its light mode.
TEST(ForwardPassFilter, ChoosesPassesByLightModeAndLighting)
{
    struct Case
    {
        const char* what;
        int lightMode;
        bool lightmapped, rgbm, vertexLit, additive, softVegetation, requiresSoft;
        bool runs;
    };
    const Case cases[] = {
        {"vertex, not lightmapped", kLightModeVertex, false, false, true, false, true, false, true},
        {"vertex, lightmapped", kLightModeVertex, true, false, true, false, true, false, false},
        {"vertexlm, lightmapped", kLightModeVertexLM, true, false, true, false, true, false, true},
        {"vertexlm, lightmapped, rgbm", kLightModeVertexLM, true, true, true, false, true, false, false},
        {"vertexlmrgbm, lightmapped, rgbm", kLightModeVertexLMRGBM, true, true, true, false, true, false, true},
        {"vertexlmrgbm, without rgbm", kLightModeVertexLMRGBM, true, false, true, false, true, false, false},
        {"vertexlm, not lightmapped", kLightModeVertexLM, false, false, true, false, true, false, false},
        {"always in vertex-lit mode", kLightModeAlways, true, false, true, false, true, false, true},
        {"forwardbase in vertex-lit mode", kLightModeForwardBase, false, false, true, false, true, false, false},
        {"forwardbase", kLightModeForwardBase, false, false, false, false, true, false, true},
        {"forwardadd with an additive light", kLightModeForwardAdd, false, false, false, true, true, false, true},
        {"forwardadd without additive light", kLightModeForwardAdd, false, false, false, false, true, false, false},
        {"vertex in forward mode", kLightModeVertex, false, false, false, false, true, false, false},
        {"prepass base in forward mode", 6, false, false, false, false, true, false, false},
        {"soft vegetation required and off", kLightModeForwardBase, false, false, false, false, false, true, false},
        {"soft vegetation required and on", kLightModeForwardBase, false, false, false, false, true, true, true},
    };
    // The arguments are not in the order of the struct's fields: the two soft vegetation flags
    // come first. Most are bools, so the compiler would not notice a swap.
    for (const Case& c : cases)
        EXPECT_EQ(c.runs, ForwardPassFilter(c.softVegetation, c.requiresSoft, c.lightMode, c.lightmapped, c.rgbm,
                                            c.vertexLit, c.additive))
            << c.what;
}

TEST(SHPropertyCache, PacksCoefficientsAndSendsOnlyChanges)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    // Nine coefficients per channel, one channel after the other: red at 0 to 8, green at 9 to 17,
    // blue at 18 to 26.
    float sh[kSHCoefficientCount];
    for (int i = 0; i < kSHCoefficientCount; ++i)
        sh[i] = float(i + 1) * 0.5f; // red k0..k8 = 0.5..4.5, green 5..9, blue 9.5..13.5
    SHPropertyCache cache;
    // The first Set has nothing to compare with and must send. The later expectations depend on
    // the values it writes to the sheet.
    ASSERT_TRUE(cache.Set(sh, sheet));
    // red: k0 0.5, k1 1, k2 1.5, k3 2, k4 2.5, k5 3, k6 3.5, k7 4, k8 4.5
    ExpectVector(Vector4f(2.0f, 1.0f, 1.5f, 0.5f - 3.5f), VectorOf(sheet, "velmo_SHAr"), "SHAr");
    // The B vector holds k4, k5, three times k6, and k7: for red 2.5, 3, 3 * 3.5 = 10.5 and 4.
    ExpectVector(Vector4f(2.5f, 3.0f, 10.5f, 4.0f), VectorOf(sheet, "velmo_SHBr"), "SHBr");
    // Green goes through the same pattern as red, starting at index 9: k3 = 6.5, k1 = 5.5, k2 = 6,
    // and k0 - k6 = 5 - 8 = -3.
    ExpectVector(Vector4f(6.5f, 5.5f, 6.0f, 5.0f - 8.0f), VectorOf(sheet, "velmo_SHAg"), "SHAg");
    ExpectVector(Vector4f(11.0f, 10.0f, 10.5f, 9.5f - 12.5f), VectorOf(sheet, "velmo_SHAb"), "SHAb");
    // One vector gathers the last coefficient, k8, of the three channels, with a constant 1 in w.
    ExpectVector(Vector4f(4.5f, 9.0f, 13.5f, 1.0f), VectorOf(sheet, "velmo_SHC"), "SHC");

    // The same coefficients again: false means that nothing was sent.
    EXPECT_FALSE(cache.Set(sh, sheet));
    // Index 26 is blue k8, the very last coefficient. A comparison that stopped short of the end
    // would miss this change. It lands in the z of velmo_SHC.
    sh[26] = 0.0f;
    EXPECT_TRUE(cache.Set(sh, sheet));
    EXPECT_FLOAT_EQ(0.0f, VectorOf(sheet, "velmo_SHC").z);
}

// The four offsets are the sign combinations of half a texel, x changing first. The map is not
// square, 1024 by 512, so that width and height cannot be mixed up unnoticed: half a texel is
// about 0.00049 in x and 0.00098 in y.
TEST(ShadowMapProperties, OffsetsAreHalfATexel)
{
    ShaderPassContext context;
    Matrix4x4f worldToShadow;
    worldToShadow.SetIdentity();
    SetupShadowMapProperties(context, worldToShadow, nullptr, 1024, 512);
    ExpectVector(Vector4f(-0.5f / 1024, -0.5f / 512, 0, 0), VectorOf(context.properties, "_ShadowOffsets0"), "0");
    ExpectVector(Vector4f(0.5f / 1024, -0.5f / 512, 0, 0), VectorOf(context.properties, "_ShadowOffsets1"), "1");
    ExpectVector(Vector4f(-0.5f / 1024, 0.5f / 512, 0, 0), VectorOf(context.properties, "_ShadowOffsets2"), "2");
    ExpectVector(Vector4f(0.5f / 1024, 0.5f / 512, 0, 0), VectorOf(context.properties, "_ShadowOffsets3"), "3");
}

class ForwardDrawTest : public RenderLoopTest
{
protected:
    std::vector<std::string> OrderOf(const char* prefix = "") const
    {
        std::vector<std::string> order;
        for (const std::string& entry : g_DrawOrder)
            if (entry.rfind(prefix, 0) == 0)
                order.push_back(entry);
        return order;
    }
};

// The opaque order spelled out key by key on the nodes, as the packed keys must give it.
bool ReferenceOpaqueLess(const RenderLoopNode* nodes, bool ordering, const ForwardPassRecord& ra,
                         const ForwardPassRecord& rb)
{
    const RenderLoopNode& a = nodes[ra.nodeIndex];
    const RenderLoopNode& b = nodes[rb.nodeIndex];
    // A null shader or material counts as id 0, so it still has a definite place among the others.
    auto id = [](const Object* object) { return object != nullptr ? object->GetInstanceID() : 0; };
    // The top byte of the float: the sign and the upper seven exponent bits. One bucket spans a
    // factor of four, so 2 up to just under 8 share 0x40. Negative values come after positive ones
    // and grow with their size: -3.5 falls in 0xC0 and -1e30 in 0xF1.
    auto bucket = [](float distance) {
        uint32_t bits;
        // Copying the bytes is the defined way to read a float's bits; a pointer cast would break
        // the aliasing rules.
        std::memcpy(&bits, &distance, sizeof(bits));
        return bits >> 24;
    };
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    const bool firstA = (ra.flags & kForwardRecordFirstPass) != 0, firstB = (rb.flags & kForwardRecordFirstPass) != 0;
    // Within a queue, the records with the first pass flag come before all the others, whatever
    // their material or distance.
    if (firstA != firstB)
        return firstA;
    // The only key that depends on the ordering switch. It stands above lightmap and material, so
    // with ordering on, depth wins over saving state changes.
    if (ordering && bucket(a.sortDistance) != bucket(b.sortDistance))
        return bucket(a.sortDistance) < bucket(b.sortDistance);
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    // The larger batch key goes first, unlike the keys above, where the smaller one does. The same
    // holds for the distance and the mesh key below.
    if (a.batchKey != b.batchKey)
        return a.batchKey > b.batchKey;
    if (a.shader != b.shader)
        return id(a.shader) < id(b.shader);
    if (a.material != b.material)
        return id(a.material) < id(b.material);
    // Comes before the distance, so records of one material and pass stay together and are sorted
    // by depth only among themselves.
    if (ra.GetPassIndex() != rb.GetPassIndex())
        return ra.GetPassIndex() < rb.GetPassIndex();
    // Compares as floats, for which -0 and 0 are equal. The bucket above works on bits and does
    // tell them apart.
    if (a.sortDistance != b.sortDistance)
        return a.sortDistance > b.sortDistance;
    if (a.meshKey != b.meshKey)
        return a.meshKey > b.meshKey;
    // The last resort, which gives records of different nodes a fixed order when everything else
    // ties.
    return ra.nodeIndex < rb.nodeIndex;
}

// Every key takes a few values, negative ones and both zeros of the sort
// distance included, so that pairs tie on each key in turn and the next one decides.
TEST_F(ForwardDrawTest, PackedOpaqueKeysOrderAsTheSpelledOutKeys)
{
    Shader* shaders[2] = {MakeShaderWithPasses(TestPassSource("ForwardBase")),
                          MakeShaderWithPasses(TestPassSource("ForwardBase"))};
    Material* materials[3] = {MakeMaterial(shaders[0]), MakeMaterial(shaders[1]), MakeMaterial(shaders[0])};
    const uint32_t sortingKeys[] = {0x80008000u, 0x7FFF8001u, 0x80018000u};
    const int16_t queues[] = {2000, -5, 2450};
    const uint32_t lightmaps[] = {0xFFFFFFFFu, 0x0001FFFEu, 3u};
    const int32_t batchKeys[] = {0, -7, 12};
    const float distances[] = {-0.0f, 0.0f, -3.5f, 2.25f, -1e30f, 1e-30f};
    const uint16_t meshKeys[] = {0, 9, 0xFFFF};
    const uint32_t passIndices[] = {0, 1, 2, 255};
    // A fixed seed, so a disagreement comes back on the next run with the same nodes.
    std::mt19937 random(7);
    auto pick = [&](size_t count) { return size_t(random() % count); };
    std::vector<RenderLoopNode> nodes(400);
    for (RenderLoopNode& node : nodes)
    {
        node = RenderLoopNode();
        node.sortingKey = sortingKeys[pick(3)];
        node.renderQueue = queues[pick(3)];
        node.lightmapIndices = lightmaps[pick(3)];
        node.batchKey = batchKeys[pick(3)];
        // Four outcomes for three materials: the fourth leaves the material null.
        const size_t m = pick(4);
        node.material = m < 3 ? materials[m] : nullptr;
        // Picked independently of the material, so shader and material can differ or tie
        // separately, which a real node would not show.
        node.shader = pick(3) == 0 ? nullptr : shaders[pick(2)];
        node.sortDistance = distances[pick(6)];
        node.meshKey = meshKeys[pick(3)];
    }
    std::vector<ForwardPassRecord> records(nodes.size());
    // Nodes are picked with repetition, so two records may name the same node and differ only in
    // pass index or flag, or in nothing at all. Both values share one word, the flag being ORed
    // onto an index of up to 255.
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = ForwardPassRecord{nullptr, int32_t(pick(nodes.size())),
                                       passIndices[pick(4)] | (pick(2) != 0 ? uint32_t(kForwardRecordFirstPass) : 0u)};
    for (bool ordering : {true, false})
    {
        SCOPED_TRACE(ordering ? "ordering on" : "ordering off");
        // One key per node, not per record: the comparison looks it up by the record's nodeIndex
        // and takes the pass index and the first pass flag from the record itself.
        std::vector<ForwardOpaqueSortKey> keys(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            keys[i] = MakeForwardOpaqueSortKey(nodes[i], ordering);
        const CompareForwardOpaque packed{keys.data()};
        // Counted instead of checked one by one: there are 400 * 400 = 160000 pairs, and a broken
        // key would fail thousands of them. The pairs include each record with itself, which must
        // not come out as less.
        int disagreements = 0;
        for (size_t i = 0; i < records.size(); ++i)
            for (size_t j = 0; j < records.size(); ++j)
                if (packed(records[i], records[j]) != ReferenceOpaqueLess(nodes.data(), ordering, records[i], records[j]))
                    ++disagreements;
        EXPECT_EQ(0, disagreements);
    }
    // Minus zero and zero are one distance: only the node index parts them.
    RenderLoopNode zero = nodes[0];
    // Two copies of one node that differ only in the sign of the zero. Ordering is off for the
    // keys below, because the bucket of -0 is 0x80 and that of 0 is 0, which would part them
    // earlier.
    zero.sortDistance = 0.0f;
    RenderLoopNode minusZero = zero;
    minusZero.sortDistance = -0.0f;
    const ForwardOpaqueSortKey pair[2] = {MakeForwardOpaqueSortKey(zero, false), MakeForwardOpaqueSortKey(minusZero, false)};
    const CompareForwardOpaque less{pair};
    // Checked in both directions: index 0 wins over index 1, and the reverse is false. A key that
    // kept the sign of the zero could not pass for the right reason.
    EXPECT_TRUE(less(ForwardPassRecord{nullptr, 0, 0}, ForwardPassRecord{nullptr, 1, 0}));
    EXPECT_FALSE(less(ForwardPassRecord{nullptr, 1, 0}, ForwardPassRecord{nullptr, 0, 0}));
}

TEST_F(ForwardDrawTest, AllFirstPassesBeforeAnySecondPass)
{
    // Base pass culls back (2), the always pass front (1); no additive light
    // means the add pass (culling off, 0) never runs.
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase", "Back") + TestPassSource("Always", "Front") +
                                          TestPassSource("ForwardAdd", "Off"));
    // One material for both objects, so sorting by material cannot explain the result. What
    // separates a/2 and b/2 from a/1 and b/1 is the first pass flag.
    Material* material = MakeMaterial(shader);
    AddRenderer("a", Vector3f(0, 0, 5), {material});
    AddRenderer("b", Vector3f(0, 0, 8), {material});
    Run();
    EXPECT_EQ((std::vector<std::string>{"a/2", "b/2", "a/1", "b/1"}), g_DrawOrder);
}

TEST_F(ForwardDrawTest, TransparentObjectsDrawFartherFirst)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    // Queue 3000 puts the objects into the transparent order, where distance decides.
    Material* material = MakeMaterial(shader, 3000);
    // Added in an order that matches the expected one neither forwards nor backwards, so the
    // result can only come from the sort.
    AddRenderer("near", Vector3f(0, 0, 3), {material});
    AddRenderer("far", Vector3f(0, 0, 9), {material});
    AddRenderer("middle", Vector3f(0, 1, 6), {material});
    Run();
    EXPECT_EQ((std::vector<std::string>{"far", "middle", "near"}), DrawnNames());
}

// Renderers whose type draws runs together: consecutive records that share
// the draw state are one RenderMultiple call; a material change or a renderer
// that does not batch ends the run.
TEST_F(ForwardDrawTest, RunsOfBatchableRenderersAreOneRenderMultipleCall)
{
    // One pass per shader, so each object gives a single record and the runs are easy to read in
    // the log.
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    // Both materials use queue 3000. Distance therefore fixes the order, and a different material
    // in the middle stays in the middle instead of being sorted to one side.
    Material* shared = MakeMaterial(shader, 3000);
    Material* other = MakeMaterial(shader, 3000);
    struct Renderer
    {
        Material* material;
        bool batchable;
    };
    struct Case
    {
        const char* name;
        Renderer renderers[4]; // at z = 3, 6, 9, 12: drawn farthest first
        std::vector<std::string> expected;
    };
    // Names joined by a plus were drawn in one call. In the second case r2 has the other material,
    // so r3 ends before it, r2 stands alone, and r1 and r0 form a new run. In the third case r1
    // does not batch, which splits r3 and r2 from r0.
    const Case cases[] = {
        {"one material", {{shared, true}, {shared, true}, {shared, true}, {shared, true}}, {"r3+r2+r1+r0/2"}},
        {"another material in the middle",
         {{shared, true}, {shared, true}, {other, true}, {shared, true}},
         {"r3/2", "r2/2", "r1+r0/2"}},
        {"a renderer that does not batch",
         {{shared, true}, {shared, false}, {shared, true}, {shared, true}},
         {"r3+r2/2", "r1/2", "r0/2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the renderers, their positions and the log of the
        // previous case have to go first.
        m_Renderers.clear();
        m_Positions.clear();
        g_DrawOrder.clear();
        for (int i = 0; i < 4; ++i)
        {
            const std::string name = "r" + std::to_string(i);
            // AddRenderer returns the new renderer, and the flag is set on it before Run. With z =
            // 3 * (i + 1), r3 is the farthest and is drawn first.
            AddRenderer(name.c_str(), Vector3f(0, 0, 3.0f * float(i + 1)), {c.renderers[i].material}).batchable =
                c.renderers[i].batchable;
        }
        Run();
        EXPECT_EQ(c.expected, g_DrawOrder);
    }
}

TEST_F(ForwardDrawTest, OpaqueOrderingBucketsNearerFirstOnlyWhenOn)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    Material* first = MakeMaterial(shader);
    Material* second = MakeMaterial(shader);
    // Chosen by instance ID, because the material key sorts by it. The test then holds whichever
    // material got the smaller number.
    Material* lower = first->GetInstanceID() < second->GetInstanceID() ? first : second;
    Material* higher = lower == first ? second : first;
    // Material order puts the far object first; distance puts the near one first.
    AddRenderer("far", Vector3f(0, 0, 40), {lower});
    // 2 and 40 are far enough apart to fall into different distance buckets. Objects close in
    // depth can share one, and the material would decide again.
    AddRenderer("near", Vector3f(0, 0, 2), {higher});

    Run(); // the fake is an OpenGL ES device: mode 0 means off
    EXPECT_EQ((std::vector<std::string>{"far", "near"}), DrawnNames());

    // Changes the default only, with the same scene and materials, so the reversed order below
    // comes from the switch alone.
    GetForwardPassSettings().opaqueOrderingDisabledByDefault = false;
    g_LoggedDraws.clear();
    Run();
    EXPECT_EQ((std::vector<std::string>{"near", "far"}), DrawnNames());
}

// Logs one entry per call, so a second call in the same pass shows up as a second "custom".
class LoggingRenderable : public Renderable
{
public:
    // Adds no node, so this object can only reach the log through RenderRenderable.
    void AddAsRenderNode(RenderNodeQueue&, Camera&) override {}
    void RenderRenderable(Camera&, const CullResults&) override { g_DrawOrder.push_back("custom"); }
};

TEST_F(ForwardDrawTest, CustomRenderableDrawsOnceBeforeTheFirstNodeAboveItsQueue)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    // The queues lie on both sides of 2000, where the renderable is registered: 1000 below, 2450
    // and 3000 above. Two nodes above it are needed to see that it is not drawn again before the
    // second one.
    AddRenderer("low", Vector3f(0, 0, 5), {MakeMaterial(shader, 1000)});
    AddRenderer("high", Vector3f(0, 0, 5), {MakeMaterial(shader, 2450)});
    AddRenderer("transparent", Vector3f(0, 0, 5), {MakeMaterial(shader, 3000)});
    LoggingRenderable renderable;
    GetRenderManager().AddCameraRenderable(&renderable, 2000);
    Run();
    // Taken out before the checks: the renderable lives on the stack, and the manager holds only
    // its address.
    GetRenderManager().RemoveCameraRenderable(&renderable);
    EXPECT_EQ((std::vector<std::string>{"low/2", "custom", "high/2", "transparent/2"}), g_DrawOrder);

    // Without later nodes it comes at the end of the opaque pass, still once.
    m_Renderers.erase(m_Renderers.begin() + 1, m_Renderers.end());
    // Keeps the positions as long as the renderers, since the two lists are matched by index.
    m_Positions.resize(1);
    g_DrawOrder.clear();
    GetRenderManager().AddCameraRenderable(&renderable, 2000);
    Run();
    GetRenderManager().RemoveCameraRenderable(&renderable);
    EXPECT_EQ((std::vector<std::string>{"low/2", "custom"}), g_DrawOrder);
}

// Lights by renderer name: the selection gives each lit object its own main light.
ActiveLight g_Lights[3];
// Keyed by the renderer's address, so the entries are valid only while the fixture holds those
// renderers.
std::map<const BaseRenderer*, int> g_LightOf;

// Lets the helper append a block without lights and then changes the main light in it. That works
// because the new block is the last thing in the storage, with no additive lights behind it.
void SelectOwnLight(const ForwardLightSelectionInput& input, ForwardLightStorage& storage)
{
    AppendAmbientOnlyLightBlock(input, storage);
    ForwardLightsBlock block;
    // The storage is raw bytes, so the block is copied out, changed and copied back, which needs
    // no particular alignment.
    std::memcpy(&block, storage.data() + storage.size() - sizeof(block), sizeof(block));
    // The map's operator[] adds unknown renderers with the value 0, so a renderer missing from
    // g_LightOf silently gets the first light.
    block.mainLight = &g_Lights[g_LightOf[input.node->renderer]];
    std::memcpy(storage.data() + storage.size() - sizeof(block), &block, sizeof(block));
}

void LogLight(const ForwardLightsBlock& block, ShaderPassContext&)
{
    // The pointer difference gives the index. It is meaningful only for pointers into g_Lights,
    // which is what SelectOwnLight supplies.
    g_DrawOrder.push_back("light" + std::to_string(block.mainLight - g_Lights));
}

TEST_F(ForwardDrawTest, NodeWithoutForwardSubShaderLeavesLaterNodesTheirLights)
{
    Shader* lit = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    // A shader whose only pass is a shadow caster gives the forward pass nothing to draw.
    Shader* casterOnly = MakeShaderWithPasses(TestPassSource("ShadowCaster"));
    Material* litMaterial = MakeMaterial(lit);
    // Queue order keeps the skipped node between the two lit ones.
    AddRenderer("first", Vector3f(0, 0, 5), {MakeMaterial(lit, 1000)});
    AddRenderer("skipped", Vector3f(0, 0, 5), {MakeMaterial(casterOnly, 1500)});
    AddRenderer("third", Vector3f(0, 0, 5), {litMaterial});
    // Filled after the renderers are added, because their addresses are the keys.
    g_LightOf = {{m_Renderers[0].get(), 0}, {m_Renderers[1].get(), 1}, {m_Renderers[2].get(), 2}};
    GetForwardLightServices().selectLights = &SelectOwnLight;
    GetForwardLightServices().setupBaseLights = &LogLight;
    Run();
    // Light 1 belongs to the skipped node and must not appear. If the lights were counted by drawn
    // node instead of by node, the third object would get light 1 here.
    EXPECT_EQ((std::vector<std::string>{"light0", "first/2", "light2", "third/2"}), g_DrawOrder);
    // Drops the addresses before the fixture destroys the renderers.
    g_LightOf.clear();
}

// The harmonics and the lightmap placement are built-in vectors: programs
// read them from the device's built-in values, not from the global sheet.
TEST_F(ForwardDrawTest, BasePassProgramsReadTheAmbientHarmonicsAndLightmapPlacement)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    AddRenderer("lit", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    // Gives the pass known harmonics; the coefficients of green and blue are two and three times
    // those of red, as the last vector shows.
    GetForwardLightServices().getAmbientSH = &TestAmbientSH;
    Run();
    ASSERT_EQ((std::vector<std::string>{"lit"}), DrawnNames());
    auto programReads = [](const char* name) {
        ShaderValueLocation location;
        return GetShaderVector(nullptr, nullptr, FastPropertyName::IndexOf(name), location);
    };
    // red k0..k8 = 0.01..0.09: SHAr = (k3, k1, k2, k0 - k6); SHC = k8 of each channel.
    ExpectVector(Vector4f(0.04f, 0.02f, 0.03f, 0.01f - 0.07f), programReads("velmo_SHAr"), "SHAr");
    ExpectVector(Vector4f(0.05f, 0.06f, 3.0f * 0.07f, 0.08f), programReads("velmo_SHBr"), "SHBr");
    ExpectVector(Vector4f(0.09f, 0.18f, 0.27f, 1.0f), programReads("velmo_SHC"), "SHC");
    // An object without a lightmap gets the neutral placement: scale 1 and offset 0.
    ExpectVector(Vector4f(1.0f, 1.0f, 0.0f, 0.0f), programReads("velmo_LightmapST"), "LightmapST");
}

class ForwardProbeTest : public ForwardDrawTest
{
protected:
    static void InstallProbes(bool withCell) { InstallTestLightProbes(withCell); }
    void TearDown() override
    {
        // The probes are shared state outside the fixture, so they are removed here even if an
        // assertion ended the test early.
        RemoveTestLightProbes();
        ForwardDrawTest::TearDown();
    }
};

// A renderer that samples light probes draws with the probe coefficients at
// its bounds centre (usage 1) or those of its chosen probe (usage 2); one
// that does not, or cannot, draws with the default: the ambient harmonics.
TEST_F(ForwardProbeTest, BasePassSendsEachObjectsProbeCoefficientsOrTheAmbientOnes)
{
    // Red k0..k8 of the ambient are 0.01..0.09: SHAr (k3, k1, k2, k0 - k6), SHBr (k4, k5, 3 k6, k7).
    const Vector4f ambientAr(0.04f, 0.02f, 0.03f, 0.01f - 0.07f);
    const Vector4f ambientBr(0.05f, 0.06f, 3.0f * 0.07f, 0.08f);
    // The test probes have no quadratic terms, so their B vector is zero while the ambient one is
    // not. That shows which source was used.
    const Vector4f zeroBr(0, 0, 0, 0);
    // At (1, 2, 5) the corner weights are 0.1, 0.2, 0.5 and 0.2.
    const float blendedK0 = 0.1f * 1 + 0.2f * 2 + 0.5f * 3 + 0.2f * 4;
    // The weighted k0 is 0.1 + 0.4 + 1.5 + 0.8 = 2.8, and k3 is ten times as large in each probe,
    // so the vector is (28, 0, 0, 2.8).
    const Vector4f blendedAr(10.0f * blendedK0, 0, 0, blendedK0);
    // The third probe, index 2, taken whole: k3 = 30 and k0 = 3.
    const Vector4f thirdProbeAr(30, 0, 0, 3);
    struct Case
    {
        const char* name;
        int usage;
        int probeIndex;
        bool lightmapped;
        Vector4f cellAr, cellBr;       // probes with a cell
        Vector4f noCellAr, noCellBr;   // probe positions without a cell
    };
    // Without a cell only the blend falls back to the ambient; a chosen probe needs no cell. The
    // row with probes off still names probe 2, to show that the index counts for nothing there,
    // and the lightmapped row asks for a blend that the lightmap overrules.
    const Case cases[] = {
        {"blends the probes", 1, -1, false, blendedAr, zeroBr, ambientAr, ambientBr},
        {"takes its probe", 2, 2, false, thirdProbeAr, zeroBr, thirdProbeAr, zeroBr},
        {"probes off", 0, 2, false, ambientAr, ambientBr, ambientAr, ambientBr},
        {"lightmapped", 1, -1, true, ambientAr, ambientBr, ambientAr, ambientBr},
    };
    GetForwardLightServices().getAmbientSH = &TestAmbientSH;
    Material* material = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase")));
    for (const Case& c : cases)
    {
        // All four stand at the same point with the same material, so what one draw leaves behind
        // would show in the next if the coefficients were not renewed per object.
        RenderLoopTestRenderer& renderer = AddRenderer(c.name, Vector3f(1, 2, 5), {material});
        renderer.SetLightProbeUsage(c.usage);
        renderer.SetLightProbeIndex(c.probeIndex);
        if (c.lightmapped)
            renderer.SetLightmapIndex(0);
    }
    // The scene without probes must come first: once installed, probes stay until TearDown.
    for (const int scene : {0, 1, 2})
    {
        SCOPED_TRACE(scene == 0 ? "no probes" : scene == 1 ? "probes with a cell" : "probes without a cell");
        if (scene > 0)
            InstallProbes(scene == 1);
        g_LoggedDraws.clear();
        Run();
        // One draw per case. Otherwise a case that was not drawn would go unnoticed, since the
        // loop below walks the draws.
        ASSERT_EQ(std::size(cases), g_LoggedDraws.size());
        for (const LoggedDraw& draw : g_LoggedDraws)
        {
            SCOPED_TRACE(draw.renderer);
            const Case* c = nullptr;
            // Found by name, as the order of the draws is not part of this test. The names are
            // distinct, so at most one row matches.
            for (const Case& candidate : cases)
                c = draw.renderer == candidate.name ? &candidate : c;
            ASSERT_NE(c, nullptr);
            const Vector4f& ar = scene == 0 ? ambientAr : scene == 1 ? c->cellAr : c->noCellAr;
            const Vector4f& br = scene == 0 ? ambientBr : scene == 1 ? c->cellBr : c->noCellBr;
            // The blend's corner weights come out of the cell matrix, so allow rounding.
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_NEAR(ar[k], draw.shAr[k], 1e-4f) << "SHAr " << k;
                EXPECT_NEAR(br[k], draw.shBr[k], 1e-4f) << "SHBr " << k;
            }
            EXPECT_EQ(1.0f, draw.shCw);
        }
    }
}

TEST_F(ForwardDrawTest, ActiveLightsGiveTheBaseAndAdditivePasses)
{
    // Back is logged as 2 and Off as 0, which tells the base draw from the additive one.
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase", "Back") + TestPassSource("ForwardAdd", "Off"));
    AddRenderer("lit", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    SharedLightData sun, lamp;
    sun.type = kLightDirectional;
    sun.shaderColor = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
    lamp.type = kLightPoint;
    lamp.position = Vector3f(0, 1, 5);
    lamp.range = 10.0f;
    lamp.shaderColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    // Filled by hand in place of culling. The counts and the order of the list have to agree: the
    // directional main light first, then the one point light.
    ActiveLights& active = m_Results->activeLights;
    active.lights.resize(2);
    active.lights[0].lightData = &sun;
    active.lights[0].type = kLightDirectional;
    active.lights[0].cullingMask = 0xFFFFFFFFu;
    active.lights[1].lightData = &lamp;
    active.lights[1].type = kLightPoint;
    active.lights[1].position = lamp.position;
    active.lights[1].range = lamp.range;
    active.lights[1].cullingMask = 0xFFFFFFFFu;
    // A quarter of the screen in the middle, in fractions of its size. A light that covers less
    // than the whole screen is what makes the additive pass use a scissor.
    active.lights[1].screenRect = Rectf(0.25f, 0.25f, 0.5f, 0.5f);
    active.hasMainLight = true;
    active.numDirLights = 1;
    active.numPointLights = 1;
    // The light's scissor is undone to whatever the caller had: none, or its own rectangle.
    const RectInt callerRect = {3, 4, 50, 60};
    for (const bool callerScissor : {false, true})
    {
        SCOPED_TRACE(callerScissor ? "caller scissor on" : "caller scissor off");
        g_LoggedDraws.clear();
        if (callerScissor)
            GetGfxDevice().SetScissorRect(callerRect);
        else
            GetGfxDevice().DisableScissor();
        Run();
        // The base pass with the sun and one additive pass for the lamp.
        ASSERT_EQ(2u, g_LoggedDraws.size());
        EXPECT_EQ(2, g_LoggedDraws[0].cullMode);
        // The base draw is checked only without a caller scissor, since the caller's own rectangle
        // may rightly be active during it.
        if (!callerScissor)
        {
            EXPECT_FALSE(g_LoggedDraws[0].scissor);
        }
        EXPECT_EQ(0, g_LoggedDraws[1].cullMode); // the point light's additive pass
        EXPECT_TRUE(g_LoggedDraws[1].scissor);
        // After the pass the device must be as the caller left it, both the switch and, below, the
        // rectangle.
        EXPECT_EQ(callerScissor, GetGfxDevice().IsScissorEnabled());
        if (callerScissor)
        {
            const RectInt after = GetGfxDevice().GetScissorRect();
            EXPECT_EQ(callerRect.x, after.x);
            EXPECT_EQ(callerRect.y, after.y);
            EXPECT_EQ(callerRect.width, after.width);
            EXPECT_EQ(callerRect.height, after.height);
        }
    }
    // The last round turned the scissor on, and the device state would otherwise carry on past
    // this test.
    GetGfxDevice().DisableScissor();
    // The stack objects are not references the results hold.
    for (ActiveLight& light : active.lights)
        light.lightData = nullptr;
    // The results live longer than sun and lamp, so the entries go before those two leave scope.
    active.lights.clear();
}

class ForwardAmbientTest : public ForwardDrawTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        // The settings class is added on top of the base ones, because the test creates its
        // settings object through ProduceObject, which works from the class ID.
        ForwardDrawTest::RegisterMoreClassCallbacks();
        RegisterRenderSettingsClass();
    }
    // Reads what the device holds after the pass. An unknown name fails the test and skips the
    // array access, as index stays at -1.
    Vector4f Builtin(const char* name)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinVectorParam(name, index)) << name;
        return index >= 0 ? GetGfxDevice().GetBuiltinParamValues().vectors[index] : Vector4f();
    }
};

// The pass sends the active settings' ambient colours (times the intensity)
// to the device before it draws, so every pass reads this scene's ambient.
TEST_F(ForwardAmbientTest, PassSendsTheActiveSettingsAmbientToTheDevice)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    AddRenderer("lit", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    auto* settings =
        static_cast<RenderSettings*>(ProduceObject(kClassRenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(settings, nullptr);
    // Three different colours, so that sky, equator and ground cannot be exchanged without a
    // failure. The intensity 2 keeps scaled and unscaled values apart.
    settings->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.25f, 0.125f, 1.0f);
    settings->m_AmbientEquatorColor = ColorRGBAf(0.25f, 0.25f, 0.25f, 1.0f);
    settings->m_AmbientGroundColor = ColorRGBAf(0.0f, 0.125f, 0.0f, 1.0f);
    settings->m_AmbientIntensity = 2.0f;
    SetManagerInContext(kRenderSettingsSlot, settings);
    Run();
    // Taken out of the slot before the assertions, so a failure does not leave these settings
    // active for later tests.
    SetManagerInContext(kRenderSettingsSlot, nullptr);
    ASSERT_EQ((std::vector<std::string>{"lit"}), DrawnNames());
    // Sky red is 0.5 * 2 = 1, and w comes out as 2 as well. The light model colour further down is
    // the sky colour without the intensity.
    ExpectVector(Vector4f(1.0f, 0.5f, 0.25f, 2.0f), Builtin("velmo_AmbientSky"), "AmbientSky");
    ExpectVector(Vector4f(0.5f, 0.5f, 0.5f, 2.0f), Builtin("velmo_AmbientEquator"), "AmbientEquator");
    ExpectVector(Vector4f(0.0f, 0.25f, 0.0f, 2.0f), Builtin("velmo_AmbientGround"), "AmbientGround");
    ExpectVector(Vector4f(0.5f, 0.25f, 0.125f, 1.0f), Builtin("glstate_lightmodel_ambient"), "light model");
}

TEST_F(ForwardDrawTest, VertexLitPathDrawsTheLightmappedPassOfLightmappedObjects)
{
    // The three vertex-lit passes are logged as 2, 1 and 0, so the cull mode names the pass that
    // was chosen.
    Shader* shader = MakeShader("Shader \"Test/VertexLit\" { SubShader { " + TestPassSource("Vertex", "Back") +
                                    TestPassSource("VertexLM", "Front") + TestPassSource("VertexLMRGBM", "Off") +
                                    "} }",
                                "Test/VertexLit");
    Material* material = MakeMaterial(shader);
    AddRenderer("plain", Vector3f(0, 0, 5), {material});
    RenderLoopTestRenderer& mapped = AddRenderer("mapped", Vector3f(0, 0, 6), {material});
    // Index 0 is a real lightmap; only kLightmapIndexNone means that there is none.
    mapped.SetLightmapIndex(0);
    // The argument 0 takes the vertex-lit path, where the filter picks among the Vertex passes.
    Run(0);
    ASSERT_EQ(2u, g_LoggedDraws.size());
    // Collected by name, so the check does not depend on which object is drawn first.
    std::map<std::string, int> cullOf;
    for (const LoggedDraw& draw : g_LoggedDraws)
        cullOf[draw.renderer] = draw.cullMode;
    EXPECT_EQ(2, cullOf["plain"]);
    EXPECT_EQ(1, cullOf["mapped"]);

    // With rgbm the lightmapped object moves from the VertexLM pass to the VertexLMRGBM one, and
    // the plain object keeps its Vertex pass.
    GetForwardPassSettings().rgbmCapable = true;
    g_LoggedDraws.clear();
    Run(0);
    for (const LoggedDraw& draw : g_LoggedDraws)
    {
        EXPECT_EQ(draw.renderer == "mapped" ? 0 : 2, draw.cullMode) << draw.renderer;
    }
}

TEST_F(ForwardDrawTest, LightmapScaleOffsetFollowsTheObject)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    Material* material = MakeMaterial(shader);
    RenderLoopTestRenderer& mapped = AddRenderer("mapped", Vector3f(0, 0, 5), {material});
    mapped.SetLightmapIndex(2);
    mapped.SetLightmapScaleOffset(Vector4f(0.5f, 0.25f, 0.1f, 0.2f));
    Run();
    // Reads the sheet after the pass, when it still holds the last values sent. With a single
    // renderer these are that object's values.
    ExpectVector(Vector4f(0.5f, 0.25f, 0.1f, 0.2f), VectorOf(GetShaderPassContext().properties, "velmo_LightmapST"),
                 "mapped");
    // The scale and offset set above stay on the renderer, so the neutral values below show that
    // the index decides and that nothing from the first run remains.
    mapped.SetLightmapIndex(kLightmapIndexNone);
    Run();
    ExpectVector(Vector4f(1, 1, 0, 0), VectorOf(GetShaderPassContext().properties, "velmo_LightmapST"), "unmapped");
}
}
