// World and local space of transforms: composition along the ancestor chain,
// the local-to-world matrix cache and the setters that turn world values back
// into local ones.
#include <cmath>

#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Matrix3x3.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VELMO_TRANSFORM_SSE 1
#endif

namespace
{
// The cache walk collects at most this many transforms on its stack; a deeper
// chain computes the ancestor above them on its own.
const int kMaxCachedChain = 31;
const float kZeroScaleEpsilon = 1e-5f;
const float kDegreesToRadians = 0.017453294f;
const float kRadiansToDegrees = 57.295776f;
const float kTwoPi = 6.2831855f;

// Parent's world type combined with a child's scale kind: the scale bits
// accumulate, mirroring toggles (two mirrors cancel), and non-uniform
// overrides uniform.
inline uint8_t CombineTransformType(uint8_t parentType, uint8_t scaleKind)
{
    // Example: a uniform, mirrored parent and a non-uniform, unmirrored child give non-uniform
    // with the mirror bit set; if the child is mirrored too, the XOR below clears that bit.
    uint8_t scaleBits = (parentType | scaleKind) & (kUniformScaleTransform | kNonUniformScaleTransform);
    if (scaleBits & kNonUniformScaleTransform)
        scaleBits &= ~kUniformScaleTransform;
    return scaleBits | ((parentType ^ scaleKind) & kOddNegativeScaleTransform);
}

// A quaternion with almost no length has no direction to keep, and dividing by that length could
// give infinities or NaN, so it becomes the identity.
inline Quaternionf NormalizeOrIdentity(const Quaternionf& q)
{
    const float length = Magnitude(q);
    return length < 1e-5f ? Quaternionf::identity : q / length;
}

// R(q) * S(s), the rotation written out as QuaternionToMatrix3x3 does (same
// values), here inline because every world-state update runs it.
inline void RotationAndScale(const Quaternionf& q, const Vector3f& s, Matrix3x3& out)
{
    // Expects a unit quaternion. The layout is column-major, so m[0] to m[2] are the rotated x
    // axis times s.x. A quarter turn about z has z = w = 0.7071, which makes zz and wz 1 and the
    // first column (0, s.x, 0).
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    float* m = out.m_Data;
    m[0] = (1.0f - (yy + zz)) * s.x;
    m[1] = (xy + wz) * s.x;
    m[2] = (xz - wy) * s.x;
    m[3] = (xy - wz) * s.y;
    m[4] = (1.0f - (xx + zz)) * s.y;
    m[5] = (yz + wx) * s.y;
    m[6] = (xz + wy) * s.z;
    m[7] = (yz - wx) * s.z;
    m[8] = (1.0f - (xx + yy)) * s.z;
}

// a * b, written out so the nine sums stay in registers.
inline Matrix3x3 Multiply3x3(const Matrix3x3& a, const Matrix3x3& b)
{
    const float* x = a.m_Data;
    const float* y = b.m_Data;
    Matrix3x3 out;
    float* m = out.m_Data;
    for (int column = 0; column < 3; ++column)
    {
        const float b0 = y[3 * column], b1 = y[3 * column + 1], b2 = y[3 * column + 2];
        m[3 * column] = x[0] * b0 + x[3] * b1 + x[6] * b2;
        m[3 * column + 1] = x[1] * b0 + x[4] * b1 + x[7] * b2;
        m[3 * column + 2] = x[2] * b0 + x[5] * b1 + x[8] * b2;
    }
    return out;
}

#if VELMO_TRANSFORM_SSE
// The world state of a child from its parent's, four lanes at a time. Every
// lane sums its products in the order of the scalar forms (Multiply3x3,
// MultiplyVector3, the Hamilton product), so the results are the same bits.
inline __m128 Broadcast(float v)
{
    return _mm_set1_ps(v);
}

// Whole-vector loads and stores of a 3x3 block in the same pieces (4, 4 and
// 1 floats), so a child's read of what its parent just wrote is forwarded
// from the store buffer instead of waiting for it to drain.
inline void LoadColumns(const Matrix3x3& m, __m128& c0, __m128& c1, __m128& c2)
{
    const __m128 v0 = _mm_loadu_ps(m.m_Data);
    const __m128 v1 = _mm_loadu_ps(m.m_Data + 4);
    const __m128 last = _mm_load_ss(m.m_Data + 8);
    c0 = v0;
    // t is (m3, m3, m4, m5), from which the next shuffle picks (m3, m4, m5, m5). Lane 3 of the
    // columns holds a stray neighbour value, which StoreColumns drops.
    const __m128 t = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 0, 3, 3));
    c1 = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 2, 0));
    c2 = _mm_shuffle_ps(v1, last, _MM_SHUFFLE(0, 0, 3, 2));
}

