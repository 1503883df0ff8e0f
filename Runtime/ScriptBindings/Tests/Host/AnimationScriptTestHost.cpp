// Runs the animation classes' script-side tests inside the embedded runtime:
//   AnimationScriptTestHost <assembly folder> <test assembly>
// The engine's own bodies are registered; the calls whose arguments the tests
// check are wrapped by recorders that note what arrived and then run the
// engine's body. The animator's play, cross-fade and trigger calls have no
// working body yet (no animator component exists), so their recorders only
// note; its other calls keep the engine's bodies. VelmoEngineTests.AnimationNative
// reaches what scripts cannot.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The notes gathered since the last TakeCalls, in call order and joined by "|". Two calls read as
// "GetStateCount=2|GetStateAtIndex(0)".
std::string g_Calls;
// The clips MakeAnimation made, by the animation's instance ID.
std::map<InstanceID, std::vector<InstanceID>> g_ClipsOf;
// Counts to answer instead of the engine's, used up from the front, one for each GetStateCount
// call.
std::deque<int32_t> g_ScriptedCounts;
// Points at the capture on RunTests' stack, so it is set only while the test assembly runs.
// Native_TakeErrors uses it without a null check.
LogCapture* g_Log = nullptr;

// Declared apart from the definition to carry the format attribute, which lets the compiler check
// each caller's arguments against its format string.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...)
{
    // A note longer than 255 characters is cut; vsnprintf still ends it with a zero.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The separator goes in only between notes, so the text never starts with one.
    if (!g_Calls.empty())
        g_Calls += "|";
    g_Calls += line;
}

// The raw bits of a float, copied with memcpy because reading it through a cast pointer would
// break the aliasing rules. For example 1.0f gives 3F800000.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The engine's bodies behind the recorded names, taken before the recorders
// replace them.
struct EngineBodies
{
    // These signatures must match the registered bodies exactly: TakeEngineBody casts a plain
    // address to them, and nothing checks the result.
    ScriptingBool (*play)(ScriptingObject*, ManagedStringArg, int32_t);
    void (*crossFade)(ScriptingObject*, ManagedStringArg, float, int32_t);
    ScriptingObject* (*crossFadeQueued)(ScriptingObject*, ManagedStringArg, float, int32_t, int32_t);
    ScriptingObject* (*playQueued)(ScriptingObject*, ManagedStringArg, int32_t, int32_t);
    int32_t (*getStateCount)(ScriptingObject*);
    ScriptingObject* (*getStateAtIndex)(ScriptingObject*, int32_t);
    void (*addMixingTransform)(ScriptingObject*, ScriptingObject*, ScriptingBool);
};
EngineBodies g_Engine = {};

// Looks up the body currently registered under the name. Called after the recorders are
// registered, it would find the recorder itself, which would then call itself without end.
template<class Function>
void TakeEngineBody(Function& body, const char* name)
{
    body = reinterpret_cast<Function>(scripting::ResolveInternalCall(name));
}

// The note is written before the engine's body runs, so any recorded call made from inside that
// body would appear after it. The other recorders that forward keep this order too, except
// GetStateCount, which needs the result first.
ScriptingBool Record_Play(ScriptingObject* self, ManagedStringArg name, int32_t mode)
{
    Note("Play(%s, %d)", name.ToString().c_str(), mode);
    return g_Engine.play(self, name, mode);
}

// %g drops trailing zeros, so a fade length of 0.3f is noted as 0.3 and 1.0f as 1; expected texts
// in the tests have to use that form.
void Record_CrossFade(ScriptingObject* self, ManagedStringArg name, float fadeLength, int32_t mode)
{
    Note("CrossFade(%s, %g, %d)", name.ToString().c_str(), fadeLength, mode);
    g_Engine.crossFade(self, name, fadeLength, mode);
}

// The queue mode comes before the play mode, both in the arguments and in the note. Both are plain
// integers, so swapping them would still compile.
ScriptingObject* Record_CrossFadeQueued(ScriptingObject* self, ManagedStringArg name, float fadeLength, int32_t queueMode, int32_t playMode)
{
    Note("CrossFadeQueued(%s, %g, %d, %d)", name.ToString().c_str(), fadeLength, queueMode, playMode);
    return g_Engine.crossFadeQueued(self, name, fadeLength, queueMode, playMode);
}

