/*
 * Tests that build material records over small text packages, pack them, generate their outputs
 * and check pixels, linked identifiers, flags and cache folders. A record goes first through
 * PackSubstances, which links it in place, and then through StartSubstanceComputation, which
 * returns outputs keyed by texture instance ID. Records of one test share the fixture's package,
 * so what one packing run leaves in it is visible to the next. The caching tests also install a
 * download cache under a temporary root, and a record of the same hash can then get its outputs
 * without being packed.
 */
#include <cstdio>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ProceduralMaterials/ProceduralGeneration.h"
#include "Runtime/ProceduralMaterials/ProceduralOutputCache.h"

namespace
{
// Identifiers differ across both graphs, so the two can be linked together without renumbering.
// Sizes are log2 values: 3 3 means 8x8 and 2 2 means 4x4. The checker's first colour is 200 0 0
// 255, which the tests look for in the first pixel.
const char* kPackage = R"(graph Bricks
input 10 $outputsize int2 3 3
input 11 $randomseed int1 0
output 20 checker 2 200 0 0 255 0 0 200 255
output 21 noise 1
graph Wood
input 30 $outputsize int2 2 2
input 31 tint float4 0 0 0 1
output 40 gradient 0 0 0 255 255 255 255 255
)";

// Googletest constructs a new fixture for each test, so the package and the ID counter start
// afresh every time.
class ProceduralGenerationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file system is global to the process: the first test creates it and later ones find
        // it there, hence the check.
        if (!IsFileSystemCreated())
            CreateFileSystem();
        // Tests change the assembly, the stored links and the pushed mark of the package, so it
        // must not be shared between tests.
        m_Package = std::make_shared<SubstancePackageData>();
        m_Package->assembly = kPackage;
    }

    // A record of one prototype: inputs by (name, package identifier, kind),
    // outputs by package identifier; texture instance IDs count from 100.
    ProceduralMaterialData Record(const char* prototype, std::vector<std::tuple<const char*, uint32_t, int>> inputs,
                                  std::vector<uint32_t> outputs)
    {
        ProceduralMaterialData r;
        // The counter is raised before use, so the first record gets ID 1, and the texture IDs
        // below use the raised value.
        r.materialInstanceID = ++m_NextID;
        r.prototypeName = prototype;
        r.packageData = m_Package;
        r.flags = kProceduralApplyEverything;
        for (auto [name, id, kind] : inputs)
        {
            SubstanceInput in;
            in.name = name;
            in.internalIdentifier = id;
            in.internalType = kind;
            // The prototype decides the size: 2 gives 4x4 for Wood and 3 gives 8x8 for any other
            // graph. Inputs with other names keep the default value.
            if (in.name == "$outputsize") // log2 of the size, as the material stores it
                in.value.scalar[0] = in.value.scalar[1] = std::string(prototype) == "Wood" ? 2.0f : 3.0f;
            r.inputs.push_back(in);
        }
        for (uint32_t id : outputs)
        {
            ProceduralTextureInfo info;
            // The first record's output 20 gets 100 + 20 + 1000 = 1120 and the second record's
            // gets 2120. Outputs of different records stay apart as long as their package
            // identifiers differ by less than 1000.
            info.textureInstanceID = 100 + int(id) + 1000 * m_NextID;
            // The package identifier sits in the upper 32 bits and the lower half is left at zero.
            info.textureUID = uint64_t(id) << 32;
            r.textureInfos.push_back(info);
        }
        return r;
    }
    // The kinds have to agree with the types the package declares: 8 goes with int2, 4 with int1
    // and, for Wood, 3 with float4.
    ProceduralMaterialData Bricks() { return Record("Bricks", {{"$outputsize", 10, 8}, {"$randomseed", 11, 4}}, {20, 21}); }
    ProceduralMaterialData Wood() { return Record("Wood", {{"$outputsize", 30, 8}, {"tint", 31, 3}}, {40}); }
    // A record that caches its outputs under the hash, packed unless asked not to.
    static ProceduralMaterialData Caching(ProceduralMaterialData r, int loadingBehavior, Hash128 hash, bool pack = true)
    {
        r.loadingBehavior = loadingBehavior;
        r.hash = hash;
        // An unpacked record has no linked data, so any output it delivers must have come from the
        // cache.
        if (pack)
            PackSubstances({&r});
        return r;
    }

    std::shared_ptr<SubstancePackageData> m_Package;
    int m_NextID = 0;
};