inline void StoreColumns(__m128 c0, __m128 c1, __m128 c2, Matrix3x3& m)
{
    // t gathers c0.z and c1.x, so the first store writes c0.xyz and c1.x, the second c1.yz and
    // c2.xy, and the last c2.z: nine floats, with nothing written past the end of the block.
    const __m128 t = _mm_shuffle_ps(c0, c1, _MM_SHUFFLE(0, 0, 2, 2));
    _mm_storeu_ps(m.m_Data, _mm_shuffle_ps(c0, t, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(m.m_Data + 4, _mm_shuffle_ps(c1, c2, _MM_SHUFFLE(1, 0, 2, 1)));
    _mm_store_ss(m.m_Data + 8, _mm_movehl_ps(c2, c2));
}

inline void ComposeWorldState(const Quaternionf& parentRotation, const Vector3f& parentPosition, const Matrix3x3& parentRotationAndScale,
                              const Quaternionf& localRotation, const Vector3f& localPosition, const Matrix3x3& localRotationAndScale,
                              Quaternionf& rotation, Vector3f& position, Matrix3x3& rotationAndScale)
{
    // The parent's columns; lane 3 is unused.
    __m128 c0, c1, c2;
    LoadColumns(parentRotationAndScale, c0, c1, c2);
    // Parent matrix times the vector (b0, b1, b2). The grouping fixes the order of the sum;
    // changing it may alter the last bits and break the match with the scalar path.
    auto column = [&](float b0, float b1, float b2) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, Broadcast(b0)), _mm_mul_ps(c1, Broadcast(b1))), _mm_mul_ps(c2, Broadcast(b2)));
    };
    const float* l = localRotationAndScale.m_Data;
    StoreColumns(column(l[0], l[1], l[2]), column(l[3], l[4], l[5]), column(l[6], l[7], l[8]), rotationAndScale);

    const __m128 moved = _mm_add_ps(_mm_setr_ps(parentPosition.x, parentPosition.y, parentPosition.z, 0.0f),
                                    column(localPosition.x, localPosition.y, localPosition.z));
    // Stores two floats, then one: a four-lane store would overwrite the float after position.z.
    _mm_storel_pi(reinterpret_cast<__m64*>(&position.x), moved);
    _mm_store_ss(&position.z, _mm_movehl_ps(moved, moved));

    // x: ((aw bx + ax bw) + ay bz) - az by, and so on; w subtracts all three,
    // a negated product added being the same as one subtracted.
    const __m128 a = _mm_loadu_ps(parentRotation.GetPtr());
    const __m128 b = _mm_loadu_ps(localRotation.GetPtr());
    // XOR with -0.0 flips the sign bit, so the w lane is negated while the lanes with +0.0 pass
    // through unchanged.
    const __m128 negateW = _mm_setr_ps(0.0f, 0.0f, 0.0f, -0.0f);
    const __m128 t0 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)), b);
    // The lanes of t1 are (ax bw, ay bw, az bw, -ax bx), those of t2 (ay bz, az bx, ax by, -ay by)
    // and those of t3 (az by, ax bz, ay bx, az bz).
    const __m128 t1 = _mm_xor_ps(_mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 2, 1, 0)), _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 3, 3, 3))), negateW);
    const __m128 t2 = _mm_xor_ps(_mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 2, 1)), _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 0, 2))), negateW);
    const __m128 t3 = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 1, 0, 2)), _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 0, 2, 1)));
    _mm_storeu_ps(rotation.GetPtr(), _mm_sub_ps(_mm_add_ps(_mm_add_ps(t0, t1), t2), t3));
}
#else
inline void ComposeWorldState(const Quaternionf& parentRotation, const Vector3f& parentPosition, const Matrix3x3& parentRotationAndScale,
                              const Quaternionf& localRotation, const Vector3f& localPosition, const Matrix3x3& localRotationAndScale,
                              Quaternionf& rotation, Vector3f& position, Matrix3x3& rotationAndScale)
{
    position = parentPosition + parentRotationAndScale.MultiplyVector3(localPosition);
    rotation = parentRotation * localRotation;
    rotationAndScale = Multiply3x3(parentRotationAndScale, localRotationAndScale);
}
#endif

