/*
 * Stores baked light probes, checks their tetrahedral mesh and turns a position into blended
 * spherical harmonics. Data enters through SetData or a reading Transfer, and both end in
 * CheckData, which decides whether lookups may use the mesh. GetInterpolatedLightProbe then has
 * FindTetrahedron walk from the caller's cell towards the position and sums the corner probes by
 * weight, baked values first and realtime values on top. The probe-set lookup stands apart:
 * FindProbeSetOffset sees only what the last RebuildProbeSetLookup sorted.
 */
#include "Runtime/Camera/LightProbes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Settings/SettingsTransfers.h"
#include "Runtime/Utilities/CommonStrings.h"

namespace
{
// The probe-set map's stored form: a count and (first, second) pairs.
struct ProbeSetMapField
{
    dynamic_array<std::pair<Hash128, int32_t>, kMemRenderer>* entries;
    static const char* GetTypeString() { return CommonString::Map; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(*entries);
    }
};

// 27 floats named "sh[ 0]".."sh[26]".
struct CoefficientsField
{
    // Held by value, while the neighbouring field structs hold pointers, so a read fills this copy
    // and LightProbes::Transfer has to copy it back.
    SphericalHarmonicsL2 sh;
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[27] = {
            "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
            "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]",
        };
        for (int i = 0; i < 27; ++i)
            transfer.Transfer(sh.sh[i], kNames[i]);
    }
};

// "e00".."e23", row by row; held column by column.
struct Matrix3x4Field
{
    Tetrahedron* cell;
    static const char* GetTypeString() { return "Matrix3x4f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[3][4] = {
            {"e00", "e01", "e02", "e03"}, {"e10", "e11", "e12", "e13"}, {"e20", "e21", "e22", "e23"}};
        for (int row = 0; row < 3; ++row)
        {
            // The names run by row but the storage runs by column, so e01 is matrix[3] and e12 is
            // matrix[7].
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(cell->matrix[column * 3 + row], kNames[row][column]);
        }
    }
};

struct TetrahedralizationField
{
    LightProbeData* data;
    static const char* GetTypeString() { return "ProbeSetTetrahedralization"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(data->m_Tetrahedra, "m_Tetrahedra");
        transfer.Transfer(data->m_HullRays, "m_HullRays");
    }
};

struct LightProbeDataField
{
    LightProbeData* data;
    static const char* GetTypeString() { return "LightProbeData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The wrappers point into data, so a read fills the arrays in place and nothing needs
        // copying back.
        TetrahedralizationField tetrahedralization = {data};
        transfer.Transfer(tetrahedralization, "m_Tetrahedralization");
        transfer.Transfer(data->m_ProbeSets, "m_ProbeSets");
        transfer.Transfer(data->m_Positions, "m_Positions");
        ProbeSetMapField map = {&data->m_NonTetrahedralizedProbeSetIndexMap};
        transfer.Transfer(map, "m_NonTetrahedralizedProbeSetIndexMap");
    }
};

// Twice the signed area of the triangle (a, b, c), positive when the corners run
// counter-clockwise: (0,0), (1,0), (0,1) gives 1. The sign is what lets barycentric weights go
// negative outside a triangle.
float SignedArea2D(float ax, float ay, float bx, float by, float cx, float cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// The real root of t^3 + a t^2 + b t + c, in double precision.
float SolveCubic(float a, float b, float c)
{
    // Substituting t = x - A removes the squared term and leaves x^3 + 3 B x + 2 D = 0, which is
    // why the returns subtract A again.
    const double A = double(a) / 3.0;
    const double B = double(b) / 3.0 - A * A;
    const double D = A * A * A - A * double(b) / 2.0 + double(c) / 2.0;
    const double delta = B * B * B + D * D;
    if (delta >= 0.0)
    {
        const double u = std::sqrt(delta) - D;
        const double w = u > 0.0 ? std::cbrt(u) : -std::cbrt(-u);
        // u = 0 only when B = 0: the triple root -A (B / w would not be finite).
        if (w == 0.0)
            return float(-A);
        // For t^3 - 8 = 0, A and B are 0 and D is -4, so delta is 16, u is 8, w is 2 and the root
        // is 2.
        return float(w - A - B / w);
    }
    // A negative delta implies a negative B, so R is real and above zero and there are three real
    // roots; the cosine of theta / 3 selects the largest. For t^3 - t = 0, B is -1/3, D is 0 and
    // theta is 90 degrees, which gives 1 out of -1, 0 and 1.
    const double R = std::sqrt(-B * B * B);
    // In exact arithmetic D / R stays within -1 and 1 here; the clamp stops rounding from pushing
    // acos out of its domain, where it returns NaN.
    const double theta = std::acos(std::clamp(-D / R, -1.0, 1.0));
    const double r = std::cbrt(R);
    return float((r - B / r) * std::cos(theta / 3.0) - A);
}

// Takes the root with the positive square root, the larger one when a is above zero: a = 1, b =
// -3, c = 2 gives 2.
float SolveQuadratic(float a, float b, float c)
{
    // A tiny a would make 0.5 / a explode, so the equation is solved as linear. Without a usable
    // b, or without a real root, the result is 0, which leaves the hull triangle where it is.
    if (std::fabs(a) < 1e-5f)
        return std::fabs(b) > 1e-5f ? -c / b : 0.0f;
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f)
        return 0.0f;
    return (0.5f / a) * (std::sqrt(discriminant) - b);
}
}

