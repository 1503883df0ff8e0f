/*
 * Checks the stored form of the mixer constant against a byte image typed out by hand, so that a
 * change of field order, width or padding shows as a byte difference. The image is read into a
 * constant, inspected, written again and compared, in native order, in swapped order and through a
 * type tree. Damaged descriptions are built into constants that validation has to refuse, and a
 * whole mixer is written and read to see the same refusal on load. A new stored field has to be
 * added to the hand-written image and to the expected type tree names as well.
 */
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "Runtime/Audio/Tests/AudioMixerTestSupport.h"
#include "Runtime/Audio/mixer/AudioMixerConstantTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

using namespace AudioMixerRuntime;

namespace
{
// Builds a byte image field by field. Each appending call returns the object, so one statement can
// spell out one record. Numbers go in with the byte order of the machine that runs the test, which
// is the order ReadTransfer is given here.
struct Bytes
{
    std::vector<uint8_t> data;
    Bytes& u32(uint32_t v)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        data.insert(data.end(), p, p + 4);
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(uint32_t(v)); }
    Bytes& f32(float v)
    {
        uint32_t bits;
        // Copies the bit pattern. Passing the float straight to u32 would convert its value
        // instead, so -6.0f could not be stored as a float.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& raw(std::initializer_list<uint8_t> bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The length is passed in because the name buffers hold zeros inside and at the end, where a
    // strlen would stop after the first name.
    Bytes& text(const char* s, size_t n)
    {
        data.insert(data.end(), s, s + n);
        return *this;
    }
    Bytes& pad()
    {
        // Alignment counts from the start of the whole image, not from the last field. Three bools
        // after aligned words get one zero byte, and the 13 name bytes get three. Nothing is added
        // when the size is already a multiple of four.
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
    // Fills the four words with consecutive values so that a swapped or skipped word is noticed:
    // guid(0x20) stores 0x20, 0x21, 0x22 and 0x23.
    Bytes& guid(uint32_t w) { return u32(w).u32(w + 1).u32(w + 2).u32(w + 3); }
};

// A small constant as the stored form lays it out, written by hand.
std::vector<uint8_t> HandWrittenConstant()
{
    // Every array is stored as a count followed by its elements. The indices used below refer to
    // the six snapshot values: group 0 takes 0 and 1 for volume and pitch, group 1 takes 2 and 3,
    // and the effect takes 4 and 5. Adding a value in the middle means renumbering all of these.
    Bytes b;
    b.u32(2);                                                  // groups
    b.i32(77).u32(0).u32(1).raw({0, 0, 0}).pad();              // master: its stored parent is never used
    b.i32(0).u32(2).u32(3).raw({1, 0, 1}).pad();               // muted, effects bypassed
    b.u32(2).guid(0x10).guid(0x20);                            // group GUIDs
    b.u32(1).i32(-5).u32(1).u32(kNoIndex).u32(kNoIndex).u32(kNoIndex).raw({0}).pad().u32(2).u32(4).u32(5); // a compressor
    // GUIDs are kept in an array of their own, parallel to the effects, so this count has to equal
    // the effect count above.
    b.u32(1).guid(0x30);                                       // effect GUIDs
    b.u32(1);                                                  // side-chain blocks
    b.u32(1).u32(MixerNameHash("Day"));                        // snapshots
    // In order: volume and pitch of group 0, volume and pitch of group 1, then the two effect
    // parameters. Group 1 therefore sits at -6 with pitch 1, and the effect reads -10 and 2.
    b.u32(6).f32(0.0f).f32(1.0f).f32(-6.0f).f32(1.0f).f32(-10.0f).f32(2.0f);
    // Transition types and transition indices are two separate arrays, each with its own count,
    // rather than one array of pairs.
    b.u32(1).u32(1).u32(1).u32(2);                             // parameter 2 on the smooth curve
    b.u32(1).guid(0x40);                                       // snapshot GUIDs
    // "Master" and "Music" with a terminator each make 7 + 6 = 13 bytes. The count is the unpadded
    // length, and the padding follows it.
    b.u32(13).text("Master\0Music\0", 13).pad();               // group names
    b.u32(4).text("Day\0", 4).pad();                           // snapshot names
    b.u32(0).pad();                                            // no plug-ins
    // Names and indices are again two parallel arrays. The name is stored only as its hash, so a
    // lookup by "Vol" has to hash the text first.
    b.u32(1).u32(MixerNameHash("Vol")).u32(1).u32(2);          // exposed "Vol" drives parameter 2
    return b.data;
}

// Works for any reader with the same interface, which lets the native and the swapped reader share
// it. The constant must already exist, and it has to be destroyed with the same allocator that is
// passed here, because the arrays created while reading come from it.
template<class Reader>
bool ReadConstant(const std::vector<uint8_t>& bytes, AudioMixerConstant& constant, kinetra::memory::Allocator& allocator,
                  TransferOptions options = kNoTransferOptions)
{
    MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 256);
    Reader transfer(options);
    transfer.SetAllocator(&allocator);
    transfer.Begin(cache, 0, bytes.size());
    transfer.Transfer(constant, "m_MixerConstant");
    // The error state belongs to the reader inside the transfer, so it is picked up before End
    // closes the read.
    const bool error = transfer.GetCachedReader().HasError();
    transfer.End();
    return !error;
}

// A constant read into its own allocator, freed with it.
struct ReadBack
{
    // Declared before the constant because members are initialized in order and
    // CreateEmptyConstant needs a live allocator. The destructor body runs before members go away,
    // so the constant is also destroyed while the allocator still exists.
    kinetra::memory::KinetraAllocator allocator{kMemAudio};
    AudioMixerConstant* constant = CreateEmptyConstant(allocator);
    ~ReadBack() { DestroyConstant(constant, allocator); }
};
}

