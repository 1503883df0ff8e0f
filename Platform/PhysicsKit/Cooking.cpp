// Cooking into the kit's own byte format, and the meshes made back from it.
//
// Layout (little-endian): magic, version, payload size, payload check
// (FNV-1a of the payload), then the payload:
//   convex:        vertex count, triangle count, vertices (3 floats), triangles (3 × u16)
//   triangle mesh: vertex count, triangle count, flags (bit 0: 16-bit source
//                  indices), source triangle count, vertices, indices (3 × u32),
//                  remap (u32 per triangle)
//   height field:  rows, columns, samples (i16 height, two material bytes)
#include <algorithm>
#include <cmath>
#include <cstring>

#include <LinearMath/btConvexHullComputer.h>

#include "Platform/PhysicsKit/PhysicsKitInternal.h"

namespace kit
{
namespace
{
// Each kind of data has its own magic, so a stream cooked for one kind is refused by the loaders
// of the others.
constexpr uint32_t kMagicConvex = 0x58434B56;   // "VKCX"
constexpr uint32_t kMagicTriangles = 0x4D544B56; // "VKTM"
constexpr uint32_t kMagicHeightField = 0x46484B56; // "VKHF"
// Loaders accept this exact value only, so data with another version has to be cooked again.
constexpr uint32_t kFormatVersion = 1;
// 268,435,456 bytes. Reader::load compares the size in the header with this before it allocates.
constexpr uint32_t kMaxPayload = 256u << 20;
// 16,777,216. Also low enough that a vertex index still fits when createTriangleMesh stores it as
// int32_t.
constexpr uint32_t kMaxVertices = 1u << 24;

uint32_t Check(const uint8_t* data, size_t size)
{
    // The arithmetic is meant to wrap at 32 bits. With no bytes the result is this starting value.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// Payload writer into a kit vector, then out through the stream at once.
struct Writer
{
    KitVector<uint8_t> bytes;
    void u32(uint32_t v) { raw(&v, 4); }
    void u16(uint16_t v) { raw(&v, 2); }
    void f32(float v) { raw(&v, 4); }
    // Bytes are copied as they lie in memory, so the little-endian layout relies on a
    // little-endian machine.
    void raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    bool flush(uint32_t magic, OutputStream& out)
    {
        // The header holds the size and check of the payload, so it can be built only once
        // everything has been added. That is why the payload is gathered in memory first.
        uint32_t header[4] = {magic, kFormatVersion, uint32_t(bytes.size()), Check(bytes.data(), bytes.size())};
        if (out.write(header, sizeof(header)) != sizeof(header))
            return false;
        // A stream that takes fewer bytes than it was given makes the whole cook fail.
        return bytes.empty() || out.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
    }
};

// A checked reader over one payload read in full from the stream.
struct Reader
{
    KitVector<uint8_t> bytes;
    size_t at = 0;
    bool failed = false;

    bool load(InputStream& in, uint32_t magic, const char* what)
    {
        // The order matters: magic and version come first, then the size limit before the buffer
        // is allocated, and the check once all bytes are there. The fields inside the payload are
        // left for the caller to check.
        uint32_t header[4];
        if (in.read(header, sizeof(header)) != sizeof(header))
            return fail(what, "short header");
        if (header[0] != magic)
            return fail(what, "wrong magic");
        if (header[1] != kFormatVersion)
            return fail(what, "unknown version");
        if (header[2] > kMaxPayload)
            return fail(what, "oversized payload");
        bytes.resize(header[2]);
        if (header[2] && in.read(bytes.data(), header[2]) != header[2])
            return fail(what, "short payload");
        if (Check(bytes.data(), bytes.size()) != header[3])
            return fail(what, "payload check mismatch");
        return true;
    }
    bool fail(const char* what, const char* why)
    {
        // Only the first failure is reported, so a mesh with many bad indices gives one message.
        // Returning false lets callers refuse in a single statement.
        if (!failed)
            KIT_ERROR(kErrorInvalidParameter, "%s: cooked data refused (%s)", what, why);
        failed = true;
        return false;
    }
    bool take(void* out, size_t n)
    {
        // at stays within bytes.size(), so the subtraction cannot wrap, whereas at + n could. A
        // read either succeeds in full or leaves out untouched.
        if (failed || n > bytes.size() - at)
        {
            failed = true;
            return false;
        }
        if (n)
            std::memcpy(out, bytes.data() + at, n);
        at += n;
        return true;
    }
    uint32_t u32()
    {
        // Stays 0 if the read fails. Callers can therefore read several fields in a row and test
        // failed once afterwards.
        uint32_t v = 0;
        take(&v, 4);
        return v;
    }
    uint16_t u16()
    {
        uint16_t v = 0;
        take(&v, 2);
        return v;
    }
    size_t left() const { return bytes.size() - at; }
};

bool ReadPoints(const BoundedData& points, KitVector<Vec3>& out, const char* what)
{
    // A point is three floats, so a stride below 12 would make neighbouring points overlap.
    if (!points.data || points.count == 0 || points.stride < 12 || points.count > kMaxVertices)
    {
        KIT_ERROR(kErrorInvalidParameter, "%s: invalid points (count %u, stride %u)", what, points.count, points.stride);
        return false;
    }
    out.resize(points.count);
    const uint8_t* base = static_cast<const uint8_t*>(points.data);
    for (uint32_t i = 0; i < points.count; ++i)
    {
        // With a stride of 16, point 2 is read from byte 32 and the 4 extra bytes of each point
        // are dropped. memcpy is used because the source need not be aligned for floats; the cast
        // to size_t keeps large offsets from wrapping at 32 bits.
        std::memcpy(&out[i], base + size_t(i) * points.stride, 12);
        if (!IsFinite(out[i]))
        {
            KIT_ERROR(kErrorInvalidParameter, "%s: point %u is not finite", what, i);
            return false;
        }
    }
    return true;
}

// Hull of the points: vertices and outward triangles.
bool ComputeHull(const KitVector<Vec3>& points, KitVector<Vec3>& vertices, KitVector<uint32_t>& triangles)
{
    btConvexHullComputer hull;
    // The last two arguments are the shrink settings; 0 leaves the hull at its full size.
    hull.compute(&points[0].x, int(sizeof(Vec3)), int(points.size()), 0, 0);
    // A solid needs at least four corners and four faces. Flat or collinear points fail here.
    if (hull.vertices.size() < 4 || hull.faces.size() < 4)
        return false;
    vertices.clear();
    triangles.clear();
    // The mean of the corners lies inside a convex hull, which makes it a reference point for
    // telling outwards from inwards.
    btVector3 centre(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i)
    {
        vertices.push_back(FromBt(hull.vertices[i]));
        centre += hull.vertices[i];
    }
    centre /= btScalar(hull.vertices.size());
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        // A face can have more than three corners, so it is split into a fan around its first
        // corner v0. The walk ends at the edge that leads back to v0; a face with five corners
        // gives three triangles.
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        int v0 = first->getSourceVertex();
        const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
        while (e->getTargetVertex() != v0)
        {
            int v1 = e->getSourceVertex(), v2 = e->getTargetVertex();
            btVector3 a = hull.vertices[v0], b = hull.vertices[v1], c = hull.vertices[v2];
            btVector3 n = (b - a).cross(c - a);
            // A normal that points towards the centre means the winding is reversed. Swapping two
            // corners turns it outwards.
            if (n.dot(a - centre) < 0)
                std::swap(v1, v2);
            triangles.push_back(uint32_t(v0));
            triangles.push_back(uint32_t(v1));
            triangles.push_back(uint32_t(v2));
            e = e->getNextEdgeOfFace();
        }
    }
    // 12 indices are four triangles, the fewest that can close a solid, and createConvexMesh
    // refuses fewer.
    return triangles.size() >= 12;
}
} // namespace

Cooking* CreateCooking(uint32_t version, Foundation& foundation, const CookingParams& params)
{
    // The caller must have been built against the same kit version and must pass the foundation
    // that is currently active.
    if (version != kKitVersion || &foundation != GetFoundation())
    {
        KIT_ERROR(kErrorInvalidParameter, "CreateCooking: wrong version or foundation");
        return nullptr;
    }
    return new Cooking(params);
}

void Cooking::release() { delete this; }

bool Cooking::cookConvexMesh(const ConvexMeshDesc& desc, OutputStream& stream)
{
    // Ready-made polygons or indices are refused rather than ignored, so a caller cannot believe
    // they were used.
    if (!(desc.flags & kConvexComputeConvex) || desc.polygons.count || desc.indices.count)
    {
        KIT_ERROR(kErrorInvalidParameter, "cookConvexMesh: only hulls computed from points are offered");
        return false;
    }
    // Four vertices is the least that encloses a volume, and 256 is the most createConvexMesh
    // accepts.
    if (desc.vertexLimit < 4 || desc.vertexLimit > 256)
    {
        KIT_ERROR(kErrorInvalidParameter, "cookConvexMesh: vertex limit %u outside 4..256", unsigned(desc.vertexLimit));
        return false;
    }
    KitVector<Vec3> points, vertices;
    KitVector<uint32_t> triangles;
    if (!ReadPoints(desc.points, points, "cookConvexMesh"))
        return false;
    if (!ComputeHull(points, vertices, triangles))
    {
        KIT_ERROR(kErrorInvalidParameter, "cookConvexMesh: the points span no volume");
        return false;
    }
    if (vertices.size() > desc.vertexLimit)
    {
        // Keep the hull vertices that lie farthest from those already kept,
        // then take the hull of those.
        KitVector<Vec3> kept;
        // For each vertex, the squared distance to the closest one kept so far. The large start
        // value makes the first kept vertex set all of them.
        KitVector<float> nearest(vertices.size(), 3.4e38f);
        // Starts from the vertex with the lowest x, so the same input gives the same choice each
        // time.
        size_t next = 0;
        for (size_t i = 1; i < vertices.size(); ++i)
            if (vertices[i].x < vertices[next].x)
                next = i;
        // For vertices on a line at 0, 1, 4 and 10, the first kept is 0 and the second 10. The
        // remaining squared distances are then 1 for the vertex at 1 and 16 for the one at 4, so 4
        // comes next. The loop can always fill up, as there are more vertices than the limit.
        while (kept.size() < desc.vertexLimit)
        {
            kept.push_back(vertices[next]);
            size_t best = 0;
            float bestDistance = -1;
            for (size_t i = 0; i < vertices.size(); ++i)
            {
                btVector3 d = ToBt(vertices[i]) - ToBt(vertices[next]);
                // Only the vertex just kept has to be compared, since nearest already covers the
                // earlier ones. A kept vertex drops to 0 and is not picked again while a distinct
                // one is left.
                nearest[i] = std::min(nearest[i], float(d.length2()));
                if (nearest[i] > bestDistance)
                {
                    bestDistance = nearest[i];
                    best = i;
                }
            }
            next = best;
        }
        // The indices from the first hull refer to the full vertex list, so both lists are built
        // anew from the kept points.
        if (!ComputeHull(kept, vertices, triangles))
            return false;
    }
    Writer w;
    // The counts go first, because the loader uses them to work out how many bytes must follow.
    w.u32(uint32_t(vertices.size()));
    w.u32(uint32_t(triangles.size() / 3));
    for (const Vec3& v : vertices)
        w.raw(&v, 12);
    // At most 256 vertices are left at this point, so each index fits into 16 bits.
    for (uint32_t i : triangles)
        w.u16(uint16_t(i));
    return w.flush(kMagicConvex, stream);
}

bool Cooking::cookTriangleMesh(const TriangleMeshDesc& desc, OutputStream& stream)
{
    KitVector<Vec3> vertices;
    if (!ReadPoints(desc.points, vertices, "cookTriangleMesh"))
        return false;
    bool sixteen = (desc.flags & kMesh16BitIndices) != 0;
    // Concerns the source only: three indices take at least 6 or 12 bytes per triangle, and a
    // larger stride is allowed.
    uint32_t indexSize = sixteen ? 2 : 4;
    if (!desc.triangles.data || desc.triangles.count == 0 || desc.triangles.stride < 3 * indexSize)
    {
        KIT_ERROR(kErrorInvalidParameter, "cookTriangleMesh: invalid triangles (count %u, stride %u)",
                  desc.triangles.count, desc.triangles.stride);
        return false;
    }
    KitVector<uint32_t> indices, remap;
    const uint8_t* base = static_cast<const uint8_t*>(desc.triangles.data);
    for (uint32_t t = 0; t < desc.triangles.count; ++t)
    {
        uint32_t idx[3];
        for (int k = 0; k < 3; ++k)
        {
            const uint8_t* p = base + size_t(t) * desc.triangles.stride + size_t(k) * indexSize;
            if (sixteen)
            {
                // Read through memcpy for the same reason as the points: any stride is accepted,
                // so the address may be unaligned.
                uint16_t v;
                std::memcpy(&v, p, 2);
                idx[k] = v;
            }
            else
                std::memcpy(&idx[k], p, 4);
            // Has to come before the area test below, which looks the vertices up by these
            // indices.
            if (idx[k] >= vertices.size())
            {
                KIT_ERROR(kErrorInvalidParameter, "cookTriangleMesh: triangle %u names vertex %u of %u", t, idx[k],
                          unsigned(vertices.size()));
                return false;
            }
        }
        // Degenerate triangles carry no surface.
        btVector3 a = ToBt(vertices[idx[0]]), b = ToBt(vertices[idx[1]]), c = ToBt(vertices[idx[2]]);
        // The cross product is twice the area, and its squared length is compared. Triangles whose
        // corners are distinct but lie on one line are dropped here too.
        if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2] || (b - a).cross(c - a).length2() < 1e-24f)
            continue;
        // Swapping two corners reverses the winding and with it the normal.
        if (desc.flags & kMeshFlipNormals)
            std::swap(idx[1], idx[2]);
        indices.insert(indices.end(), idx, idx + 3);
        // Keeps the link to the caller's numbering: if triangle 1 of four is dropped, remap holds
        // 0, 2, 3, and cooked triangle 1 is source triangle 2.
        remap.push_back(t);
    }
    // createTriangleMesh refuses a mesh with no triangles, so none is written.
    if (remap.empty())
    {
        KIT_ERROR(kErrorInvalidParameter, "cookTriangleMesh: every triangle is degenerate");
        return false;
    }
    Writer w;
    w.u32(uint32_t(vertices.size()));
    w.u32(uint32_t(remap.size()));
    w.u32(sixteen ? 1u : 0u);
    // The source count, including dropped triangles. The loader uses it as the upper bound for the
    // remap entries.
    w.u32(desc.triangles.count);
    for (const Vec3& v : vertices)
        w.raw(&v, 12);
    for (uint32_t i : indices)
        w.u32(i);
    for (uint32_t r : remap)
        w.u32(r);
    return w.flush(kMagicTriangles, stream);
}

