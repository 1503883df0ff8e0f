/*
 * Turns a mesh's geometry into cooked collision data and into the kit's convex or triangle meshes.
 * Extraction joins the submeshes into one triangle list and welds equal vertices; cooking applies
 * the scale and writes the result to a memory stream. That stream is either read straight back
 * into a kit mesh or copied out as bytes for CreateMeshFromCookedData to load later. Meshes are
 * handed out as untyped pointers, so the caller must remember the convex flag and pick the
 * matching release function. Failure is reported as false or null.
 */
#include "Runtime/Physics/CollisionMeshCooking.h"

#include <cmath>
#include <cstring>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitCooking.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/TriangleStrip.h"
#include "Runtime/Physics/MemoryStream.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const char* TopologyName(int topology)
{
    switch (topology)
    {
    case kPrimitiveTriangles: return "Triangles";
    case kPrimitiveTriangleStrip: return "TriangleStrip";
    case kPrimitiveQuads: return "Quads";
    case kPrimitiveLines: return "Lines";
    case kPrimitiveLineStrip: return "LineStrip";
    case kPrimitivePoints: return "Points";
    default: return "Unknown type";
    }
}

void LogMeshError(const Mesh& mesh, const core_string& message)
{
    const core_string text = JoinWithSeparator(message, " ", GetMeshDescriptionText(mesh));
    ErrorStringObject(text.c_str(), mesh.GetInstanceID());
}

// Copying the bytes reads the pattern without breaking the aliasing rules.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Equality has to agree with the hash in WeldVertices, which is also built from bits. A float
// comparison would call 0.0 and -0.0 equal although they can fall into different buckets.
bool SamePosition(const Vector3f& a, const Vector3f& b)
{
    // Bit patterns, so 0.0 and -0.0 stay two vertices.
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

// Weights may differ by up to 1e-6, bone indices not at all. Slots are compared in order, so the
// same influences listed in another order count as different.
bool SameWeights(const BoneInfluence& a, const BoneInfluence& b)
{
    for (int k = 0; k < 4; ++k)
        if (std::fabs(a.weight[k] - b.weight[k]) > 1e-6f || a.boneIndex[k] != b.boneIndex[k])
            return false;
    return true;
}

// Keeps the triangles whose three indices lie below count; false when some went.
bool DropTrianglesPastCount(CollisionIndices& indices, uint32_t count)
{
    size_t kept = 0;
    // An incomplete triangle at the end is cut off: of 8 indices only 6 are looked at. The final
    // comparison with 8 then reports it as dropped.
    const size_t total = indices.size() - indices.size() % 3;
    for (size_t t = 0; t < total; t += 3)
    {
        if (indices[t] >= count || indices[t + 1] >= count || indices[t + 2] >= count)
            continue;
        // Compacts in place; kept never passes t, so no unread index is overwritten.
        indices[kept] = indices[t];
        indices[kept + 1] = indices[t + 1];
        indices[kept + 2] = indices[t + 2];
        kept += 3;
    }
    const bool dropped = kept != indices.size();
    indices.resize(kept);
    return dropped;
}
} // namespace

core_string JoinMeshDescription(const core_string& ownerPath, const core_string& assetPath, const core_string& name)
{
    const core_string asset = assetPath.empty() ? core_string() : core_string("Mesh asset path \"") + assetPath + "\"";
    const core_string named = core_string("Mesh name \"") + name + "\"";
    return JoinWithSeparator(JoinWithSeparator(ownerPath, ", ", asset), " ", named);
}

core_string GetMeshDescriptionText(const Mesh& mesh)
{
    // Meshes here carry neither an owner reference nor an asset path.
    return JoinMeshDescription(core_string(), core_string(), core_string(mesh.GetName()));
}

