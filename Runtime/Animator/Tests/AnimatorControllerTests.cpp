/*
 * Exercises an animator controller through its life: class registration, linking to clips after
 * load, passing change messages to its users, cleanup, and reading back stored bytes. Most tests
 * start from the two-state controller of the fixture, with a clip list added by WithClips. Clip
 * links and bindings come only from InitializeAfterLoad, so tests that need them call it first.
 * Messages are checked through the shared record list, which keeps growing within a test, so
 * counts are running totals. The later tests spoil a constant or its bytes and check that a read
 * leaves either a valid constant or none.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Animator/Tests/AnimatorControllerTestSupport.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"

using namespace kinetra;

namespace
{
// Adds a ready-made controller and a message counter to the shared fixture.
class AnimatorControllerAssetTest : public AnimatorControllerTest
{
protected:
    // Returns a controller with constant data and a clip list, but without links or bindings until
    // the test calls InitializeAfterLoad. A null clip still takes a slot, so later clips keep
    // their positions.
    AnimatorController* WithClips(std::initializer_list<AnimationClip*> clips)
    {
        AnimatorController* controller = NewController();
        controller->SetName("Player");
        Build(*controller, TwoStates());
        // Position in this list is the clip index that the blend nodes store: with {a, b}, "Idle"
        // plays a and the mirrored child of "Move" plays b.
        for (AnimationClip* clip : clips)
            controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));
        return controller;
    }
    // Counts matches on both receiver and message text over everything recorded so far in the
    // test.
    size_t CountRecords(Object* receiver, const char* message)
    {
        size_t n = 0;
        for (const auto& record : Records())
            n += record.first == receiver && record.second == message ? 1 : 0;
        return n;
    }
};
}

TEST_F(AnimatorControllerAssetTest, ClassesRegisterWithTheirIDsAndBases)
{
    const RegisteredClass* controller = LookupClassRecord(kClassAnimatorController);
    const RegisteredClass* base = LookupClassRecord(kClassRuntimeAnimatorController);
    // These checks stop the test early, because the lines below dereference all four pointers.
    ASSERT_NE(nullptr, controller);
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, controller->base);
    ASSERT_NE(nullptr, base->base);
    EXPECT_EQ(kClassRuntimeAnimatorController, controller->base->classID);
    EXPECT_EQ(kClassNamedObject, base->base->classID);
    EXPECT_TRUE(base->isAbstract);
    EXPECT_FALSE(controller->isAbstract);
    EXPECT_STREQ("AnimatorController", controller->name);
}

// The clip list is filled but Build is never called, so InitializeAfterLoad has no constant to
// bind against and leaves the clip unlinked.
TEST_F(AnimatorControllerAssetTest, WithoutConstantDataThereAreNoBindingsOrClipLinks)
{
    AnimationClip* clip = NewClip();
    AnimatorController* controller = NewController();
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));
    controller->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(nullptr, controller->GetClipBindings());
    EXPECT_EQ(0u, controller->GetClipLinks().GetUserCount());
    EXPECT_EQ(0u, clip->GetUserList().GetUserCount());
}

TEST_F(AnimatorControllerAssetTest, AfterLoadLinksEveryListedClipOnceAndBuildsTheBindingsOnce)
{
    AnimationClip* clip = NewClip();
    AnimationClip* other = NewClip();
    // Slots 0 and 2 hold the same clip, slot 1 is empty and slot 3 holds the other clip. That
    // gives four bound slots but three links: two for clip, one for other.
    AnimatorController* controller = WithClips({clip, nullptr, clip, other});
    controller->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(2u, clip->GetUserList().GetUserCount()) << "a clip listed twice links twice";
    EXPECT_EQ(1u, other->GetUserList().GetUserCount());
    EXPECT_EQ(3u, controller->GetClipLinks().GetUserCount()) << "the missing clip is skipped";
    const ClipBindingSet* bindings = controller->GetClipBindings();
    ASSERT_NE(nullptr, bindings);
    EXPECT_EQ(4u, bindings->m_ClipCount) << "bindings cover the whole stored list";
    // The empty slot stays in place, so clip indices stored in the constant still match the
    // binding slots.
    EXPECT_EQ(nullptr, bindings->m_Clips[1].m_Clip);
    // A repeated call must change nothing: the same bindings pointer, and still three links rather
    // than six.
    controller->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(bindings, controller->GetClipBindings()) << "not rebuilt while they exist";
    EXPECT_EQ(3u, controller->GetClipLinks().GetUserCount());
}

TEST_F(AnimatorControllerAssetTest, StringFromIDAnswersTheStoredTextOrNothing)
{
    AnimatorController* controller = NewController();
    // The table is keyed by the hash of the text, so a lookup by ID needs no search through the
    // strings.
    controller->GetTOS()[ControllerNameHash("Base.Idle")] = "Base.Idle";
    EXPECT_EQ("Base.Idle", controller->StringFromID(ControllerNameHash("Base.Idle")));
    EXPECT_EQ("", controller->StringFromID(ControllerNameHash("Base.Run")));
}

TEST_F(AnimatorControllerAssetTest, DestroyingTellsEveryUserOnceBeforeAnyLinkGoes)
{
    AnimationClip* clip = NewClip();
    AnimatorController* controller = WithClips({clip});
    controller->InitializeAfterLoad(kAwakeFromLoad);
    TestProbe* first = NewProbe();
    TestProbe* second = NewProbe();
    UserList firstUsers(first), secondUsers(second);
    controller->AddUser(firstUsers);
    controller->AddUser(secondUsers);
    std::vector<size_t> linksSeen;
    // Runs inside each delivery, so it samples the link counts while the controller is still
    // sending. If links were dropped as users were told, the second sample would be below 3.
    OnMessage() = [&](Object*) {
        linksSeen.push_back(controller->GetUsers().GetUserCount() + controller->GetClipLinks().GetUserCount());
    };
    // Called directly rather than through DeleteObject, so the controller can still be queried
    // below.
    controller->CleanupBeforeDestroy();
    EXPECT_EQ(1u, CountRecords(first, "OnDidModifyAnimatorController"));
    EXPECT_EQ(1u, CountRecords(second, "OnDidModifyAnimatorController"));
    EXPECT_EQ((std::vector<size_t>{3, 3}), linksSeen) << "two users and one clip link while told";
    EXPECT_EQ(0u, firstUsers.GetUserCount());
    EXPECT_EQ(0u, clip->GetUserList().GetUserCount());
    EXPECT_EQ(nullptr, controller->GetControllerConstant());
}

// The message travels two steps: the clip tells both controllers linked to it, and each passes it
// on to its own users.
TEST_F(AnimatorControllerAssetTest, ModifyingASharedClipTellsTheUsersOfBothControllers)
{
    AnimationClip* clip = NewClip();
    AnimatorController* a = WithClips({clip});
    AnimatorController* b = WithClips({clip});
    a->InitializeAfterLoad(kAwakeFromLoad);
    b->InitializeAfterLoad(kAwakeFromLoad);
    TestProbe* probeA = NewProbe();
    TestProbe* probeB = NewProbe();
    UserList usersA(probeA), usersB(probeB);
    a->AddUser(usersA);
    b->AddUser(usersB);
    clip->SetName("Renamed");
    EXPECT_EQ(1u, CountRecords(probeA, "OnDidModifyAnimatorController"));
    EXPECT_EQ(1u, CountRecords(probeB, "OnDidModifyAnimatorController"));
    clip->CleanupBeforeDestroy();
    // The total is 2: one message from the rename and one from the cleanup.
    EXPECT_EQ(2u, CountRecords(probeA, "OnDidModifyAnimatorController")) << "deletion is forwarded too";
}

TEST_F(AnimatorControllerAssetTest, RecipientsThatUnlinkWhileToldLeaveEveryOtherLinkVisitedOnce)
{
    AnimatorController* controller = NewController();
    std::vector<TestProbe*> probes;
    // Held by pointer so that growing the vector does not move a list that is already linked to
    // the controller.
    std::vector<std::unique_ptr<UserList>> lists;
    for (int i = 0; i < 4; ++i)
    {
        probes.push_back(NewProbe());
        lists.push_back(std::make_unique<UserList>(probes.back()));
        controller->AddUser(*lists.back());
    }
    // Makes five links in all, two of them for probe 1.
    controller->AddUser(*lists[1]); // probe 1 is linked twice
    // Probe 3 (told first) unlinks itself; probe 2 also unlinks probe 0.
    OnMessage() = [&](Object* receiver) {
        if (receiver == probes[3])
            lists[3]->Clear();
        if (receiver == probes[2])
        {
            // Both removals happen during the send. Probe 0 must still be waiting at this point,
            // which is why it ends with no record.
            lists[2]->Clear();
            lists[0]->Clear();
        }
    };
    controller->GetUsers().SendMessage(kOnDidModifyAnimatorController);
    EXPECT_EQ(1u, CountRecords(probes[3], "OnDidModifyAnimatorController"));
    EXPECT_EQ(1u, CountRecords(probes[2], "OnDidModifyAnimatorController"));
    EXPECT_EQ(2u, CountRecords(probes[1], "OnDidModifyAnimatorController")) << "once per link";
    EXPECT_EQ(0u, CountRecords(probes[0], "OnDidModifyAnimatorController")) << "unlinked before its turn";
    // Of five links, probes 3, 2 and 0 lost one each, which leaves the two of probe 1.
    EXPECT_EQ(2u, controller->GetUsers().GetUserCount());
}

namespace
{
// Ways to spoil one stored index of the two-state controller.
struct BadIndex
{
    const char* name;
    // Edits a built constant in place, before it is written out.
    std::function<void(ControllerConstant&)> spoil;
};

// The two-state description has a single state machine, so index 0 is the only one.
StateMachineConstant& Machine(ControllerConstant& c) { return *c.m_StateMachineArray[0]; }
StateConstant& State(ControllerConstant& c, uint32_t i) { return *Machine(c).m_StateConstantArray[i]; }
// Reaches into the blend tree of "Move": node 0 is the 1D blend, nodes 1 and 2 are its children
// for clips 0 and 1.
BlendTreeNodeConstant& MoveNode(ControllerConstant& c, uint32_t n)
{
    return *State(c, 1).m_BlendTreeConstantArray[0]->m_NodeArray[n];
}
}

TEST_F(AnimatorControllerAssetTest, AStoredIndexOutOfRangeRefusesTheControllerWithOneError)
{
    // Most values sit just past the end of what TwoStates builds: one state machine makes index 1
    // invalid, two states make state 2 invalid, three nodes make child 3 invalid, and two listed
    // clips make clip 2 invalid. Child 0 of node 0 is within range but points the node at itself,
    // so walking the tree would never end. A threshold count of 1 falls short of the two children.
    const BadIndex cases[] = {
        {"layer state machine", [](ControllerConstant& c) { c.m_LayerArray[0]->m_StateMachineIndex = 1; }},
        {"layer motion set", [](ControllerConstant& c) { c.m_LayerArray[0]->m_StateMachineMotionSetIndex = 1; }},
        {"default state", [](ControllerConstant& c) { Machine(c).m_DefaultState = 2; }},
        {"destination", [](ControllerConstant& c) { State(c, 0).m_TransitionConstantArray[0]->m_DestinationState = 2; }},
        {"selector destination",
         [](ControllerConstant& c) { Machine(c).m_AnyStateTransitionConstantArray[0]->m_DestinationState = kSelectorStateOffset; }},
        {"blend tree index", [](ControllerConstant& c) { State(c, 1).m_BlendTreeConstantIndexArray[0] = 1; }},
        {"child index", [](ControllerConstant& c) { MoveNode(c, 0).m_ChildIndices[1] = 3; }},
        {"child before its parent", [](ControllerConstant& c) { MoveNode(c, 0).m_ChildIndices[0] = 0; }},
        {"clip id", [](ControllerConstant& c) { MoveNode(c, 2).m_ClipID = 2; }},
        {"thresholds short of the children", [](ControllerConstant& c) { MoveNode(c, 0).m_Blend1dData->m_ChildCount = 1; }},
        {"value index", [](ControllerConstant& c) { c.m_Values->m_ValueArray[0].m_Index = 1; }},
        {"value index past the table's own count",
         [](ControllerConstant& c) {
             // Static because the constant keeps pointing at this table after the lambda returns,
             // and it is read when the controller is written.
             static float defaults[3] = {0.5f, 0.0f, 0.0f};
             c.m_DefaultValues->m_FloatValues = defaults;
             c.m_DefaultValues->m_FloatCount = 3;
             // Index 2 fits the enlarged table of three defaults, but the controller declares one
             // float parameter, "Speed". Checking against the defaults alone would let it through.
             c.m_Values->m_ValueArray[0].m_Index = 2;
         }},
        {"motion sets past the layers", [](ControllerConstant& c) { Machine(c).m_MotionSetCount = 0xFFFFFFF0u; }},
    };
    for (const BadIndex& bad : cases)
    {
        SCOPED_TRACE(bad.name);
        AnimationClip* clip = NewClip();
        AnimatorController* source = WithClips({clip, clip});
        // The getter returns a const pointer, hence the cast. Spoiling comes after the build, so
        // the bad index goes into the written bytes and is met by the reader.
        bad.spoil(*const_cast<ControllerConstant*>(source->GetControllerConstant()));
        const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);

        AnimatorController* back = NewController();
        // Created anew for each case, so the single expected message belongs to this read.
        SerializeLogCapture log;
        ReadObjectBytes(*back, bytes, kNoTransferOptions);
        EXPECT_EQ(nullptr, back->GetControllerConstant());
        ASSERT_EQ(1u, log.Messages().size());
        EXPECT_NE(std::string::npos, log.Messages()[0].find("AnimatorController 'Player'"));
        // A refused controller must still go through the after-load step, without linking the
        // clips it lists. The source was never initialized, so it adds no links to the clip's
        // count.
        back->InitializeAfterLoad(kAwakeFromLoad);
        EXPECT_EQ(nullptr, back->GetClipBindings());
        EXPECT_EQ(0u, clip->GetUserList().GetUserCount());
    }

    // The same round trip with nothing spoiled must succeed; otherwise the cases above could be
    // refused for some unrelated reason.
    AnimationClip* clip = NewClip();
    AnimatorController* valid = WithClips({clip, clip});
    AnimatorController* back = NewController();
    SerializeLogCapture log;
    ReadObjectBytes(*back, WriteObjectBytes(*valid, kNoTransferOptions), kNoTransferOptions);
    EXPECT_TRUE(log.Messages().empty());
    ASSERT_NE(nullptr, back->GetControllerConstant());
    back->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_NE(nullptr, back->GetClipBindings());
}

TEST_F(AnimatorControllerAssetTest, CountsAndSizesBeyondTheStoredBytesRefuseTheControllerInBoundedMemory)
{
    struct Case
    {
        const char* name;
        uint32_t controllerSize;
        uint32_t layerCount;
        // True when the read must leave no constant and log one error; false when it must keep one
        // and log nothing.
        bool refused;
    };
    // The layer count claims about two billion entries that the bytes do not hold, so the read
    // fails. An oversized stored size alone is no error, since the content that follows is
    // complete.
    const Case cases[] = {
        {"layer count past the end", 0, 0x7FFFFFF0u, true},
        {"stored size far past the data", 0xFFFFFF00u, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoredBytes b;
        // The name comes first, then the stored size and the layer count; the zeros that follow
        // leave the rest empty.
        b.text("Huge").u32(c.controllerSize).u32(c.layerCount).u32(0);
        b.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        b.u32(0).u32(0).u32(0).u32(0).u32(0);
        AnimatorController* controller = NewController();
        SerializeLogCapture log;
        ReadObjectBytes(*controller, b.data, kNoTransferOptions);
        EXPECT_EQ(c.refused, controller->GetControllerConstant() == nullptr);
        if (c.refused)
            EXPECT_EQ(1u, log.Count("AnimatorController 'Huge'"));
        else
            EXPECT_TRUE(log.Messages().empty());
        // Only a bounded first block was reserved.
        const memory::ChainedAllocator::Block* head = controller->GetAllocator().GetHead();
        // The limit is 1 MiB, while the second case claims nearly 4 GiB, so a block reserved from
        // the stored size would fail here. No block at all is fine too.
        EXPECT_TRUE(head == nullptr || head->capacity < (size_t(1) << 20));
    }
}

// Every byte of a stored controller replaced by a few values, and every
// seventh truncation, through the plain and the type-checked reader: the
// read either keeps a constant that the runtime can index
// everywhere, or keeps none.
TEST_F(AnimatorControllerAssetTest, DamagedStoredBytesAreReadSafelyOrRefused)
{
    // Two empty slots are enough: clip indices 0 and 1 stay in range without real clips.
    AnimatorController* source = WithClips({nullptr, nullptr});
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
    std::vector<std::vector<uint8_t>> variants;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x03), uint8_t(0xFF)})
        {
            // Writing the value already there would only repeat the undamaged bytes.
            if (bytes[i] == value)
                continue;
            variants.push_back(bytes);
            variants.back()[i] = value;
        }
    }
    // Lengths run 0, 7, 14 and so on, always short of the full size, so the empty input is covered
    // as well.
    for (size_t length = 0; length < bytes.size(); length += 7)
        variants.emplace_back(bytes.begin(), bytes.begin() + long(length));

    TypeTree tree;
    // The type-checked reader needs a description of the stored layout; it is taken from the
    // undamaged source.
    GenerateTypeTree(*source, sizeof(AnimatorController), tree, kNoTransferOptions);
    size_t kept = 0, refused = 0;
    // Each variant is read twice: v / 2 picks the variant, an even v the plain reader and an odd v
    // the type-checked one. Variant 5 is therefore read at v = 10 and v = 11.
    for (size_t v = 0; v < 2 * variants.size(); ++v)
    {
        const std::vector<uint8_t>& variant = variants[v / 2];
        AnimatorController* back = NewController();
        {
            // Captures the errors that damaged input is expected to cause; only the resulting
            // constant matters here.
            SerializeLogCapture quiet;
            MemoryCacherReadContiguous cache(variant.data(), static_cast<int32_t>(variant.size()));
            if (v % 2 == 0)
            {
                ReadTransfer transfer(kNoTransferOptions);
                transfer.Begin(cache, 0, variant.size());
                back->TransferRead(transfer);
                transfer.End();
            }
            else
            {
                SafeReadTransfer transfer(kNoTransferOptions);
                transfer.Begin(cache, tree, 0, variant.size());
                back->TransferSafeRead(transfer);
                transfer.End();
            }
        }
        const ControllerConstant* constant = back->GetControllerConstant();
        if (constant == nullptr)
        {
            ++refused;
            DeleteObject(back);
            continue;
        }
        ++kept;
        const char* reason = nullptr;
        // Uses the clip count that was read back, not 2, because the damage may have changed the
        // list too.
        ASSERT_TRUE(ValidateControllerConstant(*constant, uint32_t(back->GetAnimationClips().size()), &reason)) << reason;
        // Use every index the way the runtime does.
        memory::ChainedAllocator allocator;
        ControllerMemoryBlock* memory = CreateControllerMemoryBlock(*constant, allocator);
        ControllerScratch* scratch = CreateControllerScratch(*constant, allocator);
        BlendTreeInput input{constant->m_Values.Get(), memory->m_Values.Get()};
        // One length per clip that was read back, so a clip index accepted by the validation has
        // an entry here.
        std::vector<float> lengths(back->GetAnimationClips().size(), 1.0f);
        for (uint32_t s = 0; s < constant->m_StateMachineCount; ++s)
        {
            const StateMachineConstant& machine = *constant->m_StateMachineArray[s];
            StateMachineWorkspace& workspace = *scratch->m_StateMachineWorkspaces[s];
            for (uint32_t j = 0; j < machine.m_StateConstantCount; ++j)
            {
                for (uint32_t k = 0; k < machine.m_MotionSetCount; ++k)
                {
                    // A state may have no tree for a motion set, and such a set is skipped.
                    // Outputs and workspaces are indexed by motion set, so states of one machine
                    // reuse them in turn.
                    if (const BlendTreeConstant* tree = StateBlendTree(*machine.m_StateConstantArray[j], k))
                        EvaluateBlendTree(*tree, input, *workspace.m_BlendTreeOutputs[k], *workspace.m_BlendTreeWorkspaces[k],
                                          BlendTreeClipLengths{lengths.data(), uint32_t(lengths.size())});
                }
            }
        }
        DeleteObject(back);
    }
    // Both outcomes must occur: if every read were refused, the evaluation above would never run,
    // and if none were, refusal would go untested.
    EXPECT_GT(kept, 0u);
    EXPECT_GT(refused, 0u);
}