bool Cooking::cookHeightField(const HeightFieldDesc& desc, OutputStream& stream)
{
    // At least 2 by 2 samples are needed to form one cell.
    if (desc.nbRows < 2 || desc.nbColumns < 2 || desc.nbRows > 8192 || desc.nbColumns > 8192 || !desc.samples.data ||
        desc.samples.stride < sizeof(HeightFieldSample))
    {
        KIT_ERROR(kErrorInvalidParameter, "cookHeightField: invalid description (%u × %u)", desc.nbRows,
                  desc.nbColumns);
        return false;
    }
    Writer w;
    w.u32(desc.nbRows);
    w.u32(desc.nbColumns);
    const uint8_t* base = static_cast<const uint8_t*>(desc.samples.data);
    // Samples are read row by row and written closely packed, whatever the source stride. At 8192
    // by 8192 the count is 67,108,864, which still fits 32 bits.
    for (uint32_t i = 0; i < desc.nbRows * desc.nbColumns; ++i)
        w.raw(base + size_t(i) * desc.samples.stride, sizeof(HeightFieldSample));
    return w.flush(kMagicHeightField, stream);
}

// ---- Meshes from cooked bytes ------------------------------------------------------

ConvexMesh* Physics::createConvexMesh(InputStream& stream)
{
    Reader r;
    if (!r.load(stream, kMagicConvex, "createConvexMesh"))
        return nullptr;
    uint32_t vertexCount = r.u32(), triangleCount = r.u32();
    // The remaining bytes must match the counts exactly, so extra data at the end is refused too.
    // A tetrahedron needs 4 * 12 + 4 * 6 = 72 bytes. Passing this test also bounds the allocations
    // below.
    if (r.failed || vertexCount < 4 || vertexCount > 256 || triangleCount < 4 ||
        r.left() != size_t(vertexCount) * 12 + size_t(triangleCount) * 6)
    {
        r.fail("createConvexMesh", "inconsistent sizes");
        return nullptr;
    }
    ConvexMesh::Data* d = KitNew<ConvexMesh::Data>();
    d->vertices.resize(vertexCount);
    d->triangles.resize(size_t(triangleCount) * 3);
    // The loops run on after a bad entry, since further reads then do nothing; one test at the end
    // covers both.
    for (Vec3& v : d->vertices)
    {
        r.take(&v, 12);
        if (!IsFinite(v))
            r.fail("createConvexMesh", "non-finite vertex");
    }
    for (uint32_t& i : d->triangles)
    {
        i = r.u16();
        if (i >= vertexCount)
            r.fail("createConvexMesh", "index out of range");
    }
    if (r.failed)
    {
        // No mesh object exists yet, so the data has to be freed here by hand.
        KitDelete(d);
        return nullptr;
    }
    ConvexMesh* mesh = new ConvexMesh();
    mesh->m_Data = d;
    return mesh;
}

