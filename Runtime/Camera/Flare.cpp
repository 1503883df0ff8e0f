#include "Runtime/Camera/Flare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ViewEffectVertices.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture.h"

namespace
{
FlareManager* s_FlareManager = nullptr;
FlareServices s_FlareServices = {};

typedef ViewEffectVertex FlareVertex;
static_assert(sizeof(FlareVertex) == FlareManager::kFlareVertexSize, "flare vertex layout");

// One visibility job: its flares' viewport points and results.
struct VisibilityBlock
{
    const FlareRecord* records[FlareManager::kVisibilityBlock];
    Vector3f viewport[FlareManager::kVisibilityBlock];
    float* visibility[FlareManager::kVisibilityBlock];
    int count;
    float farClip;
    Vector3f cameraPosition;
    float delta; // the frame's delta time (1 when not playing)
};

void VisibilityJob(void* data, unsigned index)
{
    VisibilityBlock& block = static_cast<VisibilityBlock*>(data)[index];
    for (int i = 0; i < block.count; ++i)
    {
        const FlareRecord& flare = *block.records[i];
        const Vector3f& p = block.viewport[i];
        float target = 0.0f;
        if ((flare.directional || p.z < block.farClip) && p.x > 0.0f && p.x < 1.0f && p.y > 0.0f && p.y < 1.0f)
        {
            bool hit = false;
            if (s_FlareServices.raycast != nullptr)
            {
                const uint32_t layers = ~flare.ignoreLayers;
                if (flare.directional)
                    hit = s_FlareServices.raycast(block.cameraPosition, flare.position, 10000.0f, layers);
                else
                {
                    const Vector3f to = flare.position - block.cameraPosition;
                    const float distance = Magnitude(to);
                    if (distance > 0.0f)
                        hit = s_FlareServices.raycast(block.cameraPosition, to * (1.0f / distance), distance, layers);
                }
            }
            target = hit ? 0.0f : 1.0f;
        }
        const float step = flare.fadeSpeed * block.delta;
        float& visibility = *block.visibility[i];
        if (target > visibility)
            visibility = std::min(visibility + step, 1.0f);
        else if (target < visibility)
            visibility = std::max(visibility - 0.5f * step, 0.0f);
    }
}

struct ElementBlock
{
    const FlareElement* elements[FlareManager::kElementBlock];
    FlareQuadInput inputs[FlareManager::kElementBlock];
    int count;
    int firstElement; // in the whole chunk, for the indices
};

void FillFlareJob(GeometryJobData* job)
{
    const ElementBlock& block = *static_cast<const ElementBlock*>(job->userData);
    GeometryJobOutput& output = *job->output;
    if (output.vertices == nullptr)
        return;
    uint8_t* vertices = static_cast<uint8_t*>(output.vertices);
    for (int i = 0; i < block.count; ++i)
    {
        WriteFlareElementQuad(*block.elements[i], block.inputs[i], vertices + size_t(i) * 4 * sizeof(FlareVertex));
        if (output.indices != nullptr)
        {
            const uint16_t base = uint16_t((block.firstElement + i) * 4);
            const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                      uint16_t(base + 3)};
            std::memcpy(output.indices + size_t(i) * 6, quad, sizeof(quad));
        }
    }
}

int32_t FlareTextureName()
{
    static const int32_t name = FastPropertyName::IndexOf("_FlareTexture");
    return name;
}
} // namespace

FlareServices& GetFlareServices()
{
    return s_FlareServices;
}

void GetFlareImageRect(int layout, int g, float hx, float hy, float r[4])
{
    auto set = [r](float u0, float u1, float v0, float v1) {
        r[0] = u0;
        r[1] = u1;
        r[2] = v0;
        r[3] = v1;
    };
    if (layout == 0)
    {
        if (g == 0)
            return set(hx, 1.0f - hx, hy, 0.5f - hy);
        const int k = g - 1, column = k % 2, row = k / 2;
        return set(0.5f * column + hx, 0.5f * (column + 1) - hx, 0.5f + 0.25f * row + hy, 0.5f + 0.25f * (row + 1) - hy);
    }
    if (layout == 1)
    {
        if (g == 0)
            return set(0.0f, 1.0f - hx, 0.0f, 0.5f - hy);
        if (g == 1)
            return set(0.0f, 0.5f - hx, 0.5f, 0.75f - hy);
        if (g == 2)
            return set(0.0f, 0.5f - hx, 0.75f, 1.0f - hy);
        const int k = g - 3;
        return set(0.5f + 0.25f * (k % 2) + hx, 0.5f + 0.25f * (k % 2 + 1) - hx, 0.5f + 0.125f * (k / 2) + hy,
                   0.5f + 0.125f * (k / 2 + 1) - hy);
    }
    const int n = layout - 1, column = g % n, row = g / n;
    set(float(column) / n + hx, float(column + 1) / n - hx, float(row) / n + hy, float(row + 1) / n - hy);
}