template<class TransferFunction>
void Tetrahedron::Transfer(TransferFunction& transfer)
{
    static const char* const kIndices[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
    static const char* const kNeighbors[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]", "neighbors[3]"};
    for (int i = 0; i < 4; ++i)
        transfer.Transfer(indices[i], kIndices[i]);
    for (int i = 0; i < 4; ++i)
        transfer.Transfer(neighbors[i], kNeighbors[i]);
    Matrix3x4Field field = {this};
    transfer.Transfer(field, "matrix");
}

template<class TransferFunction>
void ProbeSetIndex::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Hash);
    TRANSFER(m_Offset);
    TRANSFER(m_Size);
}

// Each weight is the area p forms with the other two corners over the whole area, measured in one
// projected plane. For q0 (0,0,0), q1 (1,0,0), q2 (0,1,0) and p (0.25,0.25,0) the weights are 0.5,
// 0.25 and 0.25.
void GetBarycentricInTriangle(const Vector3f& p, const Vector3f& q0, const Vector3f& q1, const Vector3f& q2,
                              float weights[3])
{
    const Vector3f n = Cross(q1 - q0, q2 - q0);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Project onto the plane that drops the dominant axis.
    int u = 1, v = 2;
    // The component of n along the dropped axis is already twice the projected area. Dropping y
    // leaves the axes (x, z), which reverses the orientation, hence the minus sign there.
    float denominator = n.x;
    if (!(ax >= ay && ax >= az))
    {
        if (ay >= ax && ay >= az)
        {
            u = 0;
            v = 2;
            denominator = -n.y;
        }
        else
        {
            u = 0;
            v = 1;
            denominator = n.z;
        }
    }
    const float w0 = SignedArea2D(p[u], p[v], q1[u], q1[v], q2[u], q2[v]) / denominator;
    const float w1 = SignedArea2D(p[u], p[v], q2[u], q2[v], q0[u], q0[v]) / denominator;
    weights[0] = w0;
    weights[1] = w1;
    weights[2] = 1.0f - w0 - w1;
}

