/*
 * Keeps the one record of which system's GI texture is being shown, and works out which comes
 * next, the key of its texture and its size on screen. The record lives between CreateRecord and
 * FreeRecord, and the getter returns null outside that time. AdvanceGIVisualisationCycle steps
 * through the entries on a timer by way of StepGIVisualisation.
 */
#include "Runtime/RealtimeGI/GITextureVisualization.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
GITextureVisualization* s_Record = nullptr;

void CreateRecord(void*)
{
    if (s_Record == nullptr)
        s_Record = VELMO_NEW(GITextureVisualization, kMemGI)();
}

void FreeRecord(void*)
{
    VELMO_DELETE(s_Record, kMemGI);
    s_Record = nullptr;
}

const int s_RecordRegistered = RegisterStaticInitCleanup(0, &CreateRecord, &FreeRecord, 0);
} // namespace

GITextureVisualization* GetGITextureVisualization()
{
    (void)s_RecordRegistered;
    return s_Record;
}

void StepGIVisualisation(GITextureVisualization& record, const std::vector<GIVisualisationEntry>& entries, int32_t delta)
{
    const int64_t n = int64_t(entries.size());
    if (n == 0)
        return;
    // The sum is 64-bit so that it cannot overflow. With 3 entries, index 0 and delta -1, the
    // remainder is -1, and adding 3 wraps it to 2.
    int64_t index = (int64_t(record.index) + delta) % n;
    if (index < 0)
        index += n;
    index = std::clamp<int64_t>(index, 0, n - 1);
    record.index = int32_t(index);
    record.renderer = entries[size_t(index)].renderer;
    record.systemGuid = entries[size_t(index)].systemGuid;
}

bool AdvanceGIVisualisationCycle(GITextureVisualization& record, double now, const std::vector<GIVisualisationEntry>& entries)
{
    if (!record.cycling || record.cyclingPaused || !(now > record.nextSwitch))
        return false;
    // Counted from now, not from the missed time, so a long pause causes a single step.
    record.nextSwitch = now + double(record.interval);
    StepGIVisualisation(record, entries, 1);
    return true;
}

Hash128 GITextureKey(const Hash128& systemGuid, int32_t textype, int32_t albedoUpdates, int32_t outputUploads)
{
    uint64_t a = systemGuid.hashData.u64[0], b = systemGuid.hashData.u64[1];
    SpookyHash128(&textype, sizeof(textype), &a, &b);
    // Only the counter that can change this view goes in, so other updates leave its key alone.
    const int32_t counter = textype == kGIDebugAlbedo || textype == kGIDebugEmission ? albedoUpdates : outputUploads;
    SpookyHash128(&counter, sizeof(counter), &a, &b);
    return Hash128(a, b);
}

bool GIInputLightingTextureSize(int32_t points, int32_t& width, int32_t& height)
{
    if (points <= 0)
        return false;
    width = std::max(1, int32_t(std::sqrt(double(points))));
    // The extra row makes room for the remainder: 10 points give 3 x 4.
    height = points / width + 1;
    return true;
}

void GITexturePanelSize(int32_t textureWidth, int32_t textureHeight, int32_t screenWidth, int32_t screenHeight, float fraction,
                        int32_t& width, int32_t& height)
{
    if (fraction <= 0.0f || textureWidth <= 0 || textureHeight <= 0)
    {
        width = textureWidth;
        height = textureHeight;
        return;
    }
    // A square texture on a 1290 x 730 screen at fraction 0.5 has limits of 640 and 360, so it
    // becomes 360 x 360.
    const int32_t heightMax = int32_t((float(screenHeight - 10) + 0.5f) * fraction);
    const int32_t widthMax = int32_t((float(screenWidth - 10) + 0.5f) * fraction);
    const float aspect = float(textureHeight) / float(textureWidth);
    height = std::min(int32_t(float(widthMax) * aspect), heightMax);
    width = int32_t(float(height) / aspect);
}
