/*
 * Finds loaded objects that nothing reachable refers to, by marking over a snapshot of the
 * instance-ID map. FindLiveObjects builds the entries and marks the first roots,
 * CreateObjectMapping indexes the rest by ID, MarkObjects follows references, and CollectUnmarked
 * reports what stayed unmarked; they must run in that order. The stacks and the index hold
 * positions in m_Entries, so no entry may move once mapping has begun. Scans report references as
 * IDs, which MarkReachable and MarkRootReachable turn back into entries.
 */
#include "Runtime/GarbageCollector/UnusedAssetCollection.h"

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/Serialize/RemapTransfer.h"

namespace
{
// The options word of the collection's remap visit, as the stored layout
// of the collection defines it; no class body here tests these bits.
const TransferOptions kCollectionRemapOptions = 0x2002000;

uint32_t MakeFlags(const Object& object)
{
    uint32_t flags = static_cast<uint32_t>(object.GetClassID()) & CollectedObject::kClassIDMask;
    if (object.IsPersistent())
        flags |= CollectedObject::kPersistentBit;
    if ((object.GetHideFlags() & kHideDontUnloadUnused) != 0)
        flags |= CollectedObject::kDontUnloadBit;
    return flags;
}

// A dropped object is neither followed nor reported, a root is marked before any scan, and a
// candidate is reported unless a reference reaches it.
enum RootChoice
{
    kDrop,
    kRoot,
    kCandidate,
};

RootChoice ChooseRoot(const CollectedObject& entry)
{
    const ClassID classID = entry.GetClassID();
    if (!entry.IsPersistent())
    {
        // Scene hierarchy objects are neither candidates nor scanned: their
        // components are roots.
        if (classID == kClassGameObject || classID == kClassTransform)
            return kDrop;
        // A behaviour attached to no game object is treated like an asset and survives only if
        // something refers to it.
        if (classID == kClassScriptBehaviour)
            return static_cast<Component*>(entry.object)->GetGameObjectPtr() != nullptr ? kRoot : kCandidate;
        if (IsDerivedFrom(classID, kClassComponent))
            return kRoot;
    }
    // Tested ahead of the hide flag, so a bundle is dropped even with kDontUnloadBit set.
    if (classID == kClassAssetBundle)
        return kDrop;
    if ((entry.flags & CollectedObject::kDontUnloadBit) != 0)
        return kRoot;
    return kCandidate;
}
}

// ---- Index ---------------------------------------------------------------------------

void CollectedObjectIndex::Reserve(size_t count)
{
    // Doubles from 32 until half the buckets can hold count: 100 gives 256, since 128 is less than
    // 200. A table already that large is kept.
    size_t buckets = 32;
    while (buckets < count * 2)
        buckets *= 2;
    if (buckets > m_Keys.size())
        Rebuild(buckets);
}

void CollectedObjectIndex::Rebuild(size_t bucketCount)
{
    dynamic_array<InstanceID, kMemGarbageCollector> keys(bucketCount, kEmptyKey);
    dynamic_array<uint32_t, kMemGarbageCollector> values(bucketCount, 0);
    keys.swap(m_Keys);
    values.swap(m_Values);
    m_Count = 0;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (keys[i] != kEmptyKey && keys[i] != kDeletedKey)
            Insert(keys[i], values[i]);
    }
}

void CollectedObjectIndex::Insert(InstanceID id, uint32_t index)
{
    // Growing before the probe keeps at least half the buckets empty, which is what ends the
    // unbounded loop below. With 32 buckets the 17th key doubles the table, as 34 exceeds 32.
    if ((m_Count + 1) * 2 > m_Keys.size())
        Rebuild(m_Keys.empty() ? 32 : m_Keys.size() * 2);
    const size_t mask = m_Keys.size() - 1;
    size_t bucket = HashInstanceID(id) & mask;
    for (size_t step = 1;; ++step)
    {
        if (m_Keys[bucket] == id)
        {
            m_Values[bucket] = index;
            return;
        }
        if (m_Keys[bucket] == kEmptyKey)
        {
            m_Keys[bucket] = id;
            m_Values[bucket] = index;
            ++m_Count;
            return;
        }
        bucket = (bucket + step) & mask;
    }
}

uint32_t CollectedObjectIndex::Find(InstanceID id) const
{
    // The reserved keys must be refused here: looking up -1 would match the first empty bucket and
    // return its value as an entry index.
    if (m_Keys.empty() || id == kEmptyKey || id == kDeletedKey)
        return kNotFound;
    const size_t mask = m_Keys.size() - 1;
    size_t bucket = HashInstanceID(id) & mask;
    // Triangular steps visit every bucket of a power-of-two table once.
    for (size_t step = 1; step <= m_Keys.size(); ++step)
    {
        if (m_Keys[bucket] == id)
            return m_Values[bucket];
        if (m_Keys[bucket] == kEmptyKey)
            return kNotFound;
        bucket = (bucket + step) & mask;
    }
    return kNotFound;
}

bool IsUnusedAssetLeafClass(ClassID classID)
{
    switch (classID)
    {
        case kClassTexture:
        case kClassTexture2D:
        case kClassMesh:
        case kClassTagManager:
        case kClassRenderTexture:
        case kClassCubemap:
        case kClassScriptAsset:
        case kClassTexture3D:
        case kClassAssetBundle:
        case kClassResourceManager:
        case kClassNetworkManager:
        case kClassPreloadData:
        case 158:
        case 171:
            return true;
        default:
            return false;
    }
}

// ---- Collection ------------------------------------------------------------------------

InstanceID GenericSlowGarbageCollector::GenerateInstanceID(InstanceID instanceID, FieldMetaFlags)
{
    m_Marker->MarkReachable(instanceID);
    return instanceID;
}

