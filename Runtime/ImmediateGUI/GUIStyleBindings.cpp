// The native bodies of the GUI's style, style-state, control and settings
// internal calls. Script styles and stand-alone states own their record in
// m_Ptr; the static style bodies take the record pointer itself, and check it
// and every state or offset index before touching anything.

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/GUIRecords.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/GUIStyle.h"
#include "Runtime/ImmediateGUI/GUIStyleBindings.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptGUIStyleField.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// The module's content records: one for every call, one for prefix labels.
GUIContentRecord s_Content;
// Only GUIStyle_Internal_DrawPrefixLabel fills this one; the other bodies that take a GUIContent
// share s_Content. Both are overwritten in place by the next call that uses them, so a pointer or
// reference into either must not be kept past the call that filled it. They carry no lock, which
// fits the main-thread rule of the GUI.
GUIContentRecord s_PrefixContent;

// Turns the raw record pointer that the static style bodies receive into a style. It can tell null
// from non-null and nothing more: a pointer to a freed record passes.
GUIStyle* StyleOrThrow(void* pointer)
{
    // After raising, control falls through to the return and yields null. Callers therefore still
    // test the result and leave with a neutral value, without relying on the raise to unwind
    // native code.
    if (pointer == nullptr)
        RaiseNullReferenceException("GetRef");
    return static_cast<GUIStyle*>(pointer);
}

// Accepts 0 to count - 1. With count 8, index 7 passes, while 8 and -1 raise; the message for 8
// reads "index 8: 0 to 7". The false result lets the caller stop on its own after the exception is
// raised.
bool CheckIndex(int index, int count)
{
    if (index >= 0 && index < count)
        return true;
    RaiseManagedException("System", "IndexOutOfRangeException", "index %d: 0 to %d", index, count - 1);
    return false;
}

// Reads a managed string straight from its object memory: an int32 length at one fixed offset and
// the UTF-16 units at another. No managed call is made, so the two offset constants must agree
// with the script runtime's string layout.
void UTF16FromManaged(ScriptingObject* string, UTF16String& out)
{
    if (string == nullptr)
    {
        // A null string becomes an empty one, so GUIContentRecord::HasText answers false for it
        // and no caller needs a separate null case.
        out.AssignExternal(nullptr, 0);
        return;
    }
    char* base = reinterpret_cast<char*>(string);
    const int32_t length = *reinterpret_cast<const int32_t*>(base + kScriptStringLengthOffset);
    // The pointer handed over is an address inside the managed string object, and the length
    // counts UTF-16 units, not bytes. A zero length passes null, the same form as for a null
    // string.
    out.AssignExternal(length > 0 ? reinterpret_cast<const UTF16Char*>(base + kScriptStringCharsOffset) : nullptr,
                       length);
}

// Null maps to 0, which the records read as "none". Together with ResolveAs and WrapperOf this is
// the round trip of a reference: script object to ID when set, ID to native object to wrapper when
// read.
InstanceID IDOf(ScriptingObject* object)
{
    return object != nullptr ? GetInstanceIDFromScriptingObject(object) : 0;
}

// Lets a failed look-up travel on as a script null, so getters can chain it directly onto
// ResolveAs.
ScriptingObject* WrapperOf(Object* object)
{
    return object != nullptr ? GetManagedWrapper(object) : nullptr;
}

// Finds the object behind a stored ID and casts it to T. The records keep IDs, not pointers, so
// the look-up is repeated on each read and the class is checked here, not when the ID is set.
template<class T>
T* ResolveAs(InstanceID id, bool threadSafe)
{
    // 0 means no reference, so neither look-up is tried.
    if (id == 0)
        return nullptr;
    // While stored data is read an object not loaded yet stays unloaded (a
    // load inside a load is refused): the draw resolves it later.
    return ObjectCast<T>(threadSafe ? FindObjectThreadSafe(id, kFindObjectLockedLookup) : DereferenceInstanceID(id));
}

// Has a void pointer parameter so that its address can be given to TrackGUIRecord as a plain free
// function; the template argument restores the type. The memory label must stay the one used by
// VELMO_NEW in the Init bodies.
template<class T>
void FreeRecord(void* record)
{
    T* typed = static_cast<T*>(record);
    VELMO_DELETE(typed, kMemEditorGui);
}

// Puts a new record in the script object's handle slot and registers it. The slot's earlier value
// is not looked at, so the object should not hold a record of its own yet.
template<class T>
void Own(ScriptingObject* self, T* record)
{
    *HandleSlot(self) = record;
    // The tracker gets the record, its owner and the typed free function, which is enough to free
    // the record later without knowing whether it is a state or a style. Release asks the same
    // tracker before freeing, so the two paths do not free one record twice.
    TrackGUIRecord(record, self, &FreeRecord<T>);
}

// Null allowed; a record the module already freed is only forgotten.
template<class T>
void Release(ScriptingObject* self)
{
    // Covers an object whose Init did not run and a second Cleanup: in both cases the slot is
    // empty and nothing happens.
    if (self == nullptr || *HandleSlot(self) == nullptr)
        return;
    // The pointer is saved and the slot cleared before the record goes away, so the script object
    // does not keep an address to freed memory.
    void* record = *HandleSlot(self);
    *HandleSlot(self) = nullptr;
    // The record is freed only if the tracker still knew it. T must be the type given to Own,
    // since it selects the destructor that runs.
    if (UntrackGUIRecord(record))
        FreeRecord<T>(record);
}

// --- GUIStyleState (stand-alone records; wrappers point into a style)

