#pragma once
// What the realtime GI sends the kit of the scene's lights and sky, and the
// hashes that decide when it must send again. Pure functions over plain
// values, so the scene side only gathers them.
#include <cstdint>

#include "Runtime/Utilities/Hash128.h"

// The shaders' sRGB curve: exact at 0 and 1, a power of 2.2 beyond 1.
float ToLinear(float x);
float ToGamma(float x);

// One light as the GI sees it (engine light types: 0 spot, 1 directional, 2 point).
struct GILightInput
{
    int32_t type = 2;
    float color[4] = {1, 1, 1, 1};
    float intensity = 1;
    float range = 10;
    float spotAngle = 30; // degrees
    int32_t shadowType = 0;
    float bounceIntensity = 1;
    float worldMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column-major
    float position[3] = {0, 0, 0};
    float forward[3] = {0, 0, 1}; // the direction it shines
};

// Each value times 1000, rounded half up and clamped to int32 (a value
// beyond that range has no int32), hashed.
Hash128 QuantisedHash(const float* values, int count);
// Also the light's kit GUID: a change of any sent value gives a new GUID.
// A directional light's position does not count.
Hash128 ComputeLightHash(const GILightInput& light);
// Linear colour x intensity x bounce intensity; alpha not converted.
void GILinearLightColor(const GILightInput& light, float out[4]);
// Full cone angles in radians: outer from the spot angle, inner the softer core.
void GISpotConeAngles(float spotAngleDegrees, double& outer, double& inner);

// The scene's ambient light (render settings ambient modes: 0 skybox, 1 trilight, others flat).
struct GIEnvironmentInput
{
    int32_t mode = 0;
    bool hasSkyboxMaterial = false;
    float intensity = 1;
    float sky[4] = {0, 0, 0, 1};
    float equator[4] = {0, 0, 0, 1};
    float ground[4] = {0, 0, 0, 1};
    bool linearColorSpace = false;
    // A skybox material's sky: the hash of the material's properties and
    // the sun's direction (its transformed (0, 0, -1)).
    Hash128 skyboxMaterialHash;
    float sunDirection[3] = {0, 0, -1};
};

// One rendered sky face of r x r pixels, rows top first: 8-bit ARGB, or four
// floats per pixel with alpha first; both null when it was not rendered.
struct GISkyFace
{
    const uint8_t* bytes = nullptr;
    const float* floats = nullptr;
};
// Renders the scene's skybox material into the six faces (+X, -X, +Y, -Y,
// +Z, -Z); the faces stay valid until the next call. False: no sky.
class IGISkyboxRenderer
{
public:
    virtual ~IGISkyboxRenderer() = default;
    virtual bool RenderSkyboxFaces(int32_t resolution, GISkyFace faces[6]) = 0;
};

// Zero: no realtime environment (no intensity, or a black flat sky).
Hash128 GIEnvironmentHash(const GIEnvironmentInput& environment);
// Six faces of resolution x resolution float4 values (face after face). A
// skybox material's sky is rendered by the sky renderer (none: false).
bool RenderGIEnvironment(const GIEnvironmentInput& environment, int32_t resolution, float* buffer, IGISkyboxRenderer* sky = nullptr);
// A rendered face into r x r float4 values, each colour times multiplier,
// linear, alpha 1; a face neither bytes nor floats leaves them untouched.
void ConvertGISkyFace(const GISkyFace& face, int32_t resolution, float multiplier, bool linearColorSpace, float* values);
