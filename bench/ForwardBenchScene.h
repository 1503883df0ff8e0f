#pragma once
// The scene of the forward-path frame benchmarks (on the recording device and
// on Mesa): objects of one two-pass lit shader spread in front of the
// camera, and the peer that issues the same draws straight to the device.
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"

// count renderers (object i draws with material i modulo their count) at
// random places within 20 units of (0, 0, depth), bounds of the half size.
template<class Renderer>
void AddForwardBenchObjects(CullResults& results, std::vector<std::unique_ptr<Renderer>>& renderers,
                            const std::vector<Material*>& materials, int count, float depth, float halfSize)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
    for (int i = 0; i < count; ++i)
    {
        renderers.push_back(std::make_unique<Renderer>());
        renderers.back()->material = materials[size_t(i) % materials.size()]->GetInstanceID();
        VisibleNode node;
        node.worldMatrix.SetIdentity();
        node.worldMatrix.SetPosition(Vector3f(spread(random), spread(random), depth + spread(random)));
        node.worldAABB = AABB(node.worldMatrix.GetPosition(), Vector3f(halfSize, halfSize, halfSize));
        node.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(halfSize, halfSize, halfSize));
        node.transformType = 0;
        node.renderer = renderers.back().get();
        node.lodFade = 0.0f;
        results.nodes.push_back(node);
    }
    results.renderingPath = 1;
}

// The peer: every object's base pass, then its additive pass once per point
// light, objects by material as the loop's sort would give, a pass set on
// each material change.
class ForwardBenchPeer
{
public:
    void Build(Shader& shader, int materialCount, int objectCount)
    {
        m_Shader = &shader;
        m_BasePass = shader.GetRuntimeShader()->GetSubShader(0).GetPass(0);
        m_AddPass = shader.GetRuntimeShader()->GetSubShader(0).GetPass(1);
        for (int m = 0; m < materialCount; ++m)
            for (int i = m; i < objectCount; i += materialCount)
                m_Order.push_back(i);
    }

    template<class SetupAddLight>
    void Issue(const CullResults& results, const std::vector<Material*>& materials, const ActiveLight* points,
               int pointCount, SetupAddLight setupAddLight)
    {
        GfxDevice& device = GetGfxDevice();
        ShaderPassContext& context = GetShaderPassContext();
        ChannelAssigns channels;
        Material* current = nullptr;
        for (int index : m_Order)
        {
            const VisibleNode& node = results.nodes[size_t(index)];
            Material* material = materials[size_t(index) % materials.size()];
            if (material != current)
            {
                static_cast<ProgramVertexInputs&>(channels) = *material->ApplyPass(m_BasePass, context, m_Shader, 0);
                current = material;
            }
            device.SetWorldMatrixAndType(node.worldMatrix, node.transformType);
            node.renderer->Render(0, channels);
        }
        for (int index : m_Order)
        {
            const VisibleNode& node = results.nodes[size_t(index)];
            Material* material = materials[size_t(index) % materials.size()];
            for (int light = 0; light < pointCount; ++light)
            {
                setupAddLight(points[light], 1.0f, context);
                ChannelAssigns add;
                static_cast<ProgramVertexInputs&>(add) = *material->ApplyPass(m_AddPass, context, m_Shader, 1);
                device.SetWorldMatrixAndType(node.worldMatrix, node.transformType);
                node.renderer->Render(0, add);
            }
        }
    }

private:
    Shader* m_Shader = nullptr;
    Prismal::Pass* m_BasePass = nullptr;
    Prismal::Pass* m_AddPass = nullptr;
    std::vector<int> m_Order;
};
