// Running script-field command lists: the driver, and the handlers of the
// six back ends. Every field kind has one native mirror type whose transfer
// body gives its stored form, so the write, read, swapped read, safe read and
// type-tree handlers all run the same body and cannot disagree on a layout.
#include "Runtime/ScriptHost/ScriptFieldSerialization.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptGUIStyleField.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/JsonReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr const char* kArrayName = CommonString::Array;
// The type-tree handlers name array elements with this constant and the safe read looks them up by
// it, so an element is found under the very name it was described with.
constexpr const char* kDataName = SafeReadTransfer::kDataName;
// Type name that the type tree gives the elements of nested-object arrays. The safe read opens
// those elements under the element class's name instead and passes true for any stored type, so
// the two names need not match.
constexpr const char* kGenericScriptName = "Generic Script";
constexpr FieldMetaFlags kVectorNodeFlag = 0x200000;
constexpr FieldMetaFlags kLayerMaskBitsFlags = 0x400001;
constexpr FieldMetaFlags kMemberFlags = 1;

// Vectors, quaternions and float colours mark their node (type trees only).
template<class TransferFunction>
void MarkVectorNode(TransferFunction& transfer)
{
    // The flag lands on the node that is open at the moment of the call, so the mirrors call this
    // first in their bodies, while their own node is open and no member has opened one. The
    // compile-time test keeps GetTree out of back ends that have no tree.
    if constexpr (TransferFunction::IsTypeTreeTransfer())
        transfer.GetTree().NodeAt(transfer.GetCurrentNode()).m_MetaFlag |= kVectorNodeFlag;
}

// --- Native mirrors: the script value types' memory layout and stored form.
// Found by name whatever their stored type; hold no references.
#define SCRIPT_VALUE_TYPE(TypeName)                          \
    static constexpr bool kAllowAnyStoredType = true;        \
    static constexpr bool kMightContainPPtr = false;         \
    static const char* GetTypeString() { return TypeName; }

// Script memory is copied straight into and out of this struct with memcpy, and the type tree even
// views the field through it. Member order, member types and size therefore have to follow the
// script type, and the order of the TRANSFER calls is the stored order. The same holds for the
// other in-place mirrors below.
struct ScriptVector2
{
    float x = 0, y = 0;
    SCRIPT_VALUE_TYPE("Vector2f")
    template<class F> void Transfer(F& transfer) { MarkVectorNode(transfer); TRANSFER(x); TRANSFER(y); }
};

struct ScriptVector3
{
    float x = 0, y = 0, z = 0;
    SCRIPT_VALUE_TYPE("Vector3f")
    template<class F> void Transfer(F& transfer) { MarkVectorNode(transfer); TRANSFER(x); TRANSFER(y); TRANSFER(z); }
};

struct ScriptVector4
{
    float x = 0, y = 0, z = 0, w = 0;
    SCRIPT_VALUE_TYPE("Vector4f")
    template<class F> void Transfer(F& transfer) { MarkVectorNode(transfer); TRANSFER(x); TRANSFER(y); TRANSFER(z); TRANSFER(w); }
};

// Takes the four floats and the transfer body from ScriptVector4 and redeclares only the three
// static members, hiding the base's type string. A change to the stored form of ScriptVector4 thus
// changes quaternions with it.
struct ScriptQuaternion : ScriptVector4
{
    SCRIPT_VALUE_TYPE("Quaternionf")
};

struct ScriptRect
{
    float x = 0, y = 0, width = 0, height = 0;
    SCRIPT_VALUE_TYPE("Rectf")
    template<class F> void Transfer(F& transfer)
    {
        // The version belongs to the rectangle's own node, so it is declared before the first
        // member is transferred.
        transfer.SetVersion(2);
        TRANSFER(x);
        TRANSFER(y);
        TRANSFER(width);
        TRANSFER(height);
    }
};

// Column-major in memory (element eRC at C * 4 + R), stored row by row.
struct ScriptMatrix
{
    // The memory order and the stored order are transposed, so an array copied in bulk would not
    // give this form; elements go one by one in Transfer.
    float m[16] = {};
    SCRIPT_VALUE_TYPE("Matrix4x4f")
    template<class F> void Transfer(F& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        // Row 0, column 1 takes m[4] and stores it second, as "e01"; row 2, column 1 takes m[6]
        // and stores it tenth, as "e21". The index into m steps by columns, the index into the
        // names by rows, and swapping either one transposes each stored matrix.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(m[column * 4 + row], kNames[row * 4 + column]);
    }
};

// Two nested Vector3 mirrors, 12 bytes each, with no gap between them; each gets its own node and
// its own vector mark.
struct ScriptBounds
{
    ScriptVector3 m_Center, m_Extent;
    SCRIPT_VALUE_TYPE("AABB")
    template<class F> void Transfer(F& transfer) { TRANSFER(m_Center); TRANSFER(m_Extent); }
};

struct ScriptColor
{
    float r = 0, g = 0, b = 0, a = 0;
    SCRIPT_VALUE_TYPE("ColorRGBA")
    template<class F> void Transfer(F& transfer)
    {
        MarkVectorNode(transfer);
        transfer.Transfer(r, "r", kMemberFlags);
        transfer.Transfer(g, "g", kMemberFlags);
        transfer.Transfer(b, "b", kMemberFlags);
        transfer.Transfer(a, "a", kMemberFlags);
    }
};

// Four bytes r, g, b, a stored as one word that keeps its byte order in
// either stream order.
struct ScriptColor32
{
    // Kept as bytes rather than as a word, so that the components have the same places in memory
    // whatever the stream order is.
    uint8_t rgba[4] = {};
    SCRIPT_VALUE_TYPE("ColorRGBA")
    template<class F> void Transfer(F& transfer)
    {
        transfer.SetVersion(2);
        uint32_t word = 0;
        std::memcpy(&word, rgba, 4);
        // This first swap matters when the transfer takes the word out, the second one when it
        // fills the word in. For stored bytes 1, 2, 3, 4, a byte-swapping read leaves 4, 3, 2, 1
        // in the word, and the second swap restores 1, 2, 3, 4. Without the pair, red would trade
        // places with alpha and green with blue.
        if (transfer.ConvertEndianess())
            word = SwapBytes(word);
        transfer.Transfer(word, "rgba", kMemberFlags);
        if (transfer.ConvertEndianess())
            word = SwapBytes(word);
        std::memcpy(rgba, &word, 4);
    }
};

struct ScriptLayerMask
{
    uint32_t m_Bits = 0;
    SCRIPT_VALUE_TYPE("BitField")
    template<class F> void Transfer(F& transfer)
    {
        transfer.SetVersion(2);
        // The bits have to be in place before the version test that follows. Version 1 JSON with
        // m_Bits 0x20 has bit 5 set and becomes 0xFFFF0020, while 0x10 stays 0x10. The other back
        // ends compile without the test.
        transfer.Transfer(m_Bits, "m_Bits", kLayerMaskBitsFlags);
        // JSON of the first version kept layer 5 (UI) in the low half only.
        if constexpr (requires { F::kIsJsonReadTransfer; })
            if (transfer.GetVersion() == 1 && (m_Bits & 32u) != 0)
                m_Bits |= 0xFFFF0000u;
    }
};

// The native record of a script RectOffset (left, right, top, bottom).
struct ScriptRectOffset
{
    // The record of a handle object is copied over these four integers as one block of 16 bytes,
    // so their order and width are fixed by that record as well as by the stored form.
    int32_t m_Left = 0, m_Right = 0, m_Top = 0, m_Bottom = 0;
    SCRIPT_VALUE_TYPE("RectOffset")
    template<class F> void Transfer(F& transfer) { TRANSFER(m_Left); TRANSFER(m_Right); TRANSFER(m_Top); TRANSFER(m_Bottom); }
};

// Only these four floats of a key are stored. RecordToNative fills the struct by position, so
// reordering the members would silently mix up slopes and values there.
struct ScriptKeyframe
{
    float time = 0, value = 0, inSlope = 0, outSlope = 0;
    SCRIPT_VALUE_TYPE("Keyframe")
    template<class F> void Transfer(F& transfer) { TRANSFER(time); TRANSFER(value); TRANSFER(inSlope); TRANSFER(outSlope); }
};

// The stored members of a script AnimationCurve's native curve; its
// evaluation caches are not stored.
struct ScriptAnimationCurve
{
    // Temporary memory: a curve mirror lives no longer than the handler call that fills it.
    dynamic_array<ScriptKeyframe, kMemTempAlloc> m_Curve;
    // These defaults are what a curve ends up with when its source lacks a member, because string
    // and boxed values are read into a fresh mirror and not over the old value.
    int32_t m_PreInfinity = kCurveWrapClamp, m_PostInfinity = kCurveWrapClamp, m_RotationOrder = 4;
    SCRIPT_VALUE_TYPE("AnimationCurve")
    template<class F> void Transfer(F& transfer)
    {
        TRANSFER(m_Curve);
        TRANSFER(m_PreInfinity);
        TRANSFER(m_PostInfinity);
        TRANSFER(m_RotationOrder);
    }
};

// A script Gradient's native gradient. Its keys are colour words in the
// binary forms and r, g, b, a bytes in JSON.
struct ScriptGradient
{
    // All entries of the three tables are stored whatever the key counts say, which keeps the
    // stored size of a gradient constant. The name tables in Transfer have eight entries each, so
    // a larger Gradient::kMaxNumKeys needs longer name tables too.
    ScriptColor32 keys[Gradient::kMaxNumKeys];
    uint16_t colorTimes[Gradient::kMaxNumKeys];
    uint16_t alphaTimes[Gradient::kMaxNumKeys];
    // These two have no initial value of their own; the constructor takes them, like the tables,
    // from a default Gradient, so a mirror is complete before anything is read into it.
    uint8_t m_NumColorKeys, m_NumAlphaKeys;
    SCRIPT_VALUE_TYPE("GradientNEW")

    ScriptGradient() { FromGradient(Gradient()); }
    // The copies use the sizes of the mirror's arrays, so Gradient's tables must have the same
    // number of entries of the same width, with the key bytes in the order r, g, b, a.
    void FromGradient(const Gradient& gradient)
    {
        std::memcpy(keys, gradient.m_Keys, sizeof(keys));
        std::memcpy(colorTimes, gradient.m_ColorTimes, sizeof(colorTimes));
        std::memcpy(alphaTimes, gradient.m_AlphaTimes, sizeof(alphaTimes));
        m_NumColorKeys = gradient.m_NumColorKeys;
        m_NumAlphaKeys = gradient.m_NumAlphaKeys;
    }
    // Overwrites the tables and the counts and nothing else; other members the gradient may have
    // stay as they were.
    void ToGradient(Gradient& gradient) const
    {
        std::memcpy(gradient.m_Keys, keys, sizeof(keys));
        std::memcpy(gradient.m_ColorTimes, colorTimes, sizeof(colorTimes));
        std::memcpy(gradient.m_AlphaTimes, alphaTimes, sizeof(alphaTimes));
        gradient.m_NumColorKeys = m_NumColorKeys;
        gradient.m_NumAlphaKeys = m_NumAlphaKeys;
    }