void WriteFlareElementQuad(const FlareElement& e, const FlareQuadInput& in, uint8_t* out)
{
    const float x = in.cameraPosition.x, y = in.cameraPosition.y, z = in.cameraPosition.z;
    const float cx = (1.0f - e.position) * x, cy = (1.0f - e.position) * y;
    float dx = x, dy = y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 1e-5f)
        dx = 1.0f, dy = 0.0f;
    else
        dx /= length, dy /= length;
    float d = e.size * z * 0.01f;
    if (e.zoom)
        d *= in.strength;
    float ax = d, ay = d, bx = d, by = -d;
    if (e.rotate)
    {
        ax = 1.4f * d * dx;
        ay = 1.4f * d * dy;
        bx = 1.4f * d * dy;
        by = -1.4f * d * dx;
    }
    float rect[4];
    GetFlareImageRect(in.layout, e.imageIndex, in.halfTexelX, in.halfTexelY, rect);
    const float faded = LinearToGammaSpace(in.strength);
    ColorRGBAf c = e.color;
    if (e.useLightColor)
    {
        c = ColorRGBAf(c.r * in.flareColor.r, c.g * in.flareColor.g, c.b * in.flareColor.b, c.a * in.flareColor.a);
        if (e.fade)
            c = ColorRGBAf(c.r * faded, c.g * faded, c.b * faded, c.a * faded);
    }
    else
        c = ColorRGBAf(c.r * faded, c.g * faded, c.b * faded, c.a * faded);
    ColorRGBA32 packed(UnitFloatToByte(c.r), UnitFloatToByte(c.g), UnitFloatToByte(c.b), UnitFloatToByte(c.a));
    if (in.linear)
        packed = GammaToLinearColor(packed);
    FlareVertex* v = reinterpret_cast<FlareVertex*>(out);
    v[0] = FlareVertex{Vector3f(cx - ax, cy - ay, z), packed, rect[1], 1.0f - rect[2]};
    v[1] = FlareVertex{Vector3f(cx + bx, cy + by, z), packed, rect[0], 1.0f - rect[2]};
    v[2] = FlareVertex{Vector3f(cx + ax, cy + ay, z), packed, rect[0], 1.0f - rect[3]};
    v[3] = FlareVertex{Vector3f(cx - bx, cy - by, z), packed, rect[1], 1.0f - rect[3]};
}

FlareManager::FlareManager()
{
    CameraRenderingServices& services = GetCameraRenderingServices();
    if (services.createMaterialForShader != nullptr)
        m_Material = services.createMaterialForShader("Hidden/Internal-Flare");
}

FlareManager::~FlareManager() = default;

int FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Flares.size(); ++i)
        if (!m_Flares[i].used)
        {
            m_Flares[i].used = true;
            for (auto& entry : m_Visibility)
                entry.second[i] = 0.0f;
            return int(i);
        }
    FlareRecord record;
    record.color = ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    record.position = Vector3f(0.0f, 0.0f, 0.0f);
    record.flare = 0;
    record.layer = 0xFFFFFFFFu;
    record.ignoreLayers = 0xFFFFFFFFu;
    record.brightness = 0.0f;
    record.fadeSpeed = 3.0f;
    record.directional = false;
    record.used = true;
    m_Flares.push_back(record);
    for (auto& entry : m_Visibility)
        entry.second.push_back(0.0f);
    return int(m_Flares.size() - 1);
}

void FlareManager::UpdateFlare(int slot, InstanceID flare, const Vector3f& position, bool directional,
                               const ColorRGBAf& color, uint32_t layer, uint32_t ignoreLayers, float brightness,
                               float fadeSpeed)
{
    if (slot < 0 || size_t(slot) >= m_Flares.size())
        return;
    FlareRecord& r = m_Flares[size_t(slot)];
    r.flare = flare;
    r.position = position;
    r.directional = directional;
    r.color = color;
    r.layer = layer;
    r.ignoreLayers = ignoreLayers;
    r.brightness = brightness;
    r.fadeSpeed = fadeSpeed;
}

void FlareManager::DeleteFlare(int slot)
{
    if (slot >= 0 && size_t(slot) < m_Flares.size())
        m_Flares[size_t(slot)].used = false;
}

