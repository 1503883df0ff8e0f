#pragma once
// A material whose textures the procedural-material kit generates from a
// package's assembly, and the package asset itself.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Materials/Material.h"
#include "Runtime/ProceduralMaterials/ProceduralMaterialData.h"
#include "Runtime/ProceduralMaterials/ProceduralTexture.h"

// Our own asset class for a package: the assembly text. Materials share its
// data block, which also keeps their linked assemblies under prototype names.
enum : ClassID { kClassSubstanceArchive = 187 };

class SubstanceArchive : public NamedObject
{
    VELMO_OBJECT_CLASS(SubstanceArchive, NamedObject, kClassSubstanceArchive, false);

public:
    explicit SubstanceArchive(MemoryLabel label);
    ~SubstanceArchive() override;

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void SetAssembly(const std::string& text);
    const std::shared_ptr<SubstancePackageData>& GetPackageData();

private:
    std::vector<uint8_t> m_PackageData;
    std::shared_ptr<SubstancePackageData> m_Shared;
};

class ProceduralMaterial : public Material
{
    VELMO_OBJECT_CLASS(ProceduralMaterial, Material, kClassProceduralMaterial, false);

public:
    explicit ProceduralMaterial(MemoryLabel label);
    ~ProceduralMaterial() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    // Raises the script exception (a logged error outside scripts) and
    // answers false when the source data was released.
    bool CheckNotFrozen(const char* operation);
    ProceduralKit::Runtime* GetRuntimeHandle() const;
    ProceduralMaterial* Clone();
    void BindPackageAndTextures();
    void ResolveAlphaSources();
    void ReleaseLinkedData();
    void RebuildTexturesAsync();
    void RebuildTextures();
    void SetInputValueByName(const std::string& name, const SubstanceValue& value);
    void SetInputValue(SubstanceInput* input, const SubstanceValue& value);
    void UpdateAnimation(float time);
    void ApplyGenerationResult(const ProceduralMaterialData& record);

    ProceduralMaterialData& GetData() { return m_Data; }
    const ProceduralMaterialData& GetData() const { return m_Data; }
    bool IsBroken() const { return m_Data.IsBroken(); }
    int GetPendingGenerations() const { return m_PendingGenerations; }
    void AddPendingGeneration(int delta) { m_PendingGenerations += delta; }
    int GetLoadingBehavior() const { return m_Data.loadingBehavior; }
    void SetLoadingBehavior(int behavior) { m_Data.loadingBehavior = behavior; }
    InstanceID GetPackage() const { return m_SubstancePackage; }
    void SetPackage(InstanceID package) { m_SubstancePackage = package; }
    std::vector<InstanceID>& GetTextures() { return m_Textures; }
    const std::vector<InstanceID>& GetTextures() const { return m_Textures; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    bool GetGenerateMipmaps() const { return m_GenerateMipmaps; }
    int GetAnimationUpdateRate() const { return m_AnimationUpdateRate; }
    void SetAnimationUpdateRate(int milliseconds) { m_AnimationUpdateRate = milliseconds; }

private:
    int m_PendingGenerations = 0;
    InstanceID m_SubstancePackage = 0;
    int m_Width = 9, m_Height = 9;
    bool m_GenerateMipmaps = true;
    std::vector<InstanceID> m_Textures;
    ProceduralMaterialData m_Data;
    int m_AnimationUpdateRate = 42;
    float m_LastAnimationTime = 0.0f;
};

// After a texture-quality change: drops generated outputs and generates again.
void ReloadAllProceduralMaterials(bool resetOutputs, bool regenerate);

// Whether the game counts as playing for the loading behaviours (the
// player: always; tools and tests may say otherwise).
void SetProceduralGameIsPlaying(bool playing);
bool ProceduralGameIsPlaying();
