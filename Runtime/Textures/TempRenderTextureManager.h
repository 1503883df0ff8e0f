#pragma once
// The pool of temporary render textures: handed out by description, taken
// back, reused by exact match (oldest first) and destroyed after a number of
// aging passes without use. One process-wide instance; main thread only.
#include <cstdint>
#include <list>
#include <set>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Textures/TextureFormat.h"

class RenderTexture;

enum TempBufferFlags : uint32_t
{
    kTempBufferCubemap = 1u << 0,
    // Neither created now nor kept with its old contents.
    kTempBufferLazy = 1u << 1,
    kTempBufferOptionC = 1u << 2,
};

class TempRenderTextureManager
{
public:
    TempRenderTextureManager() = default;
    ~TempRenderTextureManager();
    TempRenderTextureManager(const TempRenderTextureManager&) = delete;
    TempRenderTextureManager& operator=(const TempRenderTextureManager&) = delete;

    // Width or height below 1: the current camera's viewport size (-n: a
    // n-th of it). Null for bad antialiasing, bad cube sizes, or no camera
    // for a size that needs one.
    RenderTexture* GetTempBuffer(int width, int height, DepthBufferFormat depthFormat,
                                 RenderTextureFormat colorFormat, uint32_t flags, RenderTextureReadWrite readWrite,
                                 int antiAliasing);
    void ReleaseTempBuffer(RenderTexture* texture);
    // One aging pass: free textures older than maxAge passes are destroyed.
    void GarbageCollect(int maxAge);
    void ReleaseAll();

    size_t GetFreeCount() const { return m_Free.size(); }
    size_t GetTakenCount() const { return m_Taken.size(); }
    int GetCreatedCount() const { return m_CreatedCount; }

private:
    struct FreeEntry
    {
        InstanceID texture;
        int32_t stamp;
    };
    std::list<FreeEntry> m_Free; // oldest first
    std::set<InstanceID> m_Taken;
    int32_t m_CreatedCount = 0;
    int32_t m_FrameCounter = 0;
};

// The process-wide pool, made at engine start (null before and after).
void CreateTempRenderTextureManager();
void DestroyTempRenderTextureManager();
TempRenderTextureManager* GetTempRenderTextureManagerPtr();
TempRenderTextureManager& GetTempRenderTextureManager();

// The current camera's screen viewport size for size requests below 1 comes
// from the render-texture hooks' `currentViewportSize` slot (RenderTexture.h).
