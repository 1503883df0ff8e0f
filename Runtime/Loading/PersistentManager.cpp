/*
 * Turns instance IDs, or a file and path ID, into live objects. An object is produced empty,
 * entered in the loading table, read from its serialized file, and finally registered in the
 * object map and awakened. References met while reading produce further records without reading
 * them; LoadPendingObjects reads those until none is left. The file lock guards the streams, the
 * remapper and the file-ID maps, the table lock guards the loading table, and the file lock comes
 * first where a method needs both. Methods call each other with the file lock held, so it has to
 * be re-entrant.
 */
#include "Runtime/Loading/PersistentManager.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Loading/InstanceIDRemapper.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/LoadingTable.h"
#include "Runtime/Loading/PathNamePersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Loading/SingleProducerBlockQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Set by the constructor of the latest manager and cleared by a destructor only if it still points
// at that manager.
PersistentManager* gPersistentManager = nullptr;

const char* const kRecursiveLoadMessage =
    "Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# classes "
    "may not load objects either eg. VorareRIZIzozedu.TextContent should be moved to OnEnable. See stacktrace.)";

void DestroyResourceImageOfFile(ResourceImage* image)
{
    DestroyResourceImage(image);
}
}

// The manager as the object model's persistence layer and as the back ends'
// reference resolver.
class PersistentManagerBridge final : public PersistentObjectServices, public PersistentReferenceResolver
{
public:
    explicit PersistentManagerBridge(PersistentManager& manager) : m_Manager(manager) {}

    Object* LoadPersistentObject(InstanceID id) override { return m_Manager.LoadObject(id); }
    Object* FindReadButNotIntegrated(InstanceID id) override { return m_Manager.FindLoadedObject(id); }
    // May hand out an object whose data has not been read yet, which is enough for storing a
    // reference to it.
    Object* ResolveInstanceIDOnLoadingThread(InstanceID id) override { return m_Manager.FindOrProduceObject(id); }
    bool IsInstanceIDLoadable(InstanceID id) override { return m_Manager.IsObjectLoadable(id); }
    void MakeObjectUnpersistent(InstanceID id, bool recordUnload) override
    {
        // With recordUnload, the object's path ID also joins its file's destroyed list, so later
        // lookups treat it as missing from the file.
        m_Manager.ForgetObject(id, recordUnload ? PersistentManager::kForgetAndRecordDestroyed : PersistentManager::kForgetOnly);
    }
    InstanceID GetInstanceIDFromPathAndLocalID(const char* path, int64_t localID) override
    {
        return m_Manager.GetInstanceIDForPath(path, localID);
    }
    void RaisePersistentInstanceIDFloor(InstanceID floor) override { m_Manager.RaiseInstanceIDFloor(floor); }
    // Loads the preload list's assets first, then the file itself. LoadObjects leaves its objects
    // in the loading table, and the integration at the end of LoadWholeFile awakens them together
    // with the file's own. A null or differently typed preloadData skips straight to the file.
    LoadFileResult LoadPreloadDataAndRemainingObjects(Object* preloadData, const char* path) override
    {
        if (PreloadData* data = ObjectCast<PreloadData>(preloadData))
        {
            // Copied: loading may touch the list's owner.
            dynamic_array<InstanceID, kMemTempAlloc> ids;
            for (const PPtr<Object>& asset : data->GetAssets())
                ids.push_back(asset.GetInstanceID());
            LoadProgress progress;
            progress.total = static_cast<float>(ids.size());
            m_Manager.LoadObjects(ids.data(), ids.size(), progress);
        }
        return m_Manager.LoadWholeFile(path);
    }

    InstanceID FileReferenceToInstanceID(int32_t fileID, LocalIdentifierInFileType pathID) override
    {
        return m_Manager.ResolveReadReference(fileID, pathID);
    }
    FileReference InstanceIDToFileReference(InstanceID instanceID) override
    {
        return m_Manager.InstanceIDToLocalReference(instanceID);
    }

private:
    PersistentManager& m_Manager;
};

// ---------------------------------------------------------------------------

bool SortedFileIDMap::Find(int32_t key, int32_t* value) const
{
    auto it = std::lower_bound(m_Pairs.begin(), m_Pairs.end(), key,
                               [](const std::pair<int32_t, int32_t>& pair, int32_t k) { return pair.first < k; });
    // On a miss *value is left untouched, so callers must test the result before using it.
    if (it == m_Pairs.end() || it->first != key)
        return false;
    *value = it->second;
    return true;
}

void SortedFileIDMap::Set(int32_t key, int32_t value)
{
    auto it = std::lower_bound(m_Pairs.begin(), m_Pairs.end(), key,
                               [](const std::pair<int32_t, int32_t>& pair, int32_t k) { return pair.first < k; });
    // Inserting at the lower bound keeps the pairs sorted by key, which the binary search in Find
    // depends on. A key already present gets its value replaced, so keys stay unique.
    if (it != m_Pairs.end() && it->first == key)
        it->second = value;
    else
        m_Pairs.insert(it, std::make_pair(key, value));
}

