/*
 * Builds, multiplies, inverts and classifies 4x4 transforms stored by column, with row r of column
 * c at index 4c + r and the position in elements 12 to 14. Vectors are columns, so a factor on the
 * right acts first, in local space. The affine routines take the bottom row to be 0, 0, 0, 1 and
 * skip it; the general multiply and inverse read all sixteen elements. Products and inverses are
 * finished in local storage before the output is written, so input and output may be the same
 * matrix.
 */
#include "Runtime/Math/Matrix4x4.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VELMO_MATH_SSE 1
#endif

namespace
{
// An affine matrix from its rotation-scale block and position.
void StoreAffineColumns(float* d, float m00, float m10, float m20, float m01, float m11, float m21, float m02,
                        float m12, float m22, const Vector3f& p)
{
#if VELMO_MATH_SSE
    // The values come a column at a time, each closed by its bottom-row element. Unaligned stores
    // mean d needs no 16-byte alignment.
    _mm_storeu_ps(d, _mm_setr_ps(m00, m10, m20, 0.0f));
    _mm_storeu_ps(d + 4, _mm_setr_ps(m01, m11, m21, 0.0f));
    _mm_storeu_ps(d + 8, _mm_setr_ps(m02, m12, m22, 0.0f));
    _mm_storeu_ps(d + 12, _mm_setr_ps(p.x, p.y, p.z, 1.0f));
#else
    const float values[16] = {m00, m10, m20, 0.0f, m01, m11, m21, 0.0f, m02, m12, m22, 0.0f, p.x, p.y, p.z, 1.0f};
    std::memcpy(d, values, sizeof(values));
#endif
}
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix4x4f& Matrix4x4f::FromMatrix3x3(const Matrix3x3& m)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        Get(3, c) = 0.0f;
        Get(c, 3) = 0.0f;
    }
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    SetZero();
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    SetPosition(t);
    return *this;
}

// Multiplies by a translation on the right, so v is measured along the matrix's own axes: with a
// scale of 2, v = (3, 0, 0) moves the position by 6. Row 3 is included so that projective matrices
// work too.
Matrix4x4f& Matrix4x4f::Translate(const Vector3f& v)
{
    for (int r = 0; r < 4; ++r)
        Get(r, 3) += Get(r, 0) * v.x + Get(r, 1) * v.y + Get(r, 2) * v.z;
    return *this;
}

// The same as multiplying by a scale matrix on the right: each axis column grows by its own factor
// and the position column stays.
Matrix4x4f& Matrix4x4f::ScaleBasis(const Vector3f& s)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            Get(r, c) *= s[c];
    return *this;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& b)
{
    // The left operand is also the output, which relies on MultiplyMatrices4x4 allowing aliases.
    MultiplyMatrices4x4(*this, b, *this);
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    // Starting past the diagonal swaps each pair once; a full loop would swap everything back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(Get(r, c), Get(c, r));
    return *this;
}

float Matrix4x4f::GetDeterminant() const
{
    // Laplace expansion over 2x2 minors of the top and bottom row pairs.
    auto e = [this](int r, int c) { return (double)Get(r, c); };
    // s0 to s5 are the minors of rows 0 and 1, c0 to c5 those of rows 2 and 3. Each s is
    // multiplied by the c of the two columns it leaves out, so s0 (columns 0, 1) goes with c5
    // (columns 2, 3). Doubles limit the loss when large products cancel.
    double s0 = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
    double s1 = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
    double s2 = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
    double s3 = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
    double s4 = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
    double s5 = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
    double c5 = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
    double c4 = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
    double c3 = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
    double c2 = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
    double c1 = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
    double c0 = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);
    return (float)(s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& p, const Quaternionf& q)
{
    // QuaternionToMatrix4x4's values, stored a column at a time: a caller
    // that loads the columns right after gets them forwarded from the stores.
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    // The doubled products form a pure rotation only for a unit quaternion; nothing here
    // normalizes q.
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    StoreAffineColumns(m_Data, 1.0f - (yy + zz), xy + wz, xz - wy, xy - wz, 1.0f - (xx + zz), yz + wx, xz + wy, yz - wx,
                 1.0f - (xx + yy), p);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& p, const Quaternionf& q, const Vector3f& s)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

    // Each rotation column is multiplied by one component of s, so scale acts first, then
    // rotation, then the move to p.
    StoreAffineColumns(m_Data, (1.0f - (yy + zz)) * s.x, (xy + wz) * s.x, (xz - wy) * s.x, (xy - wz) * s.y,
                 (1.0f - (xx + zz)) * s.y, (yz + wx) * s.y, (xz + wy) * s.z, (yz - wx) * s.z,
                 (1.0f - (xx + yy)) * s.z, p);
    return *this;
}

