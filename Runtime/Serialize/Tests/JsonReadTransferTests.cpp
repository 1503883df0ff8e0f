/*
 * Checks how JSON text is parsed and how its members are then read by name into C++ values. A test
 * builds a text and gives it to JsonTestReader, which creates the transfer; the test then calls
 * Transfer with a target and a member name. A failed parse leaves the transfer null and the
 * message in the error string, so the pointer is checked before reads. Targets mostly start from
 * values the text does not hold, which makes a kept value distinguishable from a written one. The
 * struct targets have Transfer templates of their own, through which the reader asks for nested
 * members.
 */
#include <climits>
#include <pthread.h>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Serialize/JsonReadTransfer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// Owns the writable copy the parse works in.
struct JsonTestReader
{
    // The transfer is built on this buffer's memory, so the vector must not be resized or freed
    // while the transfer exists.
    std::vector<char> text;
    core_string error;
    JsonReadTransfer* transfer = nullptr;
    explicit JsonTestReader(const std::string& json) : text(json.begin(), json.end())
    {
        // Creation gets a pointer without a length, so the text ends at its first NUL, and copying
        // from begin() to end() brings no terminator along. It has to be added before data() is
        // taken, because push_back may move the buffer.
        text.push_back('\0');
        transfer = CreateJsonReadTransfer(text.data(), error);
    }
    ~JsonTestReader()
    {
        // The destructor's body runs before the members are destroyed, so the transfer goes while
        // its text is still there. After a failed parse there is nothing to destroy.
        if (transfer != nullptr)
            DestroyJsonReadTransfer(transfer);
    }
};

// The three defaults differ, so a test can tell which field was left alone: reading {"x":1} gives
// 1, 8, 9. The fields are asked for in the order x, y, z, which decides the element each one gets
// when the value is an array.
struct JsonTestVector
{
    float x = 7, y = 8, z = 9;
    static const char* GetTypeString() { return "Vector3f"; }
    template<class F> void Transfer(F& transfer) { TRANSFER(x); TRANSFER(y); TRANSFER(z); }
};

// Asks for the version only after a member has been read, and asks twice, so the second answer
// must agree with the first.
struct JsonTestVersioned
{
    int32_t bits = 0;
    int32_t version = 0;
    int32_t again = 0;
    static const char* GetTypeString() { return "JsonTestVersioned"; }
    template<class F> void Transfer(F& transfer)
    {
        transfer.Transfer(bits, "bits");
        version = transfer.GetVersion();
        again = transfer.GetVersion();
    }
};

// Reads one value by making it the only member of an object: "-7.9" is parsed as {"v":-7.9}, so a
// JSON string must bring its own quotes. The result is the initial value if nothing was written;
// passing one that differs from the expected result proves that the reader stored something.
template<class T>
T ReadField(const std::string& member, T initial = T())
{
    JsonTestReader reader("{\"v\":" + member + "}");
    EXPECT_NE(nullptr, reader.transfer) << member;
    T value = initial;
    if (reader.transfer != nullptr)
        reader.transfer->Transfer(value, "v");
    return value;
}
}

TEST(JsonReadTransferTest, CreationReportsParseErrorsAndNonObjectRoots)
{
    // Syntax errors carry the "JSON parse error: " prefix. A text that parses but whose root is an
    // array, string or null gets a plain message instead, and creation fails there too.
    const std::pair<const char*, const char*> cases[] = {
        {"", "JSON parse error: The document is empty."},
        {" \n\t ", "JSON parse error: The document is empty."},
        {"{} x", "JSON parse error: The document root must not follow by other values."},
        {"{\"a\" 1}", "JSON parse error: Missing a colon after a name of object member."},
        {"{\"a\":1 \"b\":2}", "JSON parse error: Missing a comma or '}' after an object member."},
        {"{\"a\":[1 2]}", "JSON parse error: Missing a comma or ']' after an array element."},
        {"{\"a\":\"\\x\"}", "JSON parse error: Invalid escape character in string."},
        {"{\"a\":\"abc}", "JSON parse error: Missing a closing quotation mark in string."},
        {"{\"a\":1.}", "JSON parse error: Miss fraction part in number."},
        {"[]", "JSON must represent an object type."},
        {"\"text\"", "JSON must represent an object type."},
        {"null", "JSON must represent an object type."},
    };
    for (const auto& [json, message] : cases)
    {
        JsonTestReader reader(json);
        EXPECT_EQ(nullptr, reader.transfer) << json;
        EXPECT_STREQ(message, reader.error.c_str()) << json;
    }
    // Neighbouring codes: 17 still has a text of its own, 18 gets the one for unknown codes.
    EXPECT_STREQ("Unspecific syntax error.", GetJsonParseErrorText(17));
    EXPECT_STREQ("Unknown error.", GetJsonParseErrorText(18));
    // Whitespace around the root is accepted, and success leaves the error empty.
    JsonTestReader ok(" {\"a\":1} ");
    EXPECT_NE(nullptr, ok.transfer);
    EXPECT_TRUE(ok.error.empty());
}

