// Script field serialization over the probe assembly's classes (the runtime
// this binary shares is started by ScriptHostTests.cpp): which fields
// serialize, the bytes they produce, round trips through every back end, the
// type tree against the bytes, safe-read conversions, remapping and cloning.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjectUtility/CloneObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/Tests/ScriptFieldTestStreams.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Takes objects of the probe classes through the script field transfers and checks the commands,
// the bytes, the type trees and the values read back. The usual path is to construct a probe,
// write it to bytes, read those into a second object and compare either the script's own
// "Describe" text or the bytes of writing it again. A safe read also needs a type tree, built from
// the class that wrote the bytes, and its value conversions must be registered beforehand. That
// registration and the callback record of the probe class are shared by the whole process, so
// tests check or empty them before relying on them.
ScriptingClass* FieldProbe(const char* name)
{
    ScriptingClass* klass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", name);
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

ScriptingObject* NewProbe(const char* name)
{
    ScriptingObject* object = scripting::NewManagedObject(FieldProbe(name));
    // Creating the object only allocates it. Initial field values come from the constructor, which
    // has to be run separately.
    scripting::CallDefaultConstructorLogged(object);
    return object;
}

core_string CallString(ScriptingObject* object, const char* method)
{
    // The method is looked up on the object's own class and takes no parameters, so one helper
    // serves all the probe classes.
    ScriptingInvocation invocation(scripting::GetMethodByName(scripting::GetObjectClass(object), method, 0));
    invocation.object = object;
    return scripting::ManagedStringToString(invocation.Invoke());
}

int32_t CallInt(ScriptingObject* object, const char* method)
{
    ScriptingInvocation invocation(scripting::GetMethodByName(scripting::GetObjectClass(object), method, 0));
    invocation.object = object;
    ScriptingObject* boxed = invocation.Invoke();
    // -1 stands for a call that returned nothing, so this helper suits only methods whose real
    // answers are not negative.
    return boxed != nullptr ? *static_cast<int32_t*>(scripting::UnboxValue(boxed)) : -1;
}

// Finds the field by name and adds its offset to the object's address. T must be the type the
// field is stored as, since the cast checks nothing. The result is a reference, so tests also use
// it to set fields.
template<class T>
T& FieldOf(ScriptingObject* object, const char* name)
{
    ScriptingField* field = scripting::GetFieldByName(scripting::GetObjectClass(object), name);
    EXPECT_NE(field, nullptr) << name;
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + scripting::GetFieldOffset(field));
}

dynamic_array<core_string> CommandNames(const char* className, ScriptTransferKind kind = kScriptTransferWrite)
{
    ScriptFieldCommandList list;
    BuildClassFieldCommands(FieldProbe(className), kind, list);
    dynamic_array<core_string> names;
    // Commands keep their order. A callback command is shown as a marker instead of a field name,
    // so one list shows where callbacks run relative to the fields.
    for (const ScriptFieldCommand& command : list.commands)
        names.push_back(command.callback != nullptr ? core_string(command.before ? "<before>" : "<after>") : core_string(command.descriptor.name));
    return names;
}

core_string Joined(const dynamic_array<core_string>& names)
{
    core_string text;
    // Every name is followed by ';', so an empty list gives an empty text and a missing last name
    // is noticed.
    for (const core_string& name : names)
        text += name + ";";
    return text;
}

// Takes int values so that a braced list can mix numbers and characters without a narrowing error.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int value : values)
        bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

// Counts entries that contain the text, not occurrences: an entry with the text twice counts once.
size_t CountMessages(const LogCapture& log, const char* text)
{
    size_t count = 0;
    for (const LogCapture::Entry& entry : log.GetEntries())
        count += entry.message.find(text) != core_string::npos ? 1 : 0;
    return count;
}
}

