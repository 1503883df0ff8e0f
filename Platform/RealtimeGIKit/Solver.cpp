// The solver: direct light, environment by normal and one bounce of the
// previous solve through the visibility factors, RGBM into the output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/RealtimeGIKit/KitMath.h"
#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

namespace Enlighten
{
using namespace kitmath;

namespace
{
// Lights each sample point of a system from lights, environment and the previous solve's bounce,
// then blends points into output texels and projects the same points into probe coefficients.
// SolveSystem leaves its result in the system's pointIrradiance, which SolveProbeSet reads, so a
// probe solve reflects whichever system solve ran last. The next SolveSystem takes that same
// buffer as its bounce source, so repeated solves carry light one reflection further each time.
// Incomplete precomputed data drops a term or ends the solve early.
constexpr float kRGBMRange = 8.0f;

// Pointers into the visibility bytes, valid only while that data lives. Factors for point i sit at
// k from offsets[i] up to, not including, offsets[i + 1].
struct VisibilityView
{
    uint32_t count = 0;
    const uint32_t* offsets = nullptr;
    const uint32_t* indices = nullptr;
    const float* factors = nullptr;
};

// A view of well-formed visibility bytes for pointCount points, or false.
bool ParseVisibility(const PrecomputedVisibilityData* data, uint32_t pointCount, VisibilityView& view)
{
    if (data == nullptr || data->data == nullptr || data->length < 8)
        return false;
    const uint32_t* words = static_cast<const uint32_t*>(data->data);
    // Widened to 64 bits so the size sum cannot wrap. The layout is two counts, count + 1 offsets,
    // nnz indices, nnz factors: 2 points with 3 factors need 8 + 12 + 24 = 44 bytes.
    uint64_t count = words[0], nnz = words[1];
    uint64_t need = 8 + (count + 1) * 4 + nnz * 8;
    if (count != pointCount || need > data->length)
        return false;
    view.count = uint32_t(count);
    view.offsets = words + 2;
    view.indices = view.offsets + count + 1;
    view.factors = reinterpret_cast<const float*>(view.indices + nnz);
    // Offsets that start at 0, end at nnz and never fall keep each point's range inside the index
    // and factor arrays, so the bounce loop needs no bounds checks.
    if (view.offsets[0] != 0 || view.offsets[count] != nnz)
        return false;
    for (uint64_t i = 0; i < count; ++i)
        if (view.offsets[i] > view.offsets[i + 1])
            return false;
    for (uint64_t k = 0; k < nnz; ++k)
        if (view.indices[k] >= count)
            return false;
    return true;
}

// The argument order matters: std::max(0.0f, v) yields 0 for NaN, which EncodeRGBM relies on.
float Saturate(float v) { return std::min(1.0f, std::max(0.0f, v)); }

float DistanceFalloff(float distance, float range, const LightFalloffTable& table)
{
    return range <= 0 ? 0.0f : table.Sample(distance / range);
}

// The kit's own curve: a windowed inverse square.
float DefaultFalloff(float r)
{
    // The window brings the curve to exactly 0 at r = 1. At r = 0.5 it is 0.9375, giving 0.879 /
    // 7.25, about 0.121.
    float window = Saturate(1 - r * r * r * r);
    return window * window / (1 + 25 * r * r);
}
} // namespace

LightFalloffTable::LightFalloffTable()
{
    // Entry 0 stands for infinite distance. Entry 1 lies at the range, where the curve is already
    // 0.
    values[0] = 0.0f;
    for (int i = 1; i < kEntries - 1; ++i)
        values[i] = DefaultFalloff(EntryDistance(i));
    values[kEntries - 1] = 1.0f;
}

float LightFalloffTable::EntryDistance(int entry)
{
    // Avoids dividing by zero. Entry 8 gives sqrt(7 / (14 * 8)) = 0.25; entries above 15 would
    // take the root of a negative number.
    if (entry <= 0)
        return 1e30f;
    return std::sqrt(float(kEntries - 1 - entry) / (float(kEntries - 2) * float(entry)));
}

float LightFalloffTable::Sample(float normalisedDistance) const
{
    if (!(normalisedDistance < 1.0f))
        return 0.0f; // the range, beyond it and NaN
    const float d = std::max(0.0f, normalisedDistance);
    // Inverts EntryDistance, so no search or square root is needed: d = 0.25 gives 15 / 1.875 = 8,
    // exactly entry 8, and d = 0.5 gives 3.33, a third of the way from entry 3 to 4.
    const float s = float(kEntries - 1) / (1.0f + float(kEntries - 2) * d * d);
    // At d = 0, s is 15; capping i at 14 keeps i + 1 inside the table, and f = 1 then picks entry
    // 15.
    const int i = std::clamp(int(s), 0, kEntries - 2);
    const float f = std::clamp(s - float(i), 0.0f, 1.0f);
    return values[i] + (values[i + 1] - values[i]) * f;
}

void EncodeRGBM(const float rgb[3], uint8_t out[4])
{
    float m = std::max({rgb[0], rgb[1], rgb[2], 1e-6f}) / kRGBMRange;
    // Rounding the multiplier up keeps every channel ratio at or below 1. For (2, 1, 0), 63.75
    // becomes 64, and the bytes are 254, 127, 0, 64. Channels above 8 are clamped one by one, so
    // their ratios are lost.
    m = std::ceil(Saturate(m) * 255.0f) / 255.0f;
    // The 1e-6 floor makes m at least 1/255 for ordinary colours, black included; a NaN in the
    // first channel ends up here.
    if (m <= 0)
    {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t(std::lround(Saturate(rgb[i] / (m * kRGBMRange)) * 255.0f));
    out[3] = uint8_t(std::lround(m * 255.0f));
}

void DecodeRGBM(const uint8_t in[4], float rgb[3])
{
    // Alpha 64 gives a multiplier of about 2.008, so a colour byte of 254 decodes to just under 2.
    float m = in[3] / 255.0f * kRGBMRange;
    for (int i = 0; i < 3; ++i)
        rgb[i] = in[i] / 255.0f * m;
}

void SampleEnvironment(const SolveLights& lights, const float direction[3], float out[3])
{
    out[0] = out[1] = out[2] = 0;
    const int r = lights.environmentResolution;
    if (lights.environment == nullptr || r <= 0)
        return;
    float ax = std::fabs(direction[0]), ay = std::fabs(direction[1]), az = std::fabs(direction[2]);
    int face;
    float major, u, v;
    // The largest component picks the face, with ties going to X, then Y. Dividing by it later
    // means the direction need not have unit length. Opposite faces use the same u and v axes,
    // without mirroring.
    if (ax >= ay && ax >= az)
    {
        face = direction[0] >= 0 ? 0 : 1;
        major = ax;
        u = direction[2];
        v = direction[1];
    }
    else if (ay >= az)
    {
        face = direction[1] >= 0 ? 2 : 3;
        major = ay;
        u = direction[0];
        v = direction[2];
    }
    else
    {
        face = direction[2] >= 0 ? 4 : 5;
        major = az;
        u = direction[0];
        v = direction[1];
    }
    if (major <= 0)
        return;
    // Nearest texel, no filtering. The clamp catches u / major = 1, which would land on column r.
    // With r = 4, direction (0.5, 0, 1) reads face 4, x = 3, y = 2, at float offset 300.
    int x = std::clamp(int((u / major * 0.5f + 0.5f) * r), 0, r - 1);
    int y = std::clamp(int((v / major * 0.5f + 0.5f) * r), 0, r - 1);
    const float* texel = lights.environment + ((size_t(face) * r + y) * r + x) * 4;
    out[0] = texel[0];
    out[1] = texel[1];
    out[2] = texel[2];
}

// The result borrows the workspace's memory, which must outlive its use. A block shorter than 16
// bytes per point leaves its pointer null: without albedo SolveSystem skips the bounce, without
// emission it adds none.
SystemAlbedoData AlbedoFromWorkspace(const ClusterAlbedoWorkspaceMaterialData* workspace, uint32_t pointCount)
{
    SystemAlbedoData data;
    if (workspace == nullptr)
        return data;
    if (workspace->blocks[0].Count(16) >= pointCount)
        data.albedo = workspace->blocks[0].As<float>();
    if (workspace->blocks[1].Count(16) >= pointCount)
        data.emission = workspace->blocks[1].As<float>();
    return data;
}

void SolveSystem(CpuSystem& system, const SolveLights& lights)
{
    const uint32_t n = system.input == nullptr ? 0 : system.input->PointCount();
    const float* positions = n ? system.input->Positions() : nullptr;
    const float* normals = n ? system.input->Normals() : nullptr;
    VisibilityView vis;
    const bool bounce = system.visibilityValid && ParseVisibility(system.visibility, n, vis);
    const float* albedo = system.albedoData.albedo;
    const float* emission = system.albedoData.emission;

    // The swap must come before the clear below, or the previous solve would be lost. On a first
    // solve the source is all zeros, so only emission bounces.
    system.bounceSource.swap(system.pointIrradiance);
    system.bounceSource.resize(size_t(n) * 3, 0.0f);
    system.pointIrradiance.assign(size_t(n) * 3, 0.0f);
    for (uint32_t i = 0; i < n; ++i)
    {
        V3 p = Load(positions + size_t(i) * 3), nrm = Load(normals + size_t(i) * 3);
        float e[3] = {0, 0, 0};
        for (size_t l = 0; l < lights.directionalCount; ++l)
        {
            const DirectionalLight& light = lights.directional[l];
            // Negated because the light's direction is the way it travels, while the normal points
            // away from the surface.
            float lambert = std::max(0.0f, -Dot(nrm, Normalize(Load(light.direction))));
            for (int c = 0; c < 3; ++c)
                e[c] += light.colour[c] * lambert;
        }
        for (size_t l = 0; l < lights.pointCount; ++l)
        {
            const PointLight& light = lights.point[l];
            V3 d = Load(light.position) - p;
            float distance = Length(d);
            // A light exactly on the point has no direction, so it adds nothing and the division
            // is skipped.
            float lambert = distance > 0 ? std::max(0.0f, Dot(nrm, d * (1 / distance))) : 0;
            float k = lambert * DistanceFalloff(distance, light.range, light.falloff);
            for (int c = 0; c < 3; ++c)
                e[c] += light.colour[c] * k;
        }
        for (size_t l = 0; l < lights.spotCount; ++l)
        {
            const Spotlight& light = lights.spot[l];
            V3 d = Load(light.position) - p;
            float distance = Length(d);
            if (distance <= 0)
                continue;
            V3 toPoint = d * (-1 / distance);
            float cosAngle = Dot(toPoint, Normalize(Load(light.direction)));
            // The floor avoids dividing by zero when both cone angles match. With cosOuter 0.5,
            // cosInner 0.9 and cosAngle 0.7, cone is 0.5 and its square scales the light by 0.25.
            float span = std::max(1e-4f, light.cosInner - light.cosOuter);
            float cone = Saturate((cosAngle - light.cosOuter) / span);
            float k = std::max(0.0f, Dot(nrm, d * (1 / distance))) * DistanceFalloff(distance, light.range, light.falloff) * cone * cone;
            for (int c = 0; c < 3; ++c)
                e[c] += light.colour[c] * k;
        }
        float sky[3];
        // The environment term is a single lookup along the normal, not a sum over the hemisphere.
        SampleEnvironment(lights, normals + size_t(i) * 3, sky);
        for (int c = 0; c < 3; ++c)
            e[c] += sky[c];
        if (bounce && albedo != nullptr)
        {
            float b[3] = {0, 0, 0};
            for (uint32_t k = vis.offsets[i]; k < vis.offsets[i + 1]; ++k)
            {
                uint32_t j = vis.indices[k];
                float f = vis.factors[k];
                for (int c = 0; c < 3; ++c)
                {
                    // Reads the previous solve rather than pointIrradiance, which is only filled
                    // up to point i, so the result does not depend on point order. Albedo and
                    // emission step by 4 floats per point, irradiance by 3.
                    float radiosity = albedo[size_t(j) * 4 + c] * system.bounceSource[size_t(j) * 3 + c];
                    if (emission != nullptr)
                        radiosity += emission[size_t(j) * 4 + c];
                    b[c] += f * radiosity;
                }
            }
            for (int c = 0; c < 3; ++c)
                e[c] += lights.indirectScale * b[c];
        }
        // Stored before any albedo is applied; both the bounce above and SolveProbeSet multiply by
        // albedo when they read it.
        for (int c = 0; c < 3; ++c)
            system.pointIrradiance[size_t(i) * 3 + c] = e[c];
    }

    int32_t w = 0, h = 0;
    GetTextureSize(system.core, kOutputIrradiance, w, h);
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
    // counts.
    const size_t texels = size_t(std::max(0, w)) * size_t(std::max(0, h));
    const bool weightsValid = system.core != nullptr && system.core->blocks[0].Count(sizeof(TexelWeights)) >= texels;
    system.texelIrradiance.assign(texels * 3, 0.0f);
    // Texel irradiance stays zeroed at the new size, and the output texture and AfterUpdate are
    // not touched.
    if (!weightsValid)
        return;
    const TexelWeights* weights = system.core->blocks[0].As<TexelWeights>();
    for (size_t t = 0; t < texels; ++t)
        for (int k = 0; k < 4; ++k)
        {
            float wk = weights[t].weight[k];
            uint32_t p = weights[t].point[k];
            if (wk == 0 || p >= n)
                continue;
            for (int c = 0; c < 3; ++c)
                system.texelIrradiance[t * 3 + c] += wk * system.pointIrradiance[size_t(p) * 3 + c];
        }

    if (!system.outputRequested)
    {
        // Set whatever CreateOutputTexture answers, so a null texture is not asked for again on
        // each solve.
        system.outputRequested = true;
        system.outputTextures[kOutputIrradiance] = system.CreateOutputTexture(2, kOutputIrradiance);
    }
    IGpuTexture* texture = system.outputTextures[kOutputIrradiance];
    IGpuTextureUpdater* updater = texture != nullptr ? texture->GetUpdater() : nullptr;
    uint8_t* pixels = updater != nullptr ? static_cast<uint8_t*>(updater->GetPixelMemory()) : nullptr;
    // A row must hold 4 bytes per texel; the pitch may be larger, so rows are stepped by pitch and
    // not by width.
    if (pixels == nullptr || updater->GetRowPitch() < w * 4)
        return;
    const int32_t pitch = updater->GetRowPitch();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            EncodeRGBM(&system.texelIrradiance[(size_t(y) * w + x) * 3], pixels + size_t(y) * pitch + size_t(x) * 4);
    // Set before AfterUpdate so that an override already sees the flag.
    system.outputUpdated[kOutputIrradiance] = true;
    system.AfterUpdate();
}

void SolveProbeSet(BaseProbeSet& probeSet, const CpuSystem* system, const SolveLights& lights)
{
    const RadProbeSetCore* core = probeSet.core;
    if (core == nullptr || probeSet.output == nullptr)
        return;
    const uint32_t probes = core->header[0];
    const DataBlock& offsetsBlock = core->blocks[1];
    const DataBlock& indexBlock = core->blocks[2];
    const DataBlock& dirBlock = core->blocks[3];
    const DataBlock& skyBlock = core->blocks[4];
    // Missing offsets or sky values leave the old output untouched, whereas short index or
    // direction blocks only cut the entry list below.
    if (offsetsBlock.Count(4) < size_t(probes) + 1 || skyBlock.Count(32) < probes)
        return;
    const uint32_t* offsets = offsetsBlock.As<uint32_t>();
    const size_t entries = std::min(indexBlock.Count(4), dirBlock.Count(16));
    const uint32_t n = system != nullptr && system->input != nullptr ? system->input->PointCount() : 0;
    // The system must have been solved at its current point count; otherwise probes receive sky
    // light alone.
    const bool haveBounce = system != nullptr && system->pointIrradiance.size() >= size_t(n) * 3;
    const float* albedo = system != nullptr ? system->albedoData.albedo : nullptr;
    const float* emission = system != nullptr ? system->albedoData.emission : nullptr;
    static const float kAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The constant and linear spherical harmonic factors, sqrt(1 / 4pi) and sqrt(3 / 4pi).
    // Coefficients are stored in the order constant, x, y, z.
    const float kY0 = 0.282095f, kY1 = 0.488603f;

    for (uint32_t p = 0; p < probes; ++p)
    {
        float sh[4][3] = {};
        auto add = [&](const float dir[3], float solidAngle, const float radiance[3]) {
            for (int c = 0; c < 3; ++c)
            {
                float l = radiance[c] * solidAngle;
                sh[0][c] += l * kY0;
                sh[1][c] += l * kY1 * dir[0];
                sh[2][c] += l * kY1 * dir[1];
                sh[3][c] += l * kY1 * dir[2];
            }
        };
        const float* sky = skyBlock.As<float>() + size_t(p) * 8;
        for (int a = 0; a < 6; ++a)
        {
            if (sky[a] <= 0)
                continue;
            float radiance[3];
            SampleEnvironment(lights, kAxes[a], radiance);
            // Each axis stands for a sixth of the sphere, scaled by its sky visibility. With all
            // six at 1 and radiance 1, the solid angles sum to 4pi, the constant term is about
            // 3.545 and the linear terms cancel.
            add(kAxes[a], sky[a] * 4 * kPi / 6, radiance);
        }
        uint32_t begin = offsets[p], end = std::min<size_t>(offsets[p + 1], entries);
        for (uint32_t k = begin; k < end && haveBounce; ++k)
        {
            uint32_t j = indexBlock.As<uint32_t>()[k];
            if (j >= n)
                continue;
            const float* d = dirBlock.As<float>() + size_t(k) * 4;
            float radiance[3];
            for (int c = 0; c < 3; ++c)
            {
                float a = albedo != nullptr ? albedo[size_t(j) * 4 + c] : 0.0f;
                // Irradiance times albedo over pi is the radiance a diffuse surface sends out.
                // Emission is added undivided, and without albedo it is all that remains.
                radiance[c] = a * system->pointIrradiance[size_t(j) * 3 + c] / kPi + (emission != nullptr ? emission[size_t(j) * 4 + c] : 0.0f);
            }
            add(d, d[3], radiance);
        }
        float* out = probeSet.output + size_t(p) * 12;
        bool changed = false;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
            {
                // An exact comparison, so any difference in a bit-level value counts and a NaN
                // reports a change on every solve.
                changed |= out[k * 3 + c] != sh[k][c];
                out[k * 3 + c] = sh[k][c];
            }
        // Only ever raised here, after the probe's values are written; HasOutputChanged clears it.
        if (changed)
            probeSet.changed = true;
    }
}
} // namespace Enlighten
