/*
 * Translates in both directions between instance IDs and pairs of file index and path ID. Pairs
 * met one at a time get an ID on first request, entered in the file's own table and in one reverse
 * map shared by the files; removals must keep the two in step. A preallocated range is answered by
 * arithmetic before either is consulted. Single IDs and ranges both advance the same highest ID,
 * which is never lowered, so they cannot overlap.
 */
#include "Runtime/Loading/InstanceIDRemapper.h"

#include <algorithm>
#include <climits>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// IDs above this cannot be followed by another even positive ID.
const int64_t kLargestIssuableID = INT32_MAX - 1;
const LocalIdentifierInFileType kFreePathID = INT64_MIN;
const LocalIdentifierInFileType kErasedPathID = INT64_MIN + 1;
// Issued IDs are positive and even: neither marker is ever one.
const InstanceID kFreeID = 0;
const InstanceID kErasedID = -1;
}

InstanceIDRemapper::InstanceIDRemapper()
{
    // dense_hash_map needs its empty key set before any other use and its deleted key before the
    // first erase.
    m_FileByID.set_empty_key(kFreeID);
    m_FileByID.set_deleted_key(kErasedID);
}

InstanceIDRemapper::~InstanceIDRemapper()
{
    for (FileEntries* file : m_IDByFile)
        VELMO_DELETE(file, kMemManager);
}

InstanceIDRemapper::FileEntries* InstanceIDRemapper::FindFile(int32_t fileIndex) const
{
    // A negative or unknown index gives null, so callers can pass an index without checking it
    // first.
    return fileIndex >= 0 && size_t(fileIndex) < m_IDByFile.size() ? m_IDByFile[size_t(fileIndex)] : nullptr;
}

InstanceIDRemapper::FileEntries& InstanceIDRemapper::FileMap(int32_t fileIndex)
{
    // The index must not be negative: the cast would turn it into a huge size. The table holds
    // pointers, so growing it does not move the entries of other files.
    if (size_t(fileIndex) >= m_IDByFile.size())
        m_IDByFile.resize(size_t(fileIndex) + 1, nullptr);
    FileEntries*& file = m_IDByFile[size_t(fileIndex)];
    if (file == nullptr)
    {
        file = VELMO_NEW(FileEntries, kMemManager)();
        file->sparse.set_empty_key(kFreePathID);
        file->sparse.set_deleted_key(kErasedPathID);
    }
    return *file;
}

InstanceID InstanceIDRemapper::Lookup(const FileEntries& file, LocalIdentifierInFileType pathID)
{
    // An ID entered in the hash map stays there when the array grows past it.
    if (pathID >= 0 && uint64_t(pathID) < file.dense.size() && file.dense[size_t(pathID)] != 0)
        return file.dense[size_t(pathID)];
    if (file.sparse.empty())
        return 0;
    auto found = file.sparse.find(pathID);
    return found != file.sparse.end() ? found->second : 0;
}

void InstanceIDRemapper::Insert(FileEntries& file, LocalIdentifierInFileType pathID, InstanceID id)
{
    // Counted first, so the limit below already includes this entry.
    ++file.count;
    // The array grows while path IDs stay near the entry count, so numbered
    // files index it and scattered IDs cost no memory.
    const uint64_t limit = std::max<uint64_t>(1024, 2 * uint64_t(file.count));
    if (pathID >= 0 && uint64_t(pathID) < limit)
    {
        // Doubling keeps repeated growth cheap, and the limit caps it. With 1000 entries the limit
        // is 2000: path ID 1500 and an array of 1024 ask for max(1501, 2048), which is cut to
        // 2000.
        if (uint64_t(pathID) >= file.dense.size())
            file.dense.resize(size_t(std::min<uint64_t>(limit, std::max<uint64_t>(uint64_t(pathID) + 1, 2 * file.dense.size()))), 0);
        file.dense[size_t(pathID)] = id;
        return;
    }
    file.sparse.insert(std::make_pair(pathID, id));
}