// Expects that there is work to do. The check is a non-fatal one because a fatal assertion cannot
// be used in a function that returns a value.
ProceduralOutputs Generate(ProceduralMaterialData& r)
{
    ProceduralOutputs outputs;
    EXPECT_TRUE(StartSubstanceComputation(r, outputs));
    return outputs;
}

// A download cache of its own under a temporary root, used for the outputs.
class ScopedOutputCache
{
public:
    // The root is set before the index is read, and the cache is installed for procedural outputs
    // last, once it is ready.
    ScopedOutputCache()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/procmat-genXXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        SetCachingRootPath(m_Root.c_str());
        m_Cache.ReadCacheIndex("Shared", false);
        SetProceduralCache(&m_Cache);
    }
    ~ScopedOutputCache()
    {
        // The global pointer is cleared first, because m_Cache is destroyed right after this body
        // and must not be reachable from then on.
        SetProceduralCache(nullptr);
        SetCachingRootPath(nullptr);
        DeleteFileOrDirectory(m_Root.c_str());
    }
    Cache& Get() { return m_Cache; }

private:
    std::string m_Root;
    Cache m_Cache;
};

// Returns the paths in the folder's own list, not what is on disk. A folder whose list cannot be
// read gives an empty result.
std::vector<std::string> ListedFiles(const std::string& folder)
{
    dynamic_array<core_string> names;
    std::vector<std::string> listed;
    if (ReadEntryInfo(folder.c_str(), nullptr, &names))
        for (const core_string& name : names)
            listed.push_back(name.c_str());
    return listed;
}

// The size the cache should count for a folder: its __info list plus each listed file. Listed
// names are full paths, so they are used without the folder in front.
int64_t FolderBytes(const std::string& folder)
{
    int64_t bytes = int64_t(GetFileLength((folder + "/__info").c_str()));
    for (const std::string& path : ListedFiles(folder))
        bytes += int64_t(GetFileLength(path.c_str()));
    return bytes;
}
} // namespace

TEST_F(ProceduralGenerationTest, PackedMaterialGeneratesItsOutputsAtTheirSizes)
{
    ProceduralMaterialData bricks = Bricks();
    PackSubstances({&bricks});
    ASSERT_FALSE(bricks.IsBroken());
    ASSERT_TRUE(bricks.linkedData);
    EXPECT_TRUE(bricks.flags & kProceduralPacked);
    // Counts the records packed successfully into this linked data: one here, two where a run of
    // three has one broken record.
    EXPECT_EQ(bricks.linkedData->inFlight, 1);
    ProceduralOutputs outputs = Generate(bricks);
    ASSERT_EQ(outputs.size(), 2u);
    const ProceduralOutputData& checker = outputs.at(bricks.textureInfos[0].textureInstanceID);
    EXPECT_EQ(checker.width, 8);
    EXPECT_EQ(checker.height, 8);
    // Sizes 8, 4, 2 and 1 make four levels.
    EXPECT_EQ(checker.mipCount, 4);
    EXPECT_EQ(checker.pixels[0], 200); // first cell red
    EXPECT_EQ(checker.pixels[2], 0);
    // Input marks are consumed; a second run with nothing changed and every
    // texture holding content computes nothing.
    for (const SubstanceInput& in : bricks.inputs)
        EXPECT_FALSE(in.flags & kInputMustApply);
    for (ProceduralTextureInfo& info : bricks.textureInfos)
        info.hasContent = true;
    ProceduralOutputs again;
    // False means there was nothing to do. A broken record, by contrast, returns true with no
    // outputs.
    EXPECT_FALSE(StartSubstanceComputation(bricks, again));
    EXPECT_TRUE(again.empty());

    // A new seed recomputes only what it alters, and changes the noise.
    SubstanceInput& seed = bricks.inputs[1];
    // Names the noise output by its package identifier, so the checker is left out of the next run
    // and one output comes back.
    seed.alteredTexturesUID = {21};
    SubstanceValue v;
    v.scalar[0] = 99;
    ASSERT_TRUE(SetSubstanceInputValue(bricks, seed, v).changed);
    ProceduralOutputs reseeded = Generate(bricks);
    ASSERT_EQ(reseeded.size(), 1u);
    const int noiseID = bricks.textureInfos[1].textureInstanceID;
    ASSERT_EQ(reseeded.count(noiseID), 1u);
    EXPECT_NE(reseeded.at(noiseID).pixels, outputs.at(noiseID).pixels);
}

