#pragma once
// LightProbes (class 258): baked probe positions with their spherical
// harmonics and a tetrahedral mesh over them (open outer cells beyond the
// hull). A lookup walks from the caller's last cell to the cell holding a
// position and blends its corners. Cell data is checked when it is loaded
// or set: a mesh whose corner, neighbour or hull-ray indices point outside
// its arrays is refused (an error) and gives no probe lighting.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Utilities/Hash128.h"

struct Tetrahedron
{
    int32_t indices[4] = {0, 0, 0, 0};   // indices[3] < 0: an outer cell (-1 cubic, other quadratic)
    int32_t neighbors[4] = {-1, -1, -1, -1};
    float matrix[12] = {};                 // 3 rows x 4 columns, column by column
    float Get(int row, int column) const { return matrix[column * 3 + row]; }
    void Set(int row, int column, float value) { matrix[column * 3 + row] = value; }
    DECLARE_SERIALIZE(Tetrahedron)
};

struct ProbeSetIndex
{
    Hash128 m_Hash;
    int32_t m_Offset = 0;
    int32_t m_Size = 0;
    DECLARE_SERIALIZE(ProbeSetIndex)
};

struct LightProbeData
{
    dynamic_array<Tetrahedron, kMemRenderer> m_Tetrahedra;
    dynamic_array<Vector3f, kMemRenderer> m_HullRays;
    dynamic_array<ProbeSetIndex, kMemRenderer> m_ProbeSets;
    dynamic_array<Vector3f, kMemRenderer> m_Positions;
    dynamic_array<std::pair<Hash128, int32_t>, kMemRenderer> m_NonTetrahedralizedProbeSetIndexMap;

    int GetNumProbes() const { return int(m_Positions.size()); }
    // The walk from cell (in/out); weights of the cell's corners, t the
    // outward parameter of an outer cell.
    void FindTetrahedron(const Vector3f& position, int& cell, float weights[4], float& t, int& steps) const;
    // Empty when every index lies inside its array; else what is wrong.
    core_string Validate() const;
};

// Per-probe realtime values (12 floats each) the realtime-GI runtime owns.
struct RealtimeProbeData
{
    const float* values = nullptr;
    int count = 0;
};

class LightProbes : public NamedObject
{
    VELMO_OBJECT_CLASS(LightProbes, NamedObject, kClassLightProbes, false);

    explicit LightProbes(MemoryLabel label) : NamedObject(label) {}

    // Takes the data after checking it; refused data leaves no cells.
    bool SetData(const LightProbeData& data, const dynamic_array<SphericalHarmonicsL2, kMemRenderer>& coefficients);
    const LightProbeData& GetData() const { return m_Data; }
    bool IsValid() const { return m_Valid; }

    void GetInterpolatedLightProbe(const Vector3f& position, int& cell, float weights[4], float& t,
                                   SphericalHarmonicsL2& out, float realtimeScale) const;
    bool GetProbeCoefficients(int index, SphericalHarmonicsL2& out, float realtimeScale) const;

    void RebuildProbeSetLookup();
    int FindProbeSetOffset(const Hash128& hash) const;
    // Stored only when its count equals the number of probes; null detaches.
    void SetRealtimeProbeData(const RealtimeProbeData* data);

private:
    void CheckData();

    LightProbeData m_Data;
    dynamic_array<SphericalHarmonicsL2, kMemRenderer> m_BakedCoefficients;
    struct LookupEntry
    {
        Hash128 key;
        ProbeSetIndex value;
    };
    dynamic_array<LookupEntry, kMemRenderer> m_ProbeSetLookup;
    RealtimeProbeData m_Realtime;
    bool m_HasRealtime = false;
    bool m_Valid = true;
};

// Barycentric weights of p in the triangle (q0, q1, q2), unclamped.
void GetBarycentricInTriangle(const Vector3f& p, const Vector3f& q0, const Vector3f& q1, const Vector3f& q2,
                              float weights[3]);
