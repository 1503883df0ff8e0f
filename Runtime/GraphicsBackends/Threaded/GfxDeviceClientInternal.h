#pragma once
// What the device client's source files share: the writing of table commands
// (GfxCommands.def) and the casts between the records the client hands out
// and what they hold.
#include <array>
#include <cstring>

#include "Runtime/GraphicsBackends/Threaded/GfxCommandTable.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedPayloads.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Threads/CommandStreamBuffer.h"

template<uint32_t Id, class... Args>
void GfxDeviceClient::Write(const Args&... args)
{
    using Spec = GfxCommandFields::Spec<Id>;
    WriteCommand(Id);
    Spec::Fields::Write(S(), args...);
    if constexpr (Spec::kAfter == GfxCommandAfter::Submit)
        Submit();
    else if constexpr (Spec::kAfter == GfxCommandAfter::Wait)
        SubmitAndWait();
}

template<uint32_t Id, class... Args>
void GfxDeviceClient::Send(const Args&... args)
{
    using Spec = GfxCommandFields::Spec<Id>;
    static_assert(Spec::kRule != GfxCommandRule::Caller, "the client method decides: use Write");
    bool write;
    if constexpr (Spec::kRule == GfxCommandRule::R)
        write = Records();
    else if constexpr (Spec::kRule == GfxCommandRule::T)
        write = m_Threaded;
    else
        write = m_Threaded || Records();
    if (write)
    {
        Write<Id>(args...);
        return;
    }
    auto real = Spec::Fields::Resolve(args...);
    std::apply([&](auto&... values) { Spec::Call(Real(), values...); }, real);
}

namespace ThreadedClient
{
template<class T>
std::array<uint8_t, sizeof(T)> KeyOf(const T& value)
{
    std::array<uint8_t, sizeof(T)> key;
    std::memcpy(key.data(), &value, sizeof(T));
    return key;
}

inline ClientRenderSurface* Surface(RenderSurface* surface) { return static_cast<ClientRenderSurface*>(surface); }

// What the base description of a surface record holds (no real record).
inline void CopyDescription(RenderSurface* destination, const RenderSurface* source)
{
    std::memcpy(static_cast<RenderSurfaceBase*>(destination), static_cast<const RenderSurfaceBase*>(source),
                sizeof(RenderSurfaceBase));
}

// A name command's payload: the object, the name's length with its zero,
// then the name.
inline void WriteNamedObject(CommandStreamBuffer& stream, const void* object, const char* name)
{
    if (name == nullptr)
        name = "";
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    ThreadedStream::PutA8(stream, ThreadedPayload::NamedObject{object, length, 0});
    ThreadedStream::PutBytes(stream, name, length);
}
}
