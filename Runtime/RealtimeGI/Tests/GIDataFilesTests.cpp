/*
 * Checks how GI data files are named, written, read back and refused. The fixture writes a small
 * precomputed scene into a temporary folder, and the tests load it through a RadiosityDataManager
 * or through the single Load functions. A system loaded by the manager waits among the pending
 * ones until Commit moves it to the loaded ones. Tests of bad input compare the return value with
 * the output pointer or record and with the captured messages, so a LogCapture is made before the
 * load it watches.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RealtimeGI/RadiosityDataManager.h"
#include "Runtime/RealtimeGI/Tests/GITestSupport.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
const Hash128 kSystem(0x0123456789abcd01ull, 0x1122334455667788ull); // first byte 0x01
const Hash128 kProbes(0x00000000000000feull, 0x42ull);

// Makes the parent folder first, because GI file names carry a subfolder such as 01/. A failed
// ASSERT leaves only this helper, not the calling test.
void WriteRaw(const std::string& path, const std::vector<uint8_t>& bytes)
{
    CreateDirectoryRecursive(DeleteLastPathNameComponent(path.c_str()).c_str());
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path.c_str()));
}

// Adds the value's bytes in the host's memory order, so the words come out little-endian on a
// little-endian host. T must be trivially copyable.
template <class T> void Append(std::vector<uint8_t>& bytes, T value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}
} // namespace

TEST(GIDataFileNames, SolverSuffixesAndPaths)
{
    const struct
    {
        int solver;
        const char* suffix;
    } cases[] = {{-1, "neo"}, {0, "ref"}, {1, "sse"}, {2, "nil"}, {3, "ps3"}, {4, "nil"}, {5, "neo"}, {6, "nil"}, {-2, "nil"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetSolverSuffix(c.solver), c.suffix) << c.solver;
    core_string hex = Hash128ToString(kSystem);
    // The folder name is the first two hex digits. They are 01 because the lowest byte of the
    // first 64-bit word is printed first.
    ASSERT_EQ(hex.substr(0, 2), "01");
    EXPECT_EQ(GIDataFileName(kSystem, "rsc", -1), "01/" + hex + ".rsc.neo");
    EXPECT_EQ(GIDataFileName(kSystem, "iws", 0), "01/" + hex + ".iws.ref");
    // vis and ecm names take no solver suffix, even when a solver number is passed.
    EXPECT_EQ(GIDataFileName(kSystem, "vis", 0), "01/" + hex + ".vis");
    EXPECT_EQ(GIDataFileName(kSystem, "ecm", 6), "01/" + hex + ".ecm");
}

TEST_F(GIFilesTest, WrittenSystemLoadsIntoTheStoreAndSolvesLikeThePrecompute)
{
    WriteFloorSystem(kSystem, Folder());
    EXPECT_TRUE(FileExists(FilePath(kSystem, "rsc").c_str()));
    RadiosityDataManager store;
    LogCapture log;
    ASSERT_TRUE(store.LoadSystem(Folder(), kSystem));
    EXPECT_EQ(log.GetCount(), 0u);
    // A fresh load counts as pending only; Commit below moves it to the loaded set and empties the
    // pending one.
    EXPECT_TRUE(store.PendingSystems().Contains(kSystem));
    EXPECT_FALSE(store.LoadedSystems().Contains(kSystem));
    store.Commit();
    EXPECT_TRUE(store.LoadedSystems().Contains(kSystem));
    EXPECT_EQ(store.PendingSystems().Size(), 0u);

    RadiosityData* record = store.FindSystem(kSystem);
    ASSERT_NE(record, nullptr);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(record->GetOutputSize(w, h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    uint8_t* albedo = record->GetAlbedoTextureData();
    ASSERT_NE(albedo, nullptr);
    // Four bytes per texel, so the last byte of the 8 x 8 texture is at 8 * 8 * 4 - 1 = 255.
    // Reading it also touches the end of the buffer.
    EXPECT_EQ(albedo[w * h * 4 - 1], 0);
    EXPECT_NE(record->GetAlbedoBuffer(), nullptr);
    EXPECT_EQ(record->GetAlbedoTextureData(), albedo); // made once
    ASSERT_NE(record->rgbxTexture, nullptr);
    EXPECT_EQ(std::memcmp(record->rgbxTexture->GetPixels(), m_Scene.rgbx->GetPixels(), 8 * 8 * 4), 0);

    // The loaded data solves to the same bytes as the data it was written from.
    Enlighten::DirectionalLight light{};
    light.colour[0] = light.colour[1] = light.colour[2] = 1;
    // The direction (0.6, -0.8, 0) has length 1 and the floor faces up, so a light of colour 1
    // gives an irradiance of 0.8, the value expected below for texel 0.
    light.direction[0] = 0.6f;
    light.direction[1] = -0.8f;
    Enlighten::SolveLights lights;
    lights.directional = &light;
    lights.directionalCount = 1;
    Enlighten::CpuSystem fromFiles(record->systemCore, record->inputWorkspace, record->visibility);
    Enlighten::CpuSystem fromMemory(m_Scene.core, m_Scene.input, m_Scene.visibility);
    fromFiles.SetAlbedoData(Enlighten::AlbedoFromWorkspace(record->albedoWorkspace, record->inputWorkspace->PointCount()));
    fromMemory.SetAlbedoData(Enlighten::AlbedoFromWorkspace(m_Scene.albedo, m_Scene.input->PointCount()));
    Enlighten::SolveSystem(fromFiles, lights);
    Enlighten::SolveSystem(fromMemory, lights);
    // Exact equality is meant: both sides run the same solver on data that should be the same byte
    // for byte, so no tolerance is needed.
    EXPECT_EQ(fromFiles.texelIrradiance, fromMemory.texelIrradiance);
    EXPECT_NEAR(fromFiles.texelIrradiance[0], 0.8f, 1e-5f);

    // The set lists what to keep, so an empty one unloads the committed system too.
    GuidSet none;
    store.UnloadSystemsNotIn(none);
    EXPECT_EQ(store.FindSystem(kSystem), nullptr);
    EXPECT_FALSE(store.LoadedSystems().Contains(kSystem));
}

TEST_F(GIFilesTest, MissingFileLogsItsNameAndArchiveFolderRetriesLightmaps)
{
    RadiosityDataManager store;
    {
        LogCapture log;
        Enlighten::RadSystemCore* core = nullptr;
        EXPECT_FALSE(LoadRadSystemCore(core, Folder(), kSystem));
        core_string expected = "Failed opening GI file: '" + GIDataFileName(kSystem, "rsc", -1) + "'.\n";
        EXPECT_EQ(log.CountMessage(expected.c_str()), 1u);
        EXPECT_EQ(core, nullptr);
        Enlighten::RadSystemCore* silent = nullptr;
        // The last argument silences the message: the load still fails, but the count stays at 1.
        EXPECT_FALSE(LoadRadSystemCore(silent, Folder(), kSystem, -1, true));
        EXPECT_EQ(log.GetCount(), 1u);
    }
    MemoryFileSystem archive("archive:/");
    GetFileSystem().Mount(&archive);
    core_string name = GIDataFileName(kProbes, "pos", -1);
    {
        std::vector<uint8_t> bytes;
        Append<uint32_t>(bytes, 1);
        for (float f : {1.0f, 2.0f, 3.0f, 0.0f})
            Append(bytes, f);
        FileAccessor file;
        // The file exists only under Lightmaps, so the load from GI/Salon below can succeed only
        // by its second try there.
        core_string path = "archive:/CAB-x/Lightmaps/" + name;
        ASSERT_TRUE(file.Open(path.c_str(), kWritePermission));
        ASSERT_TRUE(file.Write(bytes.size(), bytes.data(), nullptr));
        file.Close();
    }
    ProbeSetPositions* positions = nullptr;
    EXPECT_TRUE(LoadProbeSetPositions(positions, "archive:/CAB-x/GI/Salon", kProbes));
    ASSERT_NE(positions, nullptr);
    ASSERT_EQ(positions->records.size(), 1u);
    EXPECT_EQ(positions->records[0].v[2], 3.0f);
    delete positions;
    // A folder outside the archive gets no second try.
    LogCapture log;
    EXPECT_FALSE(LoadProbeSetPositions(positions, "/nowhere/GI/Salon", kProbes));
    EXPECT_EQ(log.CountContaining("Failed opening GI file"), 1u);
    // The mount was given the address of a local, so it is removed before archive is destroyed.
    GetFileSystem().Unmount(&archive);
}

TEST_F(GIFilesTest, ChartMapAndProbePositionsCheckTheirSizes)
{
    const struct
    {
        const char* name;
        // The first word is the width, the second the height, and width * height values follow. In
        // the negative case -2 * -3 = 6 matches the six values, so only a sign check can refuse
        // it. 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and would pass for an empty
        // map.
        std::vector<int32_t> words; // little-endian 32-bit words of the file
        bool loads;
        size_t values;
    } ecmCases[] = {
        {"width 0 is an empty map", {0, 5}, true, 0},
        {"2 x 2 with four values", {2, 2, 1, 2, 3, 4}, true, 4},
        {"2 x 2 with three values", {2, 2, 1, 2, 3}, false, 0},
        {"height missing", {4}, false, 0},
        {"negative sizes", {-2, -3, 1, 2, 3, 4, 5, 6}, false, 0},
        {"product past 32 bits", {0x10000, 0x10000, 1}, false, 0},
    };
    for (const auto& c : ecmCases)
    {
        std::vector<uint8_t> bytes;
        for (int32_t w : c.words)
            Append(bytes, w);
        WriteRaw(FilePath(kSystem, "ecm"), bytes);
        ChartIndexMap* map = nullptr;
        LogCapture log;
        EXPECT_EQ(LoadChartIndexMap(map, Folder(), kSystem), c.loads) << c.name;
        if (c.loads)
        {
            ASSERT_NE(map, nullptr) << c.name;
            EXPECT_EQ(size_t(map->width) * size_t(map->height), c.values) << c.name;
            EXPECT_EQ(map->values == nullptr, c.values == 0) << c.name;
        }
        else
        {
            EXPECT_EQ(map, nullptr) << c.name;
            EXPECT_EQ(log.CountContaining("Failed reading from: '"), 1u) << c.name;
        }
        delete map;
    }

    // Probe positions: the count must match the records.
    for (uint32_t records : {10u, 9u})
    {
        RadiosityDataManager store;
        Enlighten::RadProbeSetCore core;
        // The writer gets no separate name, so the files take theirs from this GUID, and it must
        // match the one loaded below.
        core.guid = ToGeoGuid(kProbes);
        ProbeSetPositions positions;
        positions.records.resize(records);
        ASSERT_TRUE(WriteGIProbeSetFiles(Folder(), core, positions));
        if (records == 9)
        {
            // Opening for both input and output keeps the file's contents, where output alone
            // would empty it. Only the leading count changes, from 9 to 10, so it claims one
            // record more than the file has. The stream closes at the end of this block, before
            // the load.
            std::fstream file(FilePath(kProbes, "pos"), std::ios::in | std::ios::out | std::ios::binary);
            uint32_t lying = 10;
            file.write(reinterpret_cast<const char*>(&lying), 4);
        }
        LogCapture log;
        EXPECT_EQ(store.LoadProbeSet(Folder(), kProbes), records == 10);
        EXPECT_EQ(store.FindProbeSet(kProbes) != nullptr, records == 10);
        EXPECT_EQ(store.PendingProbeSets().Contains(kProbes), records == 10);
        if (records == 10)
        {
            EXPECT_EQ(store.FindProbeSet(kProbes)->positions->records.size(), 10u);
        }
    }
}

TEST_F(GIFilesTest, SystemMissingItsRGBXOrChartFileIsDroppedWhole)
{
    const struct
    {
        const char* remove;
        bool corrupt;   // damage instead of delete
        bool dropsWhole; // a missing core alone keeps what loaded before it
    } cases[] = {{"rgb", false, true}, {"ecm", false, true}, {"rgb", true, true}, {"ecm", true, true}, {"rsc", false, false}};
    for (const auto& c : cases)
    {
        // Rewrites the full set each round, which undoes the removal or damage of the round
        // before.
        WriteFloorSystem(kSystem, Folder());
        if (c.corrupt)
            WriteRaw(FilePath(kSystem, c.remove), {1, 2, 3});
        else
            std::remove(FilePath(kSystem, c.remove).c_str());
        RadiosityDataManager store;
        LogCapture log;
        EXPECT_FALSE(store.LoadSystem(Folder(), kSystem)) << c.remove;
        RadiosityData* record = store.FindSystem(kSystem);
        // What loads after the core step (the albedo workspace) makes a new record.
        ASSERT_NE(record, nullptr) << c.remove;
        EXPECT_EQ(record->systemCore, nullptr) << c.remove;
        EXPECT_EQ(record->rgbxTexture, nullptr) << c.remove;
        // The input workspace loads before the core. It is gone when the RGBX or chart file is
        // bad, but stays when only rsc is missing.
        EXPECT_EQ(record->inputWorkspace == nullptr, c.dropsWhole) << c.remove;
        EXPECT_NE(record->albedoWorkspace, nullptr) << c.remove;
        EXPECT_FALSE(store.PendingSystems().Contains(kSystem)) << c.remove;
        EXPECT_GE(log.GetCount(), 1u);
    }
}

TEST_F(GIFilesTest, DamagedKitFilesGiveNoObject)
{
    WriteFloorSystem(kSystem, Folder());
    const char* const kinds[] = {"iws", "caw", "rsc", "vis"};
    for (const char* ext : kinds)
    {
        std::ifstream in(FilePath(kSystem, ext), std::ios::binary);
        std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(good.size(), 12u);
        std::vector<std::vector<uint8_t>> damaged;
        std::vector<uint8_t> badMagic = good;
        // One flipped bit is enough to break the magic and leaves the length unchanged, which the
        // vis check below relies on.
        badMagic[0] ^= 1;
        damaged.push_back(badMagic);
        // Cuts at 1, 2, 3 and so on up to 8, then at 10, 12, 14, 16, 19: dense at the start of the
        // file and wider further in, as the step grows by an eighth of the length.
        for (size_t cut = 1; cut < good.size(); cut += 1 + cut / 8)
            damaged.emplace_back(good.begin(), good.begin() + long(cut));
        for (const auto& bytes : damaged)
        {
            // Truncated copies are always shorter, so an equal size picks out the copy with the
            // flipped bit.
            if (std::string(ext) == "vis" && bytes.size() == good.size())
                continue; // the visibility file has no magic
            WriteRaw(FilePath(kSystem, ext), bytes);
            LogCapture log;
            bool loaded = false;
            if (std::string(ext) == "iws")
            {
                Enlighten::InputWorkspace* o = nullptr;
                loaded = LoadInputWorkspace(o, Folder(), kSystem);
                EXPECT_EQ(o, nullptr);
            }
            else if (std::string(ext) == "caw")
            {
                Enlighten::ClusterAlbedoWorkspaceMaterialData* o = nullptr;
                loaded = LoadClusterAlbedoWorkspace(o, Folder(), kSystem);
                EXPECT_EQ(o, nullptr);
            }
            else if (std::string(ext) == "rsc")
            {
                Enlighten::RadSystemCore* o = nullptr;
                loaded = LoadRadSystemCore(o, Folder(), kSystem);
                EXPECT_EQ(o, nullptr);
            }
            else
            {
                Enlighten::PrecomputedVisibilityData* o = nullptr;
                loaded = LoadVisibilityData(o, Folder(), kSystem);
                EXPECT_EQ(o, nullptr);
            }
            EXPECT_FALSE(loaded) << ext << " " << bytes.size();
            // One reading message, not the opening one: the file exists but its contents are
            // refused.
            EXPECT_EQ(log.CountContaining("Failed reading from: '"), 1u) << ext;
        }
        WriteRaw(FilePath(kSystem, ext), good);
    }
}
