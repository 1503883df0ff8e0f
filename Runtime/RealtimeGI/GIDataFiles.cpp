/*
 * Maps GUIDs to file names in a GI folder and moves each kind of GI data between those files and
 * memory. Each loader clears its out pointer, builds the name and hands a read callback to
 * LoadThrough, which opens the file, wraps it in a stream, closes it and decides what counts as
 * failure. The writers mirror this through WriteThrough, always with solver -1, so loading with
 * the default solver finds what they wrote. Chart maps and probe positions have their own binary
 * layouts here, whose reader and writer must change together.
 */
#include "Runtime/RealtimeGI/GIDataFiles.h"

#include <cstring>
#include <functional>

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/RealtimeGI/VelmoGeoStream.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char* GetSolverSuffix(int solver)
{
    static const char* const kNames[] = {"ref", "sse", "nil", "ps3", "nil", "neo"};
    if (solver == -1)
        return "neo";
    // This range check guards the table lookup below.
    if (solver < 0 || solver > 5)
        return "nil";
    return kNames[solver];
}

// A GUID whose digits start with "ab" lands in the sub-folder "ab", which spreads the files over
// at most 256 folders.
core_string GIDataFilePath(const Hash128& guid, const char* extension)
{
    core_string hex = Hash128ToString(guid);
    core_string path = hex.substr(0, 2);
    path += "/";
    path += hex;
    path += ".";
    path += extension;
    return path;
}

core_string GIDataFileName(const Hash128& guid, const char* extension, int solver)
{
    // Only these three extensions depend on the solver: with -1 "iws" becomes "iws.neo", while
    // "vis" stays as it is whatever solver is passed.
    core_string ext = extension;
    if (ext == "iws" || ext == "rsc" || ext == "rpc")
    {
        ext += ".";
        ext += GetSolverSuffix(solver);
    }
    return GIDataFilePath(guid, ext.c_str());
}

namespace
{
bool OpenFor(FileAccessor& file, const core_string& folder, const core_string& relativeName, FilePermission mode)
{
    core_string path = AppendPathName(folder, relativeName);
    // The test looks at the folder, but the joined path is what gets converted.
    if (!IsAbsolutePath(folder.c_str()))
        path = GetAbsolutePath(path.c_str());
    return file.Open(path.c_str(), mode);
}

// Opens, reads through a stream, closes. softContents: an open file whose
// contents cannot be read counts as success when silent.
bool LoadThrough(const core_string& folder, const core_string& relativeName, bool silent, bool softContents, const std::function<bool(Geo::IGeoStream&)>& read)
{
    FileAccessor file;
    if (!OpenGIDataFile(file, folder, relativeName, silent))
        return false;
    bool ok;
    {
        // The inner scope destroys the stream before the file it points to is closed.
        VelmoGeoStream stream(&file);
        ok = read(stream);
    }
    file.Close();
    if (ok)
        return true;
    // In this case the caller gets true with a null object, so callers of the soft loaders (rgb,
    // ecm, pos) must check the pointer as well as the result. A file that cannot be opened is
    // still a failure for them.
    if (softContents && silent)
        return true;
    if (!silent)
        ErrorStringFormat("Failed reading from: '%s'.\n", relativeName.c_str());
    return false;
}

bool WriteThrough(const core_string& folder, const core_string& relativeName, const std::function<bool(Geo::IGeoStream&)>& write)
{
    core_string path = AppendPathName(folder, relativeName);
    // The result is not looked at here; a folder that could not be made shows up as a failed open
    // below.
    CreateDirectoryRecursive(DeleteLastPathNameComponent(path).c_str());
    FileAccessor file;
    if (!file.Open(path.c_str(), kWritePermission))
        return false;
    bool ok;
    {
        VelmoGeoStream stream(&file);
        // The flush belongs inside the scope, while stream and file are both alive, and its result
        // counts as part of the write.
        ok = write(stream) && stream.FlushWrites() && stream.IsOk();
    }
    // Close stands first so that it runs even after a failed write; the other order would skip it.
    return file.Close() && ok;
}
} // namespace

