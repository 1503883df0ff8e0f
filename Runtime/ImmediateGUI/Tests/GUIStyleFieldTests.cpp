// Script fields of the GUI's style class through the script host's field
// serialization: every back end carries a whole style (nine references
// among its members), and reading builds the style's state wrappers again.
#include <cstring>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/ScriptHost/ScriptGUIStyleField.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/ScriptHost/Tests/ScriptFieldTestStreams.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Sends managed objects holding GUI styles through the write, read, type tree, remap and JSON
// paths and compares the results. A style is set up as a native ScriptGUIStyleValue, copied into
// the managed style's record through the installed hooks, and read back from there as text by
// Describe, so comparisons work on strings. Whether the after-read step ran is checked separately,
// through the state wrapper fields. The fixture's object holds one single style and an array of
// two, and its two textures supply the instance IDs that the styles refer to.
ScriptingObject* NewStyleFields()
{
    ScriptingClass* klass = FindManagedClass("ImmediateGUIProbe.dll", "VelmoGUIProbe", "StyleFields");
    EXPECT_NE(klass, nullptr);
    if (klass == nullptr)
        return nullptr;
    ScriptingObject* object = scripting::NewManagedObject(klass);
    scripting::CallDefaultConstructorLogged(object);
    return object;
}

// Returns the slot inside the object itself, at the field's offset from the object's start, so
// callers can assign through it as well as read. The field has to hold an object reference, since
// the slot is reinterpreted without checking its type.
ScriptingObject*& FieldOf(ScriptingObject* object, const char* name)
{
    ScriptingField* field = scripting::GetFieldByName(scripting::GetObjectClass(object), name);
    EXPECT_NE(field, nullptr) << name;
    return *reinterpret_cast<ScriptingObject**>(reinterpret_cast<char*>(object) + scripting::GetFieldOffset(field));
}

// The pointer to the native record sits directly behind the object header and is copied out
// bytewise. A null style gives a null record.
void* RecordOf(ScriptingObject* style)
{
    void* record = nullptr;
    if (style != nullptr)
        std::memcpy(&record, reinterpret_cast<char*>(style) + kScriptObjectHeaderSize, sizeof(record));
    return record;
}

// With no hooks installed the expectation fails and the returned reference names an empty table,
// which is static so that it outlives the call.
const ScriptGUIStyleHooks& Hooks()
{
    const ScriptGUIStyleHooks* hooks = GetScriptGUIStyleHooks();
    EXPECT_NE(hooks, nullptr) << "the GUI's bindings install the hooks";
    static const ScriptGUIStyleHooks kNone = {};
    return hooks != nullptr ? *hooks : kNone;
}

// The default constructor has to run before the record is looked up, and the value then overwrites
// what the record held. This does not make the state wrappers; those come from the after-read
// step.
ScriptingObject* NewStyle(const ScriptGUIStyleValue& value)
{
    ScriptingObject* style = scripting::NewManagedObject(Hooks().styleClass());
    scripting::CallDefaultConstructorLogged(style);
    Hooks().valueToRecord(value, RecordOf(style));
    return style;
}

// Every member of the style as text, so a difference names itself.
std::string Describe(ScriptingObject* style)
{
    // A null style and a style without a record both read as this text, so two missing styles
    // compare as equal.
    if (RecordOf(style) == nullptr)
        return "no style";
    ScriptGUIStyleValue v;
    Hooks().recordToValue(RecordOf(style), v);
    // The stream prints floats with its default six significant digits; smaller differences only
    // show where a test also compares the written bytes.
    std::ostringstream out;
    out << "name " << v.name.c_str();
    for (const auto& state : v.states)
        out << " | bg " << state.background << " text " << state.textColor[0] << "," << state.textColor[1] << ","
            << state.textColor[2] << "," << state.textColor[3];
    for (const auto& offset : v.offsets)
        out << " | " << offset.left << "," << offset.right << "," << offset.top << "," << offset.bottom;
    out << " | font " << v.font << " size " << v.fontSize << " style " << v.fontStyle << " align " << v.alignment
        << " wrap " << v.wordWrap << " rich " << v.richText << " clipping " << v.textClipping << " image "
        << v.imagePosition << " offset " << v.contentOffset[0] << "," << v.contentOffset[1] << " clip "
        << v.clipOffset[0] << "," << v.clipOffset[1] << " fixed " << v.fixedWidth << "x" << v.fixedHeight
        << " stretch " << v.stretchWidth << v.stretchHeight;
    return out.str();
}

