#pragma once
// The OpenGL ES device on Mesa as the main-thread device, seen from mesh
// tests (which cannot include the device headers): one combined-stage GLSL
// program bound at a time, a 64 x 64 back buffer read back as RGBA bytes.
#include <cstdint>
#include <string>
#include <vector>

class ChannelAssigns;

class MeshMesaDevice
{
public:
    MeshMesaDevice();
    ~MeshMesaDevice();
    MeshMesaDevice(const MeshMesaDevice&) = delete;
    MeshMesaDevice& operator=(const MeshMesaDevice&) = delete;

    bool IsOpen() const;
    std::string GetError() const;
    // Compiles and binds the program, starts a frame with neutral states and
    // identity matrices and clears to black; false when it does not compile.
    bool BeginDraw(const char* glsl);
    // The binding of the bound program's inputs, and the channels it reads.
    const ChannelAssigns& GetChannels() const;
    uint32_t GetReadChannels() const;
    // Copies a texture over the whole back buffer (a depth texture lands in red).
    void BlitToBackBuffer(uint32_t texture);
    // RGBA at (x, y) of the last read-back (origin bottom-left).
    void ReadBack();
    const uint8_t* Pixel(int x, int y) const { return &m_Pixels[(size_t(y) * 64 + size_t(x)) * 4]; }
    void EndDraw();
    int GetGLErrorCount() const;

private:
    struct Impl;
    Impl* m_Impl;
    std::vector<uint8_t> m_Pixels;
};
