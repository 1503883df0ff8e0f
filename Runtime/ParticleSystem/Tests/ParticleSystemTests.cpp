/*
 * Tests the particle system component: playback state, its place in the manager's list, particle
 * storage, and the stored form of its modules. Tests of playback build a system with MakeSystem,
 * which puts it on a game object and so starts it. Tests of stored data mostly make bare systems
 * with ProduceObject, write one to bytes and read those into another. The manager is global state
 * that the fixture's class initialisation sets up, so each test begins with an empty list. Several
 * tests call EndFrame by hand, as no player loop runs here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleSceneTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/RemapTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"

// A stand-in for the particle renderer, which its own code registers.
class RendererStandIn : public Component
{
    // Takes the class ID of the real renderer, so a lookup or an add by that ID ends up at this
    // class.
    VELMO_OBJECT_CLASS(RendererStandIn, Component, kClassParticleSystemRenderer, false);

public:
    explicit RendererStandIn(MemoryLabel label) : Component(label) {}
};

template<class TransferFunction>
void RendererStandIn::Transfer(TransferFunction& transfer)
{
    // There are no fields of its own to transfer, so the stored form is just that of the base
    // class.
    Super::Transfer(transfer);
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(RendererStandIn)

namespace
{
class ParticleSystemTest : public ParticleSceneTest
{
protected:
    static ParticleSystem* MakeSystem(const char* name = "Emitter") { return MakeParticleSystem(name); }

    // Dereferences the global pointer without a check, so it must not be called between
    // CleanupClass and the next InitializeClass.
    static ParticleSystemManager& Manager() { return *GetParticleSystemManager(); }
};
} // namespace

TEST_F(ParticleSystemTest, ClassHooksAreInPlace)
{
    ASSERT_NE(GetParticleSystemManager(), nullptr);
    EXPECT_TRUE(Manager().systems.empty());
    // Room for 32 systems is reserved up front although none is listed yet.
    EXPECT_GE(Manager().systems.capacity(), 32u);
    const RegisteredClass* record = LookupClassRecord(kClassParticleSystem);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "ParticleSystem");
    GlobalEventCallbacks& events = GetGlobalEventCallbacks();
    // The slot matters: the sync callback is looked for at index 8 here, and the cleanup below has
    // to empty that same slot.
    EXPECT_TRUE(events.visibleRenderers[8].IsRegistered(&ParticleSystem::SyncJobsForRenderers));
    EXPECT_TRUE(events.didLoadScene.IsRegistered(&ParticleSystem::RunAfterSceneLoad));

    // A second initialisation keeps one manager and one registration.
    ParticleSystemManager* manager = GetParticleSystemManager();
    ParticleSystemManager::InitializeClass();
    EXPECT_EQ(GetParticleSystemManager(), manager);
    ParticleSystemManager::CleanupClass();
    EXPECT_EQ(GetParticleSystemManager(), nullptr);
    EXPECT_FALSE(events.visibleRenderers[8].IsRegistered(&ParticleSystem::SyncJobsForRenderers));
    EXPECT_FALSE(events.didLoadScene.IsRegistered(&ParticleSystem::RunAfterSceneLoad));
    // Puts the manager back, so the fixture's teardown meets the same state as after the other
    // tests.
    ParticleSystemManager::InitializeClass();
}

// No Play call is made here: creating the component on an active game object is enough to start it
// and to list it with the manager.
TEST_F(ParticleSystemTest, DefaultSystemPlaysOnLoad)
{
    ParticleSystem* system = MakeSystem();
    ASSERT_NE(system, nullptr);
    ParticleSystemMainSettings& settings = system->GetMainSettings();
    EXPECT_TRUE(settings.looping);
    EXPECT_EQ(settings.lengthInSec, 5.0f);
    EXPECT_EQ(settings.speed, 1.0f);
    EXPECT_EQ(settings.startDelay.Evaluate(0.0f, 0.5f), 0.0f);
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_GE(system->GetManagerIndex(), 0);
    // The index kept by the system and the list kept by the manager have to agree, so the entry at
    // that index must be the system itself.
    EXPECT_EQ(Manager().systems[size_t(system->GetManagerIndex())], system);
    EXPECT_EQ(system->GetState().delayRemaining, 0.0f);
}

// Each case puts an out-of-range value straight into a field, writes the system out and checks a
// fresh system that has read the bytes. A length of 200000 comes back as 100000, for example, and
// a burst count of 9 as 4. A new limit on a stored field can be covered by adding one row.
TEST_F(ParticleSystemTest, StoredValuesAreClampedOnRead)
{
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to these plain function pointers, so a case can work
        // only on the system it is handed.
        void (*set)(ParticleSystem&);
        bool (*check)(ParticleSystem&);
    };
    const Case cases[] = {
        {"length 0", [](ParticleSystem& s) { s.GetMainSettings().lengthInSec = 0.0f; },
         [](ParticleSystem& s) { return s.GetMainSettings().lengthInSec == 0.1f; }},
        {"length 200000", [](ParticleSystem& s) { s.GetMainSettings().lengthInSec = 200000.0f; },
         [](ParticleSystem& s) { return s.GetMainSettings().lengthInSec == 100000.0f; }},
        {"negative speed", [](ParticleSystem& s) { s.GetMainSettings().speed = -2.0f; },
         [](ParticleSystem& s) { return s.GetMainSettings().speed == 0.0f; }},
        {"negative start delay", [](ParticleSystem& s) { s.GetMainSettings().startDelay.scalar = -4.0f; },
         [](ParticleSystem& s) { return s.GetMainSettings().startDelay.Evaluate(0.0f, 0.0f) == 0.0f; }},
        {"lifetime 0", [](ParticleSystem& s) { s.GetInitialModule().startLifetime.scalar = 0.0f; },
         [](ParticleSystem& s) { return s.GetInitialModule().startLifetime.scalar == 0.05f; }},
        {"max particles -5", [](ParticleSystem& s) { s.GetInitialModule().maxNumParticles = -5; },
         [](ParticleSystem& s) { return s.GetInitialModule().maxNumParticles == 0; }},
        {"burst count 9", [](ParticleSystem& s) { s.GetEmissionModule().m_BurstCount = 9; },
         [](ParticleSystem& s) { return s.GetEmissionModule().m_BurstCount == 4; }},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* stored = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        c.set(*stored);
        std::vector<uint8_t> bytes = WriteObjectBytes(*stored, kNoTransferOptions);
        ParticleSystem* read = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        ReadObjectBytes(*read, bytes, kNoTransferOptions);
        EXPECT_TRUE(c.check(*read)) << c.name;
        // The same value goes through the byte-swapping reader as well. A limit applied before the
        // bytes were swapped would judge a different number, so this shows that clamping comes
        // after the swap.
        ParticleSystem* swapped = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        ReadObjectBytesSwapped(*swapped, WriteObjectBytes(*stored, SwappedByteOrderOption), kNoTransferOptions);
        EXPECT_TRUE(c.check(*swapped)) << c.name << " (swapped)";
        // The systems sit on no game object that would delete them, so each round deletes its own
        // three instead of leaving them for the teardown.
        DeleteObject(stored);
        DeleteObject(read);
        DeleteObject(swapped);
    }
}

TEST_F(ParticleSystemTest, PlayTwiceRestartsTwiceAndKeepsParticles)
{
    ParticleSystem* system = MakeSystem();
    // A new system is already playing, so it is stopped first to give the first Play something to
    // start.
    system->Stop();
    system->GetParticles().Resize(4);
    ParticleSystemState& state = system->GetState();
    // The second round calls Play on a system that is already playing, which must restart it just
    // the same. The state is dirtied again in each round, so the zeros checked below cannot be
    // left over from the round before.
    for (int round = 0; round < 2; ++round)
    {
        state.time = 3.0f;
        state.loopCount = 2;
        state.emissionAccumulator = 0.7f;
        system->Play();
        EXPECT_EQ(state.time, 0.0f) << round;
        EXPECT_EQ(state.loopCount, 0) << round;
        EXPECT_EQ(state.emissionAccumulator, 0.0f) << round;
        EXPECT_TRUE(state.needRestart);
        // Play also takes back the Stop from the start of the test, so emission is on again.
        EXPECT_FALSE(state.stopEmitting);
    }
    // A restart resets the clock and the emission state but leaves the living particles alone.
    EXPECT_EQ(system->GetParticleCount(), 4u);
}

TEST_F(ParticleSystemTest, SubEmitterPlayOnlyMarksItPlaying)
{
    ParticleSystem* system = MakeSystem();
    system->Stop();
    // Stop alone does not end playback. The system goes idle and leaves the list only when it has
    // no particles and EndFrame has run, so both steps are needed before the asserts.
    system->GetParticles().Resize(0);
    ParticleSystem::EndFrame();
    ASSERT_FALSE(system->IsPlaying());
    ASSERT_LT(system->GetManagerIndex(), 0);
    ParticleSystemState& state = system->GetState();
    // With this flag set, Play leaves the clock where it is: time stays at 1.5, where an ordinary
    // system would go back to 0.
    state.isSubEmitter = true;
    state.time = 1.5f;
    system->Play();
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_TRUE(state.stopEmitting); // its own emission stays off
    EXPECT_EQ(state.time, 1.5f);
    // It has to be listed all the same, although it emits nothing by itself.
    EXPECT_GE(system->GetManagerIndex(), 0);
}

TEST_F(ParticleSystemTest, StopKeepsParticlesUntilTheLastHasDied)
{
    ParticleSystem* system = MakeSystem();
    system->GetParticles().Resize(2);
    // The end of a stopped system is decided in EndFrame, not in Stop. With two particles left the
    // first EndFrame changes nothing; once the count is 0 the second one ends playback and takes
    // the system off the list.
    system->Stop();
    ParticleSystem::EndFrame();
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_EQ(system->GetParticleCount(), 2u);
    system->GetParticles().Resize(0);
    ParticleSystem::EndFrame();
    EXPECT_FALSE(system->IsPlaying());
    EXPECT_LT(system->GetManagerIndex(), 0);
}

TEST_F(ParticleSystemTest, DeactivationClearsAndUnlists)
{
    ParticleSystem* system = MakeSystem();
    system->GetParticles().Resize(3);
    // Pending particles are kept apart from the living ones, so deactivation has to clear both
    // sets. Any left over would belong to a system that no longer plays.
    system->GetPendingParticles().Resize(2);
    system->GetGameObject().Deactivate(kDeactivateGameObject);
    EXPECT_EQ(system->GetParticleCount(), 0u);
    EXPECT_EQ(system->GetPendingParticles().GetParticleCount(), 0u);
    EXPECT_FALSE(system->IsPlaying());
    EXPECT_LT(system->GetManagerIndex(), 0);
    EXPECT_TRUE(system->GetState().needRestart);
    // Play on an inactive game object does nothing.
    system->Play();
    EXPECT_FALSE(system->IsPlaying());
}

// The list must have no holes, because each system keeps its own position in it. Removing B from
// A, B, C leaves A, C, and the index of C has to drop from 2 to 1. With three systems, moving the
// last one into the gap and shifting the rest give the same result, so the test allows either.
TEST_F(ParticleSystemTest, ManagerListStaysDenseWhenSystemsLeave)
{
    ParticleSystem* a = MakeSystem("A");
    ParticleSystem* b = MakeSystem("B");
    ParticleSystem* c = MakeSystem("C");
    ASSERT_EQ(Manager().systems.size(), 3u);
    b->RemoveFromManager();
    ASSERT_EQ(Manager().systems.size(), 2u);
    EXPECT_EQ(Manager().systems[1], c);
    EXPECT_EQ(c->GetManagerIndex(), 1);
    EXPECT_EQ(a->GetManagerIndex(), 0);
    b->RemoveFromManager(); // not listed: nothing
    EXPECT_EQ(Manager().systems.size(), 2u);
    // C is still listed, so adding it again must not enter it a second time.
    c->AddToManager();
    EXPECT_EQ(Manager().systems.size(), 2u);
}

// The estimate is lifetime times rate plus the bursts, and AddToManager reserves particle storage
// to match, so that the arrays need not grow while the system runs.
TEST_F(ParticleSystemTest, ReserveFollowsTheParticleEstimate)
{
    struct Burst
    {
        float time;
        uint16_t count;
    };
    struct Case
    {
        float lifetime;
        float rate;
        std::vector<Burst> bursts;
        int maxParticles;
        size_t expected;
    };
    // First row: 5 x 10 + 30 = 80. Second: 30 + 20 = 50, as the burst at 10 seconds lies beyond
    // the default length of 5. Third: 2 x 2.5 = 5. Fourth: 100 x 1000 would be 100000, which the
    // maximum allows, yet 50000 is expected, so the estimate has a ceiling of its own. Last: 50 is
    // held to the maximum of 20.
    const Case cases[] = {
        {5.0f, 10.0f, {{0.0f, 30}}, 1000, 80},
        {5.0f, 0.0f, {{0.0f, 30}, {2.0f, 20}, {10.0f, 40}}, 1000, 50},
        {2.0f, 2.5f, {}, 1000, 5},
        {100.0f, 1000.0f, {}, 100000, 50000},
        {5.0f, 10.0f, {}, 20, 20},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* system = MakeSystem();
        // The system was listed with default settings when it was made. It is taken off and added
        // again further down, so that the reserve is worked out from the values of this case.
        system->RemoveFromManager();
        system->GetInitialModule().startLifetime.scalar = c.lifetime;
        system->GetInitialModule().maxNumParticles = c.maxParticles;
        system->GetEmissionModule().rate.scalar = c.rate;
        for (size_t i = 0; i < c.bursts.size(); ++i)
        {
            system->GetEmissionModule().time[i] = c.bursts[i].time;
            system->GetEmissionModule().cnt[i] = c.bursts[i].count;
            // Both counts get the same value, so there is just one possible burst size, whichever
            // of them the estimate uses.
            system->GetEmissionModule().cntmax[i] = c.bursts[i].count;
        }
        system->GetEmissionModule().m_BurstCount = uint8_t(c.bursts.size());
        system->AddToManager();
        // The estimate does not have to respect the particle maximum, so the limit is applied here
        // before comparing.
        EXPECT_EQ(std::min<size_t>(system->EstimateMaxParticles(), size_t(c.maxParticles)), c.expected);
        // Capacity is compared with at least, since an array may hold more room than was asked
        // for. The two arrays stand as samples for the per-particle storage.
        EXPECT_GE(system->GetParticles().position.capacity(), c.expected);
        EXPECT_GE(system->GetParticles().invStartLifetime.capacity(), c.expected);
    }
}

// Particle storage is shared by reference count, so rendering can go on reading it after the
// component is gone.
TEST_F(ParticleSystemTest, RenderReferenceOutlivesTheSystem)
{
    ParticleSystem* system = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    system->GetParticles().Resize(7);
    system->GetColorModule().enabled = true;
    ParticleSystemParticles* held = system->RetainParticlesForRender();
    // One reference belongs to the system and the other to the render side.
    EXPECT_EQ(held->refCount.load(), 2);
    // Deleting the system gives up only its own reference, so the count goes from 2 to 1 and the
    // storage stays.
    DeleteObject(system);
    // The job still reads the storage and the render-time modules.
    EXPECT_EQ(held->refCount.load(), 1);
    EXPECT_EQ(held->GetParticleCount(), 7u);
    // The render-time modules have to live with the held storage. Pointers into the deleted system
    // would dangle here, when the colour switch and the default maximum of 1000 are read.
    ASSERT_NE(held->renderModules, nullptr);
    EXPECT_TRUE(held->renderModules->color->enabled);
    EXPECT_EQ(held->renderModules->initial->maxNumParticles, 1000);
    // Gives back the last reference. No system is left to do so, which makes the holder
    // responsible for this call.
    ParticleSystem::ReleaseParticles(held);
}

TEST_F(ParticleSystemTest, ReparentingTakesTheRootPlayOnAwake)
{
    ParticleSystem* root = MakeSystem("Root");
    ParticleSystem* child = MakeSystem("Child");
    ParticleSystem* grandChild = MakeSystem("GrandChild");
    // These two are joined first, while both still have the flag on, so this step does not affect
    // what is checked later.
    grandChild->GetGameObject().GetTransformComponent()->SetParent(child->GetGameObject().GetTransformComponent(),
                                                                     kLocalPositionStays);
    root->GetMainSettings().playOnAwake = false;
    ASSERT_TRUE(child->GetMainSettings().playOnAwake);
    // Only the child gets a new parent, but the root's setting has to reach the whole moved
    // branch, the grandchild included. The root's own value stays as it was.
    child->GetGameObject().GetTransformComponent()->SetParent(root->GetGameObject().GetTransformComponent(),
                                                              kLocalPositionStays);
    EXPECT_FALSE(child->GetMainSettings().playOnAwake);
    EXPECT_FALSE(grandChild->GetMainSettings().playOnAwake);
    EXPECT_FALSE(root->GetMainSettings().playOnAwake);
}

TEST_F(ParticleSystemTest, ResetRestoresDefaultsInPlaceAndAddsTheRenderer)
{
    // Reset adds a renderer by class ID, so that class must be registered first. The fixture has
    // already initialised its classes by now, which is why initialisation runs again for the new
    // one.
    RegisterObjectClass<RendererStandIn>();
    InitializeAllClasses();
    ParticleSystem* system = MakeSystem();
    // The address is kept to show that Reset rewrites the modules where they are, so pointers to a
    // module stay valid across it.
    InitialModule* initial = &system->GetInitialModule();
    initial->maxNumParticles = 5;
    // Moves the generator on from its starting state, so the check of w below shows that Reset
    // puts that state back.
    initial->GetRandom().Next();
    system->GetMainSettings().looping = false;
    system->GetCollisionModule().quality = 2;
    system->GetParticles().Resize(3);
    system->Reset();
    EXPECT_EQ(&system->GetInitialModule(), initial);
    EXPECT_EQ(initial->maxNumParticles, 1000);
    EXPECT_EQ(initial->GetRandom().w, 0x714ACB3Fu);
    EXPECT_TRUE(system->GetMainSettings().looping);
    EXPECT_EQ(system->GetCollisionModule().quality, 0);
    EXPECT_EQ(system->GetParticleCount(), 3u); // particles and state stay
    GameObject& gameObject = system->GetGameObject();
    EXPECT_NE(gameObject.FindComponentExactClassID(kClassParticleSystemRenderer), nullptr);
    // The renderer is already there this time, and the count below must stay at one.
    system->Reset();
    int renderers = 0;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        renderers += gameObject.GetComponentClassIDAtIndex(i) == kClassParticleSystemRenderer ? 1 : 0;
    EXPECT_EQ(renderers, 1);
}

TEST_F(ParticleSystemTest, RequiredArraysFollowTheModules)
{
    ParticleSystem* system = MakeSystem();
    system->GetParticles().Resize(2);
    system->UpdateRequiredArrays();
    EXPECT_FALSE(system->GetParticles().uses3DRotation);
    // Both modules are off in a new system, so the extra arrays checked below are there because of
    // these settings. Changing the settings does not add the arrays by itself; the next
    // UpdateRequiredArrays call does.
    system->GetRotationBySpeedModule().enabled = true;
    system->GetRotationBySpeedModule().separateAxes = true;
    system->GetInheritVelocityModule().enabled = true;
    system->GetInheritVelocityModule().m_Curve.minMaxState = kMinMaxCurveCurve;
    system->UpdateRequiredArrays();
    const ParticleSystemParticles& ps = system->GetParticles();
    EXPECT_TRUE(ps.uses3DRotation);
    EXPECT_TRUE(ps.usesRotationalSpeed);
    EXPECT_TRUE(ps.usesEmitterVelocity);
    // An array that becomes required while particles are alive is sized to match them at once,
    // here to 2. Otherwise indexing it by particle would run past its end.
    EXPECT_EQ(ps.angularVelocityX.size(), 2u);
    // The pending set gets the same flags as the living one, so the two keep matching arrays.
    EXPECT_TRUE(system->GetPendingParticles().usesRotationalSpeed);
    int x = 0, y = 0;
    system->GetUVTiles(x, y);
    // The UV module is off, which counts as a single tile.
    EXPECT_EQ(x * y, 1);
}

TEST_F(ParticleSystemTest, EmitterMatrixByScalingMode)
{
    ParticleSystem* system = MakeSystem();
    Transform& transform = *system->GetGameObject().GetTransformComponent();
    // Each axis has its own scale, so a mix-up of axes would show in the results.
    transform.SetLocalScale(Vector3f(2, 3, 4));
    transform.SetPosition(Vector3f(1, 0, 0));
    Matrix4x4f m;
    // In this mode the scale of the transform goes to the shape only: y is 3 in shapeScale, while
    // renderScale and the matrix diagonal stay at 1.
    system->GetMainSettings().scalingMode = kParticleScalingShape;
    system->UpdateEmitterTransform(transform, m);
    EXPECT_EQ(system->GetState().shapeScale.y, 3.0f);
    EXPECT_EQ(system->GetState().renderScale.y, 1.0f);
    EXPECT_FLOAT_EQ(m.Get(1, 1), 1.0f);
    // Here the scale goes into the matrix and into renderScale, so z is 4 in both. The position
    // still lands in the last column, with x at 1.
    system->GetMainSettings().scalingMode = kParticleScalingLocal;
    system->UpdateEmitterTransform(transform, m);
    EXPECT_EQ(system->GetState().renderScale.z, 4.0f);
    EXPECT_FLOAT_EQ(m.Get(2, 2), 4.0f);
    EXPECT_FLOAT_EQ(m.Get(0, 3), 1.0f);
}

TEST_F(ParticleSystemTest, AfterLoadModes)
{
    struct Case
    {
        const char* name;
        // Held as an int so a row can also use a plain number such as 16; it is cast where it is
        // passed on.
        int mode;
        bool playOnAwake;
        bool playing;
    };
    const Case cases[] = {
        {"load", kAwakeFromLoad, true, true},
        {"mode 0: no activation work", kAwakeDefault, true, false},
        {"mode 16: no play on awake", 16, true, false},
        {"play on awake off", kAwakeFromLoad, false, false},
    };
    for (const Case& c : cases)
    {
        // The game object is made without the particle system, since creating both together would
        // start it with default settings. Attaching a system made by hand lets the test set
        // playOnAwake and the seed first and then choose the load mode itself.
        GameObject* gameObject = CreateGameObject("Emitter", "Transform", nullptr);
        ParticleSystem* system = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        system->GetMainSettings().playOnAwake = c.playOnAwake;
        system->GetMainSettings().randomSeed = 77;
        gameObject->AddComponentRaw(system);
        system->InitializeAfterLoad(AwakeFromLoadMode(c.mode));
        EXPECT_EQ(system->IsPlaying(), c.playing) << c.name;
        // Being listed and playing go together in every row, so one expected value serves both
        // checks.
        EXPECT_EQ(system->GetManagerIndex() >= 0, c.playing) << c.name;
        // The module generators are seeded whatever the mode.
        EXPECT_EQ(system->GetInitialModule().GetRandom().x, 77u) << c.name;
        EXPECT_EQ(system->GetEmissionModule().GetRandom().x, 77u) << c.name;
    }
}

TEST_F(ParticleSystemTest, TypeTreeAndConvertingReadFollowTheFieldOrder)
{
    ParticleSystem* stored = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    stored->GetMainSettings().lengthInSec = 2.5f;
    stored->GetMainSettings().prewarm = true;
    stored->GetMainSettings().scalingMode = kParticleScalingShape;
    stored->GetInitialModule().gravityModifier = 0.25f;
    stored->GetEmissionModule().m_BurstCount = 2;
    // Index 1 is the second burst and so lies within the burst count of 2 set above.
    stored->GetEmissionModule().cntmax[1] = 44;
    stored->GetShapeModule().type = kShapeLine;
    stored->GetShapeModule().radius = 3.5f;
    TypeTree tree;
    BuildTypeTree(*stored, tree);
    std::string names;
    // Node 0 is the root. Its direct fields are on level 1, while deeper nodes belong to the
    // fields themselves and are skipped.
    for (int i = 1; i < tree.NodeCount(); ++i)
        if (tree.NodeAt(i).m_Level == 1)
            names += std::string(tree.FieldName(i)) + " ";
    // The order is part of the stored format. ReadObjectBytes is given no tree and has to take the
    // fields in sequence, so moving a field changes what existing data means to it.
    EXPECT_EQ(names, "m_GameObject lengthInSec startDelay speed randomSeed looping prewarm playOnAwake moveWithTransform "
                     "scalingMode InitialModule ShapeModule EmissionModule SizeModule RotationModule ColorModule "
                     "UVModule VelocityModule InheritVelocityModule ForceModule ExternalForcesModule "
                     "ClampVelocityModule SizeBySpeedModule RotationBySpeedModule ColorBySpeedModule CollisionModule "
                     "SubModule ");

    ParticleSystem* read = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    // This reader is also given the tree that describes the bytes. Here the tree has the current
    // layout; OldRecordsAreConverted uses the same call with an older one.
    ReadObjectBytesSafe(*read, WriteObjectBytes(*stored, kNoTransferOptions), tree, kNoTransferOptions);
    EXPECT_EQ(read->GetMainSettings().lengthInSec, 2.5f);
    EXPECT_TRUE(read->GetMainSettings().prewarm);
    EXPECT_EQ(read->GetMainSettings().scalingMode, kParticleScalingShape);
    EXPECT_EQ(read->GetInitialModule().gravityModifier, 0.25f);
    EXPECT_EQ(read->GetEmissionModule().cntmax[1], 44);
    EXPECT_EQ(read->GetShapeModule().type, kShapeLine);
    EXPECT_EQ(read->GetShapeModule().radius, 3.5f);
}

// Stored data names each module's type after the module, and a new system
// starts with only the initial, shape and emission modules on.
TEST_F(ParticleSystemTest, ModulesCarryTheirTypeNamesAndDefaultSwitches)
{
    ParticleSystem* system = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    TypeTree tree;
    BuildTypeTree(*system, tree);
    std::string modules;
    for (int i = 1; i < tree.NodeCount(); ++i)
        if (tree.NodeAt(i).m_Level == 1 && std::string(tree.FieldName(i)).find("Module") != std::string::npos)
        {
            // The type name of a module must equal its field name, for each level 1 field with
            // Module in its name.
            EXPECT_STREQ(tree.TypeName(i), tree.FieldName(i));
            modules += std::string(tree.TypeName(i)) + " ";
        }
    EXPECT_EQ(modules, "InitialModule ShapeModule EmissionModule SizeModule RotationModule ColorModule UVModule "
                       "VelocityModule InheritVelocityModule ForceModule ExternalForcesModule ClampVelocityModule "
                       "SizeBySpeedModule RotationBySpeedModule ColorBySpeedModule CollisionModule SubModule ");

    // The modules are held by reference to their common base, so one loop can check the switch of
    // many different types.
    const struct
    {
        const char* name;
        const ParticleSystemModule& module;
        bool on;
    } kModules[] = {
        {"InitialModule", system->GetInitialModule(), true},
        {"ShapeModule", system->GetShapeModule(), true},
        {"EmissionModule", system->GetEmissionModule(), true},
        {"SizeModule", system->GetSizeModule(), false},
        {"RotationModule", system->GetRotationModule(), false},
        {"ColorModule", system->GetColorModule(), false},
        {"UVModule", system->GetUVModule(), false},
        {"VelocityModule", system->GetVelocityModule(), false},
        {"InheritVelocityModule", system->GetInheritVelocityModule(), false},
        {"ForceModule", system->GetForceModule(), false},
        {"ExternalForcesModule", system->GetExternalForcesModule(), false},
        {"ClampVelocityModule", system->GetClampVelocityModule(), false},
        {"SizeBySpeedModule", system->GetSizeBySpeedModule(), false},
        {"RotationBySpeedModule", system->GetRotationBySpeedModule(), false},
        {"ColorBySpeedModule", system->GetColorBySpeedModule(), false},
        {"CollisionModule", system->GetCollisionModule(), false},
        {"SubModule", system->GetSubModule(), false},
    };
    for (const auto& entry : kModules)
    {
        // All rows share the same check, so the name is added to the failure message to tell which
        // module it was.
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.module.GetEnabled(), entry.on);
    }
    // Only these may reference other objects (colliders, sub-emitters, meshes).
    EXPECT_TRUE(CollisionModule::kMightContainPPtr);
    EXPECT_TRUE(SubModule::kMightContainPPtr);
    EXPECT_TRUE(ShapeModule::kMightContainPPtr);
    EXPECT_FALSE(InitialModule::kMightContainPPtr);
    EXPECT_FALSE(EmissionModule::kMightContainPPtr);
    EXPECT_FALSE(ColorBySpeedModule::kMightContainPPtr);
}

namespace
{
// Every module enabled and one of its values moved off its default.
void ChangeEveryModule(ParticleSystem& s)
{
    s.GetMainSettings().lengthInSec = 3.5f;
    s.GetInitialModule().gravityModifier = 0.75f;
    s.GetShapeModule().type = kShapeDisc;
    s.GetShapeModule().arc = 90.0f;
    s.GetShapeModule().m_MeshNormalOffset = 0.25f;
    s.GetEmissionModule().rate.scalar = 33.0f;
    s.GetSizeModule().curve.scalar = 2.0f;
    s.GetRotationModule().curve.scalar = 1.5f;
    s.GetRotationModule().separateAxes = true;
    s.GetColorModule().gradient.maxColor = 0x11223344u;
    s.GetUVModule().tilesX = 3;
    s.GetVelocityModule().y.scalar = -2.0f;
    s.GetVelocityModule().inWorldSpace = true;
    s.GetInheritVelocityModule().m_Mode = 1;
    s.GetInheritVelocityModule().m_Curve.scalar = 0.25f;
    s.GetForceModule().z.scalar = 9.0f;
    s.GetForceModule().randomizePerFrame = true;
    s.GetExternalForcesModule().multiplier = 2.5f;
    s.GetClampVelocityModule().dampen = 0.5f;
    s.GetClampVelocityModule().separateAxis = true;
    s.GetSizeBySpeedModule().range = Vector2f(1.0f, 4.0f);
    s.GetRotationBySpeedModule().range = Vector2f(2.0f, 6.0f);
    s.GetColorBySpeedModule().range = Vector2f(0.5f, 8.0f);
    s.GetCollisionModule().type = 1;
    // This value differs from its byte-swapped form, 0xFF00FF00, so a field the swapping reader
    // forgot would show.
    s.GetCollisionModule().collidesWith = 0x00FF00FFu;
    s.GetCollisionModule().m_Bounce.scalar = 0.5f;
    s.GetCollisionModule().quality = 2;
    s.GetSubModule().subEmitters[4] = 1234;
    // The Initial module is left out of this list, so it stays enabled.
    ParticleSystemModule* modules[] = {&s.GetShapeModule(),         &s.GetEmissionModule(),
                                       &s.GetSizeModule(),          &s.GetRotationModule(),
                                       &s.GetColorModule(),         &s.GetUVModule(),
                                       &s.GetVelocityModule(),      &s.GetInheritVelocityModule(),
                                       &s.GetForceModule(),         &s.GetExternalForcesModule(),
                                       &s.GetClampVelocityModule(), &s.GetSizeBySpeedModule(),
                                       &s.GetRotationBySpeedModule(), &s.GetColorBySpeedModule(),
                                       &s.GetCollisionModule(),     &s.GetSubModule()};
    // The switch is flipped, not set. Shape and Emission start on and end up off, while the others
    // listed start off and end up on, so each of these switches differs from its default in the
    // stored bytes.
    for (ParticleSystemModule* module : modules)
        module->enabled = !module->enabled;
}

// A system record of the first layout: a constant start delay, no scaling
// mode, the legacy inherited velocity on the Initial module.
struct InitialRecordVersion1
{
    bool enabled = true;
    float inheritVelocity = 0.5f;
    // Carries the name of the current module, so the tree built from this record reads like one of
    // that module in its older layout.
    static const char* GetTypeString() { return "InitialModule"; }
    static constexpr bool kMightContainPPtr = false;
    template<class T>
    void Transfer(T& transfer)
    {
        // The version goes into the tree along with the fields, which lets the reader tell this
        // layout from the current one.
        transfer.SetVersion(1);
        transfer.Transfer(enabled, "enabled");
        // Pads after the bool, so the float that follows starts on an aligned offset. The padding
        // is part of the layout and has to stay between the two.
        transfer.Align();
        transfer.Transfer(inheritVelocity, "inheritVelocity");
    }
};

struct SystemRecordVersion1
{
    float lengthInSec = 4.0f;
    // A plain float here, where the current settings hold a curve.
    float startDelay = 1.5f;
    // Below the allowed minimum of 0 on purpose, to show that a converting read applies the limits
    // too.
    float speed = -1.0f;
    InitialRecordVersion1 initial;
    static const char* GetTypeString() { return "ParticleSystem"; }
    static constexpr bool kMightContainPPtr = false;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(lengthInSec, "lengthInSec");
        transfer.Transfer(startDelay, "startDelay");
        transfer.Transfer(speed, "speed");
        // This is the only module in the record. The current class has to cope with the others
        // being absent.
        transfer.Transfer(initial, "InitialModule");
    }
};
} // namespace

TEST_F(ParticleSystemTest, EveryModuleRoundTripsNativeAndSwapped)
{
    ParticleSystem* stored = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    ChangeEveryModule(*stored);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*stored, kNoTransferOptions);
    const std::vector<uint8_t> swappedBytes = WriteObjectBytes(*stored, SwappedByteOrderOption);
    // If both writes gave the same bytes, the swapped half of the test would prove nothing.
    ASSERT_NE(bytes, swappedBytes);

    ParticleSystem* plain = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectBytes(*plain, bytes, kNoTransferOptions);
    ParticleSystem* swapped = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectBytesSwapped(*swapped, swappedBytes, kNoTransferOptions);
    for (ParticleSystem* read : {plain, swapped})
    {
        // Writing the system again and comparing bytes covers the stored fields without naming
        // them all. A value left out of the transfer altogether would still give equal bytes, so
        // some fields are also checked directly below.
        EXPECT_EQ(WriteObjectBytes(*read, kNoTransferOptions), bytes) << "every stored value came back";
        EXPECT_EQ(read->GetShapeModule().type, kShapeDisc);
        EXPECT_EQ(read->GetForceModule().z.scalar, 9.0f);
        EXPECT_TRUE(read->GetForceModule().randomizePerFrame);
        EXPECT_EQ(read->GetCollisionModule().collidesWith, 0x00FF00FFu);
        EXPECT_EQ(read->GetSubModule().subEmitters[4], 1234);
        EXPECT_EQ(read->GetRotationBySpeedModule().range.y, 6.0f);
        EXPECT_TRUE(read->GetCollisionModule().enabled);
        // Shape is on by default, so finding it off shows that the stored switch was read and not
        // just left alone.
        EXPECT_FALSE(read->GetShapeModule().enabled);
    }
}

TEST_F(ParticleSystemTest, OldRecordsAreConverted)
{
    SystemRecordVersion1 old;
    TypeTree tree;
    {
        // The tree is built from the old record and not from the current class, so it describes
        // the bytes written below.
        TypeTreeTransfer transfer(tree, kNoTransferOptions);
        transfer.TransferRoot(old, "Base");
    }
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer writer(kNoTransferOptions);
    writer.Begin(cache);
    writer.TransferRoot(old, "Base");
    // The writer is finished before the length is taken, so the copy covers everything it wrote.
    writer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    cache.CopyTo(bytes.data());

    ParticleSystem* read = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    // Both values are set away from their defaults before the read. The record has no scaling
    // mode, and the conversion must replace Local with Shape; it has no Sub module either, and
    // there the current reference must survive.
    read->GetMainSettings().scalingMode = kParticleScalingLocal;
    read->GetSubModule().subEmitters[0] = 777;
    ReadObjectBytesSafe(*read, bytes, tree, kNoTransferOptions);
    ParticleSystemMainSettings& s = read->GetMainSettings();
    // The plain delay of 1.5 turns into a constant curve that evaluates to 1.5.
    EXPECT_EQ(s.startDelay.minMaxState, kMinMaxCurveConstant);
    EXPECT_EQ(s.startDelay.Evaluate(0.0f, 0.3f), 1.5f);
    EXPECT_EQ(s.scalingMode, kParticleScalingShape);
    EXPECT_TRUE(read->GetState().transformDirty) << "the scaling mode changed";
    EXPECT_EQ(s.speed, 0.0f) << "clamped during the read";
    // The 0.5 stored on the old Initial module moves to the separate module. That one is off by
    // default, so the conversion also has to switch it on, or the value would have no effect.
    EXPECT_TRUE(read->GetInheritVelocityModule().enabled);
    EXPECT_EQ(read->GetInheritVelocityModule().m_Curve.minMaxState, kMinMaxCurveConstant);
    EXPECT_EQ(read->GetInheritVelocityModule().m_Curve.scalar, 0.5f);
    EXPECT_EQ(read->GetSubModule().subEmitters[0], 777) << "no stored Sub module keeps the current one";

    // The clamped speed is what a later write stores.
    ParticleSystem* again = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    // Starts at 5, so the 0 found afterwards must have come from the bytes.
    again->GetMainSettings().speed = 5.0f;
    ReadObjectBytes(*again, WriteObjectBytes(*read, kNoTransferOptions), kNoTransferOptions);
    EXPECT_EQ(again->GetMainSettings().speed, 0.0f);
}

namespace
{
// Answers each reference plus 1000 and remembers the order it was asked in.
class ReferenceCollector : public GenerateIDFunctor
{
public:
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags) override
    {
        // Zero stands for no reference. It is answered with 0 and not noted, so unset fields
        // neither show up in the list nor turn into 1000.
        if (id != 0)
            seen.push_back(id);
        return id != 0 ? id + 1000 : 0;
    }
    std::vector<InstanceID> seen;
};
} // namespace

TEST_F(ParticleSystemTest, RemapVisitsTheModulesReferencesInOrder)
{
    ParticleSystem* system = static_cast<ParticleSystem*>(ProduceObject(kClassParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
    // The IDs are numbered in the order the visit should take: Shape, then Collision, then Sub,
    // and within the planes by slot. Slots left at 0 between them add nothing.
    system->GetShapeModule().m_Mesh = 1;
    system->GetShapeModule().m_SkinnedMeshRenderer = 2;
    system->GetCollisionModule().planes[0] = 3;
    system->GetCollisionModule().planes[5] = 4;
    system->GetSubModule().subEmitters[1] = 5;
    ReferenceCollector collector;
    RemapTransfer remap(kNoTransferOptions, collector, true);
    system->TransferRemap(remap);
    // The system is on no game object, so its m_GameObject field is empty and adds no entry before
    // the 1.
    EXPECT_EQ(collector.seen, (std::vector<InstanceID>{1, 2, 3, 4, 5}));
    // The answers are stored back into the fields, so the mesh reference 1 becomes 1001 and the
    // plane reference 4 becomes 1004.
    EXPECT_EQ(system->GetShapeModule().m_Mesh, 1001);
    EXPECT_EQ(system->GetCollisionModule().planes[5], 1004);
    EXPECT_EQ(system->GetSubModule().subEmitters[1], 1005);
}
