#pragma once
// The records procedural materials, their output textures, the generation
// worker and the output cache share.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Utilities/Hash128.h"

enum ProceduralMaterialFlags : uint32_t
{
    kProceduralLegacyGenerateAtLoad = 0x1,
    kProceduralAnimated = 0x4,
    kProceduralRecreateTextures = 0x8,
    kProceduralConstSizeAndSeed = 0x20,
    kProceduralGenerateAfterPacking = 0x40,
    kProceduralKeepLinkedAssembly = 0x80,
    kProceduralBroken = 0x800,
    kProceduralReadable = 0x1000,
    kProceduralPacked = 0x8000,
    kProceduralCacheWritten = 0x10000,
    kProceduralCacheBypassed = 0x20000,
    kProceduralFrozen = 0x40000,
    kProceduralApplyEverything = 0x80000,
};

enum SubstanceInputFlags : uint32_t
{
    kInputNeverHint = 0x1,
    kInputChanged = 0x2,
    kInputHintRequested = 0x4,
    kInputMustApply = 0x8,
    kInputClamp = 0x10,
};

enum SubstanceInputType : int
{
    kSubstanceEnum = 7,
    kSubstanceTexture = 8,
};

struct SubstanceValue
{
    float scalar[4] = {0, 0, 0, 0};
    int texture = 0; // Texture2D instance ID
};

struct SubstanceEnumItem
{
    int value = 0;
    std::string text;
};

struct SubstanceInput
{
    std::string name, label, group, visibleIf;
    int type = 1;
    SubstanceValue value;
    int internalType = 0;
    uint32_t internalIndex = 0;
    uint32_t internalIdentifier = 0;
    uint32_t linkedIdentifier = 0;
    std::vector<std::string> componentLabels;
    float minimum = -3.4028235e38f, maximum = 3.4028235e38f;
    float step = 0;
    uint32_t flags = kInputMustApply;
    std::set<uint32_t> alteredTexturesUID;
    std::vector<SubstanceEnumItem> enumValues;
};

// Components of a kit value kind; 0 for images and unsupported kinds.
int SubstanceComponentCount(int internalType);
bool IsSubstanceIntegerKind(int internalType);

struct ProceduralTextureInfo
{
    int textureInstanceID = 0;
    int type = 0;
    uint32_t flags = 0; // 0x2 uploaded, 0x4 assign to the material's properties
    int alphaSource = 0;
    uint32_t selectedIdentifier = 0;
    int generationFormat = 4;
    int format = 0; // 0-3, 1 raw
    bool alphaSourceIsGrayscale = true;
    bool alphaSourceIsInverted = false;
    int mipmaps = 0;
    uint64_t textureUID = 0;     // package identifier << 32 | linked identifier
    uint64_t alphaSourceUID = 0;
    int state = 0;               // 0 nothing, 1 placeholder, 3 baked, 4 generated
    bool hasContent = false;
    int recordedUsage = 0;

    uint32_t PackageIdentifier() const { return uint32_t(textureUID >> 32); }
    uint32_t LinkedIdentifier() const { return uint32_t(textureUID); }
    // The kit's request format from Format and the lightmap format.
    void UpdateGenerationFormat(int& lightmapFormat);
};

enum ProceduralTextureInfoFlags : uint32_t
{
    kTextureInfoUploaded = 0x2,
    kTextureInfoAssignToProperties = 0x4,
};

// One generated output handed from the worker to the main thread.
struct ProceduralOutputData
{
    std::vector<uint8_t> pixels;
    uint16_t width = 0, height = 0;
    uint8_t kitFormat = 0;
    uint8_t extra = 0;
    uint8_t mipCount = 0; // 0: the full chain
};

// Texture format uploaded for a kit pixel format; -1 outside the table.
int TextureFormatFromKitFormat(int kitFormat);
// Kit pixel format a texture format is requested as.
int KitFormatFromTextureFormat(int textureFormat);
// The full chain for a mip count of 0.
int ResolveMipCount(int width, int height, int mipCount);
