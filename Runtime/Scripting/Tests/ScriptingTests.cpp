/*
 * Exercises the scripting layer against a live runtime, from string conversion and look-ups to
 * invocation, exceptions, handles, threads and heap walks. One global environment starts the
 * runtime, registers the native functions that the probe assembly calls and then publishes the
 * engine and probe images, so the tests depend on that order and share the resulting state. Small
 * helpers fetch probe classes and methods by name, and the expected values mirror what the probe
 * declares. Because the process is shared, some counters are reset or compared as differences.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Scripting/ScriptClassCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Scripting/ScriptingReferenceWalk.h"
#include "Runtime/Scripting/Utf16.h"

// Collector figures the runtime exports.
extern "C" int64_t mono_gc_get_heap_size(void);
extern "C" int mono_gc_collection_count(int generation);

namespace
{
using namespace scripting;

// Raised whenever a CountsDestruction dies. NativeRaiseArgument runs in more than one test, so a
// test that reads this counter resets it first.
int g_DestructorRuns = 0;
struct CountsDestruction
{
    ~CountsDestruction() { ++g_DestructorRuns; }
};

int NativeAdd(int a, int b) { return a + b; }
void NativeRaiseArgument(int length)
{
    // A local with a destructor: raising must not skip it.
    CountsDestruction guard;
    // The caller picks the message length, which lets one function serve both a text that fits the
    // exception message buffer and one that must be cut.
    core_string message(static_cast<size_t>(length), 'x');
    RaiseArgumentException("%s", message.c_str());
}
void NativeRaiseNullObject() { RaiseNullObjectException(nullptr); }
void NativeRequireNonNull() { RequireNonNullPointer(nullptr); }
void NativeRaiseEngine() { RaiseEngineException("salon %d closed", 3); }
void NativeRaiseArgumentNull() { RaiseArgumentNullException("comb"); }
// The two bodies return different numbers, so a result tells which registration was used.
int32_t NativeFirstBody() { return 1; }
int32_t NativeLaterBody() { return 2; }

// Mono starts once per process: every test of this binary shares it.
class ScriptingEnvironment : public ::testing::Environment
{
public:
    // The runtime has to be up before anything else. The native functions are registered before
    // any script can call them, and the images are published before the after-load callbacks look
    // classes up in them.
    void SetUp() override
    {
        const char* arguments[] = {""};
        ASSERT_TRUE(InitializeScriptRuntime("", VELMO_ENGINE_ASSEMBLY_DIR, 1, arguments));
        RegisterInternalCall("VelmoProbe.Probe::NativeAdd", reinterpret_cast<const void*>(&NativeAdd));
        RegisterInternalCall("VelmoProbe.Probe::NativeRaiseArgument", reinterpret_cast<const void*>(&NativeRaiseArgument));
        RegisterInternalCall("VelmoProbe.Probe::NativeRaiseNullObject", reinterpret_cast<const void*>(&NativeRaiseNullObject));
        RegisterInternalCall("VelmoProbe.Probe::NativeRequireNonNull", reinterpret_cast<const void*>(&NativeRequireNonNull));
        RegisterInternalCall("VelmoProbe.Probe::NativeRaiseEngine", reinterpret_cast<const void*>(&NativeRaiseEngine));
        RegisterInternalCall("VelmoProbe.Probe::NativeRaiseArgumentNull", reinterpret_cast<const void*>(&NativeRaiseArgumentNull));
        // The same name is registered twice on purpose. The later body is expected to win, which a
        // test checks from the script side and in the registry.
        RegisterInternalCall("VelmoProbe.Probe::NativeRegisteredTwice", reinterpret_cast<const void*>(&NativeFirstBody));
        RegisterInternalCall("VelmoProbe.Probe::NativeRegisteredTwice", reinterpret_cast<const void*>(&NativeLaterBody));
        dynamic_array<ScriptingImage*> images;
        // The position in this list is the index that GetAssemblyImageIndex reports, so the engine
        // gets 0 and the probe 1.
        images.push_back(OpenAssemblyImage(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll"));
        images.push_back(OpenAssemblyImage(SCRIPTING_PROBE_ASSEMBLY));
        // The list of loaded images may hold null entries, so a file that did not open has to be
        // caught here.
        ASSERT_NE(images[0], nullptr);
        ASSERT_NE(images[1], nullptr);
        SetLoadedScriptImages(images);
        // Follows the order of an assembly load: records from before are released, then looked up
        // in the new images.
        RunScriptingClassReleaseCallbacks();
        RunScriptingClassAfterLoadCallbacks();
    }
    // The runtime is left to the process exit: its clean-up waits two
    // seconds for threads to park, in every test process.
    void TearDown() override
    {
        // Records that point into the images are released before the images are withdrawn.
        RunScriptingClassReleaseCallbacks();
        SetLoadedScriptImages(dynamic_array<ScriptingImage*>());
    }
};
// The initialiser registers the environment during static initialisation, ahead of the test run.
// GoogleTest takes ownership of the object and deletes it.
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new ScriptingEnvironment);

// A missing class fails the test under its name, but EXPECT does not leave the function, so
// callers can still receive null and some check again.
ScriptingClass* ProbeClass(const char* name)
{
    ScriptingClass* klass = FindManagedClass("ScriptingProbe.dll", "VelmoProbe", name);
    EXPECT_NE(klass, nullptr) << name;
    return klass;
}

// A missing name logs an error, which would be counted by a LogCapture open at the time.
ScriptingMethod* ProbeMethod(const char* name)
{
    return FindManagedMethod("ScriptingProbe.dll", "VelmoProbe", "Probe", name);
}

// Calls a probe method and returns its string result. A negative argument means that no argument
// is passed, so negative numbers cannot be sent through this helper.
core_string CallString(const char* method, int argument = -1)
{
    ScriptingInvocation invocation(ProbeMethod(method));
    if (argument >= 0)
        invocation.arguments.AddInt(argument);
    return ManagedStringToString(invocation.Invoke());
}
}

TEST(ScriptingStrings, RoundTripKeepsCharactersOutsideTheBasicPlane)
{
    // The samples have characters of one to four UTF-8 bytes. The last one is U+10FFFF, the
    // highest code point there is.
    const char* const texts[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC 5", "hair \xF0\x9F\x92\x87 salon \xF0\x9F\x98\x80",
                                 "\xF4\x8F\xBF\xBF"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        ScriptingObject* string = NewManagedString(text);
        EXPECT_EQ(ManagedStringToString(string), core_string(text));
        // Through a script call as well: the runtime sees the same characters.
        ScriptingInvocation echo(ProbeMethod("Echo"));
        echo.arguments.AddString(text);
        EXPECT_EQ(ManagedStringToString(echo.Invoke()), core_string(text));
    }
    // U+1F487 is one surrogate pair (two UTF-16 units) on the script side.
    EXPECT_EQ(GetManagedStringLength(NewManagedString("\xF0\x9F\x92\x87")), 2);
}

// Back to UTF-8, texts up to 64 units convert in a local buffer and longer
// ones in a temporary block: three-byte characters (the widest per unit) and
// surrogate pairs on either side of that line come back whole.
TEST(ScriptingStrings, TextsAroundTheLocalBufferComeBackWhole)
{
    struct Case
    {
        const char* character;
        size_t unitsEach;
    };
    // The euro sign takes three bytes for one unit, the largest growth there is: 64 of them fill
    // 64 units but need 192 bytes. A surrogate pair needs only four bytes for its two units.
    const Case cases[] = {{"\xE2\x82\xAC", 1}, {"\xF0\x9F\x92\x87", 2}, {"a", 1}};
    for (const Case& c : cases)
        for (const size_t units : {size_t(62), size_t(63), size_t(64), size_t(65), size_t(66), size_t(130)})
        {
            core_string text;
            // Adds whole characters while they fit. With two units each and 63 wanted, n runs from
            // 0 to 60 and 31 characters give 62 units.
            for (size_t n = 0; n + c.unitsEach <= units; n += c.unitsEach)
                text += c.character;
            // A pair cannot fill an odd count, so one single-unit letter makes up the rest, as in
            // 62 + 1 = 63.
            if (units % c.unitsEach != 0)
                text += "z";
            SCOPED_TRACE(text.size());
            SCOPED_TRACE(units);
            ScriptingObject* string = NewManagedString(text.c_str());
            // The sizes under test count units, not bytes, so the test first makes sure that the
            // string has the length it set out to build.
            ASSERT_EQ(size_t(GetManagedStringLength(string)), units);
            EXPECT_EQ(ManagedStringToString(string), text);
            // The in-place form ends right after the text, on either side.
            const ManagedStringUTF8 converted(string);
            // The size shows that no extra bytes are counted, and the comparison through c_str
            // shows that the terminator follows the last byte directly.
            EXPECT_EQ(converted.size(), text.size());
            EXPECT_EQ(core_string(converted.c_str()), text);
        }
}

// Long texts take another road than short ones (counted, then decoded into the
// new string); ASCII runs of every length end right before multi-byte
// characters, so the eight-byte steps stop at every alignment.
TEST(ScriptingStrings, LongTextsConvertLikeShortOnes)
{
    core_string mixed;
    size_t expectedUnits = 0;
    const char* const tails[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x92\x87"};
    const size_t tailUnits[] = {1, 1, 2};
    // Each round appends a run of one letter and then a tail. Round 4 adds four letters e and, as
    // 4 % 3 = 1, the three-byte tail: seven bytes, but five units.
    for (int run = 0; run < 24; ++run)
    {
        mixed.append(size_t(run), char('a' + run));
        mixed += tails[run % 3];
        expectedUnits += size_t(run) + tailUnits[run % 3];
    }
    // The runs add up to 276 bytes and the tails to 72, so the text has 348 bytes and 308 units.
    // The check keeps the test from shrinking unnoticed to a short text.
    ASSERT_GT(mixed.size(), 256u);
    const core_string ascii(1000, 'x');
    // The cast gives both list elements the same type, as mixed is not const and ascii is; without
    // it the list's type could not be deduced.
    for (const core_string* text : {static_cast<const core_string*>(&mixed), &ascii})
    {
        ScriptingObject* string = NewManagedStringFromBytes(text->data(), text->size());
        EXPECT_EQ(ManagedStringToString(string), *text);
        EXPECT_EQ(size_t(GetManagedStringLength(string)), CountUTF16Units(text->data(), text->size()));
    }
    // The loop above compares with CountUTF16Units. This check uses the sum kept by hand, so an
    // error shared by the counter and the conversion would still show.
    EXPECT_EQ(size_t(GetManagedStringLength(NewManagedStringFromBytes(mixed.data(), mixed.size()))), expectedUnits);
    // A stray byte deep in a long text becomes one U+FFFD there.
    core_string damaged(300, 'y');
    damaged[290] = char(0xFF);
    ScriptingObject* string = NewManagedStringFromBytes(damaged.data(), damaged.size());
    // One unit replaces one byte, so the length stays 300: 290 letters, the replacement character
    // and 9 more letters.
    EXPECT_EQ(GetManagedStringLength(string), 300);
    EXPECT_EQ(ManagedStringToString(string), core_string(290, 'y') + "\xEF\xBF\xBD" + core_string(9, 'y'));
}

// ASCII texts are widened straight into the string, in blocks with a last
// block read again from the end: one byte of another kind anywhere, at every
// length around the block sizes, must still send the text through the
// decoder, and the widening must fill exactly the text's units.
TEST(ScriptingStrings, OneNonASCIIByteAnywhereIsDecoded)
{
    // Many of these lengths lie on or right beside 16, 64 and 128, where a final partial block
    // appears or vanishes.
    const size_t lengths[] = {1, 7, 8, 15, 16, 17, 31, 47, 63, 64, 65, 80, 127, 128, 129, 300};
    for (const size_t length : lengths)
    {
        core_string ascii;
        for (size_t i = 0; i < length; ++i)
            ascii += char('a' + i % 26);
        SCOPED_TRACE(length);
        EXPECT_TRUE(IsASCIIText(ascii.data(), ascii.size()));
        // One unit more than the text needs, filled with a value that ASCII cannot produce. If the
        // last one has changed afterwards, the widening wrote past the end of the text.
        std::vector<uint16_t> units(length + 1, 0xBEEF);
        WidenASCIIText(ascii.data(), length, units.data());
        for (size_t i = 0; i < length; ++i)
            ASSERT_EQ(units[i], uint16_t(ascii[i])) << i;
        EXPECT_EQ(units[length], 0xBEEF);
        EXPECT_EQ(ManagedStringToString(NewManagedStringFromBytes(ascii.data(), length)), ascii);

        // Tries the first byte, the middle, the start of the last sixteen bytes and the last byte.
        // For length 17 these are 0, 8, 1 and 16; for lengths up to 16 the third falls back to 0.
        for (const size_t at : {size_t(0), length / 2, length > 16 ? length - 16 : 0, length - 1})
        {
            SCOPED_TRACE(at);
            core_string damaged = ascii;
            // The byte 0xFF occurs nowhere in UTF-8, so the text is neither ASCII nor well formed,
            // and that one byte must turn into one U+FFFD while its neighbours stay as they are.
            damaged[at] = char(0xFF);
            EXPECT_FALSE(IsASCIIText(damaged.data(), damaged.size()));
            ScriptingObject* string = NewManagedStringFromBytes(damaged.data(), damaged.size());
            EXPECT_EQ(ManagedStringToString(string), ascii.substr(0, at) + "\xEF\xBF\xBD" + ascii.substr(at + 1));
        }
    }
    // A null pointer is accepted along with a length of zero, and an empty text counts as ASCII.
    EXPECT_TRUE(IsASCIIText(nullptr, 0));
    EXPECT_EQ(GetManagedStringLength(NewManagedStringFromBytes("", 0)), 0);
}

TEST(ScriptingStrings, NullReadsAsEmptyAndUnpairedSurrogatesAreKept)
{
    EXPECT_EQ(ManagedStringToString(nullptr), core_string());
    EXPECT_EQ(ManagedStringToString(CallString("Null").empty() ? nullptr : nullptr), core_string());
    // A null argument reads like an empty string, yet IsNull still tells the two apart.
    ManagedStringArg argument = {nullptr};
    EXPECT_TRUE(argument.IsNull());
    EXPECT_EQ(argument.Length(), 0);
    EXPECT_EQ(argument.ToString(), core_string());
    const ManagedStringUTF8 none(nullptr);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_STREQ(none.c_str(), "");

    // A lone high surrogate is encoded alone in three bytes.
    const uint16_t lone[] = {'a', 0xD83D, 'b'};
    char out[16];
    const size_t bytes = ConvertUTF16ToUTF8(lone, 3, out);
    // D83D encoded by itself gives the bytes ED A0 BD, so the result is five bytes long. The
    // literal is split before the b because b is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_EQ(core_string(out, bytes), core_string("a\xED\xA0\xBD" "b"));
    // Bytes that are not UTF-8 become U+FFFD, one per byte.
    uint16_t units[8];
    // The literal is split here for the same reason, as a is a hex digit too. Two bytes go in and
    // two units come out, one for the bad byte and one for the letter.
    EXPECT_EQ(ConvertUTF8ToUTF16("\xFF" "a", 2, units), 2u);
    EXPECT_EQ(units[0], 0xFFFD);
    EXPECT_EQ(units[1], 'a');
}

TEST(ScriptingMethods, InheritedUpdateIsFoundUnlessThisClassOnly)
{
    ScriptingClass* derived = ProbeClass("DerivedBehaviour");
    ScriptingMethod* update = GetMethodByName(derived, "Update", -1);
    ASSERT_NE(update, nullptr);
    // The search starts at the derived class but returns the method of the class that declares it.
    EXPECT_STREQ(GetClassName(GetMethodClass(update)), "BaseBehaviour");
    // Update belongs to the base class, so a search confined to the derived class misses it. It is
    // also an instance method, so the search for static ones misses it too.
    EXPECT_EQ(FindMethodWithFlags(derived, "Update", -1, kSearchThisClassOnly), nullptr);
    EXPECT_EQ(FindMethodWithFlags(derived, "Update", -1, kSearchStaticOnly), nullptr);
    EXPECT_NE(FindMethodWithFlags(derived, "StaticOnly", -1, kSearchStaticOnly), nullptr);
    EXPECT_EQ(FindMethodWithFlags(derived, "StaticOnly", -1, kSearchInstanceOnly), nullptr);
    EXPECT_EQ(GetMethodByName(derived, "update", -1), nullptr) << "names compare case-sensitively";
}

TEST(ScriptingMethods, ArgumentCountPicksTheOverload)
{
    ScriptingClass* overloads = ProbeClass("Overloads");
    struct Case { int count; int expected; };
    // A count of -1 accepts any overload, and the probe's one-argument Pick is the one expected
    // back.
    const Case cases[] = {{1, 1}, {0, 0}, {2, 2}, {-1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        ScriptingMethod* method = GetMethodByName(overloads, "Pick", c.count);
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(GetMethodParameterCount(method), c.expected);
    }
    EXPECT_EQ(GetMethodByName(overloads, "Pick", 3), nullptr);
    // With the same open count of -1, the flag alone moves the choice from the one-argument
    // overload to the one without parameters.
    EXPECT_NE(FindMethodWithFlags(overloads, "Pick", -1, kSearchNoParameters), nullptr);
    EXPECT_EQ(GetMethodParameterCount(FindMethodWithFlags(overloads, "Pick", -1, kSearchNoParameters)), 0);
    EXPECT_EQ(GetMethodByName(overloads, "Generic", -1), nullptr) << "an open generic method is skipped";
}

TEST(ScriptingClasses, ArrayElementSizes)
{
    struct Case { ScriptingClass* klass; int size; const char* what; };
    ScriptingImage* core = GetCoreLibraryImage();
    ScriptingClass* wrapperOfInt = nullptr;
    // Enums take the size of their underlying integer and structs that of their fields, here 3 * 4
    // = 12. Strings and other classes are held as 8-byte references, whatever the size of the
    // object, and void takes nothing.
    const Case cases[] = {
        {ProbeClass("SmallEnum"), 2, "Int16 enum"},
        {ProbeClass("WideEnum"), 8, "Int64 enum"},
        {ProbeClass("ThreeFloats"), 12, "three floats"},
        {FindClassInImage(core, "System", "Boolean"), 1, "bool"},
        {FindClassInImage(core, "System", "Char"), 2, "char"},
        {FindClassInImage(core, "System", "Single"), 4, "float"},
        {FindClassInImage(core, "System", "Double"), 8, "double"},
        {FindClassInImage(core, "System", "String"), 8, "string"},
        {FindClassInImage(core, "System", "Void"), 0, "void"},
        {ProbeClass("Overloads"), 8, "class"},
    };
    (void)wrapperOfInt;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.klass, nullptr);
        EXPECT_EQ(GetArrayElementSize(c.klass), c.size);
    }
    EXPECT_EQ(GetManagedArrayLength(nullptr), 0u);
    ScriptingObject* array = NewManagedArray(ProbeClass("ThreeFloats"), 3);
    EXPECT_EQ(GetManagedArrayLength(array), 3u);
    // The size asked from the array class has to agree with the 12 bytes given for the element
    // class above.
    EXPECT_EQ(GetArrayClassElementSize(GetObjectClass(array)), 12);
    EXPECT_TRUE(ClassIsEnum(ProbeClass("SmallEnum")));
    EXPECT_TRUE(ClassIsValueType(ProbeClass("ThreeFloats")));
    // The runtime's name of a generic class ends in a backtick and the number of its type
    // parameters, so the look-up needs that form.
    EXPECT_TRUE(ClassIsGenericDefinition(ProbeClass("Wrapper`1")));
    EXPECT_FALSE(ClassIsGenericDefinition(ProbeClass("ThreeFloats")));
}

// Leaves arrays like the next one as garbage, filled with non-zero bytes or
// references, so the runtime may hand their memory back.
[[gnu::noinline]] static void LeaveDirtyArrays(ScriptingClass* element, size_t length)
{
    // The function is kept out of line so that its array pointers do not linger in the caller's
    // frame, where a collector that scans the stack conservatively could take them for live
    // references and keep the garbage.
    const size_t elementSize = size_t(GetArrayElementSize(element));
    for (int i = 0; i < 4 && length > 0; ++i)
    {
        ScriptingObject* array = NewManagedArray(element, length);
        ASSERT_NE(array, nullptr);
        // Values can be overwritten with any bytes. References must lead to real objects, since
        // the collector may follow them, so those arrays are filled with strings.
        if (ClassIsValueType(element))
            std::memset(ManagedArrayElementAddress(array, 0, elementSize), 0xA5, length * elementSize);
        else
            for (size_t e = 0; e < length; ++e)
                SetManagedArrayReference(array, e, NewManagedString("x"));
    }
    CollectScriptGarbage(GetMaxScriptGCGeneration());
}

// An array made from its array class is that class, as long as asked and
// cleared; the element kinds take different paths in the runtime
// (pointer-free or traced).
TEST(ScriptingClasses, ArraysFromTheirArrayClassAreClearedAndOfThatClass)
{
    struct Case { ScriptingClass* element; size_t length; const char* what; };
    ScriptingImage* core = GetCoreLibraryImage();
    const Case cases[] = {
        {ProbeClass("ThreeFloats"), 10000, "three floats"},
        {FindClassInImage(core, "System", "Int32"), 7, "int"},
        {FindClassInImage(core, "System", "String"), 33, "string"},
        {FindClassInImage(core, "System", "Byte"), 0, "empty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.element, nullptr);
        ScriptingClass* arrayClass = GetArrayClass(c.element, 1);
        ASSERT_NE(arrayClass, nullptr);
        // Ordinary creation from the element class must give the very array class that the rest of
        // the test builds from.
        EXPECT_EQ(GetObjectClass(NewManagedArray(c.element, 1)), arrayClass);
        const size_t elementSize = size_t(GetArrayElementSize(c.element));
        // Missing clearing shows only when a new array lands on used memory, which no single
        // attempt guarantees, so each case is tried three times.
        for (int round = 0; round < 3; ++round)
        {
            LeaveDirtyArrays(c.element, c.length);
            ScriptingObject* array = NewManagedArrayOfClass(arrayClass, c.length);
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(GetObjectClass(array), arrayClass);
            ASSERT_EQ(GetManagedArrayLength(array), c.length);
            const unsigned char* bytes = static_cast<const unsigned char*>(ManagedArrayElementAddress(array, 0, elementSize));
            // Counting first gives one result per array instead of one check per byte; the largest
            // case has 10000 * 12 = 120000 bytes. For the empty array the loop does not run.
            size_t nonZero = 0;
            for (size_t i = 0; i < c.length * elementSize; ++i)
                nonZero += bytes[i] != 0;
            EXPECT_EQ(nonZero, 0u);
        }
    }
}

// A class counts as its own subclass and an interface does not, as the
// runtime answers; parents and implemented interfaces count, others not.
TEST(ScriptingClasses, SubclassAnswers)
{
    ScriptingImage* core = GetCoreLibraryImage();
    ScriptingClass* object = FindClassInImage(core, "System", "Object");
    ScriptingClass* text = FindClassInImage(core, "System", "String");
    ScriptingClass* number = FindClassInImage(core, "System", "Int32");
    ScriptingClass* comparable = FindClassInImage(core, "System", "IComparable");
    ScriptingClass* cloneable = FindClassInImage(core, "System", "ICloneable");
    struct Case
    {
        ScriptingClass* klass;
        ScriptingClass* other;
        bool expected;
        const char* what;
    };
    const Case cases[] = {
        {text, text, true, "a class and itself"},
        {number, number, true, "a value type and itself"},
        {comparable, comparable, false, "an interface and itself"},
        {text, object, true, "a class and its parent"},
        {object, text, false, "a parent and its subclass"},
        {text, comparable, true, "a class and an interface it implements"},
        {number, cloneable, false, "a class and an interface it does not implement"},
        {text, number, false, "unrelated classes"},
        {nullptr, text, false, "no class"},
        {text, nullptr, false, "no other class"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassIsSubclassOf(c.klass, c.other), c.expected);
    }
}

TEST(ScriptingClasses, CoreLibraryWinsANameClash)
{
    // The assembly name does not steer the search. The core library is asked first, so
    // System.Random comes from there even though the probe is named.
    ScriptingClass* random = FindClassInLoadedAssemblies("ScriptingProbe.dll", "System", "Random");
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(GetClassImage(random), GetCoreLibraryImage());
    // The core library is not in the list of loaded images, hence -1. The probe was added second,
    // hence index 1.
    EXPECT_EQ(GetAssemblyImageIndex(GetCoreLibraryImage()), -1);
    EXPECT_EQ(GetAssemblyImageIndex(GetClassImage(ProbeClass("Overloads"))), 1);
}

TEST(ScriptingLookup, MissingClassesAndMethodsLogTheirMessages)
{
    LogCapture log;
    EXPECT_EQ(RequireManagedClass("VelmoEngine.dll", "VelmoEngine", "Hairdryer"), nullptr);
    EXPECT_EQ(FindManagedMethod("VelmoEngine.dll", "VelmoEngine", "Object", "Blowdry"), nullptr);
    EXPECT_EQ(FindManagedClass("VelmoEngine.dll", "VelmoEngine", "Hairdryer"), nullptr);
    EXPECT_EQ(TryFindManagedMethod("VelmoEngine.dll", "VelmoEngine", "Hairdryer", "Blowdry"), nullptr);
    // Only RequireManagedClass and FindManagedMethod report what they miss. The two silent
    // look-ups after them add nothing, so four failed calls leave two entries.
    ASSERT_EQ(log.GetCount(), 2u);
    EXPECT_EQ(log.CountMessage("Unable to find type [VelmoEngine.dll]VelmoEngine.Hairdryer"), 1u);
    EXPECT_EQ(log.CountMessage("Unable to find method Blowdry in [VelmoEngine.dll]VelmoEngine.Object"), 1u);
    EXPECT_EQ(log.GetEntries()[0].logType, kLogTypeError);
}

// A value type's fields as the engine would lay them out in its own record.
TEST(ScriptingLookup, FieldPlacementsAreCheckedAgainstTheScriptLayout)
{
    ScriptingClass* threeFloats = ProbeClass("ThreeFloats");
    ASSERT_NE(threeFloats, nullptr);
    struct Case
    {
        const char* what;
        ScriptFieldPlacement fields[3];
        bool matches;
        const char* message;
    };
    // The script struct holds three four-byte floats, so c lies at byte 8 and a record that claims
    // byte 4 for it does not match. A field the script lacks is reported in the same words, with
    // the offset the engine expected.
    const Case cases[] = {
        {"engine order", {{"a", 0}, {"b", 4}, {"c", 8}}, true, nullptr},
        {"c one float early", {{"a", 0}, {"b", 4}, {"c", 4}}, false,
         "Floats: the script field c does not lie at byte 4 of the engine's record"},
        {"a field the script lacks", {{"a", 0}, {"d", 4}, {"c", 8}}, false,
         "Floats: the script field d does not lie at byte 4 of the engine's record"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(ScriptFieldsLieAt(threeFloats, c.fields, 3, "Floats", "record"), c.matches);
        if (c.message == nullptr)
            EXPECT_EQ(log.GetCount(), 0u);
        else
        {
            EXPECT_EQ(log.GetCount(), 1u) << "only the first misplaced field is reported";
            EXPECT_EQ(log.CountMessage(c.message), 1u);
        }
    }
}

namespace
{
// Counts the fills over the whole process. The test below compares it with exact values, so no
// other code may use this record's cache.
int g_ProbeClassFills = 0;
struct ProbeClassRecord
{
    ScriptingClass* chair;
    ScriptingClass* firstFillOnly;
};
void FillProbeClassRecord(ProbeClassRecord& record)
{
    ++g_ProbeClassFills;
    record.chair = FindManagedClass("ScriptingProbe.dll", "VelmoProbe", "Chair");
    // Written by the first fill alone. If the entry still had a value after the second fill, the
    // record would not have been cleared in between.
    if (g_ProbeClassFills == 1)
        record.firstFillOnly = record.chair;
}
} // namespace

// Looked up once, then again after each assembly load, with nothing kept from
// the earlier fill; after a release the next request looks up afresh.
TEST(ScriptClassCache, LooksUpOnceAndAgainAfterEveryLoad)
{
    using Cache = ScriptClassCache<ProbeClassRecord, &FillProbeClassRecord>;
    const ProbeClassRecord* first = Cache::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->chair, ProbeClass("Chair"));
    EXPECT_EQ(first->firstFillOnly, first->chair);
    // The same address and an unchanged count show that the second request was served from the
    // stored record.
    EXPECT_EQ(Cache::Get(), first);
    EXPECT_EQ(g_ProbeClassFills, 1);

    // The first request has tied the cache to the after-load callbacks, so this run refills the
    // record before anyone asks for it.
    RunScriptingClassAfterLoadCallbacks();
    EXPECT_EQ(g_ProbeClassFills, 2);
    const ProbeClassRecord* reloaded = Cache::Get();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->chair, ProbeClass("Chair"));
    EXPECT_EQ(reloaded->firstFillOnly, nullptr) << "an entry the fill leaves out starts empty";

    // A release drops the record without filling it again. The count stays at 2 until the next
    // Get, which makes the third fill, and the Get after that reuses it.
    RunScriptingClassReleaseCallbacks();
    EXPECT_EQ(g_ProbeClassFills, 2);
    ASSERT_NE(Cache::Get(), nullptr);
    EXPECT_EQ(g_ProbeClassFills, 3);
    EXPECT_EQ(Cache::Get()->chair, ProbeClass("Chair"));
    EXPECT_EQ(g_ProbeClassFills, 3);
}

TEST(ScriptingInvocation, ThrowingMethodReturnsNullAndLogsOnceWithContext)
{
    LogCapture log;
    ScriptingInvocation invocation(ProbeMethod("Throw"));
    invocation.objectInstanceIDContextForException = -42;
    EXPECT_EQ(invocation.Invoke(), nullptr);
    // The exception stays on the invocation, which is how a caller tells a failed call from a
    // method that returned null.
    EXPECT_NE(invocation.exception, nullptr);
    // A failed call gives 0 as its int result. It runs the method a second time and logs again, so
    // the two calls together account for the two entries expected below.
    EXPECT_EQ(invocation.InvokeInt(), 0);
    ASSERT_EQ(log.GetCount(), 2u);
    const LogCapture::Entry entry = log.GetEntries()[0];
    EXPECT_EQ(entry.message, core_string("InvalidOperationException: probe failure"));
    EXPECT_EQ(entry.logType, kLogTypeException);
    EXPECT_EQ(entry.mode, 0x20104);
    EXPECT_EQ(entry.instanceID, -42);
    // The trace is only searched for the probe's class, as its full text depends on the runtime.
    EXPECT_NE(entry.stackTrace.find("VelmoProbe.Probe"), core_string::npos) << entry.stackTrace.c_str();

    // Logging switched off: stored, not logged.
    log.Clear();
    ScriptingInvocation quiet(ProbeMethod("Throw"));
    quiet.logException = false;
    EXPECT_EQ(quiet.Invoke(), nullptr);
    EXPECT_NE(quiet.exception, nullptr);
    EXPECT_EQ(log.GetCount(), 0u);
}

TEST(ScriptingInvocation, PrefixGoesRightBeforeTheMessage)
{
    ScriptingInvocation invocation(ProbeMethod("Throw"));
    invocation.logException = false;
    invocation.Invoke();
    // The capture opens after the call, so the single entry can come only from the explicit
    // LogManagedException.
    LogCapture log;
    LogManagedException(invocation.exception, 7, "Hair: ");
    ASSERT_EQ(log.GetCount(), 1u);
    EXPECT_EQ(log.GetEntries()[0].message, core_string("Hair: InvalidOperationException: probe failure"));
}

TEST(ScriptingInvocation, ArgumentsAndTypedResults)
{
    ScriptingInvocation describe(ProbeMethod("DescribeFlag"));
    describe.arguments.AddBoolean(true);
    describe.arguments.AddString("comb");
    // The boolean travels as a pointer to its slot, the string as itself.
    EXPECT_EQ(describe.arguments.arguments[0], static_cast<void*>(&describe.arguments.values[0]));
    EXPECT_EQ(describe.arguments.types[1], ScriptingArguments::kString);
    EXPECT_EQ(ManagedStringToString(describe.Invoke()), core_string("yes:comb"));

    ScriptingInvocation takeOne(ProbeMethod("TakeOne"));
    // One argument too many: Check refuses, InvokeChecked then returns null instead of calling,
    // and TrimArguments drops the surplus 99 so that the call goes through with 41.
    takeOne.arguments.AddInt(41);
    takeOne.arguments.AddInt(99);
    EXPECT_FALSE(takeOne.Check());
    EXPECT_EQ(takeOne.InvokeChecked(), nullptr);
    takeOne.TrimArguments();
    EXPECT_TRUE(takeOne.Check());
    EXPECT_EQ(takeOne.InvokeInt(), 42);

    ScriptingInvocation positive(ProbeMethod("IsPositive"));
    positive.arguments.AddInt(3);
    EXPECT_TRUE(positive.InvokeBoolean());
    // An invocation can be used again once its arguments are cleared. Without this step -3 would
    // be added as a second argument, after the 3.
    positive.arguments.Clear();
    positive.arguments.AddInt(-3);
    EXPECT_FALSE(positive.InvokeBoolean());

    ScriptingInvocation run(ProbeMethod("Run"));
    EXPECT_EQ(run.InvokeInt(), 421);
}

TEST(ScriptingExceptions, RaisedFromNativeCodeReachTheScript)
{
    struct Case { const char* method; int argument; const char* expected; };
    // The buffer also has to hold the terminating zero, so a message of 6000 characters is
    // expected back cut to the buffer size minus one.
    const core_string cut(kScriptExceptionMessageBufferSize - 1, 'x');
    const core_string full(100, 'x');
    // The table below keeps pointers obtained from c_str, so these texts need named variables that
    // outlive the loop.
    const core_string cutExpected = "System.ArgumentException|" + cut;
    const core_string fullExpected = "System.ArgumentException|" + full;
    // The probe answers with the exception's type, a bar and its message. An argument of -1 makes
    // CallString pass none.
    const Case cases[] = {
        {"CatchArgument", 6000, cutExpected.c_str()},
        {"CatchArgument", 100, fullExpected.c_str()},
        {"CatchNullObject", -1, "System.NullReferenceException|"},
        {"CatchRequireNonNull", -1, "System.NullReferenceException|(null)"},
        {"CatchEngine", -1, "VelmoEngine.VelmoException|salon 3 closed"},
        {"CatchArgumentNull", -1, "System.ArgumentNullException|comb"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(CallString(c.method, c.argument), core_string(c.expected));
    }
}

TEST(InternalCallRegistry, ResolvesByWholeSignatureThenByName)
{
    // Registered once under the bare name and once for one exact signature, so that the two can be
    // told apart by the body that comes back.
    RegisterInternalCall("VelmoProbe.Registry::Both", reinterpret_cast<const void*>(&NativeFirstBody));
    RegisterInternalCall("VelmoProbe.Registry::Both(System.Int32)", reinterpret_cast<const void*>(&NativeLaterBody));
    struct Case { const char* signature; const void* expected; };
    // A full signature that is registered wins. Otherwise the part before the parenthesis decides,
    // so the String form falls back to the body registered under the bare name. A name without any
    // registration gives null.
    const Case cases[] = {
        {"VelmoProbe.Registry::Both(System.Int32)", reinterpret_cast<const void*>(&NativeLaterBody)},
        {"VelmoProbe.Registry::Both(System.String)", reinterpret_cast<const void*>(&NativeFirstBody)},
        {"VelmoProbe.Registry::Both()", reinterpret_cast<const void*>(&NativeFirstBody)},
        {"VelmoProbe.Registry::Both", reinterpret_cast<const void*>(&NativeFirstBody)},
        {"VelmoProbe.Registry::Other()", nullptr},
        {"VelmoProbe.Registry::Other", nullptr},
        {"VelmoProbe.Probe::NativeRegisteredTwice()", reinterpret_cast<const void*>(&NativeLaterBody)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.signature);
        EXPECT_EQ(ResolveInternalCall(c.signature), c.expected);
    }
}

// The later registration serves the script; a member without one raises an
// error naming it instead of calling through nothing.
TEST(InternalCallRegistry, ScriptCallsReachTheLaterBodyAndMissingOnesRaise)
{
    // The number in the answer is the return value of NativeLaterBody, so the script was bound to
    // the second registration.
    EXPECT_EQ(CallString("CatchRegisteredTwice", -1), core_string("answer 2"));
    EXPECT_TRUE(IsMissingInternalCallBody(ResolveInternalCall("VelmoProbe.Probe::NativeNeverRegistered()")));
    EXPECT_FALSE(IsMissingInternalCallBody(ResolveInternalCall("VelmoProbe.Probe::NativeRegisteredTwice()")));
    // The probe catches the exception and returns its type and message, so the failed call comes
    // back here as ordinary text.
    const core_string missing = CallString("CatchMissing", -1);
    EXPECT_NE(missing.find("NativeNeverRegistered"), core_string::npos) << missing.c_str();
    EXPECT_EQ(missing, core_string("System.MissingMethodException|No native body is registered for the internal call VelmoProbe.Probe::NativeNeverRegistered"));
}

TEST(ScriptingExceptions, RaisingDoesNotSkipDestructors)
{
    // Other tests raise through the same native function, so the count starts afresh here.
    g_DestructorRuns = 0;
    // The type name has 24 characters and the bar makes 25, which leaves the ten-letter message
    // out of the comparison.
    EXPECT_EQ(CallString("CatchArgument", 10).substr(0, 25), core_string("System.ArgumentException|"));
    // One run means that the local was destroyed exactly once, neither skipped nor destroyed
    // twice.
    EXPECT_EQ(g_DestructorRuns, 1);
}

TEST(ScriptingGCHandles, PinnedHandleKeepsItsTarget)
{
    // Other code in the process may hold handles of its own, so the count is compared as a
    // difference.
    const int before = GetLiveGCHandleCount();
    ScriptingObject* object = NewManagedObject(ProbeClass("Overloads"));
    ASSERT_NE(object, nullptr);
    const ScriptingGCHandle handle = NewGCHandle(object);
    EXPECT_EQ(GetLiveGCHandleCount(), before + 1);
    CollectScriptGarbage(GetMaxScriptGCGeneration());
    // A pinned target stays where it is, so the address from before the collection can be compared
    // directly.
    EXPECT_EQ(GetGCHandleTarget(handle), object);
    FreeGCHandle(handle);
    EXPECT_EQ(GetLiveGCHandleCount(), before);
    EXPECT_EQ(GetGCHandleTarget(0), nullptr);
}

// Fifty mesh-sized arrays (6 MB) must not set off a collection every few
// arrays, as they did with the collector's tiny default heap (24 times).
TEST(ScriptingGCHandles, LargeArraysDoNotForceCollections)
{
    // 32 shifted left by 20 bits is 33554432 bytes, or 32 MB.
    EXPECT_GE(mono_gc_get_heap_size(), int64_t(32) << 20);
    // Collecting first gives an even start, so garbage from earlier tests weighs less on the
    // collections counted below.
    CollectScriptGarbage(GetMaxScriptGCGeneration());
    const int collections = mono_gc_collection_count(0);
    ScriptingClass* floats = FindClassInImage(GetCoreLibraryImage(), "System", "Single");
    ASSERT_NE(floats, nullptr);
    // Each array holds 30000 floats of 4 bytes, 120000 bytes, and fifty of them make 6000000. None
    // is kept, so all are garbage at once.
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(NewManagedArray(floats, 30000), nullptr);
    // Two collections are tolerated, as when the collector runs is its own affair; a collection
    // every few arrays would go well beyond that.
    EXPECT_LE(mono_gc_collection_count(0), collections + 2);
}

TEST(ScriptingObjects, ConstructorsRunOnRequestAndTheirExceptionsAreLogged)
{
    ScriptingObject* chair = NewManagedObject(ProbeClass("Chair"));
    ASSERT_NE(chair, nullptr);
    ScriptingField* height = GetFieldByName(ProbeClass("Chair"), "height");
    ASSERT_NE(height, nullptr);
    // The field offset counts from the start of the object, header included, so it is added to the
    // object pointer itself.
    int32_t* value = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(chair) + GetFieldOffset(height));
    EXPECT_EQ(*value, 0) << "no constructor has run yet";
    ScriptingObject* exception = nullptr;
    RunDefaultConstructorCatching(chair, &exception);
    // The field holds 3 only after the constructor has run. Together with the 0 seen before, this
    // shows that creating an object and constructing it are separate steps.
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(*value, 3);

    LogCapture log;
    // A null object is passed over and leaves no log entry.
    CallDefaultConstructorLogged(nullptr);
    EXPECT_EQ(log.GetCount(), 0u);
    CallDefaultConstructorLogged(NewManagedObject(ProbeClass("ThrowingConstructor")));
    ASSERT_EQ(log.GetCount(), 1u);
    EXPECT_EQ(log.GetEntries()[0].message, core_string("InvalidOperationException: no chair"));
    // No engine object is tied to this call, so the entry carries instance ID 0.
    EXPECT_EQ(log.GetEntries()[0].instanceID, 0);
}

TEST(ScriptingFields, SerializationHelpers)
{
    ScriptingClass* fields = ProbeClass("Fields");
    ScriptingClass* obsolete = FindClassInImage(GetCoreLibraryImage(), "System", "ObsoleteAttribute");
    ASSERT_NE(obsolete, nullptr);
    EXPECT_TRUE(ClassHasAttribute(fields, obsolete));
    EXPECT_FALSE(ClassHasAttribute(ProbeClass("Chair"), obsolete));
    EXPECT_TRUE(MethodHasAttribute(GetMethodByName(fields, "Old", 0), obsolete));
    EXPECT_FALSE(MethodHasAttribute(GetMethodByName(fields, "Hidden", 0), obsolete));

    ScriptingField* small = GetFieldByName(fields, "small");
    ScriptingField* hidden = GetFieldByName(fields, "hidden");
    ScriptingField* list = GetFieldByName(fields, "list");
    ASSERT_TRUE(small != nullptr && hidden != nullptr && list != nullptr);
    // The access test works on the field's flags, not on the field, so they are fetched first.
    EXPECT_TRUE(IsPublicFieldAccess(GetFieldFlags(small)));
    EXPECT_FALSE(IsPublicFieldAccess(GetFieldFlags(hidden)));
    EXPECT_TRUE(FieldHasAttribute(hidden, obsolete));
    EXPECT_FALSE(FieldHasAttribute(small, obsolete));
    // Offsets count from the start of the object, so no instance field can lie inside the 16-byte
    // header.
    EXPECT_GE(GetFieldOffset(small), kScriptObjectHeaderSize);

    // A field leads to its type and the type to its class, here the closed list class with its
    // element type filled in.
    ScriptingClass* listClass = GetClassFromType(GetFieldType(list));
    EXPECT_TRUE(IsGenericListClass(listClass));
    EXPECT_TRUE(ClassIsGenericInstance(listClass));
    EXPECT_FALSE(IsGenericListClass(fields));
    ScriptingField* items = GetListItemsField(listClass);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(GetTypeKind(GetFieldType(items)), 0x1D) << "the backing store is a one-dimensional array";
    // For an array type the element's class comes back, so the backing store of a list of int
    // leads to Int32.
    EXPECT_EQ(GetClassOrElementClassFromType(GetFieldType(items)), FindClassInImage(GetCoreLibraryImage(), "System", "Int32"));

    dynamic_array<ScriptingField*> declared;
    GetClassFields(fields, declared);
    EXPECT_EQ(declared.size(), 3u);
}

TEST(ScriptingThreads, OtherThreadsAttachBeforeCallingScripts)
{
    EXPECT_NE(GetCurrentScriptThread(), nullptr) << "the main thread is attached at start-up";
    // A pointer value that is neither null nor a real thread, so the null expected at the end
    // proves that the worker wrote it.
    ScriptingThread* before = reinterpret_cast<ScriptingThread*>(1);
    ScriptingThread* attached = nullptr;
    ScriptingThread* current = nullptr;
    ScriptingThread* after = reinterpret_cast<ScriptingThread*>(1);
    int result = 0;
    // The worker only records what it sees. The checks wait until after the join, when its writes
    // are visible to the main thread.
    std::thread worker([&] {
        before = GetCurrentScriptThread();
        attached = AttachScriptThread(GetScriptDomain());
        current = GetCurrentScriptThread();
        ScriptingInvocation run(ProbeMethod("Run"));
        result = run.InvokeInt();
        // Detaching comes after the last script call, since a thread may run scripts only while it
        // is attached.
        DetachScriptThread(attached);
        after = GetCurrentScriptThread();
    });
    worker.join();
    EXPECT_EQ(before, nullptr);
    EXPECT_NE(attached, nullptr);
    EXPECT_EQ(current, attached);
    EXPECT_EQ(result, 421);
    EXPECT_EQ(after, nullptr);
}

namespace
{
// The tags of the Tagged objects a walk reports, sorted.
struct TagCollector
{
    // The look-up runs when a collector is constructed, so one can be made only while the runtime
    // is up and the probe is loaded.
    ScriptingField* tagField = GetFieldByName(ProbeClass("Tagged"), "tag");
    std::vector<std::string> tags;

    // A static member fits the walker's plain function pointer, and the collector itself travels
    // through the user data.
    static void Found(ScriptingObject* object, void* self)
    {
        TagCollector& collector = *static_cast<TagCollector*>(self);
        // Reads the string reference straight from the object's memory, at the offset of the tag
        // field.
        ScriptingObject* tag = *reinterpret_cast<ScriptingObject**>(reinterpret_cast<char*>(object) +
                                                                     GetFieldOffset(collector.tagField));
        collector.tags.push_back(ManagedStringToString(tag).c_str());
    }
    // The order in which objects are reported follows the walker's stack, so the tags are sorted
    // in place before they are compared.
    std::vector<std::string> Sorted()
    {
        std::sort(tags.begin(), tags.end());
        return tags;
    }
};
}

// Every kind of reference is followed (fields, arrays, structs in arrays and
// nested in fields, generic collections), cycles end, strings and
// unreached objects are not reported, each object is reported once.
TEST(ScriptingReferenceWalk, ReachesEveryKindOfReferenceOnce)
{
    TagCollector collector;
    ASSERT_NE(collector.tagField, nullptr);
    ScriptingObject* root = ScriptingInvocation("ScriptingProbe.dll", "VelmoProbe", "WalkRoots", "Build").Invoke();
    ASSERT_NE(root, nullptr);
    ScriptingReferenceWalk walk(ProbeClass("Tagged"), &TagCollector::Found, &collector);
    walk.WalkFrom(root);
    EXPECT_EQ(collector.Sorted(), (std::vector<std::string>{"array element", "chained", "generic list", "nested struct",
                                                             "struct in array"}));
    // The walker remembers what it has visited, so the root is not queued a second time, and a
    // null start queues nothing.
    walk.WalkFrom(root);
    walk.WalkFrom(nullptr);
    EXPECT_EQ(collector.tags.size(), 5u) << "seen objects are not walked again";
}

// Static reference fields and static structs of the image's classes are
// starting points; open generic classes are passed over.
TEST(ScriptingReferenceWalk, StartsFromTheStaticFieldsOfAnImage)
{
    // Reading statics runs no class constructor, so a script method gives them their values before
    // the walk.
    ScriptingInvocation("ScriptingProbe.dll", "VelmoProbe", "WalkRoots", "SetStatics").Invoke();
    TagCollector collector;
    ScriptingReferenceWalk walk(ProbeClass("Tagged"), &TagCollector::Found, &collector);
    walk.WalkFromStaticFields(GetClassImage(ProbeClass("WalkRoots")));
    EXPECT_EQ(collector.Sorted(), (std::vector<std::string>{"static", "static struct"}));

    TagCollector none;
    // A walker of its own starts with nothing visited, so the empty result comes from the null
    // class and not from objects seen before.
    ScriptingReferenceWalk unreported(nullptr, &TagCollector::Found, &none);
    unreported.WalkFromStaticFields(GetClassImage(ProbeClass("WalkRoots")));
    EXPECT_TRUE(none.tags.empty()) << "no class to report";
}
