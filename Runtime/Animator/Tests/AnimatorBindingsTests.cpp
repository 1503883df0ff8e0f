// Animator bindings: path hashes below a root, the merged animation set of
// several clips (constancy, order, slot kinds, per-clip tables), binding a
// set below one animator (human bones, trimming, defaults) and the writers.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Runtime/Animator/AnimatorBindings.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Animation/Tests/AnimationSceneTestSupport.h"
#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/Hashes.h"

// A component with two animatable floats that counts its animation notifications.
class AnimatorProbe : public Component
{
    VELMO_OBJECT_CLASS(AnimatorProbe, Component, 318, false);

public:
    explicit AnimatorProbe(MemoryLabel label) : Component(label) {}
    void InitializeAfterLoad(AwakeFromLoadMode mode) override
    {
        // The counter moves for this one mode value and for no other, so loading or adding the
        // component by another mode leaves it at 0 and the tests can compare against absolute
        // counts.
        if (int(mode) == 16)
            ++animationNotifications;
    }

    // The tests find these two fields through the CRC of their names, so renaming one also means
    // changing the strings given to FloatBinding.
    float m_Speed = 0.0f;
    float m_Size = 0.0f;
    // Left out of Transfer on purpose of the tests' bookkeeping: it is a plain counter that no
    // binding can reach, so writing floats never disturbs it.
    int animationNotifications = 0;
};

// Visiting the two floats here under their own names is what lets a hashed attribute such as
// "m_Speed" be resolved to the address of a field. A new animatable field has to be transferred as
// well as declared.
template<class TransferFunction>
void AnimatorProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Speed);
    TRANSFER(m_Size);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(AnimatorProbe)

namespace
{
// Builds expected hashes with the engine's own CRC functions. The path hash test compares against
// zlib instead, so that an error in these functions cannot hide on both sides of a comparison.
uint32_t Crc(const char* text) { return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text))); }

// The kind decides how many curves the binding takes: 1 is a position (3), 2 a quaternion (4), 3 a
// scale (3) and 4 Euler angles (3). For Euler angles customType carries the rotation order on top
// of 10, so 10 + 3 ends up as order 3 in the Euler order table and plain 10 as order 0.
GenericBinding TransformBinding(const char* path, uint32_t kind, uint8_t customType = 0)
{
    GenericBinding binding;
    binding.path = Crc(path);
    binding.classID = 4;
    binding.attribute = kind;
    binding.customType = customType;
    return binding;
}

// Unlike a transform binding, whose attribute is a small kind number, a float binding stores the
// CRC of the attribute's name. The class ID is part of the identity too: the same path and
// attribute on another class is a different curve.
GenericBinding FloatBinding(const char* path, uint16_t classID, const char* attribute, uint8_t customType = 0)
{
    GenericBinding binding;
    binding.path = Crc(path);
    binding.classID = classID;
    binding.attribute = Crc(attribute);
    binding.customType = customType;
    return binding;
}

// A clip under construction: each binding with its curves, animated
// (streamed) or constant, in the order the built clip lays them out
// (streamed before constant); bindings are listed in that order too.
struct TestClip
{
    // Each binding consumes as many consecutive curves as it has values, counted from the first
    // binding on. Nothing else links a binding to its curves, so this order must match the order
    // in which Build creates them.
    std::vector<GenericBinding> bindings;
    std::vector<std::vector<float>> animated; // per animated binding, its values at time 0
    std::vector<std::vector<float>> constants;
    // The curve index counts single floats and not bindings. After one float and one scale, for
    // example, the next binding's curve has index 1 + 3 = 4.
    std::vector<std::pair<int32_t, uint32_t>> humanCurves; // (table entry, curve index)

    void Animated(const GenericBinding& binding, std::vector<float> values)
    {
        // Build creates every streamed curve before the first constant one, while the bindings
        // stay in insertion order. An animated binding added after a constant one would therefore
        // be matched with the wrong curves.
        EXPECT_TRUE(constants.empty()) << "animated bindings come before the constant ones";
        bindings.push_back(binding);
        animated.push_back(std::move(values));
    }
    void Constant(const GenericBinding& binding, std::vector<float> values)
    {
        bindings.push_back(binding);
        constants.push_back(std::move(values));
    }
    // Turns each float into one curve of its own, streamed ones first, and then assigns the human
    // curves by their position in that sequence. The result belongs to the caller, who has to
    // destroy it with the same allocator.
    kinetra::ClipMuscleConstant* Build(kinetra::memory::Allocator& allocator) const
    {
        kinetra::ClipBuilder builder;
        // Collected in final curve order, so that the indices in humanCurves can be looked up
        // directly; at() throws on an index past the last curve instead of reading beyond the
        // vector.
        std::vector<kinetra::ClipCurveHandle> handles;
        for (const auto& values : animated)
        {
            // Two keys, v at time 0 and v + 1 at time 1, give the curve a value that really
            // changes, so it cannot be mistaken for a constant.
            for (float v : values)
                handles.push_back(builder.AddStreamedCurve({{0.0f, v, 0.0f, 0.0f}, {1.0f, v + 1.0f, 0.0f, 0.0f}}));
        }
        for (const auto& values : constants)
        {
            for (float v : values)
                handles.push_back(builder.AddConstantCurve(v));
        }
        for (const auto& [entry, curve] : humanCurves)
            EXPECT_TRUE(builder.SetHumanCurve(entry, handles.at(curve)));
        return builder.Build(allocator);
    }
};

// Several built clips and the set made from them.
class SetFixture
{
public:
    // The clips are moved into the member first because each input keeps a raw pointer into its
    // clip's bindings. m_Clips must not be changed afterwards, since growing it or one of its
    // binding vectors could leave those pointers dangling.
    explicit SetFixture(std::vector<TestClip> clips, const kinetra::ValueArrayConstant* controllerValues = nullptr)
        : m_Clips(std::move(clips))
    {
        for (const TestClip& clip : m_Clips)
        {
            AnimationSetClip input;
            input.bindings = clip.bindings.data();
            input.bindingCount = uint32_t(clip.bindings.size());
            input.muscleClip = clip.Build(m_ClipMemory);
            m_Inputs.push_back(input);
        }
        set = CreateAnimationSetBindings(m_Inputs.data(), uint32_t(m_Inputs.size()), 1, controllerValues, allocator);
    }
    // Takes things down in reverse: the set first, then the clips it was made from, which have to
    // go back to the memory they were built in.
    ~SetFixture()
    {
        DestroyAnimationSetBindings(set, allocator);
        for (AnimationSetClip& input : m_Inputs)
            kinetra::DestroyBuiltClip(const_cast<kinetra::ClipMuscleConstant*>(input.muscleClip), m_ClipMemory);
    }
    // Reads the first count entries of one clip's table. An entry is the offset of the slot's
    // first curve within that clip, or -1 where the clip does not animate the slot. The tables
    // carry no length here, so the caller must pass the right slot count; an absent table comes
    // back as an empty vector and fails the comparison without being read.
    std::vector<int32_t> Table(uint32_t clip, int table, uint32_t count) const
    {
        const int32_t* entries = set->animationSet->m_Clips[clip].m_IndexTables[table];
        return entries == nullptr ? std::vector<int32_t>() : std::vector<int32_t>(entries, entries + count);
    }

    // Being the first member, it is destroyed last. Tests also allocate their animator bindings
    // and value arrays from it, and must release them before the fixture leaves its scope.
    CheckingAllocator allocator;
    AnimationSetBindings* set = nullptr;

private:
    kinetra::memory::ChainedAllocator m_ClipMemory;
    std::vector<TestClip> m_Clips;
    std::vector<AnimationSetClip> m_Inputs;
};

// An avatar over paths below the root (each node with its parent's index)
// whose human skeleton holds humanPaths, human bone i being human node i;
// without human paths the avatar is generic.
class TestAvatar
{
public:
    // Fills the vectors completely before taking their data pointers, because a later push_back
    // could move the storage. The skeletons point into this object's own members, so a copied
    // TestAvatar would still refer to the vectors of the one it was copied from.
    TestAvatar(std::vector<std::pair<const char*, int32_t>> nodes, std::vector<const char*> humanPaths,
               const kinetra::SkeletonPose* defaultPose = nullptr)
    {
        for (const auto& [path, parent] : nodes)
        {
            // The root is given the ID 0 directly, which is the hash CollectTransformPaths reports
            // for the root transform, so node 0 and the scene's root match.
            m_Ids.push_back(path[0] != 0 ? Crc(path) : 0u);
            kinetra::SkeletonNode node;
            node.m_ParentId = parent;
            m_Nodes.push_back(node);
        }
        for (size_t i = 0; i < humanPaths.size(); ++i)
        {
            m_HumanIds.push_back(Crc(humanPaths[i]));
            kinetra::SkeletonNode node;
            // The human nodes form a simple chain: bone 0 gets parent -1, bone 1 gets parent 0 and
            // so on, whatever the parents in the full skeleton are. The two skeletons are related
            // through their path IDs and not through node indices.
            node.m_ParentId = int32_t(i) - 1;
            m_HumanNodes.push_back(node);
            m_Human.m_HumanBoneIndex[i] = int32_t(i);
        }
        // From here on m_Ids and m_Nodes must keep their size, since the skeleton holds bare
        // pointers to their elements.
        m_Skeleton.m_Count = uint32_t(m_Ids.size());
        m_Skeleton.m_Node = m_Nodes.data();
        m_Skeleton.m_ID = m_Ids.data();
        m_HumanSkeleton.m_Count = uint32_t(m_HumanIds.size());
        m_HumanSkeleton.m_Node = m_HumanNodes.empty() ? nullptr : m_HumanNodes.data();
        m_HumanSkeleton.m_ID = m_HumanIds.empty() ? nullptr : m_HumanIds.data();
        m_Human.m_Skeleton = &m_HumanSkeleton;
        const kinetra::xform identity;
        avatar = kinetra::CreateAvatarConstant(&m_Skeleton, nullptr, defaultPose, humanPaths.empty() ? nullptr : &m_Human, nullptr,
                                               -1, identity, m_Memory);
    }
    const kinetra::Skeleton& Skeleton() const { return m_Skeleton; }

    kinetra::AvatarConstant* avatar = nullptr;

private:
    kinetra::memory::ChainedAllocator m_Memory;
    std::vector<uint32_t> m_Ids, m_HumanIds;
    std::vector<kinetra::SkeletonNode> m_Nodes, m_HumanNodes;
    kinetra::Skeleton m_Skeleton, m_HumanSkeleton;
    kinetra::HumanConstant m_Human;
};

