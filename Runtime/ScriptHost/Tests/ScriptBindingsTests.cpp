// The core script API bodies called from script code on live engine objects,
// on the runtime this binary shares (ScriptHostTests.cpp starts it).
#include <csignal>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/ScriptHost/Tests/ScriptHostTestSupport.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"

namespace
{
// Checks the engine bodies behind the script API by two routes. Most tests call a method of the
// probe class "Bindings", hand it engine objects as their managed wrappers and compare the one
// text it returns, in which '|' separates the findings. The others resolve an internal call by its
// name and run the native body directly. The runtime, the tag manager slot, the log forwarding
// switch, the host service table and the temporary texture pool outlive a single test, so whatever
// a test installs there it also takes out again.
class ScriptBindings : public ScriptSceneTest
{
protected:
    void SetUp() override
    {
        ScriptSceneTest::SetUp();
        // A manager that is already registered is used as it stands. Only one made here is stored
        // in m_Tags, so TearDown can tell by that pointer whether there is anything to remove.
        if (GetTagManager() == nullptr)
        {
            m_Tags = ProduceObject(kClassTagManager, 0, kMemManager, kCreateObjectDefault);
            // The reset comes before the registration, so code that fetches the manager from the
            // context does not get one without its defaults.
            m_Tags->ResetToDefaults();
            SetManagerInContext(kTagManagerSlot, m_Tags);
        }
    }
    void TearDown() override
    {
        // The base class tears its scene down while the tag manager is still registered, so
        // whatever runs in that step can still look tags up.
        ScriptSceneTest::TearDown();
        if (m_Tags != nullptr)
        {
            // Clearing the slot first keeps the context from holding a pointer to a deleted
            // manager.
            SetManagerInContext(kTagManagerSlot, nullptr);
            DeleteObject(m_Tags);
        }
    }

    static ScriptingInvocation Call(const char* method)
    {
        return ScriptingInvocation("ScriptHostProbe.dll", "VelmoProbe", "Bindings", method);
    }
    // Expects that no exception leaves the script method: the probes catch failures themselves and
    // return them as text, which is why exception names appear in the expected strings. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    static core_string Text(ScriptingInvocation& invocation)
    {
        ScriptingObject* result = invocation.Invoke();
        EXPECT_EQ(invocation.exception, nullptr);
        return scripting::ManagedStringToString(result);
    }
    static core_string TextOf(const char* method, ScriptingObject* argument)
    {
        ScriptingInvocation invocation = Call(method);
        invocation.arguments.AddObject(argument);
        return Text(invocation);
    }