void GUIStyleState_Init(ScriptingObject* self)
{
    // Without a script object there is no slot to hold the record, so nothing is allocated. The
    // new state starts from the header's defaults: background 0 and opaque black text.
    if (self != nullptr)
        Own(self, VELMO_NEW(GUIStyleState, kMemEditorGui)());
}

// Meant for stand-alone states only. A state wrapper whose pointer came from
// GUIStyle_GetStyleStatePtr points into the middle of a style's record, which belongs to that
// style.
void GUIStyleState_Cleanup(ScriptingObject* self)
{
    Release<GUIStyleState>(self);
}

// Returns the script wrapper of the background texture, or null when the state is missing, the ID
// is 0 or the look-up finds nothing. The unlocked path is used, so the ID is dereferenced in the
// normal way.
ScriptingObject* GUIStyleState_GetBackgroundInternal(ScriptingObject* self)
{
    const GUIStyleState* state = GetRef<GUIStyleState>(self);
    return state != nullptr ? WrapperOf(ResolveAs<Texture2D>(state->background, false)) : nullptr;
}

// Differs from GetBackgroundInternal only in the look-up it selects. A null result here does not
// clear the field: the ID stays in the record, and a later normal read can still resolve it.
ScriptingObject* GUIStyleState_GetBackgroundInternalFromDeserialization(ScriptingObject* self)
{
    const GUIStyleState* state = GetRef<GUIStyleState>(self);
    return state != nullptr ? WrapperOf(ResolveAs<Texture2D>(state->background, true)) : nullptr;
}

// Stores just the ID, and null stores 0. The object's class is not tested at this point; the
// getters apply it through ResolveAs<Texture2D>.
void GUIStyleState_SetBackgroundInternal(ScriptingObject* self, ScriptingObject* texture)
{
    if (GUIStyleState* state = GetRef<GUIStyleState>(self))
        state->background = IDOf(texture);
}

// The colour goes through a pointer, not a return value. If the state cannot be reached, the
// caller's colour is left as it was.
void GUIStyleState_INTERNAL_get_textColor(ScriptingObject* self, ColorRGBAf* out)
{
    if (const GUIStyleState* state = GetRef<GUIStyleState>(self))
        *out = state->textColor;
}

void GUIStyleState_INTERNAL_set_textColor(ScriptingObject* self, const ColorRGBAf* value)
{
    if (GUIStyleState* state = GetRef<GUIStyleState>(self))
        state->textColor = *value;
}

// --- GUIStyle: records and their parts

void GUIStyle_Init(ScriptingObject* self)
{
    // A new style gets the header's defaults: image left of the text, rich text and width
    // stretching on, word wrap and height stretching off, and 0 for font and font size.
    if (self != nullptr)
        Own(self, VELMO_NEW(GUIStyle, kMemEditorGui)());
}

// Gives self its own record, made by GUIStyle's copy constructor. States and offsets are held by
// value and so are duplicated; fonts and textures are IDs, so both styles go on naming the same
// assets.
void GUIStyle_InitCopy(ScriptingObject* self, ScriptingObject* other)
{
    const GUIStyle* source = GetRef<GUIStyle>(other);
    // Both ends are checked before the allocation. With no source, self's slot is left as it was
    // and no default style is made in its place.
    if (self == nullptr || source == nullptr)
        return;
    Own(self, VELMO_NEW(GUIStyle, kMemEditorGui)(*source));
}

// Frees the whole record with its eight states and four offsets, so pointers earlier returned by
// GetStyleStatePtr or GetRectOffsetPtr are dead after this.
void GUIStyle_Cleanup(ScriptingObject* self)
{
    Release<GUIStyle>(self);
}

ScriptingObject* GUIStyle_get_name(ScriptingObject* self)
{
    const GUIStyle* style = GetRef<GUIStyle>(self);
    return scripting::NewManagedString(style != nullptr ? style->m_Name.c_str() : "");
}

void GUIStyle_set_name(ScriptingObject* self, ScriptingObject* name)
{
    if (GUIStyle* style = GetRef<GUIStyle>(self))
        style->m_Name = ManagedStringArg{name}.ToString();
}

// A state (0-7) or offset (0-3) of the style: its address, or a copy of
// another record into it. The script offset record is four int32 in the
// engine's order.
template<class Part, int Count>
Part* StylePart(ScriptingObject* self, int32_t index, Part* (GUIStyle::*part)(int))
{
    // The index is checked against Count before the accessor runs, so script code gets an
    // exception for a bad index where GetState and GetRectOffset alone would just give null. Count
    // has to match the accessor passed in: 8 for states, 4 for offsets.
    GUIStyle* style = GetRef<GUIStyle>(self);
    if (style == nullptr || !CheckIndex(index, Count))
        return nullptr;
    // Calls the chosen accessor through a member pointer, which lets states and offsets share this
    // one body. The address returned lies inside the style's record and lives only as long as it.
    return (style->*part)(index);
}

// Copies a whole part by value, so the source record keeps its owner and later changes to it do
// not reach the style.
template<class Part, int Count>
void AssignStylePart(ScriptingObject* self, int32_t index, const void* source, Part* (GUIStyle::*part)(int))
{
    // The target is resolved first, so with both a bad index and a null source it is the index
    // that is reported.
    Part* target = StylePart<Part, Count>(self, index, part);
    if (target == nullptr)
        return;
    // The source arrives as an untyped pointer from the script side. Null is the one bad value
    // that can be detected; otherwise it must really point to a Part.
    if (source == nullptr)
    {
        RaiseNullReferenceException("GetRef");
        return;
    }
    *target = *static_cast<const Part*>(source);
}

