#include "Runtime/Player/PlayerModules.h"

#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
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
