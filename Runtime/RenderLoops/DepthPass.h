#pragma once
// The depth and replacement-shader passes: draw a set of objects with shaders
// other than their forward passes. The depth pass draws every opaque
// object's shadow-caster pass (into the camera's depth texture); the
// replacement pass draws every object with the subshader of a replacement
// shader whose tag value matches the object's (the depth-normals texture
// uses "Hidden/Camera-DepthNormalTexture" with "RenderType").
//
// Each pass builds a block of small sortable draw records over renderer
// snapshots, sorts it and hands it to the device's asynchronous-command
// entry, which draws the records; the device then releases the block. On a
// device that runs that entry at once the depth records name the live
// renderers instead (only renderers whose node holds what their Render does
// not redo take a snapshot): nothing can change them before the draw. Depth
// records are radix-sorted on the building thread (stable: equal keys keep
// their input order); replacement records go through the parallel introsort,
// whose worker jobs the block's fence covers. Main thread.
#include <cstddef>
#include <cstdint>

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncCommand.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class BaseRenderer;
class Camera;
class Shader;
class SharedMaterialData;
struct VisibleNode;

// Key of both record kinds: bits 27-31 subshader, 19-26 the low 8 bits of the
// static batch key, 9-18 the top 10 bits of the depth's float pattern, 4-8
// bits 1-5 of the material's instance ID, 0-3 zero.
uint32_t MakeDepthPassRecordKey(int subShader, int32_t staticBatchKey, float depth, int32_t materialInstanceID);

// What the drawing compares and draws lives in the record itself, so equal
// consecutive materials are found without reading the snapshot.
// A live record names its renderer and matrix itself: drawing reads them in
// sorted order, one fetch ahead instead of two.
struct DepthPassRecord
{
    // Spelled out so records are built in place by every C++20 compiler.
    DepthPassRecord() = default;
    DepthPassRecord(uint32_t key_, int32_t renderDataIndex_, int32_t subShader_, int32_t materialIndex_, Shader* shader_,
                    const SharedMaterialData* materialData_, float fade_, uint32_t staticBatchKey_, int32_t subsetIndex_,
                    uint32_t transformType_, BaseRenderer* renderer_, const Matrix4x4f* worldMatrix_)
        : key(key_), renderDataIndex(renderDataIndex_), subShader(subShader_), materialIndex(materialIndex_), shader(shader_),
          materialData(materialData_), fade(fade_), staticBatchKey(staticBatchKey_), subsetIndex(subsetIndex_),
          transformType(transformType_), renderer(renderer_), worldMatrix(worldMatrix_) {}

    uint32_t key;
    int32_t renderDataIndex; // the snapshot; -1 for a live renderer
    int32_t subShader;
    int32_t materialIndex;
    Shader* shader; // the replacement shader when there is one, else the material's
    const SharedMaterialData* materialData; // the snapshot's entry or the block's reference, null: nothing draws
    float fade;
    uint32_t staticBatchKey; // the renderer's static batch mesh ID
    int32_t subsetIndex;     // the renderer's subset of the material
    uint32_t transformType;  // live: the input's
    BaseRenderer* renderer;  // live: drawn as it is; null for a snapshot
    const Matrix4x4f* worldMatrix; // live: the input's
};
static_assert(sizeof(DepthPassRecord) == 64, "depth records are one cache line");

struct ReplacementPassRecord
{
    uint32_t key;
    int32_t renderDataIndex;
    int32_t subShader;
    Shader* shader;
    int32_t materialIndex;
    float fade;
    uint32_t sortingKey; // 0x80008000 until filled
    uint16_t meshKey;
};
static_assert(sizeof(ReplacementPassRecord) == 40, "replacement records are 40 bytes");

// Replacement order: sorting key, then key ascending, then mesh key descending.
bool ReplacementPassRecordLess(const ReplacementPassRecord& a, const ReplacementPassRecord& b);
// Fades equal for batching: both 0; negative within 0.000001; positive in the
// same sixteenth.
bool DepthPassFadesEqual(float a, float b);