ScriptingObject* Record_PlayQueued(ScriptingObject* self, ManagedStringArg name, int32_t queueMode, int32_t playMode)
{
    Note("PlayQueued(%s, %d, %d)", name.ToString().c_str(), queueMode, playMode);
    return g_Engine.playQueued(self, name, queueMode, playMode);
}

// Answers the scripted counts first, when a test gave some.
int32_t Record_GetStateCount(ScriptingObject* self)
{
    // The engine's body runs even when a scripted count will replace its result, so its effects on
    // a bad proxy or on the states stay the same. With two real states and scripted counts 3 and
    // 1, three calls answer 3, 1 and then 2.
    const int32_t count = g_Engine.getStateCount(self);
    if (g_ScriptedCounts.empty())
    {
        Note("GetStateCount=%d", count);
        return count;
    }
    const int32_t scripted = g_ScriptedCounts.front();
    g_ScriptedCounts.pop_front();
    // Notes the count the script receives, not the engine's own.
    Note("GetStateCount=%d", scripted);
    return scripted;
}

// The index is noted as it arrived, before the engine's body judges it, so an index out of range
// still shows up in the record.
ScriptingObject* Record_GetStateAtIndex(ScriptingObject* self, int32_t index)
{
    Note("GetStateAtIndex(%d)", index);
    return g_Engine.getStateAtIndex(self, index);
}

void Record_AddMixingTransform(ScriptingObject* self, ScriptingObject* mix, ScriptingBool recursive)
{
    Note("AddMixingTransform(%d)", int(recursive));
    g_Engine.addMixingTransform(self, mix, recursive);
}

// The time is noted as bits because the tests can then compare it exactly, including values that
// print badly: negative infinity is FF800000. The duration is noted with %g like the other
// lengths.
void Fake_AnimatorCrossFade(ScriptingObject*, int32_t hash, float duration, int32_t layer, float normalizedTime)
{
    Note("Animator.CrossFade(%" PRId32 ", %g, %d, %08X)", hash, duration, layer, FloatBits(normalizedTime));
}

void Fake_AnimatorPlay(ScriptingObject*, int32_t hash, int32_t layer, float normalizedTime)
{
    Note("Animator.Play(%" PRId32 ", %d, %08X)", hash, layer, FloatBits(normalizedTime));
}

void Fake_SetTrigger(ScriptingObject*, ManagedStringArg name)
{
    Note("Animator.SetTrigger(%s)", name.ToString().c_str());
}

// --- VelmoEngineTests.AnimationNative

ScriptingObject* Native_TakeCalls()
{
    // The script string is made before the clear, since g_Calls is its source. Taking the calls
    // also empties the record, so each test sees just what happened since the previous take.
    ScriptingObject* calls = scripting::NewManagedString(g_Calls.c_str());
    g_Calls.clear();
    return calls;
}

// Replaces the whole queue, so counts left over by an earlier test cannot leak into the next. A
// null or empty array leaves it empty, and GetStateCount answers with the engine's count again.
void Native_ScriptCounts(ScriptingObject* counts)
{
    g_ScriptedCounts.clear();
    const size_t length = counts != nullptr ? scripting::GetManagedArrayLength(counts) : 0;
    for (size_t i = 0; i < length; ++i)
        g_ScriptedCounts.push_back(*static_cast<int32_t*>(scripting::ManagedArrayElementAddress(counts, i, sizeof(int32_t))));
}

// The errors logged since the last call, one a line.
ScriptingObject* Native_TakeErrors()
{
    std::string errors;
    // Only entries of the error type are returned, but the clear below drops the entries of other
    // types as well, so a later call cannot find them.
    for (const LogCapture::Entry& entry : g_Log->GetEntries())
        if (entry.logType == kLogTypeError)
            errors += std::string(entry.message.c_str()) + "\n";
    g_Log->Clear();
    return scripting::NewManagedString(errors.c_str());
}

