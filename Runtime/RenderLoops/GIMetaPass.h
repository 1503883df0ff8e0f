#pragma once
// The realtime GI's meta pass: a GI system's renderers drawn in their
// realtime-lightmap UV layout with their materials' meta passes, so their
// albedo or emission can be read back as an image. Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/Hash128.h"

class AABB;
class Material;
class MeshRenderer;
class Texture2D;

// One renderer of a system, in the scene mapping's order: its chart's scale
// (x, y) and offset (z, w) within the system.
struct AlbedoRendererEntry
{
    InstanceID renderer = 0;
    Vector4f scaleOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    Vector4f terrainChunkScaleOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
};

// Meta-pass flags: 1 albedo, 2 emission, 4 extra emission, 8 the vertex
// control's first lane.
enum GIMetaPassFlags : int32_t
{
    kGIMetaAlbedo = 1,
    kGIMetaEmission = 2,
    kGIMetaExtraEmission = 4,
    kGIMetaVertexControl = 8,
};

// The last pass of the material's active subshader whose light mode is the
// meta pass's; -1 when there is none.
int FindMetaPass(const Material& material);

// Draws every entry's materials with their meta passes (the default
// material's when a material has none) under the current matrices. pass 0
// albedo, 1 emission; for emission a material draws only when its lightmap
// flags allow (bit 0 with flag 2, bit 1 with flag 4, never with bit 2).
void RenderMetaPass(int32_t flags, const std::vector<AlbedoRendererEntry>& entries, int32_t pass);

// Draws the meta pass into a temporary width x height render texture
// (twice: filled, then as wireframe so thin triangles cover pixels too) and
// reads it back as RGBA8, row 0 at v = 0. False, with an error, on the null
// device or without a main-thread device; false when no target was had.
bool RenderMetaPassToImage(int32_t pass, int32_t width, int32_t height, const std::vector<AlbedoRendererEntry>& entries, int32_t flags,
                           std::vector<uint8_t>& image);

// What of a material decides the look of a sky drawn with it: its saved
// texture, float and colour properties (in any order), its lightmap flags
// and its keywords.
Hash128 ComputeGIMaterialHash(const Material& material);

// The GI overlay's drawing. Its three shaders ("Unlit/Color",
// "Hidden/GIDebug/TextureUV", "Hidden/GIDebug/UV1sAsPositions") are found by
// name (or among the built-in resources) once, on first use.
// The world bounds enlarged by 1 % of their extent, as twelve lines; nothing
// without "Unlit/Color".
void DrawGIBoundsBox(const AABB& bounds);
// The texture in the screen's lower-left corner (a fraction of it, see
// GITexturePanelSize) over a frame, with the renderer's chart (its scale
// and offset in the system) drawn over it when there is a renderer. The
// device's matrices and viewport are restored.
void DrawGITexturePanel(Texture2D& texture, int32_t textype, MeshRenderer* renderer, const Vector4f& rendererScaleOffset, float fraction,
                        int32_t screenWidth, int32_t screenHeight);
