#pragma once
// What the unused-asset collection asks of the classes whose objects it
// scans: a marker that takes the instance IDs an object still reaches, and a
// table of per-class scans for classes that visit their references directly
// instead of through their remap transfer. Classes register their scan at
// class registration; the collection itself lives in GarbageCollector.
#include "Runtime/BaseClasses/BaseClassesTypes.h"

class GarbageCollectorMarker
{
public:
    // Marks the object reachable. IDs that are 0, not part of the current
    // collection or already marked are ignored.
    virtual void MarkReachable(InstanceID id) = 0;
    // The same for a root: its scan starts with the roots, before marking
    // proper (root-collection callbacks use it).
    virtual void MarkRootReachable(InstanceID id) = 0;

protected:
    ~GarbageCollectorMarker() = default;
};

// Scans one object: marks every object it references.
typedef void (*UnusedAssetScanFunction)(Object& object, GarbageCollectorMarker& marker);

// For objects of exactly this class (derived classes are not included). A
// later registration replaces the earlier; null removes it. Start-up only.
void RegisterUnusedAssetScan(ClassID classID, UnusedAssetScanFunction scan);
// Null when the class has none (the collection then runs the remap transfer).
UnusedAssetScanFunction GetUnusedAssetScan(ClassID classID);