void SortedFileIDMap::Clear()
{
    // The old storage moves into the local array and is released with it on return.
    dynamic_array<std::pair<int32_t, int32_t>, kMemManager> empty;
    m_Pairs.swap(empty);
}

void LoadProgress::Step()
{
    // The clamp keeps the fraction from passing scale when there are more steps than total
    // announced. A total of 0 reports 1 and avoids dividing by zero.
    done = std::min(done + 1.0f, total);
    if (output != nullptr)
        output->store(total == 0.0f ? 1.0f : done * scale / total, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------

PersistentManager::PersistentManager(MemoryLabel label)
    : m_Label(label)
    , m_Remapper(MakeUniqueLabelled<InstanceIDRemapper>(label))
    , m_LoadingTable(MakeUniqueLabelled<LoadingTable>(label))
    , m_Bridge(MakeUniqueLabelled<PersistentManagerBridge>(label, *this))
{
    // From here on the free functions, the object model and the reference resolver all reach this
    // manager, the last two through m_Bridge. The destructor has to take these pointers back
    // before the bridge is destroyed.
    gPersistentManager = this;
    RegisterAllConversions();
    SetResourceImageDestroyer(&DestroyResourceImageOfFile);
    SetPersistentObjectServices(m_Bridge.Get());
    SetDefaultReferenceResolver(m_Bridge.Get());
}

PersistentManager::~PersistentManager()
{
    // Only this manager's own bridge is withdrawn; one installed since by another manager stays in
    // place.
    if (GetPersistentObjectServices() == m_Bridge.Get())
        SetPersistentObjectServices(nullptr);
    if (GetDefaultReferenceResolver() == m_Bridge.Get())
        SetDefaultReferenceResolver(nullptr);
    {
        Mutex::AutoLock lock(m_FileLock);
        for (StreamRecord& record : m_Streams)
        {
            record.destroyedPathIDs.Reset();
            record.file.Reset();
        }
        m_Remapper.Reset();
        ClearConversions();
    }
    // Objects still waiting for integration were never registered: they die here.
    m_LoadingTable->ForEach([](LoadingRecord& record) { DeleteObject(record.object); });
    // The table owns only its slots, not the objects, so it goes after the walk above has deleted
    // them.
    m_LoadingTable.Reset();
    m_Bridge.Reset();
    if (gPersistentManager == this)
        gPersistentManager = nullptr;
}

PersistentManager* GetPersistentManagerPtr()
{
    return gPersistentManager;
}

// Dereferences the global without a test, so a manager must exist; code that may run without one
// uses GetPersistentManagerPtr.
PersistentManager& GetPersistentManager()
{
    return *gPersistentManager;
}

// The three arrays are parallel, all indexed by file index, and must grow together: a reference
// from file 3 is looked up in m_LocalToGlobal[3].
void PersistentManager::AddStream()
{
    m_Streams.push_back(StreamRecord());
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
}

int PersistentManager::GetLoadingCount()
{
    Mutex::AutoLock lock(m_TableLock);
    return static_cast<int>(m_LoadingTable->GetCount());
}

// --- Identity ---------------------------------------------------------------

bool PersistentManager::InstanceIDToFileAndPathID(InstanceID id, int32_t* fileIndex, LocalIdentifierInFileType* pathID)
{
    Mutex::AutoLock lock(m_FileLock);
    return m_Remapper->InstanceIDToFileAndPathID(id, fileIndex, pathID);
}

// Asking for a path that is not yet known registers it, because the index is requested with create
// set.
InstanceID PersistentManager::GetInstanceIDForPath(const char* path, LocalIdentifierInFileType pathID)
{
    Mutex::AutoLock lock(m_FileLock);
    return GetInstanceIDForFile(FileIndexOfPath(path, true), pathID);
}

InstanceID PersistentManager::GetInstanceIDForFile(int fileIndex, LocalIdentifierInFileType pathID)
{
    Mutex::AutoLock lock(m_FileLock);
    return m_Remapper->FileAndPathIDToInstanceID(fileIndex, pathID);
}

// Reads the class from the file's own records without creating the object. Gives kNoClassID for an
// unmapped ID, a file that is not available, or an object that is absent or recorded as destroyed.
ClassID PersistentManager::GetStoredClassID(InstanceID id)
{
    Mutex::AutoLock lock(m_FileLock);
    int32_t fileIndex;
    LocalIdentifierInFileType pathID;
    if (!m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID))
        return kNoClassID;
    SerializedFile* file = GetFileHoldingObject(fileIndex, pathID);
    return file != nullptr ? file->GetClassID(pathID) : static_cast<ClassID>(kNoClassID);
}

ClassID PersistentManager::GetStoredClassIDForPath(const char* path, LocalIdentifierInFileType pathID)
{
    Mutex::AutoLock lock(m_FileLock);
    SerializedFile* file = GetFileHoldingObject(FileIndexOfPath(path, true), pathID);
    return file != nullptr ? file->GetClassID(pathID) : static_cast<ClassID>(kNoClassID);
}

// The common gate before a stored object is used: the file must be available, contain the path ID,
// and not have it on the destroyed list. Callers hold the file lock while they use the returned
// pointer, since the stream owns the file.
SerializedFile* PersistentManager::GetFileHoldingObject(int fileIndex, LocalIdentifierInFileType pathID)
{
    if (fileIndex == -1)
        return nullptr;
    StreamRecord* stream = GetStream(fileIndex);
    if (stream == nullptr || stream->file == nullptr || !stream->file->HasObject(pathID))
        return nullptr;
    // The list is allocated at the first recorded destruction, so null means that nothing in this
    // file was destroyed.
    if (stream->destroyedPathIDs != nullptr &&
        std::find(stream->destroyedPathIDs->begin(), stream->destroyedPathIDs->end(), pathID) != stream->destroyedPathIDs->end())
        return nullptr;
    return stream->file.Get();
}

bool PersistentManager::IsObjectLoadable(InstanceID id)
{
    Mutex::AutoLock lock(m_FileLock);
    int32_t fileIndex;
    LocalIdentifierInFileType pathID;
    if (!m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID))
        return false;
    SerializedFile* file = GetFileHoldingObject(fileIndex, pathID);
    if (file == nullptr)
        return false;
    // An object can be in the file and still not be creatable: its class may be unregistered or
    // abstract.
    const RegisteredClass* record = LookupClassRecord(file->GetClassID(pathID));
    return record != nullptr && !record->isAbstract;
}