TriangleMesh* Physics::createTriangleMesh(InputStream& stream)
{
    Reader r;
    if (!r.load(stream, kMagicTriangles, "createTriangleMesh"))
        return nullptr;
    uint32_t vertexCount = r.u32(), triangleCount = r.u32(), flags = r.u32(), sourceCount = r.u32();
    // Each triangle takes 16 bytes: three 32-bit indices and one remap entry. Cooking only ever
    // drops triangles, so a source count below the triangle count cannot be right. Flag bits other
    // than bit 0 are refused.
    if (r.failed || vertexCount == 0 || vertexCount > kMaxVertices || triangleCount == 0 || flags > 1 ||
        sourceCount < triangleCount || r.left() != size_t(vertexCount) * 12 + size_t(triangleCount) * 16)
    {
        r.fail("createTriangleMesh", "inconsistent sizes");
        return nullptr;
    }
    TriangleMesh::Data* d = KitNew<TriangleMesh::Data>();
    d->sixteenBit = flags & 1;
    d->vertices.resize(vertexCount);
    d->indices.resize(size_t(triangleCount) * 3);
    d->remap.resize(triangleCount);
    for (Vec3& v : d->vertices)
    {
        r.take(&v, 12);
        if (!IsFinite(v))
            r.fail("createTriangleMesh", "non-finite vertex");
    }
    for (int32_t& i : d->indices)
    {
        uint32_t v = r.u32();
        if (v >= vertexCount)
            r.fail("createTriangleMesh", "index out of range");
        // Stored signed because Bullet reads indices as int. The value is below kMaxVertices by
        // then, or the mesh is refused after the loops.
        i = int32_t(v);
    }
    for (uint32_t& m : d->remap)
    {
        m = r.u32();
        if (m >= sourceCount)
            r.fail("createTriangleMesh", "remap entry out of range");
    }
    if (r.failed)
    {
        KitDelete(d);
        return nullptr;
    }
    // Bullet keeps pointers into the indices and vertices instead of copying them, so neither
    // vector may be resized while the shape exists.
    d->arrays = KitNew<btTriangleIndexVertexArray>(int(triangleCount), d->indices.data(), int(3 * sizeof(int32_t)),
                                                   int(vertexCount), &d->vertices[0].x, int(sizeof(Vec3)));
    // Builds the bounding volume tree at once; true selects quantized boxes, which take less
    // memory. It waits for the checks above because the tree is built from these indices.
    d->shape = KitNew<btBvhTriangleMeshShape>(d->arrays, true);
    TriangleMesh* mesh = new TriangleMesh();
    mesh->m_Data = d;
    return mesh;
}

