#pragma once
// The small textures the engine makes itself at start-up: neutral colours for
// texture properties without a texture, a flat normal map, light attenuation
// and specular lookups, the halo sprite, random rotations, cross-fade dither
// masks and the default texture of each dimension. They are registered as the
// device's builtin texture properties and never destroyed.
#include <cstdint>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Texture2D;
class Cubemap;
class Texture3D;
struct Vector3f;

typedef void (*TextureFill2D)(uint8_t* pixel, int x, int y, int width, int height);
typedef void (*TextureFillCube)(uint8_t* pixel, const Vector3f& direction);
typedef void (*TextureFill3D)(uint8_t* pixel, int x, int y, int z, int width, int height, int depth);

// Runs once; the default-texture table, the default texture properties and
// the device's builtin texture properties are filled as it goes.
void InitializeBuiltinTextures();
// Forgets every builtin texture (the objects themselves are left alone) and
// restarts the random generator; for tests and a fresh engine start.
void ResetBuiltinTextures();

Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinBlackTexture();
Texture2D* GetBuiltinAttenuationTexture();
Texture2D* GetBuiltinHaloTexture();
Texture2D* GetBuiltinDitherMask2D();
Cubemap* GetBuiltinBlackCube();
Texture3D* GetBuiltinDitherMask3D();
TextureID GetBuiltinBlackTextureID();
TextureID GetBuiltinBlackCubeTextureID();
// Default textures by dimension 0-5 (0 none, 1 1D, 2 2D, 3 3D, 4 cube, 5 any).
TextureID GetDefaultTextureIDForDimension(int dimension);

Texture2D* CreateBuiltinTexture2D(const char* name, int width, int height, TextureFormat format, TextureFill2D fill,
                                  int colorSpace, bool mips);
Cubemap* CreateBuiltinCubemap(const char* name, int size, TextureFormat format, TextureFillCube fill, int colorSpace);
Texture3D* CreateBuiltinTexture3D(const char* name, int width, int height, int depth, TextureFormat format,
                                  TextureFill3D fill, int colorSpace);

// The squared distance over the squared range -> light attenuation.
float LightAttenuationCurve(float d);
