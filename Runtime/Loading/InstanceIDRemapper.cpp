#include "Runtime/Loading/InstanceIDRemapper.h"

#include <climits>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// IDs above this cannot be followed by another even positive ID.
const int64_t kLargestIssuableID = INT32_MAX - 1;
}

bool InstanceIDRemapper::InstanceIDToFileAndPathID(InstanceID id, int32_t* fileIndex, LocalIdentifierInFileType* pathID) const
{
    if (m_PreallocatedFile != -1 && id >= m_PreallocatedBase && id <= m_PreallocatedEnd)
    {
        *fileIndex = m_PreallocatedFile;
        *pathID = (static_cast<LocalIdentifierInFileType>(id) - m_PreallocatedBase) / 2;
        return true;
    }
    auto found = m_FileByID.find(id);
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
    if (fileIndex == -1)
        return 0;
    if (fileIndex == m_PreallocatedFile)
    {
        const int64_t id = int64_t(m_PreallocatedBase) + 2 * int64_t(pathID);
        // The range was checked for its largest path ID; a reference to a
        // path ID beyond it names no object of the scene.
        return id >= m_PreallocatedBase && id <= m_PreallocatedEnd ? static_cast<InstanceID>(id) : 0;
    }
    auto found = m_IDByFile.find(FileAndPathID(fileIndex, pathID));
    if (found != m_IDByFile.end())
        return found->second;
    if (int64_t(m_HighestID) + 2 > kLargestIssuableID)
    {
        ErrorString("The persistent instance IDs are used up; the object cannot be given an identity");
        return 0;
    }
    m_HighestID += 2;
    m_IDByFile.emplace(FileAndPathID(fileIndex, pathID), m_HighestID);
    m_FileByID.emplace(m_HighestID, FileAndPathID(fileIndex, pathID));
    return m_HighestID;
}

void InstanceIDRemapper::RemoveInstanceID(InstanceID id)
{
    auto found = m_FileByID.find(id);
    if (found == m_FileByID.end())
        return;
    m_IDByFile.erase(found->second);
    m_FileByID.erase(found);
}

void InstanceIDRemapper::RemoveFile(int32_t fileIndex, dynamic_array<InstanceID, kMemManager>& outIDs)
{
    auto first = m_IDByFile.lower_bound(FileAndPathID(fileIndex, INT64_MIN));
    auto last = first;
    for (; last != m_IDByFile.end() && last->first.first == fileIndex; ++last)
    {
        outIDs.push_back(last->second);
        auto reverse = m_FileByID.find(last->second);
        if (reverse != m_FileByID.end() && reverse->second.first != fileIndex)
            ErrorString("i->first.serializedFileIndex != serializedFileIndex");
        if (reverse != m_FileByID.end())
            m_FileByID.erase(reverse);
    }
    m_IDByFile.erase(first, last);
}

void InstanceIDRemapper::CollectLoadedIDsOfFile(int32_t fileIndex, core_set<InstanceID, kMemManager>& ids) const
{
    ObjectMapAutoLock lock;
    for (auto it = m_IDByFile.lower_bound(FileAndPathID(fileIndex, INT64_MIN)); it != m_IDByFile.end() && it->first.first == fileIndex; ++it)
    {
        if (FindObjectInMap(it->second) != nullptr)
            ids.insert(it->second);
    }
}

void InstanceIDRemapper::GetIDsOfFile(int32_t fileIndex, dynamic_array<InstanceID, kMemManager>& outIDs) const
{
    for (auto it = m_IDByFile.lower_bound(FileAndPathID(fileIndex, INT64_MIN)); it != m_IDByFile.end() && it->first.first == fileIndex; ++it)
        outIDs.push_back(it->second);
}

void InstanceIDRemapper::RaiseHighestID(InstanceID floor)
{
    if (m_HighestID < floor)
        m_HighestID = floor;
}

bool InstanceIDRemapper::PreallocateRange(int32_t fileIndex, LocalIdentifierInFileType largestPathID, InstanceID* outBase)
{
    // base + 2 x path ID must stay a positive 32-bit ID that later objects can
    // still follow; anything else would wrap into run-time (negative) IDs or
    // into IDs already issued.
    const int64_t base = int64_t(m_HighestID) + 2;
    if (largestPathID < 0 || largestPathID > (kLargestIssuableID - base) / 2)
        return false;
    const int64_t end = base + 2 * largestPathID;
    if (end + 2 > kLargestIssuableID)
        return false;
    m_PreallocatedBase = static_cast<InstanceID>(base);
    m_PreallocatedEnd = static_cast<InstanceID>(end);
    m_PreallocatedFile = fileIndex;
    m_HighestID = static_cast<InstanceID>(end);
    *outBase = m_PreallocatedBase;
    return true;
}

void InstanceIDRemapper::ClearPreallocatedRange()
{
    m_PreallocatedBase = 0;
    m_PreallocatedEnd = 0;
    m_PreallocatedFile = -1;
}