// Undoes SetTR for the same p and a unit q, whose conjugate is its inverse. The inverse of
// move-after-rotate is rotate-after-move-back, and Translate applies -p on the right, before the
// inverse rotation.
Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& p, const Quaternionf& q)
{
    QuaternionToMatrix4x4(Conjugate(q), *this);
    Translate(-p);
    return *this;
}

void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    // Columns of the result are a * (column of b); every input is read into
    // locals first so out may alias either side.
#if VELMO_MATH_SSE
    __m128 a0 = _mm_loadu_ps(a.m_Data), a1 = _mm_loadu_ps(a.m_Data + 4);
    __m128 a2 = _mm_loadu_ps(a.m_Data + 8), a3 = _mm_loadu_ps(a.m_Data + 12);
    __m128 r[4];
    for (int c = 0; c < 4; ++c)
    {
        const float* bc = b.m_Data + 4 * c;
        r[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, _mm_set1_ps(bc[0])), _mm_mul_ps(a1, _mm_set1_ps(bc[1]))),
                          _mm_add_ps(_mm_mul_ps(a2, _mm_set1_ps(bc[2])), _mm_mul_ps(a3, _mm_set1_ps(bc[3]))));
    }
    for (int c = 0; c < 4; ++c)
        _mm_storeu_ps(out.m_Data + 4 * c, r[c]);
#else
    float r[16];
    for (int c = 0; c < 4; ++c)
    {
        float b0 = b.m_Data[4 * c], b1 = b.m_Data[4 * c + 1], b2 = b.m_Data[4 * c + 2], b3 = b.m_Data[4 * c + 3];
        // The sums are paired as in the SSE branch, since float addition in another order can
        // round differently.
        for (int row = 0; row < 4; ++row)
            r[4 * c + row] = (a.m_Data[row] * b0 + a.m_Data[4 + row] * b1) + (a.m_Data[8 + row] * b2 + a.m_Data[12 + row] * b3);
    }
    std::memcpy(out.m_Data, r, sizeof(r));
#endif
}

// Saves the work on bottom rows, which are neither read nor checked; a projective input would lose
// its last row. Only column 3 picks up a's position, because directions have a fourth component of
// 0 and points have 1.
void MultiplyAffineMatrices(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    float r[16];
    for (int c = 0; c < 4; ++c)
    {
        float b0 = b.m_Data[4 * c], b1 = b.m_Data[4 * c + 1], b2 = b.m_Data[4 * c + 2];
        for (int row = 0; row < 3; ++row)
        {
            float v = a.m_Data[row] * b0 + a.m_Data[4 + row] * b1 + a.m_Data[8 + row] * b2;
            if (c == 3)
                v += a.m_Data[12 + row];
            r[4 * c + row] = v;
        }
        r[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
    }
    std::memcpy(out.m_Data, r, sizeof(r));
}

bool InvertMatrix4x4(const float* src, float* dst)
{
    // Gauss-Jordan on the augmented rows [M | I]. Rows are swapped through
    // pointers; the right half ends up holding the inverse.
    float work[4][8];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            work[r][c] = src[r + 4 * c];
            work[r][4 + c] = r == c ? 1.0f : 0.0f;
        }
    }
    // Swapping pointers moves a row's right half along with its left, so the row order needs no
    // undoing at the end.
    float* row[4] = {work[0], work[1], work[2], work[3]};

    for (int col = 0; col < 4; ++col)
    {
        // Bubble the largest magnitude up from the bottom row to the pivot.
        for (int r = 3; r > col; --r)
        {
            if (std::fabs(row[r][col]) > std::fabs(row[r - 1][col]))
                std::swap(row[r], row[r - 1]);
        }
        float pivot = row[col][col];
        // Only an exact zero counts as singular; the bubbling above has already looked for a
        // nonzero entry in the rows that remain. On failure dst is zeroed, and so is src when both
        // are the same array.
        if (pivot == 0.0f)
        {
            std::memset(dst, 0, sizeof(float) * 16);
            return false;
        }
        for (int r = col + 1; r < 4; ++r)
        {
            float m = row[r][col] / pivot;
            // The entry in column col itself is left stale, because nothing reads below the
            // diagonal again.
            for (int c = col + 1; c < 4; ++c)
                row[r][c] -= m * row[col][c];
            for (int c = 4; c < 8; ++c)
            {
                float s = row[col][c];
                if (s != 0.0f)
                    row[r][c] -= m * s;
            }
        }
    }

    // Back substitution runs from the last row up, as each row needs the finished right halves of
    // the rows below it. The pivots are nonzero here, since a zero one returned earlier.
    for (int col = 3; col >= 0; --col)
    {
        float invPivot = 1.0f / row[col][col];
        for (int c = 4; c < 8; ++c)
        {
            float v = row[col][c];
            for (int k = col + 1; k < 4; ++k)
                v -= row[col][k] * row[k][c];
            row[col][c] = v * invPivot;
        }
    }

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            dst[r + 4 * c] = row[r][4 + c];
    return true;
}

