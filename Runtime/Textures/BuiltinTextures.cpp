/*
 * Builds the engine's small textures in code and keeps them reachable by instance ID.
 * InitializeBuiltinTextures drives the work: each creation function produces an object, sizes it,
 * runs a fill callback over its texels and applies the result, and the ID goes into s_State.
 * SetBuiltinTextureProperties then copies texture IDs and dimensions into the device's texEnvs
 * table, so it has to run after the IDs are stored. The getters resolve the stored IDs on each
 * call and give null or 0 before initialization and after a reset.
 */
#include "Runtime/Textures/BuiltinTextures.h"

#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"

namespace
{
enum : int { kHideFlagsBuiltin = 61 };

// Holds instance IDs rather than pointers; 0 marks a texture that was not created, and Resolve
// turns it into null. A reset assigns a fresh BuiltinState, so these initial values are also the
// reset values.
struct BuiltinState
{
    InstanceID white = 0, black = 0, attenuation = 0, halo = 0, blackCube = 0, dither2D = 0, dither3D = 0;
    InstanceID normalMap = 0, randomRotation = 0, red = 0, grey = 0, ramp = 0, default2D = 0, default3D = 0,
               defaultCube = 0, roughness = 0;
    TextureID defaults[6] = {0, 0, 0, 0, 0, 0};
    // Start state of NextRandom. It must not be all zero, because a xorshift generator would then
    // return 0 forever.
    uint32_t rng[4] = {0, 1, 0x6C078966u, 0x714ACB3Fu};
    bool initialized = false;
};
BuiltinState s_State;

template<class T>
T* Resolve(InstanceID id)
{
    return id != 0 ? ObjectCast<T>(DereferenceInstanceID(id)) : nullptr;
}

// Makes an object of class T at run time, going through the reset and awake steps by hand. The
// caller still has to size it with InitTexture or Create. Null when no object could be produced.
template<class T>
T* CreateRuntimeTexture()
{
    Object* object = ProduceObject(T::kClassID, 0, kMemTexture, kCreateObjectDefault);
    T* texture = static_cast<T*>(object);
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->ResetToDefaults();
    texture->InitializeAfterLoad(kAwakeCreated);
    texture->SetHideFlags(kHideFlagsBuiltin);
    return texture;
}

// One step of a 128-bit xorshift: the words move down one place and the new last word is the
// result. The sequence depends only on the start state, so the random rotation texture gets the
// same texels after each reset.
uint32_t NextRandom()
{
    uint32_t* s = s_State.rng;
    const uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    return s[3];
}

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t UnitToByte(float v)
{
    if (v > 1.0f)
        return 255;
    return uint8_t(int(std::max(v, 0.0f) * 255.0f + 0.5f));
}

// Decides both the format of the lookup textures and how StoreLookup writes a texel. The two must
// agree, or a two-byte write would land in a one-byte texel.
bool SixteenBitLookups()
{
    return GetGraphicsCapabilities().supportsTextureFormat[kTexFormatAlphaLum16];
}

// Expects v in 0..1, as nothing is clamped here; FillRoughness clamps before it calls. A value of
// 0.5 is written as 32768 in the 16-bit case and as 128 in the 8-bit case.
void StoreLookup(uint8_t* pixel, float v)
{
    if (SixteenBitLookups())
    {
        const uint16_t value = uint16_t(std::floor(v * 65535.0f + 0.5f));
        std::memcpy(pixel, &value, 2);
    }
    else
        pixel[0] = uint8_t(std::floor(v * 255.0f + 0.5f));
}

void SetRGBA(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void FillNormal(uint8_t* p, int, int, int, int) { SetRGBA(p, 127, 127, 255, 127); }
void FillWhite(uint8_t* p, int, int, int, int) { SetRGBA(p, 255, 255, 255, 255); }
void FillBlack(uint8_t* p, int, int, int, int) { SetRGBA(p, 0, 0, 0, 0); }
void FillRed(uint8_t* p, int, int, int, int) { SetRGBA(p, 255, 0, 0, 0); }
void FillGrey(uint8_t* p, int, int, int, int) { SetRGBA(p, 127, 127, 127, 127); }
void FillDefault(uint8_t* p, int, int, int, int) { SetRGBA(p, 128, 128, 128, 128); }
// The grey level is the column, which covers 0..255 exactly at the width of 256 used below; a
// wider texture would start again at 0.
void FillRamp(uint8_t* p, int x, int, int, int) { SetRGBA(p, uint8_t(x), uint8_t(x), uint8_t(x), uint8_t(x)); }
void FillBlackCube(uint8_t* p, const Vector3f&) { SetRGBA(p, 0, 0, 0, 0); }
void FillDefaultCube(uint8_t* p, const Vector3f&) { SetRGBA(p, 128, 128, 128, 128); }
void FillDefault3D(uint8_t* p, int, int, int, int, int, int) { SetRGBA(p, 128, 128, 128, 128); }

// Stores a random 2x2 rotation as cos, -sin, sin, cos, each mapped from -1..1 to a byte. An angle
// of 0 gives 255, 128, 128, 255.
void FillRandomRotation(uint8_t* p, int, int, int, int)
{
    const uint32_t r = NextRandom();
    // This bit pattern is the float just above 2^-23, so 23 random bits scale to 0..1 and the
    // largest, 8388607, rounds to 1.
    uint32_t epsilonBits = 0x34000001u;
    float epsilon;
    std::memcpy(&epsilon, &epsilonBits, 4);
    const float angle = float(r & 0x7FFFFF) * epsilon * 6.2831855f;
    const uint8_t red = UnitToByte(std::cos(angle) * 0.5f + 0.5f);
    SetRGBA(p, red, UnitToByte(0.5f - std::sin(angle) * 0.5f), UnitToByte(std::sin(angle) * 0.5f + 0.5f), red);
}

// The falloff is 1 - d, where d is the squared distance from the centre in units of 32 texels.
// Setting texels outside the circle to 0 keeps negative numbers out of the byte conversion.
void FillHalo(uint8_t* p, int x, int y, int, int)
{
    const float dx = (float(x) - 32.0f + 0.5f) / 32.0f;
    const float dy = (float(y) - 32.0f + 0.5f) / 32.0f;
    const float d = dx * dx + dy * dy;
    // Truncated: the centre texels (d = 2/4096) read 254.
    p[0] = d > 1.0f ? 0 : uint8_t(int((1.0f - d) * 255.0f));
}

// Column x holds the curve at x / 1024, so the last column stands for 1023 / 1024, not for 1.
void FillAttenuation(uint8_t* p, int x, int, int, int)
{
    StoreLookup(p, LightAttenuationCurve(float(x) / 1024.0f));
}

// The standard sRGB encoding of a linear value, limited to 0..1; 0.5 becomes about 0.735.
float EncodeSRGB(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return v * 12.92f;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    return 1.0f;
}

// Tabulates a normalized Blinn-Phong highlight, (n + 2) / 2pi * nh^n, with the cosine nh along x
// and the roughness along y. The result is scaled down, clamped and sRGB-encoded before it is
// stored.
void FillRoughness(uint8_t* p, int x, int y, int, int)
{
    // The fourth root gives cosines near 1 the most columns: column 128 already stands for about
    // 0.84.
    const float nh = std::pow(float(x) / 255.0f, 0.25f);
    const float r = float(y) / 63.5f;
    // The logarithm's argument runs from 0.998 in row 0 to about 0.038 in row 63, so it reaches
    // neither 1, where the division would be by zero, nor 0. The squaring below removes the
    // negative sign of l.
    const float l = 10.0f / std::log2((1.0f - r) * 0.968f + 0.03f);
    const float n = l * l * 0.25f;
    float v = (n + 2.0f) / 6.2831855f * std::pow(nh, n) / 445.72195f;
    v = std::min(std::max(v, 0.0f), 1.0f);
    v = EncodeSRGB(v);
    // Darkens the last column in the smoothest rows, 0 to 3: row 0 ends at 0 and row 1 keeps about
    // 0.315 of its value.
    if (x == 255 && r <= 0.05f)
        v *= r / 0.05f;
    StoreLookup(p, v);
}

InstanceID IDOf(Object* object)
{
    return object != nullptr ? InstanceID(object->GetInstanceID()) : InstanceID(0);
}

TextureID TextureIDOf(InstanceID id)
{
    Texture* texture = Resolve<Texture>(id);
    return texture != nullptr ? texture->GetTextureID() : 0;
}

// Writes 16 tiles of 4x4 bytes, 256 in all, which fits both the 4x64 texture and the 4x4x16
// volume. In tile i the thresholds below i become 255, and tile 15 - i is the complement: tile 3
// has 3 texels set and tile 12 has 13. The entries of 9 are set only in the upper eight tiles.
void FillDitherPatterns(uint8_t* bytes)
{
    static const int kThreshold[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 16; ++j)
        {
            bytes[16 * i + j] = kThreshold[j] < i ? 255 : 0;
            bytes[16 * (15 - i) + j] = kThreshold[j] >= i ? 255 : 0;
        }
}

// Without 3D texture support, or when the volume cannot be created, dither3D stays 0 and its
// device property is written as texture 0.
void CreateDitherMaskTextures()
{
    Texture2D* mask = CreateRuntimeTexture<Texture2D>();
    if (mask == nullptr)
        return;
    mask->InitTexture(4, 64, kTexFormatAlpha8, 0, 1);
    mask->SetName("VelmoDitherMask2D");
    mask->GetSettings().m_FilterMode = 0;
    mask->GetSettings().m_Aniso = 0;
    mask->ApplySettings();
    if (uint8_t* pixels = mask->GetWritableImageData(0))
        FillDitherPatterns(pixels);
    s_State.dither2D = IDOf(mask);
    if (GetGraphicsCapabilities().has3DTextures)
    {
        Texture3D* volume = CreateRuntimeTexture<Texture3D>();
        if (volume != nullptr && volume->Create(4, 4, 16, kTexFormatAlpha8, false))
        {
            volume->SetName("VelmoDitherMask3D");
            volume->GetSettings().m_FilterMode = 0;
            volume->GetSettings().m_Aniso = 0;
            volume->ApplySettings();
            FillDitherPatterns(volume->GetData());
            volume->Apply(false);
            s_State.dither3D = IDOf(volume);
        }
    }
    mask->ApplyRebuildingMipmaps();
}

void SetBuiltinTextureProperties()
{
    if (!HasMainThreadGfxDevice())
        return;
    // The position in this table is the index into texEnvs, so entries must not be reordered or
    // left out. Several positions share one texture.
    const InstanceID table[20] = {s_State.white, s_State.black, s_State.red, s_State.grey, s_State.grey,
                                  s_State.ramp, s_State.ramp, s_State.normalMap, s_State.blackCube, s_State.black,
                                  s_State.black, s_State.black, s_State.black, s_State.black, s_State.black,
                                  s_State.dither3D, s_State.dither2D, s_State.randomRotation, s_State.roughness,
                                  s_State.blackCube};
    BuiltinTexEnv* envs = GetGfxDevice().GetBuiltinParamValues().texEnvs;
    for (int i = 0; i < 20; ++i)
    {
        Texture* texture = Resolve<Texture>(table[i]);
        envs[i].texture = texture != nullptr ? texture->GetTextureID() : 0;
        envs[i].dimension = texture != nullptr ? texture->GetDimension() : 0;
    }
}
}

// Follows 1 / (1 + 25d) up to 0.64, then multiplies it by a ramp from 1 at 0.64 to 0 at 1, so the
// light ends at its range without a step. At d = 0.82 the ramp is 0.5 and the result is about
// 0.0465 * 0.5 = 0.023.
float LightAttenuationCurve(float d)
{
    const float a = 1.0f / (1.0f + 25.0f * d);
    const float fadeStart = 0.8f * 0.8f;
    if (d < fadeStart)
        return a;
    if (d > 1.0f)
        return 0.0f;
    return a * (1.0f + (d - fadeStart) / -(1.0f - fadeStart));
}

// Returns null only when no object could be made; if InitTexture fails, the caller gets the
// texture without name or fill. The callback runs row by row and must write exactly one texel,
// since the pointer moves on by the format's size.
Texture2D* CreateBuiltinTexture2D(const char* name, int width, int height, TextureFormat format, TextureFill2D fill,
                                  int colorSpace, bool mips)
{
    Texture2D* texture = CreateRuntimeTexture<Texture2D>();
    if (texture == nullptr || !texture->InitTexture(width, height, format, mips ? uint32_t(kTextureCreateMipChain) : 0u, 1))
        return texture;
    texture->SetStoredColorSpace(colorSpace);
    texture->SetName(name);
    texture->GetSettings().m_Aniso = 0;
    if (uint8_t* pixel = texture->GetWritableImageData(0))
    {
        const int bpp = GetTextureFormatBytesPerPixel(format);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, pixel += bpp)
                fill(pixel, x, y, width, height);
    }
    if (mips)
        texture->ApplyRebuildingMipmaps();
    else
        texture->ApplyKeepingMipmaps();
    return texture;
}

