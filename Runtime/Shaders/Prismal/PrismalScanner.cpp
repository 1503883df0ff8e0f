/*
 * Turns one shader text into a stream of tokens for a parser. PrismalScanBuffer copies the text
 * and resets the state, each PrismalLex call then hands back one token kind and leaves its payload
 * in GetTokenValue(), and PrismalEndScan frees the copy. The same spelling can mean different
 * tokens in different places, so the scanner keeps a current mode, looks words up in that mode's
 * table, and lets the words found, a colour mask or a closing brace move it to another mode.
 * Position, mode, line and payload all sit in one static object, so only one scan can run at a
 * time.
 */
#include "Runtime/Shaders/Prismal/PrismalScanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Shaders/Prismal/PrismalMessages.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace Prismal
{
namespace
{
enum
{
    // Negative so that it cannot be mistaken for a mode, which serves as an index into
    // Tables::modes.
    kKeepMode = -1,
    // Longest spelling that is looked up; a longer word is an identifier straight away. It also
    // sizes the lower-case buffers, so no table word may exceed it: WordTable::Add copies without
    // a length check.
    kMaxKeywordLength = 32,
    kMaxLineDigits = 255,
    // Sizes Tables::modes, so it must stay above the largest mode value.
    kModeCount = 9,
};

// Word flags of the Main table, for the modes that take only part of it.
enum WordFlags
{
    kWordTextureDimension = 1,
    kWordSetTexture = 2,
    // Marks words that can follow a texture dimension inside program data, where the scanner is
    // still in texture-block mode.
    kWordProgramData = 4,
};

// One spelling and what scanning it does: kind is returned as the token, value becomes the token's
// integer, and nextMode is the mode for the text after it. The tables keep pointers to these
// entries, so they need static storage.
struct Word
{
    const char* text;
    int kind;
    int value;
    int nextMode;
    int flags;
};

#define PLAIN(text, kind) {text, kind, 0, kKeepMode, 0}
#define VALUE(text, kind, value) {text, kind, value, kKeepMode, 0}
// For words that begin something new. An argument mode can outlast its argument, since a
// [reference] or a comparison word leaves it on; a word such as "Blend" or "Pass" then brings the
// scanner back to Main.
#define TO_MAIN(text, kind) {text, kind, 0, kModeMain, 0}
#define DATA(text, kind) {text, kind, 0, kKeepMode, kWordProgramData}

// Aliases share a token and value: "True" scans as "On", "Int" as "Float", and "Rect" carries the
// same 2 as "2D". A parser therefore cannot tell such spellings apart. Texture dimensions switch
// to texture-block mode, which the closing brace of the block ends.
const Word kMainWords[] = {
    PLAIN("Shader", kTokShader), PLAIN("Properties", kTokProperties), PLAIN("SubShader", kTokSubShader),
    PLAIN("Category", kTokCategory), PLAIN("Fallback", kTokFallback), PLAIN("Dependency", kTokDependency),
    PLAIN("CustomEditor", kTokCustomEditor), TO_MAIN("Pass", kTokPass), TO_MAIN("UsePass", kTokUsePass),
    TO_MAIN("GrabPass", kTokGrabPass), PLAIN("Name", kTokName), PLAIN("Tags", kTokTags), PLAIN("LOD", kTokLOD),
    PLAIN("Range", kTokRange), PLAIN("Float", kTokFloat), PLAIN("Int", kTokFloat), PLAIN("Vector", kTokVector),
    PLAIN("Color", kTokColor),
    {"2D", kTokTextureDimension, 2, kModeTextureBlock, kWordTextureDimension},
    {"3D", kTokTextureDimension, 3, kModeTextureBlock, kWordTextureDimension},
    {"Cube", kTokTextureDimension, 4, kModeTextureBlock, kWordTextureDimension},
    {"Rect", kTokTextureDimension, 2, kModeTextureBlock, kWordTextureDimension},
    {"Any", kTokTextureDimension, 5, kModeTextureBlock, kWordTextureDimension},
    PLAIN("On", kTokOn), PLAIN("True", kTokOn), PLAIN("Off", kTokOff), PLAIN("False", kTokOff),
    PLAIN("ZWrite", kTokZWrite), {"ZTest", kTokZTest, 0, kModeComparisonArgument, 0},
    {"AlphaTest", kTokAlphaTest, 0, kModeComparisonArgument, 0}, PLAIN("AlphaToMask", kTokAlphaToMask),
    {"ColorMask", kTokColorMask, 0, kModeColorMaskArgument, 0}, PLAIN("Cull", kTokCull), PLAIN("Offset", kTokOffset),
    TO_MAIN("Blend", kTokBlend), TO_MAIN("BlendOp", kTokBlendOp), {"Stencil", kTokStencil, 0, kModeStencilBlock, 0},
    {"Fog", kTokFog, 0, kModeFogBlock, 0}, PLAIN("Lighting", kTokLighting),
    PLAIN("SeparateSpecular", kTokSeparateSpecular), PLAIN("Material", kTokMaterial),
    {"ColorMaterial", kTokColorMaterial, 0, kModeColorMaterialArgument, 0}, PLAIN("BindChannels", kTokBindChannels),
    {"Bind", kTokBind, 0, kModeBindTargetArgument, 0},
    {"SetTexture", kTokSetTexture, 0, kModeTextureBlock, kWordSetTexture},
    PLAIN("Ambient", kTokAmbient), PLAIN("Diffuse", kTokDiffuse), PLAIN("Specular", kTokSpecular),
    PLAIN("Emission", kTokEmission), PLAIN("Shininess", kTokShininess),
    VALUE("Front", kTokCullMode, 1), VALUE("Back", kTokCullMode, 2),
    TO_MAIN("Program", kTokProgram), TO_MAIN("SubProgram", kTokSubProgram), PLAIN("GpuProgramID", kTokGpuProgramID),
    DATA("GpuProgramIndex", kTokGpuProgramIndex), DATA("Keywords", kTokKeywords),
    DATA("ConstBuffer", kTokConstBuffer), DATA("BindCB", kTokBindCB), DATA("SetBuffer", kTokSetBuffer),
    DATA("Matrix", kTokMatrix), DATA("MatrixHalf", kTokMatrixHalf), DATA("VectorInt", kTokVectorInt),
    DATA("ScalarInt", kTokScalarInt), DATA("VectorBool", kTokVectorBool), DATA("ScalarBool", kTokScalarBool),
    DATA("VectorHalf", kTokVectorHalf), DATA("ScalarHalf", kTokScalarHalf), DATA("VectorShort", kTokVectorShort),
    DATA("ScalarShort", kTokScalarShort),
    VALUE("Zero", kTokBlendFactor, 0), VALUE("One", kTokBlendFactor, 1), VALUE("DstColor", kTokBlendFactor, 2),
    VALUE("SrcColor", kTokBlendFactor, 3), VALUE("OneMinusDstColor", kTokBlendFactor, 4),
    VALUE("SrcAlpha", kTokBlendFactor, 5), VALUE("OneMinusSrcColor", kTokBlendFactor, 6),
    VALUE("DstAlpha", kTokBlendFactor, 7), VALUE("OneMinusDstAlpha", kTokBlendFactor, 8),
    VALUE("SrcAlphaSaturate", kTokBlendFactor, 9), VALUE("OneMinusSrcAlpha", kTokBlendFactor, 10),
    VALUE("ConstantColor", kTokBlendFactor, 1), VALUE("OneMinusConstantColor", kTokBlendFactor, 0),
    VALUE("ConstantAlpha", kTokBlendFactor, 1), VALUE("OneMinusConstantAlpha", kTokBlendFactor, 0),
    VALUE("Add", kTokBlendOperation, 0), VALUE("Sub", kTokBlendOperation, 1), VALUE("RevSub", kTokBlendOperation, 2),
    VALUE("Min", kTokBlendOperation, 3), VALUE("Max", kTokBlendOperation, 4),
    VALUE("LogicalClear", kTokBlendOperation, 5), VALUE("LogicalSet", kTokBlendOperation, 6),
    VALUE("LogicalCopy", kTokBlendOperation, 7), VALUE("LogicalCopyInverted", kTokBlendOperation, 8),
    VALUE("LogicalNoop", kTokBlendOperation, 9), VALUE("LogicalInvert", kTokBlendOperation, 10),
    VALUE("LogicalAnd", kTokBlendOperation, 11), VALUE("LogicalNand", kTokBlendOperation, 12),
    VALUE("LogicalOr", kTokBlendOperation, 13), VALUE("LogicalNor", kTokBlendOperation, 14),
    VALUE("LogicalXor", kTokBlendOperation, 15), VALUE("LogicalEquiv", kTokBlendOperation, 16),
    VALUE("LogicalAndReverse", kTokBlendOperation, 17), VALUE("LogicalAndInverted", kTokBlendOperation, 18),
    VALUE("LogicalOrReverse", kTokBlendOperation, 19), VALUE("LogicalOrInverted", kTokBlendOperation, 20),
    VALUE("Multiply", kTokBlendOperation, 21), VALUE("Screen", kTokBlendOperation, 22),
    VALUE("Overlay", kTokBlendOperation, 23), VALUE("Darken", kTokBlendOperation, 24),
    VALUE("Lighten", kTokBlendOperation, 25), VALUE("ColorDodge", kTokBlendOperation, 26),
    VALUE("ColorBurn", kTokBlendOperation, 27), VALUE("HardLight", kTokBlendOperation, 28),
    VALUE("SoftLight", kTokBlendOperation, 29), VALUE("Difference", kTokBlendOperation, 30),
    VALUE("Exclusion", kTokBlendOperation, 31), VALUE("HSLHue", kTokBlendOperation, 32),
    VALUE("HSLSaturation", kTokBlendOperation, 33), VALUE("HSLColor", kTokBlendOperation, 34),
    VALUE("HSLLuminosity", kTokBlendOperation, 35),
};

// These keep the current mode because they serve both the comparison argument and the stencil
// block, and the latter must go on until its brace.
const Word kComparisonWords[] = {
    VALUE("Never", kTokCompareFunction, 1), VALUE("Less", kTokCompareFunction, 2),
    VALUE("Equal", kTokCompareFunction, 3), VALUE("LEqual", kTokCompareFunction, 4),
    VALUE("Greater", kTokCompareFunction, 5), VALUE("NotEqual", kTokCompareFunction, 6),
    VALUE("GEqual", kTokCompareFunction, 7), VALUE("Always", kTokCompareFunction, 8),
};

// A separate table because spellings clash with Main: "Pass" here is kTokStencilPass, not the
// start of a pass, and "Zero" is stencil operation 1, where Main has blend factor 0.
const Word kStencilWords[] = {
    PLAIN("Ref", kTokRef), PLAIN("ReadMask", kTokReadMask), PLAIN("WriteMask", kTokWriteMask),
    PLAIN("Comp", kTokComp), PLAIN("CompFront", kTokCompFront), PLAIN("CompBack", kTokCompBack),
    PLAIN("Pass", kTokStencilPass), PLAIN("Fail", kTokFail), PLAIN("ZFail", kTokZFail),
    PLAIN("PassFront", kTokPassFront), PLAIN("FailFront", kTokFailFront), PLAIN("ZFailFront", kTokZFailFront),
    PLAIN("PassBack", kTokPassBack), PLAIN("FailBack", kTokFailBack), PLAIN("ZFailBack", kTokZFailBack),
    VALUE("Keep", kTokStencilOperation, 0), VALUE("Zero", kTokStencilOperation, 1),
    VALUE("Replace", kTokStencilOperation, 2), VALUE("IncrSat", kTokStencilOperation, 3),
    VALUE("DecrSat", kTokStencilOperation, 4), VALUE("Invert", kTokStencilOperation, 5),
    VALUE("IncrWrap", kTokStencilOperation, 6), VALUE("DecrWrap", kTokStencilOperation, 7),
};

// "Off" is a fog mode with value 0 here rather than kTokOff. A block mode does not inherit the
// Main words, so one that is not listed scans as an identifier inside the block.
const Word kFogWords[] = {
    PLAIN("Color", kTokColor), PLAIN("Mode", kTokMode), PLAIN("Density", kTokDensity), PLAIN("Range", kTokRange),
    VALUE("Off", kTokFogMode, 0), VALUE("Linear", kTokFogMode, 1), VALUE("Exp", kTokFogMode, 2),
    VALUE("Exp2", kTokFogMode, 3), VALUE("Global", kTokFogMode, -1),
};

// The entries with a blank in them cannot come from a plain word scan; ScanWord joins the two
// words before looking them up. "One" and "ConstantColor" give their own tokens here, not the
// blend factors of Main.
const Word kTextureWords[] = {
    PLAIN("Bind", kTokBind), PLAIN("ConstantColor", kTokConstantColor), PLAIN("Combine", kTokCombine),
    PLAIN("One", kTokOne), PLAIN("Quad", kTokQuad), PLAIN("Double", kTokDouble), PLAIN("Lerp", kTokLerp),
    PLAIN("Dot3", kTokDot3), PLAIN("Dot3RGBA", kTokDot3RGBA), PLAIN("LightmapMode", kTokLightmapMode),
    {"TexGen", kTokTexGen, 0, kModeTexGenArgument, 0},
    VALUE("Previous", kTokCombinerSource, 0), VALUE("Texture", kTokCombinerSource, 1),
    VALUE("Constant", kTokCombinerSource, 2), VALUE("Primary", kTokCombinerSource, 3),
    VALUE("Previous Alpha", kTokCombinerSource, 4), VALUE("Texture Alpha", kTokCombinerSource, 5),
    VALUE("Constant Alpha", kTokCombinerSource, 6), VALUE("Primary Alpha", kTokCombinerSource, 7),
};

// TexGen is found inside a texture block, so its argument leads back there and not to Main. The
// five words share the value 0, so they give identical results.
const Word kTexGenWords[] = {
    {"SphereMap", kTokTexGenMode, 0, kModeTextureBlock, 0}, {"EyeLinear", kTokTexGenMode, 0, kModeTextureBlock, 0},
    {"CubeReflect", kTokTexGenMode, 0, kModeTextureBlock, 0}, {"CubeNormal", kTokTexGenMode, 0, kModeTextureBlock, 0},
    {"ObjectLinear", kTokTexGenMode, 0, kModeTextureBlock, 0},
};

// Not part of Tables: ScanColorMaterialArgument walks this array itself, because it searches the
// raw text instead of splitting it into words.
const Word kColorMaterialWords[] = {
    {"Emission", kTokColorMaterialMode, 1, kModeMain, 0},
    {"AmbientAndDiffuse", kTokColorMaterialMode, 2, kModeMain, 0},
};

#undef PLAIN
#undef VALUE
#undef TO_MAIN
#undef DATA

// A lower-cased copy of a word's spelling, which makes lookups ignore case without converting the
// table entry each time.
struct LowerWord
{
    char text[kMaxKeywordLength + 1];
    size_t length;
    const Word* word;
};

// One mode's words, lower-cased and sorted for binary search.
class WordTable
{
public:
    // Later calls win over earlier ones, so the order of the AddAll calls matters. In the
    // bind-target mode, "Color" first comes in from Main as kTokColor and is then replaced by the
    // bind target with value 1. Call this before Sort: an appended entry would break the order
    // that Find relies on.
    void Add(const Word& word)
    {
        LowerWord entry;
        entry.length = std::strlen(word.text);
        // Runs up to and including the terminating zero, so the copy needs no separate
        // termination.
        for (size_t i = 0; i <= entry.length; ++i)
            entry.text[i] = ToLowerASCII(word.text[i]);
        entry.word = &word;
        // A mode's own word replaces a Main word of the same spelling.
        for (LowerWord& existing : m_Words)
        {
            if (std::strcmp(existing.text, entry.text) == 0)
            {
                existing = entry;
                return;
            }
        }
        m_Words.push_back(entry);
    }
    // Must use the same strcmp order as the search in Find.
    void Sort()
    {
        std::sort(m_Words.begin(), m_Words.end(),
                  [](const LowerWord& a, const LowerWord& b) { return std::strcmp(a.text, b.text) < 0; });
    }
    // lower is lower-cased and zero-terminated.
    const Word* Find(const char* lower) const
    {
        // lower_bound gives the first entry not less than the word, which may be a different word
        // or the end, hence the equality check below. Null means the word is unknown in this mode.
        auto it = std::lower_bound(m_Words.begin(), m_Words.end(), lower,
                                   [](const LowerWord& a, const char* b) { return std::strcmp(a.text, b) < 0; });
        if (it != m_Words.end() && std::strcmp(it->text, lower) == 0)
            return it->word;
        return nullptr;
    }
    bool empty() const { return m_Words.empty(); }

private:
    std::vector<LowerWord> m_Words;
};

// Takes the array by reference so that its size is deduced; the table keeps the addresses of its
// elements.
template<size_t N>
void AddAll(WordTable& table, const Word (&words)[N])
{
    for (const Word& word : words)
        table.Add(word);
}

struct Tables
{
    // Indexed by ScannerMode. The entry for kModeColorMaterialArgument stays empty, since that
    // mode never looks up a word here.
    WordTable modes[kModeCount];

    // Composes each mode's table from the word lists, letting a mode's own words follow the Main
    // words they may replace, and sorts at the end once nothing more is added.
    Tables()
    {
        AddAll(modes[kModeMain], kMainWords);
        // The argument modes: Main without texture dimensions, "SetTexture"
        // and program data, then their own words.
        const int argumentModes[] = {kModeTexGenArgument, kModeBindTargetArgument, kModeComparisonArgument,
                                     kModeColorMaskArgument};
        for (int mode : argumentModes)
        {
            // Main words stay known in argument modes so that a statement after the argument is
            // still recognised, even when the argument was a [reference] and the mode did not
            // change.
            for (const Word& word : kMainWords)
            {
                if ((word.flags & (kWordTextureDimension | kWordSetTexture | kWordProgramData)) == 0)
                    modes[mode].Add(word);
            }
        }
        AddAll(modes[kModeTexGenArgument], kTexGenWords);
        AddAll(modes[kModeComparisonArgument], kComparisonWords);
        AddAll(modes[kModeBindTargetArgument], BindTargetWords());

        AddAll(modes[kModeTextureBlock], kTextureWords);
        // A texture dimension in program data switches to texture-block mode with no brace to end
        // it, so the data words that come next, further dimensions and "SetTexture" must be known
        // here too.
        for (const Word& word : kMainWords)
        {
            if ((word.flags & (kWordTextureDimension | kWordSetTexture | kWordProgramData)) != 0)
                modes[kModeTextureBlock].Add(word);
        }
        // The program-data words "Float", "Int" and "Vector" are the property-type tokens.
        for (const Word& word : kMainWords)
        {
            // Testing the kind also catches "Int", which shares kTokFloat with "Float".
            if (word.kind == kTokFloat || word.kind == kTokVector)
                modes[kModeTextureBlock].Add(word);
        }
        AddAll(modes[kModeStencilBlock], kStencilWords);
        AddAll(modes[kModeStencilBlock], kComparisonWords);
        AddAll(modes[kModeFogBlock], kFogWords);
        // Comes last because Find's binary search needs finished, sorted tables.
        for (WordTable& table : modes)
            table.Sort();
    }

    // "Vertex", "Color", "Normal", "TexCoord", "TexCoord0-7", "Attr0-15".
    static const Word (&BindTargetWords())[29]
    {
        // Static because two layers of pointers reach into it: words[i].text points at names, and
        // the word tables point at words. The 29 entries are 5 fixed names, 8 texture coordinates
        // and 16 attributes.
        static char names[29][16];
        static Word words[29];
        static bool built = false;
        if (!built)
        {
            const char* fixed[] = {"Vertex", "Color", "Color0", "Normal", "TexCoord"};
            // Parallel to fixed: "Color" and "Color0" both give 1. The numbered names continue
            // from here, so "TexCoord" is 3, "TexCoord0" is 4, "TexCoord7" is 11, "Attr0" is 12
            // and "Attr15" is 27.
            const int values[] = {0, 1, 1, 2, 3};
            int n = 0;
            for (int i = 0; i < 5; ++i, ++n)
                std::snprintf(names[n], sizeof(names[n]), "%s", fixed[i]), words[n].value = values[i];
            for (int i = 0; i < 8; ++i, ++n)
                std::snprintf(names[n], sizeof(names[n]), "TexCoord%d", i), words[n].value = 4 + i;
            for (int i = 0; i < 16; ++i, ++n)
                std::snprintf(names[n], sizeof(names[n]), "Attr%d", i), words[n].value = 12 + i;
            for (int i = 0; i < 29; ++i)
            {
                words[i].text = names[i];
                words[i].kind = kTokBindTarget;
                // A bind target is a single word, so the mode ends as soon as it is read.
                words[i].nextMode = kModeMain;
                words[i].flags = 0;
            }
            built = true;
        }
        return words;
    }
};

const Tables& GetTables()
{
    // Built on the first call and kept until the program ends; later calls only return it.
    static const Tables tables;
    return tables;
}

// Everything a scan carries from one PrismalLex call to the next.
struct ScannerState
{
    // Owned copy of the text; allocated by PrismalScanBuffer and freed by PrismalEndScan.
    char* buffer = nullptr;
    size_t length = 0;
    // Next character to scan, inside buffer. Null means no scan is open, and PrismalLex then
    // reports the end of input.
    const char* position = nullptr;
    ScannerMode mode = kModeMain;
    int line = 1;
    TokenValue value;
    // Where token texts are allocated; null selects the heap. Not owned, and kept across scans.
    StackAllocator* textStorage = nullptr;
};

ScannerState s_Scanner;

constexpr int kMaxLine = 2147483647;

// Line numbers only label messages: past the largest one they stay there
// rather than wrap.
void CountLines(int count)
{
    s_Scanner.line = count > kMaxLine - s_Scanner.line ? kMaxLine : s_Scanner.line + count;
}

inline bool IsIdentifierStart(char c)
{
    // '#' counts as a letter so that "#LINE", "#WARNING" and "#ERROR" reach ScanWord as whole
    // words.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#';
}
inline bool IsIdentifierChar(char c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool IsColorMaskChar(char c)
{
    switch (c)
    {
        case 'R': case 'G': case 'B': case 'A': case 'r': case 'g': case 'b': case 'a': case '0': return true;
        default: return false;
    }
}

// The length of the number at p, 0 when none starts there.
size_t NumberLength(const char* p)
{
    // Accepts an optional minus, digits, and a point only when a digit follows it. "-.5" gives 3,
    // "1." gives 1 and leaves the point for the next token, and a lone "-" gives 0. There is no
    // exponent: "1e5" is the number 1 followed by the identifier "e5".
    const char* start = p;
    if (*p == '-')
        ++p;
    if (IsDigit(*p))
    {
        while (IsDigit(*p))
            ++p;
        // Looking one character ahead stays within the buffer, because the text is followed by
        // terminating zeros.
        if (*p == '.' && IsDigit(p[1]))
        {
            ++p;
            while (IsDigit(*p))
                ++p;
        }
        return size_t(p - start);
    }
    if (*p == '.' && IsDigit(p[1]))
    {
        ++p;
        while (IsDigit(*p))
            ++p;
        return size_t(p - start);
    }
    return 0;
}

// Only p is converted, so lower must already be lower case. The zero that ends the text matches no
// letter, so the comparison stops there and does not run past the buffer.
bool EqualsLowerASCII(const char* p, const char* lower, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        if (ToLowerASCII(p[i]) != lower[i])
            return false;
    }
    return true;
}

int ReturnChar(char c)
{
    // The closing brace ends a block mode. Argument modes are left alone here; they end through
    // the words or the mask they read.
    if (s_Scanner.mode == kModeTextureBlock || s_Scanner.mode == kModeFogBlock || s_Scanner.mode == kModeStencilBlock)
    {
        if (c == '}')
            s_Scanner.mode = kModeMain;
    }
    // Through uint8_t so that bytes from 128 up become 128 to 255 and not negative numbers.
    return int(uint8_t(c));
}

// Publishes a word's value and applies its mode change. The new mode already governs the next
// token, which is how "ZTest" makes "Less" a comparison.
int ReturnWord(const Word& word)
{
    s_Scanner.value.integer = word.value;
    if (word.nextMode != kKeepMode)
        s_Scanner.mode = ScannerMode(word.nextMode);
    return word.kind;
}

int EndWithError(const char* message)
{
    ReportParseError(message);
    // Moves to the terminating zero, so that later PrismalLex calls also return kTokEnd instead of
    // resuming in the middle of the broken text.
    s_Scanner.position = s_Scanner.buffer + s_Scanner.length;
    return kTokEnd;
}

// After "/*": nested comment; false at end of input.
bool SkipBlockComment()
{
    const char* p = s_Scanner.position;
    int depth = 1;
    for (;;)
    {
        char c = *p++;
        if (c == '\0')
            return false;
        if (c == '\n')
        {
            CountLines(1);
        }
        else if (c == '\r')
        {
            CountLines(1);
            // The character after a carriage return is consumed here so that "\r\n" counts as one
            // line, while a second "\r" counts as another.
            c = *p;
            if (c == '\0')
                return false;
            ++p;
            if (c == '\r')
                CountLines(1);
        }
        else if (c == '*')
        {
            while (*p == '*')
                ++p;
            if (*p == '\0')
                return false;
            if (*p == '/')
            {
                ++p;
                if (--depth == 0)
                {
                    s_Scanner.position = p;
                    return true;
                }
                // "*/*" closes one level and opens another.
                if (*p == '*')
                {
                    ++p;
                    ++depth;
                }
            }
            else
            {
                ++p;
            }
        }
        else if (c == '/')
        {
            // Tested before stepping over the character, so that p never moves beyond the
            // terminating zero.
            if (*p == '\0')
                return false;
            if (*p++ == '*')
                ++depth;
        }
    }
}

// After "#LINE": the line number from up to 255 digits; false at end of input.
bool ReadLineDirective()
{
    const char* p = s_Scanner.position;
    while (*p == ' ' || *p == '\t')
        ++p;
    int64_t line = 0;
    // The digits are kept beside the value because the value is capped, and the message should
    // show the number as written.
    core_string digits;
    for (;;)
    {
        const char c = *p;
        if (c == '\0')
            return false;
        ++p;
        if (c == ' ' || c == '\t')
            continue;
        if (!IsDigit(c) || digits.size() == size_t(kMaxLineDigits))
            break;
        digits.push_back(c);
        // Saturated: a long digit run must not overflow the line counter.
        line = std::min<int64_t>(line * 10 + (c - '0'), int64_t(kMaxLine) + 1);
    }
    s_Scanner.position = p;
    if (line > kMaxLine)
    {
        ReportParseError(FormatStringTemp("#LINE %s is out of range (largest %d)", digits.c_str(), kMaxLine).c_str());
        line = kMaxLine;
    }
    s_Scanner.line = int(line);
    return true;
}

// After "#WARNING"/"#ERROR": the message up to the line break.
bool ReadMessageDirective(bool warning)
{
    const char* p = s_Scanner.position;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A directive without a message is treated like one without a line break: both return false,
    // and the caller ends the scan with an error.
    if (*p == '\0' || *p == '\r' || *p == '\n')
        return false;
    const char* start = p;
    while (*p != '\0' && *p != '\r' && *p != '\n')
        ++p;
    if (*p == '\0')
        return false;
    const core_string message(start, size_t(p - start));
    // Either way scanning goes on after the message; the text of an #error directive is recorded
    // without stopping the token stream.
    if (warning)
        AddParseWarning(message.c_str(), s_Scanner.line);
    else
        AddParseError(message.c_str(), s_Scanner.line);
    s_Scanner.position = p + 1;
    return true;
}

// A word that starts with an identifier character: keyword, value word,
// directive or identifier. Returns -1 to keep scanning (directives).
int ScanWord(const WordTable& table)
{
    // Tries the most specific reading first: directive, then two-word name, then single word, and
    // an identifier when nothing matches.
    const char* start = s_Scanner.position;
    const char* p = start;
    while (IsIdentifierChar(*p))
        ++p;
    size_t length = size_t(p - start);

    if (length <= kMaxKeywordLength)
    {
        char lower[kMaxKeywordLength + 16];
        for (size_t i = 0; i < length; ++i)
            lower[i] = ToLowerASCII(start[i]);
        lower[length] = '\0';

        if (lower[0] == '#')
        {
            // The directive readers start at s_Scanner.position, so it must be past the
            // directive's name before they are called.
            s_Scanner.position = p;
            if (std::strcmp(lower, "#line") == 0)
                return ReadLineDirective() ? -1 : EndWithError("EOF in #LINE directive");
            if (std::strcmp(lower, "#warning") == 0)
                return ReadMessageDirective(true) ? -1 : EndWithError("#warning not terminated");
            if (std::strcmp(lower, "#error") == 0)
                return ReadMessageDirective(false) ? -1 : EndWithError("#error not terminated");
            // Not a directive after all: restored, and the word goes through the ordinary lookup
            // and may end up as an identifier starting with '#'.
            s_Scanner.position = start;
        }

        // "Previous Alpha" and the like: exactly one blank between the words.
        if (s_Scanner.mode == kModeTextureBlock && p[0] == ' ' && EqualsLowerASCII(p + 1, "alpha", 5) &&
            length + 6 <= kMaxKeywordLength)
        {
            // Seven bytes are the blank, "alpha" and the zero. "Texture Alpha" becomes "texture
            // alpha", and the position moves 6 characters beyond "Texture".
            std::memcpy(lower + length, " alpha", 7);
            if (const Word* word = table.Find(lower))
            {
                s_Scanner.position = p + 6;
                return ReturnWord(*word);
            }
            // Cuts the buffer back to the first word for the lookup below. For "One Alpha" the
            // joined form is unknown, and "one" alone is then found.
            lower[length] = '\0';
        }
        if (const Word* word = table.Find(lower))
        {
            s_Scanner.position = p;
            return ReturnWord(*word);
        }
    }
    s_Scanner.position = p;
    // Copied from the source text, not from lower, so identifiers keep their case. The copy is
    // released with FreeTokenText.
    s_Scanner.value.text = CopyTokenText(start, length);
    return kTokIdentifier;
}

// The colour-mask word when it is the longest match at p (it wins ties
// with identifiers and numbers); -1 otherwise.
int ScanColorMask(const char* p)
{
    size_t maskLength = 0;
    while (IsColorMaskChar(p[maskLength]))
        ++maskLength;
    if (maskLength == 0)
        return -1;
    size_t identifierLength = 0;
    if (IsIdentifierStart(p[0]))
    {
        while (IsIdentifierChar(p[identifierLength]))
            ++identifierLength;
    }
    // Something longer starts here, so it is not a mask: "Blend" begins with the mask letter B but
    // is 5 characters long, and "0.5" is a number of 3. A lone "0" ties with the number and is
    // taken as the mask 0.
    if (maskLength < identifierLength || maskLength < NumberLength(p))
        return -1;
    // One bit per channel, so order and repeats do not matter: "RGB" gives 8 + 4 + 2 = 14 and
    // "RGBA" gives 15. A '0' adds no bit.
    int mask = 0;
    for (size_t i = 0; i < maskLength; ++i)
    {
        switch (ToLowerASCII(p[i]))
        {
            case 'r': mask |= 8; break;
            case 'g': mask |= 4; break;
            case 'b': mask |= 2; break;
            case 'a': mask |= 1; break;
            default: break;
        }
    }
    s_Scanner.position = p + maskLength;
    s_Scanner.value.integer = mask;
    s_Scanner.mode = kModeMain;
    return kTokColorMaskValue;
}

// The colour-material argument: only its two words; everything else,
// line breaks included, is skipped.
int ScanColorMaterialArgument()
{
    const char* p = s_Scanner.position;
    for (;;)
    {
        if (*p == '\0')
        {
            s_Scanner.position = p;
            return kTokEnd;
        }
        // Tried at each position of the text, not only at word starts. Neither word is a prefix of
        // the other, so their order does not matter.
        for (const Word& word : kColorMaterialWords)
        {
            const size_t length = std::strlen(word.text);
            char lower[kMaxKeywordLength + 1];
            for (size_t i = 0; i <= length; ++i)
                lower[i] = ToLowerASCII(word.text[i]);
            if (EqualsLowerASCII(p, lower, length))
            {
                s_Scanner.position = p + length;
                // The word's nextMode is Main, which keeps PrismalLex from coming back here for
                // the next token.
                return ReturnWord(word);
            }
        }
        ++p;
    }
}

bool ModeHasTextureDimensions(ScannerMode mode)
{
    // Only these two tables hold "2d" and "3d". PrismalLex relies on this when it uses the result
    // of Find without a null check.
    return mode == kModeMain || mode == kModeTextureBlock;
}
}

// Words set integer, numbers set number, and strings, identifiers and references set text; a plain
// character leaves the value untouched. The next token may overwrite it, so take what you need
// before calling PrismalLex again.
TokenValue& GetTokenValue()
{
    return s_Scanner.value;
}

// Still answers after PrismalEndScan, which does not reset the line; the next PrismalScanBuffer
// does.
int GetScannerLine()
{
    return s_Scanner.line;
}

// The result is zero-terminated and separate from the scan buffer, so it stays usable after
// PrismalEndScan.
char* CopyTokenText(const char* text, size_t length)
{
    char* copy = s_Scanner.textStorage != nullptr
                     ? static_cast<char*>(s_Scanner.textStorage->Allocate(length + 1, 1))
                     : static_cast<char*>(VELMO_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void FreeTokenText(char* text)
{
    if (text == nullptr)
        return;
    // Decided by the storage set now, not by the one in use when the text was copied. A text must
    // be freed under the same storage setting that allocated it.
    if (s_Scanner.textStorage != nullptr)
        s_Scanner.textStorage->Deallocate(text);
    else
        VELMO_FREE(kMemShader, text);
}

// Change this only while no token text is outstanding, as FreeTokenText would otherwise hand a
// text to the wrong allocator. Pass null to go back to the heap.
void SetTokenTextStorage(StackAllocator* storage)
{
    s_Scanner.textStorage = storage;
}
}

using namespace Prismal;

void PrismalScanBuffer(const char* bytes, size_t length)
{
    // Frees the buffer of a scan that was left open, which the assignment below would otherwise
    // lose.
    PrismalEndScan();
    // Builds the word tables, if this is the first scan, before any token is asked for.
    GetTables();
    // Two terminating zeros; a zero inside the text ends the input there.
    s_Scanner.buffer = static_cast<char*>(VELMO_MALLOC(kMemShader, length + 2));
    if (s_Scanner.buffer == nullptr)
    {
        std::fputs("out of dynamic memory in yy_create_buffer()\n", stderr);
        // Running out of memory here ends the whole process; there is no error for the caller to
        // handle.
        std::exit(2);
    }
    // With a length of zero, bytes is not read and may be null.
    if (length > 0)
        std::memcpy(s_Scanner.buffer, bytes, length);
    s_Scanner.buffer[length] = '\0';
    s_Scanner.buffer[length + 1] = '\0';
    s_Scanner.length = length;
    s_Scanner.position = s_Scanner.buffer;
    s_Scanner.mode = kModeMain;
    s_Scanner.line = 1;
}

int PrismalLex()
{
    if (s_Scanner.position == nullptr)
        return kTokEnd;
    const Tables& tables = GetTables();
    for (;;)
    {
        // Checked before blanks, comments and strings are handled, because this mode looks for its
        // words in the raw text.
        if (s_Scanner.mode == kModeColorMaterialArgument)
            return ScanColorMaterialArgument();

        const char* p = s_Scanner.position;
        const char c = *p;
        switch (c)
        {
            case '\0':
                // The position stays on the zero, so further calls keep returning kTokEnd.
                return kTokEnd;
            case ' ':
            case '\t':
                s_Scanner.position = p + 1;
                continue;
            case '\n':
            case '\r':
                CountLines(1);
                // Two different break characters in a row are one line break, so "\r\n" and "\n\r"
                // count once, while "\n\n" takes two rounds and counts twice.
                s_Scanner.position = p + ((p[1] == '\n' || p[1] == '\r') && p[1] != c ? 2 : 1);
                continue;
            case '/':
                if (p[1] == '/')
                {
                    p += 2;
                    while (*p != '\0' && *p != '\r' && *p != '\n')
                        ++p;
                    // Stops on the line break without consuming it, so that the next round counts
                    // the line.
                    s_Scanner.position = p;
                    continue;
                }
                if (p[1] == '*')
                {
                    s_Scanner.position = p + 2;
                    if (!SkipBlockComment())
                        return EndWithError("Block comment not closed (EOF in comment)");
                    continue;
                }
                // A lone '/' is returned as a plain character at the bottom of the loop.
                break;
            case '"':
            {
                const char* end = p + 1;
                int lines = 0;
                // There are no escapes: the next quote ends the string even after a backslash, and
                // the text may span lines.
                while (*end != '\0' && *end != '"')
                {
                    if (*end == '\n')
                        ++lines;
                    ++end;
                }
                if (*end == '"')
                {
                    // Counted only once the closing quote is found. Without one, just the quote is
                    // returned as a character and the rest is scanned again, which would count the
                    // same lines twice.
                    CountLines(lines);
                    s_Scanner.value.text = CopyTokenText(p + 1, size_t(end - p - 1));
                    s_Scanner.position = end + 1;
                    return kTokString;
                }
                break;
            }
            case '[':
                if (IsIdentifierStart(p[1]))
                {
                    const char* end = p + 2;
                    // Blanks, parentheses, commas and points are allowed so that "[Name(A, 0.5)]"
                    // is one token with the text "Name(A, 0.5)". If another character comes before
                    // the ']', the '[' is returned on its own.
                    while (IsIdentifierChar(*end) || *end == ' ' || *end == '(' || *end == ')' || *end == ',' ||
                           *end == '.')
                        ++end;
                    if (*end == ']')
                    {
                        s_Scanner.value.text = CopyTokenText(p + 1, size_t(end - p - 1));
                        s_Scanner.position = end + 1;
                        return kTokReference;
                    }
                }
                break;
            default:
                break;
        }

        // Texture dimensions that start with a digit: "2D", "3D".
        if ((c == '2' || c == '3') && (p[1] == 'd' || p[1] == 'D') && ModeHasTextureDimensions(s_Scanner.mode))
        {
            s_Scanner.position = p + 2;
            const Word* word = tables.modes[s_Scanner.mode].Find(c == '2' ? "2d" : "3d");
            return ReturnWord(*word);
        }
        if (s_Scanner.mode == kModeColorMaskArgument)
        {
            // Comes before numbers and identifiers because "0" and "RGB" would otherwise be taken
            // as those; ScanColorMask itself gives way when they are longer.
            const int token = ScanColorMask(p);
            if (token >= 0)
                return token;
        }
        if (const size_t numberLength = NumberLength(p))
        {
            // Copied out so that the conversion sees exactly the characters NumberLength accepted
            // and nothing that follows them.
            const core_string digits(p, numberLength);
            s_Scanner.value.number = StringToFloat(digits.c_str());
            s_Scanner.position = p + numberLength;
            return kTokNumber;
        }
        if (IsIdentifierStart(c))
        {
            const int token = ScanWord(tables.modes[s_Scanner.mode]);
            // A directive was carried out and yields no token.
            if (token < 0)
                continue;
            return token;
        }
        s_Scanner.position = p + 1;
        return ReturnChar(c);
    }
}

// Harmless without an open scan and when called twice. The line, the last token value and the text
// storage are kept, so messages and copied texts remain usable afterwards.
void PrismalEndScan()
{
    if (s_Scanner.buffer != nullptr)
        VELMO_FREE(kMemShader, s_Scanner.buffer);
    s_Scanner.buffer = nullptr;
    s_Scanner.length = 0;
    s_Scanner.position = nullptr;
    s_Scanner.mode = kModeMain;
}