TEST(AudioMixerConstant, ReadsTheHandWrittenFormAndWritesItBackByteForByteInBothByteOrders)
{
    const std::vector<uint8_t> bytes = HandWrittenConstant();
    ReadBack native;
    ASSERT_TRUE(ReadConstant<ReadTransfer>(bytes, *native.constant, native.allocator));
    const AudioMixerConstant& c = *native.constant;
    ASSERT_EQ(2u, c.groupCount);
    EXPECT_EQ(77, c.groups[0].parentConstantIndex);
    EXPECT_TRUE(c.groups[1].mute);
    EXPECT_FALSE(c.groups[1].solo);
    EXPECT_TRUE(c.groups[1].bypassEffects);
    // Second GUID, second word: 0x20 + 1.
    EXPECT_EQ(0x21u, c.groupGUIDs[1].data[1]);
    ASSERT_EQ(1u, c.effectCount);
    EXPECT_EQ(kEffectDuckVolume, c.effects[0].type);
    ASSERT_EQ(2u, c.effects[0].parameterCount);
    EXPECT_EQ(5u, c.effects[0].parameterIndices[1]);
    EXPECT_EQ(1u, c.numSideChainBuffers);
    ASSERT_EQ(1u, c.snapshotCount);
    EXPECT_EQ(6u, GetParameterCount(c));
    EXPECT_EQ(-10.0f, c.snapshots[0].values[4]);
    EXPECT_EQ(2u, c.snapshots[0].transitionIndices[0]);
    // Names are found by walking the zero-terminated strings. Index 1 is the second one, and index
    // 2 runs past the end of the buffer and gives null rather than a stray pointer.
    EXPECT_STREQ("Music", GetNameFromBuffer(c.groupNameBuffer.Get(), c.groupNameBufferSize, 1));
    EXPECT_EQ(nullptr, GetNameFromBuffer(c.groupNameBuffer.Get(), c.groupNameBufferSize, 2));
    // A stored length of zero leaves the pointer null, which readers of the buffer have to expect.
    EXPECT_TRUE(c.pluginEffectNameBuffer.IsNull());
    EXPECT_EQ(0, FindExposedParameter(c, "Vol"));
    EXPECT_EQ(0, FindSnapshotIndex(c, "Day"));
    // Group 0's stored parent of 77 does not make the data invalid.
    const char* why = nullptr;
    EXPECT_TRUE(ValidateConstant(c, why)) << why;

    // Writing must reproduce the image exactly, padding bytes and the unused parent of 77
    // included.
    EXPECT_EQ(bytes, WriteBytes(*native.constant));
    const std::vector<uint8_t> swapped = WriteBytes(*native.constant, SwappedByteOrderOption);
    ASSERT_EQ(bytes.size(), swapped.size());
    // The first word is the group count, 2. Swapped, its bytes are 00 00 00 02 on a little-endian
    // machine, and put together with the lowest byte first they give 0x02000000.
    EXPECT_EQ(0x02000000u, swapped[0] | uint32_t(swapped[1]) << 8 | uint32_t(swapped[2]) << 16 | uint32_t(swapped[3]) << 24);
    ReadBack other;
    ASSERT_TRUE(ReadConstant<ReadSwappedTransfer>(swapped, *other.constant, other.allocator));
    // Reading with the swapping reader and writing natively has to lead back to the original
    // image. A field that was swapped on one side only would differ here.
    EXPECT_EQ(bytes, WriteBytes(*other.constant));
}

