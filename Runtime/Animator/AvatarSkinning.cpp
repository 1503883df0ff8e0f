#include "Runtime/Animator/AvatarSkinning.h"

#include <cstring>

#include "Runtime/Animator/Animator.h"
#include "Runtime/Kinetra/Xform.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/MeshAnimation.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Utilities/Hashes.h"

using kinetra::math::vec4;

// --- Root search

uint32_t AppendPathHash(uint32_t pathRegister, const char* name)
{
    if (pathRegister != kEmptyPathRegister)
        pathRegister = CRC32Feed(pathRegister, "/", 1);
    return CRC32Feed(pathRegister, name, std::strlen(name));
}

PathHashChild FindChildByPathHash(const Transform& transform, uint32_t pathRegister, uint32_t wanted, int start)
{
    const int count = transform.GetChildCount();
    for (int i = 0; i < count; ++i)
    {
        Transform& child = transform.GetChild((start + i) % count);
        const uint32_t childRegister = AppendPathHash(pathRegister, child.GetName());
        if (CRC32Done(childRegister) == wanted)
            return PathHashChild{&child, childRegister};
    }
    return PathHashChild{};
}

int CountSkeletonPathMatches(const Transform& transform, const kinetra::Skeleton& skeleton, int32_t node, uint32_t pathRegister)
{
    int found = 0;
    int next = 0;
    const kinetra::SkeletonNode* nodes = skeleton.m_Node.Get();
    const uint32_t* ids = skeleton.m_ID.Get();
    for (uint32_t j = uint32_t(node); j < skeleton.m_Count; ++j)
    {
        if (nodes[j].m_ParentId != node)
            continue;
        const PathHashChild match = FindChildByPathHash(transform, pathRegister, ids[j], next);
        if (match.child == nullptr)
            continue;
        found += 1 + CountSkeletonPathMatches(*match.child, skeleton, int32_t(j), match.pathRegister);
        ++next;
    }
    return found;
}

int CountChildNameMatches(const Transform& transform, uint32_t count, const uint32_t* nameHashes)
{
    int found = 0;
    for (int c = 0; c < transform.GetChildCount(); ++c)
    {
        const char* name = transform.GetChild(c).GetName();
        const uint32_t hash = CRC32Done(CRC32Feed(CRC32Begin(), name, std::strlen(name)));
        for (uint32_t i = 0; i < count; ++i)
            found += nameHashes[i] == hash ? 1 : 0;
    }
    return found;
}

void CollectTransformsDepthFirst(Transform& transform, std::vector<Transform*>& out)
{
    out.push_back(&transform);
    for (int c = 0; c < transform.GetChildCount(); ++c)
        CollectTransformsDepthFirst(transform.GetChild(c), out);
}

Transform* FindAvatarRoot(const kinetra::Skeleton& skeleton, const uint32_t* nameHashes, Transform& start, bool usePaths)
{
    std::vector<Transform*> candidates;
    candidates.reserve(size_t(skeleton.m_Count) * 2);
    CollectTransformsDepthFirst(start, candidates);
    Transform* best = nullptr;
    int bestScore = 0;
    const size_t count = candidates.size();
    for (size_t i = 0; i < count; ++i)
    {
        const int score = usePaths ? CountSkeletonPathMatches(*candidates[i], skeleton, 0, kEmptyPathRegister)
                                   : CountChildNameMatches(*candidates[i], skeleton.m_Count, nameHashes);
        if (score > bestScore)
        {
            bestScore = score;
            best = candidates[i];
        }
        // No later candidate can match more than the transforms after it.
        if (size_t(bestScore) >= count - 1 - i)
            break;
    }
    return best;
}

// --- Skin matrices