// What both blocks share: the snapshots, the material data references live
// records draw with, the state copy, the sort fence and the camera matrix.
// Made under kMemTempJobAlloc with a count of 1.
class DepthPassBlockBase : public GfxDeviceAsyncCommand::Arg
{
public:
    DepthPassBlockBase();
    ~DepthPassBlockBase() override;

    RenderNodeQueue renderData;
    dynamic_array<ThreadSharedObject*, kMemTempJobAlloc> liveMaterialData; // one reference each
    ShaderPassContext state;
    JobFence sortFence;
    Matrix4x4f worldToCamera;
    bool renderDataReleased = false;

    void ReleaseRenderData();
};

template<class Record>
class DepthPassBlock : public DepthPassBlockBase
{
public:
    // A block dropped without being drawn may still be sorted by worker jobs:
    // they finish before the records go.
    ~DepthPassBlock() override { SyncFence(sortFence); }
    dynamic_array<Record, kMemTempJobAlloc> records;
};

class DepthPass : public DepthPassBlock<DepthPassRecord>
{
public:
    int unbatchedMode = 0;
};
class ReplacementPass : public DepthPassBlock<ReplacementPassRecord>
{
};

// Replacement settings of a culling output: the shader (null: none) and the
// tag (-1: none).
struct DepthPassReplacement
{
    Shader* shader = nullptr;
    int32_t tag = -1;
};

// Over the visible renderers (shadows-only renderers skipped) and over a
// render-loop node queue. unbatchedMode 1: objects without a static batch are
// drawn one by one.
void RenderDepthPass(const VisibleNode* nodes, size_t count, const DepthPassReplacement& replacement,
                     int unbatchedMode, ShaderPassContext& state);
void RenderDepthPassForQueue(const RenderLoopNodeQueue& queue, const DepthPassReplacement& replacement,
                             int unbatchedMode, ShaderPassContext& state);
// tagName empty or null: no tag (every object takes subshader 0).
void RenderReplacementPass(const VisibleNode* nodes, size_t count, Shader* shader, const char* tagName,
                           ShaderPassContext& state);

// The block building and the execution on their own (tests, benchmarks).
// Build answers a block with a count of 1 and sorted records (fence
// waited); Execute draws it. Execute does not release the block. A live
// block must be drawn before its renderers or inputs change.
DepthPass* BuildDepthPass(const VisibleNode* nodes, size_t count, const RenderLoopNodeQueue* queue,
                          const DepthPassReplacement& replacement, int unbatchedMode, ShaderPassContext& state,
                          bool live = false);
ReplacementPass* BuildReplacementPass(const VisibleNode* nodes, size_t count, const RenderLoopNodeQueue* queue,
                                      Shader* shader, const char* tagName, ShaderPassContext& state);
void ExecuteDepthPass(void* block);
void ExecuteReplacementPass(void* block);

// "Hidden/Camera-DepthNormalTexture" by name, else the built-in resource;
// null when neither exists or it is not supported.
Shader* FindDepthNormalsShader();

// The camera's own depth textures, made before the opaque pass when its
// depth-texture mode asks (bit 0 "Camera DepthTexture", bit 1 "Camera
// DepthNormalsTexture"): each is taken from the temporary pool, cleared,
// drawn between its hook points (0/1, 2/3) and set as the global
// _CameraDepthTexture / _CameraDepthNormalsTexture (and the _LastCamera
// ones). They stay with the loop record until the camera finishes.
void RenderCameraDepthTextures(RenderLoop& loop, CullResults& results);
RenderTexture* GetCameraDepthTexture(const RenderLoop& loop);
void ReleaseCameraDepthTextures(RenderLoop& loop);

// Renderer snapshots take their materials' shared data through these (the
// passes draw with it); installed by the player's rendering start-up.
void InstallRenderNodeMaterialServices();