// Weighs the position in the current cell and, while a weight is negative, steps through the face
// opposite the smallest one. Callers rule out an empty mesh first, because then the weights and t
// are never written.
void LightProbeData::FindTetrahedron(const Vector3f& position, int& cell, float weights[4], float& t, int& steps) const
{
    const int n = int(m_Tetrahedra.size());
    // A stale or unset hint, such as the -1 of an earlier miss, starts the walk at cell 0.
    if (cell < 0 || cell >= n)
        cell = 0;
    steps = 0;
    if (n < 1)
        return;
    for (;;)
    {
        const Tetrahedron& c = m_Tetrahedra[size_t(cell)];
        if (c.indices[3] >= 0)
        {
            // An inner cell uses only the first three matrix columns, relative to corner 3. At
            // that corner d is zero and the weights come out as 0, 0, 0, 1.
            const Vector3f d = position - m_Positions[size_t(c.indices[3])];
            for (int k = 0; k < 3; ++k)
                weights[k] = c.Get(k, 0) * d.x + c.Get(k, 1) * d.y + c.Get(k, 2) * d.z;
            weights[3] = 1.0f - weights[0] - weights[1] - weights[2];
        }
        else
        {
            const Vector3f& p0 = m_Positions[size_t(c.indices[0])];
            const Vector3f& p1 = m_Positions[size_t(c.indices[1])];
            const Vector3f& p2 = m_Positions[size_t(c.indices[2])];
            // The sign tells on which side of the hull triangle the position lies. A negative
            // value means the mesh side: the artificial weight -1 then makes corner 3 the
            // smallest, so the walk goes to neighbors[3].
            const float s = Dot(position - p0, Cross(p2 - p0, p1 - p0));
            t = s;
            if (s < 0.0f)
            {
                weights[0] = weights[1] = weights[2] = 0.0f;
                weights[3] = -1.0f;
            }
            else
            {
                // The matrix rows applied to (position, 1) are the coefficients of a polynomial in
                // t. Its root says how far the three corners slide along their hull rays until
                // their triangle reaches the position.
                float coefficients[3];
                for (int r = 0; r < 3; ++r)
                    coefficients[r] = c.Get(r, 0) * position.x + c.Get(r, 1) * position.y + c.Get(r, 2) * position.z + c.Get(r, 3);
                t = c.indices[3] == -1 ? SolveCubic(coefficients[0], coefficients[1], coefficients[2])
                                       : SolveQuadratic(coefficients[0], coefficients[1], coefficients[2]);
                const Vector3f q0 = p0 + m_HullRays[size_t(c.indices[0])] * t;
                const Vector3f q1 = p1 + m_HullRays[size_t(c.indices[1])] * t;
                const Vector3f q2 = p2 + m_HullRays[size_t(c.indices[2])] * t;
                GetBarycentricInTriangle(position, q0, q1, q2, weights);
                // Zero is never below a negative weight, so from here the walk either ends or
                // crosses a side of the open cell, not its hull face.
                weights[3] = 0.0f;
            }
        }
        if (weights[0] >= 0.0f && weights[1] >= 0.0f && weights[2] >= 0.0f && weights[3] >= 0.0f)
            return;
        // The comparisons are strict, so a tie goes to the later corner: 0.5, -0.2, 0.9, -0.2
        // picks corner 3.
        int corner;
        if (weights[0] < weights[1] && weights[0] < weights[2] && weights[0] < weights[3])
            corner = 0;
        else if (weights[1] < weights[2] && weights[1] < weights[3])
            corner = 1;
        else if (weights[2] < weights[3])
            corner = 2;
        else
            corner = 3;
        cell = c.neighbors[corner];
        if (cell < 0)
        {
            cell = -1;
            return;
        }
        // Validate checks the range of neighbour links but not whether they form a loop, so the
        // step count is what guarantees that the walk ends.
        ++steps;
        if (steps >= n)
            return;
    }
}