class AnimatorBindingsTest : public AnimationSceneTest
{
protected:
    // AddProbe asks for the component by its class name, which works only for a registered class.
    void RegisterTestClasses() override { RegisterObjectClass<AnimatorProbe>(); }
    // Builds the scene the other tests count on: Root with Arm and Tail, and Hand below Arm. The
    // curve binding cache is created after the base class is ready and before anything binds, as
    // property bindings are resolved through it.
    void SetUp() override
    {
        AnimationSceneTest::SetUp();
        CurveBindingCache::Create();
        m_Root = MakeTransform("Root");
        m_Arm = MakeTransform("Arm", m_Root);
        m_Hand = MakeTransform("Hand", m_Arm);
        m_Tail = MakeTransform("Tail", m_Root);
        m_ArmProbe = AddProbe(*m_Arm);
        m_TailProbe = AddProbe(*m_Tail);
        m_Arm->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
        // This quaternion has unit length, 0.36 + 0.64 = 1, so normalising it does not turn it
        // into another rotation and tests can compare with 0.6 and 0.8.
        m_Hand->SetLocalRotation(Quaternionf(0.0f, 0.6f, 0.0f, 0.8f));
        m_Arm->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
        // The three values 4, 5 and 6 differ from each other and from the field's initial 0, so a
        // default read from the wrong field or the wrong probe shows up.
        m_ArmProbe->m_Speed = 4.0f;
        m_ArmProbe->m_Size = 5.0f;
        m_TailProbe->m_Speed = 6.0f;
    }
    // Mirrors SetUp: the cache goes before the base class takes down the scene it was created in.
    void TearDown() override
    {
        CurveBindingCache::Destroy();
        AnimationSceneTest::TearDown();
    }
    AnimatorProbe* AddProbe(Transform& transform)
    {
        AddComponentsByName(&transform.GetGameObject(), "AnimatorProbe", nullptr);
        // The lookup by exact class ID is what makes the static_cast valid, as a component of
        // another class is never returned.
        return static_cast<AnimatorProbe*>(transform.GetGameObject().FindComponentExactClassID(AnimatorProbe::kClassID));
    }
    // The values array an animator evaluates into, shaped by the bindings' constant.
    static kinetra::ValueArray* MakeValues(const AnimatorBindings& bindings, CheckingAllocator& allocator)
    {
        // The array starts as a copy of the defaults, so a test that changes one slot leaves the
        // others at the scene's values. The caller destroys it with the allocator passed in.
        kinetra::ValueArray* values = kinetra::CreateValueArray(*bindings.valueConstant, allocator);
        kinetra::ValueArrayCopy(*bindings.defaultValues, *values);
        return values;
    }

    Transform* m_Root = nullptr;
    Transform* m_Arm = nullptr;
    Transform* m_Hand = nullptr;
    Transform* m_Tail = nullptr;
    AnimatorProbe* m_ArmProbe = nullptr;
    AnimatorProbe* m_TailProbe = nullptr;
};

// A clip with the scene's transform values and probe floats (all animated).
TestClip SceneClip()
{
    // The bindings are mixed on purpose, floats between transforms and scale before position, so
    // the set has to sort them. They take 3 + 1 + 1 + 1 + 1 + 3 + 3 + 4 = 17 curves. The path
    // "Nowhere" matches no transform of the scene and yields a value that has a slot but no
    // target.
    TestClip clip;
    clip.Animated(TransformBinding("Arm", 1), {1.0f, 2.0f, 3.0f});
    clip.Animated(FloatBinding("Arm", AnimatorProbe::kClassID, "m_Speed"), {0.0f});
    clip.Animated(FloatBinding("Arm", AnimatorProbe::kClassID, "m_Size"), {0.0f});
    clip.Animated(FloatBinding("Tail", AnimatorProbe::kClassID, "m_Speed"), {0.0f});
    clip.Animated(FloatBinding("Nowhere", AnimatorProbe::kClassID, "m_Speed"), {0.0f});
    clip.Animated(TransformBinding("", 3), {1.0f, 1.0f, 1.0f});
    clip.Animated(TransformBinding("", 1), {0.0f, 0.0f, 0.0f});
    clip.Animated(TransformBinding("Arm/Hand", 2), {0.0f, 0.0f, 0.0f, 1.0f});
    return clip;
}
}

// ---- Path hashes --------------------------------------------------------------------

TEST_F(AnimatorBindingsTest, PathHashesAreTheCrcOfTheSlashedPathInHierarchyOrder)
{
    std::vector<TransformPathEntry> entries;
    // Without a skeleton there are no nodes to match, so every entry's index stays -1. The order
    // is depth first, parents before children: the root, Arm, Arm/Hand, Tail.
    CollectTransformPaths(*m_Root, nullptr, entries);
    ASSERT_EQ(4u, entries.size());
    // An independent CRC from zlib pins the hash itself. The hashes are compared with IDs stored
    // in clips and avatars, so merely agreeing with the engine's own helper would not be enough.
    const auto zlibCrc = [](const char* text) {
        return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text))));
    };
    EXPECT_EQ(0u, entries[0].pathHash);
    EXPECT_EQ(m_Root, entries[0].transform);
    EXPECT_EQ(zlibCrc("Arm"), entries[1].pathHash);
    EXPECT_EQ(zlibCrc("Arm/Hand"), entries[2].pathHash);
    EXPECT_EQ(m_Hand, entries[2].transform);
    EXPECT_EQ(zlibCrc("Tail"), entries[3].pathHash);
    EXPECT_EQ(-1, entries[2].index);

    kinetra::Skeleton skeleton;
    // The second node's ID is the path as seen from Root. Collected from Arm, the same transform's
    // path is "Hand", so it must not match this node although it is the very same object.
    uint32_t ids[] = {0u, zlibCrc("Arm/Hand")};
    kinetra::SkeletonNode nodes[2];
    nodes[1].m_ParentId = 0;
    skeleton.m_Count = 2;
    skeleton.m_Node = nodes;
    skeleton.m_ID = ids;
    // The vector still holds the four entries of the first call. Finding two afterwards shows that
    // the function replaces the contents and does not append.
    CollectTransformPaths(*m_Arm, &skeleton, entries);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(zlibCrc("Hand"), entries[1].pathHash) << "paths are relative to the given root";
    EXPECT_EQ(0, entries[0].index);
    EXPECT_EQ(-1, entries[1].index);
}

// ---- Merging clips ------------------------------------------------------------------

TEST(AnimationSetBindings, ConstantsStayConstantOnlyWhenEveryClipStoresTheSameBytes)
{
    // Both clips use this one binding, so the path and kind always agree and the outcome depends
    // on the stored values alone.
    const GenericBinding position = TransformBinding("Arm", 1);
    struct Case
    {
        const char* name;
        std::vector<float> first;  // empty: animated in the first clip
        std::vector<float> second; // empty: animated in the second clip
        bool constant;
    } cases[] = {
        {"constant in one clip, animated in another", {1, 2, 3}, {}, false},
        {"animated first, constant later", {}, {1, 2, 3}, false},
        {"the same constant in both", {1, 2, 3}, {1, 2, 3}, true},
        {"one float differs", {1, 2, 3}, {1, 2, 3.0001f}, false},
        {"negative zero differs by its bytes", {0, 2, 3}, {-0.0f, 2, 3}, false},
    };
    for (const Case& c : cases)
    {
        std::vector<TestClip> clips(2);
        // An empty list selects the animated form with values of 9, which no constant in the table
        // uses.
        const std::vector<float>* values[] = {&c.first, &c.second};
        for (int i = 0; i < 2; ++i)
        {
            if (values[i]->empty())
                clips[i].Animated(position, {9, 9, 9});
            else
                clips[i].Constant(position, *values[i]);
        }
        SetFixture fixture(std::move(clips));
        const AnimationSetBindings& set = *fixture.set;
        // The two clips share a single slot whether or not it is constant. What changes is the
        // side it is counted on: with equal bytes the animated count is 0 and three floats are
        // stored, otherwise the animated count is 1 and no constant value is kept. For 0 and -0 a
        // float comparison would say equal, yet the slot must count as animated.
        ASSERT_EQ(1u, set.transformBindingCount) << c.name;
        EXPECT_EQ(c.constant ? 0u : 1u, set.animatedTransformCount) << c.name;
        ASSERT_EQ(c.constant ? 3u : 0u, set.constantValueCount) << c.name;
        if (c.constant)
        {
            EXPECT_EQ(c.first, std::vector<float>(set.constantValues, set.constantValues + 3)) << c.name;
        }
    }
}

TEST(AnimationSetBindings, QuaternionAndEulerCurvesOfOnePathShareOneRotationSlot)
{
    // The first clip's curves are 0 to 2 for the position and 3 to 6 for the quaternion. The
    // second clip has Euler angles at 0 to 2. Both rotations belong to the same path, so they have
    // to meet in rotation slot 0 although their curves differ in number and meaning.
    std::vector<TestClip> clips(2);
    clips[0].Animated(TransformBinding("Arm", 1), {0, 0, 0});
    clips[0].Animated(TransformBinding("Arm", 2), {0, 0, 0, 1});
    clips[1].Animated(TransformBinding("Arm", 4, 10 + 3), {10, 20, 30});
    SetFixture fixture(std::move(clips));
    const AnimationSetBindings& set = *fixture.set;
    ASSERT_EQ(2u, set.transformBindingCount);
    EXPECT_EQ(1u, set.transformBindings[0].kind);
    EXPECT_EQ(2u, set.transformBindings[1].kind) << "the first clip's form is kept";
    // The slot is shared but each clip fills the table for its own form and leaves -1 in the
    // other. That is how a reader of the tables can tell per clip whether to take four quaternion
    // curves or three angles. The second clip's order entry is 13 - 10 = 3.
    EXPECT_EQ(std::vector<int32_t>{3}, fixture.Table(0, kQuaternionTable, 1));
    EXPECT_EQ(std::vector<int32_t>{-1}, fixture.Table(0, kEulerTable, 1));
    EXPECT_EQ(std::vector<int32_t>{-1}, fixture.Table(0, kEulerOrderTable, 1));
    EXPECT_EQ(std::vector<int32_t>{0}, fixture.Table(0, kPositionTable, 1));
    EXPECT_EQ(std::vector<int32_t>{-1}, fixture.Table(1, kQuaternionTable, 1));
    EXPECT_EQ(std::vector<int32_t>{0}, fixture.Table(1, kEulerTable, 1));
    EXPECT_EQ(std::vector<int32_t>{3}, fixture.Table(1, kEulerOrderTable, 1));
    EXPECT_EQ(std::vector<int32_t>{-1}, fixture.Table(1, kPositionTable, 1));
    // 3 position curves and 4 quaternion curves make 7; the second clip's three angles make 3. The
    // counts are per clip and do not depend on how many slots the merged set has.
    EXPECT_EQ(7, fixture.set->animationSet->m_Clips[0].m_BoundCurveCount);
    EXPECT_EQ(3, fixture.set->animationSet->m_Clips[1].m_BoundCurveCount);

    // Both forms constant in their clips never count as one constant value.
    std::vector<TestClip> constants(2);
    // Both values describe no rotation at all, yet one is four floats and the other three, so they
    // cannot be stored as one shared constant. The slot is treated as animated and each clip keeps
    // supplying its own form.
    constants[0].Constant(TransformBinding("Arm", 2), {0, 0, 0, 1});
    constants[1].Constant(TransformBinding("Arm", 4, 10), {0, 0, 0});
    SetFixture mixed(std::move(constants));
    EXPECT_EQ(1u, mixed.set->animatedTransformCount);
    EXPECT_EQ(0u, mixed.set->constantValueCount);
}