// A game object whose Animation holds clips "Clip0", "Clip1", ... of
// length 0, 1, ... seconds (a float curve each); the first is the default.
ScriptingObject* Native_MakeAnimation(int32_t clipCount)
{
    // The null ends the variable list of component names and must stay last.
    GameObject* gameObject = CreateGameObject("Animated", "Transform", "Animation", nullptr);
    Animation* animation = static_cast<Animation*>(gameObject->FindComponentExactClassID(kClassAnimation));
    for (int32_t i = 0; i < clipCount; ++i)
    {
        AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        clip->SetName(("Clip" + std::to_string(i)).c_str());
        clip->SetLegacy(true);
        FloatCurve curve;
        // The last key sets the clip's length. Clip0 has just this key and so lasts 0 seconds;
        // Clip2 gets a second key at 2 and lasts 2 seconds.
        curve.curve.AddKey(Keyframe(0.0f, 0.0f));
        if (i > 0)
            curve.curve.AddKey(Keyframe(float(i), 1.0f));
        curve.attribute = "m_Unused";
        // The clip gets a copy of the curve, so its keys and attribute must be complete by now.
        clip->GetFloatCurves().push_back(curve);
        // The curve was added through the returned list, so any time range the clip has cached
        // must be dropped for the new keys to count.
        clip->ClearCachedRange();
        if (i == 0)
            animation->SetClip(clip);
        animation->AddClip(clip);
        // Instance IDs are kept rather than pointers, so that a clip destroyed by a test can be
        // recognised as gone during the teardown.
        g_ClipsOf[animation->GetInstanceID()].push_back(clip->GetInstanceID());
    }
    return GetManagedWrapper(animation);
}

// The game object goes with its clips.
void Native_DestroyAnimation(ScriptingObject* wrapper)
{
    // A wrapper with no live engine object, or one of another class, ends here and nothing is
    // destroyed.
    Animation* animation = ObjectCast<Animation>(GetCachedPtrFromScriptingObject(wrapper));
    if (animation == nullptr)
        return;
    // The list is copied and its entry erased while the animation can still be asked for its ID;
    // after the game object is destroyed the pointer is dead. An animation not made here yields an
    // empty list.
    const std::vector<InstanceID> clips = g_ClipsOf[animation->GetInstanceID()];
    g_ClipsOf.erase(animation->GetInstanceID());
    DestroyObjectChecked(animation->GetGameObjectPtr());
    // The clips are objects of their own and do not go with the game object. One that a test has
    // already destroyed is not found in the map and is skipped.
    for (InstanceID clip : clips)
        if (Object* object = FindObjectInMap(clip))
            DestroySingleObject(object);
}

// What scripts cannot read of a state: the layer, whether it waits for a
// re-sort, its weight and blend mode.
AnimationState* NativeState(ScriptingObject* state)
{
    // The handle slot of the script object holds a pointer to a tracked reference record, and the
    // state is found through that record. A null script object gives null, which the callers below
    // turn into a value of their own.
    return state != nullptr ? AnimationState::FromScriptRecord(*reinterpret_cast<TrackedReferenceRecord**>(HandleSlot(state))) : nullptr;
}
int32_t Native_StateLayer(ScriptingObject* state)
{
    // -100 stands for "no native state"; a test should not use it as a real layer.
    AnimationState* native = NativeState(state);
    return native != nullptr ? native->GetLayer() : -100;
}
ScriptingBool Native_StateWaitsForResort(ScriptingObject* state)
{
    AnimationState* native = NativeState(state);
    // Tests only the re-sort bit, so other pending flags do not make the answer true.
    return native != nullptr && (native->GetDirty() & AnimationState::kResort) != 0;
}
void Native_ClearStateFlags(ScriptingObject* state)
{
    // Drops all the dirty flags, so a following StateWaitsForResort reports only what changed
    // after this call.
    if (AnimationState* native = NativeState(state))
        native->ClearDirty();
}
float Native_StateWeight(ScriptingObject* state)
{
    AnimationState* native = NativeState(state);
    // -1 tells a missing state apart from one whose weight is 0; the blend mode below uses the
    // same marker.
    return native != nullptr ? native->GetWeight() : -1.0f;
}
int32_t Native_StateBlendMode(ScriptingObject* state)
{
    AnimationState* native = NativeState(state);
    return native != nullptr ? native->GetBlendMode() : -1;
}
ScriptingBool Native_StateEnabled(ScriptingObject* state)
{
    AnimationState* native = NativeState(state);
    // A missing state reads the same as a disabled one.
    return native != nullptr && native->GetEnabled();
}
ScriptingBool Native_AcceptsTransform(ScriptingObject* state, ScriptingObject* transform)
{
    AnimationState* native = NativeState(state);
    Transform* target = ObjectCast<Transform>(GetCachedPtrFromScriptingObject(transform));
    // False also covers a missing state or transform, so a test that expects a rejection must make
    // sure both exist.
    return native != nullptr && target != nullptr && native->IsTransformAccepted(*target);
}

