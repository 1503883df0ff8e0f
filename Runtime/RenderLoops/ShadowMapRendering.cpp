/*
 * Draws the casters of one shadow map or cascade in an order that keeps material changes few.
 * DrawShadowCasters expands the entries chosen by a mask bit into one item per pass, sorts the
 * items by a packed key and applies a pass only when the key's upper half changes.
 * CullCasterEntriesToFace can be run before it to set mask bit 0 for a single face.
 */
#include "Runtime/RenderLoops/ShadowMapRendering.h"

#include <algorithm>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/IntroSort.h"

uint64_t MakeShadowCasterSortKey(bool twoSided, uint32_t materialID, uint16_t sortGroup, const Vector3f& center,
                                 const Matrix4x4f& worldToClip)
{
    // Depth is taken at the bounds centre, clamped to 0..1 and cut to 14 bits, so 0.5 becomes
    // 8191. A w of zero counts as depth 0.
    const Vector4f clip = worldToClip.MultiplyVector4(Vector4f(center.x, center.y, center.z, 1.0f));
    float depth = clip.w != 0.0f ? clip.z / clip.w : 0.0f;
    depth = std::min(1.0f, std::max(0.0f, depth));
    const uint64_t depthBits = uint64_t(depth * 16383.0f) & 0x3FFFu;
    // The highest field decides first: two-sided, then material, group and depth. One-sided
    // material 5 in group 2 at depth 1 gives 0x0000000500023FFF. The material mask keeps bit 31
    // out of the two-sided bit.
    return (uint64_t(twoSided ? 1u : 0u) << 63) | (uint64_t(materialID & 0x7FFFFFFFu) << 32) |
           (uint64_t(sortGroup) << 16) | depthBits;
}

int SortShadowCasterItems(ShadowCasterItem* items, size_t count)
{
    if (count < 2)
        return 0;
    const auto less = [](const ShadowCasterItem& a, const ShadowCasterItem& b) { return a.key < b.key; };
    if (GetJobQueue() == nullptr)
    {
        std::sort(items, items + count, less);
        return 0;
    }
    JobFence fence;
    IntroSortStats stats;
    ParallelIntroSort(fence, items, count, less, kIntroSortNintherThreshold + 1, &stats);
    // stats and fence are locals, so the sort has to finish before the count is read.
    SyncFence(fence);
    return stats.jobsScheduled;
}

ShadowDrawReport DrawShadowCasters(GfxDevice& device, int bit, const Matrix4x4f& worldToClip,
                                   const ShadowCasterEntry* entries, size_t entryCount,
                                   const ShadowCasterPass* passes, ShadowCasterDrawer& drawer)
{
    ShadowDrawReport report;
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();

    std::vector<ShadowCasterItem> items;
    for (size_t e = 0; e < entryCount; ++e)
    {
        const ShadowCasterEntry& entry = entries[e];
        if ((entry.cascadeMask & (1u << bit)) == 0)
            continue;
        const Vector3f center = entry.bounds != nullptr ? entry.bounds->m_Center : Vector3f(0.0f, 0.0f, 0.0f);
        // endPass is exclusive, so an entry with equal bounds adds no item.
        for (int32_t p = entry.firstPass; p < entry.endPass; ++p)
            items.push_back(ShadowCasterItem{MakeShadowCasterSortKey(entry.twoSided, passes[p].materialID,
                                                                     entry.sortGroup, center, worldToClip),
                                             int32_t(e), p});
    }
    report.itemCount = int(items.size());
    // Returning here is fine without a restore, as no device state has been changed yet.
    if (items.empty())
        return report;
    report.sortJobs = SortShadowCasterItems(items.data(), items.size());

    device.SetGlobalDepthBias(1.0f, 1.0f);
    uint32_t previousMaterialKey = 0;
    bool haveRun = false, runApplied = false, previousTwoSided = false;
    for (const ShadowCasterItem& item : items)
    {
        const ShadowCasterEntry& entry = entries[item.entry];
        const ShadowCasterPass& pass = passes[item.pass];
        // The upper half holds the two-sided bit and the material, so a new group or depth does
        // not start a new run.
        const uint32_t materialKey = uint32_t(item.key >> 32);
        if (!haveRun || materialKey != previousMaterialKey)
        {
            // Draws still pending belong to the old pass and go out before the state changes.
            drawer.Flush();
            // Two-sided items sort last, so after the first run the cull mode changes at most
            // once.
            if (!haveRun || entry.twoSided != previousTwoSided)
                device.SetForceCullMode(entry.twoSided ? 0 : -1);
            runApplied = drawer.ApplyPass(pass);
            ++report.passApplications;
            previousMaterialKey = materialKey;
            previousTwoSided = entry.twoSided;
            haveRun = true;
        }
        // A pass that fails to apply drops its whole run, though it is still counted.
        if (runApplied)
            drawer.Draw(entry, pass);
    }
    // The last run has no successor to flush it, and it must go out before the state is put back.
    drawer.Flush();
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.SetGlobalDepthBias(0.0f, 0.0f);
    device.SetForceCullMode(-1);
    return report;
}

void CullCasterEntriesToFace(const Matrix4x4f& faceWorldToClip, ShadowCasterEntry* entries, size_t count)
{
    Plane planes[6];
    ExtractProjectionPlanes(faceWorldToClip, planes);
    for (size_t i = 0; i < count; ++i)
    {
        // Only the first four planes, the sides, are tested, so a caster in front of the near
        // plane still counts. Entries without bounds are kept.
        const bool inside = entries[i].bounds == nullptr || IntersectAABBPlanes(*entries[i].bounds, planes, 4);
        // Bit 0 is written anew whatever it held, and the other bits stay.
        entries[i].cascadeMask = (entries[i].cascadeMask & ~1u) | (inside ? 1u : 0u);
    }
}
