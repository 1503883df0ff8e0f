/*
 * Opens a bundle archive, verifies it and turns it into a registered AssetBundle object.
 * OpenArchive prepares a reader and checks the checksum; IntegrateMainThread then mounts the
 * archive, opens its serialized files and checks their types, and CreateBundleObject finds or
 * makes the bundle and hands it the reader and storage folder. The first error recorded by
 * SetResult stays, and a later stage that finds one stops. Before the handover the operation
 * itself undoes what it opened; afterwards UnloadAssetBundle does so.
 */
#include "Runtime/AssetBundles/AssetBundleLoadFromAsyncOperation.h"

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/AssetBundleFileSystem.h"
#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/AssetBundles/AssetBundleManager.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Utilities/Hashes.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Each text has exactly one placeholder, filled with the display name. Codes outside 1 to 9 get
// the internal-error text.
const char* ResultMessage(int32_t code)
{
    switch (code)
    {
        case 1: return "Cancelled loading AssetBundle '%s'.";
        case 2: return "AssetBundle '%s' has invalid crc!";
        case 3: return "Failed to initialize cache for the AssetBundle '%s'.";
        case 4: return "The '%s' file is not a valid AssetBundle.";
        case 5: return "The AssetBundle '%s' can't be loaded because it doesn't have serialized data.";
        case 6: return "The AssetBundle '%s' can't be loaded because it was not built with the right version or build target.";
        case 7: return "The AssetBundle '%s' can't be loaded because another AssetBundle with the same files is already loaded.";
        case 8: return "Failed to read data for the AssetBundle '%s'.";
        case 9: return "Failed to decompress data for the AssetBundle '%s'.";
        default: return "The AssetBundle '%s' can't be loaded because of internal error.";
    }
}

bool StartsWith(const core_string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Failure paths pass the complete list, even if opening stopped partway through it.
void CloseSerializedFiles(const dynamic_array<core_string>& paths)
{
    for (const core_string& path : paths)
        GetPersistentManager().CloseStream(path.c_str(), true);
}

Hash128 HashOfWords(const uint32_t words[4])
{
    Hash128 hash;
    for (int i = 0; i < 4; ++i)
        hash.hashData.u32[i] = words[i];
    return hash;
}
}

bool IsSafeArchiveNodePath(const core_string& path)
{
    // Absolute paths, trailing or doubled slashes, backslashes and colons are refused, so a node
    // name can only be a plain relative path.
    if (path.empty() || path[0] == '/' || path.back() == '/' || path.find("//") != core_string::npos ||
        path.find('\\') != core_string::npos || path.find(':') != core_string::npos)
        return false;
    for (const core_string& component : SplitString(std::string_view(path), '/'))
    {
        // Whole components are compared: "a/../b" is refused, while "a..b" is an ordinary name and
        // passes.
        if (component.empty() || component == "." || component == "..")
            return false;
    }
    return true;
}

// The first node decides the folder for the entire archive: "CAB-12" gives "CAB-12/", and
// "BuildPlayer-Main.sharedAssets" gives "BuildPlayer-Main/" because the extension is dropped. Any
// other name, or one that fails the path check, gives an empty folder, so the files sit directly
// under "archive:/".
core_string GetArchiveMountFolder(const core_string& firstNodePath)
{
    if (!IsSafeArchiveNodePath(firstNodePath))
        return core_string();
    if (StartsWith(firstNodePath, "CustomAssetBundle") || StartsWith(firstNodePath, "CAB"))
        return firstNodePath + "/";
    if (StartsWith(firstNodePath, "BuildPlayer"))
        return GetAssetBundleShortName(firstNodePath) + "/";
    return core_string();
}

core_string GetArchiveMountPath(const core_string& firstNodePath)
{
    return "archive:/" + GetArchiveMountFolder(firstNodePath);
}

void ReleaseAssetBundleStorageFolder(const core_string& folder, bool isCacheEntry)
{
    if (folder.empty())
        return;
    if (isCacheEntry)
    {
        // The caching manager may not exist, in which case there is no entry to unlock.
        if (CachingManager* manager = GetCachingManagerPtr())
            manager->UnlockEntry(folder.c_str());
    }
    else
        DeleteFileOrDirectory(folder.c_str());
}