// Lets a script state wrapper edit the style in place. Index 4, for example, is the address of
// m_OnNormal. The pointer is not registered with the tracker, because the style owns the memory.
void* GUIStyle_GetStyleStatePtr(ScriptingObject* self, int32_t index)
{
    return StylePart<GUIStyleState, kGUIStyleStateCount>(self, index, &GUIStyle::GetState);
}

// Used to replace one state as a unit, background ID and text colour together. The index follows
// the same order as GetStyleStatePtr.
void GUIStyle_AssignStyleState(ScriptingObject* self, int32_t index, void* source)
{
    AssignStylePart<GUIStyleState, kGUIStyleStateCount>(self, index, source, &GUIStyle::GetState);
}

// The in-place counterpart for offsets: index 0 is the border, 1 the margin, 2 the padding and 3
// the overflow. Script code reads and writes the four integers through this address.
void* GUIStyle_GetRectOffsetPtr(ScriptingObject* self, int32_t index)
{
    return StylePart<GUIRectOffset, kGUIRectOffsetCount>(self, index, &GUIStyle::GetRectOffset);
}

// Here the source is read as four consecutive int32 values: left, right, top, bottom. A script
// record in another order would compile and run but swap edges.
void GUIStyle_AssignRectOffset(ScriptingObject* self, int32_t index, void* source)
{
    AssignStylePart<GUIRectOffset, kGUIRectOffsetCount>(self, index, source, &GUIStyle::GetRectOffset);
}

// --- GUIStyle: one field each

#define GUI_STYLE_FIELD(Name, Field, Type)                              \
    Type GUIStyle_get_##Name(ScriptingObject* self)                     \
    {                                                                   \
        const GUIStyle* style = GetRef<GUIStyle>(self);                 \
        return style != nullptr ? Type(style->Field) : Type();          \
    }                                                                   \
    void GUIStyle_set_##Name(ScriptingObject* self, Type value)         \
    {                                                                   \
        if (GUIStyle* style = GetRef<GUIStyle>(self))                   \
            style->Field = decltype(style->Field)(value);               \
    }
// For fields kept as uint8_t. Both directions reduce to 0 or 1: setting 5 stores 1, and a stored
// nonzero byte reads back as 1. A missing style reads as 0.
#define GUI_STYLE_FLAG(Name, Field)                                     \
    ScriptingBool GUIStyle_get_##Name(ScriptingObject* self)            \
    {                                                                   \
        const GUIStyle* style = GetRef<GUIStyle>(self);                 \
        return style != nullptr && style->Field != 0 ? 1 : 0;           \
    }                                                                   \
    void GUIStyle_set_##Name(ScriptingObject* self, ScriptingBool value) \
    {                                                                   \
        if (GUIStyle* style = GetRef<GUIStyle>(self))                   \
            style->Field = value != 0 ? 1 : 0;                          \
    }
// Vectors travel through pointers, which is why the generated names carry INTERNAL_. The getter
// leaves *out alone when there is no style; the setter reads *value without a null test.
#define GUI_STYLE_VECTOR(Name, Field)                                               \
    void GUIStyle_INTERNAL_get_##Name(ScriptingObject* self, Vector2f* out)         \
    {                                                                               \
        if (const GUIStyle* style = GetRef<GUIStyle>(self))                         \
            *out = style->Field;                                                    \
    }                                                                               \
    void GUIStyle_INTERNAL_set_##Name(ScriptingObject* self, const Vector2f* value) \
    {                                                                               \
        if (GUIStyle* style = GetRef<GUIStyle>(self))                               \
            style->Field = *value;                                                  \
    }
// Each line creates a get and a set function, and the first argument becomes part of both names.
// The binding table at the end refers to those generated names, so renaming here means renaming
// there. Setters do no range check: an alignment of 12 is stored as it is, and GetAlignmentFactors
// treats it as 0, 0.
GUI_STYLE_FIELD(imagePosition, m_ImagePosition, int32_t)
GUI_STYLE_FIELD(alignment, m_Alignment, int32_t)
GUI_STYLE_FIELD(clipping, m_TextClipping, int32_t)
GUI_STYLE_FIELD(fixedWidth, m_FixedWidth, float)
GUI_STYLE_FIELD(fixedHeight, m_FixedHeight, float)
GUI_STYLE_FIELD(fontSize, m_FontSize, int32_t)
GUI_STYLE_FIELD(fontStyle, m_FontStyle, int32_t)
GUI_STYLE_FLAG(wordWrap, m_WordWrap)
GUI_STYLE_FLAG(stretchWidth, m_StretchWidth)
GUI_STYLE_FLAG(stretchHeight, m_StretchHeight)
GUI_STYLE_FLAG(richText, m_RichText)
GUI_STYLE_VECTOR(contentOffset, m_ContentOffset)
GUI_STYLE_VECTOR(Internal_clipOffset, m_ClipOffset)

// --- GUIStyle: fonts

void GUIStyle_SetFontInternal(ScriptingObject* self, ScriptingObject* font)
{
    // A null font stores 0, which makes GUIStyle::GetFont fall back to the script default font and
    // then to the built-in one.
    if (GUIStyle* style = GetRef<GUIStyle>(self))
        style->m_Font = IDOf(font);
}

// Reports only the font set on this style. Null therefore does not mean that the style draws
// without a font, since the fallback in GUIStyle::GetFont is not applied here.
ScriptingObject* GUIStyle_GetFontInternal(ScriptingObject* self)
{
    const GUIStyle* style = GetRef<GUIStyle>(self);
    return style != nullptr ? WrapperOf(ResolveAs<TextRenderingPrivate::Font>(style->m_Font, false)) : nullptr;
}