InstanceID PersistentManager::LocalReferenceToInstanceID(int fileIndex, int32_t fileID, LocalIdentifierInFileType pathID)
{
    // Path ID 0 is the null reference, whatever the file ID says.
    if (pathID == 0)
        return 0;
    // File ID 0 means the referring file itself. Otherwise the file's own table translates: if
    // file 3 maps file ID 2 to index 7, the reference (2, 15) becomes the instance ID of path ID
    // 15 in file 7.
    int32_t globalIndex = fileIndex;
    if (fileID != 0)
    {
        // The file ID comes from the data: anything the file's externals do
        // not name resolves to no object.
        if (fileIndex < 0 || fileIndex >= static_cast<int>(m_LocalToGlobal.size()) ||
            !m_LocalToGlobal[fileIndex].Find(fileID, &globalIndex))
            return 0;
    }
    return m_Remapper->FileAndPathIDToInstanceID(globalIndex, pathID);
}

InstanceID PersistentManager::ResolveReadReference(int32_t fileID, LocalIdentifierInFileType pathID)
{
    // The bare file ID has meaning only relative to the file being read, whose index the read
    // loops publish in m_ReadingFileIndex.
    return LocalReferenceToInstanceID(m_ReadingFileIndex.load(std::memory_order_relaxed), fileID, pathID);
}

// The inverse of LocalReferenceToInstanceID, relative to the file being written. ID 0, an ID
// without a stored identity, or a call while no file is being written gives a default reference.
FileReference PersistentManager::InstanceIDToLocalReference(InstanceID id)
{
    FileReference reference;
    if (id == 0)
        return reference;
    Mutex::AutoLock lock(m_FileLock);
    int32_t fileIndex;
    LocalIdentifierInFileType pathID;
    const int writing = m_WritingFileIndex;
    if (!m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID) || writing < 0 ||
        writing >= static_cast<int>(m_Streams.size()))
        return reference;
    int32_t fileID = 0;
    if (!m_GlobalToLocal[writing].Find(fileIndex, &fileID))
    {
        SerializedFile* written = m_Streams[writing].file.Get();
        if (written == nullptr)
            return reference;
        // A file referenced for the first time becomes a new external. File IDs count externals
        // from 1, so with two already listed the new one gets 3. Both maps are updated so that
        // later references in either direction agree.
        written->AddExternal(GetFileIdentifier(fileIndex));
        fileID = static_cast<int32_t>(written->GetExternals().size());
        m_GlobalToLocal[writing].Set(fileIndex, fileID);
        m_LocalToGlobal[writing].Set(fileID, fileIndex);
    }
    reference.fileID = fileID;
    reference.pathID = pathID;
    return reference;
}

void PersistentManager::RaiseInstanceIDFloor()
{
    // The same margin is applied on both sides: 10000 to the remapper's highest ID and -10000 to
    // the run-time counter.
    RaiseInstanceIDFloor(10000);
    LowerRuntimeInstanceIDCounter(-10000);
}

void PersistentManager::RaiseInstanceIDFloor(InstanceID floor)
{
    Mutex::AutoLock lock(m_FileLock);
    m_Remapper->RaiseHighestID(floor);
}

// --- Producing and reading -----------------------------------------------------

