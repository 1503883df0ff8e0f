#pragma once
// How the back ends see a field's C++ type: scalar, string, array, map, set,
// pair, or a nested type with its own Transfer body (DECLARE_SERIALIZE). The
// type names are the ones type trees store; most are common strings so they
// compare by pointer.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/Utilities/CommonStrings.h"

namespace SerializeDetail
{
template<class T> struct ScalarName { static constexpr bool known = false; };
template<> struct ScalarName<bool> { static constexpr bool known = true; static const char* Get() { return CommonString::Bool; } };
template<> struct ScalarName<char> { static constexpr bool known = true; static const char* Get() { return CommonString::Char; } };
template<> struct ScalarName<int8_t> { static constexpr bool known = true; static const char* Get() { return CommonString::SInt8; } };
template<> struct ScalarName<uint8_t> { static constexpr bool known = true; static const char* Get() { return CommonString::UInt8; } };
template<> struct ScalarName<int16_t> { static constexpr bool known = true; static const char* Get() { return CommonString::SInt16; } };
template<> struct ScalarName<uint16_t> { static constexpr bool known = true; static const char* Get() { return CommonString::UInt16; } };
template<> struct ScalarName<int32_t> { static constexpr bool known = true; static const char* Get() { return CommonString::Int; } };
template<> struct ScalarName<uint32_t> { static constexpr bool known = true; static const char* Get() { return CommonString::UnsignedInt; } };
template<> struct ScalarName<int64_t> { static constexpr bool known = true; static const char* Get() { return CommonString::SInt64; } };
template<> struct ScalarName<uint64_t> { static constexpr bool known = true; static const char* Get() { return CommonString::UInt64; } };
template<> struct ScalarName<float> { static constexpr bool known = true; static const char* Get() { return CommonString::Float; } };
template<> struct ScalarName<double> { static constexpr bool known = true; static const char* Get() { return CommonString::Double; } };

template<class T> struct IsString : std::false_type {};
template<class Tr, class A> struct IsString<std::basic_string<char, Tr, A>> : std::true_type {};

template<class T> struct IsVector : std::false_type {};
template<class E, class A> struct IsVector<std::vector<E, A>> : std::true_type {};
template<class A> struct IsVector<std::vector<bool, A>> : std::false_type {}; // packed bits: not serializable

template<class T> struct IsMap : std::false_type {};
template<class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template<class K, class V, class C, class A> struct IsMap<std::multimap<K, V, C, A>> : std::true_type {};

template<class T> struct IsSet : std::false_type {};
template<class K, class C, class A> struct IsSet<std::set<K, C, A>> : std::true_type {};

template<class T> struct IsPair : std::false_type {};
template<class A, class B> struct IsPair<std::pair<A, B>> : std::true_type {};
}

// A scalar stored at its natural width: bool, char, 8- to 64-bit integers,
// float, double, and enums (stored as their 4-byte underlying integer).
template<class T>
inline constexpr bool kIsSerializeScalar =
    SerializeDetail::ScalarName<std::remove_cv_t<T>>::known || std::is_enum_v<T>;

template<class T> inline constexpr bool kIsSerializeString = SerializeDetail::IsString<T>::value;
template<class T> inline constexpr bool kIsSerializeVector = SerializeDetail::IsVector<T>::value;
template<class T> inline constexpr bool kIsSerializeMap = SerializeDetail::IsMap<T>::value;
template<class T> inline constexpr bool kIsSerializeSet = SerializeDetail::IsSet<T>::value;
template<class T> inline constexpr bool kIsSerializePair = SerializeDetail::IsPair<T>::value;
// Arrays of elements, stored as a 32-bit count and the elements.
template<class T> inline constexpr bool kIsSerializeArray = kIsSerializeVector<T> || kIsSerializeMap<T> || kIsSerializeSet<T>;
// A persistent reference whose body is TransferPPtr alone (a file ID, then
// a path ID) and that takes the read ID through SetInstanceID; such a type
// says so with `static constexpr bool kSerializedAsReference = true;`.
template<class T>
inline constexpr bool kIsSerializeReference = requires { requires T::kSerializedAsReference; };

