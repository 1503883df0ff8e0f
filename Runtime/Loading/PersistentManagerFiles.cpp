// The file table of the persistent manager: path names, opening on demand,
// path remaps, external streams and the closing of files.
#include "Runtime/Loading/PathNamePersistentManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const char* const kEditorResourcesPath = "library/velmo editor resources";
const char* const kBuiltinExtraPath = "Resources/velmo_builtin_extra";
// Companion files of a serialized file, by resource-context slot ("resS",
// slot 2, is streamed by its users and never read whole).
const char* const kCompanionExtensions[] = {"resG", "res"};

// Both comparisons ignore case. OpenStream passes the name from the file table here, not the
// result of RemapPath, because a remapped path would in general no longer equal either name.
bool IsBuiltinResourcePath(const core_string& path)
{
    return StrICmp(path.c_str(), VELMO_DEFAULT_RESOURCES_PATH) == 0 || StrICmp(path.c_str(), kEditorResourcesPath) == 0;
}

// Builds the keys of m_PathIndex, so "Data/Level0" and "data/level0" find the same entry.
core_string ToLowerASCIIString(const char* path)
{
    core_string lower(path);
    for (char& c : lower)
        c = ToLowerASCII(c);
    return lower;
}

// The order of m_PathRemaps. RemapPath and SetPathRemap must both search with this comparison, or
// std::lower_bound would look in the wrong place.
bool RemapLess(const std::pair<core_string, core_string>& entry, const char* path)
{
    return StrICmp(entry.first.c_str(), path) < 0;
}

// A file that failed is opened again only when asked to anew (see
// StreamRecord::openFailed): only a failure that differs from the recorded
// one is news to report then.
void RecordLoadResult(StreamRecord& record, SerializedFileLoadResult result, const core_string& reason)
{
    // Compared before the fields are overwritten. A file found missing twice keeps its reported
    // flag and stays silent; one that is missing first and unreadable for another reason later is
    // reported again. A success in between also clears the flag.
    if (result != record.loadResult || reason != record.loadError)
        record.loadErrorReported = false;
    record.loadResult = result;
    record.loadError = reason;
    record.openFailed = result != kSerializedFileSuccess;
}

// stat follows symbolic links, so a link to a pipe counts as a pipe. A folder, or a path stat
// cannot read, gives false and is left to the FileExists test that follows in OpenStream.
bool IsNonRegularFile(const core_string& filePath)
{
    struct stat status;
    return stat(filePath.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

core_string MissingFileText(const core_string& filePath)
{
    if (DirectoryExists(filePath.c_str()))
        return FormatString("The data file '%s' is a folder, not a file: the objects stored in it cannot be loaded.", filePath.c_str());
    return FormatString("The data file '%s' is missing: the objects stored in it cannot be loaded.", filePath.c_str());
}

// The reader's reason, else the general text for the result.
core_string LoadErrorText(const StreamRecord* record, const char* path)
{
    // Without a record the result counts as invalid and there is no stored reason, so the text
    // ends up as the "Unknown error" one. An empty string means there is no error to tell.
    const SerializedFileLoadResult result = record != nullptr ? record->loadResult : kSerializedFileInvalid;
    if (result == kSerializedFileSuccess)
        return core_string();
    if (record != nullptr && !record->loadError.empty())
        return record->loadError;
    if (result == kSerializedFileTooNew)
        return FormatString("Failed to load '%s' because its serialized file version is higher than what this version of Velmo supports.", path);
    return FormatString("Unknown error occurred while loading '%s'.", path);
}
}

// --- PathNamePersistentManager ------------------------------------------------

PathNamePersistentManager::PathNamePersistentManager(MemoryLabel label)
    : PersistentManager(label)
{
}

PathNamePersistentManager::~PathNamePersistentManager()
{
}

int PathNamePersistentManager::FileIndexOfIdentifier(const FileIdentifier& identifier, bool create)
{
    return FileIndexOfPath(identifier.path.c_str(), create);
}

// Gives each distinct path, ignoring case, one index that stays the same when its stream is closed
// and opened again. With create false an unknown path gives -1 and the table is left alone. The
// first spelling is the one kept: after "Level0", a lookup of "level0" returns the same index and
// GetPathName still says "Level0".
int PathNamePersistentManager::FileIndexOfPath(const char* path, bool create)
{
    if (path == nullptr)
        path = "";
    core_string key = ToLowerASCIIString(path);
    auto found = m_PathIndex.find(key);
    if (found != m_PathIndex.end())
        return found->second;
    if (!create)
        return -1;
    // The new index is the table's size before it grows. The name is pushed and the stream added
    // in the same call, so one index serves m_PathNames, m_Streams and the two ID maps; adding to
    // only one of them would shift every later index.
    const int index = static_cast<int>(m_PathNames.size());
    m_PathIndex.emplace(std::move(key), index);
    m_PathNames.push_back(core_string(path));
    AddStream();
    return index;
}

core_string PathNamePersistentManager::GetPathName(int fileIndex)
{
    // An index out of range gives an empty name, which OpenStream treats as nothing to open.
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_PathNames.size()))
        return core_string();
    return m_PathNames[fileIndex];
}

