// The camera's cached matrices, projections and built-in shader parameters.
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace
{
// Transforms look along +Z while view space looks along -Z; this matrix converts between them. It
// is its own inverse, so applying it twice cancels out.
const Matrix4x4f& FlipZ()
{
    static const Matrix4x4f flip = Matrix4x4f().SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    return flip;
}

// An explicit projection without rotation or skew in its upper 3x3 block
// carries its near and far planes; other matrices keep the stored ones.
bool HasReadablePlanes(bool implicitProjection, const Matrix4x4f& m)
{
    // An implicit projection is built from the stored clip distances, so those are already exact.
    if (implicitProjection)
        return false;
    // The terms at (0, 2) and (1, 2) must be zero as well, so an off-centre frustum also falls
    // back to the stored planes.
    return m.Get(0, 1) == 0.0f && m.Get(0, 2) == 0.0f && m.Get(1, 0) == 0.0f && m.Get(1, 2) == 0.0f &&
           m.Get(2, 0) == 0.0f && m.Get(2, 1) == 0.0f;
}

// Leaves w out: the row is read as a plane, and its length is that of the normal in x, y and z.
float RowLength(const Vector4f& row)
{
    return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
}
}

// Rebuilds the cached matrix lazily from the transform. A matrix set by SetWorldToViewMatrix is
// returned untouched whatever the dirty flag says, because the implicit flag is tested too.
const Matrix4x4f& Camera::GetWorldToViewMatrix() const
{
    if (m_DirtyWorldToCamera && m_ImplicitWorldToCamera)
    {
        // The transform's scale is left out: a scaled camera sees the same.
        Matrix4x4f inverse;
        GameObject* gameObject = GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
        if (transform != nullptr)
        {
            Vector3f position;
            Quaternionf rotation;
            transform->GetPositionAndRotation(position, rotation);
            inverse.SetTRInverse(position, rotation);
        }
        else
            inverse.SetIdentity();
        // The flip is applied after the inverse. For an unrotated camera at the origin, a point at
        // (0, 0, 5) ends up at (0, 0, -5) in view space.
        m_WorldToCameraMatrix = FlipZ() * inverse;
        m_DirtyWorldToCamera = false;
        // The inverse is cached separately and would otherwise still describe the old view.
        m_DirtyCameraToWorld = true;
    }
    return m_WorldToCameraMatrix;
}

const Matrix4x4f& Camera::GetCameraToWorldMatrix() const
{
    // The view has to be fetched before the flag is tested, since refreshing it is what may mark
    // the inverse dirty.
    const Matrix4x4f& worldToCamera = GetWorldToViewMatrix();
    if (m_DirtyCameraToWorld)
    {
        InvertMatrix4x4(worldToCamera, m_CameraToWorldMatrix);
        m_DirtyCameraToWorld = false;
    }
    return m_CameraToWorldMatrix;
}

// Takes the near plane as an argument so that CalculateProjectionWithNear can share it. In
// orthographic mode the size is half the height: size 5 with aspect 2 spans -10 to 10 across and
// -5 to 5 upwards.
void Camera::BuildImplicitProjection(Matrix4x4f& out, float nearPlane) const
{
    if (m_Orthographic)
    {
        const float size = m_OrthographicSize;
        out.SetOrtho(-m_Aspect * size, m_Aspect * size, -size, size, nearPlane, m_FarClip);
    }
    else
        out.SetPerspective(GetFov(), GetAspect(), nearPlane, m_FarClip);
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_DirtyProjection && m_ImplicitProjection)
    {
        BuildImplicitProjection(m_ProjectionMatrix, m_NearClip);
        m_DirtyProjection = false;
    }
    return m_ProjectionMatrix;
}

const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    // Only this flag is tested, not those of the view or projection. Code that marks either of
    // them dirty must mark this one as well, or the old product is returned.
    if (m_DirtyWorldToClip)
    {
        MultiplyMatrices4x4(GetProjectionMatrix(), GetWorldToViewMatrix(), m_WorldToClipMatrix);
        m_DirtyWorldToClip = false;
    }
    return m_WorldToClipMatrix;
}

// The matrix stays in force until the implicit flag is set again; from then on the transform no
// longer affects the view.
void Camera::SetWorldToViewMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitWorldToCamera = false;
    m_DirtyWorldToClip = true;
    m_DirtyCameraToWorld = true;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    m_ImplicitProjection = false;
    m_DirtyWorldToClip = true;
    // No off-centre depth terms in columns 0 and 1: not jittered.
    if (matrix[2] == 0.0f && matrix[6] == 0.0f)
    {
        // A matrix that fails the test leaves the previous non-jittered matrix and its flag alone,
        // so CalculateProjectionWithNear goes on from that one.
        m_NonJitteredProjectionMatrix = matrix;
        m_ImplicitNonJitteredProjection = false;
    }
}

