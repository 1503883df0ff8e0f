// Precompute of one system from triangles with lightmap UVs: sample points,
// visibility factors between them, texel weights and directionality.
#include <cmath>
#include <cstring>

#include "Platform/RealtimeGIKit/KitMath.h"
#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

namespace Enlighten
{
using namespace kitmath;

namespace
{

// What lies at a texel's centre. A triangle of -1 marks a texel that no triangle covers; its
// position and normal then stay zero.
struct TexelSample
{
    int triangle = -1;
    V3 position{};
    V3 normal{};
};

V3 TriangleNormal(const PrecomputeTriangle& t)
{
    V3 a = Load(t.position[0]), b = Load(t.position[1]), c = Load(t.position[2]);
    // The winding a, b, c decides which side the normal points to.
    return Normalize(Cross(b - a, c - a));
}

float TriangleArea(const PrecomputeTriangle& t)
{
    V3 a = Load(t.position[0]), b = Load(t.position[1]), c = Load(t.position[2]);
    return 0.5f * Length(Cross(b - a, c - a));
}

float UvArea(const PrecomputeTriangle& t)
{
    float ux = t.uv[1][0] - t.uv[0][0], uy = t.uv[1][1] - t.uv[0][1];
    float vx = t.uv[2][0] - t.uv[0][0], vy = t.uv[2][1] - t.uv[0][1];
    // The absolute value makes mirrored UV layouts count the same as unmirrored ones.
    return 0.5f * std::fabs(ux * vy - uy * vx);
}

// Writes the weights of the three corners at (u, v) and returns whether the point lies in the
// triangle. The weights may be written even when the result is false.
bool Barycentric(const PrecomputeTriangle& t, float u, float v, float out[3])
{
    float x0 = t.uv[0][0], y0 = t.uv[0][1];
    float d = (t.uv[1][1] - t.uv[2][1]) * (x0 - t.uv[2][0]) + (t.uv[2][0] - t.uv[1][0]) * (y0 - t.uv[2][1]);
    // The divisor is twice the signed UV area, so a triangle collapsed in UV space covers nothing.
    if (std::fabs(d) < 1e-12f)
        return false;
    out[0] = ((t.uv[1][1] - t.uv[2][1]) * (u - t.uv[2][0]) + (t.uv[2][0] - t.uv[1][0]) * (v - t.uv[2][1])) / d;
    out[1] = ((t.uv[2][1] - t.uv[0][1]) * (u - t.uv[2][0]) + (t.uv[0][0] - t.uv[2][0]) * (v - t.uv[2][1])) / d;
    out[2] = 1.0f - out[0] - out[1];
    // The small tolerance keeps a texel centre lying on an edge shared by two triangles from being
    // missed by both through rounding.
    const float e = -1e-5f;
    return out[0] >= e && out[1] >= e && out[2] >= e;
}

// True when a triangle other than the end points' own blocks the segment.
bool Occluded(const std::vector<PrecomputeTriangle>& triangles, V3 from, V3 to)
{
    V3 dir = to - from;
    for (const PrecomputeTriangle& t : triangles)
    {
        V3 a = Load(t.position[0]), b = Load(t.position[1]), c = Load(t.position[2]);
        V3 e1 = b - a, e2 = c - a;
        V3 p = Cross(dir, e2);
        float det = Dot(e1, p);
        // The segment runs parallel to the triangle's plane, or the triangle has no area. The
        // absolute value lets triangles block from both sides.
        if (std::fabs(det) < 1e-12f)
            continue;
        float inv = 1.0f / det;
        V3 s = from - a;
        float u = Dot(s, p) * inv;
        if (u < 0 || u > 1)
            continue;
        V3 q = Cross(s, e1);
        float v = Dot(dir, q) * inv;
        if (v < 0 || u + v > 1)
            continue;
        float hit = Dot(e2, q) * inv;
        // The hit is a fraction of the segment, so the end points' own surfaces are excluded by
        // distance, not by identity: on a segment 10 units long, hits within 0.01 of either end
        // are ignored.
        if (hit > 1e-3f && hit < 1.0f - 1e-3f)
            return true;
    }
    return false;
}

DataBlock MakeBlock(uint16_t type, const void* bytes, size_t length)
{
    DataBlock block;
    block.type = type;
    block.solver = kSolverNative;
    block.length = uint32_t(length);
    block.data = Geo::AlignedAlloc(length);
    // An empty vector may hand over a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (length != 0)
        std::memcpy(block.data, bytes, length);
    return block;
}

template <class T> DataBlock MakeBlock(uint16_t type, const std::vector<T>& values)
{
    // Elements are copied as raw bytes, so T must be trivially copyable.
    return MakeBlock(type, values.data(), values.size() * sizeof(T));
}
} // namespace

void AddPrecomputeQuad(std::vector<PrecomputeTriangle>& out, const float o[3], const float eu[3], const float ev[3], const float uv[4],
                       const float albedo[3], uint64_t instanceHash)
{
    // The rectangle uv is u0, v0, u1, v1. Corners run round the quad: o, o + eu, o + eu + ev, o +
    // ev.
    float p[4][3], t[4][2] = {{uv[0], uv[1]}, {uv[2], uv[1]}, {uv[2], uv[3]}, {uv[0], uv[3]}};
    for (int i = 0; i < 3; ++i)
    {
        p[0][i] = o[i];
        p[1][i] = o[i] + eu[i];
        p[2][i] = o[i] + eu[i] + ev[i];
        p[3][i] = o[i] + ev[i];
    }
    // Both triangles share the diagonal from corner 0 to corner 2 and wind the same way, so both
    // normals point along eu x ev.
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& tri : tris)
    {
        PrecomputeTriangle triangle{};
        for (int k = 0; k < 3; ++k)
        {
            std::memcpy(triangle.position[k], p[tri[k]], sizeof(p[0]));
            std::memcpy(triangle.uv[k], t[tri[k]], sizeof(t[0]));
        }
        std::memcpy(triangle.albedo, albedo, sizeof(triangle.albedo));
        triangle.instanceHash = instanceHash;
        out.push_back(triangle);
    }
}

