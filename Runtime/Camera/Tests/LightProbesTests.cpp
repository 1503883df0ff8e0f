// Light probes: the cell walk, outer cells, realtime data and damaged data.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"

namespace
{
// The operand order matters: swapping a and b flips the sign, and both the winding test and the
// polynomial rows of the outer cells depend on that sign.
Vector3f Cross3(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Test generator: one inner cell over four probes and one outer cell per
// hull face, whose polynomial coefficients come from the hull rays (the
// rays point away from the centroid).
LightProbeData MakeSingleCellMesh()
{
    LightProbeData data;
    // Probe 0 sits at the origin and probes 1 to 3 on the unit axes, so inside the mesh the
    // weights of corners 1, 2 and 3 are simply x, y and z, and corner 0 gets 1 - x - y - z. The
    // expected weights in the tests follow from this.
    data.m_Positions = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    const Vector3f centroid(0.25f, 0.25f, 0.25f);
    for (const Vector3f& p : data.m_Positions)
        data.m_HullRays.push_back(NormalizeSafe(p - centroid));

    // Inner cell: the inverse of the columns (P0 - P3, P1 - P3, P2 - P3).
    Tetrahedron inner;
    for (int k = 0; k < 4; ++k)
        inner.indices[k] = k;
    const Vector3f& p3 = data.m_Positions[3];
    const Vector3f c0 = data.m_Positions[0] - p3, c1 = data.m_Positions[1] - p3, c2 = data.m_Positions[2] - p3;
    // Each cross product is perpendicular to two of the columns, which makes these the rows of the
    // inverse once divided by the determinant. Here c1 x c2 is (1, 1, 1) and the determinant is
    // -1, so row 0 is (-1, -1, -1). For (0.1, 0.2, 0.3) the offset from P3 is (0.1, 0.2, -0.7),
    // which gives corner 0 the weight 0.4.
    const Vector3f r0 = Cross3(c1, c2), r1 = Cross3(c2, c0), r2 = Cross3(c0, c1);
    const float determinant = Dot(c0, r0);
    const Vector3f rows[3] = {r0 / determinant, r1 / determinant, r2 / determinant};
    for (int r = 0; r < 3; ++r)
    {
        inner.Set(r, 0, rows[r].x);
        inner.Set(r, 1, rows[r].y);
        inner.Set(r, 2, rows[r].z);
    }
    // The inner cell has to go in first: the loop below writes its neighbours through index 0 and
    // points face 3 of the outer cells at cell 0.
    data.m_Tetrahedra.push_back(inner);

    // Outer cells: face opposite corner k, wound so that (P2 - P0) x (P1 - P0) points outwards.
    for (int k = 0; k < 4; ++k)
    {
        int corners[3], n = 0;
        for (int j = 0; j < 4; ++j)
            if (j != k)
                corners[n++] = j;
        const Vector3f& a = data.m_Positions[size_t(corners[0])];
        const Vector3f& b = data.m_Positions[size_t(corners[1])];
        const Vector3f& c = data.m_Positions[size_t(corners[2])];
        // A negative product means the normal points towards corner k. For k = 0 the face 1, 2, 3
        // gives the normal (-1, -1, -1) against the offset (1, 0, 0), so the order becomes 1, 3,
        // 2. The references a, b and c keep the old order, which is why the corners are looked up
        // again below.
        if (Dot(Cross3(c - a, b - a), a - data.m_Positions[size_t(k)]) < 0.0f)
            std::swap(corners[1], corners[2]);
        const Vector3f P0 = data.m_Positions[size_t(corners[0])];
        const Vector3f E1 = data.m_Positions[size_t(corners[1])] - P0, E2 = data.m_Positions[size_t(corners[2])] - P0;
        const Vector3f R0 = data.m_HullRays[size_t(corners[0])];
        const Vector3f D1 = data.m_HullRays[size_t(corners[1])] - R0, D2 = data.m_HullRays[size_t(corners[2])] - R0;
        // With the corners moved to P + t R, the edges become E1 + t D1 and E2 + t D2, and their
        // cross product is the face normal N0 + t N1 + t^2 N2.
        const Vector3f N0 = Cross3(E2, E1), N1 = Cross3(E2, D1) + Cross3(D2, E1), N2 = Cross3(D2, D1);
        // A position lies on the moved face when normal(t) . (position - P0 - t R0) = 0. The
        // factor of t^3 in that equation is c3; dividing by it leaves a leading 1, so a, b and c
        // are enough to store. It is not zero here because the three rays of a face are linearly
        // independent.
        const float c3 = -Dot(R0, N2);
        // Rows (a, b, c) of t^3 + a t^2 + b t + c.
        const Vector3f normals[3] = {N2, N1, N0};
        const float constants[3] = {-Dot(P0, N2) - Dot(R0, N1), -Dot(P0, N1) - Dot(R0, N0), -Dot(P0, N0)};
        Tetrahedron outer;
        for (int j = 0; j < 3; ++j)
            outer.indices[j] = corners[j];
        // An outer cell has three real corners; -1 in the fourth slot sets it apart from the inner
        // cell.
        outer.indices[3] = -1;
        for (int r = 0; r < 3; ++r)
        {
            // Multiplying the matrix by (x, y, z, 1) gives a, b and c for that position, so column
            // 3 carries the constants. The inner cell does not set that column, since its weights
            // are taken from the offset to P3.
            outer.Set(r, 0, normals[r].x / c3);
            outer.Set(r, 1, normals[r].y / c3);
            outer.Set(r, 2, normals[r].z / c3);
            outer.Set(r, 3, constants[r] / c3);
        }
        outer.neighbors[3] = 0;
        // The size is read before the push, so it is the index the outer cell is about to get: the
        // cell opposite corner k is cell k + 1.
        data.m_Tetrahedra[0].neighbors[k] = int32_t(data.m_Tetrahedra.size());
        data.m_Tetrahedra.push_back(outer);
    }
    // Outer neighbours across the edge opposite each corner.
    for (size_t i = 1; i < data.m_Tetrahedra.size(); ++i)
    {
        Tetrahedron& cell = data.m_Tetrahedra[i];
        for (int k = 0; k < 3; ++k)
        {
            const int e0 = cell.indices[(k + 1) % 3], e1 = cell.indices[(k + 2) % 3];
            for (size_t j = 1; j < data.m_Tetrahedra.size(); ++j)
            {
                const Tetrahedron& other = data.m_Tetrahedra[j];
                // An edge belongs to two faces of the tetrahedron, so exactly one other outer cell
                // holds both e0 and e1. The cell itself also counts two, hence the test j != i.
                // Cell 1 has corners 1, 3, 2; for k = 0 the edge is 3-2, found again in cell 2.
                int shared = 0;
                for (int m = 0; m < 3; ++m)
                    shared += other.indices[m] == e0 || other.indices[m] == e1;
                if (j != i && shared == 2)
                    cell.neighbors[k] = int32_t(j);
            }
        }
    }
    return data;
}

dynamic_array<SphericalHarmonicsL2, kMemRenderer> MakeCoefficients(int count)
{
    dynamic_array<SphericalHarmonicsL2, kMemRenderer> coefficients;
    coefficients.resize(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        coefficients[size_t(i)].SetZero();
        // Term 0 is the probe index plus one and the other terms stay zero, so a blended value
        // shows which corners went in and how strongly.
        coefficients[size_t(i)].sh[0] = float(i + 1);
    }
    return coefficients;
}

class LightProbesTest : public CameraTest
{
protected:
    LightProbes* MakeProbes(const LightProbeData& data)
    {
        LightProbes* probes = static_cast<LightProbes*>(ProduceObject(kClassLightProbes, 0, kMemBaseObject, kCreateObjectDefault));
        // SetData is where the indices are checked, so a test that counts the log message must
        // start its capture before calling MakeProbes.
        probes->SetData(data, MakeCoefficients(data.GetNumProbes()));
        return probes;
    }
};

TEST_F(LightProbesTest, InsideTheMeshTheCornersBlend)
{
    LightProbes* probes = MakeProbes(MakeSingleCellMesh());
    int cell = -1;
    float weights[4], t = 0.0f;
    SphericalHarmonicsL2 sh;
    // The start cell is -1, so the walk has no earlier cell to go by and must still end in cell 0.
    probes->GetInterpolatedLightProbe(Vector3f(0.1f, 0.2f, 0.3f), cell, weights, t, sh, 1.0f);
    EXPECT_EQ(cell, 0);
    EXPECT_NEAR(weights[1], 0.1f, 1e-5f);
    EXPECT_NEAR(weights[2], 0.2f, 1e-5f);
    EXPECT_NEAR(weights[3], 0.3f, 1e-5f);
    // Corner 0 takes the remaining 0.4, and the sum is 0.4 + 0.2 + 0.6 + 1.2 = 2.4.
    EXPECT_NEAR(sh.sh[0], 0.4f * 1 + 0.1f * 2 + 0.2f * 3 + 0.3f * 4, 1e-4f);
}

TEST_F(LightProbesTest, OutsideTheHullTheMovedFaceGivesWeightsSummingToOne)
{
    LightProbes* probes = MakeProbes(MakeSingleCellMesh());
    // The points lie past three different faces: the slanted one opposite corner 0, the one at x =
    // 0 and the one at z = 0. Each has a negative weight in the start cell 0, such as 1 - 1.8 =
    // -0.8 for corner 0 at the first point, and that drives the walk outwards.
    for (const Vector3f& position : {Vector3f(0.6f, 0.6f, 0.6f), Vector3f(-0.5f, 0.2f, 0.2f), Vector3f(0.3f, 0.3f, -2.0f)})
    {
        int cell = 0;
        float weights[4], t = 0.0f;
        SphericalHarmonicsL2 sh;
        probes->GetInterpolatedLightProbe(position, cell, weights, t, sh, 1.0f);
        ASSERT_GE(cell, 1) << position.x;
        EXPECT_EQ(weights[3], 0.0f);
        EXPECT_NEAR(weights[0] + weights[1] + weights[2], 1.0f, 1e-4f);
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(weights[k], -1e-4f) << k;
        // t tells how far the face moved along the hull rays: positive outside the hull, negative
        // for a point inside, as the next test expects.
        EXPECT_GT(t, 0.0f);
    }
}

TEST_F(LightProbesTest, AnOuterStartForAnInsidePointStepsToTheInnerCell)
{
    const LightProbeData data = MakeSingleCellMesh();
    const int outerCell = 2;
    // The first evaluation is (0, 0, 0, -1): a single step across face 3.
    int cell = outerCell, steps = 0;
    float weights[4], t = 0.0f;
    data.FindTetrahedron(Vector3f(0.25f, 0.25f, 0.25f), cell, weights, t, steps);
    EXPECT_EQ(cell, data.m_Tetrahedra[size_t(outerCell)].neighbors[3]);
    EXPECT_EQ(steps, 1);
    EXPECT_LT(t, 0.0f);
    // A hint past the last cell starts at cell 0.
    cell = 99;
    data.FindTetrahedron(Vector3f(0.25f, 0.25f, 0.25f), cell, weights, t, steps);
    EXPECT_EQ(cell, 0);
    // steps still held 1 from the first call, so 0 here also shows that the count starts afresh
    // with each call.
    EXPECT_EQ(steps, 0);
}

TEST_F(LightProbesTest, ATieStepsAcrossTheLaterCornersFace)
{
    // Cell 0 has weights (0.6, -0.1, -0.1, 0.6) at the position: across face
    // 2 the walk ends (-1); across face 1 it would circle in cell 1.
    LightProbeData data = MakeSingleCellMesh();
    data.m_Tetrahedra.resize(3);
    // Cells 1 and 2 copy the inner cell's matrix, so the position has the same two negative
    // weights there and the walk cannot come to rest in either.
    data.m_Tetrahedra[1] = data.m_Tetrahedra[0];
    data.m_Tetrahedra[2] = data.m_Tetrahedra[0];
    data.m_Tetrahedra[0].neighbors[0] = data.m_Tetrahedra[0].neighbors[3] = -1;
    data.m_Tetrahedra[0].neighbors[1] = 1;
    data.m_Tetrahedra[0].neighbors[2] = 2;
    for (int k = 0; k < 4; ++k)
    {
        data.m_Tetrahedra[1].neighbors[k] = 1;
        data.m_Tetrahedra[2].neighbors[k] = -1;
    }
    int cell = 0, steps = 0;
    float weights[4], t = 0.0f;
    data.FindTetrahedron(Vector3f(-0.1f, -0.1f, 0.6f), cell, weights, t, steps);
    EXPECT_EQ(cell, -1);
    // The step from cell 0 to cell 2 is counted, the exit through -1 is not. Leaving directly
    // through face 0 or 3 would have given 0 steps.
    EXPECT_EQ(steps, 1);
}

TEST_F(LightProbesTest, DamagedIndicesAreRefusedWithNoLighting)
{
    // Each case damages one place in a fresh mesh of four probes and five cells. Two hull rays are
    // too few because the outer cells refer to corners up to 3.
    struct Case
    {
        const char* what;
        void (*damage)(LightProbeData&);
    } cases[] = {
        {"corner", [](LightProbeData& d) { d.m_Tetrahedra[0].indices[2] = 99; }},
        {"negative inner corner", [](LightProbeData& d) { d.m_Tetrahedra[0].indices[1] = -7; }},
        {"neighbour", [](LightProbeData& d) { d.m_Tetrahedra[3].neighbors[1] = 40; }},
        {"hull ray", [](LightProbeData& d) { d.m_HullRays.resize(2); }},
    };
    for (const Case& c : cases)
    {
        LightProbeData data = MakeSingleCellMesh();
        c.damage(data);
        LogCapture log;
        LightProbes* probes = MakeProbes(data);
        EXPECT_FALSE(probes->IsValid()) << c.what;
        EXPECT_EQ(log.CountContaining("are damaged"), 1u) << c.what;
        int cell = 0;
        float weights[4] = {1, 1, 1, 1}, t = 0.0f;
        SphericalHarmonicsL2 sh, zero;
        zero.SetZero();
        // The position is inside the inner cell and the start cell is valid, so intact data would
        // give lighting here.
        probes->GetInterpolatedLightProbe(Vector3f(0.1f, 0.1f, 0.1f), cell, weights, t, sh, 1.0f);
        EXPECT_EQ(cell, -1) << c.what;
        EXPECT_EQ(sh, zero) << c.what;
    }
}

TEST_F(LightProbesTest, RealtimeDataOfAnotherCountKeepsThePrevious)
{
    LightProbes* probes = MakeProbes(MakeSingleCellMesh());
    float values[4 * 12] = {};
    // A probe takes twelve floats, four for each of the three channels, so probe 1 starts at 12.
    values[12 * 1 + 0] = 0.5f; // probe 1, red band 0
    RealtimeProbeData data{values, 4};
    probes->SetRealtimeProbeData(&data);
    SphericalHarmonicsL2 sh;
    probes->GetProbeCoefficients(1, sh, 2.0f);
    // The scale applies to the realtime part alone: baked 2 plus 0.5 * 2. Scaling both parts would
    // give 5.
    EXPECT_FLOAT_EQ(sh.sh[0], 2.0f + 1.0f);
    float other[3 * 12] = {};
    RealtimeProbeData wrong{other, 3};
    probes->SetRealtimeProbeData(&wrong);
    probes->GetProbeCoefficients(1, sh, 2.0f);
    // Three probes do not match the mesh's four. The value stays 3 because the earlier data is
    // still in use; dropping it would give 2.
    EXPECT_FLOAT_EQ(sh.sh[0], 3.0f);
    probes->SetRealtimeProbeData(nullptr);
    probes->GetProbeCoefficients(1, sh, 2.0f);
    EXPECT_FLOAT_EQ(sh.sh[0], 2.0f);
    // A probe index past the coefficients gives zero.
    probes->GetProbeCoefficients(-1, sh, 1.0f);
    EXPECT_EQ(sh.sh[0], 0.0f);
}

// A realtime value per channel is (constant, x, y, z); it lands in the
// constant term and, doubled, in the y, z and x terms of the baked probe.
TEST_F(LightProbesTest, RealtimeValueWidensToTheFirstBandsOfEachChannel)
{
    LightProbes* probes = MakeProbes(MakeSingleCellMesh());
    SphericalHarmonicsL2 baked;
    // Read before any realtime data is set, so this is the baked part alone in spite of the scale
    // of 2.
    probes->GetProbeCoefficients(1, baked, 2.0f);
    float values[4 * 12] = {};
    float* v = values + 12;
    for (int k = 0; k < 12; ++k)
        v[k] = 0.25f * float(k + 1); // red 0.25 .. 1, green 1.25 .. 2, blue 2.25 .. 3
    RealtimeProbeData data{values, 4};
    probes->SetRealtimeProbeData(&data);
    SphericalHarmonicsL2 sh;
    probes->GetProbeCoefficients(1, sh, 2.0f);
    // Scaled by 2: constant, 2 y, 2 z, 2 x, nothing in the second band.
    const float added[3][9] = {{0.5f, 3, 4, 2, 0, 0, 0, 0, 0}, {2.5f, 7, 8, 6, 0, 0, 0, 0, 0}, {4.5f, 11, 12, 10, 0, 0, 0, 0, 0}};
    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE(c);
        for (int k = 0; k < 9; ++k)
            EXPECT_FLOAT_EQ(sh.GetCoefficient(c, k), baked.GetCoefficient(c, k) + added[c][k]) << k;
    }
}

TEST_F(LightProbesTest, ProbeSetLookupFindsOffsetsByHash)
{
    LightProbeData data = MakeSingleCellMesh();
    ProbeSetIndex a, b;
    a.m_Hash = Hash128(5, 1);
    a.m_Offset = 0;
    b.m_Hash = Hash128(2, 9);
    b.m_Offset = 3;
    data.m_ProbeSets = {a, b};
    LightProbes* probes = MakeProbes(data);
    // SetData does not build the lookup, so a stored set is not found before the rebuild. Offset 0
    // is a real answer, which is why absence is told by -1.
    EXPECT_EQ(probes->FindProbeSetOffset(b.m_Hash), -1); // never rebuilt
    probes->RebuildProbeSetLookup();
    EXPECT_EQ(probes->FindProbeSetOffset(b.m_Hash), 3);
    EXPECT_EQ(probes->FindProbeSetOffset(a.m_Hash), 0);
    EXPECT_EQ(probes->FindProbeSetOffset(Hash128(7, 7)), -1);
}
}