// Returns both projections to the camera's own settings. The non-jittered one has a dirty flag of
// its own, which is set here so that it is rebuilt as well.
void Camera::ResetProjectionMatrix()
{
    m_ImplicitProjection = true;
    m_ImplicitNonJitteredProjection = true;
    m_DirtyNonJitteredProjection = true;
    MarkProjectionDirty();
}

// Recovers the near distance from the clip plane formed by row 3 plus row 2. For near 1 and far 3,
// the rows (0, 0, -2, -3) and (0, 0, -1, 0) add up to (0, 0, -3, -3), and 3 / 3 gives 1.
float Camera::GetProjectionNear() const
{
    if (!HasReadablePlanes(m_ImplicitProjection, m_ProjectionMatrix))
        return m_NearClip;
    const Matrix4x4f& m = m_ProjectionMatrix;
    const Vector4f row2 = m.GetRow(2);
    const Vector4f row3 = m.GetRow(3);
    const Vector4f sum(row3.x + row2.x, row3.y + row2.y, row3.z + row2.z, row3.w + row2.w);
    return -sum.w / RowLength(sum);
}

// Uses row 3 minus row 2 for the far plane. With the same near 1 and far 3 the difference is (0,
// 0, 1, 3), which gives 3.
float Camera::GetProjectionFar() const
{
    if (!HasReadablePlanes(m_ImplicitProjection, m_ProjectionMatrix))
        return m_FarClip;
    const Matrix4x4f& m = m_ProjectionMatrix;
    const Vector4f row2 = m.GetRow(2);
    const Vector4f row3 = m.GetRow(3);
    const Vector4f difference(row3.x - row2.x, row3.y - row2.y, row3.z - row2.z, row3.w - row2.w);
    return difference.w / RowLength(difference);
}

// Makes a projection with another near plane and the same view angles, starting from the
// non-jittered matrix. The camera's current projection is not changed.
void Camera::CalculateProjectionWithNear(float newNear, Matrix4x4f& out) const
{
    if (m_ImplicitNonJitteredProjection)
    {
        if (m_DirtyNonJitteredProjection)
        {
            BuildImplicitProjection(m_NonJitteredProjectionMatrix, m_NearClip);
            m_DirtyNonJitteredProjection = false;
        }
        BuildImplicitProjection(out, newNear);
        return;
    }
    const Matrix4x4f& m = m_NonJitteredProjectionMatrix;
    const float n = m_NearClip;
    // The window on the near plane grows in proportion to the distance. The stored near clip
    // cancels out of k * w and k * h, but it must not be zero.
    const float k = newNear / n;
    const float w = 2.0f * n / m.Get(0, 0);
    const float h = 2.0f * n / m.Get(1, 1);
    // Recovers the window edges from scale and offset. Edges -1 and 3 at near 1 give m(0, 0) =
    // 0.5, m(0, 2) = 0.5 and w = 4; a new near of 2 makes k = 2, so left is -2 and right is 6.
    const float left = k * w * ((m.Get(0, 2) + 1.0f) * 0.5f - 1.0f);
    const float right = k * w * (m.Get(0, 2) + 1.0f) * 0.5f;
    const float bottom = k * h * ((m.Get(1, 2) + 1.0f) * 0.5f - 1.0f);
    const float top = k * h * (m.Get(1, 2) + 1.0f) * 0.5f;
    out.SetFrustum(left, right, top, bottom, newNear, m_FarClip);
}

// Copies the caches without refreshing them, so a matrix whose implicit flag is set may be out of
// date in the state. SetMatrixState allows for that.
void Camera::GetMatrixState(CameraMatrixState& state) const
{
    state.worldToCamera = m_WorldToCameraMatrix;
    state.projection = m_ProjectionMatrix;
    state.nonJitteredProjection = m_NonJitteredProjectionMatrix;
    state.implicitWorldToCamera = m_ImplicitWorldToCamera;
    state.implicitProjection = m_ImplicitProjection;
    state.implicitNonJitteredProjection = m_ImplicitNonJitteredProjection;
}

void Camera::SetMatrixState(const CameraMatrixState& state)
{
    m_WorldToCameraMatrix = state.worldToCamera;
    m_ProjectionMatrix = state.projection;
    m_NonJitteredProjectionMatrix = state.nonJitteredProjection;
    m_ImplicitWorldToCamera = state.implicitWorldToCamera;
    m_ImplicitProjection = state.implicitProjection;
    m_ImplicitNonJitteredProjection = state.implicitNonJitteredProjection;
    // Everything is marked dirty, but the getters rebuild only what is implicit. Explicit matrices
    // are therefore restored exactly, and implicit ones are computed again from the current
    // transform and settings.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = m_DirtyNonJitteredProjection = true;
    m_DirtyCameraToWorld = true;
}

