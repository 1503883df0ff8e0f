#include "tools/DataBuilder/SampleGIData.h"

#include <cstring>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"
#include "Runtime/RealtimeGI/GIDataFiles.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char* const kSampleGIFolder = "GI/Salon";
const uint64_t kSampleGISystemGuid[2] = {0x5a10f100d0000001ull, 0x0000000000000001ull};
const uint64_t kSampleGIProbeSetGuid[2] = {0x5a10f100d0000002ull, 0x0000000000000001ull};

bool WriteSampleGIData(const char* dataFolder, core_string& error)
{
    // A warm floor of 8 m and a pink back wall, one 32 x 32 output.
    std::vector<Enlighten::PrecomputeTriangle> triangles;
    const float floorOrigin[3] = {-4, 0, -4}, alongZ[3] = {0, 0, 8}, alongX[3] = {8, 0, 0};
    const float wallOrigin[3] = {-4, 0, 4}, up[3] = {0, 4, 0};
    const float floorAlbedo[3] = {0.8f, 0.7f, 0.6f}, wallAlbedo[3] = {0.9f, 0.5f, 0.6f};
    const float floorUv[4] = {0, 0, 0.5f, 1}, wallUv[4] = {0.5f, 0, 1, 1};
    Enlighten::AddPrecomputeQuad(triangles, floorOrigin, alongZ, alongX, floorUv, floorAlbedo, 1);
    Enlighten::AddPrecomputeQuad(triangles, wallOrigin, alongX, up, wallUv, wallAlbedo, 2);
    Enlighten::PrecomputeSettings settings;
    settings.outputWidth = settings.outputHeight = 32;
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
    const std::vector<float> probes = {0, 1, 0, 0, -2, 1, 2, 0, 2, 2, -2, 0};
    Enlighten::RadProbeSetCore* probeCore =
        Enlighten::PrecomputeProbeSet(Geo::GeoGuid{kSampleGIProbeSetGuid[0], kSampleGIProbeSetGuid[1]}, probes, system, triangles);
    ProbeSetPositions positions;
    for (size_t i = 0; i + 3 < probes.size(); i += 4)
        positions.records.push_back(ProbeSetPositions::Record{{probes[i], probes[i + 1], probes[i + 2], probes[i + 3]}});
    ok = ok && probeCore != nullptr && WriteGIProbeSetFiles(folder, *probeCore, positions);
    Enlighten::FreeRadProbeSetCore(probeCore);
    system.Release();
    if (!ok)
        error = "Could not write the GI data into " + folder;
    return ok;
}
