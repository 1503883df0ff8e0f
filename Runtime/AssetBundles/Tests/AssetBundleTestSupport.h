#pragma once
// Shared set-up of the bundle tests: the object model with the bundle class
// and a small probe asset, a file system, a persistent manager, a download
// cache under a temporary folder, and bundles written with the engine's own
// serialized-file and archive writers.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/AssetBundles/AssetBundleLoadFromAsyncOperation.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"

// A named asset with a value and a reference, as bundles carry them.
class BundleProbe : public NamedObject
{
    VELMO_OBJECT_CLASS(BundleProbe, NamedObject, 312, false);
    explicit BundleProbe(MemoryLabel label) : NamedObject(label) {}
    int32_t m_Value = 0;
    PPtr<Object> m_Ref;
};

template<class TransferFunction>
void BundleProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Value);
    TRANSFER(m_Ref);
}

// Stands in for the script asset class.
class TestScriptAsset : public NamedObject
{
    VELMO_OBJECT_CLASS(TestScriptAsset, NamedObject, kClassScriptAsset, false);
    explicit TestScriptAsset(MemoryLabel label) : NamedObject(label) {}
};

template<class TransferFunction>
void TestScriptAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

enum class BundleCoding
{
    kNone,
    kLz4,
    kLzma,
    kLzmaStreamed,
};
const char* BundleCodingName(BundleCoding coding);

// What a test bundle holds: probes at path IDs 2.. with values 100 + i under
// the keys "Assets/Probe<i>.asset"; the bundle object at path ID 1 unless
// withoutBundleObject. Each asset's preload slice lists itself.
struct TestBundleSpec
{
    std::string nodeName = "CAB-0123";
    std::string bundleName;
    int probeCount = 3;
    bool withoutBundleObject = false;
    bool sceneBundle = false;
    std::vector<std::string> sceneKeys; // container keys of a scene bundle
    std::vector<std::string> dependencies;
    uint32_t runtimeCompatibility = 1;
    int32_t firstPreloadIndex = 0; // moved to make a slice leave the table
    BundleCoding coding = BundleCoding::kLz4;
    uint32_t chunkSize = 4096;
    std::string extraNode;         // a further (non-serialized) node of this path
    std::string serializedNodePath; // overrides nodeName as the node path
    bool directoryInFront = false;  // as downloads need it to start converting early
};

class AssetBundleTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string PathOf(const std::string& name) const { return m_Folder + "/" + name; }
    // Writes the bundle archive; answers its bytes (also written to path).
    std::vector<uint8_t> WriteBundle(const std::string& path, const TestBundleSpec& spec, uint32_t* outCrc = nullptr);
    // Loads the file now; the operation is released at tear-down.
    AssetBundleLoadFromAsyncOperation* Load(const std::string& path, uint32_t crc = 0);
    AssetBundle* BundleOf(AssetBundleLoadFromAsyncOperation* operation);
    // The probe the bundle lists under the key, loaded.
    BundleProbe* Probe(AssetBundle* bundle, const std::string& key);

    std::string m_Folder;
    std::vector<AssetBundleLoadFromAsyncOperation*> m_Operations;
};

// Opens the archive file and integrates it on this thread, as a load without
// a download would; the operation is done afterwards, with or without a bundle.
void LoadArchiveNow(AssetBundleLoadFromAsyncOperation& operation, const char* path);
// A new operation (two references, ReleaseAssetBundleLoad) that loaded the file.
AssetBundleLoadFromAsyncOperation* LoadBundleFile(const char* path, uint32_t expectedCRC = 0);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
