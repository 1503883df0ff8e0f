#pragma once
// The persistent manager: owner of every serialized file the player opened
// and of the identity of every object stored in them. It gives each stored
// object, named by its file index and path ID, a positive instance ID on
// first mention, produces objects of the stored class, has the file read
// their data, keeps them in its loading table until they are integrated into
// the instance-ID map, and runs their after-load steps.
//
// Terms: a file index is the manager's global number of a file; a path ID is
// an object's 64-bit number inside its file; a file ID is a reference's
// number of a file relative to the referencing file (0 itself, n its n-th
// external).
//
// Locks, always in this order: the file lock F (file table, file-ID maps,
// the remapper and every read of object data), the table lock T (the loading
// table), the object-map lock. Both of the manager's locks are recursive.
// The main thread only tries T while integrating in time slices.
#include <atomic>
#include <utility>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/Base/Mutex.h"

class AwakeQueue;
class InstanceIDRemapper;
class LoadingTable;
class PersistentManagerBridge;
class SingleProducerBlockQueue;

typedef dynamic_array<LocalIdentifierInFileType, kMemManager> PathIDArray;

// One element of the file table, one per file index.
struct StreamRecord
{
    RefPtr<SerializedFile> file; // null while closed
    // Path IDs of objects destroyed while the file was open; null until the
    // first one (under the manager's label).
    UniqueLabelledPtr<PathIDArray> destroyedPathIDs;
    // Result of the last opening; kSerializedFileSuccess also before any.
    SerializedFileLoadResult loadResult = kSerializedFileSuccess;
    // The reader's reason for that failure, naming the file; empty when it
    // gave none.
    core_string loadError;
    // The failure was logged or handed to a caller; the same failure again
    // stays quiet.
    bool loadErrorReported = false;
    // The last opening on demand failed (the file missing, refused or
    // damaged): later lookups answer the record
    // without reading the file again (a damaged or unreadable file would
    // otherwise be opened, and its failure logged, at every lookup) until
    // CloseStream of the path or OpenExternalStream tries it anew.
    bool openFailed = false;
};

// A map of 32-bit keys to 32-bit values kept as a sorted array (lookup by
// bisection). Setting an existing key replaces its value.
class SortedFileIDMap
{
public:
    bool Find(int32_t key, int32_t* value) const;
    void Set(int32_t key, int32_t value);
    void Clear();
    size_t GetCount() const { return m_Pairs.size(); }

private:
    dynamic_array<std::pair<int32_t, int32_t>, kMemManager> m_Pairs;
};

typedef void (*LoadedObjectCallback)(Object& object, void* userData);

// Progress of a batch load. For every listed position (skipped ones
// included) done grows by one up to total and the output becomes
// done x scale / total, or 1 when total is 0.
struct LoadProgress
{
    std::atomic<float>* output = nullptr; // may be null
    float scale = 1.0f;
    float total = 0.0f;
    float done = 0.0f;
    // Called with each object read, on the reading thread, in order.
    dynamic_array<std::pair<LoadedObjectCallback, void*>, kMemManager> callbacks;

    void Step();
};

class PersistentManager
{
public:
    enum ForgetMode
    {
        kForgetOnly = 0,
        kForgetAndRecordDestroyed = 1,
    };

    // Becomes the one manager GetPersistentManager answers, installs itself
    // as the object model's persistence layer and as the default reference
    // resolver, and registers the scalar conversions of type-checked reading.
    explicit PersistentManager(MemoryLabel label);
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // Path names <-> file indices, supplied by the concrete manager. The
    // caller holds the file lock.
    virtual int FileIndexOfIdentifier(const FileIdentifier& identifier, bool create) = 0;
    // -1 for a new path when create is false.
    virtual int FileIndexOfPath(const char* path, bool create) = 0;
    virtual core_string GetPathName(int fileIndex) = 0;
    virtual FileIdentifier GetFileIdentifier(int fileIndex) = 0;

    // The file lock, for callers that chain several operations.
    void Lock() { m_FileLock.Lock(); }
    void Unlock() { m_FileLock.Unlock(); }
    // The file lock held for a scope.
    class FileLock
    {
    public:
        explicit FileLock(PersistentManager& manager) : m_Lock(manager.m_FileLock) {}

    private:
        Mutex::AutoLock m_Lock;
    };
    // The table lock; integration in time slices only tries it.
    bool TryLockTable() { return m_TableLock.TryLock(); }
    void LockTable() { m_TableLock.Lock(); }
    void UnlockTable() { m_TableLock.Unlock(); }

