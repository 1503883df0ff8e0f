#pragma once
// The field kinds of GfxCommands.def and the layouts built from them: how one
// argument of a device operation travels in the stream. Each kind names
//   Arg     what the client's operation passes,
//   Wire    the bytes in the stream (trivially copyable, a multiple of 4),
//   kAlign  4, or 8 for pointers and 64-bit values,
//   Encode  Arg -> Wire, on the client,
//   Decode  Wire -> what the real device is called with, on the worker.
// The client's direct road calls the real device with Decode(Encode(arg)), so
// both roads hand the device the same values.
//
// A field is one reservation of the stream: a lone kind, or Pack<kinds...>
// laid out like a plain struct of their wires (each at a multiple of its own
// alignment, the size rounded up to the largest). A ring therefore wraps at
// the same places for the writer and the reader.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Runtime/Threads/CommandStreamBuffer.h"

class VertexDeclaration;
struct RenderSurfaceBase;

namespace GfxCommandFields
{
// An integer or enum in a word W: 32 bits (Word) or 64 bits, 8-aligned (Word64).
template<class T, class W>
struct Integer
{
    using Arg = T;
    using Wire = W;
    static constexpr uint32_t kAlign = sizeof(W);
    static Wire Encode(T value) { return static_cast<W>(value); }
    static T Decode(Wire wire) { return static_cast<T>(wire); }
};
template<class T>
using Word = Integer<T, uint32_t>;
template<class T>
using Word64 = Integer<T, uint64_t>;

// A value copied as it is (floats, matrices, rectangles, small records).
template<class T>
struct Plain
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0, "a plain field is whole words");
    using Arg = T;
    using Wire = T;
    static constexpr uint32_t kAlign = 4;
    static const T& Encode(const T& value) { return value; }
    static const T& Decode(const T& wire) { return wire; }
};

// A bool as a whole word: 1 or 0, any non-zero word reads as true.
struct Bool
{
    using Arg = bool;
    using Wire = int32_t;
    static constexpr uint32_t kAlign = 4;
    static Wire Encode(bool value) { return value ? 1 : 0; }
    static bool Decode(Wire wire) { return wire != 0; }
};

// A bool in the first byte of a word; the other bytes are zero.
struct Flag
{
    using Arg = bool;
    using Wire = uint32_t;
    static constexpr uint32_t kAlign = 4;
    static Wire Encode(bool value) { return value ? 1u : 0u; }
    static bool Decode(Wire wire) { return (wire & 0xFFu) != 0; }
};

// A pointer passed through as it is.
template<class T>
struct Ptr
{
    static_assert(std::is_pointer_v<T> && sizeof(T) == 8, "pointers travel as 8 bytes");
    using Arg = T;
    using Wire = T;
    static constexpr uint32_t kAlign = 8;
    static Wire Encode(T value) { return value; }
    static T Decode(Wire wire) { return wire; }
};

// The client's state record (ClientBlendState, ...), resolved to the real
// device's state object it holds.
template<class Record>
struct StateRef
{
    using State = decltype(Record::real);
    using Arg = State;
    using Wire = const void*;
    static constexpr uint32_t kAlign = 8;
    static Wire Encode(State state) { return state; }
    static State Decode(Wire wire)
    {
        return wire != nullptr ? static_cast<const Record*>(wire)->real : nullptr;
    }
};

// A record or proxy of the client (surface, vertex declaration), resolved
// to the real device's object it stands for (GfxCommandTable.h).
template<class T>
struct Proxy
{
    using Arg = T*;
    using Wire = T*;
    static constexpr uint32_t kAlign = 8;
    static Wire Encode(T* object) { return object; }
    static T* Decode(Wire wire);
};
using SurfaceRef = Proxy<RenderSurfaceBase>;
using DeclarationRef = Proxy<VertexDeclaration>;

// The client's compute-program cell, resolved to the program it holds.
struct ComputeCell
{
    using Arg = void*;
    using Wire = void*;
    static constexpr uint32_t kAlign = 8;
    static Wire Encode(Arg cell) { return cell; }
    static void* Decode(Wire wire) { return wire != nullptr ? *static_cast<void**>(wire) : nullptr; }
};

template<class... Kinds>
struct Pack
{
    static_assert(sizeof...(Kinds) > 0, "a pack holds at least one field");
    static constexpr size_t kCount = sizeof...(Kinds);
    static constexpr uint32_t kAlign = std::max({4u, Kinds::kAlign...});

    static constexpr std::array<uint32_t, kCount + 1> Offsets()
    {
        const uint32_t aligns[] = {Kinds::kAlign...};
        const uint32_t sizes[] = {uint32_t(sizeof(typename Kinds::Wire))...};
        std::array<uint32_t, kCount + 1> offsets = {};
        uint32_t at = 0;
        for (size_t i = 0; i < kCount; ++i)
        {
            at = (at + aligns[i] - 1) / aligns[i] * aligns[i];
            offsets[i] = at;
            at += sizes[i];
        }
        offsets[kCount] = (at + kAlign - 1) / kAlign * kAlign;
        return offsets;
    }
    static constexpr std::array<uint32_t, kCount + 1> kOffsets = Offsets();
    static constexpr uint32_t kSize = kOffsets[kCount];

