#pragma once
// Settings and service objects reached through the manager context: global
// ones (GlobalGameManager) live in "globalgamemanagers", per-scene ones
// (LevelGameManager) belong to a scene.
#include "Runtime/BaseClasses/Object.h"

class GameManager : public Object
{
    VELMO_OBJECT_CLASS(GameManager, Object, kClassGameManager, true);

    explicit GameManager(MemoryLabel label) : Object(label) {}

    // Clears every context slot that points to this manager.
    void CleanupBeforeDestroy() override;

    // For the managers in the network slots: the application quits / a frame ran.
    virtual void OnQuit() {}
    virtual void FrameUpdate() {}
};

class LevelGameManager : public GameManager
{
    VELMO_OBJECT_CLASS(LevelGameManager, GameManager, kClassLevelGameManager, true);

    explicit LevelGameManager(MemoryLabel label) : GameManager(label) {}
    // Managers are named after their class.
    const char* GetName() const override { return GetClassName(); }
};

class GlobalGameManager : public GameManager
{
    VELMO_OBJECT_CLASS(GlobalGameManager, GameManager, kClassGlobalGameManager, true);

    explicit GlobalGameManager(MemoryLabel label) : GameManager(label) {}
    const char* GetName() const override { return GetClassName(); }
};

template<class TransferFunction>
void GameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template<class TransferFunction>
void LevelGameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template<class TransferFunction>
void GlobalGameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