bool CheckTypeCompatibility(const char* path, const core_string& displayName, core_string& outMessage)
{
    PersistentManager& manager = GetPersistentManager();
    // The lock is held until the last type is checked, because the file pointer belongs to the
    // manager.
    manager.Lock();
    SerializedFile* file = manager.FileOfPath(path);
    bool compatible = true;
    // Type trees describe the stored layout within the file, so such files need no hash
    // comparison. A path without an open file also counts as compatible.
    if (file != nullptr && !file->HasTypeTrees())
    {
        BuildSettings* settings = GetBuildSettingsPtr();
        for (const auto& [typeID, type] : file->GetTypes())
        {
            // Negative type IDs stand for scripts, which are looked up by their script hash; other
            // types are looked up by class ID. Without build settings the expected hash keeps its
            // default value.
            const bool script = typeID < 0;
            Hash128 expected;
            if (settings != nullptr)
                expected = script ? settings->GetScriptHash(HashOfWords(type.scriptID)) : settings->GetRuntimeClassHash(typeID);
            if (expected == HashOfWords(type.hash))
                continue;
            outMessage = FormatString(script ? "The AssetBundle '%s' could not be loaded because it references scripts that are not "
                                               "compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error."
                                             : "The AssetBundle '%s' could not be loaded because it contains run-time classes of "
                                               "incompatible version. Rebuild the AssetBundle to fix this error.",
                                      displayName.c_str());
            // The first mismatch decides the message; later types are not examined.
            compatible = false;
            break;
        }
    }
    manager.Unlock();
    return compatible;
}

AssetBundleLoadFromAsyncOperation::AssetBundleLoadFromAsyncOperation(const char* displayName, MemoryLabel label)
    : PreloadManagerOperation(label), m_DisplayName(displayName != nullptr ? displayName : "")
{
    // The operation keeps a reference to itself in addition to its creator's, which is why
    // ReleaseAssetBundleLoad drops two.
    RetainAsyncOperation(this);
}

AssetBundleLoadFromAsyncOperation::~AssetBundleLoadFromAsyncOperation()
{
    DestroyReader();
    // After a successful handover the folder name is empty and nothing happens here. Otherwise the
    // load ended early, and its folder is deleted or its cache entry unlocked.
    ReleaseAssetBundleStorageFolder(m_StorageFolder, m_StorageFolderIsCache);
}

void AssetBundleLoadFromAsyncOperation::DestroyReader()
{
    if (m_ArchiveReader != nullptr && m_ArchiveReader->GetOpenCount() > 0)
        m_ArchiveReader->ReleaseFile();
    m_ArchiveReader.Reset();
}

void AssetBundleLoadFromAsyncOperation::SetResult(int32_t code, const char* text)
{
    int32_t expected = 0;
    // The exchange succeeds only while the result is still 0, so the first failure wins even
    // between threads. If a checksum error is followed by a cancel, code and text stay those of
    // the checksum error.
    if (code == 0 || !m_Result.compare_exchange_strong(expected, code, std::memory_order_seq_cst))
        return;
    core_string message;
    {
        Mutex::AutoLock lock(m_Mutex);
        m_ErrorText = text != nullptr ? core_string(text) : FormatString(ResultMessage(code), m_DisplayName.c_str());
        // The copy lets the message be logged after the lock is released.
        message = m_ErrorText;
    }
    // Cancelling is a request by the caller, so it is recorded but not logged as an error.
    if (code != kAssetBundleLoadCancelled)
        ErrorString(message.c_str());
}

core_string AssetBundleLoadFromAsyncOperation::GetErrorText()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_ErrorText;
}

// Returns 0 when the reader is ready, -1 when opening or the checksum failed, and 1 when the
// archive opened but has no directory yet or contains streamed compressed blocks. Only a checksum
// failure records a result here; for the other cases that is left to the caller.
int AssetBundleLoadFromAsyncOperation::OpenArchive(const char* path)
{
    DestroyReader();
    m_ArchiveReader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    if (m_ArchiveReader->Open(path) != kArchiveOK)
    {
        m_ArchiveReader.Reset();
        return -1;
    }
    if (!m_ArchiveReader->IsDirectoryRead() || m_ArchiveReader->HasStreamedCompressedBlocks())
    {
        DestroyReader();
        return 1;
    }
    if (!VerifyCRC())
    {
        DestroyReader();
        return -1;
    }
    // The reader object is kept for integration, but its file does not stay open in between.
    m_ArchiveReader->ReleaseFile();
    return 0;
}

