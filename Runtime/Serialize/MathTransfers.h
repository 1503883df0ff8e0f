#pragma once
// Stored forms of the plain math types, which carry no Transfer member of
// their own. Include it where a transfer body names such a field.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"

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