    template<class F> void Transfer(F& transfer)
    {
        static const char* const kKeyNames[] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimeNames[] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimeNames[] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
        constexpr bool kJson = requires { F::kIsJsonReadTransfer; };
        // Three separate loops give the stored order: all keys, then all colour times, then all
        // alpha times. Merging them into one loop would interleave the tables and change the
        // stored form.
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
        {
            if constexpr (kJson)
                TransferKeyBytes(transfer, keys[i], kKeyNames[i]);
            else
                transfer.Transfer(keys[i], kKeyNames[i], kMemberFlags);
        }
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
            transfer.Transfer(colorTimes[i], kColorTimeNames[i], kMemberFlags);
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
            transfer.Transfer(alphaTimes[i], kAlphaTimeNames[i], kMemberFlags);
        transfer.Transfer(m_NumColorKeys, "m_NumColorKeys", kMemberFlags);
        transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys", kMemberFlags);
        // With eight keys the body takes 32 bytes of colours, 16 of colour times, 16 of alpha
        // times and 2 of counts, 66 in all, which the alignment fills up to 68. Transfers without
        // an Align, found by the requires test, skip it.
        if constexpr (requires { transfer.Align(); })
            transfer.Align();
        if constexpr (kJson)
        {
            // Fewer than two keys are repaired; more than the gradient holds
            // would be read past its tables, so they are cut.
            Gradient repaired;
            // The repair works on a Gradient because the validating methods are there, so the
            // mirror goes over and back. Validation comes first and the cut last: a count of 12
            // with room for eight ends as 8.
            ToGradient(repaired);
            repaired.ValidateColorKeys();
            repaired.ValidateAlphaKeys();
            repaired.m_NumColorKeys = std::min<uint8_t>(repaired.m_NumColorKeys, Gradient::kMaxNumKeys);
            repaired.m_NumAlphaKeys = std::min<uint8_t>(repaired.m_NumAlphaKeys, Gradient::kMaxNumKeys);
            FromGradient(repaired);
        }
    }

    // Only declared here: the definition needs JsonColor32Bytes, which comes further down.
    template<class F> static void TransferKeyBytes(F& transfer, ScriptColor32& key, const char* name);
};

// The native value a handle object owns, converted to and from its mirror.
void RecordToNative(const void* record, ScriptRectOffset& value)
{
    // ToNative and FromNative pick the right overload of RecordToNative and NativeToRecord by the
    // mirror type. A new boxed kind therefore needs a pair of its own next to these, or the
    // handler tables do not compile.
    std::memcpy(&value, record, sizeof(value));
}

void NativeToRecord(const ScriptRectOffset& value, void* record)
{
    std::memcpy(record, &value, sizeof(value));
}

// Copies the stored members of the curve only. The key array is sized first and then assigned by
// index, since the mirror's key type differs from Keyframe and cannot be copied as a block.
void RecordToNative(const void* record, ScriptAnimationCurve& value)
{
    const AnimationCurve& curve = *static_cast<const AnimationCurve*>(record);
    value.m_Curve.resize(curve.m_Curve.size());
    for (size_t i = 0; i < curve.m_Curve.size(); ++i)
    {
        const Keyframe& key = curve.m_Curve[i];
        value.m_Curve[i] = ScriptKeyframe{key.time, key.value, key.inSlope, key.outSlope};
    }
    value.m_PreInfinity = curve.m_PreInfinity;
    value.m_PostInfinity = curve.m_PostInfinity;
    value.m_RotationOrder = curve.m_RotationOrder;
}

// The whole curve is replaced: members a source left out take the default.
void NativeToRecord(const ScriptAnimationCurve& value, void* record)
{
    // The record is changed in place and keeps its address, so the script object that owns it and
    // whatever else refers to that object see the new curve.
    AnimationCurve& curve = *static_cast<AnimationCurve*>(record);
    curve.m_Curve.resize(value.m_Curve.size());
    for (size_t i = 0; i < value.m_Curve.size(); ++i)
    {
        const ScriptKeyframe& key = value.m_Curve[i];
        // The constructor used here takes time and value only; the stored slopes are put in
        // afterwards, replacing whatever it chose.
        curve.m_Curve[i] = Keyframe(key.time, key.value);
        curve.m_Curve[i].inSlope = key.inSlope;
        curve.m_Curve[i].outSlope = key.outSlope;
    }
    curve.m_PreInfinity = value.m_PreInfinity;
    curve.m_PostInfinity = value.m_PostInfinity;
    curve.m_RotationOrder = value.m_RotationOrder;
    // Has to come after the last key is written: the evaluation caches are not part of the mirror,
    // and one built from the old keys would otherwise go on answering for the new curve.
    curve.InvalidateCache();
}

void RecordToNative(const void* record, ScriptGradient& value)
{
    value.FromGradient(*static_cast<const Gradient*>(record));
}

void NativeToRecord(const ScriptGradient& value, void* record)
{
    value.ToGradient(*static_cast<Gradient*>(record));
}

// A reference inside a GUI style, stored as a PPtr of the named class; in
// JSON it is the object's "instanceID", kept unchecked.
template<class Name>
struct ScriptStyleReference
{
    // The name parameter exists because the type string is a static function: two reference types
    // with different strings need two C++ types, hence the small structs holding kText.
    static constexpr bool kAllowAnyStoredType = true;
    InstanceID id = 0;
    static const char* GetTypeString() { return Name::kText; }
    template<class F> void Transfer(F& transfer)
    {
        if constexpr (requires { F::kIsJsonReadTransfer; })
        {
            // The value starts at 0, so a background or font object in the text that has no
            // "instanceID" gives no reference; the old ID does not survive.
            int32_t value = 0;
            transfer.Transfer(value, "instanceID", 0);
            id = value;
        }
        else
            transfer.TransferPPtr(id);
    }
};
struct TextureReferenceName
{
    static constexpr const char* kText = "PPtr<Texture2D>";
};
struct FontReferenceName
{
    static constexpr const char* kText = "PPtr<Font>";
};

// One look of a style: a texture reference and a text colour, in stored order.
// ScriptGUIStyle::Transfer fills one of these for each of its eight states and copies the results
// back.
struct ScriptStyleState
{
    ScriptStyleReference<TextureReferenceName> m_Background;
    ScriptColor m_TextColor;
    SCRIPT_VALUE_TYPE("GUIStyleState")
    template<class F> void Transfer(F& transfer) { TRANSFER(m_Background); TRANSFER(m_TextColor); }
};

template<class F>
void AlignIfStream(F& transfer)
{
    // Lets one transfer body serve stream-like back ends and those with no notion of position:
    // where the transfer type has no Align, the call compiles to nothing.
    if constexpr (requires { transfer.Align(); })
        transfer.Align();
}

// A script GUIStyle's native record in its stored form: the GUI module's
// copy of the record, transferred member by member under the stored names.
// The eight backgrounds and the font are references (nine in all), which the
// remap visits in that order.
struct ScriptGUIStyle
{
    // The mirror wraps the value struct that the hooks of the GUI module fill and read, instead of
    // repeating its members.
    ScriptGUIStyleValue value;
    static constexpr bool kAllowAnyStoredType = true;
    static constexpr bool kMightContainPPtr = true;
    static const char* GetTypeString() { return "GUIStyle"; }

    template<class F> void Transfer(F& transfer)
    {
        static const char* const kStateNames[8] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                                   "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
        static const char* const kOffsetNames[4] = {"m_Border", "m_Margin", "m_Padding", "m_Overflow"};
        // The colours below are copied as blocks in both directions, so the two types must have
        // the same size; this stops the build if one of them changes.
        static_assert(sizeof(ScriptColor) == sizeof(value.states[0].textColor), "a colour is four floats");
        transfer.Transfer(value.name, "m_Name");
        AlignIfStream(transfer);
        for (int i = 0; i < 8; ++i)
        {
            // Each state goes through a temporary mirror: copied in, transferred, copied back. The
            // body does not know its direction, so it does both copies. In a write the copy back
            // changes nothing; in a read the copy in supplies the values that members missing from
            // the source keep.
            ScriptStyleState state;
            state.m_Background.id = value.states[i].background;
            std::memcpy(&state.m_TextColor, value.states[i].textColor, sizeof(state.m_TextColor));
            transfer.Transfer(state, kStateNames[i]);
            value.states[i].background = state.m_Background.id;
            std::memcpy(value.states[i].textColor, &state.m_TextColor, sizeof(state.m_TextColor));
        }
        for (int i = 0; i < 4; ++i)
        {
            ScriptGUIStyleValue::Offset& stored = value.offsets[i];
            ScriptRectOffset offset;
            // Copied member by member and not as a block, so the order inside Offset does not
            // matter here. The brace initialisation on the way back does rely on Offset being
            // declared as left, right, top, bottom.
            offset.m_Left = stored.left, offset.m_Right = stored.right, offset.m_Top = stored.top, offset.m_Bottom = stored.bottom;
            transfer.Transfer(offset, kOffsetNames[i]);
            stored = ScriptGUIStyleValue::Offset{offset.m_Left, offset.m_Right, offset.m_Top, offset.m_Bottom};
        }
        ScriptStyleReference<FontReferenceName> font;
        font.id = value.font;
        transfer.Transfer(font, "m_Font");
        value.font = font.id;
        transfer.Transfer(value.fontSize, "m_FontSize");
        transfer.Transfer(value.fontStyle, "m_FontStyle");
        transfer.Transfer(value.alignment, "m_Alignment");
        transfer.Transfer(value.wordWrap, "m_WordWrap");
        transfer.Transfer(value.richText, "m_RichText");
        // Closes the run of word wrap and rich text, so the text clipping that follows starts on
        // an aligned position; the two stretch members at the end are closed the same way.
        AlignIfStream(transfer);
        transfer.Transfer(value.textClipping, "m_TextClipping");
        transfer.Transfer(value.imagePosition, "m_ImagePosition");
        ScriptVector2 contentOffset{value.contentOffset[0], value.contentOffset[1]};
        transfer.Transfer(contentOffset, "m_ContentOffset");
        value.contentOffset[0] = contentOffset.x;
        value.contentOffset[1] = contentOffset.y;
        transfer.Transfer(value.fixedWidth, "m_FixedWidth");
        transfer.Transfer(value.fixedHeight, "m_FixedHeight");
        transfer.Transfer(value.stretchWidth, "m_StretchWidth");
        transfer.Transfer(value.stretchHeight, "m_StretchHeight");
        AlignIfStream(transfer);
    }

    // The visitor gets the IDs themselves, not copies, so a remap can replace them in the mirror.
    // The other members stay as read, and storing the mirror afterwards changes nothing but the
    // references.
    template<class Visit> void ForEachReference(Visit visit)
    {
        for (ScriptGUIStyleValue::State& state : value.states)
            visit(state.background);
        visit(value.font);
    }
};

