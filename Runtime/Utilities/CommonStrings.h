#pragma once
// The common-strings buffer: type and field names that serialized type trees
// refer to by offset (bit 31 set) and that constant strings point into instead
// of copying. Offsets into it are stored in files, so its content and order
// are part of the file format and must never change.
#include <cstddef>
#include <cstdint>
#include <functional>

// 99 zero-terminated texts (1,050 bytes) followed by one empty text, which
// empty constant strings point at.
inline constexpr char kCommonStringsBuffer[] =
    "AABB\0AnimationClip\0AnimationCurve\0AnimationState\0Array\0Base\0BitField\0bitset\0bool\0"
    "char\0ColorRGBA\0Component\0data\0deque\0double\0dynamic_array\0FastPropertyName\0first\0"
    "float\0Font\0GameObject\0Generic Script\0GradientNEW\0GUID\0GUIStyle\0int\0list\0long long\0"
    "map\0Matrix4x4f\0MdFour\0ScriptBehaviour\0ScriptAsset\0m_ByteSize\0m_Curve\0"
    "m_EditorClassIdentifier\0m_EditorHideFlags\0m_Enabled\0m_ExtensionPtr\0m_GameObject\0m_Index\0"
    "m_IsArray\0m_IsStatic\0m_MetaFlag\0m_Name\0m_ObjectHideFlags\0m_PrefabInternal\0"
    "m_PrefabParentObject\0m_Script\0m_StaticEditorFlags\0m_Type\0m_Version\0Object\0pair\0"
    "PPtr<Component>\0PPtr<GameObject>\0PPtr<Material>\0PPtr<ScriptBehaviour>\0PPtr<ScriptAsset>\0"
    "PPtr<Object>\0PPtr<Prefab>\0PPtr<Sprite>\0PPtr<TextAsset>\0PPtr<Texture>\0PPtr<Texture2D>\0"
    "PPtr<Transform>\0Prefab\0Quaternionf\0Rectf\0RectInt\0RectOffset\0second\0set\0short\0size\0"
    "SInt16\0SInt32\0SInt64\0SInt8\0staticvector\0string\0TextAsset\0TextMesh\0Texture\0Texture2D\0"
    "Transform\0TypelessData\0UInt16\0UInt32\0UInt64\0UInt8\0unsigned int\0unsigned long long\0"
    "unsigned short\0vector\0Vector2f\0Vector3f\0Vector4f\0m_ScriptingClassIdentifier\0";

inline constexpr size_t kCommonStringsBufferSize = sizeof(kCommonStringsBuffer); // 1051
inline constexpr size_t kCommonStringCount = 99;
inline constexpr const char* kCommonStringsEmpty = kCommonStringsBuffer + kCommonStringsBufferSize - 1;

// True when the pointer lies inside the buffer (the trailing empty text included).
inline bool IsCommonStringPointer(const char* text)
{
    std::less_equal<const char*> lessEqual;
    std::less<const char*> less;
    return lessEqual(kCommonStringsBuffer, text) && less(text, kCommonStringsBuffer + kCommonStringsBufferSize);
}

// Offset of a pointer into the buffer; only meaningful when IsCommonStringPointer.
inline uint32_t GetCommonStringOffset(const char* text)
{
    return static_cast<uint32_t>(text - kCommonStringsBuffer);
}

// Offset of the text equal to `text`, or UINT32_MAX. Compile-time use only:
// run-time lookups go through FindCommonString (ConstantString.h).
constexpr uint32_t CommonStringOffset(const char* text)
{
    uint32_t offset = 0;
    while (offset + 1 < kCommonStringsBufferSize)
    {
        uint32_t i = 0;
        while (text[i] != 0 && kCommonStringsBuffer[offset + i] == text[i])
            ++i;
        if (text[i] == 0 && kCommonStringsBuffer[offset + i] == 0)
            return offset;
        while (kCommonStringsBuffer[offset] != 0)
            ++offset;
        ++offset;
    }
    return UINT32_MAX;
}