Cubemap* CreateBuiltinCubemap(const char* name, int size, TextureFormat format, TextureFillCube fill, int colorSpace)
{
    Cubemap* cube = CreateRuntimeTexture<Cubemap>();
    if (cube == nullptr || !cube->InitTexture(size, size, format, 0, 6))
        return cube;
    cube->SetStoredColorSpace(colorSpace);
    cube->SetName(name);
    const int bpp = GetTextureFormatBytesPerPixel(format);
    for (int face = 0; face < 6; ++face)
    {
        uint8_t* pixel = cube->GetWritableImageData(face);
        if (pixel == nullptr)
            continue;
        for (int row = 0; row < size; ++row)
            for (int column = 0; column < size; ++column, pixel += bpp)
            {
                // s and t are taken at the texel's edge, not its centre: a size of 4 gives -1,
                // -0.5, 0 and 0.5, and a size of 1 gives -1.
                const float s = 2.0f * float(column) / float(size) - 1.0f;
                const float t = 2.0f * float(row) / float(size) - 1.0f;
                static const float kSigns[6][9] = {
                    // x = a*1 + b*s + c*t, per axis (constant, s, t)
                    {1, 0, 0, 0, 0, -1, 0, -1, 0},  // +X (1, -t, -s)
                    {-1, 0, 0, 0, 0, -1, 0, 1, 0},  // -X (-1, -t, s)
                    {0, 1, 0, 1, 0, 0, 0, 0, 1},    // +Y (s, 1, t)
                    {0, 1, 0, -1, 0, 0, 0, 0, -1},  // -Y (s, -1, -t)
                    {0, 1, 0, 0, 0, -1, 1, 0, 0},   // +Z (s, -t, 1)
                    {0, -1, 0, 0, 0, -1, -1, 0, 0}, // -Z (-s, -t, -1)
                };
                const float* k = kSigns[face];
                const Vector3f direction(k[0] + k[1] * s + k[2] * t, k[3] + k[4] * s + k[5] * t,
                                         k[6] + k[7] * s + k[8] * t);
                fill(pixel, direction);
            }
    }
    cube->ApplyKeepingMipmaps();
    cube->GetSettings().m_WrapMode = 1;
    cube->ApplySettings();
    return cube;
}