// Without the GUI module no field is of this kind, so the hooks are there.
void RecordToNative(const void* record, ScriptGUIStyle& value)
{
    // With no hooks the mirror keeps its default values and the record is not touched.
    if (const ScriptGUIStyleHooks* hooks = GetScriptGUIStyleHooks())
        hooks->recordToValue(record, value.value);
}

// The whole style is replaced, the clip offset (never stored) with it.
void NativeToRecord(const ScriptGUIStyle& value, void* record)
{
    if (const ScriptGUIStyleHooks* hooks = GetScriptGUIStyleHooks())
        hooks->valueToRecord(value.value, record);
}

// An engine-object reference as its instance ID. The type tree names it after
// the field's class; the safe read accepts any "PPtr<...>".
struct ScriptPPtr
{
    // The static string here is only a placeholder for the template code: the type-tree handlers
    // open reference nodes by hand with the command's referenceTypeName, which varies from field
    // to field.
    static constexpr bool kAllowAnyStoredType = true;
    InstanceID id = 0;
    static const char* GetTypeString() { return "PPtr<$>"; }
    template<class F> void Transfer(F& transfer) { transfer.TransferPPtr(id); }
};

// ElementSize uses these sizes as the stride through script arrays, so a mirror that is too large
// or too small would misplace each element after the first, not just its own tail. Bounds, for
// example, must be two vectors of 12 bytes, 24 in all.
static_assert(sizeof(ScriptVector2) == 8 && sizeof(ScriptVector3) == 12 && sizeof(ScriptVector4) == 16 && sizeof(ScriptRect) == 16 &&
                  sizeof(ScriptMatrix) == 64 && sizeof(ScriptBounds) == 24 && sizeof(ScriptColor) == 16 && sizeof(ScriptColor32) == 4 &&
                  sizeof(ScriptLayerMask) == 4 && sizeof(ScriptRectOffset) == 16,
              "mirrors have the script value types' layouts");

// --- The field-kind table.
enum class Storage
{
    // The storage decides at compile time how ToNative and FromNative treat a slot and how wide it
    // is: the value's own size for this one, one pointer for the other three.
    kInPlace,   // the script field holds the value itself
    kString,    // a script string
    kReference, // a script object of an engine object
    kBoxed,     // a script object owning a native record of the value (HandleRecord)
};

// Padding after a value: none, after the field, or (1-byte arrays) also after
// the array node.
enum Padding
{
    // The binary handlers only ask whether the padding is zero and align once; the third value
    // matters to the type tree alone, where a byte array aligns a second time inside the field.
    // Three 2-byte elements take a 4-byte count and 6 bytes, 10 in all, and are padded to 12.
    kNoPadding = 0,
    kPadAfterField = 1,
    kPadAfterArrayToo = 2,
};

// Declared without a body on purpose of the build: each handler table is made for all kinds, so a
// kind added to the enumeration without a row below fails to compile instead of being skipped at
// run time.
template<ScriptFieldKind K> struct KindTraits;
#define SCRIPT_FIELD_KIND(KIND, NATIVE, STORAGE, PADDING)            \
    template<> struct KindTraits<KIND>                               \
    {                                                                \
        typedef NATIVE Native;                                       \
        static constexpr Storage kStorage = Storage::STORAGE;        \
        static constexpr int kPadding = PADDING;                     \
    };
// Each row is the single place where a kind gets its native type, storage and padding. All back
// ends take them from here, so changing a row changes what is written, read and described
// together, and data stored before the change no longer matches the plain reads.
SCRIPT_FIELD_KIND(kScriptFieldSByte, int8_t, kInPlace, kPadAfterField)
SCRIPT_FIELD_KIND(kScriptFieldByte, uint8_t, kInPlace, kPadAfterArrayToo)
SCRIPT_FIELD_KIND(kScriptFieldInt16, int16_t, kInPlace, kPadAfterField)
SCRIPT_FIELD_KIND(kScriptFieldUInt16, uint16_t, kInPlace, kPadAfterField)
SCRIPT_FIELD_KIND(kScriptFieldInt32, int32_t, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldUInt32, uint32_t, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldInt64, int64_t, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldUInt64, uint64_t, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldSingle, float, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldDouble, double, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldString, core_string, kString, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldVector2, ScriptVector2, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldVector3, ScriptVector3, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldVector4, ScriptVector4, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldRect, ScriptRect, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldQuaternion, ScriptQuaternion, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldMatrix4x4, ScriptMatrix, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldBounds, ScriptBounds, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldColor, ScriptColor, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldColor32, ScriptColor32, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldLayerMask, ScriptLayerMask, kInPlace, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldRectOffset, ScriptRectOffset, kBoxed, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldAnimationCurve, ScriptAnimationCurve, kBoxed, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldGradient, ScriptGradient, kBoxed, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldGUIStyle, ScriptGUIStyle, kBoxed, kNoPadding)
SCRIPT_FIELD_KIND(kScriptFieldReference, ScriptPPtr, kReference, kNoPadding)
#undef SCRIPT_FIELD_KIND

template<ScriptFieldKind K>
constexpr size_t ElementSize()
{
    // A Vector3 array steps by 12 bytes, an array of strings or curves by the size of a pointer,
    // since those slots hold references.
    return KindTraits<K>::kStorage == Storage::kInPlace ? sizeof(typename KindTraits<K>::Native) : sizeof(void*);
}

// --- Script memory
ScriptingObject* LoadReference(const void* address)
{
    // Copied with memcpy because the address is a plain byte position inside an object or array,
    // not a pointer variable the compiler knows of.
    ScriptingObject* object;
    std::memcpy(&object, address, sizeof(object));
    return object;
}

// The collector does not move objects and needs no barrier: a plain store.
void StoreReference(void* address, ScriptingObject* object)
{
    std::memcpy(address, &object, sizeof(object));
}

// Slots waiting for a behaviour's script object (SetScriptFieldReadOwner).
// The collector does not move objects, so a slot's address stays valid while
// its owner lives.
struct DeferredReference
{
    // One unfilled reference slot: where it is, which behaviour's read left it, whose script
    // object it waits for, and the class that object must have; a null class accepts any.
    void* slot;
    InstanceID owner;
    InstanceID target;
    ScriptingClass* expected;
};
// Guards g_Deferred. The atomic count repeats the vector's size and is stored again after each
// change made under the lock, so the fill and forget calls, which are frequent while the list is
// mostly empty, can leave without locking when it is 0.
Mutex g_DeferredLock;
std::vector<DeferredReference> g_Deferred;
std::atomic<size_t> g_DeferredCount{0};
// Per thread, so loading threads that read different behaviours at the same time do not take over
// each other's owner. While it is 0 no slot is recorded.
thread_local InstanceID t_ReadOwner = 0;

void DeferReferenceToUnreadBehaviour(void* slot, InstanceID target, ScriptingClass* expected)
{
    if (target == 0 || t_ReadOwner == 0)
        return;
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(ResolveInstanceIDForRead(target, true));
    // Only a behaviour without a script object is worth waiting for. If it has one already, the
    // lookup came back empty for another reason, such as a class that does not fit the field, and
    // no later event would fill the slot.
    if (behaviour == nullptr || behaviour->GetScriptObject() != nullptr)
        return;
    Mutex::AutoLock lock(g_DeferredLock);
    // The owner is recorded along with the slot because the slot is a bare address inside the
    // owner's data: once the owner is forgotten, the entry must go too.
    g_Deferred.push_back(DeferredReference{slot, t_ReadOwner, target, expected});
    g_DeferredCount.store(g_Deferred.size());
}

// Turns a command's offset into an address. An offset of 20 is byte 20 of a script object but byte
// 4 of raw struct data, which has no 16-byte header. A null target gives a null address, which the
// handlers take to mean that there is no value to load or store.
uint8_t* FieldAddress(const ScriptFieldTarget& target, const ScriptFieldCommand& command)
{
    if (target.data == nullptr)
        return nullptr;
    return static_cast<uint8_t*>(target.data) + command.descriptor.offset - (target.hasHeader ? 0 : kScriptObjectHeaderSize);
}

// Creating the object does not run its constructor, so that is a second step. It matters most for
// handle objects, whose constructor makes the native record that HandleRecord later finds.
ScriptingObject* NewConstructedObject(ScriptingClass* klass)
{
    ScriptingObject* object = scripting::NewManagedObject(klass);
    scripting::CallDefaultConstructorLogged(object);
    return object;
}

// The native record a handle object owns through its first field (made by
// its constructor); null for a null object or an empty handle.
void* HandleRecord(ScriptingObject* object)
{
    if (object == nullptr)
        return nullptr;
    void* record;
    // The first field follows the header directly, so the record pointer is read at byte 16 of the
    // object.
    std::memcpy(&record, reinterpret_cast<uint8_t*>(object) + kScriptObjectHeaderSize, sizeof(record));
    return record;
}

// Reads the value a script slot (field or array element) holds.
template<ScriptFieldKind K>
void ToNative(const void* slot, typename KindTraits<K>::Native& value)
{
    // The caller must pass an initialised value. A null boxed object, or one with an empty handle,
    // leaves it untouched, so a null curve field is written as a default curve: the stored form
    // has no mark for null.
    constexpr Storage storage = KindTraits<K>::kStorage;
    if constexpr (storage == Storage::kInPlace)
        std::memcpy(&value, slot, sizeof(value));
    else if constexpr (storage == Storage::kString)
        value = scripting::ManagedStringToString(LoadReference(slot));
    else if constexpr (storage == Storage::kReference)
        value.id = GetInstanceIDFromScriptingObject(LoadReference(slot));
    else if (const void* record = HandleRecord(LoadReference(slot)))
        RecordToNative(record, value);
}

// Stores a value into a script slot; a boxed value goes into the object the
// slot holds, made with its constructor when the slot is null.
template<ScriptFieldKind K>
void FromNative(void* slot, const typename KindTraits<K>::Native& value, ScriptingClass* valueClass, TransferOptions options)
{
    // The counterpart of ToNative. In-place values are overwritten, strings are replaced by a new
    // string object, references are looked up from the ID, and boxed values are written into the
    // record of the object already there.
    constexpr Storage storage = KindTraits<K>::kStorage;
    if constexpr (storage == Storage::kInPlace)
        std::memcpy(slot, &value, sizeof(value));
    else if constexpr (storage == Storage::kString)
        StoreReference(slot, scripting::NewManagedString(value.c_str()));
    else if constexpr (storage == Storage::kReference)
    {
        ScriptingObject* object = GetScriptingObjectFromInstanceID(value.id, options, valueClass);
        // The result is stored even when it is null, so the slot never keeps the reference it had
        // before the read. During a threaded read the empty slot may then be put on the waiting
        // list, to be filled once the target has its script object.
        StoreReference(slot, object);
        if (object == nullptr && (options & ThreadedReadOption) != 0)
            DeferReferenceToUnreadBehaviour(slot, value.id, valueClass);
    }
    else
    {
        // An existing object is kept and only its record rewritten, so other script references to
        // the same curve or style stay connected. A new one is stored in the slot before its
        // record is filled; if it cannot be made, the slot stays null and the value is dropped.
        ScriptingObject* boxed = LoadReference(slot);
        if (boxed == nullptr)
        {
            boxed = NewConstructedObject(valueClass);
            if (boxed == nullptr)
                return;
            StoreReference(slot, boxed);
        }
        if (void* record = HandleRecord(boxed))
            NativeToRecord(value, record);
    }
}