FileIdentifier PathNamePersistentManager::GetFileIdentifier(int fileIndex)
{
    // Only the path is filled in, which is also the only part FileIndexOfIdentifier reads, so a
    // valid index survives the round trip.
    FileIdentifier identifier;
    identifier.path = GetPathName(fileIndex);
    return identifier;
}

// --- Streams ------------------------------------------------------------------

StreamRecord* PersistentManager::GetStream(int fileIndex)
{
    // The first lookup that meets a recorded failure logs it; later ones return the record in
    // silence until RecordLoadResult clears the flag. The record is returned even when nothing
    // could be opened, so callers have to test its file as FileOfPath does.
    StreamRecord* stream = OpenStream(fileIndex);
    if (stream != nullptr && stream->file == nullptr && stream->loadResult != kSerializedFileSuccess && !stream->loadErrorReported)
    {
        stream->loadErrorReported = true;
        ErrorString(LoadErrorText(stream, GetPathName(fileIndex).c_str()).c_str());
    }
    return stream;
}

// Returns null only for an index out of range; otherwise the record, whose file is null when
// opening failed. Failures are recorded but not logged here, which leaves that to GetStream or to
// the caller of GetLoadErrorMessage. The pointer leads into m_Streams and must not be kept across
// a call that may add a path.
StreamRecord* PersistentManager::OpenStream(int fileIndex)
{
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_Streams.size()))
        return nullptr;
    // A recorded failure is as final as an open file: the disk is not touched again until
    // CloseStream or CloseStreamUnlessExternal clears openFailed.
    if (m_Streams[fileIndex].file != nullptr || m_Streams[fileIndex].openFailed)
        return &m_Streams[fileIndex];
    const core_string pathName = GetPathName(fileIndex);
    if (pathName.empty())
        return &m_Streams[fileIndex];
    // From here on the disk is addressed by filePath, while the table and the built-in test keep
    // using pathName.
    const core_string filePath = RemapPath(pathName.c_str());
    if (IsNonRegularFile(filePath))
    {
        // Not opened at all (a pipe would hold the loading for ever): named
        // once like a missing file.
        RecordLoadResult(m_Streams[fileIndex], kSerializedFileInvalid,
                         FormatString("The data file '%s' is not a regular file (a pipe, socket or device): the objects stored in it "
                                      "cannot be loaded.",
                                      filePath.c_str()));
        return &m_Streams[fileIndex];
    }
    if (!FileExists(filePath.c_str()))
    {
        // Recorded as a failure, so the file is named once (by GetStream or
        // the caller asking for the reason) and not looked for at every lookup.
        RecordLoadResult(m_Streams[fileIndex], kSerializedFileInvalid, MissingFileText(filePath));
        return &m_Streams[fileIndex];
    }

    // The built-in resource files' objects get every hide flag.
    const TransferOptions options = IsBuiltinResourcePath(pathName) ? HideReadObjectsOption : kNoTransferOptions;
    // For "Data/level0" this looks for "Data/level0.resG" in slot 0 and "Data/level0.res" in slot
    // 1. The loop bound has to match the length of kCompanionExtensions, and the order of that
    // array decides the slot. A companion that does not exist leaves its slot as it was.
    ResourceImageGroup context;
    for (int slot = 0; slot < 2; ++slot)
    {
        core_string companion = filePath + "." + kCompanionExtensions[slot];
        if (FileExists(companion.c_str()))
            context.resourceImages[slot] = CreateResourceImage(companion.c_str());
    }
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    // The file owns the context's images from here on, failed or not.
    const SerializedFileLoadResult result = file->InitializeRead(filePath.c_str(), context, kSerializedFileCacheBlockSize, options, 0, -1);
    // The reason is copied into the record before the local reference to the file goes, so it can
    // still be told after a failed open.
    RecordLoadResult(m_Streams[fileIndex], result, file->GetOpenError());
    if (result != kSerializedFileSuccess)
        return &m_Streams[fileIndex];
    // Stored first, because BuildFileIDMaps takes the file from the record and does nothing when
    // it is null.
    m_Streams[fileIndex].file = std::move(file);
    BuildFileIDMaps(fileIndex);
    // Taken again: registering the externals may have grown the table.
    return &m_Streams[fileIndex];
}