namespace
{
HeightField::Data* MakeHeightField(uint32_t rows, uint32_t columns, const HeightFieldSample* samples)
{
    HeightField::Data* d = KitNew<HeightField::Data>();
    d->rows = rows;
    d->columns = columns;
    // Expects packed samples, row after row, and copies them, so the caller's memory need not
    // outlive the call.
    d->samples.assign(samples, samples + size_t(rows) * columns);
    d->btHeights.resize(size_t(rows) * columns);
    // Starts from the first sample, so at least one must exist; both callers demand 2 by 2 or
    // more.
    int16_t lo = samples[0].height, hi = samples[0].height;
    for (uint32_t x = 0; x < rows; ++x)
        for (uint32_t z = 0; z < columns; ++z)
        {
            int16_t h = samples[size_t(x) * columns + z].height;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
            // The copy for Bullet is transposed, with the row index running fastest. In a field of
            // 2 rows and 3 columns, sample (1, 0) is entry 3 in samples and entry 1 here.
            d->btHeights[size_t(z) * rows + x] = float(h);
        }
    d->minHeight = lo;
    d->maxHeight = hi;
    return d;
}
} // namespace

HeightField* Physics::createHeightField(InputStream& stream)
{
    Reader r;
    if (!r.load(stream, kMagicHeightField, "createHeightField"))
        return nullptr;
    uint32_t rows = r.u32(), columns = r.u32();
    // Same limits as in cookHeightField, applied again because the stream may come from elsewhere.
    // The exact size test guarantees that all samples are there before they are read in place.
    if (r.failed || rows < 2 || columns < 2 || rows > 8192 || columns > 8192 ||
        r.left() != size_t(rows) * columns * sizeof(HeightFieldSample))
    {
        r.fail("createHeightField", "inconsistent sizes");
        return nullptr;
    }
    HeightField* field = new HeightField();
    // Points straight into the reader's buffer, just past the two counts. The samples are copied
    // before the reader goes out of scope.
    field->m_Data = MakeHeightField(rows, columns, reinterpret_cast<const HeightFieldSample*>(r.bytes.data() + r.at));
    return field;
}