// The index is not checked here. Callers keep it below the slot's count, which
// ManagedArrayAccessor::Get limits to the length of the array.
uint8_t* ElementAddress(ScriptingObject* array, size_t index, size_t elementSize)
{
    return static_cast<uint8_t*>(scripting::ManagedArrayElementAddress(array, index, elementSize));
}

// A style read into a script object builds its state wrappers again: its
// class's "InternalOnAfterDeserialize" runs, an exception only logged.
void CallStyleAfterDeserialize(ScriptingObject* style)
{
    if (style == nullptr)
        return;
    // Looked up on the object's own class at each call, so nothing has to be cached per style; a
    // class without the method is left alone.
    ScriptingMethod* method = scripting::GetMethodByName(scripting::GetObjectClass(style), "InternalOnAfterDeserialize", -1);
    if (method == nullptr)
        return;
    ScriptingInvocationNoArgs invocation(method);
    invocation.object = style;
    invocation.logException = true;
    invocation.Invoke();
}

// After a value of the kind was stored into a script slot or array.
template<ScriptFieldKind K>
void AfterStoring(const void* slot)
{
    // Does nothing for other kinds. It must run after FromNative, because the script method works
    // from the record just written.
    if constexpr (K == kScriptFieldGUIStyle)
        CallStyleAfterDeserialize(LoadReference(slot));
}

template<ScriptFieldKind K>
void AfterStoringArray(const ScriptArraySlot& slot)
{
    // Repeats the call for each element; the array test is part of the loop condition, so a slot
    // whose array could not be made is passed over.
    if constexpr (K == kScriptFieldGUIStyle)
        for (int32_t i = 0; slot.array != nullptr && i < slot.count; ++i)
            CallStyleAfterDeserialize(scripting::GetManagedArrayReference(slot.array, static_cast<size_t>(i)));
}

template<ScriptFieldKind K, class NativeArray>
void FillNativeArrayFromScript(const ScriptArraySlot& slot, NativeArray& values)
{
    // A slot without an array, or with a count of 0 or -1, gives an empty native array. The count
    // is the slot's and not the array's length, so a List with 3 items in an array of 4 yields 3
    // values.
    const size_t count = slot.array != nullptr && slot.count > 0 ? static_cast<size_t>(slot.count) : 0;
    values.resize(count);
    for (size_t i = 0; i < count; ++i)
        ToNative<K>(ElementAddress(slot.array, i, ElementSize<K>()), values[i]);
}

// Same length: the array is kept and overwritten; otherwise a new one.
template<ScriptFieldKind K, class NativeArray>
void FillScriptArrayFromNative(const NativeArray& values, ScriptArraySlot& slot, ScriptingClass* elementClass, TransferOptions options)
{
    const int32_t count = static_cast<int32_t>(values.size());
    // For a slot of three elements, three new values overwrite the array in place, while five
    // replace it by a new array. A missing array has count -1, which equals no size, so even zero
    // values make an empty array. If the allocation fails, the slot is left at null and -1, and
    // Array then stores nothing.
    if (slot.array == nullptr || slot.count != count)
    {
        slot.array = scripting::NewManagedArray(elementClass, values.size());
        slot.count = slot.array != nullptr ? count : -1;
        if (slot.array == nullptr)
            return;
    }
    for (size_t i = 0; i < values.size(); ++i)
        FromNative<K>(ElementAddress(slot.array, i, ElementSize<K>()), values[i], elementClass, options);
}

void ResizeScriptArray(ScriptArraySlot& slot, ScriptingClass* elementClass, int32_t count)
{
    // With an unchanged count the elements stay, and nested objects are read over their old
    // values. A new array starts without the old elements; null class elements are made one at a
    // time by ScriptArrayElementTarget.
    if (slot.array != nullptr && slot.count == count)
        return;
    slot.array = scripting::NewManagedArray(elementClass, static_cast<size_t>(count));
    slot.count = slot.array != nullptr ? count : -1;
}

// The target of element i of an array of nested objects: structs in place,
// class elements their object (made when null).
ScriptFieldTarget ScriptArrayElementTarget(ScriptArraySlot& slot, size_t index, const ScriptFieldCommand& command)
{
    ScriptingClass* elementClass = command.valueClass;
    if (command.valueTypeCode == kScriptTypeValueType)
    {
        // Struct elements lie in the array itself with no header of their own, so the target is
        // marked raw and FieldAddress takes 16 off each field offset.
        const int elementSize = scripting::GetArrayElementSize(elementClass);
        return {false, ElementAddress(slot.array, index, static_cast<size_t>(elementSize)), elementClass};
    }
    ScriptingObject* element = scripting::GetManagedArrayReference(slot.array, index);
    if (element == nullptr)
    {
        element = NewConstructedObject(elementClass);
        // A new element goes into the array before its fields are run, so what the sub-list reads
        // into it is already part of the array. This happens on a write as well, where null
        // elements become default objects.
        scripting::SetManagedArrayReference(slot.array, index, element);
    }
    return {true, element, elementClass};
}

// The target of a nested-object field; a null class field gets a new object.
ScriptFieldTarget GetNestedObject(const ScriptFieldCommand& command, const ScriptFieldTarget& target)
{
    ScriptingClass* klass = command.valueClass;
    const bool isStruct = command.valueTypeCode == kScriptTypeValueType;
    // Without a parent object there is no field to look in, as when a type tree is made from the
    // class alone. A struct then has no data, and a class gets a bare object whose constructor is
    // not run.
    if (target.data == nullptr)
        return {true, isStruct ? nullptr : scripting::NewManagedObject(klass), klass};
    uint8_t* address = FieldAddress(target, command);
    if (isStruct)
        return {false, address, klass};
    ScriptingObject* object = LoadReference(address);
    // Applies to writes and remaps as well as to reads: the stored form has no mark for a null
    // nested object, so its fields need something to come from. A class that contains itself does
    // not go on for ever, because the command list is cut at the depth limit.
    if (object == nullptr)
    {
        object = NewConstructedObject(klass);
        StoreReference(address, object);
    }
    return {true, object, klass};
}

// The values of an array or List field.
class ManagedArrayAccessor
{
public:
    ManagedArrayAccessor(const ScriptFieldCommand& command, const ScriptFieldTarget& target)
        : m_Command(command), m_Field(FieldAddress(target, command))
    {
        // A null list class marks a plain array field, which needs no wrapper object; Get and Set
        // make the same distinction.
        if (m_Field == nullptr || command.listClass == nullptr)
            return;
        m_List = LoadReference(m_Field);
        // A null List is replaced by a new one, stored only by Set.
        if (m_List == nullptr)
            m_List = NewConstructedObject(command.listClass);
    }

    ScriptArraySlot Get() const
    {
        // The default slot, null with count -1, means that the field holds no elements, which
        // differs from an empty array with count 0: Array only stores a slot whose count is not
        // -1.
        if (m_Field == nullptr)
            return {};
        if (m_Command.listClass == nullptr)
        {
            ScriptingObject* array = LoadReference(m_Field);
            return array != nullptr ? ScriptArraySlot{array, static_cast<int32_t>(scripting::GetManagedArrayLength(array))} : ScriptArraySlot{};
        }
        if (m_List == nullptr)
            return {};
        // A List keeps its items in an array that is usually longer than the list, so both the
        // array and the size are read.
        ScriptingObject* items = LoadReference(ListField(m_Command.listItems));
        int32_t size = 0;
        std::memcpy(&size, ListField(m_Command.listSize), sizeof(size));
        if (items == nullptr)
            return {};
        const int32_t capacity = static_cast<int32_t>(scripting::GetManagedArrayLength(items));
        // A size that does not fit the array is replaced by the array's length, so no caller can
        // step past the end: with room for 4, a size of 3 is taken as 3 and a size of 9 as 4.
        return {items, size >= 0 && size <= capacity ? size : capacity};
    }

    void Set(const ScriptArraySlot& slot) const
    {
        if (m_Field == nullptr)
            return;
        if (m_Command.listClass == nullptr)
        {
            StoreReference(m_Field, slot.array);
            return;
        }
        if (m_List == nullptr)
            return;
        // Items and size are changed together, since each is meaningless without the other, and
        // the List goes into the field last. For a List that was there already the last store
        // changes nothing; for one made by the constructor it is what attaches it to the object.
        StoreReference(ListField(m_Command.listItems), slot.array);
        std::memcpy(ListField(m_Command.listSize), &slot.count, sizeof(slot.count));
        StoreReference(m_Field, m_List);
    }

private:
    // The offset counts from the start of the List object, header included, so it is added to the
    // object's address as it is.
    uint8_t* ListField(ScriptingField* field) const { return reinterpret_cast<uint8_t*>(m_List) + scripting::GetFieldOffset(field); }

    // Held by reference, so the command has to outlive the accessor; the accessor is a local of
    // one Array call and the command belongs to the running list.
    const ScriptFieldCommand& m_Command;
    uint8_t* m_Field;
    ScriptingObject* m_List = nullptr;
};

void InvokeCallback(const ScriptFieldCommand& command, const ScriptFieldTarget& target)
{
    // There is no object when a type is only described, and a command may carry no method; both
    // are passed over without a message.
    if (target.data == nullptr || command.callback == nullptr)
        return;
    ScriptingInvocationNoArgs invocation(command.callback);
    // A struct's method takes its raw data as the target.
    invocation.object = static_cast<ScriptingObject*>(target.data);
    invocation.logException = true;
    invocation.Invoke();
}

// A stored count of a binary stream, refused (0) when the bytes left cannot
// hold that many elements of at least minimumSize bytes.
template<class TransferType>
int32_t ReadCheckedCount(TransferType& transfer, uint64_t minimumSize)
{
    int32_t count = 0;
    transfer.TransferBasicData(count);
    CachedReader& reader = transfer.GetCachedReader();
    // The sign is tested first, because a negative count turned unsigned would be huge. The
    // product is taken in 64 bits so that a large count cannot wrap round to a small one. A count
    // of 1000 with 200 bytes left is reported as corruption and read as 0, before any memory is
    // sized by it.
    if (count < 0 || static_cast<uint64_t>(count) * minimumSize > reader.GetBytesLeft())
    {
        if (count != 0)
            reader.ReportCorruption();
        return 0;
    }
    return count;
}

