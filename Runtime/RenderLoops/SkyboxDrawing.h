#pragma once
// Drawing the sky for a camera: a six-pass skybox material whose shader
// serves no lit path draws the cube's faces one pass each, any other the
// sphere with each of its forward-base, vertex or always passes. The sky sits at infinity around the camera; the
// device's matrices are restored afterwards.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class GfxDevice;
class Material;

// What the sky takes from the camera.
struct SkyboxView
{
    float nearClip;
    float farClip;
    Vector3f position;
    bool orthographic;
    // Perspective cameras: the camera's projection rebuilt with near clip x 0.01.
    Matrix4x4f projectionAtSkyNear;
};

// The infinite projection the sky is drawn with: (2,2) = -0.999999,
// (2,3) = n x -1.999999, (3,2) = -1 with n = near clip x 0.01; orthographic
// views get x and y scales of 1.
Matrix4x4f MakeSkyboxProjection(const SkyboxView& view);

// Nothing for a null material.
void DrawSkybox(Material* material, const Camera& camera);
void DrawSkybox(Material* material, const SkyboxView& view);
// The sun's colour and direction; no vertex lights, zero ambient harmonics.
void SetSkyboxLightingProperties(GfxDevice& device);
void DrawSkyboxFace(Material& material, int face);
void DrawSkyboxMesh(Material& material);

// The sky of a skybox material around the origin, one square image per cube
// face (+X, -X, +Y, -Y, +Z, -Z), rows top first: four floats per pixel,
// alpha first, from a half-float target when the device has one, else
// 8-bit ARGB read into bytes.
struct SkyboxFaceImages
{
    int32_t resolution = 0;
    bool floats = false;
    std::vector<float> floatFaces[6];
    std::vector<uint8_t> byteFaces[6];
};
// Drawn with a 90-degree view per face and the sun's direction (black) as
// the main light. False without render textures, a device frame or a target.
bool RenderSkyboxFaces(Material& material, int32_t resolution, const Vector3f& sunDirection, SkyboxFaceImages& out);