TEST(ScriptFieldCommands, EligibilityOrderAndMessages)
{
    LogCapture log;
    // Private without the attribute, static, const, read-only, not-serialized,
    // delegates and self-typed class fields are skipped; the enumeration over
    // Int16 gets no command and is reported.
    EXPECT_EQ(Joined(CommandNames("FieldRules")), core_string("visible;kept;node;value;last;"));
    EXPECT_EQ(CountMessages(log, "Unsupported enum type 'VelmoProbe.ShortKind' used for field 'unsupported' in class 'FieldRules'"), 1u);
    EXPECT_EQ(Joined(CommandNames("AllPrivate")), core_string("first;second;"));
    // Fields of the base class come before those of the derived class.
    EXPECT_EQ(Joined(CommandNames("DerivedFields")), core_string("baseValue;ownValue;"));
    EXPECT_EQ(Joined(CommandNames("Callbacks")), core_string("<before>;value;<after>;"));
    // References only: callbacks stay, numbers go.
    EXPECT_EQ(Joined(CommandNames("Callbacks", kScriptTransferRemapReferences)), core_string("<before>;<after>;"));
    EXPECT_EQ(Joined(CommandNames("BoolInt", kScriptTransferRemapReferences)), core_string(""));
    EXPECT_EQ(Joined(CommandNames("TypedReference", kScriptTransferRemapReferences)), core_string("other;any;"));
}

TEST(ScriptFieldCommands, DepthLimitIsReportedOnceAtDepthEight)
{
    LogCapture log;
    dynamic_array<core_string> names = CommandNames("DepthRoot");
    // The text stops at "::", so the check does not depend on which class the limit is reported
    // at.
    EXPECT_EQ(CountMessages(log, "Serialization depth limit exceeded at 'VelmoProbe::"), 1u);
    // start at depth 0, one class per level to depth 7, the integer of depth 8 stays.
    size_t values = 0;
    for (const core_string& name : names)
        values += name == "depthValue" ? 1 : 0;
    // Passing the limit drops the nested class, not the plain number beside it, so the list still
    // ends with a "depthValue".
    EXPECT_EQ(values, 8u);
    EXPECT_EQ(names.back(), core_string("depthValue"));
}

TEST(ScriptFieldCommands, CacheHoldsFiveKindsAndNeverTheSwappedRead)
{
    // The acquired cache is a counted reference, balanced by the Release at the end.
    ScriptAssetCache* cache = AcquireScriptCache(FieldProbe("BoolInt"), nullptr);
    ASSERT_NE(cache, nullptr);
    bool reported = false;
    for (ScriptTransferKind kind : {kScriptTransferRead, kScriptTransferWrite, kScriptTransferSafeRead, kScriptTransferTypeTree,
                                    kScriptTransferRemapReferences})
        EXPECT_NE(GetOrCreateCommandCache(cache, kind, reported), nullptr) << kind;
    // For the byte-swapped read, null is the regular answer and not a failure, so a caller must be
    // ready for it.
    EXPECT_EQ(GetOrCreateCommandCache(cache, kScriptTransferReadSwapped, reported), nullptr);
    // Comparing the pointers shows that a second request returns the stored commands instead of
    // building new ones.
    EXPECT_EQ(GetOrCreateCommandCache(cache, kScriptTransferRead, reported), GetOrCreateCommandCache(cache, kScriptTransferRead, reported));
    cache->Release();
}