Object* PersistentManager::ProduceObjectFromFile(SerializedFile& file, int fileIndex, LocalIdentifierInFileType pathID, InstanceID id)
{
    // Creates the object without reading its data or entering it in the loading table; the caller
    // does both. FindOrProduceLoadingObject calls this with the table lock held, which the table
    // lookup for the script relies on.
    ClassID classID = kNoClassID;
    SerializedScriptType script;
    MemoryLabel label = kMemBaseObject;
    if (!file.GetObjectInfo(pathID, classID, script, label))
        return nullptr;
    Object* object = ProduceObject(classID, id, label, kCreateObjectFromNonMainThread);
    if (object == nullptr)
    {
        core_string message = FormatString(
            "Could not produce class with ID %d.\nThis could be caused by a class being stripped from the build even though "
            "it is needed. Try disabling 'Strip Engine Code' in Player Settings.",
            classID);
        ErrorString(message.c_str());
        return nullptr;
    }
    // Scripts are bound here, before the caller reads the behaviour's data.
    if (script.pathID != 0 && IsDerivedFrom(classID, kClassScriptBehaviour))
    {
        const InstanceID scriptID = LocalReferenceToInstanceID(fileIndex, script.localFileIndex, script.pathID);
        // The script is only looked for, never loaded from here.
        Object* scriptAsset = nullptr;
        // The script may be in either of two places: still in the loading table, or already
        // integrated and in the object map.
        if (LoadingRecord* record = m_LoadingTable->Find(scriptID))
            scriptAsset = record->object;
        else if (scriptID != 0)
        {
            ObjectMapAutoLock lock;
            scriptAsset = FindObjectInMap(scriptID);
        }
        // The ID comes from file data and may name an object of another class. The hook then gets
        // the ID with a null asset.
        if (scriptAsset != nullptr && !IsDerivedFrom(scriptAsset->GetClassID(), kClassScriptAsset))
            scriptAsset = nullptr;
        if (LoadingHooks& hooks = GetLoadingHooks(); hooks.bindScriptBehaviour != nullptr)
            hooks.bindScriptBehaviour(*object, scriptID, scriptAsset);
    }
    return object;
}

// Lookup and creation happen under one hold of the table lock, so two threads asking for the same
// ID cannot each create an object. A failed production leaves no record behind.
Object* PersistentManager::FindOrProduceLoadingObject(SerializedFile& file, int fileIndex, LocalIdentifierInFileType pathID,
                                                      InstanceID id, bool readStarted, bool* wasStarted)
{
    Mutex::AutoLock lock(m_TableLock);
    if (LoadingRecord* record = m_LoadingTable->Find(id))
    {
        // The old flag is copied before it is raised. For an ID listed twice, the first call
        // reports false and the second true, which tells the caller to skip the second read.
        if (wasStarted != nullptr)
            *wasStarted = record->readStarted;
        if (readStarted)
            record->readStarted = true;
        return record->object;
    }
    if (wasStarted != nullptr)
        *wasStarted = false;
    Object* object = ProduceObjectFromFile(file, fileIndex, pathID, id);
    if (object != nullptr)
        m_LoadingTable->Insert(LoadingRecord{id, object, readStarted, false});
    return object;
}

void PersistentManager::ReadObjectData(SerializedFile& file, int fileIndex, LocalIdentifierInFileType pathID, bool persistent,
                                       Object& object)
{
    // References inside the data resolve against this index. The earlier value is put back
    // afterwards, so once the outermost read ends the index is -1 again, as LoadObject expects.
    const int previous = m_ReadingFileIndex.exchange(fileIndex, std::memory_order_relaxed);
    file.ReadObject(pathID, persistent, nullptr, nullptr, object);
    m_ReadingFileIndex.store(previous, std::memory_order_relaxed);
}

// Runs the threaded initialisation under the table lock and sets readCompleted only afterwards.
// The main thread therefore cannot integrate an object that is read but not yet initialised;
// CanIntegrate fails to get the lock meanwhile and gives up its turn.
void PersistentManager::MarkObjectLoaded(InstanceID id)
{
    Mutex::AutoLock lock(m_TableLock);
    if (LoadingRecord* record = m_LoadingTable->Find(id))
    {
        const uint32_t changes = m_LoadingTable->GetChangeCount();
        record->object->InitializeAfterLoadThreaded();
        // The threaded step may have produced records and moved this one.
        if (changes != m_LoadingTable->GetChangeCount())
            record = m_LoadingTable->Find(id);
        if (record != nullptr)
            record->readCompleted = true;
    }
}

Object* PersistentManager::LoadObject(InstanceID id)
{
    // The quick path: an object that is already read is integrated without waiting for the file
    // lock, which a batch load holds throughout. IntegrateLoadedObject releases the table lock on
    // success and on failure, so there is no unlock here.
    LockTable();
    if (Object* object = IntegrateLoadedObject(id))
        return object;

    Mutex::AutoLock lock(m_FileLock);
    // The index is changed only under the file lock, which this thread now holds. Any value but -1
    // therefore means that this same thread is in the middle of a read, and that the call came
    // from inside it.
    if (m_ReadingFileIndex.load(std::memory_order_relaxed) != -1)
    {
        ErrorString(kRecursiveLoadMessage);
        return nullptr;
    }
    Object* object = LoadObjectFromFile(id);
    // Drains the whole table, not just this object and what it references. Objects left there by a
    // LoadOperation are awakened too, and their queued IDs then find no record.
    if (object != nullptr)
        FinishPendingLoads();
    return object;
}

