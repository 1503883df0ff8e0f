#pragma once
// The diagnostic overlay of one renderer's GI texture: the engine-wide record
// of what is shown, its cycling through the scene's GI renderers, the cache
// key that decides when the shown texture is rebuilt, and the sizes of the
// input-lighting texture and of the panel. Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Utilities/Hash128.h"

class Texture2D;

// What the overlay shows of a system.
enum GIDebugTextureType : int32_t
{
    kGIDebugAlbedo = 1,
    kGIDebugEmission = 2,
    kGIDebugIrradiance = 3,
    kGIDebugDirectionality = 4,
    kGIDebugInputLighting = 7,
};

struct GITextureVisualization
{
    InstanceID renderer = 0; // 0: nothing selected, nothing drawn
    int32_t textype = kGIDebugIrradiance;
    Hash128 systemGuid;
    Hash128 cachedKey;
    Texture2D* texture = nullptr; // owned, replaced when the key changes
    int32_t filterMode = 0;
    bool cycling = false;
    bool cyclingPaused = false;
    int32_t index = 0;
    float interval = 2.0f; // seconds
    double nextSwitch = 0.0;
};

// The record, made at start-up and freed at shutdown (null outside).
GITextureVisualization* GetGITextureVisualization();

// One renderer the overlay can show, with its system's input system hash.
struct GIVisualisationEntry
{
    InstanceID renderer = 0;
    Hash128 systemGuid;
};
// Moves delta entries on, wrapping at both ends; nothing without entries.
void StepGIVisualisation(GITextureVisualization& record, const std::vector<GIVisualisationEntry>& entries, int32_t delta);
// While cycling and not paused: past the next switch time, sets the next
// one an interval on and steps once. True when it stepped.
bool AdvanceGIVisualisationCycle(GITextureVisualization& record, double now, const std::vector<GIVisualisationEntry>& entries);

// Changes whenever the system's albedo (textypes 1, 2) or output (others)
// was sent or uploaded again.
Hash128 GITextureKey(const Hash128& systemGuid, int32_t textype, int32_t albedoUpdates, int32_t outputUploads);
// One pixel per point, max(1, floor(sqrt(n))) wide and floor(n / width) + 1
// high; false for no points.
bool GIInputLightingTextureSize(int32_t points, int32_t& width, int32_t& height);
// The panel's size on a screen: a fraction f > 0 of the screen less a
// 10-pixel border, keeping the texture's aspect; f <= 0 the texture's size.
void GITexturePanelSize(int32_t textureWidth, int32_t textureHeight, int32_t screenWidth, int32_t screenHeight, float fraction,
                        int32_t& width, int32_t& height);