TEST(ScriptFieldWrite, StoredBytes)
{
    struct Case
    {
        const char* className;
        std::vector<uint8_t> bytes;
    };
    // Numbers are stored low byte first, and short data is padded to four bytes. BoolInt is one
    // byte, three of padding, then 0x01020304 as 4, 3, 2, 1. ShortArray is the count 3, three
    // values of two bytes and two of padding, 12 bytes in all. Text has the same shape with single
    // characters.
    const Case cases[] = {
        {"BoolInt", Bytes({1, 0, 0, 0, 4, 3, 2, 1})},
        {"Text", Bytes({3, 0, 0, 0, 'a', 'b', 'c', 0})},
        {"ShortArray", Bytes({3, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0})},
        {"IntList", Bytes({2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0})},
        {"Packed", Bytes({1, 2, 3, 4})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(WriteScript(NewProbe(c.className)), c.bytes);
    }
    // Big-endian streams keep a Color32's byte order.
    EXPECT_EQ(WriteScript(NewProbe("Packed"), SwappedByteOrderOption), Bytes({1, 2, 3, 4}));
}

TEST(ScriptFieldRead, ListOfTheSameCountKeepsItsCapacityAndSwappedShortsSwap)
{
    ScriptingObject* list = NewProbe("IntList");
    // Four bytes of count and two integers make 12. The list already holds two elements, so it is
    // filled in place and its capacity of 8 stays.
    EXPECT_EQ(ReadScript<ReadTransfer>(list, Bytes({2, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}), &TransferScriptObjectRead), 12u);
    EXPECT_EQ(CallInt(list, "Capacity"), 8);
    // With three elements, 4 + 3 * 4 = 16 bytes, the count differs from the present one, and the
    // capacity becomes exactly 3.
    EXPECT_EQ(ReadScript<ReadTransfer>(list, Bytes({3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}), &TransferScriptObjectRead), 16u);
    EXPECT_EQ(CallInt(list, "Capacity"), 3);

    ScriptingObject* swapped = NewProbe("SwappedShort");
    // The first byte is the high one here, so 0x12, 0x34 gives 0x1234. The two padding bytes are
    // consumed too, hence 4.
    EXPECT_EQ(ReadScript<ReadSwappedTransfer>(swapped, Bytes({0x12, 0x34, 0, 0}), &TransferScriptObjectReadSwapped), 4u);
    EXPECT_EQ(FieldOf<int16_t>(swapped, "value"), 0x1234);
}

TEST(ScriptFieldRead, CountsBeyondTheDataAreRefused)
{
    LogCapture log;
    ScriptingObject* array = NewProbe("ShortArray");
    // The count reads as 0x7FFFFFFF while only two bytes follow it. The read has to report this
    // and leave an empty array, neither null nor one of the claimed size.
    ReadScript<ReadTransfer>(array, Bytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 0}), &TransferScriptObjectRead);
    EXPECT_GT(log.GetCount(), 0u) << "the corruption is reported";
    ScriptingObject* values = FieldOf<ScriptingObject*>(array, "values");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(scripting::GetManagedArrayLength(values), 0u);
}

class ScriptFieldObjects : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (GameObject* gameObject : m_GameObjects)
            if (FindObjectInMap(gameObject->GetInstanceID()) == gameObject)
                DestroyGameObjectHierarchy(*gameObject);
    }
    GameObject& NewGameObject(const char* name)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags(name, true, 0, "Transform", nullptr);
        // Recorded so that TearDown destroys it. Objects a test creates by other means have to be
        // added to the list by hand.
        m_GameObjects.push_back(gameObject);
        return *gameObject;
    }
    ScriptBehaviour* AddScript(GameObject& gameObject, const char* className)
    {
        core_string error;
        // The class ID asks for a script behaviour, which is what makes the cast below valid. If
        // the component is refused, the error text is shown with the failure.
        Component* added = AddComponentWithRules(gameObject, kClassScriptBehaviour, FieldProbe(className), &error);
        EXPECT_NE(added, nullptr) << error.c_str();
        return static_cast<ScriptBehaviour*>(added);
    }
    // Runs the probe's one-parameter "Fill" on a new object. The reference passed in ends up in
    // its object fields, so it must outlive the comparison of the texts.
    ScriptingObject* FilledAllKinds(ScriptingObject* reference)
    {
        ScriptingObject* object = NewProbe("AllKinds");
        ScriptingInvocation fill(scripting::GetMethodByName(scripting::GetObjectClass(object), "Fill", 1));
        fill.object = object;
        fill.Arguments().AddObject(reference);
        fill.Invoke();
        return object;
    }
    dynamic_array<GameObject*> m_GameObjects;
};