TEST_F(ProceduralGenerationTest, SamePackageIsPushedOncePerRunUnlessAPrototypeRepeats)
{
    // Different prototypes share one push: linked identifiers stay the package's.
    ProceduralMaterialData bricks = Bricks(), wood = Wood();
    PackSubstances({&bricks, &wood});
    ASSERT_FALSE(bricks.IsBroken());
    ASSERT_FALSE(wood.IsBroken());
    // Compares the pointers: both records hold the same linked data, not equal copies.
    EXPECT_EQ(bricks.linkedData, wood.linkedData);
    EXPECT_EQ(wood.textureInfos[0].LinkedIdentifier(), 40u);
    EXPECT_EQ(bricks.linkedData->assembly->graphs.size(), 2u);

    // The same prototype twice: pushed twice, the second copy renumbered.
    ProceduralMaterialData a = Bricks(), b = Bricks();
    PackSubstances({&a, &b});
    ASSERT_FALSE(a.IsBroken());
    ASSERT_FALSE(b.IsBroken());
    // The package has two graphs and is pushed twice, yet two graphs remain and not four: one
    // Bricks graph for each record.
    EXPECT_EQ(a.linkedData->assembly->graphs.size(), 2u);
    EXPECT_EQ(a.textureInfos[0].LinkedIdentifier(), 20u);
    // The second copy needs its own identifiers, or the outputs and inputs of the two records
    // could not be told apart in the shared assembly.
    EXPECT_NE(b.textureInfos[0].LinkedIdentifier(), 20u);
    EXPECT_NE(b.inputs[1].linkedIdentifier, 11u);
    // Each generates its own outputs from its own copy.
    ProceduralOutputs outA = Generate(a), outB = Generate(b);
    EXPECT_EQ(outA.size(), 2u);
    EXPECT_EQ(outB.size(), 2u);
    EXPECT_EQ(outA.begin()->second.pixels, outB.begin()->second.pixels);
}

TEST_F(ProceduralGenerationTest, MissingInputFailsOnlyItsMaterialUnlessFixed)
{
    ProceduralMaterialData good = Wood();
    // Identifier 77 does not exist in the package. The next record uses it too, but its constant
    // size and seed flag lets a missing $randomseed pass.
    ProceduralMaterialData bad = Record("Bricks", {{"ghost", 77, 0}}, {20});
    ProceduralMaterialData fixed = Record("Bricks", {{"$randomseed", 77, 4}}, {21});
    fixed.flags |= kProceduralConstSizeAndSeed;
    PackSubstances({&good, &bad, &fixed});
    EXPECT_FALSE(good.IsBroken());
    EXPECT_TRUE(bad.IsBroken());
    EXPECT_FALSE(bad.linkedData);
    EXPECT_FALSE(fixed.IsBroken());
    // Three records went in and the broken one holds no linked data, so two are counted.
    EXPECT_EQ(good.linkedData->inFlight, 2);
    ProceduralOutputs none;
    EXPECT_TRUE(StartSubstanceComputation(bad, none)); // broken: no work
    EXPECT_TRUE(none.empty());
}

TEST_F(ProceduralGenerationTest, AfterAFailedRunTheNextPushesAgain)
{
    ProceduralMaterialData failing = Record("Bricks", {}, {999}); // no such output
    PackSubstances({&failing});
    EXPECT_TRUE(failing.IsBroken());
    // The cleared mark makes the next run push the package again instead of relying on the failed
    // one.
    EXPECT_FALSE(m_Package->pushed);
    ProceduralMaterialData bricks = Bricks();
    PackSubstances({&bricks});
    EXPECT_FALSE(bricks.IsBroken());
    EXPECT_EQ(Generate(bricks).size(), 2u);
}