// A scale close to zero gives 0, so a flattened axis maps back to 0 instead of infinity: 0.5 gives
// 2, but 0.000001 gives 0.
inline float InverseScaleComponent(float s)
{
    return std::fabs(s) > kZeroScaleEpsilon ? 1.0f / s : 0.0f;
}

inline Vector3f InverseScale(const Vector3f& s)
{
    return Vector3f(InverseScaleComponent(s.x), InverseScaleComponent(s.y), InverseScaleComponent(s.z));
}
}

// ---- Matrices ----------------------------------------------------------------------

void Transform::CalculateLocalMatrix(Matrix4x4f& out) const
{
    // m_ScaleKind must match m_LocalScale here: with a stale kNoScaleTransform the scale would be
    // left out of the matrix.
    if (m_ScaleKind != kNoScaleTransform)
        out.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    else
        out.SetTR(m_LocalPosition, m_LocalRotation);
}

// Returns the combined transform type along with the matrix. On a miss it collects uncached
// transforms from this one up to the nearest cached ancestor, then multiplies back down.
int Transform::GetLocalToWorldMatrix(Matrix4x4f& out) const
{
    if (m_CacheValid)
    {
        out = m_CachedLocalToWorld;
        return m_CachedTransformType;
    }

    const Transform* chain[kMaxCachedChain];
    int count = 0;
    const Transform* known = nullptr;
    for (const Transform* walk = this; walk != nullptr; walk = walk->m_Father.Get())
    {
        if (walk->m_CacheValid)
        {
            known = walk;
            break;
        }
        // The 32nd uncached transform in a row does not fit. It computes and caches its own matrix
        // without the array and then serves as the known parent of the 31 below it.
        if (count == kMaxCachedChain)
        {
            walk->CalculateLocalToWorldMatrixSlow();
            known = walk;
            break;
        }
        chain[count++] = walk;
    }

    // Top down; every collected ancestor is cached on the way, so the next
    // query for a sibling stops at the shared parent.
    for (int i = count - 1; i >= 0; --i)
    {
        const Transform& x = *chain[i];
        Matrix4x4f local;
        x.CalculateLocalMatrix(local);
        if (known != nullptr)
        {
            MultiplyAffineMatrices(known->m_CachedLocalToWorld, local, x.m_CachedLocalToWorld);
            x.m_CachedTransformType = CombineTransformType(known->m_CachedTransformType, x.m_ScaleKind);
        }
        else
        {
            x.m_CachedLocalToWorld = local;
            x.m_CachedTransformType = CombineTransformType(0, x.m_ScaleKind);
        }
        x.m_CacheValid = true;
        x.ClearQuietUpward();
        known = &x;
    }
    out = m_CachedLocalToWorld;
    return m_CachedTransformType;
}