TEST_F(ScriptFieldObjects, EveryKindRoundTripsThroughEveryReader)
{
    GameObject& chair = NewGameObject("Chair");
    ScriptingObject* original = FilledAllKinds(GetManagedWrapper(&chair));
    // Taken from the original before any transfer; every reader below is compared with this one
    // text.
    const core_string expected = CallString(original, "Describe");
    // A character of four UTF-8 bytes takes two units in a UTF-16 string, so converting unit by
    // unit would break it.
    ASSERT_NE(expected.find("\xF0\x9F\x92\x87"), core_string::npos) << "the non-BMP character survives the script string";

    const std::vector<uint8_t> bytes = WriteScript(original);
    ScriptingObject* read = NewProbe("AllKinds");
    // The returned size must be that of the whole stream. A reader that stops early would fail
    // here even if the values looked right.
    EXPECT_EQ(ReadScript<ReadTransfer>(read, bytes, &TransferScriptObjectRead), bytes.size());
    EXPECT_EQ(CallString(read, "Describe"), expected);

    const std::vector<uint8_t> swappedBytes = WriteScript(original, SwappedByteOrderOption);
    // Swapping changes the order of bytes inside values, not the layout, so both streams have the
    // same length.
    ASSERT_EQ(swappedBytes.size(), bytes.size());
    ScriptingObject* swapped = NewProbe("AllKinds");
    EXPECT_EQ(ReadScript<ReadSwappedTransfer>(swapped, swappedBytes, &TransferScriptObjectReadSwapped), bytes.size());
    EXPECT_EQ(CallString(swapped, "Describe"), expected);

    // The description matches the stream byte for byte, and the safe read of
    // both byte orders equals the native read.
    TypeTree tree(kMemTypeTree);
    BuildScriptTree(original, scripting::GetObjectClass(original), tree);
    EXPECT_EQ(WalkStored(tree, 0, bytes, 0), bytes.size());
    ScriptingObject* safe = NewProbe("AllKinds");
    SafeReadScript(safe, bytes, tree);
    EXPECT_EQ(CallString(safe, "Describe"), expected);
    ScriptingObject* safeSwapped = NewProbe("AllKinds");
    // The same tree serves both streams, because it describes types and sizes and the byte order
    // is given as an option.
    SafeReadScript(safeSwapped, swappedBytes, tree, SwappedByteOrderOption);
    EXPECT_EQ(CallString(safeSwapped, "Describe"), expected);

    // Describing null fields gives the same nodes.
    TypeTree empty(kMemTypeTree);
    BuildScriptTree(NewProbe("AllKinds"), FieldProbe("AllKinds"), empty);
    EXPECT_TRUE(TypeTree::Equals(tree, 0, empty, 0));
}

TEST(ScriptFieldTypeTree, NodesOfFieldKinds)
{
    TypeTree tree(kMemTypeTree);
    // The class alone is enough to build a tree; no object has to exist.
    BuildScriptTree(nullptr, FieldProbe("AllKinds"), tree);
    const int root = 0;
    auto node = [&](const char* path) { return tree.FindChildByPath(root, path); };
    const int flag = node("flag");
    ASSERT_NE(flag, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(flag), "UInt8");
    // The flags are compared as a whole here, while the nodes below are checked for single bits.
    // The alignment flag belongs to the padding that follows a boolean in the stored bytes.
    EXPECT_EQ(tree.NodeAt(flag).m_MetaFlag, 0x800u | 0x100u | AlignAfterFlag);
    EXPECT_EQ(tree.NodeAt(node("letter")).m_MetaFlag & 0x2000000u, 0x2000000u);
    EXPECT_STREQ(tree.TypeName(node("target")), "PPtr<$Object>");
    EXPECT_STREQ(tree.TypeName(node("color32")), "ColorRGBA");
    EXPECT_EQ(tree.NodeAt(node("color32")).m_Version, 2);
    EXPECT_EQ(tree.NodeAt(node("rect")).m_MetaFlag & 0x200000u, 0u);
    EXPECT_EQ(tree.NodeAt(node("v4")).m_MetaFlag & 0x200000u, 0x200000u);
    const int items = node("items");
    ASSERT_NE(items, TypeTree::kNone);
    // For an array of a script class, the field's node carries the name of the element class,
    // while the element itself is called "Generic Script". A list gets the same name as an array,
    // and plain integers get "vector".
    EXPECT_STREQ(tree.TypeName(items), "Item");
    EXPECT_STREQ(tree.TypeName(tree.FindChildByPath(items, "Array.data")), "Generic Script");
    EXPECT_STREQ(tree.TypeName(node("itemList")), "Item");
    EXPECT_STREQ(tree.TypeName(node("ints")), "vector");
    const int flags = node("flags");
    EXPECT_NE(tree.NodeAt(flags).m_MetaFlag & AlignAfterFlag, 0u);
    // The alignment flag is expected on the field's node and on the "Array" node below it.
    EXPECT_NE(tree.NodeAt(tree.FindChildByPath(flags, "Array")).m_MetaFlag & AlignAfterFlag, 0u);
}