bool OpenGIDataFile(FileAccessor& file, const core_string& folder, const core_string& relativeName, bool silent)
{
    if (OpenFor(file, folder, relativeName, kReadPermission))
        return true;
    // rfind with position 0 is a starts-with test. For "archive:/a/b/c" the second try looks in
    // "archive:/a/Lightmaps" under the same relative name.
    if (folder.rfind("archive:/", 0) == 0)
    {
        core_string lightmaps = AppendPathName(DeleteLastPathNameComponent(DeleteLastPathNameComponent(folder)), "Lightmaps");
        if (OpenFor(file, lightmaps, relativeName, kReadPermission))
            return true;
    }
    if (!silent)
        ErrorStringFormat("Failed opening GI file: '%s'.\n", relativeName.c_str());
    return false;
}

// On success the caller receives the object through out. Clearing it first means a file that does
// not open leaves null, not a stale pointer.
bool LoadInputWorkspace(Enlighten::InputWorkspace*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "iws", solver), silent, false, [&](Geo::IGeoStream& s) { return (out = Enlighten::ReadInputWorkspace(s)) != nullptr; });
}

bool LoadVisibilityData(Enlighten::PrecomputedVisibilityData*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "vis", solver), silent, false, [&](Geo::IGeoStream& s) { return Enlighten::ReadVisibility(s, out); });
}

bool LoadRadSystemCore(Enlighten::RadSystemCore*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "rsc", solver), silent, false, [&](Geo::IGeoStream& s) { return (out = Enlighten::ReadRadSystemCore(s)) != nullptr; });
}

bool LoadClusterAlbedoWorkspace(Enlighten::ClusterAlbedoWorkspaceMaterialData*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "caw", solver), silent, false,
                       [&](Geo::IGeoStream& s) { return (out = Enlighten::ReadClusterAlbedoWorkspace(s)) != nullptr; });
}

// The texture reaches out only after a complete load; a partly loaded one is deleted, so out stays
// null.
bool LoadRGBXTexture(Geo::GeoRGBXTexture*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "rgb", solver), silent, true, [&](Geo::IGeoStream& s) {
        auto* texture = new Geo::GeoRGBXTexture();
        if (!texture->Load(s))
        {
            delete texture;
            return false;
        }
        out = texture;
        return true;
    });
}

// The layout is width and height as 32-bit integers, then one 32-bit chart index per texel: a 4 x
// 2 map takes 8 + 32 = 40 bytes. A failure in the header leaves the map as it was, while one in
// the values leaves it empty.
bool ReadChartIndexMap(Geo::IGeoStream& stream, ChartIndexMap& map)
{
    int32_t size[2];
    if (stream.Read(&size[0], 4, 1) != 1 || stream.Read(&size[1], 4, 1) != 1)
        return false;
    // Negative sizes are a damaged file, not an empty map.
    if (size[0] < 0 || size[1] < 0)
        return false;
    // In 64 bits neither this product nor count * 4 can overflow, even with both sizes at the
    // 32-bit maximum.
    const uint64_t count = uint64_t(size[0]) * uint64_t(size[1]);
    Geo::AlignedFree(map.values);
    // The pointer is cleared right after the free, because the early returns below would otherwise
    // leave the destructor to free it again.
    map.values = nullptr;
    map.width = map.height = 0;
    if (count == 0)
        return true;
    void* values = Geo::ReadBytesBounded(stream, count * 4);
    if (values == nullptr)
        return false;
    // The map takes over the buffer and releases it with Geo::AlignedFree, so values must not come
    // from new or malloc.
    map.values = static_cast<uint32_t*>(values);
    map.width = size[0];
    map.height = size[1];
    return true;
}

bool WriteChartIndexMap(Geo::IGeoStream& stream, const ChartIndexMap& map)
{
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
    // counts.
    const uint64_t count = uint64_t(std::max(0, map.width)) * uint64_t(std::max(0, map.height));
    if (stream.Write(&map.width, 4, 1) != 1 || stream.Write(&map.height, 4, 1) != 1)
        return false;
    return count == 0 || map.values == nullptr || stream.Write(map.values, 4, count) == count;
}

bool LoadChartIndexMap(ChartIndexMap*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "ecm", solver), silent, true, [&](Geo::IGeoStream& s) {
        auto* map = new ChartIndexMap();
        if (!ReadChartIndexMap(s, *map))
        {
            delete map;
            return false;
        }
        out = map;
        return true;
    });
}

