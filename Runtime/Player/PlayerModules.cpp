#include "Runtime/Player/PlayerModules.h"

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioScriptBindings.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Physics2D/Physics2DModule.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/TextRendering/TextRenderingModule.h"

namespace
{
// A module's start and shutdown join the engine's lists once; false when
// they had already.
bool AddStartAndShutdown(void (*start)(), void (*shutdown)())
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    if (callbacks.initialize.IsRegistered(start))
        return false;
    callbacks.initialize.Register(start);
    callbacks.cleanup.Register(shutdown);
    return true;
}

// Empties a frame hook the module filled; another filler's stays.
template<class Hook>
void ClearHook(Hook& hook, Hook filled)
{
    if (hook == filled)
        hook = nullptr;
}

void StartTextRendering()
{
    TextRenderingPrivate::CreateTextRenderingModule();
    GetPlayerLoopCallbacks().textCacheUpdate = &TextRenderingPrivate::PurgeUnusedGenerators;
}

void StopTextRendering()
{
    TextRenderingPrivate::DestroyTextRenderingModule();
    ClearHook(GetPlayerLoopCallbacks().textCacheUpdate, &TextRenderingPrivate::PurgeUnusedGenerators);
}

void StartIMGUI()
{
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.guiRepaint = &GUIManager::RepaintDisplay;
    hooks.guiInputEvents = &GUIManager::ProcessInputEvents;
    CreateIMGUIModule();
}

void StopIMGUI()
{
    DestroyIMGUIModule();
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    ClearHook(hooks.guiRepaint, &GUIManager::RepaintDisplay);
    ClearHook(hooks.guiInputEvents, &GUIManager::ProcessInputEvents);
}

void StartPhysics2D()
{
    CreatePhysics2DManager();
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.physics2DFixedStep = &StepPhysics2D;
    hooks.physics2DInterpolate = &UpdatePhysics2DPoses;
}

void StopPhysics2D()
{
    DestroyPhysics2DManager();
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    ClearHook(hooks.physics2DFixedStep, &StepPhysics2D);
    ClearHook(hooks.physics2DInterpolate, &UpdatePhysics2DPoses);
}

void AddAudioStartAndShutdown()
{
    AddStartAndShutdown(&CreateAudioModule, &DestroyAudioModule);
}
} // namespace

void RegisterTextRenderingModule()
{
    RegisterTextRenderingClasses();
    AddStartAndShutdown(&StartTextRendering, &StopTextRendering);
}

void RegisterIMGUIModule()
{
    if (AddStartAndShutdown(&StartIMGUI, &StopIMGUI))
        RegisterIMGUIBindings();
}

void RegisterPhysics2DModule()
{
    AddStartAndShutdown(&StartPhysics2D, &StopPhysics2D);
    // The class callbacks are emptied at each clean-up: registered every time.
    RegisterPhysics2DClasses();
}

void RegisterAudioModule()
{
    RegisterAudioScriptBindings();
    // The audio classes join the engine's class list, its start and shutdown
    // the other modules', when the engine starts.
    AddOptionalModule(&RegisterAudioClassCallbacks, &AddAudioStartAndShutdown);
}
