#include "Runtime/RenderLoops/SkyboxDrawing.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
int BuiltinVector(const char* name)
{
    int index = -1;
    FindBuiltinVectorParam(name, index);
    return index;
}

Prismal::SubShader* ActiveSubShader(Material& material, int& index)
{
    Shader* shader = material.GetShader();
    Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return nullptr;
    index = runtime->GetActiveSubShaderIndex();
    return &runtime->GetActiveSubShader();
}

// Applies pass i of the active subshader; false when it is not an ordinary
// pass or cannot be drawn with.
bool ApplyOrdinaryPass(Material& material, Prismal::SubShader& subShader, int subShaderIndex, int pass,
                       ChannelAssigns& channels)
{
    if (subShader.GetPass(pass)->GetType() != Prismal::Pass::kPassNormal)
        return false;
    const ProgramVertexInputs* inputs = material.SetPass(pass, GetShaderPassContext(), subShaderIndex);
    if (inputs == nullptr)
        return false;
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    return true;
}

void DrawVertices(VertexBuffer* buffer, uint32_t stride, int first, int count, const VertexChannelsLayout& layout,
                  const ChannelAssigns& channels)
{
    if (buffer == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    VertexStreamSource stream;
    stream.buffer = buffer;
    stream.stride = stride;
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.firstVertex = first;
    range.vertexCount = count;
    device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), channels);
}
} // namespace

void SetSkyboxLightingProperties(GfxDevice& device)
{
    static const int kLightColor = BuiltinVector("_LightColor0");
    static const int kLightPos = BuiltinVector("_WorldSpaceLightPos0");
    Vector4f* vectors = device.GetBuiltinParamValues().vectors;

    Vector4f color(0, 0, 0, 0), direction(0, 0, -1, 0);
    const RenderSettings* settings = GetRenderSettingsPtr();
    const InstanceID sun = settings != nullptr ? settings->GetSun() : 0;
    const RenderSettingsServices& services = GetRenderSettingsServices();
    ColorRGBAf lightColor;
    Vector3f lightDirection;
    if (sun != 0 && services.getLightLighting != nullptr && services.getLightLighting(sun, lightColor, lightDirection))
    {
        const bool probe = services.isRenderingReflectionProbe != nullptr && services.isRenderingReflectionProbe();
        if (!probe)
            color = Vector4f(lightColor.r, lightColor.g, lightColor.b, lightColor.a);
        direction = Vector4f(lightDirection.x, lightDirection.y, lightDirection.z, 0);
    }
    vectors[kLightColor] = color;
    vectors[kLightPos] = direction;
    SetupVertexLights(0, nullptr, GetShaderPassContext());
    // No ambient light either.
    static const float kZeroSH[kSHCoefficientCount] = {};
    ShaderPropertySheet ambient(kMemTempAlloc);
    SetSHProperties(kZeroSH, ambient);
    if (ambient.GetPropertyCount() != 0)
        device.SetShaderPropertiesCopied(ambient);
}

void DrawSkyboxFace(Material& material, int face)
{
    int subShaderIndex = 0;
    Prismal::SubShader* subShader = ActiveSubShader(material, subShaderIndex);
    if (subShader == nullptr || face < 0 || face >= subShader->GetPassCount())
        return;
    VertexBuffer* buffer = GetSkyboxCubeBuffer();
    ChannelAssigns channels;
    if (!ApplyOrdinaryPass(material, *subShader, subShaderIndex, face, channels))
        return;
    DrawVertices(buffer, sizeof(SkyboxCubeVertex), 6 * face, 6, GetSkyboxCubeVertexFormat(), channels);
}

void DrawSkyboxMesh(Material& material)
{
    int subShaderIndex = 0;
    Prismal::SubShader* subShader = ActiveSubShader(material, subShaderIndex);
    if (subShader == nullptr)
        return;
    VertexBuffer* buffer = GetSkyboxSphereBuffer();
    for (int pass = 0; pass < subShader->GetPassCount(); ++pass)
    {
        const int lightMode = subShader->GetPass(pass)->GetLightMode();
        if (lightMode != kLightModeAlways && lightMode != kLightModeVertex && lightMode != kLightModeForwardBase)
            continue;
        ChannelAssigns channels;
        if (!ApplyOrdinaryPass(material, *subShader, subShaderIndex, pass, channels))
            continue;
        DrawVertices(buffer, sizeof(SkyboxSphereVertex), 0, GetSkyboxSphereVertexCount(), GetSkyboxSphereVertexFormat(),
                     channels);
    }
    if (IsRunningNativeTests())
        ReleaseSkyboxBuffers();
}

Matrix4x4f MakeSkyboxProjection(const SkyboxView& view)
{
    const float nearPlane = view.nearClip * 0.01f;
    Matrix4x4f projection;
    if (view.orthographic)
    {
        projection.SetIdentity();
        projection.Get(3, 3) = 0.0f;
    }
    else
        projection = view.projectionAtSkyNear;
    projection.Get(2, 2) = -0.999999f;
    projection.Get(2, 3) = nearPlane * -1.999999f;
    projection.Get(3, 2) = -1.0f;
    return projection;
}

void DrawSkybox(Material* material, const Camera& camera)
{
    if (material == nullptr)
        return;
    SkyboxView view{camera.GetNear(), camera.GetFar(), camera.GetPosition(), camera.GetOrthographic(),
                    Matrix4x4f::identity};
    if (!view.orthographic)
        camera.CalculateProjectionWithNear(view.nearClip * 0.01f, view.projectionAtSkyNear);
    DrawSkybox(material, view);
}

