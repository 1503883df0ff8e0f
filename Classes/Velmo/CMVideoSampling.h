#pragma once
// Turns a video sample into a GPU texture through the texture cache of the
// chosen rendering API; the video player and the camera capture share it.
#include <cstdint>

#include "Platform/AVFoundation/AVFoundation.h"

struct CMVideoSampling
{
    CVTextureCacheRef cvTextureCache;
    CVCacheTextureRef cvTextureCacheTexture;
    CVPixelBufferRef cvImageBuffer;
};

void CMVideoSamplingInit(CMVideoSampling* sampling);
void CMVideoSamplingRelease(CMVideoSampling* sampling);
// The texture handle (GL texture name or the other API's texture), 0 when none.
intptr_t CMVideoSamplingTextureFromSampleBuffer(CMVideoSampling* sampling, const CMSampleBufferRef& buffer,
                                               size_t* outWidth, size_t* outHeight);
intptr_t CMVideoSamplingLastTexture(CMVideoSampling* sampling);
// The texture handle of a cache texture for the chosen API.
intptr_t GetAPITextureFromCVTextureCache(const CVCacheTextureRef& texture);