// The same for the count of the array the safe read just opened.
int32_t CheckedSafeReadCount(SafeReadTransfer& transfer, int32_t count, uint64_t minimumSize)
{
    CachedReader& reader = transfer.GetCachedReader();
    // The current position is that of the count, so elements begin 4 bytes later. At position 100
    // in a range that ends at 120, 16 bytes are left: four 4-byte elements pass, five are refused.
    // When the range ends before the first element, 0 is used, as the unsigned difference would
    // wrap.
    const uint64_t first = transfer.GetCurrentPosition() + 4;
    const uint64_t left = reader.GetRangeEnd() > first ? reader.GetRangeEnd() - first : 0;
    if (count < 0 || static_cast<uint64_t>(count) * minimumSize > left)
    {
        if (count != 0)
            reader.ReportCorruption();
        return 0;
    }
    return count;
}

template<class TransferType>
constexpr ScriptTransferKind KindOf()
{
    // Anything not named here counts as the remap, so a new transfer type needs a branch of its
    // own before it is given to Backend.
    if constexpr (std::is_same_v<TransferType, WriteTransfer>)
        return kScriptTransferWrite;
    else if constexpr (std::is_same_v<TransferType, ReadTransfer>)
        return kScriptTransferRead;
    else if constexpr (std::is_same_v<TransferType, ReadSwappedTransfer>)
        return kScriptTransferReadSwapped;
    else if constexpr (std::is_same_v<TransferType, SafeReadTransfer>)
        return kScriptTransferSafeRead;
    else if constexpr (std::is_same_v<TransferType, TypeTreeTransfer>)
        return kScriptTransferTypeTree;
    else
        return kScriptTransferRemap;
}

// The table of a back end's handlers, one single and one element handler per field kind.
template<class Handlers>
const ScriptFieldHandlerTable& HandlerTableOf()
{
    // The index sequence runs over all kinds in enumeration order, so a kind's value is its index
    // in both handler arrays. The remaining entries are filled by position and must follow the
    // member order of ScriptFieldHandlerTable. The table is built once, on first use, and that
    // initialisation is thread-safe.
    static const ScriptFieldHandlerTable table = []<size_t... I>(std::index_sequence<I...>) {
        return ScriptFieldHandlerTable{{&Handlers::template Single<static_cast<ScriptFieldKind>(I)>...},
                                       {&Handlers::template Element<static_cast<ScriptFieldKind>(I)>...},
                                       &Handlers::Array,
                                       &Handlers::NestedArray,
                                       &Handlers::NestedObject,
                                       &Handlers::Callback};
    }(std::make_index_sequence<kScriptFieldKindCount>());
    return table;
}

// The handlers of one back end.
template<class TransferType>
struct Backend
{
    // Known at compile time, so each handler below keeps only the branch of its own back end, and
    // the others may call methods this transfer type does not have.
    static constexpr ScriptTransferKind kKind = KindOf<TransferType>();
    static constexpr bool kBinaryRead = kKind == kScriptTransferRead || kKind == kScriptTransferReadSwapped;

    // The context carries the transfer as an untyped pointer and nothing checks it here. The
    // commands being run must therefore come from the table of the same back end as the object in
    // the context.
    static TransferType& Of(ScriptTransferContext& context) { return *static_cast<TransferType*>(context.transfer); }

    static void RunSubList(const ScriptFieldCommand* begin, const ScriptFieldCommand* end, const ScriptFieldTarget& target,
                           ScriptTransferContext& context)
    {
        // A context of its own keeps the outer list's cursor and target out of reach, so one
        // sub-list can be run again for each element of an array.
        ScriptTransferContext nested;
        nested.target = target;
        nested.transfer = context.transfer;
        RunFieldCommands(begin, end, nested);
    }

    // Takes the commands that belong to this one off the running list.
    static std::pair<const ScriptFieldCommand*, const ScriptFieldCommand*> TakeSubList(const ScriptFieldCommand& command,
                                                                                       ScriptTransferContext& context)
    {
        // The driver has already stepped past the current command, so the cursor stands on the
        // first one that belongs to it. A command at index 4 with three sub-commands takes 5 to 7
        // and leaves the cursor at 8. Handlers have to call this before any early return;
        // otherwise the driver would run those commands against the outer object.
        const ScriptFieldCommand* begin = context.cursor;
        const ScriptFieldCommand* end = begin + command.subCommandCount;
        if (end > context.end)
            end = context.end;
        context.cursor = end;
        return {begin, end};
    }

    static void PadAfter(TransferType& transfer, int padding)
    {
        // Runs for each non-zero padding. The write, the binary reads and the type tree all take
        // the value from the kind table, so they align at the same places.
        if (padding != kNoPadding)
            transfer.Align();
    }

    // Pushes the command's meta flags around a remap step when there are any.
    template<class Step>
    static void WithFlags(TransferType& transfer, uint32_t flags, Step step)
    {
        if constexpr (kKind == kScriptTransferRemap)
        {
            // Push and pop depend on the same unchanged value, so they pair up, and the step must
            // not leave by any other way than returning. Nested steps run inside, so references
            // deeper down are visited with the flags of the enclosing fields pushed.
            if (flags != 0)
                transfer.PushFlags(flags);
            step();
            if (flags != 0)
                transfer.PopFlags();
        }
        else
            step();
    }

    // The safe read of one named value; answers whether the value was read.
    template<class Native>
    static bool SafeReadValue(SafeReadTransfer& transfer, Native& value, const char* name)
    {
        ConversionFunction conversion = nullptr;
        bool allowAnyType = false;
        // Mirror types declare whether they are accepted under any stored type name; basic types
        // and strings have no such member and keep false, which leaves them to the conversion
        // rules.
        if constexpr (requires { Native::kAllowAnyStoredType; })
            allowAnyType = Native::kAllowAnyStoredType;
        const int result = transfer.BeginField(name, GetSerializeTypeName<Native>(), &conversion, allowAnyType);
        // Nothing was opened in this case, so there is no EndField; each of the other results
        // reaches the one at the end, even when the value could not be converted.
        if (result == SafeReadTransfer::kNotFound)
            return false;
        bool read = true;
        if (result == SafeReadTransfer::kNeedConversion)
        {
            // Without a conversion the field keeps its value (a string too).
            if (conversion != nullptr)
                conversion(&value, transfer);
            else
                read = false;
        }
        else if constexpr (kIsSerializeScalar<Native>)
            transfer.TransferBasicData(value);
        else if constexpr (kIsSerializeString<Native>)
            transfer.TransferString(value);
        else
            TransferNested(value, transfer);
        transfer.EndField();
        return read;
    }

    // Each back end gets its own body, but they agree on the frame: find the address, move one
    // value between slot and mirror, pass the mirror to the transfer, pad. The remap is the
    // exception: it acts only on references and styles, the two kinds that hold object IDs, and is
    // empty for the rest.
    template<ScriptFieldKind K>
    static void Single(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        typedef KindTraits<K> Traits;
        typedef typename Traits::Native Native;
        TransferType& transfer = Of(context);
        uint8_t* address = FieldAddress(context.target, command);
        const char* name = command.descriptor.name;
        if constexpr (kKind == kScriptTransferRemap)
        {
            if constexpr (K == kScriptFieldReference)
            {
                // Without an address the ID stays 0 and is still visited. The flags pushed around
                // the visit belong to the field, so the visitor can tell from them what sort of
                // reference it is looking at.
                Native value;
                if (address != nullptr)
                    ToNative<K>(address, value);
                WithFlags(transfer, command.metaFlags, [&] { transfer.TransferPPtr(value.id); });
                // Stored even without write-back: a reference to a gone object becomes null.
                if (address != nullptr)
                    FromNative<K>(address, value, command.valueClass, transfer.GetFlags());
            }
            else if constexpr (K == kScriptFieldGUIStyle)
            {
                // A null style holds no references, so it is left null and not created just to be
                // visited.
                if (address == nullptr || LoadReference(address) == nullptr)
                    return;
                Native value;
                ToNative<K>(address, value);
                WithFlags(transfer, command.metaFlags, [&] { value.ForEachReference([&](InstanceID& id) { transfer.TransferPPtr(id); }); });
                if (transfer.IsWritingBack())
                {
                    // The whole record goes back, though only the IDs can have changed; as after a
                    // read, the style then has to rebuild its script-side wrappers.
                    FromNative<K>(address, value, command.valueClass, transfer.GetFlags());
                    AfterStoring<K>(address);
                }
            }
        }
        else if constexpr (kKind == kScriptTransferTypeTree)
        {
            Native value{};
            if constexpr (K == kScriptFieldReference)
            {
                // Opened by hand because the type name depends on the field's class, which the
                // static name of the mirror cannot express; the content is still that of a
                // reference.
                transfer.BeginField(name, command.referenceTypeName.c_str(), address, command.metaFlags);
                transfer.TransferPPtr(value.id);
                transfer.EndField();
            }
            else if constexpr (Traits::kStorage == Storage::kInPlace)
            {
                // Described over the field's own memory so the node records its offset.
                Native& described = address != nullptr ? *reinterpret_cast<Native*>(address) : value;
                transfer.Transfer(described, name, command.metaFlags);
            }
            else
            {
                // The address given is that of the slot in the script object, so the node gets the
                // field's own offset, while the content is described from a default mirror. A
                // curve's keys lie outside the object and have no offset in it.
                transfer.BeginField(name, GetSerializeTypeName<Native>(), address, command.metaFlags);
                if constexpr (kIsSerializeString<Native>)
                    transfer.TransferStringTypeTree();
                else
                    TransferNested(value, transfer);
                transfer.EndField();
            }
            PadAfter(transfer, Traits::kPadding);
        }
        else if constexpr (kKind == kScriptTransferSafeRead)
        {
            Native value{};
            // Members missing from the data keep the field's values.
            if constexpr (Traits::kStorage == Storage::kInPlace)
                if (address != nullptr)
                    ToNative<K>(address, value);
            // A value that was not found, or could not be converted, leaves the slot alone,
            // including its object for a string or boxed field.
            if (SafeReadValue(transfer, value, name) && address != nullptr)
            {
                FromNative<K>(address, value, command.valueClass, transfer.GetFlags());
                AfterStoring<K>(address);
            }
        }
        else if constexpr (kKind == kScriptTransferWrite)
        {
            // Without an address the default value is written, so the amount and order of the
            // stored fields stay as the command list says.
            Native value{};
            if (address != nullptr)
                ToNative<K>(address, value);
            transfer.Transfer(value, name);
            PadAfter(transfer, Traits::kPadding);
        }
        else
        {
            Native value{};
            // The value and its padding are taken from the stream even when there is nowhere to
            // store it. The stored form has no names, so skipping them would shift each field that
            // follows.
            transfer.Transfer(value, name);
            PadAfter(transfer, Traits::kPadding);
            if (address != nullptr)
            {
                FromNative<K>(address, value, command.valueClass, transfer.GetFlags());
                AfterStoring<K>(address);
            }
        }
    }