void DrawSkybox(Material* material, const SkyboxView& view)
{
    if (material == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();

    // Around the camera, far beyond everything; the projection has no far
    // plane, so the sky is never clipped.
    Matrix4x4f translate, scale;
    translate.SetTranslate(view.position);
    const float size = view.farClip * 10.0f;
    scale.SetScale(Vector3f(size, size, size));
    const Matrix4x4f world = translate * scale;
    const Matrix4x4f projection = MakeSkyboxProjection(view);
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection);

    SetSkyboxLightingProperties(device);
    // Six passes are the cube's faces, unless the shader is a lit one.
    int subShaderIndex = 0;
    Prismal::SubShader* subShader = ActiveSubShader(*material, subShaderIndex);
    if (subShader != nullptr && subShader->GetPassCount() == 6 &&
        !material->GetShader()->GetRuntimeShader()->ServesLitPaths())
    {
        for (int face = 0; face < 6; ++face)
            DrawSkyboxFace(*material, face);
    }
    else
        DrawSkyboxMesh(*material);

    // Setting the view resets the world matrix: view first.
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.SetProjectionMatrix(savedProjection);
}

namespace
{
// Each face's view basis, rows x, y, z (the view looks down -z).
const float kFaceBases[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};
// A six-pass sky draws the pass of each face's side.
const int kSixSidedPass[6] = {2, 3, 4, 5, 0, 1};

template<class T>
void FlipRows(std::vector<T>& pixels, int32_t rowValues, int32_t rows)
{
    for (int32_t y = 0; y < rows / 2; ++y)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(y) * rowValues, pixels.begin() + std::ptrdiff_t(y + 1) * rowValues,
                         pixels.begin() + std::ptrdiff_t(rows - 1 - y) * rowValues);
}
} // namespace

bool RenderSkyboxFaces(Material& material, int32_t resolution, const Vector3f& sunDirection, SkyboxFaceImages& out)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    if (resolution <= 0 || !HasMainThreadGfxDevice() || !caps.supportsRenderTextures)
        return false;
    TempRenderTextureManager* pool = GetTempRenderTextureManagerPtr();
    if (pool == nullptr)
        return false;
    GfxDevice& device = GetGfxDevice();
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    RenderTexture* target = nullptr;
    out.floats = false;
    if (caps.supportsRenderTextureFormat[kRTFormatARGBHalf])
    {
        target = pool->GetTempBuffer(resolution, resolution, kDepthFormat16, kRTFormatARGBHalf, 0, kRTReadWriteDefault, 1);
        out.floats = target != nullptr;
    }
    if (target == nullptr)
        target = pool->GetTempBuffer(resolution, resolution, kDepthFormat16, kRTFormatARGB32, 0, kRTReadWriteDefault, 1);
    if (target == nullptr)
    {
        if (beganFrame)
            device.EndFrame();
        return false;
    }
    out.resolution = resolution;
    RenderTexture* previous = RenderTexture::GetActive(0);
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix(), projection = device.GetProjectionMatrix();
    RenderTexture::MakeCurrentTarget(target);
    device.SetUserBackfaceMode(true);
    Matrix4x4f perspective, identity;
    perspective.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
    identity.SetIdentity();
    device.SetProjectionMatrix(perspective);
    // The sun lights the sky's shader only by its direction.
    SetSkyboxLightingProperties(device);
    static const int kLightColor = BuiltinVector("_LightColor0");
    static const int kLightPos = BuiltinVector("_WorldSpaceLightPos0");
    Vector4f* vectors = device.GetBuiltinParamValues().vectors;
    if (kLightColor >= 0)
        vectors[kLightColor] = Vector4f(0, 0, 0, 0);
    if (kLightPos >= 0)
        vectors[kLightPos] = Vector4f(sunDirection.x, sunDirection.y, sunDirection.z, 0);
    const bool sixSided = material.GetPassCount() == 6;
    const int32_t rowValues = resolution * 4;
    for (int face = 0; face < 6; ++face)
    {
        Matrix4x4f faceView;
        faceView.SetIdentity();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                faceView.Get(row, column) = kFaceBases[face][row][column];
        device.SetViewMatrix(faceView);
        device.SetWorldMatrix(identity);
        device.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        if (sixSided)
            DrawSkyboxFace(material, kSixSidedPass[face]);
        else
            DrawSkyboxMesh(material);
        bool read = false;
        if (out.floats)
        {
            std::vector<float>& pixels = out.floatFaces[face];
            pixels.assign(size_t(rowValues) * size_t(resolution), 0.0f);
            ImageReference image(resolution, resolution, rowValues * int(sizeof(float)), kTexFormatARGBFloat, pixels.data());
            read = device.ReadbackImage(image, 0, 0, resolution, resolution, 0, 0);
            if (!caps.renderTexturesFlipVertically)
                FlipRows(pixels, rowValues, resolution);
        }
        else
        {
            std::vector<uint8_t>& pixels = out.byteFaces[face];
            pixels.assign(size_t(rowValues) * size_t(resolution), 0);
            ImageReference image(resolution, resolution, rowValues, kTexFormatARGB32, pixels.data());
            read = device.ReadbackImage(image, 0, 0, resolution, resolution, 0, 0);
            if (!caps.renderTexturesFlipVertically)
                FlipRows(pixels, rowValues, resolution);
        }
        if (!read)
        {
            out.floatFaces[face].clear();
            out.byteFaces[face].clear();
        }
    }
    device.SetUserBackfaceMode(false);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    RenderTexture::MakeCurrentTarget(previous);
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device.EndFrame();
    return true;
}