TEST_F(ProceduralGenerationTest, KeptLinkedAssemblyIsReusedNotRelinked)
{
    // What the package stores is used as is: a solid colour in place of the checker.
    m_Package->linkedByPrototype["Bricks"] = "graph Bricks\ninput 10 $outputsize int2 1 1\noutput 20 solid 1 2 3 4\n";
    // Two values tell the sources apart. The first byte is 1 from the stored solid colour but 200
    // from the package's checker, and the width is 8 from the record but 2 from the stored default
    // of 1.
    ProceduralMaterialData bricks = Record("Bricks", {{"$outputsize", 10, 8}}, {20});
    bricks.flags |= kProceduralKeepLinkedAssembly;
    PackSubstances({&bricks});
    ASSERT_FALSE(bricks.IsBroken());
    // The assembly belongs to the package's store, so the linked data must not treat it as its
    // own.
    EXPECT_TRUE(bricks.linkedData->notOwned);
    ProceduralOutputs out = Generate(bricks);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.begin()->second.width, 8); // the material's size, not the stored default
    EXPECT_EQ(out.begin()->second.pixels[0], 1);

    // Without stored data the new link is stored for the next time.
    ProceduralMaterialData wood = Wood();
    wood.flags |= kProceduralKeepLinkedAssembly;
    PackSubstances({&wood});
    ASSERT_FALSE(wood.IsBroken());
    EXPECT_TRUE(m_Package->HasLinkedData("Wood"));
}

TEST_F(ProceduralGenerationTest, ImageInputWithoutRecordIsReportedAndGenerationGoesOn)
{
    // The assembly is replaced before anything is packed, so no earlier push of the package is
    // involved.
    m_Package->assembly = "graph Photo\ninput 5 picture image\ninput 6 $outputsize int2 1 1\noutput 7 image picture\n";
    ProceduralMaterialData photo = Record("Photo", {{"picture", 5, 5}, {"$outputsize", 6, 8}}, {7});
    PackSubstances({&photo});
    ASSERT_FALSE(photo.IsBroken());
    // Starts after packing, so the count covers messages from generation alone.
    LogCapture log;
    ProceduralOutputs out = Generate(photo);
    EXPECT_EQ(log.CountContaining("Failed to apply substance input image"), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.begin()->second.pixels[3], 255); // black, opaque

    ProceduralImageInput image;
    image.width = image.height = 1;
    image.pixels = {9, 8, 7, 6};
    photo.imageInputs.push_back(image);
    // The first run consumed the input marks, so everything is marked again for the added image to
    // be applied.
    photo.flags |= kProceduralApplyEverything;
    out = Generate(photo);
    EXPECT_EQ(out.begin()->second.pixels[0], 9);
}

TEST_F(ProceduralGenerationTest, CachedOutputsAreReadInsteadOfComputed)
{
    ScopedOutputCache cache;
    ProceduralMaterialData bricks = Caching(Bricks(), 4, Hash128(0x1234, 0x5678));
    ProceduralOutputs first = Generate(bricks);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(bricks.flags & kProceduralCacheWritten);
    const std::string folder = GetProceduralCacheFolder(bricks);
    // Files are named after the output's package identifier, which stays the same between records,
    // unlike the texture instance ID.
    EXPECT_TRUE(FileExists((folder + "/20.cache").c_str()));

    // A fresh record of the same hash, without linked data: every output
    // comes from the cache and the input marks are cleared.
    ProceduralMaterialData later = Caching(Bricks(), 4, bricks.hash, false);
    ProceduralOutputs read = Generate(later);
    ASSERT_EQ(read.size(), 2u);
    // Instance IDs differ between the two records, so outputs are paired by their position in the
    // texture lists.
    for (size_t i = 0; i < later.textureInfos.size(); ++i)
        EXPECT_EQ(read.at(later.textureInfos[i].textureInstanceID).pixels,
                  first.at(bricks.textureInfos[i].textureInstanceID).pixels);
    for (const SubstanceInput& in : later.inputs)
        EXPECT_FALSE(in.flags & kInputMustApply);
    EXPECT_FALSE(later.flags & kProceduralApplyEverything);

    // A changed input bypasses the cache both ways.
    later.flags |= kProceduralCacheBypassed;
    ProceduralOutputs bypassed;
    EXPECT_FALSE(StartSubstanceComputation(later, bypassed)); // not packed, nothing read
}