TEST(AnimationSetBindings, TransformsComeFirstByKindThenPathAndBuiltInCurvesTakeNoSlot)
{
    const GenericBinding gravity = FloatBinding("", 95, "GravityWeight");
    // A nonzero customType marks this curve as built in. It keeps its place among the clip's
    // curves, so the offsets behind it are counted with it, but no slot is made for it.
    const GenericBinding builtIn = FloatBinding("", 95, "MotionT.x", 8);
    GenericBinding reference = FloatBinding("Arm", 212, "m_Sprite");
    reference.isPPtrCurve = 1;
    const GenericBinding speed = FloatBinding("Arm", AnimatorProbe::kClassID, "m_Speed");

    // Offsets in this clip: speed 0, B's scale 1 to 3, the built-in curve 4, the reference 5, B's
    // angles 6 to 8, gravity 9, A's position 10 to 12, B's position 13 to 15, and A's constant
    // quaternion 16 to 19, which gives 20 curves. The expected tables further down follow from
    // this list.
    TestClip clip;
    clip.Animated(speed, {0});
    clip.Animated(TransformBinding("B", 3), {1, 1, 1});
    clip.Animated(builtIn, {0});
    clip.Animated(reference, {0});
    clip.Animated(TransformBinding("B", 4, 10), {0, 0, 0});
    clip.Animated(gravity, {0});
    clip.Animated(TransformBinding("A", 1), {0, 0, 0});
    clip.Animated(TransformBinding("B", 1), {0, 0, 0});
    clip.Constant(TransformBinding("A", 2), {0, 0, 0, 1});
    clip.humanCurves.push_back({0, 4}); // the built-in curve
    SetFixture fixture({clip});
    const AnimationSetBindings& set = *fixture.set;

    // Positions by path hash, then rotations (the Euler one animated before
    // the constant quaternion), then scales.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{Crc("A"), 1}, {Crc("B"), 1}, {Crc("B"), 4}, {Crc("B"), 3}, {Crc("A"), 2}};
    // Paths are ordered by the numeric value of their hash and not by their text, so the expected
    // order of the two positions is worked out here instead of being assumed.
    if (Crc("B") < Crc("A"))
        std::swap(expected[0], expected[1]);
    ASSERT_EQ(expected.size(), set.transformBindingCount);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].first, set.transformBindings[i].pathHash) << i;
        EXPECT_EQ(expected[i].second, set.transformBindings[i].kind) << i;
    }
    // The animated bindings form the front of the array and the constants its tail. A's constant
    // rotation therefore comes after B's scale, although kind 2 is below kind 3. Trimming relies
    // on this split, because it shortens the array from the end.
    EXPECT_EQ(4u, set.animatedTransformCount);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1}), std::vector<float>(set.constantValues, set.constantValues + set.constantValueCount));

    // Floats: the probe's and "GravityWeight", not the built-in curve.
    ASSERT_EQ(2u, set.floatBindingCount);
    ASSERT_EQ(1u, set.referenceBindingCount);
    EXPECT_EQ(reference.attribute, set.referenceBindings[0].attribute);
    // The order of the two floats is left open, so the slot is looked up first and then compared
    // with the index that the set recorded for it.
    int gravitySlot = set.floatBindings[0].attribute == gravity.attribute ? 0 : 1;
    EXPECT_EQ(gravity.attribute, set.floatBindings[gravitySlot].attribute);
    EXPECT_EQ(gravitySlot, set.animationSet->m_Indices[kGravityWeightIndex]);

    // The value constant: floats, references, then transforms with their slot kinds.
    const kinetra::ValueArrayConstant& values = *set.animationSet->m_Values;
    ASSERT_EQ(8u, values.m_Count);
    // In array order these are two floats, one reference, two positions, B's rotation, B's scale
    // and A's rotation. Euler angles get the same value type as a quaternion. The index counts
    // within one type, which is why the last entry, the second rotation, has slot 1.
    const uint32_t kinds[] = {1, 1, 3, 6, 6, 7, 8, 7};
    const uint32_t slots[] = {0, 1, 0, 0, 1, 0, 0, 1};
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(kinds[i], values.m_ValueArray[i].m_Type) << i;
        EXPECT_EQ(slots[i], values.m_ValueArray[i].m_Index) << i;
    }
    // Transforms start at entry 3, behind the two floats and the one reference.
    EXPECT_EQ(Crc("A"), values.m_ValueArray[3 + (expected[0].first == Crc("A") ? 0 : 1)].m_ID);

    // Curve offsets in the clip's own layout; the value count reaches the muscle curve.
    EXPECT_EQ(std::vector<int32_t>{5}, fixture.Table(0, kReferenceTable, 1));
    EXPECT_EQ(20, set.animationSet->m_Clips[0].m_BoundCurveCount);
    const std::vector<int32_t> positions = fixture.Table(0, kPositionTable, 2);
    EXPECT_EQ((expected[0].first == Crc("A") ? std::vector<int32_t>{10, 13} : std::vector<int32_t>{13, 10}), positions);
    // Rotation slot 0 is B with its Euler angles, so the quaternion table has -1 there and the
    // Euler table offset 6. Slot 1 is A with its constant quaternion at curve 16, so the two
    // tables are filled the other way round.
    EXPECT_EQ((std::vector<int32_t>{-1, 16}), fixture.Table(0, kQuaternionTable, 2));
    EXPECT_EQ((std::vector<int32_t>{6, -1}), fixture.Table(0, kEulerTable, 2));
    EXPECT_EQ((std::vector<int32_t>{0, -1}), fixture.Table(0, kEulerOrderTable, 2));
    EXPECT_EQ(std::vector<int32_t>{1}, fixture.Table(0, kScaleTable, 1));

    // Without "GravityWeight" its slot is -1.
    // A muscle curve past the last slotted value extends the value count.
    TestClip plain;
    // Speed is curve 0 and the built-in one curve 1. The last slotted curve alone would give a
    // count of 1; the human curve at index 1 raises it to 2, without which that curve would lie
    // outside the evaluated values.
    plain.Animated(speed, {0});
    plain.Animated(builtIn, {0});
    plain.humanCurves.push_back({0, 1});
    SetFixture without({plain});
    EXPECT_EQ(-1, without.set->animationSet->m_Indices[kGravityWeightIndex]);
    EXPECT_EQ(2, without.set->animationSet->m_Clips[0].m_BoundCurveCount);
}

TEST(AnimationSetBindings, ControllerParametersMapToTheAnimatorCurveSlots)
{
    CheckingAllocator memory;
    kinetra::ValueArrayConstant* parameters = kinetra::CreateValueArrayConstant(kinetra::kFloatType, 3, memory);
    // The parameters are listed as Speed, Unused, Blend, while the clip animates Blend before
    // Speed. A mapping that merely copied indices would fail.
    parameters->m_ValueArray[0].m_ID = Crc("Speed");
    parameters->m_ValueArray[1].m_ID = Crc("Unused");
    parameters->m_ValueArray[2].m_ID = Crc("Blend");
    TestClip clip;
    clip.Animated(FloatBinding("", 95, "Blend"), {0});
    clip.Animated(FloatBinding("", 95, "Speed"), {0});
    // It has the same path and attribute hash as the curve before it and differs in its class
    // alone, so the mapping must look at the class ID as well.
    clip.Animated(FloatBinding("", AnimatorProbe::kClassID, "Speed"), {0}); // not an animator curve
    {
        // The fixture lives in an inner scope so that the set is gone before the parameters it was
        // given are destroyed.
        SetFixture fixture({clip}, parameters);
        const AnimationSetBindings& set = *fixture.set;
        ASSERT_EQ(3u, set.animationSet->m_RemapCount);
        for (uint32_t p = 0; p < 3; ++p)
        {
            const int32_t slot = set.animationSet->m_Remap[p];
            // A parameter that no curve animates must be recognisable, and its entry is -1. A 0
            // would send the first float's value to it.
            if (p == 1)
                EXPECT_EQ(-1, slot);
            else
            {
                ASSERT_GE(slot, 0);
                EXPECT_EQ(95, set.floatBindings[slot].classID);
                EXPECT_EQ(parameters->m_ValueArray[p].m_ID, set.floatBindings[slot].attribute);
            }
        }
    }
    kinetra::DestroyValueArrayConstant(parameters, memory);
}

// ---- Binding below an animator ------------------------------------------------------

TEST_F(AnimatorBindingsTest, BindsTransformsByPathAndValuesThroughTheCacheAndReadsTheScene)
{
    SetFixture fixture({SceneClip()});
    // No avatar is passed and trimming is off, so every binding of the set is kept at the same
    // index. That is why the two arrays can be walked side by side below.
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    const AnimationSetBindings& set = *fixture.set;
    ASSERT_EQ(set.transformBindingCount, bindings->transformBindingCount);
    for (uint32_t i = 0; i < bindings->transformBindingCount; ++i)
    {
        const TransformBindingKey& key = set.transformBindings[i];
        const Transform* expected = key.pathHash == 0 ? m_Root : key.pathHash == Crc("Arm") ? m_Arm : m_Hand;
        EXPECT_TRUE(key.pathHash == 0 || key.pathHash == Crc("Arm") || key.pathHash == Crc("Arm/Hand")) << i;
        EXPECT_EQ(expected, bindings->transformBindings[i].targetObject) << i;
        EXPECT_EQ(int32_t(key.kind), bindings->transformBindings[i].kind) << i;
    }
    EXPECT_EQ(kPositionChanged | kRotationChanged | kScaleChanged, bindings->changeMask);
    EXPECT_FALSE(bindings->usesFullSetters);
    // These are slots within one value type. The root's scale is the single scale in the clip and
    // gets 0; there is no rotation for the root, hence -1.
    EXPECT_EQ(0, bindings->rootScaleSlot);
    EXPECT_EQ(-1, bindings->rootRotationSlot);
    ASSERT_GE(bindings->rootPositionSlot, 0);
    // A position slot can be used as an index into the transform bindings because positions are
    // sorted to the front of the array.
    EXPECT_EQ(0u, set.transformBindings[bindings->rootPositionSlot].pathHash);

    // Floats: bound to the probe's fields, the unmatched path unbound.
    ASSERT_EQ(4u, bindings->floatBindingCount);
    const kinetra::ValueArray& defaults = *bindings->defaultValues;
    int unbound = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const BoundCurve& bound = bindings->floatBindings[i];
        const GenericBinding& binding = set.floatBindings[i];
        // An unmatched path is no error: the value keeps its slot, so later slots do not shift,
        // with kind 0 for unbound and a default of 0.
        if (binding.path == Crc("Nowhere"))
        {
            ++unbound;
            EXPECT_EQ(0, bound.kind);
            EXPECT_EQ(0.0f, defaults.m_FloatValues[i]);
            continue;
        }
        AnimatorProbe* probe = binding.path == Crc("Arm") ? m_ArmProbe : m_TailProbe;
        EXPECT_EQ(probe, bound.targetObject);
        // Binding resolves down to the address of the field, so a write needs no further lookup.
        // The probe must therefore not move or die without the bindings being told.
        const float* field = binding.attribute == Crc("m_Size") ? &probe->m_Size : &probe->m_Speed;
        EXPECT_EQ(field, bound.valueAddress);
        EXPECT_EQ(*field, defaults.m_FloatValues[i]);
    }
    EXPECT_EQ(1, unbound);

    // Transform defaults at their slots (scale with a fourth component 1).
    const kinetra::float4& rotation = defaults.m_QuaternionValues[0];
    EXPECT_EQ(0.6f, rotation.y);
    EXPECT_EQ(0.8f, rotation.w);
    const kinetra::float4& rootScale = defaults.m_ScaleValues[0];
    EXPECT_EQ(1.0f, rootScale.x);
    EXPECT_EQ(1.0f, rootScale.w);
    DestroyAnimatorBindings(bindings);
}

