#pragma once
// The generation record of a procedural material and the setting of its
// input values.
#include <memory>

#include "Runtime/ProceduralMaterials/ProceduralTypes.h"

#include <map>

#include "Platform/ProceduralKit/ProceduralKit.h"

// The shared data of a package: its assembly, the bookkeeping of one packing
// run and the linked assemblies stored under prototype names.
struct SubstancePackageData
{
    std::string assembly;
    bool pushed = false;
    std::set<std::string> pushedPrototypes;
    std::map<std::string, std::string> linkedByPrototype;

    bool HasLinkedData(const std::string& prototype) const { return linkedByPrototype.count(prototype) != 0; }
    // False (with a warning) when the prototype already has linked data.
    bool StoreLinkedData(const std::string& prototype, const std::string& bytes);
};

// A linked assembly and the runtime handle on it, shared by every record of
// one packing run.
struct SubstanceLinkedData
{
    SubstanceLinkedData() = default;
    SubstanceLinkedData(const SubstanceLinkedData&) = delete;
    SubstanceLinkedData& operator=(const SubstanceLinkedData&) = delete;
    // Hands the runtime handle to the procedural-material system, which
    // releases it where the kit may be in use.
    ~SubstanceLinkedData();

    std::shared_ptr<const ProceduralKit::LinkedAssembly> assembly;
    std::unique_ptr<ProceduralKit::Runtime> runtime;
    bool notOwned = false; // the bytes are the package's stored copy
    int inFlight = 0;      // records packed whose first results are not integrated
    int generatingLevel = 0; // memory budget levels while generating and idle
    int idleLevel = 4;
};

struct ProceduralImageInput
{
    int textureInstanceID = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGBA 8-bit, filled when the image is fetched
};

struct ProceduralMaterialData
{
    int materialInstanceID = 0;
    std::shared_ptr<SubstanceLinkedData> linkedData;
    std::shared_ptr<SubstancePackageData> packageData;
    std::vector<ProceduralImageInput> imageInputs;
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
