#pragma once
// Renderers and renderer lists for the culling tests: a renderer whose
// matrix and bounds are set by hand, and parallel node and bounds arrays.
#include <vector>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CullResults.h"

class CullingTestRenderer : public BaseRenderer
{
public:
    explicit CullingTestRenderer(int layer = 0) : BaseRenderer(kRendererTypeDefault), m_Layer(layer)
    {
        m_TransformDirty = 0;
        m_BoundsDirty = 0;
    }
    void Render(int, const ChannelAssigns&) override {}
    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 0; }
    InstanceID GetMaterial(int) const override { return 0; }
    void UpdateTransformInfo() override {}

    // World matrix, world box (the local box moved by the matrix's
    // translation) and local box.
    void Place(const Matrix4x4f& world, const AABB& local)
    {
        m_WorldMatrix = world;
        m_LocalAABB = local;
        m_WorldAABB = AABB(world.MultiplyPoint3(local.m_Center), local.m_Extent);
    }

    int m_Layer;
};

inline SceneNode MakeTestNode(BaseRenderer* renderer, uint32_t layer = 0)
{
    SceneNode node = {};
    node.renderer = renderer;
    node.layer = layer;
    node.targetSlot = -1;
    return node;
}

// Six planes of a box [-size, size]^3 facing inwards (far plane last: +z).
inline void SetBoxPlanes(SceneCullingParameters& parameters, float size)
{
    const Plane planes[6] = {
        Plane(1, 0, 0, size), Plane(-1, 0, 0, size), Plane(0, 1, 0, size),
        Plane(0, -1, 0, size), Plane(0, 0, 1, size), Plane(0, 0, -1, size),
    };
    SetCullingPlanes(parameters, planes, 6);
}
