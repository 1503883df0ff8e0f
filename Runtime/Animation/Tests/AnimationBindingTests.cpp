// Curve binding beyond transforms: the name resolver over type trees, the
// material property syntax, the writers, the hash-based cache with its
// custom bindings, and float curves played onto fields by the component.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Animation/Tests/AnimationSceneTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/Hashes.h"

// A component with one field of each animatable and non-animatable kind.
class AnimatedFields : public Component
{
    // Three one-byte fields sit next to each other on purpose: they look alike in memory, and only
    // the type and the flag passed in Transfer decide whether a curve can bind to them.
    VELMO_OBJECT_CLASS(AnimatedFields, Component, 311, false);

public:
    explicit AnimatedFields(MemoryLabel label) : Component(label) {}

    float m_Speed = 0.0f;
    bool m_On = false;
    // A UInt8 transferred without a flag. Neither the name resolver nor the cache binds it, and
    // the tests use it as the unbound counterpart of m_Toggle.
    uint8_t m_Count = 0;
    // The same storage as m_Count, but transferred with the boolean flag, so it binds as a bool
    // and a write stores 0 or 1.
    uint8_t m_Toggle = 0;
    // Binds only through one of its components, such as "m_Tint.g" or "m_Tint.a"; the bare name
    // "m_Tint" stays unbound.
    ColorRGBAf m_Tint{0.0f, 0.0f, 0.0f, 0.0f};
    // The two routes disagree on this field: the name resolver binds it as a float, while the
    // cache honours its flag and refuses it.
    float m_Hidden = 0.0f;
    int32_t m_Steps = 0;
};

// The names and flags given here are what the attribute strings in the tests are matched against,
// so renaming a field here means changing the test tables too.
template<class TransferFunction>
void AnimatedFields::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Speed);
    TRANSFER(m_On);
    TRANSFER(m_Count);
    // Spelled out instead of using the macro because the flag has to be passed along with the
    // name.
    transfer.Transfer(m_Toggle, "m_Toggle", kTreatIntegerValueAsBooleanFlag);
    // m_On, m_Count and m_Toggle take three bytes together, so padding is needed before the floats
    // of m_Tint.
    transfer.Align();
    TRANSFER(m_Tint);
    transfer.Transfer(m_Hidden, "m_Hidden", kNotAnimatableFlag);
    TRANSFER(m_Steps);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(AnimatedFields)

namespace
{
// Hashes the characters without the terminating zero, which gives the tests a value for the path
// and attribute keys that does not come from the cache itself.
uint32_t Crc(const char* text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text)));
}

// A clip whose float curve on (path, class, attribute) runs linearly from
// `from` at 0 to `to` at 1.
AnimationClip* MakeFloatClip(const char* name, const char* path, ClassID classID, const char* attribute, float from, float to)
{
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    FloatCurve curve;
    curve.path = path;
    curve.classID = classID;
    curve.attribute = attribute;
    Keyframe first(0.0f, from);
    // Both tangents equal the slope of the straight line over the one second, so the curve does
    // not bend: from 0 to 4 the slope is 4 and the value at 0.5 is 2.
    first.inSlope = first.outSlope = to - from;
    Keyframe last(1.0f, to);
    last.inSlope = last.outSlope = to - from;
    curve.curve.m_Curve.push_back(first);
    curve.curve.m_Curve.push_back(last);
    clip->GetFloatCurves().push_back(curve);
    clip->SetName(name);
    clip->SetLegacy(true);
    clip->SetWrapMode(0);
    // The keys went straight into the curve array, so a range worked out before this point would
    // not cover them.
    clip->ClearCachedRange();
    return clip;
}

