#pragma once
// Programs compiled on the Mesa device of MeshMesaDevice and bound without
// starting a frame or clearing, for draws into render textures, and a
// read-back of the active render target (tests cannot include the device).
#include <cstdint>
#include <memory>
#include <vector>

class ChannelAssigns;

class MeshMesaPrograms
{
public:
    MeshMesaPrograms();
    ~MeshMesaPrograms();
    MeshMesaPrograms(const MeshMesaPrograms&) = delete;
    MeshMesaPrograms& operator=(const MeshMesaPrograms&) = delete;

    // Compiles a combined-stage GLSL program under key; false when it does not.
    bool Add(int key, const char* glsl);
    // Binds it and fills the inputs it reads; false for an unknown key.
    bool Bind(int key, ChannelAssigns& channels);
    // No depth test or write, no culling, no blending.
    static void SetNeutralStates();
    // RGBA bytes of the active render target's lower-left width x height.
    static std::vector<uint8_t> ReadActiveTarget(int width, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