// A style whose every member differs from the default; background i is
// textures[i % 2], the font textures[1] (references are not checked).
ScriptGUIStyleValue FullStyle(const char* name, const InstanceID textures[2])
{
    ScriptGUIStyleValue v;
    v.name = name;
    for (int i = 0; i < 8; ++i)
    {
        v.states[i].background = textures[i % 2];
        v.states[i].textColor[0] = 0.1f * float(i);
        v.states[i].textColor[2] = 0.5f;
    }
    // Index 2 gives 3, 4, 5 and -2: four different sides, so exchanged sides would show in the
    // text, and negative values are covered too.
    for (int i = 0; i < 4; ++i)
        v.offsets[i] = ScriptGUIStyleValue::Offset{i + 1, i + 2, i + 3, -i};
    v.font = textures[1];
    v.fontSize = 18;
    v.fontStyle = 2;
    v.alignment = 4;
    v.wordWrap = true;
    v.richText = false;
    v.textClipping = 1;
    v.imagePosition = 3;
    v.contentOffset[0] = 2.5f;
    v.contentOffset[1] = -1.0f;
    v.fixedWidth = 40.0f;
    v.fixedHeight = 12.5f;
    v.stretchWidth = false;
    v.stretchHeight = true;
    return v;
}

// Whether the style's after-read method ran: it makes all eight state wrappers.
bool WrappersMade(ScriptingObject* style)
{
    // Looks at the first and the last of the eight wrappers only, relying on the after-read method
    // making them together.
    return style != nullptr && FieldOf(style, "m_Normal") != nullptr && FieldOf(style, "m_OnFocused") != nullptr;
}

// The names of a node's children, space separated.
std::string ChildNames(const TypeTree& tree, int node)
{
    std::string names;
    for (int child = tree.FirstChild(node); child != TypeTree::kNone; child = tree.NextSibling(child))
        names += std::string(names.empty() ? "" : " ") + tree.FieldName(child);
    return names;
}

// Searches direct children only and returns the first match, or kNone when the name is absent.
int FindChild(const TypeTree& tree, int node, const char* name)
{
    for (int child = tree.FirstChild(node); child != TypeTree::kNone; child = tree.NextSibling(child))
        if (std::strcmp(tree.FieldName(child), name) == 0)
            return child;
    return TypeTree::kNone;
}

// Exchanges two IDs and passes every other one through unchanged. Each call is counted, null
// references included, so a default style without textures or font still adds nine visits.
class SwapTextures : public GenerateIDFunctor
{
public:
    SwapTextures(InstanceID a, InstanceID b) : m_A(a), m_B(b) {}
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags) override
    {
        ++visited;
        return id == m_A ? m_B : id == m_B ? m_A : id;
    }
    int visited = 0;

private:
    InstanceID m_A, m_B;
};

class GUIStyleFields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 2; ++i)
        {
            m_Textures[i] = ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault);
            ASSERT_NE(m_Textures[i], nullptr);
            // A produced object has its defaults set here before its instance ID is used as a
            // reference.
            m_Textures[i]->ResetToDefaults();
            m_IDs[i] = m_Textures[i]->GetInstanceID();
        }
        m_Original = NewStyleFields();
        ASSERT_NE(m_Original, nullptr);
        FieldOf(m_Original, "style") = NewStyle(FullStyle("salon", m_IDs));
        ScriptingObject* array = scripting::NewManagedArray(Hooks().styleClass(), 2);
        // The first array element gets the two textures in the opposite order to the single style,
        // so mixing up the two styles would show even apart from their names.
        const InstanceID swapped[2] = {m_IDs[1], m_IDs[0]};
        scripting::SetManagedArrayReference(array, 0, NewStyle(FullStyle("first", swapped)));
        // A default style as second element covers null references and an empty name.
        scripting::SetManagedArrayReference(array, 1, NewStyle(ScriptGUIStyleValue()));
        FieldOf(m_Original, "styles") = array;
    }
    void TearDown() override
    {
        for (Object* texture : m_Textures)
            DeleteObject(texture);
    }

    // The three styles of an object as text.
    static std::string StylesOf(ScriptingObject* object)
    {
        ScriptingObject* array = FieldOf(object, "styles");
        // A null array counts as empty, so the text then holds the single style alone.
        const size_t count = array != nullptr ? scripting::GetManagedArrayLength(array) : 0;
        std::string text = Describe(FieldOf(object, "style"));
        for (size_t i = 0; i < count; ++i)
            text += "\n[" + std::to_string(i) + "] " + Describe(scripting::GetManagedArrayReference(array, i));
        return text;
    }

    // The single style must exist for this to be true, whereas a null array adds no condition.
    static bool AllWrappersMade(ScriptingObject* object)
    {
        ScriptingObject* array = FieldOf(object, "styles");
        bool made = WrappersMade(FieldOf(object, "style"));
        for (size_t i = 0; array != nullptr && i < scripting::GetManagedArrayLength(array); ++i)
            made = made && WrappersMade(scripting::GetManagedArrayReference(array, i));
        return made;
    }

    Object* m_Textures[2] = {};
    InstanceID m_IDs[2] = {};
    ScriptingObject* m_Original = nullptr;
};

