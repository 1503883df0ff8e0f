/*
 * Turns lights and ambient settings into what the GI takes: linear colours, cone angles, six sky
 * faces, and hashes that tell whether anything changed. Hashing runs through HashChain, with
 * matrices and the sun's direction rounded to thousandths first so that tiny jitter mostly goes
 * unnoticed. GIEnvironmentHash and RenderGIEnvironment choose between skybox, three-colour and
 * flat sky by the same tests; a change to one has to be made in the other, or a changed sky could
 * keep its old hash.
 */
#include "Runtime/RealtimeGI/GILightInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// Mixed in last for every sky, so another value changes all non-zero environment hashes.
const uint32_t kEnvironmentSalt = 0xc02c18a;

// SpookyHash128 of the bytes, chained through the running two words.
struct HashChain
{
    uint64_t a = 0, b = 0;
    void Add(const void* data, size_t size) { SpookyHash128(data, size, &a, &b); }
    template<class T>
    void AddValue(const T& value)
    {
        // Hashes the raw bytes, so T should be a plain value without padding.
        Add(&value, sizeof(value));
    }
    void AddHash(const Hash128& hash) { Add(&hash.hashData, sizeof(hash.hashData)); }
    Hash128 Result() const { return Hash128(a, b); }
};

int32_t Quantise(float value)
{
    // Truncation toward zero of value x 1000 + 0.5, clamped first: NaN counts as 0.
    const double scaled = double(value) * 1000.0 + 0.5;
    // Only NaN differs from itself. It would pass through the clamp, and converting it to an
    // integer is undefined.
    if (!(scaled == scaled))
        return 0;
    // 0.0006 gives 1.1 and so 1, and 0.0004 gives 0.9 and so 0. Negative values lean toward zero:
    // -0.0014 gives -0.9 and so 0.
    return int32_t(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}

// The sky colour in the GI's linear space: RGB times the intensity, converted; alpha times it only.
void ConvertedColor(const float color[4], float intensity, float out[4])
{
    // The intensity is applied before the conversion; the curve is not linear, so the other order
    // gives another colour.
    for (int i = 0; i < 3; ++i)
        out[i] = ToLinear(color[i] * intensity);
    out[3] = color[3] * intensity;
}

void FillFace(float* face, int32_t resolution, const float rgba[4])
{
    for (int32_t i = 0; i < resolution * resolution; ++i)
        std::memcpy(face + size_t(i) * 4, rgba, sizeof(float) * 4);
}

// A face of one 8-bit colour, as trilight faces are built: clamped, to bytes, back to linear.
void FillByteFace(float* face, int32_t resolution, const float color[4], float intensity)
{
    float rgba[4];
    for (int i = 0; i < 3; ++i)
    {
        // Anything brighter than 1 is lost: 0.6 at intensity 2 becomes 1.2, then 1, then byte 255.
        // At intensity 1, 0.5 becomes byte 128.
        const float c = std::clamp(color[i] * intensity, 0.0f, 1.0f);
        const uint8_t byte = uint8_t(c * 255.0f + 0.5f);
        rgba[i] = ToLinear(float(byte) / 255.0f);
    }
    rgba[3] = 1.0f;
    FillFace(face, resolution, rgba);
}
} // namespace

float ToLinear(float x)
{
    return GammaToLinearSpace(x);
}

float ToGamma(float x)
{
    return LinearToGammaSpace(x);
}

// Works in blocks of 16, so 20 values are hashed as 64 bytes and then 16. A count of 0 yields the
// zero hash.
Hash128 QuantisedHash(const float* values, int count)
{
    int32_t quantised[16] = {};
    HashChain chain;
    for (int i = 0; i < count; i += 16)
    {
        const int n = std::min(16, count - i);
        for (int k = 0; k < n; ++k)
            quantised[k] = Quantise(values[i + k]);
        chain.Add(quantised, sizeof(int32_t) * size_t(n));
    }
    return chain.Result();
}

Hash128 ComputeLightHash(const GILightInput& light)
{
    float matrix[16];
    std::memcpy(matrix, light.worldMatrix, sizeof(matrix));
    // For type 1 the elements 12 to 15 are fixed, so moving such a light keeps its hash and does
    // not cause it to be sent again.
    if (light.type == 1)
    {
        matrix[12] = matrix[13] = matrix[14] = 0.0f;
        matrix[15] = 1.0f;
    }
    HashChain chain;
    chain.AddValue(light.type);
    chain.AddHash(QuantisedHash(matrix, 16));
    // From here on values go in exactly, not in thousandths, so the smallest change gives a new
    // hash.
    chain.AddValue(light.range);
    chain.AddValue(light.spotAngle);
    chain.Add(light.color, sizeof(light.color));
    chain.AddValue(light.intensity);
    chain.AddValue(light.bounceIntensity);
    chain.AddValue(light.shadowType);
    const uint8_t zeros[16] = {};
    // These zero bytes still alter the running hash; leaving them out would change the hash of
    // every light.
    chain.Add(zeros, sizeof(zeros));
    return chain.Result();
}

void GILinearLightColor(const GILightInput& light, float out[4])
{
    const float scale = light.intensity * light.bounceIntensity;
    for (int i = 0; i < 3; ++i)
        out[i] = ToLinear(light.color[i] * scale);
    out[3] = light.color[3] * scale;
}

