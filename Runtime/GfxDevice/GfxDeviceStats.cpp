/*
 * Keeps one frame's rendering counters, an estimate of screen-buffer memory and an accumulated
 * frame time. The fields fall into device and client groups, which are reset and copied
 * separately, so a new counter has to be added to the matching reset and copy functions by hand.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <algorithm>
#include <limits>

#include "Runtime/Threads/Clock.h"

// The starting estimate agrees with the formula in SetScreenParams: 64 x 64 pixels x (4 + 1 x (4 +
// 4)) bytes = 49152 = 0xC000.
GfxDeviceStats::GfxDeviceStats()
    : screenWidth(64)
    , screenHeight(64)
    , singleSampleBytesPerPixel(4)
    , perSampleBytesPerPixel(4)
    , perSampleBytesPerPixel2(4)
    , screenSamples(0)
    , screenBytes(0xC000)
{
}

GfxDeviceStats::~GfxDeviceStats() = default;

void GfxDeviceStats::SetScreenParams(int width, int height, int perSampleBytes, int singleSampleBytes,
                                     int perSampleBytes2, int samples)
{
    screenWidth = width;
    screenHeight = height;
    if (perSampleBytes >= 0)
        perSampleBytesPerPixel = perSampleBytes;
    if (singleSampleBytes >= 0)
        singleSampleBytesPerPixel = singleSampleBytes;
    if (perSampleBytes2 >= 0)
        perSampleBytesPerPixel2 = perSampleBytes2;
    if (samples >= 0)
        screenSamples = samples;

    // Big multisampled targets overflow 32 bits: compute wide and saturate so
    // the estimate never turns negative or small.
    const int64_t sampleCount = std::max<int64_t>(1, screenSamples);
    // The single-sample part counts once per pixel and the other two once per sample: with 4 bytes
    // each and 4 samples, 4 + 4 x 8 = 36.
    const int64_t bytesPerPixel =
        int64_t(singleSampleBytesPerPixel) + sampleCount * (int64_t(perSampleBytesPerPixel) + perSampleBytesPerPixel2);
    // A negative width or height is stored as given but counts as zero pixels here.
    const int64_t pixels = int64_t(std::max(0, screenWidth)) * int64_t(std::max(0, screenHeight));
    const int64_t limit = std::numeric_limits<int32_t>::max();
    int64_t bytes = 0;
    // Dividing the limit avoids an overflowing product, and the zero test guards that division. At
    // 8192 x 8192 the limit allows 31 bytes per pixel, so 36 saturates.
    if (pixels != 0 && bytesPerPixel > 0)
        bytes = bytesPerPixel > limit / pixels ? limit : pixels * bytesPerPixel;
    screenBytes = int32_t(std::min(bytes, limit));
}

// Screen values, clientSecond, frame time and worker time survive this reset.
void GfxDeviceStats::ResetFrameStats()
{
    draws = DrawCounters();
    batches = DrawCounters();
    dynamicBatches = DrawCounters();
    setPassCalls = 0;
    renderTargetChanges = 0;
    vertexUploads = vertexUploadBytes = indexUploads = indexUploadBytes = 0;
    gpuSkinnedVertices = 0;
    clientCommands = 0;
    clientDisplayLists = 0;
    clientBytes = 0;
    clientTotalBytes = 0;
    for (DrawCounters& group : groups)
        group = DrawCounters();
}

void GfxDeviceStats::ResetClientStats()
{
    clientCommands = 0;
    clientDisplayLists = 0;
    clientBytes = 0;
    clientTotalBytes = 0;
    frameTime = 0.0f;
}

void GfxDeviceStats::BeginTiming()
{
    timingRunning = true;
    startTime = GetTimeSinceStartup();
}

// Adds to the frame time, so several Begin/End pairs sum up until ResetClientStats clears it. Each
// call needs its own BeginTiming, since the span is measured from startTime.
void GfxDeviceStats::EndTiming()
{
    timingRunning = false;
    frameTime = float(double(frameTime) + (GetTimeSinceStartup() - startTime));
}

// The worker time travels with the device counters, the frame time with the client ones. Screen
// values and the timing state are copied by neither function.
void GfxDeviceStats::CopyDeviceStats(GfxDeviceStats& target, const GfxDeviceStats& source)
{
    target.draws = source.draws;
    target.batches = source.batches;
    target.dynamicBatches = source.dynamicBatches;
    target.setPassCalls = source.setPassCalls;
    target.renderTargetChanges = source.renderTargetChanges;
    target.vertexUploads = source.vertexUploads;
    target.vertexUploadBytes = source.vertexUploadBytes;
    target.indexUploads = source.indexUploads;
    target.indexUploadBytes = source.indexUploadBytes;
    target.gpuSkinnedVertices = source.gpuSkinnedVertices;
    for (int i = 0; i < 4; ++i)
        target.groups[i] = source.groups[i];
    target.workerTime = source.workerTime;
}

void GfxDeviceStats::CopyClientStats(GfxDeviceStats& target, const GfxDeviceStats& source)
{
    target.clientCommands = source.clientCommands;
    target.clientSecond = source.clientSecond;
    target.clientDisplayLists = source.clientDisplayLists;
    target.clientBytes = source.clientBytes;
    target.clientTotalBytes = source.clientTotalBytes;
    target.frameTime = source.frameTime;
}
