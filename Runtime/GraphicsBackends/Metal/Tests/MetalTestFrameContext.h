#pragma once
// Between tests: no encoder, command buffer or open pass is left from an
// earlier device on the shared frame context.
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"

inline void EndMetalTestFrameContext()
{
    MetalContext& context = GetMetalContext();
    if (context.encoder != nullptr)
        context.encoder->EndEncoding();
    context.encoder = nullptr;
    context.pass = RenderPassStateMetal();
    context.commandBuffer = nullptr;
}