// Links the file IDs used inside one file to indices of the global table. ID 0 is the file itself,
// and its externals count from 1 in stored order. A file at index 5 whose externals sit at 2 and 7
// gets local to global 0→5, 1→2 and 2→7, and the reverse in the other map. Externals are entered
// in the table by name only; none is opened here.
void PersistentManager::BuildFileIDMaps(int fileIndex)
{
    SerializedFile* file = m_Streams[fileIndex].file.Get();
    if (file == nullptr)
        return;
    int32_t fileID = 1;
    for (const FileIdentifier& external : file->GetExternals())
    {
        // This may add a stream and so grow the table. The loop walks the file's own list and
        // looks the maps up by index each time, so it holds no reference that the growth could
        // leave dangling.
        const int globalIndex = FileIndexOfIdentifier(external, true);
        if (globalIndex != -1)
        {
            m_GlobalToLocal[fileIndex].Set(globalIndex, fileID);
            m_LocalToGlobal[fileIndex].Set(fileID, globalIndex);
        }
        // Advanced even when an external got no index, since an ID is the external's position in
        // the list.
        ++fileID;
    }
    m_GlobalToLocal[fileIndex].Set(fileIndex, 0);
    m_LocalToGlobal[fileIndex].Set(0, fileIndex);
}

core_string PersistentManager::RemapPath(const char* path)
{
    // lower_bound yields the first entry not less than the path, which need not be equal: with
    // remaps for "a" and "c", a search for "b" lands on "c". Hence the second comparison. A
    // replacement is returned as it was given, without passing through GetAbsolutePath.
    auto found = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), path, RemapLess);
    if (found != m_PathRemaps.end() && StrICmp(found->first.c_str(), path) == 0)
        return found->second;
    return GetAbsolutePath(path);
}

// An empty or null replacement removes the remap. Remaps are read only when a stream is being
// opened, so a change does not affect a file that is already open.
void PersistentManager::SetPathRemap(const char* path, const char* replacement)
{
    auto found = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), path, RemapLess);
    const bool exists = found != m_PathRemaps.end() && StrICmp(found->first.c_str(), path) == 0;
    if (replacement == nullptr || replacement[0] == 0)
    {
        if (exists)
            m_PathRemaps.erase(found);
        return;
    }
    // Inserting at the position lower_bound found keeps the list sorted for the next search.
    if (!exists)
        m_PathRemaps.insert(found, std::make_pair(core_string(path), core_string(replacement)));
}

// Registers the path if it is new and opens its file on demand. The record holds the reference, so
// the raw pointer should not be used after the stream is closed.
SerializedFile* PersistentManager::FileOfPath(const char* path)
{
    StreamRecord* stream = GetStream(FileIndexOfPath(path, true));
    return stream != nullptr ? stream->file.Get() : nullptr;
}