// Welds in place with a chained hash table. Positions A, B, A, C become A, B, C with remap 0, 1,
// 0, 2. The result tells whether vertices were merged and is not a success flag.
bool WeldVertices(CollisionVertices& positions, CollisionBoneWeights& boneWeights, CollisionIndices& indices,
                  CollisionRemap& remap, const Mesh* mesh)
{
    const uint32_t n = uint32_t(positions.size());
    // Weights count only when there is one per vertex; otherwise they are neither compared nor
    // changed.
    const bool weights = !boneWeights.empty() && boneWeights.size() == positions.size();
    // A power of two lets a mask replace the modulo: 5 vertices give 8 buckets and mask 7, none
    // gives 1 bucket and mask 0.
    uint32_t tableSize = 1;
    while (tableSize < n)
        tableSize <<= 1;
    const uint32_t mask = tableSize - 1;
    dynamic_array<int32_t, kMemTempAlloc> heads(tableSize, -1);
    // Left without a start value, as an entry is written when its vertex joins a chain and not
    // read before.
    dynamic_array<int32_t, kMemTempAlloc> next(n);
    remap.resize(n);

    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector3f p = positions[i];
        const uint32_t h = (Bits(p.x) + 11u * Bits(p.y) - 17u * Bits(p.z)) & 0x7FFFFFFFu;
        // Round floats have zeros in their low bits, so the high bits are folded down before
        // masking. For (1, 0, 0), h is 0x3F800000, whose low three bits are 0; the shift by 22
        // gives 0xFE, so mask 7 yields bucket 6 instead of 0.
        const uint32_t bucket = (h ^ (h >> 12) ^ (h >> 22)) & mask;
        int32_t f = heads[bucket];
        for (; f >= 0; f = next[f])
            if (SamePosition(positions[f], p) && (!weights || SameWeights(boneWeights[f], boneWeights[i])))
                break;
        if (f >= 0)
        {
            remap[i] = uint32_t(f);
            continue;
        }
        remap[i] = kept;
        // Kept is at most i, so this overwrites only entries already read.
        positions[kept] = p;
        if (weights)
            boneWeights[kept] = boneWeights[i];
        next[kept] = heads[bucket];
        heads[bucket] = int32_t(kept);
        ++kept;
    }

    // An index past the vertex count has no remap entry: its triangle goes.
    if (DropTrianglesPastCount(indices, n))
    {
        const core_string message = "Collision mesh triangles naming vertices past the vertex count were left out.";
        if (mesh != nullptr)
            LogMeshError(*mesh, message);
        else
            ErrorString(message.c_str());
    }
    // Nothing merged means remap is the identity and the indices are right as they stand.
    if (kept == n)
        return false;
    positions.resize(kept);
    if (weights)
        boneWeights.resize(kept);
    // Safe from overrun only after the drop above, since each index is now below the old count. A
    // vertex never maps to a higher number than its own, so the result still fits 16 bits.
    for (uint16_t& index : indices)
        index = uint16_t(remap[index]);
    return true;
}

bool ExtractCollisionMeshData(const Mesh& mesh, CollisionVertices& vertices, CollisionIndices& indices,
                              CollisionRemap& remap)
{
    const uint32_t vertexCount = mesh.GetVertexCount();
    // An empty mesh fails without a message, unlike the other failures here.
    if (vertexCount == 0)
        return false;
    if (!mesh.IsReadable() || mesh.GetVertexData().GetDataPtr() == nullptr)
    {
        LogMeshError(mesh, "CollisionMeshData couldn't be created because the mesh has been marked as non-accessible.");
        return false;
    }
    vertices.resize(vertexCount);
    mesh.GetVertices(vertices.data());
    indices.clear();
    for (uint32_t s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        const SubMesh& sub = mesh.GetSubMesh(s);
        const uint16_t* source = mesh.GetSubMeshIndices(s);
        if (source == nullptr)
        {
            LogMeshError(mesh, FormatString("Failed getting triangles. Submesh %u has no indices.", s));
            return false;
        }
        if (sub.topology == kPrimitiveTriangles)
            indices.insert(indices.end(), source, source + sub.indexCount);
        else if (sub.topology == kPrimitiveTriangleStrip)
        {
            // Counting first lets the list grow once. A strip of 5 indices yields at most 3
            // triangles, thus 9 indices, written behind those of earlier submeshes.
            const size_t triangles = CountStripTriangles(source, sub.indexCount);
            const size_t start = indices.size();
            indices.resize(start + 3 * triangles);
            if (triangles != 0)
                StripToTriangles(source, sub.indexCount, indices.data() + start);
        }
        else
        {
            core_string message = FormatString(
                "Failed to extract collision data: Submesh %u uses unsupported primitive type \"%s\". Please use either "
                "\"%s\" or \"%s\".",
                s, TopologyName(sub.topology), "TriangleStrip", "Triangles");
            if (sub.topology == kPrimitiveQuads)
                message += " Please make sure you have unchecked \"Keep Quads\" on your model's Import Settings.";
            LogMeshError(mesh, message);
            return false;
        }
    }
    // With no weights, position alone decides, so vertices split only for normals or texture
    // coordinates become one. The weld's result is ignored because false just means there were no
    // duplicates.
    CollisionBoneWeights noWeights;
    WeldVertices(vertices, noWeights, indices, remap, &mesh);
    return true;
}

