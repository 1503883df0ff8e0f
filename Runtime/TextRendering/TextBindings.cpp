// The internal calls of script fonts and text generators. They live here,
// above the core bindings, because they call the text layout.
#include "Runtime/TextRendering/TextBindings.h"

#include <algorithm>

#include "Runtime/Materials/Material.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptLists.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextGenerator.h"

using TextRenderingPrivate::Font;
using TextRenderingPrivate::TextGenerationSettings;
using TextRenderingPrivate::TextGeneratorData;

namespace
{
// Connects script fonts and text generators to their native objects. A script generator keeps a
// pointer to its TextGeneratorData in its handle slot: Init creates the data, Populate lays the
// text out into it, the getters and CopyOut read the results, and Dispose frees it. When a native
// object cannot be had, the calls return null, zero or false, or leave their output alone, so they
// never go on with a null pointer. RegisterTextBindings hands over the table that ties script
// method names to these functions.
ScriptingObject* Font_GetMaterial(ScriptingObject* self)
{
    Font* font = GetNativeObjectOrThrow<Font>(self);
    Material* material = font != nullptr ? static_cast<Material*>(font->GetDefaultMaterial()) : nullptr;
    return material != nullptr ? GetManagedWrapper(material) : nullptr;
}

// The character is a single UTF-16 unit, so one that needs a surrogate pair cannot be asked for as
// a whole.
ScriptingBool Font_HasCharacter(ScriptingObject* self, uint16_t character)
{
    Font* font = GetNativeObjectOrThrow<Font>(self);
    return font != nullptr && font->HasCharacter(character);
}

// Being dynamic is not stored as a flag of its own: it is one particular value of the font's
// convert case.
ScriptingBool Font_GetDynamic(ScriptingObject* self)
{
    Font* font = GetNativeObjectOrThrow<Font>(self);
    return font != nullptr && font->GetConvertCase() == TextRenderingPrivate::kDynamicFontConvertCase;
}

int32_t Font_GetFontSize(ScriptingObject* self)
{
    Font* font = GetNativeObjectOrThrow<Font>(self);
    return font != nullptr ? font->GetFontSize() : 0;
}

// The data is allocated under the same memory label that Dispose passes when it deletes it, and
// the two have to stay equal.
void TextGenerator_Init(ScriptingObject* self)
{
    if (self == nullptr)
    {
        RaiseNullReferenceException("GetRef");
        return;
    }
    *HandleSlot(self) = VELMO_NEW(TextGeneratorData, kMemScriptingNativeRuntime)();
}

// Unlike Init, this accepts a null object quietly. The slot is set to null after the delete, so a
// second call finds nothing to free.
void TextGenerator_Dispose(ScriptingObject* self)
{
    if (self == nullptr)
        return;
    void** slot = HandleSlot(self);
    if (*slot == nullptr)
        return;
    // The slot holds a plain void pointer, so the cast back is needed for the right destructor to
    // run.
    VELMO_DELETE(static_cast<TextGeneratorData*>(*slot), kMemScriptingNativeRuntime);
    *slot = nullptr;
}

// The arguments arrive flat, as scalars and pointers, and are gathered into one settings struct.
// Their order and types have to agree with the script method's declaration, because the binding
// pairs the two by name alone.
ScriptingBool TextGenerator_Populate(ScriptingObject* self, ManagedStringArg text, ScriptingObject* font, const ColorRGBAf* color,
                                     int32_t fontSize, float scaleFactor, float lineSpacing, int32_t fontStyle, ScriptingBool richText,
                                     ScriptingBool bestFit, int32_t bestFitMinSize, int32_t bestFitMaxSize, int32_t verticalOverflow,
                                     int32_t horizontalOverflow, ScriptingBool measureExtents, int32_t anchor, float extentsX, float extentsY,
                                     float pivotX, float pivotY, ScriptingBool keepOutOfBounds, ScriptingBool alignToGlyphBounds)
{
    TextGeneratorData* data = GetRef<TextGeneratorData>(self);
    if (data == nullptr)
        return false;
    // The settings hold only a pointer to these characters, so the copy must live until Populate
    // has returned.
    const core_string utf8 = text.ToStringCopy();
    TextGenerationSettings s;
    s.text = utf8.c_str();
    // A null font is passed on as null; no exception is raised for it here.
    s.font = font != nullptr ? ObjectCast<Font>(GetCachedPtrFromScriptingObject(font)) : nullptr;
    s.color = ColorRGBAfToColorRGBA32(*color);
    s.fontSize = fontSize;
    s.scaleFactor = scaleFactor;
    s.lineSpacing = lineSpacing;
    s.fontStyle = fontStyle;
    s.richText = IsScriptingTrue(richText);
    s.bestFit = IsScriptingTrue(bestFit);
    s.bestFitMinSize = bestFitMinSize;
    s.bestFitMaxSize = bestFitMaxSize;
    s.verticalOverflow = verticalOverflow;
    s.horizontalOverflow = horizontalOverflow;
    // Three flags change name on the way: measureExtents becomes fitRectToText, keepOutOfBounds
    // becomes layoutPastBounds, and alignToGlyphBounds becomes alignToGlyphs.
    s.fitRectToText = IsScriptingTrue(measureExtents);
    s.anchor = anchor;
    s.extents = Vector2f(extentsX, extentsY);
    s.pivot = Vector2f(pivotX, pivotY);
    s.layoutPastBounds = IsScriptingTrue(keepOutOfBounds);
    s.alignToGlyphs = IsScriptingTrue(alignToGlyphBounds);
    return data->Populate(s);
}

// Without a generator the caller's rectangle is left as it was.
void TextGenerator_GetRectExtents(ScriptingObject* self, Rectf* out)
{
    if (TextGeneratorData* data = GetRef<TextGeneratorData>(self))
        *out = data->GetRectExtents();
}

int32_t TextGenerator_GetVertexCount(ScriptingObject* self)
{
    TextGeneratorData* data = GetRef<TextGeneratorData>(self);
    return data != nullptr ? data->GetVertexCount() : 0;
}

int32_t TextGenerator_GetCharacterCount(ScriptingObject* self)
{
    TextGeneratorData* data = GetRef<TextGeneratorData>(self);
    return data != nullptr ? data->GetCharacterCount() : 0;
}

int32_t TextGenerator_GetLineCount(ScriptingObject* self)
{
    TextGeneratorData* data = GetRef<TextGeneratorData>(self);
    return data != nullptr ? data->GetLineCount() : 0;
}

// The list is checked before the generator: a null list is the caller's
// fault whatever state the generator is in.
template<class T, const dynamic_array<T>& (TextGeneratorData::*Records)() const>
void CopyOut(ScriptingObject* self, ScriptingObject* list)
{
    if (list == nullptr)
    {
        RaiseArgumentException("The results list cannot be null");
        return;
    }
    ScriptList target;
    // The size of T goes along so that the list can be checked against it. On false the script's
    // list is left unresized.
    if (!ReadScriptList(list, sizeof(T), "results", target))
        return;
    TextGeneratorData* data = GetRef<TextGeneratorData>(self);
    if (data == nullptr)
        return;
    // The member function given as template argument picks the records, so one body serves
    // vertices, characters and lines.
    const dynamic_array<T>& records = (data->*Records)();
    // The list is resized to the number of records, which are then copied straight into its
    // storage. The script struct must therefore have exactly the layout of T. A null result skips
    // the copy.
    if (T* out = static_cast<T*>(ResizeScriptList(target, records.size(), sizeof(T))))
        std::copy(records.begin(), records.end(), out);
}

// The CopyOut entries stand in parentheses because the comma between their template arguments
// would otherwise split the macro's argument in two.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Font::get_material", Font_GetMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.Font::HasCharacter", Font_HasCharacter),
    VELMO_SCRIPT_BINDING("VelmoEngine.Font::get_dynamic", Font_GetDynamic),
    VELMO_SCRIPT_BINDING("VelmoEngine.Font::get_fontSize", Font_GetFontSize),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::Init", TextGenerator_Init),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::Dispose_cpp", TextGenerator_Dispose),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp", TextGenerator_Populate),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::INTERNAL_get_rectExtents", TextGenerator_GetRectExtents),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::get_vertexCount", TextGenerator_GetVertexCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::get_characterCount", TextGenerator_GetCharacterCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::get_lineCount", TextGenerator_GetLineCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::GetVerticesInternal", (CopyOut<UIVertex, &TextGeneratorData::GetVertices>)),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::GetCharactersInternal", (CopyOut<UICharInfo, &TextGeneratorData::GetCharacters>)),
    VELMO_SCRIPT_BINDING("VelmoEngine.TextGenerator::GetLinesInternal", (CopyOut<UILineInfo, &TextGeneratorData::GetLines>)),
};
} // namespace

// The table has static storage, so it stays valid for as long as the program runs.
void RegisterTextBindings()
{
    RegisterScriptBindingTable(kBindings);
}
