#pragma once
// CPU deformation of one skinned mesh: active blend shapes are added to a copy
// of the source vertices, then the result is transformed by the bone matrices
// (one, two or four influences per vertex) into the output, usually a mapped
// device vertex buffer. Everything a worker needs travels in one SkinMeshInfo,
// so the deformation runs as a device geometry job while the main thread goes
// on; the job frees the record.
#include <cstdint>

#include "Runtime/Jobs/JobTypes.h"

class Matrix4x4f;
class SharedMeshData;
class VertexBuffer;
struct BlendShapeData;
struct GeometryJobData;

// Room for the device's geometry-job output and job records of one skin
// (SkinnedMeshDevice.cpp checks the size; the device headers stay out of the
// vertex-layout code).
enum { kSkinDeviceJobBytes = 160 };

struct SkinMeshInfo
{
    // Set by the geometry-job mechanism: the mapped output, or null.
    void* mappedVertices;
    int32_t bonesPerVertex;
    const void* influences;      // int32_t, BoneInfluence2 or BoneInfluence per vertex
    int32_t boneCount;           // 0: no skinning
    const void* inVertices;      // stream 0 of the mesh's vertex data
    void* outVertices;
    int32_t inStride;
    int32_t outStride;
    int32_t normalOffset;
    int32_t tangentOffset;
    bool hasNormals;
    bool hasTangents;
    int32_t vertexCount;
    Matrix4x4f* cachedPose;      // boneCount matrices after the record
    float* blendshapeWeights;    // blendshapeCount weights after the matrices
    int32_t blendshapeCount;
    const BlendShapeData* blendshapes;
    JobFence dependsOn;          // the bone-matrix job, or clear
    bool freeAfterDeformation;
    bool useGPU;
    VertexBuffer* gpuSourceBuffer;
    SharedMeshData* heldMeshData; // a reference kept while the job runs
    VertexBuffer* destination;    // the buffer a CPU skin maps
    uint32_t jobHandle;           // its geometry-job handle
    // The geometry-job records of a CPU skin: the device keeps pointers to
    // them until the job has run, so they live in the record the job frees.
    alignas(16) unsigned char deviceJob[kSkinDeviceJobBytes];
};

// One zeroed allocation (64-byte aligned, temporary job memory) with room for
// the matrices and weights; freeAfterDeformation set.
SkinMeshInfo* AllocateSkinMeshInfo(int boneCount, int blendShapeCount);
// Null is ignored; waits for dependsOn, releases the held mesh data.
void FreeSkinMeshInfo(SkinMeshInfo* info);
// The geometry-job function (SkinnedMeshDevice.cpp): the mapped output (when
// there is one) becomes the output, the mesh is deformed, and the record
// freed when it says so.
void DeformSkinnedMeshJob(GeometryJobData* data);
void DeformSkinnedMesh(SkinMeshInfo& info);
// Copies the source vertices to destination and adds the active channels.
void ApplyBlendShapes(const SkinMeshInfo& info, uint8_t* destination);

// Bones per vertex for a stored quality: 1, 2 and 4 stay, 0 asks the quality
// level (given), anything else takes four bones, so a kernel always exists.
int BonesPerVertexForQuality(int quality, int qualityLevelBlendWeights);

// The kernels without layout assumptions (any stride, normal and tangent at
// their offsets); they read and write four floats per channel, so the last
// vertex goes through a padded local copy.
void SkinVerticesGeneric(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output);