TEST(JsonReadTransferTest, ScalarRulesTruncateTowardZeroAndSaturate)
{
    EXPECT_EQ(-7, ReadField<int32_t>("-7"));
    // The fraction is dropped, not floored: floor would give -8.
    EXPECT_EQ(-7, ReadField<int32_t>("-7.9"));
    // 8589934592 is 2 to the 33rd, whose low 32 bits are all zero. Plain narrowing would give 0,
    // so INT32_MAX proves that the value saturates.
    EXPECT_EQ(INT32_MAX, ReadField<int32_t>("8589934592"));
    EXPECT_EQ(INT32_MAX, ReadField<int32_t>("3000000000"));
    EXPECT_EQ(INT32_MIN, ReadField<int32_t>("-1e300"));
    EXPECT_EQ(12, ReadField<int32_t>("\"12abc\""));
    // A boolean is not a number here, yet it is not ignored either: the 5 is overwritten with 0.
    EXPECT_EQ(0, ReadField<int32_t>("true", 5));
    EXPECT_EQ(-2, ReadField<int8_t>("-2.5"));
    // Bytes do not saturate at their upper end: 300 is 256 + 44, and the low eight bits remain. A
    // negative number becomes 0 rather than wrapping to 255, as the next case shows.
    EXPECT_EQ(44, ReadField<uint8_t>("300"));
    EXPECT_EQ(0, ReadField<uint8_t>("-1", 9));
    EXPECT_EQ(255, ReadField<uint8_t>("255.9"));
    EXPECT_EQ(UINT32_MAX, ReadField<uint32_t>("1e20"));
    // This is -(2^53 + 1), which a double cannot hold, so a detour through double would change the
    // last digit. The unsigned case below is the largest 64-bit value, for the same reason.
    EXPECT_EQ(int64_t(-9007199254740993), ReadField<int64_t>("-9007199254740993"));
    EXPECT_EQ(uint64_t(18446744073709551615u), ReadField<uint64_t>("18446744073709551615"));
    EXPECT_TRUE(ReadField<bool>("\"TRUE\""));
    // For a string the word decides, in either letter case, so the text "1" is false although the
    // number 1 is true.
    EXPECT_FALSE(ReadField<bool>("\"1\"", true));
    EXPECT_TRUE(ReadField<bool>("-3"));
    EXPECT_FALSE(ReadField<bool>("0.0", true));
    EXPECT_FLOAT_EQ(3.25f, ReadField<float>("\"3.25xyz\""));
    // A quoted number is read up to the exponent: "1e3" stops at the e and gives 1, not 1000.
    // Leading whitespace is not skipped, so " 2" gives 0 in the next case.
    EXPECT_FLOAT_EQ(1.0f, ReadField<float>("\"1e3\""));
    EXPECT_FLOAT_EQ(0.0f, ReadField<float>("\" 2\"", 4.0f));
    EXPECT_EQ(0.1, ReadField<double>("\"0.1\""));
    EXPECT_EQ(0.1, ReadField<double>("0.1"));
    EXPECT_EQ("12", ReadField<core_string>("12"));
    EXPECT_EQ("4294967295", ReadField<core_string>("4294967295"));
    // A number with a fraction becomes text with six decimals, while integers are written without
    // a point.
    EXPECT_EQ("12.500000", ReadField<core_string>("12.5"));
    EXPECT_EQ("false", ReadField<core_string>("false"));
    // An object has no text form: the string is emptied, not kept.
    EXPECT_EQ("", ReadField<core_string>("{}", "x"));
    // The string ends at the escaped U+0000, so the b after it is lost.
    EXPECT_EQ("a", ReadField<core_string>("\"a\\u0000b\""));
}

