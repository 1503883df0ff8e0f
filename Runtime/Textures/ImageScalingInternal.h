#pragma once
// Scaling entry points the pixel blitter calls (ImageScaling.cpp).
#include "Runtime/Textures/ImageConversion.h"

BlitRowFunc GetScalingRowRoutine(TextureFormat intermediate, ImageBlitMode mode);
// Both formats integer, sizes different, mode kBlitPoint or kBlitBilinear.
void BlitImageScaledInteger(const ImageReference& source, const ImageReference& destination, ImageBlitMode mode);
// A float-group format involved, sizes different, mode kBlitPoint or kBlitBilinear.
void BlitImageScaledFloat(const ImageReference& source, const ImageReference& destination);

// stb_image_resize's full-option resize (StbImageResize.cpp); 1 on success.
// dataType 0 unsigned 8-bit, 1 32-bit float; alphaChannel -1 for none.
int CallStbImageResize(const void* input, int inputWidth, int inputHeight, int inputStride, void* output, int outputWidth,
                       int outputHeight, int outputStride, int dataType, int channels, int alphaChannel);