// Fills x fastest, then y, then z, as one contiguous block. A texture whose Create failed is still
// returned, unfilled.
Texture3D* CreateBuiltinTexture3D(const char* name, int width, int height, int depth, TextureFormat format,
                                  TextureFill3D fill, int colorSpace)
{
    Texture3D* texture = CreateRuntimeTexture<Texture3D>();
    if (texture == nullptr || !texture->Create(width, height, depth, format, false))
        return texture;
    texture->SetStoredColorSpace(colorSpace);
    texture->SetName(name);
    const int bpp = GetTextureFormatBytesPerPixel(format);
    uint8_t* pixel = texture->GetData();
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, pixel += bpp)
                fill(pixel, x, y, z, width, height, depth);
    texture->Apply(false);
    return texture;
}

void InitializeBuiltinTextures()
{
    if (s_State.initialized)
        return;
    // Set before any work, so a texture that fails to build is not tried again until a reset.
    s_State.initialized = true;
    const TextureFormat lookup = SixteenBitLookups() ? TextureFormat(kTexFormatAlphaLum16) : TextureFormat(kTexFormatAlpha8);
    s_State.normalMap = IDOf(CreateBuiltinTexture2D("VelmoNormalMap", 4, 4, kTexFormatRGBA32, &FillNormal, 0, false));
    s_State.white = IDOf(CreateBuiltinTexture2D("VelmoWhite", 4, 4, kTexFormatRGBA32, &FillWhite, 1, false));
    s_State.black = IDOf(CreateBuiltinTexture2D("VelmoBlack", 4, 4, kTexFormatRGBA32, &FillBlack, 1, false));
    s_State.randomRotation =
        IDOf(CreateBuiltinTexture2D("VelmoRandomRotation", 16, 16, kTexFormatRGBA32, &FillRandomRotation, 0, false));
    s_State.red = IDOf(CreateBuiltinTexture2D("VelmoRed", 4, 4, kTexFormatRGBA32, &FillRed, 1, true));
    s_State.grey = IDOf(CreateBuiltinTexture2D("VelmoGrey", 4, 4, kTexFormatRGBA32, &FillGrey, 1, false));
    Texture2D* ramp = CreateBuiltinTexture2D("VelmoGrayscaleRamp", 256, 2, kTexFormatRGBA32, &FillRamp, 0, false);
    if (ramp != nullptr)
    {
        ramp->GetSettings().m_WrapMode = 1;
        ramp->ApplySettings();
    }
    s_State.ramp = IDOf(ramp);
    for (InstanceID* slot : {&s_State.halo, &s_State.attenuation})
    {
        const bool halo = slot == &s_State.halo;
        Texture2D* texture = halo ? CreateBuiltinTexture2D("VelmoHalo", 64, 64, kTexFormatAlpha8, &FillHalo, 0, false)
                                  : CreateBuiltinTexture2D("VelmoAttenuation", 1024, 1, lookup, &FillAttenuation, 0, false);
        if (texture != nullptr)
            texture->SetWrapMode(1);
        *slot = IDOf(texture);
    }
    s_State.blackCube = IDOf(CreateBuiltinCubemap("VelmoBlackCube", 1, kTexFormatRGBA32, &FillBlackCube, 1));

    s_State.default2D = IDOf(CreateBuiltinTexture2D("VelmoDefault2D", 16, 16, kTexFormatRGBA32, &FillDefault, 1, false));
    s_State.defaults[2] = TextureIDOf(s_State.default2D);
    if (GetGraphicsCapabilities().has3DTextures)
    {
        s_State.default3D =
            IDOf(CreateBuiltinTexture3D("VelmoDefault3D", 1, 1, 1, kTexFormatRGBA32, &FillDefault3D, 1));
        s_State.defaults[3] = TextureIDOf(s_State.default3D);
    }
    s_State.defaultCube = IDOf(CreateBuiltinCubemap("VelmoDefaultCube", 1, kTexFormatRGBA32, &FillDefaultCube, 1));
    s_State.defaults[4] = TextureIDOf(s_State.defaultCube);

    CreateDitherMaskTextures();
    Texture2D* roughness = CreateBuiltinTexture2D("VelmoNHxRoughness", 256, 64, lookup, &FillRoughness, 0, false);
    if (roughness != nullptr)
        roughness->SetWrapMode(1);
    s_State.roughness = IDOf(roughness);
    // Dimension 5 shares the 2D default, so entry 2 must be filled before this line.
    s_State.defaults[5] = s_State.defaults[2];
    SetBuiltinTextureProperties();
}

