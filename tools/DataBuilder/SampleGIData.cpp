/*
 * Produces the realtime GI data for a floor and a wall, together with the meshes, probes and
 * settings that use it. SampleQuads is the one source of geometry for the precompute, the meshes
 * and the probe positions, which keeps them in agreement. WriteSampleGIData writes the files, and
 * the scene objects refer to the same system and probe set through the fixed GUIDs.
 * MakeSampleGILightProbes and ConfigureSampleGIRenderer record instance IDs that
 * ConfigureSampleGILightmapSettings reads, so they must run before it.
 */
#include "tools/DataBuilder/SampleGIData.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/RealtimeGI/GIDataFiles.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char* const kSampleGIFolder = "Assets/Scenes/GI/Salon";
// Used both when the data is written and when the scene mapping is filled; a change to one of
// these GUIDs needs the GI files and the scene built again together.
const uint64_t kSampleGISystemGuid[2] = {0x5a10f100d0000001ull, 0x0000000000000001ull};
const uint64_t kSampleGIProbeSetGuid[2] = {0x5a10f100d0000002ull, 0x0000000000000001ull};
const char* const kSampleGIFloorName = "Floor";
const char* const kSampleGIWallName = "Wall";
const int kSampleGIAtlasSize = 32;
// Smallest u and v, then largest u and v. The floor takes the left half of the atlas and kWallUV
// the right, 16 x 32 texels each.
const float kSampleGIFloorUV[4] = {0, 0, 0.5f, 1};

namespace
{
const uint64_t kSampleGIAtlasGuid[2] = {0x5a10f100d0000003ull, 0x0000000000000001ull};
const float kWallUV[4] = {0.5f, 0, 1, 1};

// One quad: origin, its two edges (the normal is eu x ev) and its atlas rectangle.
struct GIQuad
{
    float origin[3];
    float eu[3];
    float ev[3];
    float normal[3];
    // Borrowed, not owned: it points at one of the constant rectangles above, which outlive every
    // quad.
    const float* uv;
};

// The set-up stands up and left of the camera, tilted towards it so the
// camera looks down onto the floor: the floor's normal is "up", the wall
// stands on the floor's far edge facing back over it.
void SampleQuads(GIQuad& floor, GIQuad& wall)
{
    const float centre[3] = {-4.4f, 3.8f, 10.0f};
    const float halfWidth = 1.0f, halfDepth = 0.8f, wallHeight = 0.8f;
    // Scales up and forward to unit length: s is about 0.894, so up is (0, 0.447, -0.894) and
    // forward (0, 0.894, 0.447), at right angles to each other and to right.
    const float s = 1.0f / std::sqrt(1.25f);
    const float right[3] = {1, 0, 0};
    const float up[3] = {0, 0.5f * s, -1.0f * s};       // the floor's normal, towards the camera
    const float forward[3] = {0, 1.0f * s, 0.5f * s};   // from the floor's near edge to the wall
    for (int i = 0; i < 3; ++i)
    {
        // The floor starts at its near left corner. Its first edge runs along the depth and its
        // second along the width, because forward x right gives up; swapping them would turn the
        // face over.
        floor.origin[i] = centre[i] - halfWidth * right[i] - halfDepth * forward[i];
        floor.eu[i] = 2 * halfDepth * forward[i];
        floor.ev[i] = 2 * halfWidth * right[i];
        // Starts on the floor's far edge, so the two quads meet there. Here up x right gives
        // -forward, the wall's normal.
        wall.origin[i] = centre[i] - halfWidth * right[i] + halfDepth * forward[i];
        wall.eu[i] = wallHeight * up[i];
        wall.ev[i] = 2 * halfWidth * right[i];
        floor.normal[i] = up[i];
        wall.normal[i] = -forward[i];
    }
    floor.uv = kSampleGIFloorUV;
    wall.uv = kWallUV;
}

// The quad as the GI precompute sees it, corners o, o + eu, o + eu + ev, o + ev.
void BuildQuadMesh(const GIQuad& quad, Mesh& mesh)
{
    Vector3f positions[4], normals[4];
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    float uv[8];
    const Vector3f eu(quad.eu[0], quad.eu[1], quad.eu[2]), ev(quad.ev[0], quad.ev[1], quad.ev[2]);
    const Vector3f normal(quad.normal[0], quad.normal[1], quad.normal[2]);
    for (int k = 0; k < 4; ++k)
    {
        positions[k] = Vector3f(quad.origin[0], quad.origin[1], quad.origin[2]) + eu * corners[k][0] + ev * corners[k][1];
        normals[k] = normal;
        // Maps the corner into the quad's atlas rectangle. For the wall, corner (1, 0) gives u =
        // 0.5 + 1 * 0.5 = 1 and v = 0.
        uv[2 * k] = quad.uv[0] + corners[k][0] * (quad.uv[2] - quad.uv[0]);
        uv[2 * k + 1] = quad.uv[1] + corners[k][1] * (quad.uv[3] - quad.uv[1]);
    }
    // Both triangles share the diagonal from corner 0 to corner 2 and wind the same way, so the
    // cross product of their edges follows eu x ev like the stored normal.
    const uint16_t triangles[] = {0, 1, 2, 0, 2, 3};
    mesh.SetVertices(positions, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetUVs(0, uv, 2, 4);
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles, 6, 0, 0, true);
    mesh.RecalculateBounds();
}

Hash128 HashOf(const uint64_t guid[2])
{
    return Hash128(guid[0], guid[1]);
}

// Probes half a metre above the floor's middle and towards two corners, four floats each.
std::vector<float> SampleProbePositions(const GIQuad& floor)
{
    std::vector<float> probes;
    // Fractions along the floor's two edges. The first probe sits above the centre, at about
    // (-4.4, 4.02, 9.55).
    const float at[3][2] = {{0.5f, 0.5f}, {0.2f, 0.2f}, {0.8f, 0.8f}};
    for (const auto& p : at)
    {
        for (int i = 0; i < 3; ++i)
            probes.push_back(floor.origin[i] + p[0] * floor.eu[i] + p[1] * floor.ev[i] + 0.5f * floor.normal[i]);
        // Fills the fourth float, which keeps the stride of four that the loops over these
        // positions rely on.
        probes.push_back(0);
    }
    return probes;
}

InstanceID s_SampleLightProbes = 0;
// The floor's and wall's renderers, recorded as the scene's components are configured.
InstanceID s_SampleGIRenderers[2] = {0, 0};
} // namespace