// Uses the cache of this transform or of its parent but writes neither. When the parent is not
// cached either, it returns -1 and leaves out untouched, so callers must test the result before
// using the matrix.
int Transform::ReadLocalToWorldMatrix(Matrix4x4f& out) const
{
    if (m_CacheValid)
    {
        out = m_CachedLocalToWorld;
        return m_CachedTransformType;
    }
    const Transform* parent = m_Father.Get();
    if (parent == nullptr)
    {
        CalculateLocalMatrix(out);
        return CombineTransformType(0, m_ScaleKind);
    }
    if (!parent->m_CacheValid)
        return -1;
    Matrix4x4f local;
    CalculateLocalMatrix(local);
    MultiplyAffineMatrices(parent->m_CachedLocalToWorld, local, out);
    return CombineTransformType(parent->m_CachedTransformType, m_ScaleKind);
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f out;
    GetLocalToWorldMatrix(out);
    return out;
}

// Works bottom up without an array, so depth has no limit here: m starts as the local matrix and
// is multiplied on the left by one ancestor after another. A cached ancestor ends the walk, since
// its matrix covers everything above it. The result is cached on this transform alone.
void Transform::CalculateLocalToWorldMatrixSlow() const
{
    if (m_CacheValid)
        return;
    Matrix4x4f m;
    CalculateLocalMatrix(m);
    uint8_t type = CombineTransformType(0, m_ScaleKind);
    for (const Transform* walk = m_Father.Get(); walk != nullptr; walk = walk->m_Father.Get())
    {
        if (walk->m_CacheValid)
        {
            MultiplyAffineMatrices(walk->m_CachedLocalToWorld, m, m);
            type = CombineTransformType(walk->m_CachedTransformType, type);
            break;
        }
        Matrix4x4f local;
        walk->CalculateLocalMatrix(local);
        MultiplyAffineMatrices(local, m, m);
        type = CombineTransformType(walk->m_ScaleKind, type);
    }
    m_CachedLocalToWorld = m;
    m_CachedTransformType = type;
    m_CacheValid = true;
    ClearQuietUpward();
}

// ---- World state ---------------------------------------------------------------------

void Transform::UpdateWorldStateSlow(uint32_t epoch) const
{
    // Most often the parent is current (parents read first) or there is none.
    const Transform* parent = m_Father.Get();
    if (parent == nullptr || (parent->m_WorldValid && parent->m_LinkEpoch == epoch))
    {
        ComputeWorldStateFrom(parent);
        return;
    }
    const Transform* chain[kMaxCachedChain];
    int count = 0;
    const Transform* known = nullptr;
    for (const Transform* walk = this; walk != nullptr; walk = walk->m_Father.Get())
    {
        if (walk->m_WorldValid && walk->m_LinkEpoch == epoch)
        {
            known = walk;
            break;
        }
        if (count == kMaxCachedChain)
        {
            // Recurses once per 31 stale transforms. With 70 stale ones in the chain, the first
            // call collects 31, the second 31 and the third the remaining 8.
            walk->UpdateWorldStateSlow(epoch);
            known = walk;
            break;
        }
        chain[count++] = walk;
    }
    // Top down, so every collected ancestor is current for the next query.
    for (int i = count - 1; i >= 0; --i)
    {
        chain[i]->ComputeWorldStateFrom(known);
        known = chain[i];
    }
}