// The entries engine code names directly; class bodies pass these as type
// names so most type-tree names are common strings.
namespace CommonString
{
inline constexpr const char* Array = kCommonStringsBuffer + CommonStringOffset("Array");
inline constexpr const char* Bool = kCommonStringsBuffer + CommonStringOffset("bool");
inline constexpr const char* Char = kCommonStringsBuffer + CommonStringOffset("char");
inline constexpr const char* ColorRGBA = kCommonStringsBuffer + CommonStringOffset("ColorRGBA");
inline constexpr const char* Double = kCommonStringsBuffer + CommonStringOffset("double");
inline constexpr const char* First = kCommonStringsBuffer + CommonStringOffset("first");
inline constexpr const char* Float = kCommonStringsBuffer + CommonStringOffset("float");
inline constexpr const char* Int = kCommonStringsBuffer + CommonStringOffset("int");
inline constexpr const char* Map = kCommonStringsBuffer + CommonStringOffset("map");
inline constexpr const char* Pair = kCommonStringsBuffer + CommonStringOffset("pair");
inline constexpr const char* PPtr_Material = kCommonStringsBuffer + CommonStringOffset("PPtr<Material>");
inline constexpr const char* PPtr_Object = kCommonStringsBuffer + CommonStringOffset("PPtr<Object>");
inline constexpr const char* PPtr_Sprite = kCommonStringsBuffer + CommonStringOffset("PPtr<Sprite>");
inline constexpr const char* Quaternionf = kCommonStringsBuffer + CommonStringOffset("Quaternionf");
inline constexpr const char* Rectf = kCommonStringsBuffer + CommonStringOffset("Rectf");
inline constexpr const char* Second = kCommonStringsBuffer + CommonStringOffset("second");
inline constexpr const char* Set = kCommonStringsBuffer + CommonStringOffset("set");
inline constexpr const char* SInt16 = kCommonStringsBuffer + CommonStringOffset("SInt16");
inline constexpr const char* SInt32 = kCommonStringsBuffer + CommonStringOffset("SInt32");
inline constexpr const char* SInt64 = kCommonStringsBuffer + CommonStringOffset("SInt64");
inline constexpr const char* SInt8 = kCommonStringsBuffer + CommonStringOffset("SInt8");
inline constexpr const char* StaticVector = kCommonStringsBuffer + CommonStringOffset("staticvector");
inline constexpr const char* String = kCommonStringsBuffer + CommonStringOffset("string");
inline constexpr const char* UInt16 = kCommonStringsBuffer + CommonStringOffset("UInt16");
inline constexpr const char* UInt32 = kCommonStringsBuffer + CommonStringOffset("UInt32");
inline constexpr const char* UInt64 = kCommonStringsBuffer + CommonStringOffset("UInt64");
inline constexpr const char* UInt8 = kCommonStringsBuffer + CommonStringOffset("UInt8");
inline constexpr const char* UnsignedInt = kCommonStringsBuffer + CommonStringOffset("unsigned int");
inline constexpr const char* Vector = kCommonStringsBuffer + CommonStringOffset("vector");
inline constexpr const char* Vector2f = kCommonStringsBuffer + CommonStringOffset("Vector2f");
inline constexpr const char* Vector3f = kCommonStringsBuffer + CommonStringOffset("Vector3f");
inline constexpr const char* Vector4f = kCommonStringsBuffer + CommonStringOffset("Vector4f");
}

static_assert(kCommonStringsBufferSize == 1051, "the common-strings buffer is part of the file format");
static_assert(CommonStringOffset("Array") == 49 && CommonStringOffset("int") == 224, "common-string offsets moved");
static_assert(CommonStringOffset("m_Name") == 432 && CommonStringOffset("string") == 848, "common-string offsets moved");
static_assert(CommonStringOffset("m_ScriptingClassIdentifier") == 1023, "common-string offsets moved");