// A custom binding of the probe class claiming attributes "custom.<n>".
class CountingBinding : public IAnimationBinding
{
public:
    // Mutable because the interface's setter is const; the start value of -1 shows that nothing
    // has been written yet.
    mutable float written = -1.0f;
    mutable int writes = 0;
    float GetFloatValue(const BoundCurve&) const override { return written; }
    void SetFloatValue(const BoundCurve& bound, float value) const override
    {
        // Folds the slot into the value so that one number proves both arrived: 0.5 written
        // through index 3 is recorded as 300.5.
        written = value + float(bound.boundIndex) * 100.0f;
        ++writes;
    }
    void SetObjectValue(const BoundCurve&, InstanceID) const override {}
    InstanceID GetObjectValue(const BoundCurve&) const override { return 0; }
    // First stage: claims the attribute by name and replaces it with the number after the prefix,
    // so "custom.3" becomes attribute 3. Returning false leaves the curve to the next registered
    // binding. The number is not range-checked here, which is why "custom.9" is claimed and then
    // refused by BindValue.
    bool GenerateBinding(const core_string& attribute, bool objectReferenceCurve, GenericBinding& out) const override
    {
        if (objectReferenceCurve || std::strncmp(attribute.c_str(), "custom.", 7) != 0)
            return false;
        out.attribute = uint32_t(std::atoi(attribute.c_str() + 7));
        return true;
    }
    // Second stage, run against a real target: numbers 0 to 5 are accepted and stored in the bound
    // record, where SetFloatValue finds them again. A larger number gives -1, which the cache
    // reports as not bound.
    int BindValue(Object&, const GenericBinding& binding, BoundCurve& bound) const override
    {
        if (binding.attribute > 5)
            return -1;
        bound.boundIndex = int32_t(binding.attribute);
        return kBoundValueFloat;
    }
};

// Surrounds each test with a fresh binding cache and builds the small scene on request.
// MakeAnimated has to be called before m_Root, m_Arm or m_Fields is used; a test that only
// generates bindings can do without it.
class AnimationBindingTest : public AnimationSceneTest
{
protected:
    void RegisterTestClasses() override { RegisterObjectClass<AnimatedFields>(); }
    void SetUp() override
    {
        AnimationSceneTest::SetUp();
        // Created after the base set-up and destroyed before the base tear-down, so the cache
        // exists only while the scene support is up.
        CurveBindingCache::Create();
    }
    void TearDown() override
    {
        CurveBindingCache::Destroy();
        // The name resolver keeps type trees between calls; dropping them here stops one test from
        // resolving against trees left by another.
        ClearLegacyTypeTreeCache();
        AnimationSceneTest::TearDown();
    }

    // Root (with an Animation) and its child "Arm" holding the probe.
    Animation& MakeAnimated()
    {
        GameObject* root = Make("Root");
        m_Root = root->GetTransformComponent();
        m_Arm = MakeTransform("Arm", m_Root);
        AddComponentsByName(&m_Arm->GetGameObject(), "AnimatedFields", nullptr);
        // The look-up is by exact class ID, which is what makes the static cast to the probe type
        // valid.
        m_Fields = static_cast<AnimatedFields*>(m_Arm->GetGameObject().FindComponentExactClassID(AnimatedFields::kClassID));
        AddComponentsByName(root, "Animation", nullptr);
        return *static_cast<Animation*>(root->FindComponentExactClassID(kClassAnimation));
    }

    // These three stay null until MakeAnimated fills them.
    Transform* m_Root = nullptr;
    Transform* m_Arm = nullptr;
    AnimatedFields* m_Fields = nullptr;
};

// ---- The name resolver ------------------------------------------------------------