bool WriteSampleGIData(const char* dataFolder, core_string& error)
{
    // A warm floor and a red wall, one 32 x 32 output.
    GIQuad floor, wall;
    SampleQuads(floor, wall);
    std::vector<Enlighten::PrecomputeTriangle> triangles;
    const float floorAlbedo[3] = {0.8f, 0.7f, 0.6f}, wallAlbedo[3] = {0.9f, 0.1f, 0.08f};
    // The last argument numbers the quads, 1 for the floor and 2 for the wall. The renderers'
    // instance hashes are built from the same numbers, so both places must change together.
    Enlighten::AddPrecomputeQuad(triangles, floor.origin, floor.eu, floor.ev, floor.uv, floorAlbedo, 1);
    Enlighten::AddPrecomputeQuad(triangles, wall.origin, wall.eu, wall.ev, wall.uv, wallAlbedo, 2);
    Enlighten::PrecomputeSettings settings;
    settings.outputWidth = settings.outputHeight = kSampleGIAtlasSize;
    settings.texelsPerPoint = 2;
    Enlighten::PrecomputedSystem system;
    const Geo::GeoGuid systemGuid{kSampleGISystemGuid[0], kSampleGISystemGuid[1]};
    if (!Enlighten::PrecomputeSystem(systemGuid, triangles, settings, system))
    {
        error = "GI precompute failed";
        return false;
    }
    const core_string folder = AppendPathName(dataFolder, kSampleGIFolder);
    ChartIndexMap chart;
    bool ok = WriteGISystemFiles(folder, system, chart);
    const std::vector<float> probes = SampleProbePositions(floor);
    // Uses the precomputed system and the triangles, so system may be released only after this
    // call.
    Enlighten::RadProbeSetCore* probeCore =
        Enlighten::PrecomputeProbeSet(Geo::GeoGuid{kSampleGIProbeSetGuid[0], kSampleGIProbeSetGuid[1]}, probes, system, triangles);
    ProbeSetPositions positions;
    // Three probes make 12 floats and so three records; the i + 3 bound keeps an incomplete group
    // from being read.
    for (size_t i = 0; i + 3 < probes.size(); i += 4)
        positions.records.push_back(ProbeSetPositions::Record{{probes[i], probes[i + 1], probes[i + 2], probes[i + 3]}});
    // The order of the tests matters: the null check has to come before probeCore is dereferenced.
    ok = ok && probeCore != nullptr && WriteGIProbeSetFiles(folder, *probeCore, positions);
    // Reached on success and on failure alike, so the probe set and the system are released before
    // ok decides the result.
    Enlighten::FreeRadProbeSetCore(probeCore);
    system.Release();
    if (!ok)
        error = "Could not write the GI data into " + folder;
    return ok;
}

void BuildSampleGIFloorMesh(Mesh& mesh)
{
    GIQuad floor, wall;
    SampleQuads(floor, wall);
    BuildQuadMesh(floor, mesh);
}

void BuildSampleGIWallMesh(Mesh& mesh)
{
    GIQuad floor, wall;
    SampleQuads(floor, wall);
    BuildQuadMesh(wall, mesh);
}