// The loading-time twin of GetFontInternal: it takes the locked look-up, so a font that is not
// loaded yet comes back as null while its ID remains in the style.
ScriptingObject* GUIStyle_GetFontInternalDuringLoadingThread(ScriptingObject* self)
{
    const GUIStyle* style = GetRef<GUIStyle>(self);
    return style != nullptr ? WrapperOf(ResolveAs<TextRenderingPrivate::Font>(style->m_Font, true)) : nullptr;
}

// Sets the module-wide second choice of GUIStyle::GetFont, so it affects the styles that have no
// usable font of their own. Null passes 0.
void GUIStyle_SetDefaultFont(ScriptingObject* font)
{
    SetScriptDefaultGUIFont(IDOf(font));
}

// Takes no GUIState and no content: the line height follows from the style alone. A null pointer
// raises and gives 0.
float GUIStyle_Internal_GetLineHeight(void* pointer)
{
    const GUIStyle* style = StyleOrThrow(pointer);
    return style != nullptr ? style->GetLineHeight() : 0.0f;
}

// --- GUIStyle: drawing

struct NativeDrawArguments
{
    // Field order and types mirror the script's argument record, which is read in place through a
    // pointer. The flags are int32_t, not bool, so each takes four bytes.
    GUIStyle* style;
    Rectf position;
    int32_t isHover, isActive, on, hasKeyboardFocus;
};
// 8 bytes of pointer, 16 of rectangle and four flags of 4 bytes give 40. This guards the native
// side only; the script side is compared field by field in CheckGUIDrawArgumentLayouts.
static_assert(sizeof(NativeDrawArguments) == 40, "the script record is 40 bytes");

// The same idea as NativeDrawArguments, but the two text positions and two colours sit between the
// rectangle and the flags, so the flags start at byte 64 here and at byte 24 there.
struct NativeDrawWithTextSelectionArguments
{
    GUIStyle* style;
    Rectf position;
    int32_t firstPos, lastPos;
    ColorRGBAf cursorColor, selectionColor;
    int32_t isHover, isActive, on, hasKeyboardFocus, drawSelectionAsComposition;
};
// 8 + 16 + 8 + 32 + 20 = 84, with the last field at 80. The end of that field is tested instead of
// sizeof, because the pointer's 8-byte alignment pads the struct to 88.
static_assert(offsetof(NativeDrawWithTextSelectionArguments, drawSelectionAsComposition) + 4 == 84,
              "84 bytes of fields");

// Draws with hover, active, on and focus flags that the script has already worked out, unlike
// Internal_Draw2, which derives them from a control ID.
void GUIStyle_Internal_Draw(ScriptingObject* content, const NativeDrawArguments* arguments)
{
    // One look-up serves the layout check and the content copy.
    const IMGUIScriptClasses* classes = GetIMGUIScriptClasses();
    // This must come before the first read of arguments. If the script record were laid out
    // differently, even the style pointer would be taken from the wrong bytes. The draw is dropped
    // without an exception.
    if (classes == nullptr || !classes->drawArgumentsMatch)
        return;
    GUIStyle* style = StyleOrThrow(arguments->style);
    if (style == nullptr)
        return;
    // Done only once the style is known to exist, so a failed call leaves s_Content untouched.
    CopyGUIContent(content, classes, s_Content);
    style->Draw(GetCurrentGUIState(), arguments->position, s_Content, arguments->isHover != 0,
                arguments->isActive != 0, arguments->on != 0, arguments->hasKeyboardFocus != 0);
}

// Follows the same steps as Internal_Draw and adds the text range, the cursor and selection
// colours, and the choice of showing the range as a composition.
void GUIStyle_Internal_DrawWithTextSelection(ScriptingObject* content,
                                             const NativeDrawWithTextSelectionArguments* arguments)
{
    // One look-up serves the layout check and the content copy.
    const IMGUIScriptClasses* classes = GetIMGUIScriptClasses();
    // One flag covers both argument records, so a mismatch in either of them stops both kinds of
    // draw.
    if (classes == nullptr || !classes->drawArgumentsMatch)
        return;
    GUIStyle* style = StyleOrThrow(arguments->style);
    if (style == nullptr)
        return;
    // Passes on the classes already looked up; GetGUIContent would fetch them again.
    CopyGUIContent(content, classes, s_Content);
    style->DrawWithTextSelection(GetCurrentGUIState(), arguments->position, s_Content, arguments->isHover != 0,
                                 arguments->isActive != 0, arguments->on != 0, arguments->hasKeyboardFocus != 0,
                                 arguments->drawSelectionAsComposition != 0, arguments->firstPos, arguments->lastPos,
                                 arguments->cursorColor, arguments->selectionColor);
}

// Takes its arguments one by one, so no record layout has to match and drawArgumentsMatch is not
// consulted. Content still needs the class look-up, which GetGUIContent makes.
void GUIStyle_Internal_Draw2(void* pointer, const Rectf* position, ScriptingObject* content, int32_t id,
                             ScriptingBool on)
{
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        GetGUIContent(content, s_Content);
        DrawStyleForControl(GetCurrentGUIState(), *style, *position, s_Content, id, on != 0);
    }
}

// The same drawing as Internal_Draw2 but through s_PrefixContent, so a prefix label leaves
// whatever the last call put in s_Content in place.
void GUIStyle_Internal_DrawPrefixLabel(void* pointer, const Rectf* position, ScriptingObject* content, int32_t id,
                                       ScriptingBool on)
{
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        GetGUIContent(content, s_PrefixContent);
        DrawStyleForControl(GetCurrentGUIState(), *style, *position, s_PrefixContent, id, on != 0);
    }
}