// The next InitializeBuiltinTextures builds a complete new set. The device's texEnvs table is not
// touched here.
void ResetBuiltinTextures()
{
    s_State = BuiltinState();
}

Texture2D* GetBuiltinWhiteTexture() { return Resolve<Texture2D>(s_State.white); }
Texture2D* GetBuiltinBlackTexture() { return Resolve<Texture2D>(s_State.black); }
Texture2D* GetBuiltinAttenuationTexture() { return Resolve<Texture2D>(s_State.attenuation); }
Texture2D* GetBuiltinHaloTexture() { return Resolve<Texture2D>(s_State.halo); }
Texture2D* GetBuiltinDitherMask2D() { return Resolve<Texture2D>(s_State.dither2D); }
Cubemap* GetBuiltinBlackCube() { return Resolve<Cubemap>(s_State.blackCube); }
Texture3D* GetBuiltinDitherMask3D() { return Resolve<Texture3D>(s_State.dither3D); }
TextureID GetBuiltinBlackTextureID() { return TextureIDOf(s_State.black); }
TextureID GetBuiltinBlackCubeTextureID() { return TextureIDOf(s_State.blackCube); }

// Gives 0 for a dimension outside 0 to 5, for 0 and 1, for 3 without 3D texture support, and
// before initialization.
TextureID GetDefaultTextureIDForDimension(int dimension)
{
    return dimension >= 0 && dimension < 6 ? s_State.defaults[dimension] : 0;
}
