#pragma once
// What camera rendering reaches in the layers above cameras: materials (their
// render queue, passes and texture properties), the frame time and the
// script callbacks. The player installs them; null entries do nothing
// (materials then draw nothing).
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

class Camera;
class ChannelAssigns;
class Object;
class Texture;
struct ShaderPassContext;
struct Vector2f;
struct Vector3f;
struct BuiltinShaderParamValues;
struct ShaderKeywordSet;
class Matrix4x4f;

struct CameraRenderingServices
{
    // The material's render queue (0: the default material).
    int (*getRenderQueue)(InstanceID material);
    // Sets up the material's pass (0: the default material) and fills the
    // channels it reads; false when nothing can be drawn with it.
    bool (*setPass)(InstanceID material, int pass, ShaderPassContext& context, ChannelAssigns& channels);
    int (*getPassCount)(Object& material);
    bool (*hasProperty)(Object& material, int32_t name);
    void (*setTexture)(Object& material, int32_t name, Object* texture);
    void (*setTextureScaleAndOffset)(Object& material, int32_t name, const Vector2f& scale, const Vector2f& offset);
    // A new hidden material (hide flags 61) of the named shader; null when
    // the shader is missing.
    Object* (*createMaterialForShader)(const char* shaderName);
    // 1 / delta time of the frame (1 when the delta is tiny).
    float (*getInverseDeltaTime)();
    // "FireOnPreRender" / "FireOnPostRender" of the script class "Camera".
    void (*fireOnPreRender)(Camera& camera);
    void (*fireOnPostRender)(Camera& camera);
    // Draws the camera's GUI layer, when it has an enabled one.
    void (*renderGUILayer)(Camera& camera);
    // The billboard keyword and vectors of the view (the meshes module's).
    void (*setBillboardCameraParams)(ShaderKeywordSet& keywords, BuiltinShaderParamValues& params,
                                     bool faceCameraPosition, const Matrix4x4f& worldToCamera,
                                     const Vector3f& position);
    // The frame's canvas placement and will-render steps, which a camera
    // rendered by itself runs before its camera-render list.
    void (*runCanvasSteps)();
    // The realtime GI's texture overlay at the end of a camera render
    // (explicit renders); empty without the GI module.
    void (*drawGIVisualisation)(Camera& camera);
};

VELMO_SERVICE_RECORD(CameraRenderingServices,
                     VELMO_SLOT(CameraRenderingServices, getRenderQueue, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, setPass, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, getPassCount, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, hasProperty, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, setTexture, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, setTextureScaleAndOffset, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, createMaterialForShader, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, getInverseDeltaTime, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, fireOnPreRender, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, fireOnPostRender, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, renderGUILayer, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, setBillboardCameraParams, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, runCanvasSteps, kSlotEngine),
                     VELMO_SLOT(CameraRenderingServices, drawGIVisualisation, kSlotOptional)); // the GI module's
CameraRenderingServices& GetCameraRenderingServices();

// Installs the render-texture hooks and the grab-pass host that need the
// current camera (done by the camera module's set-up).
void InstallCameraRenderTextureHooks();