// The reader here finds fields by the names and types in a tree instead of by position. The tree
// comes from a constant read natively, so it describes exactly the layout of the bytes, and
// writing the result again compares every field at once.
TEST(AudioMixerConstant, TheTypeCheckedReaderFollowsTheTypeTree)
{
    const std::vector<uint8_t> bytes = HandWrittenConstant();
    ReadBack native;
    ASSERT_TRUE(ReadConstant<ReadTransfer>(bytes, *native.constant, native.allocator));
    TypeTree tree;
    BuildTypeTree(*native.constant, tree, "AudioMixerConstant");
    ReadBack safe;
    MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.SetAllocator(&safe.allocator);
    transfer.Begin(cache, tree, 0, bytes.size());
    transfer.TransferRoot(*safe.constant, "AudioMixerConstant");
    transfer.End();
    EXPECT_EQ(bytes, WriteBytes(*safe.constant));
}

// One description is damaged in one way per case, built into a constant and validated. Damage is
// done to the description, before BuildConstant, so BuildConstant itself has to cope with every
// broken input in the table and leave the refusal to ValidateConstant.
TEST(AudioMixerConstant, ValidationRefusesWhatTheRuntimeCouldNotWalk)
{
    struct Case
    {
        const char* name;
        std::function<void(MixerDescription&)> damage;
    };
    // The base tree has groups 0 to 2, so an effect group of 3 is the first index out of range,
    // and 40 lies past all parameters. In the cycle case every parent is in range and group 0 is
    // still a root, so only following the parents reveals it. In the plug-in case the type asks
    // for the second name while the list holds one.
    const Case cases[] = {
        {"no damage", [](MixerDescription&) {}},
        {"parents in a cycle", [](MixerDescription& d) { d.groups[1].parent = 2, d.groups[2].parent = 1; }},
        {"own parent", [](MixerDescription& d) { d.groups[2].parent = 2; }},
        {"parent out of range", [](MixerDescription& d) { d.groups[1].parent = 9; }},
        {"child without parent", [](MixerDescription& d) { d.groups[1].parent = -1; }},
        {"no groups", [](MixerDescription& d) { d.groups.clear(); }},
        {"no snapshots", [](MixerDescription& d) { d.snapshots.clear(); }},
        {"short snapshot", [](MixerDescription& d) { d.snapshots[1].values.pop_back(); }},
        {"volume out of range", [](MixerDescription& d) { d.groups[2].volumeIndex = 40; }},
        {"transition out of range", [](MixerDescription& d) { d.snapshots[1].transitions.push_back({1, 40}); }},
        {"effect group out of range", [](MixerDescription& d) { d.effects[0].group = 3; }},
        {"effect parameter out of range", [](MixerDescription& d) { d.effects[0].parameterIndices.push_back(40); }},
        {"send target out of range", [](MixerDescription& d) { d.effects[1].sendTarget = 5; }},
        {"fewer side-chain blocks than targets", [](MixerDescription& d) { d.numSideChainBuffers = 0; }},
        {"more side-chain blocks than effects", [](MixerDescription& d) { d.numSideChainBuffers = 100000; }},
        {"plug-in without a name", [](MixerDescription& d) { d.effects[0].type = kEffectPluginBase + 1, d.pluginNames = {"One"}; }},
        {"exposed out of range", [](MixerDescription& d) { d.exposed.push_back({"Far", 40}); }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Built afresh for each case, so no damage carries over to the next one.
        MixerDescription d = MakeGroupTree({-1, 0, 1});
        AddSnapshot(d, "Other", {{2, -6.0f}});
        const uint32_t send = AddParameter(d, 0.0f);
        MixerDescription::Effect duck;
        duck.type = kEffectDuckVolume;
        duck.group = 1;
        MixerDescription::Effect sendEffect;
        sendEffect.type = kEffectSend;
        sendEffect.group = 2;
        // An index into d.effects, where duck is entry 0. The duck is thus a side-chain target and
        // needs the one block set below.
        sendEffect.sendTarget = 0;
        sendEffect.wetMixLevelIndex = send;
        d.effects = {duck, sendEffect};
        d.numSideChainBuffers = 1;
        test.damage(d);
        kinetra::memory::KinetraAllocator allocator(kMemAudio);
        AudioMixerConstant* constant = BuildConstant(d, allocator);
        const char* why = nullptr;
        const bool valid = ValidateConstant(*constant, why);
        // Only the first case may pass. A new case has to keep clear of the name "no damage",
        // since the expectation is taken from it.
        EXPECT_EQ(std::string(test.name) == "no damage", valid) << (why != nullptr ? why : "");
        if (valid)
        {
            // A name buffer cut short leaves the last group without a name.
            constant->groupNameBufferSize -= 2;
            EXPECT_FALSE(ValidateConstant(*constant, why));
            // Restores the size so that the constant is destroyed with the same sizes it was built
            // with.
            constant->groupNameBufferSize += 2;
        }
        DestroyConstant(constant, allocator);
    }
}

namespace
{
// Returns the mixer's own fields followed by its constant, the order on which the splicing in the
// round trip test depends.
std::vector<uint8_t> WriteMixer(AudioMixer& mixer)
{
    TestWriteCache cache(256);
    WriteTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache);
    mixer.TransferWrite(transfer);
    transfer.End();
    return cache.Bytes();
}

void ReadMixer(AudioMixer& mixer, const std::vector<uint8_t>& bytes)
{
    MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 256);
    ReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, 0, bytes.size());
    mixer.TransferRead(transfer);
    transfer.End();
}
}

