#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/RenderLoops/CullingGroup.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Shaders/Asset/ShaderVariantCollection.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
template<class T>
T* NativeArgument(ScriptingObject* object)
{
    return object != nullptr ? ObjectCast<T>(GetCachedPtrFromScriptingObject(object)) : nullptr;
}

// --- VelmoEngine.Renderer

ScriptingBool Renderer_GetEnabled(ScriptingObject* self)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    return renderer != nullptr && renderer->GetEnabled();
}

void Renderer_SetEnabled(ScriptingObject* self, ScriptingBool enabled)
{
    if (Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self))
        renderer->SetEnabled(IsScriptingTrue(enabled));
}

int32_t Renderer_GetSortingLayerID(ScriptingObject* self)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    return renderer != nullptr ? renderer->GetSortingLayerID() : 0;
}

int32_t Renderer_GetSortingOrder(ScriptingObject* self)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    return renderer != nullptr ? int32_t(renderer->GetSortingOrder()) : 0;
}

ScriptingObject* Renderer_GetMaterial(ScriptingObject* self)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    return renderer != nullptr ? GetManagedWrapperFromInstanceID(renderer->GetAndAssignInstantiatedMaterial(0, false)) : nullptr;
}

ScriptingObject* Renderer_GetMaterials(ScriptingObject* self)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    if (renderer == nullptr)
        return nullptr;
    ScriptingClass* materialClass =
        scripting::FindClassInImage(scripting::GetClassImage(scripting::GetObjectClass(self)), "VelmoEngine", "Material");
    const int count = renderer->GetMaterialCount();
    ScriptingObject* array = scripting::NewManagedArray(materialClass, size_t(count));
    for (int i = 0; i < count; ++i)
        scripting::SetManagedArrayReference(array, size_t(i),
                                            GetManagedWrapperFromInstanceID(renderer->GetAndAssignInstantiatedMaterial(i, false)));
    return array;
}

ScriptingObject* Renderer_GetSharedMaterial(ScriptingObject* self)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    if (renderer == nullptr || renderer->GetMaterialCount() == 0)
        return nullptr;
    return GetManagedWrapperFromInstanceID(renderer->GetMaterial(0));
}

// Entry 0 takes the material; a list of two or more keeps its other entries,
// a shorter one becomes one entry long.
void Renderer_SetMaterial(ScriptingObject* self, ScriptingObject* material)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    if (renderer == nullptr)
        return;
    const int count = renderer->GetMaterialCount();
    renderer->SetMaterialCount(count >= 2 ? count : 1);
    Material* native = NativeArgument<Material>(material);
    renderer->SetMaterialInstanceIDAt(0, native != nullptr ? native->GetInstanceID() : InstanceID(0));
}

void Renderer_SetShadowCastingMode(ScriptingObject* self, int32_t mode)
{
    if (Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self))
        renderer->SetShadowCastingMode(uint8_t(mode));
}

void Renderer_SetReceiveShadows(ScriptingObject* self, ScriptingBool receive)
{
    if (Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self))
        renderer->SetReceiveShadows(IsScriptingTrue(receive));
}

void Renderer_SetUseLightProbes(ScriptingObject* self, ScriptingBool use)
{
    if (Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self))
        renderer->SetLightProbeUsage(IsScriptingTrue(use) ? 1 : 0);
}

void Renderer_SetReflectionProbeUsage(ScriptingObject* self, int32_t usage)
{
    if (Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self))
        renderer->SetReflectionProbeUsage(usage);
}

// The world bounds of the first renderer on the renderer's game object; all
// zero when that renderer has no extent.
void Renderer_GetBounds(ScriptingObject* self, AABB* bounds)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    if (renderer == nullptr)
        return;
    Renderer* first = renderer;
    if (GameObject* gameObject = renderer->GetGameObjectPtr())
    {
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            if (Renderer* candidate = ObjectCast<Renderer>(gameObject->GetComponentPtrAtIndex(i)))
            {
                first = candidate;
                break;
            }
        }
    }
    AABB world;
    first->GetWorldAABB(world);
    if (world.m_Extent == Vector3f(0.0f, 0.0f, 0.0f))
        world = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    *bounds = world;
}

// --- VelmoEngine.TrailRenderer, ShaderVariantCollection, SortingLayer