TEST(ScriptFieldTypeTree, LongClassNamesMakeWholeReferenceTypeNames)
{
    const core_string name =
        "SalonChairWithAVeryLongNameThatKeepsGoingPastTheOldFixedBufferOfOneHundredAndTwentyEightBytesForReferenceTypeNamesOfScriptFields";
    TypeTree tree(kMemTypeTree);
    BuildScriptTree(nullptr, FieldProbe("LongReference"), tree);
    const int chair = tree.FindChildByPath(0, "chair");
    ASSERT_NE(chair, TypeTree::kNone);
    // The whole name is compared, so a cut anywhere would show, including the loss of the closing
    // '>'.
    EXPECT_EQ(core_string(tree.TypeName(chair)), "PPtr<$" + name + ">");
}

TEST(ScriptFieldSafeRead, ConversionsMissingFieldsAndMembers)
{
    // The persistent manager registers the conversions; this binary may have none.
    if (FindConversion("int", "float") == nullptr)
        RegisterAllConversions();
    ScriptingObject* old = NewProbe("SafeOld");
    TypeTree tree(kMemTypeTree);
    BuildScriptTree(old, FieldProbe("SafeOld"), tree);
    // Constructed, so every field starts with its initial value. Those the read leaves alone show
    // up in the text: 11, "kept", the z of 9 and 42. The missing RectOffset member differs, as it
    // becomes 0 instead of keeping a value.
    ScriptingObject* current = NewProbe("SafeNew");
    SafeReadScript(current, WriteScript(old), tree);
    // int -> float converts, float -> int keeps, int -> string keeps, Vector2
    // into Vector3 keeps z, RectOffset without m_Top reads 0, a new field keeps
    // its initial value.
    EXPECT_EQ(CallString(current, "Describe"), core_string("7|11|kept|1,2,9|1,2,0,4|42"));
}

TEST(ScriptFieldSafeRead, FormerFieldNamesOfAStoredEventAreFound)
{
    ScriptingObject* former = NewProbe("FormerEventHolder");
    TypeTree tree(kMemTypeTree);
    // The tree carries the former field names, as it is built from the former class. The match
    // with the present names therefore has to come from the class being read into.
    BuildScriptTree(former, FieldProbe("FormerEventHolder"), tree);
    ScriptingObject* current = NewProbe("EventHolder");
    SafeReadScript(current, WriteScript(former), tree);
    // Every level's fields arrive under their present names; the stored type
    // name loses its version, culture and key-token parts after reading.
    EXPECT_EQ(CallString(current, "Describe"), core_string("SetAmplitude/FloatArgument/On/VelmoEngine.Behaviour, VelmoEngine/7/2.5"));
}