TEST_F(ProceduralGenerationTest, CacheFoldersAreEnteredInTheDownloadCacheAndCountedAgainstItsSpace)
{
    ScopedOutputCache cache;
    ProceduralMaterialData bricks = Caching(Bricks(), 5, Hash128(0xabc, 0xdef));
    Generate(bricks);
    const std::string folder = GetProceduralCacheFolder(bricks);
    EXPECT_EQ(ListedFiles(folder), (std::vector<std::string>{folder + "/20.cache", folder + "/21.cache"}));
    EXPECT_TRUE(cache.Get().HasEntry(folder.c_str()));
    EXPECT_EQ(cache.Get().GetUsedBytes(), FolderBytes(folder));
    EXPECT_TRUE(bricks.flags & kProceduralCacheWritten);

    // Written once: later generations write nothing, even a deleted file.
    DeleteFileOrDirectory((folder + "/21.cache").c_str());
    // Forces a real computation, so the missing file would reappear if the written flag did not
    // hold back the write.
    bricks.flags |= kProceduralApplyEverything;
    Generate(bricks);
    EXPECT_FALSE(FileExists((folder + "/21.cache").c_str()));
    // A changed input keeps the cache out of both reading and writing.
    ProceduralMaterialData changed = Caching(Bricks(), 5, Hash128(0x123, 0x456));
    changed.flags |= kProceduralCacheBypassed;
    Generate(changed);
    EXPECT_FALSE(DirectoryExists(GetProceduralCacheFolder(changed).c_str()));
    EXPECT_FALSE(changed.flags & kProceduralCacheWritten);

    // A full cache evicts the least recently used folder that is not in use.
    const std::string old = cache.Get().GetCachePath("old", true).c_str();
    // Dated 100 before the current clock, which makes this folder the least recently used.
    ASSERT_NE(WriteEntryInfo(old.c_str(), {core_string("x")}, GetCacheClock() - 100), 0u);
    // The entry is counted as 100000 bytes whatever its real size, so evicting it frees ample room
    // for the wood output.
    cache.Get().AddEntry(old.c_str(), 100000);
    // Leaves a single free byte, so storing the next output requires an eviction.
    cache.Get().SetSpaceLimit(cache.Get().GetUsedBytes() + 1);
    ProceduralMaterialData wood = Caching(Wood(), 4, Hash128(0x77, 0x88));
    Generate(wood);
    const std::string woodFolder = GetProceduralCacheFolder(wood);
    EXPECT_FALSE(DirectoryExists(old.c_str()));
    EXPECT_FALSE(cache.Get().HasEntry(old.c_str()));
    EXPECT_EQ(ListedFiles(woodFolder).size(), 1u);
    EXPECT_EQ(cache.Get().GetUsedBytes(), FolderBytes(folder) + FolderBytes(woodFolder));

    // No room and nothing to evict: the output is not kept, without a message.
    cache.Get().LockEntry(folder.c_str());
    cache.Get().LockEntry(woodFolder.c_str());
    cache.Get().SetSpaceLimit(cache.Get().GetUsedBytes());
    ProceduralMaterialData refused = Caching(Wood(), 4, Hash128(0x99, 0xaa));
    LogCapture log;
    Generate(refused);
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_FALSE(DirectoryExists(GetProceduralCacheFolder(refused).c_str()));
    EXPECT_FALSE(cache.Get().HasEntry(GetProceduralCacheFolder(refused).c_str()));
    EXPECT_FALSE(refused.flags & kProceduralCacheWritten);
    EXPECT_TRUE(DirectoryExists(folder.c_str()));
    cache.Get().UnlockEntry(folder.c_str());
    cache.Get().UnlockEntry(woodFolder.c_str());
}

