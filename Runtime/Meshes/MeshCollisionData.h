#pragma once
// The shared physics meshes of one mesh: at most one convex and one triangle
// collision mesh, cooked untransformed and shared by every collider that uses
// the mesh with a plain scale. Stale once positions or indices changed while
// one existed; colliders then cook privately.
class Mesh;

class MeshCollisionData
{
public:
    MeshCollisionData() = default;
    ~MeshCollisionData() { Release(); }
    MeshCollisionData(const MeshCollisionData&) = delete;
    MeshCollisionData& operator=(const MeshCollisionData&) = delete;

    bool IsStale() const { return m_Stale; }
    // Sets the flag only when a collision mesh exists; never cleared.
    void MarkStale();
    // Triangle mesh first, then convex; the stale flag stays. Idempotent.
    void Release();
    // Usage bit 4: triangle mesh, bit 2: convex mesh, each when missing.
    void CreateFromUsageFlags(Mesh& mesh);

    // Cooked on first request; a failed cook (null) is retried next time.
    void* GetConvex(Mesh& mesh);
    void* GetTriangle(Mesh& mesh);
    void* PeekConvex() const { return m_Convex; }
    void* PeekTriangle() const { return m_Triangle; }
    // Baked data read from a file.
    void SetConvex(void* convex) { m_Convex = convex; }
    void SetTriangle(void* triangle) { m_Triangle = triangle; }

private:
    void* m_Convex = nullptr;
    void* m_Triangle = nullptr;
    bool m_Stale = false;
};