// Returns the last input time kept for the current display, as a time and not as an elapsed span.
// Without a GUI manager it is 0.
float GUIStyle_Internal_GetCursorFlashOffset()
{
    const GUIManager* manager = GetGUIManagerPtr();
    return manager != nullptr ? manager->GetLastInputTime(GetCurrentDisplayIndex()) : 0.0f;
}

// The index is a position in the content's text and is passed on as given, with no range check at
// this level. Colour and rectangle are dereferenced without a null test.
void GUIStyle_Internal_DrawCursor(void* pointer, const Rectf* position, ScriptingObject* content, int32_t index,
                                  const ColorRGBAf* color)
{
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        GetGUIContent(content, s_Content);
        style->DrawCursor(GetCurrentGUIState(), *position, s_Content, index, *color);
    }
}

// --- GUIStyle: measuring and the cursor

void GUIStyle_Internal_GetCursorPixelPosition(void* pointer, const Rectf* position, ScriptingObject* content,
                                              int32_t index, Vector2f* out)
{
    // On a null style the exception is raised and *out is not written, so the caller's vector
    // keeps its earlier value.
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        GetGUIContent(content, s_Content);
        *out = style->GetCursorPixelPosition(GetCurrentGUIState(), *position, s_Content, index);
    }
}

// The reverse of GetCursorPixelPosition: from a point to a text index, for the same rectangle and
// content. 0 is also the result for a null style, so it does not by itself show that the text
// start was hit.
int32_t GUIStyle_Internal_GetCursorStringIndex(void* pointer, const Rectf* position, ScriptingObject* content,
                                               const Vector2f* point)
{
    GUIStyle* style = StyleOrThrow(pointer);
    if (style == nullptr)
        return 0;
    GetGUIContent(content, s_Content);
    return style->GetCursorStringIndex(GetCurrentGUIState(), *position, s_Content, *point);
}

int32_t GUIStyle_Internal_GetNumCharactersThatFitWithinWidth(void* pointer, ScriptingObject* text, float width)
{
    GUIStyle* style = StyleOrThrow(pointer);
    if (style == nullptr)
        return 0;
    // This call receives a bare string, not a GUIContent, so it uses a local string and leaves
    // s_Content alone. It needs no GUIState either.
    UTF16String characters;
    UTF16FromManaged(text, characters);
    return style->GetNumCharactersThatFitWithinWidth(characters, width);
}

// Leaves the constraint at its default of (0, 0), which CalcSize takes as no limit.
// CalcSizeWithConstraints is the same call with a limit from the script.
void GUIStyle_Internal_CalcSize(void* pointer, ScriptingObject* content, Vector2f* out)
{
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        GetGUIContent(content, s_Content);
        *out = style->CalcSize(GetCurrentGUIState(), s_Content);
    }
}

void GUIStyle_Internal_CalcSizeWithConstraints(void* pointer, ScriptingObject* content, const Vector2f* constraints,
                                               Vector2f* out)
{
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        // A constraint of (0, 0) from the script gives the same call as Internal_CalcSize.
        GetGUIContent(content, s_Content);
        *out = style->CalcSize(GetCurrentGUIState(), s_Content, *constraints);
    }
}

// The width is an input because the height of wrapped text depends on it. A null style raises and
// gives 0.
float GUIStyle_Internal_CalcHeight(void* pointer, ScriptingObject* content, float width)
{
    GUIStyle* style = StyleOrThrow(pointer);
    if (style == nullptr)
        return 0.0f;
    GetGUIContent(content, s_Content);
    return style->CalcHeight(GetCurrentGUIState(), s_Content, width);
}

void GUIStyle_Internal_CalcMinMaxWidth(void* pointer, ScriptingObject* content, float* minWidth, float* maxWidth)
{
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        GetGUIContent(content, s_Content);
        // The two floats are passed by reference and keep the caller's values when there is no
        // text module, so the caller has to set them beforehand.
        style->CalcMinMaxWidth(GetCurrentGUIState(), s_Content, *minWidth, *maxWidth);
    }
}

// --- GUI, GUILayoutUtility, GUISettings, GUIUtility

void GUI_INTERNAL_set_backgroundColor(const ColorRGBAf* color)
{
    // Changes the current GUIState, so the colour stays in force for later draws on that state
    // until it is set again.
    GetCurrentGUIState().backgroundColor = *color;
}

void GUI_set_changed(ScriptingBool changed)
{
    // Stored as exactly 0 or 1, whatever nonzero byte the script passes.
    GetCurrentGUIState().changed = changed != 0 ? 1 : 0;
}

// Like the button and toggle bodies, it copies the content first and then hands over to the native
// control, which does its work on the current GUIState.
void GUI_DoLabel(const Rectf* position, ScriptingObject* content, void* pointer)
{
    if (GUIStyle* style = StyleOrThrow(pointer))
    {
        GetGUIContent(content, s_Content);
        DoLabelControl(GetCurrentGUIState(), *position, s_Content, *style);
    }
}

// Takes no control ID from the script, unlike the toggle. A null style reports "not pressed".
ScriptingBool GUI_DoButton(const Rectf* position, ScriptingObject* content, void* pointer)
{
    GUIStyle* style = StyleOrThrow(pointer);
    if (style == nullptr)
        return 0;
    GetGUIContent(content, s_Content);
    return DoButtonControl(GetCurrentGUIState(), *position, s_Content, *style) ? 1 : 0;
}

