/*
 * Checks that starting the engine fills the module slots and frame hooks, and that shutting it
 * down empties them. The one test registers three modules twice and compares the callback counts,
 * then runs the global initialize callbacks, looks at accessors, loop hooks, player services and
 * loading hooks, runs the cleanup callbacks and looks at the same places again. These tables are
 * shared by the whole process, so the order of register, initialize, check, cleanup, check has to
 * stay as it is.
 */
#include <gtest/gtest.h>

#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticlesModule.h"
#include "Runtime/Physics2D/Physics2DModule.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/ProceduralMaterials/SubstanceModule.h"
#include "Runtime/RealtimeGI/Module/RealtimeGIModule.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/TextRendering/TextRenderingModule.h"

namespace
{
using PlayerModulesTest = PlayerTest;

// The player starts the modules it assembles with the engine (those every
// build has and those registered): each one's object, frame hooks and
// services are there while the engine runs and gone after its shutdown. A
// second registration joins nothing twice.
TEST_F(PlayerModulesTest, ModulesFillTheirSlotsAndFrameHooksWhileTheEngineRuns)
{
    RegisterTextRenderingModule();
    RegisterIMGUIModule();
    RegisterPhysics2DModule();
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    // Counted after the first round of registrations, so the comparison shows just what the second
    // round adds and does not depend on how many callbacks were registered before.
    const size_t starts = callbacks.initialize.GetNumRegistered();
    const size_t shutdowns = callbacks.cleanup.GetNumRegistered();
    RegisterTextRenderingModule();
    RegisterIMGUIModule();
    RegisterPhysics2DModule();
    EXPECT_EQ(callbacks.initialize.GetNumRegistered(), starts);
    EXPECT_EQ(callbacks.cleanup.GetNumRegistered(), shutdowns);

    // Bound once before start-up: the same reference has to show the pointers that the initialize
    // callbacks set and later the nulls that the cleanup callbacks leave.
    const PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    RunGlobalInitializeCallbacks();
    EXPECT_NE(GetTextRenderingModule(), nullptr);
    EXPECT_NE(GetScriptGUIModule(), nullptr);
    EXPECT_NE(GetGUIManagerPtr(), nullptr);
    EXPECT_EQ(hooks.textCacheUpdate, &TextRenderingPrivate::PurgeUnusedGenerators);
    EXPECT_EQ(hooks.guiRepaint, &GUIManager::RepaintDisplay);
    EXPECT_EQ(hooks.guiInputEvents, &GUIManager::ProcessInputEvents);
    EXPECT_NE(GetIPhysics2D(), nullptr);
    EXPECT_EQ(hooks.physics2DFixedStep, &StepPhysics2D);
    EXPECT_EQ(hooks.physics2DInterpolate, &UpdatePhysics2DPoses);
    // Every build's particles.
    EXPECT_NE(GetIParticleSystem(), nullptr);
    EXPECT_EQ(hooks.particlesUpdate, &UpdateParticlesForFrame);
    EXPECT_EQ(hooks.particlesLateUpdate, &ParticleSystem::EndFrame);
    // The test body registers no particle, global illumination or procedural material module, so
    // the slots from here on are filled by modules that joined in another way.
    EXPECT_NE(GetIEnlighten(), nullptr);
    EXPECT_EQ(hooks.giUpdate, &UpdateRealtimeGIForFrame);
    EXPECT_EQ(GetPlayerServices().updateProceduralMaterials, &UpdateProceduralMaterialsForFrame);
    EXPECT_EQ(GetLoadingHooks().proceduralMaterialsHaveWork, &ProceduralMaterialsHaveWork);
    EXPECT_EQ(GetLoadingHooks().updateProceduralMaterials, &UpdateProceduralMaterialsWhileLoading);

    // Each pointer checked above has its null check below. A hook left behind here would still be
    // called by a later frame although its module is gone.
    RunGlobalCleanupCallbacks();
    EXPECT_EQ(GetTextRenderingModule(), nullptr);
    EXPECT_EQ(GetScriptGUIModule(), nullptr);
    EXPECT_EQ(GetGUIManagerPtr(), nullptr);
    EXPECT_EQ(hooks.textCacheUpdate, nullptr);
    EXPECT_EQ(hooks.guiRepaint, nullptr);
    EXPECT_EQ(hooks.guiInputEvents, nullptr);
    EXPECT_EQ(GetIPhysics2D(), nullptr);
    EXPECT_EQ(hooks.physics2DFixedStep, nullptr);
    EXPECT_EQ(hooks.physics2DInterpolate, nullptr);
    EXPECT_EQ(GetIParticleSystem(), nullptr);
    EXPECT_EQ(hooks.particlesUpdate, nullptr);
    EXPECT_EQ(hooks.particlesLateUpdate, nullptr);
    EXPECT_EQ(GetIEnlighten(), nullptr);
    EXPECT_EQ(hooks.giUpdate, nullptr);
    EXPECT_EQ(GetPlayerServices().updateProceduralMaterials, nullptr);
    EXPECT_EQ(GetLoadingHooks().proceduralMaterialsHaveWork, nullptr);
    EXPECT_EQ(GetLoadingHooks().updateProceduralMaterials, nullptr);
}
} // namespace