    // Elements pass through a native array in temporary memory. The transfer then sees an ordinary
    // array of mirrors, and the script array is only touched once all elements have been read.
    template<ScriptFieldKind K>
    static void Element(const ScriptFieldCommand& command, ScriptTransferContext& context, ScriptArraySlot& slot)
    {
        typedef KindTraits<K> Traits;
        typedef typename Traits::Native Native;
        TransferType& transfer = Of(context);
        dynamic_array<Native, kMemTempAlloc> values;
        if constexpr (kKind == kScriptTransferRemap)
        {
            if constexpr (K == kScriptFieldReference)
            {
                FillNativeArrayFromScript<K>(slot, values);
                WithFlags(transfer, command.metaFlags, [&] {
                    for (Native& value : values)
                        transfer.TransferPPtr(value.id);
                });
                // The number of values is that of the slot, so the script array is overwritten in
                // place and no store to the field is needed. As with a single reference, an
                // element whose object is gone becomes null here.
                FillScriptArrayFromNative<K>(values, slot, command.valueClass, transfer.GetFlags());
            }
            else if constexpr (K == kScriptFieldGUIStyle)
            {
                FillNativeArrayFromScript<K>(slot, values);
                WithFlags(transfer, command.metaFlags, [&] {
                    for (Native& value : values)
                        value.ForEachReference([&](InstanceID& id) { transfer.TransferPPtr(id); });
                });
                if (transfer.IsWritingBack())
                {
                    FillScriptArrayFromNative<K>(values, slot, command.valueClass, transfer.GetFlags());
                    AfterStoringArray<K>(slot);
                }
            }
        }
        else if constexpr (kKind == kScriptTransferTypeTree)
        {
            // Describes an array as three levels: the field, the array node, and one "data"
            // element that stands for all. Elements get null addresses or a local value, because
            // they do not lie inside the described object.
            transfer.BeginField(command.descriptor.name, CommonString::Vector, nullptr, command.metaFlags);
            transfer.BeginArray(kArrayName, kArrayName, nullptr, kNoFieldFlags);
            Native value{};
            if constexpr (K == kScriptFieldReference)
            {
                transfer.BeginField(kDataName, command.referenceTypeName.c_str(), nullptr, kNoFieldFlags);
                transfer.TransferPPtr(value.id);
                transfer.EndField();
            }
            else
                transfer.Transfer(value, kDataName, kNoFieldFlags);
            transfer.EndArray();
            // The inner alignment belongs to the array node and must come before the field is
            // closed; the one after EndField belongs to the field. Only byte arrays have both.
            if (Traits::kPadding == kPadAfterArrayToo)
                transfer.Align();
            transfer.EndField();
            PadAfter(transfer, Traits::kPadding);
        }
        else if constexpr (kKind == kScriptTransferSafeRead)
        {
            if (transfer.BeginField(command.descriptor.name, CommonString::Vector, nullptr, true) == SafeReadTransfer::kNotFound)
                return;
            int32_t count = 0;
            if (transfer.BeginArray(kArrayName, kArrayName, &count))
            {
                // Checked before the array is sized, using the fewest bytes one element can take.
                // A refused count gives 0, and the field ends up with an empty array.
                count = CheckedSafeReadCount(transfer, count, MinimumSerializedSize<Native>());
                values.resize(static_cast<size_t>(count));
                // The answer of each read is ignored: an element that is not found or not
                // convertible keeps its default value and its place, so later elements do not move
                // up.
                for (Native& value : values)
                    SafeReadValue(transfer, value, kDataName);
                transfer.EndArray();
            }
            transfer.EndField();
            // Reached only when the field was found. One that is missing from the data returned
            // earlier with the slot unchanged, so its old elements remain.
            FillScriptArrayFromNative<K>(values, slot, command.valueClass, transfer.GetFlags());
            AfterStoringArray<K>(slot);
        }
        else if constexpr (kKind == kScriptTransferWrite)
        {
            FillNativeArrayFromScript<K>(slot, values);
            transfer.TransferSTLStyleArray(values);
            PadAfter(transfer, Traits::kPadding);
        }
        else
        {
            // Counts are checked against the bytes left before anything is sized.
            transfer.TransferSTLStyleArray(values);
            // The stream is aligned before the script array is made, so the position is right even
            // if that allocation fails.
            PadAfter(transfer, Traits::kPadding);
            FillScriptArrayFromNative<K>(values, slot, command.valueClass, transfer.GetFlags());
            AfterStoringArray<K>(slot);
        }
    }

    static void Array(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        ManagedArrayAccessor accessor(command, context.target);
        ScriptArraySlot slot = accessor.Get();
        if constexpr (kKind == kScriptTransferWrite || kKind == kScriptTransferRemap)
        {
            // A null array has no stored form of its own and is handled as an empty one. A write
            // leaves the script field null, because it does not store the slot; a remap that
            // writes back puts the empty array into the field.
            if (slot.count == -1)
            {
                slot.array = scripting::NewManagedArray(command.valueClass, 0);
                slot.count = slot.array != nullptr ? 0 : -1;
            }
        }
        // One handler for both sorts of array: the element handler is either that of a field kind
        // or NestedArray, chosen when the command was built. It may replace the slot's array,
        // which is why the slot goes by reference and is stored afterwards.
        command.elementHandler(command, context, slot);
        bool store = kBinaryRead || kKind == kScriptTransferSafeRead;
        if constexpr (kKind == kScriptTransferRemap)
            store = Of(context).IsWritingBack();
        if (store && slot.count != -1)
            accessor.Set(slot);
    }

    static void NestedObject(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        TransferType& transfer = Of(context);
        const ScriptFieldTarget target = GetNestedObject(command, context.target);
        // Taken off the list before the safe read can return early, so the sub-commands of a field
        // that is not found are skipped along with it.
        const auto commands = TakeSubList(command, context);
        if constexpr (kKind == kScriptTransferTypeTree)
        {
            // A struct lies inside the parent, so its address gives a useful offset. A class
            // object is a separate allocation and gets a null address.
            const uint8_t* address = target.hasHeader ? nullptr : static_cast<const uint8_t*>(target.data);
            transfer.BeginField(command.descriptor.name, command.descriptor.typeName, address, command.metaFlags);
            RunSubList(commands.first, commands.second, target, context);
            transfer.EndField();
        }
        else if constexpr (kKind == kScriptTransferSafeRead)
        {
            const int result = transfer.BeginField(command.descriptor.name, command.descriptor.typeName, nullptr, true);
            if (result == SafeReadTransfer::kNotFound)
                return;
            // Nested classes have no conversion, so data of an incompatible type is stepped over
            // with the object unchanged; the field was opened and still has to be closed.
            if (result != SafeReadTransfer::kNeedConversion)
                RunSubList(commands.first, commands.second, target, context);
            transfer.EndField();
        }
        else
            WithFlags(transfer, command.metaFlags, [&] { RunSubList(commands.first, commands.second, target, context); });
    }

    static void NestedArray(const ScriptFieldCommand& command, ScriptTransferContext& context, ScriptArraySlot& slot)
    {
        TransferType& transfer = Of(context);
        const auto commands = TakeSubList(command, context);
        // Shared by write, binary read and remap. With a count of 0 or -1 it runs nothing, so the
        // callers need no test of their own. Each element's target is fetched just before its
        // fields run, which creates missing class elements on the way.
        auto runElements = [&] {
            for (int32_t i = 0; i < slot.count; ++i)
                RunSubList(commands.first, commands.second, ScriptArrayElementTarget(slot, static_cast<size_t>(i), command), context);
        };
        if constexpr (kKind == kScriptTransferTypeTree)
        {
            transfer.BeginField(command.descriptor.name, command.elementClassName, nullptr, command.metaFlags);
            transfer.BeginArray(kArrayName, kArrayName, nullptr, kNoFieldFlags);
            transfer.BeginField(kDataName, kGenericScriptName, nullptr, kNoFieldFlags);
            // One element without data describes them all. Its fields get null addresses, so the
            // handlers describe them from default values.
            RunSubList(commands.first, commands.second, ScriptFieldTarget{true, nullptr, command.valueClass}, context);
            transfer.EndField();
            transfer.EndArray();
            transfer.EndField();
        }
        else if constexpr (kKind == kScriptTransferSafeRead)
        {
            if (transfer.BeginField(command.descriptor.name, command.elementClassName, nullptr, true) == SafeReadTransfer::kNotFound)
                return;
            int32_t count = 0;
            if (transfer.BeginArray(kArrayName, kArrayName, &count))
            {
                // The smallest size of a nested element is not known here, so one byte each is
                // assumed: enough to keep an absurd count from sizing the array.
                count = CheckedSafeReadCount(transfer, count, 1);
                ResizeScriptArray(slot, command.valueClass, count);
                for (int32_t i = 0; i < slot.count; ++i)
                {
                    // Fetched before the lookup, so an element missing from the data still becomes
                    // a default object and not a null entry.
                    const ScriptFieldTarget element = ScriptArrayElementTarget(slot, static_cast<size_t>(i), command);
                    if (transfer.BeginField(kDataName, command.elementClassName, nullptr, true) == SafeReadTransfer::kNotFound)
                        continue;
                    RunSubList(commands.first, commands.second, element, context);
                    transfer.EndField();
                }
                transfer.EndArray();
            }
            transfer.EndField();
        }
        else if constexpr (kKind == kScriptTransferWrite)
        {
            // The slot may still hold -1 when even the empty array could not be made; such a field
            // is written as a count of 0.
            int32_t count = slot.count > 0 ? slot.count : 0;
            transfer.TransferBasicData(count);
            runElements();
        }
        else if constexpr (kBinaryRead)
        {
            // The count is checked, then the array sized, then the elements read into it one after
            // another; Array stores the slot into the field afterwards.
            ResizeScriptArray(slot, command.valueClass, ReadCheckedCount(transfer, 1));
            runElements();
        }
        else
            WithFlags(transfer, command.metaFlags, runElements);
    }

    static void Callback(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        bool run = false;
        // A write runs the commands marked before, a read those marked after, and the type tree
        // none, since it describes fields without using their values. The remap does as a write
        // does and adds the after ones when it writes back, because then the object's fields have
        // changed, as in a read.
        if constexpr (kKind == kScriptTransferWrite)
            run = command.before;
        else if constexpr (kBinaryRead || kKind == kScriptTransferSafeRead)
            run = command.after;
        else if constexpr (kKind == kScriptTransferRemap)
            run = command.before || (command.after && Of(context).IsWritingBack());
        if (run)
            InvokeCallback(command, context.target);
    }

    static const ScriptFieldHandlerTable& Table() { return HandlerTableOf<Backend>(); }
};

// A single Color32 field in JSON carries its bytes by name; array elements
// use the packed "rgba" word of the mirror.
struct JsonColor32Bytes
{
    // Has the same four bytes in the same order as ScriptColor32, so the two are copied into each
    // other as blocks. As separate members, a component the text leaves out keeps its byte.
    uint8_t r = 0, g = 0, b = 0, a = 0;
    SCRIPT_VALUE_TYPE("ColorRGBA")
    template<class F> void Transfer(F& transfer)
    {
        transfer.Transfer(r, "r", kMemberFlags);
        transfer.Transfer(g, "g", kMemberFlags);
        transfer.Transfer(b, "b", kMemberFlags);
        transfer.Transfer(a, "a", kMemberFlags);
    }
};

