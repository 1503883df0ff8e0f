/*
 * Ties optional modules to the engine through pairs of start and stop functions. A Register
 * function only puts its pair into the engine's initialize and cleanup lists, directly or, for
 * audio, through AddOptionalModule. When a start function runs, it brings its module up and, for
 * all but audio, writes function pointers into shared tables such as PlayerLoopCallbacks,
 * PlayerServices and LoadingHooks. The matching stop function takes the module down and empties
 * those entries, so the frame code needs no direct knowledge of the modules.
 */
#include "Runtime/Player/PlayerModules.h"

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioScriptBindings.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticlesModule.h"
#include "Runtime/Physics2D/Physics2DModule.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/ProceduralMaterials/SubstanceModule.h"
#include "Runtime/RealtimeGI/Module/RealtimeGIModule.h"
#include "Runtime/Shaders/FastPropertyName.h"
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
    // The start function alone is the key: a second call with the same start and a different
    // shutdown would change nothing, so each start needs one fixed partner.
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
    // If other code has put its own function into guiRepaint since StartIMGUI, the comparison
    // fails in StopIMGUI and that function stays installed.
    if (hook == filled)
        hook = nullptr;
}

// The particle renderer shapes tint by their materials' "_Color".
bool ParticleMaterialColor(InstanceID id, ColorRGBAf& color)
{
    // Both false returns leave color as the caller passed it; it is written only when a material
    // is found and has the property.
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    if (material == nullptr)
        return false;
    // The name is looked up on the first call that reaches this line, and the index is kept for
    // later calls.
    static const int32_t name = FastPropertyName::IndexOf("_Color");
    if (!material->HasProperty(name))
        return false;
    color = material->GetColor(name);
    return true;
}

void StartParticles()
{
    CreateParticlesModule();
    GetParticleMaterialServices().materialColor = &ParticleMaterialColor;
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    hooks.particlesUpdate = &UpdateParticlesForFrame;
    hooks.particlesLateUpdate = &ParticleSystem::EndFrame;
}

void StopParticles()
{
    // Cleared without the ownership test that ClearHook makes, so whatever function is installed
    // here goes.
    GetParticleMaterialServices().materialColor = nullptr;
    DestroyParticlesModule();
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    ClearHook(hooks.particlesUpdate, &UpdateParticlesForFrame);
    ClearHook(hooks.particlesLateUpdate, &ParticleSystem::EndFrame);
}

void StartRealtimeGI()
{
    InitializeRealtimeGIModule();
    GetPlayerLoopCallbacks().giUpdate = &UpdateRealtimeGIForFrame;
}

void StopRealtimeGI()
{
    // Undoes StartRealtimeGI in reverse: the frame hook goes first, then the module.
    ClearHook(GetPlayerLoopCallbacks().giUpdate, &UpdateRealtimeGIForFrame);
    UnregisterRealtimeGIModule();
}

void StartProceduralMaterials()
{
    InitializeSubstanceModule();
    // This frame step sits in PlayerServices, not in PlayerLoopCallbacks. The two loading hooks
    // below are separate entries, with their own update function for use while loading.
    GetPlayerServices().updateProceduralMaterials = &UpdateProceduralMaterialsForFrame;
    LoadingHooks& hooks = GetLoadingHooks();
    hooks.proceduralMaterialsHaveWork = &ProceduralMaterialsHaveWork;
    hooks.updateProceduralMaterials = &UpdateProceduralMaterialsWhileLoading;
}

void StopProceduralMaterials()
{
    ClearHook(GetPlayerServices().updateProceduralMaterials, &UpdateProceduralMaterialsForFrame);
    LoadingHooks& hooks = GetLoadingHooks();
    ClearHook(hooks.proceduralMaterialsHaveWork, &ProceduralMaterialsHaveWork);
    ClearHook(hooks.updateProceduralMaterials, &UpdateProceduralMaterialsWhileLoading);
    ShutdownSubstanceModule();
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
    // The hooks are in place before the module is created; StopIMGUI mirrors this by destroying
    // the module first and emptying them last.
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

// Wraps the pair in a function without arguments or result, so that it can be handed to
// AddOptionalModule as one pointer.
void AddAudioStartAndShutdown()
{
    AddStartAndShutdown(&CreateAudioModule, &DestroyAudioModule);
}
} // namespace

void RegisterParticlesModule()
{
    AddStartAndShutdown(&StartParticles, &StopParticles);
}

void RegisterRealtimeGIModule()
{
    AddStartAndShutdown(&StartRealtimeGI, &StopRealtimeGI);
}

void RegisterSubstanceModule()
{
    AddStartAndShutdown(&StartProceduralMaterials, &StopProceduralMaterials);
}

void RegisterTextRenderingModule()
{
    // Runs on every call, whether or not the start and shutdown pair was already listed.
    RegisterTextRenderingClasses();
    AddStartAndShutdown(&StartTextRendering, &StopTextRendering);
}

void RegisterIMGUIModule()
{
    // The bindings hang on the result: a repeated call gets false and does not register them
    // again.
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