HeightField* Physics::createHeightField(const HeightFieldDesc& desc)
{
    // The stride must match the sample size exactly, unlike in cookHeightField, because the data
    // is handed on as a plain array without repacking.
    if (desc.nbRows < 2 || desc.nbColumns < 2 || desc.nbRows > 8192 || desc.nbColumns > 8192 || !desc.samples.data ||
        desc.samples.stride != sizeof(HeightFieldSample))
    {
        KIT_ERROR(kErrorInvalidParameter, "createHeightField: invalid description (%u × %u)", desc.nbRows,
                  desc.nbColumns);
        return nullptr;
    }
    HeightField* field = new HeightField();
    field->m_Data = MakeHeightField(desc.nbRows, desc.nbColumns, static_cast<const HeightFieldSample*>(desc.samples.data));
    return field;
}

// ---- Mesh objects --------------------------------------------------------------------

void ConvexMesh::release()
{
    // Drops one reference; the object deletes itself with the last one and must not be touched
    // afterwards.
    if (--m_References == 0)
        delete this;
}
ConvexMesh::~ConvexMesh() { KitDelete(m_Data); }
uint32_t ConvexMesh::getNbVertices() const { return uint32_t(m_Data->vertices.size()); }
const Vec3* ConvexMesh::getVertices() const { return m_Data->vertices.data(); }