TEST_F(ScriptFieldObjects, WrongClassReferencesAreNotStored)
{
    GameObject& chair = NewGameObject("Chair");
    const InstanceID transformID = chair.FindComponentExactClassID(kClassTransform)->GetInstanceID();
    // Two references of 12 bytes each: four bytes of instance ID followed by eight that stay zero.
    // The copies at 0 and 12 put the same ID into both.
    std::vector<uint8_t> bytes(24, 0);
    std::memcpy(bytes.data(), &transformID, 4);
    std::memcpy(bytes.data() + 12, &transformID, 4);
    ScriptingObject* object = NewProbe("TypedReference");
    ReadScript<ReadTransfer>(object, bytes, &TransferScriptObjectRead);
    // Both fields get the same Transform. It is refused where the field's class does not fit and
    // kept in the field that accepts it, so the class check works per field.
    EXPECT_EQ(FieldOf<ScriptingObject*>(object, "other"), nullptr) << "a Transform is no BoolInt";
    EXPECT_EQ(GetInstanceIDFromScriptingObject(FieldOf<ScriptingObject*>(object, "any")), transformID);
}

namespace
{
// Replaces a single ID and passes others through unchanged. It records each ID it is asked for, in
// order, so a test can check which references were visited as well as the result.
class MapOne : public GenerateIDFunctor
{
public:
    MapOne(InstanceID from, InstanceID to) : m_From(from), m_To(to) {}
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags) override
    {
        seen.push_back(id);
        return id == m_From ? m_To : id;
    }
    std::vector<InstanceID> seen;

private:
    InstanceID m_From, m_To;
};
}

TEST_F(ScriptFieldObjects, RemapWritesBackOnlyWhenAsked)
{
    GameObject& from = NewGameObject("From");
    GameObject& to = NewGameObject("To");
    ScriptingObject* object = NewProbe("TypedReference");
    FieldOf<ScriptingObject*>(object, "any") = GetManagedWrapper(&from);
    ScriptingClass* klass = scripting::GetObjectClass(object);
    // The pass without writing back comes first and leaves the field alone, so the second pass
    // starts with the same references and must see the same IDs.
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack);
        MapOne functor(from.GetInstanceID(), to.GetInstanceID());
        RemapTransfer transfer(kNoTransferOptions, functor, writeBack);
        TransferScriptObjectRemap(transfer, object, klass, nullptr);
        EXPECT_EQ(functor.seen, (std::vector<InstanceID>{0, from.GetInstanceID()})) << "a null field passes 0";
        EXPECT_EQ(FieldOf<ScriptingObject*>(object, "any"), GetManagedWrapper(writeBack ? &to : &from));
    }
}

TEST_F(ScriptFieldObjects, CallbacksRunBeforeWritingAndAfterReading)
{
    ScriptingObject* object = NewProbe("Callbacks");
    ScriptingInvocation take("ScriptHostProbe.dll", "VelmoProbe", "Callbacks", "Take");
    // Returns the recorded callbacks and empties the record. The result is dropped here, to clear
    // what earlier tests left behind.
    take.Invoke();
    const std::vector<uint8_t> bytes = WriteScript(object);
    // Writing runs only the callback before it. Reading, checked next, runs only the one after it,
    // and building the tree runs neither.
    EXPECT_EQ(scripting::ManagedStringToString(take.Invoke()), core_string("before;"));
    ReadScript<ReadTransfer>(object, bytes, &TransferScriptObjectRead);
    EXPECT_EQ(scripting::ManagedStringToString(take.Invoke()), core_string("after;"));
    TypeTree tree(kMemTypeTree);
    BuildScriptTree(object, scripting::GetObjectClass(object), tree);
    EXPECT_EQ(scripting::ManagedStringToString(take.Invoke()), core_string(""));
}

