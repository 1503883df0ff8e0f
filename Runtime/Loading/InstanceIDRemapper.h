#pragma once
// Identity of stored objects: instance ID <-> (file index, path ID).
//
// Every ID issued for a stored object is positive and even, the highest so
// far plus 2, and never reused. A scene file loaded whole takes a computed
// range instead (base + 2 x path ID) that is never entered in the maps.
// Not locked: the persistent manager's file lock guards it.
//
// Every loaded object asks at least once, so look-ups must not walk trees:
// per file, small path IDs (the usual, numbered from 1) index an array and
// others a hash map; the reverse direction is a hash map. Path IDs INT64_MIN
// and INT64_MIN + 1 mark free and erased hash slots and name no object.
#include <cstdint>
#include <utility>

#include <sparsehash/dense_hash_map>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/SerializeTypes.h"

class InstanceIDRemapper
{
public:
    InstanceIDRemapper();
    ~InstanceIDRemapper();
    InstanceIDRemapper(const InstanceIDRemapper&) = delete;
    InstanceIDRemapper& operator=(const InstanceIDRemapper&) = delete;

    // The preallocated range first, then the reverse map. Not found: false
    // with (-1, 0).
    bool InstanceIDToFileAndPathID(InstanceID id, int32_t* fileIndex, LocalIdentifierInFileType* pathID) const;
    // 0 for file index -1; issues a new ID when the pair is new. 0 (and an
    // error) once the positive ID range is used up.
    InstanceID FileAndPathIDToInstanceID(int32_t fileIndex, LocalIdentifierInFileType pathID);
    void RemoveInstanceID(InstanceID id);
    // Removes every entry of the file; appends their IDs in ascending path-ID order.
    void RemoveFile(int32_t fileIndex, dynamic_array<InstanceID, kMemManager>& outIDs);
    // Adds the IDs of the file's entries whose objects are in the instance-ID map.
    void CollectLoadedIDsOfFile(int32_t fileIndex, core_set<InstanceID, kMemManager>& ids) const;
    // The file's IDs, in ascending path-ID order.
    void GetIDsOfFile(int32_t fileIndex, dynamic_array<InstanceID, kMemManager>& outIDs) const;

    InstanceID GetHighestID() const { return m_HighestID; }
    // Raises the highest ID to floor when it is below it.
    void RaiseHighestID(InstanceID floor);

    // Gives the file the range [highest + 2, highest + 2 + 2 x largest path ID]
    // and moves the highest ID to its end. False (nothing changes) when the
    // range would leave the positive 32-bit IDs or a path ID is negative.
    bool PreallocateRange(int32_t fileIndex, LocalIdentifierInFileType largestPathID, InstanceID* outBase);
    void ClearPreallocatedRange();

    size_t GetEntryCount() const { return m_FileByID.size(); }

private:
    typedef std::pair<int32_t, LocalIdentifierInFileType> FileAndPathID;
    struct IntegerHash
    {
        size_t operator()(int64_t key) const
        {
            uint64_t x = uint64_t(key);
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdULL;
            x ^= x >> 33;
            return size_t(x);
        }
    };
    typedef google::dense_hash_map<LocalIdentifierInFileType, InstanceID, IntegerHash> PathMap;
    typedef google::dense_hash_map<InstanceID, FileAndPathID, IntegerHash> IDMap;

    struct FileEntries
    {
        dynamic_array<InstanceID, kMemManager> dense; // by path ID; 0 for none
        PathMap sparse;
        size_t count = 0;
    };
    FileEntries* FindFile(int32_t fileIndex) const;
    FileEntries& FileMap(int32_t fileIndex);
    static InstanceID Lookup(const FileEntries& file, LocalIdentifierInFileType pathID);
    static void Insert(FileEntries& file, LocalIdentifierInFileType pathID, InstanceID id);
    static void Erase(FileEntries& file, LocalIdentifierInFileType pathID);
    // The file's (path ID, instance ID) pairs by ascending path ID.
    void SortedEntriesOfFile(int32_t fileIndex, dynamic_array<std::pair<LocalIdentifierInFileType, InstanceID>, kMemManager>& out) const;

    // Indexed by file index; null for files without entries.
    dynamic_array<FileEntries*, kMemManager> m_IDByFile;
    IDMap m_FileByID;
    InstanceID m_HighestID = 0;
    InstanceID m_PreallocatedBase = 0;
    InstanceID m_PreallocatedEnd = 0;
    int32_t m_PreallocatedFile = -1;
};
