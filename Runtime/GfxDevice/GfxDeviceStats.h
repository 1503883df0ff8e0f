#pragma once
// Rendering statistics of one frame, kept by every graphics device (a current
// record and a saved copy). Draw paths add to the device counters; the
// threaded client keeps its own client counters.
#include <cstdint>

class GfxDeviceStats
{
public:
    // One block of four counters as the draw, batch and dynamic-batching
    // paths fill it.
    struct DrawCounters
    {
        int32_t count = 0;
        int32_t extra = 0;
        int32_t primitives = 0;
        int32_t vertices = 0;
    };

    GfxDeviceStats();
    virtual ~GfxDeviceStats();

    // Stores width and height, and each other value only when it is not
    // negative, then recomputes the screen-buffer estimate: width x height x
    // (singleSample + max(1, samples) x (perSample + perSample2)), saturated
    // at the largest int32.
    virtual void SetScreenParams(int width, int height, int perSampleBytes, int singleSampleBytes,
                                 int perSampleBytes2, int samples);

    // Device counters, client counters except the second, counter groups.
    void ResetFrameStats();
    // Client counters except the second, and the frame time.
    void ResetClientStats();
    void BeginTiming();
    void EndTiming();
    // Takes time spent idle (waiting on another thread) out of the frame time.
    void SubtractFrameTime(double seconds) { frameTime = float(double(frameTime) - seconds); }
    static void CopyDeviceStats(GfxDeviceStats& target, const GfxDeviceStats& source);
    static void CopyClientStats(GfxDeviceStats& target, const GfxDeviceStats& source);

    void AddDrawCall(int primitives, int vertices, int extra) { Add(draws, primitives, vertices, extra); }
    void AddBatch(int primitives, int vertices, int extra) { Add(batches, primitives, vertices, extra); }
    void AddSetPass() { ++setPassCalls; }

    const DrawCounters& GetDrawCalls() const { return draws; }
    const DrawCounters& GetBatches() const { return batches; }
    int32_t GetSetPassCalls() const { return setPassCalls; }
    int32_t GetScreenBytes() const { return screenBytes; }
    int32_t GetScreenWidth() const { return screenWidth; }
    int32_t GetScreenHeight() const { return screenHeight; }
    int32_t GetScreenSamples() const { return screenSamples; }
    bool IsTimingRunning() const { return timingRunning; }
    double GetStartTime() const { return startTime; }
    float GetFrameTime() const { return frameTime; }

    // Device counters: draws, batches, dynamic batches, set-pass calls and
    // render-target changes, with the uploads the back ends count.
    DrawCounters draws;
    DrawCounters batches;
    DrawCounters dynamicBatches;
    int32_t setPassCalls = 0;
    int32_t renderTargetChanges = 0;
    int32_t vertexUploads = 0, vertexUploadBytes = 0, indexUploads = 0, indexUploadBytes = 0;
    int32_t gpuSkinnedVertices = 0;

    // Client counters of the threaded client's own recording.
    int32_t clientCommands = 0;
    int32_t clientSecond = 0; // kept by the resets
    int32_t clientDisplayLists = 0;
    int32_t clientBytes = 0;
    int64_t clientTotalBytes = 0;

    // Four 16-byte counter groups.
    DrawCounters groups[4];

private:
    static void Add(DrawCounters& c, int primitives, int vertices, int extra)
    {
        c.count += 1;
        c.extra += extra;
        c.primitives += primitives;
        c.vertices += vertices;
    }

    int32_t screenWidth;
    int32_t screenHeight;
    int32_t singleSampleBytesPerPixel;
    int32_t perSampleBytesPerPixel;
    int32_t perSampleBytesPerPixel2;
    int32_t screenSamples;
    int32_t screenBytes;
    int64_t screenReserved = 0;

    double startTime = 0.0;
    float frameTime = 0.0f;
    float workerTime = 0.0f;
    bool timingRunning = false;
};

// Accumulated host-clock ticks of the player loop's timed steps of one frame
// and its fixed-step count; the loop clears its record when a frame is
// presented. Declared with the device statistics because a device carries a
// copy of it to the present that hands it to the shell.
struct PlayerFrameTimings
{
    uint64_t fixedBehaviourTime;
    uint64_t fixedPhysicsTime;
    uint64_t behaviourTime;
    uint64_t delayedCallTime;
    uint64_t skinningTime;
    uint64_t animationTime;
    uint64_t renderTime;
    int32_t fixedUpdateCount;
};

// The frame-statistics record a device's present hands the shell: the
// player's timings of the frame, then the device's draw statistics.
struct VelmoFrameStats
{
    PlayerFrameTimings timings = {};
    GfxDeviceStats device;
};