    // Non-null only while this fixture owns the manager. Google Test builds a new fixture object
    // for each test, so it starts out null every time.
    Object* m_Tags = nullptr;
};

TEST_F(ScriptBindings, InstantiateNamesTheCloneAndDestroyKillsItsProxy)
{
    GameObject& source = NewGameObject("Comb");
    // The text begins with the clone's name, the source name plus "(Clone)"; the three flags
    // behind it are worked out on the script side.
    EXPECT_EQ(TextOf("CloneName", GetManagedWrapper(&source)), core_string("Comb(Clone)|True|True|True"));
}

TEST_F(ScriptBindings, EngineFailuresRaiseTheirMessages)
{
    GameObject& gameObject = NewGameObject("Brush");
    // Produced on its own, without a game object, to reach the "not attached" failure. No scene
    // object owns it, so it is deleted by hand after its last use.
    Object* detached = ProduceObject(kClassTransform, 0, kMemBaseObject, kCreateObjectDefault);
    EXPECT_EQ(TextOf("TransformOf", GetManagedWrapper(detached)),
              core_string("VelmoException: The component is not attached to any game object!"));
    DeleteObject(detached);

    // Setting the number directly goes around the lookup by name, which would refuse an unknown
    // tag. That leaves the object with a number the tag manager has no name for.
    gameObject.SetTag(12345);
    EXPECT_EQ(TextOf("GetTag", GetManagedWrapper(&gameObject)), core_string("VelmoException: GameObject has undefined tag!"));

    struct Case
    {
        const char* tag;
        const char* expected;
    };
    // Each expected text has two halves, one for each of two attempts with the same tag name. A
    // null name raises a different exception type than an undefined one, and "none" stands for no
    // exception.
    const Case cases[] = {
        {nullptr, "NullReferenceException: Tag: tag name is null.|NullReferenceException: Tag: tag name is null."},
        {"Hairdryer", "VelmoException: Tag: Hairdryer is not defined.|VelmoException: Tag: Hairdryer is not defined."},
        {"Finish", "none|none"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        ScriptingInvocation invocation = Call("SetTag");
        invocation.arguments.AddObject(GetManagedWrapper(&gameObject));
        // The null row has to arrive as a null reference, not as an empty string, to reach the
        // null check.
        invocation.arguments.AddObject(c.tag != nullptr ? scripting::NewManagedString(c.tag) : nullptr);
        EXPECT_EQ(Text(invocation), core_string(c.expected));
    }
    // Depends on the order of the rows: "Finish" is the last one and the only one accepted, so it
    // is the tag left on the object.
    EXPECT_EQ(TextOf("GetTag", GetManagedWrapper(&gameObject)), core_string("Finish"));
}

TEST_F(ScriptBindings, ALayerOutOfRangeIsLoggedAndTheOldOneKept)
{
    GameObject& gameObject = NewGameObject("Mirror");
    // Pairs of the requested layer and the layer read back. The rows share one game object, so
    // their order matters: 4 is accepted first, 32 and -1 then leave 4 in place, and 31 is
    // accepted as the top of the range.
    const int layers[][2] = {{4, 4}, {32, 4}, {-1, 4}, {31, 31}};
    for (const auto& layer : layers)
    {
        SCOPED_TRACE(layer[0]);
        // A new capture for each row keeps the message of a refused layer from counting for the
        // next row.
        LogCapture log;
        ScriptingInvocation invocation = Call("SetLayer");
        invocation.arguments.AddObject(GetManagedWrapper(&gameObject));
        invocation.arguments.AddInt(layer[0]);
        EXPECT_EQ(invocation.InvokeInt(), layer[1]);
        // The message is due exactly when the layer read back differs from the requested one: {32,
        // 4} logs it, {31, 31} does not.
        EXPECT_EQ(HasMessage(log, "A game object can only be in one layer. The layer needs to be in the range [0...31]"),
                  layer[0] != layer[1]);
    }
}

TEST_F(ScriptBindings, GenericFastPathWritesTheResultSlot)
{
    GameObject& gameObject = NewGameObject("Chair");
    // The same object is asked twice, before and after it gets a "Marker" script. Only the last
    // finding may change; a missing component is not an exception.
    EXPECT_EQ(TextOf("FastPath", GetManagedWrapper(&gameObject)), core_string("True|True|none|no mark"));
    AddScript(gameObject, "Marker");
    EXPECT_EQ(TextOf("FastPath", GetManagedWrapper(&gameObject)), core_string("True|True|none|mark"));

    // A dead component: null in the slot, then the empty null reference.
    GameObject& doomed = NewGameObject("Doomed");
    ScriptingObject* transform = GetManagedWrapper(doomed.GetTransformComponent());
    // The handle keeps the collector from freeing the wrapper between the destruction of its
    // component and the script call. It is released only after that call.
    ScriptingGCHandle keep = scripting::NewGCHandle(transform);
    DestroyGameObjectHierarchy(doomed);
    // The message after the colon is empty here, unlike the full sentence expected for null
    // component types in GameObjectsMadeFromScript.
    EXPECT_EQ(TextOf("DeadFastPath", transform), core_string("NullReferenceException: "));
    scripting::FreeGCHandle(keep);
}

TEST_F(ScriptBindings, GameObjectsMadeFromScript)
{
    ScriptingInvocation named = Call("NewGameObject");
    named.arguments.AddString("Towel");
    EXPECT_EQ(Text(named), core_string("Towel|True|True"));
    ScriptingInvocation unnamed = Call("NewGameObject");
    // A null name is accepted and gives the default name, where a null tag name raises an
    // exception.
    unnamed.arguments.AddObject(nullptr);
    EXPECT_EQ(Text(unnamed), core_string("New Game Object|True|True"));
    ScriptingInvocation typeless = Call("NullComponentTypes");
    EXPECT_EQ(Text(typeless), core_string("NullReferenceException: Object reference not set to an instance of an object"));
}

TEST_F(ScriptBindings, ActivityOfSelfAndHierarchy)
{
    GameObject& parent = NewGameObject("Shelf", false);
    GameObject& child = NewGameObject("Bottle", true, &parent);
    // The child is active itself, yet its inactive parent makes it inactive in the hierarchy, so
    // the first finding differs from the rest.
    EXPECT_EQ(TextOf("Activity", GetManagedWrapper(&child)), core_string("True|False|False"));
    EXPECT_EQ(TextOf("Activity", GetManagedWrapper(&parent)), core_string("False|False|False"));
}

TEST_F(ScriptBindings, CoroutineAndInvokeChecks)
{
    GameObject& inactive = NewGameObject("Sleeping", false);
    ScriptBehaviour* sleeping = AddScript(inactive, "BindingsBehaviour");
    {
        LogCapture log;
        // Starting a coroutine on an inactive object does not raise: the script sees no exception
        // and a null result, and the reason goes to the log.
        EXPECT_EQ(TextOf("StartOnInactive", sleeping->GetScriptObject()), core_string("none|null"));
        EXPECT_TRUE(HasMessage(log, "Coroutine couldn't be started because the the game object 'Sleeping' is inactive!"));
    }
    GameObject& active = NewGameObject("Awake");
    ScriptBehaviour* awake = AddScript(active, "BindingsBehaviour");
    EXPECT_EQ(TextOf("CoroutineMisuse", awake->GetScriptObject()),
              core_string("NullReferenceException: (null)|NullReferenceException: (null)|NullReferenceException: (null)"));

    struct Case
    {
        float rate;
        const char* expected;
    };
    // Zero is accepted although it lies below the limit, so the check concerns positive rates
    // only. The limit is exclusive: 0.00001 itself is refused, just like the smaller 0.000001.
    const Case cases[] = {
        {0.0f, "none|True"},
        {0.00001f, "VelmoException: Invoke repeat rate has to be larger than 0.00001F)|False"},
        {0.000001f, "VelmoException: Invoke repeat rate has to be larger than 0.00001F)|False"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        // A new owner for each row, so a call left pending by the accepted first row cannot affect
        // the answers of the refused ones.
        GameObject& owner = NewGameObject("Invoker");
        ScriptingInvocation invocation = Call("InvokeRepeating");
        invocation.arguments.AddObject(AddScript(owner, "BindingsBehaviour")->GetScriptObject());
        invocation.arguments.AddFloat(c.rate);
        EXPECT_EQ(Text(invocation), core_string(c.expected));
    }
}

TEST_F(ScriptBindings, AnyNonZeroBooleanByteIsTrue)
{
    GameObject& gameObject = NewGameObject("Lamp");
    ScriptBehaviour* behaviour = AddScript(gameObject, "BindingsBehaviour");
    // 2 and 0x80 have their lowest bit clear, so code that looked at that bit alone, or compared
    // with 1, would take them for false.
    for (int raw : {0, 1, 2, 0x80, 0xff})
    {
        SCOPED_TRACE(raw);
        ScriptingInvocation invocation = Call("EnableWithByte");
        invocation.arguments.AddObject(behaviour->GetScriptObject());
        invocation.arguments.AddInt(raw);
        ScriptingObject* result = invocation.Invoke();
        ASSERT_NE(result, nullptr);
        // Both sides are compared as zero or non-zero: first what the script reads back, then the
        // state the engine object holds.
        EXPECT_EQ(*static_cast<uint8_t*>(scripting::UnboxValue(result)) != 0, raw != 0);
        EXPECT_EQ(behaviour->GetEnabled(), raw != 0);
    }
}

TEST_F(ScriptBindings, ScriptLogTypesMapToEngineModes)
{
    GameObject& context = NewGameObject("Context");
    // Pairs of a script log type and the engine mode expected for it. The values 7 and -1, outside
    // the run from 0 to 4, get the same mode as 1.
    const int table[][2] = {{0, 0x4100}, {1, 0x204000}, {2, 0x4200}, {3, 0x4400}, {4, 0x24000}, {7, 0x204000}, {-1, 0x204000}};
    for (const auto& row : table)
    {
        SCOPED_TRACE(row[0]);
        // The mapping is checked directly before the whole path from the script, so a failure
        // shows which of the two is wrong.
        EXPECT_EQ(ScriptLogTypeToLogMode(row[0]), row[1]);
        LogCapture log;
        ScriptingInvocation invocation = Call("LogWithType");
        invocation.arguments.AddInt(row[0]);
        invocation.arguments.AddObject(GetManagedWrapper(&context));
        invocation.Invoke();
        ASSERT_EQ(log.GetCount(), 1u);
        EXPECT_EQ(log.GetEntries()[0].mode, row[1]);
        EXPECT_EQ(log.GetEntries()[0].instanceID, context.GetInstanceID());
    }
}

// Messages from a worker thread reach only the any-thread handlers; a handler
// that logs is not called again for its own message.
TEST_F(ScriptBindings, LogForwarderAttachesWorkersAndDoesNotRecurse)
{
    ScriptingInvocation listen = Call("Listen");
    listen.Invoke();
    EXPECT_TRUE(IsScriptLogCallbackDefined());
    ScriptingInvocation heard = Call("Heard");
    // Reading the record also empties it. This first result is dropped so that earlier messages do
    // not show up in the later comparisons.
    Text(heard);

    LogString("from main");
    std::thread worker([] { WarningString("from worker"); });
    // The join makes sure the worker has finished logging before the record is read. Its warning
    // appears once, under "any", while the message from the main thread appears under both
    // handlers.
    worker.join();
    EXPECT_EQ(Text(heard), core_string("main:from main|any:from main:3|any:from worker:2"));
    SetScriptLogCallbackDefined(false);
    LogString("after removal");
    EXPECT_EQ(Text(heard), core_string(""));
    SetScriptLogCallbackDefined(true);
    // Switching the forwarding on twice must not deliver a message twice.
    SetScriptLogCallbackDefined(true);
    LogString("twice defined");
    EXPECT_EQ(Text(heard), core_string("main:twice defined|any:twice defined:3"));
    // The runtime is shared with the other tests, so the handlers must not stay connected to their
    // log output.
    SetScriptLogCallbackDefined(false);
}

// Death tests match their pattern against the standard error output of the child process only, so
// console output has to be sent there.
bool PrintToStandardError(int, const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);
    return true;
}

// In a process of its own: the chain is logged, then the process stops.
TEST_F(ScriptBindings, UnhandledMainThreadExceptionLogsItsChainAndStops)
{
    // This style runs the test binary anew for the child. A bare fork would copy only the calling
    // thread, and the runtime could lack threads it relies on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook is set inside the statement, so only the child gets it. The exit with 0 is reached
    // only if the invocation returns, and then the expected SIGABRT is missing and the test fails.
    // The pattern wants the outer exception before the inner one.
    EXPECT_EXIT(
        {
            SetConsoleOutputHook(&PrintToStandardError);
            ScriptingInvocation invocation = Call("RaiseUnhandled");
            invocation.Invoke();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "Unhandled Exception: System.InvalidOperationException: outer comb.*Inner Exception: System.ArgumentException: inner comb");
}
}

namespace
{
// A preference store that refuses integers and keeps one text.
core_string g_StoredText;
bool RefuseInt(const char*, int) { return false; }
// Holds one text, whatever the key. Joining key and value with '=' lets a single comparison cover
// both.
bool KeepText(const char* key, const char* value)
{
    g_StoredText = core_string(key) + "=" + value;
    return true;
}
core_string ReadText(const char* key, const char* defaultValue)
{
    return core_string(key).empty() ? core_string(defaultValue) : g_StoredText;
}
// A global, because the service table takes plain function pointers, which cannot carry state of
// their own.
int g_FrameRate = 0;
void NoteFrameRate(int rate) { g_FrameRate = rate; }

// The cast checks nothing, so the function type a caller names must match the parameters and
// result of the resolved body. A name that does not resolve is reported with its signature.
template<class Function>
Function Body(const char* signature)
{
    const void* body = scripting::ResolveInternalCall(signature);
    EXPECT_NE(body, nullptr) << signature;
    return reinterpret_cast<Function>(body);
}

TEST(ScriptApplicationBindings, PreferenceAndHostBodiesAnswerWhatTheHostAnswers)
{
    // Zeroed first, so services that are not set below are null. The checks without a getter rely
    // on that.
    ScriptPlatformServices services = {};
    services.prefsSetInt = &RefuseInt;
    services.prefsSetString = &KeepText;
    services.prefsGetString = &ReadText;
    services.frameRateChanged = &NoteFrameRate;
    SetScriptPlatformServices(&services);

    auto setInt = Body<ScriptingBool (*)(ScriptingObject*, int32_t)>("VelmoEngine.PlayerPrefs::TrySetInt(System.String,System.Int32)");
    auto setString = Body<ScriptingBool (*)(ScriptingObject*, ScriptingObject*)>("VelmoEngine.PlayerPrefs::TrySetSetString(System.String,System.String)");
    auto getString = Body<ScriptingObject* (*)(ScriptingObject*, ScriptingObject*)>("VelmoEngine.PlayerPrefs::GetString(System.String,System.String)");
    auto getInt = Body<int32_t (*)(ScriptingObject*, int32_t)>("VelmoEngine.PlayerPrefs::GetInt(System.String,System.Int32)");
    auto frameRate = Body<void (*)(int32_t)>("VelmoEngine.Application::set_targetFrameRate(System.Int32)");
    auto deviceType = Body<int32_t (*)()>("VelmoEngine.SystemInfo::get_deviceType()");
    auto deviceName = Body<ScriptingObject* (*)()>("VelmoEngine.SystemInfo::get_deviceName()");

    EXPECT_EQ(setInt(scripting::NewManagedString("visits"), 3), 0) << "the store's refusal reaches the script";
    // KeepText receives an empty key and an empty value instead of null pointers, and joins them
    // to "=".
    EXPECT_EQ(setString(nullptr, nullptr), 1);
    EXPECT_EQ(g_StoredText, core_string("=")) << "null key and text read as empty";
    EXPECT_EQ(scripting::ManagedStringToString(getString(scripting::NewManagedString(""), scripting::NewManagedString("fallback"))),
              core_string("fallback"));
    EXPECT_EQ(getInt(scripting::NewManagedString("visits"), 7), 7) << "no getter installed: the default";
    frameRate(30);
    EXPECT_EQ(g_FrameRate, 30);
    EXPECT_EQ(deviceType(), 1);
    EXPECT_EQ(scripting::ManagedStringToString(deviceName()), core_string("")) << "no host answer: empty";
    // Uninstalled while the local table still exists, so later code does not get its answers from
    // it.
    SetScriptPlatformServices(nullptr);
}
}

namespace
{
// Takes a function type where Body takes a pointer type, and is used with names that have no
// parameter list.
template<class F>
F* RenderingBody(const char* name)
{
    const void* body = scripting::ResolveInternalCall(name);
    EXPECT_NE(body, nullptr) << name;
    return reinterpret_cast<F*>(const_cast<void*>(body));
}
} // namespace

TEST_F(ScriptBindings, SharedMaterialReplacesOnlyTheFirstSlot)
{
    auto* setShared = RenderingBody<void(ScriptingObject*, ScriptingObject*)>("VelmoEngine.Renderer::set_sharedMaterial");
    GameObject& gameObject = NewGameObject("Chair");
    Renderer* renderer = static_cast<Renderer*>(AddComponentByClassName(gameObject, "MeshRenderer"));
    ASSERT_NE(renderer, nullptr);
    renderer->SetMaterialCount(0);
    setShared(GetManagedWrapper(renderer), nullptr);
    ASSERT_EQ(renderer->GetMaterialCount(), 1) << "an empty list gets one empty slot";
    EXPECT_EQ(renderer->GetMaterial(0), InstanceID(0));

    Material* materials[4];
    for (Material*& material : materials)
        material = Material::CreateMaterialObject(kAwakeCreated, kMemMaterial);
    renderer->SetMaterialCount(3);
    for (int i = 0; i < 3; ++i)
        renderer->SetMaterialInstanceIDAt(i, materials[i]->GetInstanceID());
    // Four materials, three slots: slots {0, 1, 2} become {3, 1, 2}, so the setter neither
    // shortens the list nor touches the other slots.
    setShared(GetManagedWrapper(renderer), GetManagedWrapper(materials[3]));
    ASSERT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterial(0), materials[3]->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterial(1), materials[1]->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterial(2), materials[2]->GetInstanceID());
    for (Material* material : materials)
        DestroySingleObject(material);
}

TEST_F(ScriptBindings, MainCameraIsTheFirstEnabledTaggedCamera)
{
    auto* getMain = RenderingBody<ScriptingObject*()>("VelmoEngine.Camera::get_main");
    GameObject& untagged = NewGameObject("Side");
    ASSERT_NE(AddComponentByClassName(untagged, "Camera"), nullptr);
    EXPECT_EQ(getMain(), nullptr) << "other cameras do not count";

    GameObject& tagged = NewGameObject("Eye");
    // The tag is all that sets this camera apart from the one on "Side", which gave null.
    tagged.SetTag(5);
    Behaviour* camera = static_cast<Behaviour*>(AddComponentByClassName(tagged, "Camera"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(getMain(), GetManagedWrapper(camera));
    camera->SetEnabled(false);
    EXPECT_EQ(getMain(), nullptr) << "a disabled camera is not the main one";
}

TEST_F(ScriptBindings, SpriteMinimumSizeIsTheSumOfOppositeBorders)
{
    auto* minSize = RenderingBody<void(ScriptingObject*, Vector2f*)>("VelmoEngine.Sprites.DataUtility::Internal_GetMinSize");
    auto* border = RenderingBody<void(ScriptingObject*, Vector4f*)>("VelmoEngine.Sprite::INTERNAL_get_border");
    Sprite* sprite = static_cast<Sprite*>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(sprite, nullptr);
    // With left 2, bottom 3, right 4 and top 5, the width is 2 + 4 = 6 and the height 3 + 5 = 8.
    // Four different values make a mixed-up pair visible.
    sprite->SetBorder(Vector4f(2.0f, 3.0f, 4.0f, 5.0f));
    Vector2f size(0.0f, 0.0f);
    minSize(GetManagedWrapper(sprite), &size);
    EXPECT_EQ(size, Vector2f(6.0f, 8.0f));
    Vector4f read(0.0f, 0.0f, 0.0f, 0.0f);
    border(GetManagedWrapper(sprite), &read);
    EXPECT_EQ(read, Vector4f(2.0f, 3.0f, 4.0f, 5.0f)) << "left, bottom, right, top";
    DestroySingleObject(sprite);
}

TEST_F(ScriptBindings, TemporaryRenderTexturesTakeTheDefaultsAndDepthBits)
{
    auto* getTemporary = RenderingBody<ScriptingObject*(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(
        "VelmoEngine.RenderTexture::GetTemporary");
    auto* release = RenderingBody<void(ScriptingObject*)>("VelmoEngine.RenderTexture::ReleaseTemporary");
    // A pool that already exists is used and left alone; only one created here is destroyed at the
    // end.
    const bool ownPool = GetTempRenderTextureManagerPtr() == nullptr;
    if (ownPool)
        CreateTempRenderTextureManager();
    struct Case
    {
        // Requested depth bits and the depth format expected for them: zero and negative requests
        // give format 0, 16 bits give 1 and 24 bits give 2.
        int depthBits, depthFormat;
    } cases[] = {{0, 0}, {-5, 0}, {16, 1}, {24, 2}};
    for (const Case& c : cases)
    {
        ScriptingObject* wrapper = getTemporary(256, 256, c.depthBits, 7, 0, 1);
        RenderTexture* texture = ObjectCast<RenderTexture>(GetCachedPtrFromScriptingObject(wrapper));
        ASSERT_NE(texture, nullptr) << c.depthBits;
        EXPECT_EQ(texture->GetWidth(), 256);
        EXPECT_EQ(texture->GetColorFormat(), 7);
        EXPECT_EQ(texture->GetAntiAliasing(), 1);
        EXPECT_EQ(texture->GetDepthFormat(), c.depthFormat) << c.depthBits;
        // Given back in each round, before the pool may go. The rounds differ only in depth, so a
        // texture handed out again with the wrong depth would fail the format check.
        release(wrapper);
    }
    if (ownPool)
        DestroyTempRenderTextureManager();
}