bool PersistentManager::IsStreamOpen(const char* path)
{
    Mutex::AutoLock lock(m_FileLock);
    // A mere question adds no entry to the table: an unknown path gives -1, which the overload's
    // range check turns into false. The overload takes m_FileLock again, so that lock has to allow
    // one thread to hold it twice.
    return IsStreamOpen(FileIndexOfPath(path, false));
}

bool PersistentManager::IsStreamOpen(int fileIndex)
{
    Mutex::AutoLock lock(m_FileLock);
    return fileIndex >= 0 && fileIndex < static_cast<int>(m_Streams.size()) && m_Streams[fileIndex].file != nullptr;
}

// Opens the file at filePath under the table name pathName. The path is used as given, without a
// remap, and no companion images are attached. An earlier failure does not prevent the attempt,
// because openFailed is not consulted.
bool PersistentManager::OpenExternalStream(const char* pathName, const char* filePath, TransferOptions options, uint64_t startOffset,
                                           int64_t size)
{
    Mutex::AutoLock lock(m_FileLock);
    const int fileIndex = FileIndexOfPath(pathName, true);
    if (fileIndex == -1)
        return false;
    if (m_Streams[fileIndex].file != nullptr)
    {
        ErrorString("Tryng to load a stream which is already loaded.");
        return false;
    }
    // Nothing is logged or recorded for a missing file; the record stays as it was, though
    // pathName keeps its table entry.
    if (!FileExists(filePath))
        return false;
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    const SerializedFileLoadResult result = file->InitializeRead(filePath, ResourceImageGroup(), kSerializedFileCacheBlockSize, options, startOffset, size);
    StreamRecord& record = m_Streams[fileIndex];
    RecordLoadResult(record, result, file->GetOpenError());
    if (result != kSerializedFileSuccess)
    {
        // The error is logged on the next line, so GetStream must not log it again.
        record.loadErrorReported = true;
        ErrorString(LoadErrorText(&record, filePath).c_str());
        return false;
    }
    // This mark makes CloseUnusedStreams and CloseStreamUnlessExternal pass the file over;
    // CloseStream still closes it.
    file->SetExternalStream(true);
    m_Streams[fileIndex].file = std::move(file);
    BuildFileIDMaps(fileIndex);
    // The name lock is taken inside m_FileLock, in the same order as in CloseStream. Reversing it
    // in one place could deadlock the two.
    Mutex::AutoLock nameLock(m_StreamNameLock);
    m_ExternalStreamNames.insert(core_string(pathName));
    return true;
}

bool PersistentManager::IsExternalStreamOpen(const char* path)
{
    // Needs only the name lock, so the question does not wait for a file being opened under
    // m_FileLock.
    Mutex::AutoLock lock(m_StreamNameLock);
    return m_ExternalStreamNames.find(core_string(path)) != m_ExternalStreamNames.end();
}

// Expects a valid index and m_FileLock held by the caller. The path, the index and the last load
// result stay, so the stream can be opened again under the same index, when BuildFileIDMaps
// refills the two maps. The list of destroyed path IDs outlives the file unless the caller drops
// it.
void PersistentManager::CloseStreamRecord(int fileIndex, bool dropDestroyedList)
{
    StreamRecord& record = m_Streams[fileIndex];
    if (dropDestroyedList)
        record.destroyedPathIDs.Reset();
    record.file.Reset();
    m_GlobalToLocal[fileIndex].Clear();
    m_LocalToGlobal[fileIndex].Clear();
}

// Closes external streams too. loadErrorReported is left alone, so a retry that fails in the same
// way logs nothing new.
void PersistentManager::CloseStream(const char* path, bool dropDestroyedList)
{
    Mutex::AutoLock lock(m_FileLock);
    const int fileIndex = FileIndexOfPath(path, false);
    if (fileIndex == -1)
        return;
    // A file that failed to open may have been mended: the next need tries it.
    m_Streams[fileIndex].openFailed = false;
    if (m_Streams[fileIndex].file == nullptr)
        return;
    CloseStreamRecord(fileIndex, dropDestroyedList);
    Mutex::AutoLock nameLock(m_StreamNameLock);
    m_ExternalStreamNames.erase(core_string(path));
}