TEST_F(AnimatorBindingsTest, HumanBonesStayUnboundAndSkeletonNodesGetTheirSlots)
{
    TestClip clip;
    clip.Animated(TransformBinding("Arm", 1), {0, 0, 0});
    clip.Animated(TransformBinding("Arm/Hand", 1), {0, 0, 0});
    clip.Animated(TransformBinding("Arm/Hand", 2), {0, 0, 0, 1});
    SetFixture fixture({clip});

    // The avatar's single human bone is Arm/Hand. Arm is an ordinary skeleton node and must still
    // be bound.
    TestAvatar humanoid({{"", -1}, {"Arm", 0}, {"Arm/Hand", 1}}, {"Arm/Hand"}); // the hand is a human bone
    kinetra::AvatarConstant* avatar = humanoid.avatar;
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, avatar, false, fixture.allocator);
    ASSERT_EQ(3u, bindings->transformBindingCount);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const bool hand = fixture.set->transformBindings[i].pathHash == Crc("Arm/Hand");
        // Both of the hand's values lose their target but keep their entries, so the count stays 3
        // and the slots agree with the set.
        EXPECT_EQ(hand ? nullptr : m_Arm, bindings->transformBindings[i].targetObject) << i;
    }
    // The rotation bit is expected although the one rotation in the clip belongs to the unbound
    // hand; the mask does not show which transforms have a target.
    EXPECT_EQ(kPositionChanged | kRotationChanged, bindings->changeMask) << "no scale binding";
    ASSERT_EQ(3u, bindings->skeletonNodeCount);
    const int32_t armPosition = fixture.set->transformBindings[0].pathHash == Crc("Arm") ? 0 : 1;
    // Three entries per node: position, rotation, scale, with -1 for what the clip does not
    // animate. The root takes entries 0 to 2, Arm 3 to 5 and the hand 6 to 8. The hand's values
    // are found here even though its transform is unbound. With two positions, 1 - armPosition is
    // the other slot.
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1, armPosition, -1, -1, 1 - armPosition, 0, -1}),
              std::vector<int32_t>(bindings->skeletonSlots, bindings->skeletonSlots + 9));
    DestroyAnimatorBindings(bindings);

    // A generic avatar binds the hand too.
    TestAvatar generic({{"", -1}, {"Arm", 0}, {"Arm/Hand", 1}}, {});
    // The same set and root with an avatar that has no human part; the difference in the result
    // comes from the avatar alone.
    bindings = CreateAnimatorBindings(*fixture.set, *m_Root, generic.avatar, false, fixture.allocator);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NE(nullptr, bindings->transformBindings[i].targetObject) << i;
    DestroyAnimatorBindings(bindings);
}

TEST_F(AnimatorBindingsTest, TrimmingKeepsUpToTheLastConstantThatDiffersFromTheScene)
{
    // The scene: Arm at (1, 2, 3) scaled 2, Hand rotated (0, 0.6, 0, 0.8).
    struct Case
    {
        // The bindings end up as Arm's animated position, the hand's constant rotation and Arm's
        // constant scale. Trimming cuts the tail behind the last constant that differs. A
        // differing scale thus keeps all 3, including a rotation equal to the scene's; a differing
        // rotation keeps 2 and drops the scale.
        const char* name;
        std::vector<float> armScale;
        std::vector<float> handRotation;
        bool trim;
        uint32_t kept;
        bool trimmed;
    } cases[] = {
        {"every constant equals the scene", {2, 2, 2}, {0, 0.6f, 0, 0.8f}, true, 1, true},
        {"within the tolerance", {2.000005f, 2, 2}, {0, 0.6f, 0, 0.8f}, true, 1, true},
        {"the scale differs", {2, 2, 2.5f}, {0, 0.6f, 0, 0.8f}, true, 3, false},
        {"the rotation differs", {2, 2, 2}, {0, 0.6f, 0.001f, 0.8f}, true, 2, false},
        {"only the rotation's w differs", {2, 2, 2}, {0, 0.6f, 0, 0.8001f}, true, 2, false},
        {"trimming not asked for", {2, 2, 2}, {0, 0.6f, 0, 0.8f}, false, 3, false},
    };
    for (const Case& c : cases)
    {
        TestClip clip;
        clip.Animated(TransformBinding("Arm", 1), {0, 0, 0});
        clip.Constant(TransformBinding("Arm/Hand", 2), c.handRotation);
        clip.Constant(TransformBinding("Arm", 3), c.armScale);
        SetFixture fixture({clip});
        ASSERT_EQ(1u, fixture.set->animatedTransformCount);
        AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, c.trim, fixture.allocator);
        // A difference of 0.000005 counts as equal, while 0.001 in z or 0.0001 in w does not. The
        // w component has a case of its own, so a comparison of three components would be noticed.
        EXPECT_EQ(c.kept, bindings->transformBindingCount) << c.name;
        // The flag is expected to be false where the differing rotation is kept, although the
        // scale behind it is dropped. In these cases it is true when no constant is left, so it
        // does not mean that something was removed.
        EXPECT_EQ(c.trimmed, bindings->constantsTrimmed) << c.name;
        // The value constant must shrink together with the bindings, since value arrays are
        // created from it.
        EXPECT_EQ(fixture.set->floatBindingCount + c.kept, bindings->valueConstant->m_Count) << c.name;
        // Dropping the scale removes its bit. The rotation bit is expected even in the cases where
        // the position is the one binding kept.
        EXPECT_EQ(c.kept == 3 ? kTRSChanged : kPositionChanged | kRotationChanged, bindings->changeMask) << c.name;
        DestroyAnimatorBindings(bindings);
    }
}

// ---- Writers ------------------------------------------------------------------------

namespace
{
// The float slot of a path's field in the set.
uint32_t FloatSlotOf(const AnimationSetBindings& set, const char* path, const char* attribute)
{
    // Matches the path and the attribute but not the class, which is enough as long as a clip has
    // no two classes with the same attribute on one path. A miss is reported as a test failure and
    // returns 0, a valid index for the caller to go on with.
    for (uint32_t i = 0; i < set.floatBindingCount; ++i)
    {
        if (set.floatBindings[i].path == Crc(path) && set.floatBindings[i].attribute == Crc(attribute))
            return i;
    }
    ADD_FAILURE() << path << " " << attribute;
    return 0u;
}
}

TEST_F(AnimatorBindingsTest, FloatWritesNotifyEachRunOfChangesOnATargetOnce)
{
    SetFixture fixture({SceneClip()});
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    const AnimationSetBindings& set = *fixture.set;
    const auto slotOf = [&](const char* path, const char* attribute) { return FloatSlotOf(set, path, attribute); };

    // The array still holds what was read from the scene, so each comparison finds an equal value
    // and nobody is notified.
    WriteBoundFloats(*bindings, *values); // the defaults: nothing changes
    EXPECT_EQ(0, m_ArmProbe->animationNotifications);
    values->m_FloatValues[slotOf("Arm", "m_Speed")] = 7.0f;
    values->m_FloatValues[slotOf("Arm", "m_Size")] = 8.0f;
    values->m_FloatValues[slotOf("Tail", "m_Speed")] = 9.0f;
    // This slot has no target. The write has to pass over it without dropping the values around
    // it.
    values->m_FloatValues[slotOf("Nowhere", "m_Speed")] = 10.0f;
    WriteBoundFloats(*bindings, *values);
    EXPECT_EQ(7.0f, m_ArmProbe->m_Speed);
    EXPECT_EQ(8.0f, m_ArmProbe->m_Size);
    EXPECT_EQ(9.0f, m_TailProbe->m_Speed);
    // Notifications are sent per run of neighbouring slots with the same target. If another
    // target's slot sorts between the arm's two fields, the arm has two runs and is told twice.
    // The order depends on hashes, so the expected count is taken from the actual slots.
    const bool armRunIsConsecutive = slotOf("Arm", "m_Speed") + 1 == slotOf("Arm", "m_Size") ||
                                     slotOf("Arm", "m_Size") + 1 == slotOf("Arm", "m_Speed");
    EXPECT_EQ(armRunIsConsecutive ? 1 : 2, m_ArmProbe->animationNotifications);
    EXPECT_EQ(1, m_TailProbe->animationNotifications);

    WriteBoundFloats(*bindings, *values); // unchanged
    EXPECT_EQ(1, m_TailProbe->animationNotifications);
    // A NaN is unequal to itself, so the comparison with the stored value finds a change on every
    // write. Two writes take the tail's count from 1 to 3.
    values->m_FloatValues[slotOf("Tail", "m_Speed")] = std::numeric_limits<float>::quiet_NaN();
    WriteBoundFloats(*bindings, *values);
    WriteBoundFloats(*bindings, *values);
    EXPECT_EQ(3, m_TailProbe->animationNotifications) << "a NaN always counts as a change";
    EXPECT_TRUE(std::isnan(m_TailProbe->m_Speed));

    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
}