namespace
{
vec4 Load(const float* f)
{
    return vec4::Set(f[0], f[1], f[2], f[3]);
}

vec4 Load(const kinetra::float4& f)
{
    return vec4::Set(f.x, f.y, f.z, f.w);
}

void StoreColumn(const vec4& v, float w, float* out)
{
    kinetra::float4 f;
    v.Store(f);
    out[0] = f.x;
    out[1] = f.y;
    out[2] = f.z;
    out[3] = w;
}

// Four columns, the fourth row forced to (0, 0, 0, 1).
struct Columns
{
    vec4 c[4];
};

Columns PoseColumns(const kinetra::float4x4& m)
{
    const vec4 axisMask = vec4::Set(1.0f, 1.0f, 1.0f, 0.0f);
    return Columns{{Load(m.m0) * axisMask, Load(m.m1) * axisMask, Load(m.m2) * axisMask,
                    Load(m.m3) * axisMask + vec4::Set(0.0f, 0.0f, 0.0f, 1.0f)}};
}

Columns MatrixColumns(const Matrix4x4f& m)
{
    return Columns{{Load(m.GetPtr()), Load(m.GetPtr() + 4), Load(m.GetPtr() + 8), Load(m.GetPtr() + 12)}};
}

// a * b, column by column.
Columns Multiply(const Columns& a, const Columns& b)
{
    Columns out;
    for (int j = 0; j < 4; ++j)
        out.c[j] = ((a.c[0] * splat_x(b.c[j]) + a.c[1] * splat_y(b.c[j])) +
                    a.c[2] * splat_z(b.c[j])) +
                   a.c[3] * splat_w(b.c[j]);
    return out;
}

void Store(const Columns& m, Matrix4x4f& out)
{
    for (int j = 0; j < 3; ++j)
        StoreColumn(m.c[j], 0.0f, out.GetPtr() + 4 * j);
    StoreColumn(m.c[3], 1.0f, out.GetPtr() + 12);
}

float Length(const vec4& v)
{
    kinetra::float4 f;
    dot4(v, v).Store(f);
    if (!(f.x > 0.0f))
        return 0.0f;
    kinetra::float4 r;
    (vec4::Splat(f.x) * rsqrt(vec4::Splat(f.x))).Store(r);
    return r.x;
}

float Lane(const vec4& v, int lane)
{
    kinetra::float4 f;
    v.Store(f);
    return lane == 0 ? f.x : lane == 1 ? f.y : f.z;
}

// The inverse of the root's rigid part: orthonormal axes from its first two
// (identity when either is degenerate), the scale dropped.
Columns InverseRoot(const kinetra::float4x4& root)
{
    const vec4 x = Load(root.m0) * vec4::Set(1.0f, 1.0f, 1.0f, 0.0f);
    const vec4 y = Load(root.m1) * vec4::Set(1.0f, 1.0f, 1.0f, 0.0f);
    const vec4 t = Load(root.m3) * vec4::Set(1.0f, 1.0f, 1.0f, 0.0f);
    const vec4 y2 = y - x * dot4(x, y);
    const float lx = Length(x), ly = Length(y2);
    vec4 X = vec4::Set(1.0f, 0.0f, 0.0f, 0.0f), Y = vec4::Set(0.0f, 1.0f, 0.0f, 0.0f);
    if (lx > 1e-6f && ly > 1e-6f)
    {
        X = x / vec4::Splat(lx);
        Y = y2 / vec4::Splat(ly);
    }
    const vec4 Z = cross3(X, Y);
    // Transpose of [X Y Z]: row i is axis i.
    Columns out;
    for (int j = 0; j < 3; ++j)
        out.c[j] = vec4::Set(Lane(X, j), Lane(Y, j), Lane(Z, j), 0.0f);
    const float tx = Lane(dot4(X, t), 0);
    const float ty = Lane(dot4(Y, t), 0);
    const float tz = Lane(dot4(Z, t), 0);
    out.c[3] = vec4::Set(-tx, -ty, -tz, 1.0f);
    return out;
}
}

void ComputeSkinMatrices(const kinetra::SkeletonMatrixPose* pose, const BoneMatrixJobRecord& record)
{
    const int count = record.count;
    if (pose == nullptr)
    {
        ErrorString("no animated pose. thread failure.");
        for (int k = 0; k < count; ++k)
            record.output[k] = Matrix4x4f::identity;
        return;
    }
    const kinetra::float4x4* matrices = pose->m_X.Get();
    const uint32_t nodes = pose->m_Count;
    bool outside = false;
    Columns inverseRoot = MatrixColumns(Matrix4x4f::identity);
    if (!record.worldSpace)
    {
        if (record.rootIndex >= 0 && uint32_t(record.rootIndex) < nodes)
            inverseRoot = InverseRoot(matrices[record.rootIndex]);
        else
            outside = true;
    }
    const Matrix4x4f* bindposes = nullptr;
    if (record.meshData != nullptr && record.meshData->m_Bindposes.size() >= size_t(count))
        bindposes = record.meshData->m_Bindposes.data();
    for (int k = 0; k < count; ++k)
    {
        const uint32_t node = record.skeletonIndices[k];
        if (node >= nodes)
        {
            outside = true;
            record.output[k] = Matrix4x4f::identity;
            continue;
        }
        Columns m = PoseColumns(matrices[node]);
        if (!record.worldSpace)
        {
            m = Multiply(inverseRoot, m);
            if (bindposes != nullptr)
                m = Multiply(m, MatrixColumns(bindposes[k]));
        }
        Store(m, record.output[k]);
    }
    if (outside)
        ErrorString("Skin bone index outside the animator's pose.");
}

void SkinMatricesFromAnimatorPose(void* data)
{
    const BoneMatrixJobRecord& record = *static_cast<const BoneMatrixJobRecord*>(data);
    Animator* animator = ObjectCast<Animator>(record.animator);
    if (animator == nullptr)
    {
        ComputeSkinMatrices(nullptr, record);
        return;
    }
    kinetra::SkeletonMatrixPose* temporary = nullptr;
    const kinetra::SkeletonMatrixPose* pose = animator->GetSkinPose(temporary);
    ComputeSkinMatrices(pose, record);
    animator->ReleaseSkinPose(temporary);
}