// The storage type of a scalar: an enum is stored as its underlying integer.
template<class T, bool = std::is_enum_v<T>> struct SerializeScalarStorage { typedef T type; };
template<class T> struct SerializeScalarStorage<T, true> { typedef std::underlying_type_t<T> type; };

// Types that cannot carry a Transfer member (plain math types) specialise
// SerializeExternal<T> with GetTypeString() and
// template<class TransferFunction> static void Transfer(T&, TransferFunction&).
template<class T> struct SerializeExternal;
template<class T>
inline constexpr bool kHasExternalTransfer = requires { SerializeExternal<T>::GetTypeString(); };

// Runs the body of a nested (non-scalar, non-container) type.
template<class T, class TransferFunction>
inline void TransferNested(T& data, TransferFunction& transfer)
{
    if constexpr (kHasExternalTransfer<T>)
        SerializeExternal<T>::Transfer(data, transfer);
    else
        data.Transfer(transfer);
}

// Whether a field of this type may hold persistent pointers (the remap back
// end skips fields that cannot). Nested types may declare
// `static constexpr bool kMightContainPPtr = false;`.
template<class T>
constexpr bool MightContainPPtr()
{
    if constexpr (kIsSerializeScalar<T> || kIsSerializeString<T>)
        return false;
    else if constexpr (kIsSerializeVector<T> || kIsSerializeSet<T>)
        return MightContainPPtr<typename T::value_type>();
    else if constexpr (kIsSerializeMap<T>)
        return MightContainPPtr<typename T::key_type>() || MightContainPPtr<typename T::mapped_type>();
    else if constexpr (kIsSerializePair<T>)
        return MightContainPPtr<typename T::first_type>() || MightContainPPtr<typename T::second_type>();
    else if constexpr (kHasExternalTransfer<T>)
        return false;
    else if constexpr (requires { T::kMightContainPPtr; })
        return T::kMightContainPPtr;
    else
        return true;
}

// The type name a type tree stores for a field of this type.
template<class T>
inline const char* GetSerializeTypeName()
{
    if constexpr (kIsSerializeScalar<T>)
    {
        typedef typename SerializeScalarStorage<std::remove_cv_t<T>>::type Storage;
        static_assert(SerializeDetail::ScalarName<Storage>::known, "enum with an unsupported underlying type");
        return SerializeDetail::ScalarName<Storage>::Get();
    }
    else if constexpr (kIsSerializeString<T>)
        return CommonString::String;
    else if constexpr (kIsSerializeVector<T>)
        return CommonString::Vector;
    else if constexpr (kIsSerializeMap<T>)
        return CommonString::Map;
    else if constexpr (kIsSerializeSet<T>)
        return CommonString::Set;
    else if constexpr (kIsSerializePair<T>)
        return CommonString::Pair;
    else if constexpr (kHasExternalTransfer<T>)
        return SerializeExternal<T>::GetTypeString();
    else
        return T::GetTypeString();
}

// Element of an array container as the transfer sees it: map elements are
// pairs of a mutable key and value.
template<class C> struct SerializeArrayElement { typedef typename C::value_type type; };
template<class K, class V, class Cmp, class A> struct SerializeArrayElement<std::map<K, V, Cmp, A>> { typedef std::pair<K, V> type; };
template<class K, class V, class Cmp, class A> struct SerializeArrayElement<std::multimap<K, V, Cmp, A>> { typedef std::pair<K, V> type; };

// Smallest number of bytes one stored element can take, to refuse stored
// counts that the remaining bytes cannot hold before anything is allocated.
template<class T>
constexpr uint64_t MinimumSerializedSize()
{
    if constexpr (kIsSerializeScalar<T>)
        return sizeof(typename SerializeScalarStorage<std::remove_cv_t<T>>::type);
    else if constexpr (kIsSerializeString<T> || kIsSerializeArray<T>)
        return 4;
    else if constexpr (kIsSerializePair<T>)
        return MinimumSerializedSize<typename T::first_type>() + MinimumSerializedSize<typename T::second_type>();
    else if constexpr (requires { SerializeExternal<T>::kMinimumSerializedSize; })
        return SerializeExternal<T>::kMinimumSerializedSize; // a fixed-size record that says so
    else
        return 1; // nested types: unknown; every stored element takes at least a byte
}