// Every value a plain field on a bound target (the writer's common case).
TEST_F(AnimatorBindingsTest, PlainFloatWritesTellChangedTargetsOnceAndSkipADestroyedOne)
{
    TestClip clip;
    clip.Animated(FloatBinding("Arm", AnimatorProbe::kClassID, "m_Speed"), {0.0f});
    clip.Animated(FloatBinding("Arm", AnimatorProbe::kClassID, "m_Size"), {0.0f});
    clip.Animated(FloatBinding("Tail", AnimatorProbe::kClassID, "m_Speed"), {0.0f});
    SetFixture fixture({clip});
    // Must happen before the bindings are created, because the defaults are captured at that
    // moment and the first step expects writing zeros to change nothing.
    m_ArmProbe->m_Speed = m_ArmProbe->m_Size = m_TailProbe->m_Speed = 0.0f; // the defaults read at binding
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    // Each path here exists in the scene and each attribute is a plain float, unlike in the scene
    // clip with its unmatched path. Without this check the steps could pass through another branch
    // of the writer.
    ASSERT_TRUE(bindings->floatRunsAllPlain);
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    const uint32_t armSpeed = FloatSlotOf(*fixture.set, "Arm", "m_Speed");
    const uint32_t armSize = FloatSlotOf(*fixture.set, "Arm", "m_Size");
    const uint32_t tailSpeed = FloatSlotOf(*fixture.set, "Tail", "m_Speed");
    // With the arm's two slots next to each other they form one run, so the counts in the table
    // can be exact numbers.
    ASSERT_EQ(1u, std::max(armSpeed, armSize) - std::min(armSpeed, armSize)) << "one path's values sit together";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step
    {
        const char* what;
        float armSpeed, armSize, tailSpeed;
        // The counts are running totals. In the fourth step the arm's size goes from 8 to 5 and
        // its total from 1 to 2, while the tail stays at 1.
        int armTold, tailTold; // so far
    };
    const Step steps[] = {
        {"the defaults: nothing changes", 0.0f, 0.0f, 0.0f, 0, 0},
        {"every value changes", 7.0f, 8.0f, 9.0f, 1, 1},
        {"nothing changes", 7.0f, 8.0f, 9.0f, 1, 1},
        {"one of the arm's values", 7.0f, 5.0f, 9.0f, 2, 1},
        {"only the tail", 7.0f, 5.0f, 3.0f, 2, 2},
        {"a NaN", 7.0f, 5.0f, nan, 2, 3},
        {"the NaN again: it always counts", 7.0f, 5.0f, nan, 2, 4},
    };
    for (const Step& step : steps)
    {
        values->m_FloatValues[armSpeed] = step.armSpeed;
        values->m_FloatValues[armSize] = step.armSize;
        values->m_FloatValues[tailSpeed] = step.tailSpeed;
        WriteBoundFloats(*bindings, *values);
        EXPECT_EQ(step.armSpeed, m_ArmProbe->m_Speed) << step.what;
        EXPECT_EQ(step.armSize, m_ArmProbe->m_Size) << step.what;
        // Comparing the values would fail for a NaN even when it was written correctly, so this
        // checks whether both sides are NaN.
        EXPECT_EQ(std::isnan(step.tailSpeed), std::isnan(m_TailProbe->m_Speed)) << step.what;
        EXPECT_EQ(step.armTold, m_ArmProbe->animationNotifications) << step.what;
        EXPECT_EQ(step.tailTold, m_TailProbe->animationNotifications) << step.what;
    }

    // A destroyed target between frames: its value is skipped, the others written and told.
    DestroyObjectChecked(m_TailProbe);
    m_TailProbe = nullptr;
    values->m_FloatValues[armSpeed] = 1.0f;
    values->m_FloatValues[tailSpeed] = 1.0f;
    WriteBoundFloats(*bindings, *values);
    EXPECT_EQ(1.0f, m_ArmProbe->m_Speed);
    // The total was 2 after the last step, and the speed going from 7 to 1 adds one.
    EXPECT_EQ(3, m_ArmProbe->animationNotifications);

    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
}

TEST_F(AnimatorBindingsTest, RootMotionLeavesTheRootsPositionAndRotationButWritesItsScale)
{
    TestClip clip;
    clip.Animated(TransformBinding("", 1), {0, 0, 0});
    clip.Animated(TransformBinding("", 2), {0, 0, 0, 1});
    clip.Animated(TransformBinding("", 3), {1, 1, 1});
    SetFixture fixture({clip});
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    values->m_PositionValues[0] = kinetra::MakeFloat4(5, 6, 7, 0);
    // Divided by its length of 2 this becomes (0, 0, 1, 0), the half turn about z that is checked
    // further down. Stored as it is, the z component would read 2.
    values->m_QuaternionValues[0] = kinetra::MakeFloat4(0, 0, 2, 0); // written normalised
    values->m_ScaleValues[0] = kinetra::MakeFloat4(3, 3, 3, 1);

    EXPECT_TRUE(HasRootTransformValues(*bindings, true));
    // The last argument says that root motion drives the root. Position and rotation are then left
    // to it and the animated scale is still written, which is also why the query above answers
    // true.
    WriteRootTransform(*bindings, *values, *m_Root, true);
    EXPECT_EQ(Vector3f(0, 0, 0), m_Root->GetLocalPosition());
    // A w of 1 means the rotation is still the identity; the written half turn would have made it
    // 0.
    EXPECT_EQ(1.0f, m_Root->GetLocalRotation().w);
    EXPECT_EQ(Vector3f(3, 3, 3), m_Root->GetLocalScale());
    EXPECT_EQ(0, m_Root->GetPendingChangeMask()) << "the root's changes are sent";

    // The same values without root motion: now the position and the normalised rotation arrive
    // too.
    WriteRootTransform(*bindings, *values, *m_Root, false);
    EXPECT_EQ(Vector3f(5, 6, 7), m_Root->GetLocalPosition());
    EXPECT_FLOAT_EQ(1.0f, m_Root->GetLocalRotation().z);

    // The other writer skips the root it is given.
    values->m_PositionValues[0] = kinetra::MakeFloat4(8, 8, 8, 0);
    // The root has a writer of its own, so the general one is told which transform to leave out.
    // With null there is nothing to leave out and the root is written like any other.
    WriteBoundTransforms(*bindings, *values, m_Root);
    EXPECT_EQ(Vector3f(5, 6, 7), m_Root->GetLocalPosition());
    WriteBoundTransforms(*bindings, *values, nullptr);
    EXPECT_EQ(Vector3f(8, 8, 8), m_Root->GetLocalPosition());

    // Without root values there is nothing to write.
    TestClip armOnly;
    armOnly.Animated(TransformBinding("Arm", 1), {0, 0, 0});
    SetFixture other({armOnly});
    // Created from the second set with that set's allocator, so it has to be destroyed before the
    // second fixture leaves the scope.
    AnimatorBindings* arm = CreateAnimatorBindings(*other.set, *m_Root, nullptr, false, other.allocator);
    EXPECT_FALSE(HasRootTransformValues(*arm, false));
    DestroyAnimatorBindings(arm);

    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
}

TEST_F(AnimatorBindingsTest, TransformWritesSetChangeBitsSkipZeroRotationsAndDefaultsRestoreTheScene)
{
    SetFixture fixture({SceneClip()});
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    // Setting up the scene went through setters that may have left changes pending. Sending them
    // first makes the masks read below show what the writers did and nothing else.
    m_Root->SendPendingTransformChanges();
    m_Arm->SendPendingTransformChanges();
    m_Hand->SendPendingTransformChanges();
    const Vector3f armPosition = m_Arm->GetLocalPosition();
    const Quaternionf handRotation = m_Hand->GetLocalRotation();
    const Vector3f rootPosition = m_Root->GetLocalPosition();
    const float armSpeed = m_ArmProbe->m_Speed;

    for (uint32_t i = 0; i < values->m_PositionCount; ++i)
        values->m_PositionValues[i] = kinetra::MakeFloat4(float(i) + 10.0f, 0, 0, 0);
    // A zero quaternion cannot be normalised, since dividing by its length would give NaN. The
    // rotation in the scene must stay as it is, and the hand must not be marked as changed.
    values->m_QuaternionValues[0] = kinetra::MakeFloat4(0, 0, 0, 0); // no direction: skipped
    WriteBoundTransforms(*bindings, *values, nullptr);
    EXPECT_NE(armPosition, m_Arm->GetLocalPosition());
    // Just the position bit: the clip has no rotation or scale for the arm, and a needless bit
    // would make listeners redo work.
    EXPECT_EQ(kPositionChanged, m_Arm->GetPendingChangeMask());
    EXPECT_EQ(handRotation, m_Hand->GetLocalRotation());
    EXPECT_EQ(0, m_Hand->GetPendingChangeMask());
    EXPECT_FALSE(std::isnan(m_Hand->GetLocalRotation().w));

    // Length 5, so this normalises to (0, 0.6, 0, 0.8), the rotation the hand already has. The
    // next value is a real turn and is the one expected to leave the rotation bit.
    values->m_QuaternionValues[0] = kinetra::MakeFloat4(0, 3, 0, 4);
    WriteBoundTransforms(*bindings, *values, nullptr);
    EXPECT_FLOAT_EQ(0.6f, m_Hand->GetLocalRotation().y);
    EXPECT_FLOAT_EQ(0.8f, m_Hand->GetLocalRotation().w);
    values->m_QuaternionValues[0] = kinetra::MakeFloat4(0, 0, 1, 0);
    WriteBoundTransforms(*bindings, *values, nullptr);
    EXPECT_EQ(kRotationChanged, m_Hand->GetPendingChangeMask());
    for (uint32_t i = 0; i < values->m_FloatCount; ++i)
        values->m_FloatValues[i] = 42.0f;
    WriteBoundFloats(*bindings, *values);
    EXPECT_EQ(42.0f, m_ArmProbe->m_Speed);

    // Restores what was captured when the bindings were created and not what the value array
    // holds: the transforms and the floats both go back, including the size and the tail's speed
    // that were overwritten with 42.
    WriteDefaultValuesBack(*bindings);
    EXPECT_EQ(armPosition, m_Arm->GetLocalPosition());
    EXPECT_EQ(rootPosition, m_Root->GetLocalPosition());
    EXPECT_EQ(handRotation, m_Hand->GetLocalRotation());
    EXPECT_EQ(armSpeed, m_ArmProbe->m_Speed);
    EXPECT_EQ(5.0f, m_ArmProbe->m_Size);
    EXPECT_EQ(6.0f, m_TailProbe->m_Speed);

    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
}

TEST_F(AnimatorBindingsTest, DestroyedTargetsBecomeUnboundAndDestroyedRecordsUnsubscribe)
{
    SetFixture fixture({SceneClip()});
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    AnimatorProbe* tail = m_TailProbe;
    // Destroys the component alone; its game object and transform live on, so the other bindings
    // on the scene are unaffected. From here the old pointer serves as an address to compare with
    // and is never followed.
    DestroyObjectChecked(tail);
    m_TailProbe = nullptr;
    uint32_t bound = 0;
    for (uint32_t i = 0; i < bindings->floatBindingCount; ++i)
    {
        EXPECT_NE(static_cast<Object*>(tail), bindings->floatBindings[i].targetObject);
        // Four floats less the unmatched path and the dead probe leave the two on the arm.
        bound += bindings->floatBindings[i].kind != 0 ? 1 : 0;
    }
    EXPECT_EQ(2u, bound) << "the arm's two fields stay bound";
    for (uint32_t i = 0; i < values->m_FloatCount; ++i)
        values->m_FloatValues[i] = 1.0f;
    WriteBoundFloats(*bindings, *values); // must not touch the destroyed probe
    EXPECT_EQ(1.0f, m_ArmProbe->m_Speed);
    EXPECT_EQ(1.0f, m_ArmProbe->m_Size);
    EXPECT_EQ(1, m_ArmProbe->animationNotifications) << "the remaining target is still told once";

    // A second record on the same targets; destroying the first leaves the second subscribed.
    AnimatorBindings* second = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    // The order matters: the first record must drop its own subscriptions without taking the
    // second one's with them. The probe dies next, and the second record has to hear of it.
    DestroyAnimatorBindings(bindings);
    DestroyObjectChecked(m_ArmProbe);
    m_ArmProbe = nullptr;
    for (uint32_t i = 0; i < second->floatBindingCount; ++i)
        EXPECT_EQ(0, second->floatBindings[i].kind) << i;
    // Destroying a transform unbinds its transform values.
    DestroyObjectChecked(&m_Hand->GetGameObject());
    for (uint32_t i = 0; i < second->transformBindingCount; ++i)
        EXPECT_NE(static_cast<Object*>(m_Hand), second->transformBindings[i].targetObject);
    m_Hand = nullptr;
    // The array was shaped by the first record, but both come from the same set without trimming,
    // so the layout fits the second. The dead hand's rotation is still in it and has to be
    // skipped.
    WriteBoundTransforms(*second, *values, nullptr);
    DestroyAnimatorBindings(second);
    kinetra::DestroyValueArray(values, fixture.allocator);
}