TEST_F(ScriptFieldObjects, ClonedBehaviourHasEqualFieldsAndRemappedReferences)
{
    GameObject& chair = NewGameObject("Chair");
    ScriptBehaviour* behaviour = AddScript(chair, "AllKinds");
    ASSERT_NE(behaviour, nullptr);
    ScriptingObject* original = behaviour->GetInstance();
    ASSERT_NE(original, nullptr);
    ScriptingInvocation fill(scripting::GetMethodByName(scripting::GetObjectClass(original), "Fill", 1));
    fill.object = original;
    // The behaviour refers to the very game object it sits on, so the copy has to refer to the new
    // game object and not to the old one.
    fill.Arguments().AddObject(GetManagedWrapper(&chair));
    fill.Invoke();
    core_string expected = CallString(original, "Describe");

    GameObject* clone = static_cast<GameObject*>(InstantiateObject(chair));
    ASSERT_NE(clone, nullptr);
    // The clone was not made through NewGameObject, so it is added by hand for TearDown to
    // destroy.
    m_GameObjects.push_back(clone);
    ScriptBehaviour* cloned = static_cast<ScriptBehaviour*>(clone->FindComponentExactClassID(kClassScriptBehaviour));
    ASSERT_NE(cloned, nullptr);
    ASSERT_NE(cloned->GetInstance(), original);
    // Every reference to the original game object now names the clone.
    const core_string from = FormatString("%d", chair.GetInstanceID());
    const core_string to = FormatString("%d", clone->GetInstanceID());
    // The search goes on behind the inserted ID. If the new ID contained the digits of the old
    // one, as 124 contains 12, starting at the same place would find it again and never end.
    for (size_t at = expected.find(from); at != core_string::npos; at = expected.find(from, at + to.size()))
        expected.replace(at, from.size(), to);
    EXPECT_EQ(CallString(cloned->GetInstance(), "Describe"), expected);
}

namespace
{
// The behaviour belongs to no game object, so the caller has to destroy it.
ScriptBehaviour* NewStandaloneBehaviour(const char* className)
{
    ScriptBehaviour* behaviour =
        static_cast<ScriptBehaviour*>(ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    behaviour->ResetToDefaults();
    behaviour->SetScriptFromClass(FieldProbe(className));
    return behaviour;
}
}

// Behaviours of two scripts in one file: each layout gets its own type, so
// each reads back whatever the reading order.
TEST(ScriptFieldFiles, BehavioursOfTwoScriptsReadBackFromOneFile)
{
    // One known pair shows whether the conversions are registered, since they are registered
    // together. They stay for the whole process, so a second registration is skipped.
    if (FindConversion("int", "float") == nullptr)
        RegisterAllConversions();
    ScriptBehaviour* kinds = NewStandaloneBehaviour("AllKinds");
    ScriptBehaviour* safe = NewStandaloneBehaviour("SafeNew");
    ScriptingInvocation fill(scripting::GetMethodByName(FieldProbe("AllKinds"), "Fill", 1));
    fill.object = kinds->GetInstance();
    fill.Arguments().AddObject(nullptr);
    fill.Invoke();
    // Differs from the initial value of 42, so a read that left the field alone would be noticed.
    FieldOf<int32_t>(safe->GetInstance(), "added") = 77;
    const core_string kindsText = CallString(kinds->GetInstance(), "Describe");
    const core_string safeText = CallString(safe->GetInstance(), "Describe");

    SerializedFileWriter writer;
    // The numbers 1 and 2 identify the objects in the file, and ReadObject asks for them again
    // below.
    writer.AddObject(1, *kinds);
    writer.AddObject(2, *safe);
    dynamic_array<uint8_t, kMemSerialization> bytes;
    ASSERT_TRUE(writer.WriteToMemory(bytes));

    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    CacheReaderBase* cache =
        VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), static_cast<int32_t>(bytes.size()), 7168);
    ASSERT_EQ(file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions), kSerializedFileSuccess);
    ScriptBehaviour* safeRead = NewStandaloneBehaviour("SafeNew");
    ScriptBehaviour* kindsRead = NewStandaloneBehaviour("AllKinds");
    LogCapture log;
    // Read in the opposite order of writing. If both behaviours shared one type, the second would
    // be read with the layout of the first.
    file->ReadObject(2, false, nullptr, nullptr, *safeRead);
    file->ReadObject(1, false, nullptr, nullptr, *kindsRead);
    // Neither read may log anything. The entry is looked up only when there is one, as the message
    // is built from the first.
    EXPECT_EQ(log.GetCount(), 0u) << (log.GetCount() != 0 ? log.GetEntries()[0].message.c_str() : "");
    EXPECT_EQ(CallString(safeRead->GetInstance(), "Describe"), safeText);
    EXPECT_EQ(CallString(kindsRead->GetInstance(), "Describe"), kindsText);
    for (ScriptBehaviour* behaviour : {kinds, safe, safeRead, kindsRead})
        DestroySingleObject(behaviour);
}