void TrailRenderer_Clear(ScriptingObject* self)
{
    if (TrailRenderer* trail = GetNativeObjectOrThrow<TrailRenderer>(self))
        trail->Clear();
}

void ShaderVariantCollection_WarmUp(ScriptingObject* self)
{
    if (ShaderVariantCollection* collection = GetNativeObjectOrThrow<ShaderVariantCollection>(self))
        collection->WarmUp();
}

int32_t SortingLayer_GetLayerValueFromID(int32_t id)
{
    TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->GetSortingLayerValue(uint32_t(id)) : 0;
}

// --- VelmoEngine.MaterialPropertyBlock: a handle object whose first field
// is the sheet.

ShaderPropertySheet** SheetSlot(ScriptingObject* block)
{
    return reinterpret_cast<ShaderPropertySheet**>(reinterpret_cast<char*>(block) + kScriptObjectHeaderSize);
}

void MaterialPropertyBlock_InitBlock(ScriptingObject* self)
{
    if (self != nullptr)
        *SheetSlot(self) = VELMO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
}

// Clears the handle too, so a second release (or a finaliser after Dispose)
// finds nothing to free.
void MaterialPropertyBlock_DestroyBlock(ScriptingObject* self)
{
    if (self == nullptr)
        return;
    ShaderPropertySheet* sheet = *SheetSlot(self);
    *SheetSlot(self) = nullptr;
    ThreadSharedObject::Release(sheet, kMemShader);
}

ShaderPropertySheet* GetSheetOrThrow(ScriptingObject* self)
{
    ShaderPropertySheet* sheet = self != nullptr ? *SheetSlot(self) : nullptr;
    if (sheet == nullptr)
        RaiseNullReferenceException("GetRef");
    return sheet;
}

void MaterialPropertyBlock_SetColor(ScriptingObject* self, int32_t name, const ColorRGBAf* color)
{
    if (ShaderPropertySheet* sheet = GetSheetOrThrow(self))
        sheet->SetVector(name, Vector4f(color->r, color->g, color->b, color->a), true);
}

void MaterialPropertyBlock_SetFloat(ScriptingObject* self, int32_t name, float value)
{
    if (ShaderPropertySheet* sheet = GetSheetOrThrow(self))
        sheet->SetFloat(name, false, value);
}

void MaterialPropertyBlock_Clear(ScriptingObject* self)
{
    if (ShaderPropertySheet* sheet = GetSheetOrThrow(self))
        sheet->Clear(true);
}

// A null block, or one never initialised, clears the renderer's.
void Renderer_SetPropertyBlock(ScriptingObject* self, ScriptingObject* block)
{
    Renderer* renderer = GetNativeObjectOrThrow<Renderer>(self);
    if (renderer == nullptr)
        return;
    ShaderPropertySheet* sheet = block != nullptr ? *SheetSlot(block) : nullptr;
    if (sheet == nullptr)
    {
        renderer->ClearPropertyBlock();
        return;
    }
    sheet->ComputeHash();
    renderer->SetPropertyBlock(*sheet);
}

// --- VelmoEngine.Material

void Material_CreateWithMaterial(ScriptingObject* self, ScriptingObject* source)
{
    Material* native = NativeArgument<Material>(source);
    if (native == nullptr)
    {
        RaiseNullObjectException(source);
        return;
    }
    if (Material* copy = Material::CreateMaterialCopy(*native, 0))
        BindManagedWrapper(self, copy);
}

void Material_SetColor(ScriptingObject* self, int32_t name, const ColorRGBAf* color)
{
    if (Material* material = GetNativeObjectOrThrow<Material>(self))
        material->SetColor(name, *color);
}

void Material_GetColor(ScriptingObject* self, int32_t name, ColorRGBAf* color)
{
    Material* material = GetNativeObjectOrThrow<Material>(self);
    *color = material != nullptr ? material->GetColor(name) : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
}

void Material_SetFloat(ScriptingObject* self, int32_t name, float value)
{
    if (Material* material = GetNativeObjectOrThrow<Material>(self))
        material->SetFloat(name, value);
}

float Material_GetFloat(ScriptingObject* self, int32_t name)
{
    Material* material = GetNativeObjectOrThrow<Material>(self);
    return material != nullptr ? material->GetFloat(name) : 0.0f;
}

