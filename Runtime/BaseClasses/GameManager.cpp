/*
 * Takes a manager out of the manager context before it is destroyed, so no slot keeps a dangling
 * pointer; all slots are checked, as several may hold it.
 */
#include "Runtime/BaseClasses/GameManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"

void GameManager::CleanupBeforeDestroy()
{
    Super::CleanupBeforeDestroy();
    for (int slot = 0; slot < kManagerContextSlotCount; ++slot)
    {
        if (GetManagerFromContext(slot) == this)
            SetManagerInContext(slot, nullptr);
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(GameManager)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(LevelGameManager)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(GlobalGameManager)