bool AssetBundleLoadFromAsyncOperation::VerifyCRC()
{
    if (m_ArchiveReader == nullptr)
        return false;
    // An expected value of 0 means that no checksum was asked for, so the data is not read at all.
    if (m_ExpectedCRC == 0)
        return true;
    const uint64_t total = m_ArchiveReader->GetUncompressedDataSize();
    dynamic_array<uint8_t> buffer(32768);
    uint32_t crc = CRC32Begin();
    // The uncompressed data is read in pieces of at most 32768 bytes: 70000 bytes take reads of
    // 32768, 32768 and 4464. The offset advances by what was really read, so a short read is
    // continued from where it stopped.
    for (uint64_t offset = 0; offset < total;)
    {
        uint64_t read = 0;
        const uint64_t piece = std::min<uint64_t>(buffer.size(), total - offset);
        // A failed or empty read ends the loop; the checksum of the part read so far is then
        // compared like a complete one.
        if (!m_ArchiveReader->Read(offset, piece, buffer.data(), &read) || read == 0)
            break;
        crc = CRC32Feed(crc, buffer.data(), size_t(read));
        offset += read;
    }
    crc = CRC32Done(crc);
    if (crc == m_ExpectedCRC)
        return true;
    SetResult(kAssetBundleLoadInvalidCRC,
              FormatString("CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'", m_ExpectedCRC, crc,
                           m_DisplayName.c_str()).c_str());
    return false;
}

void AssetBundleLoadFromAsyncOperation::IntegrateMainThread()
{
    // An earlier stage has already failed, so the archive must not be mounted.
    if (GetResult() != 0)
    {
        DestroyReader();
        return;
    }
    if (m_ArchiveReader == nullptr)
        return;
    const ArchiveNodes& nodes = m_ArchiveReader->GetNodes();
    const core_string firstPath = nodes.empty() ? core_string() : nodes[0].path;
    const core_string mountFolder = GetArchiveMountFolder(firstPath);
    // The prefix gives the archive's nodes the same folder that the paths below are built with; if
    // the two differed, the files would not be found.
    m_ArchiveReader->SetNodePrefix(mountFolder.c_str());
    const core_string mountPath = GetArchiveMountPath(firstPath);

    dynamic_array<core_string> paths;
    for (const ArchiveNode& node : nodes)
    {
        // Other nodes, such as raw resource data, are not opened as serialized files and do not
        // count towards the bundle having any.
        if (!(node.flags & NodeFlagSerializedFile))
            continue;
        // Node paths come from the downloaded data: one that escapes the
        // mount folder makes the bundle invalid.
        if (!IsSafeArchiveNodePath(node.path))
        {
            SetResult(kAssetBundleLoadNotValid);
            return;
        }
        paths.push_back(AppendPathName(mountPath, node.path));
    }
    if (paths.empty())
    {
        SetResult(kAssetBundleLoadNoSerializedData);
        return;
    }

    PersistentManager& manager = GetPersistentManager();
    manager.Lock();
    // All paths are tested before anything is mounted, so a bundle that is already loaded can be
    // refused with nothing to undo. The lock stays held through the opening below, so no other
    // thread can open one of the files in between.
    for (const core_string& path : paths)
    {
        if (manager.IsStreamOpen(path.c_str()))
        {
            manager.Unlock();
            SetResult(kAssetBundleLoadAlreadyLoaded);
            return;
        }
    }
    AssetBundleFileSystem* bundleFiles = GetAssetBundleFileSystem();
    // The archive has to be mounted first, since the streams are opened by paths inside it.
    bundleFiles->AddArchive(m_ArchiveReader.Get());
    for (const core_string& path : paths)
    {
        if (!manager.OpenExternalStream(path.c_str(), path.c_str(), ReadFromSerializedFileOption, 0, -1))
        {
            manager.Unlock();
            SetResult(kAssetBundleLoadIncompatible);
            // Undoing runs in reverse: streams are closed while their archive is still mounted,
            // then the archive is removed.
            CloseSerializedFiles(paths);
            bundleFiles->RemoveArchive(m_ArchiveReader.Get());
            return;
        }
    }
    if (m_CompatibilityChecks)
    {
        // Types can only be checked once the files are open, so a mismatch here needs the same
        // cleanup as a failed open.
        for (const core_string& path : paths)
        {
            core_string message;
            if (!CheckTypeCompatibility(path.c_str(), m_DisplayName, message))
            {
                manager.Unlock();
                SetResult(kAssetBundleLoadIncompatible, message.c_str());
                CloseSerializedFiles(paths);
                bundleFiles->RemoveArchive(m_ArchiveReader.Get());
                return;
            }
        }
    }
    manager.Unlock();
    // The first serialized file is the one searched for the bundle object. The manager is unlocked
    // by then, because creating the bundle can load and unload objects.
    CreateBundleObject(paths[0].c_str());
}