// Reads one object and leaves it in the loading table; integration is up to the caller. A record
// that was only produced is read into the object it already has, so pointers handed out earlier
// stay valid.
Object* PersistentManager::LoadObjectFromFile(InstanceID id)
{
    Mutex::AutoLock lock(m_FileLock);
    {
        Mutex::AutoLock tableLock(m_TableLock);
        LoadingRecord* record = m_LoadingTable->Find(id);
        // The read may still be in progress further up this thread's call stack, so the object
        // returned here can be incomplete.
        if (record != nullptr && record->readStarted)
            return record->object;
    }
    int32_t fileIndex;
    LocalIdentifierInFileType pathID;
    if (!m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID))
        return nullptr;
    SerializedFile* file = GetFileHoldingObject(fileIndex, pathID);
    if (file == nullptr)
        return nullptr;
    Object* object = FindOrProduceLoadingObject(*file, fileIndex, pathID, id, true, nullptr);
    if (object == nullptr)
        return nullptr;
    ReadObjectData(*file, fileIndex, pathID, true, *object);
    MarkObjectLoaded(id);
    return object;
}

Object* PersistentManager::FindOrProduceObject(InstanceID id)
{
    if (id == 0)
        return nullptr;
    {
        // IntegrateLoadedObject moves an object from the table to the map under this lock, so the
        // two lookups cannot both miss an object it is moving.
        Mutex::AutoLock tableLock(m_TableLock);
        {
            ObjectMapAutoLock mapLock;
            if (Object* object = FindObjectInMap(id))
                return object;
        }
        if (LoadingRecord* record = m_LoadingTable->Find(id))
            return record->object;
    }
    // Producing needs F. Reads already hold it; taking it before T again keeps
    // the lock order for any other caller.
    Mutex::AutoLock fileLock(m_FileLock);
    int32_t fileIndex;
    LocalIdentifierInFileType pathID;
    if (!m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID))
        return nullptr;
    SerializedFile* file = GetFileHoldingObject(fileIndex, pathID);
    if (file == nullptr)
        return nullptr;
    // Produced but not read, which is what ends reference cycles. If A and B refer to each other,
    // reading A produces B empty; when B is read later, its reference finds A through the lookups
    // above.
    return FindOrProduceLoadingObject(*file, fileIndex, pathID, id, false, nullptr);
}

Object* PersistentManager::FindLoadingObject(InstanceID id)
{
    Mutex::AutoLock lock(m_TableLock);
    LoadingRecord* record = m_LoadingTable->Find(id);
    return record != nullptr ? record->object : nullptr;
}

Object* PersistentManager::FindLoadedObject(InstanceID id)
{
    Mutex::AutoLock lock(m_TableLock);
    LoadingRecord* record = m_LoadingTable->Find(id);
    // Unlike FindLoadingObject, this hides objects that were only produced or are still being
    // read.
    return record != nullptr && record->readCompleted ? record->object : nullptr;
}

// Expects the table lock to be held on entry and releases it on every path. Null means that there
// is no record or that its read has not finished; in the second case the record stays.
Object* PersistentManager::IntegrateLoadedObject(InstanceID id)
{
    LoadingRecord* record = m_LoadingTable->Find(id);
    if (record == nullptr || !record->readCompleted)
    {
        UnlockTable();
        return nullptr;
    }
    // Copied out first, because Remove overwrites the slot and may rebuild the table.
    Object* object = record->object;
    m_LoadingTable->Remove(id);
    // Registered before the lock is released, so a thread that searches the table and the map
    // under the lock finds the object in one of them.
    InsertObjectLocked(object);
    UnlockTable();
    // Awake code runs without the table lock, as it may itself load or look up objects.
    object->InitializeAfterLoad(kAwakeFromLoad);
    return object;
}

// Empties the table under the lock, then registers and awakens outside it. Records are taken
// whether or not their read has finished, so callers run LoadPendingObjects first.
void PersistentManager::IntegrateAllLoadedObjects()
{
    AwakeQueue queue(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_TableLock);
        queue.Reserve(m_LoadingTable->GetCount());
        m_LoadingTable->ForEach([&](LoadingRecord& record) {
            if (record.object != nullptr)
                queue.Add(*record.object);
        });
        m_LoadingTable->Clear();
    }
    // All objects are registered before the first is initialised, so awake code can find the
    // others of the batch by ID.
    queue.RegisterObjectsInIDMap();
    queue.InitializeSortedByID();
}

// Works on a snapshot of IDs, because reading an object can insert records and move the slots
// under a walk. If a loaded object refers to B and B to C, the first pass reads B and produces C,
// the second reads C, and the third finds nothing and returns.
void PersistentManager::LoadPendingObjects()
{
    dynamic_array<InstanceID, kMemTempAlloc> pending;
    for (;;)
    {
        pending.clear();
        pending.reserve(100);
        {
            Mutex::AutoLock lock(m_TableLock);
            m_LoadingTable->ForEach([&](LoadingRecord& record) {
                if (!record.readStarted)
                    pending.push_back(record.instanceID);
            });
        }
        if (pending.empty())
            return;
        for (InstanceID id : pending)
        {
            LoadObjectFromFile(id);
            // A record whose object can no longer be read (its identity or
            // file went away since it was produced) would come back forever.
            Object* orphan = nullptr;
            {
                Mutex::AutoLock lock(m_TableLock);
                LoadingRecord* record = m_LoadingTable->Find(id);
                // A successful read raises readStarted even on an existing record, so a flag still
                // clear here means that the read never began.
                if (record != nullptr && !record->readStarted)
                {
                    orphan = record->object;
                    m_LoadingTable->Remove(id);
                }
            }
            DeleteObject(orphan);
        }
    }
}

