/*
 * Supplies the start-up and cleanup callbacks of the texture classes.
 * RegisterTexturesClassCallbacks only hands over function pointers; the classes, the texture
 * registry and the ETC decoder are set up when InitializeTextureClasses is run.
 */
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/ETCDecoding.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"
#include "Runtime/Textures/TextureDecompression.h"

void InitializeTextureRegistry();
void CleanupTextureRegistry();

namespace
{
void InitializeTextureClasses()
{
    RegisterObjectClass<Texture>();
    RegisterObjectClass<Texture2D>();
    RegisterObjectClass<Cubemap>();
    RegisterObjectClass<Texture3D>();
    RegisterObjectClass<RenderTexture>();
    InitializeTextureRegistry();
    // Until this runs, HasSoftwareDecoder answers false for ETC formats, and decoding them is
    // refused.
    RegisterETCBlockDecoder(&DecodeETCTextureLevel);
}
}

void RegisterTexturesClassCallbacks()
{
    RegisterClassCallbacks(Texture::kClassID, &InitializeTextureClasses, nullptr, nullptr, &CleanupTextureRegistry);
}