void Material_SetTexture(ScriptingObject* self, int32_t name, ScriptingObject* texture)
{
    if (Material* material = GetNativeObjectOrThrow<Material>(self))
        material->SetTexture(name, NativeArgument<Texture>(texture));
}

ScriptingObject* Material_GetTexture(ScriptingObject* self, int32_t name)
{
    Material* material = GetNativeObjectOrThrow<Material>(self);
    Object* texture = material != nullptr ? material->GetTexture(name) : nullptr;
    return texture != nullptr ? GetManagedWrapper(texture) : nullptr;
}

ScriptingBool Material_HasProperty(ScriptingObject* self, int32_t name)
{
    Material* material = GetNativeObjectOrThrow<Material>(self);
    return material != nullptr && material->HasProperty(name);
}

int32_t Material_GetRenderQueue(ScriptingObject* self)
{
    Material* material = GetNativeObjectOrThrow<Material>(self);
    return material != nullptr ? material->GetActualRenderQueue() : 0;
}

void Material_SetRenderQueue(ScriptingObject* self, int32_t queue)
{
    Material* material = GetNativeObjectOrThrow<Material>(self);
    if (material != nullptr && material->GetCustomRenderQueue() != queue)
        material->SetCustomRenderQueue(queue);
}

void Material_EnableKeyword(ScriptingObject* self, ScriptingObject* keyword)
{
    if (Material* material = GetNativeObjectOrThrow<Material>(self))
        material->EnableKeyword(ManagedStringArg{keyword}.ToString().c_str());
}

void Material_DisableKeyword(ScriptingObject* self, ScriptingObject* keyword)
{
    if (Material* material = GetNativeObjectOrThrow<Material>(self))
        material->DisableKeyword(ManagedStringArg{keyword}.ToString().c_str());
}

// --- VelmoEngine.Shader

int32_t Shader_PropertyToID(ScriptingObject* name)
{
    const ManagedStringArg text{name};
    return text.IsNull() ? -1 : ScriptStringToPropertyID(text.ToString().c_str());
}

void Shader_SetGlobalColor(int32_t name, const ColorRGBAf* color)
{
    GetShaderPassContext().properties.SetVector(name, Vector4f(color->r, color->g, color->b, color->a), false);
}

// --- VelmoEngine.Texture, Texture2D

int32_t Texture_GetWidth(ScriptingObject* texture)
{
    Texture* native = GetNativeObjectOrThrow<Texture>(texture);
    return native != nullptr ? native->GetDataWidth() : 0;
}

int32_t Texture_GetHeight(ScriptingObject* texture)
{
    Texture* native = GetNativeObjectOrThrow<Texture>(texture);
    return native != nullptr ? native->GetDataHeight() : 0;
}

int32_t Texture_GetMipmapCount(ScriptingObject* texture)
{
    Texture* native = GetNativeObjectOrThrow<Texture>(texture);
    return native != nullptr ? native->GetMipmapCount() : 0;
}

int32_t Texture2D_GetFormat(ScriptingObject* texture)
{
    Texture2D* native = GetNativeObjectOrThrow<Texture2D>(texture);
    return native != nullptr ? int32_t(native->GetTextureFormat()) : 0;
}

