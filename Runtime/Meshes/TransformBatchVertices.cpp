/*
 * Transforms one mesh's vertices and writes them tightly packed into a batch.
 * TransformBatchVertices tests the layout first: the common ones go to a table of specialised
 * kernels, the rest go through SelectGeneral to the TransformGeneral instance that matches the
 * channels the mesh has. Both routes step through the source and the extra block by byte strides,
 * but only the general one receives the flags and a separate normal matrix.
 */
#include "Runtime/Meshes/TransformBatchVertices.h"

#include <cstring>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/VertexKernels.h"

namespace
{
// The flags that write a channel. kBatchNormalInverseTranspose is left out because it changes how
// normals are computed and adds no bytes.
constexpr uint32_t kBatchFillFlags = kBatchAddNormal | kBatchAddColor | kBatchAddTexCoord | kBatchAddTangent;
// The specialised kernels copy fewer than six extra words.
constexpr uint32_t kSpecialisedExtraLimit = 24;

inline uint8_t* WriteFloats(uint8_t* out, const float* values, size_t count)
{
    std::memcpy(out, values, count * sizeof(float));
    return out + count * sizeof(float);
}

// Copies bytes instead of casting the pointer, so a vertex may start at an address that is not
// aligned for float.
inline Vector3f ReadVector3(const uint8_t* p)
{
    Vector3f v;
    std::memcpy(&v.x, p, 4);
    std::memcpy(&v.y, p + 4, 4);
    std::memcpy(&v.z, p + 8, 4);
    return v;
}

// The general routine for separate streams, large extra blocks and filled channels.
template<bool kNormal, bool kTangent, bool kFills>
void TransformGeneral(uint8_t* out, const Matrix4x4f& matrix, const Matrix3x3& normalMatrix, uint32_t vertexCount, const uint8_t* source,
                      int normalOffset, int tangentOffset, size_t sourceStride, const uint8_t* extra, uint32_t extraSize,
                      size_t extraStride, uint32_t flags)
{
    static const float kNormalFill[3] = {0.0f, 0.0f, 1.0f};
    static const float kTexCoordFill[2] = {0.0f, 0.0f};
    static const float kTangentFill[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const uint32_t white = 0xFFFFFFFFu;
    // The order of the writes below is the batch's vertex layout. A mesh with a normal and a
    // tangent, an added colour and 8 extra bytes advances out by 12 + 12 + 4 + 8 + 16 = 52 bytes
    // per vertex.
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const Vector3f p = matrix.MultiplyPoint3(ReadVector3(source));
        out = WriteFloats(out, &p.x, 3);
        // The mesh's own normal wins: kBatchAddNormal is looked at only when there is none, so a
        // vertex never gets two normals.
        if constexpr (kNormal)
        {
            const Vector3f n = normalMatrix.MultiplyVector3(ReadVector3(source + normalOffset));
            out = WriteFloats(out, &n.x, 3);
        }
        else if (kFills && (flags & kBatchAddNormal) != 0)
            out = WriteFloats(out, kNormalFill, 3);
        if (kFills && (flags & kBatchAddColor) != 0)
        {
            std::memcpy(out, &white, 4);
            out += 4;
        }
        if (kFills && (flags & kBatchAddTexCoord) != 0)
            out = WriteFloats(out, kTexCoordFill, 2);
        if (extra != nullptr && extraSize != 0)
        {
            std::memcpy(out, extra, extraSize);
            out += extraSize;
            extra += extraStride;
        }
        if constexpr (kTangent)
        {
            const uint8_t* t = source + tangentOffset;
            // A tangent is a direction along the surface, so it goes through the matrix itself
            // even when normals use the inverse transpose.
            const Vector3f d = matrix.MultiplyVector3(ReadVector3(t));
            const float tangent[4] = {d.x, d.y, d.z, 0.0f};
            // Only x, y and z come from the transformed vector; the fourth component is copied
            // from the source unchanged.
            out = WriteFloats(out, tangent, 3);
            std::memcpy(out, t + 12, 4); // handedness
            out += 4;
        }
        else if (kFills && (flags & kBatchAddTangent) != 0)
            out = WriteFloats(out, kTangentFill, 4);
        source += sourceStride;
    }
}

// Turns the run-time offsets into template arguments, so the vertex loop does not test for mesh
// channels. With kFills false the flag tests drop out as well.
template<bool kFills>
void SelectGeneral(uint8_t* out, const Matrix4x4f& matrix, const Matrix3x3& normalMatrix, uint32_t vertexCount, const uint8_t* source,
                   int normalOffset, int tangentOffset, size_t sourceStride, const uint8_t* extra, uint32_t extraSize,
                   size_t extraStride, uint32_t flags)
{
    const bool normal = normalOffset >= 0;
    const bool tangent = tangentOffset >= 0;
    if (normal && tangent)
        TransformGeneral<true, true, kFills>(out, matrix, normalMatrix, vertexCount, source, normalOffset, tangentOffset, sourceStride, extra,
                                             extraSize, extraStride, flags);
    else if (normal)
        TransformGeneral<true, false, kFills>(out, matrix, normalMatrix, vertexCount, source, normalOffset, tangentOffset, sourceStride,
                                              extra, extraSize, extraStride, flags);
    else if (tangent)
        TransformGeneral<false, true, kFills>(out, matrix, normalMatrix, vertexCount, source, normalOffset, tangentOffset, sourceStride,
                                              extra, extraSize, extraStride, flags);
    else
        TransformGeneral<false, false, kFills>(out, matrix, normalMatrix, vertexCount, source, normalOffset, tangentOffset, sourceStride,
                                               extra, extraSize, extraStride, flags);
}
}