CameraRenderingParams Camera::GetRenderingParams() const
{
    CameraRenderingParams params;
    params.worldToCamera = GetWorldToViewMatrix();
    params.projection = GetProjectionMatrix();
    params.position = GetPosition();
    return params;
}

// Leaves the camera holding the eye's matrices as explicit ones. GetMatrixState before and
// SetMatrixState after can bring the earlier state back.
CameraRenderingParams Camera::SetupStereoEye(int eye)
{
    SetWorldToViewMatrix(GetStereoViewMatrix(eye));
    SetProjectionMatrix(GetStereoProjectionMatrix(eye));
    CameraRenderingParams params;
    params.worldToCamera = m_WorldToCameraMatrix;
    params.projection = m_ProjectionMatrix;
    Matrix4x4f eyeToWorld;
    InvertMatrix4x4(m_WorldToCameraMatrix, eyeToWorld);
    // The position comes from the inverted eye matrix rather than from the transform, so it
    // includes the offset of the eye.
    params.position = eyeToWorld.GetPosition();
    return params;
}

// Writes the camera's values into the device's built-in parameters and the pass properties. The
// matrices and the position come from params, while clip distances, pixel rectangle and
// orthographic size come from the camera itself.
void Camera::SetupShaderParams(ShaderPassContext& passContext, const CameraRenderingParams& params) const
{
    SetBuiltinTimeAndColorSpaceParams(-1.0f);
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    values.vectors[kBuiltinVectorWorldSpaceCameraPos] =
        Vector4f(params.position.x, params.position.y, params.position.z, 0.0f);

    // Cancels the flip in the view matrix, so in this matrix points ahead of the camera have
    // positive z.
    const Matrix4x4f worldToCamera = FlipZ() * params.worldToCamera;
    Matrix4x4f cameraToWorld;
    InvertAffineMatrix4x4(worldToCamera, cameraToWorld);
    values.matrices[kBuiltinMatrixWorldToCamera] = worldToCamera;
    values.matrices[kBuiltinMatrixCameraToWorld] = cameraToWorld;

    Matrix4x4f reflection = worldToCamera;
    // Only the rotation is kept, and the scale on the right mirrors y before the rotation is
    // applied.
    reflection.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    reflection = reflection * Matrix4x4f().SetScale(Vector3f(1.0f, -1.0f, 1.0f));
    static int32_t s_ReflectionName = -1;
    if (s_ReflectionName == -1)
        s_ReflectionName = FastPropertyName::IndexOf("_Reflection");
    passContext.properties.SetMatrix(s_ReflectionName, reflection);

    UpdateDeviceClipPlanes(device);

    const float nearPlane = GetProjectionNear();
    const float farPlane = GetProjectionFar();
    // x carries the vertical flip as a sign, followed by near, far and 1 / far; a far plane of
    // zero gives 1 instead of a division by zero.
    values.vectors[kBuiltinVectorProjectionParams] = Vector4f(device.GetProjectionFlipY() ? -1.0f : 1.0f, nearPlane,
                                                              farPlane, farPlane != 0.0f ? 1.0f / farPlane : 1.0f);

    const Rectf pixelRect = GetPixelRect();
    values.vectors[kBuiltinVectorScreenParams] = Vector4f(pixelRect.width, pixelRect.height, 1.0f + 1.0f / pixelRect.width,
                                                          1.0f + 1.0f / pixelRect.height);

    // For near 1 and far 4, r is 4 and the vector is (-3, 4, -0.75, 1). 1 / (x * depth + y) then
    // gives 0.25 at depth 0 and 1 at depth 1, a fraction of the far distance. A near plane of zero
    // is treated as 1.
    const float r = nearPlane != 0.0f ? farPlane / nearPlane : farPlane;
    values.vectors[kBuiltinVectorZBufferParams] = Vector4f(1.0f - r, r, (1.0f - r) / farPlane, r / farPlane);

    // Orthographic is read from the matrix in use, not from the camera's setting, so an explicit
    // projection is classified correctly: a last row of (0, 0, 0, 1) means no perspective divide.
    const Vector4f lastRow = params.projection.GetRow(3);
    const bool orthographic = lastRow.x == 0.0f && lastRow.y == 0.0f && lastRow.z == 0.0f && lastRow.w == 1.0f;
    values.vectors[kBuiltinVectorOrthoParams] =
        Vector4f(m_OrthographicSize * m_Aspect, m_OrthographicSize, 0.0f, orthographic ? 1.0f : 0.0f);

    values.matrices[kBuiltinMatrixCameraProjection] = params.projection;
    InvertMatrix4x4(params.projection, values.matrices[kBuiltinMatrixCameraInvProjection]);
}