namespace
{
TEST_F(LightProbesTest, StoredFormRoundTripsAndIsCheckedWhenRead)
{
    LightProbeData data = MakeSingleCellMesh();
    LightProbes* source = MakeProbes(data);
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer write(kNoTransferOptions);
    write.Begin(cache);
    source->TransferWrite(write);
    write.End();
    std::vector<uint8_t> bytes(size_t(cache.GetLength()));
    cache.CopyTo(bytes.data());

    TypeTree tree;
    // The safe reader below is handed this tree; the plain reader gets none and relies on reading
    // the fields in the order they were written.
    GenerateTypeTree(*source, int32_t(sizeof(LightProbes)), tree, kNoTransferOptions);
    EXPECT_NE(tree.FindChildByPath(0, "m_Data.m_Tetrahedralization.m_Tetrahedra.Array.data.matrix.e23"), TypeTree::kNone);
    // The space in "sh[ 0]" is part of the stored field name, so the path must keep it.
    EXPECT_NE(tree.FindChildByPath(0, "m_BakedCoefficients.Array.data.sh[ 0]"), TypeTree::kNone);
    for (bool safe : {false, true})
    {
        LightProbes* back = static_cast<LightProbes*>(ProduceObject(kClassLightProbes, 0, kMemBaseObject, kCreateObjectDefault));
        MemoryCacherReadContiguous reader(bytes.data(), int32_t(bytes.size()), 64);
        if (safe)
        {
            SafeReadTransfer transfer(kNoTransferOptions);
            transfer.Begin(reader, tree, 0, bytes.size());
            back->TransferSafeRead(transfer);
            transfer.End();
        }
        else
        {
            ReadTransfer transfer(kNoTransferOptions);
            transfer.Begin(reader, 0, bytes.size());
            back->TransferRead(transfer);
            transfer.End();
        }
        ASSERT_EQ(back->GetData().m_Tetrahedra.size(), data.m_Tetrahedra.size()) << safe;
        EXPECT_TRUE(back->IsValid()) << safe;
        for (size_t i = 0; i < data.m_Tetrahedra.size(); ++i)
        {
            // A comparison of bytes demands that the matrix floats come back bit for bit, along
            // with the indices and neighbours.
            EXPECT_EQ(0, std::memcmp(&back->GetData().m_Tetrahedra[i], &data.m_Tetrahedra[i], sizeof(Tetrahedron))) << i;
        }
        SphericalHarmonicsL2 sh;
        back->GetProbeCoefficients(3, sh, 1.0f);
        EXPECT_EQ(sh.sh[0], 4.0f) << safe;
    }

    // Damaged stored indices are refused when read.
    data.m_Tetrahedra[2].neighbors[0] = 77;
    // SetData already refuses this mesh, yet the object still writes the indices it was given. The
    // capture starts only after that, so the one message counted comes from the read.
    LightProbes* damaged = MakeProbes(data);
    BlockMemoryCacheWriter damagedCache(kMemTempAlloc);
    WriteTransfer damagedWrite(kNoTransferOptions);
    damagedWrite.Begin(damagedCache);
    damaged->TransferWrite(damagedWrite);
    damagedWrite.End();
    std::vector<uint8_t> damagedBytes(size_t(damagedCache.GetLength()));
    damagedCache.CopyTo(damagedBytes.data());
    LogCapture log;
    LightProbes* back = static_cast<LightProbes*>(ProduceObject(kClassLightProbes, 0, kMemBaseObject, kCreateObjectDefault));
    MemoryCacherReadContiguous reader(damagedBytes.data(), int32_t(damagedBytes.size()), 64);
    ReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(reader, 0, damagedBytes.size());
    back->TransferRead(transfer);
    transfer.End();
    EXPECT_FALSE(back->IsValid());
    EXPECT_EQ(log.CountContaining("cell 2 has neighbour 0 = 77"), 1u);
}
}