void TransformBatchVertices(uint8_t* destination, const Matrix4x4f& matrix, uint32_t vertexCount, const uint8_t* source, int normalOffset,
                            int tangentOffset, size_t sourceStride, const uint8_t* extra, uint32_t extraSize, size_t extraStride,
                            uint32_t flags)
{
    if (vertexCount == 0)
        return;
    const bool hasNormal = normalOffset >= 0;
    const bool hasTangent = tangentOffset >= 0;
    // A size given without a pointer must not select a kernel that copies extra words.
    if (extra == nullptr)
        extraSize = 0;

    // The kernels read the normal straight after the position, so a normal
    // elsewhere in the vertex takes the general routine too.
    const bool specialised = extraSize < kSpecialisedExtraLimit && (extra == nullptr || extraStride == sourceStride) && flags == 0 &&
                             (!hasTangent || hasNormal) && (!hasNormal || normalOffset == 12);
    // The kernel call carries one stride and no flags, hence the tests for equal strides and zero
    // flags. A tangent without a normal has no row in the table.
    if (specialised)
    {
        const int t = hasTangent ? 2 : hasNormal ? 1 : 0;
        const int k = static_cast<int>(extraSize / 4);
        const uint8_t* sourceEnd = source + size_t(vertexCount) * sourceStride;
        // Rows stand for the channel set and columns for the number of extra words: a mesh with
        // normal and tangent and 12 extra bytes uses t = 2 and k = 3.
        BatchTransformKernels[t * (kBatchExtraWordsMax + 1) + k](source, sourceEnd, extra, matrix, destination, sourceStride,
                                                                 hasTangent ? source + tangentOffset : nullptr);
        return;
    }

    Matrix3x3 normalMatrix;
    normalMatrix.FromMatrix4x4(matrix);
    // Keeps normals perpendicular under uneven scale. With scale (2, 1, 1) the normal (1, 1, 0)
    // becomes (0.5, 1, 0), still perpendicular to the tangent (1, -1, 0) scaled to (2, -1, 0); the
    // plain matrix would give (2, 1, 0).
    if ((flags & kBatchNormalInverseTranspose) != 0)
        normalMatrix.InvertTranspose();
    if ((flags & kBatchFillFlags) == 0)
        SelectGeneral<false>(destination, matrix, normalMatrix, vertexCount, source, normalOffset, tangentOffset, sourceStride, extra, extraSize,
                             extraStride, flags);
    else
        SelectGeneral<true>(destination, matrix, normalMatrix, vertexCount, source, normalOffset, tangentOffset, sourceStride, extra, extraSize,
                            extraStride, flags);
}