TEST_F(AnimationBindingTest, FieldsResolveByTypeName)
{
    // Has to come before the table, whose initialisers take the addresses of fields inside
    // m_Fields.
    MakeAnimated();
    struct Case
    {
        const char* attribute;
        LegacyBindKind kind;
        void* address; // when bound
    } cases[] = {
        {"m_Speed", kBindFloat, &m_Fields->m_Speed},
        {"m_On", kBindBool, &m_Fields->m_On},
        {"m_Toggle", kBindBool, &m_Fields->m_Toggle},
        {"m_Tint.g", kBindFloat, &m_Fields->m_Tint.g},
        // The legacy resolver does not read the not-animatable flag.
        {"m_Hidden", kBindFloat, &m_Fields->m_Hidden},
        {"m_Count", kUnbound, nullptr}, // a plain UInt8
        {"m_Steps", kUnbound, nullptr},
        {"m_Tint", kUnbound, nullptr},
        {"m_Missing", kUnbound, nullptr},
    };
    for (const Case& c : cases)
    {
        void* address = nullptr;
        uint32_t typeWord = 0;
        const bool bound = ResolveLegacyAttribute(AnimatedFields::kClassID, *m_Fields, c.attribute, address, typeWord);
        EXPECT_EQ(c.kind != kUnbound, bound) << c.attribute;
        if (!bound)
            continue;
        // For a plain field the type word is the bare kind, with no index or component packed into
        // it.
        EXPECT_EQ(uint32_t(c.kind), typeWord) << c.attribute;
        EXPECT_EQ(c.address, address) << c.attribute;
    }
}