TEST_F(GUIStyleFields, AStyleComesBackEqualThroughEveryReader)
{
    // Starts before the first write so that a message from writing, tree building or any of the
    // readers fails the check at the end.
    LogCapture log;
    const std::string expected = StylesOf(m_Original);
    const std::vector<uint8_t> bytes = WriteScript(m_Original);
    TypeTree tree(kMemTypeTree);
    BuildScriptTree(m_Original, scripting::GetObjectClass(m_Original), tree);

    ScriptingObject* read = NewStyleFields();
    // The returned count must equal the buffer's size, which shows that the reader consumed the
    // stream to its end.
    EXPECT_EQ(ReadScript<ReadTransfer>(read, bytes, &TransferScriptObjectRead), bytes.size());
    ScriptingObject* swapped = NewStyleFields();
    // Changing the byte order changes no sizes, so the length of the unswapped bytes is the right
    // count here too.
    EXPECT_EQ(ReadScript<ReadSwappedTransfer>(swapped, WriteScript(m_Original, SwappedByteOrderOption), &TransferScriptObjectReadSwapped),
              bytes.size());
    ScriptingObject* safe = NewStyleFields();
    // Unlike the two readers above, this one also takes the stored type tree, whose field names it
    // can match against the class.
    SafeReadScript(safe, bytes, tree);
    const struct
    {
        const char* reader;
        ScriptingObject* object;
    } kReaders[] = {{"read", read}, {"swapped read", swapped}, {"safe read", safe}};
    for (const auto& reader : kReaders)
    {
        SCOPED_TRACE(reader.reader);
        EXPECT_EQ(StylesOf(reader.object), expected);
        EXPECT_TRUE(AllWrappersMade(reader.object)) << "every style read got its state wrappers";
        // Writing in the normal byte order again also compares what the text cannot show.
        EXPECT_EQ(WriteScript(reader.object), bytes) << "and writes the same bytes";
    }
    // The streamed message is evaluated only when the expectation fails, so entry 0 is not touched
    // while the log is empty.
    EXPECT_TRUE(log.GetEntries().empty()) << log.GetEntries()[0].message.c_str();
}

TEST_F(GUIStyleFields, TheTypeTreeDescribesTheStreamWithTheStoredNames)
{
    const std::vector<uint8_t> bytes = WriteScript(m_Original);
    TypeTree tree(kMemTypeTree);
    BuildScriptTree(m_Original, scripting::GetObjectClass(m_Original), tree);
    const int style = FindChild(tree, 0, "style");
    ASSERT_NE(style, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(style), "GUIStyle");
    // The names are in stream order. The clip offset, which Describe also prints, is not among
    // them, so it is not stored.
    EXPECT_EQ(ChildNames(tree, style),
              "m_Name m_Normal m_Hover m_Active m_Focused m_OnNormal m_OnHover m_OnActive m_OnFocused m_Border m_Margin "
              "m_Padding m_Overflow m_Font m_FontSize m_FontStyle m_Alignment m_WordWrap m_RichText m_TextClipping "
              "m_ImagePosition m_ContentOffset m_FixedWidth m_FixedHeight m_StretchWidth m_StretchHeight");
    const int normal = FindChild(tree, style, "m_Normal");
    EXPECT_EQ(ChildNames(tree, normal), "m_Background m_TextColor");
    EXPECT_STREQ(tree.TypeName(FindChild(tree, normal, "m_Background")), "PPtr<Texture2D>");
    EXPECT_STREQ(tree.TypeName(FindChild(tree, style, "m_Font")), "PPtr<Font>");
    EXPECT_STREQ(tree.TypeName(FindChild(tree, style, "m_WordWrap")), "bool");

    // The tree's sizes and alignments walk the written bytes to their end.
    EXPECT_EQ(WalkStored(tree, 0, bytes, 0), bytes.size());
}

