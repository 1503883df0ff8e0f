#pragma once
// GraphicsSettings (class 30, context slot 6): the shaders of the built-in
// deferred passes, the shaders always shipped with the data, the shader
// variant collections warmed up at start-up, and the screen-space shadows
// switch. Loaded with the global managers. Main thread only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"

// A render-path shader: mode 0 turns the pass off; otherwise m_Shader is used.
struct BuiltinShaderSettings
{
    int32_t m_Mode = 1;
    InstanceID m_Shader = 0; // PPtr<Shader>

    static constexpr bool kMightContainPPtr = true;
    DECLARE_SERIALIZE(BuiltinShaderSettings)
};

enum BuiltinShaderKind
{
    kBuiltinShaderDeferred = 0,
    kBuiltinShaderDeferredReflections = 1,
    kBuiltinShaderLegacyDeferred = 2,
};

// What the settings reach of shaders, collections and materials (the modules
// above install it; without it preloading and material set-up do nothing).
struct GraphicsSettingsServices
{
    // Warms up one shader variant collection (already warmed: nothing).
    void (*warmUpCollection)(Object* collection) = nullptr;
    // Passes of the shader's active subshader; -1 when it has no subshader.
    int (*getActivePassCount)(Object* shader) = nullptr;
    // A new material for the shader (hide flags 61).
    Object* (*createMaterial)(Object* shader) = nullptr;
    Object* (*getMaterialShader)(Object* material) = nullptr;
    void (*setMaterialShader)(Object* material, Object* shader) = nullptr;
};

VELMO_SERVICE_RECORD(GraphicsSettingsServices,
                     VELMO_SLOT(GraphicsSettingsServices, warmUpCollection, kSlotEngine),
                     VELMO_SLOT(GraphicsSettingsServices, getActivePassCount, kSlotEngine),
                     VELMO_SLOT(GraphicsSettingsServices, createMaterial, kSlotEngine),
                     VELMO_SLOT(GraphicsSettingsServices, getMaterialShader, kSlotEngine),
                     VELMO_SLOT(GraphicsSettingsServices, setMaterialShader, kSlotEngine));
GraphicsSettingsServices& GetGraphicsSettingsServices();

class GraphicsSettings : public GlobalGameManager
{
    VELMO_OBJECT_CLASS(GraphicsSettings, GlobalGameManager, kClassGraphicsSettings, false);

    explicit GraphicsSettings(MemoryLabel label) : GlobalGameManager(label) {}

    // The modes back to 1 and the shadow switch off; references and lists stay.
    void ResetToDefaults() override;

    // Kind 0 m_Deferred, 1 m_DeferredReflections, 2 m_LegacyDeferred; others 0.
    const BuiltinShaderSettings& GetBuiltinShaderSettings(int kind) const;
    BuiltinShaderSettings& GetBuiltinShaderSettings(int kind);

    // Warms up every preloaded collection once, in order; missing ones are skipped.
    void PreloadShaders();

    bool GetUseScreenSpaceShadows() const { return m_UseScreenSpaceShadows; }
    void SetUseScreenSpaceShadows(bool value) { m_UseScreenSpaceShadows = value; }
    dynamic_array<InstanceID, kMemBaseObject>& GetAlwaysIncludedShaders() { return m_AlwaysIncludedShaders; }
    dynamic_array<InstanceID, kMemBaseObject>& GetPreloadedShaders() { return m_PreloadedShaders; }

private:
    BuiltinShaderSettings m_Deferred;
    BuiltinShaderSettings m_DeferredReflections;
    BuiltinShaderSettings m_LegacyDeferred;
    dynamic_array<InstanceID, kMemBaseObject> m_AlwaysIncludedShaders;   // PPtr<Shader>
    dynamic_array<InstanceID, kMemBaseObject> m_PreloadedShaders;        // PPtr<ShaderVariantCollection>
    bool m_UseScreenSpaceShadows = false;
};

// Slot 6; null before the managers are loaded.
GraphicsSettings* GetGraphicsSettingsPtr();

// Makes or updates the material kept for a render-path shader. Too few
// passes: logs "This custom render path shader needs to have at least %i
// passes." and leaves the material. Returns whether the holder has a
// usable material afterwards.
bool EnsureRenderPathMaterial(const BuiltinShaderSettings& setting, Object*& material, int requiredPasses);
