/*
 * Chooses the levels of detail each LOD group shows for each camera, as a bit mask plus a fade
 * value. PrepareLODArrays gathers the managers, has each one update its record for the camera, and
 * hands the resulting arrays to scene culling. A camera's record carries the last masks and fades
 * over to the next computation, because animated fades continue from them. Groups are addressed by
 * index, managers by a slot derived from a handle table.
 */
#include "Runtime/RenderLoops/LODGroupManager.h"

#include <cmath>
#include <cstring>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Utilities/VersionedHandleTable.h"

namespace
{
LODGroupManager* s_Manager = nullptr;

// The indices of LOD managers; a manager's index is its handle index - 1.
VersionedHandleTable& GetLODManagerHandles()
{
    // Built on first use, so the table exists even when the manager is created during static
    // initialisation.
    static VersionedHandleTable table(kMemRenderer);
    return table;
}

float WordAsFloat(uint32_t word)
{
    float value;
    memcpy(&value, &word, sizeof(value));
    return value;
}

bool IsAnimatedFade(uint32_t word)
{
    // A fade word is either the bits of a float width or one of the marker values, so markers are
    // compared as integers.
    return word == kLODFadeAnimatedOneWay || word == kLODFadeAnimatedTwoWay;
}

// Steps an animated cross-fade of level bit m; false when it does not apply.
bool AnimateLODTransition(uint32_t fadeWord, uint32_t m, uint32_t previous, float step, uint32_t& mask, float& fade)
{
    // Without elapsed time there is no animation, and the caller shows level m alone.
    if (step <= 0.0f)
        return false;
    // A two-way fade also fades in from the finer level (level 0 has none).
    if ((fadeWord & 2u) != 0 && (m >> 1) != 0)
    {
        // Coming from the finer level, fade starts at 1 and falls. For level 1 (m = 2) and
        // previous mask 1, the mask becomes 3; with step 0.25 the fade then runs 0.75, 0.5, 0.25,
        // and at 0 the mask settles on 2.
        if (previous == (m >> 1))
        {
            mask = m | m >> 1;
            fade = 1.0f;
            return true;
        }
        if (previous == (m | m >> 1))
        {
            fade -= step;
            mask = m | m >> 1;
            if (fade <= 0.0f)
            {
                mask = m;
                fade = 0.0f;
            }
            return true;
        }
    }
    if (previous == 2 * m)
    {
        mask = m | 2 * m;
        fade = 0.0f;
        return true;
    }
    // In a blend, fade is the share of the finer level, so here it rises. If the selection turns
    // back halfway through a two-way fade, the same mask matches the other branch and the fade
    // reverses from its current value.
    if (previous == (m | 2 * m))
    {
        fade += step;
        mask = m | 2 * m;
        if (fade >= 1.0f)
        {
            mask = m;
            fade = 0.0f;
        }
        return true;
    }
    // Reached when level m is already settled, when nothing was shown before, or when the
    // selection jumped more than one level; none of these blends.
    return false;
}

void InitializeLODGroupManager(void*)
{
    CreateLODGroupManager();
}

void CleanupLODGroupManager(void*)
{
    DestroyLODGroupManager();
}

int s_Registered = (RegisterStaticInitCleanup(&InitializeLODGroupManager, &CleanupLODGroupManager, 0), 0);
}