void ConfigureSampleGILightmapSettings(Object& object)
{
    LightmapSettings* settings = ObjectCast<LightmapSettings>(&object);
    if (settings == nullptr)
        return;
    settings->GetGISettings().m_EnableRealtimeLightmaps = true;
    // Stays 0 unless MakeSampleGILightProbes has already run.
    settings->SetLightProbesReference(s_SampleLightProbes);
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    // Resets the whole mapping, so it must come before the renderers are added and before
    // m_Systems[0] is used.
    FillSampleGISceneMapping(mapping);
    // Both renderers lie in the one system, their UVs already the system's.
    for (int i = 0; i < 2; ++i)
    {
        // A quad whose renderer was not recorded is left out, and rendererSize below then counts
        // only those present.
        if (s_SampleGIRenderers[i] == 0)
            continue;
        EnlightenRendererInformation renderer;
        renderer.renderer = s_SampleGIRenderers[i];
        renderer.systemId = 0;
        renderer.instanceHash = Hash128(uint64_t(i + 1), 0); // the precompute's instance of the quad
        mapping.m_Renderers.push_back(renderer);
    }
    // The system owns a contiguous run of m_Renderers, here the entire list from index 0.
    mapping.m_Systems[0].rendererIndex = 0;
    mapping.m_Systems[0].rendererSize = uint32_t(mapping.m_Renderers.size());
    // Done last, so that the index is built from the finished renderer list.
    mapping.RebuildRendererIndex();
}

void FillSampleGISceneMapping(EnlightenSceneMapping& mapping)
{
    // Starts from an empty mapping, so repeated calls do not pile up systems, atlases or probe
    // sets.
    mapping = EnlightenSceneMapping();
    EnlightenSystemInformation system;
    // The sample uses a single GUID for both hashes, the one its system was precomputed under.
    system.inputSystemHash = HashOf(kSampleGISystemGuid);
    system.radiositySystemHash = HashOf(kSampleGISystemGuid);
    system.atlasIndex = 0;
    mapping.m_Systems.push_back(system);
    EnlightenSystemAtlasInformation atlas;
    atlas.atlasSize = kSampleGIAtlasSize;
    atlas.atlasHash = HashOf(kSampleGIAtlasGuid);
    mapping.m_SystemAtlases.push_back(atlas);
    mapping.m_Probesets.push_back(HashOf(kSampleGIProbeSetGuid));
}

void MakeSampleGILightProbes(dynamic_array<Object*>& assets)
{
    LightProbes* probes = ObjectCast<LightProbes>(ProduceObject(kClassLightProbes, 0, kMemBaseObject, kCreateObjectDefault));
    if (probes == nullptr)
        return;
    probes->SetName("GI Probes");
    GIQuad floor, wall;
    SampleQuads(floor, wall);
    const std::vector<float> positions = SampleProbePositions(floor);
    LightProbeData data;
    // Takes x, y and z from each group of four and drops the padding.
    for (size_t i = 0; i + 3 < positions.size(); i += 4)
        data.m_Positions.push_back(Vector3f(positions[i], positions[i + 1], positions[i + 2]));
    ProbeSetIndex set;
    set.m_Hash = HashOf(kSampleGIProbeSetGuid);
    // The only set covers all the positions, 0 to 2, under the GUID its probe file was built with.
    set.m_Offset = 0;
    set.m_Size = int32_t(data.m_Positions.size());
    data.m_ProbeSets.push_back(set);
    // One set of coefficients per position, cleared to zero so that the probes hold no baked light
    // of their own.
    dynamic_array<SphericalHarmonicsL2, kMemRenderer> coefficients(data.m_Positions.size());
    for (SphericalHarmonicsL2& sh : coefficients)
        sh.SetZero();
    probes->SetData(data, coefficients);
    assets.push_back(probes);
    s_SampleLightProbes = probes->GetInstanceID();
}

void ConfigureSampleGIRenderer(Component& component, InstanceID material)
{
    Renderer* renderer = ObjectCast<Renderer>(&component);
    GameObject* gameObject = component.GetGameObjectPtr();
    // Only renderers on objects named "Floor" or "Wall" are touched, so renaming those objects
    // drops them from the GI set-up.
    if (renderer == nullptr || gameObject == nullptr ||
        (std::strcmp(gameObject->GetName(), kSampleGIFloorName) != 0 && std::strcmp(gameObject->GetName(), kSampleGIWallName) != 0))
        return;
    renderer->SetMaterialCount(1);
    renderer->SetMaterialInstanceIDAt(0, material);
    // Slot 0 is the floor and slot 1 the wall, the order in which the lightmap settings derive the
    // instance numbers 1 and 2.
    s_SampleGIRenderers[std::strcmp(gameObject->GetName(), kSampleGIWallName) == 0 ? 1 : 0] = renderer->GetInstanceID();
    // The meshes' UVs are already the atlas's.
    renderer->SetDynamicLightmapIndex(0);
}