template<class F>
void ScriptGradient::TransferKeyBytes(F& transfer, ScriptColor32& key, const char* name)
{
    // Starts from the current key, so a text that names only "a" changes the alpha and leaves the
    // colour.
    JsonColor32Bytes bytes;
    std::memcpy(&bytes, key.rgba, sizeof(key.rgba));
    transfer.Transfer(bytes, name, kMemberFlags);
    std::memcpy(key.rgba, &bytes, sizeof(key.rgba));
}

// The script object of a referenced engine object, or null (with a message)
// when the field's class cannot hold it.
ScriptingObject* JsonReferenceObject(InstanceID id, ScriptingClass* fieldClass, TransferOptions options)
{
    // No expected class is passed on: the lookup would answer null for a misfit just as it does
    // for a missing object, and this function could not tell the two apart to report the first. A
    // null field class accepts any object.
    ScriptingObject* object = GetScriptingObjectFromInstanceID(id, options, nullptr);
    if (object != nullptr && fieldClass != nullptr && !scripting::ClassIsSubclassOf(scripting::GetObjectClass(object), fieldClass))
    {
        ErrorStringFormat("JSON reference to an object of class '%s' cannot be stored in a field of class '%s'.",
                          scripting::GetClassName(scripting::GetObjectClass(object)), scripting::GetClassName(fieldClass));
        return nullptr;
    }
    return object;
}

// The JSON read: members are looked up by name, missing members leave their
// fields as they are, and arrays are read whole before they reach the script.
struct JsonBackend
{
    static JsonReadTransfer& Of(ScriptTransferContext& context) { return *static_cast<JsonReadTransfer*>(context.transfer); }

    static void RunSubList(const ScriptFieldCommand* begin, const ScriptFieldCommand* end, const ScriptFieldTarget& target,
                           ScriptTransferContext& context)
    {
        // Backend's version only passes the untyped transfer pointer along, so it serves here too;
        // the commands in the sub-list carry the JSON handlers themselves.
        Backend<ReadTransfer>::RunSubList(begin, end, target, context);
    }

    template<ScriptFieldKind K>
    static void Single(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        typedef KindTraits<K> Traits;
        typedef typename Traits::Native Native;
        JsonReadTransfer& transfer = Of(context);
        uint8_t* address = FieldAddress(context.target, command);
        const char* name = command.descriptor.name;
        // Unlike the binary reads there is no position to keep in step, as members are found by
        // name, so a missing target ends the work at once.
        if (address == nullptr)
            return;
        if constexpr (K == kScriptFieldByte)
        {
            // Booleans share the byte kind, and only the meta flag tells them apart. They are read
            // as bool, so that true and false in the text are understood, and stored as exactly 1
            // or 0.
            if ((command.metaFlags & kScriptBooleanMetaFlag) != 0)
            {
                bool value = false;
                transfer.Transfer(value, name, command.metaFlags);
                if (transfer.DidReadLastProperty())
                    *address = value ? 1 : 0;
                return;
            }
        }
        if constexpr (K == kScriptFieldColor32)
        {
            JsonColor32Bytes value;
            std::memcpy(&value, address, sizeof(value));
            transfer.Transfer(value, name, command.metaFlags);
            // Stored without asking whether the member was read: the local began as the field's
            // own bytes, so a missing member writes back what was there.
            std::memcpy(address, &value, sizeof(value));
        }
        else if constexpr (K == kScriptFieldReference)
        {
            Native value;
            transfer.Transfer(value, name, command.metaFlags);
            // A missing member keeps the old reference. A member that is present but leads to no
            // object, or to one of the wrong class, stores null.
            if (transfer.DidReadLastProperty())
                StoreReference(address, JsonReferenceObject(value.id, command.valueClass, transfer.GetFlags()));
        }
        else if constexpr (K == kScriptFieldString)
        {
            // Texts go from the document into the script string; other kinds
            // take the conversion rule. A text ends at its first U+0000.
            transfer.TransferLeaf(name, [&](const JsonReadTransfer::Node& node) {
                ScriptingObject* string;
                // The length limits the search for a zero character, so the scan stays inside the
                // text: five characters with a zero in third place give a string of two.
                if (node.IsString())
                    string = scripting::NewManagedStringFromBytes(node.GetString(), strnlen(node.GetString(), node.GetStringLength()));
                else
                    string = scripting::NewManagedString(JsonReadTransfer::ToString(node).c_str());
                StoreReference(address, string);
            });
        }
        else if constexpr (Traits::kStorage == Storage::kInPlace)
        {
            // Components the text leaves out keep their values.
            Native value;
            std::memcpy(&value, address, sizeof(value));
            transfer.Transfer(value, name, command.metaFlags);
            if (transfer.DidReadLastProperty())
                std::memcpy(address, &value, sizeof(value));
        }
        else
        {
            // Strings and boxed values start from their defaults.
            Native value{};
            transfer.Transfer(value, name, command.metaFlags);
            // The mirror is discarded when the member was missing, because it holds only defaults
            // and storing it would wipe the existing curve, gradient or style.
            if (transfer.DidReadLastProperty())
            {
                FromNative<K>(address, value, command.valueClass, transfer.GetFlags());
                AfterStoring<K>(address);
            }
        }
    }

    template<ScriptFieldKind K>
    static void Element(const ScriptFieldCommand& command, ScriptTransferContext& context, ScriptArraySlot& slot)
    {
        typedef typename KindTraits<K>::Native Native;
        JsonReadTransfer& transfer = Of(context);
        const char* name = command.descriptor.name;
        dynamic_array<Native, kMemTempAlloc> values;
        if constexpr (K == kScriptFieldByte)
        {
            if ((command.metaFlags & kScriptBooleanMetaFlag) != 0)
            {
                // Read as an array of bool for the same reason as a single boolean and then turned
                // into bytes of 1 and 0, the form the script array holds.
                dynamic_array<bool, kMemTempAlloc> flags;
                transfer.Transfer(flags, name, command.metaFlags);
                if (!transfer.DidReadLastProperty())
                    return;
                values.resize(flags.size());
                for (size_t i = 0; i < flags.size(); ++i)
                    values[i] = flags[i] ? 1 : 0;
                FillScriptArrayFromNative<K>(values, slot, command.valueClass, transfer.GetFlags());
                return;
            }
        }
        transfer.Transfer(values, name, command.metaFlags);
        if (!transfer.DidReadLastProperty())
            return;
        if constexpr (K == kScriptFieldReference)
        {
            // Sized first and then filled with checked objects, one at a time. An element that
            // cannot be stored becomes null with a message, while the others keep their positions.
            ResizeScriptArray(slot, command.valueClass, static_cast<int32_t>(values.size()));
            for (size_t i = 0; slot.array != nullptr && i < values.size(); ++i)
                StoreReference(ElementAddress(slot.array, i, sizeof(void*)),
                               JsonReferenceObject(values[i].id, command.valueClass, transfer.GetFlags()));
        }
        else
        {
            FillScriptArrayFromNative<K>(values, slot, command.valueClass, transfer.GetFlags());
            AfterStoringArray<K>(slot);
        }
    }

    static void Array(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        ManagedArrayAccessor accessor(command, context.target);
        ScriptArraySlot slot = accessor.Get();
        command.elementHandler(command, context, slot);
        // A missing member leaves the slot as it was, so this stores back what the field already
        // held; a null array with no member in the text keeps count -1 and stays null.
        if (slot.count != -1)
            accessor.Set(slot);
    }

    static void NestedObject(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        JsonReadTransfer& transfer = Of(context);
        // Happens before the member is looked up, so a null class field gets a constructed object
        // even if the text says nothing about it. The sub-commands are taken next, outside the
        // lambda, and so are skipped when the member is missing.
        const ScriptFieldTarget target = GetNestedObject(command, context.target);
        const auto commands = Backend<ReadTransfer>::TakeSubList(command, context);
        const char* typeName = command.valueClass != nullptr ? scripting::GetClassName(command.valueClass) : kGenericScriptName;
        transfer.TransferNamed(command.descriptor.name, typeName, command.metaFlags, [&](const JsonReadTransfer::Node& node) {
            // Member names are looked up in the current node, so it has to be the nested object
            // before the sub-list runs.
            transfer.SetCurrentNode(&node);
            RunSubList(commands.first, commands.second, target, context);
        });
    }

    static void NestedArray(const ScriptFieldCommand& command, ScriptTransferContext& context, ScriptArraySlot& slot)
    {
        JsonReadTransfer& transfer = Of(context);
        const auto commands = Backend<ReadTransfer>::TakeSubList(command, context);
        const char* elementType = command.elementClassName != nullptr ? command.elementClassName : kGenericScriptName;
        transfer.TransferNamed(command.descriptor.name, kArrayName, command.metaFlags, [&](const JsonReadTransfer::Node& node) {
            // An explicit null empties the array. Any other value that is not an array is reported
            // and leaves the elements alone.
            if (node.IsNull())
            {
                ResizeScriptArray(slot, command.valueClass, 0);
                return;
            }
            if (!node.IsArray())
            {
                ErrorString("Unexpected node type.");
                return;
            }
            ResizeScriptArray(slot, command.valueClass, static_cast<int32_t>(node.Size()));
            for (int32_t i = 0; slot.array != nullptr && i < slot.count; ++i)
            {
                const ScriptFieldTarget element = ScriptArrayElementTarget(slot, static_cast<size_t>(i), command);
                // Each element becomes the current node in turn, with its type name set again,
                // since running the previous element's fields may have changed both. After the
                // loop the array itself is made current again.
                transfer.SetCurrentNode(&node[static_cast<rapidjson::SizeType>(i)]);
                transfer.SetCurrentTypeName(elementType);
                RunSubList(commands.first, commands.second, element, context);
            }
            transfer.SetCurrentNode(&node);
        });
    }

    static void Callback(const ScriptFieldCommand& command, ScriptTransferContext& context)
    {
        // This back end only reads, so the commands marked before have nothing to do.
        if (command.after)
            InvokeCallback(command, context.target);
    }

    static const ScriptFieldHandlerTable& Table() { return HandlerTableOf<JsonBackend>(); }
};

template<class TransferType>
void TransferScriptObject(TransferType& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    // The remap asks for the shorter list, kind 0x107: the remap number 7 with bit 8 set. Fields
    // that cannot lead to a reference are then not even visited.
    constexpr ScriptTransferKind kind = KindOf<TransferType>() == kScriptTransferRemap
                                            ? static_cast<ScriptTransferKind>(kScriptTransferRemapReferences)
                                            : KindOf<TransferType>();
    if (klass == nullptr)
        return;
    bool reported = false;
    const ScriptFieldCommandList* list = nullptr;
    // The cached lists belong to the class of the script cache. For any other class, and for a
    // kind without a slot, the list is built locally below.
    if (cache != nullptr && cache->GetClass() == klass)
        list = GetOrCreateCommandCache(cache, kind, reported);
    // Declared at function level because the running commands point into it; it must live until
    // RunFieldCommands returns.
    ScriptFieldCommandList local;
    if (list == nullptr)
    {
        BuildClassFieldCommands(klass, kind, local);
        list = &local;
    }
    ScriptTransferContext context;
    context.target = ScriptFieldTarget{true, object, klass};
    context.transfer = &transfer;
    const ScriptFieldCommand* begin = list->commands.data();
    RunFieldCommands(begin, begin + list->commands.size(), context);
}
}

