/*
 * Keeps one scan function per class ID in a fixed table; an ID outside the range is ignored when
 * registering and gives null when looked up.
 */
#include "Runtime/BaseClasses/GarbageCollectorMarker.h"

namespace
{
// Constant-initialised, so static initialisers of any module may register.
constinit UnusedAssetScanFunction gScans[kClassIDLimit] = {};

bool IsValidClassID(ClassID classID)
{
    return classID >= 0 && classID < kClassIDLimit;
}
}

void RegisterUnusedAssetScan(ClassID classID, UnusedAssetScanFunction scan)
{
    if (IsValidClassID(classID))
        gScans[classID] = scan;
}

UnusedAssetScanFunction GetUnusedAssetScan(ClassID classID)
{
    return IsValidClassID(classID) ? gScans[classID] : nullptr;
}