void FlareManager::AddCamera(Camera& camera)
{
    m_Visibility[camera.GetInstanceID()].resize(m_Flares.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    m_Visibility.erase(camera.GetInstanceID());
}

const dynamic_array<float>* FlareManager::GetVisibility(const Camera& camera) const
{
    auto it = m_Visibility.find(camera.GetInstanceID());
    return it != m_Visibility.end() ? &it->second : nullptr;
}

void FlareManager::UpdateVisibility(Camera& camera)
{
    auto it = m_Visibility.find(camera.GetInstanceID());
    if (it == m_Visibility.end())
        return;
    dynamic_array<float>& visibility = it->second;
    const bool playing = s_FlareServices.isGamePlaying != nullptr && s_FlareServices.isGamePlaying();
    const float delta = playing && s_FlareServices.getDeltaTime != nullptr ? s_FlareServices.getDeltaTime() : 1.0f;
    const Vector3f cameraPosition = camera.GetPosition();
    dynamic_array<VisibilityBlock, kMemTempJobAlloc> blocks;
    for (size_t i = 0; i < m_Flares.size(); ++i)
    {
        const FlareRecord& flare = m_Flares[i];
        if (!flare.used)
            continue;
        if (blocks.empty() || blocks.back().count == kVisibilityBlock)
        {
            blocks.emplace_back();
            VisibilityBlock& block = blocks.back();
            block.count = 0;
            block.farClip = camera.GetFar();
            block.cameraPosition = cameraPosition;
        }
        VisibilityBlock& block = blocks.back();
        block.records[block.count] = &flare;
        block.viewport[block.count] =
            camera.WorldToViewportPoint(flare.directional ? cameraPosition + flare.position : flare.position);
        block.visibility[block.count] = &visibility[i];
        block.delta = delta;
        ++block.count;
    }
    if (blocks.empty())
        return;
    JobFence fence;
    ScheduleJobForEach(fence, &VisibilityJob, blocks.data(), int(blocks.size()), nullptr);
    SyncFence(fence);
}

void FlareManager::RenderFlares()
{
    if (m_Material == nullptr || !HasRenderManager() || !HasMainThreadGfxDevice())
        return;
    Camera* camera = GetRenderManager().GetCurrentCamera();
    if (camera == nullptr)
        return;
    UpdateVisibility(*camera);
    const dynamic_array<float>* visibility = GetVisibility(*camera);
    if (visibility == nullptr)
        return;
    const Matrix4x4f& view = camera->GetWorldToViewMatrix();
    const bool linear = IsActiveColorSpaceLinear();
    dynamic_array<ElementBlock, kMemTempJobAlloc> blocks;
    dynamic_array<Texture*, kMemTempAlloc> drawnTextures;
    dynamic_array<int, kMemTempAlloc> drawnElementCounts;
    int totalElements = 0;
    for (size_t i = 0; i < m_Flares.size(); ++i)
    {
        const FlareRecord& flare = m_Flares[i];
        if (!flare.used || (*visibility)[i] <= 0.0f || s_FlareServices.resolveFlare == nullptr)
            continue;
        const FlareAsset* asset = s_FlareServices.resolveFlare(flare.flare);
        Texture* texture = asset != nullptr ? dynamic_cast<Texture*>(DereferenceInstanceID(asset->texture)) : nullptr;
        if (texture == nullptr)
            continue;
        int elementCount = int(asset->elements.size());
        if (elementCount > kElementBlock)
        {
            // A block holds 64 elements: a longer asset draws its first 64.
            WarningString("Flare has more than 64 elements; only the first 64 are drawn");
            elementCount = kElementBlock;
        }
        Vector3f position;
        if (flare.directional)
            position = view.MultiplyVector3(flare.position * (-2.0f * camera->GetNear()));
        else
            position = view.MultiplyPoint3(flare.position);
        float strength = (*visibility)[i] * flare.brightness;
        if (asset->useFog && s_FlareServices.getFogAmount != nullptr)
            strength *= 1.0f - s_FlareServices.getFogAmount(-position.z);
        if (blocks.empty() || blocks.back().count + elementCount > kElementBlock)
        {
            blocks.emplace_back();
            blocks.back().count = 0;
            blocks.back().firstElement = totalElements;
        }
        ElementBlock& block = blocks.back();
        for (int e = 0; e < elementCount; ++e)
        {
            block.elements[block.count] = &asset->elements[size_t(e)];
            FlareQuadInput& input = block.inputs[block.count];
            input.cameraPosition = position;
            input.strength = strength;
            input.flareColor = flare.color;
            input.layout = asset->textureLayout;
            input.halfTexelX = 0.5f * texture->GetTexelSizeX();
            input.halfTexelY = 0.5f * std::fabs(texture->GetTexelSizeY());
            input.linear = linear;
            ++block.count;
        }
        totalElements += elementCount;
        drawnTextures.push_back(texture);
        drawnElementCounts.push_back(elementCount);
    }
    if (totalElements == 0)
        return;
    GfxDevice& device = GetGfxDevice();
    dynamic_array<GeometryJobData, kMemTempJobAlloc> jobs(blocks.size());
    dynamic_array<GeometryJobOutput, kMemTempJobAlloc> outputs(blocks.size());
    const GeometryJobHandle handle = device.AllocateGeometryJobHandle();
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        GeometryJobData& job = jobs[b];
        job.handle = handle;
        job.output = &outputs[b];
        job.userData = &blocks[b];
        job.vertexStride = kFlareVertexSize;
        job.vertexCount = uint32_t(4 * blocks[b].count);
        job.indexCount = uint32_t(6 * blocks[b].count);
    }
    DynamicVBOChunkHandle chunk;
    device.ScheduleDynamicVBOGeometryJobs(&FillFlareJob, jobs.data(), int(jobs.size()), kPrimitiveTriangles, &chunk);
    // The blocks and the outputs are this frame's.
    EndGeometryJobOfThisFrame(device, handle);

    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f savedView = device.GetViewMatrix();
    // The vertices are in view space.
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    CameraRenderingServices& services = GetCameraRenderingServices();
    VertexDeclaration* declaration = device.GetVertexDeclaration(GetViewEffectVertexLayout());
    ShaderPassContext& context = GetShaderPassContext();
    ChannelAssigns channels;
    bool ready = false;
    int first = 0, count = 0;
    auto drawRun = [&]() {
        if (count > 0 && ready)
        {
            const DynamicVBODrawRange range = {kFlareVertexSize, 0, uint32_t(4 * (first + count)),
                                               uint32_t(6 * first * sizeof(uint16_t)), uint32_t(6 * count)};
            device.GetDynamicVBO().DrawChunk(chunk, channels, kViewEffectChannelMask, declaration, &range);
        }
        first += count;
        count = 0;
    };
    Texture* current = nullptr;
    for (size_t i = 0; i < drawnTextures.size(); ++i)
    {
        if (drawnTextures[i] != current)
        {
            drawRun();
            current = drawnTextures[i];
            context.properties.SetTexture(FlareTextureName(), current);
            ready = services.setPass != nullptr && services.setPass(m_Material->GetInstanceID(), 0, context, channels);
        }
        count += drawnElementCounts[i];
    }
    drawRun();
    device.SetWorldMatrix(savedWorld);
    device.SetViewMatrix(savedView);
}