bool PrecomputeSystem(const Geo::GeoGuid& guid, const std::vector<PrecomputeTriangle>& triangles, const PrecomputeSettings& settings, PrecomputedSystem& out)
{
    out = PrecomputedSystem();
    const int w = settings.outputWidth, h = settings.outputHeight, step = settings.texelsPerPoint;
    // The limit of 4096 keeps texel coordinates within the 16 bits they are stored in and y * w +
    // x within an int.
    if (w <= 0 || h <= 0 || step <= 0 || w > 4096 || h > 4096 || triangles.empty())
        return false;

    std::vector<TexelSample> texels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Coverage is tested at texel centres: with a width of 4, texel 0 samples u = 0.125.
            float u = (x + 0.5f) / w, v = (y + 0.5f) / h, bary[3];
            for (size_t i = 0; i < triangles.size(); ++i)
            {
                const PrecomputeTriangle& t = triangles[i];
                if (!Barycentric(t, u, v, bary))
                    continue;
                TexelSample& s = texels[size_t(y) * w + x];
                s.triangle = int(i);
                s.position = Load(t.position[0]) * bary[0] + Load(t.position[1]) * bary[1] + Load(t.position[2]) * bary[2];
                s.normal = TriangleNormal(t);
                // Where triangles overlap in UV space, the first one in the list owns the texel.
                break;
            }
        }

    // One point per cell of step x step texels: the covered texel nearest the
    // cell's centre, carrying the cell's covered area.
    const int cw = (w + step - 1) / step, ch = (h + step - 1) / step;
    // The cell counts round up: 10 texels at step 4 give 3 cells, the last only 2 texels wide. An
    // entry of -1 means that the cell has no point.
    std::vector<int> cellPoint(size_t(cw) * ch, -1);
    std::vector<float> positions, normals, area, albedo, emission;
    std::vector<uint64_t> hashes;
    std::vector<uint16_t> albedoTexels;
    std::vector<uint32_t> pointTexels;
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx)
        {
            float centreX = cx * step + step * 0.5f, centreY = cy * step + step * 0.5f;
            int best = -1;
            float bestDistance = 0;
            float cellArea = 0;
            for (int y = cy * step; y < std::min(h, (cy + 1) * step); ++y)
                for (int x = cx * step; x < std::min(w, (cx + 1) * step); ++x)
                {
                    const TexelSample& s = texels[size_t(y) * w + x];
                    if (s.triangle < 0)
                        continue;
                    const PrecomputeTriangle& t = triangles[size_t(s.triangle)];
                    float uvArea = UvArea(t);
                    // World area per unit of UV area, times the UV area of one texel. A triangle
                    // of area 2 filling half the UV square of a 4 x 4 output adds 2 / 0.5 / 16 =
                    // 0.25 per texel.
                    if (uvArea > 0)
                        cellArea += TriangleArea(t) / uvArea / (float(w) * float(h));
                    float dx = x + 0.5f - centreX, dy = y + 0.5f - centreY, d = dx * dx + dy * dy;
                    // The strict comparison keeps the first texel on a tie. At step 4 the centre
                    // is 2.0, so texels 1 and 2 are equally near and texel 1 wins.
                    if (best < 0 || d < bestDistance)
                    {
                        best = y * w + x;
                        bestDistance = d;
                    }
                }
            if (best < 0)
                continue;
            const TexelSample& s = texels[size_t(best)];
            const PrecomputeTriangle& t = triangles[size_t(s.triangle)];
            // Taken before the arrays below grow, so it is the index of the point about to be
            // added. The arrays must be appended together, since that index addresses all of them.
            cellPoint[size_t(cy) * cw + cx] = int(hashes.size());
            positions.insert(positions.end(), {s.position.x, s.position.y, s.position.z});
            normals.insert(normals.end(), {s.normal.x, s.normal.y, s.normal.z});
            hashes.push_back(t.instanceHash);
            // Splits the linear index back into x and y: with w = 10, best = 23 gives (3, 2).
            albedoTexels.insert(albedoTexels.end(), {uint16_t(best % w), uint16_t(best / w)});
            pointTexels.push_back(uint32_t(best));
            area.push_back(cellArea);
            albedo.insert(albedo.end(), {t.albedo[0], t.albedo[1], t.albedo[2], 1.0f});
            // The fourth float holds the area, which the probe precompute and the emissive buffer
            // read back from this block.
            emission.insert(emission.end(), {t.emission[0], t.emission[1], t.emission[2], cellArea});
        }
    const uint32_t count = uint32_t(hashes.size());
    if (count == 0)
        return false;

    // Texel weights: bilinear over the neighbouring cells whose point faces
    // the same way as the texel.
    std::vector<TexelWeights> weights(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            TexelWeights& tw = weights[size_t(y) * w + x];
            // Uncovered texels and skipped neighbours stay at point 0 with weight 0, so they add
            // nothing.
            std::memset(&tw, 0, sizeof(tw));
            const TexelSample& s = texels[size_t(y) * w + x];
            if (s.triangle < 0)
                continue;
            // Measured in cells with whole numbers at cell centres. At step 4, x = 5 gives 5.5 / 4
            // - 0.5 = 0.875, so cell 1 gets 0.875 and cell 0 gets 0.125 along x.
            float fx = (x + 0.5f) / step - 0.5f, fy = (y + 0.5f) / step - 0.5f;
            // Floor is needed because the value goes negative near the first edge: x = 0 at step 4
            // gives -0.375, which must become -1, not 0.
            int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            float ax = fx - x0, ay = fy - y0, total = 0;
            for (int k = 0; k < 4; ++k)
            {
                // Bit 0 of k picks the right-hand column and bit 1 the next row; the weight below
                // uses the same bits.
                int cx = x0 + (k & 1), cy = y0 + (k >> 1);
                if (cx < 0 || cy < 0 || cx >= cw || cy >= ch)
                    continue;
                int p = cellPoint[size_t(cy) * cw + cx];
                // A dot product of 0.7 allows about 45 degrees between the normals, which keeps
                // light from blending across a sharp corner.
                if (p < 0 || Dot(Load(&normals[size_t(p) * 3]), s.normal) < 0.7f)
                    continue;
                float wk = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
                tw.point[k] = uint32_t(p);
                tw.weight[k] = wk;
                total += wk;
            }
            if (total <= 0)
            {
                // No neighbour qualified, so the texel takes the point of its own cell whatever
                // its normal. Being covered itself, it guarantees that this cell has a point.
                int own = cellPoint[size_t(y / step) * cw + x / step];
                if (own >= 0)
                {
                    tw.point[0] = uint32_t(own);
                    tw.weight[0] = 1.0f;
                }
                continue;
            }
            // Restores a sum of 1 after neighbours were skipped: remaining weights 0.6 and 0.2
            // become 0.75 and 0.25.
            for (float& wk : tw.weight)
                wk /= total;
        }

    // Visibility: form factors F_ij = cos_i cos_j A_j / (pi r^2 + A_j), occluded pairs dropped.
    std::vector<uint32_t> offsets{0}, indices;
    std::vector<float> factors;
    for (uint32_t i = 0; i < count; ++i)
    {
        V3 pi = Load(&positions[size_t(i) * 3]), ni = Load(&normals[size_t(i) * 3]);
        // Each pair is visited in both directions, because the factor depends on the area of the
        // target j.
        for (uint32_t j = 0; j < count; ++j)
        {
            if (i == j)
                continue;
            V3 pj = Load(&positions[size_t(j) * 3]), nj = Load(&normals[size_t(j) * 3]);
            V3 d = pj - pi;
            float r2 = Dot(d, d);
            if (r2 <= 0)
                continue;
            V3 dir = d * (1.0f / std::sqrt(r2));
            // The direction runs from i to j, so the cosine at j needs the minus sign. Both must
            // be positive: the points have to face each other.
            float ci = Dot(ni, dir), cj = -Dot(nj, dir);
            if (ci <= 1e-4f || cj <= 1e-4f)
                continue;
            // The area in the divisor keeps the factor below 1 as the distance shrinks. With both
            // cosines, the area and the distance at 1 it is 1 / (pi + 1), about 0.24.
            float f = ci * cj * area[j] / (kPi * r2 + area[j]);
            // The cheap size test comes first because Occluded walks the triangle list. Both ends
            // are lifted along their normals to clear their own surfaces.
            if (f < 1e-7f || Occluded(triangles, pi + ni * 1e-3f, pj + nj * 1e-3f))
                continue;
            indices.push_back(j);
            factors.push_back(f);
        }
        // Closes row i even when it is empty: its entries lie from offsets[i] up to offsets[i +
        // 1], giving count + 1 offsets.
        offsets.push_back(uint32_t(indices.size()));
    }
    // Packed without gaps as count, entry count, offsets, indices, factors. Two points that see
    // each other take 4 + 4 + 12 + 8 + 8 = 36 bytes.
    std::vector<uint8_t> vis;
    auto append = [&vis](const void* p, size_t n) { vis.insert(vis.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    uint32_t nnz = uint32_t(indices.size());
    append(&count, 4);
    append(&nnz, 4);
    append(offsets.data(), offsets.size() * 4);
    append(indices.data(), indices.size() * 4);
    append(factors.data(), factors.size() * 4);

    // The failing returns all come before this point, so a false result leaves out in its default
    // state.
    out.input = new InputWorkspace();
    out.input->guid = guid;
    out.input->blocks[0] = MakeBlock(0, &count, 4);
    out.input->blocks[1] = MakeBlock(1, positions);
    out.input->blocks[2] = MakeBlock(2, normals);
    out.input->blocks[3] = MakeBlock(3, hashes);
    out.input->blocks[4] = MakeBlock(4, albedoTexels);
    out.visibility = new PrecomputedVisibilityData();
    out.visibility->length = uint32_t(vis.size());
    out.visibility->data = Geo::AlignedAlloc(vis.size());
    std::memcpy(out.visibility->data, vis.data(), vis.size());
    out.albedo = new ClusterAlbedoWorkspaceMaterialData();
    out.albedo->guid = guid;
    // Both blocks store four floats per point, the 16-byte stride that the material buffer
    // functions check for.
    out.albedo->blocks[0] = MakeBlock(1, albedo);
    out.albedo->blocks[1] = MakeBlock(2, emission);
    out.core = new RadSystemCore();
    out.core->guid = guid;
    out.core->header[0] = uint32_t(w);
    out.core->header[1] = uint32_t(h);
    out.core->header[2] = count;
    out.core->blocks[0] = MakeBlock(0, weights);
    out.core->blocks[1] = MakeBlock(2, pointTexels);
    out.rgbx = new Geo::GeoRGBXTexture();
    out.rgbx->Init(w, h);
    uint8_t* px = out.rgbx->GetWritablePixels();
    for (size_t i = 0; i < texels.size(); ++i)
    {
        V3 n = texels[i].normal;
        // Maps -1..1 to 0..255: -1 gives 0, 0 gives 128 after rounding and 1 gives 255. Uncovered
        // texels come out mid-grey, and alpha 0 tells them apart.
        px[i * 4 + 0] = uint8_t(std::lround((n.x * 0.5f + 0.5f) * 255));
        px[i * 4 + 1] = uint8_t(std::lround((n.y * 0.5f + 0.5f) * 255));
        px[i * 4 + 2] = uint8_t(std::lround((n.z * 0.5f + 0.5f) * 255));
        px[i * 4 + 3] = texels[i].triangle >= 0 ? 255 : 0;
    }
    return true;
}

// For each probe, lists the system's points it can see with direction and solid angle, and tests
// six axes for open sky. The caller receives a newly allocated core, or null on unusable input.
RadProbeSetCore* PrecomputeProbeSet(const Geo::GeoGuid& guid, const std::vector<float>& probePositions4, const PrecomputedSystem& system,
                                    const std::vector<PrecomputeTriangle>& triangles)
{
    // Positions come in groups of four floats, of which the first three are read.
    if (system.input == nullptr || system.albedo == nullptr || probePositions4.size() % 4 != 0)
        return nullptr;
    const uint32_t probes = uint32_t(probePositions4.size() / 4);
    const uint32_t points = system.input->PointCount();
    const float* positions = system.input->Positions();
    const float* normals = system.input->Normals();
    const float* emission = system.albedo->blocks[1].As<float>(); // w: the point's area
    static const V3 kAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

    std::vector<uint32_t> header{probes}, offsets{0}, indices;
    std::vector<float> directions, sky;
    for (uint32_t p = 0; p < probes; ++p)
    {
        V3 at = Load(&probePositions4[size_t(p) * 4]);
        for (uint32_t j = 0; j < points; ++j)
        {
            V3 pj = Load(positions + size_t(j) * 3), nj = Load(normals + size_t(j) * 3);
            V3 d = pj - at;
            float r2 = Dot(d, d);
            // A point practically at the probe has no usable direction, and the division below
            // would blow up.
            if (r2 <= 1e-8f)
                continue;
            V3 dir = d * (1.0f / std::sqrt(r2));
            // A probe has no normal, so only the point's own facing counts; points turned away
            // from the probe are skipped.
            float cj = -Dot(nj, dir);
            if (cj <= 1e-4f || Occluded(triangles, at, pj + nj * 1e-3f))
                continue;
            // Area 1 seen head-on from distance 2 gives 0.25. From distance 0.1 the formula would
            // give 100, so it is capped at a hemisphere, 2 pi.
            float solidAngle = std::min(2 * kPi, cj * emission[size_t(j) * 4 + 3] / r2);
            indices.push_back(j);
            directions.insert(directions.end(), {dir.x, dir.y, dir.z, solidAngle});
        }
        offsets.push_back(uint32_t(indices.size()));
        // One value per axis in the order of kAxes: 1 when nothing blocks the 1000-unit segment,
        // otherwise 0.
        for (const V3& axis : kAxes)
            sky.push_back(Occluded(triangles, at, at + axis * 1000.0f) ? 0.0f : 1.0f);
        // Two zeros fill each probe's record up to eight floats, so probe p starts at p * 8.
        sky.insert(sky.end(), {0.0f, 0.0f});
    }
    RadProbeSetCore* core = new RadProbeSetCore();
    core->guid = guid;
    core->header[0] = probes;
    // Ties the probe set to the input workspace whose point numbering the indices use.
    std::memcpy(&core->header[1], static_cast<const void*>(&system.input->guid), 16);
    core->blocks[0] = MakeBlock(0, header);
    core->blocks[1] = MakeBlock(2, offsets);
    core->blocks[2] = MakeBlock(3, indices);
    core->blocks[3] = MakeBlock(4, directions);
    core->blocks[4] = MakeBlock(5, sky);
    return core;
}
} // namespace Enlighten
