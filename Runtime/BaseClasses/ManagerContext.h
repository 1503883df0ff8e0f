#pragma once
// The manager context: 27 fixed slots holding the global settings managers
// (slots 0-22, the objects with local identifiers 1-23 of
// "globalgamemanagers") and the active scene's managers (23-26).
// Written on the main thread during start-up, scene activation and shutdown;
// read without locks.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

enum ManagerContextSlot : int
{
    kPlayerSettingsSlot = 0,
    kInputManagerSlot = 1,
    kTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kScriptMapperSlot = 4,
    kScriptManagerSlot = 5,
    kGraphicsSettingsSlot = 6,
    kTimeManagerSlot = 7,
    kDelayedCallManagerSlot = 8,
    kPhysicsManagerSlot = 9,
    kBuildSettingsSlot = 10,
    kQualitySettingsSlot = 11,
    kResourceManagerSlot = 12,
    kNetworkManagerSlot = 13,
    kMasterServerInterfaceSlot = 14,
    kNavMeshAreasSlot = 15,
    kPhysics2DSettingsSlot = 16,
    kAdsSettingsSlot = 17,
    kClusterInputManagerSlot = 18,
    kRuntimeInitializeOnLoadManagerSlot = 19,
    kCloudWebServicesManagerSlot = 20,
    kAnalyticsManagerSlot = 21,
    kConnectSettingsSlot = 22,
    kSceneSettingsSlot = 23,
    kRenderSettingsSlot = 24,
    kLightmapSettingsSlot = 25,
    kNavMeshSettingsSlot = 26,

    kGlobalManagerSlotCount = 23,
    kManagerContextSlotCount = 27,
};

struct ManagerContext
{
    Object* managers[kManagerContextSlotCount];
    // Filled once at start-up from the slot names; -1 for classes this
    // program does not have.
    ClassID classIDs[kManagerContextSlotCount];
};

ManagerContext& GetManagerContext();
// Class name a slot holds ("PlayerSettings", ...); null outside 0-26.
const char* GetManagerContextSlotClassName(int slot);

// Null for an empty slot or a slot number outside 0-26.
Object* GetManagerFromContext(int slot);
inline Object* GetManagerPtrFromContext(int slot) { return GetManagerFromContext(slot); }
bool IsManagerContextSlotSet(int slot);
void SetManagerInContext(int slot, Object* manager);

// Looks up every slot's class by name. Run after InitializeAllClasses.
void InitializeManagerContextClassIDs();
// Empties every slot and forgets the class IDs (process start state).
void ResetManagerContext();

// Loads the six early managers (slots 0, 1, 10, 6, 11, 19) from the file;
// each must load, except graphics settings in programs without their class.
// Returns "" on success, otherwise the error text start-up prints.
core_string LoadEarlyGameManagers(const char* managersFile);
// Loads the global managers of the slots set in slotMask, then the preload
// data and every object of the assets file, then raises the instance-ID
// floors. Returns "" on success, otherwise the error text.
core_string LoadGlobalGameManagers(const char* managersFile, const char* assetsFile, uint32_t slotMask);
// After the global managers loaded: run-time IDs continue below -10000,
// persistent ones above 10000.
void RaiseInstanceIDFloors();