void PersistentManager::FinishPendingLoads()
{
    // Awakening objects can put new records in the table, so reading and integrating repeat until
    // it is empty.
    for (;;)
    {
        {
            Mutex::AutoLock lock(m_TableLock);
            if (m_LoadingTable->IsEmpty())
                return;
        }
        LoadPendingObjects();
        IntegrateAllLoadedObjects();
    }
}

// Writes 0 over IDs that need no read instead of removing them, so that entry i still matches path
// ID i in LoadFileObjects. Records that were produced but not read are dropped as well;
// LoadPendingObjects reads those at the end of the batch, without the progress callbacks.
void PersistentManager::DropAlreadyLoadedIDs(InstanceID* ids, size_t count)
{
    {
        dynamic_array<InstanceID, kMemTempAlloc> loading;
        Mutex::AutoLock lock(m_TableLock);
        loading.reserve(m_LoadingTable->GetCount());
        m_LoadingTable->ForEach([&](LoadingRecord& record) { loading.push_back(record.instanceID); });
        std::sort(loading.begin(), loading.end());
        for (size_t i = 0; i < count; ++i)
        {
            if (ids[i] != 0 && std::binary_search(loading.begin(), loading.end(), ids[i]))
                ids[i] = 0;
        }
    }
    // The second source is the object map, which holds the objects that are already integrated. It
    // is checked after the table lock has been released.
    ObjectMapAutoLock lock;
    ClearLoadedInstanceIDs(ids, int(count));
}

// Takes the listed records out of the table and hands their objects to the queue, leaving
// registration and awakening to the caller. An ID without a record is skipped, which also covers
// an ID listed twice.
void PersistentManager::MoveLoadedObjectsToQueue(const InstanceID* ids, size_t count, AwakeQueue& queue)
{
    Mutex::AutoLock lock(m_TableLock);
    queue.Reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        LoadingRecord* record = m_LoadingTable->Find(ids[i]);
        if (record == nullptr)
            continue;
        if (record->object != nullptr)
            queue.Add(*record->object);
        m_LoadingTable->Remove(ids[i]);
    }
}

// Pushes IDs only; the records stay in the table until they are integrated. The skip list must be
// sorted in ascending order for the binary search, and a null list skips nothing.
void PersistentManager::QueueLoadedObjectIDs(SingleProducerBlockQueue& idQueue, const InstanceID* skip, size_t skipCount)
{
    Mutex::AutoLock lock(m_TableLock);
    m_LoadingTable->ForEach([&](LoadingRecord& record) {
        if (skip == nullptr || !std::binary_search(skip, skip + skipCount, record.instanceID))
            idQueue.Push(record.instanceID);
    });
}

void PersistentManager::LoadObjects(const InstanceID* ids, size_t count, LoadProgress& progress)
{
    if (count == 0)
        return;
    // Held for the whole batch. Another thread that needs a file meanwhile waits, unless its
    // object is already read and can be integrated from the table.
    Mutex::AutoLock lock(m_FileLock);
    // A copy, since dropped IDs are overwritten with 0 and the caller's list must stay as it is.
    dynamic_array<InstanceID, kMemTempAlloc> work(ids, ids + count);
    DropAlreadyLoadedIDs(work.data(), count);
    {
        Mutex::AutoLock tableLock(m_TableLock);
        m_LoadingTable->Reserve(static_cast<uint32_t>(count));
    }
    for (size_t i = 0; i < count; ++i)
    {
        // Counted before any test, so skipped and unreadable IDs still advance the progress and it
        // reaches its full scale.
        progress.Step();
        const InstanceID id = work[i];
        if (id == 0)
            continue;
        int32_t fileIndex;
        LocalIdentifierInFileType pathID;
        if (!m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID))
            continue;
        SerializedFile* file = GetFileHoldingObject(fileIndex, pathID);
        if (file == nullptr)
            continue;
        bool wasStarted = false;
        Object* object = FindOrProduceLoadingObject(*file, fileIndex, pathID, id, true, &wasStarted);
        // Listed twice: read once.
        if (object == nullptr || wasStarted)
            continue;
        ReadObjectData(*file, fileIndex, pathID, true, *object);
        MarkObjectLoaded(id);
        // Called after MarkObjectLoaded, so an ID that a callback queues can be integrated by the
        // main thread at once.
        for (const auto& callback : progress.callbacks)
            callback.first(*object, callback.second);
    }
    LoadPendingObjects();
}

LoadFileResult PersistentManager::LoadFileObjects(const char* path, const LocalIdentifierInFileType* pathIDs, InstanceID* instanceIDs, int count,
                                                  bool scene, LoadProgress& progress)
{
    Mutex::AutoLock lock(m_FileLock);
    return LoadFileObjects(FileIndexOfPath(path, true), pathIDs, instanceIDs, count, scene, progress);
}

