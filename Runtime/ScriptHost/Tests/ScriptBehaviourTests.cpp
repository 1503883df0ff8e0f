// Script behaviours, their method caches, script assets and the script calls
// that make, destroy and find objects, on the script runtime this binary
// shares (ScriptHostTests.cpp starts it with the probe assembly).
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/Tests/ScriptHostTestSupport.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptObjectOperations.h"
#include "Runtime/ScriptHost/ScriptThreads.h"
#include "Runtime/ScriptHost/ScriptUnusedAssetRoots.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Runs probe scripts through whole frames without a player loop. A test acts, then compares
// TakeCalls, which hands over the recorded calls and empties the record, with the exact string it
// expects. Tests of caches, threads, asset storage and texts that need no scene use plain TEST
// instead.
class ScriptBehaviours : public ScriptSceneTest
{
protected:
    // One frame's script steps in the player's order.
    static void Frame()
    {
        // The expected strings depend on this order: FixedUpdate, Update, LateUpdate. Delayed
        // calls get four passes, and the after-update pass runs twice, once behind Update and once
        // behind LateUpdate.
        CallDelayedCalls(kDelayedCallFrameStart);
        CallFixedBehaviourUpdate();
        CallDelayedCalls(kDelayedCallFixedStep);
        CallBehaviourUpdate();
        CallDelayedCalls(kDelayedCallAfterUpdate);
        CallLateBehaviourUpdate();
        CallDelayedCalls(kDelayedCallAfterUpdate);
    }
};

