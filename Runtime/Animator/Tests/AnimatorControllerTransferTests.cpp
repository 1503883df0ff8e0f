/*
 * Pins down how an animator controller is stored. Expected bytes are put together by hand and
 * compared with what the writer gives, then controllers go through the native, byte-swapping and
 * type-tree readers and are written again for comparison. Small structs describe older record
 * layouts and are fed to the converting reader to check renumbered clips, moved thresholds and
 * former field names. The remaining tests cover the clean-up done while reading, the remapping of
 * ids, and a load through a serialized file followed by the after-load step. Hand-built data must
 * keep the writer's field order and padding.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Animator/Tests/AnimatorControllerTestSupport.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

using namespace kinetra;

namespace
{
// Names are stored as hashes, so the tests hash the text on both sides and spell out no numbers.
uint32_t Hash(const char* text) { return ControllerNameHash(text); }

// Seven zero words, 28 bytes. Both tables are stored even when there are no parameters, so leaving
// them out would shift the fields that follow.
StoredBytes EmptyValueTables()
{
    StoredBytes b;
    b.u32(0);                                  // m_Values: no entries
    b.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0); // m_DefaultValues: six empty arrays
    return b;
}

// Fields 3-7 of an asset without clips, names or behaviours.
StoredBytes EmptyAssetTail()
{
    return StoredBytes().u32(0).u32(0).u32(0).u32(0).u32(0);
}

// Adds the read-back helpers to the controller fixture. The tests hold current controllers against
// themselves through ReadBack and hand-built bytes against the readers directly.
class AnimatorControllerTransferTest : public AnimatorControllerTest
{
protected:
    // Writes, reads back through the named back end, writes again.
    enum Reader
    {
        // Same byte order as the writer, fields taken in sequence without a type tree.
        kNative,
        // The bytes are written with the opposite byte order and turned round while reading.
        kSwapped,
        // Fields are looked up through a type tree, the path that also converts older data.
        kSafe,
    };
    // The source is written afresh for each back end, because the swapped reader needs bytes in
    // the other order. The result is a separate controller, so nothing in it can be left over from
    // the source.
    AnimatorController* ReadBack(AnimatorController& source, Reader reader)
    {
        AnimatorController* back = NewController();
        if (reader == kNative)
            ReadObjectBytes(*back, WriteObjectBytes(source, kNoTransferOptions), kNoTransferOptions);
        else if (reader == kSwapped)
            ReadObjectBytesSwapped(*back, WriteObjectBytes(source, SwappedByteOrderOption), kNoTransferOptions);
        else
        {
            // The tree is generated from the source's own current layout, so this exercises the
            // lookup of fields without a version conversion.
            TypeTree tree;
            GenerateTypeTree(source, sizeof(AnimatorController), tree, kNoTransferOptions);
            ReadObjectBytesSafe(*back, WriteObjectBytes(source, kNoTransferOptions), tree, kNoTransferOptions);
        }
        return back;
    }
    static void AddClips(AnimatorController& controller, int count)
    {
        // A count of 2 gives the ids 1000 and 1002. The references are made from ids alone; no
        // clip object is created here.
        for (int i = 0; i < count; ++i)
            controller.GetAnimationClips().push_back(PPtr<AnimationClip>::FromInstanceID(1000 + 2 * i));
    }
};
}

// Goldens from the layout tables: a round trip alone would hide mistakes
// made alike in the writer and the readers.
TEST_F(AnimatorControllerTransferTest, EmptyControllerMatchesTheLayoutByteForByte)
{
    AnimatorController* controller = NewController();
    controller->SetName("Empty");
    // Name, size, layer count and state machine count come first, then the two value tables and
    // the five remaining lists, all empty.
    StoredBytes expected;
    expected.text("Empty").u32(0);          // m_ControllerSize
    expected.u32(0).u32(0);                 // no layers, no state machines
    expected.append(EmptyValueTables()).append(EmptyAssetTail());
    EXPECT_EQ(expected.data, WriteObjectBytes(*controller, kNoTransferOptions));

    // Fetched after the write on purpose, since the write is what creates the constant for a
    // controller that was never given one.
    const ControllerConstant* constant = controller->GetControllerConstant();
    ASSERT_NE(nullptr, constant) << "writing creates the empty root";
    EXPECT_EQ(0u, controller->GetControllerSize());
    EXPECT_EQ(0u, constant->m_LayerCount);
    // Empty arrays stay null, while the two value tables are real objects with zero counts. Code
    // that walks a controller may follow m_Values, but has to look at a count before touching an
    // array.
    EXPECT_TRUE(constant->m_LayerArray.IsNull());
    ASSERT_FALSE(constant->m_Values.IsNull());
    EXPECT_EQ(0u, constant->m_Values->m_Count);
    ASSERT_FALSE(constant->m_DefaultValues.IsNull());
    EXPECT_EQ(0u, constant->m_DefaultValues->m_BoolCount);

    // Reads the hand-built bytes, so the reader is held against the layout and not merely against
    // the writer.
    AnimatorController* back = NewController();
    ReadObjectBytes(*back, expected.data, kNoTransferOptions);
    ASSERT_NE(nullptr, back->GetControllerConstant());
    EXPECT_EQ(0u, back->GetControllerConstant()->m_StateMachineCount);
    EXPECT_TRUE(back->GetControllerConstant()->m_StateMachineArray.IsNull());
}

TEST_F(AnimatorControllerTransferTest, OneStateControllerMatchesTheLayoutByteForByte)
{
    ControllerDescription d;
    // Three bools with just the middle one true: the stored bytes 0, 1, 0 show both their order
    // and the pad byte that brings them to a full word.
    d.parameters = {{"a", kBoolType}, {"b", kBoolType, 0.0f, 0, true}, {"c", kBoolType}};
    d.layers = {LayerDescription{}};
    StateMachineDescription machine;
    machine.name = "Base";
    StateDescription idle;
    idle.name = "Idle";
    BlendNodeDescription leaf;
    leaf.clip = 0;
    idle.blendTrees = {{leaf}};
    machine.states = {idle};
    d.stateMachines = {machine};

    AnimatorController* controller = NewController();
    controller->SetName("One");
    // The size is stored as it is given here, not measured: 1234 turns up unchanged in the second
    // field.
    Build(*controller, d, 1234);
    // Building the constant does not fill the name table. The expected bytes hold this one entry,
    // which is added by hand.
    controller->GetTOS()[Hash("Idle")] = "Idle";
    AddClips(*controller, 1);

    StoredBytes expected;
    // From here on the appends follow the writer's order field by field. Moving one, or dropping
    // an align after single bytes, shifts everything behind it.
    expected.text("One").u32(1234);
    // Layer: indices, body mask, empty skeleton mask, binding, mode, weight, IK pass, synced, pad.
    expected.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).i32(0).f32(1.0f).u8(1).u8(0).align();
    expected.u32(1);                                    // one state machine
    expected.u32(1);                                    // one state
    expected.u32(0);                                    // no transitions
    expected.u32(1).i32(0);                             // motion set 0 plays tree 0
    expected.u32(1).u32(1);                             // one tree of one node
    expected.u32(0).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(0); // type, both axes none, no children
    expected.u32(0);                                    // empty 1D data
    expected.u32(0).u32(0).u32(0).u32(0).u32(0);        // 2D data: five empty arrays
    expected.u32(0).u8(0).align();                      // empty direct data
    expected.u32(0).f32(1.0f).f32(0.0f).u8(0).align();  // clip 0, duration, cycle offset, mirror
    // The state's name is hashed once alone and twice with the machine's name and a dot in front:
    // "Idle", then "Base.Idle" two times.
    expected.u32(Hash("Idle")).u32(Hash("Base.Idle")).u32(Hash("Base.Idle")).u32(0).u32(0).u32(0).u32(0);
    // Four single bytes fill a whole word, so no align is needed before the next field.
    expected.f32(1.0f).f32(0.0f).u8(1).u8(1).u8(0).u8(0);
    expected.u32(0).u32(0).u32(0).u32(1);               // any-state, selectors, default state, motion sets
    expected.u32(3);
    // Each entry is a name hash, a zero word, the type and a running index; "b" is stored as
    // Hash("b"), 0, kBoolType, 1.
    for (uint32_t i = 0; i < 3; ++i)
        expected.u32(Hash(std::string(1, char('a' + i)).c_str())).u32(0).u32(kBoolType).u32(i);
    expected.u32(3).u8(0).u8(1).u8(0).align();          // 3 bools, 1 pad byte before m_IntValues
    // The other five default-value arrays, empty because no parameter is of their types.
    expected.u32(0).u32(0).u32(0).u32(0).u32(0);
    expected.u32(1).u32(Hash("Idle")).text("Idle");     // m_TOS
    expected.u32(1).i32(1000).u32(0).u32(0);            // the clip
    // Behaviour ranges, behaviour indices and behaviours, none of them present.
    expected.u32(0).u32(0).u32(0);
    EXPECT_EQ(expected.data, WriteObjectBytes(*controller, kNoTransferOptions));

    AnimatorController* back = NewController();
    ReadObjectBytes(*back, expected.data, kNoTransferOptions);
    ASSERT_NE(nullptr, back->GetControllerConstant());
    EXPECT_EQ(1234u, back->GetControllerSize());
    // Writing the controller that was read and getting the hand-built bytes again shows that the
    // reader dropped and reordered nothing.
    EXPECT_EQ(expected.data, WriteObjectBytes(*back, kNoTransferOptions));
}

TEST_F(AnimatorControllerTransferTest, EveryReaderGivesBackWhatWasWritten)
{
    AnimatorController* controller = NewController();
    controller->SetName("Two");
    Build(*controller, TwoStates(), 4000);
    AddClips(*controller, 2);
    controller->GetTOS()[Hash("Move")] = "Move";
    controller->GetTOS()[Hash("Idle")] = "Idle";
    auto& ranges = controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges;
    // The chain behind a state's behaviours: the key is the state's path hash and layer 0, the
    // range starts at 0 and holds 1, entry 0 of the index list is 0, and behaviour 0 is the
    // reference with id 77.
    ranges.insert({StateKey{Hash("Base.Idle"), 0}, StateRange{0, 1}});
    controller->GetBehaviourVectorDescription().m_StateMachineBehaviourIndices.push_back(0);
    controller->GetStateMachineBehaviours().push_back(PPtr<ScriptBehaviour>::FromInstanceID(77));
    // Native bytes are the common yardstick. Whatever byte order a reader took, its result is
    // written natively again and must match these.
    const std::vector<uint8_t> written = WriteObjectBytes(*controller, kNoTransferOptions);

    for (Reader reader : {kNative, kSwapped, kSafe})
    {
        // Names the back end in a failure: 0 is native, 1 swapped, 2 safe.
        SCOPED_TRACE(int(reader));
        AnimatorController* back = ReadBack(*controller, reader);
        const ControllerConstant* constant = back->GetControllerConstant();
        ASSERT_NE(nullptr, constant);
        // Equal bytes alone would also come out if the writer left a field out of both writes. The
        // single values checked below come from TwoStates and the lines above, and would expose
        // that.
        EXPECT_EQ(written, WriteObjectBytes(*back, kNoTransferOptions));
        // State 1 of the first machine; its tree is found through motion set 0.
        const StateConstant& move = *constant->m_StateMachineArray[0]->m_StateConstantArray[1];
        const BlendTreeConstant* tree = StateBlendTree(move, 0);
        ASSERT_NE(nullptr, tree);
        EXPECT_EQ(1.0f, tree->m_NodeArray[0]->m_Blend1dData->m_ChildThresholdArray[1]);
        EXPECT_TRUE(tree->m_NodeArray[2]->m_Mirror);
        EXPECT_EQ(0.25f, constant->m_StateMachineArray[0]->m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_TransitionDuration);
        EXPECT_EQ(3, constant->m_DefaultValues->m_IntValues[0]);
        EXPECT_EQ("Move", back->StringFromID(Hash("Move")));
        EXPECT_EQ(77, back->GetStateMachineBehaviours()[0].GetInstanceID());
    }
}

TEST_F(AnimatorControllerTransferTest, TheAssetNodeAndRecordsCarryTheirVersions)
{
    AnimatorController* controller = NewController();
    Build(*controller, TwoStates());
    TypeTree tree;
    GenerateTypeTree(*controller, sizeof(AnimatorController), tree, kNoTransferOptions);
    // Node 0 is the root, the asset itself.
    EXPECT_EQ(5, tree.NodeAt(0).m_Version);
    // All start at zero, so a type that never turns up in the tree fails the checks at the end
    // instead of passing unseen.
    int stateVersion = 0, nodeVersion = 0, modeNodes = 0, vectorNodes = 0;
    for (int i = 0; i < int(tree.NodeCount()); ++i)
    {
        const char* type = tree.TypeName(i);
        if (std::strcmp(type, "StateConstant") == 0)
            stateVersion = tree.NodeAt(i).m_Version;
        if (std::strcmp(type, "BlendTreeNodeConstant") == 0)
            nodeVersion = tree.NodeAt(i).m_Version;
        // The stored field name is the text with the cast in it. Readers match fields by name, so
        // tidying it up would part the current layout from data already stored.
        if (std::strcmp(tree.FieldName(i), "(int&)m_LayerBlendingMode") == 0 && std::strcmp(type, "int") == 0)
            ++modeNodes;
        if (std::strcmp(type, "Vector2f") == 0)
        {
            ++vectorNodes;
            // The mask compares one flag and lets the others be. A failure names the parent field,
            // which tells the two places with vectors apart.
            EXPECT_EQ(0x200000u, tree.NodeAt(i).m_MetaFlag & 0x200000u) << tree.FieldName(tree.Parent(i));
        }
    }
    EXPECT_EQ(2, vectorNodes) << "child positions and pair vectors";
    EXPECT_EQ(3, stateVersion);
    EXPECT_EQ(2, nodeVersion);
    EXPECT_EQ(1, modeNodes);
}

namespace
{
// Older record layouts, as far as the converting reader looks at them.
struct OldLeafInfo
{
    // Has to be the stored type name, not the struct's name, or the reader would not recognise the
    // record.
    static const char* GetTypeString() { return "LeafInfoConstant"; }
    // Old clip ids in order. An id's new number is its position here plus m_IndexOffset, so {40,
    // 41} with offset 10 turns 40 into 10 and 41 into 11.
    std::vector<uint32_t> m_IDArray;
    uint32_t m_IndexOffset = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_IDArray);
        TRANSFER(m_IndexOffset);
    }
};

// One template stands for versions 1 and 2. Both carry the leaf tables, and the version number put
// into the tree is what tells the reader which conversions to run.
template<int Version>
struct OldState
{
    static const char* GetTypeString() { return "StateConstant"; }
    uint32_t m_BlendTreeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeConstant>> m_BlendTreeConstantArray;
    // Not zero, so that keeping it (version 2) and clearing it (version 1) give different results.
    float m_CycleOffset = 0.5f;
    std::vector<OldLeafInfo> m_LeafInfoArray;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(Version);
        TRANSFER_OFFSET_ARRAY(m_BlendTreeConstantArray, m_BlendTreeCount);
        TRANSFER(m_CycleOffset);
        if (Version <= 2)
            TRANSFER(m_LeafInfoArray);
    }
};

// Thresholds lie directly in the node here, where current nodes keep them in a one-dimensional
// blend record.
struct OldNode
{
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    uint32_t m_BlendType = 0;
    std::vector<float> m_ChildThresholdArray = {0.0f, 0.5f, 2.0f};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_BlendType);
        TRANSFER(m_ChildThresholdArray);
    }
};

// A controller that holds its layers under their former name. No other field is in the tree, so
// the lookup by name is what the test sees.
struct RenamedFields
{
    static const char* GetTypeString() { return "ControllerConstant"; }
    uint32_t m_Count = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_HumanLayerArray;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER_OFFSET_ARRAY(m_HumanLayerArray, m_Count);
    }
};

// Carries version 3, the current one, so it is the former field name and not an old version number
// that leads the reader from m_ID to m_PathID.
struct RenamedStateID
{
    static const char* GetTypeString() { return "StateConstant"; }
    uint32_t m_ID = 77;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        TRANSFER(m_ID);
    }
};

// Reads the old record's bytes into a current one, building from allocator.
template<class Old, class Current>
void SafeReadOldRecord(Old& old, Current& current, memory::Allocator& allocator)
{
    // The tree is built from the old struct and so names the old fields; the transfer then looks
    // for the current record's fields in it.
    TypeTree tree;
    BuildTypeTree(old, tree, Old::GetTypeString());
    const std::vector<uint8_t> bytes = WriteFields(old);
    // The cache reads from this vector, which therefore has to live until the transfer has ended.
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    // Must be set before the root is read. Arrays made during the conversion come from this
    // allocator, so it has to outlive the record that points at them.
    transfer.SetAllocator(&allocator);
    transfer.Begin(cache, tree, 0, bytes.size());
    transfer.TransferRoot(current, Old::GetTypeString());
    transfer.End();
}

// One tree whose leaves play the given (old) clip ids.
BlendTreeConstant* LeafTree(std::initializer_list<uint32_t> clips, memory::Allocator& allocator)
{
    // Node 0 is the root; the leaves follow in the order given, so {40, 41, 99} become nodes 1, 2
    // and 3.
    std::vector<BlendNodeDescription> nodes(1);
    nodes[0].blendType = kBlendDirect;
    for (uint32_t clip : clips)
    {
        // The size before the leaf is appended is the index the leaf will get, so this push has to
        // come first.
        nodes[0].children.push_back(uint32_t(nodes.size()));
        BlendNodeDescription leaf;
        leaf.clip = clip;
        nodes.push_back(leaf);
    }
    ControllerDescription d;
    StateMachineDescription machine;
    StateDescription state;
    state.blendTrees = {nodes};
    machine.states = {state};
    d.stateMachines = {machine};
    // The tree stays in the caller's allocator; d and the node list may go once the constant is
    // built.
    return BuildControllerConstant(d, allocator)->m_StateMachineArray[0]->m_StateConstantArray[0]->m_BlendTreeConstantArray[0].Get();
}
}

TEST_F(AnimatorControllerTransferTest, OldStatesRenumberLeafClipsThroughTheirLeafTables)
{
    // Declared before the records, so it is destroyed after them and their pointers stay good to
    // the end of the test.
    memory::ChainedAllocator allocator;
    OldState<2> old;
    old.m_BlendTreeCount = 1;
    // Raw storage: the slot is constructed in place before anything is assigned to it.
    auto* trees = static_cast<OffsetPtr<BlendTreeConstant>*>(allocator.Allocate(sizeof(OffsetPtr<BlendTreeConstant>), 8));
    ::new (trees) OffsetPtr<BlendTreeConstant>();
    *trees = LeafTree({40, 41, 99}, allocator);
    old.m_BlendTreeConstantArray = trees;
    // Id 41 is listed twice: the later position wins; 99 is in no table.
    old.m_LeafInfoArray = {OldLeafInfo{{40, 41}, 10}, OldLeafInfo{{7, 41}, 20}};

    StateConstant state;
    SafeReadOldRecord(old, state, allocator);
    const BlendTreeConstant* tree = state.m_BlendTreeConstantArray[0].Get();
    ASSERT_NE(nullptr, tree);
    ASSERT_EQ(4u, tree->m_NodeCount);
    // Clip 40 is first in the table with offset 10: 0 + 10.
    EXPECT_EQ(10u, tree->m_NodeArray[1]->m_ClipID);
    // Clip 41 would be 11 by the first table and is 1 + 20 = 21 by the second, which is applied
    // last.
    EXPECT_EQ(21u, tree->m_NodeArray[2]->m_ClipID);
    // An id that no table lists is kept as it is, not reset.
    EXPECT_EQ(99u, tree->m_NodeArray[3]->m_ClipID);
    EXPECT_EQ(0.5f, state.m_CycleOffset) << "version 2 keeps the cycle offset";

    // No trees and no leaf tables either, so the renumbering also runs on empty arrays.
    OldState<1> older;
    StateConstant reset;
    SafeReadOldRecord(older, reset, allocator);
    EXPECT_EQ(0.0f, reset.m_CycleOffset) << "version 1 clears it";
}

TEST_F(AnimatorControllerTransferTest, VersionOneNodesMoveTheirThresholdsIntoTheOneDimensionalData)
{
    memory::ChainedAllocator allocator;
    OldNode old;
    BlendTreeNodeConstant node;
    SafeReadOldRecord(old, node, allocator);
    // The old layout has no such record, so the conversion must have created it from the
    // allocator.
    ASSERT_FALSE(node.m_Blend1dData.IsNull());
    ASSERT_EQ(3u, node.m_Blend1dData->m_ChildCount);
    EXPECT_EQ(2.0f, node.m_Blend1dData->m_ChildThresholdArray[2]);
}

TEST_F(AnimatorControllerTransferTest, FormerFieldNamesStillRead)
{
    memory::ChainedAllocator allocator;
    RenamedFields old;
    old.m_Count = 1;
    auto* layers = static_cast<OffsetPtr<LayerConstant>*>(allocator.Allocate(sizeof(OffsetPtr<LayerConstant>), 8));
    ::new (layers) OffsetPtr<LayerConstant>();
    LayerConstant* layer = ::new (allocator.Allocate(sizeof(LayerConstant), 8)) LayerConstant();
    layer->m_DefaultWeight = 0.75f;
    *layers = layer;
    old.m_HumanLayerArray = layers;
    ControllerConstant constant;
    SafeReadOldRecord(old, constant, allocator);
    ASSERT_EQ(1u, constant.m_LayerCount);
    EXPECT_EQ(0.75f, constant.m_LayerArray[0]->m_DefaultWeight);

    RenamedStateID oldState;
    StateConstant state;
    SafeReadOldRecord(oldState, state, allocator);
    // The version is current and no count is involved: the value can only have come through the
    // former name.
    EXPECT_EQ(77u, state.m_PathID);
}

TEST_F(AnimatorControllerTransferTest, ReadingRebuildsTheNameTableAndSortsTheBehaviourRanges)
{
    StoredBytes b;
    // The name, a zero size, no layers and no state machines, then the empty value tables; the
    // name table begins after that.
    b.text("Sorted").u32(0).u32(0).u32(0).append(EmptyValueTables());
    b.u32(3).u32(5).text("five").u32(2).text("two").u32(5).text("again"); // a repeated id is dropped
    // No clips.
    b.u32(0);
    // Ranges stored out of order, with two entries for one key.
    b.u32(3);
    // An entry is state id, layer, start and count. Sorted by state and then layer, the order
    // becomes (3, 1), (3, 1), (9, 0), so the entry stored first has to move to the end.
    b.u32(9).i32(0).u32(0).u32(1);
    b.u32(3).i32(1).u32(1).u32(1);
    b.u32(3).i32(1).u32(2).u32(1);
    // Three behaviour indices, 0, 1 and 2, one for each range above.
    b.u32(3).u32(0).u32(1).u32(2);
    b.u32(0);
    AnimatorController* controller = NewController();
    // Put in before the read, to show that the read replaces the table instead of adding to it.
    controller->GetTOS()[8] = "stale";
    ReadObjectBytes(*controller, b.data, kNoTransferOptions);

    EXPECT_EQ("five", controller->StringFromID(5));
    EXPECT_EQ("two", controller->StringFromID(2));
    EXPECT_EQ("", controller->StringFromID(8)) << "the table is rebuilt from the stored pairs";
    const auto& ranges = controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges;
    ASSERT_EQ(3u, ranges.size());
    // Gives the first of the equal keys. Only a stable sort makes that the one stored first, with
    // start 1 before start 2.
    const auto found = ranges.lower_bound(StateKey{3, 1});
    ASSERT_NE(ranges.end(), found);
    EXPECT_EQ(1u, found->second.m_StartIndex) << "equal keys keep their stored order";
    EXPECT_EQ(2u, std::next(found)->second.m_StartIndex);
    EXPECT_NE(ranges.end(), ranges.find(StateKey{9, 0})) << "a key stored first is still found";
}

namespace
{
// Notes each id in the order it is visited and answers with a shifted one, so a test sees both
// what was visited and that the answer was written back.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags) override
    {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceID> seen;
};
}

TEST_F(AnimatorControllerTransferTest, RemapVisitsOnlyTheClipsAndTheBehaviours)
{
    AnimatorController* controller = NewController();
    Build(*controller, TwoStates());
    AddClips(*controller, 2);
    controller->GetStateMachineBehaviours().push_back(PPtr<ScriptBehaviour>::FromInstanceID(9));
    RecordingFunctor functor;
    RemapTransfer remap(kNoTransferOptions, functor, true);
    controller->TransferRemap(remap);
    // Clips come before behaviours. The ids are those AddClips gives, 1000 and 1002, and then the
    // behaviour's 9.
    EXPECT_EQ((std::vector<InstanceID>{1000, 1002, 9}), functor.seen);
    // 1002 + 1000: the functor's answer has replaced the reference in place.
    EXPECT_EQ(2002, controller->GetAnimationClips()[1].GetInstanceID());
    EXPECT_EQ(1009, controller->GetStateMachineBehaviours()[0].GetInstanceID());
}

// A controller written into a serialized file by the engine's writer loads
// back through the file's type-checked read and builds its bindings after load.
TEST_F(AnimatorControllerTransferTest, LoadsFromASerializedFile)
{
    // A real clip object this time, because the bindings built after the load are made from the
    // clips themselves.
    AnimationClip* clip = NewClip();
    AnimatorController* controller = NewController();
    controller->SetName("Salon");
    Build(*controller, TwoStates(), 2048);
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));

    SerializedFileWriter writer;
    // 3 is the object's id within the file; the class lookup and the read below ask for the same
    // number.
    writer.AddObject(3, *controller);
    dynamic_array<uint8_t, kMemSerialization> bytes;
    ASSERT_TRUE(writer.WriteToMemory(bytes));

    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    // The cache reads straight from bytes, which is declared before the file and so outlives it.
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), int32_t(bytes.size()), 256);
    ASSERT_EQ(kSerializedFileSuccess, file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions));
    ASSERT_EQ(kClassAnimatorController, file->GetClassID(3));
    AnimatorController* back = NewController();
    bool usedTypeTree = false;
    file->ReadObject(3, true, nullptr, &usedTypeTree, *back);
    back->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ("Salon", std::string(back->GetName()));
    ASSERT_NE(nullptr, back->GetControllerConstant());
    EXPECT_EQ(2u, back->GetControllerConstant()->m_StateMachineArray[0]->m_StateConstantCount);
    ASSERT_NE(nullptr, back->GetClipBindings());
    // Both list entries refer to one clip and still count as two: states address clips by their
    // position in the list.
    EXPECT_EQ(2u, back->GetClipBindings()->m_ClipCount);
}
