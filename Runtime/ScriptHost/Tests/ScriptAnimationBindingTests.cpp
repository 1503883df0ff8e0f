// Animation curves bound to the fields of a script's managed instance: by
// name through the legacy resolver, by hash through the binding cache (float,
// bool and engine-object reference fields), and the enabled flag's binding.
#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/ScriptHost/Tests/ScriptHostTestSupport.h"

namespace
{
// Wraps the shared script scene with a curve binding cache and with helpers that read a field back
// through the probe's own methods. The field tests bind a curve, write through it, then ask the
// script what it sees, so a write that reached the wrong address shows up even if the binding
// layer reads its own value back.
class ScriptAnimationBinding : public ScriptSceneTest
{
protected:
    void SetUp() override
    {
        ScriptSceneTest::SetUp();
        // The cache is global and may already exist. The flag records who made it, because
        // TearDown may destroy it only if this fixture created it.
        m_OwnCache = CurveBindingCache::Get() == nullptr;
        if (m_OwnCache)
            CurveBindingCache::Create();
    }
    void TearDown() override
    {
        // The base class tears down first, while the script asset and the binding cache still
        // exist; both go afterwards.
        ScriptSceneTest::TearDown();
        if (m_Script != nullptr)
            DeleteObject(m_Script);
        // A cache that was there before the test stays for its owner, but its script tables are
        // cleared so that nothing built for this test's script carries over.
        if (m_OwnCache)
            CurveBindingCache::Destroy();
        else
            CurveBindingCache::Get()->ClearScriptTables();
    }

    // What the script itself reads back.
    static ScriptingObject* Call(ScriptBehaviour& behaviour, const char* method)
    {
        ScriptingObject* object = behaviour.GetInstance();
        // The last argument is the parameter count: the helpers reach methods without parameters.
        ScriptingInvocation invocation(scripting::GetMethodByName(scripting::GetObjectClass(object), method, 0));
        invocation.object = object;
        return invocation.Invoke();
    }
    static float CallFloat(ScriptBehaviour& behaviour, const char* method)
    {
        ScriptingObject* boxed = Call(behaviour, method);
        // A missing result becomes -1, a value no test here writes, so a call that returned
        // nothing can't pass as a match.
        return boxed != nullptr ? *static_cast<float*>(scripting::UnboxValue(boxed)) : -1.0f;
    }
    static bool CallBool(ScriptBehaviour& behaviour, const char* method)
    {
        ScriptingObject* boxed = Call(behaviour, method);
        return boxed != nullptr && *static_cast<uint8_t*>(scripting::UnboxValue(boxed)) != 0;
    }

    // The script asset that names the probe class in bindings.
    InstanceID ScriptOf(ScriptBehaviour& behaviour)
    {
        // Creates an asset if none names the class yet, and m_Script remembers just the one made
        // here. Call it once per test: a second call would find the first asset and set m_Script
        // to null, and TearDown would then no longer delete it.
        m_Script = FindScriptByClass(behaviour.GetClass()) == nullptr ? CreateScriptAssetForClass(behaviour.GetClass()) : nullptr;
        ScriptAsset* asset = FindScriptByClass(behaviour.GetClass());
        return asset != nullptr ? asset->GetInstanceID() : 0;
    }