ScriptingBool GUI_DoToggle(const Rectf* position, int32_t id, ScriptingBool value, ScriptingObject* content,
                           void* pointer)
{
    GUIStyle* style = StyleOrThrow(pointer);
    // Hands back the incoming value, not 0, so a failed call does not look like the user switching
    // the toggle off.
    if (style == nullptr)
        return value;
    GetGUIContent(content, s_Content);
    // The incoming byte is reduced to a bool and the result to 0 or 1, so a value of 2 that stays
    // on comes back as 1.
    return DoToggleControl(GetCurrentGUIState(), *position, id, value != 0, s_Content, *style) ? 1 : 0;
}

ScriptingBool GUI_get_usePageScrollbars()
{
    return 1;
}

// Does nothing, but stays in the binding table so that the script method has a native body to
// call.
void GUI_InternalRepaintEditorWindow() {}

// No operation of this engine makes GUI windows.
void GUILayoutUtility_Internal_GetWindowRect(int32_t, Rectf* out)
{
    *out = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
}

void GUILayoutUtility_Internal_MoveWindow(int32_t, const Rectf*) {}

float GUISettings_Internal_GetCursorFlashSpeed()
{
    return 2.0f;
}

// The skin number is ignored: the same default skin is returned for each value, or null if there
// is none.
ScriptingObject* GUIUtility_Internal_GetDefaultSkin(int32_t)
{
    return WrapperOf(GetDefaultGUISkin());
}

// --- Stored style fields: the script host's value of a style.

ScriptingClass* StoredStyleClass()
{
    // Looked up when the hook is called, not when it is registered, so registration does not need
    // the script classes to be resolved. Null tells the caller that the class is not available.
    const IMGUIScriptClasses* classes = GetIMGUIScriptClasses();
    return classes != nullptr ? classes->guiStyle : nullptr;
}

// Copies the complete record into the script host's plain value. StyleValueToRecord is its mirror,
// so a field added to GUIStyle needs a line in both, or it is lost on the way through storage.
void StyleRecordToValue(const void* record, ScriptGUIStyleValue& value)
{
    const GUIStyle& style = *static_cast<const GUIStyle*>(record);
    value.name = style.m_Name;
    for (int i = 0; i < kGUIStyleStateCount; ++i)
    {
        // GetState is not const, hence the cast; the state is only read. The loop stays within 0
        // to 7, so the null that GetState gives outside that range cannot occur.
        const GUIStyleState& state = *const_cast<GUIStyle&>(style).GetState(i);
        value.states[i].background = state.background;
        // Channels are stored in the order r, g, b, a, which StyleValueToRecord relies on when it
        // rebuilds the colour.
        value.states[i].textColor[0] = state.textColor.r;
        value.states[i].textColor[1] = state.textColor.g;
        value.states[i].textColor[2] = state.textColor.b;
        value.states[i].textColor[3] = state.textColor.a;
    }
    for (int i = 0; i < kGUIRectOffsetCount; ++i)
    {
        const GUIRectOffset& offset = *const_cast<GUIStyle&>(style).GetRectOffset(i);
        // Filled by position, so the Offset members must be declared as left, right, top, bottom.
        value.offsets[i] = ScriptGUIStyleValue::Offset{offset.left, offset.right, offset.top, offset.bottom};
    }
    // Font and backgrounds cross over as bare IDs. Nothing is resolved or loaded in either
    // direction.
    value.font = style.m_Font;
    value.fontSize = style.m_FontSize;
    value.fontStyle = style.m_FontStyle;
    value.alignment = style.m_Alignment;
    value.wordWrap = style.m_WordWrap != 0;
    value.richText = style.m_RichText != 0;
    value.textClipping = style.m_TextClipping;
    value.imagePosition = style.m_ImagePosition;
    value.contentOffset[0] = style.m_ContentOffset.x;
    value.contentOffset[1] = style.m_ContentOffset.y;
    value.clipOffset[0] = style.m_ClipOffset.x;
    value.clipOffset[1] = style.m_ClipOffset.y;
    value.fixedWidth = style.m_FixedWidth;
    value.fixedHeight = style.m_FixedHeight;
    value.stretchWidth = style.m_StretchWidth != 0;
    value.stretchHeight = style.m_StretchHeight != 0;
}

// Overwrites every field of an existing record, so nothing from its earlier contents survives. The
// record must already be a constructed GUIStyle, since the name is assigned and not built in
// place.
void StyleValueToRecord(const ScriptGUIStyleValue& value, void* record)
{
    GUIStyle& style = *static_cast<GUIStyle*>(record);
    style.m_Name = value.name;
    for (int i = 0; i < kGUIStyleStateCount; ++i)
    {
        GUIStyleState& state = *style.GetState(i);
        state.background = value.states[i].background;
        state.textColor = ColorRGBAf(value.states[i].textColor[0], value.states[i].textColor[1],
                                     value.states[i].textColor[2], value.states[i].textColor[3]);
    }
    for (int i = 0; i < kGUIRectOffsetCount; ++i)
    {
        GUIRectOffset& offset = *style.GetRectOffset(i);
        offset.left = value.offsets[i].left;
        offset.right = value.offsets[i].right;
        offset.top = value.offsets[i].top;
        offset.bottom = value.offsets[i].bottom;
    }
    style.m_Font = value.font;
    style.m_FontSize = value.fontSize;
    style.m_FontStyle = value.fontStyle;
    style.m_Alignment = value.alignment;
    // The bools go back to the 0 or 1 bytes that the flag getters and setters work with.
    style.m_WordWrap = value.wordWrap ? 1 : 0;
    style.m_RichText = value.richText ? 1 : 0;
    style.m_TextClipping = value.textClipping;
    style.m_ImagePosition = value.imagePosition;
    style.m_ContentOffset = Vector2f(value.contentOffset[0], value.contentOffset[1]);
    style.m_ClipOffset = Vector2f(value.clipOffset[0], value.clipOffset[1]);
    style.m_FixedWidth = value.fixedWidth;
    style.m_FixedHeight = value.fixedHeight;
    style.m_StretchWidth = value.stretchWidth ? 1 : 0;
    style.m_StretchHeight = value.stretchHeight ? 1 : 0;
}

