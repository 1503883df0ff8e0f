#pragma once
// 4x4 float matrix, column-major with column vectors: row r, column c is
// m_Data[4c + r]; a point p maps to M * (p, 1) and the translation is
// elements 12, 13, 14. In serialized data the fields are e00..e33 (eRC),
// written row by row, the transpose of the memory order.
#include <cstddef>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Matrix3x3;
struct Quaternionf;

// An aggregate so that constants can be written as braced lists.
class Matrix4x4f
{
public:
    float m_Data[16];

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    Vector4f GetRow(int r) const { return Vector4f(m_Data[r], m_Data[r + 4], m_Data[r + 8], m_Data[r + 12]); }
    Vector4f GetColumn(int c) const { return Vector4f(m_Data[4 * c], m_Data[4 * c + 1], m_Data[4 * c + 2], m_Data[4 * c + 3]); }
    void SetPosition(const Vector3f& p) { m_Data[12] = p.x; m_Data[13] = p.y; m_Data[14] = p.z; }

    // Top three rows times (p, 1); no division by w.
    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                        m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                        m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
    }
    // Upper-left 3x3 times d.
    Vector3f MultiplyVector3(const Vector3f& d) const
    {
        return Vector3f(m_Data[0] * d.x + m_Data[4] * d.y + m_Data[8] * d.z,
                        m_Data[1] * d.x + m_Data[5] * d.y + m_Data[9] * d.z,
                        m_Data[2] * d.x + m_Data[6] * d.y + m_Data[10] * d.z);
    }
    Vector4f MultiplyVector4(const Vector4f& v) const
    {
        return Vector4f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z + m_Data[12] * v.w,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z + m_Data[13] * v.w,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z + m_Data[14] * v.w,
                        m_Data[3] * v.x + m_Data[7] * v.y + m_Data[11] * v.z + m_Data[15] * v.w);
    }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    // Upper-left from m, translation 0, last row (0, 0, 0, 1).
    Matrix4x4f& FromMatrix3x3(const Matrix3x3& m);
    Matrix4x4f& SetScale(const Vector3f& s);
    Matrix4x4f& SetTranslate(const Vector3f& t);
    // this = this * T(v).
    Matrix4x4f& Translate(const Vector3f& v);
    // this = this * S(s).
    Matrix4x4f& ScaleBasis(const Vector3f& s);
    // this = this * b; b may be this.
    Matrix4x4f& operator*=(const Matrix4x4f& b);
    Matrix4x4f& Transpose();
    // Full 4x4 determinant, products accumulated in double.
    float GetDeterminant() const;

    // Rotation of q, translation p.
    Matrix4x4f& SetTR(const Vector3f& p, const Quaternionf& q);
    // T(p) * R(q) * S(s).
    Matrix4x4f& SetTRS(const Vector3f& p, const Quaternionf& q, const Vector3f& s);
    // Inverse of T(p) * R(q): R(conjugate q) * T(-p).
    Matrix4x4f& SetTRInverse(const Vector3f& p, const Quaternionf& q);

    // Projections map the camera's -z view direction into clip z in [-1, 1].
    // fovY in degrees.
    Matrix4x4f& SetPerspective(float fovY, float aspect, float zNear, float zFar);
    // cotan is the cotangent of half the field of view; aspect 1.
    Matrix4x4f& SetPerspectiveCotan(float cotan, float zNear, float zFar);
    // Top before bottom.
    Matrix4x4f& SetFrustum(float left, float right, float top, float bottom, float zNear, float zFar);
    // Bottom before top.
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

    static const Matrix4x4f identity;
};

inline constexpr Matrix4x4f Matrix4x4f::identity = {{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                                     0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};

// out = a * b; out may alias a or b.
void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// out = a * b over the top three rows; out's last row (0, 0, 0, 1). The last
// rows of a and b are ignored. out may alias a or b.
void MultiplyAffineMatrices(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f r;
    MultiplyMatrices4x4(a, b, r);
    return r;
}

// General inverse by Gauss-Jordan elimination with partial pivoting. False
// (dst all zeros) for a singular matrix. src and dst may be the same matrix.
bool InvertMatrix4x4(const float* src, float* dst);
inline bool InvertMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst) { return InvertMatrix4x4(src.m_Data, dst.m_Data); }
// Inverse of an affine matrix; false (dst all zeros) when the square of the
// 3x3 determinant is below 1e-25.
bool InvertAffineMatrix4x4(const float* src, float* dst);
inline bool InvertAffineMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst) { return InvertAffineMatrix4x4(src.m_Data, dst.m_Data); }

enum ScaleKind
{
    kNoScale = 0,
    kUniformScale = 1,
    kNonUniformScale = 2,
};
// Classifies the lengths of the first three columns; renderers pass 1e-5.
ScaleKind ComputeScaleKind(const Matrix4x4f& m, float epsilon);

// True when every element differs by at most epsilon.
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon);