// Per fixture class: the description walks the written stream to its end,
// and the safe and byte-swapped reads give what the native read gives (the
// objects written again produce the same bytes).
TEST(ScriptFieldTypeTree, DescriptionMatchesTheStreamAndEveryReaderAgrees)
{
    const char* const classes[] = {"FieldRules", "AllPrivate", "DerivedFields", "Callbacks", "DepthRoot", "BoolInt", "Text",
                                   "ShortArray", "IntList", "Packed", "SwappedShort", "TypedReference", "SafeOld", "SafeNew",
                                   "AllKinds", "BenchFields"};
    // Some of these classes report something while their commands are built, such as FieldRules
    // and DepthRoot. The messages are captured and not checked here.
    LogCapture log;
    for (const char* className : classes)
    {
        SCOPED_TRACE(className);
        ScriptingObject* original = NewProbe(className);
        if (std::strcmp(className, "AllKinds") == 0)
        {
            // The other classes have their values from their constructors; this one is filled by a
            // call, with a null reference since no game object exists here.
            ScriptingInvocation fill(scripting::GetMethodByName(FieldProbe("AllKinds"), "Fill", 1));
            fill.object = original;
            fill.Arguments().AddObject(nullptr);
            fill.Invoke();
        }
        const std::vector<uint8_t> bytes = WriteScript(original);
        TypeTree tree(kMemTypeTree);
        BuildScriptTree(original, scripting::GetObjectClass(original), tree);
        EXPECT_EQ(WalkStored(tree, 0, bytes, 0), bytes.size());

        // Allocated without running the constructor, unlike NewProbe. Equal values can therefore
        // come only from the stream, not from the field initializers.
        ScriptingObject* native = scripting::NewManagedObject(FieldProbe(className));
        EXPECT_EQ(ReadScript<ReadTransfer>(native, bytes, &TransferScriptObjectRead), bytes.size());
        // Writing the object again and comparing bytes works for every class in the list,
        // including those without a "Describe" method.
        EXPECT_EQ(WriteScript(native), bytes);
        ScriptingObject* safe = scripting::NewManagedObject(FieldProbe(className));
        SafeReadScript(safe, bytes, tree);
        EXPECT_EQ(WriteScript(safe), bytes);
        ScriptingObject* swapped = scripting::NewManagedObject(FieldProbe(className));
        // The swapped object is written again in native order, so it is compared with the same
        // bytes as the other two.
        EXPECT_EQ(ReadScript<ReadSwappedTransfer>(swapped, WriteScript(original, SwappedByteOrderOption), &TransferScriptObjectReadSwapped),
                  bytes.size());
        EXPECT_EQ(WriteScript(swapped), bytes);
    }
}

TEST(ScriptPlatformQueries, ConstantAnswers)
{
    // Calls the engine assembly's own property getters rather than a probe, so the script side of
    // the property is covered too.
    ScriptingInvocation platform("VelmoEngine.dll", "VelmoEngine", "Application", "get_platform");
    ScriptingObject* boxed = platform.Invoke();
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(scripting::UnboxValue(boxed)), 8);
    for (const char* query : {"get_supportsAccelerometer", "get_supportsLocationService"})
    {
        ScriptingInvocation supports("VelmoEngine.dll", "VelmoEngine", "SystemInfo", query);
        EXPECT_TRUE(supports.InvokeBoolean()) << query;
    }
}