core_string LightProbeData::Validate() const
{
    const int probes = int(m_Positions.size());
    const int cells = int(m_Tetrahedra.size());
    char buffer[160];
    for (int i = 0; i < cells; ++i)
    {
        const Tetrahedron& c = m_Tetrahedra[size_t(i)];
        const bool outer = c.indices[3] < 0;
        for (int k = 0; k < (outer ? 3 : 4); ++k)
        {
            const int32_t index = c.indices[k];
            // Hull rays are indexed by probe, like positions, so an outer cell's corner must fit
            // both arrays. With 10 probes and 8 rays, corner 9 passes in an inner cell and fails
            // in an outer one.
            const bool bad = index < 0 || index >= probes || (outer && size_t(index) >= m_HullRays.size());
            if (bad)
            {
                std::snprintf(buffer, sizeof(buffer), "cell %d has corner %d = %d", i, k, int(index));
                return core_string(buffer);
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            // -1 is legal: the walk reads it as the end of the mesh.
            if (c.neighbors[k] < -1 || c.neighbors[k] >= cells)
            {
                std::snprintf(buffer, sizeof(buffer), "cell %d has neighbour %d = %d", i, k, int(c.neighbors[k]));
                return core_string(buffer);
            }
        }
    }
    return core_string();
}

// --- The asset.

void LightProbes::CheckData()
{
    // Refused data stays stored and GetData still returns it; only m_Valid changes, and
    // GetInterpolatedLightProbe tests that before it touches a cell.
    const core_string problem = m_Data.Validate();
    m_Valid = problem.empty();
    if (!m_Valid)
        ErrorStringObjectFormat(GetInstanceID(), "Light probes '%s' are damaged (%s); they give no lighting.", GetName(),
                                problem.c_str());
}

// Does not refresh the sorted probe-set lookup; call RebuildProbeSetLookup once the new sets are
// in.
bool LightProbes::SetData(const LightProbeData& data, const dynamic_array<SphericalHarmonicsL2, kMemRenderer>& coefficients)
{
    m_Data = data;
    m_BakedCoefficients = coefficients;
    CheckData();
    return m_Valid;
}

bool LightProbes::GetProbeCoefficients(int index, SphericalHarmonicsL2& out, float realtimeScale) const
{
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // rejects both ends. An index without baked values starts from zero and can still receive
    // realtime light.
    const uint32_t i = uint32_t(index);
    if (i < m_BakedCoefficients.size())
        out = m_BakedCoefficients[i];
    else
        out.SetZero();
    if (m_HasRealtime && i < uint32_t(m_Realtime.count))
    {
        // Red, green and blue rows of (constant, x, y, z) terms.
        const float* v = m_Realtime.values + size_t(i) * 12;
        const Vector4f probe[3] = {Vector4f(v[0], v[1], v[2], v[3]), Vector4f(v[4], v[5], v[6], v[7]),
                                   Vector4f(v[8], v[9], v[10], v[11])};
        out.AddWeightedL1(probe, realtimeScale);
    }
    return true;
}

void LightProbes::GetInterpolatedLightProbe(const Vector3f& position, int& cell, float weights[4], float& t,
                                            SphericalHarmonicsL2& out, float realtimeScale) const
{
    // Cleared before the first exit, so a refused mesh or a walk that leaves it yields black
    // instead of the caller's old values.
    out.SetZero();
    if (!m_Valid || m_Data.m_Tetrahedra.empty() || m_Data.m_Positions.empty())
    {
        cell = -1;
        weights[0] = weights[1] = weights[2] = weights[3] = 0.0f;
        return;
    }
    int steps = 0;
    m_Data.FindTetrahedron(position, cell, weights, t, steps);
    if (cell < 0 || cell >= int(m_Data.m_Tetrahedra.size()))
        return;
    const Tetrahedron& c = m_Data.m_Tetrahedra[size_t(cell)];
    // The fourth index of an outer cell is a negative tag, not a probe, so it must not be blended.
    const int corners = c.indices[3] < 0 ? 3 : 4;
    for (int k = 0; k < corners; ++k)
    {
        SphericalHarmonicsL2 probe;
        GetProbeCoefficients(c.indices[k], probe, realtimeScale);
        out.AddWeighted(probe, weights[k]);
    }
}

// Has to run again after m_ProbeSets changes. The binary search in FindProbeSetOffset depends on
// this order by hash.
void LightProbes::RebuildProbeSetLookup()
{
    m_ProbeSetLookup.clear();
    for (const ProbeSetIndex& set : m_Data.m_ProbeSets)
        m_ProbeSetLookup.push_back({set.m_Hash, set});
    std::sort(m_ProbeSetLookup.begin(), m_ProbeSetLookup.end(),
              [](const LookupEntry& a, const LookupEntry& b) { return a.key < b.key; });
}

int LightProbes::FindProbeSetOffset(const Hash128& hash) const
{
    auto found = std::lower_bound(m_ProbeSetLookup.begin(), m_ProbeSetLookup.end(), hash,
                                  [](const LookupEntry& entry, const Hash128& key) { return entry.key < key; });
    return found != m_ProbeSetLookup.end() && found->key == hash ? found->value.m_Offset : -1;
}

void LightProbes::SetRealtimeProbeData(const RealtimeProbeData* data)
{
    if (data == nullptr)
    {
        m_HasRealtime = false;
        m_Realtime = RealtimeProbeData{};
        return;
    }
    // Data of another size is ignored and whatever was attached before stays.
    if (data->count != m_Data.GetNumProbes())
        return;
    // Copies the pointer, not the floats: the owner must keep them alive until it detaches with
    // null.
    m_Realtime = *data;
    m_HasRealtime = true;
}

template<class TransferFunction>
void LightProbes::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The fields below hold no object references, so a pass that only remaps references can stop
    // here.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    LightProbeDataField data = {&m_Data};
    transfer.Transfer(data, "m_Data");
    dynamic_array<CoefficientsField, kMemTempAlloc> coefficients;
    for (const SphericalHarmonicsL2& sh : m_BakedCoefficients)
        coefficients.push_back(CoefficientsField{sh});
    transfer.Transfer(coefficients, "m_BakedCoefficients");
    if constexpr (TransferFunction::IsReading())
    {
        m_BakedCoefficients.clear();
        for (const CoefficientsField& field : coefficients)
            m_BakedCoefficients.push_back(field.sh);
        // Loaded indices are not used for a walk until this check has passed them.
        CheckData();
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(LightProbes)
