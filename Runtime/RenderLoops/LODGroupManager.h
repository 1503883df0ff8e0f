#pragma once
// Level-of-detail groups: the selection data of every group, and per camera
// which levels each group shows (a mask byte) and how far a fade has gone
// (a float). Culling keeps a renderer only when its LOD mask shares a bit
// with its group's mask byte. Main thread only; the culling jobs read the
// per-camera arrays, which do not change until that camera culls again.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Math/Vector3.h"

class Camera;

constexpr uint32_t kMaximumLODLevels = 8;

// Fade words of a level beside a positive cross-fade width.
enum : uint32_t
{
    kLODFadePercentage = 0x80000000u,       // negative zero
    kLODFadeAnimatedOneWay = 0x80000001u,
    kLODFadeAnimatedTwoWay = 0x80000003u,
};

// One group's selection record (26 words).
struct LODGroupData
{
    Vector3f worldReferencePoint;
    float percentageLowerBound; // of level 0
    float cullValue;            // a measure above it culls the group
    uint32_t levelCount;
    float switchValues[kMaximumLODLevels]; // level i while the measure is below
    uint32_t fadeWords[kMaximumLODLevels]; // a positive float: cross-fade width
    uint32_t reserved0[2];
    uint32_t forcedMask; // non-zero: used as the mask byte
    uint32_t reserved1;
};
static_assert(sizeof(LODGroupData) == 26 * 4, "26 words");

struct CameraLODData
{
    const Camera* camera;
    double lastComputation; // seconds since start-up
    dynamic_array<uint8_t, kMemRenderer> masks;
    dynamic_array<float, kMemRenderer> fades;
};

class LODGroupManager
{
public:
    explicit LODGroupManager(uint32_t managerIndex);
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    uint32_t GetManagerIndex() const { return m_ManagerIndex; }
    // Adds a record; answers its index (never 0, record 0 means no group).
    uint32_t AddGroup(const LODGroupData& data);
    LODGroupData& GetGroup(uint32_t index) { return m_Groups[index]; }

    float GetLODBias() const { return m_LODBias; }
    void SetLODBias(float bias) { m_LODBias = bias; }
    int GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetMaximumLODLevel(int level) { m_MaximumLODLevel = level; }

    // The camera's arrays, recomputed when more than 0.001 s have passed
    // since their last computation (the data is made on the first call).
    LODDataArray UpdateCameraLOD(const SceneCullingParameters& parameters, const Camera* camera, float deltaTime, double now);
    // Drops the data of cameras that have not culled for longer than the
    // animation duration.
    void DropStaleCameraLOD(double now);
    void RemoveCameraLOD(const Camera* camera);
    size_t GetCameraDataCount() const { return m_CameraData.size(); }

private:
    void ComputeCameraLOD(const SceneCullingParameters& parameters, CameraLODData& data, float deltaTime);

    uint32_t m_ManagerIndex;
    dynamic_array<LODGroupData, kMemRenderer> m_Groups;
    float m_LODBias = 1.0f;
    int m_MaximumLODLevel = 0;
    float m_AnimationDuration = 0.5f;
    dynamic_array<CameraLODData*, kMemRenderer> m_CameraData;
};

// The mask bit of the first level a camera may show.
inline uint32_t GetLODStartBit(int maximumLODLevel)
{
    return maximumLODLevel > 7 ? 128u : 1u << maximumLODLevel;
}

// One group's selection: the mask byte and fade value for measure b,
// starting at level firstLevel with bit startBit; step = delta time /
// animation duration. maskInOut holds the previous mask on entry.
void SelectGroupLOD(const LODGroupData& group, int firstLevel, uint32_t startBit, float measure, float step,
                    uint8_t& maskInOut, float& fadeInOut);

// The manager made at start-up; null outside.
LODGroupManager* GetLODGroupManagerPtr();
void CreateLODGroupManager();
void DestroyLODGroupManager();

// Sizes out to the handle table's count with nulls and puts the manager at
// its index (bit 0 of flags set: no module managers, none exist anyway).
void CollectLODManagers(const Camera& camera, dynamic_array<LODGroupManager*, kMemTempAlloc>& out, uint32_t flags);

// The per-camera LOD arrays of every manager into the culling results
// (the culling step the player installs).
void PrepareLODArrays(CullResults& results, const Camera& camera, float deltaTime, double now);