TEST_F(GUIStyleFields, TheRemapVisitsNineReferencesAStyleAndWritesBackOnlyWhenAsked)
{
    ScriptingClass* klass = scripting::GetObjectClass(m_Original);
    const std::string before = StylesOf(m_Original);
    {
        SwapTextures swap(m_IDs[0], m_IDs[1]);
        // The last argument chooses whether new IDs are written back. With false the functor is
        // still called for each reference, but its answers are dropped.
        RemapTransfer transfer(kNoTransferOptions, swap, false);
        TransferScriptObjectRemap(transfer, m_Original, klass, nullptr);
        // The null field holds no style to remap; three styles hold nine each.
        EXPECT_EQ(swap.visited, 27);
        EXPECT_EQ(StylesOf(m_Original), before) << "nothing is written back";
    }
    SwapTextures swap(m_IDs[0], m_IDs[1]);
    RemapTransfer transfer(kNoTransferOptions, swap, true);
    TransferScriptObjectRemap(transfer, m_Original, klass, nullptr);
    const InstanceID swapped[2] = {m_IDs[1], m_IDs[0]};
    ScriptingObject* array = FieldOf(m_Original, "styles");
    EXPECT_EQ(Describe(FieldOf(m_Original, "style")), Describe(NewStyle(FullStyle("salon", swapped))));
    // This element was built with the textures exchanged, so the swap brings it back to the
    // original order.
    EXPECT_EQ(Describe(scripting::GetManagedArrayReference(array, 0)), Describe(NewStyle(FullStyle("first", m_IDs))));
    EXPECT_TRUE(AllWrappersMade(m_Original)) << "written-back styles get their wrappers again";
}

// Runs the probe's managed Parse and hands back the object it returns. An exception is reported
// with the JSON text but does not stop the test, so callers check the result for null.
ScriptingObject* ParseStyleJson(const char* json)
{
    ScriptingInvocation invocation("ImmediateGUIProbe.dll", "VelmoGUIProbe", "StyleJson", "Parse");
    invocation.Arguments().AddString(json);
    ScriptingObject* result = invocation.Invoke();
    EXPECT_EQ(invocation.exception, nullptr) << json;
    return result;
}

// State 0 is the normal state. The case with only "r":1 expects 1, 0, 0, 1, as the colour parts
// missing from the JSON keep their defaults.
ScriptGUIStyleValue WithState0Text(float r, float g, float b, float a)
{
    ScriptGUIStyleValue value;
    value.states[0].textColor[0] = r;
    value.states[0].textColor[1] = g;
    value.states[0].textColor[2] = b;
    value.states[0].textColor[3] = a;
    return value;
}

TEST(GUIStyleJson, AFieldGivenJsonHoldsExactlyTheReadStyle)
{
    ScriptGUIStyleValue font;
    font.font = -1200; // stored unchecked
    ScriptGUIStyleValue offset;
    offset.contentOffset[0] = 3.0f; // and the clip offset the constructor set is 0 again
    ScriptGUIStyleValue named;
    named.name = "salon";
    // A value of the wrong kind, such as 7 for a reference or "yes" for a bool, leaves the default
    // in place and logs nothing, and the fields around it are still read.
    const struct
    {
        const char* json;
        ScriptGUIStyleValue expected;
    } kCases[] = {
        {R"({"style":{}})", ScriptGUIStyleValue()},
        {R"({"style":{"m_Normal":{"m_TextColor":{"r":1}}}})", WithState0Text(1.0f, 0.0f, 0.0f, 1.0f)},
        {R"({"style":{"m_Normal":{"m_Background":{}}}})", ScriptGUIStyleValue()},
        {R"({"style":{"m_Normal":{"m_Background":7}}})", ScriptGUIStyleValue()},
        {R"({"style":{"m_Font":{"instanceID":-1200}}})", font},
        {R"({"style":{"m_ContentOffset":{"x":3}}})", offset},
        {R"({"style":{"m_Name":"salon","m_WordWrap":"yes"}})", named},
    };
    LogCapture log;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.json);
        ScriptingObject* read = ParseStyleJson(c.json);
        ASSERT_NE(read, nullptr);
        // The expected value passes through a managed style as well, so both sides are read back
        // from a record in the same way.
        EXPECT_EQ(Describe(FieldOf(read, "style")), Describe(NewStyle(c.expected)));
        EXPECT_TRUE(WrappersMade(FieldOf(read, "style"))) << "the style read got its state wrappers";
        EXPECT_EQ(FieldOf(read, "untouched"), nullptr) << "an absent null field stays null";
    }
    EXPECT_TRUE(log.GetEntries().empty()) << log.GetEntries()[0].message.c_str();
}

