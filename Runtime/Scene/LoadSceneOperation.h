#pragma once
// The scene load on the loading thread: it reads the scene's preload assets,
// its shared-assets file and the scene file through the persistent manager,
// integrates the assets within the per-frame budget, and on activation
// replaces or extends the runtime scene manager's scenes and wakes the
// scene's objects together. The build's scene-loading services make it for
// the runtime scene manager; what the player does around a replacing load
// comes through its replace hooks.
#include <atomic>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Loading/LoadOperation.h"

struct SceneRecord;
class SceneLoadingServices;

class LoadSceneOperation : public LoadOperation
{
public:
    // The record is the scene manager's; its shared-assets file is copied
    // here, so the loading thread never reads the record.
    LoadSceneOperation(SceneRecord& record, const char* sceneFile, int loadMode, bool mustCompleteNextFrame,
                       MemoryLabel label);
    // A load that never activated takes its still-loading record with it.
    ~LoadSceneOperation() override;

    bool GetAllowSceneActivation() const override { return m_AllowSceneActivation.load(std::memory_order_acquire); }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation.store(allow, std::memory_order_release); }
    bool MustCompleteNextFrame() const override { return m_MustCompleteNextFrame; }

    // Loading thread: preload assets, shared assets, then the scene's objects
    // into the awake queue; progress 0.9.
    void Perform() override;
    // Once everything is read and every asset integrated, activation still
    // waits one more call, so it never happens in the frame the load finished.
    bool CanIntegrate(int remainingMilliseconds) override;
    // Main thread: replaces (modes 0, 2, 3) or extends the loaded scenes and
    // wakes the scene's objects; progress 1.
    void IntegrateMainThread() override;

    int GetLoadMode() const { return m_LoadMode; }

private:
    bool IsAdditive() const;
    void ReplaceLoadedScenes();
    void DestroyPreviousSceneObjects();
    void IntegrateScene();

    SceneRecord* m_Record;
    core_string m_ScenePath;
    core_string m_SharedAssetsPath;
    AwakeQueue m_AwakeQueue;
    int m_LoadMode;
    // Scripts may set it from any thread.
    std::atomic<bool> m_AllowSceneActivation{true};
    bool m_ActivationDelayed = false;
    bool m_MustCompleteNextFrame;
};

// What scene management needs from loading: the operation above, the scene
// list of the build settings and, for a scene not in it, the loaded scene
// bundles.
SceneLoadingServices& GetBuildSceneLoadingServices();

// What a replacing load tells the player, in this order: before the old
// scenes go; once the kept objects are marked; after the new scene woke (the
// per-level resets and the delayed calls due); after the load was announced.
// Filled by the player's engine wiring; unset hooks are skipped.
struct SceneReplaceHooks
{
    void (*hideOnScreenKeyboard)();
    void (*afterSceneObjectsMarked)();
    void (*resetEngineForSceneLoad)();
    void (*didLoadScene)();
};
VELMO_SERVICE_RECORD(SceneReplaceHooks,
                     VELMO_SLOT(SceneReplaceHooks, hideOnScreenKeyboard, kSlotEngine),
                     VELMO_SLOT(SceneReplaceHooks, afterSceneObjectsMarked, kSlotEngine),
                     VELMO_SLOT(SceneReplaceHooks, resetEngineForSceneLoad, kSlotEngine),
                     VELMO_SLOT(SceneReplaceHooks, didLoadScene, kSlotEngine));
SceneReplaceHooks& GetSceneReplaceHooks();

// Every loaded game object that is neither persistent nor has hide flag 4.
void CollectSceneGameObjects(dynamic_array<InstanceID>& out);