// A given parent must already be current, since its world fields are read without a check. Null
// means this is a root, whose local values are its world values.
void Transform::ComputeWorldStateFrom(const Transform* parent) const
{
    Matrix3x3 rotationAndScale;
    RotationAndScale(m_LocalRotation, m_LocalScale, rotationAndScale);
    if (parent != nullptr)
    {
        ComposeWorldState(parent->m_WorldRotation, parent->m_WorldPosition, parent->m_WorldRotationAndScale, m_LocalRotation, m_LocalPosition,
                          rotationAndScale, m_WorldRotation, m_WorldPosition, m_WorldRotationAndScale);
        m_WorldType = CombineTransformType(parent->m_WorldType, m_ScaleKind);
        // The parent's drop walk must reach this transform.
        const Transform* known = parent->m_ValidChild;
        // m_ValidChild sums up which children hold a state built on this one: null for none, a
        // child's address for that one child, and the parent's own address once a second,
        // different child appears.
        if (known == nullptr)
            parent->m_ValidChild = this;
        else if (known != this)
            parent->m_ValidChild = parent;
    }
    else
    {
        m_WorldPosition = m_LocalPosition;
        m_WorldRotation = m_LocalRotation;
        m_WorldRotationAndScale = rotationAndScale;
        m_WorldType = CombineTransformType(0, m_ScaleKind);
    }
    SyncLinkEpoch();
    // Every child's state was dropped with this one's (or is of an old epoch).
    m_ValidChild = nullptr;
    m_WorldValid = true;
}

// Built from the local values without touching either cache. Walking upward appends each
// ancestor's inverse on the right, so a world point meets the root's inverse first and this
// transform's last.
Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f result;
    bool first = true;
    for (const Transform* walk = this; walk != nullptr; walk = walk->m_Father.Get())
    {
        Matrix4x4f n;
        n.SetTRInverse(walk->m_LocalPosition, walk->m_LocalRotation);
        if (walk->m_ScaleKind != kNoScaleTransform)
        {
            // The inverse of T * R * S is the inverse scale times the inverse of T * R. A diagonal
            // matrix on the left scales rows, translation column included: with a scale.x of 2,
            // row 0 is halved.
            const Vector3f r = InverseScale(walk->m_LocalScale);
            for (int column = 0; column < 4; ++column)
            {
                n.Get(0, column) *= r.x;
                n.Get(1, column) *= r.y;
                n.Get(2, column) *= r.z;
            }
        }
        if (first)
            result = n;
        else
            MultiplyMatrices4x4(result, n, result);
        first = false;
    }
    return result;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f out;
    out.SetTRInverse(position, rotation);
    return out;
}