    bool m_OwnCache = false;
    ScriptAsset* m_Script = nullptr;
};

TEST_F(ScriptAnimationBinding, LegacyResolverWritesTheManagedFields)
{
    GameObject& gameObject = NewGameObject("Animated");
    ScriptBehaviour* behaviour = AddScript(gameObject, "AnimatedFields");
    ASSERT_NE(behaviour, nullptr);
    LegacyBoundCurve speed;
    // The resolver fills in the address and type word through its output arguments, so GetKind
    // means something after it has succeeded.
    ASSERT_TRUE(ResolveLegacyAttribute(kClassScriptBehaviour, *behaviour, "speed", speed.valueAddress, speed.typeWord));
    EXPECT_EQ(kBindFloat, speed.GetKind());
    LegacyBoundCurve on;
    ASSERT_TRUE(ResolveLegacyAttribute(kClassScriptBehaviour, *behaviour, "on", on.valueAddress, on.typeWord));
    EXPECT_EQ(kBindBool, on.GetKind());
    LegacyBoundCurve count;
    // The "count" field can't be animated: the legacy resolver refuses it here, and the cache
    // answers kNotBound for it in the next test.
    EXPECT_FALSE(ResolveLegacyAttribute(kClassScriptBehaviour, *behaviour, "count", count.valueAddress, count.typeWord));

    EXPECT_TRUE(WriteLegacyBoundValue(speed, 2.5f));
    // A float becomes a bool by a small threshold, not by comparison with zero: 0.002 switches the
    // field on, and 0.0005 below switches it off.
    EXPECT_TRUE(WriteLegacyBoundValue(on, 0.002f));
    EXPECT_EQ(2.5f, CallFloat(*behaviour, "Speed"));
    EXPECT_TRUE(CallBool(*behaviour, "On"));
    EXPECT_TRUE(WriteLegacyBoundValue(on, 0.0005f));
    EXPECT_FALSE(CallBool(*behaviour, "On"));
}

TEST_F(ScriptAnimationBinding, GenericBindingTakesFloatsBoolsAndEngineReferences)
{
    GameObject& gameObject = NewGameObject("Animated");
    ScriptBehaviour* behaviour = AddScript(gameObject, "AnimatedFields");
    ASSERT_NE(behaviour, nullptr);
    const InstanceID script = ScriptOf(*behaviour);
    ASSERT_NE(0, script);
    CurveBindingCache& cache = *CurveBindingCache::Get();
    Transform& transform = *gameObject.GetTransformComponent();

    BoundCurve speed;
    ASSERT_EQ(kBoundValueFloat,
              cache.BindGenericBinding(cache.MakeGenericBinding("", kClassScriptBehaviour, script, "speed", false), transform, speed));
    // The binding names a script asset, yet the target is the behaviour carrying that script on
    // the transform's game object.
    EXPECT_EQ(behaviour, speed.targetObject);
    EXPECT_TRUE(WriteBoundFloat(speed, 4.0f));
    EXPECT_EQ(4.0f, CallFloat(*behaviour, "Speed"));
    EXPECT_EQ(4.0f, ReadBoundFloat(speed));
    BoundCurve on;
    EXPECT_EQ(kBoundValueBool,
              cache.BindGenericBinding(cache.MakeGenericBinding("", kClassScriptBehaviour, script, "on", false), transform, on));
    BoundCurve none;
    EXPECT_EQ(kNotBound, cache.BindGenericBinding(cache.MakeGenericBinding("", kClassScriptBehaviour, script, "count", false), transform, none));
    // A script-class reference binds nothing; an engine-class one its class.
    EXPECT_EQ(kNotBound, cache.BindGenericReference(cache.MakeGenericBinding("", kClassScriptBehaviour, script, "other", true), transform, none));
    BoundCurve target;
    ASSERT_EQ(kClassTransform,
              cache.BindGenericReference(cache.MakeGenericBinding("", kClassScriptBehaviour, script, "target", true), transform, target));
    // The field starts as null, which reads back as instance ID 0.
    EXPECT_EQ(0, ReadBoundReference(target));
    GameObject& other = NewGameObject("Target");
    const InstanceID otherTransform = other.GetTransformComponent()->GetInstanceID();
    // The result tells whether the field changed, not whether the write was valid: the first write
    // returns true, the same ID again returns false, and the field keeps the reference.
    EXPECT_TRUE(WriteBoundReference(target, otherTransform));
    EXPECT_FALSE(WriteBoundReference(target, otherTransform));
    EXPECT_EQ(otherTransform, ReadBoundReference(target));
    EXPECT_EQ(otherTransform, GetInstanceIDFromScriptingObject(Call(*behaviour, "Target")));
    // Writing 0 clears the reference, and counts as a change because the field held an object.
    EXPECT_TRUE(WriteBoundReference(target, 0));
    EXPECT_EQ(0, ReadBoundReference(target));

    // A script the game object does not carry: no target.
    EXPECT_EQ(kNotBound, cache.BindGenericBinding(cache.MakeGenericBinding("", kClassScriptBehaviour, 0, "speed", false), transform, none));
}

TEST_F(ScriptAnimationBinding, EnabledCurvesSwitchTheBehaviour)
{
    GameObject& gameObject = NewGameObject("Animated");
    ScriptBehaviour* behaviour = AddScript(gameObject, "AnimatedFields");
    ASSERT_NE(behaviour, nullptr);
    CurveBindingCache& cache = *CurveBindingCache::Get();
    // Registration must come before MakeGenericBinding, which puts the custom type, 24, into the
    // binding. BindGenericBinding then reports a bool although no managed field is involved.
    cache.RegisterCustomBinding(kClassScriptBehaviour, 24, &GetScriptEnabledAnimationBinding());
    const GenericBinding binding =
        cache.MakeGenericBinding("", kClassScriptBehaviour, ScriptOf(*behaviour), "m_Enabled", false);
    ASSERT_EQ(24, binding.customType);
    BoundCurve enabled;
    ASSERT_EQ(kBoundValueBool, cache.BindGenericBinding(binding, *gameObject.GetTransformComponent(), enabled));
    WriteBoundFloat(enabled, 0.0f);
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_EQ(0.0f, ReadBoundFloat(enabled));
    // The sign doesn't matter: -0.5 is far enough from zero to enable the behaviour.
    WriteBoundFloat(enabled, -0.5f);
    EXPECT_TRUE(behaviour->GetEnabled());
}
}