class AudioMixerStoredForm : public MixerTest
{
};

TEST_F(AudioMixerStoredForm, TheMixerRoundTripsItsConstantAndDropsABadOneWithOneError)
{
    StartManager();
    MixerDescription d = MakeGroupTree({-1, 0});
    AddSnapshot(d, "Night", {{2, -12.0f}});
    d.exposed.push_back({"Vol", 2});
    AudioMixer* mixer = MakeMixer(d);
    // A field of the mixer outside the constant, set so that the round trip covers both parts.
    mixer->m_SuspendThreshold = -60.0f;
    const std::vector<uint8_t> bytes = WriteMixer(*mixer);

    // The copy starts with a one-group constant, so finding two groups afterwards proves that
    // reading replaced it.
    AudioMixer* copy = MakeMixer(MakeGroupTree({-1}));
    ReadMixer(*copy, bytes);
    ASSERT_NE(nullptr, copy->GetConstant());
    EXPECT_EQ(2u, copy->GetConstant()->groupCount);
    EXPECT_EQ(1, FindSnapshotIndex(*copy->GetConstant(), "Night"));
    EXPECT_EQ(-60.0f, copy->m_SuspendThreshold);
    EXPECT_EQ(bytes, WriteMixer(*copy));

    // The same mixer with group 1 as its own parent: one error, no constant,
    // and every update after says the mixer is not initialized.
    MixerDescription bad = d;
    // Index 1 is in range, so the range check alone would let it through.
    bad.groups[1].parent = 1;
    kinetra::memory::KinetraAllocator allocator(kMemAudio);
    AudioMixerConstant* badConstant = BuildConstant(bad, allocator);
    std::vector<uint8_t> badBytes = bytes;
    const std::vector<uint8_t> goodConstant = WriteBytes(*const_cast<AudioMixerConstant*>(mixer->GetConstant()));
    const std::vector<uint8_t> badConstantBytes = WriteBytes(*badConstant);
    DestroyConstant(badConstant, allocator);
    // Only a parent index differs and no array changes length, so both constants take the same
    // number of bytes. The overwrite below relies on that.
    ASSERT_EQ(goodConstant.size(), badConstantBytes.size());
    // The constant is the last thing a mixer writes. Replacing the tail leaves the mixer's own
    // fields as they were.
    std::copy(badConstantBytes.begin(), badConstantBytes.end(), badBytes.end() - long(goodConstant.size()));
    Logged().clear();
    ReadMixer(*copy, badBytes);
    EXPECT_EQ(nullptr, copy->GetConstant());
    ASSERT_EQ(1u, Logged().size());
    EXPECT_TRUE(LoggedContaining("the group parents do not form one tree"));
    copy->Update(0.1f);
    copy->Update(0.1f);
    // The message is logged by each update, not just the first, so two updates give two entries.
    EXPECT_EQ(2, std::count(Logged().begin(), Logged().end(), std::string("Mixer is not initialized")));
}