TEST(JsonReadTransferTest, LookupIsCaseSensitiveFirstWinsAndMissingKeepsValue)
{
    JsonTestReader reader("{\"v\":1,\"v\":2,\"Value\":3,\"other\":{}}");
    ASSERT_NE(nullptr, reader.transfer);
    int32_t v = 0, value = 9;
    reader.transfer->Transfer(v, "v");
    EXPECT_EQ(1, v);
    EXPECT_TRUE(reader.transfer->DidReadLastProperty());
    // "Value" differs from the asked name only in its first letter's case, so the 9 stays. The
    // flag describes the latest Transfer alone, hence the check after each call.
    reader.transfer->Transfer(value, "value");
    EXPECT_EQ(9, value);
    EXPECT_FALSE(reader.transfer->DidReadLastProperty());
}

// The member at the reader's place is compared with the asked name in words
// sized by the name's length: at every length, a name one byte off at its
// start, middle or end, one byte short or long, or a member name that only
// starts with the asked one after an escaped U+0000, does not match.
TEST(JsonReadTransferTest, NamesMatchWholeAtEveryLength)
{
    // Answers 5 for a match and -1 for a miss, the value the target starts with.
    const auto read = [](const std::string& member, const std::string& asked) {
        JsonTestReader reader("{\"" + member + "\":5}");
        EXPECT_NE(nullptr, reader.transfer) << member;
        int32_t value = -1;
        if (reader.transfer != nullptr)
            reader.transfer->Transfer(value, asked.c_str());
        return value;
    };
    // The lengths lie on and beside 4, 8 and 16, where a comparison by words changes the size or
    // number of its steps.
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 24u})
    {
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name += char('a' + i % 26);
        SCOPED_TRACE(name);
        EXPECT_EQ(5, read(name, name));
        // For short names some of these offsets coincide, which only repeats a check. The name is
        // all lowercase, so an uppercase Z always makes a difference.
        for (size_t at : {size_t(0), length / 2, length - 1})
        {
            std::string off = name;
            off[at] = 'Z';
            EXPECT_EQ(-1, read(name, off)) << at;
        }
        EXPECT_EQ(-1, read(name, name + "q"));
        EXPECT_EQ(-1, read(name + "q", name));
        // A one-letter name cut short would be empty, so it is left out here.
        if (length > 1)
        {
            EXPECT_EQ(-1, read(name, name.substr(0, length - 1)));
        }
        // The text holds the escape itself, which the parse decodes to a NUL inside the member's
        // name. The asked name agrees up to its own terminator, so the member's full length has to
        // count.
        EXPECT_EQ(-1, read(name + "\\u0000", name));
        EXPECT_EQ(-1, read(name + "\\u0000q", name));
    }
}

