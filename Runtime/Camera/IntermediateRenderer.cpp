#include "Runtime/Camera/IntermediateRenderer.h"

#include <cmath>
#include <new>

#include "Runtime/Allocator/PoolAllocator.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
PoolAllocator* s_MeshPool = nullptr;
PoolAllocator* s_CanvasPool = nullptr;

// Per-camera lists by instance ID, kept apart from the camera component.
std::map<InstanceID, IntermediateRendererList*>& CameraLists()
{
    static std::map<InstanceID, IntermediateRendererList*> lists;
    return lists;
}

// Scale and mirroring bits of a matrix, within tolerance.
uint32_t ComputeTransformType(const Matrix4x4f& matrix, float tolerance)
{
    const float x = Magnitude(matrix.GetAxisX());
    const float y = Magnitude(matrix.GetAxisY());
    const float z = Magnitude(matrix.GetAxisZ());
    uint32_t type = kNoScaleTransform;
    if (std::fabs(x - y) > tolerance || std::fabs(y - z) > tolerance)
        type = kNonUniformScaleTransform;
    else if (std::fabs(x - 1.0f) > tolerance)
        type = kUniformScaleTransform;
    if (matrix.GetDeterminant() < 0.0f)
        type |= kOddNegativeScaleTransform;
    return type;
}
}

IntermediateRenderer::IntermediateRenderer()
    : BaseRenderer(kRendererTypeIntermediate), m_Material(0),
      m_Properties(VELMO_NEW(ShaderPropertySheet, kMemShader)(kMemShader)), m_Layer(0)
{
}

IntermediateRenderer::~IntermediateRenderer()
{
    ThreadSharedObject::Release(m_Properties, kMemShader);
}

void IntermediateRenderer::Delete()
{
    this->~IntermediateRenderer();
    FreeWithLabel(this, kMemRenderer);
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, const AABB& localBounds, InstanceID material, int layer,
                                      uint8_t castShadows, bool receiveShadows)
{
    m_Material = material;
    m_Layer = layer > 31 ? 0 : layer;
    m_CastShadows = castShadows;
    m_ReceiveShadows = receiveShadows ? 1 : 0;
    m_WorldMatrix = matrix;
    m_TransformType = ComputeTransformType(matrix, 1e-5f);
    m_LocalAABB = localBounds;
    m_WorldAABB = TransformAABB(localBounds, matrix);
    RendererBecameVisible();
    m_TransformDirty = 0;
    m_BoundsDirty = 0;
}

CanvasBatchIntermediateRenderer::CanvasBatchIntermediateRenderer() = default;

CanvasBatchIntermediateRenderer::~CanvasBatchIntermediateRenderer()
{
    FreeSubBatches();
}

void CanvasBatchIntermediateRenderer::Delete()
{
    this->~CanvasBatchIntermediateRenderer();
    if (s_CanvasPool != nullptr)
        s_CanvasPool->Deallocate(this);
    else
        FreeWithLabel(this, kMemRenderer);
}

void CanvasBatchIntermediateRenderer::FreeSubBatches()
{
    if (m_SubBatches != nullptr)
        FreeWithLabel(m_SubBatches, kMemRenderer);
    m_SubBatches = nullptr;
    m_SubBatchCount = m_SubBatchCapacity = 0;
}

void CanvasBatchIntermediateRenderer::AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* properties)
{
    if (m_SubBatchCount == m_SubBatchCapacity)
    {
        const size_t capacity = m_SubBatchCapacity == 0 ? 1 : m_SubBatchCapacity * 2;
        m_SubBatches = static_cast<CanvasSubBatch*>(
            ReallocWithLabel(m_SubBatches, capacity * sizeof(CanvasSubBatch), 16, kMemRenderer, kAllocateDefault, "", __LINE__));
        m_SubBatchCapacity = capacity;
    }
    m_SubBatches[m_SubBatchCount].range = range;
    m_SubBatches[m_SubBatchCount].properties = properties;
    ++m_SubBatchCount;
}

void CanvasBatchIntermediateRenderer::Render(int, const ChannelAssigns& channels)
{
    VertexStreamSource stream;
    stream.buffer = m_VertexBuffer;
    stream.stride = uint32_t(m_VertexStride);
    GfxDevice& device = GetGfxDevice();
    for (size_t i = 0; i < m_SubBatchCount; ++i)
    {
        if (m_SubBatches[i].properties != nullptr)
            device.SetShaderPropertiesCopied(*m_SubBatches[i].properties);
        device.DrawBuffers(m_IndexBuffer, &stream, 1, &m_SubBatches[i].range, 1, m_VertexDeclaration, channels);
    }
}