LoadFileResult PersistentManager::LoadFileObjects(int fileIndex, const LocalIdentifierInFileType* pathIDs, InstanceID* instanceIDs, int count,
                                                  bool scene, LoadProgress& progress)
{
    Mutex::AutoLock lock(m_FileLock);
    StreamRecord* stream = fileIndex != -1 ? GetStream(fileIndex) : nullptr;
    if (stream == nullptr || stream->file == nullptr)
        return kLoadFileFailed;
    // Held, not the record: registering externals may move the file table.
    SerializedFile* file = stream->file.Get();

    dynamic_array<LocalIdentifierInFileType, kMemManager> ownPathIDs;
    dynamic_array<InstanceID, kMemManager> ownIDs;
    // A negative count stands for every loadable object in the file. The arrays passed in are then
    // ignored in favour of local ones, and the progress total grows by the number found.
    if (count < 0)
    {
        ListLoadableObjectsOfIndex(fileIndex, ownPathIDs, nullptr);
        count = static_cast<int>(ownPathIDs.size());
        progress.total += static_cast<float>(count);
        ownIDs.assign(ownPathIDs.size(), 0);
        pathIDs = ownPathIDs.data();
        instanceIDs = ownIDs.data();
    }

    dynamic_array<InstanceID, kMemTempAlloc> work;
    work.reserve(static_cast<size_t>(count));
    if (scene)
    {
        // Both start at 0, so smallest goes below 0 only if some path ID is negative, and largest
        // is 0 for an empty list.
        LocalIdentifierInFileType smallest = 0;
        LocalIdentifierInFileType largest = 0;
        for (int i = 0; i < count; ++i)
        {
            smallest = std::min(smallest, pathIDs[i]);
            largest = std::max(largest, pathIDs[i]);
        }
        InstanceID base = 0;
        // Path IDs come from the file: a negative one or one whose computed ID
        // leaves the positive range would alias IDs already issued or
        // run-time IDs.
        if (smallest < 0 || !m_Remapper->PreallocateRange(fileIndex, largest, &base))
        {
            core_string message = FormatString(
                "The scene file '%s' cannot be loaded: its path IDs (%" PRId64 " to %" PRId64 ") do not fit the instance-ID range",
                GetPathName(fileIndex).c_str(), static_cast<int64_t>(smallest), static_cast<int64_t>(largest));
            ErrorString(message.c_str());
            return kLoadFileFailed;
        }
        for (int i = 0; i < count; ++i)
        {
            // Each path ID has a fixed place in the reserved range: with base 20000, path ID 3
            // becomes 20006. The sum is formed in 64 bits before it is narrowed. Scene IDs are not
            // checked against loaded objects, so the whole list is read.
            instanceIDs[i] = static_cast<InstanceID>(int64_t(base) + 2 * pathIDs[i]);
            work.push_back(instanceIDs[i]);
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            instanceIDs[i] = m_Remapper->FileAndPathIDToInstanceID(fileIndex, pathIDs[i]);
            work.push_back(instanceIDs[i]);
        }
        // Only the working copy loses IDs; instanceIDs still tells the caller the ID of each
        // object, including those loaded earlier.
        DropAlreadyLoadedIDs(work.data(), work.size());
    }

    {
        Mutex::AutoLock tableLock(m_TableLock);
        m_LoadingTable->Reserve(static_cast<uint32_t>(count));
    }
    if (!(scene && count == 0))
    {
        // Published once for the loop, since all these reads use one file. It is restored before
        // LoadPendingObjects, whose reads may come from other files and set their own index.
        const int previous = m_ReadingFileIndex.exchange(fileIndex, std::memory_order_relaxed);
        for (int i = 0; i < count; ++i)
        {
            progress.Step();
            const InstanceID id = work[i];
            if (id == 0)
                continue;
            bool wasStarted = false;
            Object* object = FindOrProduceLoadingObject(*file, fileIndex, pathIDs[i], id, true, &wasStarted);
            if (object == nullptr || wasStarted)
                continue;
            // Scene objects are read as non-persistent, all others as persistent.
            file->ReadObject(pathIDs[i], !scene, nullptr, nullptr, *object);
            MarkObjectLoaded(id);
            for (const auto& callback : progress.callbacks)
                callback.first(*object, callback.second);
        }
        m_ReadingFileIndex.store(previous, std::memory_order_relaxed);
    }
    // With the preallocation still in force, so references between the
    // scene's objects resolve to its range.
    LoadPendingObjects();
    if (scene)
        m_Remapper->ClearPreallocatedRange();
    return kLoadFileSuccess;
}

LoadFileResult PersistentManager::LoadWholeFile(const char* path)
{
    Mutex::AutoLock lock(m_FileLock);
    LoadProgress progress;
    const LoadFileResult result = LoadFileObjects(path, nullptr, nullptr, -1, false, progress);
    if (result != kLoadFileSuccess)
        return result;
    // Integrates everything in the table, including objects that earlier loads left there, and not
    // just those of this file.
    IntegrateAllLoadedObjects();
    return kLoadFileSuccess;
}

