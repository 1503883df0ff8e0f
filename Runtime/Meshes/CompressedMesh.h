#pragma once
// The quantised form in which a compressed mesh (compression level 1-3)
// stores its indices, vertices and bone influences.
#include <cstdint>

#include "Runtime/Meshes/PackedBitVector.h"

class Mesh;

// Bits per value of one compression level.
struct MeshCompressionBits
{
    int positions;
    int normalsAndTangents;
    int texCoords; // before range adaptation
    int colors;
};
constexpr int kMaxMeshCompression = 3;
// Rows 1-3; row 0 (uncompressed) is never used to encode.
extern const MeshCompressionBits kMeshCompressionBits[kMaxMeshCompression + 1];

class CompressedMesh
{
public:
    // Every vector empty, m_UVInfo 0.
    CompressedMesh();

    // Fills every member from the mesh with the level's bits.
    void Compress(Mesh& mesh, const MeshCompressionBits& bits);
    // Replaces the mesh's indices, vertex channels and (when weight codes are
    // stored) bone influences by the decoded ones. An inconsistent record logs
    // "Corrupt compressed mesh", answers false and leaves the mesh unchanged:
    // besides IsValid, at most 65535 vertices (the most a mesh may have),
    // indices below the vertex count, a texture-coordinate run long enough,
    // and weight codes describing at most the vertex count with a bone index
    // for every influence.
    bool Decompress(Mesh& mesh) const;
    // The member counts fit together (positions a multiple of 3; normals,
    // tangents and colours 0 or matching the vertex count).
    bool IsValid() const;

    PackedBitVector m_Vertices{PackedBitVectorForm::Float};
    PackedBitVector m_UV{PackedBitVectorForm::Float};
    PackedBitVector m_Normals{PackedBitVectorForm::Float};
    PackedBitVector m_NormalSigns{PackedBitVectorForm::Int};
    PackedBitVector m_Tangents{PackedBitVectorForm::Float};
    PackedBitVector m_TangentSigns{PackedBitVectorForm::Int};
    PackedBitVector m_FloatColors{PackedBitVectorForm::Float};
    PackedBitVector m_Weights{PackedBitVectorForm::Int};
    PackedBitVector m_BoneIndices{PackedBitVectorForm::Int};
    PackedBitVector m_Triangles{PackedBitVectorForm::Int};
    // 4 bits per texture-coordinate channel k at bits 4k: bit 2 present, bits 0-1 dimension - 1.
    uint32_t m_UVInfo = 0;

    DECLARE_SERIALIZE(CompressedMesh)
    static constexpr bool kMightContainPPtr = false;
};