    // --- Identity of stored objects ---
    bool InstanceIDToFileAndPathID(InstanceID id, int32_t* fileIndex, LocalIdentifierInFileType* pathID);
    // Registers the path and issues the ID when new.
    InstanceID GetInstanceIDForPath(const char* path, LocalIdentifierInFileType pathID);
    // The same for a file index from FileIndexOfPath.
    InstanceID GetInstanceIDForFile(int fileIndex, LocalIdentifierInFileType pathID);
    // The class the object's file records for it; -1 when not available.
    ClassID GetStoredClassID(InstanceID id);
    ClassID GetStoredClassIDForPath(const char* path, LocalIdentifierInFileType pathID);
    // Null for file index -1, a file that cannot be opened, an object the file
    // does not hold or one destroyed while the file is open. Caller holds F.
    SerializedFile* GetFileHoldingObject(int fileIndex, LocalIdentifierInFileType pathID);
    // A file holds the object and its stored class can be produced.
    bool IsObjectLoadable(InstanceID id);
    // A stored reference of a file to an instance ID: 0 for path ID 0 or an
    // unknown file ID. Takes no lock: runs inside reads that hold F.
    InstanceID LocalReferenceToInstanceID(int fileIndex, int32_t fileID, LocalIdentifierInFileType pathID);
    // The same for the file being read.
    InstanceID ResolveReadReference(int32_t fileID, LocalIdentifierInFileType pathID);
    // An instance ID as a reference of the file being written; (0, 0) for ID
    // 0, objects of no file, and while no file is being written.
    FileReference InstanceIDToLocalReference(InstanceID id);
    // Raises the stored-object ID counter to at least 10000 and the run-time
    // counter to at most -10000 (once, after the global managers loaded).
    void RaiseInstanceIDFloor();
    void RaiseInstanceIDFloor(InstanceID floor);

    // --- Loading ---
    // Load on demand (main thread): integrates an object read earlier, or
    // reads it now and integrates everything pending. Null when it cannot, and
    // (with an error) while this thread is reading an object.
    Object* LoadObject(InstanceID id);
    // Reads one object now without integrating it.
    Object* LoadObjectFromFile(InstanceID id);
    // Immediate references while reading: the registered object, a loading
    // one, or a new unread one whose data is read later.
    Object* FindOrProduceObject(InstanceID id);
    // The loading table's object whatever its state / only once read.
    Object* FindLoadingObject(InstanceID id);
    Object* FindLoadedObject(InstanceID id);
    // The caller holds T, which this always releases. Null when the ID has no
    // read record; otherwise the object is registered and initialised (3).
    Object* IntegrateLoadedObject(InstanceID id);
    // Registers every object of the loading table in one pass and initialises
    // them sorted by ID.
    void IntegrateAllLoadedObjects();
    // Moves the listed objects out of the loading table into the queue.
    void MoveLoadedObjectsToQueue(const InstanceID* ids, size_t count, AwakeQueue& queue);
    // Pushes the ID of every object waiting in the loading table, except the
    // sorted IDs in skip (objects the caller hands over another way).
    void QueueLoadedObjectIDs(SingleProducerBlockQueue& idQueue, const InstanceID* skip = nullptr, size_t skipCount = 0);
    // Reads the listed objects (and whatever they need) into the loading
    // table, in list order; IDs already loaded or loading are not read again.
    // Nothing is integrated.
    void LoadObjects(const InstanceID* ids, size_t count, LoadProgress& progress);
    // Reads objects of one file. With count -1 every loadable object (the
    // lists stay inside). With scene set the file's IDs are computed as
    // base + 2 x path ID for the load and the objects are not persistent.
    // instanceIDs (count entries) receives the IDs.
    LoadFileResult LoadFileObjects(const char* path, const LocalIdentifierInFileType* pathIDs, InstanceID* instanceIDs, int count,
                                   bool scene, LoadProgress& progress);
    LoadFileResult LoadFileObjects(int fileIndex, const LocalIdentifierInFileType* pathIDs, InstanceID* instanceIDs, int count,
                                   bool scene, LoadProgress& progress);
    // Every object of the file, then everything is integrated.
    LoadFileResult LoadWholeFile(const char* path);
    // Objects whose class has a factory, in table order, without destroyed ones.
    void ListLoadableObjects(const char* path, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs);
    void ListLoadableObjectsWithClasses(const char* path, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs,
                                        dynamic_array<ClassID, kMemManager>& outClassIDs);
    void ListLoadableObjectsWithClasses(int fileIndex, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs,
                                        dynamic_array<ClassID, kMemManager>& outClassIDs);
    // Reads the object's data again from its file.
    bool ReloadFromDisk(Object& object);
    // Drops the object's identity; kForgetAndRecordDestroyed also keeps the
    // open file from producing it again.
    void ForgetObject(InstanceID id, ForgetMode mode);
    void CollectLoadedObjectsOfFile(const char* path, core_set<InstanceID, kMemManager>& ids);
    // False for a path that is not registered.
    bool ForgetFileObjects(const char* path);

