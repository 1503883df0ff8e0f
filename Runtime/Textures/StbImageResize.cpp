// The stb_image_resize implementation, compiled with static linkage and its
// working memory from the temporary allocator.
#include <cstddef>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Textures/ImageScalingInternal.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
// The comma expression evaluates and discards the context, then yields the allocation. STBIR_FREE
// has to name the same label, as the block goes back to the allocator it came from.
#define STBIR_MALLOC(size, context) ((void)(context), VELMO_MALLOC(kMemTempAlloc, (size)))
#define STBIR_FREE(ptr, context) ((void)(context), VELMO_FREE(kMemTempAlloc, (ptr)))
#include <stb/stb_image_resize.h>

int CallStbImageResize(const void* input, int inputWidth, int inputHeight, int inputStride, void* output, int outputWidth,
                       int outputHeight, int outputStride, int dataType, int channels, int alphaChannel)
{
    // Mitchell where an axis shrinks, the cubic B-spline otherwise.
    stbir_filter filterX = outputWidth < inputWidth ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE;
    // Each axis chooses for itself: 512x128 to 256x256 uses Mitchell across and the B-spline down.
    // An unchanged size counts as not shrinking.
    stbir_filter filterY = outputHeight < inputHeight ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE;
    stbir_datatype type = dataType == 0 ? STBIR_TYPE_UINT8 : STBIR_TYPE_FLOAT;
    // Returns stb's result, 0 on failure. A negative alphaChannel means no channel is treated as
    // alpha.
    return stbir_resize(input, inputWidth, inputHeight, inputStride, output, outputWidth, outputHeight, outputStride, type,
                        channels, alphaChannel < 0 ? STBIR_ALPHA_CHANNEL_NONE : alphaChannel, 0, STBIR_EDGE_CLAMP,
                        STBIR_EDGE_CLAMP, filterX, filterY, STBIR_COLORSPACE_LINEAR, nullptr);
}