TEST_F(AnimatorBindingsTest, TheTransformWritersTableFollowsItsBindingsWhenATargetDies)
{
    SetFixture fixture({SceneClip()});
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    // The writer runs over a second table parallel to the bindings, with a target pointer of its
    // own at each index. Clearing one and not the other would leave the writer with a pointer to a
    // destroyed transform.
    const auto expectSameTargets = [&](const char* when) {
        for (uint32_t i = 0; i < bindings->transformBindingCount; ++i)
            EXPECT_EQ(bindings->transformBindings[i].targetObject, bindings->transformStores[i].target) << when << " " << i;
    };
    // Makes sure the hand is in the table to begin with; otherwise the comparison after its death
    // would prove nothing.
    bool handBound = false;
    for (uint32_t i = 0; i < bindings->transformBindingCount; ++i)
        handBound = handBound || bindings->transformStores[i].target == m_Hand;
    ASSERT_TRUE(handBound);
    expectSameTargets("bound");
    DestroyObjectChecked(&m_Hand->GetGameObject());
    m_Hand = nullptr;
    expectSameTargets("after the hand died");
    // The pose writers run over the table: they must leave the dead hand alone.
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    WriteBoundTransformsToSend(*bindings, *values, m_Root);
    // Sending walks the bound transforms as well, so it too must cope with the cleared entry.
    SendBoundTransformChanges(*bindings);
    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
}

// Where nobody hears a transform, the pose pass stores through a shortcut
// that must leave what the notifying setter leaves: a value equal to the
// stored one under float comparison (-0 equals 0) is not stored, any other
// is, and the world state the getters answer from follows the new value.
TEST_F(AnimatorBindingsTest, UnheardRotationStoresLeaveWhatTheNotifyingSetterLeaves)
{
    // Only the hand: no other store may drop its world state.
    TestClip clip;
    clip.Animated(TransformBinding("Arm/Hand", 2), {0.0f, 0.0f, 0.0f, 1.0f});
    SetFixture fixture({clip});
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    ASSERT_EQ(1u, values->m_QuaternionCount);
    // A sibling of the hand below the same parent, so equal local rotations also mean equal world
    // rotations and the two can be compared directly.
    Transform* twin = MakeTransform("Twin", m_Arm); // the setter's reference, bound to nothing
    struct Case
    {
        const char* name;
        Quaternionf stored;
        // The first four cases flip the sign of one component each, so a comparison that left out
        // a component would miss one of them. The components of 0.5 have squares that add up to
        // exactly 1.
        Quaternionf written; // of unit length, so normalising keeps its bits
    };
    const Case cases[] = {
        {"x differs", Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), Quaternionf(-0.5f, 0.5f, 0.5f, 0.5f)},
        {"y differs", Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), Quaternionf(0.5f, -0.5f, 0.5f, 0.5f)},
        {"z differs", Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), Quaternionf(0.5f, 0.5f, -0.5f, 0.5f)},
        {"w differs", Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), Quaternionf(0.5f, 0.5f, 0.5f, -0.5f)},
        {"negative zeros", Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), Quaternionf(-0.0f, -0.0f, -0.0f, 1.0f)},
        {"unchanged", Quaternionf(0.0f, 1.0f, 0.0f, 0.0f), Quaternionf(0.0f, 1.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases)
    {
        // Both transforms start from the same stored value, and the changes are sent before the
        // write so that no pending bit is left over from this preparation.
        m_Hand->SetLocalRotation(c.stored);
        twin->SetLocalRotation(c.stored);
        m_Root->SendPendingTransformChanges();
        // Fill the world state (not a matrix cache: the hand stays unheard).
        const Quaternionf before = m_Hand->GetRotation();
        (void)twin->GetRotation();
        // The shortcut is taken for unheard transforms, so a hand that somebody listens to would
        // make the case test the ordinary path.
        ASSERT_TRUE(m_Hand->IsChangeUnheard()) << c.name;
        values->m_QuaternionValues[0] = kinetra::MakeFloat4(c.written.x, c.written.y, c.written.z, c.written.w);
        WriteBoundTransformsToSend(*bindings, *values, m_Root);
        SendBoundTransformChanges(*bindings);
        twin->SetLocalRotation(c.written);

        // Compared by bytes, because a float comparison cannot tell 0 from -0. In the negative
        // zeros case both must still hold the positive zeros stored before.
        EXPECT_EQ(0, std::memcmp(&twin->GetLocalRotation(), &m_Hand->GetLocalRotation(), sizeof(Quaternionf))) << c.name;
        EXPECT_EQ(0, m_Hand->GetPendingChangeMask()) << c.name;
        const Quaternionf world = m_Hand->GetRotation();
        const Quaternionf expected = twin->GetRotation();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(expected[lane], world[lane], 1e-6f) << c.name << " lane " << lane;
        // Where the rotation really changed, the world rotation has to differ from the one read
        // earlier. A stale cached state would return the old value here.
        if (!(c.stored == c.written))
        {
            EXPECT_NE(before, world) << c.name;
        }
    }
    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
}

// The pose pass skips the send when the writer answers that every bound
// transform was stored unheard: it must answer so only when none of them
// has anything pending.
TEST_F(AnimatorBindingsTest, ThePoseWriterAnswersNothingPendingOnlyWhenEveryStoreWasUnheard)
{
    TestClip handOnly;
    handOnly.Animated(TransformBinding("Arm/Hand", 2), {0.0f, 0.0f, 0.0f, 1.0f});
    TestClip withRoot = handOnly;
    // Adds the root as a bound transform that this writer is told to skip, so its pending bits
    // stay whatever the writer does with the hand.
    withRoot.Animated(TransformBinding("", 1), {0.0f, 0.0f, 0.0f});
    struct Case
    {
        const char* name;
        const TestClip* clip;
        kinetra::float4 rotation;
        // Runs after the pending changes were sent and before the write. Any earlier, and that
        // send would clear the very bits the case sets up.
        std::function<void()> prepare;
        bool nothingPending;
    };
    const kinetra::float4 turned = kinetra::MakeFloat4(0.0f, 0.0f, 1.0f, 0.0f);
    const Case cases[] = {
        {"all unheard", &handOnly, turned, [] {}, true},
        {"a rotation without length leaves the hand's own pending bits", &handOnly, kinetra::MakeFloat4(0, 0, 0, 0),
         [this] { m_Hand->SetLocalPositionDeferred(Vector3f(9.0f, 0.0f, 0.0f)); }, false},
        {"a cached matrix makes the hand heard", &handOnly, turned,
         [this] { (void)m_Hand->GetLocalToWorldMatrix(); }, false},
        {"the root's pending bits are the root writer's", &withRoot, turned,
         [this] { m_Root->SetLocalPositionDeferred(Vector3f(9.0f, 0.0f, 0.0f)); }, false},
    };
    for (const Case& c : cases)
    {
        SetFixture fixture({*c.clip});
        AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
        kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
        // Puts back the starting rotation, since an earlier case may have left the hand turned and
        // the write would then change nothing.
        m_Hand->SetLocalRotation(Quaternionf(0.0f, 0.6f, 0.0f, 0.8f));
        m_Root->SendPendingTransformChanges();
        c.prepare();
        values->m_QuaternionValues[0] = c.rotation;
        // A true answer lets the caller skip the send altogether, so a wrong one would leave
        // changes that nobody is told about. Answering false too often would merely cost a
        // needless pass.
        const bool nothingPending = WriteBoundTransformsToSend(*bindings, *values, m_Root);
        EXPECT_EQ(c.nothingPending, nothingPending) << c.name;
        // Works out the same answer from the transforms themselves, so the writer's result is
        // checked against the real masks and not just against the table. Unbound entries are null
        // and are passed over.
        bool anyPending = false;
        for (uint32_t i = 0; i < bindings->transformBindingCount; ++i)
        {
            const Transform* target = static_cast<const Transform*>(bindings->transformBindings[i].targetObject);
            anyPending = anyPending || (target != nullptr && target->GetPendingChangeMask() != 0);
        }
        EXPECT_EQ(!c.nothingPending, anyPending) << c.name;
        // Sent in every case, also where it could be skipped, so that nothing pending on the bound
        // transforms carries over into the next case.
        SendBoundTransformChanges(*bindings);
        kinetra::DestroyValueArray(values, fixture.allocator);
        DestroyAnimatorBindings(bindings);
    }
}

// ---- Layer masks --------------------------------------------------------------------

