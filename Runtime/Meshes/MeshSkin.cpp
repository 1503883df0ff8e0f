// The derived skinning data of a mesh: influences reduced to one or two bones
// per vertex, and a box per bone in the bone's own space.
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"

// Hands out a pointer into the shared data, so it goes stale once the influences change or
// InvalidateSkinCaches runs. The one- and two-bone forms are built on first request and kept. The
// result is null for a mesh without influences and for counts other than 1, 2 and 4.
const void* Mesh::GetSkinInfluences(int bonesPerVertex)
{
    const dynamic_array<BoneInfluence, kMemGeometry>& influences = m_SharedData->m_BoneInfluences;
    if (influences.empty())
        return nullptr;
    switch (bonesPerVertex)
    {
    case 4:
        return influences.data();
    case 2:
    {
        dynamic_array<BoneInfluence2, kMemGeometry>& cache = m_SharedData->m_TwoBoneInfluences;
        // Influences are known to exist here, so an empty cache means it has not been built. Its
        // size is not compared with theirs; code that changes them has to call
        // InvalidateSkinCaches.
        if (cache.empty())
        {
            cache.resize(influences.size());
            for (size_t i = 0; i < influences.size(); ++i)
            {
                const BoneInfluence& in = influences[i];
                // The first two slots are taken as they stand, with no search for the largest
                // weights, and scaled to add up to 1: 0.5, 0.3, 0.2, 0 has the sum 0.8 and gives
                // 0.625 and 0.375.
                const float sum = in.weight[0] + in.weight[1];
                // Two zero weights (or NaN) would divide by zero: the first bone takes it all.
                if (sum > 0.0f)
                {
                    cache[i].weight[0] = in.weight[0] / sum;
                    cache[i].weight[1] = in.weight[1] / sum;
                }
                else
                {
                    cache[i].weight[0] = 1.0f;
                    cache[i].weight[1] = 0.0f;
                }
                cache[i].boneIndex[0] = in.boneIndex[0];
                cache[i].boneIndex[1] = in.boneIndex[1];
            }
        }
        return cache.data();
    }
    case 1:
    {
        dynamic_array<int32_t, kMemGeometry>& cache = m_SharedData->m_OneBoneInfluences;
        if (cache.empty())
        {
            cache.resize(influences.size());
            for (size_t i = 0; i < influences.size(); ++i)
                cache[i] = influences[i].boneIndex[0];
        }
        return cache.data();
    }
    default:
        return nullptr;
    }
}

// m_MaxBoneIndex holds the result of one scan: -1 means not scanned, -2 means a negative index was
// found, and another value is the largest index. Later calls compare that value with boneCount and
// read no influences.
bool Mesh::ValidateBoneIndices(int boneCount)
{
    if (m_MaxBoneIndex == -2)
        return false;
    if (m_MaxBoneIndex != -1)
        return m_MaxBoneIndex < boneCount;
    // Stored before the scan so that the early return on a negative index leaves the failure
    // recorded.
    m_MaxBoneIndex = -2;
    // Starting at 0, a mesh without influences passes for one bone or more and fails for none.
    int32_t largest = 0;
    for (const BoneInfluence& influence : m_SharedData->m_BoneInfluences)
    {
        for (int32_t bone : influence.boneIndex)
        {
            if (bone < 0)
                return false;
            largest = std::max(largest, bone);
        }
    }
    m_MaxBoneIndex = largest;
    return largest < boneCount;
}