// Reads usually follow the text's order; whatever the order, a name gives
// its first member.
TEST(JsonReadTransferTest, ReadsInAnyOrderFindTheFirstMemberOfEachName)
{
    struct Case
    {
        const char* json;
        std::vector<std::pair<const char*, int32_t>> reads; // name, value (-1: missing)
    };
    // In the second case, after a and b have been read, the next member in the text is the second
    // a. Taking it would give 3, but the first a must win and give 1. The other cases vary how far
    // a read jumps ahead and where a repeated name lies.
    const Case cases[] = {
        {"{\"a\":1,\"b\":2,\"c\":3}", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", -1}}},
        {"{\"a\":1,\"b\":2,\"a\":3}", {{"a", 1}, {"b", 2}, {"a", 1}, {"b", 2}}},
        {"{\"b\":1,\"a\":2,\"b\":3}", {{"a", 2}, {"b", 1}, {"b", 1}}},
        {"{\"c\":1,\"a\":2,\"b\":3,\"a\":4,\"c\":5}", {{"b", 3}, {"a", 2}, {"c", 1}, {"a", 2}}},
        {"{\"x\":1,\"x\":2,\"x\":3}", {{"x", 1}, {"x", 1}, {"y", -1}, {"x", 1}}},
        // Names of one length and the same first and last bytes.
        {"{\"aab\":1,\"acb\":2,\"aab\":3,\"acb\":4}", {{"aab", 1}, {"acb", 2}, {"aab", 1}, {"acb", 2}}},
        {"{\"\":1,\"a\":2,\"\":3}", {{"", 1}, {"a", 2}, {"", 1}}},
        {"{\"ab\":1,\"a\\u0000b\":2,\"a\":3}", {{"a", 3}, {"ab", 1}}},
        // Members jumped over, found again, repeated after one that was read.
        {"{\"a\":1,\"b\":2,\"c\":3,\"b\":4,\"d\":5}", {{"d", 5}, {"b", 2}, {"c", 3}, {"b", 2}, {"a", 1}, {"e", -1}}},
        {"{\"a\":1,\"z\":0,\"a\":2,\"q\":3}", {{"a", 1}, {"q", 3}, {"a", 1}, {"z", 0}}},
        {"{\"z\":0,\"a\":1,\"q\":3,\"a\":2,\"w\":4}", {{"q", 3}, {"w", 4}, {"a", 1}, {"z", 0}, {"a", 1}}},
        {"{\"aab\":1,\"x\":0,\"acb\":2,\"y\":9}", {{"aab", 1}, {"y", 9}, {"acb", 2}, {"x", 0}}},
        {"{\"x\":0,\"acb\":2,\"aab\":1,\"y\":9}", {{"y", 9}, {"aab", 1}, {"acb", 2}}},
        // More jumped over than are listed.
        {"{\"m0\":0,\"m1\":1,\"m2\":2,\"m3\":3,\"m4\":4,\"m5\":5,\"m6\":6,\"m7\":7,\"m8\":8,\"m9\":9,\"x\":10,\"m3\":33,\"m9\":99}",
         {{"x", 10}, {"m9", 9}, {"m3", 3}, {"m0", 0}, {"m8", 8}}},
        {"{\"m0\":0,\"m1\":1,\"m2\":2,\"m3\":3,\"m4\":4,\"m5\":5,\"m6\":6,\"m7\":7,\"x\":10,\"m7\":77}",
         {{"x", 10}, {"m7", 7}, {"m0", 0}, {"m7", 7}}},
    };
    for (const Case& c : cases)
    {
        JsonTestReader reader(c.json);
        ASSERT_NE(nullptr, reader.transfer) << c.json;
        // Collects the names read so far, since a wrong answer depends on the earlier reads and
        // the failure message must show them.
        std::string order;
        for (const auto& [name, expected] : c.reads)
        {
            order += std::string(name) + " ";
            // Set afresh for each read; no text holds -1, so it can only mean that the member was
            // missing.
            int32_t value = -1;
            reader.transfer->Transfer(value, name);
            EXPECT_EQ(expected, value) << c.json << " reading " << order;
            EXPECT_EQ(expected != -1, reader.transfer->DidReadLastProperty()) << c.json << " reading " << order;
        }
    }
}

// A nested value's reads do not disturb the enclosing object's.
TEST(JsonReadTransferTest, NestedReadsKeepTheEnclosingObjectsPlace)
{
    // After the nested v, the outer reads must go on at b, and asking for a again must give 1:
    // neither the 6 inside v nor the later 9. The object w lacks x, which keeps its 7, and holds z
    // twice, where the first wins.
    JsonTestReader reader("{\"a\":1,\"v\":{\"x\":4,\"a\":6,\"y\":5},\"b\":2,\"a\":9,\"w\":{\"z\":1,\"z\":2}}");
    ASSERT_NE(nullptr, reader.transfer);
    int32_t a = 0, b = 0, again = 0;
    JsonTestVector v, w;
    reader.transfer->Transfer(a, "a");
    reader.transfer->Transfer(v, "v");
    reader.transfer->Transfer(b, "b");
    reader.transfer->Transfer(again, "a");
    reader.transfer->Transfer(w, "w");
    EXPECT_EQ(1, a);
    EXPECT_FLOAT_EQ(4, v.x);
    EXPECT_FLOAT_EQ(5, v.y);
    EXPECT_FLOAT_EQ(9, v.z);
    EXPECT_EQ(2, b);
    EXPECT_EQ(1, again);
    EXPECT_FLOAT_EQ(7, w.x);
    EXPECT_FLOAT_EQ(1, w.z);
}

TEST(JsonReadTransferTest, FormerNamesAreFoundUnderTheEnclosingType)
{
    // The rename belongs to the type name that JsonTestVector returns. The nested object has only
    // the former name, so the request for x has to find 4 through it; the root's own x is 5 and
    // would give the wrong lookup away.
    RegisterFieldRename("Vector3f", "oldX", "x");
    JsonTestReader reader("{\"v\":{\"oldX\":4},\"x\":5}");
    ASSERT_NE(nullptr, reader.transfer);
    JsonTestVector vector;
    reader.transfer->Transfer(vector, "v");
    EXPECT_FLOAT_EQ(4, vector.x);
    // The root's own fields have no type name: only present names.
    float rootX = 0;
    reader.transfer->Transfer(rootX, "oldX");
    EXPECT_FALSE(reader.transfer->DidReadLastProperty());
    // The registration is made before any reader exists and does not end with one, so it is
    // removed here to keep it from other tests.
    CleanupFieldRenames();
}

TEST(JsonReadTransferTest, ArrayShapedValuesEachStartAtTheirFirstElement)
{
    // An array read into a struct gives its elements to the fields by position. The second array
    // must start at its own 4, not at the index where the first one stopped, and an object read
    // after them must go back to lookup by name.
    JsonTestReader reader("{\"a\":[1,2,3],\"b\":[4,5],\"c\":{\"x\":1,\"y\":2},\"d\":5}");
    ASSERT_NE(nullptr, reader.transfer);
    JsonTestVector a, b, c, d;
    reader.transfer->Transfer(a, "a");
    reader.transfer->Transfer(b, "b");
    reader.transfer->Transfer(c, "c");
    reader.transfer->Transfer(d, "d");
    EXPECT_FLOAT_EQ(1, a.x);
    EXPECT_FLOAT_EQ(2, a.y);
    EXPECT_FLOAT_EQ(3, a.z);
    EXPECT_FLOAT_EQ(4, b.x);
    EXPECT_FLOAT_EQ(5, b.y);
    EXPECT_FLOAT_EQ(9, b.z) << "past the end keeps the value";
    EXPECT_FLOAT_EQ(2, c.y);
    EXPECT_FLOAT_EQ(9, c.z);
    EXPECT_FLOAT_EQ(7, d.x) << "a number node has no members";
    // The member d itself was found, and the failed lookups of x, y and z inside it do not change
    // that answer.
    EXPECT_TRUE(reader.transfer->DidReadLastProperty());
}

TEST(JsonReadTransferTest, ArraysResizeEmptyOnNullAndLogOtherKinds)
{
    JsonTestReader reader("{\"n\":null,\"o\":{},\"a\":[3,\"4\",true],\"b\":[true,false,1],\"v\":[{\"x\":1},2]}");
    ASSERT_NE(nullptr, reader.transfer);
    // Two elements to begin with, so that an emptied array and a kept one can be told apart.
    dynamic_array<int32_t> n(2), o(2), a;
    reader.transfer->Transfer(n, "n");
    EXPECT_TRUE(n.empty());
    {
        // The capture lives for this one read, so the count is of its messages alone.
        SerializeLogCapture log;
        reader.transfer->Transfer(o, "o");
        EXPECT_EQ(1u, log.Count("Unexpected node type."));
    }
    EXPECT_EQ(2u, o.size()) << "kept";
    // The flag tells that the member exists, even though its kind did not fit and nothing was
    // stored.
    EXPECT_TRUE(reader.transfer->DidReadLastProperty());
    reader.transfer->Transfer(a, "a");
    ASSERT_EQ(3u, a.size());
    EXPECT_EQ(3, a[0]);
    EXPECT_EQ(4, a[1]);
    // The element true becomes 0, the same rule as for a single integer.
    EXPECT_EQ(0, a[2]);
    dynamic_array<bool> b;
    reader.transfer->Transfer(b, "b");
    ASSERT_EQ(3u, b.size());
    EXPECT_TRUE(b[0]);
    EXPECT_FALSE(b[1]);
    EXPECT_TRUE(b[2]) << "elements use the boolean rule";
    dynamic_array<JsonTestVector> v;
    reader.transfer->Transfer(v, "v");
    ASSERT_EQ(2u, v.size());
    EXPECT_FLOAT_EQ(1, v[0].x);
    // A member missing from an element leaves the default of the struct, here 8.
    EXPECT_FLOAT_EQ(8, v[0].y);
}

TEST(JsonReadTransferTest, VersionComesFromSerializedVersionAndIsCachedPerLevel)
{
    JsonTestReader reader("{\"a\":{\"bits\":1},\"b\":{\"bits\":2,\"serializedVersion\":2},\"list\":[{\"serializedVersion\":3},{}]}");
    ASSERT_NE(nullptr, reader.transfer);
    JsonTestVersioned a, b;
    reader.transfer->Transfer(a, "a");
    reader.transfer->Transfer(b, "b");
    // Without a serializedVersion member the version is 1.
    EXPECT_EQ(1, a.version);
    // The member is found although it stands after bits, which was read before the version was
    // asked for.
    EXPECT_EQ(2, b.version);
    EXPECT_EQ(2, b.again);
    dynamic_array<JsonTestVersioned> list;
    reader.transfer->Transfer(list, "list");
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(3, list[0].version);
    EXPECT_EQ(3, list[1].version) << "elements share the array's level";
}

TEST(JsonReadTransferTest, FuzzFindingReadsWithTheParseStacksStartingEmpty)
{
    // A fuzz finding: a NUL, then an object. Read whole, the text ends at
    // the NUL; past it, the first push onto either parse stack (the
    // document's values, the reader's nesting) once stopped a build with the
    // undefined-behaviour checks.
    static const char kFinding[] = "\0{\"value\":1}";
    // The length is passed because the text starts with a NUL, at which a plain C string would
    // end. The array's size counts the closing terminator, hence the minus one.
    const std::string input(kFinding, sizeof(kFinding) - 1);
    JsonTestReader whole(input);
    EXPECT_EQ(nullptr, whole.transfer);
    EXPECT_STREQ("JSON parse error: The document is empty.", whole.error.c_str());
    JsonTestReader text(input.substr(1));
    ASSERT_NE(nullptr, text.transfer) << text.error.c_str();
    int32_t value = 0;
    text.transfer->Transfer(value, "value");
    EXPECT_EQ(1, value);
}

// Texts are parsed one of two ways by how deeply they can nest; both give
// the same reads and the same messages, at every depth and whatever the text
// starts with.
TEST(JsonReadTransferTest, ShallowAndDeepTextsReadAndFailAlike)
{
    // A stray comma, colon or closing bracket at the start counts as an empty document, while a
    // stray letter is an invalid value. A trailing comma is reported differently in an object,
    // where a name is missing, and in an array, where a value is.
    const std::pair<const char*, const char*> strays[] = {
        {",", "JSON parse error: The document is empty."},
        {" ]", "JSON parse error: The document is empty."},
        {":{}", "JSON parse error: The document is empty."},
        {"\t}{\"a\":1}", "JSON parse error: The document is empty."},
        {"x{}", "JSON parse error: Invalid value."},
        {"{,}", "JSON parse error: Missing a name for object member."},
        {" {\"a\":1,}", "JSON parse error: Missing a name for object member."},
        {"{\"a\":[1,]}", "JSON parse error: Invalid value."},
    };
    for (const auto& [json, message] : strays)
    {
        JsonTestReader reader(json);
        EXPECT_EQ(nullptr, reader.transfer) << json;
        EXPECT_STREQ(message, reader.error.c_str()) << json;
    }
    // Openings inside strings count too; objects and arrays both nest.
    for (size_t depth : {1u, 60u, 126u, 127u, 128u, 129u, 300u, 20000u})
    {
        std::string open, close;
        for (size_t i = 0; i < depth; ++i)
        {
            // Closers go in at the front, so they mirror the openings: depth 3 gives [{"k":[ and
            // ]}].
            open += i % 2 == 0 ? "[" : "{\"k\":";
            close.insert(0, i % 2 == 0 ? "]" : "}");
        }
        // The string adds two openings that never nest: at depth 126 the text has 129 openings but
        // nests only 127 deep. The repeated n checks that the first member still wins after the
        // deep value.
        const std::string json = "{\"s\":\"[{\\u00e9\",\"a\":" + open + "7" + close + ",\"n\":-3,\"n\":4}";
        JsonTestReader reader(json);
        ASSERT_NE(nullptr, reader.transfer) << depth;
        core_string s;
        int32_t n = 0;
        reader.transfer->Transfer(s, "s");
        reader.transfer->Transfer(n, "n");
        EXPECT_EQ("[{\xc3\xa9", s) << depth;
        EXPECT_EQ(-3, n) << depth;
        JsonTestReader cut(json.substr(0, json.size() - 1));
        EXPECT_STREQ("JSON parse error: Missing a comma or '}' after an object member.", cut.error.c_str()) << depth;
        // Dropping the first closer leaves the innermost value open. Whether the message names }
        // or ] depends on the kind of that value, so only the common beginning is compared; find
        // giving 0 means the error starts with it.
        JsonTestReader unclosed("{\"a\":" + open + "7" + close.substr(1) + "}");
        EXPECT_EQ(nullptr, unclosed.transfer) << depth;
        EXPECT_EQ(0u, unclosed.error.find("JSON parse error: Missing a comma or ")) << depth;
    }
}

// The parse's values start in a block inside the reader and move to
// allocated memory once they outgrow it: objects and arrays of sizes on both
// sides of that block read back whole, through both kinds of parse, and a
// text that fails after the move still names its error.
TEST(JsonReadTransferTest, ValuesPastTheReadersOwnStackBlockReadBack)
{
    for (size_t count : {1u, 63u, 64u, 65u, 129u, 1000u})
        for (bool deep : {false, true})
        {
            // The 130 nested arrays in front make the text deep enough for the other kind of
            // parse, while the members after them stay the same.
            std::string json = deep ? "{\"d\":" + std::string(130, '[') + std::string(130, ']') + "," : "{";
            std::string list;
            for (size_t i = 0; i < count; ++i)
            {
                // Members hold multiples of 7 and elements multiples of 3, so a value that lands
                // in the wrong place does not match its index.
                json += "\"m" + std::to_string(i) + "\":" + std::to_string(i * 7) + ",";
                list += (i == 0 ? "" : ",") + std::to_string(i * 3);
            }
            json += "\"list\":[" + list + "]}";
            SCOPED_TRACE(testing::Message() << count << (deep ? " deep" : " shallow"));
            JsonTestReader reader(json);
            ASSERT_NE(nullptr, reader.transfer) << reader.error.c_str();
            for (size_t i = 0; i < count; ++i)
            {
                int32_t value = -1;
                reader.transfer->Transfer(value, ("m" + std::to_string(i)).c_str());
                ASSERT_EQ(int32_t(i * 7), value) << i;
            }
            dynamic_array<int32_t> values;
            reader.transfer->Transfer(values, "list");
            ASSERT_EQ(count, values.size());
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(int32_t(i * 3), values[i]) << i;
            // Only the last brace is missing, so the parse fails after it has already gone through
            // all the members and the list.
            JsonTestReader cut(json.substr(0, json.size() - 1));
            EXPECT_EQ(nullptr, cut.transfer);
            EXPECT_STREQ("JSON parse error: Missing a comma or '}' after an object member.", cut.error.c_str());
        }
}

// Reads run on script and job threads with small stacks: deep nesting must
// not take native stack per level.
TEST(JsonReadTransferTest, DeepTextsReadOnASmallStack)
{
    // Carries the text into the thread and the result out of it. The thread only reads; the check
    // is made after the join, where an n still at 0 means that the parse or the read failed.
    struct Run
    {
        std::string json;
        int32_t n = 0;
        static void* Read(void* data)
        {
            Run& run = *static_cast<Run*>(data);
            JsonTestReader reader(run.json);
            if (reader.transfer != nullptr)
                reader.transfer->Transfer(run.n, "n");
            return nullptr;
        }
    };
    // With 400000 levels on a stack of 256 KiB there is less than one byte per level, so any
    // recursion per level would overflow it.
    for (size_t depth : {128u, 129u, 400000u})
        for (const char* opening : {"[", "{\"k\":"})
        {
            Run run;
            run.json = "{\"a\":";
            // Starts at 1 because the root object is the first level: depth 128 is the root and
            // 127 openings.
            for (size_t i = 1; i < depth; ++i)
                run.json += opening;
            run.json += "1" + std::string(depth - 1, opening[0] == '[' ? ']' : '}') + ",\"n\":5}";
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, 256 * 1024);
            pthread_t thread;
            ASSERT_EQ(0, pthread_create(&thread, &attributes, &Run::Read, &run));
            // The thread works on run, a local of this loop, so it must have ended before run is
            // read or goes out of scope.
            pthread_join(thread, nullptr);
            pthread_attr_destroy(&attributes);
            EXPECT_EQ(5, run.n) << depth << " " << opening;
        }
}