bool CookCollisionMesh(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int kind, MemoryStream& stream)
{
    kit::Cooking* cooking = GetPhysicsCooking();
    if (cooking == nullptr)
        return false;
    CollisionVertices vertices;
    CollisionIndices indices;
    CollisionRemap remap;
    if (!ExtractCollisionMeshData(mesh, vertices, indices, remap))
        return false;
    // The scale is baked into the vertices, so the cooked mesh fits only this scale.
    if (kind != kCollisionScaleNone)
        for (Vector3f& v : vertices)
            v = scale.MultiplyVector3(v);
    if (convex)
    {
        kit::ConvexMeshDesc desc;
        // The hull is computed from the points alone; the triangle indices are not used. The
        // descriptor only points into the local arrays, which must live until cooking returns.
        desc.points = kit::BoundedData{vertices.data(), uint32_t(vertices.size()), uint32_t(sizeof(Vector3f))};
        desc.flags = kit::kConvexComputeConvex;
        desc.vertexLimit = 256;
        return cooking->cookConvexMesh(desc, stream);
    }
    kit::TriangleMeshDesc desc;
    desc.points = kit::BoundedData{vertices.data(), uint32_t(vertices.size()), uint32_t(sizeof(Vector3f))};
    // The count is in triangles and the stride spans three indices: 12 indices are passed as 4
    // triangles of 6 bytes each.
    desc.triangles = kit::BoundedData{indices.data(), uint32_t(indices.size() / 3), 3 * uint32_t(sizeof(uint16_t))};
    desc.flags = kit::kMesh16BitIndices;
    // A mirroring scale, such as -1 on x, reverses the winding and would turn the faces inward;
    // the flag turns them back.
    if ((kind & kCollisionScaleMirrored) != 0)
        desc.flags |= kit::kMeshFlipNormals;
    desc.convexEdgeThreshold = 0.001f;
    return cooking->cookTriangleMesh(desc, stream);
}

void* CreateCollisionMesh(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int kind)
{
    kit::Physics* physics = GetPhysicsSDK();
    if (physics == nullptr)
        return nullptr;
    MemoryStream stream(nullptr, 0);
    if (!CookCollisionMesh(mesh, convex, scale, kind, stream))
        return nullptr;
    if (convex)
        return physics->createConvexMesh(stream);
    return physics->createTriangleMesh(stream);
}

bool CookCollisionMeshData(const Mesh& mesh, bool convex, int targetPlatform, dynamic_array<uint8_t>& bytes)
{
    kit::Cooking* cooking = GetPhysicsCooking();
    bytes.clear();
    if (cooking == nullptr)
        return false;
    // The cooking object is shared, so its parameters are saved and put back on success and
    // failure alike. An early return in between would leave later cooking set to the wrong
    // platform.
    const kit::CookingParams saved = cooking->getParams();
    kit::CookingParams params = saved;
    params.targetPlatform = uint32_t(targetPlatform);
    cooking->setParams(params);
    MemoryStream stream(nullptr, 0);
    Matrix4x4f identity;
    identity.SetIdentity();
    const bool cooked = CookCollisionMesh(mesh, convex, identity, kCollisionScaleNone, stream);
    if (cooked)
        bytes.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
    else
        bytes.shrink_to_fit();
    cooking->setParams(saved);
    return cooked;
}

// The convex flag must match the one used for cooking, as it alone selects the loader.
void* CreateMeshFromCookedData(bool convex, const void* bytes, size_t byteCount)
{
    kit::Physics* physics = GetPhysicsSDK();
    // The stream takes a 32-bit length. Without the upper limit, a size of 2^32 + 16 would be cut
    // to 16.
    if (physics == nullptr || bytes == nullptr || byteCount == 0 || byteCount > 0xFFFFFFFFu)
        return nullptr;
    MemoryStream stream(const_cast<void*>(bytes), uint32_t(byteCount));
    if (convex)
        return physics->createConvexMesh(stream);
    return physics->createTriangleMesh(stream);
}

// Takes only pointers made with convex set, because the cast from void* checks nothing. Once the
// SDK is gone the call does nothing.
void ReleaseConvexCollisionMesh(void* convexMesh)
{
    if (convexMesh != nullptr && GetPhysicsSDK() != nullptr)
        static_cast<kit::ConvexMesh*>(convexMesh)->release();
}

void ReleaseTriangleCollisionMesh(void* triangleMesh)
{
    if (triangleMesh != nullptr && GetPhysicsSDK() != nullptr)
        static_cast<kit::TriangleMesh*>(triangleMesh)->release();
}