bool AssetBundleLoadFromAsyncOperation::CreateBundleObject(const char* firstPath)
{
    PersistentManager& manager = GetPersistentManager();
    AssetBundle* bundle = nullptr;
    // The bundle object is looked for under local IDs 1 and 2. If ID 1 holds another class, ID 2
    // is tried; the first one of the right class ends the search, even if it cannot be loaded.
    for (LocalIdentifierInFileType localID = 1; localID <= 2 && bundle == nullptr; ++localID)
    {
        if (manager.GetStoredClassIDForPath(firstPath, localID) != kClassAssetBundle)
            continue;
        const InstanceID id = manager.GetInstanceIDForPath(firstPath, localID);
        bundle = ObjectCast<AssetBundle>(DereferenceInstanceID(id));
        break;
    }
    if (bundle == nullptr)
    {
        // Without a stored bundle object an empty one is made, so that the archive still has an
        // owner. Its compatibility value of 0 means it survives only when the compatibility checks
        // are off.
        bundle = static_cast<AssetBundle*>(ProduceObject(kClassAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
        bundle->Reset();
        bundle->InitializeAfterLoad(static_cast<AwakeFromLoadMode>(4));
        bundle->m_RuntimeCompatibility = 0;
    }
    // From here on the bundle owns the reader and the folder. Clearing the operation's own copies
    // keeps its destructor from releasing a folder that is in use.
    bundle->m_ArchiveReader = std::move(m_ArchiveReader);
    bundle->m_StorageFolder = m_StorageFolder;
    bundle->m_StorageFolderIsCacheEntry = m_StorageFolderIsCache;
    m_StorageFolder.clear();
    m_StorageFolderIsCache = false;

    if (m_CompatibilityChecks && bundle->m_RuntimeCompatibility == 0)
    {
        SetResult(kAssetBundleLoadIncompatible,
                  FormatString("The AssetBundle '%s' could not be loaded because it is not compatible with this newer version of the "
                               "Velmo runtime. Rebuild the AssetBundle to fix this error.",
                               m_DisplayName.c_str()).c_str());
        // The handover has been made, so unloading the bundle closes the streams, unmounts the
        // archive and releases the folder. Passing true also deletes objects already loaded from
        // it.
        UnloadAssetBundle(bundle, true);
        return false;
    }
    // The preload slices index the preload table on every lookup: a bundle
    // whose slices leave it is refused.
    if (!bundle->HasValidPreloadSlices())
    {
        SetResult(kAssetBundleLoadNotValid,
                  FormatString("The '%s' file is not a valid AssetBundle: a preload range lies outside its preload table.",
                               m_DisplayName.c_str()).c_str());
        UnloadAssetBundle(bundle, true);
        return false;
    }
    // Registration and the result ID come last, so a refused bundle is never published as this
    // operation's result.
    GetAssetBundleManager().RegisterAssetBundle(bundle);
    m_ResultBundle.store(bundle->GetInstanceID(), std::memory_order_seq_cst);
    return true;
}

void ReleaseAssetBundleLoad(AssetBundleLoadFromAsyncOperation* operation)
{
    // One call for the creator's reference and one for the reference taken in the constructor. The
    // second may destroy the operation, so the pointer must not be used afterwards.
    ReleaseAsyncOperation(operation);
    ReleaseAsyncOperation(operation);
}
