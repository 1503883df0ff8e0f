#pragma once
// Drawing the sky for a camera: a six-pass skybox material draws the cube's
// faces one pass each, any other the sphere with each of its forward-base,
// vertex or always passes. The sky sits at infinity around the camera; the
// device's matrices are restored afterwards.
class Camera;
class GfxDevice;
class Material;

// Nothing for a null material.
void DrawSkybox(Material* material, const Camera& camera);
// The sun's colour and direction and zero ambient harmonics and vertex lights.
void SetSkyboxLightingProperties(GfxDevice& device);
void DrawSkyboxFace(Material& material, int face);
void DrawSkyboxMesh(Material& material);
