#pragma once
// Seconds a download still needs, from the bytes received so far, the bytes
// expected (0 when unknown) and the request's start time on the
// GetTimeSinceStartup clock. Elapsed times under 0.1 s count as 0.1 s.
// Answers 0 when nothing remains, when the length is unknown and when no rate
// can be measured yet (nothing received), never infinity or NaN.
#include <cstdint>

double EstimateDownloadTimeLeft(int32_t downloadedBytes, int32_t expectedBytes, double startTime);
// The same with the current time given (seconds on the same clock).
double EstimateDownloadTimeLeftAt(int32_t downloadedBytes, int32_t expectedBytes, double startTime, double now);