TEST(AnimationSetBindings, LayerMasksFollowTheSkeletonMaskWeights)
{
    // The reference sits on path A, and weighting A must still not switch it on: a reference is
    // looked up in the mask by its attribute's hash and not by its path.
    GenericBinding reference = FloatBinding("A", 212, "m_Sprite");
    reference.isPPtrCurve = 1;
    TestClip clip;
    clip.Animated(FloatBinding("B", AnimatorProbe::kClassID, "m_Speed"), {0});
    clip.Animated(reference, {0});
    clip.Animated(TransformBinding("A", 1), {0, 0, 0});
    clip.Animated(TransformBinding("B", 1), {0, 0, 0});
    clip.Animated(TransformBinding("", 3), {1, 1, 1});
    SetFixture fixture({clip});
    const kinetra::ValueArrayConstant& values = *fixture.set->animationSet->m_Values;
    // The order of the two positions depends on their hashes, so A's slot is looked up and B takes
    // the other one.
    const int32_t positionA = fixture.set->transformBindings[0].pathHash == Crc("A") ? 0 : 1;

    struct Case
    {
        const char* name;
        std::vector<kinetra::SkeletonMaskElement> entries;
        // float, reference, position A, position B, root scale
        std::vector<uint8_t> expected;
    } cases[] = {
        {"empty mask: everything", {}, {1, 1, 1, 1, 1}},
        {"A weighted", {{Crc("A"), 1.0f}}, {1, 0, 1, 0, 1}},
        {"A at weight 0 turns nothing on", {{Crc("A"), 0.0f}}, {1, 0, 0, 0, 0}},
        {"the reference's attribute", {{Crc("m_Sprite"), 0.5f}, {Crc("B"), 0.0f}}, {1, 1, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        kinetra::SkeletonMask mask;
        std::vector<kinetra::SkeletonMaskElement> entries = c.entries;
        // The mask points at a local copy that lives until the end of this round; an empty mask is
        // a count of 0 with a null pointer.
        mask.m_Count = uint32_t(entries.size());
        mask.m_Data = entries.empty() ? nullptr : entries.data();
        kinetra::ValueArrayMask* layer = CreateLayerValueMask(values, &mask, fixture.allocator);
        ASSERT_EQ(1u, layer->m_FloatCount);
        ASSERT_EQ(1u, layer->m_IntCount);
        ASSERT_EQ(2u, layer->m_PositionCount);
        ASSERT_EQ(1u, layer->m_ScaleCount);
        const std::vector<uint8_t> got = {layer->m_FloatValues[0], layer->m_IntValues[0], layer->m_PositionValues[positionA],
                                          layer->m_PositionValues[1 - positionA], layer->m_ScaleValues[0]};
        EXPECT_EQ(c.expected, got) << c.name;
        kinetra::DestroyValueArrayMask(layer, fixture.allocator);
    }
    // No mask at all behaves like an empty one, so the reference is on without an entry for it.
    kinetra::ValueArrayMask* unmasked = CreateLayerValueMask(values, nullptr, fixture.allocator);
    EXPECT_EQ(1, unmasked->m_IntValues[0]);
    kinetra::DestroyValueArrayMask(unmasked, fixture.allocator);
}

// ---- Skeleton transforms ------------------------------------------------------------

TEST_F(AnimatorBindingsTest, SkeletonBindingTakesTheHumanBonesAndTheFirstBonesAncestors)
{
    // The human skeleton has one bone, the hand. Root and Arm are taken because they lie above it,
    // since placing a bone needs its whole parent chain.
    TestAvatar humanoid({{"", -1}, {"Arm", 0}, {"Arm/Hand", 1}, {"Tail", 0}}, {"Arm/Hand"});
    kinetra::AvatarConstant* avatar = humanoid.avatar;
    CheckingAllocator allocator;
    SkeletonTransformBindings* bindings = BindSkeletonTransforms(*m_Root, *avatar, allocator);
    // The array has one entry per skeleton node, so a node index can be used directly; nodes that
    // are not driven are null instead of being left out.
    ASSERT_EQ(4u, bindings->nodeCount);
    EXPECT_EQ((std::vector<Transform*>{m_Root, m_Arm, m_Hand, nullptr}),
              std::vector<Transform*>(bindings->transforms, bindings->transforms + 4))
        << "the tail is neither a bone nor an ancestor of one";
    EXPECT_EQ(kPositionChanged | kRotationChanged, bindings->changeMask);
    ASSERT_NE(nullptr, bindings->pose);
    // The pose is captured from the scene at binding: Arm's x of 1 and the hand's y of 0.6. Arm's
    // scale is 2 in the scene, so the 1 found below is the pose's own value.
    EXPECT_EQ(1.0f, bindings->pose->m_X[1].t.x);
    EXPECT_EQ(0.6f, bindings->pose->m_X[2].q.y);
    EXPECT_EQ(1.0f, bindings->pose->m_X[1].s.x) << "scales are not copied";

    // The regular update writes from node 1 on: the root stays.
    m_Root->SendPendingTransformChanges();
    kinetra::SkeletonPose* pose = kinetra::CreateSkeletonPose(humanoid.Skeleton(), allocator);
    // Every node gets a value, also the root and the tail, so a write to a transform that should
    // stay untouched would be seen. Node 1 gets x = 21 and the tail's node 3 would get 23. The
    // rotation has length 2 and must be normalised.
    for (uint32_t node = 0; node < 4; ++node)
    {
        pose->m_X[node].t = kinetra::MakeFloat4(float(node) + 20.0f, 0, 0, 0);
        pose->m_X[node].q = kinetra::MakeFloat4(0, 0, 2, 0);
    }
    WriteSkeletonPoseToTransforms(*bindings, *pose, 1);
    EXPECT_EQ(Vector3f(0, 0, 0), m_Root->GetLocalPosition());
    EXPECT_EQ(Vector3f(21, 0, 0), m_Arm->GetLocalPosition());
    EXPECT_EQ(kPositionChanged | kRotationChanged, m_Arm->GetPendingChangeMask());
    EXPECT_EQ(kPositionChanged | kRotationChanged, m_Hand->GetPendingChangeMask());
    EXPECT_FLOAT_EQ(1.0f, m_Hand->GetLocalRotation().z);
    EXPECT_NE(Vector3f(23, 0, 0), m_Tail->GetLocalPosition());

    // Writing the captured pose back from node 0 restores the scene.
    WriteSkeletonPoseToTransforms(*bindings, *bindings->pose, 0);
    EXPECT_EQ(Vector3f(1, 2, 3), m_Arm->GetLocalPosition());
    EXPECT_EQ(Quaternionf(0.0f, 0.6f, 0.0f, 0.8f), m_Hand->GetLocalRotation());

    // A destroyed bone's pointer is cleared.
    DestroyObjectChecked(&m_Hand->GetGameObject());
    m_Hand = nullptr;
    EXPECT_EQ(nullptr, bindings->transforms[2]);
    // The hand's node is still in the pose and its entry is null now, so the writer has to step
    // over it.
    WriteSkeletonPoseToTransforms(*bindings, *pose, 1);
    kinetra::DestroySkeletonPose(pose, allocator);
    DestroySkeletonTransformBindings(bindings);
}

TEST_F(AnimatorBindingsTest, ARectTransformRootTakesTheFullSettersWhichIgnoreTinyChanges)
{
    GameObject* panel = Make("Panel", {"RectTransform"});
    Transform* root = panel->GetTransformComponent();
    ASSERT_EQ(kClassRectTransform, root->GetClassID());
    Transform* child = MakeTransform("Child", root);
    TestClip clip;
    clip.Animated(TransformBinding("Child", 1), {0, 0, 0});
    clip.Animated(TransformBinding("", 3), {1, 1, 1});
    SetFixture fixture({clip});
    // Binding below a rect transform turns on the full setters for all transforms of this record,
    // also for the child, which is a plain transform.
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *root, nullptr, false, fixture.allocator);
    EXPECT_TRUE(bindings->usesFullSetters);
    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);

    struct Case
    {
        float x;
        // The limit applies to the squared length: 0.000009 squared is 8.1e-11 and is ignored,
        // 0.0001 squared is 1e-8 and is written.
        float expected;
    } cases[] = {
        {0.000009f, 0.0f}, // squared change below 1e-10: ignored
        {0.0001f, 0.0001f}, // above: written
        {0.25f, 0.25f},
    };
    for (const Case& c : cases)
    {
        // Each case starts again from zero, so the size of the change is exactly x and does not
        // depend on the case before.
        child->SetLocalPosition(Vector3f(0, 0, 0));
        values->m_PositionValues[0] = kinetra::MakeFloat4(c.x, 0, 0, 0);
        WriteBoundTransforms(*bindings, *values, root);
        EXPECT_EQ(c.expected, child->GetLocalPosition().x) << c.x;
    }
    values->m_ScaleValues[0] = kinetra::MakeFloat4(2, 2, 2, 1);
    WriteRootTransform(*bindings, *values, *root, true);
    EXPECT_EQ(Vector3f(2, 2, 2), root->GetLocalScale());

    // A float write that changes a field of a rect transform marks it.
    TestClip layout;
    // The attribute names one component of a vector field, so this also covers binding to a part
    // of a field.
    layout.Animated(FloatBinding("", kClassRectTransform, "m_AnchoredPosition.x"), {0.0f});
    SetFixture layoutFixture({layout});
    AnimatorBindings* layoutBindings = CreateAnimatorBindings(*layoutFixture.set, *root, nullptr, false, layoutFixture.allocator);
    ASSERT_EQ(1u, layoutBindings->floatBindingCount);
    ASSERT_NE(0, layoutBindings->floatBindings[0].kind) << "the anchored position binds";
    kinetra::ValueArray* layoutValues = MakeValues(*layoutBindings, layoutFixture.allocator);
    RectTransform& rect = *CastToRectTransform(root);
    // The first write carries the defaults that were just read. Marking the rect transform for
    // that would trigger layout work on every frame of an idle animation.
    WriteBoundFloats(*layoutBindings, *layoutValues);
    EXPECT_FALSE(rect.IsChangedByAnimation()) << "writing the scene's own value changes nothing";
    layoutValues->m_FloatValues[0] = 12.0f;
    WriteBoundFloats(*layoutBindings, *layoutValues);
    EXPECT_TRUE(rect.IsChangedByAnimation());
    EXPECT_EQ(12.0f, rect.GetAnchoredPosition().x);
    kinetra::DestroyValueArray(layoutValues, layoutFixture.allocator);
    DestroyAnimatorBindings(layoutBindings);

    // A plain hierarchy stores directly.
    SetFixture plain({clip});
    // This root has no child of that name, so the position is unbound here; the flag depends on
    // the hierarchy and not on whether each binding found a target.
    AnimatorBindings* direct = CreateAnimatorBindings(*plain.set, *m_Root, nullptr, false, plain.allocator);
    EXPECT_FALSE(direct->usesFullSetters);
    DestroyAnimatorBindings(direct);
    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
}

// ---- Per-animator jobs --------------------------------------------------------------

namespace
{
// Everything one job writes to is reached from here, and each job gets its own records, values and
// root. The jobs need no lock because none of this is shared between two entries.
struct AnimatorJob
{
    AnimatorBindings* bindings = nullptr;
    SkeletonTransformBindings* skeleton = nullptr;
    kinetra::ValueArray* values = nullptr;
    Transform* root = nullptr;
};

// Plays 50 frames for one animator: it changes the arm's position slot, writes it, then writes the
// captured skeleton pose over it. It only leaves pending bits behind and sends nothing, since
// telling listeners from several workers at once is not part of this pass.
void RunAnimatorJob(void* userData, unsigned index)
{
    AnimatorJob& job = static_cast<AnimatorJob*>(userData)[index];
    for (int frame = 0; frame < 50; ++frame)
    {
        // The x value follows the frame, so nearly every write is a real change that stores and
        // marks the transform.
        job.values->m_PositionValues[0] = kinetra::MakeFloat4(float(frame), float(index), 0, 0);
        WriteBoundTransforms(*job.bindings, *job.values, job.root);
        WriteSkeletonPoseToTransforms(*job.skeleton, *job.skeleton->pose, 1);
    }
}
}

TEST_F(AnimatorBindingsTest, AnimatorsWriteTheirOwnTransformsFromJobWorkers)
{
    // An existing queue is used as it is. One created here is also destroyed here, so the test
    // neither leaks a queue nor takes away somebody else's.
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("Animator Test Jobs", "Animator Test Worker");
    TestClip clip;
    clip.Animated(TransformBinding("Arm", 1), {0, 0, 0});
    clip.Animated(TransformBinding("Arm/Hand", 2), {0, 0, 0, 1});
    SetFixture fixture({clip});

    TestAvatar humanoid({{"", -1}, {"Arm", 0}}, {"Arm"});
    kinetra::AvatarConstant* avatar = humanoid.avatar;

    // Sized once and not grown again, because the jobs receive a pointer to the elements and use
    // it until the fence is reached.
    std::vector<AnimatorJob> jobs(8);
    std::vector<Transform*> arms;
    for (size_t a = 0; a < jobs.size(); ++a)
    {
        Transform* root = MakeTransform(("Animator" + std::to_string(a)).c_str());
        Transform* arm = MakeTransform("Arm", root);
        MakeTransform("Hand", arm);
        arms.push_back(arm);
        jobs[a].root = root;
        // All records are created before anything is scheduled, as they come from one allocator
        // and subscribe to scene objects. The eight share the fixture's set, which the job
        // function does not write to.
        jobs[a].bindings = CreateAnimatorBindings(*fixture.set, *root, nullptr, false, fixture.allocator);
        jobs[a].skeleton = BindSkeletonTransforms(*root, *avatar, fixture.allocator);
        jobs[a].values = MakeValues(*jobs[a].bindings, fixture.allocator);
    }
    JobFence fence;
    ScheduleJobForEach(fence, RunAnimatorJob, jobs.data(), int(jobs.size()), nullptr);
    // Waits for all jobs; the transforms are read and the records destroyed after this point and
    // not before.
    SyncFence(fence);
    for (size_t a = 0; a < jobs.size(); ++a)
    {
        // The skeleton writer ran last and restored the arm's captured pose.
        EXPECT_EQ(Vector3f(0, 0, 0), arms[a]->GetLocalPosition()) << a;
        // The arm is back at its old position, yet the bit must remain: writes on a worker collect
        // pending changes, and going back to the old value does not cancel them.
        EXPECT_NE(0, arms[a]->GetPendingChangeMask() & kPositionChanged) << a;
        kinetra::DestroyValueArray(jobs[a].values, fixture.allocator);
        DestroySkeletonTransformBindings(jobs[a].skeleton);
        DestroyAnimatorBindings(jobs[a].bindings);
    }
    if (ownQueue)
        DestroyJobQueue();
}