// Both results are full angles in radians. The inner one scales the tangent of the half angle by
// 0.71875: for 90 degrees outer is 1.571 and inner about 1.246, or 71.4 degrees.
void GISpotConeAngles(float spotAngleDegrees, double& outer, double& inner)
{
    const double pi = 3.14159265358979323846;
    outer = double(spotAngleDegrees) / 360.0 * 2.0 * pi;
    inner = 2.0 * std::atan(0.71875 * std::tan(double(spotAngleDegrees) / 2.0 * pi / 180.0));
}

Hash128 GIEnvironmentHash(const GIEnvironmentInput& environment)
{
    // The zero hash stands for no sky at all.
    if (environment.intensity <= 0.0f)
        return Hash128();
    const int32_t linear = environment.linearColorSpace ? 1 : 0;
    HashChain chain;
    if (environment.mode == 0 && environment.hasSkyboxMaterial)
    {
        // The sun's direction in thousandths, then the sky's material, colour space and intensity.
        int32_t sun[3];
        for (int i = 0; i < 3; ++i)
            sun[i] = Quantise(environment.sunDirection[i]);
        HashChain sunHash;
        sunHash.Add(sun, sizeof(sun));
        HashChain sky;
        // The material's hash seeds the chain, so the same sun and intensity under another
        // material give another hash.
        sky.a = environment.skyboxMaterialHash.hashData.u64[0];
        sky.b = environment.skyboxMaterialHash.hashData.u64[1];
        sky.AddHash(sunHash.Result());
        sky.AddValue(linear);
        sky.AddValue(environment.intensity);
        sky.AddValue(kEnvironmentSalt);
        return sky.Result();
    }
    if (environment.mode == 1)
    {
        float c[4];
        for (const float* color : {environment.sky, environment.equator, environment.ground})
        {
            ConvertedColor(color, environment.intensity, c);
            chain.Add(c, sizeof(c));
        }
        chain.AddValue(linear);
    }
    else
    {
        float c[4];
        ConvertedColor(environment.sky, environment.intensity, c);
        // Only a flat sky that is black counts as none; a black three-colour sky still gets a
        // hash.
        if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f)
            return Hash128();
        chain.Add(c, sizeof(c));
        chain.AddValue(linear);
    }
    // The intensity counts by itself too: half the colour at twice the intensity looks the same
    // but hashes differently.
    chain.AddValue(environment.intensity);
    chain.AddValue(kEnvironmentSalt);
    return chain.Result();
}

// values must hold resolution x resolution x 4 floats. Source pixels are ARGB, hence the c + 1,
// and their alpha is ignored. The multiplier acts on gamma values on every path, which is why
// linear floats go to gamma and back. A face without pixels leaves values untouched.
void ConvertGISkyFace(const GISkyFace& face, int32_t resolution, float multiplier, bool linearColorSpace, float* values)
{
    const size_t pixels = size_t(resolution) * size_t(resolution);
    for (size_t i = 0; i < pixels; ++i)
    {
        float* out = values + i * 4;
        if (face.bytes != nullptr)
        {
            const uint8_t* argb = face.bytes + i * 4;
            // Byte 51 with multiplier 2 enters the conversion as 0.4.
            for (int c = 0; c < 3; ++c)
                out[c] = ToLinear(multiplier * float(argb[c + 1]) / 255.0f);
        }
        else if (face.floats != nullptr)
        {
            // A gamma-space sky renders gamma values; a linear one linear values.
            const float* argb = face.floats + i * 4;
            for (int c = 0; c < 3; ++c)
                out[c] = linearColorSpace ? ToLinear(multiplier * ToGamma(argb[c + 1])) : ToLinear(multiplier * argb[c + 1]);
        }
        else
            return;
        out[3] = 1.0f;
    }
}

// The buffer must hold six faces of resolution x resolution x 4 floats, 6144 for resolution 16, in
// the order +X, -X, +Y, -Y, +Z, -Z.
bool RenderGIEnvironment(const GIEnvironmentInput& environment, int32_t resolution, float* buffer, IGISkyboxRenderer* sky)
{
    if (buffer == nullptr || resolution <= 0)
        return false;
    const size_t faceValues = size_t(resolution) * size_t(resolution) * 4;
    if (environment.mode == 0 && environment.hasSkyboxMaterial)
    {
        GISkyFace faces[6];
        // A failed skybox returns before the buffer is touched.
        if (sky == nullptr || !sky->RenderSkyboxFaces(resolution, faces))
            return false;
        for (int f = 0; f < 6; ++f)
            ConvertGISkyFace(faces[f], resolution, environment.intensity, environment.linearColorSpace, buffer + faceValues * size_t(f));
        return true;
    }
    if (environment.mode == 1)
    {
        // Faces +X, -X, +Z, -Z see the equator, +Y the sky, -Y the ground.
        const float* faces[6] = {environment.equator, environment.equator, environment.sky,
                                 environment.ground,  environment.equator, environment.equator};
        for (int f = 0; f < 6; ++f)
            FillByteFace(buffer + faceValues * size_t(f), resolution, faces[f], environment.intensity);
        return true;
    }
    // Also reached in mode 0 without a skybox material, which is then drawn as a flat sky.
    float c[4];
    ConvertedColor(environment.sky, environment.intensity, c);
    for (int f = 0; f < 6; ++f)
        FillFace(buffer + faceValues * size_t(f), resolution, c);
    return true;
}
