#pragma once
// Streams, kit meshes and the cooker. Cooked bytes are this kit's own
// format: a 16-byte header (magic, version, payload size, payload check)
// then the payload; Physics::create*Mesh refuse short, oversized or
// inconsistent bytes and never read past the stream.
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace kit
{
class OutputStream
{
public:
    virtual ~OutputStream() = default;
    virtual uint32_t write(const void* src, uint32_t count) = 0; // answers the bytes written
};

class InputStream
{
public:
    virtual ~InputStream() = default;
    virtual uint32_t read(void* dest, uint32_t count) = 0; // answers the bytes read (fewer at the end)
};

struct BoundedData
{
    const void* data = nullptr;
    uint32_t count = 0;
    uint32_t stride = 0;
};

enum ConvexFlag : uint16_t
{
    kConvex16BitIndices = 1,
    kConvexComputeConvex = 4,
};

struct ConvexMeshDesc
{
    BoundedData points;
    BoundedData polygons; // not offered: must be empty
    BoundedData indices;  // not offered: must be empty
    uint16_t flags = 0;
    uint16_t vertexLimit = 256; // hull vertices, 4..256
};

enum MeshFlag : uint16_t
{
    kMeshFlipNormals = 1,
    kMesh16BitIndices = 2,
};

struct TriangleMeshDesc
{
    BoundedData points;
    BoundedData triangles; // three indices per element
    BoundedData materialIndices;
    uint16_t flags = 0;
    float convexEdgeThreshold = 0.001f;
};

struct HeightFieldSample
{
    int16_t height = 0;
    uint8_t materialIndex0 = 0, materialIndex1 = 0;
};

struct HeightFieldDesc
{
    uint32_t nbRows = 0, nbColumns = 0; // at least 2 each
    BoundedData samples;                // nbRows × nbColumns HeightFieldSample, row-major
};

struct CookingParams
{
    explicit CookingParams(const TolerancesScale& scale);
    uint32_t targetPlatform = 0;
    float skinWidth;
    float areaTestEpsilon;
    bool suppressTriangleMeshRemapTable = false;
    bool buildTriangleAdjacencies = false;
    uint32_t meshPreprocessParams = 0;
    float meshWeldTolerance = 0;
    uint32_t meshCookingHint = 0;
    float meshSizePerformanceTradeOff = 0.55f;
    TolerancesScale scale;
};

class Cooking : public KitObject
{
public:
    void release();
    const CookingParams& getParams() const { return m_Params; }
    void setParams(const CookingParams& params) { m_Params = params; }
    // The hull of the points (at most vertexLimit vertices) into the stream.
    bool cookConvexMesh(const ConvexMeshDesc& desc, OutputStream& stream);
    // Degenerate triangles are dropped; the remap table maps every kept
    // triangle to its source triangle.
    bool cookTriangleMesh(const TriangleMeshDesc& desc, OutputStream& stream);
    bool cookHeightField(const HeightFieldDesc& desc, OutputStream& stream);

private:
    friend Cooking* CreateCooking(uint32_t, Foundation&, const CookingParams&);
    explicit Cooking(const CookingParams& params) : m_Params(params) {}
    ~Cooking() = default;
    CookingParams m_Params;
};

Cooking* CreateCooking(uint32_t version, Foundation& foundation, const CookingParams& params);

// Reference counted: release drops the creator's reference; shapes using the
// mesh keep it alive.
class ConvexMesh : public KitObject
{
public:
    void release();
    uint32_t getNbVertices() const;
    const Vec3* getVertices() const;
    Bounds3 getLocalBounds() const;
    uint32_t getReferenceCount() const { return m_References; }
    struct Data;
    Data* data() const { return m_Data; }
    void acquire() { ++m_References; }

private:
    friend class Physics;
    ConvexMesh() = default;
    ~ConvexMesh();
    Data* m_Data = nullptr;
    uint32_t m_References = 1;
};

class TriangleMesh : public KitObject
{
public:
    void release();
    uint32_t getNbVertices() const;
    const Vec3* getVertices() const;
    uint32_t getNbTriangles() const;
    const void* getTriangles() const; // 32-bit indices
    bool has16BitTriangleIndices() const;
    // Source triangle of each kit triangle; null when the mesh has none.
    const uint32_t* getTrianglesRemap() const;
    Bounds3 getLocalBounds() const;
    uint32_t getReferenceCount() const { return m_References; }
    struct Data;
    Data* data() const { return m_Data; }
    void acquire() { ++m_References; }

private:
    friend class Physics;
    TriangleMesh() = default;
    ~TriangleMesh();
    Data* m_Data = nullptr;
    uint32_t m_References = 1;
};

class HeightField : public KitObject
{
public:
    void release();
    float getHeight(uint32_t row, uint32_t column) const; // in samples
    uint32_t getReferenceCount() const { return m_References; }
    struct Data;
    Data* data() const { return m_Data; }
    void acquire() { ++m_References; }

private:
    friend class Physics;
    HeightField() = default;
    ~HeightField();
    Data* m_Data = nullptr;
    uint32_t m_References = 1;
};
} // namespace kit