FlareManager& GetFlareManager()
{
    if (s_FlareManager == nullptr)
        s_FlareManager = new FlareManager();
    return *s_FlareManager;
}

bool HasFlareLayer(const Camera& camera)
{
    return s_FlareManager != nullptr && s_FlareManager->GetVisibility(camera) != nullptr;
}

void CleanupFlareManager()
{
    delete s_FlareManager;
    s_FlareManager = nullptr;
}

void UpdateLightFlare(Light& light, float flareStrength, float flareFadeSpeed)
{
    GameObject* owner = light.GetGameObjectPtr();
    const bool wants = light.GetFlare() != 0 && owner != nullptr && owner->IsActiveInHierarchy() && light.GetEnabled();
    FlareManager& manager = GetFlareManager();
    if (!wants)
    {
        if (light.GetFlareHandle() != -1)
        {
            manager.DeleteFlare(light.GetFlareHandle());
            light.SetFlareHandle(-1);
        }
        return;
    }
    if (light.GetFlareHandle() == -1)
        light.SetFlareHandle(manager.AddFlare());
    const ColorRGBAf c = light.GetColor();
    const float intensity = light.GetIntensity();
    Transform* transform = owner->GetTransformComponent();
    const bool directional = light.GetType() == 1;
    Vector3f position(0.0f, 0.0f, 0.0f);
    if (transform != nullptr)
    {
        Vector3f p;
        Quaternionf rotation;
        transform->GetPositionAndRotation(p, rotation);
        position = directional ? RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, -1.0f)) : p;
    }
    manager.UpdateFlare(light.GetFlareHandle(), light.GetFlare(), position, directional,
                        ColorRGBAf(c.r * intensity, c.g * intensity, c.b * intensity, c.a * intensity),
                        1u << (owner->GetLayer() & 31), 6u, flareStrength, flareFadeSpeed);
}