// Takes the engine's bodies first and then registers the recorders over the same names. The
// Animator entries take no engine body, since their recorders do not forward.
void RegisterRecorders()
{
    TakeEngineBody(g_Engine.play, "VelmoEngine.Animation::Play");
    TakeEngineBody(g_Engine.crossFade, "VelmoEngine.Animation::CrossFade");
    TakeEngineBody(g_Engine.crossFadeQueued, "VelmoEngine.Animation::CrossFadeQueued");
    TakeEngineBody(g_Engine.playQueued, "VelmoEngine.Animation::PlayQueued");
    TakeEngineBody(g_Engine.getStateCount, "VelmoEngine.Animation::GetStateCount");
    TakeEngineBody(g_Engine.getStateAtIndex, "VelmoEngine.Animation::GetStateAtIndex");
    TakeEngineBody(g_Engine.addMixingTransform, "VelmoEngine.AnimationState::AddMixingTransform");
    // Static, so the table stays valid after this function returns.
    static const ScriptBinding kRecorders[] = {
        VELMO_SCRIPT_BINDING("VelmoEngine.Animation::Play", Record_Play),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animation::CrossFade", Record_CrossFade),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animation::CrossFadeQueued", Record_CrossFadeQueued),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animation::PlayQueued", Record_PlayQueued),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animation::GetStateCount", Record_GetStateCount),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animation::GetStateAtIndex", Record_GetStateAtIndex),
        VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::AddMixingTransform", Record_AddMixingTransform),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animator::CrossFade", Fake_AnimatorCrossFade),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animator::Play", Fake_AnimatorPlay),
        VELMO_SCRIPT_BINDING("VelmoEngine.Animator::SetTriggerString", Fake_SetTrigger),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::TakeCalls", Native_TakeCalls),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::ScriptCounts", Native_ScriptCounts),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::TakeErrors", Native_TakeErrors),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::MakeAnimation", Native_MakeAnimation),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::DestroyAnimation", Native_DestroyAnimation),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::StateLayer", Native_StateLayer),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::StateWaitsForResort", Native_StateWaitsForResort),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::ClearStateFlags", Native_ClearStateFlags),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::StateWeight", Native_StateWeight),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::StateBlendMode", Native_StateBlendMode),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::StateEnabled", Native_StateEnabled),
        VELMO_SCRIPT_BINDING("VelmoEngineTests.AnimationNative::AcceptsTransform", Native_AcceptsTransform),
    };
    RegisterScriptBindingTable(kRecorders);
}

int RunTests(const char* folder, const char* testAssembly)
{
    // The order matters: the engine's bodies must be registered before the recorders can take
    // them, and both must be in place before the script host starts.
    RegisterScriptBindings();
    RegisterRecorders();
    if (!InitializeScriptHost(folder))
        return 1;
    // Declared after the host has started and destroyed when this function returns, so it covers
    // the test run and the shutdown.
    LogCapture log(true);
    g_Log = &log;
    const int status = RunScriptTestAssembly("AnimationScriptTestHost", folder, testAssembly);
    // Cleared before the capture goes out of scope, so the global never points at a dead object.
    g_Log = nullptr;
    // Flushed before the shutdown, so the printed results are out even if stopping the runtime
    // ends the process.
    std::fflush(stdout);
    ShutdownScriptHost();
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    return ScriptTestHostMain(argc, argv, &RunTests);
}