// Unlike the positions of the same probe set, unreadable contents are a failure here even when
// silent.
bool LoadRadProbeSetCore(Enlighten::RadProbeSetCore*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "rpc", solver), silent, false,
                       [&](Geo::IGeoStream& s) { return (out = Enlighten::ReadRadProbeSetCore(s)) != nullptr; });
}

// The layout is a 32-bit count, then 16 bytes per probe, so three probes take 4 + 48 = 52 bytes.
// The records are replaced only once all the bytes have been read; on failure the old ones remain.
bool ReadProbeSetPositions(Geo::IGeoStream& stream, ProbeSetPositions& positions)
{
    uint32_t count;
    if (stream.Read(&count, 4, 1) != 1)
        return false;
    // Widening the count first keeps the byte size from wrapping at 32 bits.
    void* bytes = Geo::ReadBytesBounded(stream, uint64_t(count) * 16);
    if (count != 0 && bytes == nullptr)
        return false;
    positions.records.resize(count);
    if (count != 0)
        std::memcpy(positions.records.data(), bytes, size_t(count) * 16);
    Geo::AlignedFree(bytes);
    return true;
}

bool WriteProbeSetPositions(Geo::IGeoStream& stream, const ProbeSetPositions& positions)
{
    uint32_t count = uint32_t(positions.records.size());
    return stream.Write(&count, 4, 1) == 1 && (count == 0 || stream.Write(positions.records.data(), 16, count) == count);
}

bool LoadProbeSetPositions(ProbeSetPositions*& out, const core_string& folder, const Hash128& guid, int solver, bool silent)
{
    out = nullptr;
    return LoadThrough(folder, GIDataFileName(guid, "pos", solver), silent, true, [&](Geo::IGeoStream& s) {
        auto* positions = new ProbeSetPositions();
        if (!ReadProbeSetPositions(s, *positions))
        {
            delete positions;
            return false;
        }
        out = positions;
        return true;
    });
}

// All five parts must be present before anything is written. The core's GUID names all six files,
// and the && chain stops at the first failure, leaving the files written before it in place. Probe
// sets are not written here but by WriteGIProbeSetFiles.
bool WriteGISystemFiles(const core_string& folder, const Enlighten::PrecomputedSystem& system, const ChartIndexMap& chartMap)
{
    if (system.input == nullptr || system.visibility == nullptr || system.albedo == nullptr || system.core == nullptr || system.rgbx == nullptr)
        return false;
    const Hash128 guid = ToHash128(system.core->guid);
    return WriteThrough(folder, GIDataFileName(guid, "iws", -1), [&](Geo::IGeoStream& s) { return Enlighten::WriteInputWorkspace(s, *system.input); }) &&
           WriteThrough(folder, GIDataFileName(guid, "vis", -1), [&](Geo::IGeoStream& s) { return Enlighten::WriteVisibility(s, *system.visibility); }) &&
           WriteThrough(folder, GIDataFileName(guid, "caw", -1), [&](Geo::IGeoStream& s) { return Enlighten::WriteClusterAlbedoWorkspace(s, *system.albedo); }) &&
           WriteThrough(folder, GIDataFileName(guid, "rsc", -1), [&](Geo::IGeoStream& s) { return Enlighten::WriteRadSystemCore(s, *system.core); }) &&
           WriteThrough(folder, GIDataFileName(guid, "rgb", -1), [&](Geo::IGeoStream& s) { return system.rgbx->Save(s); }) &&
           WriteThrough(folder, GIDataFileName(guid, "ecm", -1), [&](Geo::IGeoStream& s) { return WriteChartIndexMap(s, chartMap); });
}

// Both files take their name from the core's GUID, so the positions are found again under the same
// key as the core.
bool WriteGIProbeSetFiles(const core_string& folder, const Enlighten::RadProbeSetCore& core, const ProbeSetPositions& positions)
{
    const Hash128 guid = ToHash128(core.guid);
    return WriteThrough(folder, GIDataFileName(guid, "rpc", -1), [&](Geo::IGeoStream& s) { return Enlighten::WriteRadProbeSetCore(s, core); }) &&
           WriteThrough(folder, GIDataFileName(guid, "pos", -1), [&](Geo::IGeoStream& s) { return WriteProbeSetPositions(s, positions); });
}