TEST(GUIStyleJson, AbsentFieldsStayAsTheyWereAndArraysTakeTheirElementCount)
{
    ScriptingObject* untouched = ParseStyleJson("{}");
    ASSERT_NE(untouched, nullptr);
    ScriptGUIStyleValue before;
    before.name = "before";
    before.fontSize = 30;
    // The clip offset survives here because no style is read; a style that is present in the JSON,
    // even an empty one, resets it to 0.
    before.clipOffset[0] = 5.0f;
    before.clipOffset[1] = 6.0f;
    EXPECT_EQ(Describe(FieldOf(untouched, "style")), Describe(NewStyle(before))) << "the constructor's style";
    EXPECT_FALSE(WrappersMade(FieldOf(untouched, "style"))) << "and no after-read call";
    EXPECT_EQ(scripting::GetManagedArrayLength(FieldOf(untouched, "styles")), 2u);

    // One field starts out null and the other starts as an array of two, so this covers creating a
    // style and replacing an array with a shorter one.
    ScriptingObject* present = ParseStyleJson(R"({"untouched":{"m_Name":"late"},"styles":[{}]})");
    ASSERT_NE(present, nullptr);
    ScriptGUIStyleValue late;
    late.name = "late";
    EXPECT_EQ(Describe(FieldOf(present, "untouched")), Describe(NewStyle(late))) << "a null field gets a new style";
    EXPECT_TRUE(WrappersMade(FieldOf(present, "untouched")));
    ScriptingObject* styles = FieldOf(present, "styles");
    ASSERT_EQ(scripting::GetManagedArrayLength(styles), 1u) << "a new array of the element count";
    // An empty JSON object as element still produces a default style, not a null reference.
    EXPECT_EQ(Describe(scripting::GetManagedArrayReference(styles, 0)), Describe(NewStyle(ScriptGUIStyleValue())));
    EXPECT_TRUE(WrappersMade(scripting::GetManagedArrayReference(styles, 0)));

    // Created only now, so that the count of one below covers this parse alone.
    LogCapture log;
    ScriptingObject* notArray = ParseStyleJson(R"({"styles":{}})");
    ASSERT_NE(notArray, nullptr);
    EXPECT_EQ(scripting::GetManagedArrayLength(FieldOf(notArray, "styles")), 0u) << "a non-array reads as none";
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_STREQ(log.GetEntries()[0].message.c_str(), "Unexpected node type.");
}

TEST(GUIStyleFieldRenames, ASkinStoredWithCustomStylesReadsThemIntoItsPrefixedField)
{
    // Both classes are called GUISkin but live in different namespaces, and they name the same
    // array customStyles and m_CustomStyles.
    ScriptingClass* old = FindManagedClass("ImmediateGUIProbe.dll", "VelmoGUIProbe.Old", "GUISkin");
    ScriptingClass* skinClass = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "GUISkin");
    ASSERT_NE(old, nullptr);
    ASSERT_NE(skinClass, nullptr);
    ScriptingObject* stored = scripting::NewManagedObject(old);
    ScriptGUIStyleValue value;
    value.name = "tooltip";
    ScriptingObject* styles = scripting::NewManagedArray(Hooks().styleClass(), 1);
    scripting::SetManagedArrayReference(styles, 0, NewStyle(value));
    FieldOf(stored, "customStyles") = styles;
    const std::vector<uint8_t> bytes = WriteScript(stored);
    // The tree carries the old field name, which is what lets the reader recognise the renamed
    // field.
    TypeTree tree(kMemTypeTree);
    BuildScriptTree(stored, old, tree);

    // The engine's skin, without its native object: only its fields are read.
    ScriptingObject* skin = scripting::NewManagedObject(skinClass);
    SafeReadScript(skin, bytes, tree);
    ScriptingObject* read = FieldOf(skin, "m_CustomStyles");
    ASSERT_EQ(scripting::GetManagedArrayLength(read), 1u);
    // The name "tooltip" has to arrive with the style, so a default element in an array of the
    // right length would not pass.
    EXPECT_EQ(Describe(scripting::GetManagedArrayReference(read, 0)), Describe(NewStyle(value)));
}
}
