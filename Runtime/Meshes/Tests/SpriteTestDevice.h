#pragma once
// The recording device as the main thread's device for sprite and trail
// tests (which cannot include the device headers beside the mesh ones): a
// working dynamic buffer, the calls it recorded and what the draws bound.
#include <cstdint>

class BaseRenderer;
class ChannelAssigns;
class Object;
class ShaderPropertySheet;
struct DynamicVBOChunkHandle;

class SpriteTestDevice
{
public:
    SpriteTestDevice();
    ~SpriteTestDevice();
    SpriteTestDevice(const SpriteTestDevice&) = delete;
    SpriteTestDevice& operator=(const SpriteTestDevice&) = delete;

    // Ends the frame's geometry jobs and stops being the main device.
    void Release();
    int CountCalls(const char* name) const;
    int DrawCount() const { return CountCalls("DrawBuffers"); }
    // Of the last draw: stride, vertex i, index j; of draw k: its counts.
    uint32_t LastStride() const;
    const uint8_t* DrawnVertex(uint32_t i) const;
    uint16_t DrawnIndex(uint32_t j) const;
    int DrawIndexCount(int k) const;
    int DrawVertexCount(int k) const;
    int DrawTopology(int k) const;
    uint32_t AllocateGeometryJobHandle();
    bool IsChunkValid(const DynamicVBOChunkHandle& handle);

private:
    struct Impl;
    Impl* m_Impl;
};

// A live RGBA32 texture of that size (its instance ID).
int32_t NewTestTexture(int width, int height);
// Calls Texture::ReloadAllTextures without reloading anything.
void ReloadAllTestTextures();

// The texture classes' registration (its header cannot sit beside the mesh ones).
void RegisterTestTextureClasses();
// Of a property sheet: whether it holds the texture, and a vector (zero when absent).
bool SheetHasTexture(const ShaderPropertySheet& sheet, const char* name);
void SheetVector(const ShaderPropertySheet& sheet, const char* name, float out[4]);

// Calls the trails' after-culling list for one renderer and a camera
// component; moves a camera's view sideways (an explicit matrix).
void InvokeTrailCallbacks(BaseRenderer* renderer, Object& camera);
void ShiftCameraView(Object& camera, float dx);

// Channel assignments of a pass reading the given channels.
const ChannelAssigns& PassChannels(uint32_t mask);