TEST_F(AnimationBindingTest, MaterialAttributesSelectIndexPropertyAndComponent)
{
    // The probe only stands in as the object argument. With the material class ID the text of the
    // attribute decides the result, so no material is needed.
    MakeAnimated();
    struct Case
    {
        const char* attribute;
        bool binds;
        uint32_t kind;
        uint32_t material;
        // For a vector, r or x is 0 and w is 3. For a texture, scale comes before offset in one
        // vector of four, so scale.x is 0, offset.x is 2 and offset.y is 3.
        int component;
        const char* property;
    } cases[] = {
        {"[1]._Color.g", true, kBindMaterialVectorComponent, 1, 1, "_Color"},
        {"[1]._Color.green", true, kBindMaterialVectorComponent, 1, 1, "_Color"},
        {"[1]._Color.red", false, 0, 0, 0, ""}, // r selects only as the last character
        {"_Color.r", true, kBindMaterialVectorComponent, 0, 0, "_Color"},
        {"_Color.w", true, kBindMaterialVectorComponent, 0, 3, "_Color"},
        {"_MainTex.offset.y", true, kBindMaterialTextureST, 0, 3, "_MainTex"},
        {"_MainTex.offset.x", true, kBindMaterialTextureST, 0, 2, "_MainTex"},
        {"_MainTex.scale.x", true, kBindMaterialTextureST, 0, 0, "_MainTex"},
        {"[3]._Glossiness", true, kBindMaterialFloat, 3, 0, "_Glossiness"},
        {"[2", false, 0, 0, 0, ""},
        {"_Color.q", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        // A non-null start value, so that the null check below proves a failed resolve clears the
        // address instead of leaving it alone.
        void* address = reinterpret_cast<void*>(uintptr_t(77));
        uint32_t typeWord = 0;
        const bool bound = ResolveLegacyAttribute(kClassMaterial, *m_Fields, c.attribute, address, typeWord);
        ASSERT_EQ(c.binds, bound) << c.attribute;
        if (!bound)
        {
            EXPECT_EQ(0u, typeWord) << c.attribute;
            EXPECT_EQ(nullptr, address) << c.attribute;
            continue;
        }
        // The resolver packs its selection into the type word and the address; loading both into a
        // record lets the record's own accessors unpack them.
        LegacyBoundCurve record;
        record.typeWord = typeWord;
        record.valueAddress = address;
        EXPECT_EQ(c.kind, uint32_t(record.GetKind())) << c.attribute;
        EXPECT_EQ(c.material, record.GetMaterialIndex()) << c.attribute;
        EXPECT_EQ(c.component, record.GetComponent()) << c.attribute;
        // The record holds only the low 24 bits of the property index, so the expected index is
        // masked the same way.
        EXPECT_EQ(FastPropertyName::IndexOf(c.property) & 0xFFFFFF, record.GetPropertyID()) << c.attribute;
    }
}

// ---- Writers ------------------------------------------------------------------------

TEST_F(AnimationBindingTest, WritersStoreFloatsAndThresholdedBools)
{
    MakeAnimated();
    LegacyBoundCurve flag;
    flag.typeWord = kBindBool;
    flag.valueAddress = &m_Fields->m_Toggle;
    flag.targetObject = m_Fields;
    // The cut is made on the magnitude and lies between 0.0005 and 0.002, so -0.5 stores 1 just as
    // 1.0 does, and -0.0005 stores 0.
    const struct
    {
        float value;
        uint8_t stored;
    } bools[] = {{0.0005f, 0}, {0.002f, 1}, {-0.5f, 1}, {-0.0005f, 0}, {1.0f, 1}};
    for (const auto& c : bools)
    {
        // Neither 0 nor 1, so both outcomes show that the writer really stored something and that
        // it stored a clean 0 or 1.
        m_Fields->m_Toggle = 7;
        EXPECT_TRUE(WriteLegacyBoundValue(flag, c.value));
        EXPECT_EQ(c.stored, m_Fields->m_Toggle) << c.value;
    }

    // No target object is set: a float write gets by with the address alone.
    LegacyBoundCurve speed;
    speed.typeWord = kBindFloat;
    speed.valueAddress = &m_Fields->m_Speed;
    EXPECT_TRUE(WriteLegacyBoundValue(speed, 2.5f));
    EXPECT_EQ(2.5f, m_Fields->m_Speed);

    // Transform and reference kinds are not written through here.
    for (LegacyBindKind kind : {kUnbound, kBindTransformPosition, kBindTransformEuler, kBindMaterialReference, kBindSpriteReference})
    {
        LegacyBoundCurve other;
        other.typeWord = kind;
        // The address is a real one, so a kind that wrote by mistake would leave 9 in m_Speed,
        // which the check after the loop would catch.
        other.valueAddress = &m_Fields->m_Speed;
        EXPECT_FALSE(WriteLegacyBoundValue(other, 9.0f)) << kind;
    }
    EXPECT_EQ(2.5f, m_Fields->m_Speed);

    // The reverse of the float record: activity is switched through the target object, and there
    // is no address to write to.
    LegacyBoundCurve active;
    active.typeWord = kBindGameObjectActive;
    active.targetObject = &m_Arm->GetGameObject();
    EXPECT_TRUE(WriteLegacyBoundValue(active, 0.0005f));
    EXPECT_FALSE(m_Arm->GetGameObject().IsActive());
    EXPECT_TRUE(WriteLegacyBoundValue(active, -1.0f));
    EXPECT_TRUE(m_Arm->GetGameObject().IsActive());
}

// ---- The component --------------------------------------------------------------

TEST_F(AnimationBindingTest, FloatCurvesPlayOntoFieldsAndShareOneRecord)
{
    Animation& animation = MakeAnimated();
    // Clips A and B name the same path, class and attribute and therefore share a record. The four
    // clips give three records: A and B first, then C, then D.
    animation.AddClip(MakeFloatClip("A", "Arm", AnimatedFields::kClassID, "m_Speed", 0.0f, 4.0f));
    animation.AddClip(MakeFloatClip("B", "Arm", AnimatedFields::kClassID, "m_Speed", 10.0f, 10.0f));
    animation.AddClip(MakeFloatClip("C", "Arm", AnimatedFields::kClassID, "m_Count", 0.0f, 3.0f));
    animation.AddClip(MakeFloatClip("D", "Arm", AnimatedFields::kClassID, "m_Toggle", 0.0f, 1.0f));
    animation.Play("A", 0);
    // Half way along A's line from 0 to 4, hence 2; D is not playing yet, so m_Toggle stays 0.
    Tick(animation, 0.5);
    EXPECT_NEAR(2.0f, m_Fields->m_Speed, 1e-5f);
    EXPECT_EQ(0, m_Fields->m_Toggle);
    // D takes the layer over; A's field keeps its last value.
    animation.Play("D", 0);
    Tick(animation, 1.0);
    ASSERT_EQ(3u, animation.GetBoundCurves().size());
    EXPECT_EQ(kBindFloat, animation.GetBoundCurves()[0].GetKind());
    EXPECT_EQ(m_Fields, animation.GetBoundCurves()[0].targetObject);
    // C's target is the plain UInt8. Its record stays in the list as unbound, which keeps the
    // records after it at their positions.
    EXPECT_EQ(kUnbound, animation.GetBoundCurves()[1].GetKind());
    EXPECT_EQ(kBindBool, animation.GetBoundCurves()[2].GetKind());
    EXPECT_NEAR(2.0f, m_Fields->m_Speed, 1e-5f);
    EXPECT_EQ(1, m_Fields->m_Toggle);
    EXPECT_EQ(0, m_Fields->m_Count);
    // Field curves animate no transform.
    EXPECT_TRUE(animation.GetAnimatedTransforms().empty());
    EXPECT_EQ(0u, animation.GetAnimatedTransformFlags());
}

TEST_F(AnimationBindingTest, EmptyPathActivityBindsInTheLegacyRouteOnly)
{
    // An empty path means the animated object itself. The component binds its activity, while the
    // cache refuses the same request and accepts it only for the child.
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeFloatClip("Blink", "", kClassGameObject, "m_IsActive", 1.0f, 1.0f));
    animation.Play("Blink", 0);
    Tick(animation, 0.25);
    ASSERT_EQ(1u, animation.GetBoundCurves().size());
    EXPECT_EQ(kBindGameObjectActive, animation.GetBoundCurves()[0].GetKind());
    EXPECT_EQ(&m_Root->GetGameObject(), animation.GetBoundCurves()[0].targetObject);

    CurveBindingCache& cache = *CurveBindingCache::Get();
    BoundCurve bound;
    EXPECT_EQ(kNotBound, cache.BindGenericBinding(cache.MakeGenericBinding("", kClassGameObject, 0, "m_IsActive", false), *m_Root, bound));
    EXPECT_EQ(kBoundValueBool,
              cache.BindGenericBinding(cache.MakeGenericBinding("Arm", kClassGameObject, 0, "m_IsActive", false), *m_Arm, bound));
    EXPECT_EQ(kBoundKindGameObjectActive, bound.kind);
    // The result does not say whether the write took place: it is false here, yet the object is
    // inactive afterwards.
    EXPECT_FALSE(WriteBoundFloat(bound, 0.0f));
    EXPECT_FALSE(m_Arm->GetGameObject().IsActive());
    EXPECT_EQ(0.0f, ReadBoundFloat(bound));
}

