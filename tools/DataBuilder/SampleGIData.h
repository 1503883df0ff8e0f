#pragma once
// The salon's realtime GI: a floor and a red wall standing on its far edge,
// one GI system in one atlas, a probe set above the floor. The data files go
// into the sample scene's GI folder; the lightmap settings map the system and
// the two renderers show it.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

class Component;
class EnlightenSceneMapping;
class Mesh;
class Object;

// The GI folder under the data folder (the scene's folder, "GI", the scene's
// name) and the GUIDs written into it.
extern const char* const kSampleGIFolder;
extern const uint64_t kSampleGISystemGuid[2];
extern const uint64_t kSampleGIProbeSetGuid[2];
extern const char* const kSampleGIFloorName;
extern const char* const kSampleGIWallName;
// The atlas's size in texels and the floor's rectangle in it (u0, v0, u1, v1).
extern const int kSampleGIAtlasSize;
extern const float kSampleGIFloorUV[4];

bool WriteSampleGIData(const char* dataFolder, core_string& error);

// The renderers' meshes, in world space, their first UVs the atlas coordinates.
void BuildSampleGIFloorMesh(Mesh& mesh);
void BuildSampleGIWallMesh(Mesh& mesh);
// The light probes above the floor, one probe set (an asset of the scene,
// made before the lightmap settings that refer to it).
void MakeSampleGILightProbes(dynamic_array<Object*>& assets);
// The scene's lightmap settings: realtime lightmaps on, the system and its
// atlas mapped, the light probes of MakeSampleGILightProbes.
void ConfigureSampleGILightmapSettings(Object& settings);
// The scene mapping alone: one system in one atlas, one probe set.
void FillSampleGISceneMapping(EnlightenSceneMapping& mapping);
// The floor's and wall's renderers: realtime lightmap 0 and the GI material.
void ConfigureSampleGIRenderer(Component& component, InstanceID material);