// Filled by position: the class look-up, record to value, then value to record. It has static
// lifetime, which matters because RegisterGUIStyleBindings passes on its address.
const ScriptGUIStyleHooks kStoredStyleHooks = {&StoredStyleClass, &StyleRecordToValue, &StyleValueToRecord};
}

// For callers that have not fetched the class data themselves; the draw bodies with argument
// records call CopyGUIContent directly.
void GetGUIContent(ScriptingObject* content, GUIContentRecord& out)
{
    CopyGUIContent(content, GetIMGUIScriptClasses(), out);
}

// Fills a native record from a script GUIContent by reading three reference fields at offsets
// found in the script class. It writes all three members of the output on each path, so a reused
// record carries nothing over.
void CopyGUIContent(ScriptingObject* content, const IMGUIScriptClasses* classes, GUIContentRecord& out)
{
    // All three offsets must be known: a negative one counts as missing. Reading with it would
    // address memory in front of the object.
    const bool laidOut =
        classes != nullptr && classes->contentText >= 0 && classes->contentImage >= 0 && classes->contentTooltip >= 0;
    if (content == nullptr || !laidOut)
    {
        // The warning is for a null content only. When the class data is missing, the content is
        // treated as empty without a message.
        if (content == nullptr)
            WarningString("GUIContent is null. Use GUIContent.none.");
        // The output is usually one of the shared records, so it has to be cleared here; otherwise
        // the text and image of an earlier control would be drawn for this one.
        out.text.AssignExternal(nullptr, 0);
        out.tooltip.AssignExternal(nullptr, 0);
        out.image = 0;
        return;
    }
    char* base = reinterpret_cast<char*>(content);
    // Each field holds a reference, so the value at base + offset is itself an object pointer and
    // may be null. UTF16FromManaged and IDOf both accept that.
    auto field = [base](int offset) { return *reinterpret_cast<ScriptingObject**>(base + offset); };
    UTF16FromManaged(field(classes->contentText), out.text);
    UTF16FromManaged(field(classes->contentTooltip), out.tooltip);
    out.image = IDOf(field(classes->contentImage));
}

// Compares the two script argument records with the native structs, by field name and byte offset.
// The draw bodies read those records in place, so a difference here would mean reading wrong bytes
// there.
bool CheckGUIDrawArgumentLayouts(ScriptingClass* draw, ScriptingClass* selection)
{
    using Field = ScriptFieldPlacement;
    // Pairs each script field name with its native offset; the style is called "target" on the
    // script side. The offsets come to 0, 8, 24, 28, 32 and 36. offsetof keeps the table in step
    // with the struct.
    static const Field kDraw[] = {{"target", offsetof(NativeDrawArguments, style)},
                                  {"position", offsetof(NativeDrawArguments, position)},
                                  {"isHover", offsetof(NativeDrawArguments, isHover)},
                                  {"isActive", offsetof(NativeDrawArguments, isActive)},
                                  {"on", offsetof(NativeDrawArguments, on)},
                                  {"hasKeyboardFocus", offsetof(NativeDrawArguments, hasKeyboardFocus)}};
    using S = NativeDrawWithTextSelectionArguments;
    // The offsets here are 0, 8, 24, 28, 32, 48, 64, 68, 72, 76 and 80. A field added to the
    // struct needs its own entry, since an unlisted one is not compared.
    static const Field kSelection[] = {{"target", offsetof(S, style)},
                                       {"position", offsetof(S, position)},
                                       {"firstPos", offsetof(S, firstPos)},
                                       {"lastPos", offsetof(S, lastPos)},
                                       {"cursorColor", offsetof(S, cursorColor)},
                                       {"selectionColor", offsetof(S, selectionColor)},
                                       {"isHover", offsetof(S, isHover)},
                                       {"isActive", offsetof(S, isActive)},
                                       {"on", offsetof(S, on)},
                                       {"hasKeyboardFocus", offsetof(S, hasKeyboardFocus)},
                                       {"drawSelectionAsComposition", offsetof(S, drawSelectionAsComposition)}};
    auto check = [](ScriptingClass* klass, const char* className, const Field* fields, size_t count) {
        // A missing class is reported and counts as a mismatch, so it is not passed on to
        // ScriptFieldsLieAt.
        if (klass == nullptr)
        {
            ErrorStringFormat("%s: the script record is missing", className);
            return false;
        }
        return ScriptFieldsLieAt(klass, fields, count, className, "record");
    };
    // Both results are computed before they are combined. Joining the calls directly with && would
    // skip the second check after a failed first one, and its error message would not appear.
    const bool drawMatches = check(draw, "Internal_DrawArguments", kDraw, sizeof(kDraw) / sizeof(kDraw[0]));
    const bool selectionMatches = check(selection, "Internal_DrawWithTextSelectionArguments", kSelection,
                                        sizeof(kSelection) / sizeof(kSelection[0]));
    return drawMatches && selectionMatches;
}

