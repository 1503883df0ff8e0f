#pragma once
// Lens flares: per flare source (a light with a flare) and per camera a
// visibility that fades in and out as the source shows or hides behind
// geometry, and for cameras that keep a visibility array the visible
// sources' elements drawn as screen-space quads from one flare texture.
// Visibility runs as jobs in blocks of 10 flares; quads are written by
// geometry jobs in blocks of 64 elements. Main thread except the jobs.
#include <cstdint>
#include <map>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Light;
class Object;
class Texture;

struct FlareElement
{
    int32_t imageIndex;
    float position; // along the flare line
    float size;
    ColorRGBAf color;
    bool useLightColor;
    bool rotate;
    bool zoom;
    bool fade;
};

// The flare asset as the manager reads it (the asset class itself is not
// part of this program).
struct FlareAsset
{
    dynamic_array<FlareElement> elements;
    InstanceID texture = 0;
    int32_t textureLayout = 0;
    bool useFog = false;
};

struct FlareRecord
{
    ColorRGBAf color;
    Vector3f position; // direction for a directional source
    InstanceID flare;
    uint32_t layer;
    uint32_t ignoreLayers;
    float brightness;
    float fadeSpeed;
    bool directional;
    bool used;
};

// What the manager asks of the layers above; null entries: no asset, a
// delta of 0, not playing, no fog, no raycast module (never occluded).
struct FlareServices
{
    const FlareAsset* (*resolveFlare)(InstanceID flare);
    float (*getDeltaTime)();
    bool (*isGamePlaying)();
    float (*getFogAmount)(float depth);
    // True when a ray from origin along the unit direction hits something
    // within distance on the layers of the mask.
    bool (*raycast)(const Vector3f& origin, const Vector3f& direction, float distance, uint32_t layerMask);
};

VELMO_SERVICE_RECORD(FlareServices,
                     VELMO_SLOT(FlareServices, resolveFlare, kSlotOptional), // no flare assets yet: flares are not drawn
                     VELMO_SLOT(FlareServices, getDeltaTime, kSlotEngine),
                     VELMO_SLOT(FlareServices, isGamePlaying, kSlotEngine),
                     VELMO_SLOT(FlareServices, getFogAmount, kSlotEngine),
                     VELMO_SLOT(FlareServices, raycast, kSlotOptional)); // without physics flares are never occluded
FlareServices& GetFlareServices();

// 4 vertices (24 bytes: position, RGBA32 colour, uv) for one element.
struct FlareQuadInput
{
    Vector3f cameraPosition; // of the flare
    float strength;
    ColorRGBAf flareColor;
    int32_t layout;
    float halfTexelX, halfTexelY;
    bool linear;
};
void WriteFlareElementQuad(const FlareElement& element, const FlareQuadInput& input, uint8_t* vertices);
// (uLow, uHigh, vLow, vHigh) of an image for a layout.
void GetFlareImageRect(int layout, int image, float hx, float hy, float rect[4]);

class FlareManager
{
public:
    enum
    {
        kVisibilityBlock = 10,
        kElementBlock = 64,
        kFlareVertexSize = 24,
    };

    FlareManager();
    ~FlareManager();

    int AddFlare();
    void UpdateFlare(int slot, InstanceID flare, const Vector3f& position, bool directional, const ColorRGBAf& color,
                     uint32_t layer, uint32_t ignoreLayers, float brightness, float fadeSpeed);
    void DeleteFlare(int slot);

    // A camera with an array draws flares (what a flare layer on the camera
    // would do).
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);
    const dynamic_array<float>* GetVisibility(const Camera& camera) const;

    void UpdateVisibility(Camera& camera);
    void RenderFlares();

private:
    std::map<InstanceID, dynamic_array<float>> m_Visibility;
    dynamic_array<FlareRecord> m_Flares;
    Object* m_Material = nullptr;
};

FlareManager& GetFlareManager();
void CleanupFlareManager();
// Whether the camera draws lens flares after it rendered: it keeps a
// visibility array (what a flare layer on it would give it). Makes no
// manager.
bool HasFlareLayer(const Camera& camera);

// Adds, updates or removes the light's flare slot (brightness and fade
// speed from the render settings).
void UpdateLightFlare(Light& light, float flareStrength, float flareFadeSpeed);
