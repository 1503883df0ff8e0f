/*
 * Creates a text asset and an asset bundle object that lists it, serializes both into memory and
 * writes the bytes out as an LZ4-compressed archive. The two objects serve only as input to the
 * serializer and are deleted before the archive is written.
 */
#include "tools/DataBuilder/SampleBundleWriter.h"

#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "tools/DataBuilder/AssetBundleWriter.h"

const char* const kSampleBundleText = "Hello from the sample bundle.";
const char* const kSampleBundleFile = "Raw/sample.bundle";

bool WriteSampleAssetBundle(const char* path, core_string& error)
{
    // Checked up front because the objects produced below are cast and used without further tests.
    const bool registered = LookupClassRecord(kClassAssetBundle) != nullptr && LookupClassRecord(kClassTextAsset) != nullptr;
    if (!registered)
    {
        error = "the asset bundle and text asset classes are not registered";
        return false;
    }
    TextAsset* text = static_cast<TextAsset*>(ProduceObject(kClassTextAsset, 0, kMemBaseObject, kCreateObjectDefault));
    text->SetName("Greeting");
    text->AssignScriptText(kSampleBundleText);
    AssetBundle* bundle = static_cast<AssetBundle*>(ProduceObject(kClassAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
    bundle->SetName("sample");
    bundle->m_AssetBundleName.Assign("sample", kMemString);
    bundle->GetPreloadTable().push_back(PPtr<Object>(text));
    AssetInfo info;
    // The asset's preload range is one entry starting at 0, the text pushed just above; the
    // container and the main asset share this record.
    info.preloadIndex = 0;
    info.preloadSize = 1;
    info.asset = PPtr<Object>(text);
    bundle->GetContainer().emplace("Assets/Sample/Greeting.txt", info);
    bundle->GetMainAsset() = info;

    dynamic_array<AssetBundleWriterObject> objects;
    // The numbers are the path IDs inside the serialized file.
    objects.push_back({1, bundle});
    objects.push_back({2, text});
    dynamic_array<uint8_t, kMemSerialization> bytes;
    bool written = WriteBundleSerializedFile(objects, bytes);
    // Both objects are released whether or not serialization worked; from here on only bytes is
    // needed.
    DeleteObject(bundle);
    DeleteObject(text);
    // No archive is attempted after a failed serialization, and the message below covers both
    // cases.
    written = written && WriteBundleArchive(path, "CAB-sample", bytes.data(), bytes.size(), kCompressionLz4);
    if (!written)
        error = core_string("the sample bundle could not be written to ") + path;
    return written;
}
