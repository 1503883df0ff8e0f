#pragma once
// Identity of stored objects: instance ID <-> (file index, path ID).
//
// Every ID issued for a stored object is positive and even, the highest so
// far plus 2, and never reused. A scene file loaded whole takes a computed
// range instead (base + 2 x path ID) that is never entered in the maps.
// Not locked: the persistent manager's file lock guards it.
#include <utility>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/SerializeTypes.h"

class InstanceIDRemapper
{
public:
    InstanceIDRemapper() = default;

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

    size_t GetEntryCount() const { return m_IDByFile.size(); }

private:
    typedef std::pair<int32_t, LocalIdentifierInFileType> FileAndPathID;

    core_map<FileAndPathID, InstanceID, kMemManager> m_IDByFile;
    core_map<InstanceID, FileAndPathID, kMemManager> m_FileByID;
    InstanceID m_HighestID = 0;
    InstanceID m_PreallocatedBase = 0;
    InstanceID m_PreallocatedEnd = 0;
    int32_t m_PreallocatedFile = -1;
};