void Texture2D_Create(ScriptingObject* self, int32_t width, int32_t height, int32_t format, ScriptingBool mipmap,
                      ScriptingBool linear, intptr_t nativeTexture)
{
    (void)linear;
    Texture2D* texture = static_cast<Texture2D*>(ProduceObject(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    if (texture == nullptr)
        return;
    texture->ResetToDefaults();
    const uint32_t flags = IsScriptingTrue(mipmap) ? kTextureCreateMipChain : 0u;
    if (!texture->InitTexture(width, height, TextureFormat(format), flags, 1, -1, nativeTexture))
    {
        DestroySingleObject(texture);
        RaiseEngineException("Failed to create texture because of invalid parameters.");
        return;
    }
    texture->SetIsReadable(true);
    texture->InitializeAfterLoad(kAwakeCreated);
    BindManagedWrapper(self, texture);
}

ScriptingObject* Texture2D_GetWhiteTexture()
{
    Texture2D* white = GetBuiltinWhiteTexture();
    return white != nullptr ? GetManagedWrapper(white) : nullptr;
}

// The gate every pixel call passes first.
Texture2D* ReadableTexture(ScriptingObject* self)
{
    Texture2D* texture = GetNativeObjectOrThrow<Texture2D>(self);
    if (texture != nullptr && !texture->IsReadable())
    {
        RaiseEngineException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You "
                             "can make the texture readable in the Texture Import Settings.",
                             texture->GetName());
        return nullptr;
    }
    return texture;
}

bool ValidMipLevel(const Texture2D& texture, int level, const char* call)
{
    if (level >= 0 && level < texture.GetMipmapCount())
        return true;
    ErrorStringObject(FormatString("%s failed: invalid miplevel, must be between 0 and %d", call, texture.GetMipmapCount()).c_str(),
                      texture.GetInstanceID());
    return false;
}

void Texture2D_GetPixelBilinear(ScriptingObject* self, float u, float v, ColorRGBAf* color)
{
    if (Texture2D* texture = ReadableTexture(self))
        *color = texture->GetPixelBilinear(0, u, v);
}

void Texture2D_SetAllPixels32(ScriptingObject* self, ScriptingObject* colors, int32_t level)
{
    Texture2D* texture = ReadableTexture(self);
    if (texture == nullptr || !ValidMipLevel(*texture, level, "SetPixels32"))
        return;
    const size_t count = scripting::GetManagedArrayLength(colors);
    texture->SetPixels32(level,
                         count > 0 ? static_cast<const ColorRGBA32*>(scripting::ManagedArrayElementAddress(colors, 0, 4)) : nullptr,
                         int(count));
}

void Texture2D_SetBlockOfPixels32(ScriptingObject* self, int32_t x, int32_t y, int32_t width, int32_t height,
                                  ScriptingObject* colors, int32_t level)
{
    Texture2D* texture = ReadableTexture(self);
    if (texture == nullptr || !ValidMipLevel(*texture, level, "SetPixels32"))
        return;
    const size_t count = scripting::GetManagedArrayLength(colors);
    const int64_t area = int64_t(width) * int64_t(height);
    if (area < 0 || area >= (int64_t(1) << 31) || uint64_t(area) > count)
    {
        ErrorStringObject(FormatString("SetPixels32 failed: array of size %d cannot contain %dx%d area", int(count), width, height).c_str(),
                          texture->GetInstanceID());
        return;
    }
    if (area == 0)
        return;
    texture->SetPixels32Block(x, y, width, height,
                              static_cast<const ColorRGBA32*>(scripting::ManagedArrayElementAddress(colors, 0, 4)), level);
}

ScriptingObject* Texture2D_GetPixels32(ScriptingObject* self, int32_t level)
{
    Texture2D* texture = ReadableTexture(self);
    if (texture == nullptr || !ValidMipLevel(*texture, level, "GetPixels32"))
        return nullptr;
    const int minimum = GetMinimumTextureSizeForFormat(texture->GetTextureFormat());
    const int width = std::max(texture->GetDataWidth() >> level, minimum);
    const int height = std::max(texture->GetDataHeight() >> level, minimum);
    ScriptingClass* color32 =
        scripting::FindClassInImage(scripting::GetClassImage(scripting::GetObjectClass(self)), "VelmoEngine", "Color32");
    const size_t count = size_t(width) * size_t(height);
    ScriptingObject* array = scripting::NewManagedArray(color32, count);
    if (array != nullptr && count > 0)
        texture->GetPixels32(level, static_cast<ColorRGBA32*>(scripting::ManagedArrayElementAddress(array, 0, 4)), int(count));
    return array;
}

void Texture2D_Apply(ScriptingObject* self, ScriptingBool updateMipmaps, ScriptingBool makeNoLongerReadable)
{
    if (Texture2D* texture = ReadableTexture(self))
        texture->Apply(IsScriptingTrue(updateMipmaps), IsScriptingTrue(makeNoLongerReadable));
}

// Copies from the current render target into image 0.
void Texture2D_ReadPixels(ScriptingObject* self, const Rectf* source, int32_t destX, int32_t destY, ScriptingBool recalculateMipMaps)
{
    if (Texture2D* texture = ReadableTexture(self))
        texture->ReadPixels(0, int(source->x), int(source->y), int(source->width), int(source->height), destX, destY,
                            GraphicsDeviceForMainThread().GetProjectionFlipY(), IsScriptingTrue(recalculateMipMaps));
}

ScriptingObject* Texture2D_EncodeToPNG(ScriptingObject* self)
{
    Texture2D* texture = ReadableTexture(self);
    if (texture == nullptr)
        return nullptr;
    dynamic_array<uint8_t> bytes;
    if (!texture->EncodeToPNG(bytes))
        return nullptr;
    ScriptingClass* byteClass = scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System", "Byte");
    ScriptingObject* array = scripting::NewManagedArray(byteClass, bytes.size());
    if (array != nullptr && !bytes.empty())
        std::memcpy(scripting::ManagedArrayElementAddress(array, 0, 1), bytes.data(), bytes.size());
    return array;
}

// --- VelmoEngine.RenderTexture

ScriptingObject* RenderTexture_GetTemporary(int32_t width, int32_t height, int32_t depthBits, int32_t format,
                                            int32_t readWrite, int32_t antiAliasing)
{
    TempRenderTextureManager* pool = GetTempRenderTextureManagerPtr();
    if (pool == nullptr)
        return nullptr;
    const DepthBufferFormat depth = depthBits <= 0 ? 0 : depthBits <= 16 ? 1 : 2;
    RenderTexture* texture = pool->GetTempBuffer(
        width, height, depth, RenderTextureFormat(format), 2u, RenderTextureReadWrite(readWrite), antiAliasing);
    return texture != nullptr ? GetManagedWrapper(texture) : nullptr;
}

void RenderTexture_ReleaseTemporary(ScriptingObject* texture)
{
    if (TempRenderTextureManager* pool = GetTempRenderTextureManagerPtr())
        pool->ReleaseTempBuffer(NativeArgument<RenderTexture>(texture));
}

int32_t RenderTexture_GetWidth(ScriptingObject* texture)
{
    RenderTexture* native = GetNativeObjectOrThrow<RenderTexture>(texture);
    return native != nullptr ? native->GetWidth() : 0;
}

int32_t RenderTexture_GetHeight(ScriptingObject* texture)
{
    RenderTexture* native = GetNativeObjectOrThrow<RenderTexture>(texture);
    return native != nullptr ? native->GetHeight() : 0;
}

ScriptingObject* RenderTexture_GetActive()
{
    RenderTexture* active = RenderTexture::GetActive(0);
    return active != nullptr ? GetManagedWrapper(active) : nullptr;
}

void RenderTexture_SetActive(ScriptingObject* texture)
{
    RenderTexture::MakeCurrentTarget(NativeArgument<RenderTexture>(texture), 0, -1, 0);
}

// --- VelmoEngine.Sprite, Sprites.DataUtility, SpriteRenderer

void Sprite_GetRect(ScriptingObject* self, Rectf* rect)
{
    if (Sprite* sprite = GetNativeObjectOrThrow<Sprite>(self))
        *rect = sprite->GetRect();
}

float Sprite_GetPixelsPerUnit(ScriptingObject* self)
{
    Sprite* sprite = GetNativeObjectOrThrow<Sprite>(self);
    return sprite != nullptr ? sprite->GetPixelsToUnits() : 0.0f;
}

ScriptingObject* Sprite_GetTexture(ScriptingObject* self)
{
    Sprite* sprite = GetNativeObjectOrThrow<Sprite>(self);
    Texture2D* texture = sprite != nullptr ? sprite->GetTexture() : nullptr;
    return texture != nullptr ? GetManagedWrapper(texture) : nullptr;
}

// A tightly packed sprite has no meaningful texture rectangle.
void Sprite_GetTextureRect(ScriptingObject* self, Rectf* rect)
{
    Sprite* sprite = GetNativeObjectOrThrow<Sprite>(self);
    if (sprite == nullptr)
        return;
    const char* error = nullptr;
    if (!sprite->GetTextureRectChecked(*rect, &error))
        RaiseEngineException("%s", error != nullptr ? error : "");
}

void Sprite_GetBorder(ScriptingObject* self, Vector4f* border)
{
    if (Sprite* sprite = GetNativeObjectOrThrow<Sprite>(self))
        *border = sprite->GetBorder();
}

#define SPRITE_VECTOR(Name, Call)                                        \
    void Name(ScriptingObject* sprite, Vector4f* value)                  \
    {                                                                    \
        if (Sprite* native = GetNativeObjectOrThrow<Sprite>(sprite))     \
            *value = native->Call();                                     \
    }
SPRITE_VECTOR(SpriteData_GetInnerUV, GetInnerUV)
SPRITE_VECTOR(SpriteData_GetOuterUV, GetOuterUV)
SPRITE_VECTOR(SpriteData_GetPadding, GetPadding)

void SpriteData_GetMinSize(ScriptingObject* sprite, Vector2f* size)
{
    if (Sprite* native = GetNativeObjectOrThrow<Sprite>(sprite))
        *size = native->GetMinSize();
}

ScriptingObject* SpriteRenderer_GetSprite(ScriptingObject* self)
{
    SpriteRenderer* renderer = GetNativeObjectOrThrow<SpriteRenderer>(self);
    Sprite* sprite = renderer != nullptr ? renderer->GetSprite() : nullptr;
    return sprite != nullptr ? GetManagedWrapper(sprite) : nullptr;
}

void SpriteRenderer_SetSprite(ScriptingObject* self, ScriptingObject* sprite)
{
    SpriteRenderer* renderer = GetNativeObjectOrThrow<SpriteRenderer>(self);
    if (renderer == nullptr)
        return;
    Sprite* native = NativeArgument<Sprite>(sprite);
    renderer->SetSprite(native != nullptr ? native->GetInstanceID() : InstanceID(0));
}

void SpriteRenderer_GetColor(ScriptingObject* self, ColorRGBAf* color)
{
    if (SpriteRenderer* renderer = GetNativeObjectOrThrow<SpriteRenderer>(self))
        *color = renderer->GetColor();
}

void SpriteRenderer_SetColor(ScriptingObject* self, const ColorRGBAf* color)
{
    if (SpriteRenderer* renderer = GetNativeObjectOrThrow<SpriteRenderer>(self))
        renderer->SetColor(*color);
}

// The renderer's own copy of a material, made once per renderer.
InstanceID InstantiateMaterialForRenderer(InstanceID material, InstanceID renderer, bool allowInEditMode)
{
    Material* source = material != 0 ? ObjectCast<Material>(DereferenceInstanceID(material)) : nullptr;
    Material* copy = Material::InstantiateForRenderer(source, renderer, allowInEditMode);
    return copy != nullptr ? copy->GetInstanceID() : InstanceID(0);
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::get_enabled", Renderer_GetEnabled),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::set_enabled", Renderer_SetEnabled),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::get_sortingLayerID", Renderer_GetSortingLayerID),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::get_sortingOrder", Renderer_GetSortingOrder),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::get_material", Renderer_GetMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::get_materials", Renderer_GetMaterials),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::get_sharedMaterial", Renderer_GetSharedMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::set_material", Renderer_SetMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::set_sharedMaterial", Renderer_SetMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::SetPropertyBlock", Renderer_SetPropertyBlock),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::set_shadowCastingMode", Renderer_SetShadowCastingMode),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::set_receiveShadows", Renderer_SetReceiveShadows),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::set_useLightProbes", Renderer_SetUseLightProbes),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::set_reflectionProbeUsage", Renderer_SetReflectionProbeUsage),
    VELMO_SCRIPT_BINDING("VelmoEngine.Renderer::INTERNAL_get_bounds", Renderer_GetBounds),
    VELMO_SCRIPT_BINDING("VelmoEngine.TrailRenderer::Clear", TrailRenderer_Clear),
    VELMO_SCRIPT_BINDING("VelmoEngine.ShaderVariantCollection::WarmUp", ShaderVariantCollection_WarmUp),
    VELMO_SCRIPT_BINDING("VelmoEngine.SortingLayer::GetLayerValueFromID", SortingLayer_GetLayerValueFromID),
    VELMO_SCRIPT_BINDING("VelmoEngine.MaterialPropertyBlock::InitBlock", MaterialPropertyBlock_InitBlock),
    VELMO_SCRIPT_BINDING("VelmoEngine.MaterialPropertyBlock::DestroyBlock", MaterialPropertyBlock_DestroyBlock),
    VELMO_SCRIPT_BINDING("VelmoEngine.MaterialPropertyBlock::INTERNAL_CALL_SetColor", MaterialPropertyBlock_SetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.MaterialPropertyBlock::SetFloat", MaterialPropertyBlock_SetFloat),
    VELMO_SCRIPT_BINDING("VelmoEngine.MaterialPropertyBlock::Clear", MaterialPropertyBlock_Clear),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::Internal_CreateWithMaterial", Material_CreateWithMaterial),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::INTERNAL_CALL_SetColor", Material_SetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::INTERNAL_CALL_GetColor", Material_GetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::SetFloat", Material_SetFloat),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::GetFloat", Material_GetFloat),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::SetTexture", Material_SetTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::GetTexture", Material_GetTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::HasProperty", Material_HasProperty),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::get_renderQueue", Material_GetRenderQueue),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::set_renderQueue", Material_SetRenderQueue),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::EnableKeyword", Material_EnableKeyword),
    VELMO_SCRIPT_BINDING("VelmoEngine.Material::DisableKeyword", Material_DisableKeyword),
    VELMO_SCRIPT_BINDING("VelmoEngine.Shader::PropertyToID", Shader_PropertyToID),
    VELMO_SCRIPT_BINDING("VelmoEngine.Shader::INTERNAL_CALL_SetGlobalColor", Shader_SetGlobalColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture::Internal_GetWidth", Texture_GetWidth),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture::Internal_GetHeight", Texture_GetHeight),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture::get_mipmapCount", Texture_GetMipmapCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::get_format", Texture2D_GetFormat),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::Internal_Create", Texture2D_Create),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::get_whiteTexture", Texture2D_GetWhiteTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear", Texture2D_GetPixelBilinear),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::SetAllPixels32", Texture2D_SetAllPixels32),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::SetBlockOfPixels32", Texture2D_SetBlockOfPixels32),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::GetPixels32", Texture2D_GetPixels32),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::Apply", Texture2D_Apply),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::EncodeToPNG", Texture2D_EncodeToPNG),
    VELMO_SCRIPT_BINDING("VelmoEngine.Texture2D::INTERNAL_CALL_ReadPixels", Texture2D_ReadPixels),
    VELMO_SCRIPT_BINDING("VelmoEngine.RenderTexture::GetTemporary", RenderTexture_GetTemporary),
    VELMO_SCRIPT_BINDING("VelmoEngine.RenderTexture::ReleaseTemporary", RenderTexture_ReleaseTemporary),
    VELMO_SCRIPT_BINDING("VelmoEngine.RenderTexture::Internal_GetWidth", RenderTexture_GetWidth),
    VELMO_SCRIPT_BINDING("VelmoEngine.RenderTexture::Internal_GetHeight", RenderTexture_GetHeight),
    VELMO_SCRIPT_BINDING("VelmoEngine.RenderTexture::get_active", RenderTexture_GetActive),
    VELMO_SCRIPT_BINDING("VelmoEngine.RenderTexture::set_active", RenderTexture_SetActive),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprite::INTERNAL_get_rect", Sprite_GetRect),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprite::get_pixelsPerUnit", Sprite_GetPixelsPerUnit),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprite::get_texture", Sprite_GetTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprite::INTERNAL_get_textureRect", Sprite_GetTextureRect),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprite::INTERNAL_get_border", Sprite_GetBorder),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV", SpriteData_GetInnerUV),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV", SpriteData_GetOuterUV),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprites.DataUtility::INTERNAL_CALL_GetPadding", SpriteData_GetPadding),
    VELMO_SCRIPT_BINDING("VelmoEngine.Sprites.DataUtility::Internal_GetMinSize", SpriteData_GetMinSize),
    VELMO_SCRIPT_BINDING("VelmoEngine.SpriteRenderer::get_sprite", SpriteRenderer_GetSprite),
    VELMO_SCRIPT_BINDING("VelmoEngine.SpriteRenderer::set_sprite", SpriteRenderer_SetSprite),
    VELMO_SCRIPT_BINDING("VelmoEngine.SpriteRenderer::INTERNAL_get_color", SpriteRenderer_GetColor),
    VELMO_SCRIPT_BINDING("VelmoEngine.SpriteRenderer::INTERNAL_set_color", SpriteRenderer_SetColor),
};
} // namespace

void RegisterRenderingBindings()
{
    RendererMaterialServices& services = GetRendererMaterialServices();
    if (services.getInstantiatedMaterial == nullptr)
        services.getInstantiatedMaterial = &InstantiateMaterialForRenderer;
    RegisterScriptBindingTable(kBindings);
    RegisterCullingGroupInternalCalls();
}