// One table walks behaviours through their whole life. Each row starts from the state the row
// before left behind, so rows can't be moved, removed or run alone.
TEST_F(ScriptBehaviours, LifecycleOrderOfABehaviour)
{
    GameObject& active = NewGameObject("Chair");
    GameObject& inactive = NewGameObject("Mirror", false);
    // The actions fill these pointers while the loop runs. The lambdas capture them by reference,
    // which lets the table be built before any behaviour exists.
    ScriptBehaviour* behaviour = nullptr;
    ScriptBehaviour* late = nullptr;
    ScriptBehaviour* loadedDisabled = nullptr;
    struct Step
    {
        const char* what;
        std::function<void()> action;
        const char* calls;
    };
    // Awake and OnEnable run inside the add, while Start waits for the first frame. In the row
    // with the inactive game object the frame calls come from the first behaviour alone; the late
    // one stays silent until its object is activated, and gets its Awake then.
    const Step steps[] = {
        {"added enabled to an active game object", [&] { behaviour = AddScript(active, "Lifecycle"); }, "Awake;OnEnable;"},
        {"first frame", [] { Frame(); }, "Start;FixedUpdate;Update;LateUpdate;"},
        {"second frame", [] { Frame(); }, "FixedUpdate;Update;LateUpdate;"},
        {"disabled", [&] { behaviour->SetEnabled(false); }, "OnDisable;"},
        {"frame while disabled", [] { Frame(); }, ""},
        {"enabled again: no second Awake or Start", [&] { behaviour->SetEnabled(true); }, "OnEnable;"},
        {"game object deactivated", [&] { active.SetActive(false); }, "OnDisable;"},
        {"game object activated", [&] { active.SetActive(true); }, "OnEnable;"},
        {"added to an inactive game object", [&] { late = AddScript(inactive, "Lifecycle"); }, ""},
        {"frame with the game object inactive", [] { Frame(); }, "FixedUpdate;Update;LateUpdate;"},
        {"its game object activated", [&] { inactive.SetActive(true); }, "Awake;OnEnable;"},
        {"loaded disabled on an active game object",
         [&] {
             // Put together by hand in the order a loaded component would arrive: disabled first,
             // then attached, then bound to its class, then initialized with kAwakeFromLoad. Awake
             // runs because the game object is active, but OnEnable has to wait for the next row,
             // which enables the behaviour.
             loadedDisabled = static_cast<ScriptBehaviour*>(ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
             loadedDisabled->SetEnabled(false);
             active.AddComponentRaw(loadedDisabled);
             loadedDisabled->SetScriptFromClass(Probe("OtherLifecycle"));
             loadedDisabled->InitializeAfterLoad(kAwakeFromLoad);
         },
         "Other.Awake;"},
        {"enabled", [&] { loadedDisabled->SetEnabled(true); }, "Other.OnEnable;"},
        {"destroyed: OnDisable from deactivation, then OnDestroy", [&] { DestroyObjectChecked(behaviour); }, "OnDisable;OnDestroy;"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.action();
        // The record is taken after each step, so a call that comes too early or too late fails in
        // the row where it happened.
        EXPECT_EQ(TakeCalls(), core_string(step.calls));
    }
    (void)late;
}

// A scriptable object has no game object, so creation itself runs Awake and OnEnable, a frame adds
// nothing, and destruction sends OnDisable before OnDestroy.
TEST_F(ScriptBehaviours, ScriptableObjectsAwakeWhenMadeAndDisableWhenDestroyed)
{
    ScriptingObject* made = CreateScriptableObjectFromType(scripting::GetTypeObjectOfClass(Probe("Settings")), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TakeCalls(), core_string("SO.Awake;SO.OnEnable;"));
    Object* native = GetCachedPtrFromScriptingObject(made);
    ASSERT_NE(native, nullptr);
    // Native code keeps scriptable objects in the same ScriptBehaviour type as components; the
    // script kind is what tells them apart.
    EXPECT_EQ(static_cast<ScriptBehaviour*>(native)->GetScriptKind(), kScriptKindScriptableObject);
    Frame();
    EXPECT_EQ(TakeCalls(), core_string(""));
    DestroyObjectImmediateFromScript(native, true);
    EXPECT_EQ(TakeCalls(), core_string("SO.OnDisable;SO.OnDestroy;"));
}

TEST_F(ScriptBehaviours, StartRunsOnceWithoutUpdateAndMainComesFirst)
{
    GameObject& gameObject = NewGameObject("Dryer");
    ScriptBehaviour* startOnly = AddScript(gameObject, "StartOnly");
    // The class is in none of the three update lists, and yet its Start runs in the first frame.
    // Start must therefore not depend on membership in those lists.
    EXPECT_FALSE(startOnly->IsInUpdateList());
    EXPECT_FALSE(startOnly->IsInLateUpdateList());
    EXPECT_FALSE(startOnly->IsInFixedUpdateList());
    Frame();
    EXPECT_EQ(TakeCalls(), core_string("Start;"));
    Frame();
    EXPECT_EQ(TakeCalls(), core_string(""));

    GameObject& other = NewGameObject("Comb");
    AddScript(other, "MainAndStart");
    Frame();
    // Main and Start both run once, Main first and both ahead of the first Update; the second
    // frame brings Update alone.
    EXPECT_EQ(TakeCalls(), core_string("Main;Start;Update;"));
    Frame();
    EXPECT_EQ(TakeCalls(), core_string("Update;"));
}

TEST_F(ScriptBehaviours, AwakeThrowingDisablesTheBehaviour)
{
    GameObject& gameObject = NewGameObject("Sink");
    // The capture has to be open before AddScript, because Awake runs and throws inside that call.
    LogCapture log;
    ScriptBehaviour* behaviour = AddScript(gameObject, "AwakeThrows");
    EXPECT_EQ(TakeCalls(), core_string("Awake;"));
    // The exception doesn't reach the caller. The behaviour ends up disabled, gets no OnEnable,
    // and is left out of later frames.
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_TRUE(HasMessage(log, "awake failed"));
    Frame();
    EXPECT_EQ(TakeCalls(), core_string(""));
}

TEST_F(ScriptBehaviours, RebindingKeepsAwakeAndStartFlags)
{
    GameObject& gameObject = NewGameObject("Towel");
    ScriptBehaviour* behaviour = AddScript(gameObject, "Lifecycle");
    Frame();
    // Empties the record, so that the next comparison holds just the calls made by the rebinding.
    TakeCalls();
    ASSERT_TRUE(behaviour->DidAwake());
    ASSERT_TRUE(behaviour->DidStart());
    behaviour->SetScriptFromClass(Probe("OtherLifecycle"));
    // The old class gets its OnDisable and the new one its OnEnable, but no Awake: the flags
    // belong to the behaviour, not to the class bound to it. For the same reason the frame below
    // shows Other.Update without a Start.
    EXPECT_EQ(TakeCalls(), core_string("OnDisable;Other.OnEnable;"));
    EXPECT_TRUE(behaviour->DidAwake());
    EXPECT_TRUE(behaviour->DidStart());
    Frame();
    EXPECT_EQ(TakeCalls(), core_string("Other.Update;"));
}

TEST_F(ScriptBehaviours, MissingScriptIsReportedWithTheGameObjectName)
{
    GameObject& gameObject = NewGameObject("Salon chair");
    ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    // Attached by hand rather than through AddScript, so the behaviour sits on a named game object
    // with no class bound yet.
    gameObject.AddComponentRaw(behaviour);
    LogCapture log;
    behaviour->SetScriptFromClass(nullptr);
    EXPECT_TRUE(HasMessage(log, "The referenced script on this Behaviour (Game Object 'Salon chair') is missing!"));
    // A script asset that is absent: the kind's text, and no script object.
    behaviour->SetScript(987654321);
    EXPECT_TRUE(HasMessage(log, "The referenced script on this Behaviour is missing!"));
    EXPECT_EQ(behaviour->GetScriptObject(), nullptr);
    // An absent asset leaves the behaviour with the kind whose text was just logged. That text has
    // no room for a name, unlike the message for a null class above.
    EXPECT_EQ(behaviour->GetScriptKind(), kScriptKindNoClass);
}

// Each row builds the cache of one probe class, then checks a single slot and the log. A rejected
// method costs the class its slot, not its standing as a behaviour.
TEST_F(ScriptBehaviours, CacheBuildReportsWrongSignaturesAndLeavesTheSlotEmpty)
{
    struct Case
    {
        const char* className;
        int slot; // -1: the OnTriggerEnter message slot, -2: OnCollisionEnter's
        bool stored;
        const char* error; // null: nothing logged
    };
    // Both Start rows of CoroutineUpdate expect the error about Update, because building the cache
    // examines the whole class whichever slot the row looks at. The same goes for the last row:
    // its own slot is filled, and the one error comes from OnTriggerEnter.
    const Case cases[] = {
        {"Player", kSlotUpdate, false, "Script error (Player): Update() can not take parameters."},
        {"CoroutineUpdate", kSlotUpdate, false, "Script error (CoroutineUpdate): Update() can not be a coroutine."},
        // A coroutine "Start" is kept for the engine's form, silently left out of the other.
        {"CoroutineUpdate", kSlotStart, true, "Update() can not be a coroutine."},
        {"CoroutineUpdate", kSlotStartNoCoroutine, false, "Update() can not be a coroutine."},
        {"GoodImageFilter", kSlotOnRenderImage, true, nullptr},
        {"BadImageFilter", kSlotOnRenderImage, false,
         "Script error(BadImageFilter): OnRenderImage.\nThe function parameters have to be of type: RenderTexture and RenderTexture.\nThe "
         "function will be ignored."},
        {"TwoParameterTrigger", -1, false, "Script error: OnTriggerEnter\nThe message must have 0 or 1 parameters.\nThe message will be ignored."},
        // "OnCollisionEnter(object)" is accepted; the log holds only the trigger's error.
        {"TwoParameterTrigger", -2, true, "Script error: OnTriggerEnter\n"},
    };
    // Message indexes are known at run time, so the table uses -1 and -2 as placeholders that the
    // loop turns into real slots.
    const int trigger = GetMessageRegistry().FindMessageIndex("OnTriggerEnter");
    const int collision = GetMessageRegistry().FindMessageIndex("OnCollisionEnter");
    // A negative index would go unnoticed later: added to kFixedMethodSlotCount, -1 would point at
    // the last fixed slot instead of a message slot.
    ASSERT_GE(trigger, 0);
    ASSERT_GE(collision, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        // A new capture for each row, since the number of entries is compared with exactly one or
        // none.
        LogCapture log;
        ScriptingClass* klass = Probe(c.className);
        ScriptAssetCache* cache = ScriptAssetCache::Build(GetScriptClassKey(klass), klass, nullptr);
        EXPECT_EQ(cache->GetKind(), kScriptKindBehaviour);
        // Message slots follow the fixed ones, so a message's slot is the fixed count plus its
        // registry index.
        const int slot = c.slot == -1 ? kFixedMethodSlotCount + trigger : c.slot == -2 ? kFixedMethodSlotCount + collision : c.slot;
        EXPECT_EQ(cache->GetMethod(slot) != nullptr, c.stored);
        if (c.error != nullptr)
        {
            EXPECT_TRUE(HasMessage(log, c.error)) << (log.GetEntries().empty() ? "" : log.GetEntries()[0].message.c_str());
            EXPECT_EQ(log.GetEntries().size(), 1u);
        }
        else
        {
            EXPECT_TRUE(log.GetEntries().empty());
        }
        cache->Release();
    }
}

TEST_F(ScriptBehaviours, WrongSignaturesAreNeverCalledAndACoroutineStartRunsItsFirstStep)
{
    GameObject& gameObject = NewGameObject("Basin");
    LogCapture log;
    AddScript(gameObject, "Player");
    AddScript(gameObject, "CoroutineUpdate");
    Frame();
    Frame();
    // Two frames leave a single entry. Neither class has a usable Update in its cache, so the
    // frames pass them over, and the coroutine Start is begun once and not repeated in the second
    // frame.
    EXPECT_EQ(TakeCalls(), core_string("Start;"));
}

TEST_F(ScriptBehaviours, TheMostDerivedUpdateIsCached)
{
    GameObject& gameObject = NewGameObject("Shelf");
    AddScript(gameObject, "DerivedUpdater");
    Frame();
    // A slot holds one method, so the frame records one call, from the derived class, and no base
    // class call beside it.
    EXPECT_EQ(TakeCalls(), core_string("Derived.Update;"));
}

TEST_F(ScriptBehaviours, OneCachePerClassFreedWithItsLastHolder)
{
    // Other tests share this process and its registry, so sizes are compared with the starting
    // value rather than with zero.
    const size_t before = GetScriptCacheRegistrySize();
    GameObject& gameObject = NewGameObject("Scissors");
    ScriptBehaviour* first = AddScript(gameObject, "Lifecycle");
    ScriptBehaviour* second = AddScript(gameObject, "Lifecycle");
    ASSERT_NE(first->GetCache(), nullptr);
    EXPECT_EQ(first->GetCache(), second->GetCache());
    EXPECT_EQ(first->GetCache()->GetReferenceCount(), 3); // two holders and the registry
    EXPECT_EQ(GetScriptCacheRegistrySize(), before + 1);
    const core_string key = GetScriptClassKey(Probe("Lifecycle"));
    // The key is assembly, namespace and class joined by colons. The assembly stands without the
    // .dll ending that invocations by name use.
    EXPECT_EQ(key, core_string("ScriptHostProbe:VelmoProbe:Lifecycle"));
    DestroyObjectChecked(first);
    // One holder is left, so the cache must stay. When the second behaviour goes, the registry's
    // own reference is the last one, and that doesn't keep a cache alive.
    EXPECT_NE(FindScriptCache(key), nullptr);
    DestroyObjectChecked(second);
    EXPECT_EQ(FindScriptCache(key), nullptr);
    EXPECT_EQ(GetScriptCacheRegistrySize(), before);
}

TEST(ScriptCacheRegistry, KeysWithTheSameHashGetTheirOwnCaches)
{
    // Find two keys whose 32-bit hashes collide.
    std::map<uint32_t, core_string> seen;
    core_string first, second;
    // Ends at the first repeated hash. With 32 bits and evenly spread hashes that takes about
    // 82,000 keys on average, far fewer than the four billion possible values.
    for (int i = 0; first.empty(); ++i)
    {
        const core_string key = FormatString("Game:Salon:Class%d", i);
        // The map is keyed by hash, so emplace fails when the hash is taken and returns the
        // earlier entry. The number in the text differs each time, so the two keys are different
        // strings with one hash.
        auto [entry, inserted] = seen.emplace(HashScriptClassKey(key), key);
        if (!inserted)
        {
            first = entry->second;
            second = key;
        }
    }
    ASSERT_EQ(HashScriptClassKey(first), HashScriptClassKey(second));
    ScriptAssetCache* cache = ScriptAssetCache::Build(first, nullptr, nullptr);
    // Stands for a holder beside the registry's own reference. Releasing it below brings the count
    // back to the registry's share, and the cache leaves the registry.
    cache->Retain();
    EXPECT_EQ(FindScriptCache(first), cache);
    // Lookup has to compare the key text as well. Going by the hash alone would hand the second
    // class the first one's cache.
    EXPECT_EQ(FindScriptCache(second), nullptr);
    cache->Release();
    EXPECT_EQ(FindScriptCache(first), nullptr);
}

// Two threads acquire the same class's cache at the same time. They must end up with one shared
// cache and lose no reference count.
TEST(ScriptCacheRegistry, MainAndLoadingThreadsBindAtOnce)
{
    ScriptingClass* klass = Probe("StartOnly");
    ScriptingDomain* domain = scripting::GetScriptDomain();
    std::atomic<bool> go{false};
    // Each thread writes its own half, the loader 0 to 999 and the main thread 1000 to 1999, so
    // the array needs no lock. The main thread reads the loader's half after join.
    dynamic_array<ScriptAssetCache*> seen(2000, nullptr);
    std::thread loader([&] {
        // The loader attaches before it touches a script class and detaches before it ends. It
        // attaches ahead of the wait, so this work doesn't delay its start once the flag is set.
        AttachCurrentThreadToScripts(domain);
        while (!go.load())
        {
        }
        for (size_t i = 0; i < 1000; ++i)
            seen[i] = AcquireScriptCache(klass, nullptr);
        DetachCurrentThreadFromScripts();
    });
    go.store(true);
    for (size_t i = 1000; i < 2000; ++i)
        seen[i] = AcquireScriptCache(klass, nullptr);
    loader.join();
    for (ScriptAssetCache* cache : seen)
        EXPECT_EQ(cache, seen[0]);
    // 2000 acquisitions plus the registry's own reference. The number holds only if no behaviour
    // from an earlier test still holds a StartOnly cache.
    EXPECT_EQ(seen[0]->GetReferenceCount(), 2001);
    for (ScriptAssetCache* cache : seen)
        cache->Release();
    // After 2000 releases the registry's reference is the last one, so the entry is gone.
    EXPECT_EQ(FindScriptCache(GetScriptClassKey(klass)), nullptr);
}

TEST(ScriptThreadRegistry, AttachIsCountedAndAFifthThreadIsRefused)
{
    ScriptingDomain* domain = scripting::GetScriptDomain();
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    dynamic_array<std::thread> holders;
    // One thread per slot fills the registry completely, which requires that no slot is taken when
    // the test starts.
    for (int i = 0; i < kScriptThreadSlotCount; ++i)
        holders.emplace_back([&] {
            ScriptingThread* first = AttachCurrentThreadToScripts(domain);
            // Attaching again returns the same thread and raises its count, so two detaches are
            // needed before the slot is given up.
            ScriptingThread* again = AttachCurrentThreadToScripts(domain);
            // Checks in this thread must not return early, as an ASSERT would: holding would then
            // never reach the slot count and the main thread would wait forever.
            EXPECT_NE(first, nullptr);
            EXPECT_EQ(first, again);
            EXPECT_TRUE(DetachCurrentThreadFromScripts());
            // Still attached after the first of two detaches.
            EXPECT_NE(scripting::GetCurrentScriptThread(), nullptr);
            // Counted while one attachment is still held, so when the main thread sees the full
            // number, each slot is really occupied.
            ++holding;
            while (!release.load())
                std::this_thread::yield();
            EXPECT_TRUE(DetachCurrentThreadFromScripts());
            // The second detach used up the last attachment, so a third finds nothing and says so.
            EXPECT_FALSE(DetachCurrentThreadFromScripts());
        });
    while (holding.load() != kScriptThreadSlotCount)
        std::this_thread::yield();
    std::thread fifth([&] {
        LogCapture log;
        EXPECT_EQ(AttachCurrentThreadToScripts(domain), nullptr);
        // The scope gets no slot either. It reports this through CanCallScripts, which code on
        // such a thread has to ask before calling a script.
        ScriptThreadAttachScope scope;
        EXPECT_FALSE(scope.CanCallScripts());
        EXPECT_FALSE(DetachCurrentThreadFromScripts());
    });
    // The extra thread must finish before the holders are let go. Otherwise a slot could come free
    // while it is attaching, and it would succeed.
    fifth.join();
    release.store(true);
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(GetAttachedScriptThreadCount(), 0);
}

// A thread the runtime attached itself (as a thread that scripts start is)
// keeps its attachment through a scope that logs or calls scripts from it.
TEST(ScriptThreadRegistry, AScopeLeavesAThreadTheRuntimeAlreadyKnowsAttached)
{
    ScriptingDomain* domain = scripting::GetScriptDomain();
    std::thread worker([&] {
        // Attached directly with the runtime, past the registry, as the counts of zero below
        // confirm.
        ScriptingThread* own = scripting::AttachScriptThread(domain);
        ASSERT_NE(own, nullptr);
        {
            // The inner block ends the scope before the check that follows, so that check sees
            // what its destructor left behind.
            ScriptThreadAttachScope scope;
            EXPECT_TRUE(scope.CanCallScripts());
            EXPECT_EQ(GetAttachedScriptThreadCount(), 0) << "the registry holds no slot for it";
        }
        EXPECT_EQ(scripting::GetCurrentScriptThread(), own) << "still attached after the scope";
        // The worker undoes its own attachment, since neither the scope nor the registry does it.
        scripting::DetachScriptThread(own);
    });
    worker.join();
    EXPECT_EQ(GetAttachedScriptThreadCount(), 0);
}

TEST_F(ScriptBehaviours, EnabledFlagAnimationBinding)
{
    GameObject& gameObject = NewGameObject("Lamp");
    ScriptBehaviour* behaviour = AddScript(gameObject, "StartOnly");
    const ScriptBehaviourPropertyBinding& binding = GetScriptBehaviourPropertyBinding();
    EXPECT_TRUE(binding.Bind("m_Enabled", false));
    EXPECT_FALSE(binding.Bind("m_Enabled", true));
    EXPECT_FALSE(binding.Bind("m_Script", false));
    // Distance from zero decides, with the limit somewhere between 0.0005 and 0.002, so -1 enables
    // and -0.0005 disables. From the second row on, each value flips the flag, so a write that did
    // nothing would be noticed.
    const struct
    {
        float value;
        bool enabled;
    } cases[] = {{-1.0f, true}, {0.0005f, false}, {0.002f, true}, {-0.0005f, false}, {1.0f, true}, {0.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        binding.SetFloatValue(*behaviour, c.value);
        EXPECT_EQ(behaviour->GetEnabled(), c.enabled);
        // Reading gives the state, not the number written: after 0.002 it returns 1.
        EXPECT_EQ(binding.GetFloatValue(*behaviour), c.enabled ? 1.0f : 0.0f);
    }
}

// Destroying an object from a script without delay disables behaviours on it and on its direct
// children within the call itself. With a delay nothing is disabled yet.
TEST_F(ScriptBehaviours, DestroyWithoutDelayDisablesDirectChildrenOnly)
{
    for (float delay : {0.0f, 2.5f})
    {
        SCOPED_TRACE(delay);
        GameObject& root = NewGameObject("Root");
        GameObject& child = NewGameObject("Child");
        GameObject& grandchild = NewGameObject("Grandchild");
        child.GetTransformComponent()->SetParent(root.GetTransformComponent());
        grandchild.GetTransformComponent()->SetParent(child.GetTransformComponent());
        ScriptBehaviour* rootBehaviour = AddScript(root, "StartOnly");
        ScriptBehaviour* childBehaviour = AddScript(child, "StartOnly");
        ScriptBehaviour* grandchildBehaviour = AddScript(grandchild, "StartOnly");
        // The behaviours are still read after this call, even with a delay of 0, so the call may
        // disable them but must not free them yet.
        DestroyObjectFromScript(root.GetInstanceID(), delay);
        EXPECT_EQ(rootBehaviour->GetEnabled(), delay > 0.0f);
        EXPECT_EQ(childBehaviour->GetEnabled(), delay > 0.0f);
        // Two levels down the flag stays on in both cases; the disabling doesn't go through the
        // whole hierarchy.
        EXPECT_TRUE(grandchildBehaviour->GetEnabled());
    }
}

TEST_F(ScriptBehaviours, InvokeRepeatRatesAndCancelling)
{
    GameObject& gameObject = NewGameObject("Bell");
    ScriptBehaviour* behaviour = AddScript(gameObject, "Invoker");
    // Zero is the exception to the lower limit, since it means no repetition. So 0 is accepted,
    // while 0.000001, which is positive but below 0.00001, is refused like a negative rate.
    const struct
    {
        float rate;
        const char* result;
    } cases[] = {
        {0.000001f, "VelmoException|Invoke repeat rate has to be larger than 0.00001F)"},
        {-1.0f, "VelmoException|Invoke repeat rate has to be larger than 0.00001F)"},
        {0.0f, "ok"},
        {0.5f, "ok"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        // Clears what the previous row scheduled, so that IsInvoking below speaks for this row
        // alone.
        CancelAllInvokes(*behaviour);
        ScriptingInvocation invocation(scripting::GetMethodByName(Probe("Invoker"), "TryRepeat", 1));
        invocation.object = behaviour->GetScriptObject();
        invocation.arguments.AddFloat(c.rate);
        // The probe method catches the exception and returns its type and message joined by a bar,
        // or "ok", so one string covers both outcomes.
        EXPECT_EQ(scripting::ManagedStringToString(invocation.Invoke()), core_string(c.result));
        // A refused rate must leave nothing scheduled.
        EXPECT_EQ(IsInvoking(*behaviour, "Ping"), core_string(c.result) == "ok");
    }
    CancelAllInvokes(*behaviour);
    // Long delays keep both calls pending while the cancelling is checked. Cancelling by name must
    // leave the other method's call in place.
    ScheduleInvoke(*behaviour, "Ping", 100.0f, 0.0f);
    ScheduleInvoke(*behaviour, "Pong", 100.0f, 0.0f);
    CancelInvoke(*behaviour, "Ping");
    EXPECT_FALSE(IsInvoking(*behaviour, "Ping"));
    EXPECT_TRUE(IsInvoking(*behaviour, "Pong"));
    EXPECT_TRUE(IsInvokingAny(*behaviour));
    CancelAllInvokes(*behaviour);
    EXPECT_FALSE(IsInvokingAny(*behaviour));
    // Due at once: runs in the next pass, once.
    ScheduleInvoke(*behaviour, "Pong", -1.0f, 0.0f);
    Frame();
    Frame();
    EXPECT_EQ(TakeCalls(), core_string("Pong;"));
}

TEST_F(ScriptBehaviours, ScriptClassesMapToEngineClasses)
{
    // Scriptable objects map to the behaviour class too, matching how they are stored natively.
    // The probe's own "Transform" shows that the namespace counts: it is a script class, not the
    // engine's Transform. A class outside the engine's object hierarchy gives -1.
    const struct
    {
        const char* nameSpace;
        const char* name;
        ClassID expected;
    } cases[] = {
        {"VelmoProbe", "Transform", kClassScriptBehaviour},
        {"VelmoProbe", "Lifecycle", kClassScriptBehaviour},
        {"VelmoProbe", "Settings", kClassScriptBehaviour},
        {"VelmoEngine", "ScriptableObject", kClassScriptBehaviour},
        {"VelmoEngine", "Behaviour", kClassBehaviour},
        {"VelmoEngine", "Component", kClassComponent},
        {"VelmoProbe", "Calls", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptingClass* klass = FindManagedClass("", c.nameSpace, c.name);
        ASSERT_NE(klass, nullptr);
        EXPECT_EQ(GetClassIDForScriptClass(klass), c.expected);
    }
}

TEST_F(ScriptBehaviours, ScriptableObjectsByNameAndByNew)
{
    // One asset of each kind. "Lifecycle" has to be found by name and then refused for its base
    // class, which is a different error from a name that no asset has.
    ScriptAsset* behaviourScript = CreateScriptAssetForClass(Probe("Lifecycle"));
    ScriptAsset* dataScript = CreateScriptAssetForClass(Probe("Settings"));
    ASSERT_NE(behaviourScript, nullptr);
    ASSERT_NE(dataScript, nullptr);
    EXPECT_EQ(FindScriptByClassName("Lifecycle"), behaviourScript);
    EXPECT_EQ(FindScriptByClass(Probe("Settings")), dataScript);
    EXPECT_EQ(dataScript->GetFullClassName(), core_string("VelmoProbe.Settings"));
    const struct
    {
        const char* name;
        const char* result;
        const char* error;
    } cases[] = {
        {"Settings", "Settings", nullptr},
        {"Lifecycle", "null", "Instance of Lifecycle couldn't be created. The the script class needs to derive from ScriptableObject."},
        {"Nothing", "null", "Instance of Nothing couldn't be created because there is no script with that name."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Scripts", "CreateByName");
        invocation.arguments.AddString(c.name);
        EXPECT_EQ(scripting::ManagedStringToString(invocation.Invoke()), core_string(c.result));
        if (c.error != nullptr)
        {
            EXPECT_TRUE(HasMessage(log, c.error));
        }
    }
    {
        LogCapture log;
        ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Scripts", "MadeWithNew");
        // Using new isn't fatal: the object still gets its native side, and the error tells the
        // script's author to use CreateInstance.
        EXPECT_EQ(scripting::ManagedStringToString(invocation.Invoke()), core_string("bound"));
        EXPECT_TRUE(HasMessage(log, "VelmoProbe.Settings must be instantiated using the ScriptableObject.CreateInstance method instead of new Settings."));
    }
    TakeCalls();
    dynamic_array<Object*> made;
    // The scripts made these objects and returned just text, so the test has no pointers to them
    // and must search. The kind check keeps component behaviours out of the clean-up.
    FindObjectsOfClassID(kClassScriptBehaviour, made, false);
    for (Object* object : made)
        if (static_cast<ScriptBehaviour*>(object)->GetScriptKind() == kScriptKindScriptableObject)
            DestroyObjectImmediateFromScript(object, false);
    // The assets go after the objects made from them.
    DeleteObject(behaviourScript);
    DeleteObject(dataScript);
    EXPECT_EQ(FindScriptByClassName("Lifecycle"), nullptr);
}

// Both game objects carry the same class, so the difference between the counts can come only from
// the inactive one.
TEST_F(ScriptBehaviours, FindObjectsOfTypeLeavesOutInactiveOnesInSceneMode)
{
    GameObject& active = NewGameObject("Shown");
    GameObject& inactive = NewGameObject("Hidden", false);
    AddScript(active, "MainAndStart");
    AddScript(inactive, "MainAndStart");
    ScriptingObject* type = scripting::GetTypeObjectOfClass(Probe("MainAndStart"));
    // Mode 1 leaves out the inactive object and finds one; mode 0 finds both.
    for (int mode : {1, 0})
    {
        SCOPED_TRACE(mode);
        ScriptingObject* found = FindAllObjectsOfType(type, mode);
        EXPECT_EQ(scripting::GetManagedArrayLength(found), mode == 1 ? 1u : 2u);
    }
    LogCapture log;
    // A type that isn't an engine object gives null, not an empty array, so a caller has to check
    // before asking for the length.
    EXPECT_EQ(FindAllObjectsOfType(scripting::GetTypeObjectOfClass(Probe("Calls")), 1), nullptr);
    EXPECT_TRUE(HasMessage(log, "FindAllObjectsOfType: The type has to be derived from VelmoEngine.Object. Type is Calls."));
}
}

namespace
{
TEST(ScriptAssets, StoredFormKeepsTheNamesAndNeverTheText)
{
    {
        ScriptAsset* written = static_cast<ScriptAsset*>(ProduceObject(kClassScriptAsset, 0, kMemBaseObject, kCreateObjectDefault));
        ScriptAsset* read = static_cast<ScriptAsset*>(ProduceObject(kClassScriptAsset, 0, kMemBaseObject, kCreateObjectDefault));
        written->Init("class Comb {}", "Comb", "Salon.Tools", "Game.dll", true);
        written->SetExecutionOrder(-25);
        // The round trip goes through raw bytes, which are kept because the test also searches
        // them.
        std::vector<uint8_t> bytes = WriteObjectBytes(*written, kNoTransferOptions);
        ReadObjectBytes(*read, bytes, kNoTransferOptions);
        EXPECT_EQ(read->GetScriptClassName(), core_string("Comb"));
        EXPECT_EQ(read->GetNamespace(), core_string("Salon.Tools"));
        EXPECT_EQ(read->GetAssemblyName(), core_string("Game.dll"));
        EXPECT_EQ(read->GetFullClassName(), core_string("Salon.Tools.Comb"));
        EXPECT_EQ(read->GetExecutionOrder(), -25);
        EXPECT_TRUE(read->IsEditorScript());
        EXPECT_TRUE(read->GetScriptText().empty());
        const core_string text = "class Comb {}";
        // The empty text after reading isn't proof enough, since a reader could skip text that had
        // been written. Searching the bytes shows that it never got there.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()), bytes.end());
        DeleteObject(written);
        DeleteObject(read);
    }

    // The counterpart: a plain text asset does store its text, and has no class name.
    TextAsset* text = static_cast<TextAsset*>(ProduceObject(kClassTextAsset, 0, kMemBaseObject, kCreateObjectDefault));
    TextAsset* copy = static_cast<TextAsset*>(ProduceObject(kClassTextAsset, 0, kMemBaseObject, kCreateObjectDefault));
    text->SetScriptTextDefault("Shampoo, then rinse.");
    ReadObjectBytes(*copy, WriteObjectBytes(*text, kNoTransferOptions), kNoTransferOptions);
    EXPECT_EQ(copy->GetScriptText(), core_string("Shampoo, then rinse."));
    EXPECT_TRUE(copy->GetScriptClassName().empty());
    DeleteObject(text);
    DeleteObject(copy);
}

TEST_F(ScriptBehaviours, TheHostRunsMethodsRecordedForTheFirstSceneLoad)
{
    const InitializeOnLoadScriptHost* host = GetInitializeOnLoadScriptHost();
    ASSERT_NE(host, nullptr);
    // The host hands out classes and methods as untyped handles. Unknown names give null instead
    // of an error, so a caller can drop a recorded method that no longer exists.
    void* klass = host->findClass("ScriptHostProbe.dll", "VelmoProbe", "Scripts");
    ASSERT_NE(klass, nullptr);
    EXPECT_EQ(host->findClass("ScriptHostProbe.dll", "VelmoProbe", "NoSuchClass"), nullptr);
    EXPECT_EQ(host->findMethod(klass, "NoSuchMethod"), nullptr);
    void* method = host->findMethod(klass, "MarkLoaded");
    ASSERT_NE(method, nullptr);
    // invokeStatic takes no arguments for the method, so the parameter count is how a caller picks
    // out those it can run.
    EXPECT_EQ(host->getParameterCount(method), 0);
    void* withParameter = host->findMethod(klass, "CreateByName");
    ASSERT_NE(withParameter, nullptr);
    EXPECT_EQ(host->getParameterCount(withParameter), 1) << "skipped when listed";
    host->invokeStatic(method);
    EXPECT_EQ(TakeCalls(), core_string("Loaded;"));
}

TEST(ScriptAssets, FullClassNameWithAndWithoutNamespace)
{
    // The dot comes with the namespace: without one, the name stands alone and has no leading dot.
    const struct
    {
        const char* nameSpace;
        const char* name;
        const char* full;
    } cases[] = {{"", "Comb", "Comb"}, {"Salon", "Comb", "Salon.Comb"}, {"Salon.Tools", "Dryer", "Salon.Tools.Dryer"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.full);
        ScriptAsset* script = static_cast<ScriptAsset*>(ProduceObject(kClassScriptAsset, 0, kMemBaseObject, kCreateObjectDefault));
        script->Init("", c.name, c.nameSpace, "Game.dll", false);
        EXPECT_EQ(script->GetFullClassName(), core_string(c.full));
        DeleteObject(script);
    }
}
}

namespace
{
TEST(ScriptAssetCacheTexts, KindTexts)
{
    // Empty text means there is nothing to report, which holds for the two usable kinds and also
    // for a number outside the set, such as -8. An empty class name is shown as 'Unknown'.
    const struct
    {
        int kind;
        const char* name;
        const char* text;
    } cases[] = {
        {kScriptKindBehaviour, "Comb", ""},
        {kScriptKindScriptableObject, "Comb", ""},
        {kScriptKindNotInitialized, "Comb", "The class named 'Comb' is not yet initialized!"},
        {kScriptKindWrongBase, "Comb", "The class named 'Comb' is not derived from ScriptBehaviour or ScriptableObject!"},
        {kScriptKindNotFound, "", "The class named 'Unknown' does not exist!"},
        {kScriptKindAbstract, "Comb", "The class named 'Comb' is abstract. The script class can't be abstract!"},
        {kScriptKindInterface, "Comb", "The class named 'Comb' is an interface. The script can't be an interface!"},
        {kScriptKindGeneric, "Comb", "The class named 'Comb' is generic. Generic ScriptBehaviours are not supported!"},
        {kScriptKindNoClass, "Comb", "The referenced script on this Behaviour is missing!"},
        {-8, "Comb", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(GetScriptKindErrorText(c.kind, c.name), core_string(c.text));
    }
    // A null class still has a key of its own, so code that works with keys needs no special case
    // for it.
    EXPECT_EQ(GetScriptClassKey(nullptr), core_string("ClassNotFound"));
}
}

namespace
{
TEST_F(ScriptBehaviours, UnloadingDisablesScriptableObjectsOnly)
{
    // Both assets are made before their objects. Binding by class then finds them, and disabling
    // works through the script asset.
    ScriptAsset* dataScript = CreateScriptAssetForClass(Probe("Settings"));
    ScriptAsset* behaviourScript = CreateScriptAssetForClass(Probe("Lifecycle"));
    ScriptingObject* made = CreateScriptableObjectByName("Settings");
    ASSERT_NE(made, nullptr);
    ScriptBehaviour* data = static_cast<ScriptBehaviour*>(GetCachedPtrFromScriptingObject(made));
    GameObject& gameObject = NewGameObject("Cape");
    ScriptBehaviour* behaviour = AddScript(gameObject, "Lifecycle");
    ASSERT_EQ(behaviour->GetScriptID(), behaviourScript->GetInstanceID());
    TakeCalls();
    EXPECT_TRUE(data->DisableScriptableObject());
    EXPECT_EQ(TakeCalls(), core_string("SO.OnDisable;"));
    // True comes back for a component behaviour as well, though nothing is called on it. The
    // result therefore doesn't tell whether an OnDisable was sent.
    EXPECT_TRUE(behaviour->DisableScriptableObject());
    EXPECT_EQ(TakeCalls(), core_string(""));
    DestroyObjectImmediateFromScript(data, false);
    // Drops the calls of the destruction, which this test doesn't examine.
    TakeCalls();
    DestroyObjectChecked(behaviour);
    DeleteObject(dataScript);
    DeleteObject(behaviourScript);
}
}

namespace
{
TEST_F(ScriptBehaviours, TheUnusedAssetCollectionDisablesAScriptableObjectThenDestroysIt)
{
    // What the collection calls for each script behaviour it is about to
    // delete. Without a script asset there is nothing to disable through.
    const struct
    {
        bool withScriptAsset;
        const char* calls;
    } cases[] = {{true, "SO.OnDisable;SO.OnDestroy;"}, {false, "SO.OnDestroy;"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.withScriptAsset);
        ScriptAsset* dataScript = c.withScriptAsset ? CreateScriptAssetForClass(Probe("Settings")) : nullptr;
        ScriptingObject* made = CreateScriptableObjectFromType(scripting::GetTypeObjectOfClass(Probe("Settings")), true);
        ASSERT_NE(made, nullptr);
        ScriptBehaviour* data = static_cast<ScriptBehaviour*>(GetCachedPtrFromScriptingObject(made));
        // In the second row this expects null, so an asset for the same class left over from
        // another test would break it.
        ASSERT_EQ(data->GetScriptAsset(), dataScript);
        EXPECT_EQ(TakeCalls(), core_string("SO.Awake;SO.OnEnable;"));
        // Sends the script its last calls but doesn't free the object, which is used again below
        // and deleted at the end of the loop.
        GetScriptUnusedAssetServices().NotifyScriptBehaviourDestroyed(*data);
        EXPECT_EQ(TakeCalls(), core_string(c.calls));
        {
            // The behaviour counts as being destroyed: a second destruction is refused.
            LogCapture log;
            // The notification already marked the behaviour. This second attempt logs the refusal
            // once and must not repeat OnDisable or OnDestroy.
            data->WillDestroyComponent();
            EXPECT_EQ(TakeCalls(), core_string(""));
            EXPECT_EQ(1u, log.CountMessage("DestroyImmediate should not be called on the same game object when destroying a ScriptBehaviour"));
        }
        DeleteObject(data);
        if (dataScript != nullptr)
            DeleteObject(dataScript);
    }
}
}

TEST_F(ScriptBehaviours, ScriptsSetAndReadAFiltersSharedMesh)
{
    GameObject& gameObject = NewGameObject("Shown");
    AddComponentsByName(&gameObject, "MeshFilter", "MeshRenderer", nullptr);
    MeshFilter* filter = nullptr;
    MeshRenderer* renderer = nullptr;
    // Goes through the components by index and keeps the first of each type, so the order in which
    // they were added doesn't matter.
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        filter = filter != nullptr ? filter : ObjectCast<MeshFilter>(gameObject.GetComponentPtrAtIndex(i));
        renderer = renderer != nullptr ? renderer : ObjectCast<MeshRenderer>(gameObject.GetComponentPtrAtIndex(i));
    }
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(renderer, nullptr);
    Object* mesh = ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault);

    // Calls a static probe method with the filter's wrapper and either the mesh's wrapper or a
    // managed null. The returned word says what the script read back.
    auto call = [&](const char* method, Object* value) {
        ScriptingInvocation invocation("ScriptHostProbe.dll", "VelmoProbe", "Meshes", method);
        invocation.arguments.AddObject(GetManagedWrapper(filter));
        invocation.arguments.AddObject(value != nullptr ? GetManagedWrapper(value) : nullptr);
        return scripting::ManagedStringToString(invocation.Invoke());
    };
    EXPECT_EQ(call("SetAndReadSharedMesh", mesh), core_string("same"));
    EXPECT_EQ(filter->GetSharedMeshID(), mesh->GetInstanceID());
    // The renderer has the mesh straight after the call, with no frame run in between, so the
    // filter passes it on while the setter runs.
    EXPECT_EQ(renderer->GetCachedMesh(), mesh) << "the filter hands the mesh on";
    EXPECT_EQ(call("SetAndReadSharedMesh", nullptr), core_string("cleared"));
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    // The mesh was cleared just before, so the check below can't succeed on a value left from the
    // first call.
    call("SetMesh", mesh);
    EXPECT_EQ(filter->GetSharedMeshID(), mesh->GetInstanceID());
    // The test produced the mesh itself and deletes it itself; it isn't part of the game object.
    DestroySingleObject(mesh);
}
