#pragma once
// The regular commands of GfxCommands.def as types: GfxCommandFields::Spec<id> gives
// a command's field layout, when the client writes it, what follows the
// write, and the device operation both sides call. Private to the threaded
// device's client and worker.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedCommandFields.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedProxies.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"

enum class GfxCommandRule
{
    R,      // write while recording, else call the real device
    T,      // write whenever threaded, else call the real device
    RT,     // write in either case
    Caller, // the client method decides
};

enum class GfxCommandAfter
{
    Held,   // goes with the next submit
    Submit, // submitted at once
    Wait,   // submitted; the client waits for the worker's acknowledgement
};

template<>
inline RenderSurfaceBase* GfxCommandFields::SurfaceRef::Decode(Wire wire)
{
    return RealSurface(wire);
}
template<>
inline VertexDeclaration* GfxCommandFields::DeclarationRef::Decode(Wire wire)
{
    return RealVertexDeclaration(wire);
}

namespace GfxCommandFields
{
template<uint32_t Id>
struct Spec;

#define GFX_COMMAND(Name, Id, Method, Rule, After, ...)                                                              \
    template<>                                                                                                       \
    struct Spec<Id>                                                                                                  \
    {                                                                                                                \
        using Fields = Layout<__VA_ARGS__>;                                                                          \
        static constexpr GfxCommandRule kRule = GfxCommandRule::Rule;                                                \
        static constexpr GfxCommandAfter kAfter = GfxCommandAfter::After;                                            \
        template<class... Args>                                                                                      \
        static void Call(GfxDevice& device, Args&... args)                                                           \
        {                                                                                                            \
            device.Method(args...);                                                                                  \
        }                                                                                                            \
    };
#define GFX_CUSTOM(Name, Id, ...)
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.def"
}
