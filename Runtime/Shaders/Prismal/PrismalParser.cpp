/*
 * Turns shader source into a ParsedShader tree by recursive descent with one token of lookahead.
 * ParseShaderText sets up the error list, the root parser state and the string storage, runs one
 * Parser over the scanner's tokens and then takes the setup down again. Render state lives on a
 * stack: Category, SubShader and Pass push a copy of their surroundings, state commands edit the
 * top, and a Pass copies the top when it closes. Programs wait in per-type slots until that Pass
 * takes them. A syntax error unwinds with ParseAbort to ParseShaderText, which drops the
 * unfinished tree.
 */
#include "Runtime/Shaders/Prismal/PrismalParser.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Prismal/PrismalMessages.h"
#include "Runtime/Shaders/Prismal/PrismalScanner.h"
#include "Runtime/Shaders/PassState.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace Prismal
{
// The list owns its records, so they go before the list itself. Null is accepted because a slot
// without a program holds null.
void DestroySubProgramList(SubProgramList* list)
{
    if (list == nullptr)
        return;
    for (SubProgramBinary* record : *list)
        DestroySubProgramBinary(record);
    VELMO_DELETE(list, kMemShader);
}

ParserPass::~ParserPass()
{
    for (SubProgramList*& list : programs)
    {
        DestroySubProgramList(list);
        list = nullptr;
    }
}

// Three kinds of pass are held through the base pointer, so the base needs a virtual destructor
// for ParserPass to release its program lists here.
ParsedSubShader::~ParsedSubShader()
{
    for (ParserBasePass* pass : passes)
        VELMO_DELETE(pass, kMemShader);
}

// Deletion cascades from here through subshaders, passes and program lists to the records, so a
// subshader must belong to one tree only.
ParsedShader::~ParsedShader()
{
    for (ParsedSubShader* subShader : subShaders)
        VELMO_DELETE(subShader, kMemShader);
}

// Accepts the null that ParseShaderText returns on failure, so callers need no test of their own.
void DestroyParsedShader(ParsedShader* shader)
{
    if (shader != nullptr)
        VELMO_DELETE(shader, kMemShader);
}

namespace
{
// Ends the parse: syntax error or stack exhaustion. Never leaves this file.
struct ParseAbort
{
};

enum
{
    // States a nested "Category" adds to the parser's stack.
    kStatesPerCategory = 5,
    // Counted once in the nesting test of ParseCategory: the first level needs 16 + 5 = 21 states,
    // the second 16 + 10 = 26.
    kBaseStates = 16,
};

// A scanned text, released to the parse's string storage when done.
class Text
{
public:
    Text() = default;
    // Takes over the scanned text, which must not be wrapped or released a second time.
    explicit Text(char* text) : m_Text(text) {}
    Text(Text&& other) noexcept : m_Text(other.m_Text) { other.m_Text = nullptr; }
    Text& operator=(Text&& other) noexcept
    {
        // Without this test, assigning an object to itself would free its text and leave it empty.
        if (this != &other)
        {
            FreeTokenText(m_Text);
            m_Text = other.m_Text;
            other.m_Text = nullptr;
        }
        return *this;
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { FreeTokenText(m_Text); }
    // The pointer is good only as long as this object holds the text, so whatever goes into the
    // tree is copied. A missing text reads as an empty string.
    const char* c_str() const { return m_Text != nullptr ? m_Text : ""; }

private:
    char* m_Text = nullptr;
};

// One scanned token. It does not own value.text: whoever takes a token with text from Next has to
// wrap it in a Text.
struct Token
{
    int kind = kTokEnd;
    TokenValue value;
};

// Changes only a to z, independent of the locale: "Shadow2" becomes "SHADOW2". Pass names go
// through here, so names that differ only in the case of these letters become equal.
ShaderString UpperCased(const char* text)
{
    ShaderString result(text);
    for (char& c : result)
    {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return result;
}

// The line is where the scanner stands now, which can lie past the word in question once a
// lookahead token has been read.
void AddWarningHere(const char* message)
{
    AddParseWarning(message, GetScannerLine());
}

void AddErrorHere(const char* message)
{
    AddParseError(message, GetScannerLine());
}

// Parse methods consume what they accept and throw ParseAbort on a token that does not fit. The
// command methods and ParseSubProgramItem instead return false without consuming anything, so
// their callers can loop until a foreign token turns up and then decide what it means.
class Parser
{
public:
    Parser(ParsedShader& shader, int rendererKind) : m_Shader(shader), m_RendererKind(rendererKind) {}
    // Frees the text of a token that was peeked but not taken, and programs that no pass took
    // over. It has to run while the string storage still exists.
    ~Parser()
    {
        ReleaseLookahead();
        ClearPendingPrograms();
    }

    // Properties can only come first, because ParseBody does not take that word.
    void ParseShader()
    {
        Expect(kTokShader);
        Text name = ExpectText(kTokString);
        m_Shader.name = name.c_str();
        SetCurrentShaderName(name.c_str());
        Expect('{');
        if (Accept(kTokProperties))
        {
            Expect('{');
            ParsePropertyList();
            Expect('}');
        }
        ParseBody(m_Shader);
        Expect('}');
        // A further token after the closing brace fails the whole shader.
        Expect(kTokEnd);
    }

private:
    // --- Tokens ------------------------------------------------------------
    int Peek()
    {
        // Scans only when no token is waiting, so repeated calls return the same token until Next
        // takes it.
        if (!m_HasLookahead)
        {
            m_Lookahead.kind = PrismalLex();
            m_Lookahead.value = GetTokenValue();
            // The text now belongs to the lookahead. Left in place, the scanner's value would go
            // on pointing at memory that is released elsewhere.
            GetTokenValue().text = nullptr;
            m_HasLookahead = true;
        }
        return m_Lookahead.kind;
    }
    // Frees only a token that was not taken. The text of a taken one belongs to the taker, and
    // freeing it here as well would release it twice.
    void ReleaseLookahead()
    {
        if (m_HasLookahead)
            FreeTokenText(m_Lookahead.value.text);
        m_HasLookahead = false;
    }
    [[noreturn]] void SyntaxError()
    {
        ReportParseError("syntax error");
        throw ParseAbort();
    }
    // Clearing the flag is what hands the text over: m_Lookahead keeps its old contents, but
    // ReleaseLookahead no longer touches them.
    Token Next()
    {
        Peek();
        m_HasLookahead = false;
        return m_Lookahead;
    }
    // Drops the token's value, so it is meant for tokens without text; the others go through
    // ExpectText.
    void Expect(int kind)
    {
        if (Peek() != kind)
            SyntaxError();
        Next();
    }
    bool Accept(int kind)
    {
        if (Peek() != kind)
            return false;
        Next();
        return true;
    }
    Text ExpectText(int kind)
    {
        if (Peek() != kind)
            SyntaxError();
        return Text(Next().value.text);
    }
    float ExpectNumber()
    {
        if (Peek() != kTokNumber)
            SyntaxError();
        return Next().value.number;
    }
    // For word tokens that carry a number, such as a texture dimension or a bind target, which the
    // scanner has already put into value.integer.
    int ExpectValueWord(int kind)
    {
        if (Peek() != kind)
            SyntaxError();
        return Next().value.integer;
    }

    // --- Values ------------------------------------------------------------
    // number | reference
    StateValue ParseValue()
    {
        if (Peek() == kTokNumber)
            return StateValue::Literal(Next().value.number);
        return ParseReferenceValue();
    }
    StateValue ParseReferenceValue()
    {
        Text reference = ExpectText(kTokReference);
        StateValue value;
        // Only the index of the name is kept. It is not looked up among the declared properties
        // here, so a misspelt name still parses.
        value.property = FastPropertyName::IndexOf(reference.c_str());
        return value;
    }
    // word of kind | reference
    StateValue ParseEnumOrReference(int kind)
    {
        // Unlike ParseValue, this takes no plain number: "Cull [_Mode]" parses, "Cull 2" is a
        // syntax error.
        if (Peek() == kind)
            return StateValue::Literal(float(Next().value.integer));
        return ParseReferenceValue();
    }
    // Either one reference for the whole colour, or three or four components that can each be a
    // number or a reference: (1, [_G], 0) gets the literal alpha 1.
    ColorValue ParseColor()
    {
        if (Peek() == kTokReference)
        {
            Text reference(Next().value.text);
            ColorValue color;
            color.property = FastPropertyName::IndexOf(reference.c_str());
            return color;
        }
        Expect('(');
        ColorValue color;
        color.r = ParseValue();
        Expect(',');
        color.g = ParseValue();
        Expect(',');
        color.b = ParseValue();
        if (Accept(','))
            color.a = ParseValue();
        else
            color.a = StateValue::Literal(1.0f);
        Expect(')');
        return color;
    }
    // '(' n ',' n ',' n [',' n] ')'
    void ParseVectorLiteral(float out[4])
    {
        Expect('(');
        out[0] = ExpectNumber();
        Expect(',');
        out[1] = ExpectNumber();
        Expect(',');
        out[2] = ExpectNumber();
        // The fourth number may be left out: (0.5, 0.5, 0) yields 0.5, 0.5, 0, 1.
        out[3] = Accept(',') ? ExpectNumber() : 1.0f;
        Expect(')');
    }
    // For settings held as a plain flag, where a property reference is a syntax error;
    // ParseSwitchOrReference is the form that takes one.
    bool ParseSwitch()
    {
        if (Accept(kTokOn))
            return true;
        Expect(kTokOff);
        return false;
    }
    StateValue ParseSwitchOrReference()
    {
        if (Accept(kTokOn))
            return StateValue::Literal(1.0f);
        if (Accept(kTokOff))
            return StateValue::Literal(0.0f);
        return ParseReferenceValue();
    }

    // --- Properties --------------------------------------------------------
    void ParsePropertyList()
    {
        // Only an attribute or a name can start a property. Another token ends the list, and
        // ParseShader then insists on the closing brace.
        while (Peek() == kTokReference || Peek() == kTokIdentifier)
        {
            ParsedProperty property;
            // Attributes stand in front of the name they belong to, as in [HDR] _Glow. Attributes
            // with no name after them are a syntax error.
            while (Peek() == kTokReference)
            {
                Text attribute(Next().value.text);
                AddAttribute(property, attribute.c_str());
            }
            Text name = ExpectText(kTokIdentifier);
            property.name = name.c_str();
            Expect('(');
            Text description = ExpectText(kTokString);
            property.description = description.c_str();
            Expect(',');
            ParsePropertyType(property);
            // Appended only once it is complete, so the list holds no half-read property.
            m_Shader.properties.push_back(std::move(property));
        }
    }
    // Known attributes match in either case and become flag bits, so repeating one changes
    // nothing. Others are kept as text in source order, repeats included.
    static void AddAttribute(ParsedProperty& property, const char* attribute)
    {
        static const struct
        {
            const char* name;
            uint32_t flag;
        } kKnown[] = {
            {"HideInInspector", kPropertyHideInInspector}, {"PerRendererData", kPropertyPerRendererData},
            {"NoScaleOffset", kPropertyNoScaleOffset}, {"Normal", kPropertyNormal}, {"HDR", kPropertyHDR},
            {"Gamma", kPropertyGamma}, {"sRGB", kPropertyGamma},
        };
        // Gamma and sRGB set the same bit, so it cannot be told later which of them was written.
        for (const auto& known : kKnown)
        {
            if (StrICmp(attribute, known.name) == 0)
            {
                property.flags |= known.flag;
                return;
            }
        }
        property.attributes.push_back(ShaderString(attribute));
    }
    // Starts after the comma that follows the description and also reads the parenthesis that
    // ParsePropertyList left open, then "=" and the default value.
    void ParsePropertyType(ParsedProperty& property)
    {
        switch (Peek())
        {
            case kTokColor:
                Next();
                Expect(')');
                Expect('=');
                property.type = kParsedPropertyColor;
                ParseVectorLiteral(property.defaultValue);
                return;
            case kTokVector:
                Next();
                Expect(')');
                Expect('=');
                property.type = kParsedPropertyVector;
                ParseVectorLiteral(property.defaultValue);
                return;
            case kTokFloat:
                Next();
                Expect(')');
                Expect('=');
                if (Peek() == '(')
                {
                    // A float with a vector default is a vector property.
                    property.type = kParsedPropertyVector;
                    ParseVectorLiteral(property.defaultValue);
                }
                else
                {
                    property.type = kParsedPropertyFloat;
                    property.defaultValue[0] = ExpectNumber();
                }
                return;
            case kTokRange:
            {
                Next();
                Expect('(');
                const float minimum = ExpectNumber();
                Expect(',');
                const float maximum = ExpectNumber();
                Expect(')');
                // The parenthesis before this one closes the range, this one the property.
                Expect(')');
                Expect('=');
                property.type = kParsedPropertyRange;
                // The default comes last in the source but first in the array: Range(0, 5)) = 2
                // stores 2, 0, 5. It is not compared with the limits here.
                property.defaultValue[0] = ExpectNumber();
                property.defaultValue[1] = minimum;
                property.defaultValue[2] = maximum;
                return;
            }
            case kTokTextureDimension:
            {
                property.textureDimension = Next().value.integer;
                property.type = kParsedPropertyTexture;
                Expect(')');
                Expect('=');
                Text defaultTexture = ExpectText(kTokString);
                property.textureDefault = defaultTexture.c_str();
                // The block may be left out, and nothing in it reaches the property: its words are
                // read, some with a warning, and dropped.
                if (Accept('{'))
                {
                    ParseTextureOptions();
                    Expect('}');
                }
                return;
            }
            default:
                SyntaxError();
        }
    }
    void ParseTextureOptions()
    {
        for (;;)
        {
            switch (Peek())
            {
                case kTokTextureDimension:
                case kTokLightmapMode:
                    Next();
                    break;
                case kTokTexGen:
                    Next();
                    ExpectValueWord(kTokTexGenMode);
                    AddWarningHere("Fixed function TexGen used; it doesn't do anything now");
                    break;
                case kTokMatrix:
                {
                    Next();
                    Text reference = ExpectText(kTokReference);
                    TempString message = FormatStringTemp(
                        "Fixed function texture matrix '%s' used; they don't do anything now", reference.c_str());
                    AddWarningHere(message.c_str());
                    break;
                }
                default:
                    return;
            }
        }
    }

    // --- Body --------------------------------------------------------------
    void ParseBody(ParsedShader& shader)
    {
        // Blocks may come in any order and number. A token that starts none of them ends the loop
        // unread, and the caller's check for the next token decides whether it is an error.
        for (;;)
        {
            switch (Peek())
            {
                case kTokCategory:
                    ParseCategory(shader);
                    break;
                case kTokSubShader:
                    ParseSubShader(shader);
                    break;
                case kTokFallback:
                {
                    Next();
                    if (Accept(kTokOff))
                    {
                        shader.fallbackOff = true;
                        break;
                    }
                    Text name = ExpectText(kTokString);
                    // A number after the name is read and ignored: Fallback "A", 1 stores only
                    // "A".
                    if (Accept(','))
                        ExpectNumber();
                    shader.fallback = name.c_str();
                    break;
                }
                case kTokDependency:
                {
                    Next();
                    Text name = ExpectText(kTokString);
                    Expect('=');
                    Text value = ExpectText(kTokString);
                    // Appended in source order, with repeated names kept.
                    shader.dependencies.emplace_back(ShaderString(name.c_str()), ShaderString(value.c_str()));
                    break;
                }
                case kTokCustomEditor:
                {
                    Next();
                    Text editor = ExpectText(kTokString);
                    shader.customEditor = editor.c_str();
                    break;
                }
                default:
                    return;
            }
        }
    }
    // Gives the blocks inside it shared state: the commands edit a pushed copy, which inner blocks
    // copy in turn. They must come before the first inner block, since ParseBody does not take
    // state commands.
    void ParseCategory(ParsedShader& shader)
    {
        Next();
        Expect('{');
        // Nested categories recurse through ParseBody, so the depth is checked before anything is
        // pushed. Going over the limit ends the parse as a syntax error does, with a message of
        // its own.
        if (kBaseStates + (m_CategoryDepth + 1) * kStatesPerCategory > kMaxParserStackStates)
        {
            ReportParseError("memory exhausted");
            throw ParseAbort();
        }
        ++m_CategoryDepth;
        PushParserStateCopy();
        ParseStateCommands();
        // The same shader is passed down, so subshaders of nested categories end up in one flat
        // list in source order.
        ParseBody(shader);
        Expect('}');
        // An abort skips this pop; ParseShaderText then removes the states left on the stack.
        PopParserStateCopy();
        --m_CategoryDepth;
    }
    void ParseSubShader(ParsedShader& shader)
    {
        Next();
        Expect('{');
        PushParserStateCopy();
        // Not in the shader's list until it is complete, so the catch block has to free it, along
        // with the passes added so far.
        ParsedSubShader* subShader = VELMO_NEW(ParsedSubShader, kMemShader)();
        try
        {
            // Needs at least one pass, and state commands must be followed by one: in both cases
            // ParsePass would meet the closing brace and report a syntax error. Commands between
            // two passes edit the subshader's state and so hold for the later passes only.
            do
            {
                ParseStateCommands();
                ParsePass(*subShader);
            } while (Peek() != '}');
            Next();
        }
        catch (...)
        {
            VELMO_DELETE(subShader, kMemShader);
            throw;
        }
        // Read at the closing brace and before the pop, from the subshader's own level. A level of
        // detail set by an enclosing Category counts here when the subshader sets none.
        subShader->tags = TopParserState().tags;
        subShader->lod = TopParserState().lod;
        PopParserStateCopy();
        shader.subShaders.push_back(subShader);
    }
    void ParsePass(ParsedSubShader& subShader)
    {
        switch (Peek())
        {
            case kTokPass:
            {
                Next();
                Expect('{');
                PushParserStateCopy();
                // Programs written outside a Pass are dropped here instead of being attached to
                // this one. Starting with empty slots also makes the duplicate test in
                // ParseProgram work per pass.
                ClearPendingPrograms();
                ParserPass* pass = VELMO_NEW(ParserPass, kMemShader)();
                // Owned by the subshader before its body is read, so an abort further on frees it
                // as well.
                subShader.passes.push_back(pass);
                ParseStateCommands();
                // Texture stages come last: after the first SetTexture, a state command in this
                // pass is a syntax error.
                while (Peek() == kTokSetTexture)
                    ParseTextureStage(*pass);
                Expect('}');
                // Copies the state in full, the pass's own commands on top of what it inherited
                // from subshader and categories. This has to happen before the pop below removes
                // it.
                pass->state = TopParserState();
                for (int slot = 0; slot < kProgramSlotCount; ++slot)
                {
                    pass->programs[slot] = m_PendingPrograms[slot];
                    // The pass owns the list now. A pointer left here would be destroyed again by
                    // the next ClearPendingPrograms.
                    m_PendingPrograms[slot] = nullptr;
                }
                PopParserStateCopy();
                return;
            }
            case kTokGrabPass:
            {
                Next();
                Expect('{');
                // A grab pass keeps its name and tags in itself and pushes no state, so nothing
                // written in it affects later passes.
                ParserGrabPass* pass = VELMO_NEW(ParserGrabPass, kMemShader)();
                subShader.passes.push_back(pass);
                for (;;)
                {
                    if (Accept(kTokTags))
                    {
                        Expect('{');
                        ParsedTagMap tags;
                        ParseTags(tags);
                        Expect('}');
                        AddMissingTags(pass->tags, tags);
                    }
                    else if (Accept(kTokName))
                    {
                        Text name = ExpectText(kTokString);
                        pass->name = UpperCased(name.c_str());
                    }
                    else if (Peek() == kTokString)
                    {
                        // A bare string names the texture; if there are several, the last one
                        // stays.
                        Text texture(Next().value.text);
                        pass->textureName = texture.c_str();
                    }
                    else
                    {
                        break;
                    }
                }
                Expect('}');
                return;
            }
            case kTokUsePass:
            {
                Next();
                // Read before the pass is allocated, so a missing string leaves nothing to free.
                Text reference = ExpectText(kTokString);
                ParserUsePass* pass = VELMO_NEW(ParserUsePass, kMemShader)();
                pass->reference = reference.c_str();
                subShader.passes.push_back(pass);
                return;
            }
            default:
                SyntaxError();
        }
    }

    // --- Tags and bindings -------------------------------------------------
    void ParseTags(ParsedTagMap& tags)
    {
        while (Peek() == kTokIdentifier || Peek() == kTokString)
        {
            const int kind = Peek();
            Text key(Next().value.text);
            Expect('=');
            // The value must be written the same way as its key: "Queue" = "Geometry" and Queue =
            // Geometry both parse, while a mix of the two is a syntax error.
            Text value = ExpectText(kind);
            // A key repeated within one block keeps its last value.
            tags[GetShaderTagID(key.c_str())] = GetShaderTagID(value.c_str());
        }
    }
    void ParseBindings(ChannelBindings& bindings)
    {
        // An empty BindChannels block is a syntax error, as the first Bind is required.
        do
        {
            Expect(kTokBind);
            Text channel = ExpectText(kTokString);
            Expect(',');
            const int input = ExpectValueWord(kTokBindTarget);
            bindings.Add(ShaderChannelFromName(channel.c_str()), input, true, GetParseErrors());
        } while (Peek() == kTokBind);
    }

    // --- State commands ----------------------------------------------------
    void ParseStateCommands()
    {
        // Stops at the first token that is no state command and leaves it in the lookahead for the
        // caller.
        while (ParseStateCommand())
        {
        }
    }
    // True means one whole command was consumed, false that the token was left alone. Simple
    // settings overwrite what an earlier command or an outer block gave.
    bool ParseStateCommand()
    {
        // The state on top when the command starts. Scoped blocks push another one above it, so
        // they ask for the top again instead of using this reference.
        ParserState& state = TopParserState();
        switch (Peek())
        {
            case kTokLOD:
                Next();
                state.lod = PassStateFloatToInt(ExpectNumber());
                return true;
            case kTokGpuProgramID:
                Next();
                state.gpuProgramID = PassStateFloatToInt(ExpectNumber());
                return true;
            case kTokName:
            {
                Next();
                Text name = ExpectText(kTokString);
                state.name = UpperCased(name.c_str());
                return true;
            }
            case kTokTags:
            {
                Next();
                Expect('{');
                ParsedTagMap tags;
                ParseTags(tags);
                Expect('}');
                AddMissingTags(state.tags, tags);
                return true;
            }
            case kTokBindChannels:
            {
                Next();
                Expect('{');
                ChannelBindings bindings;
                ParseBindings(bindings);
                Expect('}');
                state.bindings.Merge(bindings);
                return true;
            }
            case kTokMaterial:
                Next();
                ParseScopedBlock(&Parser::ParseMaterialCommand, &ParserState::CopyMaterialFrom);
                return true;
            case kTokFog:
                Next();
                ParseScopedBlock(&Parser::ParseFogCommand, &ParserState::CopyFogFrom);
                return true;
            case kTokStencil:
                Next();
                ParseScopedBlock(&Parser::ParseStencilCommand, &ParserState::CopyStencilFrom);
                return true;
            case kTokColor:
                Next();
                state.color = ParseColor();
                return true;
            case kTokLighting:
                Next();
                state.lighting = ParseSwitch();
                return true;
            case kTokSeparateSpecular:
                Next();
                state.separateSpecular = ParseSwitch();
                return true;
            case kTokColorMaterial:
                Next();
                state.colorMaterialMode = ExpectValueWord(kTokColorMaterialMode);
                return true;
            case kTokAlphaToMask:
                Next();
                state.alphaToMask = ParseSwitchOrReference();
                return true;
            case kTokZWrite:
                Next();
                state.zWrite = ParseSwitchOrReference();
                return true;
            case kTokZTest:
                Next();
                // On and Off have tokens of their own and are tested first. They are stored as 4
                // and 0 in the same field as the comparison words.
                if (Accept(kTokOn))
                    state.zTest = StateValue::Literal(4.0f);
                else if (Accept(kTokOff))
                    state.zTest = StateValue::Literal(0.0f);
                else
                    state.zTest = ParseEnumOrReference(kTokCompareFunction);
                return true;
            case kTokColorMask:
                Next();
                if (Accept(kTokOff))
                    state.colorMask = StateValue::Literal(0.0f);
                else
                    state.colorMask = ParseEnumOrReference(kTokColorMaskValue);
                return true;
            case kTokAlphaTest:
                Next();
                if (Accept(kTokOff))
                {
                    // Only the function changes; the reference value stays as inherited.
                    state.alphaTestFunction = 0;
                }
                else if (Accept(kTokOn))
                {
                    state.alphaTestFunction = 4;
                    state.alphaTestReference = ParseValue();
                }
                else
                {
                    const StateValue function = ParseEnumOrReference(kTokCompareFunction);
                    state.alphaTestFunction = PassStateFloatToInt(function.value);
                    state.alphaTestReference = ParseValue();
                }
                return true;
            case kTokCull:
                Next();
                if (Accept(kTokOff))
                    state.cullMode = StateValue::Literal(0.0f);
                else
                    state.cullMode = ParseEnumOrReference(kTokCullMode);
                return true;
            case kTokBlend:
                Next();
                if (Accept(kTokOff))
                {
                    // Writes all four factors, since a field left out would keep the value of an
                    // outer block.
                    state.blendSrcColor = state.blendSrcAlpha = StateValue::Literal(1.0f);
                    state.blendDstColor = state.blendDstAlpha = StateValue::Literal(0.0f);
                    return true;
                }
                state.blendSrcColor = ParseEnumOrReference(kTokBlendFactor);
                state.blendDstColor = ParseEnumOrReference(kTokBlendFactor);
                if (Accept(','))
                {
                    state.blendSrcAlpha = ParseEnumOrReference(kTokBlendFactor);
                    state.blendDstAlpha = ParseEnumOrReference(kTokBlendFactor);
                }
                else
                {
                    // One pair serves colour and alpha, so "Blend A B" equals "Blend A B, A B".
                    // Without the copy, alpha would keep its inherited factors.
                    state.blendSrcAlpha = state.blendSrcColor;
                    state.blendDstAlpha = state.blendDstColor;
                }
                return true;
            case kTokBlendOp:
                Next();
                state.blendOpColor = ParseEnumOrReference(kTokBlendOperation);
                // As with Blend, a single operation covers both. The colour field has to be set
                // first because alpha copies it.
                state.blendOpAlpha = Accept(',') ? ParseEnumOrReference(kTokBlendOperation) : state.blendOpColor;
                return true;
            case kTokOffset:
                Next();
                state.offsetFactor = ParseValue();
                Expect(',');
                state.offsetUnits = ParseValue();
                return true;
            case kTokProgram:
                Next();
                ParseProgram();
                return true;
            default:
                return false;
        }
    }
    typedef bool (Parser::*BlockCommand)(ParserState&);
    // Runs the commands of a Material, Fog or Stencil block on a pushed copy and then lets
    // copyBack carry that group of fields to the state below.
    void ParseScopedBlock(BlockCommand command, void (ParserState::*copyBack)(const ParserState&))
    {
        Expect('{');
        PushParserStateCopy();
        while ((this->*command)(TopParserState()))
        {
        }
        Expect('}');
        // Popped without being deleted, since its fields are still needed for the copy into the
        // new top state.
        ParserState* inner = PopParserState();
        (TopParserState().*copyBack)(*inner);
        VELMO_DELETE(inner, kMemShader);
    }
    bool ParseMaterialCommand(ParserState& state)
    {
        switch (Peek())
        {
            case kTokAmbient: Next(); state.matAmbient = ParseColor(); return true;
            case kTokDiffuse: Next(); state.matDiffuse = ParseColor(); return true;
            case kTokSpecular: Next(); state.matSpecular = ParseColor(); return true;
            case kTokEmission: Next(); state.matEmission = ParseColor(); return true;
            case kTokShininess: Next(); state.shininess = ParseValue(); return true;
            default: return false;
        }
    }
    bool ParseFogCommand(ParserState& state)
    {
        switch (Peek())
        {
            case kTokColor: Next(); state.fogColor = ParseColor(); return true;
            case kTokMode: Next(); state.fogMode = ExpectValueWord(kTokFogMode); return true;
            case kTokDensity: Next(); state.fogDensity = ParseValue(); return true;
            case kTokRange:
                Next();
                // Written without parentheses, unlike the Range of a property: "Range 10, 50" sets
                // start 10 and end 50.
                state.fogStart = ParseValue();
                Expect(',');
                state.fogEnd = ParseValue();
                return true;
            default: return false;
        }
    }
    bool ParseStencilCommand(ParserState& state)
    {
        // The field and the way to read its value are chosen first, and the token is consumed once
        // for all cases. The default case returns before that, so the closing brace is left for
        // ParseScopedBlock.
        StateValue* field = nullptr;
        int valueKind = 0; // 0 value, 1 comparison, 2 operation
        switch (Peek())
        {
            case kTokRef: field = &state.stencilRef; break;
            case kTokReadMask: field = &state.stencilReadMask; break;
            case kTokWriteMask: field = &state.stencilWriteMask; break;
            case kTokComp: field = &state.stencilComp; valueKind = 1; break;
            case kTokCompFront: field = &state.stencilCompFront; valueKind = 1; break;
            case kTokCompBack: field = &state.stencilCompBack; valueKind = 1; break;
            case kTokStencilPass: field = &state.stencilPass; valueKind = 2; break;
            case kTokFail: field = &state.stencilFail; valueKind = 2; break;
            case kTokZFail: field = &state.stencilZFail; valueKind = 2; break;
            case kTokPassFront: field = &state.stencilPassFront; valueKind = 2; break;
            case kTokFailFront: field = &state.stencilFailFront; valueKind = 2; break;
            case kTokZFailFront: field = &state.stencilZFailFront; valueKind = 2; break;
            case kTokPassBack: field = &state.stencilPassBack; valueKind = 2; break;
            case kTokFailBack: field = &state.stencilFailBack; valueKind = 2; break;
            case kTokZFailBack: field = &state.stencilZFailBack; valueKind = 2; break;
            default: return false;
        }
        Next();
        // The reference value and the masks take a number, comparisons and operations only their
        // words. A property reference works for all three kinds.
        if (valueKind == 0)
            *field = ParseValue();
        else
            *field = ParseEnumOrReference(valueKind == 1 ? kTokCompareFunction : kTokStencilOperation);
        return true;
    }

    // --- Texture stages ----------------------------------------------------
    void ParseTextureStage(ParserPass& pass)
    {
        Next();
        Text texture = ExpectText(kTokReference);
        ParsedTextureStage stage;
        stage.textureProperty = FastPropertyName::IndexOf(texture.c_str());
        // The braces are optional: "SetTexture [_MainTex]" alone appends a stage with default
        // settings.
        if (Accept('{'))
        {
            for (;;)
            {
                if (Accept(kTokConstantColor))
                {
                    stage.constantColor = ParseColor();
                    stage.hasConstantColor = true;
                }
                else if (Accept(kTokCombine))
                {
                    const uint32_t color = ParseCombiner();
                    if (Accept(','))
                    {
                        stage.colorCombiner = color;
                        // Only a separately written alpha combiner gets the kCombinerAlphaSources
                        // mark. A single combiner goes into both fields unmarked.
                        stage.alphaCombiner = ParseCombiner() | kCombinerAlphaSources;
                    }
                    else
                    {
                        stage.colorCombiner = stage.alphaCombiner = color;
                    }
                }
                else if (Accept(kTokMatrix))
                {
                    Text matrix = ExpectText(kTokReference);
                    // The one matrix name with an effect, and only the fact of its use is
                    // recorded. Other names are read, warned about and ignored.
                    if (std::strcmp(matrix.c_str(), "velmo_LightmapMatrix") == 0)
                    {
                        stage.usesLightmapMatrix = true;
                    }
                    else
                    {
                        TempString message = FormatStringTemp(
                            "Fixed function texture matrix '%s' used; they don't do anything now", matrix.c_str());
                        AddWarningHere(message.c_str());
                    }
                }
                else
                {
                    break;
                }
            }
            Expect('}');
        }
        pass.textureStages.push_back(stage);
    }
    uint32_t ParseSource()
    {
        // "one - x" counts as a single source: the code of x plus kCombinerSourceOneMinus. The
        // word "one" without the minus is a syntax error.
        if (Accept(kTokOne))
        {
            Expect('-');
            return uint32_t(ExpectValueWord(kTokCombinerSource)) + kCombinerSourceOneMinus;
        }
        return uint32_t(ExpectValueWord(kTokCombinerSource));
    }
    uint32_t ParseScale()
    {
        if (Accept(kTokDouble))
            return 2;
        if (Accept(kTokQuad))
            return 4;
        return 1;
    }
    // Packs one combiner into an integer: b in the low bits, the operation from bit 8, a from bit
    // 16 and the scale from kCombinerScaleShift. If x had code 3 and y code 1, "x * y Double"
    // would give (2 << kCombinerScaleShift) | 0x30000 | (kCombinerOpMultiply << 8) | 1. A lone
    // source leaves operation and b at 0.
    uint32_t ParseCombiner()
    {
        const uint32_t a = ParseSource();
        uint32_t operation = 0;
        uint32_t b = 0;
        switch (Peek())
        {
            case '+':
                Next();
                // The minus is read so that the parse can go on; the combiner is then built as a
                // plain addition.
                if (Accept('-'))
                    AddWarningHere("Support for SetTexture combiner +- has been removed");
                operation = kCombinerOpAdd;
                b = ParseSource();
                break;
            case '-':
                Next();
                operation = kCombinerOpSubtract;
                b = ParseSource();
                break;
            case kTokDot3:
                Next();
                AddWarningHere("Support for SetTexture combiner dot3 has been removed");
                // Both dot3 forms are built as an addition after their warning.
                operation = kCombinerOpAdd;
                b = ParseSource();
                break;
            case kTokDot3RGBA:
                Next();
                AddWarningHere("Support for SetTexture combiner dot3rgba has been removed");
                operation = kCombinerOpAdd;
                b = ParseSource();
                break;
            case kTokLerp:
                Next();
                Expect('(');
                // The interpolation source shares its bits with the operation: in "x lerp(y) z", x
                // is a, y joins the operation and z is b. Only a plain source word is accepted in
                // the parentheses, not "one - y".
                operation = kCombinerOpLerp | uint32_t(ExpectValueWord(kTokCombinerSource));
                Expect(')');
                b = ParseSource();
                break;
            case '*':
            {
                Next();
                // What this operand becomes depends on the next token: in "x * y" it is b, while
                // in "x * y + z" it joins the operation and z is b.
                const uint32_t middle = ParseSource();
                if (Accept('+'))
                {
                    if (Accept('-'))
                        AddWarningHere("Support for SetTexture combiner *+- has been removed");
                    operation = kCombinerOpMultiplyAdd | middle;
                    b = ParseSource();
                }
                else if (Accept('-'))
                {
                    AddWarningHere("Support for SetTexture combiner *- has been removed");
                    operation = kCombinerOpMultiplyAdd | middle;
                    b = ParseSource();
                }
                else
                {
                    operation = kCombinerOpMultiply;
                    b = middle;
                }
                break;
            }
            default:
                break;
        }
        // Stands after the whole expression, so one factor applies to the combiner's result: 2, 4,
        // or 1 when none is written.
        const uint32_t scale = ParseScale();
        return (scale << kCombinerScaleShift) | (a << 16) | (operation << 8) | b;
    }

    // --- Programs ----------------------------------------------------------
    void ClearPendingPrograms()
    {
        // Leaves each slot null, which ParseProgram relies on to notice a second program of the
        // same type.
        for (SubProgramList*& list : m_PendingPrograms)
        {
            DestroySubProgramList(list);
            list = nullptr;
        }
    }
    void ParseProgram()
    {
        Text type = ExpectText(kTokString);
        Expect('{');
        // Belongs to this function alone until it is put into a slot, so each way out before that
        // has to destroy it.
        SubProgramList* list = VELMO_NEW(SubProgramList, kMemShader)();
        try
        {
            while (Accept(kTokSubProgram))
                ParseSubProgram(*list);
            Expect('}');
        }
        catch (...)
        {
            DestroySubProgramList(list);
            throw;
        }
        // Slot 0 has no name and doubles as "not found". The search starts at 1 because strcmp
        // must not be given the null name; "fp" yields slot 2.
        static const char* const kSlotNames[kProgramSlotCount] = {nullptr, "vp", "fp", "gp", "hp", "dp"};
        int slot = 0;
        for (int i = 1; i < kProgramSlotCount; ++i)
        {
            if (std::strcmp(type.c_str(), kSlotNames[i]) == 0)
                slot = i;
        }
        if (slot == 0)
        {
            // Does not end the parse, unlike a syntax error: the block is dropped and the pass
            // goes on without it.
            AddErrorHere("Shader program had errors");
            DestroySubProgramList(list);
            return;
        }
        if (m_PendingPrograms[slot] != nullptr)
        {
            TempString message = FormatStringTemp("Shader program of type '%s' already exists", type.c_str());
            AddErrorHere(message.c_str());
            // The later block wins. The earlier list is destroyed first, because its only pointer
            // is overwritten below.
            DestroySubProgramList(m_PendingPrograms[slot]);
        }
        m_PendingPrograms[slot] = list;
    }
    void ParseSubProgram(SubProgramList& list)
    {
        // The platform string is optional, and a variant without one is kept for every renderer
        // kind.
        bool skip = false;
        if (Peek() == kTokString)
        {
            Text platform(Next().value.text);
            skip = PlatformMismatch(m_RendererKind, platform.c_str());
        }
        Expect('{');
        SubProgramBinaryBuilder builder;
        // A skipped variant is still read item by item, which checks its syntax and finds its
        // closing brace. The null record only keeps the items from being stored.
        SubProgramBinaryBuilder* record = skip ? nullptr : &builder;
        while (ParseSubProgramItem(record))
        {
        }
        Expect('}');
        // The list owns the built record from here on; DestroySubProgramList frees it.
        if (record != nullptr)
            list.push_back(record->Build());
    }
    // One item of a subprogram body; record is null while skipping.
    bool ParseSubProgramItem(SubProgramBinaryBuilder* record)
    {
        switch (Peek())
        {
            case kTokString:
            {
                Text code(Next().value.text);
                if (record != nullptr)
                    record->SetCode(code.c_str(), std::strlen(code.c_str()));
                return true;
            }
            case kTokGpuProgramIndex:
            {
                Next();
                const float index = ExpectNumber();
                if (record != nullptr)
                    record->blobIndex = PassStateFloatToInt(index);
                return true;
            }
            case kTokBind:
            {
                Next();
                Text channel = ExpectText(kTokString);
                // No comma stands between channel and target here, unlike in a BindChannels block.
                const int input = ExpectValueWord(kTokBindTarget);
                if (record != nullptr)
                    record->bindings.Add(ShaderChannelFromName(channel.c_str()), input, false, GetParseErrors());
                return true;
            }
            case kTokKeywords:
            {
                Next();
                Expect('{');
                // A second Keywords block in the same variant replaces the first instead of adding
                // to it.
                if (record != nullptr)
                    record->keywords.Reset();
                while (Peek() == kTokString)
                {
                    Text keyword(Next().value.text);
                    // Keywords of skipped variants are not registered, so variants for other
                    // platforms take up no keyword numbers.
                    if (record != nullptr)
                    {
                        const int number = GetOrCreateShaderKeyword(keyword.c_str());
                        // A negative number means there is no keyword to enable; the variant is
                        // kept without it.
                        if (number >= 0)
                            record->keywords.Enable(number);
                    }
                }
                Expect('}');
                return true;
            }
            case kTokConstBuffer:
            {
                Next();
                Text name = ExpectText(kTokString);
                const float size = ExpectNumber();
                // The parser keeps no current buffer of its own. It passes buffers and parameters
                // on in source order, and the builder sees them in that order.
                if (record != nullptr)
                    record->BeginConstantBuffer(name.c_str(), std::strlen(name.c_str()), PassStateFloatToInt(size));
                return true;
            }
            case kTokBindCB:
            {
                Next();
                Text name = ExpectText(kTokString);
                const float index = ExpectNumber();
                if (record != nullptr)
                    record->AddConstantBufferBinding(name.c_str(), std::strlen(name.c_str()), PassStateFloatToInt(index));
                return true;
            }
            case kTokSetBuffer:
            {
                Next();
                const float index = ExpectNumber();
                Text name = ExpectText(kTokReference);
                if (record != nullptr)
                    record->AddBuffer(name.c_str(), std::strlen(name.c_str()), PassStateFloatToInt(index));
                return true;
            }
            case kTokSetTexture:
            {
                Next();
                int index = -1;
                int sampler = -1;
                // With numbers, "SetTexture 3 [_A] 2D 1" means index 3 and sampler 1, and leaving
                // out the last number makes the sampler 3 too. Without a leading number, a number
                // after the dimension is not accepted.
                const bool numbered = Peek() == kTokNumber;
                if (numbered)
                    index = PassStateFloatToInt(Next().value.number);
                Text name = ExpectText(kTokReference);
                const int dimension = ExpectValueWord(kTokTextureDimension);
                if (numbered)
                    sampler = Peek() == kTokNumber ? PassStateFloatToInt(Next().value.number) : index;
                if (record != nullptr)
                {
                    // Numbered by position: with two textures already in the record, the next one
                    // gets index and sampler 2.
                    if (!numbered)
                        index = sampler = int(record->GetTextureCount());
                    record->AddTexture(name.c_str(), std::strlen(name.c_str()), index, sampler, dimension);
                }
                return true;
            }
            case kTokFloat: return ParseNumericParam(record, kShaderParamFloat, false, false);
            case kTokVector: return ParseNumericParam(record, kShaderParamFloat, true, true);
            case kTokScalarInt: return ParseNumericParam(record, kShaderParamInt, false, false);
            case kTokVectorInt: return ParseNumericParam(record, kShaderParamInt, true, false);
            case kTokScalarBool: return ParseNumericParam(record, kShaderParamBool, false, false);
            case kTokVectorBool: return ParseNumericParam(record, kShaderParamBool, true, false);
            case kTokScalarHalf: return ParseNumericParam(record, kShaderParamHalf, false, false);
            case kTokVectorHalf: return ParseNumericParam(record, kShaderParamHalf, true, false);
            case kTokScalarShort: return ParseNumericParam(record, kShaderParamShort, false, false);
            case kTokVectorShort: return ParseNumericParam(record, kShaderParamShort, true, false);
            case kTokMatrix:
            case kTokMatrixHalf:
            {
                // Next returns a copy of the token, so its kind still tells the two words apart
                // after it is consumed.
                const int dataType = Next().kind == kTokMatrix ? kShaderParamFloat : kShaderParamHalf;
                const int index = PassStateFloatToInt(ExpectNumber());
                Text name = ExpectText(kTokReference);
                // A missing row count means 4.
                const int rows = Peek() == kTokNumber ? PassStateFloatToInt(Next().value.number) : 4;
                if (record != nullptr)
                    record->AddMatrixParam(name.c_str(), std::strlen(name.c_str()), dataType, index, rows);
                return true;
            }
            default:
                return false;
        }
    }
    // "Float"/"Scalar*": index, name. "Vector*": index, name, count ("Vector"
    // alone may leave the count out: 4).
    bool ParseNumericParam(SubProgramBinaryBuilder* record, int dataType, bool vector, bool countOptional)
    {
        Next();
        const int index = PassStateFloatToInt(ExpectNumber());
        Text name = ExpectText(kTokReference);
        int components = 1;
        if (vector)
        {
            // "Vector 0 [_Color]" has 4 components, and the token after it stays unread.
            // "VectorInt 0 [_A]" without a count is a syntax error.
            if (countOptional && Peek() != kTokNumber)
                components = 4;
            else
                components = PassStateFloatToInt(ExpectNumber());
        }
        if (record != nullptr)
            record->AddVectorParam(name.c_str(), std::strlen(name.c_str()), dataType, index, components);
        return true;
    }

    ParsedShader& m_Shader;
    int m_RendererKind;
    // Meaningful only while m_HasLookahead is set; after that it still shows the last token taken,
    // whose text is no longer its own.
    Token m_Lookahead;
    bool m_HasLookahead = false;
    int m_CategoryDepth = 0;
    // Lists wait here from ParseProgram until the enclosing Pass closes, and the parser owns them
    // meanwhile. Index 0 stays null, as no program name maps to it.
    SubProgramList* m_PendingPrograms[kProgramSlotCount] = {};
};
}

// Null means the grammar was aborted. A returned tree can still come with errors in the list, for
// example for a program type given twice, so the caller has to look at both. The caller owns the
// tree.
ParsedShader* ParseShaderText(const char* text, size_t length, int rendererKind, ShaderErrors& errors)
{
    // Skips a UTF-8 byte order mark. The length is tested first so that a short text is not read
    // past its end.
    if (length > 2 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF)
    {
        text += 3;
        length -= 3;
    }
    // Kept so that a list installed by an outer caller becomes current again at the end.
    ShaderErrors* previousErrors = GetParseErrors();
    SetParseErrors(&errors);
    SetCurrentShaderName("");
    ParserState* root = VELMO_NEW(ParserState, kMemShader)();
    InitParserStateDefaults(*root);
    // Taken before the root is pushed, so the root is state number baseDepth + 1. States below it
    // belong to someone else and are left alone.
    const size_t baseDepth = GetParserStateCount();
    PushParserState(root);

    ParsedShader* shader = VELMO_NEW(ParsedShader, kMemShader)();
    StackAllocator* strings = VELMO_NEW(StackAllocator, kMemShader)(kParseStringBlockSize, kMemTempOverflow, "ALLOC_TEMP_STRINGS");
    // Has to be in place before the first token is scanned, because the token texts live in this
    // storage.
    SetTokenTextStorage(strings);

    bool failed = false;
    PrismalScanBuffer(text, length);
    {
        // The inner scope ends the parser's life, and with it the last token texts it holds,
        // before the storage is deleted below.
        Parser parser(*shader, rendererKind);
        try
        {
            parser.ParseShader();
        }
        catch (const ParseAbort&)
        {
            // Only noted here, because the cleanup that follows is the same for both outcomes.
            failed = true;
        }
    }
    PrismalEndScan();

    SetTokenTextStorage(nullptr);
    VELMO_DELETE(strings, kMemShader);
    // After an abort, the states of the open blocks are still on the stack. Starting from depth 0,
    // an error inside Category, SubShader and Pass leaves 4, and the loop pops 3 to reach the
    // root.
    while (GetParserStateCount() > baseDepth + 1)
        PopParserStateCopy();
    // The root was allocated by this function, so it is popped without being deleted and then
    // deleted through its own pointer.
    PopParserState();
    VELMO_DELETE(root, kMemShader);
    SetParseErrors(previousErrors);

    if (failed)
    {
        DestroyParsedShader(shader);
        return nullptr;
    }
    return shader;
}
}