void RegisterGUIStyleBindings()
{
    // Ties script method names to the native bodies. The strings must match the script
    // declarations exactly, including the INTERNAL_ and INTERNAL_CALL_ prefixes, which the native
    // function names often leave out. Parameters must agree by hand as well, as the names say
    // nothing about them. The table is static, so it outlives this call.
    static const ScriptBinding kBindings[] = {
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyleState::Init", GUIStyleState_Init),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyleState::Cleanup", GUIStyleState_Cleanup),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyleState::GetBackgroundInternal", GUIStyleState_GetBackgroundInternal),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyleState::GetBackgroundInternalFromDeserialization",
                             GUIStyleState_GetBackgroundInternalFromDeserialization),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyleState::SetBackgroundInternal", GUIStyleState_SetBackgroundInternal),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyleState::INTERNAL_get_textColor", GUIStyleState_INTERNAL_get_textColor),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyleState::INTERNAL_set_textColor", GUIStyleState_INTERNAL_set_textColor),

        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Init", GUIStyle_Init),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::InitCopy", GUIStyle_InitCopy),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Cleanup", GUIStyle_Cleanup),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_name", GUIStyle_get_name),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_name", GUIStyle_set_name),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::GetStyleStatePtr", GUIStyle_GetStyleStatePtr),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::AssignStyleState", GUIStyle_AssignStyleState),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::GetRectOffsetPtr", GUIStyle_GetRectOffsetPtr),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::AssignRectOffset", GUIStyle_AssignRectOffset),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_imagePosition", GUIStyle_get_imagePosition),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_imagePosition", GUIStyle_set_imagePosition),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_alignment", GUIStyle_get_alignment),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_alignment", GUIStyle_set_alignment),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_wordWrap", GUIStyle_get_wordWrap),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_wordWrap", GUIStyle_set_wordWrap),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_clipping", GUIStyle_get_clipping),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_clipping", GUIStyle_set_clipping),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_get_contentOffset", GUIStyle_INTERNAL_get_contentOffset),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_set_contentOffset", GUIStyle_INTERNAL_set_contentOffset),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_get_Internal_clipOffset",
                             GUIStyle_INTERNAL_get_Internal_clipOffset),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_set_Internal_clipOffset",
                             GUIStyle_INTERNAL_set_Internal_clipOffset),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_fixedWidth", GUIStyle_get_fixedWidth),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_fixedWidth", GUIStyle_set_fixedWidth),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_fixedHeight", GUIStyle_get_fixedHeight),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_fixedHeight", GUIStyle_set_fixedHeight),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_stretchWidth", GUIStyle_get_stretchWidth),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_stretchWidth", GUIStyle_set_stretchWidth),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_stretchHeight", GUIStyle_get_stretchHeight),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_stretchHeight", GUIStyle_set_stretchHeight),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_GetLineHeight", GUIStyle_Internal_GetLineHeight),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::SetFontInternal", GUIStyle_SetFontInternal),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::GetFontInternalDuringLoadingThread",
                             GUIStyle_GetFontInternalDuringLoadingThread),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::GetFontInternal", GUIStyle_GetFontInternal),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_fontSize", GUIStyle_get_fontSize),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_fontSize", GUIStyle_set_fontSize),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_fontStyle", GUIStyle_get_fontStyle),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_fontStyle", GUIStyle_set_fontStyle),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::get_richText", GUIStyle_get_richText),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::set_richText", GUIStyle_set_richText),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_Draw", GUIStyle_Internal_Draw),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2", GUIStyle_Internal_Draw2),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_CALL_Internal_DrawPrefixLabel",
                             GUIStyle_Internal_DrawPrefixLabel),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_GetCursorFlashOffset", GUIStyle_Internal_GetCursorFlashOffset),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_CALL_Internal_DrawCursor", GUIStyle_Internal_DrawCursor),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_DrawWithTextSelection",
                             GUIStyle_Internal_DrawWithTextSelection),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::SetDefaultFont", GUIStyle_SetDefaultFont),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorPixelPosition",
                             GUIStyle_Internal_GetCursorPixelPosition),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorStringIndex",
                             GUIStyle_Internal_GetCursorStringIndex),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_GetNumCharactersThatFitWithinWidth",
                             GUIStyle_Internal_GetNumCharactersThatFitWithinWidth),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_CalcSize", GUIStyle_Internal_CalcSize),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::INTERNAL_CALL_Internal_CalcSizeWithConstraints",
                             GUIStyle_Internal_CalcSizeWithConstraints),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_CalcHeight", GUIStyle_Internal_CalcHeight),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIStyle::Internal_CalcMinMaxWidth", GUIStyle_Internal_CalcMinMaxWidth),

        VELMO_SCRIPT_BINDING("VelmoEngine.GUI::INTERNAL_set_backgroundColor", GUI_INTERNAL_set_backgroundColor),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUI::set_changed", GUI_set_changed),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUI::INTERNAL_CALL_DoLabel", GUI_DoLabel),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUI::INTERNAL_CALL_DoButton", GUI_DoButton),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUI::INTERNAL_CALL_DoToggle", GUI_DoToggle),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUI::get_usePageScrollbars", GUI_get_usePageScrollbars),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUI::InternalRepaintEditorWindow", GUI_InternalRepaintEditorWindow),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUILayoutUtility::INTERNAL_CALL_Internal_GetWindowRect",
                             GUILayoutUtility_Internal_GetWindowRect),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUILayoutUtility::INTERNAL_CALL_Internal_MoveWindow",
                             GUILayoutUtility_Internal_MoveWindow),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUISettings::Internal_GetCursorFlashSpeed",
                             GUISettings_Internal_GetCursorFlashSpeed),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::Internal_GetDefaultSkin", GUIUtility_Internal_GetDefaultSkin),
    };
    RegisterScriptBindingTable(kBindings);
    // Gives the script host the means to read and write stored style fields through this module's
    // records.
    SetScriptGUIStyleHooks(&kStoredStyleHooks);
}