// ---- The hash-based cache -------------------------------------------------------

TEST_F(AnimationBindingTest, GenericFieldsBindThroughTheClassTable)
{
    MakeAnimated();
    CurveBindingCache& cache = *CurveBindingCache::Get();
    struct Case
    {
        const char* attribute;
        int32_t type;
        void* address;
    } cases[] = {
        {"m_Speed", kBoundValueFloat, &m_Fields->m_Speed},
        {"m_Tint.a", kBoundValueFloat, &m_Fields->m_Tint.a},
        {"m_On", kBoundValueBool, &m_Fields->m_On},
        {"m_Toggle", kBoundValueBool, &m_Fields->m_Toggle},
        {"m_Hidden", kNotBound, nullptr}, // flagged not animatable
        {"m_Count", kNotBound, nullptr},
        {"m_Steps", kNotBound, nullptr},
        {"m_Nothing", kNotBound, nullptr},
    };
    for (const Case& c : cases)
    {
        const GenericBinding binding = cache.MakeGenericBinding("Arm", AnimatedFields::kClassID, 0, c.attribute, false);
        EXPECT_EQ(Crc("Arm"), binding.path);
        EXPECT_EQ(Crc(c.attribute), binding.attribute) << c.attribute;
        // A new record for each case, so that an address or target left by an earlier binding
        // cannot pass for the result of a refused one.
        BoundCurve bound;
        EXPECT_EQ(c.type, cache.BindGenericBinding(binding, *m_Arm, bound)) << c.attribute;
        EXPECT_EQ(c.address, bound.valueAddress) << c.attribute;
        EXPECT_EQ(c.type == kNotBound ? nullptr : m_Fields, bound.targetObject) << c.attribute;
    }
    // A float field as an object-reference curve does not bind.
    BoundCurve reference;
    EXPECT_EQ(kNotBound,
              cache.BindGenericReference(cache.MakeGenericBinding("Arm", AnimatedFields::kClassID, 0, "m_Speed", true), *m_Arm, reference));

    BoundCurve speed;
    ASSERT_EQ(kBoundValueFloat, cache.BindGenericBinding(cache.MakeGenericBinding("Arm", AnimatedFields::kClassID, 0, "m_Speed", false),
                                                         *m_Arm, speed));
    // For a field the result tells whether the stored value changed: 0 to 3 is a change, and 3
    // over 3 is not.
    EXPECT_TRUE(WriteBoundFloat(speed, 3.0f));
    EXPECT_FALSE(WriteBoundFloat(speed, 3.0f));
    // NaN compares unequal to itself, so writing it a second time counts as a change again.
    EXPECT_TRUE(WriteBoundFloat(speed, std::nanf("")));
    EXPECT_TRUE(WriteBoundFloat(speed, std::nanf("")));
    EXPECT_TRUE(WriteBoundFloat(speed, 1.5f));
    EXPECT_EQ(1.5f, ReadBoundFloat(speed));
    BoundCurve on;
    ASSERT_EQ(kBoundValueBool,
              cache.BindGenericBinding(cache.MakeGenericBinding("Arm", AnimatedFields::kClassID, 0, "m_On", false), *m_Arm, on));
    // m_On starts false and 0.0005 lies under the threshold, so nothing changes. The magnitude of
    // -0.002 lies above it and turns the flag on, and the flag reads back as 1, not as the number
    // written.
    EXPECT_FALSE(WriteBoundFloat(on, 0.0005f));
    EXPECT_TRUE(WriteBoundFloat(on, -0.002f));
    EXPECT_EQ(1.0f, ReadBoundFloat(on));
}

