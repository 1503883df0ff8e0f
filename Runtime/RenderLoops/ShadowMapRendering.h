#pragma once
// Drawing the casters of one shadow view (a cascade tile, a cube face or a
// spot view): one draw item per caster and shadow pass with a 64-bit key
// (two-sided last, then material, sort group, depth), sorted, then walked
// with one pass application per run of equal material. Main thread; only
// the sort spreads over workers.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

class BaseRenderer;
class GfxDevice;
class Material;
class Shader;

struct ShadowCasterPass
{
    int32_t subMesh = 0;
    int32_t subShader = 0;
    Shader* shader = nullptr;
    Material* material = nullptr;
    uint32_t materialID = 0; // 31 bits used in the key
};

struct ShadowCasterEntry
{
    BaseRenderer* renderer = nullptr;
    const AABB* bounds = nullptr;
    float lodFade = 0.0f;
    uint32_t cascadeMask = 1; // bit k: draw into cascade or cube face k
    int32_t firstPass = 0, endPass = 0;
    bool twoSided = false;
    uint16_t sortGroup = 0;
};

struct ShadowCasterItem
{
    uint64_t key;
    int32_t entry;
    int64_t pass;
};

uint64_t MakeShadowCasterSortKey(bool twoSided, uint32_t materialID, uint16_t sortGroup, const Vector3f& center,
                                 const Matrix4x4f& worldToClip);
// Ascending by key; jobs only from 64 items on (none under 32).
// Answers the number of sort jobs it scheduled.
int SortShadowCasterItems(ShadowCasterItem* items, size_t count);

// What drawing does with a run and its casters (the device side is a seam
// so the ordering can be checked without a shader compiler).
class ShadowCasterDrawer
{
public:
    virtual ~ShadowCasterDrawer() = default;
    // Applies the caster pass of pass; false skips its casters.
    virtual bool ApplyPass(const ShadowCasterPass& pass) = 0;
    virtual void Draw(const ShadowCasterEntry& entry, const ShadowCasterPass& pass) = 0;
    virtual void Flush() = 0;
};

struct ShadowDrawReport
{
    int itemCount = 0;
    int passApplications = 0;
    int sortJobs = 0;
};

// Draws the entries whose mask has bit: depth bias (1, 1) while drawing,
// two-sided runs with culling off; the device's view and world matrices
// come back afterwards, the bias to (0, 0) and the cull mode to -1.
ShadowDrawReport DrawShadowCasters(GfxDevice& device, int bit, const Matrix4x4f& worldToClip,
                                   const ShadowCasterEntry* entries, size_t entryCount,
                                   const ShadowCasterPass* passes, ShadowCasterDrawer& drawer);

// Sets bit 0 of each entry's mask to whether its bounds meet the four side
// planes (left, right, bottom, top) of the face's projection x view.
void CullCasterEntriesToFace(const Matrix4x4f& faceWorldToClip, ShadowCasterEntry* entries, size_t count);
