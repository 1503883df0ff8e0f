#include "Runtime/Files/DownloadTimeLeft.h"

#include "Runtime/Threads/Clock.h"

namespace
{
const double kMinimumElapsedSeconds = 0.1;
}

double EstimateDownloadTimeLeftAt(int32_t downloadedBytes, int32_t expectedBytes, double startTime, double now)
{
    double elapsed = now - startTime;
    if (!(elapsed >= kMinimumElapsedSeconds))
        elapsed = kMinimumElapsedSeconds;
    double rate = double(downloadedBytes) / elapsed;
    int64_t remaining = int64_t(expectedBytes) - int64_t(downloadedBytes);
    // Without a measurable rate (nothing received yet) or anything known to
    // remain there is no meaningful estimate; 0 keeps inf and NaN away from
    // the script side.
    if (remaining <= 0 || !(rate > 0.0))
        return 0.0;
    return double(remaining) / rate;
}

double EstimateDownloadTimeLeft(int32_t downloadedBytes, int32_t expectedBytes, double startTime)
{
    return EstimateDownloadTimeLeftAt(downloadedBytes, expectedBytes, startTime, GetTimeSinceStartup());
}