// m_Scripts is also null when no script host is installed. m_Functor must exist before m_Remap,
// which the declaration order of the members ensures.
UnusedAssetCollection::UnusedAssetCollection(bool followScriptReferences)
    : m_Scripts(followScriptReferences ? GetUnusedAssetScriptServices() : nullptr)
    , m_Functor(*this)
    , m_Remap(kCollectionRemapOptions, m_Functor, false)
{
}

UnusedAssetCollection::~UnusedAssetCollection() = default;

void UnusedAssetCollection::FindLiveObjects()
{
    m_Entries.clear();
    m_RootStack.clear();
    InstanceIDMap* map = GetInstanceIDMap();
    if (map == nullptr)
        return;
    m_Entries.reserve(map->GetLiveCount());
    map->ForEach([&](InstanceID, Object* object) { m_Entries.push_back(CollectedObject{object, MakeFlags(*object)}); });

    // A dropped entry takes the last one's place, which is examined next.
    size_t i = 0;
    while (i < m_Entries.size())
    {
        switch (ChooseRoot(m_Entries[i]))
        {
            case kDrop:
                // Moving the last entry cannot upset m_RootStack, which holds only positions below
                // i. Dropping entry 1 of 5 moves entry 4 to position 1, and i stays 1.
                m_Entries[i] = m_Entries.back();
                m_Entries.pop_back();
                continue;
            case kRoot:
                MarkEntry(static_cast<uint32_t>(i), m_RootStack);
                break;
            case kCandidate:
                break;
        }
        ++i;
    }
}

void UnusedAssetCollection::CreateObjectMapping()
{
    m_Index.Reserve(m_Entries.size() * 2);
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        // Roots marked so far are left out, as finding them again would change nothing.
        if (!m_Entries[i].IsMarked())
            m_Index.Insert(m_Entries[i].object->GetInstanceID(), static_cast<uint32_t>(i));
    }
}

// Setting the mark before pushing lets an entry enter the two stacks at most once in total, so
// reference cycles end. Leaf classes are marked without being pushed.
void UnusedAssetCollection::MarkEntry(uint32_t index, dynamic_array<uint32_t, kMemGarbageCollector>& stack)
{
    CollectedObject& entry = m_Entries[index];
    if (entry.IsMarked())
        return;
    entry.flags |= CollectedObject::kMarkedBit;
    if (!IsUnusedAssetLeafClass(entry.GetClassID()))
        stack.push_back(index);
}

void UnusedAssetCollection::MarkReachable(InstanceID id)
{
    if (id == 0)
        return;
    // An ID that is not found belongs to a dropped object, a root marked earlier or an object
    // outside the snapshot, and is ignored.
    const uint32_t index = m_Index.Find(id);
    if (index != CollectedObjectIndex::kNotFound)
        MarkEntry(index, m_Pending);
}

void UnusedAssetCollection::MarkRootReachable(InstanceID id)
{
    if (id == 0)
        return;
    const uint32_t index = m_Index.Find(id);
    if (index != CollectedObjectIndex::kNotFound)
        MarkEntry(index, m_RootStack);
}

void UnusedAssetCollection::ScanObject(const CollectedObject& entry)
{
    Object& object = *entry.object;
    const ClassID classID = entry.GetClassID();
    if (classID == kClassScriptBehaviour && m_Scripts != nullptr)
    {
        // This route bypasses the serialized fields, so the game object is reported on its own.
        static_cast<Component&>(object).MarkGameObjectReachable(*this);
        m_Scripts->ScanScriptBehaviour(object, *this);
        return;
    }
    if (UnusedAssetScanFunction scan = GetUnusedAssetScan(classID))
    {
        scan(object, *this);
        return;
    }
    object.TransferRemap(m_Remap);
}

void UnusedAssetCollection::DrainPending()
{
    while (!m_Pending.empty())
    {
        // The index is taken off before the scan, because the scan pushes onto the same stack.
        const uint32_t index = m_Pending.back();
        m_Pending.pop_back();
        ScanObject(m_Entries[index]);
    }
}

void UnusedAssetCollection::MarkObjects()
{
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        if (Object* manager = GetManagerFromContext(slot))
            MarkRootReachable(manager->GetInstanceID());
    }
    m_Pending.reserve(m_Entries.size());

    if (m_Scripts != nullptr)
        m_Scripts->BeginLivenessPass(*this, m_Entries.size());
    GetGlobalEventCallbacks().collectUnusedAssetRoots.Invoke(*this);
    if (m_Scripts != nullptr)
        m_Scripts->MarkStaticRoots(*this);

    // A scan may mark further roots: the root stack is re-read every turn.
    while (!m_RootStack.empty())
    {
        const uint32_t index = m_RootStack.back();
        m_RootStack.pop_back();
        ScanObject(m_Entries[index]);
        DrainPending();
    }
    // Needed when no root was stacked: callbacks may still have filled m_Pending, and the loop
    // above never ran.
    DrainPending();

    if (m_Scripts != nullptr)
        m_Scripts->EndLivenessPass();
}

// Appends to both arrays without clearing them. Meaningful only after MarkObjects, because until
// then candidates still in use are unmarked too.
void UnusedAssetCollection::CollectUnmarked(dynamic_array<InstanceID, kMemGarbageCollector>& ids,
                                            dynamic_array<InstanceID, kMemGarbageCollector>& behaviours) const
{
    for (const CollectedObject& entry : m_Entries)
    {
        if (entry.IsMarked())
            continue;
        const InstanceID id = entry.object->GetInstanceID();
        ids.push_back(id);
        if (entry.GetClassID() == kClassScriptBehaviour)
            behaviours.push_back(id);
    }
}