const ScriptFieldHandlerTable* GetScriptFieldHandlerTable(ScriptTransferKind kind)
{
    // Only the low byte names the back end, so 0x107 and 7 give the same table: the
    // references-only bit changes which commands are listed, not how they run.
    switch (kind & 0xFF)
    {
    case kScriptTransferRead: return &Backend<ReadTransfer>::Table();
    case kScriptTransferReadSwapped: return &Backend<ReadSwappedTransfer>::Table();
    case kScriptTransferWrite: return &Backend<WriteTransfer>::Table();
    case kScriptTransferSafeRead: return &Backend<SafeReadTransfer>::Table();
    case kScriptTransferTypeTree: return &Backend<TypeTreeTransfer>::Table();
    case kScriptTransferRemap: return &Backend<RemapTransfer>::Table();
    case kScriptTransferJsonRead: return &JsonBackend::Table();
    default: return nullptr;
    }
}

void RunFieldCommands(const ScriptFieldCommand* begin, const ScriptFieldCommand* end, ScriptTransferContext& context)
{
    // Sets the cursor itself, so the caller fills in only target and transfer. A context that is
    // in the middle of a list must not be passed in again, which is why sub-lists get a new one.
    context.cursor = begin;
    context.end = end;
    while (context.cursor < context.end)
    {
        const ScriptFieldCommand& command = *context.cursor;
        // Stepping on before the call is what TakeSubList relies on: the handler finds the cursor
        // on its first sub-command and may move it further. Stepping afterwards would run the
        // sub-commands twice or lose one.
        ++context.cursor;
        if (command.handler != nullptr)
            command.handler(command, context);
    }
}

int32_t SetScriptFieldReadOwner(int32_t ownerInstanceID)
{
    // The previous owner is returned so that a caller can put it back when its read is done, which
    // keeps reads started inside another read apart.
    const InstanceID previous = t_ReadOwner;
    t_ReadOwner = ownerInstanceID;
    return previous;
}

void FillDeferredScriptReferences(int32_t targetInstanceID, ScriptingObject* scriptObject)
{
    if (g_DeferredCount.load() == 0)
        return;
    Mutex::AutoLock lock(g_DeferredLock);
    auto waiting = [&](const DeferredReference& entry) { return entry.target == targetInstanceID; };
    for (const DeferredReference& entry : g_Deferred)
        if (waiting(entry) && scriptObject != nullptr &&
            (entry.expected == nullptr || scripting::ClassIsSubclassOf(scripting::GetObjectClass(scriptObject), entry.expected)))
            StoreReference(entry.slot, scriptObject);
    // All entries for this target go, including those not filled because the object was null or of
    // a class the field does not accept: the wait ends with this call, and a second call finds
    // nothing.
    g_Deferred.erase(std::remove_if(g_Deferred.begin(), g_Deferred.end(), waiting), g_Deferred.end());
    g_DeferredCount.store(g_Deferred.size());
}

void ForgetDeferredScriptReferences(int32_t instanceID)
{
    if (g_DeferredCount.load() == 0)
        return;
    Mutex::AutoLock lock(g_DeferredLock);
    g_Deferred.erase(std::remove_if(g_Deferred.begin(), g_Deferred.end(),
                                    [&](const DeferredReference& entry) {
                                        // Both sides count. An entry of a forgotten owner would
                                        // later write through an address that no longer belongs to
                                        // it, and one for a forgotten target would wait for an
                                        // object that does not come.
                                        return entry.owner == instanceID || entry.target == instanceID;
                                    }),
                     g_Deferred.end());
    g_DeferredCount.store(g_Deferred.size());
}

ScriptingObject* GetScriptingObjectFromInstanceID(int32_t instanceID, uint32_t options, ScriptingClass* expected)
{
    // Zero stands for no object, so the lookups below are spared.
    if (instanceID == 0)
        return nullptr;
    Object* object = nullptr;
    if (options & ThreadedReadOption)
    {
        // A file is being read: loading the target now would be a refused
        // recursive load, so an object not read yet is produced and read
        // with the rest of the load (as native references are).
        object = ResolveInstanceIDForRead(instanceID, true);
    }
    else
        object = FindObjectThreadSafe(instanceID, 0);
    ScriptingObject* wrapper = GetManagedWrapper(object);
    // A stored reference of another class never lands in a typed field.
    if (wrapper != nullptr && expected != nullptr && !scripting::ClassIsSubclassOf(scripting::GetObjectClass(wrapper), expected))
        return nullptr;
    return wrapper;
}

namespace
{
// JSON reads of one class share one command list, built on first use: building
// walks the class's metadata and costs more than the read itself. Lists live
// until the script classes are released.
struct JsonReadCommandLists
{
    // Guards the map and the registered flag. The lists are held by pointer, so their addresses
    // stay the same when the map grows; the threads' remembered pointers depend on that.
    Mutex lock;
    std::unordered_map<ScriptingClass*, std::unique_ptr<ScriptFieldCommandList>> lists;
    bool registered = false;
};

JsonReadCommandLists& GetJsonReadCommandLists()
{
    // Never destroyed: the lists hold engine memory, gone before static teardown.
    static JsonReadCommandLists* lists = new JsonReadCommandLists;
    return *lists;
}

// Each thread remembers the list it used last, with the generation of the
// lists it came from: a release starts a new generation.
std::atomic<uint32_t> g_JsonReadListGeneration{0};
// A shortcut for reading many objects of one class in a row: when class and generation still
// match, neither the lock nor the map is needed.
struct LastJsonReadList
{
    ScriptingClass* klass = nullptr;
    const ScriptFieldCommandList* list = nullptr;
    uint32_t generation = 0;
};
thread_local LastJsonReadList t_LastJsonReadList;

// The registration takes a pair of callbacks; only the release has work to do here, so the first
// one is empty.
void KeepJsonReadCommandLists() {}

void ReleaseJsonReadCommandLists()
{
    JsonReadCommandLists& cache = GetJsonReadCommandLists();
    Mutex::AutoLock lock(cache.lock);
    // Raised together with the clearing, under the lock. A thread that remembers a list from
    // generation 4 finds 5 at its next read and goes to the map, instead of following a pointer to
    // a freed list. A list in use is not protected by this, so a release belongs where no JSON
    // read is running.
    g_JsonReadListGeneration.fetch_add(1, std::memory_order_relaxed);
    cache.lists.clear();
}

const ScriptFieldCommandList& JsonReadCommandsOf(ScriptingClass* klass)
{
    LastJsonReadList& last = t_LastJsonReadList;
    if (last.klass == klass && last.list != nullptr && last.generation == g_JsonReadListGeneration.load(std::memory_order_relaxed))
        return *last.list;
    JsonReadCommandLists& cache = GetJsonReadCommandLists();
    Mutex::AutoLock lock(cache.lock);
    // Taken under the lock, which a release also holds, so the remembered number is that of the
    // map the list comes from.
    last.generation = g_JsonReadListGeneration.load(std::memory_order_relaxed);
    if (!cache.registered)
    {
        // Done with the first list, so a program that reads no script objects from JSON registers
        // nothing; the flag keeps the callbacks from being registered again after a release.
        cache.registered = true;
        RegisterScriptingClassCallbacks(&KeepJsonReadCommandLists, &ReleaseJsonReadCommandLists);
    }
    std::unique_ptr<ScriptFieldCommandList>& list = cache.lists[klass];
    if (list == nullptr)
    {
        list = std::make_unique<ScriptFieldCommandList>();
        // Built while the lock is held: two threads asking for the same new class get one list,
        // the second waiting for the first.
        BuildClassFieldCommands(klass, kScriptTransferJsonRead, *list);
    }
    last.klass = klass;
    last.list = list.get();
    return *list;
}
}

void ReadScriptObjectFromJson(JsonReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass)
{
    if (klass == nullptr || object == nullptr)
        return;
    // The list is shared with other reads of the class and is only read here. All state that
    // changes during the run is in the local context, so several threads can use one list at once.
    const ScriptFieldCommandList& list = JsonReadCommandsOf(klass);
    ScriptTransferContext context;
    context.target = ScriptFieldTarget{true, object, klass};
    context.transfer = &transfer;
    const ScriptFieldCommand* begin = list.commands.data();
    RunFieldCommands(begin, begin + list.commands.size(), context);
}

void TransferScriptObjectWrite(WriteTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    TransferScriptObject(transfer, object, klass, cache);
}

void TransferScriptObjectRead(ReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    TransferScriptObject(transfer, object, klass, cache);
}

void TransferScriptObjectReadSwapped(ReadSwappedTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache*)
{
    // Never cached: the swapped read is rare.
    TransferScriptObject(transfer, object, klass, nullptr);
}

void TransferScriptObjectSafeRead(SafeReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    TransferScriptObject(transfer, object, klass, cache);
}

void TransferScriptObjectRemap(RemapTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    TransferScriptObject(transfer, object, klass, cache);
}

void TransferScriptObjectTypeTree(TypeTreeTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    TransferScriptObject(transfer, object, klass, cache);
}

// The entry it calls would write default values for a null object; the test here makes sure that
// nothing at all is written in that case. The overloads for the other back ends stop at a null
// object in the same way.
void TransferScriptFields(WriteTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    if (object != nullptr)
        TransferScriptObjectWrite(transfer, object, klass, cache);
}

void TransferScriptFields(ReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    if (object != nullptr)
        TransferScriptObjectRead(transfer, object, klass, cache);
}

void TransferScriptFields(ReadSwappedTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    if (object != nullptr)
        TransferScriptObjectReadSwapped(transfer, object, klass, cache);
}

void TransferScriptFields(SafeReadTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    if (object == nullptr || klass == nullptr)
        return;
    // Has to be set before the first field is looked up, because renamed fields are searched under
    // this name.
    transfer.SetRootTypeName(scripting::GetClassName(klass));
    TransferScriptObjectSafeRead(transfer, object, klass, cache);
}

void TransferScriptFields(RemapTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    if (object != nullptr)
        TransferScriptObjectRemap(transfer, object, klass, cache);
}

void TransferScriptFields(TypeTreeTransfer& transfer, ScriptingObject* object, ScriptingClass* klass, ScriptAssetCache* cache)
{
    if (object == nullptr || klass == nullptr)
        return;
    // Gives the tree the start and the size of the script object before any field is described, so
    // that the addresses the handlers pass can be turned into offsets inside it.
    transfer.SetScriptData(object, scripting::GetClassInstanceSize(klass));
    TransferScriptObjectTypeTree(transfer, object, klass, cache);
}