int Transform::GetWorldScaleMatrix(Matrix4x4f& out) const
{
    Matrix4x4f localToWorld;
    const int type = GetLocalToWorldMatrix(localToWorld);
    // Without scale bits the answer is the identity, and the inverse and the multiply are skipped.
    if ((type & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
    {
        out = Matrix4x4f::identity;
        return type;
    }
    // Taking off the world position and rotation leaves the scale, plus any skew from rotated
    // children under non-uniform scale. Elements 12 to 14 are the translation column.
    out = GetWorldToLocalMatrixNoScale() * localToWorld;
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    return type;
}

// ---- World getters ------------------------------------------------------------------

Vector3f Transform::GetPosition() const
{
    UpdateWorldState();
    return m_WorldPosition;
}

Quaternionf Transform::GetRotation() const
{
    UpdateWorldState();
    return m_WorldRotation;
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    UpdateWorldState();
    position = m_WorldPosition;
    rotation = m_WorldRotation;
}

int Transform::GetPositionRotationAndTransformType(Vector3f& position, Quaternionf& rotation) const
{
    UpdateWorldState();
    position = m_WorldPosition;
    rotation = m_WorldRotation;
    return m_WorldType;
}

void Transform::GetWorldRotationAndScale(Matrix3x3& out) const
{
    UpdateWorldState();
    out = m_WorldRotationAndScale;
}

// Takes the world rotation off from the left; for a unit quaternion the conjugate is the inverse.
// Skew stays in the off-diagonal entries.
void Transform::GetWorldScale(Matrix3x3& out) const
{
    Matrix3x3 rotationAndScale;
    GetWorldRotationAndScale(rotationAndScale);
    QuaternionToMatrix3x3(Conjugate(GetRotation()), out);
    out *= rotationAndScale;
}

// Keeps the diagonal and drops skew. A child turned 90 degrees about z, with scale 1 under a
// parent scaled (2, 1, 1), reports (1, 2, 1). Turned 45 degrees it reports (1.5, 1.5, 1), and the
// off-diagonal -0.5 is lost.
Vector3f Transform::GetLossyScale() const
{
    Matrix3x3 scale;
    GetWorldScale(scale);
    return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}

Vector3f Transform::GetLocalEulerAngles(int rotationOrder) const
{
    const Quaternionf q = NormalizeOrIdentity(m_LocalRotation);
    Vector3f angles = QuaternionToEuler(q, static_cast<RotationOrder>(rotationOrder));
    for (int i = 0; i < 3; ++i)
    {
        // Wraps toward 0 to 360 degrees with 1e-4 radians of slack, so noise around zero does not
        // jump to nearly 360. -pi/2 becomes 270 degrees, -0.00005 stays a tiny negative and 6.2831
        // drops to just below 0.
        if (angles[i] < -1e-4f)
            angles[i] += kTwoPi;
        else if (angles[i] > 6.2830853f)
            angles[i] -= kTwoPi;
        angles[i] *= kRadiansToDegrees;
    }
    return angles;
}

// ---- Conversions --------------------------------------------------------------------

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    UpdateWorldState();
    return m_WorldPosition + m_WorldRotationAndScale.MultiplyVector3(point);
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    // Undoes the ancestors from the root down by recursion, then this transform's translation,
    // rotation and scale in that order. With local position (1, 0, 0), no rotation and scale 2,
    // the parent-space point (5, 0, 0) becomes (2, 0, 0). An axis with zero scale yields 0.
    Vector3f v = m_Father.Get() != nullptr ? m_Father->InverseTransformPoint(point) : point;
    v = RotateVectorByQuat(Conjugate(m_LocalRotation), v - m_LocalPosition);
    if (m_ScaleKind != kNoScaleTransform)
        v = Scale(v, InverseScale(m_LocalScale));
    return v;
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    // Applies rotation alone, so length is kept, unlike TransformVector, which also applies scale
    // and mirroring.
    return RotateVectorByQuat(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuat(Conjugate(GetRotation()), direction);
}

Vector3f Transform::TransformVector(const Vector3f& vector) const
{
    UpdateWorldState();
    return m_WorldRotationAndScale.MultiplyVector3(vector);
}

Vector3f Transform::InverseTransformVector(const Vector3f& vector) const
{
    // Runs like InverseTransformPoint but subtracts no positions, since a vector has no origin.
    Vector3f v = m_Father.Get() != nullptr ? m_Father->InverseTransformVector(vector) : vector;
    v = RotateVectorByQuat(Conjugate(m_LocalRotation), v);
    if (m_ScaleKind != kNoScaleTransform)
        v = Scale(v, InverseScale(m_LocalScale));
    return v;
}

// ---- Setters ------------------------------------------------------------------------

void Transform::SetLocalPosition(const Vector3f& position)
{
    // Setting an equal value returns before any message is sent.
    if (position == m_LocalPosition)
        return;
    m_LocalPosition = position;
    SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    if (rotation == m_LocalRotation)
        return;
    m_LocalRotation = rotation;
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalRotationNormalized(const Quaternionf& rotation)
{
    SetLocalRotation(NormalizeOrIdentity(rotation));
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    if (scale == m_LocalScale)
        return;
    m_LocalScale = scale;
    // Must run before the message, because the matrix and inverse code skips the scale when
    // m_ScaleKind says there is none.
    RecomputeScaleKind();
    SendTransformChanged(kTRSChanged);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees, int rotationOrder)
{
    SetLocalRotationNormalized(EulerToQuaternion(degrees * kDegreesToRadians, static_cast<RotationOrder>(rotationOrder)));
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    const Quaternionf normalized = NormalizeOrIdentity(rotation);
    const bool scaleChanged = scale != m_LocalScale;
    // Compares the normalized rotation, as that is what would be stored: passing (0, 0, 0, 2) to a
    // transform with identity rotation counts as no change.
    if (!scaleChanged && normalized == m_LocalRotation && position == m_LocalPosition)
        return;
    m_LocalRotation = normalized;
    m_LocalPosition = position;
    if (scaleChanged)
        m_LocalScale = scale;
    RecomputeScaleKind();
    SendTransformChanged(scaleChanged ? kTRSChanged : kPositionRotationChanged);
}

void Transform::SetPosition(const Vector3f& position)
{
    if (m_Father.Get() != nullptr)
        SetLocalPosition(m_Father->InverseTransformPoint(position));
    else
        SetLocalPosition(position);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    // World rotation is parent * local, so local is the parent's inverse times the wanted world
    // rotation. Normalizing keeps rounding error out of the stored value.
    const Quaternionf local = m_Father.Get() != nullptr ? Conjugate(m_Father->GetRotation()) * rotation : rotation;
    SetLocalRotation(NormalizeOrIdentity(local));
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    // Both values are written before the one message goes out, so receivers see them together.
    // There is no comparison with the old values, so equal ones are announced too.
    SetPositionAndRotationWithoutNotification(position, rotation);
    SendTransformChanged(kPositionRotationChanged);
}

void Transform::SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation)
{
    if (Transform* parent = m_Father.Get())
    {
        m_LocalPosition = parent->InverseTransformPoint(position);
        m_LocalRotation = NormalizeOrIdentity(Conjugate(parent->GetRotation()) * rotation);
    }
    else
    {
        m_LocalPosition = position;
        m_LocalRotation = NormalizeOrIdentity(rotation);
    }
    LocalValuesChanged();
}

void Transform::SetPositionWithoutNotification(const Vector3f& position)
{
    m_LocalPosition = m_Father.Get() != nullptr ? m_Father->InverseTransformPoint(position) : position;
    LocalValuesChanged();
}

void Transform::SetRotationWithoutNotification(const Quaternionf& rotation)
{
    // Stores the product as it is, without the normalizing step of SetRotation, so the length of
    // the passed quaternion carries over.
    m_LocalRotation = m_Father.Get() != nullptr ? Conjugate(m_Father->GetRotation()) * rotation : rotation;
    LocalValuesChanged();
}

void Transform::SetWorldRotationAndScale(const Matrix3x3& worldRotationAndScale)
{
    // With a local scale of one, the matrix read below holds the ancestors and the local rotation
    // but not this transform's scale. LocalValuesChanged has to come before that read, as the
    // world state was built with the old scale.
    m_LocalScale = Vector3f::one;
    LocalValuesChanged();
    Matrix3x3 inverse;
    GetWorldRotationAndScale(inverse);
    inverse.Invert();
    inverse *= worldRotationAndScale;
    // Under a parent with scale 2 and no rotations, a wanted diagonal of (6, 2, 4) yields (3, 1,
    // 2). A scale vector cannot hold the off-diagonal entries, so they are dropped; local position
    // and rotation stay as they were.
    m_LocalScale = Vector3f(inverse.Get(0, 0), inverse.Get(1, 1), inverse.Get(2, 2));
    RecomputeScaleKind();
    LocalValuesChanged();
}

void Transform::RotateAround(const Vector3f& worldAxis, float radians)
{
    // Turns the transform in place, leaving its position alone. The axis goes into local space
    // because the new rotation is multiplied on the right of m_LocalRotation; the effect equals a
    // turn about worldAxis in world space.
    Vector3f axis = InverseTransformDirection(worldAxis);
    // An axis shorter than about 0.003 defines no usable direction, and normalizing it would
    // divide by almost nothing.
    if (SqrMagnitude(axis) <= 1e-5f)
        return;
    axis = Normalize(axis);
    // Quaternions hold half the angle: a turn of pi about local z gives (0, 0, 1, 0).
    const float s = std::sin(radians * 0.5f);
    const Quaternionf r(axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f));
    m_LocalRotation = Normalize(m_LocalRotation * r);
    SendTransformChanged(kRotationChanged);
}
