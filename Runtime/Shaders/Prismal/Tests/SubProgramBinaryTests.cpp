/*
 * Checks how compiled sub-program entries are read into records, how records are copied and moved,
 * how an entry is found in a blob and which platform names fit a renderer. Entries are built word
 * by word with EntryWriter in the order the reader expects: version, type, three further words,
 * keywords, code, bindings, parameter groups, resources. ReadSubProgramBinary returns a record, or
 * null for an entry it refuses, and every record it returns goes back through
 * DestroySubProgramBinary. Keywords live in a registry shared by the whole process, so the tests
 * use names of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Prismal/SubProgramBinary.h"
#include "Runtime/Shaders/Prismal/Tests/PrismalTestSupport.h"
#include "Runtime/Shaders/ShaderKeywords.h"

using namespace Prismal;

namespace
{
// An entry up to its resource list with everything empty.
EntryWriter EmptyUpToResources(uint32_t type = 5)
{
    EntryWriter w;
    // The closing zero is the number of parameter groups. A caller still has to append the
    // resource count, since an entry without it is incomplete.
    w.Header(type, {}).Code("").Bindings(0, {}).Word(0);
    return w;
}

bool KeywordKnown(const char* name)
{
    dynamic_array<core_string> names;
    ShaderKeywordSet all;
    // With every bit set, the call below lists the names of all registered keywords. Asking
    // GetOrCreateShaderKeyword instead would register the very name whose absence is to be shown.
    all.words[0] = all.words[1] = ~uint64_t(0);
    GetShaderKeywordNames(all, names);
    for (const core_string& known : names)
    {
        if (known == name)
            return true;
    }
    return false;
}

// One entry and what has to come of it. The bytes are built when the case runs, so a failure
// inside build is reported under the case's name.
struct ReaderCase
{
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    // What PeekSubProgramType returns, also for entries the reader refuses: it needs version and
    // type only, and gives 0 when fewer than 8 bytes are there or the version differs.
    int32_t peek;
    // Null: the reader must refuse the entry.
    std::function<void(const SubProgramBinary&)> check;
};
}

TEST(SubProgramBinaryReader, Cases)
{
    const ReaderCase cases[] = {
        {"fewer than 8 bytes", [] { return EntryWriter().Word(201509030).bytes; }, 0, nullptr},
        {"another version", [] { return EntryWriter().Word(201509029).Word(5).Word(0).Word(0).Word(0).Word(0).bytes; }, 0, nullptr},
        {"version and type only", [] { return EntryWriter().Word(201509030).Word(5).bytes; }, 5, nullptr},
        {"all counts zero",
         [] { return EmptyUpToResources(7).Word(0).bytes; }, 7,
         [](const SubProgramBinary& r) {
             EXPECT_EQ(7, r.programType);
             EXPECT_TRUE(r.keywords.IsEmpty());
             EXPECT_TRUE(r.code.empty());
             for (int32_t slot : r.bindings.slots)
                 EXPECT_EQ(-1, slot);
             EXPECT_EQ(0u, r.bindings.inputMask);
             EXPECT_EQ(0u, r.bindings.channelMask);
             EXPECT_TRUE(r.vectors.empty() && r.matrices.empty() && r.textures.empty() && r.buffers.empty() &&
                         r.constantBuffers.empty() && r.constantBufferBindings.empty());
             EXPECT_EQ(-1, r.blobIndex);
         }},
        {"one group is global",
         [] {
             // The first group is the global one, so its name "ignored" and its size 64 leave no
             // constant buffer behind and its parameters go into the record's own lists.
             EntryWriter w;
             w.Header(5, {}).Code("").Bindings(0, {}).Word(1);
             w.String("ignored").Word(64).Word(2).Param("_V", 0, 1, 3, false, 16).Param("_M", 3, 3, 4, true, 32);
             return w.Word(0).bytes;
         },
         5,
         [](const SubProgramBinary& r) {
             EXPECT_TRUE(r.constantBuffers.empty());
             ASSERT_EQ(1u, r.vectors.size());
             EXPECT_EQ("_V", r.vectors[0].name);
             // A vector's component count comes from the columns, here 3; its row count of 1 is
             // not what is stored.
             EXPECT_EQ(3, r.vectors[0].components);
             EXPECT_EQ(16, r.vectors[0].index);
             ASSERT_EQ(1u, r.matrices.size());
             EXPECT_EQ(3, r.matrices[0].rows);
             EXPECT_EQ(3, r.matrices[0].dataType);
         }},
        {"three groups: two constant buffers",
         [] {
             // The group count includes the global group, so 3 stands for two constant buffers,
             // which keep the order they have in the entry.
             EntryWriter w;
             w.Header(5, {}).Code("").Bindings(0, {}).Word(3);
             w.String("").Word(0).Word(1).Param("_G", 0, 1, 4, false, 0);
             w.String("CB1").Word(20).Word(1).Param("_A", 0, 1, 2, false, 0);
             w.String("CB2").Word(48).Word(2).Param("_B", 1, 1, 1, false, 4).Param("_C", 0, 4, 4, true, 16);
             return w.Word(0).bytes;
         },
         5,
         [](const SubProgramBinary& r) {
             ASSERT_EQ(1u, r.vectors.size());
             EXPECT_EQ("_G", r.vectors[0].name);
             ASSERT_EQ(2u, r.constantBuffers.size());
             EXPECT_EQ("CB1", r.constantBuffers[0].name);
             // The size is kept as written, even though 20 is not a multiple of 16.
             EXPECT_EQ(20, r.constantBuffers[0].byteSize);
             ASSERT_EQ(1u, r.constantBuffers[0].vectors.size());
             EXPECT_EQ(2, r.constantBuffers[0].vectors[0].components);
             ASSERT_EQ(1u, r.constantBuffers[1].vectors.size());
             ASSERT_EQ(1u, r.constantBuffers[1].matrices.size());
             EXPECT_EQ(kShaderParamInt, r.constantBuffers[1].vectors[0].dataType);
         }},
        {"a 5-byte string takes 12 bytes",
         [] {
             EntryWriter w;
             w.Header(5, {"KW_FIVE"}).Code("abcde").Bindings(0, {});
             // The header is six words, 24 bytes. "KW_FIVE" takes 4 bytes of length and 7 of text,
             // padded from 11 to 12; "abcde" takes 4 and 5, padded from 9 to 12. The 8 bytes
             // subtracted are the two words of the empty bindings.
             EXPECT_EQ(24u + 12u + 12u, w.bytes.size() - 8); // header words, keyword, code
             return w.Word(0).Word(0).bytes;
         },
         5,
         [](const SubProgramBinary& r) {
             EXPECT_EQ("abcde", std::string(r.code.begin(), r.code.end()));
             EXPECT_EQ(5u, r.code.size());
             EXPECT_TRUE(r.keywords.IsEnabled(GetOrCreateShaderKeyword("KW_FIVE")));
         }},
        {"code padding past the end",
         [] {
             EntryWriter w;
             // The text is all there, but the two padding bytes that would bring 6 up to 8 are
             // not. Moving on by the padded length would leave the entry, so it must be refused.
             w.Header(5, {}).Word(6);
             w.bytes.insert(w.bytes.end(), {'a', 'b', 'c', 'd', 'e', 'f'});
             return w.bytes;
         },
         5, nullptr},
        {"length near 2^32 does not wrap", [] { return EntryWriter().Header(5, {}).Word(0xFFFFFFFFu).Word(0).bytes; }, 5, nullptr},
        {"textures, bindings, buffers",
         [] {
             // The second word after a resource name is its index and the first its kind: 0 is a
             // texture, 1 a constant-buffer binding, 2 a buffer. Kind 3 ends up in none of the
             // lists and does not make the entry fail.
             return EmptyUpToResources()
                 .Word(5)
                 .Resource("_All", 0, 1, 0xFFFFFF02u)
                 .Resource("_Three", 0, 2, (3u << 8) | 5u)
                 .Resource("CB", 1, 4, 0)
                 .Resource("_Skipped", 3, 9, 9)
                 .Resource("_Buf", 2, 6, 0)
                 .Word(0xDEADBEEF) // trailing bytes are ignored
                 .bytes;
         },
         5,
         [](const SubProgramBinary& r) {
             ASSERT_EQ(2u, r.textures.size());
             // The last word of a texture holds the dimension in its low byte and the sampler
             // above it as a signed number: 0xFFFFFF02 gives -1 and 2, and (3 << 8) | 5 gives 3
             // and 5.
             EXPECT_EQ(-1, r.textures[0].samplerIndex);
             EXPECT_EQ(2, r.textures[0].dimension);
             EXPECT_EQ(3, r.textures[1].samplerIndex);
             EXPECT_EQ(5, r.textures[1].dimension);
             ASSERT_EQ(1u, r.constantBufferBindings.size());
             EXPECT_EQ(4, r.constantBufferBindings[0].index);
             ASSERT_EQ(1u, r.buffers.size());
             EXPECT_EQ("_Buf", r.buffers[0].name);
             EXPECT_EQ(6, r.buffers[0].index);
         }},
        {"binding pairs and the extra mask",
         [] {
             EntryWriter w;
             // Pairs are (channel, input). The set covers a pair without a slot, {2, -1}, and two
             // channels aimed at the same slot, {3, 4} and {5, 4}.
             w.Header(5, {"KW_TWICE", "KW_TWICE"}).Code("").Bindings(1u << 9, {{0, 0}, {2, -1}, {3, 4}, {5, 4}});
             return w.Word(0).Word(0).bytes;
         },
         5,
         [](const SubProgramBinary& r) {
             EXPECT_EQ(0, r.bindings.slots[0]);
             EXPECT_EQ(5, r.bindings.slots[4]); // the later pair wins
             EXPECT_EQ((1u << 0) | (1u << 4), r.bindings.inputMask);
             // Channel 2 has no slot and channel 3 lost its slot to channel 5, yet both stay in
             // the mask. Bit 9 comes from the extra mask alone.
             EXPECT_EQ((1u << 0) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 9), r.bindings.channelMask);
             // The same keyword listed twice sets one bit, so it counts once.
             EXPECT_EQ(1, CountShaderKeywords(r.keywords));
         }},
        {"binding target outside the table",
         [] { return EntryWriter().Header(5, {}).Code("").Bindings(0, {{3, 28}}).Word(0).Word(0).bytes; }, 5, nullptr},
        {"binding channel outside the mask",
         [] { return EntryWriter().Header(5, {}).Code("").Bindings(0, {{40, 3}}).Word(0).Word(0).bytes; }, 5, nullptr},
        {"cut in the resources",
         [] {
             auto bytes = EmptyUpToResources().Word(1).Resource("_Tex", 0, 0, 2).bytes;
             // The last word loses half its bytes, so a check that merely asks whether any data is
             // left would not be enough.
             bytes.resize(bytes.size() - 2);
             return bytes;
         },
         5, nullptr},
        {"count larger than the data", [] { return EmptyUpToResources().Word(1000000).bytes; }, 5, nullptr},
    };
    for (const ReaderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.build();
        // Peeking is tested on refused entries too, since it looks at the first two words and does
        // not vouch for the rest.
        EXPECT_EQ(c.peek, PeekSubProgramType(bytes.data(), bytes.size()));
        SubProgramBinary* record = ReadSubProgramBinary(bytes.data(), bytes.size());
        if (c.check == nullptr)
        {
            EXPECT_EQ(nullptr, record);
        }
        else
        {
            ASSERT_NE(nullptr, record);
            // A fatal assertion inside the check leaves just the lambda, so the record is still
            // freed below.
            c.check(*record);
        }
        // Runs for refused entries as well, where the record is null.
        DestroySubProgramBinary(record);
    }
}

TEST(SubProgramBinaryReader, KeywordsOfARefusedEntryAreNotRegistered)
{
    // The entry is whole up to its resource count, which promises one resource that never comes.
    // The keywords were read long before that, so the reader must hold back their registration
    // until the whole entry has proved readable.
    auto bytes = EntryWriter().Header(5, {"ONLY_IN_A_CUT_ENTRY"}).Code("x").Bindings(0, {}).Word(0).Word(1).bytes;
    EXPECT_EQ(nullptr, ReadSubProgramBinary(bytes.data(), bytes.size()));
    EXPECT_FALSE(KeywordKnown("ONLY_IN_A_CUT_ENTRY"));

    bytes = EntryWriter().Header(5, {"IN_A_WHOLE_ENTRY"}).Code("x").Bindings(0, {}).Word(0).Word(0).bytes;
    SubProgramBinary* record = ReadSubProgramBinary(bytes.data(), bytes.size());
    ASSERT_NE(nullptr, record);
    // The counterpart that gives the check above its worth: a keyword from an accepted entry is
    // found by the same look-up.
    EXPECT_TRUE(KeywordKnown("IN_A_WHOLE_ENTRY"));
    DestroySubProgramBinary(record);
}

// Lists longer than the reader keeps on its stack: 20 keywords (one with a
// NUL, which ends its name as a C string would) and 19 constant buffers, each
// buffer's parameters in its own lists in order.
TEST(SubProgramBinaryReader, ManyKeywordsAndConstantBuffersKeepTheirOrder)
{
    std::vector<std::string> keywords;
    for (int i = 0; i < 20; ++i)
        keywords.push_back("MANY_" + std::to_string(i));
    // The explicit length keeps the bytes behind the inner NUL. It is 8 for "MANY_CUT", 1 for the
    // NUL, 5 for "_TAIL" and 1 for the literal's own ending.
    keywords[7] = std::string("MANY_CUT\0_TAIL", 15);
    EntryWriter w;
    // Twenty groups are the global one and the 19 constant buffers written in the loop.
    w.Header(5, keywords).Code("code").Bindings(0, {}).Word(20);
    w.String("").Word(0).Word(1).Param("_Global", 0, 1, 4, false, 0);
    for (int buffer = 0; buffer < 19; ++buffer)
    {
        // Buffers take one, two or three parameters in turn, and the parameter with number 1 is a
        // matrix. Buffer 2, for example, holds vector _P2_0, matrix _P2_1 and vector _P2_2, so its
        // lists have two vectors and one matrix.
        w.String("CB" + std::to_string(buffer)).Word(16 * uint32_t(buffer + 1)).Word(uint32_t(buffer % 3 + 1));
        for (int p = 0; p < buffer % 3 + 1; ++p)
            w.Param("_P" + std::to_string(buffer) + "_" + std::to_string(p), 0, 4, 4, p == 1, uint32_t(p * 16));
    }
    w.Word(0);
    SubProgramBinary* record = ReadSubProgramBinary(w.bytes.data(), w.bytes.size());
    ASSERT_NE(nullptr, record);
    // All 20 names are distinct, the shortened "MANY_CUT" included, so none may merge with
    // another.
    EXPECT_EQ(20, CountShaderKeywords(record->keywords));
    for (int i = 0; i < 20; ++i)
    {
        const char* name = i == 7 ? "MANY_CUT" : keywords[size_t(i)].c_str();
        EXPECT_TRUE(record->keywords.IsEnabled(GetOrCreateShaderKeyword(name))) << name;
    }
    EXPECT_FALSE(KeywordKnown("MANY_CUT_TAIL"));
    ASSERT_EQ(1u, record->vectors.size());
    EXPECT_STREQ("_Global", record->vectors[0].name.c_str());
    ASSERT_EQ(19u, record->constantBuffers.size());
    for (int buffer = 0; buffer < 19; ++buffer)
    {
        SCOPED_TRACE(buffer);
        const SubProgramConstantBuffer& cb = record->constantBuffers[size_t(buffer)];
        EXPECT_EQ("CB" + std::to_string(buffer), cb.name.c_str());
        EXPECT_EQ(16 * (buffer + 1), cb.byteSize);
        const int count = buffer % 3 + 1;
        // A lone parameter is a vector; with two or three, one of them is the matrix and the rest
        // are vectors.
        ASSERT_EQ(size_t(count == 1 ? 1 : count - 1), cb.vectors.size());
        ASSERT_EQ(size_t(count == 1 ? 0 : 1), cb.matrices.size());
        EXPECT_EQ("_P" + std::to_string(buffer) + "_0", cb.vectors[0].name.c_str());
        if (count == 3)
        {
            // The second vector is parameter 2, because the matrix between them went to the other
            // list without disturbing the order.
            EXPECT_EQ("_P" + std::to_string(buffer) + "_2", cb.vectors[1].name.c_str());
        }
        if (count > 1)
        {
            EXPECT_EQ("_P" + std::to_string(buffer) + "_1", cb.matrices[0].name.c_str());
            EXPECT_EQ(4, cb.matrices[0].rows);
        }
    }
    DestroySubProgramBinary(record);
}

namespace
{
// A string as entries hold it, its padding bytes junk rather than zero.
void JunkPaddedString(EntryWriter& w, const std::string& text)
{
    // EntryWriter::String pads with zeros, which could pass for a terminator and hide a reader
    // that takes none of its own. The junk bytes take that cover away.
    w.Word(uint32_t(text.size()));
    w.bytes.insert(w.bytes.end(), text.begin(), text.end());
    while (w.bytes.size() % 4 != 0)
        w.bytes.push_back('Z');
}

void JunkPaddedParam(EntryWriter& w, const std::string& name, bool matrix, uint32_t index)
{
    JunkPaddedString(w, name);
    // The same word order as EntryWriter::Param: type, rows, columns, matrix flag, an unused word,
    // index.
    w.Word(0).Word(matrix ? 4 : 1).Word(4).Word(matrix ? 1 : 0).Word(0).Word(index);
}

// Everything a record holds, as text: two records describe alike exactly
// when they hold the same.
std::string DescribeName(const SubProgramName& name)
{
    // The bytes, then what a C string reading stops at.
    return "[" + std::string(name.view()) + "|" + name.c_str() + "]";
}

// The copy and move tests compare records through this text, so a field added to the record has to
// be added here as well before they can notice its loss.
std::string DescribeRecord(const SubProgramBinary& r)
{
    std::string text = "type " + std::to_string(r.programType) + " code " + std::string(r.code.begin(), r.code.end());
    text += " inputs " + std::to_string(r.bindings.inputMask) + " channels " + std::to_string(r.bindings.channelMask);
    text += " keywords " + std::to_string(r.keywords.words[0]) + "," + std::to_string(r.keywords.words[1]);
    for (const SubProgramVectorParam& v : r.vectors)
        text += " v" + DescribeName(v.name) + std::to_string(v.index) + "/" + std::to_string(v.components);
    for (const SubProgramMatrixParam& m : r.matrices)
        text += " m" + DescribeName(m.name) + std::to_string(m.index) + "/" + std::to_string(m.rows);
    for (const SubProgramConstantBuffer& cb : r.constantBuffers)
    {
        text += " cb" + DescribeName(cb.name) + std::to_string(cb.byteSize) + "{";
        for (const SubProgramVectorParam& v : cb.vectors)
            text += " v" + DescribeName(v.name) + std::to_string(v.index);
        for (const SubProgramMatrixParam& m : cb.matrices)
            text += " m" + DescribeName(m.name) + std::to_string(m.index);
        text += " }";
    }
    for (const SubProgramTextureParam& t : r.textures)
        text += " t" + DescribeName(t.name) + std::to_string(t.unit) + "/" + std::to_string(t.samplerIndex);
    for (const SubProgramNamedIndex& b : r.buffers)
        text += " b" + DescribeName(b.name) + std::to_string(b.index);
    for (const SubProgramNamedIndex& b : r.constantBufferBindings)
        text += " cbb" + DescribeName(b.name) + std::to_string(b.index);
    return text;
}

// Every list filled: a global vector and matrix, two constant buffers, a
// texture, a buffer, a constant-buffer binding.
std::vector<uint8_t> FullEntry()
{
    EntryWriter w;
    w.Header(4, {"FULL_ENTRY_KEYWORD"}).Code("the code").Bindings(0, {{1, 2}});
    w.Word(3);
    w.String("").Word(0).Word(2).Param("_GV", 0, 1, 4, false, 0).Param("_GM", 0, 4, 4, true, 16);
    // "CB_A" appears twice, here as the buffer with its layout and below as the resource that
    // binds it to index 3; the record keeps the two in separate lists.
    w.String("CB_A").Word(32).Word(2).Param("_AV", 0, 1, 2, false, 0).Param("_AM", 0, 3, 4, true, 16);
    w.String("CB_B").Word(48).Word(1).Param("_BV", 0, 1, 4, false, 4);
    w.Word(3).Resource("_Tex", 0, 1, (2u << 8) | 2).Resource("CB_A", 1, 3, 0).Resource("_Buffer", 2, 5, 0);
    return w.bytes;
}
}

// Names of every length up to two words and one with a NUL inside, padded
// with junk in the entry: each keeps exactly its bytes and a NUL of its own
// (a name a whole number of words long still needs room for the NUL, or
// the next name's bytes run into it).
TEST(SubProgramBinaryReader, NamesKeepTheirBytesWhateverThePadding)
{
    std::vector<std::string> names;
    for (size_t length = 0; length <= 9; ++length)
        names.push_back(std::string("_ABCDEFGHI").substr(0, length));
    // Five bytes with the NUL in third place: the size must stay 5 although c_str() reads as "_N".
    names.push_back(std::string("_N\0UL", 5));

    EntryWriter w;
    w.Header(5, {}).Code("x").Bindings(0, {}).Word(2);
    w.String("").Word(0).Word(uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        JunkPaddedParam(w, names[i], false, uint32_t(i));
    // Exactly one word long, so there is no padding at all and the size word follows at once.
    // Without a NUL of its own the name would run on into it.
    JunkPaddedString(w, "CB_4");
    w.Word(16).Word(uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        JunkPaddedParam(w, names[i], i % 2 == 1, uint32_t(i));
    w.Word(1);
    JunkPaddedString(w, "_Texture");
    w.Word(0).Word(0).Word(2);

    SubProgramBinary* record = ReadSubProgramBinary(w.bytes.data(), w.bytes.size());
    ASSERT_NE(nullptr, record);
    // Size and view cover all the bytes, past an inner NUL too, while the string comparison checks
    // that the name ends where a C string should.
    auto expectName = [](const SubProgramName& name, const std::string& expected) {
        EXPECT_EQ(expected.size(), name.size());
        EXPECT_EQ(expected, std::string(name.view()));
        EXPECT_STREQ(expected.c_str(), name.c_str());
    };
    ASSERT_EQ(names.size(), record->vectors.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(i);
        expectName(record->vectors[i].name, names[i]);
    }
    ASSERT_EQ(1u, record->constantBuffers.size());
    const SubProgramConstantBuffer& cb = record->constantBuffers[0];
    expectName(cb.name, "CB_4");
    // There are 11 names. The even positions 0 to 10 are vectors, which makes 6, and the odd ones
    // are matrices, which makes 5.
    ASSERT_EQ(names.size() / 2 + 1, cb.vectors.size());
    ASSERT_EQ(names.size() / 2, cb.matrices.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Halving the position gives the place within its own list: 7 is matrix 3 and 10 is vector
        // 5.
        const SubProgramName& name = i % 2 == 1 ? cb.matrices[i / 2].name : cb.vectors[i / 2].name;
        expectName(name, names[i]);
    }
    ASSERT_EQ(1u, record->textures.size());
    expectName(record->textures[0].name, "_Texture");
    DestroySubProgramBinary(record);
}

// A copy holds its own block and outlives the record it came from; a move
// takes a block a copy owns, and copies one that shares its record's
// allocation (that block cannot change hands).
TEST(SubProgramBinaryRecord, CopiesAndMovesKeepTheirOwnBlock)
{
    const std::vector<uint8_t> entry = FullEntry();
    SubProgramBinary* read = ReadSubProgramBinary(entry.data(), entry.size());
    ASSERT_NE(nullptr, read);
    // Taken before the source is altered, so it is the measure for every later copy and move.
    const std::string expected = DescribeRecord(*read);
    ASSERT_EQ(2u, read->constantBuffers.size());

    SubProgramBinary copy(*read);
    // Different addresses at each level, lists, names and the lists nested in a constant buffer,
    // show that the copy has no view left into the source's block.
    EXPECT_NE(read->code.data(), copy.code.data());
    EXPECT_NE(read->vectors.data(), copy.vectors.data());
    EXPECT_NE(read->vectors[0].name.c_str(), copy.vectors[0].name.c_str());
    EXPECT_NE(read->constantBuffers[1].vectors.data(), copy.constantBuffers[1].vectors.data());
    EXPECT_NE(read->textures[0].name.c_str(), copy.textures[0].name.c_str());
    // Overwriting the source's bytes and freeing it leaves the copy whole.
    const_cast<uint8_t&>(read->code[0]) = '#';
    const_cast<char&>(read->constantBuffers[1].vectors[0].name.c_str()[1]) = '#';
    // From here on, a view that still pointed into the source would read freed memory.
    DestroySubProgramBinary(read);
    EXPECT_EQ(expected, DescribeRecord(copy));

    const uint8_t* copyCode = copy.code.data();
    SubProgramBinary moved(std::move(copy));
    // The same address as before the move: the block was handed over, not copied.
    EXPECT_EQ(copyCode, moved.code.data());
    // Reading the moved-from record is intended. Its views must be empty, since the block they
    // showed now belongs to the other record.
    EXPECT_TRUE(copy.code.empty() && copy.vectors.empty() && copy.constantBuffers.empty());
    EXPECT_EQ(expected, DescribeRecord(moved));

    SubProgramBinary* second = ReadSubProgramBinary(entry.data(), entry.size());
    ASSERT_NE(nullptr, second);
    SubProgramBinary fromRead(std::move(*second));
    // This record lies in one allocation with its data, so the move had to copy. The source
    // therefore stays whole and is still freed in the usual way.
    EXPECT_NE(second->code.data(), fromRead.code.data());
    EXPECT_EQ(expected, DescribeRecord(*second));
    DestroySubProgramBinary(second);
    EXPECT_EQ(expected, DescribeRecord(fromRead));

    // Assigning into a record made by the reader, then freeing it as one.
    SubProgramBinary* target = ReadSubProgramBinary(entry.data(), entry.size());
    ASSERT_NE(nullptr, target);
    SubProgramBinary empty;
    *target = empty;
    // Assigning an empty record has to clear the lists that pointed into the reader's allocation.
    EXPECT_TRUE(target->code.empty() && target->vectors.empty());
    *target = fromRead;
    EXPECT_EQ(expected, DescribeRecord(*target));
    *target = std::move(moved);
    EXPECT_EQ(expected, DescribeRecord(*target));
    // However often it was assigned to, the record itself still came from the reader and has to be
    // freed as such, along with any block it took over in between.
    DestroySubProgramBinary(target);
    // The record copied from must not have shared its block with the one just freed.
    EXPECT_EQ(expected, DescribeRecord(fromRead));
}

TEST(SubProgramBinaryReader, BlobDirectory)
{
    // The types differ, 3 and 9, so that peeking at the result tells which entry was found.
    const std::vector<uint8_t> first = EmptyUpToResources(3).Word(0).bytes;
    const std::vector<uint8_t> second = EmptyUpToResources(9).Word(0).bytes;
    std::vector<uint8_t> blob = MakeBlob({first, second});
    // The view holds a pointer to the bytes and their size, so the vector has to stay alive and
    // unmoved while it is used.
    SubProgramBlobView view{blob.data(), blob.size()};
    const uint8_t* entry = nullptr;
    size_t size = 0;
    ASSERT_TRUE(view.GetEntry(1, entry, size));
    EXPECT_EQ(second.size(), size);
    EXPECT_EQ(9, PeekSubProgramType(entry, size));
    EXPECT_FALSE(view.GetEntry(2, entry, size));
    EXPECT_FALSE(view.GetEntry(-1, entry, size));

    // An entry reaching past the blob is missing.
    uint32_t hugeSize = uint32_t(blob.size());
    // Entry 1 has its offset at byte 12 and its size at byte 16. The new size is that of the whole
    // blob, and as the entry does not start at 0 it now ends past the blob.
    std::memcpy(&blob[16], &hugeSize, 4);
    view = SubProgramBlobView{blob.data(), blob.size()};
    EXPECT_FALSE(view.GetEntry(1, entry, size));
    // A directory claiming more entries than the blob holds.
    std::vector<uint8_t> shortBlob = {200, 0, 0, 0, 0, 0};
    view = SubProgramBlobView{shortBlob.data(), shortBlob.size()};
    // The count says 200 but only two bytes follow it, so even the first offset and size cannot be
    // read.
    EXPECT_FALSE(view.GetEntry(0, entry, size));
}

// Platform names end in a blank, which keeps "gles " from being found inside "gles3 ". A null
// platform is no mismatch for the renderer tried here.
TEST(SubProgramPlatforms, Mismatch)
{
    struct Case
    {
        int renderer;
        const char* platform;
        bool mismatch;
    } cases[] = {
        {2, "d3d11 ", false}, {2, "d3d9 ", true}, {0, "opengl ", false}, {1, "gles ", true},
        {16, "anything", false}, {4, "d3d9 ", false}, {2, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mismatch, PlatformMismatch(c.renderer, c.platform)) << c.renderer << " " << (c.platform ? c.platform : "null");
    EXPECT_STREQ("gles ", GetGLPlatformNames(1));
    EXPECT_STREQ("gles3 ", GetGLPlatformNames(2));
    EXPECT_STREQ("glcore ", GetGLPlatformNames(7));

    // The OpenGL family asks the context level which names it takes.
    GetGraphicsCapabilities().level = 2;
    // With level 2 the name looked for is "gles3 ", so a list that contains it fits, while "gles "
    // alone does not.
    EXPECT_FALSE(PlatformMismatch(11, "gles gles3 "));
    EXPECT_TRUE(PlatformMismatch(11, "gles "));
    EXPECT_TRUE(PlatformMismatch(17, "gles "));
    // The capabilities are global, so the level has to be undone for the tests that follow, and
    // for the last check, which is meant to run on the reset values.
    ResetGraphicsCapabilities();
    EXPECT_TRUE(PlatformMismatch(8, "gles "));
}
