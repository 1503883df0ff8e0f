/*
 * Exercises the type-checked reader, which matches stored fields to requested ones through a
 * TypeTree instead of trusting the byte order of the fields. A typical test fills an old-layout
 * struct, builds its tree, writes its bytes, reads them into a struct that asks differently, and
 * compares the values. Fields that cannot be found or converted keep the value they held before
 * the read, so the readers start from telling defaults. Renames and conversions live in shared
 * registries which the fixture sets up and empties around each test. Many tests also send several
 * objects through one SafeReadPlan, so that what an earlier read left in it can influence a later
 * one.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
class SafeReadTest : public testing::Test
{
protected:
    // Conversions are registered before each test because retyped fields depend on them. A test
    // that needs them absent has to call ClearConversions itself.
    void SetUp() override { RegisterAllConversions(); }
    void TearDown() override
    {
        // Both registries outlive a single test. A rename left behind would let a later test find
        // a field it expects to be missing, and a replaced conversion would change its numbers.
        ClearConversions();
        CleanupFieldRenames();
    }
};

// Writes Old's fields with its tree and reads them into New with the
// type-checked reader, as a file's later objects of that tree are read.
template<class Old, class New>
uint64_t Migrate(Old& old, New& fresh, const char* rootType, TransferOptions options = kNoTransferOptions, uint64_t blockSize = 256)
{
    // The tree is built from the old struct, so it describes the layout in the bytes and not the
    // one New asks for. Old and New need not share any C++ type, as fields are matched by name and
    // stored type.
    TypeTree tree;
    BuildTypeTree(old, tree, rootType);
    // The writer is given the byte-order bit alone, while the reader below gets the full options.
    // Both must agree on that bit or multi-byte values come out reversed.
    std::vector<uint8_t> bytes = WriteFields(old, options & SwappedByteOrderOption);
    return SafeReadFieldsByPlan(bytes, tree, fresh, rootType, options, blockSize);
}

struct CameraV1
{
    DECLARE_SERIALIZE(CameraV1)
    float near = 0.3f;
    bool orthographic = false;
    float far = 1000;
};
template<class TransferFunction>
void CameraV1::Transfer(TransferFunction& transfer)
{
    TRANSFER(near);
    transfer.Transfer(orthographic, "is ortho graphic");
    // The bool takes one byte at offset 4, so three bytes of padding follow and far starts at
    // offset 8. The whole object is 12 bytes.
    transfer.Align();
    TRANSFER(far);
}

// Fields reordered, one renamed, one added, one gone.
struct CameraV2
{
    // The defaults differ from what CameraV1 stores: -1 shows a float that was not read, and 99 an
    // added field that was left alone.
    DECLARE_SERIALIZE(CameraV2)
    float far = -1;
    bool orthographic = false;
    float near = -1;
    int32_t added = 99;
};
template<class TransferFunction>
void CameraV2::Transfer(TransferFunction& transfer)
{
    TRANSFER(far);
    TRANSFER(orthographic);
    transfer.Align();
    TRANSFER(near);
    TRANSFER(added);
}
}

TEST_F(SafeReadTest, ReorderedRenamedAddedAndRemovedFields)
{
    // The arguments are the class, the former name and the current name. CameraV2 asks for
    // "orthographic", and the stored field is then also looked for as "is ortho graphic".
    RegisterFieldRename("Camera", "is ortho graphic", "orthographic");
    CameraV1 old;
    old.near = 0.5f;
    old.orthographic = true;
    old.far = 250;
    for (TransferOptions options : {TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption)})
    {
        SCOPED_TRACE(options);
        CameraV2 fresh;
        // With 4-byte blocks the 12 stored bytes span three blocks. far is asked for first and
        // lies in the last one, so the reader has to jump forward and then back for the others.
        Migrate(old, fresh, "Camera", options, 4);
        EXPECT_EQ(250.0f, fresh.far);
        EXPECT_TRUE(fresh.orthographic) << "found under its former name";
        EXPECT_EQ(0.5f, fresh.near);
        EXPECT_EQ(99, fresh.added) << "absent fields keep their value";
    }

    // Renames apply only under the class they were registered for.
    CameraV2 other;
    // The root is stored and requested as "NotACamera", so the tree matches but the rename for
    // "Camera" does not apply. The stored true is not found and the default false stays.
    Migrate(old, other, "NotACamera");
    EXPECT_FALSE(other.orthographic);
}

TEST_F(SafeReadTest, CallerRenameTableIsConsultedToo)
{
    CameraV1 old;
    old.orthographic = true;
    FieldRenameTable table;
    // The key is the class with the current name, and the set holds former names. This is the same
    // relation as in RegisterFieldRename, but nothing is put into the shared registry.
    table[{"Camera", "orthographic"}].insert("is ortho graphic");
    TypeTree tree;
    BuildTypeTree(old, tree, "Camera");
    std::vector<uint8_t> bytes = WriteFields(old);
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    // The table is handed over by address and declared before the transfer, so it outlives the
    // read. It has to be set before TransferRoot, where the fields are looked up.
    transfer.SetRenameTable(&table);
    transfer.Begin(cache, tree, 0, bytes.size());
    CameraV2 fresh;
    transfer.TransferRoot(fresh, "Camera");
    transfer.End();
    EXPECT_TRUE(fresh.orthographic);
}

namespace
{
struct FourFloats
{
    // Four fields of one type with different values, so a field found at the wrong place shows in
    // the number read: 3 can only have come from c.
    DECLARE_SERIALIZE(FourFloats)
    float a = 1, b = 2, c = 3, d = 4;
};
template<class TransferFunction>
void FourFloats::Transfer(TransferFunction& transfer)
{
    TRANSFER(a);
    TRANSFER(b);
    TRANSFER(c);
    TRANSFER(d);
}

// One field asked for under whatever name the buffer holds at the time, as a
// script field's name text can be freed and its memory reused for another.
char gAskedName[16];
struct AskedByBuffer
{
    DECLARE_SERIALIZE(AskedByBuffer)
    float value = -1;
};
template<class TransferFunction>
void AskedByBuffer::Transfer(TransferFunction& transfer)
{
    // The name pointer is the same at each call and only the text behind it changes. An answer
    // remembered by address would return the field asked for the time before.
    transfer.Transfer(value, gAskedName);
}

// The cache and the transfer are new for each call, so the plan is the only reader state carried
// from one read to the next. The caller must pass a plan that belongs to this tree, or one that is
// still empty.
template<class T>
void ReadWithPlan(const std::vector<uint8_t>& bytes, const TypeTree& tree, T& value, const char* rootType, SafeReadPlan& plan)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, tree, 0, bytes.size());
    // The plan is attached after Begin has been given the tree and before TransferRoot asks for
    // the first field.
    transfer.SetPlan(&plan);
    transfer.TransferRoot(value, rootType);
    transfer.End();
}
}

// A plan outlives many reads of one stored tree; what it learnt must follow
// the registries and the texts asked for, not stay as first answered.
TEST_F(SafeReadTest, PlanAnswersFollowTheRenamesAndTheTextsAskedFor)
{
    CameraV1 old;
    old.orthographic = true;
    TypeTree tree;
    BuildTypeTree(old, tree, "Camera");
    const std::vector<uint8_t> bytes = WriteFields(old);
    SafeReadPlan plan;
    const char* formerName = "is ortho graphic";
    struct Step
    {
        const char* name;
        int registration; // +1 register the rename first, -1 unregister it, 0 neither
        bool found;
    };
    // The steps build on each other and cannot be reordered: a rename registered in the second is
    // still there in the third and is dropped in the fourth. The plan is kept through all four, so
    // both a remembered miss and a remembered hit have to give way when the registry changes.
    const Step steps[] = {{"no rename yet", 0, false}, {"rename registered", 1, true}, {"read again", 0, true}, {"rename gone", -1, false}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.registration > 0)
            RegisterFieldRename("Camera", formerName, "orthographic");
        else if (step.registration < 0)
            UnregisterFieldRename("Camera", formerName, "orthographic");
        CameraV2 fresh;
        ReadWithPlan(bytes, tree, fresh, "Camera", plan);
        EXPECT_EQ(fresh.orthographic, step.found);
        // far does not depend on the rename and must be found in all the steps. CameraV2 starts it
        // at -1, so 1000 can only come from the stored bytes.
        EXPECT_EQ(fresh.far, 1000.0f);
    }

    FourFloats four;
    TypeTree fourTree;
    BuildTypeTree(four, fourTree, "Four");
    const std::vector<uint8_t> fourBytes = WriteFields(four);
    SafeReadPlan fourPlan;
    const struct
    {
        const char* name;
        float value;
    } asked[] = {{"c", 3}, {"d", 4}, {"gone", -1}, {"c", 3}};
    // "c" is asked for again after "d" and after the absent "gone", so neither another field's
    // answer nor a miss may stick to the buffer's address.
    for (const auto& entry : asked)
    {
        SCOPED_TRACE(entry.name);
        // Overwrites the buffer in place. The longest text here, "gone", needs 5 bytes with its
        // terminator and the buffer has 16.
        std::strcpy(gAskedName, entry.name);
        AskedByBuffer read;
        ReadWithPlan(fourBytes, fourTree, read, "Four", fourPlan);
        EXPECT_EQ(read.value, entry.value);
    }
}

// Two registrants of one class and field with texts of their own (script
// classes meet the same field's former names one by one): the first one
// unregistering and reusing its texts leaves the other's former name found,
// and the last one leaves nothing behind.
TEST_F(SafeReadTest, RenamesOfOneFieldOutliveEachRegistrantsTexts)
{
    // The class and field texts of the two registrants are equal but held in separate strings, so
    // they match by content and not by pointer.
    std::string firstClass = "Relay", firstCurrent = "m_Calls", firstFormer = "m_Listeners";
    std::string secondClass = "Relay", secondCurrent = "m_Calls", secondFormer = "m_PersistentListeners";
    RegisterFieldRename(firstClass.c_str(), firstFormer.c_str(), firstCurrent.c_str());
    RegisterFieldRename(secondClass.c_str(), secondFormer.c_str(), secondCurrent.c_str());
    UnregisterFieldRename(firstClass.c_str(), firstFormer.c_str(), firstCurrent.c_str());
    // Filling with the same length needs no new buffer, so a pointer kept to the old text would
    // now read "xxxxx". Keeping the length makes such a pointer show up in the lookup below.
    firstClass.assign(firstClass.size(), 'x'); // the first registrant's texts are gone
    firstCurrent.assign(firstCurrent.size(), 'x');
    firstFormer.assign(firstFormer.size(), 'x');

    const FormerNameList names = FindFormerNames(nullptr, "Relay", "m_Calls");
    // Exactly one name may be left: the first registrant's was dropped, and the second's must
    // survive although its class and field texts equal those just unregistered.
    ASSERT_EQ(names.Count(), 1u);
    EXPECT_TRUE(names.Contains("m_PersistentListeners"));

    UnregisterFieldRename(secondClass.c_str(), secondFormer.c_str(), secondCurrent.c_str());
    EXPECT_TRUE(FindFormerNames(nullptr, "Relay", "m_Calls").IsEmpty());
    // What the lookup handed out keeps its texts after the registration went.
    secondFormer.assign(secondFormer.size(), 'x');
    // names was fetched before the second rename was dropped and before its text was overwritten,
    // so the list must hold on to text of its own.
    EXPECT_STREQ(names.NameAt(0), "m_PersistentListeners");
}

// Script classes register and drop renames on a loading thread while other
// threads read: a read never walks a set that is being changed nor a former
// name whose registrant has freed it, and still finds the field under the
// rename that stays.
TEST_F(SafeReadTest, RenamesChangingOnAnotherThreadWhileFieldsAreRead)
{
    RegisterFieldRename("Camera", "is ortho graphic", "orthographic");
    CameraV1 old;
    old.orthographic = true;
    // Relaxed order is enough for both atomics, as one only asks the thread to end and the other
    // only counts rounds. No other data is handed over through them.
    std::atomic<bool> stop{false};
    std::atomic<int> churned{0};
    std::thread registrant([&] {
        // The names cycle through m_Former0 to m_Former6, so a name that was just dropped is
        // registered again a few rounds later from a different string.
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
        {
            // Texts of its own, freed as soon as the rename is dropped.
            auto former = std::make_unique<std::string>("m_Former" + std::to_string(i % 7));
            RegisterFieldRename("Camera", former->c_str(), "orthographic");
            UnregisterFieldRename("Camera", former->c_str(), "orthographic");
            // None of the names in play contains an x, so the fill marks text whose registrant is
            // finished with it. The reading loop searches for that letter to detect a name that
            // was not kept as a copy.
            former->assign(former->size(), 'x');
            churned.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Reads go on until the registrant has churned a good while too.
    for (int i = 0; i < 300 || churned.load(std::memory_order_relaxed) < 300; ++i)
    {
        // A fresh reader starts with orthographic false, so true proves that the lasting rename
        // was found in this round, whatever the other thread was changing meanwhile.
        CameraV2 fresh;
        Migrate(old, fresh, "Camera");
        ASSERT_TRUE(fresh.orthographic) << i;
        const FormerNameList names = FindFormerNames(nullptr, "Camera", "orthographic");
        ASSERT_TRUE(names.Contains("is ortho graphic")) << i;
        // The list may hold the lasting name alone or a passing one as well, depending on the
        // moment of the lookup. The count is therefore not checked, only that each text is intact.
        for (size_t n = 0; n < names.Count(); ++n)
            ASSERT_EQ(std::strchr(names.NameAt(n), 'x'), nullptr) << names.NameAt(n);
    }
    // The flag must be set before the join, since the thread loops until it sees it and the join
    // would otherwise wait without end.
    stop = true;
    registrant.join();
}

namespace
{
// The type name is the same for all T, so a stored Single and a requested one agree at the root
// and differ only in the type of value. The conversion of that one field is what gets tested.
template<class T>
struct Single
{
    static const char* GetTypeString() { return "Single"; }
    T value{};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TRANSFER(value); }
};

// Stores a value of type S and reads it back as E.
template<class S, class E>
E Convert(S stored, E initial, TransferOptions options = kNoTransferOptions)
{
    Single<S> old;
    old.value = stored;
    Single<E> fresh;
    fresh.value = initial;
    Migrate(old, fresh, "Single", options);
    return fresh.value;
}
}

TEST_F(SafeReadTest, ScalarConversions)
{
    for (TransferOptions options : {TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption)})
    {
        SCOPED_TRACE(options);
        EXPECT_EQ(3.0f, (Convert<int32_t, float>(3, 0.0f, options)));
        // The stored type decides how the number is widened: -1 is sign-extended from 16 to 64
        // bits, giving all ones, which is 18446744073709551615 when read as unsigned.
        EXPECT_EQ(18446744073709551615ull, (Convert<int16_t, uint64_t>(-1, 0, options)));
        EXPECT_EQ(-1, (Convert<uint16_t, int16_t>(65535, 0, options)));
        // The whole number is compared with zero. 256 has an empty low byte, so looking at one
        // byte alone would give false.
        EXPECT_EQ(true, (Convert<int32_t, bool>(256, false, options)));
        // Narrowing keeps the low 8 bits, and 256 modulo 256 is 0. The initial 7 shows that the 0
        // was written by the conversion and not left over.
        EXPECT_EQ(0, (Convert<int32_t, uint8_t>(256, 7, options)));
        EXPECT_EQ(42, (Convert<int64_t, int32_t>(5, 42, options))) << "no conversion from SInt64: the default stays";
        // The same 8 bits are kept and read as signed: 128 becomes 128 - 256 = -128.
        EXPECT_EQ(-128, (Convert<uint8_t, int8_t>(128, 0, options)));
        EXPECT_EQ(4294967295u, (Convert<int8_t, uint32_t>(-1, 0, options)));
        EXPECT_EQ(255u, (Convert<uint8_t, uint64_t>(255, 0, options)));
        EXPECT_EQ(1, (Convert<bool, int32_t>(true, 0, options)));
        EXPECT_EQ(false, (Convert<uint64_t, bool>(0, true, options)));
        EXPECT_EQ(0.5, (Convert<float, double>(0.5f, 0.0, options)));
        // The double nearest to 0.1 is rounded to float, which gives the same value as the literal
        // 0.1f, so an exact comparison holds.
        EXPECT_EQ(0.1f, (Convert<double, float>(0.1, 0.0f, options)));
        EXPECT_EQ(7, (Convert<uint16_t, uint16_t>(7, 0, options)));
    }
}

TEST_F(SafeReadTest, WithoutRegisteredConversionsRetypedFieldsKeepTheirValue)
{
    // Undoes what SetUp registered. An int stored where a float is asked for then has no way
    // across, and the 5 stays instead of the stored 3.
    ClearConversions();
    EXPECT_EQ(5.0f, (Convert<int32_t, float>(3, 5.0f)));
}

namespace
{
// The fields before last have lengths known only from the bytes. last is right only if the extent
// of each of them was worked out correctly.
struct Strings
{
    DECLARE_SERIALIZE(Strings)
    core_string first;
    core_string empty;
    dynamic_array<core_string> list;
    dynamic_array<int32_t> numbers;
    int32_t last = 0;
};
template<class TransferFunction>
void Strings::Transfer(TransferFunction& transfer)
{
    TRANSFER(first);
    TRANSFER(empty);
    TRANSFER(list);
    TRANSFER(numbers);
    TRANSFER(last);
}
}

TEST_F(SafeReadTest, StringsArraysAndVariableElements)
{
    Strings old;
    old.first = "first text";
    old.empty = "";
    // The list mixes empty and longer strings, so its elements have no common size and the place
    // of one depends on the lengths of those before it.
    old.list = {"a", "", "bcd", "efghijk", "fifth", "l"};
    old.numbers = {1, -2, 3};
    old.last = 77;
    // The two small sizes force lengths and characters over block boundaries: "first text" alone
    // has 10 characters. 256 holds the whole object in one block.
    for (uint64_t blockSize : {4u, 8u, 256u})
    {
        SCOPED_TRACE(blockSize);
        Strings fresh;
        // Starts with text so that an empty stored string has to overwrite it. A reader that
        // skipped zero lengths would leave the old text.
        fresh.empty = "not empty";
        Migrate(old, fresh, "Strings", kNoTransferOptions, blockSize);
        EXPECT_EQ(old.first, fresh.first);
        EXPECT_EQ("", fresh.empty);
        EXPECT_EQ(old.list, fresh.list);
        EXPECT_EQ(old.numbers, fresh.numbers);
        EXPECT_EQ(77, fresh.last);
    }
}

namespace
{
// after follows the array, so it also checks that the reader ends up behind the last stored
// element, whether the array was read as a block or one by one.
template<class T>
struct Samples
{
    DECLARE_SERIALIZE(Samples)
    dynamic_array<T> values;
    int32_t after = 0;
};
template<class T>
template<class TransferFunction>
void Samples<T>::Transfer(TransferFunction& transfer)
{
    TRANSFER(values);
    TRANSFER(after);
}
}

// Scalar arrays stored as the same type are read as one block; the count, the
// byte order, block boundaries and a stored element type that needs a
// conversion must all come out as element-by-element reading gives them.
TEST_F(SafeReadTest, ScalarArraysWholeOrElementByElement)
{
    Samples<float> floats;
    // These numbers are exactly representable as float and as double. The double array below can
    // therefore be converted and compared with this one without rounding.
    floats.values = {0.5f, -1.25f, 3.0e8f, 7.0f, -0.0f};
    floats.after = 41;
    Samples<double> doubles;
    doubles.values = {0.5, -1.25, 3.0e8, 7.0, -0.0};
    doubles.after = 41;
    for (TransferOptions options : {TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption)})
    {
        for (uint64_t blockSize : {4u, 8u, 256u})
        {
            SCOPED_TRACE(testing::Message() << "options " << options << ", block " << blockSize);
            Samples<float> same;
            // Begins with one element of its own, so a read that appended to the vector instead of
            // replacing its contents would be noticed.
            same.values = {9.0f};
            Migrate(floats, same, "Samples", options, blockSize);
            EXPECT_EQ(floats.values, same.values);
            EXPECT_EQ(41, same.after);

            Samples<float> converted;
            // The tree says double while floats are asked for, so the elements go through the
            // conversion. The count fills bytes 0 to 3, hence each 8-byte element starts at an
            // offset such as 4 or 12 and crosses a boundary even with 8-byte blocks.
            Migrate(doubles, converted, "Samples", options, blockSize);
            EXPECT_EQ(floats.values, converted.values);
            EXPECT_EQ(41, converted.after);
        }
    }
    Samples<float> empty;
    Samples<float> cleared;
    cleared.values = {1.0f, 2.0f};
    // A stored count of 0 is an answer and not an absent field: the two elements already in the
    // reader must go.
    Migrate(empty, cleared, "Samples");
    EXPECT_TRUE(cleared.values.empty());
}

namespace
{
// Streamed data stored under an old type name.
struct OldStreamed
{
    // The stored type name is the older one, so the holder's m_Stream is matched by its field name
    // and then filled through the names of its members.
    static const char* GetTypeString() { return "StreamedResource"; }
    uint32_t offset = 0;
    uint32_t size = 0;
    core_string path;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(offset);
        TRANSFER(size);
        TRANSFER(path);
    }
};
struct WithOldStreamed
{
    DECLARE_SERIALIZE(Holder)
    OldStreamed m_Stream;
    int32_t m_After = 0;
};
template<class TransferFunction>
void WithOldStreamed::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Stream);
    TRANSFER(m_After);
}
struct WithStreamingInfo
{
    DECLARE_SERIALIZE(Holder)
    StreamingInfo m_Stream;
    int32_t m_After = 0;
};
template<class TransferFunction>
void WithStreamingInfo::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Stream);
    TRANSFER(m_After);
}

struct Blob
{
    DECLARE_SERIALIZE(Blob)
    std::vector<uint8_t> data;
};
template<class TransferFunction>
void Blob::Transfer(TransferFunction& transfer)
{
    // One function serves both directions. When writing, count carries the size out. When reading
    // it goes in as the size of the old contents and is replaced by the stored one.
    uint32_t count = static_cast<uint32_t>(data.size());
    transfer.TransferTypeless(&count, "m_Data");
    // The buffer must be resized after count has been read and before data() is taken below. A
    // pointer taken earlier could be left dangling by the resize, or lead to too few bytes.
    if (transfer.IsReading())
        data.resize(count);
    transfer.TransferTypelessData(count, data.data());
}
struct NoBlob
{
    // Uses the stored type name Blob but has no m_Data, so the reader meets a matching root
    // without the block it asks for.
    DECLARE_SERIALIZE(Blob)
    int32_t other = 3;
};
template<class TransferFunction>
void NoBlob::Transfer(TransferFunction& transfer) { TRANSFER(other); }
}

TEST_F(SafeReadTest, StreamingInfoIsReadMemberByMemberUnderAnotherTypeName)
{
    WithOldStreamed old;
    old.m_Stream.offset = 128;
    old.m_Stream.size = 64;
    old.m_Stream.path = "archive:/side.resS";
    old.m_After = 5;
    WithStreamingInfo fresh;
    Migrate(old, fresh, "Holder");
    EXPECT_EQ(128u, fresh.m_Stream.offset);
    EXPECT_EQ(64u, fresh.m_Stream.size);
    EXPECT_EQ("archive:/side.resS", std::string(fresh.m_Stream.path.c_str()));
    // Comes after a string of variable length inside the nested record, so it is right only if the
    // reader steps over the record by its stored extent.
    EXPECT_EQ(5, fresh.m_After);
}

TEST_F(SafeReadTest, TypelessDataPresentAndAbsent)
{
    Blob old;
    old.data = {9, 8, 7, 6, 5};
    Blob fresh;
    Migrate(old, fresh, "Blob");
    EXPECT_EQ(old.data, fresh.data);

    NoBlob none;
    Blob empty;
    // count enters the read as 1 here. If an absent block left it untouched, the vector would keep
    // one byte, so it has to be set to 0.
    empty.data = {1};
    Migrate(none, empty, "Blob");
    EXPECT_TRUE(empty.data.empty()) << "an absent block gives count 0";
}

TEST_F(SafeReadTest, VersionsAndRootNameChecks)
{
    SerializeLogCapture log;
    CameraV1 old;
    TypeTree tree;
    BuildTypeTree(old, tree, "Camera");
    // The version is changed in the tree alone. WriteFields is not given the tree, so the bytes
    // stay the same and the stored version is known only through the root node.
    tree.NodeAt(0).m_Version = 3;
    std::vector<uint8_t> bytes = WriteFields(old);
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, tree, 0, bytes.size());
    // Opens the root by hand in place of TransferRoot. A wrong root name is logged but does not
    // prevent the match on the type, and the fields below are then looked up inside this root.
    EXPECT_EQ(SafeReadTransfer::kMatchesType, transfer.BeginField("NotBase", "Camera", nullptr, true));
    EXPECT_TRUE(log.Contains("name != m_OldBaseType.Name ()"));
    // 4 is the version of the reading code and 3 the one in the tree. The object therefore counts
    // as not current, and comparisons with the stored version use 3.
    transfer.SetVersion(4);
    EXPECT_FALSE(transfer.IsCurrentVersion());
    EXPECT_TRUE(transfer.StoredVersionEquals(3));
    EXPECT_TRUE(transfer.StoredVersionAtMost(3));
    EXPECT_FALSE(transfer.StoredVersionAtMost(2));
    // A float stored as a float without alignment gets the fast answer, meaning its bytes can be
    // taken directly. The aligned bool below matches its type too but gets the slower answer.
    EXPECT_EQ(SafeReadTransfer::kFastPathMatches, transfer.BeginField("near", "float", nullptr, false));
    transfer.EndField();
    EXPECT_TRUE(transfer.DidReadLastField());
    EXPECT_EQ(SafeReadTransfer::kMatchesType, transfer.BeginField("is ortho graphic", "bool", nullptr, false))
        << "an aligned field is descended, not read as a block";
    transfer.EndField();
    EXPECT_EQ(SafeReadTransfer::kNotFound, transfer.BeginField("missing", "float", nullptr, false));
    // EndField is called after a field that was not found as well, just as after the ones that
    // were.
    transfer.EndField();
    transfer.End();
}

TEST_F(SafeReadTest, CorruptStoredCountsReadAsEmptyWithoutRunningOff)
{
    Strings old;
    old.list = {"x", "y"};
    old.numbers = {1, 2, 3};
    TypeTree tree;
    BuildTypeTree(old, tree, "Strings");
    // first and empty hold no text here, so the words at offsets 0, 4 and 8 are two string lengths
    // and the count of list. Later offsets fall on other counts, on characters or across both.
    std::vector<uint8_t> good = WriteFields(old);

    // Overwrite each 4-byte word in turn with huge and negative counts.
    for (size_t at = 0; at + 4 <= good.size(); at += 4)
    {
        // The words are the largest positive 32-bit count, -1 as a signed count, and 65536, which
        // looks plausible but is far more than this small object holds.
        for (uint32_t word : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00010000u})
        {
            std::vector<uint8_t> bad = good;
            std::memcpy(bad.data() + at, &word, 4);
            SerializeLogCapture log;
            Strings fresh;
            uint64_t end = SafeReadFields(bad, tree, fresh, "Strings");
            // What a damaged object yields depends on which word was hit, so only limits are
            // checked: no container larger than the bytes could justify, and no end position
            // beyond them.
            EXPECT_LE(fresh.list.size(), 2u + bad.size());
            EXPECT_LE(fresh.first.size(), bad.size());
            EXPECT_LE(end, bad.size()) << "at " << at;
        }
    }
}

namespace
{
// The three math types have stored forms of 4, 3 and 4 floats, and the defaults here differ from
// the values the test writes.
struct Framed
{
    DECLARE_SERIALIZE(Framed)
    Rectf m_Rect = Rectf(0, 0, 0, 0);
    Vector3f m_Position = Vector3f(0, 0, 0);
    Quaternionf m_Rotation = Quaternionf(0, 0, 0, 1);
};
template<class TransferFunction>
void Framed::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Rect);
    TRANSFER(m_Position);
    TRANSFER(m_Rotation);
}
}

TEST_F(SafeReadTest, MathTypesHaveTheirStoredForms)
{
    Framed old;
    old.m_Rect = Rectf(1, 2, 30, 40);
    old.m_Position = Vector3f(4, 5, 6);
    old.m_Rotation = Quaternionf(0.5f, 0.5f, 0.5f, 0.5f);
    TypeTree tree;
    BuildTypeTree(old, tree, "Framed");
    int rect = tree.FindChildByPath(0, "m_Rect");
    EXPECT_EQ(CommonString::Rectf, tree.TypeName(rect));
    EXPECT_EQ(2, tree.NodeAt(rect).m_Version);
    EXPECT_EQ(16, tree.NodeAt(rect).m_ByteSize);
    // The rectangle is stored as named members that can be found by path, not as an opaque block
    // of 16 bytes.
    EXPECT_NE(TypeTree::kNone, tree.FindChildByPath(0, "m_Rect.height"));
    EXPECT_EQ(12, tree.NodeAt(tree.FindChildByPath(0, "m_Position")).m_ByteSize);

    std::vector<uint8_t> bytes = WriteFields(old);
    // Rect, position and rotation take 16, 12 and 16 bytes with nothing in between, 44 in all.
    EXPECT_EQ(16u + 12u + 16u, bytes.size());
    Framed fresh;
    SafeReadFields(bytes, tree, fresh, "Framed");
    EXPECT_TRUE(fresh.m_Rect == old.m_Rect);
    EXPECT_EQ(6.0f, fresh.m_Position.z);
    EXPECT_EQ(0.5f, fresh.m_Rotation.w);
}

namespace
{
// Fields that ask for padding through their meta flags rather than Align():
// a bool and a string, then whole numbers that must land on a 4-byte boundary.
struct FlaggedRecord
{
    DECLARE_SERIALIZE(FlaggedRecord)
    bool enabled = false;
    int32_t after = 0;
    std::string label;
    int32_t tail = 0;
};
template<class TransferFunction>
void FlaggedRecord::Transfer(TransferFunction& transfer)
{
    // The padding belongs to this field and follows it: the bool takes one byte, three are
    // skipped, and after starts on the next multiple of 4.
    transfer.Transfer(enabled, "enabled", AlignAfterFlag);
    TRANSFER(after);
    // Here the padding depends on the text. "abcde" takes 4 + 5 = 9 bytes and gets 3 more, while
    // "xy" takes 4 + 2 = 6 and gets 2.
    transfer.Transfer(label, "label", AlignAfterFlag);
    TRANSFER(tail);
}

struct FlaggedHolder
{
    DECLARE_SERIALIZE(FlaggedHolder)
    bool first = false;
    int32_t count = 0;
    std::vector<FlaggedRecord> records;
    int32_t last = 0;
};
template<class TransferFunction>
void FlaggedHolder::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(first, "first", AlignAfterFlag);
    TRANSFER(count);
    // The records carry flagged fields of their own, so the padding has to be applied again inside
    // each element of the array.
    TRANSFER(records);
    TRANSFER(last);
}
}

// The binary back ends pad after a flagged field just as the stored tree
// says, so the fast read and the type-checked read of the same bytes agree.
TEST_F(SafeReadTest, FieldsFlaggedToAlignArePaddedInEveryBackEnd)
{
    FlaggedHolder old;
    old.first = true;
    old.count = 0x11223344;
    old.records = {{true, 7, "abcde", -3}, {false, 8, "xy", 1234567}};
    old.last = 42;
    for (TransferOptions options : {TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption)})
    {
        SCOPED_TRACE(options);
        std::vector<uint8_t> bytes = WriteFields(old, options);
        // bool + 3 padding, count, array count, then per record:
        // bool + 3, int, length + 5 chars + 3, int; length + 2 chars + 2; and last.
        EXPECT_EQ(bytes.size(), 4u + 4u + 4u + (4 + 4 + 4 + 8 + 4) + (4 + 4 + 4 + 4 + 4) + 4u);
        // Looks at the raw bytes, without any reader, to make sure the writer put the padding in.
        // A writer and a reader that both left it out would otherwise agree with each other.
        int32_t count = 0;
        std::memcpy(&count, bytes.data() + 4, 4);
        // The four bytes of 0x11223344 all differ, so the swapped form is 0x44332211 and cannot be
        // mistaken for the plain one.
        EXPECT_EQ(options != 0 ? SwapBytes(old.count) : old.count, count) << "the int after the bool sits at offset 4";

        FlaggedHolder fast;
        MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
        if (options != 0)
        {
            // The fast readers take their byte order from the class chosen, while the type-checked
            // reader below takes it from its options.
            ReadSwappedTransfer transfer;
            transfer.Begin(cache, 0, bytes.size());
            fast.Transfer(transfer);
            transfer.End();
        }
        else
        {
            ReadTransfer transfer;
            transfer.Begin(cache, 0, bytes.size());
            // The fast read calls Transfer directly and consults no tree. It takes the fields in
            // the order in which the function names them, so padding missed at one field would
            // shift those after it.
            fast.Transfer(transfer);
            transfer.End();
        }

        TypeTree tree;
        BuildTypeTree(old, tree, "Holder");
        FlaggedHolder safe;
        // The same bytes go through the tree in 4-byte blocks, whereas the fast read had them in a
        // cache with 256-byte blocks.
        SafeReadFields(bytes, tree, safe, "Holder", options, 4);
        for (const FlaggedHolder* read : {&fast, &safe})
        {
            EXPECT_TRUE(read->first);
            EXPECT_EQ(old.count, read->count);
            // The size is asserted before the loop because the records are indexed below, and a
            // short vector would be read past its end.
            ASSERT_EQ(2u, read->records.size());
            for (size_t i = 0; i < 2; ++i)
            {
                EXPECT_EQ(old.records[i].enabled, read->records[i].enabled);
                EXPECT_EQ(old.records[i].after, read->records[i].after);
                EXPECT_EQ(old.records[i].label, read->records[i].label);
                EXPECT_EQ(old.records[i].tail, read->records[i].tail);
            }
            EXPECT_EQ(42, read->last);
        }
    }
}

namespace
{
// An element with n numbers takes 4 + 4 + 4n + 1 bytes. The odd last byte means that the next
// element starts at an unaligned offset, which depends on the counts before it.
struct CursorInner
{
    DECLARE_SERIALIZE(CursorInner)
    int32_t x = 0;
    dynamic_array<int32_t> ys;
    int8_t z = 0;
};
template<class TransferFunction>
void CursorInner::Transfer(TransferFunction& transfer)
{
    TRANSFER(x);
    TRANSFER(ys);
    TRANSFER(z);
}

// Fixed-size fields around nested arrays of records, as stored.
struct CursorRecord
{
    DECLARE_SERIALIZE(CursorRecord)
    int32_t a = 0;
    float b = 0;
    int16_t c = 0;
    dynamic_array<CursorInner> items;
    int32_t d = 0;
};
template<class TransferFunction>
void CursorRecord::Transfer(TransferFunction& transfer)
{
    TRANSFER(a);
    TRANSFER(b);
    TRANSFER(c);
    TRANSFER(items);
    TRANSFER(d);
}

// The element (same stored type name) asked for in another order than stored.
struct CursorInnerReordered
{
    // Declares the stored element's type name, so the elements match by type and only the order of
    // the requests differs.
    DECLARE_SERIALIZE(CursorInner)
    int8_t z = -1;
    dynamic_array<int32_t> ys;
    int32_t x = -1;
};
template<class TransferFunction>
void CursorInnerReordered::Transfer(TransferFunction& transfer)
{
    TRANSFER(z);
    TRANSFER(ys);
    TRANSFER(x);
}

// Asks for fields again, out of order, skips stored ones and asks for
// absent ones in the middle: every answer must name the stored field asked for.
struct CursorReader
{
    DECLARE_SERIALIZE(CursorReader)
    float b = -1;
    int32_t a = -1;
    float bAgain = -1;
    int32_t absent = 42;
    int32_t d = -1;
    int16_t c = -1;
    int32_t aAgain = -1;
    dynamic_array<CursorInnerReordered> items;
    int32_t dAgain = -1;
};
template<class TransferFunction>
void CursorReader::Transfer(TransferFunction& transfer)
{
    // The requests run against the stored order a, b, c, items, d. Starting with b and then going
    // back to a defeats a reader that only searches onward from the field it found last.
    TRANSFER(b);
    TRANSFER(a);
    // The same stored field is read a second time into another member, so finding a field must not
    // use it up.
    transfer.Transfer(bAgain, "b");
    // A miss in the middle must not disturb the position from which the following fields are
    // looked up, and absent keeps its 42.
    transfer.Transfer(absent, "missing");
    TRANSFER(d);
    TRANSFER(c);
    transfer.Transfer(aAgain, "a");
    TRANSFER(items);
    transfer.Transfer(dAgain, "d");
}
}

TEST_F(SafeReadTest, FieldsAskedAgainSkippedOrOutOfOrderFindTheirStoredField)
{
    CursorRecord old;
    old.a = 11;
    old.b = 2.5f;
    old.c = -3;
    old.d = 44;
    for (int i = 0; i < 3; ++i)
    {
        CursorInner inner;
        inner.x = 100 + i;
        // The elements get 0, 2 and 4 numbers and so take 9, 17 and 25 bytes. With the count at
        // offset 10, items ends at 65, which is where d has to be found.
        for (int k = 0; k < i * 2; ++k)
            inner.ys.push_back(i * 10 + k);
        inner.z = static_cast<int8_t>(-i - 1);
        old.items.push_back(inner);
    }
    TypeTree tree;
    BuildTypeTree(old, tree, "Cursor");
    const std::vector<uint8_t> bytes = WriteFields(old);
    // An empty table, used for the read that goes without a plan.
    FieldRenameTable noRenames;
    SafeReadPlan plan;
    // The plan is declared outside the loop, so the second read fills it and the third meets it
    // filled. The first read gives the answers of the search without it.
    const struct
    {
        const char* name;
        bool withPlan;
    } reads[] = {{"no plan", false}, {"first read through the plan", true}, {"the tree read again", true}};
    for (const auto& read : reads)
    {
        SCOPED_TRACE(read.name);
        CursorReader fresh;
        MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 8);
        SafeReadTransfer transfer(kNoTransferOptions);
        transfer.Begin(cache, tree, 0, bytes.size());
        if (read.withPlan)
            transfer.SetPlan(&plan);
        else
            transfer.SetRenameTable(&noRenames);
        transfer.TransferRoot(fresh, "Cursor");
        transfer.End();
        // Jumping back and forth over the stored bytes must not leave an error in the cache, even
        // when the values happen to be right.
        EXPECT_FALSE(transfer.GetCachedReader().HasError());
        EXPECT_EQ(fresh.a, 11);
        EXPECT_EQ(fresh.aAgain, 11);
        EXPECT_EQ(fresh.b, 2.5f);
        EXPECT_EQ(fresh.bAgain, 2.5f);
        EXPECT_EQ(fresh.c, -3);
        EXPECT_EQ(fresh.d, 44);
        EXPECT_EQ(fresh.dAgain, 44);
        EXPECT_EQ(fresh.absent, 42);
        ASSERT_EQ(fresh.items.size(), old.items.size());
        for (size_t i = 0; i < old.items.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(fresh.items[i].x, old.items[i].x);
            EXPECT_EQ(fresh.items[i].z, old.items[i].z);
            EXPECT_EQ(std::vector<int32_t>(fresh.items[i].ys.begin(), fresh.items[i].ys.end()),
                      std::vector<int32_t>(old.items[i].ys.begin(), old.items[i].ys.end()));
        }
    }
}

namespace
{
// One class read from files that store its fields in other orders, without
// one of them, or with another of their types: each stored tree has its own
// plan, and objects of the files are read in turn.
struct Triple
{
    // Stored as a at offset 0, b at 4 and c at 8. This struct is also the one used for reading,
    // where -1 marks a field that was not found.
    DECLARE_SERIALIZE(Triple)
    int32_t a = -1;
    float b = -1;
    int16_t c = -1;
};
template<class TransferFunction>
void Triple::Transfer(TransferFunction& transfer)
{
    TRANSFER(a);
    TRANSFER(b);
    TRANSFER(c);
}

struct TripleReordered
{
    // The same type name and fields, but stored as c at offset 0, a at 2 and b at 6. Offsets kept
    // from a Triple file would mix up parts of different fields here.
    DECLARE_SERIALIZE(Triple)
    int16_t c = 0;
    int32_t a = 0;
    float b = 0;
};
template<class TransferFunction>
void TripleReordered::Transfer(TransferFunction& transfer)
{
    TRANSFER(c);
    TRANSFER(a);
    TRANSFER(b);
}

// Without the middle field; the last stored wider.
struct TripleWithoutB
{
    // a lies at offset 0 and c at 4 with four bytes instead of two. Reading it as a Triple has to
    // leave b alone and convert c.
    DECLARE_SERIALIZE(Triple)
    int32_t a = 0;
    int32_t c = 0;
};
template<class TransferFunction>
void TripleWithoutB::Transfer(TransferFunction& transfer)
{
    TRANSFER(a);
    TRANSFER(c);
}

// Keeps a plan together with the tree it was filled from, as its answers hold for that tree only.
struct StoredFile
{
    TypeTree tree;
    SafeReadPlan plan;
    std::vector<std::vector<uint8_t>> objects;
};

template<class Stored>
void AddObjects(StoredFile& file, std::initializer_list<int> seeds)
{
    Stored stored;
    // The tree is built from default values, before any seed is applied. That is enough because
    // these fields have a fixed layout whatever their values.
    BuildTypeTree(stored, file.tree, "Triple");
    for (int seed : seeds)
    {
        stored.a = seed;
        // Asks at compile time whether Stored has a b. For TripleWithoutB the assignment is
        // discarded, where a plain if would not compile.
        if constexpr (requires { stored.b; })
            stored.b = float(seed) / 2;
        // The cast follows the type of c in each layout, int16_t or int32_t. The seeds used are
        // small enough to fit both.
        stored.c = static_cast<decltype(stored.c)>(-seed);
        file.objects.push_back(WriteFields(stored));
    }
}
}

TEST_F(SafeReadTest, PlansOfFilesStoringAClassOtherwiseAnswerForTheirOwnTree)
{
    StoredFile files[3];
    AddObjects<Triple>(files[0], {1, 2, 3});
    AddObjects<TripleReordered>(files[1], {10, 20, 30});
    AddObjects<TripleWithoutB>(files[2], {100, 200, 300});
    // Objects run in the outer loop and files in the inner one, so consecutive reads come from
    // different files and each plan is used again only after the other two.
    for (size_t object = 0; object < 3; ++object)
    {
        for (size_t f = 0; f < 3; ++f)
        {
            SCOPED_TRACE(testing::Message() << "file " << f << ", object " << object);
            Triple read;
            ReadWithPlan(files[f].objects[object], files[f].tree, read, "Triple", files[f].plan);
            // Recomputes the seed given to AddObjects: the second file's third object has 10 * 3 =
            // 30, and so b = 15 and c = -30.
            const int seed = f == 0 ? int(object) + 1 : (f == 1 ? 10 : 100) * (int(object) + 1);
            EXPECT_EQ(read.a, seed);
            EXPECT_EQ(read.b, f == 2 ? -1.0f : float(seed) / 2) << "absent in the third file";
            EXPECT_EQ(read.c, -seed) << "converted from int in the third file";
        }
    }

    // The file's tree read again in another layout: its owner clears the
    // plan, and nothing recorded for the old layout may answer.
    TripleReordered otherLayout;
    // Refills the same TypeTree object in place. The address the plan was used with stays the same
    // while the layout changes, so the plan has to be cleared before the next read.
    BuildTypeTree(otherLayout, files[0].tree, "Triple");
    files[0].plan.Clear();
    // The first pass fills the cleared plan and the second reads through it. The bytes are those
    // of seed 20 in the reordered layout, which is now what the tree describes.
    for (int again = 0; again < 2; ++again)
    {
        Triple fresh;
        ReadWithPlan(files[1].objects[1], files[0].tree, fresh, "Triple", files[0].plan);
        EXPECT_EQ(fresh.a, 20);
        EXPECT_EQ(fresh.b, 10.0f);
        EXPECT_EQ(fresh.c, -20);
    }
}

namespace
{
// Stores every field; the reader below asks for `extra` only when `kind`
// says so, as a class may for some of its objects.
struct Tagged
{
    DECLARE_SERIALIZE(Tagged)
    int32_t kind = 0;
    int32_t extra = 0;
    dynamic_array<int32_t> values;
    int32_t tail = 0;
};
template<class TransferFunction>
void Tagged::Transfer(TransferFunction& transfer)
{
    TRANSFER(kind);
    TRANSFER(extra);
    TRANSFER(values);
    TRANSFER(tail);
}

// Shares the stored type name with Tagged but asks for a changing part of it, with -1 marking the
// numbers that were not read.
struct TaggedReader
{
    DECLARE_SERIALIZE(Tagged)
    int32_t kind = -1;
    int32_t extra = -1;
    dynamic_array<int32_t> values;
    int32_t tail = -1;
};
template<class TransferFunction>
void TaggedReader::Transfer(TransferFunction& transfer)
{
    // kind must be read first, as the value just read decides which fields are asked for next.
    TRANSFER(kind);
    if (kind == 1)
        TRANSFER(extra);
    // Kind 0 asks for values only, kind 1 for extra and values, and kind 2 for neither.
    if (kind != 2)
        TRANSFER(values);
    // tail lies behind an array of varying length. Its place has to be worked out from this
    // object's own count, even when values was not asked for.
    TRANSFER(tail);
}
}

TEST_F(SafeReadTest, FieldsAskedForOnlyForSomeObjectsReadTheirOwnBytes)
{
    Tagged stored;
    TypeTree tree;
    BuildTypeTree(stored, tree, "Tagged");
    SafeReadPlan plan;
    // The first object asks for neither `extra` nor `values`.
    const int kinds[] = {2, 1, 0, 1, 2, 0, 0, 1};
    // The kinds alternate while the plan is kept, so the field that follows kind in the requests
    // keeps changing. What followed last time is no proof of what is asked for now.
    for (int i = 0; i < int(std::size(kinds)); ++i)
    {
        SCOPED_TRACE(i);
        stored.kind = kinds[i];
        stored.extra = 500 + i;
        // The array length goes 0, 1, 2 and round again, so tail moves between offsets 12, 16 and
        // 20.
        stored.values.assign(size_t(i % 3), i);
        stored.tail = 1000 + i;
        const std::vector<uint8_t> bytes = WriteFields(stored);
        TaggedReader read;
        ReadWithPlan(bytes, tree, read, "Tagged", plan);
        EXPECT_EQ(read.kind, kinds[i]);
        EXPECT_EQ(read.extra, kinds[i] == 1 ? stored.extra : -1);
        EXPECT_EQ(read.values.size(), kinds[i] == 2 ? 0u : size_t(i % 3));
        // For i = 4, kind 2 with one number stored, extra and values are skipped and tail is read
        // at offset 16 as 1004. An offset kept from an object with another count would give a
        // different number.
        EXPECT_EQ(read.tail, 1000 + i);
    }
}

namespace
{
// A record (under its stored type name) asked for out of order, a field
// twice and one that is not stored.
struct RecordReordered
{
    // Declares the stored record's type name but asks for d first, although it lies behind the
    // nested items. b and c are not asked for.
    DECLARE_SERIALIZE(CursorRecord)
    int32_t d = -1;
    int32_t a = -1;
    int32_t absent = 42;
    dynamic_array<CursorInnerReordered> items;
    int32_t aAgain = -1;
};
template<class TransferFunction>
void RecordReordered::Transfer(TransferFunction& transfer)
{
    TRANSFER(d);
    TRANSFER(a);
    transfer.Transfer(absent, "missing");
    TRANSFER(items);
    transfer.Transfer(aAgain, "a");
}

struct NestedReordered
{
    DECLARE_SERIALIZE(NestedReordered)
    dynamic_array<RecordReordered> records;
    int32_t last = -1;
};
template<class TransferFunction>
void NestedReordered::Transfer(TransferFunction& transfer)
{
    // last is stored behind all the records and the name, so the reader has to step over the whole
    // nested array first and then come back for the records.
    TRANSFER(last);
    TRANSFER(records);
}

struct NestedCounts
{
    DECLARE_SERIALIZE(NestedCounts)
    dynamic_array<CursorRecord> records;
    core_string name;
    int32_t last = 0;
};
template<class TransferFunction>
void NestedCounts::Transfer(TransferFunction& transfer)
{
    TRANSFER(records);
    TRANSFER(name);
    TRANSFER(last);
}
}

// Arrays in arrays whose counts change from object to object (none at first,
// so their elements are first met in later objects), read through one plan,
// each object also by a reader asking in another order.
TEST_F(SafeReadTest, NestedArraysOfVaryingCountsReadThroughOnePlan)
{
    NestedCounts stored;
    TypeTree tree;
    BuildTypeTree(stored, tree, "Nested");
    SafeReadPlan plan;
    // The second reader asks in another order and keeps a plan of its own, so both plans see the
    // same six objects with different sequences of requests.
    SafeReadPlan reorderedPlan;
    // The columns are the number of records, the items in records with an even index and the items
    // in those with an odd one. {3, 1, 2} gives three records with 1, 2 and 1 items.
    const int counts[][3] = {{0, 0, 0}, {2, 0, 3}, {1, 4, 0}, {3, 1, 2}, {0, 0, 0}, {2, 5, 5}};
    for (int object = 0; object < int(std::size(counts)); ++object)
    {
        SCOPED_TRACE(object);
        // stored is reused for all objects, so the records of the previous one have to be dropped
        // before new ones are added.
        stored.records.clear();
        for (int r = 0; r < counts[object][0]; ++r)
        {
            CursorRecord record;
            record.a = object * 100 + r;
            record.d = -record.a;
            for (int i = 0; i < counts[object][1 + r % 2]; ++i)
            {
                CursorInner inner;
                inner.x = record.a * 10 + i;
                // The number count also varies inside an object: the first item of the first
                // record has none, and the next items and records have more. Neighbouring elements
                // therefore differ in size.
                inner.ys.assign(size_t(i + r), i);
                inner.z = int8_t(i - r);
                record.items.push_back(inner);
            }
            stored.records.push_back(record);
        }
        // The name grows by three characters per object, from empty to 15, and shifts last by an
        // amount the record counts do not explain.
        stored.name.assign(size_t(object * 3), char('a' + object));
        stored.last = object;
        const std::vector<uint8_t> bytes = WriteFields(stored);

        NestedCounts read;
        ReadWithPlan(bytes, tree, read, "Nested", plan);
        ASSERT_EQ(read.records.size(), stored.records.size());
        for (size_t r = 0; r < stored.records.size(); ++r)
        {
            const CursorRecord& want = stored.records[r];
            const CursorRecord& got = read.records[r];
            EXPECT_EQ(got.a, want.a);
            EXPECT_EQ(got.d, want.d);
            ASSERT_EQ(got.items.size(), want.items.size());
            for (size_t i = 0; i < want.items.size(); ++i)
            {
                EXPECT_EQ(got.items[i].x, want.items[i].x);
                EXPECT_EQ(got.items[i].z, want.items[i].z);
                EXPECT_EQ(std::vector<int32_t>(got.items[i].ys.begin(), got.items[i].ys.end()),
                          std::vector<int32_t>(want.items[i].ys.begin(), want.items[i].ys.end()));
            }
        }
        EXPECT_EQ(read.name, stored.name);
        EXPECT_EQ(read.last, object);

        // The records' fields asked for out of order, again and not at all.
        NestedReordered reordered;
        ReadWithPlan(bytes, tree, reordered, "Nested", reorderedPlan);
        ASSERT_EQ(reordered.records.size(), stored.records.size());
        for (size_t r = 0; r < stored.records.size(); ++r)
        {
            const RecordReordered& got = reordered.records[r];
            EXPECT_EQ(got.a, stored.records[r].a);
            EXPECT_EQ(got.aAgain, stored.records[r].a);
            EXPECT_EQ(got.d, stored.records[r].d);
            EXPECT_EQ(got.absent, 42);
            // The counts are asserted before items is indexed below, since a wrong one would lead
            // past the end of either vector.
            ASSERT_EQ(got.items.size(), stored.records[r].items.size());
            for (size_t i = 0; i < got.items.size(); ++i)
            {
                EXPECT_EQ(got.items[i].x, stored.records[r].items[i].x);
                EXPECT_EQ(got.items[i].z, stored.records[r].items[i].z);
                EXPECT_EQ(got.items[i].ys.size(), stored.records[r].items[i].ys.size());
            }
        }
        EXPECT_EQ(reordered.last, object);
    }
}

namespace
{
// A script behaviour's fields: the engine's first, then the script's under
// the script class's name (a text the script host owns).
char gScriptClass[16];
struct ScriptedStored
{
    DECLARE_SERIALIZE(Scripted)
    uint8_t enabled = 1;
    float oldValue = 0;
};
template<class TransferFunction>
void ScriptedStored::Transfer(TransferFunction& transfer)
{
    TRANSFER(enabled);
    transfer.Transfer(oldValue, "m_OldValue");
}

struct Scripted
{
    DECLARE_SERIALIZE(Scripted)
    uint8_t enabled = 0;
    float value = -1;
};
template<class TransferFunction>
void Scripted::Transfer(TransferFunction& transfer)
{
    TRANSFER(enabled);
    // The call is compiled for the type-checked reader only, so other transfers need no such
    // method. It has to come before m_Value is asked for, because from there on renames are looked
    // up under the script class's name.
    if constexpr (TransferFunction::IsSafeReadTransfer())
        transfer.SetRootTypeName(gScriptClass);
    transfer.Transfer(value, "m_Value");
}
}

TEST_F(SafeReadTest, PlanRenamesFollowTheRootTypeNameSetDuringTheRead)
{
    // Registered for ScriptA alone. ScriptB stores the same m_OldValue but has no rename, so its
    // m_Value is not found.
    RegisterFieldRename("ScriptA", "m_OldValue", "m_Value");
    ScriptedStored stored;
    stored.oldValue = 2.5f;
    TypeTree tree;
    BuildTypeTree(stored, tree, "Scripted");
    const std::vector<uint8_t> bytes = WriteFields(stored);
    SafeReadPlan plan;
    // The order brings each class back after the other. ScriptB must not inherit the found field
    // from ScriptA, and ScriptA must not inherit the miss, although one plan serves both.
    const struct
    {
        const char* scriptClass;
        float value;
    } reads[] = {{"ScriptA", 2.5f}, {"ScriptA", 2.5f}, {"ScriptB", -1}, {"ScriptA", 2.5f}, {"ScriptB", -1}};
    for (const auto& read : reads)
    {
        SCOPED_TRACE(read.scriptClass);
        std::strcpy(gScriptClass, read.scriptClass); // same buffer, another text
        Scripted fresh;
        ReadWithPlan(bytes, tree, fresh, "Scripted", plan);
        EXPECT_EQ(fresh.enabled, 1);
        EXPECT_EQ(fresh.value, read.value);
    }
}

// Objects of one stored tree with bad counts, read after good ones have
// filled the plan: nothing runs off, and good objects read right after them.
TEST_F(SafeReadTest, PlannedReadsOfCorruptObjectsStayInTheirBytes)
{
    Strings old;
    old.first = "first";
    old.list = {"x", "yz"};
    old.numbers = {1, 2, 3};
    old.last = 9;
    TypeTree tree;
    BuildTypeTree(old, tree, "Strings");
    const std::vector<uint8_t> good = WriteFields(old);
    SafeReadPlan plan;
    // Captures the plan by reference, so each call both uses it and may add to it. Called after a
    // damaged read, it shows whether that read left anything wrong behind.
    auto readGood = [&] {
        Strings fresh;
        ReadWithPlan(good, tree, fresh, "Strings", plan);
        EXPECT_EQ(fresh.first, old.first);
        EXPECT_EQ(fresh.list, old.list);
        EXPECT_EQ(fresh.numbers, old.numbers);
        EXPECT_EQ(fresh.last, 9);
    };
    // Fills the plan from an intact object before the first damaged one is tried.
    readGood();
    for (size_t at = 0; at + 4 <= good.size(); at += 4)
    {
        // 256 is the smallest of the three counts and still more than the 48 bytes the object
        // takes, so none of them can be a true count here.
        for (uint32_t word : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000100u})
        {
            SCOPED_TRACE(testing::Message() << "word " << word << " at " << at);
            std::vector<uint8_t> bad = good;
            std::memcpy(bad.data() + at, &word, 4);
            SerializeLogCapture log;
            Strings fresh;
            MemoryCacherReadContiguous cache(bad.data(), static_cast<int32_t>(bad.size()), 8);
            SafeReadTransfer transfer(kNoTransferOptions);
            transfer.Begin(cache, tree, 0, bad.size());
            transfer.SetPlan(&plan);
            transfer.TransferRoot(fresh, "Strings");
            // End returns the final position, which must stay within the object even if a count
            // claimed more than was there.
            EXPECT_LE(transfer.End(), bad.size());
            EXPECT_LE(fresh.first.size(), bad.size());
            EXPECT_LE(fresh.list.size(), bad.size());
            for (const core_string& text : fresh.list)
                EXPECT_LE(text.size(), bad.size());
            EXPECT_LE(fresh.numbers.size(), bad.size());
            // Runs after each damaged object, so a fault carried over in the plan is tied to the
            // word and offset that caused it.
            readGood();
        }
    }
}

// An object whose bytes end inside its fixed-size fields, read after a whole
// one: the planned read finds what the search finds, and reports the bytes
// short.
TEST_F(SafeReadTest, PlannedReadsOfShortObjectsAnswerAsTheSearch)
{
    StoredFile file;
    AddObjects<Triple>(file, {7});
    std::vector<uint8_t> cut = file.objects[0];
    // a takes bytes 0 to 3, b needs 4 to 7 but only 4 and 5 are left, and c would start at 8.
    cut.resize(6); // a whole, b cut, c beyond the end
    FieldRenameTable noRenames;
    for (bool planned : {false, true})
    {
        SCOPED_TRACE(planned ? "planned" : "searched");
        Triple whole;
        // Runs in both rounds and leaves the plan filled with the offsets of a full object. In the
        // planned round those offsets then meet an object that is too short for them.
        ReadWithPlan(file.objects[0], file.tree, whole, "Triple", file.plan);
        ASSERT_EQ(whole.c, -7);
        SerializeLogCapture log;
        MemoryCacherReadContiguous cache(cut.data(), static_cast<int32_t>(cut.size()), 4);
        SafeReadTransfer transfer(kNoTransferOptions);
        transfer.Begin(cache, file.tree, 0, cut.size());
        if (planned)
            transfer.SetPlan(&file.plan);
        else
            transfer.SetRenameTable(&noRenames);
        Triple read;
        transfer.TransferRoot(read, "Triple");
        EXPECT_LE(transfer.End(), cut.size());
        // The read of b runs into the end and raises the error. c starts beyond the end and keeps
        // its default, with the plan as well as with the search.
        EXPECT_TRUE(transfer.GetCachedReader().HasError());
        EXPECT_EQ(read.a, 7);
        EXPECT_EQ(read.c, -1) << "lies past the end: not found";
    }

    // The short object first: what it could not find holds for it alone.
    SafeReadPlan shortFirst;
    SerializeLogCapture log;
    for (const std::vector<uint8_t>* bytes : {&cut, &file.objects[0]})
    {
        Triple read;
        ReadWithPlan(*bytes, file.tree, read, "Triple", shortFirst);
        // The cut object is read first and leaves c at -1. The whole object must then find it as
        // -7 through the same plan.
        EXPECT_EQ(read.c, bytes == &cut ? -1 : -7);
    }
}

namespace
{
struct WideText
{
    DECLARE_SERIALIZE(WideText)
    dynamic_array<uint16_t> text;
    int32_t after = 0;
};
template<class TransferFunction>
void WideText::Transfer(TransferFunction& transfer)
{
    TRANSFER(text);
    TRANSFER(after);
}

struct NarrowText
{
    // Declares the stored type name but asks for a string where the tree is built from an array of
    // 16-bit numbers.
    DECLARE_SERIALIZE(WideText)
    core_string text;
    int32_t after = -1;
};
template<class TransferFunction>
void NarrowText::Transfer(TransferFunction& transfer)
{
    TRANSFER(text);
    TRANSFER(after);
}
}

// A string stored with 2-byte characters (the tree names them "char"):
// each read, first or planned, takes every character from its own slot.
TEST_F(SafeReadTest, StringsOfWideStoredCharactersReadCharacterByCharacter)
{
    WideText wide;
    wide.text = {'h', 'i', '!'};
    wide.after = 5;
    TypeTree tree;
    BuildTypeTree(wide, tree, "WideText");
    const int text = tree.FindChildByPath(0, "text");
    const int data = tree.FindChildByPath(text, "Array.data");
    ASSERT_NE(data, TypeTree::kNone);
    // Renaming the two nodes makes the array look like a string of characters, while the data is
    // still written with 2 bytes for each. The name alone thus no longer tells how far apart the
    // characters are.
    tree.SetTypeName(text, "string");
    tree.SetTypeName(data, "char");
    // The object takes 4 + 3 * 2 + 4 = 14 bytes. Taking the characters from consecutive bytes
    // would pick up a zero byte after the h instead of the i.
    const std::vector<uint8_t> bytes = WriteFields(wide);
    SafeReadPlan plan;
    for (int read = 0; read < 3; ++read)
    {
        SCOPED_TRACE(read);
        NarrowText narrow;
        ReadWithPlan(bytes, tree, narrow, "WideText", plan);
        EXPECT_EQ(narrow.text, "hi!");
        EXPECT_EQ(narrow.after, 5);
    }
}

namespace
{
// Answers an ID made of both parts of the stored reference, so a part read
// from the wrong bytes shows.
class PartsResolver : public PersistentReferenceResolver
{
public:
    InstanceID FileReferenceToInstanceID(int32_t fileID, LocalIdentifierInFileType pathID) override
    {
        // Unsigned, so the huge path IDs of damaged objects wrap instead of overflowing.
        const uint64_t id = static_cast<uint64_t>(pathID) * 1000u + static_cast<uint64_t>(static_cast<int64_t>(fileID));
        // The file part fills the lowest three digits and the path part the rest: file 3 and path
        // 41 give 41003. A negative file ID is sign-extended first, so file -1 with path 41 gives
        // 40999.
        return static_cast<InstanceID>(id);
    }
    FileReference InstanceIDToFileReference(InstanceID) override { return FileReference(); }
};

// A reference read field by field.
struct FieldReference
{
    InstanceID id = -1;
    static const char* GetTypeString() { return "PPtr<Thing>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(id); }
};
// The same as the object model's persistent pointer is: read in one piece
// where the stored layout allows it.
struct WholeReference : FieldReference
{
    // The field-by-field Transfer is inherited and stays available for layouts that cannot be
    // taken in one piece. SetInstanceID is the way in for an ID that was resolved outside
    // Transfer.
    static constexpr bool kSerializedAsReference = true;
    void SetInstanceID(InstanceID value) { id = value; }
};

// Stored references: the usual layout, the path ID in 4 bytes, and the two
// parts the other way round (the same 12 bytes).
template<class PathID, bool kPathFirst>
struct StoredReference
{
    // With a path ID of 8 or 4 bytes the reference takes 12 or 8 bytes. The reversed form also has
    // 12, so size alone does not tell whether the parts are in the expected order.
    int32_t fileID = 0;
    PathID pathID = 0;
    static const char* GetTypeString() { return "PPtr<Thing>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order is fixed by the template argument, so building the tree and writing the bytes
        // pass through the same branch and always agree.
        if (kPathFirst)
            transfer.Transfer(pathID, "m_PathID");
        transfer.Transfer(fileID, "m_FileID");
        if (!kPathFirst)
            transfer.Transfer(pathID, "m_PathID");
    }
};
typedef StoredReference<int64_t, false> PlainStoredReference;
typedef StoredReference<int32_t, false> NarrowStoredReference;
typedef StoredReference<int64_t, true> ReversedStoredReference;

template<class Reference>
struct Linked
{
    DECLARE_SERIALIZE(Linked)
    Reference parent;
    dynamic_array<Reference> items;
    dynamic_array<core_string> tags;
    dynamic_array<float> weights;
    int32_t last = -1;
};
template<class Reference>
template<class TransferFunction>
void Linked<Reference>::Transfer(TransferFunction& transfer)
{
    TRANSFER(parent);
    TRANSFER(items);
    TRANSFER(tags);
    TRANSFER(weights);
    TRANSFER(last);
}

template<class Stored>
Linked<Stored> MakeLinked()
{
    Linked<Stored> stored;
    // Each reference gets parts of its own, so a part taken from a neighbour changes the resolved
    // ID. This one gives 41 * 1000 + 3 = 41003, and item 2 gives 102002.
    stored.parent.fileID = 3;
    stored.parent.pathID = 41;
    for (int i = 0; i < 4; ++i)
    {
        typename decltype(stored.items)::value_type item;
        item.fileID = i;
        item.pathID = 100 + i;
        stored.items.push_back(item);
    }
    // The texts have 3, 0, 6 and 4 characters and no padding. They therefore end at an odd offset,
    // and the weights after them are read unaligned.
    stored.tags = {"one", "", "three!", "four"};
    stored.weights = {0.5f, -2.0f, 8.0f};
    stored.last = 77;
    return stored;
}

// Reads bytes laid out as tree with references resolved; through plan when given,
// else by the search alone.
template<class T>
bool ReadLinked(const std::vector<uint8_t>& bytes, const TypeTree& tree, T& value, SafeReadPlan* plan, TransferOptions options,
                uint64_t blockSize)
{
    PartsResolver resolver;
    FieldRenameTable noRenames;
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), blockSize);
    // The resolving option is added for all callers and goes with the resolver set below. The
    // resolver and the empty table are locals declared before the transfer, so they outlive it.
    SafeReadTransfer transfer(options | ResolveReferencesOption);
    transfer.SetReferenceResolver(&resolver);
    transfer.Begin(cache, tree, 0, bytes.size());
    if (plan != nullptr)
        transfer.SetPlan(plan);
    else
        transfer.SetRenameTable(&noRenames);
    transfer.TransferRoot(value, "Linked");
    EXPECT_LE(transfer.End(), bytes.size());
    // True means the cache met an error, such as bytes ending too early. The caller decides
    // whether that was expected.
    return transfer.GetCachedReader().HasError();
}

template<class Stored>
void ExpectReferencesRead(const char* layout)
{
    Linked<Stored> stored = MakeLinked<Stored>();
    TypeTree tree;
    BuildTypeTree(stored, tree, "Linked");
    for (TransferOptions options : {TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption)})
    {
        const std::vector<uint8_t> bytes = WriteFields(stored, options);
        for (uint64_t blockSize : {4u, 8u, 256u})
        {
            // A new plan for each byte order and block size. Of the three reads the first fills it
            // and the other two go through what it recorded.
            SafeReadPlan plan;
            for (int read = 0; read < 3; ++read)
            {
                SCOPED_TRACE(testing::Message() << layout << ", options " << options << ", block " << blockSize << ", read " << read);
                Linked<WholeReference> got;
                EXPECT_FALSE(ReadLinked(bytes, tree, got, &plan, options, blockSize));
                EXPECT_EQ(got.parent.id, 41003);
                ASSERT_EQ(got.items.size(), 4u);
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(got.items[size_t(i)].id, (100 + i) * 1000 + i);
                EXPECT_EQ(got.tags, stored.tags);
                EXPECT_EQ(got.weights, stored.weights);
                EXPECT_EQ(got.last, 77);
            }
        }
    }
}
}

// References, and vectors of references, strings and numbers, read in one
// piece where they are stored in the reader's layout, field by field where not.
TEST_F(SafeReadTest, ReferencesInEveryStoredLayoutReadBothTheirParts)
{
    ExpectReferencesRead<PlainStoredReference>("plain");
    ExpectReferencesRead<NarrowStoredReference>("4-byte path ID");
    ExpectReferencesRead<ReversedStoredReference>("parts reversed");
}

namespace
{
// A string read through its opened fields, character by character.
struct TextByChars
{
    core_string text;
};
// A number read through its opened field.
struct FloatByField
{
    float value = -1;
};
}

// (Their smallest stored sizes as the string's and the float's: counts are checked alike.)
template<>
struct SerializeExternal<TextByChars>
{
    static const char* GetTypeString() { return "string"; }
    // An empty string still stores its 4-byte length, so four bytes is the least one element can
    // take.
    static constexpr uint64_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    static void Transfer(TextByChars& data, TransferFunction& transfer) { transfer.TransferString(data.text); }
};

// A specialization has to stand in a namespace enclosing its template, so the unnamed namespace is
// closed before these two and opened again after them.
template<>
struct SerializeExternal<FloatByField>
{
    static const char* GetTypeString() { return "float"; }
    static constexpr uint64_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    static void Transfer(FloatByField& data, TransferFunction& transfer) { transfer.TransferBasicData(data.value); }
};

namespace
{

// Mirrors Linked under the same stored name, but with element types that are read through their
// own fields. It serves as the reference against which the reads in one piece are compared.
struct LinkedByElement
{
    DECLARE_SERIALIZE(Linked)
    FieldReference parent;
    dynamic_array<FieldReference> items;
    dynamic_array<TextByChars> tags;
    dynamic_array<FloatByField> weights;
    int32_t last = -1;
};
template<class TransferFunction>
void LinkedByElement::Transfer(TransferFunction& transfer)
{
    TRANSFER(parent);
    TRANSFER(items);
    TRANSFER(tags);
    TRANSFER(weights);
    TRANSFER(last);
}
}

// Objects with bad counts and lengths anywhere, or cut short, read after
// good ones have filled the plans: what the runs read is what reading each
// element through its own fields reads.
TEST_F(SafeReadTest, RunsOfDamagedObjectsReadAsElementByElement)
{
    const Linked<PlainStoredReference> stored = MakeLinked<PlainStoredReference>();
    // Transfer is not const, so building the tree and writing need an object that can be changed.
    // stored stays const for the comparisons at the end.
    Linked<PlainStoredReference> writable = stored;
    TypeTree tree;
    BuildTypeTree(writable, tree, "Linked");
    for (TransferOptions options : {TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption)})
    {
        const std::vector<uint8_t> good = WriteFields(writable, options);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
        // (Strings are not padded: counts after them lie at any offset.)
        for (size_t at = 0; at + 4 <= good.size(); ++at)
        {
            // The first three are impossible counts for this object. 2 and 5 are plausible: 2 cuts
            // a four-element vector short, and 5 runs on into the bytes of the next field, so the
            // fields behind it are read from the wrong place.
            for (uint32_t word : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000100u, 0x00000002u, 0x00000005u})
            {
                std::vector<uint8_t> bytes = good;
                std::memcpy(bytes.data() + at, &word, 4);
                damaged.emplace_back(testing::PrintToString(word) + " at " + testing::PrintToString(at), bytes);
            }
        }
        // Covers each shorter length, from no bytes at all to one byte missing, so the end falls
        // inside each field and between fields.
        for (size_t cut = 0; cut < good.size(); ++cut)
            damaged.emplace_back("cut to " + testing::PrintToString(cut), std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));

        // Both plans are kept over all damaged objects of one byte order. With 117 bytes per
        // object that is 114 offsets times 5 words plus 117 cuts, 687 objects in all.
        SafeReadPlan plan;
        SafeReadPlan eachPlan;
        for (const auto& [what, bytes] : damaged)
        {
            SCOPED_TRACE(testing::Message() << "options " << options << ", " << what);
            // The intact object is read before each damaged one, so the plans meet good bytes
            // right after bad ones as well as the other way round.
            for (const std::vector<uint8_t>* read : {&good, &bytes})
            {
                SerializeLogCapture log;
                Linked<WholeReference> runs;
                const bool runsFailed = ReadLinked(*read, tree, runs, &plan, options, 8);
                LinkedByElement each;
                const bool eachFailed = ReadLinked(*read, tree, each, &eachPlan, options, 8);
                // The two ways of reading must also agree on whether the bytes ran out, not only
                // on the values they managed to read.
                EXPECT_EQ(runsFailed, eachFailed);
                EXPECT_EQ(runs.parent.id, each.parent.id);
                ASSERT_EQ(runs.items.size(), each.items.size());
                for (size_t i = 0; i < runs.items.size(); ++i)
                    EXPECT_EQ(runs.items[i].id, each.items[i].id) << "item " << i;
                ASSERT_EQ(runs.tags.size(), each.tags.size());
                for (size_t i = 0; i < runs.tags.size(); ++i)
                    EXPECT_EQ(runs.tags[i], each.tags[i].text) << "tag " << i;
                ASSERT_EQ(runs.weights.size(), each.weights.size());
                for (size_t i = 0; i < runs.weights.size(); ++i)
                    EXPECT_EQ(std::memcmp(&runs.weights[i], &each.weights[i].value, 4), 0) << "weight " << i; // (damaged: NaN too)
                EXPECT_EQ(runs.last, each.last);
                // Comparing the two readers alone would miss a mistake they share, so for the
                // intact object the results are also checked against what was stored.
                if (read == &good)
                {
                    EXPECT_EQ(runs.tags, stored.tags);
                    EXPECT_EQ(runs.last, stored.last);
                }
            }
        }
    }
}

namespace
{
// layer and kind hold values whose meaning changes with the type: 0xFFFFFFF0 is -16 as a signed
// int, and -3 is 253 as an unsigned byte.
struct Retyped
{
    DECLARE_SERIALIZE(Retyped)
    uint32_t layer = 0xFFFFFFF0u;
    int8_t kind = -3;
    dynamic_array<int32_t> items;
    dynamic_array<core_string> tags;
    int32_t last = 61;
};
template<class TransferFunction>
void Retyped::Transfer(TransferFunction& transfer)
{
    TRANSFER(layer);
    TRANSFER(kind);
    TRANSFER(items);
    TRANSFER(tags);
    TRANSFER(last);
}

// Asks for the opposite signedness of layer and kind. The vectors have the stored element types,
// and it is their counts that the test retypes in the tree.
struct RetypedReader
{
    DECLARE_SERIALIZE(Retyped)
    int32_t layer = 0;
    uint8_t kind = 0;
    dynamic_array<int32_t> items;
    dynamic_array<core_string> tags;
    int32_t last = -1;
};
template<class TransferFunction>
void RetypedReader::Transfer(TransferFunction& transfer)
{
    TRANSFER(layer);
    TRANSFER(kind);
    TRANSFER(items);
    TRANSFER(tags);
    TRANSFER(last);
}

// Conversions of the caller's own, in place of the built-in ones.
bool CountOneLess(void* data, SafeReadTransfer& transfer)
{
    // The stored number has to be read through the transfer, as data points at the destination,
    // here an int32_t because the conversion is registered to "int". Returning true reports that
    // the destination was filled.
    uint32_t stored = 0;
    transfer.ReadCurrentField(stored);
    *static_cast<int32_t*>(data) = int32_t(stored) - 1;
    return true;
}
// Writes its answer without reading the stored byte. The fields after it must still be found, so
// the reader cannot rely on a conversion to move it along.
bool KindIs42(void* data, SafeReadTransfer&)
{
    *static_cast<uint8_t*>(data) = 42;
    return true;
}
}

// Numbers and vector counts stored as another type read through the
// conversion registered for them, planned or not, in either byte order.
TEST_F(SafeReadTest, RetypedNumbersAndCountsReadThroughTheirRegisteredConversion)
{
    Retyped stored;
    stored.items = {5, -6, 7};
    stored.tags = {"a", "bc", "", "def"};
    TypeTree tree;
    BuildTypeTree(stored, tree, "Retyped");
    for (const char* vector : {"items", "tags"})
    {
        // Both vectors keep their count in a node of their own below the array. Changing its type
        // name sends the count through the conversion from "unsigned int", while its four stored
        // bytes stay as they are.
        const int count = tree.FindChildByPath(tree.FindChildByPath(0, vector), "Array.size");
        ASSERT_NE(count, TypeTree::kNone);
        tree.SetTypeName(count, "unsigned int");
    }
    // The count conversion also serves layer, which is stored as the same type. One less
    // everywhere gives 3 - 1 = 2 items, 4 - 1 = 3 tags and -16 - 1 = -17 for layer.
    const struct
    {
        const char* what;
        ConversionFunction count; // for "unsigned int" counts and layer (null: the built-in)
        ConversionFunction kind;  // for "SInt8" to "UInt8" (null: the built-in)
        size_t items;
        size_t tags;
        int32_t layer;
        uint8_t kindRead;
    } cases[] = {
        {"built-in conversions", nullptr, nullptr, 3, 4, -16, 253},
        {"the caller's count conversion", &CountOneLess, nullptr, 2, 3, -17, 253},
        {"the caller's number conversion", nullptr, &KindIs42, 3, 4, -16, 42},
    };
    for (const auto& c : cases)
    {
        // Registering the built-in conversions again puts them back in place of those the previous
        // case installed. Without this the third case would still read its counts one too low.
        RegisterAllConversions();
        if (c.count != nullptr)
            RegisterConversion("unsigned int", "int", c.count);
        if (c.kind != nullptr)
            RegisterConversion("SInt8", "UInt8", c.kind);
        for (TransferOptions options : {TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption)})
        {
            const std::vector<uint8_t> bytes = WriteFields(stored, options);
            for (uint64_t blockSize : {4u, 256u})
            {
                // The plan is filled after this case's conversions are registered and is not
                // carried into the next case, so no answer from other conversions can reach these
                // reads.
                SafeReadPlan plan;
                for (int read = 0; read < 3; ++read)
                {
                    SCOPED_TRACE(testing::Message() << c.what << ", options " << options << ", block " << blockSize << ", read " << read);
                    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), blockSize);
                    SafeReadTransfer transfer(options);
                    transfer.Begin(cache, tree, 0, bytes.size());
                    transfer.SetPlan(&plan);
                    RetypedReader got;
                    transfer.TransferRoot(got, "Retyped");
                    EXPECT_EQ(transfer.End(), bytes.size());
                    EXPECT_FALSE(transfer.GetCachedReader().HasError());
                    EXPECT_EQ(got.layer, c.layer);
                    EXPECT_EQ(got.kind, c.kindRead);
                    // The expected vector is the first c.items stored numbers, so a lowered count
                    // must drop the last element and leave the earlier ones unchanged.
                    EXPECT_EQ(std::vector<int32_t>(got.items.begin(), got.items.end()),
                              std::vector<int32_t>(stored.items.begin(), stored.items.begin() + long(c.items)));
                    EXPECT_EQ(std::vector<core_string>(got.tags.begin(), got.tags.end()),
                              std::vector<core_string>(stored.tags.begin(), stored.tags.begin() + long(c.tags)));
                    // With the count lowered to 2 the third item is left unread, yet tags and last
                    // must still be found. Their place follows from the stored count of 3 and not
                    // from the converted one.
                    EXPECT_EQ(got.last, 61);
                }
            }
        }
    }
}