// Writing does not fail without a constant. It logs the mixer's name and installs an empty
// constant, which the mixer still holds afterwards.
TEST_F(AudioMixerStoredForm, WritingWithoutAConstantLogsAndWritesAnEmptyOne)
{
    StartManager();
    AudioMixer* mixer = MakeMixer(MakeGroupTree({-1}), false, "Lonely");
    mixer->SetConstant(nullptr);
    const std::vector<uint8_t> bytes = WriteMixer(*mixer);
    EXPECT_TRUE(LoggedContaining("Unable to generate valid runtime data for serialization of AudioMixer: Lonely."));
    ASSERT_NE(nullptr, mixer->GetConstant());
    EXPECT_EQ(0u, mixer->GetConstant()->groupCount);
    // Twelve empty vectors and one zero count follow the mixer's own fields.
    const std::vector<uint8_t> tail(bytes.end() - 13 * 4, bytes.end());
    EXPECT_EQ(std::vector<uint8_t>(13 * 4, 0), tail);
}

namespace
{
// Gives "field:type" for the direct children in stored order. A negative index ends the sibling
// list, and a node without children gives an empty result.
std::vector<std::string> Children(const TypeTree& tree, int node)
{
    std::vector<std::string> names;
    for (int child = tree.FirstChild(node); child >= 0; child = tree.NextSibling(child))
        names.push_back(std::string(tree.FieldName(child)) + ":" + tree.TypeName(child));
    return names;
}

// The element node of a "vector" field: vector > Array > (size, data).
int Element(const TypeTree& tree, int vector)
{
    return tree.NextSibling(tree.FirstChild(tree.FirstChild(vector)));
}
}

TEST(AudioMixerConstant, TheTypeTreeNamesEveryStoredField)
{
    // Left empty on purpose of the check: the tree has to describe the element types of vectors
    // that hold no elements.
    AudioMixerConstant constant;
    TypeTree tree;
    BuildTypeTree(constant, tree, "AudioMixerConstant");
    const std::vector<std::string> root = {
        "groups:vector", "groupGUIDs:vector", "effects:vector", "effectGUIDs:vector", "numSideChainBuffers:unsigned int",
        "snapshots:vector", "snapshotGUIDs:vector", "groupNameBuffer:vector", "snapshotNameBuffer:vector",
        "pluginEffectNameBuffer:vector", "exposedParameterNames:vector", "exposedParameterIndices:vector"};
    EXPECT_EQ(root, Children(tree, 0));
    const int groups = tree.FirstChild(0);
    const std::vector<std::string> group = {"parentConstantIndex:int", "volumeIndex:unsigned int", "pitchIndex:unsigned int",
                                            "mute:bool", "solo:bool", "bypassEffects:bool"};
    EXPECT_STREQ("GroupConstant", tree.TypeName(Element(tree, groups)));
    EXPECT_EQ(group, Children(tree, Element(tree, groups)));
    const int guids = tree.NextSibling(groups);
    EXPECT_STREQ("GUID", tree.TypeName(Element(tree, guids)));
    const std::vector<std::string> guid = {"data[0]:unsigned int", "data[1]:unsigned int", "data[2]:unsigned int",
                                           "data[3]:unsigned int"};
    EXPECT_EQ(guid, Children(tree, Element(tree, guids)));
    const int effects = tree.NextSibling(guids);
    const std::vector<std::string> effect = {"type:int", "groupConstantIndex:unsigned int", "sendTargetEffectIndex:unsigned int",
                                             "wetMixLevelIndex:unsigned int", "prevEffectIndex:unsigned int", "bypass:bool",
                                             "parameterIndices:vector"};
    EXPECT_EQ(effect, Children(tree, Element(tree, effects)));
    int snapshots = effects;
    // Steps over effectGUIDs and numSideChainBuffers to snapshots. These step counts follow the
    // root list above and change with it.
    for (int i = 0; i < 3; ++i)
        snapshots = tree.NextSibling(snapshots);
    const std::vector<std::string> snapshot = {"nameHash:unsigned int", "values:vector", "transitionTypes:vector",
                                               "transitionIndices:vector"};
    EXPECT_EQ(snapshot, Children(tree, Element(tree, snapshots)));
    int names = snapshots;
    // Steps over snapshotGUIDs to groupNameBuffer.
    for (int i = 0; i < 2; ++i)
        names = tree.NextSibling(names);
    EXPECT_STREQ("char", tree.TypeName(Element(tree, names)));
}
