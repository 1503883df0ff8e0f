#pragma once
// The generation record of a procedural material and the setting of its
// input values.
#include <memory>

#include "Runtime/ProceduralMaterials/ProceduralTypes.h"

struct SubstanceLinkedData; // linked assembly and runtime handle

struct ProceduralMaterialData
{
    int materialInstanceID = 0;
    std::shared_ptr<SubstanceLinkedData> linkedData;
    std::string prototypeName;
    uint32_t flags = 0;
    std::vector<SubstanceInput> inputs;
    std::vector<ProceduralTextureInfo> textureInfos;
    Hash128 hash;
    int loadingBehavior = 1;

    bool IsBroken() const { return (flags & kProceduralBroken) != 0; }
    bool CachesOutputs() const { return loadingBehavior == 4 || loadingBehavior == 5; }
    SubstanceInput* FindInput(const std::string& name);
    void MarkEveryInput(uint32_t inputFlags);
};

struct InputChange
{
    bool changed = false;
    // "$outputsize" or "$randomseed" of a material that fixed them at link
    // time: the linked data no longer holds and must be packed again.
    bool invalidatesLink = false;
};

// Enumeration check, clamping and whole-number conversion, then the change
// test (textures always count as changed). Non-finite components keep their
// old value (one error per call); integer kinds are clamped to int32.
InputChange SetSubstanceInputValue(ProceduralMaterialData& data, SubstanceInput& input, const SubstanceValue& value);
