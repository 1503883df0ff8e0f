#pragma once
// 3x3 float matrix, column-major: row r, column c is m_Data[3c + r]. Vectors
// are columns (M * v).
#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3
{
public:
    float m_Data[9];

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    Vector3f GetColumn(int c) const { return Vector3f(m_Data[3 * c], m_Data[3 * c + 1], m_Data[3 * c + 2]); }

    Matrix3x3& SetIdentity();
    Matrix3x3& SetZero();
    // Upper-left block of a 4x4 matrix.
    Matrix3x3& FromMatrix4x4(const Matrix4x4f& m);
    Matrix3x3& SetColumns(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2);
    Matrix3x3& SetScale(const Vector3f& s);
    // Counter-clockwise rotation of angle radians about a unit axis.
    Matrix3x3& SetAxisAngle(const Vector3f& axis, float angle);
    // Rotation taking the unit vector from onto the unit vector to.
    Matrix3x3& SetFromToRotation(const Vector3f& from, const Vector3f& to);
    Matrix3x3& Transpose();
    // False for a singular matrix, which is then all zeros.
    bool Invert();
    // Invert then transpose; returns the inversion's result.
    bool InvertTranspose();

    Matrix3x3& operator*=(const Matrix3x3& b);

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
};

// Columns x, y, z of a look rotation. False with identity for a zero forward
// or up parallel to forward; false with m untouched when the basis is not
// orthonormal within 1e-6.
bool LookRotationToMatrix3x3(const Vector3f& forward, const Vector3f& up, Matrix3x3* m);