namespace
{
Bounds3 BoundsOf(const KitVector<Vec3>& vertices)
{
    Bounds3 b;
    // Starting from a real vertex avoids a made-up extreme value. With no vertices both corners
    // are Vec3().
    b.minimum = b.maximum = vertices.empty() ? Vec3() : vertices[0];
    for (const Vec3& v : vertices)
    {
        b.minimum = Vec3(std::min(b.minimum.x, v.x), std::min(b.minimum.y, v.y), std::min(b.minimum.z, v.z));
        b.maximum = Vec3(std::max(b.maximum.x, v.x), std::max(b.maximum.y, v.y), std::max(b.maximum.z, v.z));
    }
    return b;
}
} // namespace

Bounds3 ConvexMesh::getLocalBounds() const { return BoundsOf(m_Data->vertices); }

void TriangleMesh::release()
{
    if (--m_References == 0)
        delete this;
}
TriangleMesh::~TriangleMesh()
{
    // The reverse of the order they were built in: the shape uses the arrays, and the arrays point
    // into the vectors of m_Data.
    KitDelete(m_Data->shape);
    KitDelete(m_Data->arrays);
    KitDelete(m_Data);
}
uint32_t TriangleMesh::getNbVertices() const { return uint32_t(m_Data->vertices.size()); }
const Vec3* TriangleMesh::getVertices() const { return m_Data->vertices.data(); }
// Counted through remap, which has one entry for each triangle that was kept.
uint32_t TriangleMesh::getNbTriangles() const { return uint32_t(m_Data->remap.size()); }
const void* TriangleMesh::getTriangles() const { return m_Data->indices.data(); }
bool TriangleMesh::has16BitTriangleIndices() const { return m_Data->sixteenBit; }
const uint32_t* TriangleMesh::getTrianglesRemap() const { return m_Data->remap.data(); }
Bounds3 TriangleMesh::getLocalBounds() const { return BoundsOf(m_Data->vertices); }

void HeightField::release()
{
    if (--m_References == 0)
        delete this;
}
HeightField::~HeightField() { KitDelete(m_Data); }
float HeightField::getHeight(uint32_t row, uint32_t column) const
{
    // A sample outside the field is reported and read as 0, which is also a valid height, so
    // callers should check the range themselves.
    if (row >= m_Data->rows || column >= m_Data->columns)
    {
        KIT_ERROR(kErrorInvalidParameter, "HeightField::getHeight: sample (%u, %u) outside %u × %u", row, column,
                  m_Data->rows, m_Data->columns);
        return 0;
    }
    // The stored 16-bit value converted to float, with no scale applied.
    return m_Data->samples[size_t(row) * m_Data->columns + column].height;
}
} // namespace kit