TEST(JsonReadTransferTest, HostileTextsFailOrReadWithoutCrashing)
{
    const std::string deepOpen = "{\"a\":" + std::string(100000, '[');
    JsonTestReader open(deepOpen);
    EXPECT_EQ(nullptr, open.transfer);
    // Only the prefix is checked: the text must be refused as a syntax error, whichever one is
    // named.
    EXPECT_EQ(0u, open.error.find("JSON parse error: "));
    const std::string deepClosed = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"s\":\"x\"}";
    JsonTestReader closed(deepClosed);
    ASSERT_NE(nullptr, closed.transfer);
    core_string s;
    closed.transfer->Transfer(s, "s");
    EXPECT_EQ("x", s);
    dynamic_array<int32_t> a;
    closed.transfer->Transfer(a, "a");
    // The outermost array has a single element, itself an array. It still counts as one integer,
    // and the levels below it add nothing.
    EXPECT_EQ(1u, a.size());
    // Bytes that are not UTF-8 pass through; the script string replaces them.
    JsonTestReader bytes("{\"s\":\"a\xff\xc3(b\"}");
    ASSERT_NE(nullptr, bytes.transfer);
    bytes.transfer->Transfer(s, "s");
    EXPECT_EQ("a\xff\xc3(b", s);

    // The root's closing brace is the last character, so every shorter prefix, the empty one
    // included, is an incomplete text and must fail.
    const std::string fixture = "{\"a\":[1,{\"x\":2.5e3}],\"s\":\"t\\u00e9\",\"o\":{\"n\":null,\"b\":true}}";
    for (size_t cut = 0; cut < fixture.size(); ++cut)
    {
        JsonTestReader reader(fixture.substr(0, cut));
        EXPECT_EQ(nullptr, reader.transfer) << cut;
    }
    for (size_t i = 0; i < fixture.size(); ++i)
        for (unsigned char flip : {0x01u, 0x20u, 0x80u})
        {
            // The three masks change a character in different ways: 0x01 turns 1 into 0, 0x20
            // turns { into [ or switches a letter's case, and 0x80 gives a byte outside ASCII.
            std::string text = fixture;
            text[i] = static_cast<char>(text[i] ^ flip);
            JsonTestReader reader(text);
            // A changed text may still be valid JSON, so neither outcome is a failure. Those that
            // parse are read as well, with whatever kinds the change left under the names.
            if (reader.transfer == nullptr)
                continue;
            dynamic_array<JsonTestVector> v;
            reader.transfer->Transfer(v, "a");
            reader.transfer->Transfer(s, "s");
        }
}
