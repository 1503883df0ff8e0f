#pragma once
// Stored forms of the plain math types, which carry no Transfer member of
// their own. Include it where a transfer body names such a field.
#include <cstring>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTypes.h"

template<>
struct SerializeExternal<Vector2f>
{
    static const char* GetTypeString() { return CommonString::Vector2f; }
    template<class TransferFunction>
    static void Transfer(Vector2f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
    }
};

template<>
struct SerializeExternal<Vector3f>
{
    static const char* GetTypeString() { return CommonString::Vector3f; }
    template<class TransferFunction>
    static void Transfer(Vector3f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
    }
};

template<>
struct SerializeExternal<Vector4f>
{
    static const char* GetTypeString() { return CommonString::Vector4f; }
    template<class TransferFunction>
    static void Transfer(Vector4f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
        transfer.Transfer(v.w, "w");
    }
};

template<>
struct SerializeExternal<Quaternionf>
{
    static const char* GetTypeString() { return CommonString::Quaternionf; }
    template<class TransferFunction>
    static void Transfer(Quaternionf& q, TransferFunction& transfer)
    {
        transfer.Transfer(q.x, "x");
        transfer.Transfer(q.y, "y");
        transfer.Transfer(q.z, "z");
        transfer.Transfer(q.w, "w");
    }
};

// Serialized version 2.
template<>
struct SerializeExternal<Rectf>
{
    static const char* GetTypeString() { return CommonString::Rectf; }
    template<class TransferFunction>
    static void Transfer(Rectf& r, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(r.x, "x");
        transfer.Transfer(r.y, "y");
        transfer.Transfer(r.width, "width");
        transfer.Transfer(r.height, "height");
    }
};

// Sixteen floats "e00" to "e33", row by row (eRC is row R, column C), while
// the matrix in memory is column-major.
template<>
struct SerializeExternal<Matrix4x4f>
{
    static const char* GetTypeString() { return kCommonStringsBuffer + CommonStringOffset("Matrix4x4f"); }
    template<class TransferFunction>
    static void Transfer(Matrix4x4f& m, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int k = 0; k < 16; ++k)
            transfer.Transfer(m.Get(k / 4, k % 4), kNames[k]);
    }
};

// Centre and extent; their Vector3f nodes carry meta flag 0x200000.
template<>
struct SerializeExternal<AABB>
{
    static constexpr FieldMetaFlags kVectorFlags = 0x200000;
    static const char* GetTypeString() { return kCommonStringsBuffer + CommonStringOffset("AABB"); }
    template<class TransferFunction>
    static void Transfer(AABB& bounds, TransferFunction& transfer)
    {
        transfer.Transfer(bounds.m_Center, "m_Center", kVectorFlags);
        transfer.Transfer(bounds.m_Extent, "m_Extent", kVectorFlags);
    }
};

// The packed colour (version 2): one word "rgba" whose four bytes are red,
// green, blue and alpha in stored order, on every machine and in either
// byte order of the file (a byte-swapped stream reverses it once more).
template<>
struct SerializeExternal<ColorRGBA32>
{
    static const char* GetTypeString() { return CommonString::ColorRGBA; }
    template<class TransferFunction>
    static void Transfer(ColorRGBA32& color, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t rgba = 0;
        std::memcpy(&rgba, &color, sizeof(rgba));
        if (transfer.ConvertEndianess())
            rgba = SwapColorWord(rgba);
        transfer.Transfer(rgba, "rgba");
        if (transfer.ConvertEndianess())
            rgba = SwapColorWord(rgba);
        std::memcpy(&color, &rgba, sizeof(rgba));
    }
    static uint32_t SwapColorWord(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
};

// The stored colour ("ColorRGBA" with four floats).
template<>
struct SerializeExternal<ColorRGBAf>
{
    static const char* GetTypeString() { return CommonString::ColorRGBA; }
    template<class TransferFunction>
    static void Transfer(ColorRGBAf& c, TransferFunction& transfer)
    {
        transfer.Transfer(c.r, "r");
        transfer.Transfer(c.g, "g");
        transfer.Transfer(c.b, "b");
        transfer.Transfer(c.a, "a");
    }
};

// The stored harmonics: 27 floats named "sh[ 0]" to "sh[26]" (the index in
// two characters, blank-padded).
template<>
struct SerializeExternal<SphericalHarmonicsL2>
{
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    template<class TransferFunction>
    static void Transfer(SphericalHarmonicsL2& h, TransferFunction& transfer)
    {
        static const char* const kNames[SphericalHarmonicsL2::kFloatCount] = {
            "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
            "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
            transfer.Transfer(h.sh[i], kNames[i]);
    }
};