void PersistentManager::CloseStreamUnlessExternal(int fileIndex, bool dropDestroyedList)
{
    Mutex::AutoLock lock(m_FileLock);
    if (fileIndex < 0 || fileIndex >= static_cast<int>(m_Streams.size()))
        return;
    StreamRecord& record = m_Streams[fileIndex];
    // Returns before openFailed or anything else in the record is changed.
    if (record.file != nullptr && record.file->IsExternalStream())
        return;
    // A file that failed to open may have been mended: the next need tries it.
    record.openFailed = false;
    if (record.file != nullptr)
        CloseStreamRecord(fileIndex, dropDestroyedList);
}

void PersistentManager::CloseUnusedStreams()
{
    Mutex::AutoLock lock(m_FileLock);
    int unloaded = 0;
    int stillLoaded = 0;
    for (int fileIndex = 0; fileIndex < static_cast<int>(m_Streams.size()); ++fileIndex)
    {
        StreamRecord& record = m_Streams[fileIndex];
        if (record.file == nullptr)
            continue;
        // Closing below drops the list of destroyed path IDs, so a file with entries in it has to
        // stay open. With one external file, one with destroyed IDs, two plain ones and one closed
        // record, the message reads 2 unloaded and 2 still loaded; the closed record counts in
        // neither.
        if (record.file->IsExternalStream() || (record.destroyedPathIDs != nullptr && !record.destroyedPathIDs->empty()))
        {
            ++stillLoaded;
            continue;
        }
        CloseStreamRecord(fileIndex, true);
        ++unloaded;
    }
    PrintfConsole("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", unloaded, stillLoaded);
}

core_string PersistentManager::GetLoadErrorMessage(const char* path)
{
    Mutex::AutoLock lock(m_FileLock);
    // Creating the entry means that a path never seen before is tried now, so the answer comes
    // from a real attempt to open it.
    const int fileIndex = FileIndexOfPath(path, true);
    return fileIndex != -1 ? GetLoadErrorMessage(fileIndex) : LoadErrorText(nullptr, path);
}

// An empty string means the file is open. The failure counts as reported once its text is handed
// to the caller, which keeps GetStream from logging it as well. An index out of range has neither
// record nor name and gives the "Unknown error" text with an empty path.
core_string PersistentManager::GetLoadErrorMessage(int fileIndex)
{
    Mutex::AutoLock lock(m_FileLock);
    StreamRecord* stream = OpenStream(fileIndex);
    if (stream != nullptr && stream->loadResult != kSerializedFileSuccess)
        stream->loadErrorReported = true;
    return LoadErrorText(stream, GetPathName(fileIndex).c_str());
}

// --- The one manager ------------------------------------------------------------

void InitPersistentManager()
{
    // A repeated call makes no second manager while the first can be reached through
    // GetPersistentManagerPtr.
    if (GetPersistentManagerPtr() == nullptr)
        VELMO_NEW(PathNamePersistentManager, kMemManager)(kMemManager);
}

void CleanupPersistentManager()
{
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager != nullptr)
        VELMO_DELETE(manager, kMemManager);
    // Destroyed last, so the read manager still exists while the persistent manager is torn down,
    // and destroyed even if there was none.
    DestroyAsyncReadManager();
}

void SetupBuiltinResourceRemaps(const char* applicationFolder)
{
    PersistentManager& manager = GetPersistentManager();
    // For the folder "/app" the file is looked for at "/app/Data/velmo default resources".
    manager.SetPathRemap(VELMO_DEFAULT_RESOURCES_PATH, AppendPathName(applicationFolder, "Data/velmo default resources").c_str());
    // Since the lookup ignores case, every spelling of this name is opened with the capitals of
    // kBuiltinExtraPath, which matters on a case-sensitive file system.
    manager.SetPathRemap(ToLowerASCIIString(kBuiltinExtraPath).c_str(), kBuiltinExtraPath);
}