void InstanceIDRemapper::Erase(FileEntries& file, LocalIdentifierInFileType pathID)
{
    if (pathID >= 0 && uint64_t(pathID) < file.dense.size() && file.dense[size_t(pathID)] != 0)
    {
        --file.count;
        file.dense[size_t(pathID)] = 0;
        return;
    }
    // erase returns 0 or 1, so an unknown path ID leaves the count alone.
    file.count -= file.sparse.erase(pathID);
}

void InstanceIDRemapper::SortedEntriesOfFile(int32_t fileIndex,
                                             dynamic_array<std::pair<LocalIdentifierInFileType, InstanceID>, kMemManager>& out) const
{
    out.clear();
    const FileEntries* file = FindFile(fileIndex);
    if (file == nullptr)
        return;
    out.reserve(file->count);
    for (size_t pathID = 0; pathID < file->dense.size(); ++pathID)
        if (file->dense[pathID] != 0)
            out.push_back(std::make_pair(LocalIdentifierInFileType(pathID), file->dense[pathID]));
    for (const auto& entry : file->sparse)
        out.push_back(std::make_pair(entry.first, entry.second));
    // The array part is already in order, but the hash map yields its entries in no useful order,
    // and some may have path IDs below the array's size. Path IDs are unique within a file, so
    // they alone decide the order.
    std::sort(out.begin(), out.end());
}

bool InstanceIDRemapper::InstanceIDToFileAndPathID(InstanceID id, int32_t* fileIndex, LocalIdentifierInFileType* pathID) const
{
    // With base 102, ID 108 gives path ID (108 - 102) / 2 = 3. These IDs are not in the reverse
    // map, so the search below would miss them.
    if (m_PreallocatedFile != -1 && id >= m_PreallocatedBase && id <= m_PreallocatedEnd)
    {
        *fileIndex = m_PreallocatedFile;
        *pathID = (static_cast<LocalIdentifierInFileType>(id) - m_PreallocatedBase) / 2;
        return true;
    }
    // dense_hash_map must not be searched for its empty or deleted key, so both count as not
    // found.
    auto found = id != kFreeID && id != kErasedID ? m_FileByID.find(id) : m_FileByID.end();
    if (found == m_FileByID.end())
    {
        *fileIndex = -1;
        *pathID = 0;
        return false;
    }
    *fileIndex = found->second.first;
    *pathID = found->second.second;
    return true;
}

InstanceID InstanceIDRemapper::FileAndPathIDToInstanceID(int32_t fileIndex, LocalIdentifierInFileType pathID)
{
    // Tested first because -1 is also the value of m_PreallocatedFile while there is no range.
    if (fileIndex == -1)
        return 0;
    if (fileIndex == m_PreallocatedFile)
    {
        const int64_t id = int64_t(m_PreallocatedBase) + 2 * int64_t(pathID);
        // The range was checked for its largest path ID; a reference to a
        // path ID beyond it names no object of the scene.
        return id >= m_PreallocatedBase && id <= m_PreallocatedEnd ? static_cast<InstanceID>(id) : 0;
    }
    // The two marker path IDs must not reach the hash map as keys.
    if (fileIndex < 0 || pathID == kFreePathID || pathID == kErasedPathID)
        return 0;
    FileEntries& file = FileMap(fileIndex);
    if (const InstanceID known = Lookup(file, pathID); known != 0)
        return known;
    // Added in 64 bits so the sum cannot wrap. From 2147483644 the next ID, 2147483646, is still
    // issued; the call after that fails.
    if (int64_t(m_HighestID) + 2 > kLargestIssuableID)
    {
        ErrorString("The persistent instance IDs are used up; the object cannot be given an identity");
        return 0;
    }
    m_HighestID += 2;
    // Both directions are entered together: RemoveInstanceID finds the file and path ID only
    // through the reverse entry.
    Insert(file, pathID, m_HighestID);
    m_FileByID.insert(std::make_pair(m_HighestID, FileAndPathID(fileIndex, pathID)));
    return m_HighestID;
}

void InstanceIDRemapper::RemoveInstanceID(InstanceID id)
{
    if (id == kFreeID || id == kErasedID)
        return;
    auto found = m_FileByID.find(id);
    // IDs of the preallocated range are not in this map, so they end here unchanged.
    if (found == m_FileByID.end())
        return;
    if (FileEntries* file = FindFile(found->second.first))
        Erase(*file, found->second.second);
    // Erased last, since the forward removal above reads the pair from this entry.
    m_FileByID.erase(found);
}