void PersistentManager::ListLoadableObjectsOfIndex(int fileIndex, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs,
                                                   dynamic_array<ClassID, kMemManager>* outClassIDs)
{
    // Appends to the output arrays without clearing them, keeping path IDs and classes in step; an
    // unavailable file adds nothing. Unlike IsObjectLoadable, it does not check that the class can
    // be created, so a listed object may still fail to be produced.
    StreamRecord* stream = fileIndex != -1 ? GetStream(fileIndex) : nullptr;
    if (stream == nullptr || stream->file == nullptr)
        return;
    dynamic_array<LocalIdentifierInFileType> ids;
    stream->file->CollectObjectIDs(ids);
    for (LocalIdentifierInFileType pathID : ids)
    {
        if (stream->destroyedPathIDs != nullptr &&
            std::find(stream->destroyedPathIDs->begin(), stream->destroyedPathIDs->end(), pathID) != stream->destroyedPathIDs->end())
            continue;
        outPathIDs.push_back(pathID);
        if (outClassIDs != nullptr)
            outClassIDs->push_back(stream->file->GetClassID(pathID));
    }
}

void PersistentManager::ListLoadableObjects(const char* path, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs)
{
    Mutex::AutoLock lock(m_FileLock);
    ListLoadableObjectsOfIndex(FileIndexOfPath(path, true), outPathIDs, nullptr);
}

void PersistentManager::ListLoadableObjectsWithClasses(const char* path, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs,
                                                       dynamic_array<ClassID, kMemManager>& outClassIDs)
{
    Mutex::AutoLock lock(m_FileLock);
    ListLoadableObjectsOfIndex(FileIndexOfPath(path, true), outPathIDs, &outClassIDs);
}

void PersistentManager::ListLoadableObjectsWithClasses(int fileIndex, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs,
                                                       dynamic_array<ClassID, kMemManager>& outClassIDs)
{
    Mutex::AutoLock lock(m_FileLock);
    ListLoadableObjectsOfIndex(fileIndex, outPathIDs, &outClassIDs);
}

// Reads the stored data over the existing object, so pointers to it stay valid. Returns false,
// after logging an error, when the object has no stored identity or the file no longer offers it.
bool PersistentManager::ReloadFromDisk(Object& object)
{
    Mutex::AutoLock lock(m_FileLock);
    const InstanceID id = object.GetInstanceID();
    int32_t fileIndex;
    LocalIdentifierInFileType pathID;
    if (!m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID))
    {
        ErrorStringObject("Trying to reload asset from disk that is not stored on disk", id);
        return false;
    }
    SerializedFile* file = GetFileHoldingObject(fileIndex, pathID);
    if (file == nullptr)
    {
        ErrorStringObject("Trying to reload asset but can't find object on disk", id);
        return false;
    }
    ReadObjectData(*file, fileIndex, pathID, true, object);
    // The object never enters the loading table, so both initialisation steps run here directly.
    // Objects that its new data refers to do enter the table, and FinishPendingLoads reads and
    // awakens them.
    object.InitializeAfterLoadThreaded();
    object.InitializeAfterLoad(kAwakeFromLoad);
    FinishPendingLoads();
    return true;
}

void PersistentManager::ForgetObject(InstanceID id, ForgetMode mode)
{
    Object* object;
    {
        ObjectMapAutoLock lock;
        object = FindObjectInMap(id);
    }
    // A live object that is not persistent has nothing to forget. An ID without a live object
    // continues, as its stored identity may still exist.
    if (object != nullptr && !object->IsPersistent())
        return;
    Mutex::AutoLock lock(m_FileLock);
    if (mode == kForgetAndRecordDestroyed)
    {
        int32_t fileIndex;
        LocalIdentifierInFileType pathID;
        // The file and path ID come from the remapper, so this has to happen before
        // RemoveInstanceID erases the mapping below.
        if (m_Remapper->InstanceIDToFileAndPathID(id, &fileIndex, &pathID) && fileIndex != -1)
        {
            StreamRecord* stream = GetStream(fileIndex);
            if (stream != nullptr && stream->file != nullptr)
            {
                if (stream->destroyedPathIDs == nullptr)
                    stream->destroyedPathIDs = MakeUniqueLabelled<PathIDArray>(m_Label);
                stream->destroyedPathIDs->push_back(pathID);
            }
        }
    }
    m_Remapper->RemoveInstanceID(id);
    if (object != nullptr)
        object->SetIsPersistent(false);
}

void PersistentManager::CollectLoadedObjectsOfFile(const char* path, core_set<InstanceID, kMemManager>& ids)
{
    Mutex::AutoLock lock(m_FileLock);
    // Looked up without create, so asking about an unknown path does not register it.
    const int fileIndex = FileIndexOfPath(path, false);
    if (fileIndex != -1)
        m_Remapper->CollectLoadedIDsOfFile(fileIndex, ids);
}

// False means that the path was never registered. True says only that the file was known, even if
// none of its objects had an ID; the list of removed IDs is discarded.
bool PersistentManager::ForgetFileObjects(const char* path)
{
    Mutex::AutoLock lock(m_FileLock);
    const int fileIndex = FileIndexOfPath(path, false);
    if (fileIndex == -1)
        return false;
    dynamic_array<InstanceID, kMemManager> ids;
    m_Remapper->RemoveFile(fileIndex, ids);
    return true;
}