TEST_F(AnimationBindingTest, CustomBindingsClaimAttributesInRegistrationOrder)
{
    MakeAnimated();
    CurveBindingCache& cache = *CurveBindingCache::Get();
    // The cache is given the addresses of these locals and outlives them until TearDown, so both
    // are withdrawn before the test returns.
    CountingBinding first;
    CountingBinding second;
    cache.RegisterCustomBinding(AnimatedFields::kClassID, 20, &first);
    cache.RegisterCustomBinding(kClassComponent, 21, &second); // a base class counts
    cache.RegisterCustomBinding(AnimatedFields::kClassID, 20, &first); // once only

    // Both bindings would accept this name; type 20 shows that the one registered first is asked
    // first. The attribute is the parsed 3, not a hash of the text.
    const GenericBinding claimed = cache.MakeGenericBinding("Arm", AnimatedFields::kClassID, 0, "custom.3", false);
    EXPECT_EQ(20, claimed.customType);
    EXPECT_EQ(3u, claimed.attribute);
    BoundCurve bound;
    ASSERT_EQ(kBoundValueFloat, cache.BindGenericBinding(claimed, *m_Arm, bound));
    EXPECT_EQ(20, bound.kind);
    EXPECT_EQ(&first, bound.binding);
    EXPECT_EQ(m_Fields, bound.targetObject);
    EXPECT_FALSE(WriteBoundFloat(bound, 0.5f));
    EXPECT_EQ(300.5f, first.written);
    EXPECT_EQ(0, second.writes);

    // The binding refuses the target: not bound.
    EXPECT_EQ(kNotBound, cache.BindGenericBinding(cache.MakeGenericBinding("Arm", AnimatedFields::kClassID, 0, "custom.9", false), *m_Arm, bound));
    // A class the registrations do not cover, and a component the object lacks.
    EXPECT_EQ(0, cache.MakeGenericBinding("", kClassGameObject, 0, "custom.1", false).customType);
    // The binding was claimed for AnimatedFields, and the root has no such component.
    EXPECT_EQ(kNotBound, cache.BindGenericBinding(claimed, *m_Root, bound));

    // Withdrawn, the slot no longer claims.
    cache.RegisterCustomBinding(AnimatedFields::kClassID, 20, nullptr);
    // The probe derives from Component, so the second binding now takes the name over. It also
    // shows that the repeated registration of the first left no second entry behind.
    EXPECT_EQ(21, cache.MakeGenericBinding("Arm", AnimatedFields::kClassID, 0, "custom.3", false).customType);
    cache.RegisterCustomBinding(kClassComponent, 21, nullptr);
    EXPECT_EQ(nullptr, cache.GetCustomBinding(21));
}