void SelectGroupLOD(const LODGroupData& group, int firstLevel, uint32_t startBit, float measure, float step,
                    uint8_t& maskInOut, float& fadeInOut)
{
    // The last result must be read before the outputs are overwritten, since it tells which fade
    // is in progress.
    const uint32_t previous = maskInOut;
    uint32_t mask = 0;
    float fade = 0.0f;
    const int levelCount = int(group.levelCount > kMaximumLODLevels ? kMaximumLODLevels : group.levelCount);
    // A forced mask overrides distance culling as well as level selection.
    if (group.forcedMask != 0)
    {
        maskInOut = uint8_t(group.forcedMask);
        fadeInOut = 0.0f;
        return;
    }
    if (firstLevel >= levelCount || measure > group.cullValue)
    {
        // Past the last level: culled, unless the last level fades out.
        if (levelCount > 0 && IsAnimatedFade(group.fadeWords[levelCount - 1]))
        {
            // The bit past the last level stands for "faded out" and is remembered as the previous
            // mask, so a returning group can fade in from it. With 3 levels it is 8: previous 4
            // gives mask 12 with fade 1, and once the fade reaches 0 the mask stays 8.
            const uint32_t beyond = 1u << levelCount;
            mask = beyond;
            if (step > 0.0f && previous == (beyond >> 1))
            {
                mask = beyond | beyond >> 1;
                fade = 1.0f;
            }
            else if (step > 0.0f && previous == uint8_t(beyond | beyond >> 1))
            {
                fade = fadeInOut - step;
                if (fade > 0.0f)
                    mask = beyond | beyond >> 1;
                else
                    fade = 0.0f;
            }
        }
        maskInOut = uint8_t(mask);
        fadeInOut = fade;
        return;
    }
    int level = firstLevel;
    uint32_t m = startBit;
    // A measure equal to a switch value belongs to the coarser level. With switch values 10, 20,
    // 40 and a start at level 0 with bit 1, measure 15 ends at level 1 with m = 2.
    while (measure >= group.switchValues[level])
    {
        ++level;
        m <<= 1;
        if (level >= levelCount)
        {
            maskInOut = 0;
            fadeInOut = 0.0f;
            return;
        }
    }
    const float e = group.switchValues[level];
    const uint32_t word = group.fadeWords[level];
    const float width = WordAsFloat(word);
    mask = m;
    if (width > 0.0f)
    {
        // The blend covers the last width units before the switch value. With e = 20, width 4 and
        // measure 18, mask 2 becomes 6 and fade is 0.5.
        if (width > e - measure)
        {
            mask = m | 2 * m;
            fade = (e - measure) / width;
        }
    }
    else if (word == kLODFadePercentage)
    {
        // Only one level is shown here; fade is the position within its range. Between 10 and 20,
        // measure 15 gives 0.5.
        const float g = level == 0 ? group.percentageLowerBound : group.switchValues[level - 1];
        fade = (measure - g) / (e - g);
    }
    else if (IsAnimatedFade(word))
    {
        fade = fadeInOut;
        if (!AnimateLODTransition(word, m, previous, step, mask, fade))
        {
            mask = m;
            fade = 0.0f;
        }
    }
    maskInOut = uint8_t(mask);
    fadeInOut = fade;
}

LODGroupManager::LODGroupManager(uint32_t managerIndex) : m_ManagerIndex(managerIndex)
{
    // Real groups therefore start at index 1, and index 0 can mean that an object has no group.
    m_Groups.push_back(LODGroupData()); // record 0: no group
    memset(&m_Groups[0], 0, sizeof(LODGroupData));
}

LODGroupManager::~LODGroupManager()
{
    for (CameraLODData* data : m_CameraData)
        VELMO_DELETE(data, kMemRenderer);
}

uint32_t LODGroupManager::AddGroup(const LODGroupData& data)
{
    m_Groups.push_back(data);
    return uint32_t(m_Groups.size() - 1);
}

void LODGroupManager::ComputeCameraLOD(const SceneCullingParameters& parameters, CameraLODData& data, float deltaTime)
{
    const size_t count = m_Groups.size();
    // Resizing keeps the earlier entries, which SelectGroupLOD needs as the previous state; groups
    // added since start at zero.
    data.masks.resize(count, 0);
    data.fades.resize(count, 0.0f);
    const float step = deltaTime / m_AnimationDuration;
    const float pi = 3.1415927f;
    // The factor turns distance into view height divided by the bias, so a larger bias keeps finer
    // levels longer. A 90 degree field of view with bias 2 gives 1, so distance 10 measures 10. An
    // orthographic view has the same height at any distance, so all groups share one measure.
    const float factor = parameters.orthographic
                             ? 2.0f * parameters.orthographicSize / m_LODBias
                             : 2.0f * std::tan(parameters.fieldOfView / 360.0f * 2.0f * pi * 0.5f) / m_LODBias;
    const uint32_t startBit = GetLODStartBit(m_MaximumLODLevel);
    data.fades[0] = 0.0f;
    for (size_t g = 1; g < count; ++g)
    {
        const LODGroupData& group = m_Groups[g];
        const float measure =
            parameters.orthographic ? factor : factor * Magnitude(group.worldReferencePoint - parameters.position);
        SelectGroupLOD(group, m_MaximumLODLevel, startBit, measure, step, data.masks[g], data.fades[g]);
    }
}