    // --- File table ---
    // Opens the file when needed; null only for an index outside the table.
    // A failed opening is logged, once until it fails another way. The record
    // stays valid until the next file is registered. Caller holds F.
    StreamRecord* GetStream(int fileIndex);
    // The remap of the path (ASCII case ignored) or its absolute form.
    core_string RemapPath(const char* path);
    // An empty replacement removes the path's remap; an existing remap stays.
    // Start-up only, no lock.
    void SetPathRemap(const char* path, const char* replacement);
    // Registers the path and answers its file, opened on demand. Caller holds F.
    SerializedFile* FileOfPath(const char* path);
    bool IsStreamOpen(const char* path);
    bool IsStreamOpen(int fileIndex);
    // Opens a file of an asset bundle; false when missing or invalid (logging
    // why), and with an error when already open.
    bool OpenExternalStream(const char* pathName, const char* filePath, TransferOptions options, uint64_t startOffset,
                            int64_t size);
    // Only the stream-name lock.
    bool IsExternalStreamOpen(const char* path);
    void CloseStream(const char* path, bool dropDestroyedList);
    // Closes the file unless it is an asset bundle's, which stays open until
    // the bundle is unloaded.
    void CloseStreamUnlessExternal(int fileIndex, bool dropDestroyedList);
    // Closes files that are neither external streams nor hold destroyed
    // objects, and prints how many.
    void CloseUnusedStreams();
    // The text for a failed opening of the path, or "": the reader's reason,
    // else a general one. The caller reports it, so lookups in the file do
    // not log this failure again.
    core_string GetLoadErrorMessage(const char* path);
    core_string GetLoadErrorMessage(int fileIndex);
    // Fills the index's two file-ID maps from its open file's externals. Caller holds F.
    void BuildFileIDMaps(int fileIndex);

    // For tests and diagnostics; the caller holds F.
    InstanceIDRemapper& GetRemapper() { return *m_Remapper; }
    int GetStreamCount() const { return static_cast<int>(m_Streams.size()); }
    // Number of objects waiting in the loading table (takes T).
    int GetLoadingCount();

protected:
    // Appends an empty record and two empty file-ID maps for a new index.
    void AddStream();

private:
    // Under T: an existing record (read started set when asked; wasStarted
    // tells whether it already was) or a newly produced object with a record.
    Object* FindOrProduceLoadingObject(SerializedFile& file, int fileIndex, LocalIdentifierInFileType pathID, InstanceID id,
                                       bool readStarted, bool* wasStarted);
    Object* ProduceObjectFromFile(SerializedFile& file, int fileIndex, LocalIdentifierInFileType pathID, InstanceID id);
    // Reads one object's data with the reading file index set.
    void ReadObjectData(SerializedFile& file, int fileIndex, LocalIdentifierInFileType pathID, bool persistent, Object& object);
    void MarkObjectLoaded(InstanceID id);
    void LoadPendingObjects();
    void FinishPendingLoads();
    void DropAlreadyLoadedIDs(InstanceID* ids, size_t count);
    void ListLoadableObjectsOfIndex(int fileIndex, dynamic_array<LocalIdentifierInFileType, kMemManager>& outPathIDs,
                                    dynamic_array<ClassID, kMemManager>* outClassIDs);
    // Frees what an open stream holds and forgets its file-ID maps.
    void CloseStreamRecord(int fileIndex, bool dropDestroyedList);
    // GetStream without logging a failure; the record keeps its result and reason.
    StreamRecord* OpenStream(int fileIndex);

    MemoryLabel m_Label;
    dynamic_array<StreamRecord, kMemManager> m_Streams;
    dynamic_array<SortedFileIDMap, kMemManager> m_GlobalToLocal;
    dynamic_array<SortedFileIDMap, kMemManager> m_LocalToGlobal;
    UniqueLabelledPtr<InstanceIDRemapper> m_Remapper;
    // Sorted by ASCII-case-insensitive comparison of the path.
    dynamic_array<std::pair<core_string, core_string>, kMemManager> m_PathRemaps;
    // -1 except while object data is read (under F).
    std::atomic<int> m_ReadingFileIndex{-1};
    // Nothing in the player writes serialized files: stays -1.
    int m_WritingFileIndex = -1;
    core_set<core_string, kMemManager> m_ExternalStreamNames;
    Mutex m_FileLock;
    Mutex m_TableLock;
    Mutex m_StreamNameLock;
    UniqueLabelledPtr<LoadingTable> m_LoadingTable;
    UniqueLabelledPtr<PersistentManagerBridge> m_Bridge;
};

// The one manager (null before InitPersistentManager and after clean-up).
PersistentManager* GetPersistentManagerPtr();
PersistentManager& GetPersistentManager();

// Creates the path-name manager with empty tables (start-up, before anything
// is read); CleanupPersistentManager destroys it and shuts the asynchronous
// reads down.
void InitPersistentManager();
void CleanupPersistentManager();
// The start-up remaps of the built-in resource files, with the application's
// folder: "library/velmo default resources" to <folder>/Data/velmo default
// resources, and "Resources/velmo_builtin_extra" to itself whatever its case.
void SetupBuiltinResourceRemaps(const char* applicationFolder);