TEST_F(AnimationBindingTest, AnimatorCurvesTakeTheirTableIndex)
{
    CurveBindingCache& cache = *CurveBindingCache::Get();
    // The index is the position in the table of humanoid curve names: three MotionT and four
    // MotionQ names come first, so RootT.x is number 7.
    const GenericBinding root = cache.MakeGenericBinding("", kClassAnimator, 0, "RootT.x", false);
    EXPECT_EQ(kBoundKindAnimatorCurve, root.customType);
    EXPECT_EQ(7u, root.attribute);
    // A name outside the table keeps its hash as the attribute and gets type 0.
    const GenericBinding parameter = cache.MakeGenericBinding("", kClassAnimator, 0, "Speed", false);
    EXPECT_EQ(0, parameter.customType);
    EXPECT_EQ(Crc("Speed"), parameter.attribute);
    // The same name asked for as an object-reference curve is not looked up in the table.
    const GenericBinding reference = cache.MakeGenericBinding("", kClassAnimator, 0, "RootT.x", true);
    EXPECT_EQ(0, reference.customType);
}

// The legacy key hash: H(path) ^ 4 ^ H(attribute), never 0 or 1.
TEST(CurveIDHash, FollowsTheStringHashAndAvoidsTheReservedKeys)
{
    EXPECT_EQ(0u, CurveIDStringHash(""));
    EXPECT_EQ(uint32_t('a'), CurveIDStringHash("a"));
    // Each step shifts the hash by four bits and adds the next character: 0x61 becomes 0x610, plus
    // 0x62 gives 0x672.
    EXPECT_EQ((uint32_t('a') << 4) + uint32_t('b'), CurveIDStringHash("ab"));
    // A byte above 127 counts as negative; its top nibble folds back and clears.
    EXPECT_EQ(0x0FFFFF33u, CurveIDStringHash("\xc3"));
    EXPECT_EQ(CurveIDStringHash("Arm") ^ 4u ^ CurveIDStringHash("m_LocalPosition"), CurveIDHash("Arm", "m_LocalPosition"));
    // Both strings hash to 0, which leaves the constant 4.
    EXPECT_EQ(4u, CurveIDHash("", ""));
    // The attribute hashes to 4 and cancels the constant, giving the reserved 0. The next case
    // gives 5 ^ 4 = 1, and both are moved to 2.
    EXPECT_EQ(2u, CurveIDHash("", "\x04")); // 0
    EXPECT_EQ(2u, CurveIDHash("\x05", "")); // 1
}
}
