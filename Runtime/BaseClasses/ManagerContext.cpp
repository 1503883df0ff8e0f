/*
 * Keeps one process-wide table of manager objects, with the class ID expected in each slot, and
 * fills it from serialized files. The class IDs are looked up by name first; both loaders then use
 * them to decide whether a slot can be loaded and whether the object found fits it. The early
 * loader stops at its first failure, while the global loader leaves a failed slot null, goes on,
 * and then loads the preload data and remaining objects. Errors travel back as text, with an empty
 * string for success.
 */
#include "Runtime/BaseClasses/ManagerContext.h"

#include <cstdio>

#include "Runtime/Base/Assert.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
ManagerContext gManagerContext = {};

// Position is the slot number, so the order must match ManagerContextSlot: entry 6,
// "GraphicsSettings", belongs to kGraphicsSettingsSlot. Too many names fail to compile, but too
// few leave null entries at the end.
const char* const kSlotClassNames[kManagerContextSlotCount] = {
    "PlayerSettings",
    "InputManager",
    "TagManager",
    "AudioManager",
    "ScriptMapper",
    "ScriptManager",
    "GraphicsSettings",
    "TimeManager",
    "DelayedCallManager",
    "PhysicsManager",
    "BuildSettings",
    "QualitySettings",
    "ResourceManager",
    "NetworkManager",
    "MasterServerInterface",
    "NavMeshAreas",
    "Physics2DSettings",
    "VelmoAdsSettings",
    "ClusterInputManager",
    "RuntimeInitializeOnLoadManager",
    "CloudWebServicesManager",
    "VelmoAnalyticsManager",
    "VelmoConnectSettings",
    "SceneSettings",
    "RenderSettings",
    "LightmapSettings",
    "NavMeshSettings",
};

// The managers start-up needs before graphics, in loading order.
const int kEarlySlots[] = {
    kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot,
    kGraphicsSettingsSlot, kQualitySettingsSlot, kRuntimeInitializeOnLoadManagerSlot,
};

// Graphics settings may be missing from programs that do not register the
// camera module's classes; every other early manager must load.
bool IsEarlySlotOptional(int slot)
{
    return slot == kGraphicsSettingsSlot;
}

bool IsValidSlot(int slot)
{
    return slot >= 0 && slot < kManagerContextSlotCount;
}

// Local identifier slot + 1 of the managers file.
Object* LoadManagerObject(const char* managersFile, int slot)
{
    PersistentObjectServices* services = GetPersistentObjectServices();
    if (services == nullptr)
        return nullptr;
    // Local identifiers start at 1, so kBuildSettingsSlot (10) is requested as identifier 11.
    return DereferenceInstanceID(services->GetInstanceIDFromPathAndLocalID(managersFile, slot + 1));
}
}

ManagerContext& GetManagerContext()
{
    return gManagerContext;
}

const char* GetManagerContextSlotClassName(int slot)
{
    return IsValidSlot(slot) ? kSlotClassNames[slot] : nullptr;
}

Object* GetManagerFromContext(int slot)
{
    return IsValidSlot(slot) ? gManagerContext.managers[slot] : nullptr;
}

// A slot whose load failed holds null and looks the same as one that was never filled.
bool IsManagerContextSlotSet(int slot)
{
    return GetManagerFromContext(slot) != nullptr;
}

// Null is a valid argument and empties the slot. The object held before is not destroyed here.
void SetManagerInContext(int slot, Object* manager)
{
    VELMO_CHECK_OR_RETURN_VOID(IsValidSlot(slot), "SetManagerInContext: slot %d is outside 0-%d", slot,
                               kManagerContextSlotCount - 1);
    gManagerContext.managers[slot] = manager;
}

void InitializeManagerContextClassIDs()
{
    for (int slot = 0; slot < kManagerContextSlotCount; ++slot)
        gManagerContext.classIDs[slot] = FindClassIDByName(kSlotClassNames[slot]);
}

void ResetManagerContext()
{
    // Only the pointers are dropped; the managers themselves are not destroyed. The class IDs
    // become 0, which is not the -1 that marks a missing class, so
    // InitializeManagerContextClassIDs has to run again before a loader does.
    gManagerContext = ManagerContext{};
}

core_string LoadEarlyGameManagers(const char* managersFile)
{
    for (int slot : kEarlySlots)
    {
        const ClassID classID = gManagerContext.classIDs[slot];
        // The exemption covers only a missing class. When the graphics settings class is
        // registered, failing to load its object is an error as for the other slots.
        if (classID == kNoClassID && IsEarlySlotOptional(slot))
            continue;
        // A required class that is not registered gives null here and so ends in the same error as
        // an object that failed to load.
        Object* manager = classID != kNoClassID ? LoadManagerObject(managersFile, slot) : nullptr;
        const bool usable = manager != nullptr && IsDerivedFrom(manager->GetClassID(), classID);
        // A manager of the wrong class stays out of its slot: getters cast it.
        SetManagerInContext(slot, usable ? manager : nullptr);
        if (!usable)
        {
            char buffer[512];
            std::snprintf(buffer, sizeof(buffer),
                          "Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                          kSlotClassNames[slot], slot);
            // Slots filled before the failing one keep their managers; the later ones are not
            // attempted.
            return core_string(buffer);
        }
    }
    return core_string();
}

core_string LoadGlobalGameManagers(const char* managersFile, const char* assetsFile, uint32_t slotMask)
{
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        // Bit n selects slot n, so a mask of 0x41 loads slots 0 and 6. Skipped slots keep what
        // they hold, such as managers from the early load.
        if ((slotMask & (1u << slot)) == 0 || gManagerContext.classIDs[slot] == kNoClassID)
            continue;
        Object* manager = LoadManagerObject(managersFile, slot);
        // Getters cast the slot to its class: an object of another class
        // (a damaged file) must not land there.
        if (manager != nullptr && !IsDerivedFrom(manager->GetClassID(), gManagerContext.classIDs[slot]))
        {
            ErrorStringObjectFormat(manager->GetInstanceID(), "Global game manager %s (internal index #%i) has the wrong class %s",
                                    kSlotClassNames[slot], slot, manager->GetClassName());
            manager = nullptr;
        }
        SetManagerInContext(slot, manager);
    }

    PersistentObjectServices* services = GetPersistentObjectServices();
    Object* preloadData = nullptr;
    if (services != nullptr)
        preloadData = DereferenceInstanceID(services->GetInstanceIDFromPathAndLocalID(assetsFile, 1));
    // Missing services also end here, because preloadData then stays null. That is why services
    // can be used below without another check.
    if (preloadData == nullptr || !IsDerivedFrom(preloadData->GetClassID(), kClassPreloadData))
        return core_string("PreloadData is missing. It should always be there.");
    if (services->LoadPreloadDataAndRemainingObjects(preloadData, assetsFile) != kLoadFileSuccess)
        return core_string("PlayerInitEngineGraphics: Loading game manager assets failed");

    // Reached only when everything above succeeded; the error returns leave the floors as they
    // were.
    RaiseInstanceIDFloors();
    return core_string();
}

void RaiseInstanceIDFloors()
{
    if (PersistentObjectServices* services = GetPersistentObjectServices())
        services->RaisePersistentInstanceIDFloor(10000);
    LowerRuntimeInstanceIDCounter(-10000);
}
