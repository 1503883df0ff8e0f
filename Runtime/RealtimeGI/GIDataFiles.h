#pragma once
// GI data files of a scene's GI folder: names, opening (with the archive
// fallback) and one load function per extension. Every loader frees what it
// allocated when the file is bad and answers no object.
#include <cstdint>
#include <vector>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Utilities/Hash128.h"

class FileAccessor;

// Chart index per texel; values null when empty.
struct ChartIndexMap
{
    uint32_t* values = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    ~ChartIndexMap() { Geo::AlignedFree(values); }
};

// Four floats per probe.
struct ProbeSetPositions
{
    struct Record
    {
        float v[4];
    };
    std::vector<Record> records;
};

// "ref" "sse" "nil" "ps3" "nil" "neo" for 0..5, "neo" for -1, "nil" otherwise.
const char* GetSolverSuffix(int solver);
// "<first two hex digits>/<32 hex digits>.<extension>".
core_string GIDataFilePath(const Hash128& guid, const char* extension);
// The name with the solver suffix for "iws", "rsc" and "rpc".
core_string GIDataFileName(const Hash128& guid, const char* extension, int solver);

// Opens folder/relativeName; for an "archive:/" folder also the folder's
// grandparent's "Lightmaps" folder. Logs "Failed opening GI file: '%s'.\n"
// unless silent.
bool OpenGIDataFile(FileAccessor& file, const core_string& folder, const core_string& relativeName, bool silent);

bool LoadInputWorkspace(Enlighten::InputWorkspace*& out, const core_string& folder, const Hash128& guid, int solver = -1, bool silent = false);
bool LoadVisibilityData(Enlighten::PrecomputedVisibilityData*& out, const core_string& folder, const Hash128& guid, int solver = -1, bool silent = false);
bool LoadRadSystemCore(Enlighten::RadSystemCore*& out, const core_string& folder, const Hash128& guid, int solver = -1, bool silent = false);
bool LoadClusterAlbedoWorkspace(Enlighten::ClusterAlbedoWorkspaceMaterialData*& out, const core_string& folder, const Hash128& guid, int solver = -1,
                                bool silent = false);
bool LoadRGBXTexture(Geo::GeoRGBXTexture*& out, const core_string& folder, const Hash128& guid, int solver = -1, bool silent = false);
bool LoadChartIndexMap(ChartIndexMap*& out, const core_string& folder, const Hash128& guid, int solver = -1, bool silent = false);
bool LoadRadProbeSetCore(Enlighten::RadProbeSetCore*& out, const core_string& folder, const Hash128& guid, int solver = -1, bool silent = false);
bool LoadProbeSetPositions(ProbeSetPositions*& out, const core_string& folder, const Hash128& guid, int solver = -1, bool silent = false);

// Stream readers and writers of the engine-side formats.
bool ReadChartIndexMap(Geo::IGeoStream& stream, ChartIndexMap& map);
bool WriteChartIndexMap(Geo::IGeoStream& stream, const ChartIndexMap& map);
bool ReadProbeSetPositions(Geo::IGeoStream& stream, ProbeSetPositions& positions);
bool WriteProbeSetPositions(Geo::IGeoStream& stream, const ProbeSetPositions& positions);

// Writes a precomputed system's six files (and the probe set's two when
// given) into the folder, creating the sub-folders. False on any failure.
bool WriteGISystemFiles(const core_string& folder, const Enlighten::PrecomputedSystem& system, const ChartIndexMap& chartMap);
bool WriteGIProbeSetFiles(const core_string& folder, const Enlighten::RadProbeSetCore& core, const ProbeSetPositions& positions);

inline Hash128 ToHash128(const Geo::GeoGuid& guid) { return Hash128(guid.a, guid.b); }
inline Geo::GeoGuid ToGeoGuid(const Hash128& hash) { return Geo::GeoGuid{hash.hashData.u64[0], hash.hashData.u64[1]}; }