    static void Write(CommandStreamBuffer& stream, const typename Kinds::Arg&... args)
    {
        uint8_t* destination = static_cast<uint8_t*>(stream.GetWriteDataPointer(kSize, kAlign));
        if (destination == nullptr)
            return;
        std::memset(destination, 0, kSize);
        [&]<size_t... I>(std::index_sequence<I...>) {
            (Store<Kinds>(destination + kOffsets[I], args), ...);
        }(std::index_sequence_for<Kinds...>());
    }

    // What the device is called with; a refused read decodes zeros.
    static auto Read(CommandStreamBuffer& stream)
    {
        const uint8_t* source = static_cast<const uint8_t*>(stream.GetReadDataPointer(kSize, kAlign));
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return std::tuple<Decoded<Kinds>...>{Load<Kinds>(source, kOffsets[I])...};
        }(std::index_sequence_for<Kinds...>());
    }

    static auto Resolve(const typename Kinds::Arg&... args)
    {
        return std::tuple<Decoded<Kinds>...>{Kinds::Decode(Kinds::Encode(args))...};
    }

private:
    template<class Kind>
    using Decoded = std::decay_t<decltype(Kind::Decode(std::declval<typename Kind::Wire>()))>;

    template<class Kind>
    static void Store(uint8_t* destination, const typename Kind::Arg& arg)
    {
        const typename Kind::Wire wire = Kind::Encode(arg);
        std::memcpy(destination, &wire, sizeof(wire));
    }

    template<class Kind>
    static Decoded<Kind> Load(const uint8_t* source, uint32_t offset)
    {
        typename Kind::Wire wire{};
        if (source != nullptr)
            std::memcpy(static_cast<void*>(&wire), source + offset, sizeof(wire));
        return Kind::Decode(wire);
    }
};

template<class Field>
struct AsPack
{
    using Type = Pack<Field>;
};
template<class... Kinds>
struct AsPack<Pack<Kinds...>>
{
    using Type = Pack<Kinds...>;
};

// The fields of one command, in stream order; the arguments of the device
// operation are the fields' arguments one after another.
template<class... Fields>
struct Layout
{
    using Packs = std::tuple<typename AsPack<Fields>::Type...>;
    static constexpr size_t kFieldCount = sizeof...(Fields);

    static constexpr std::array<size_t, kFieldCount + 1> FirstArgs()
    {
        const size_t counts[] = {AsPack<Fields>::Type::kCount..., 0};
        std::array<size_t, kFieldCount + 1> first = {};
        for (size_t i = 0; i < kFieldCount; ++i)
            first[i + 1] = first[i] + counts[i];
        return first;
    }
    static constexpr std::array<size_t, kFieldCount + 1> kFirstArg = FirstArgs();

    template<class... Args>
    static void Write(CommandStreamBuffer& stream, const Args&... args)
    {
        static_assert(sizeof...(Args) == kFirstArg[kFieldCount], "one argument per field kind");
        const auto all = std::forward_as_tuple(args...);
        [&]<size_t... F>(std::index_sequence<F...>) {
            (WriteField<F>(stream, all), ...);
        }(std::make_index_sequence<kFieldCount>());
    }

    static auto Read(CommandStreamBuffer& stream)
    {
        // Braced initialisation reads the fields in order.
        std::tuple<decltype(AsPack<Fields>::Type::Read(stream))...> parts{AsPack<Fields>::Type::Read(stream)...};
        return std::apply([](auto&... part) { return std::tuple_cat(part...); }, parts);
    }

    template<class... Args>
    static auto Resolve(const Args&... args)
    {
        static_assert(sizeof...(Args) == kFirstArg[kFieldCount], "one argument per field kind");
        const auto all = std::forward_as_tuple(args...);
        return [&]<size_t... F>(std::index_sequence<F...>) {
            return std::tuple_cat(ResolveField<F>(all)...);
        }(std::make_index_sequence<kFieldCount>());
    }

private:
    template<size_t F, class All>
    static void WriteField(CommandStreamBuffer& stream, const All& all)
    {
        using P = std::tuple_element_t<F, Packs>;
        [&]<size_t... I>(std::index_sequence<I...>) {
            P::Write(stream, std::get<kFirstArg[F] + I>(all)...);
        }(std::make_index_sequence<P::kCount>());
    }

    template<size_t F, class All>
    static auto ResolveField(const All& all)
    {
        using P = std::tuple_element_t<F, Packs>;
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return P::Resolve(std::get<kFirstArg[F] + I>(all)...);
        }(std::make_index_sequence<P::kCount>());
    }
};
}