// ---- References ---------------------------------------------------------------------

namespace
{
// A custom binding of the probe class claiming the reference attribute "m_Picture".
class PictureBinding : public IAnimationBinding
{
public:
    // Mutable because the interface's setter is const; it records the order of the writes as well
    // as their values.
    mutable std::vector<InstanceID> written;
    // A value that the test does not write itself, so finding 77 shows that it came through
    // GetObjectValue.
    InstanceID current = 77;
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetObjectValue(const BoundCurve&, InstanceID value) const override { written.push_back(value); }
    InstanceID GetObjectValue(const BoundCurve&) const override { return current; }
    // Claims one attribute and for reference curves alone; returning false leaves anything else to
    // be handled elsewhere. The attribute is replaced by a number of this class's own choosing, so
    // the binding does not carry the hash of a field name.
    bool GenerateBinding(const core_string& attribute, bool objectReferenceCurve, GenericBinding& out) const override
    {
        if (!objectReferenceCurve || attribute != "m_Picture")
            return false;
        out.attribute = 1;
        return true;
    }
    // The returned value becomes the kind of the bound curve. It has to be nonzero, as 0 stands
    // for unbound and would make the writer skip it.
    int BindValue(Object&, const GenericBinding&, BoundCurve& bound) const override
    {
        bound.boundIndex = 0;
        return kClassObject;
    }
};
}

TEST_F(AnimatorBindingsTest, ReferencesBindThroughCustomBindingsReadTheirDefaultsAndWriteBack)
{
    PictureBinding picture;
    CurveBindingCache& cache = *CurveBindingCache::Get();
    // Registered before the clip is made, because the bindings below are generated through it. The
    // cache keeps a pointer to a local object, so it has to be unregistered before the test
    // returns.
    cache.RegisterCustomBinding(AnimatorProbe::kClassID, 17, &picture);
    TestClip clip;
    clip.Animated(cache.MakeGenericBinding("Tail", AnimatorProbe::kClassID, 0, "m_Picture", true), {0});
    clip.Animated(cache.MakeGenericBinding("Nowhere", AnimatorProbe::kClassID, 0, "m_Picture", true), {0});
    SetFixture fixture({clip});
    ASSERT_EQ(2u, fixture.set->referenceBindingCount);
    AnimatorBindings* bindings = CreateAnimatorBindings(*fixture.set, *m_Root, nullptr, false, fixture.allocator);
    // The order of the two references follows from their path hashes; the other one is 1 - tail.
    const uint32_t tail = fixture.set->referenceBindings[0].path == Crc("Tail") ? 0 : 1;
    EXPECT_EQ(m_TailProbe, bindings->referenceBindings[tail].targetObject);
    EXPECT_EQ(0, bindings->referenceBindings[1 - tail].kind);
    // References travel in the integer values as instance IDs, and the default is the one the
    // custom binding reported.
    EXPECT_EQ(77, bindings->defaultValues->m_IntValues[tail]);

    kinetra::ValueArray* values = MakeValues(*bindings, fixture.allocator);
    values->m_IntValues[tail] = 5;
    values->m_IntValues[1 - tail] = 6;
    WriteBoundReferences(*bindings, *values);
    WriteDefaultValuesBack(*bindings);
    // The 5 comes from the value array and the 77 from writing the defaults back. The 6 for the
    // unmatched path appears nowhere.
    EXPECT_EQ((std::vector<InstanceID>{5, 77}), picture.written) << "the unbound value is skipped";
    kinetra::DestroyValueArray(values, fixture.allocator);
    DestroyAnimatorBindings(bindings);
    cache.RegisterCustomBinding(AnimatorProbe::kClassID, 17, nullptr);
}

// ---- Without a transform hierarchy ----------------------------------------------------

TEST_F(AnimatorBindingsTest, WithoutAHierarchyValuesMapToSkeletonNodesAndExposedTransformsTakeScaleFlags)
{
    // Skeleton: the root, Arm, Arm/Hand, Tail (below Arm in the skeleton, a
    // child of the root in the scene) and Fin (below the root).
    Transform* fin = MakeTransform("Fin", m_Root);
    MakeTransform("Prop", m_Root); // no skeleton node: not exposed
    // The pose differs from the scene where it matters: Arm's scale is 3 here and 2 in the scene,
    // so a default read from the wrong one is noticed. Its position equals the scene's.
    std::vector<kinetra::xform> poseEntries(5);
    poseEntries[1].t = kinetra::MakeFloat4(1.0f, 2.0f, 3.0f, 0.0f);
    poseEntries[1].s = kinetra::MakeFloat4(3.0f, 3.0f, 3.0f, 1.0f);
    poseEntries[2].q = kinetra::MakeFloat4(0.0f, 0.6f, 0.0f, 0.8f);
    kinetra::SkeletonPose pose;
    pose.m_Count = uint32_t(poseEntries.size());
    pose.m_X = poseEntries.data();
    TestAvatar avatar({{"", -1}, {"Arm", 0}, {"Arm/Hand", 1}, {"Tail", 1}, {"Fin", 0}}, {}, &pose);

    CheckingAllocator allocator;
    SkeletonTransformBindings* exposed = BindExposedTransforms(*m_Root, *avatar.avatar, allocator);
    // Arm, Tail and Fin are children of the root and have a skeleton node. Prop has no node, and
    // the hand has one but hangs below Arm, so neither is listed.
    ASSERT_EQ(3u, exposed->exposedCount);
    const Transform* expectedExposed[] = {m_Arm, m_Tail, fin};
    const int32_t expectedNodes[] = {1, 3, 4};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The entry pairs a scene transform with its skeleton node by path. The node numbers 1, 3
        // and 4 leave a gap for the hand's node 2, so the position in this list is not a node
        // index.
        EXPECT_EQ(expectedExposed[i], exposed->exposed[i].transform) << i;
        EXPECT_EQ(expectedNodes[i], exposed->exposed[i].node) << i;
    }

    struct Case
    {
        const char* what;
        std::vector<float> armPosition; // constant
        uint32_t keptTransforms;
        bool trimmed;
    };
    const Case cases[] = {
        {"constants equal to the default pose are trimmed", {1.0f, 2.0f, 3.0f}, 2, true},
        {"a differing constant is kept", {9.0f, 2.0f, 3.0f}, 3, false},
    };
    for (const Case& c : cases)
    {
        TestClip clip;
        // Two animated scales and one constant position make up the transforms, so 2 remain when
        // the constant is trimmed and 3 when it is kept.
        clip.Animated(TransformBinding("Arm", 3), {2.0f, 2.0f, 2.0f});
        clip.Animated(TransformBinding("", 3), {1.0f, 1.0f, 1.0f});
        clip.Animated(FloatBinding("Tail", AnimatorProbe::kClassID, "m_Speed"), {0.0f});
        clip.Animated(FloatBinding("Nowhere", AnimatorProbe::kClassID, "m_Speed"), {0.0f});
        clip.Constant(TransformBinding("Arm", 1), c.armPosition);
        SetFixture fixture({clip});
        AnimatorBindings* bindings =
            CreateOptimizedAnimatorBindings(*fixture.set, *m_Root, *avatar.avatar, exposed, true, fixture.allocator);
        // In this mode the values go to skeleton nodes through skeletonSlots, so there are no
        // transform targets and the root has no scale slot either, even though the clip scales it.
        EXPECT_EQ(0u, bindings->transformBindingCount) << c.what << ": no transform is bound";
        EXPECT_EQ(-1, bindings->rootScaleSlot) << c.what;
        EXPECT_EQ(c.trimmed, bindings->constantsTrimmed) << c.what;
        // Two floats, one of them without a target, and the transforms kept. Transform values
        // still need their slots although no transform is bound.
        EXPECT_EQ(2u + c.keptTransforms, bindings->valueConstant->m_Count) << c.what;

        // Floats bind on the transform whose path is their node's; a path without a node stays unbound.
        for (uint32_t i = 0; i < bindings->floatBindingCount; ++i)
        {
            const bool tail = fixture.set->floatBindings[i].path == Crc("Tail");
            EXPECT_EQ(tail ? static_cast<Object*>(m_TailProbe) : nullptr, bindings->floatBindings[i].targetObject) << c.what;
            if (tail)
            {
                EXPECT_EQ(6.0f, bindings->defaultValues->m_FloatValues[i]) << c.what;
            }
        }
        // Slots by node, defaults from the default pose.
        const int32_t armScale = bindings->skeletonSlots[1 * 3 + 2];
        ASSERT_GE(armScale, 0) << c.what;
        EXPECT_EQ(3.0f, bindings->defaultValues->m_ScaleValues[armScale].x) << c.what;
        EXPECT_GE(bindings->skeletonSlots[0 * 3 + 2], 0) << c.what << ": the root's scale";
        // Trimming must also show in the slot table: a node may not refer to a value that is no
        // longer in the value constant.
        EXPECT_EQ(c.keptTransforms == 3, bindings->skeletonSlots[1 * 3 + 0] >= 0) << c.what << ": the arm's position";
        // Arm is scaled, Tail inherits it from Arm, Fin nothing from the root.
        ASSERT_EQ(3u, bindings->exposedScaleFlagCount) << c.what;
        // The flags follow the order of the exposed list and use the skeleton's parents. In the
        // scene the tail is not below the arm, but its node is, so it takes the arm's flag. Fin
        // stays 0 although the clip scales the root above it.
        EXPECT_EQ(1, bindings->exposedScaleFlags[0]) << c.what;
        EXPECT_EQ(1, bindings->exposedScaleFlags[1]) << c.what;
        EXPECT_EQ(0, bindings->exposedScaleFlags[2]) << c.what;
        DestroyAnimatorBindings(bindings);
    }

    // A destroyed exposed transform is dropped from the records.
    DestroyObjectChecked(&fin->GetGameObject());
    EXPECT_EQ(nullptr, exposed->exposed[2].transform);
    DestroySkeletonTransformBindings(exposed);
}
