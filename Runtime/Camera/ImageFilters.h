#pragma once
// Image filters: full-screen steps attached to a camera (behaviours with an
// "OnRenderImage" method). The camera renders into a temporary texture and
// each filter reads the previous image and writes the next; the last one
// writes the camera's real target. Also the blit that filters, cube renders
// and command buffers draw with. Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector2.h"

class Object;
class Texture;
class RenderTexture;

struct ImageFilter
{
    Object* target = nullptr; // the behaviour whose method runs
    void (*callback)(Object* target, RenderTexture* source, RenderTexture* destination) = nullptr;
    bool transformsToLDR = false;
    bool afterOpaque = false;
};

class ImageFilters
{
public:
    ImageFilters() = default;
    ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // Inserted after the last entry whose behaviour's component index is
    // not greater than the new one's.
    void AddImageFilter(const ImageFilter& filter);
    // Removes every entry with the filter's target and callback.
    void RemoveImageFilter(const ImageFilter& filter);
    // Gets the two temporaries when there is any filter (or when forced).
    void Prepare(bool force, bool hdr, int antiAliasing);
    // One stage; finalDestination null is the back buffer.
    void Run(RenderTexture* finalDestination, bool intermediate, bool opaquePass, bool grabbed, bool hdr);

    RenderTexture* GetFirstTemporary() const { return m_FirstTemporary; }
    RenderTexture* GetSecondTemporary() const { return m_SecondTemporary; }
    RenderTexture* GetTargetForScene(bool intermediate, bool forGrab) const;
    const std::vector<ImageFilter>& GetOpaqueFilters() const { return m_OpaqueFilters; }
    const std::vector<ImageFilter>& GetFilters() const { return m_Filters; }
    bool IsEmpty() const { return m_OpaqueFilters.empty() && m_Filters.empty(); }
    // Returns both temporaries to the pool.
    void ReleaseTemporaries();

private:
    std::vector<ImageFilter> m_OpaqueFilters;
    std::vector<ImageFilter> m_Filters;
    RenderTexture* m_FirstTemporary = nullptr;
    RenderTexture* m_SecondTemporary = nullptr;
    RenderTexture* m_FinalTexture = nullptr;
};

// A temporary of the current camera's viewport size (halved in a direction
// whose flag is set), marked as stored upside down, named "ImageEffects Temp".
RenderTexture* GetImageEffectsTemporary(bool depth, bool hdr, int antiAliasing, bool halfWidth, bool halfHeight);
// The process-wide blit material of "Hidden/BlitCopy" (made on first use);
// null, with an error, while the shader is missing.
Object* GetBlitMaterial();
void ForgetBlitMaterial();
// Copies source into destination (null: the back buffer); without a source
// the current target's camera rectangle is grabbed into the destination.
void BlitToTarget(RenderTexture* source, RenderTexture* destination);

namespace Graphics
{
// Draws the full-target quad reading source through the material's pass (-1:
// every pass) into destination (null: the back buffer).
void Blit(Texture* source, RenderTexture* destination, Object* material, int pass, bool setTarget, int faceOrLevel,
          const Vector2f& scale, const Vector2f& offset);
}