LODDataArray LODGroupManager::UpdateCameraLOD(const SceneCullingParameters& parameters, const Camera* camera,
                                              float deltaTime, double now)
{
    CameraLODData* data = nullptr;
    bool fresh = false;
    for (CameraLODData* candidate : m_CameraData)
        if (candidate->camera == camera)
            data = candidate;
    if (data == nullptr)
    {
        data = VELMO_NEW(CameraLODData, kMemRenderer)();
        data->camera = camera;
        data->lastComputation = 0.0;
        data->masks.resize(m_Groups.size(), 0);
        data->fades.resize(m_Groups.size(), 0.0f);
        m_CameraData.push_back(data);
        fresh = true;
    }
    // Fresh data is computed whatever the clock says: within the first
    // millisecond of the clock it would otherwise show no level at all.
    if (fresh || now - data->lastComputation > 0.001)
    {
        ComputeCameraLOD(parameters, *data, deltaTime);
        // Further calls within a millisecond reuse the result, so fades don't advance again for
        // the same moment.
        data->lastComputation = now;
    }
    // These pointers borrow the camera record's storage: a later computation that grows the
    // arrays, or removal of the record, invalidates them.
    LODDataArray arrays;
    arrays.masks = data->masks.data();
    arrays.fades = data->fades.data();
    arrays.count = data->masks.size();
    return arrays;
}

void LODGroupManager::DropStaleCameraLOD(double now)
{
    for (size_t i = 0; i < m_CameraData.size();)
    {
        if (now - m_CameraData[i]->lastComputation > double(m_AnimationDuration))
        {
            VELMO_DELETE(m_CameraData[i], kMemRenderer);
            // The last record fills the gap, and i stays put so that the moved record is checked
            // too.
            m_CameraData[i] = m_CameraData.back();
            m_CameraData.pop_back();
        }
        else
            ++i;
    }
}

void LODGroupManager::RemoveCameraLOD(const Camera* camera)
{
    for (size_t i = 0; i < m_CameraData.size(); ++i)
    {
        if (m_CameraData[i]->camera == camera)
        {
            VELMO_DELETE(m_CameraData[i], kMemRenderer);
            m_CameraData[i] = m_CameraData.back();
            m_CameraData.pop_back();
            // UpdateCameraLOD searches before it creates, so a camera has at most one record.
            return;
        }
    }
}

LODGroupManager* GetLODGroupManagerPtr()
{
    return s_Manager;
}

void CreateLODGroupManager()
{
    if (s_Manager != nullptr)
        return;
    const uint32_t index = GetLODManagerHandles().AllocateIndex();
    s_Manager = VELMO_NEW(LODGroupManager, kMemRenderer)(index - 1);
}

void DestroyLODGroupManager()
{
    if (s_Manager == nullptr)
        return;
    // The index is read from the manager, so it must be released before the manager is deleted.
    GetLODManagerHandles().FreeIndex(s_Manager->GetManagerIndex() + 1);
    VELMO_DELETE(s_Manager, kMemRenderer);
    s_Manager = nullptr;
}

void CollectLODManagers(const Camera& camera, dynamic_array<LODGroupManager*, kMemTempAlloc>& out, uint32_t flags)
{
    (void)camera, (void)flags; // no module adds managers
    const uint32_t entries = GetLODManagerHandles().GetEntryCount();
    out.clear();
    // Handle index 0 names no manager, so the slots number one fewer than the table's entries;
    // unused slots stay null.
    out.resize(entries > 0 ? entries - 1 : 0, nullptr);
    if (s_Manager != nullptr)
    {
        if (s_Manager->GetManagerIndex() >= out.size())
            out.resize(s_Manager->GetManagerIndex() + 1, nullptr);
        out[s_Manager->GetManagerIndex()] = s_Manager;
    }
}

void PrepareLODArrays(CullResults& results, const Camera& camera, float deltaTime, double now)
{
    dynamic_array<LODGroupManager*, kMemTempAlloc> managers;
    CollectLODManagers(camera, managers, 0);
    results.lodArrays.clear();
    results.lodArrays.resize(managers.size());
    for (size_t i = 0; i < managers.size(); ++i)
        if (managers[i] != nullptr)
            results.lodArrays[i] = managers[i]->UpdateCameraLOD(results.sceneCullParameters, &camera, deltaTime, now);
    // Culling gets a pointer into results.lodArrays, so that array must not be resized while the
    // parameters are in use.
    results.sceneCullParameters.lodArrays = results.lodArrays.data();
    results.sceneCullParameters.lodArrayCount = results.lodArrays.size();
    // Dropping comes after the update, so a camera returning after a long gap has its record
    // refreshed instead of losing its previous masks.
    for (LODGroupManager* manager : managers)
        if (manager != nullptr)
            manager->DropStaleCameraLOD(now);
}
