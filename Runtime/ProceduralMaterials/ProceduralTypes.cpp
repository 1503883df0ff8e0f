/*
 * Translates between the kit's pixel formats, the engine's texture formats and a texture's own
 * format setting, and resolves the mip count that stands for a full chain.
 */
#include "Runtime/ProceduralMaterials/ProceduralTypes.h"

#include "Runtime/Textures/TextureFormat.h"

void ProceduralTextureInfo::UpdateGenerationFormat(int& lightmapFormat)
{
    generationFormat = format == 0 ? kTexFormatPVRTC_RGBA4 : format == 2 ? kTexFormatPVRTC_RGB4 : kTexFormatRGBA32;
    // The caller's value is changed too: a 3 passed in comes back as 4, and that 4 is what
    // recordedUsage keeps.
    if (lightmapFormat == 3)
        lightmapFormat = 4;
    if ((recordedUsage == 3 || recordedUsage == 4) && generationFormat == kTexFormatDXT1)
        generationFormat = kTexFormatDXT5;
    recordedUsage = lightmapFormat;
}

int TextureFormatFromKitFormat(int kitFormat)
{
    switch (kitFormat)
    {
        case 0: return kTexFormatRGBA32;
        case 1: return kTexFormatDXT1;
        case 7: return kTexFormatPVRTC_RGBA4;
        case 11: return kTexFormatETC_RGB4;
        case 17: return kTexFormatDXT5;
        default: return -1;
    }
}

int KitFormatFromTextureFormat(int textureFormat)
{
    switch (textureFormat)
    {
        case kTexFormatDXT1: return 1;
        // Not an exact inverse of the function above: PVRTC_RGB4 becomes 7, which maps back to
        // PVRTC_RGBA4. Formats not listed are requested as 0, raw RGBA.
        case kTexFormatPVRTC_RGB4: case kTexFormatPVRTC_RGBA4: return 7;
        case kTexFormatETC_RGB4: return 11;
        case kTexFormatDXT5: return 17;
        default: return 0;
    }
}

int ResolveMipCount(int width, int height, int mipCount)
{
    return mipCount != 0 ? mipCount : CalculateMipMapCount(width, height, 1);
}