CanvasBatchIntermediateRenderer* CreateCanvasBatchIntermediateRenderer(
    VertexBuffer* vertexBuffer, VertexDeclaration* vertexDeclaration, int vertexStride, IndexBuffer* indexBuffer,
    const Matrix4x4f& matrix, int32_t customBatchKey, const AABB& localBounds, InstanceID material, int layer,
    uint8_t castShadows, bool receiveShadows, Camera* camera)
{
    void* block = s_CanvasPool != nullptr
                      ? s_CanvasPool->Allocate()
                      : MallocWithLabel(sizeof(CanvasBatchIntermediateRenderer), 16, kMemRenderer, kAllocateDefault, "", __LINE__);
    CanvasBatchIntermediateRenderer* renderer = new (block) CanvasBatchIntermediateRenderer();
    renderer->m_VertexBuffer = vertexBuffer;
    renderer->m_IndexBuffer = indexBuffer;
    renderer->m_VertexStride = vertexStride;
    renderer->m_VertexDeclaration = vertexDeclaration;
    renderer->m_CustomBatchKey = customBatchKey;
    renderer->Initialize(matrix, localBounds, material, layer, castShadows, receiveShadows);
    if (camera != nullptr)
        GetCameraIntermediateRenderers(*camera).Add(renderer);
    else if (HasRendererScene())
        GetRendererScene().GetIntermediateRenderers().Add(renderer);
    return renderer;
}

void IntermediateRendererList::Add(IntermediateRenderer* renderer)
{
    SceneNode node = {};
    node.renderer = renderer;
    node.layer = uint32_t(renderer->GetLayer());
    node.targetSlot = -1;
    AABB bounds;
    renderer->GetWorldAABB(bounds);
    m_Nodes.push_back(node);
    m_Bounds.push_back(bounds);
}

void IntermediateRendererList::Clear(size_t first)
{
    for (size_t i = first; i < m_Nodes.size(); ++i)
        static_cast<IntermediateRenderer*>(m_Nodes[i].renderer)->Delete();
    if (first < m_Nodes.size())
    {
        m_Nodes.resize(first);
        m_Bounds.resize(first);
    }
}

IntermediateRendererList& GetCameraIntermediateRenderers(const Camera& camera)
{
    IntermediateRendererList*& list = CameraLists()[camera.GetInstanceID()];
    if (list == nullptr)
        list = VELMO_NEW(IntermediateRendererList, kMemRenderer)();
    return *list;
}

void ClearCameraIntermediateRendererList(const Camera& camera)
{
    auto found = CameraLists().find(camera.GetInstanceID());
    if (found != CameraLists().end())
        found->second->Clear(0);
}

void DestroyCameraIntermediateRendererList(InstanceID camera)
{
    auto found = CameraLists().find(camera);
    if (found == CameraLists().end())
        return;
    VELMO_DELETE(found->second, kMemRenderer);
    CameraLists().erase(found);
}

void InitializeIntermediateRendererPools()
{
    if (s_CanvasPool == nullptr)
        s_CanvasPool = VELMO_NEW(PoolAllocator, kMemPoolAlloc)(false, "CanvasBatchIntermediateRenderer",
                                                               int(sizeof(CanvasBatchIntermediateRenderer)), 16 * 1024, kMemPoolAlloc);
    if (s_MeshPool == nullptr)
        s_MeshPool = VELMO_NEW(PoolAllocator, kMemPoolAlloc)(false, "MeshIntermediateRenderer",
                                                             int(sizeof(CanvasBatchIntermediateRenderer)), 16 * 1024, kMemPoolAlloc);
}

void CleanupIntermediateRendererPools()
{
    for (auto& entry : CameraLists())
    {
        entry.second->Clear(0);
        VELMO_DELETE(entry.second, kMemRenderer);
    }
    CameraLists().clear();
    if (s_CanvasPool != nullptr)
        VELMO_DELETE(s_CanvasPool, kMemPoolAlloc);
    if (s_MeshPool != nullptr)
        VELMO_DELETE(s_MeshPool, kMemPoolAlloc);
    s_CanvasPool = s_MeshPool = nullptr;
}