// Inverts the 3x3 block by cofactors and derives the position from it, which is less work than
// elimination. The bottom row of src is not read.
bool InvertAffineMatrix4x4(const float* src, float* dst)
{
    auto m = [src](int r, int c) { return src[r + 4 * c]; };
    float det = m(0, 0) * m(1, 1) * m(2, 2) + m(0, 1) * m(1, 2) * m(2, 0) + m(0, 2) * m(1, 0) * m(2, 1)
              - m(0, 2) * m(1, 1) * m(2, 0) - m(0, 1) * m(1, 0) * m(2, 2) - m(0, 0) * m(1, 2) * m(2, 1);
    // Rejects an absolute determinant below about 3.2e-13, whatever its sign. A uniform scale of
    // 1e-4 has determinant 1e-12, squared 1e-24, and passes; 1e-5 gives 1e-30 and fails with dst
    // zeroed.
    if ((double)det * (double)det < 1e-25)
    {
        std::memset(dst, 0, sizeof(float) * 16);
        return false;
    }
    float invDet = 1.0f / det;

    float inv[9];
    auto at = [&inv](int r, int c) -> float& { return inv[r + 3 * c]; };
    at(0, 0) = (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) * invDet;
    at(0, 1) = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * invDet;
    at(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * invDet;
    at(1, 0) = (m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2)) * invDet;
    at(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * invDet;
    at(1, 2) = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * invDet;
    at(2, 0) = (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0)) * invDet;
    at(2, 1) = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * invDet;
    at(2, 2) = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * invDet;

    // Copied before the loop writes dst, which may be src.
    float t[3] = {src[12], src[13], src[14]};
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            dst[r + 4 * c] = at(r, c);
        dst[3 + 4 * c] = 0.0f;
    }
    // The position must be undone in the inverted space, so it goes through the inverse block and
    // is negated: scale 2 at x = 6 inverts to scale 0.5 at x = -3.
    for (int r = 0; r < 3; ++r)
        dst[12 + r] = -(at(r, 0) * t[0] + at(r, 1) * t[1] + at(r, 2) * t[2]);
    dst[15] = 1.0f;
    return true;
}

// Judges by the lengths of the axis columns alone, so a mirrored axis counts like an unmirrored
// one.
ScaleKind ComputeScaleKind(const Matrix4x4f& m, float epsilon)
{
    float l0 = Magnitude(m.GetAxisX());
    float l1 = Magnitude(m.GetAxisY());
    float l2 = Magnitude(m.GetAxisZ());
    float mn = std::fmin(l0, std::fmin(l1, l2));
    float mx = std::fmax(l0, std::fmax(l1, l2));
    if ((double)mn >= 1.0 - (double)epsilon && (double)mx <= 1.0 + (double)epsilon)
        return kNoScale;
    // The ratio makes this test independent of size: with epsilon 0.01, lengths 2, 2 and 2.01 give
    // 1.005 and count as uniform. A zero length skips the division and ends as non-uniform, so
    // callers may divide by the length of a uniform matrix's column.
    if (mn != 0.0f && mx / mn < 1.0f + epsilon)
        return kUniformScale;
    return kNonUniformScale;
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    for (int i = 0; i < 16; ++i)
    {
        // A difference of exactly epsilon passes. The negated form makes NaN fail, and with it two
        // equal infinities, whose difference is NaN.
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) <= epsilon))
            return false;
    }
    return true;
}