TEST_F(ProceduralGenerationTest, ReadingAFolderMakesItTheLastToBeEvicted)
{
    ScopedOutputCache cache;
    ProceduralMaterialData bricks = Caching(Bricks(), 4, Hash128(0x31, 0x32));
    ProceduralMaterialData wood = Caching(Wood(), 4, Hash128(0x41, 0x42));
    // Bricks is generated first, so it would be the first to go if reading did not renew it.
    Generate(bricks);
    Generate(wood);
    const std::string bricksFolder = GetProceduralCacheFolder(bricks);
    const std::string woodFolder = GetProceduralCacheFolder(wood);
    const int64_t used = cache.Get().GetUsedBytes();
    ASSERT_EQ(used, FolderBytes(bricksFolder) + FolderBytes(woodFolder));

    // The bricks folder, entered first, is read back whole: it becomes the
    // most recently used and keeps its counted bytes.
    ProceduralMaterialData later = Caching(Bricks(), 4, bricks.hash, false);
    ProceduralOutputs outputs;
    std::set<uint32_t> cached;
    // True means every output was found. The call goes straight to the reader, so no computation
    // can stand in for a missing file.
    ASSERT_TRUE(ReadCachedOutputs(later, outputs, cached));
    EXPECT_EQ(cache.Get().GetUsedBytes(), used);

    // Room for one more byte evicts exactly one folder: the wood one.
    cache.Get().SetSpaceLimit(used);
    EXPECT_TRUE(cache.Get().FreeSpace(1));
    EXPECT_TRUE(cache.Get().HasEntry(bricksFolder.c_str()));
    EXPECT_TRUE(DirectoryExists(bricksFolder.c_str()));
    EXPECT_FALSE(cache.Get().HasEntry(woodFolder.c_str()));
    EXPECT_FALSE(DirectoryExists(woodFolder.c_str()));
}

TEST_F(ProceduralGenerationTest, ReadingDropsDamagedFilesFromTheFolderList)
{
    ScopedOutputCache cache;
    ProceduralMaterialData bricks = Caching(Bricks(), 4, Hash128(0x5, 0x6));
    Generate(bricks);
    const std::string folder = GetProceduralCacheFolder(bricks);
    ASSERT_EQ(ListedFiles(folder).size(), 2u);

    // Appending one byte leaves the existing content intact and changes just the length, which is
    // enough for the file to be rejected.
    FILE* longer = std::fopen((folder + "/21.cache").c_str(), "ab");
    ASSERT_NE(longer, nullptr);
    std::fputc(0, longer);
    std::fclose(longer);
    ProceduralMaterialData later = Caching(Bricks(), 4, bricks.hash, false);
    ProceduralOutputs outputs;
    std::set<uint32_t> cached;
    // A partial read returns false but still reports the good outputs, here 20, in the cached set.
    EXPECT_FALSE(ReadCachedOutputs(later, outputs, cached));
    EXPECT_EQ(cached, std::set<uint32_t>{20});
    EXPECT_EQ(ListedFiles(folder), std::vector<std::string>{folder + "/20.cache"});
    EXPECT_FALSE(FileExists((folder + "/21.cache").c_str()));
    // The dropped file's bytes and the rewritten list are both reflected in the cache's count.
    EXPECT_EQ(cache.Get().GetUsedBytes(), FolderBytes(folder));

    // The last listed file gone bad: the folder and its entry go too.
    std::remove((folder + "/20.cache").c_str());
    // Cleared so that results of the previous read cannot be mistaken for new ones, as the last
    // check expects no outputs at all.
    outputs.clear();
    cached.clear();
    EXPECT_FALSE(ReadCachedOutputs(later, outputs, cached));
    EXPECT_FALSE(DirectoryExists(folder.c_str()));
    EXPECT_FALSE(cache.Get().HasEntry(folder.c_str()));
    EXPECT_EQ(cache.Get().GetUsedBytes(), 0);

    // Files without a list are not the cache's: nothing is read.
    ASSERT_TRUE(CreateDirectoryRecursive(folder.c_str()));
    ProceduralTextureInfo info = later.textureInfos[0];
    ProceduralOutputData solid;
    solid.width = solid.height = 1;
    solid.pixels = {1, 2, 3, 4};
    // The file is written by the regular writer, so the refusal below comes from the missing list
    // and not from bad content.
    ASSERT_TRUE(WriteCachedOutputFile(folder + "/20.cache", info, solid));
    EXPECT_FALSE(ReadCachedOutputs(later, outputs, cached));
    EXPECT_TRUE(outputs.empty());
}