void InstanceIDRemapper::RemoveFile(int32_t fileIndex, dynamic_array<InstanceID, kMemManager>& outIDs)
{
    dynamic_array<std::pair<LocalIdentifierInFileType, InstanceID>, kMemManager> entries;
    // The pairs are copied out, so the loop does not depend on the tables it takes apart.
    SortedEntriesOfFile(fileIndex, entries);
    for (const auto& entry : entries)
    {
        outIDs.push_back(entry.second);
        auto reverse = m_FileByID.find(entry.second);
        // A reverse entry that names another file is reported but still erased below.
        if (reverse != m_FileByID.end() && reverse->second.first != fileIndex)
            ErrorString("i->first.serializedFileIndex != serializedFileIndex");
        if (reverse != m_FileByID.end())
            m_FileByID.erase(reverse);
    }
    if (FileEntries* file = FindFile(fileIndex))
    {
        VELMO_DELETE(file, kMemManager);
        // The slot stays, so other files keep their indices; FileMap builds a new table if this
        // index is used again.
        m_IDByFile[size_t(fileIndex)] = nullptr;
    }
}

void InstanceIDRemapper::CollectLoadedIDsOfFile(int32_t fileIndex, core_set<InstanceID, kMemManager>& ids) const
{
    const FileEntries* file = FindFile(fileIndex);
    if (file == nullptr)
        return;
    // Held across both loops, so the answers describe one state of the object map. IDs of a
    // preallocated range are in neither table and are not reported.
    ObjectMapAutoLock lock;
    for (InstanceID id : file->dense)
        if (id != 0 && FindObjectInMap(id) != nullptr)
            ids.insert(id);
    for (const auto& entry : file->sparse)
        if (FindObjectInMap(entry.second) != nullptr)
            ids.insert(entry.second);
}

void InstanceIDRemapper::GetIDsOfFile(int32_t fileIndex, dynamic_array<InstanceID, kMemManager>& outIDs) const
{
    dynamic_array<std::pair<LocalIdentifierInFileType, InstanceID>, kMemManager> entries;
    SortedEntriesOfFile(fileIndex, entries);
    for (const auto& entry : entries)
        outIDs.push_back(entry.second);
}

void InstanceIDRemapper::RaiseHighestID(InstanceID floor)
{
    // Issuing adds 2 each time, so the floor must be even for later IDs to stay even.
    if (m_HighestID < floor)
        m_HighestID = floor;
}

bool InstanceIDRemapper::PreallocateRange(int32_t fileIndex, LocalIdentifierInFileType largestPathID, InstanceID* outBase)
{
    // base + 2 x path ID must stay a positive 32-bit ID that later objects can
    // still follow; anything else would wrap into run-time (negative) IDs or
    // into IDs already issued.
    const int64_t base = int64_t(m_HighestID) + 2;
    // Dividing the room left, rather than multiplying the path ID, keeps a huge path ID from
    // overflowing.
    if (largestPathID < 0 || largestPathID > (kLargestIssuableID - base) / 2)
        return false;
    const int64_t end = base + 2 * largestPathID;
    // One more ID must fit after the range. With base 2147483600 a largest path ID of 23 passes
    // the first test but ends at 2147483646 and fails here; 22 ends at 2147483644 and is accepted.
    if (end + 2 > kLargestIssuableID)
        return false;
    // There is one range at a time: a new one replaces the last, whose IDs then no longer
    // translate.
    m_PreallocatedBase = static_cast<InstanceID>(base);
    m_PreallocatedEnd = static_cast<InstanceID>(end);
    m_PreallocatedFile = fileIndex;
    m_HighestID = static_cast<InstanceID>(end);
    *outBase = m_PreallocatedBase;
    return true;
}

void InstanceIDRemapper::ClearPreallocatedRange()
{
    // The highest ID stays at the range's end, so the IDs handed out from it are not issued again.
    m_PreallocatedBase = 0;
    m_PreallocatedEnd = 0;
    m_PreallocatedFile = -1;
}