const dynamic_array<MinMaxAABB, kMemGeometry>& Mesh::GetCachedBoneBounds()
{
    const dynamic_array<Matrix4x4f, kMemGeometry>& bindposes = m_SharedData->m_Bindposes;
    const uint32_t boneCount = uint32_t(bindposes.size());
    if (m_CachedBoneBounds.size() == boneCount && boneCount != 0)
        return m_CachedBoneBounds;
    if (!ValidateBoneIndices(int(boneCount)))
    {
        ErrorStringObject("Bone influences index is not within the number of bones.", GetInstanceID());
        m_CachedBoneBounds.clear();
        return m_CachedBoneBounds;
    }
    m_CachedBoneBounds.assign(boneCount, MinMaxAABB());

    const dynamic_array<BoneInfluence, kMemGeometry>& influences = m_SharedData->m_BoneInfluences;
    StrideIterator positions = GetChannelBegin(ShaderChannel::Position, VertexChannelFormat::Float32, 3);
    // The shorter length wins, so neither the positions nor the influences are read past their
    // end.
    const uint32_t vertexCount = std::min<uint32_t>(GetVertexCount(), uint32_t(influences.size()));
    if (positions.pointer == nullptr || vertexCount == 0)
        return m_CachedBoneBounds;
    auto position = [&](uint32_t i) {
        Vector3f p;
        std::memcpy(&p, positions.pointer + size_t(i) * positions.stride, sizeof(p));
        return p;
    };

    if (m_Shapes.vertices.empty())
    {
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            const BoneInfluence& influence = influences[i];
            const Vector3f p = position(i);
            for (int k = 0; k < 4; ++k)
                if (influence.weight[k] > 0.0f)
                    m_CachedBoneBounds[influence.boneIndex[k]].Encapsulate(bindposes[influence.boneIndex[k]].MultiplyPoint3(p));
        }
        return m_CachedBoneBounds;
    }

    // Each vertex's reach over all blend shapes: a low and a high corner.
    const size_t bytes = size_t(vertexCount) * sizeof(Vector3f);
    alignas(16) uint8_t stackLow[2000];
    alignas(16) uint8_t stackHigh[2000];
    // 165 vertices take 1980 bytes and stay on the stack; 166 take 1992, which with the 15 spare
    // bytes is over the limit, and go to the temporary allocator.
    const bool onStack = bytes + 15 < 2000;
    Vector3f* low = reinterpret_cast<Vector3f*>(onStack ? stackLow : VELMO_MALLOC_ALIGNED(kMemTempAlloc, bytes, 16));
    Vector3f* high = reinterpret_cast<Vector3f*>(onStack ? stackHigh : VELMO_MALLOC_ALIGNED(kMemTempAlloc, bytes, 16));
    for (uint32_t i = 0; i < vertexCount; ++i)
        low[i] = high[i] = position(i);
    for (const BlendShapeVertex& shape : m_Shapes.vertices)
    {
        // A shape vertex naming a vertex past the count is skipped, not written.
        if (shape.index >= vertexCount)
            continue;
        // Shape vertices store offsets from the rest position: x = 1 with offsets -0.5 and 2 in
        // two shapes spans 0.5 to 3.
        const Vector3f moved = position(shape.index) + shape.vertex;
        low[shape.index] = Vector3f(std::min(low[shape.index].x, moved.x), std::min(low[shape.index].y, moved.y),
                                    std::min(low[shape.index].z, moved.z));
        high[shape.index] = Vector3f(std::max(high[shape.index].x, moved.x), std::max(high[shape.index].y, moved.y),
                                     std::max(high[shape.index].z, moved.z));
    }
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const BoneInfluence& influence = influences[i];
        for (int k = 0; k < 4; ++k)
        {
            // Written as a negation so that a NaN weight is skipped too.
            if (!(influence.weight[k] > 0.0f))
                continue;
            const Matrix4x4f& pose = bindposes[influence.boneIndex[k]];
            m_CachedBoneBounds[influence.boneIndex[k]].Encapsulate(pose.MultiplyPoint3(low[i]));
            m_CachedBoneBounds[influence.boneIndex[k]].Encapsulate(pose.MultiplyPoint3(high[i]));
        }
    }
    if (!onStack)
    {
        VELMO_FREE(kMemTempAlloc, low);
        VELMO_FREE(kMemTempAlloc, high);
    }
    return m_CachedBoneBounds;
}

// Has to follow a change to influences, bind poses, positions or blend shapes: the getters accept
// a cache by its size, or by its not being empty, and do not compare contents.
void Mesh::InvalidateSkinCaches()
{
    m_CachedBoneBounds.clear();
    m_SharedData->m_TwoBoneInfluences.clear();
    m_SharedData->m_OneBoneInfluences.clear();
    DeleteSkinBuffers();
    m_MaxBoneIndex = -1;
}
